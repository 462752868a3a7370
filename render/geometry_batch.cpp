/*
 * Collects vertices and 16-bit indices in four batches and draws each with one indexed call. A
 * batch is begun, filled and flushed in that order; the data goes either into static arrays that
 * Flush copies to the device buffers, or straight into buffers locked at the start. A nonzero
 * reservation marks the locked way, separately for vertices and indices. Flush ends the locks,
 * binds the buffers, applies the material, draws and empties the batch. Screen vertices also pass
 * through a shared scale and offset on their way in.
 */
#include "render/geometry_batch.h"

#include "render/buffer_pools.h"
#include "render/device_resources.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/state_cache.h"

#include <cstring>

GeometryBatch ScreenBatch;
GeometryBatch WorldBatch;
GeometryBatch AuxBatch;
GeometryBatch AuxBlendBatch;

namespace {

struct KindRow {
    uint32_t fvf;
    uint32_t stride;
};

// Indexed by vertex kind. AddVertex copies stride bytes from the caller's struct, so the row of a
// batch's kind must match the size of that struct.
constexpr KindRow VertexKinds[VertexKindCount] = {
    {0x12, 24},  {0x52, 28},  {0xD2, 32},  {0x112, 32}, {0x152, 36}, {0x1D2, 40}, {0x212, 32},
    {0x252, 44}, {0x2D2, 48}, {0x142, 24}, {0x1C2, 28}, {0x1D2, 48}, {0x144, 28}, {0x1C4, 32},
};

constexpr uint32_t VertexLockStep = 2048;
constexpr uint32_t IndexLockStep = 16;

ScreenVertex ScreenVertices[BatchVertexCapacity];
WorldVertex WorldVertices[3][BatchVertexCapacity];
uint16_t BatchIndices[4][BatchIndexCapacity];

// A screen position becomes (B + x) * K. With all four at zero, before the first
// SetScreenTransform, every vertex lands on 0, 0.
float ScreenKx = 0.0f;
float ScreenBx = 0.0f;
float ScreenKy = 0.0f;
float ScreenBy = 0.0f;

// Limits the log to one line until NewBatchFrame clears it, however many vertices or triangles are
// refused.
bool DropLogged = false;

uint32_t RoundUp(uint32_t value, uint32_t step)
{
    // 3000 vertices in steps of 2048 become 4096, 30 indices in steps of 16 become 32, and zero
    // stays zero.
    return (value + step - 1) / step * step;
}

void LogDrop()
{
    if (!DropLogged) {
        DropLogged = true;
        RenderLog("geometry batch full - drawing dropped");
    }
}

// The order matters: InitRenderBatches treats entry 0 as the screen batch and gives entry i the
// array WorldVertices[i - 1], and FlushAllBatches draws in this order.
GeometryBatch *const AllBatches[] = {&ScreenBatch, &WorldBatch, &AuxBatch, &AuxBlendBatch};

}  // namespace

uint32_t GetFvfForVertexKind(uint32_t kind)
{
    return kind < static_cast<uint32_t>(VertexKindCount) ? VertexKinds[kind].fvf : 0;
}

uint32_t GetStrideForVertexKind(uint32_t kind)
{
    return kind < static_cast<uint32_t>(VertexKindCount) ? VertexKinds[kind].stride : 0;
}

void InitRenderBatches()
{
    for (int i = 0; i < 4; ++i) {
        GeometryBatch &batch = *AllBatches[i];
        // Overwrites the whole record, buffer pointers included, so device buffers must be
        // released before this runs again.
        batch = GeometryBatch{};
        batch.vertexKind = i == 0 ? ScreenVertexKind : WorldVertexKind;
        batch.vertices = i == 0 ? reinterpret_cast<uint8_t *>(ScreenVertices)
                                : reinterpret_cast<uint8_t *>(WorldVertices[i - 1]);
        batch.indices = BatchIndices[i];
    }
}

// --- Buffers ---------------------------------------------------------------------------------------

void CreateBatchBuffers()
{
    // A null array pointer means InitRenderBatches has not run yet.
    if (ScreenBatch.vertices == nullptr) {
        InitRenderBatches();
    }
    for (GeometryBatch *batch : AllBatches) {
        batch->fvf = GetFvfForVertexKind(batch->vertexKind);
        // Only missing buffers are made, so a second call keeps the present ones. A failed
        // creation leaves the pointer null, which BeginDirect and Flush test for.
        if (batch->vertexBuffer == nullptr) {
            CreateVertexBuffer(batch->vertexKind, BatchBufferUsage, batch->fvf, BatchVertexCapacity,
                               &batch->vertexBuffer);
        }
        if (batch->indexBuffer == nullptr) {
            CreateIndexBuffer(0, BatchBufferUsage, BatchIndexCapacity, &batch->indexBuffer);
        }
        // Anything collected but not yet flushed is dropped here.
        batch->vertexWrite = nullptr;
        batch->indexWrite = nullptr;
        batch->vertexReservation = 0;
        batch->indexReservation = 0;
        batch->vertexCount = 0;
        batch->triangleCount = 0;
        batch->begun = false;
    }
}

void ReleaseBatchBuffers()
{
    for (GeometryBatch *batch : AllBatches) {
        if (batch->vertexBuffer != nullptr) {
            batch->vertexBuffer->Release();
            // Release deletes the record, so the pointer must not outlive it; null also makes
            // CreateBatchBuffers build a new one.
            batch->vertexBuffer = nullptr;
        }
        if (batch->indexBuffer != nullptr) {
            batch->indexBuffer->Release();
            batch->indexBuffer = nullptr;
        }
        // With null write pointers, AddVertex and AddTriangle refuse data until the next begin.
        batch->vertexWrite = nullptr;
        batch->indexWrite = nullptr;
        batch->vertexCount = 0;
        batch->triangleCount = 0;
        batch->begun = false;
    }
}

// --- Begin, add, flush -------------------------------------------------------------------------------

uint32_t GeometryBatch::VertexCapacity() const
{
    // While a buffer is locked, only the reserved range may be written, so the reservation
    // replaces the array size as the limit.
    return vertexReservation != 0 ? vertexReservation : BatchVertexCapacity;
}

uint32_t GeometryBatch::IndexCapacity() const
{
    return indexReservation != 0 ? indexReservation : BatchIndexCapacity;
}

void GeometryBatch::Begin(Material *with)
{
    indexed = 1;
    // Writing restarts at the front of the arrays but the counts are not reset, so the batch must
    // be empty here, as Flush leaves it.
    vertexWrite = vertices;
    indexWrite = indices;
    material = with != nullptr ? with : DefaultMaterial;
    begun = true;
}

void GeometryBatch::BeginDirect(Material *with, uint32_t expectedVertices, uint32_t expectedTriangles)
{
    indexed = 1;
    material = with != nullptr ? with : DefaultMaterial;
    begun = true;
    // Locks only for an empty batch with a known size. Otherwise a batch without a reservation
    // continues in its array behind the vertices already there, and one with a reservation keeps
    // its write position in the locked buffer.
    if (expectedVertices != 0 && vertexCount == 0) {
        vertexReservation = RoundUp(expectedVertices, VertexLockStep);
        void *data = nullptr;
        // A failed lock leaves nothing to write into.
        vertexWrite = vertexBuffer != nullptr && vertexBuffer->Lock(LockDiscard, &data, 0, vertexReservation) == 0
                          ? static_cast<uint8_t *>(data)
                          : nullptr;
    } else if (vertexReservation == 0) {
        vertexWrite = vertices + static_cast<size_t>(vertexCount) * GetStrideForVertexKind(vertexKind);
    }
    // Decided apart from the vertices, so one kind of data may go to a locked buffer while the
    // other goes to its array. Ten triangles need 30 indices and reserve 32.
    if (expectedTriangles != 0 && triangleCount == 0) {
        indexReservation = RoundUp(expectedTriangles * 3, IndexLockStep);
        void *data = nullptr;
        indexWrite = indexBuffer != nullptr && indexBuffer->Lock(LockDiscard, &data, 0, indexReservation) == 0
                         ? static_cast<uint16_t *>(data)
                         : nullptr;
    } else if (indexReservation == 0) {
        indexWrite = indices + static_cast<size_t>(triangleCount) * 3;
    }
}

uint16_t GeometryBatch::AddVertex(const void *vertex)
{
    // Null after a flush, a release or a failed lock; the vertex is then refused without a log
    // line.
    if (vertexWrite == nullptr) {
        return NoBatchVertex;
    }
    if (vertexCount >= VertexCapacity()) {
        LogDrop();
        return NoBatchVertex;
    }
    const uint32_t stride = GetStrideForVertexKind(vertexKind);
    std::memcpy(vertexWrite, vertex, stride);
    vertexWrite += stride;
    // Returns the index the vertex has just taken, counted from the start of the batch, for use in
    // AddTriangle.
    return static_cast<uint16_t>(vertexCount++);
}

void GeometryBatch::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    if (indexWrite == nullptr || vertexWrite == nullptr) {
        return;
    }
    // Indices must name vertices already added, so vertices come first. With 32 indices reserved,
    // the tenth triangle ends at 30 and fits, while the eleventh would need 33 and is dropped.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount || (triangleCount + 1) * 3 > IndexCapacity()) {
        LogDrop();
        return;
    }
    indexWrite[0] = a;
    indexWrite[1] = b;
    indexWrite[2] = c;
    indexWrite += 3;
    ++triangleCount;
}

void GeometryBatch::AddQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    // The two triangles share the edge from a to c, so the corners must be given in order around
    // the quad. Each half is checked on its own.
    AddTriangle(a, b, c);
    AddTriangle(c, d, a);
}

void GeometryBatch::Flush()
{
    const uint32_t stride = GetStrideForVertexKind(vertexKind);
    bool usable = vertexWrite != nullptr && indexWrite != nullptr;
    // Without a reservation the vertices still sit in the static array and must be copied now.
    // With one they are already in the locked buffer.
    if (vertexReservation == 0) {
        if (vertexCount == 0) {
            return;
        }
        void *data = nullptr;
        // The locked range is rounded up, but only the vertices present are copied: 5 vertices
        // lock 2048 and copy 5 strides.
        const uint32_t reserve = RoundUp(vertexCount, VertexLockStep);
        if (usable && vertexBuffer != nullptr && vertexBuffer->Lock(LockDiscard, &data, 0, reserve) == 0) {
            std::memcpy(data, vertices, static_cast<size_t>(vertexCount) * stride);
        } else {
            usable = false;
        }
    }
    // Ends the lock taken just above or the one held since BeginDirect, since the buffer must be
    // unlocked before it is drawn from.
    if (vertexBuffer != nullptr) {
        vertexBuffer->EndLock();
    }
    if (indexReservation == 0 && triangleCount != 0) {
        void *data = nullptr;
        const uint32_t reserve = RoundUp(triangleCount * 3, IndexLockStep);
        if (usable && indexBuffer != nullptr && indexBuffer->Lock(LockDiscard, &data, 0, reserve) == 0) {
            // Three 16-bit indices make 6 bytes per triangle, matching the index buffers created
            // with wide set to 0.
            std::memcpy(data, indices, static_cast<size_t>(triangleCount) * 6);
        } else {
            usable = false;
        }
    }
    if (indexBuffer != nullptr) {
        indexBuffer->EndLock();
    }
    // The tests run left to right, so a failed lock or an empty triangle list leaves the bindings
    // alone, and a failed bind skips the draw.
    if (usable && triangleCount != 0 && SetVertexStream(vertexBuffer) == 0 && SetIndexBuffer(indexBuffer, 0) == 0) {
        // The material sets its states through the cached setters, so the cache is flushed after
        // it and before the draw.
        ApplyBatchMaterial(material, fvf);
        FlushStateCache();
        DrawIndexedTriangles(0, vertexCount, 0, triangleCount);
    }
    // Runs after a failure too: the data is dropped rather than kept for another try, and a new
    // begin is needed before adding more.
    vertexWrite = nullptr;
    indexWrite = nullptr;
    vertexReservation = 0;
    indexReservation = 0;
    vertexCount = 0;
    triangleCount = 0;
    begun = false;
}

// --- The four batches -------------------------------------------------------------------------------

void SetScreenTransform(float ox, float oy, float sx, float sy)
{
    const int width = RenderDevice.BackBufferWidth >> 1;
    const int height = RenderDevice.BackBufferHeight >> 1;
    // The result is (ox + 1 + x * sx) times half the size. On a 640 wide back buffer with ox 0 and
    // sx 1, x = -1 gives 0 and x = 1 gives 640. Neither scale may be zero, and a change of back
    // buffer size takes effect only at the next call.
    ScreenKx = static_cast<float>(width) * sx;
    ScreenBx = (ox + 1.0f) / sx;
    ScreenKy = static_cast<float>(height) * sy;
    ScreenBy = (oy + 1.0f) / sy;
}

ScreenTransformState GetScreenTransform()
{
    return ScreenTransformState{ScreenKx, ScreenBx, ScreenKy, ScreenBy};
}

void RestoreScreenTransform(const ScreenTransformState &state)
{
    // Puts back the computed values without reading the back buffer size again. Vertices already
    // added keep their positions, as they were transformed on entry.
    ScreenKx = state.kx;
    ScreenBx = state.bx;
    ScreenKy = state.ky;
    ScreenBy = state.by;
}

void BeginScreenBatch(Material *material)
{
    ScreenBatch.Begin(material);
}

void BeginWorldBatch(Material *material, uint32_t expectedVertices, uint32_t expectedTriangles)
{
    WorldBatch.BeginDirect(material, expectedVertices, expectedTriangles);
}

void BeginAuxBatch(Material *material, uint32_t expectedVertices, uint32_t expectedTriangles)
{
    AuxBatch.BeginDirect(material, expectedVertices, expectedTriangles);
}

void BeginAuxBlendBatch(Material *material, uint32_t expectedVertices, uint32_t expectedTriangles)
{
    AuxBlendBatch.BeginDirect(material, expectedVertices, expectedTriangles);
}

uint16_t AddScreenVertex(float x, float y, float u, float v, uint32_t colour)
{
    return AddScreenVertexRaw((ScreenBx + x) * ScreenKx, (ScreenBy + y) * ScreenKy, u, v, colour);
}

uint16_t AddScreenVertexRaw(float x, float y, float u, float v, uint32_t colour)
{
    // Here x and y are already in pixels and bypass the screen transform.
    const ScreenVertex vertex = {x, y, 0.0f, 1.0f, colour, u, v};
    return ScreenBatch.AddVertex(&vertex);
}

uint16_t AddWorldVertex(float x, float y, float z, float u, float v, uint32_t colour)
{
    const WorldVertex vertex = {x, y, z, colour, u, v};
    return WorldBatch.AddVertex(&vertex);
}

uint16_t AddAuxVertex(float x, float y, float z, float u, float v, uint32_t colour)
{
    const WorldVertex vertex = {x, y, z, colour, u, v};
    return AuxBatch.AddVertex(&vertex);
}

uint16_t AddAuxBlendVertex(float x, float y, float z, float u, float v, uint32_t colour)
{
    const WorldVertex vertex = {x, y, z, colour, u, v};
    return AuxBlendBatch.AddVertex(&vertex);
}

void AddScreenTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    ScreenBatch.AddTriangle(a, b, c);
}

void AddWorldTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    WorldBatch.AddTriangle(a, b, c);
}

void AddAuxTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    AuxBatch.AddTriangle(a, b, c);
}

void AddScreenQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    ScreenBatch.AddQuad(a, b, c, d);
}

void AddWorldQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    WorldBatch.AddQuad(a, b, c, d);
}

void AddAuxQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    AuxBatch.AddQuad(a, b, c, d);
}

void AddAuxBlendQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    AuxBlendBatch.AddQuad(a, b, c, d);
}

uint32_t GetScreenTriangleCount()
{
    // Counts what was added since the last flush, which sets it back to zero.
    return ScreenBatch.triangleCount;
}

void FlushScreenBatch()
{
    ScreenBatch.Flush();
}

void FlushWorldBatch()
{
    WorldBatch.Flush();
}

void FlushAuxBatches()
{
    if (AuxBatch.begun) {
        AuxBatch.Flush();
    }
    if (AuxBlendBatch.begun) {
        // Set before Flush, which sends the cached states ahead of its draw. The blended batch
        // comes second so that it blends over what AuxBatch has drawn.
        SetRenderStateCached(RsAlphaBlendEnable, 1);
        AuxBlendBatch.Flush();
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
}

void FlushAllBatches()
{
    for (GeometryBatch *batch : AllBatches) {
        // A batch holding vertices but no triangles is passed over and keeps them. Blending is
        // left as the caller set it.
        if (batch->triangleCount != 0) {
            batch->Flush();
        }
    }
    ClearCurrentMaterial();
}

void ApplyBatchMaterial(Material *material, uint32_t shader)
{
    SetCurrentMaterial(material);
    SetVertexShaderCached(shader);
    SetTextureStageStateCached(0, TssColorOp, MaterialModulate2x(material) ? TopModulate2x : TopModulate);
    // Without a texture, the one bound for an earlier material and its alpha test would still
    // apply, so both are switched off.
    if (!ApplyMaterialTexture(material, 0)) {
        SetStageTexture(0, nullptr);
        SetRenderStateCached(RsAlphaTestEnable, 0);
    }
}

void NewBatchFrame()
{
    DropLogged = false;
}
