/*
 * Collects triangle meshes, turns them into device buffers and draws selected pieces of them with
 * their materials and shadow projectors. An object holds one part per material, and each part
 * holds the same numbered items; a caller sets up the parts, fills the items one after another,
 * then builds, after which the geometry is fixed. For a frame the caller marks items as visible,
 * plain or with a mask of shadow casters, and a draw method turns the marks into state changes and
 * draw calls and then clears them. The draws share the current transforms, the vertex constants
 * and the cached render state, so those must be set beforehand. Objects are also reachable by name
 * and through a list of live objects, which lets their device buffers be released together.
 */
#include "render/render_object.h"

#include "render/buffer_pools.h"
#include "render/device_resources.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/shadow_casters.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"
#include "render/vertex_shaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int MaxRenderParts = 256;
// Item indices are 16 bits: an item holds at most 65536 vertices. A part
// of more vertices than that indexes with 32 bits.
constexpr size_t MaxPartVertices = 65536;
// Exactly 65536 vertices still fit 16-bit indices, since the highest index is then 65535; a part
// of 65537 is the first to need 32 bits.
constexpr size_t MaxShortIndexVertices = 65536;
// Bounds the memory a single Reserve call may ask for; it does not limit how many triangles an
// item can hold.
constexpr int MaxReserveTriangles = 1 << 20;

// Head of a doubly linked list threaded through the objects themselves. Constructors add to it and
// destructors take out, whether or not the object is in the name map. No lock guards it.
RenderObject *LiveObjects = nullptr;

// --- Bit-scan tables ---

uint8_t LowestSetBit[256];    // 0..7; 0 for 0
uint8_t SetRunEnd[256];       // just past the run of set bits starting at the lowest set bit; 8 at the top
uint8_t LowestClearBit[256];  // 0..7; 8 for 255
bool BitScanTablesBuilt = false;

// --- Mesh store ---

struct CaseInsensitiveLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        // Compares the shared length first and lets the shorter name win a tie, so "Car" sorts
        // before "CARS" while "Car" and "CAR" count as one key. The casts to unsigned char are
        // needed because tolower is undefined for negative values.
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const int ca = std::tolower(static_cast<unsigned char>(a[i]));
            const int cb = std::tolower(static_cast<unsigned char>(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

std::map<std::string, RenderObject *, CaseInsensitiveLess> &ObjectMap()
{
    // Being a local static, the map is constructed on first use, so objects created during static
    // initialisation find it ready.
    static std::map<std::string, RenderObject *, CaseInsensitiveLess> map;
    return map;
}

// --- Transforms ---

TransformState Transforms = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    1.0f, 0.0f, 1.0f, 0.0f,
};

// Copy of the vertex constants on the program's side. SetVertexConstants fills it with or without
// a device, and GetVertexConstant reads it back.
float ConstantFile[VertexConstantRegisters][4] = {};
VertexConstantSource DefaultConstantSource;
// Null stands for the default source, not for the absence of constants.
VertexConstantSource *CurrentConstantSource = nullptr;

bool TestBit(const std::vector<uint32_t> &bits, int index)
{
    // Item 37 is bit 5 of word 1. An index past the set, or a negative one that turns into a huge
    // word number, reads as clear.
    const size_t word = static_cast<size_t>(index) >> 5;
    return word < bits.size() && ((bits[word] >> (index & 31)) & 1u) != 0;
}

void SetBit(std::vector<uint32_t> &bits, int index)
{
    const size_t word = static_cast<size_t>(index) >> 5;
    if (word < bits.size())
        bits[word] |= 1u << (index & 31);
}

uint32_t ByteOf(const uint32_t *bits, size_t words, int byteIndex)
{
    // Cuts the words into groups of eight items by shifting, so the result does not depend on the
    // machine's byte order. Byte 5 is bits 8 to 15 of word 1, which are items 40 to 47.
    const size_t word = static_cast<size_t>(byteIndex) >> 2;
    if (bits == nullptr || word >= words)
        return 0;
    return (bits[word] >> ((byteIndex & 3) * 8)) & 0xFFu;
}

void IssueDraw(const RenderPart &part, int firstItem, int lastItem)
{
    // One call can span a whole run of items because FinishItem appends them back to back in both
    // arrays. If the first item starts at index 30 and the last ends at 90, the call draws (90 -
    // 30) / 3 = 20 triangles. Both item numbers must be valid, as nothing is checked here.
    const PartItemRange &first = part.ranges[static_cast<size_t>(firstItem)];
    const PartItemRange &last = part.ranges[static_cast<size_t>(lastItem)];
    DrawIndexedTriangles(first.firstVertex, last.endVertex - first.firstVertex, first.firstIndex,
                         (last.endIndex - first.firstIndex) / 3);
}

void SendTransform(uint32_t kind, const float *m)
{
    // Without a device the matrix lives on in Transforms alone.
    if (RenderDevice.Device != nullptr)
        RenderDevice.Device->SetTransform(kind, m);
}

// Writes the fields of one vertex that the FVF has, in FVF order.
uint8_t *WriteVertex(uint8_t *out, const PartVertex &v, uint32_t fvf)
{
    // Appends raw bytes and moves the write position, so the order of the calls below is the
    // layout of the vertex in the buffer and must match the format given by fvf.
    auto put = [&out](const void *data, size_t bytes) {
        std::memcpy(out, data, bytes);
        out += bytes;
    };
    if ((fvf & FvfXyz) != 0) {
        // Copies x, y and z in one go, which relies on the three floats lying next to each other
        // in PartVertex. The normal and the texture coordinates below are copied in the same way.
        put(&v.x, 12);
    } else if ((fvf & FvfXyzRhw) != 0) {
        const float rhw = 1.0f;
        put(&v.x, 12);
        put(&rhw, 4);
    }
    if ((fvf & FvfNormal) != 0)
        put(&v.nx, 12);
    if ((fvf & FvfDiffuse) != 0)
        put(&v.diffuse, 4);
    if ((fvf & FvfSpecular) != 0)
        put(&v.specular, 4);
    // Each texture coordinate set in the format receives the same u and v, so a format with two
    // sets gets the pair twice, 16 bytes in all.
    const uint32_t sets = (fvf & FvfTexCountMask) >> FvfTexCountShift;
    for (uint32_t i = 0; i < sets; ++i)
        put(&v.u, 8);
    return out;
}

void CopyString(char *out, int size, const char *text)
{
    // Copies at most size - 1 characters and then terminates, so size must be at least 1. A null
    // text gives an empty string.
    int i = 0;
    if (text != nullptr)
        for (; i < size - 1 && text[i] != 0; ++i)
            out[i] = text[i];
    out[i] = 0;
}

}  // namespace

// --- RenderPart ------------------------------------------------------------------

void RenderPart::Init(int expectedItems)
{
    ranges.clear();
    // The expected count merely saves reallocations; a value outside 1 to 65536 is ignored and the
    // list grows as needed.
    if (expectedItems > 0 && expectedItems <= 65536)
        ranges.reserve(static_cast<size_t>(expectedItems));
    itemCount = 0;
}

void RenderPart::ClearItem()
{
    itemVertices.clear();
    itemIndices.clear();
}

void RenderPart::GetCounts(int *triangles, int *vertexCountOut) const
{
    // Counts what has been collected for the open item, before FinishItem drops bad triangles.
    // Either pointer may be null.
    if (triangles != nullptr)
        *triangles = static_cast<int>(itemIndices.size() / 3);
    if (vertexCountOut != nullptr)
        *vertexCountOut = static_cast<int>(itemVertices.size());
}

void RenderPart::Reserve(int triangles, int vertexCountWanted)
{
    if (triangles <= 0 || vertexCountWanted <= 0 || built)
        return;
    if (triangles > MaxReserveTriangles)
        triangles = MaxReserveTriangles;
    if (static_cast<size_t>(vertexCountWanted) > MaxPartVertices)
        vertexCountWanted = static_cast<int>(MaxPartVertices);
    // Makes room on top of what is already collected, so repeated calls within one item add up
    // correctly.
    itemIndices.reserve(itemIndices.size() + 3 * static_cast<size_t>(triangles));
    itemVertices.reserve(itemVertices.size() + static_cast<size_t>(vertexCountWanted));
}

void RenderPart::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    if (built)
        return;
    // Indices count from the item's own first vertex and are not checked here, so triangles may be
    // added before their vertices. FinishItem makes the check.
    itemIndices.push_back(a);
    itemIndices.push_back(b);
    itemIndices.push_back(c);
}

int RenderPart::AddVertex(const PartVertex &vertex)
{
    // The limit keeps the largest index at 65535, the most AddTriangle's 16-bit arguments can
    // carry. The number returned below is local to the item, and -1 means that nothing was added.
    if (built || itemVertices.size() >= MaxPartVertices)
        return -1;
    itemVertices.push_back(vertex);
    return static_cast<int>(itemVertices.size() - 1);
}

void RenderPart::FinishItem()
{
    // Moves the collected item to the end of the part's arrays and records its range. An item
    // without triangles gets a range too, so a given item number means the same item in each part
    // of the object. On a built part the collected data is simply discarded.
    PartItemRange range;
    range.firstIndex = static_cast<uint32_t>(indices.size());
    range.firstVertex = static_cast<uint32_t>(vertices.size());

    // Triangles that reach a vertex the item does not have are dropped
    // rather than left to index another item's vertices.
    const size_t m = itemVertices.size();
    size_t kept = 0;
    // Squeezes the good triangles together in place; kept never passes t, so nothing unread is
    // overwritten. With 4 vertices and triangles (0 1 2), (2 3 9), (0 2 3), the second is dropped
    // because 9 is not below 4, the third moves into its place and kept ends at 6. One or two
    // stray indices at the end are left out.
    for (size_t t = 0; t + 2 < itemIndices.size(); t += 3) {
        if (itemIndices[t] >= m || itemIndices[t + 1] >= m || itemIndices[t + 2] >= m)
            continue;
        itemIndices[kept++] = itemIndices[t];
        itemIndices[kept++] = itemIndices[t + 1];
        itemIndices[kept++] = itemIndices[t + 2];
    }

    // When no triangle is left, the vertices are not stored either, and the range below comes out
    // empty.
    if (kept != 0 && m != 0 && !built) {
        // Turns item-local indices into part-wide ones: index 2 of an item whose first vertex is
        // 100 becomes 102. That is what allows one draw to cover several items.
        for (size_t i = 0; i < kept; ++i)
            indices.push_back(itemIndices[i] + range.firstVertex);
        vertices.insert(vertices.end(), itemVertices.begin(), itemVertices.end());
    }
    range.endIndex = static_cast<uint32_t>(indices.size());
    range.endVertex = static_cast<uint32_t>(vertices.size());
    if (!built) {
        ranges.push_back(range);
        ++itemCount;
    }
    ClearItem();
}

RenderPart::~RenderPart()
{
    ReleaseBuffers();
}

void RenderPart::ReleaseBuffers()
{
    if (vertexBuffer != nullptr)
        vertexBuffer->Release();
    if (indexBuffer != nullptr)
        indexBuffer->Release();
    // Clearing the pointers makes a second release harmless and tells the draw methods to skip
    // this part. The vertex and index arrays stay, and so does the built flag.
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
}

void RenderPart::BuildBuffers()
{
    passCount = 0;
    ClearItem();
    // Old buffers go first, so that the creation calls below do not overwrite pointers that still
    // hold a reference.
    ReleaseBuffers();
    vertexCount = static_cast<uint32_t>(vertices.size());
    indexCount = static_cast<uint32_t>(indices.size());

    // A part of more vertices than 16-bit indices reach indexes with 32 bits.
    const int wide = vertexCount > MaxShortIndexVertices ? 1 : 0;
    // A part without a settled vertex kind or without geometry gets no buffers. It still gets its
    // bookkeeping below and counts as built, and its draws return early.
    if (vertexKind != VertexKindOfMaterial && vertexCount != 0 && indexCount > 1) {
        const uint32_t fvf = GetFvfForVertexKind(vertexKind);
        if (CreateVertexBuffer(vertexKind, UsageWriteOnly, 0, vertexCount, &vertexBuffer) == 0) {
            void *data = nullptr;
            if (vertexBuffer->Lock(LockNoSysLock, &data, 0, vertexCount) == 0) {
                uint8_t *out = static_cast<uint8_t *>(data);
                for (const PartVertex &v : vertices)
                    out = WriteVertex(out, v, fvf);
                vertexBuffer->EndLock();
            }
        }
        if (CreateIndexBuffer(wide, UsageWriteOnly, indexCount, &indexBuffer) == 0) {
            void *data = nullptr;
            if (indexBuffer->Lock(LockNoSysLock, &data, 0, indexCount) == 0) {
                if (wide) {
                    std::memcpy(data, indices.data(), sizeof(uint32_t) * indexCount);
                } else {
                    uint16_t *out = static_cast<uint16_t *>(data);
                    // Narrowing loses nothing here: the part has at most 65536 vertices, so no
                    // index exceeds 65535.
                    for (uint32_t i = 0; i < indexCount; ++i)
                        out[i] = static_cast<uint16_t>(indices[i]);
                }
                indexBuffer->EndLock();
            }
        }
        // Half a part is no part.
        if (vertexBuffer == nullptr || indexBuffer == nullptr)
            ReleaseBuffers();
    }
    // Rounds up with a word to spare, so the array has an element even for zero items: 0 items
    // give 1 word and 32 items give 2. DrawItems takes these bits away from the caller's, which
    // keeps empty items out of its runs.
    emptyItems.assign((itemCount + 63) / 32, 0);
    for (uint32_t i = 0; i < itemCount; ++i)
        if (ranges[i].firstIndex == ranges[i].endIndex)
            emptyItems[i >> 5] |= 1u << (i & 31);
    // Two words per item, used by DrawMasked: the first holds the projectors still to be
    // multiplied on, the second whether the item needs the added light pass.
    itemData.assign(2 * static_cast<size_t>(itemCount), 0);
    built = 1;
}

int RenderPart::ItemVertexCount(int item) const
{
    // Zero for an unknown item lets ItemVertex use this count as its check of both the item and
    // the vertex number.
    if (item < 0 || static_cast<size_t>(item) >= ranges.size())
        return 0;
    return static_cast<int>(ranges[static_cast<size_t>(item)].endVertex - ranges[static_cast<size_t>(item)].firstVertex);
}

int RenderPart::ItemTriangleCount(int item) const
{
    if (item < 0 || static_cast<size_t>(item) >= ranges.size())
        return 0;
    return static_cast<int>((ranges[static_cast<size_t>(item)].endIndex - ranges[static_cast<size_t>(item)].firstIndex) /
                            3);
}

const PartVertex *RenderPart::ItemVertex(int item, int vertex) const
{
    if (vertex < 0 || vertex >= ItemVertexCount(item))
        return nullptr;
    // Points into the part's vertex array, so finishing a further item can invalidate it when the
    // array grows.
    return &vertices[ranges[static_cast<size_t>(item)].firstVertex + static_cast<size_t>(vertex)];
}

bool RenderPart::ItemTriangle(int item, int t, int *a, int *b, int *c) const
{
    if (t < 0 || t >= ItemTriangleCount(item))
        return false;
    const PartItemRange &range = ranges[static_cast<size_t>(item)];
    const size_t at = range.firstIndex + 3 * static_cast<size_t>(t);
    // Takes away the offset that FinishItem added, so callers get item-local numbers back: a
    // stored 102 in an item that starts at vertex 100 is reported as 2.
    const int base = static_cast<int>(range.firstVertex);
    if (a != nullptr)
        *a = indices[at] - base;
    if (b != nullptr)
        *b = indices[at + 1] - base;
    if (c != nullptr)
        *c = indices[at + 2] - base;
    return true;
}

bool RenderPart::IsItemEmpty(int item) const
{
    // An item number out of range counts as empty too, because its triangle count is 0.
    return ItemTriangleCount(item) == 0;
}

void RenderPart::DrawItems(const uint32_t *bits, int low, int high, int applyMaterial)
{
    if (!built || bits == nullptr || itemCount == 0 || vertexBuffer == nullptr || indexBuffer == nullptr)
        return;
    // Bounds are clipped to the items this part has; a range that ends up reversed draws nothing.
    if (low < 0)
        low = 0;
    if (high > static_cast<int>(itemCount) - 1)
        high = static_cast<int>(itemCount) - 1;
    if (low > high)
        return;
    BuildBitScanTables();

    // The caller's bit set covers at least the items up to high.
    const size_t bitWords = static_cast<size_t>(high >> 5) + 1;
    // Neighbouring visible items are gathered into one run and drawn together. For items 6 to 9
    // the first byte gives the run 6 to 8 (end excluded), the second starts at 8, and the two join
    // into a single draw of 6 to 9.
    int runStart = -1;
    int runEnd = -1;  // one past the run's last item
    bool begun = false;
    auto draw = [&](int first, int last) {
        // Buffers and material are set with the first run, so a part with nothing visible changes
        // no state and a part with several runs pays for the setup once.
        if (!begun) {
            begun = true;
            SetVertexStream(vertexBuffer);
            SetIndexBuffer(indexBuffer, 0);
            if (applyMaterial) {
                ApplyMaterial();
                ApplyShader(NoProjector, NoProjector, 0);
            }
        }
        IssueDraw(*this, first, last);
    };
    for (int byteIndex = low >> 3; byteIndex <= high >> 3; ++byteIndex) {
        // Empty items are masked out here, which ends a run at them although they would add no
        // triangles.
        uint32_t byte = ByteOf(bits, bitWords, byteIndex) & ~ByteOf(emptyItems.data(), emptyItems.size(), byteIndex);
        byte &= 0xFFu;
        // Cuts off the items outside the range in the first and last byte. With low 11, 0xFF << 3
        // keeps items 11 to 15 of byte 1; with high 13, 0xFF >> 2 keeps items 8 to 13. When both
        // fall in one byte, both masks apply.
        if (byteIndex == low >> 3)
            byte &= (0xFFu << (low & 7)) & 0xFFu;
        if (byteIndex == high >> 3)
            byte &= 0xFFu >> (7 - (high & 7));
        while (byte != 0) {
            const int start = byteIndex * 8 + LowestSetBit[byte];
            const int end = byteIndex * 8 + SetRunEnd[byte];
            // A run that reached the end of the previous byte continues here, and its draw is put
            // off until a gap appears.
            if (runStart >= 0 && runEnd == start) {
                runEnd = end;
            } else {
                if (runStart >= 0)
                    draw(runStart, runEnd - 1);
                runStart = start;
                runEnd = end;
            }
            // Removes the run just read. For byte 0x6C the first run is bits 2 and 3 with end 4;
            // keeping bits 4 and up leaves 0x60, whose run is bits 5 and 6.
            const int endBit = SetRunEnd[byte];
            byte &= endBit >= 8 ? 0u : (0xFFu << endBit) & 0xFFu;
        }
    }
    // The last run has no later one to push it out, so it is drawn after the loop.
    if (runStart >= 0)
        draw(runStart, runEnd - 1);
    if (begun && applyMaterial)
        ResetTextureStages();
}

void RenderPart::DrawItem(int item, int applyMaterial, int projector1, int projector2, int projectorCount)
{
    // Cleared before the early returns, because DrawMasked reads it afterwards to learn how many
    // projectors this draw took care of.
    passCount = 0;
    if (!built || item < 0 || item >= static_cast<int>(itemCount) || IsItemEmpty(item))
        return;
    // Without both buffers nothing is drawn: the bound stream belongs to
    // someone else.
    if (vertexBuffer == nullptr || indexBuffer == nullptr)
        return;
    if (applyMaterial) {
        ApplyMaterial();
        ApplyShader(projector1, projector2, projectorCount);
    }
    SetVertexStream(vertexBuffer);
    SetIndexBuffer(indexBuffer, 0);
    IssueDraw(*this, item, item);
    if (applyMaterial)
        ResetTextureStages();
}

void RenderPart::ApplyShader(int projector1, int projector2, int projectorCount)
{
    // Chooses the shader program and the texture stages from the material and the projectors. The
    // number of projectors that found a stage is left in passCount, and the rest are for
    // DrawPartRange to multiply on. Each path ends by flushing the state cache, ahead of the draw
    // that follows.
    SetTextureStageStateCached(0, TssColorOp, TopModulate);
    passCount = 0;
    const int n = (projector1 < NoProjector ? 1 : 0) + (projector2 < NoProjector ? 1 : 0);
    const bool textured = material != nullptr && material->texture != nullptr;
    const int preLit = material != nullptr ? material->PreLit : 0;
    const int modulate2x = material != nullptr ? material->Modulate2x : 0;
    // Stage 1 multiplies the colour so far by its own texture and passes alpha through unchanged,
    // so a projected shadow darkens without altering transparency.
    auto stageOneInUse = [] {
        SetTextureStageStateCached(1, TssColorOp, TopModulate);
        SetTextureStageStateCached(1, TssColorArg1, TaCurrent);
        SetTextureStageStateCached(1, TssColorArg2, TaTexture);
        SetTextureStageStateCached(1, TssAlphaOp, TopSelectArg1);
        SetTextureStageStateCached(1, TssAlphaArg1, TaCurrent);
    };

    // The light texture takes stage 0 here. With a material texture in stage 1 no stage is left
    // for a projector, so passCount stays 0 and the shadows all go to the multiplied passes;
    // without one, the first projector uses stage 1.
    if (material != nullptr && material->AddPass) {
        const VertexConstantSource *source = CurrentVertexConstantSource();
        SetStageTexture(0, source != nullptr ? source->LightTexture() : nullptr);
        int kind;
        if (textured) {
            kind = 12;
            SetStageTexture(1, material->texture);
            SetTextureStageStateCached(1, TssColorOp, TopModulate);
            SetTextureStageStateCached(1, TssColorArg1, TaCurrent);
            SetTextureStageStateCached(1, TssColorArg2, TaTexture);
            SetTextureStageStateCached(1, TssAlphaOp, TopSelectArg1);
            SetTextureStageStateCached(1, TssAlphaArg1, TaTexture);
        } else {
            SetTextureStageStateCached(0, TssColorArg1, TaTexture);
            SetTextureStageStateCached(0, TssColorArg2, TaDiffuse);
            if (n > 0) {
                kind = 10;
                passCount = 1;
                ApplyProjector(1, projector1);
                stageOneInUse();
            } else {
                kind = 9;
            }
        }
        GetVertexShaderProgram(kind, preLit, modulate2x);
        FlushStateCache();
        return;
    }

    // This path places no projector at all, so passCount stays 0 and a masked item gets its
    // shadows from DrawPartRange.
    if (material != nullptr && material->EnvMapped) {
        // Reflection constants: the eye in object space, the reflection
        // matrix and its scale.
        const float a = EnvironmentRotation[0];
        const float b = EnvironmentRotation[1];
        float worldView[16];
        float inverse[16];
        MultiplyMatrix(worldView, Transforms.world, Transforms.view);
        // InvertMatrix writes nothing when it fails, so the output has to be filled here before it
        // is read.
        if (InvertMatrix(inverse, worldView) != 0)
            SetIdentityMatrix(inverse);
        // The eye stands at the lens depth on the view-space z axis.
        const float lens = Transforms.lensDepth;
        // With row vectors this is the view-space point (0, 0, lens, 1) taken through the inverse:
        // its translation row plus lens times its z row. When lens is 0 it is the translation row
        // alone.
        const float eye[4] = {inverse[12] + lens * inverse[8], inverse[13] + lens * inverse[9],
                              inverse[14] + lens * inverse[10], 1.0f};
        SetVertexConstants(30, eye, 1);
        float rotation[16];
        std::memcpy(rotation, Transforms.world, sizeof rotation);
        // Dropping the translation makes the result depend on the object's orientation and not on
        // where it stands.
        rotation[12] = rotation[13] = rotation[14] = 0.0f;
        // Turns x and y by the environment rotation, then maps -1..1 to 0..1 by halving and adding
        // 0.5. With a = 1 and b = 0, x = -1 gives 0 and x = 1 gives 1. The z row is zero, so z has
        // no influence.
        const float r[16] = {0.5f * a, -0.5f * b, 0, 0, 0.5f * b, 0.5f * a, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 1};
        float product[16];
        MultiplyMatrix(product, rotation, r);
        // After transposing, each register holds one output column of the row-vector matrix, so a
        // dot product with the register yields one component.
        TransposeMatrix(product, product);
        SetVertexConstants(31, product, 4);
        const float scale[4] = {1.0f, 1.0f, ReflectionScale, 1.0f};
        SetVertexConstants(35, scale, 1);
        GetVertexShaderProgram(8, preLit, modulate2x);
        FlushStateCache();
        return;
    }

    int kind = 0;
    bool stageZeroTexture = textured;
    // With a single texture stage no projector is placed: passCount stays 0 and the caller finds
    // the full mask still to do.
    if (n > 0 && !DeviceCanMultitexture()) {
        kind = 16;  // the projectors go to extra passes
    } else if (textured && n > 0) {
        // Stage 0 belongs to the material's texture, so just one projector fits even if two are
        // given; the second stays in the caller's mask.
        kind = 6;
        passCount = 1;
        ApplyProjector(1, projector1);
        stageOneInUse();
    } else if (n == 1) {
        kind = 1;
        passCount = 1;
        // Either argument may carry the single projector, so the one that is present is picked.
        // Stage 0 counts as textured below if that caster has a texture.
        ApplyProjector(0, projector1 < NoProjector ? projector1 : projector2);
        stageZeroTexture = GetShadowCasterTexture(projector1 < NoProjector ? projector1 : projector2) != nullptr;
        SetTextureStageStateCached(1, TssColorOp, TopAdd);
        SetTextureStageStateCached(1, TssColorArg1, TaCurrent);
        SetTextureStageStateCached(1, TssColorArg2, TaSpecular);
        SetTextureStageStateCached(1, TssAlphaOp, TopSelectArg1);
        SetTextureStageStateCached(1, TssAlphaArg1, TaCurrent);
    } else if (n == 2) {
        // The count is that of the item's whole set of projectors, not of the two passed in.
        // Exactly two means that this draw completes the shadows; a higher count leaves more for
        // later passes.
        if (projectorCount == 2) {
            kind = 2;
            SetRenderStateCached(RsSpecularEnable, 1);
        } else {
            kind = 3;
        }
        passCount = 2;
        ApplyProjector(0, projector1);
        ApplyProjector(1, projector2);
        stageZeroTexture = GetShadowCasterTexture(projector1) != nullptr;
        stageOneInUse();
    }
    // Doubling has to happen once, in the item's last shadow pass. With three projectors and two
    // placed here, 2 >= 3 fails, so the draw stays undoubled and DrawPartRange doubles when it
    // multiplies the third.
    const bool doubled = modulate2x != 0 && static_cast<int>(passCount) >= projectorCount;
    if (stageZeroTexture) {
        SetTextureStageStateCached(0, TssColorOp, doubled ? TopModulate2x : TopModulate);
    } else {
        // With no texture in stage 0 there is nothing to modulate by, so the vertex colour is
        // taken directly in the plain case.
        SetTextureStageStateCached(0, TssColorOp, doubled ? TopAdd : TopSelectArg1);
        SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
    }
    GetVertexShaderProgram(kind, preLit, modulate2x);
    FlushStateCache();
}

void RenderPart::ApplyProjector(int stage, int caster)
{
    // Binds the caster's texture to a stage and loads the matrix that takes object space to its
    // texture coordinates: registers 80 to 83 for stage 0, 84 to 87 for stage 1. A caster number
    // out of range gets the world matrix alone.
    SetStageTexture(stage, GetShadowCasterTexture(caster));
    float m[16];
    if (caster >= 0 && caster < MaxShadowCasters)
        MultiplyMatrix(m, Transforms.world, ShadowCasters[caster].textureMatrix);
    else
        std::memcpy(m, Transforms.world, sizeof m);
    TransposeMatrix(m, m);
    SetVertexConstants(stage == 0 ? 80 : 84, m, 4);
    // With a white border, points outside the shadow texture are multiplied by one and stay
    // unchanged. Where the device lacks borders, clamping repeats the edge texels instead.
    const uint32_t address = RenderDevice.DeviceCaps.borderAddressing ? TaddressBorder : TaddressClamp;
    SetTextureStageStateCached(stage, TssAddressU, address);
    SetTextureStageStateCached(stage, TssAddressV, address);
    if (address == TaddressBorder)
        SetTextureStageStateCached(stage, TssBorderColor, 0xFFFFFFFFu);
}

void RenderPart::DrawExtraPass(int item, int mode)
{
    // Draws one item again over itself. Modes 2 and 3 add the material's second texture if it has
    // one; mode 1, and those modes without a second texture, make a single draw with the first
    // texture or the vertex colour. Blending, depth test and fog are the caller's to set up and
    // put back.
    if (!built || item < 0 || item >= static_cast<int>(itemCount) || IsItemEmpty(item) || vertexBuffer == nullptr ||
        indexBuffer == nullptr)
        return;
    ApplyMaterial();
    const bool textured = material != nullptr && material->texture != nullptr;
    TextureRecord *second = material != nullptr ? material->secondTexture : nullptr;
    const int preLit = material != nullptr ? material->PreLit : 0;
    const int modulate2x = material != nullptr ? material->Modulate2x : 0;
    SetVertexStream(vertexBuffer);
    SetIndexBuffer(indexBuffer, 0);
    auto modulateStageZero = [] {
        SetTextureStageStateCached(0, TssColorOp, TopModulate);
        SetTextureStageStateCached(0, TssColorArg1, TaTexture);
        SetTextureStageStateCached(0, TssColorArg2, TaDiffuse);
    };
    if ((mode == 2 || mode == 3) && second != nullptr) {
        // A textured material is drawn twice here, first with its own texture and then with the
        // second one.
        if (textured) {
            modulateStageZero();
            GetVertexShaderProgram(7, preLit, modulate2x);
            FlushStateCache();
            IssueDraw(*this, item, item);
        }
        SetStageTexture(0, second);
        SetStageTexture(1, nullptr);
        modulateStageZero();
        SetTextureStageStateCached(1, TssColorOp, TopDisable);
        if (mode == 2)
            SetRenderStateCached(RsSpecularEnable, 1);
        GetVertexShaderProgram(mode == 2 ? 11 : 13, preLit, modulate2x);
        FlushStateCache();
        IssueDraw(*this, item, item);
        // Undoes the switch made for this draw, so the highlight does not carry over to what is
        // drawn next.
        if (mode == 2)
            SetRenderStateCached(RsSpecularEnable, 0);
        return;
    }
    if (textured) {
        modulateStageZero();
        GetVertexShaderProgram(7, preLit, modulate2x);
    } else {
        SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
        SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
        GetVertexShaderProgram(5, preLit, modulate2x);
    }
    FlushStateCache();
    IssueDraw(*this, item, item);
}

void RenderPart::ApplyMaterial()
{
    SetCurrentMaterial(material);
    // When no texture is applied, stage 0 and the alpha test are cleared explicitly; otherwise the
    // settings of the previous draw would carry over to this part.
    if (!ApplyMaterialTexture(material, 0)) {
        SetStageTexture(0, nullptr);
        SetRenderStateCached(RsAlphaTestEnable, 0);
    }
}

// --- RenderObject ----------------------------------------------------------------

RenderObject::RenderObject(const char *objectName, int notInMapFlag)
{
    // Long names are cut to the size of the field. FindRenderObject cuts its key in the same way,
    // so looking up the full long name still finds the object.
    CopyString(name, RenderObjectNameSize, objectName);
    notInMap = notInMapFlag != 0 ? 1u : 0u;
    SetIdentityMatrix(matrix);
    BuildBitScanTables();
    // Links the new object in at the front of the live list.
    nextLive = LiveObjects;
    if (LiveObjects != nullptr)
        LiveObjects->previousLive = this;
    LiveObjects = this;
}

RenderObject::~RenderObject()
{
    if (notInMap == 0) {
        auto &map = ObjectMap();
        const auto found = map.find(name);
        // The entry is erased only if it points to this object, because another object may hold
        // the same name in the map.
        if (found != map.end() && found->second == this)
            map.erase(found);
    }
    // An object without a predecessor is the head of the list, so the head itself has to move on.
    if (previousLive != nullptr)
        previousLive->nextLive = nextLive;
    else if (LiveObjects == this)
        LiveObjects = nextLive;
    if (nextLive != nullptr)
        nextLive->previousLive = previousLive;
    // Deleting the parts runs their destructors, which release the device buffers.
    delete[] parts;
    delete[] bounds;
}

int RenderObject::InitParts(int count, int itemsExpected)
{
    if (built)
        return -1;
    if (count < 0)
        count = 0;
    if (count > MaxRenderParts)
        count = MaxRenderParts;
    // Starting over throws away the earlier parts and their items, so part pointers obtained
    // before this call must not be used again.
    delete[] parts;
    parts = count > 0 ? new RenderPart[static_cast<size_t>(count)] : nullptr;
    partCount = count;
    expectedItems = itemsExpected > 0 ? itemsExpected : 0;
    for (int i = 0; i < partCount; ++i)
        parts[i].Init(expectedItems);
    itemCount = 0;
    collecting = 0;
    return 0;
}

void RenderObject::SetPartMaterial(int part, Material *material, uint32_t word0, uint32_t word1, uint32_t word2,
                                   uint32_t word3)
{
    if (part < 0 || part >= partCount)
        return;
    // Must come before Build, which lays out the vertex buffer by the kind chosen here. The
    // material is kept as a pointer and not deleted with the part, so it has to outlive it.
    RenderPart &p = parts[part];
    p.material = material;
    p.stateWords[0] = word0;
    p.stateWords[1] = word1;
    p.stateWords[2] = word2;
    p.stateWords[3] = word3;
    // The first state word doubles as the vertex kind; the value VertexKindOfMaterial asks for the
    // kind to be derived from the material instead.
    if (word0 != VertexKindOfMaterial)
        p.vertexKind = word0;
    else
        p.vertexKind = GetVertexKindOfMaterial(material);
}

int RenderObject::FindPart(const Material *material, RenderPart **part) const
{
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].material == material) {
            if (part != nullptr)
                *part = &parts[i];
            return i;
        }
    }
    if (part != nullptr)
        *part = nullptr;
    // Not found is reported as the part count, one past the last valid index, and not as -1.
    // Materials are compared by address, and the first match wins.
    return partCount;
}

int RenderObject::ClearParts()
{
    if (built)
        return -1;
    // Beginning a new item closes the open one, so a caller can loop over items with this call
    // alone.
    if (collecting)
        FinishParts();
    for (int i = 0; i < partCount; ++i)
        parts[i].ClearItem();
    collecting = 1;
    // The number returned is that of the item just opened. All parts move on together, which keeps
    // their item numbers in step.
    return itemCount++;
}

void RenderObject::FinishParts()
{
    // Makes the call repeatable: without an open item it does nothing, where a second FinishItem
    // would append an empty item to each part.
    if (!collecting)
        return;
    for (int i = 0; i < partCount; ++i)
        parts[i].FinishItem();
    collecting = 0;
}

void RenderObject::Build(int withBounds)
{
    if (built)
        return;
    // Stores the item still being collected; otherwise its triangles would not reach the buffers.
    FinishParts();
    editing = 0;

    if (withBounds && partCount > 0) {
        const RenderPart &part0 = parts[0];
        // Both corners start at 0, so the box takes in the object's origin as well: vertices with
        // x from 5 to 9 give a box from 0 to 9.
        float lo[3] = {0.0f, 0.0f, 0.0f};
        float hi[3] = {0.0f, 0.0f, 0.0f};
        for (const PartVertex &v : part0.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                if (p[k] < lo[k])
                    lo[k] = p[k];
                if (p[k] > hi[k])
                    hi[k] = p[k];
            }
        }
        hullVertexCount = static_cast<int>(part0.vertices.size());
        delete[] bounds;
        // Layout: 24 floats for the eight box corners, then three for each vertex of part 0.
        // Corner 5, with bits 0 and 2 set, has high x, low y and high z.
        bounds = new float[24 + 3 * static_cast<size_t>(hullVertexCount)];
        // Corner i takes the high x when bit 0 is set, y bit 1, z bit 2.
        for (int i = 0; i < 8; ++i) {
            bounds[3 * i] = (i & 1) ? hi[0] : lo[0];
            bounds[3 * i + 1] = (i & 2) ? hi[1] : lo[1];
            bounds[3 * i + 2] = (i & 4) ? hi[2] : lo[2];
        }
        for (int i = 0; i < hullVertexCount; ++i) {
            bounds[24 + 3 * i] = part0.vertices[static_cast<size_t>(i)].x;
            bounds[24 + 3 * i + 1] = part0.vertices[static_cast<size_t>(i)].y;
            bounds[24 + 3 * i + 2] = part0.vertices[static_cast<size_t>(i)].z;
        }
    }

    for (int i = 0; i < partCount; ++i)
        parts[i].BuildBuffers();

    // Same rounding as for the empty-item bits: 40 items give 103 / 32 = 3 words.
    bitSetWords = (itemCount + 63) / 32;
    plainBits.assign(static_cast<size_t>(bitSetWords), 0);
    maskedBits.assign(static_cast<size_t>(bitSetWords), 0);
    itemMasks.assign(static_cast<size_t>(itemCount), 0);
    maskUnion = 0;
    built = 1;
    // A low bound above the high one marks a set as empty. The first marked item then pulls both
    // bounds onto itself, since it lies below the item count and not below 0.
    plainLow = maskedLow = itemCount;
    plainHigh = maskedHigh = 0;
}

void RenderObject::SetPartVisible(int item, uint32_t mask)
{
    if (!built || item < 0 || item >= itemCount)
        return;
    // Files the item under one of two sets: mask 0 for the plain draws, otherwise the masked set,
    // where bit k of the mask asks for shadow caster k. Marks add up until a draw method clears
    // them.
    itemMasks[static_cast<size_t>(item)] = mask;
    if (mask != 0) {
        maskUnion |= mask;
        SetBit(maskedBits, item);
        if (item < maskedLow)
            maskedLow = item;
        if (item > maskedHigh)
            maskedHigh = item;
    } else {
        SetBit(plainBits, item);
        if (item < plainLow)
            plainLow = item;
        if (item > plainHigh)
            plainHigh = item;
    }
}

void RenderObject::DrawVisible()
{
    if (!built)
        return;
    // Kept so that DrawItemWithMatrix can later place items relative to where the object was last
    // drawn.
    std::memcpy(matrix, Transforms.world, sizeof matrix);
    if (plainLow <= plainHigh)
        for (int i = 0; i < partCount; ++i)
            parts[i].DrawItems(plainBits.data(), plainLow, plainHigh, 1);
    // Marks are used up by the draw, so items must be marked again before the next one.
    std::fill(plainBits.begin(), plainBits.end(), 0u);
    plainLow = itemCount;
    plainHigh = 0;
}

void RenderObject::DrawWithAddPass(int blendAlreadyOn)
{
    if (!built)
        return;
    std::memcpy(matrix, Transforms.world, sizeof matrix);
    const bool marked = plainLow <= plainHigh;
    if (marked)
        for (int i = 0; i < partCount; ++i)
            parts[i].DrawItems(plainBits.data(), plainLow, plainHigh, 1);
    bool added = false;
    for (int i = 0; i < partCount; ++i)
        added = added || (parts[i].material != nullptr && parts[i].material->AddPass);
    // The second round goes over the same marks, so they must not be cleared before it. It is
    // skipped when no part asks for the added pass.
    if (marked && added) {
        if (!blendAlreadyOn)
            SetRenderStateCached(RsAlphaBlendEnable, 1);
        // A destination factor of one keeps what the first round drew and adds this pass to it.
        SetRenderStateCached(RsDestBlend, BlendOne);
        if (RenderDevice.FogEnabled)
            ApplyFogMode(3);
        for (int item = plainLow; item <= plainHigh; ++item) {
            if (!TestBit(plainBits, item))
                continue;
            for (int i = 0; i < partCount; ++i) {
                RenderPart &part = parts[i];
                // Picks the mode by whether the first texture is present: 3 with it, 2 without.
                // Parts that do not ask for the added pass are left alone.
                if (part.material != nullptr && part.material->AddPass)
                    part.DrawExtraPass(item, part.material->texture != nullptr ? 3 : 2);
            }
        }
        ResetTextureStages();
        // Blending is switched off again only if this call switched it on; the caller's own
        // setting survives.
        if (!blendAlreadyOn)
            SetRenderStateCached(RsAlphaBlendEnable, 0);
        SetRenderStateCached(RsDestBlend, BlendInvSrcAlpha);
        ApplyFogMode(1);
    }
    std::fill(plainBits.begin(), plainBits.end(), 0u);
    plainLow = itemCount;
    plainHigh = 0;
}

namespace {

// --- Screen bounds of a multiplied shadow pass ---

// A convex polygon in object space, clipped by planes a.p + d >= 0.
struct ClipPolygon {
    // A box face starts with 4 corners, and clipping a convex polygon by a plane adds at most one,
    // so five planes give 9 at most and 16 leaves room.
    float points[16][3];
    int count = 0;
};

void ClipByPlane(ClipPolygon &polygon, const float *plane)
{
    // Walks the edges, keeps corners on the inner side and adds a point wherever an edge crosses
    // the plane. The result is built apart from the input because later edges still read the old
    // corners.
    ClipPolygon out;
    for (int i = 0; i < polygon.count; ++i) {
        const float *a = polygon.points[i];
        const float *b = polygon.points[(i + 1) % polygon.count];
        const float da = plane[0] * a[0] + plane[1] * a[1] + plane[2] * a[2] + plane[3];
        const float db = plane[0] * b[0] + plane[1] * b[1] + plane[2] * b[2] + plane[3];
        if (da >= 0.0f && out.count < 16)
            std::memcpy(out.points[out.count++], a, sizeof(float) * 3);
        if ((da >= 0.0f) != (db >= 0.0f) && out.count < 16) {
            // Fraction of the way from a to b at which the distance reaches zero: da = 1 and db =
            // -3 give 1 / 4. The two signs differ here, so the divisor cannot be zero.
            const float t = da / (da - db);
            for (int k = 0; k < 3; ++k)
                out.points[out.count][k] = a[k] + (b[k] - a[k]) * t;
            ++out.count;
        }
    }
    polygon = out;
}

// Bounds of the target's pixels (right and bottom excluded) that a
// multiplied pass of shadow caster `caster` over item `item` of `part` can
// change. Outside the caster's texture square the projected texture reads
// the white border and multiplies by one, so only the part of the item's
// box inside the caster's projection prism (and beyond the near plane) can
// change. False when no such bound can be given (a preset caster's
// perspective projection, no border addressing, a projection that puts
// part of that box behind the eye); true with an empty rectangle when the
// prism misses the box.
bool ShadowPassBounds(const RenderPart &part, int item, int caster, DeviceRect *out)
{
    if (caster < 0 || caster >= MaxShadowCasters || !RenderDevice.DeviceCaps.borderAddressing)
        return false;
    const ShadowCaster &shadow = ShadowCasters[caster];
    const float *t = shadow.textureMatrix;
    // These four entries show that the texture matrix leaves w at 1. Without a division the
    // texture coordinates are linear in the position, which is what allows the square to be
    // described by four flat planes.
    if (shadow.preset != 0 || t[3] != 0.0f || t[7] != 0.0f || t[11] != 0.0f || t[15] != 1.0f)
        return false;
    const RenderViewport &viewport = RenderDevice.Viewport;
    if (viewport.width == 0 || viewport.height == 0)
        return false;
    const PartItemRange &range = part.ranges[static_cast<size_t>(item)];
    if (range.endVertex <= range.firstVertex || range.endVertex > part.vertices.size())
        return false;
    // The box is taken from this item's own vertices, starting from the first one, and lies in
    // object space like the planes it is clipped with.
    float low[3] = {part.vertices[range.firstVertex].x, part.vertices[range.firstVertex].y,
                    part.vertices[range.firstVertex].z};
    float high[3] = {low[0], low[1], low[2]};
    for (uint32_t v = range.firstVertex + 1; v < range.endVertex; ++v) {
        const PartVertex &p = part.vertices[v];
        low[0] = std::fmin(low[0], p.x);
        low[1] = std::fmin(low[1], p.y);
        low[2] = std::fmin(low[2], p.z);
        high[0] = std::fmax(high[0], p.x);
        high[1] = std::fmax(high[1], p.y);
        high[2] = std::fmax(high[2], p.z);
    }
    float objectToTexture[16];
    MultiplyMatrix(objectToTexture, Transforms.world, t);
    float objectToClip[16];
    MultiplyMatrix(objectToClip, Transforms.world, Transforms.view);
    // The output may also be an input, because MultiplyMatrix works in a local copy.
    MultiplyMatrix(objectToClip, objectToClip, Transforms.projection);
    // Row vectors: coordinate c of (p, 1) x m is p . column c + m[12 + c].
    auto column = [](const float *m, int c, float scale, float offset, float *plane) {
        // Builds a plane from one matrix column, scaled and offset. For texture coordinate u the
        // pair of planes means u + 0.01 >= 0 and 1.01 - u >= 0: a point at u = 1.005 is kept, one
        // at 1.02 is cut off.
        plane[0] = scale * m[c];
        plane[1] = scale * m[4 + c];
        plane[2] = scale * m[8 + c];
        plane[3] = scale * m[12 + c] + offset;
    };
    // A little beyond the square, so that rounding never cuts a shadowed
    // pixel. Nothing before the near plane (clip z below 0) is drawn, so the
    // part of the item there is cut off before projecting.
    constexpr float Margin = 0.01f;
    float planes[5][4];
    column(objectToTexture, 0, 1.0f, Margin, planes[0]);
    column(objectToTexture, 0, -1.0f, 1.0f + Margin, planes[1]);
    column(objectToTexture, 1, 1.0f, Margin, planes[2]);
    column(objectToTexture, 1, -1.0f, 1.0f + Margin, planes[3]);
    column(objectToClip, 2, 1.0f, 0.0001f, planes[4]);

    // The bounds start reversed, so they stay reversed if no point is projected. That is how a
    // missed box is recognised further down.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    auto project = [&](const float *p) {
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = p[0] * objectToClip[c] + p[1] * objectToClip[4 + c] + p[2] * objectToClip[8 + c] +
                      objectToClip[12 + c];
        // Behind the eye the division would mirror the point and spoil the bounds, so no bound is
        // given. Written in the negative, the test also rejects a w that is not a number.
        if (!(clip[3] > 0.0f))
            return false;
        const float x = clip[0] / clip[3];
        const float y = clip[1] / clip[3];
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
        return true;
    };
    // The corners of the region (the box, the prism and the near side of
    // the near plane) lie on the box's faces, but for those where the
    // prism's four long edges cross the near plane inside the box.
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 picks the side in u and bit 1 the side in v, so corner 3 uses planes 1 and 3. With
        // the near plane, each pair fixes the point where one long edge of the prism meets it.
        const float *rows[3] = {planes[(corner & 1) ? 1 : 0], planes[(corner & 2) ? 3 : 2], planes[4]};
        // rows[k] . p + rows[k][3] = 0 for the three planes, by Cramer's rule.
        auto det = [](const float *a, const float *b, const float *c) {
            return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        };
        float m[3][3];
        float rhs[3];
        for (int k = 0; k < 3; ++k) {
            m[k][0] = rows[k][0];
            m[k][1] = rows[k][1];
            m[k][2] = rows[k][2];
            rhs[k] = -rows[k][3];
        }
        const float d = det(m[0], m[1], m[2]);
        // Planes that are nearly parallel share no single point, so this edge contributes nothing.
        if (!(std::fabs(d) > 1e-12f))
            continue;
        float p[3];
        for (int c = 0; c < 3; ++c) {
            float mc[3][3];
            // Cramer's rule: coordinate c is the determinant with column c replaced by the
            // right-hand side, divided by the plain determinant. A fresh copy is needed each time,
            // since the previous column must be whole again.
            std::memcpy(mc, m, sizeof m);
            for (int k = 0; k < 3; ++k)
                mc[k][c] = rhs[k];
            p[c] = det(mc[0], mc[1], mc[2]) / d;
        }
        bool inside = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        for (int c = 0; c < 3 && inside; ++c) {
            // The tolerance grows with the size of the box, so a crossing that lies on a face is
            // not lost to rounding. Taking in a point slightly outside merely widens the
            // rectangle.
            const float slack = 0.001f * (high[c] - low[c] + 1.0f);
            inside = p[c] >= low[c] - slack && p[c] <= high[c] + slack;
        }
        if (inside && !project(p))
            return false;
    }
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float fixed = (face & 1) ? high[axis] : low[axis];
        const int a = (axis + 1) % 3;
        const int b = (axis + 2) % 3;
        ClipPolygon polygon;
        // The corners go round the face in order; in any other order the polygon would cross
        // itself and the clipping would fail.
        const float corners[4][2] = {{low[a], low[b]}, {high[a], low[b]}, {high[a], high[b]}, {low[a], high[b]}};
        for (const auto &corner : corners) {
            float *p = polygon.points[polygon.count++];
            p[axis] = fixed;
            p[a] = corner[0];
            p[b] = corner[1];
        }
        for (int i = 0; i < 5 && polygon.count > 0; ++i)
            ClipByPlane(polygon, planes[i]);
        for (int i = 0; i < polygon.count; ++i)
            if (!project(polygon.points[i]))
                return false;
    }
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)))
        return false;
    // Nothing survived the clipping, so the pass cannot change a pixel. The empty rectangle
    // together with true lets the caller skip the draw.
    if (minX > maxX) {
        *out = DeviceRect{viewport.x, viewport.y, viewport.x, viewport.y};
        return true;
    }
    // Clip x and y to pixels: rows from the top; two pixels of margin.
    const float left = viewport.x + (minX + 1.0f) * 0.5f * viewport.width - 2.0f;
    const float right = viewport.x + (maxX + 1.0f) * 0.5f * viewport.width + 2.0f;
    const float top = viewport.y + (1.0f - maxY) * 0.5f * viewport.height - 2.0f;
    const float bottom = viewport.y + (1.0f - minY) * 0.5f * viewport.height + 2.0f;
    const float x0 = static_cast<float>(viewport.x);
    const float y0 = static_cast<float>(viewport.y);
    const float x1 = x0 + static_cast<float>(viewport.width);
    const float y1 = y0 + static_cast<float>(viewport.height);
    // Clamping comes before the conversion, so a far-off edge cannot overflow an int. Rounding
    // down on the left and top and up on the right and bottom widens the rectangle, never narrows
    // it.
    out->left = static_cast<int>(std::floor(std::clamp(left, x0, x1)));
    out->right = static_cast<int>(std::ceil(std::clamp(right, x0, x1)));
    out->top = static_cast<int>(std::floor(std::clamp(top, y0, y1)));
    out->bottom = static_cast<int>(std::ceil(std::clamp(bottom, y0, y1)));
    if (out->right < out->left)
        out->right = out->left;
    if (out->bottom < out->top)
        out->bottom = out->top;
    return true;
}

// The scissor rectangle the device holds during the multiplied passes:
// set only when it changes, off again when the passes end.
struct PassScissor {
    bool on = false;
    DeviceRect rect{};

    void Set(const DeviceRect *wanted)
    {
        GraphicsDevice *device = RenderDevice.Device;
        if (device == nullptr)
            return;
        // Null asks for no scissor, and the device is told so only if one is in force.
        if (wanted == nullptr) {
            if (on)
                device->SetScissorRect(nullptr);
            on = false;
            return;
        }
        if (on && wanted->left == rect.left && wanted->top == rect.top && wanted->right == rect.right &&
            wanted->bottom == rect.bottom)
            return;
        // The rectangle is remembered only once the device has accepted it, so after a refusal the
        // next request is sent again.
        if (device->SetScissorRect(wanted) == DeviceOk) {
            on = true;
            rect = *wanted;
        }
    }
};

} // namespace

void RenderObject::DrawPartRange(int low, int high, int lastDoubled)
{
    // Multiplies the leftover projectors onto what is already drawn, one or two per item and
    // sweep, until the masks are empty. With projectors 1, 2 and 4 left and two texture stages,
    // the first sweep takes 1 and 2, the second takes 4 and a third finds nothing. Each pass
    // removes at least the lowest bit, which is why the loop ends.
    PassScissor scissor;
    for (bool again = true; again;) {
        again = false;
        for (int item = low; item <= high; ++item) {
            if (!TestBit(maskedBits, item))
                continue;
            for (int i = 0; i < partCount; ++i) {
                RenderPart &part = parts[i];
                if (static_cast<size_t>(item) >= part.itemCount)
                    continue;
                // A reference into the part's data: writing to it is what records the progress
                // between sweeps.
                uint32_t &leftover = part.itemData[2 * static_cast<size_t>(item)];
                if (leftover == 0)
                    continue;
                // Nothing can be drawn for this item, so its mask is dropped without asking for
                // another sweep.
                if (part.IsItemEmpty(item) || part.vertexBuffer == nullptr || part.indexBuffer == nullptr) {
                    leftover = 0;
                    continue;
                }
                again = true;
                if (!ApplyMaterialTexture(DefaultMaterial, 0)) {
                    SetStageTexture(0, nullptr);
                    SetRenderStateCached(RsAlphaTestEnable, 0);
                }
                SetRenderStateCached(RsAlphaBlendEnable, 1);
                // A source factor of zero and a destination factor of the source colour give
                // destination times source. The equal depth test limits this to the surface
                // already drawn, so the same vertices must land at the same depth.
                SetRenderStateCached(RsSrcBlend, BlendZero);
                SetRenderStateCached(RsDestBlend, BlendSrcColor);
                SetRenderStateCached(RsZFunc, CmpEqual);
                ApplyFogMode(4);
                const int j1 = FindNextSetBit(leftover, 0);
                // The mask is not zero here, so j1 is below 32 and the shift is defined.
                uint32_t drawn = 1u << j1;
                part.ApplyProjector(0, j1);
                const int j2 = FindNextSetBit(leftover, j1 + 1);
                if (DeviceCanMultitexture() && j2 < NoProjector) {
                    part.ApplyProjector(1, j2);
                    drawn |= 1u << j2;
                    SetTextureStageStateCached(1, TssColorOp, TopModulate);
                    SetTextureStageStateCached(1, TssColorArg1, TaCurrent);
                    SetTextureStageStateCached(1, TssColorArg2, TaTexture);
                    SetTextureStageStateCached(1, TssAlphaOp, TopSelectArg1);
                    SetTextureStageStateCached(1, TssAlphaArg1, TaCurrent);
                    GetVertexShaderProgram(4, 0, 0);
                } else {
                    SetTextureStageStateCached(1, TssColorOp, TopDisable);
                    GetVertexShaderProgram(15, 0, 0);
                }
                const uint32_t remaining = leftover & ~drawn;
                // The last pass of a doubled material multiplies the
                // destination by twice the shadow.
                const bool doubledPass =
                    lastDoubled && remaining == 0 && part.material != nullptr && part.material->Modulate2x;
                // Source times destination is now added to destination times source, which makes
                // twice the product: source 0.5 on destination 0.6 leaves 0.6 instead of 0.3.
                if (doubledPass)
                    SetRenderStateCached(RsSrcBlend, BlendDestColor);
                FlushStateCache();
                SetVertexStream(part.vertexBuffer);
                SetIndexBuffer(part.indexBuffer, 0);
                // A plain multiplied pass changes nothing outside its
                // projectors' prisms; the doubled pass doubles the whole item.
                DeviceRect bounds{};
                bool bounded = !doubledPass && ShadowPassBounds(part, item, j1, &bounds);
                // With two projectors either one can change pixels, so the rectangle must cover
                // both. If the second cannot be bounded, the pass is drawn without a scissor.
                if (bounded && (drawn & ~(1u << j1)) != 0) {
                    DeviceRect second{};
                    bounded = ShadowPassBounds(part, item, j2, &second);
                    if (bounded && second.right > second.left && second.bottom > second.top) {
                        // An empty first rectangle is replaced and not merged, because its corner
                        // at the viewport's origin would stretch the result.
                        if (bounds.right > bounds.left && bounds.bottom > bounds.top) {
                            bounds.left = std::min(bounds.left, second.left);
                            bounds.top = std::min(bounds.top, second.top);
                            bounds.right = std::max(bounds.right, second.right);
                            bounds.bottom = std::max(bounds.bottom, second.bottom);
                        } else {
                            bounds = second;
                        }
                    }
                }
                if (!bounded) {
                    scissor.Set(nullptr);
                    // Three cases follow: no bound draws the whole item, a rectangle draws inside
                    // it, and an empty rectangle skips the draw. The projectors count as done in
                    // all three.
                    IssueDraw(part, item, item);
                } else if (bounds.right > bounds.left && bounds.bottom > bounds.top) {
                    scissor.Set(&bounds);
                    IssueDraw(part, item, item);
                }
                SetRenderStateCached(RsSrcBlend, BlendZero);
                SetRenderStateCached(RsDestBlend, BlendSrcColor);
                ApplyFogMode(4);
                leftover = remaining;
            }
        }
    }
    // Switched off at the end so that the last rectangle does not cut off later draws.
    scissor.Set(nullptr);
}

void RenderObject::DrawMasked(int projectors)
{
    if (!built || maskUnion == 0)
        return;
    std::memcpy(matrix, Transforms.world, sizeof matrix);
    const int active = ActiveShadowCasterCount < 0 ? 0 : ActiveShadowCasterCount;
    auto lowBits = [](int count) {
        // Shifting a 32-bit value by 32 is undefined, so a count of 32 or more is answered with
        // the full mask directly.
        return count >= 32 ? 0xFFFFFFFFu : count <= 0 ? 0u : (1u << count) - 1u;
    };
    // With 5 active casters and 3 projectors wanted, existing is 0x1F, firstN 0x07, honoured 0x07
    // and, in step 4, beyond is 0x18. Casters in honoured can go into the first draw; those in
    // beyond are only multiplied on.
    const uint32_t existing = lowBits(active);
    const uint32_t firstN = lowBits(projectors);
    const uint32_t honoured = firstN & existing;
    bool extraPasses = false;
    bool drawn = false;

    // Step 1: every masked item with up to two of its projectors.
    for (int item = maskedLow; item <= maskedHigh; ++item) {
        if (!TestBit(maskedBits, item))
            continue;
        const uint32_t itemMask = itemMasks[static_cast<size_t>(item)];
        for (int i = 0; i < partCount; ++i) {
            RenderPart &part = parts[i];
            if (static_cast<size_t>(item) >= part.itemCount)
                continue;
            uint32_t m = itemMask & honoured;
            const int j1 = FindNextSetBit(m, 0);
            const int j2 = j1 < 32 ? FindNextSetBit(m, j1 + 1) : NoProjector;
            const int count = CountSetBits(m);
            const Material *material = part.material;
            const bool halfFog = j1 < NoProjector && j2 < NoProjector && material != nullptr && material->Modulate2x &&
                                 RenderDevice.FogEnabled;
            // This fog mode is set for the one draw and mode 1 is put back straight after it, so
            // the next item does not inherit it.
            if (halfFog)
                ApplyFogMode(2);
            part.DrawItem(item, 1, j1, j2, count);
            if (halfFog)
                ApplyFogMode(1);
            drawn = drawn || (!part.IsItemEmpty(item) && part.vertexBuffer != nullptr);
            // Takes out the projectors that DrawItem placed. If an item has casters 0, 2 and 3 and
            // two were placed, m goes from 0b1101 to 0b1000 and caster 3 is left for step 2.
            if (part.passCount >= 1 && j1 < 32)
                m &= ~(1u << j1);
            if (part.passCount >= 2 && j2 < 32)
                m &= ~(1u << j2);
            // The projectors this draw did not consume are left for the
            // multiplicative passes.
            part.itemData[2 * static_cast<size_t>(item)] = m;
            const bool textured = material != nullptr && material->texture != nullptr;
            // Selects the items for step 3: a textured one with at least one projector, an
            // untextured one with three or more, or with one if the device has a single texture
            // stage. Environment-mapped materials are left out.
            const bool flag = (material == nullptr || !material->EnvMapped) &&
                              ((textured && count > 0) || (!textured && count > 2) ||
                               (!textured && !DeviceCanMultitexture() && count >= 1));
            part.itemData[2 * static_cast<size_t>(item) + 1] = flag ? 1u : 0u;
            extraPasses = extraPasses || flag;
        }
    }

    // Step 2: the leftover projectors, multiplied onto what is drawn.
    DrawPartRange(maskedLow, maskedHigh, 1);

    // Step 3: the hemisphere light added on top of shadowed sun light.
    if (extraPasses) {
        ResetTextureStages();
        SetRenderStateCached(RsAlphaBlendEnable, 1);
        // Both factors are one, so the light is added to the picture. The equal depth test again
        // limits the pass to the surfaces drawn in step 1.
        SetRenderStateCached(RsSrcBlend, BlendOne);
        SetRenderStateCached(RsDestBlend, BlendOne);
        SetRenderStateCached(RsZFunc, CmpEqual);
        ApplyFogMode(3);
        for (int item = maskedLow; item <= maskedHigh; ++item) {
            if (!TestBit(maskedBits, item))
                continue;
            for (int i = 0; i < partCount; ++i)
                if (static_cast<size_t>(item) < parts[i].itemCount &&
                    parts[i].itemData[2 * static_cast<size_t>(item) + 1] != 0)
                    parts[i].DrawExtraPass(item, 1);
        }
    }

    // Step 4: casters that exist beyond the first n, without doubling.
    const uint32_t beyond = existing & ~firstN;
    // Skipped unless a marked item names such a caster. The leftover words are free for reuse
    // here, because step 2 has run them down to zero.
    if ((maskUnion & beyond) != 0) {
        for (int item = maskedLow; item <= maskedHigh; ++item) {
            if (!TestBit(maskedBits, item))
                continue;
            for (int i = 0; i < partCount; ++i)
                if (static_cast<size_t>(item) < parts[i].itemCount)
                    parts[i].itemData[2 * static_cast<size_t>(item)] = itemMasks[static_cast<size_t>(item)] & beyond;
        }
        DrawPartRange(maskedLow, maskedHigh, 0);
    }

    if (drawn) {
        // Puts back the blend factors, fog mode and depth test that the passes above have changed.
        ResetTextureStages();
        SetRenderStateCached(RsAlphaBlendEnable, 0);
        SetRenderStateCached(RsSrcBlend, BlendSrcAlpha);
        SetRenderStateCached(RsDestBlend, BlendInvSrcAlpha);
        ApplyFogMode(1);
        SetRenderStateCached(RsZFunc, CmpLessEqual);
    }
    // Uses up the marks, as the plain draws do with theirs; the masks themselves stay until an
    // item is marked again.
    std::fill(maskedBits.begin(), maskedBits.end(), 0u);
    maskUnion = 0;
    maskedLow = itemCount;
    maskedHigh = 0;
}

void RenderObject::DrawItemWithMatrix(const float *itemMatrix, int item)
{
    if (!built || itemMatrix == nullptr)
        return;
    float combined[16];
    // Places the item relative to the world matrix saved by the object's last draw. The result
    // goes to registers 80 to 83, which ApplyProjector also uses for stage 0; passing no
    // projectors below keeps it from being overwritten there.
    MultiplyMatrix(combined, matrix, itemMatrix);
    TransposeMatrix(combined, combined);
    SetVertexConstants(80, combined, 4);
    for (int i = 0; i < partCount; ++i)
        parts[i].DrawItem(item, 1, NoProjector, NoProjector, 0);
}

int RenderObject::OpenForEdit()
{
    // Editing ends for good with Build, so a built object is refused. Without this call
    // GetLevelMesh returns null.
    if (built)
        return -1;
    editing = 1;
    return 0;
}

RenderPart *RenderObject::GetLevelMesh(int level, int part)
{
    // Levels are items and must be filled in rising order; a finished one cannot be reopened,
    // because later items follow it directly in the arrays. The level must also lie below the item
    // count given to InitParts.
    if (!editing || built || level < 0 || level >= expectedItems || part < 0 || part >= partCount)
        return nullptr;
    if (collecting) {
        // The level is open already, as when the caller fetches another of its parts, so what has
        // been collected is kept.
        if (itemCount - 1 == level)
            return &parts[part];
        if (level < itemCount - 1)
            return nullptr;  // finished already
        FinishParts();
    } else if (level < itemCount) {
        return nullptr;  // finished already
    }
    // Fills skipped levels with empty items so that the item number equals the level. Asking for
    // level 3 after level 0 adds empty items 1 and 2 and then opens 3.
    while (itemCount < level) {
        ClearParts();
        FinishParts();
    }
    ClearParts();
    return &parts[part];
}

void RenderObject::CloseEdit()
{
    FinishParts();
    editing = 0;
}

// --- Mesh store --------------------------------------------------------------------

RenderObject *CreateRenderObject(const char *name)
{
    RenderObject *object = new RenderObject(name, 0);
    // The map keeps the first object of a name. A later one is still returned to the caller, but
    // it cannot be found by name, and the flag tells its destructor to leave the map alone.
    if (!ObjectMap().emplace(object->name, object).second)
        object->notInMap = 1;
    return object;
}

void DeleteRenderObject(RenderObject **object)
{
    if (object == nullptr || *object == nullptr)
        return;
    delete *object;
    *object = nullptr;
}

void DeleteAllRenderObjects()
{
    std::map<std::string, RenderObject *, CaseInsensitiveLess> entries;
    // Emptying the shared map first means that no destructor can erase entries from the one being
    // walked. Objects that are not in the map are left alive, and pointers held elsewhere to the
    // deleted ones become invalid.
    entries.swap(ObjectMap());
    for (auto &entry : entries) {
        entry.second->notInMap = 1;
        delete entry.second;
    }
}

RenderObject *FindRenderObject(const char *name)
{
    if (name == nullptr)
        return nullptr;
    char key[RenderObjectNameSize];
    CopyString(key, RenderObjectNameSize, name);
    const auto found = ObjectMap().find(key);
    return found != ObjectMap().end() ? found->second : nullptr;
}

int RenderObjectMapCount()
{
    return static_cast<int>(ObjectMap().size());
}

void ReleaseRenderObjectBuffers()
{
    // Walks the live list and not the map, so objects that are missing from the map are covered
    // too. The geometry on the program's side remains, and the draws skip a part while it has no
    // buffers.
    for (RenderObject *object = LiveObjects; object != nullptr; object = object->nextLive)
        for (int i = 0; i < object->partCount; ++i)
            object->parts[i].ReleaseBuffers();
}

// --- Transforms --------------------------------------------------------------------

void SetIdentityMatrix(float *m)
{
    // The multiples of 5, namely 0, 5, 10 and 15, are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MultiplyMatrix(float *out, const float *a, const float *b)
{
    // The local result allows out to be a or b. With row vectors, a takes effect first and b
    // second, hence the order world, view, projection.
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r[row * 4 + col] = a[row * 4] * b[col] + a[row * 4 + 1] * b[4 + col] + a[row * 4 + 2] * b[8 + col] +
                               a[row * 4 + 3] * b[12 + col];
    std::memcpy(out, r, sizeof r);
}

void TransposeMatrix(float *out, const float *m)
{
    // Built in a local copy so that a matrix can be transposed in place.
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r[col * 4 + row] = m[row * 4 + col];
    std::memcpy(out, r, sizeof r);
}

int InvertMatrix(float *out, const float *m)
{
    // Computes the inverse from cofactors divided by the determinant. Failure returns -1 with out
    // untouched, so callers must supply their own fallback; on success out may be m itself.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row with cofactors found above. Only an exact zero or a non-finite
    // result is refused, so a nearly singular matrix still passes and gives very large entries.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det))
        return -1;
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * scale;
    return 0;
}

void SetScaleMatrix(float *m, float sx, float sy, float sz)
{
    SetIdentityMatrix(m);
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void ScaleMatrixAxes(float *m, float sx, float sy, float sz)
{
    // Scales columns, translation row included, which with row vectors is the same as applying the
    // scale after m.
    for (int row = 0; row < 4; ++row) {
        m[row * 4] *= sx;
        m[row * 4 + 1] *= sy;
        m[row * 4 + 2] *= sz;
    }
}

void TransformPoint(float *out, const float *p, const float *m)
{
    // Treats p as a point with w = 1 and ignores the fourth column, so it suits matrices without
    // perspective. The local copy allows out and p to be the same.
    float r[3];
    for (int col = 0; col < 3; ++col)
        r[col] = p[0] * m[col] + p[1] * m[4 + col] + p[2] * m[8 + col] + m[12 + col];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

int SetPerspective(float w, float nearPlane, float farPlane, float ox, float oy)
{
    // The negated comparison also rejects a width that is not a number. Nothing has been changed
    // yet at this point, so the old projection stays in force.
    if (!(w > 0.0f) || !std::isfinite(w))
        return -1;
    Transforms.viewWidth = w;
    Transforms.nearPlane = nearPlane;
    Transforms.farPlane = farPlane;
    // A new projection carries no depth shift, so the sum that ShiftProjectionDepth keeps starts
    // again.
    Transforms.lensDepth = 0.0f;
    float *p = Transforms.projection;
    for (int i = 0; i < 16; ++i)
        p[i] = 0.0f;
    // A left-handed perspective; the field of view terms are replaced
    // below, so only the depth terms remain of it. Equal planes would
    // divide by zero: the depth then stays at 1.
    const float depth = farPlane - nearPlane;
    // Depth runs from 0 at the near plane to 1 at the far one. For planes at 1 and 101 the terms
    // are 1.01 and -1.01: z = 1 gives 0 / 1 = 0 and z = 101 gives 101 / 101 = 1.
    p[10] = depth != 0.0f ? farPlane / depth : 1.0f;
    p[11] = 1.0f;
    p[14] = depth != 0.0f ? -nearPlane * farPlane / depth : -nearPlane;
    const RenderViewport &viewport = RenderDevice.Viewport;
    const float aspect = viewport.height != 0 ? static_cast<float>(viewport.width) / static_cast<float>(viewport.height)
                                              : 1.0f;
    // The width w is what the view spans at depth 1: with w = 2, a point with x equal to z lands
    // on the right edge. The height follows from the viewport's shape. Since ox and oy are
    // multiplied by z and divided by it again, they shift the picture by a fixed amount at any
    // depth.
    p[0] = 2.0f / w;
    p[5] = 2.0f * aspect / w;
    p[8] = ox;
    p[9] = oy;
    SendTransform(TransformProjection, p);
    return 0;
}

int SetProjection(float size)
{
    const RenderViewport &viewport = RenderDevice.Viewport;
    const float ratio = viewport.width != 0 ? static_cast<float>(viewport.height) / static_cast<float>(viewport.width)
                                            : 1.0f;
    // Builds on the width and planes left by the last SetPerspective and does not alter them, so
    // repeated calls do not accumulate the scale.
    const float width = Transforms.viewWidth * size;
    const float height = width * ratio;
    if (!(width != 0.0f) || !(height != 0.0f) || !std::isfinite(width) || !std::isfinite(height))
        return -1;
    float *p = Transforms.projection;
    for (int i = 0; i < 16; ++i)
        p[i] = 0.0f;
    // A left-handed orthographic box; equal planes keep the depth at 0.
    const float depth = Transforms.farPlane - Transforms.nearPlane;
    p[0] = 2.0f / width;
    p[5] = 2.0f / height;
    // With planes at 1 and 101 a point at z = 51 gets 0.51 - 0.01 = 0.5. As w stays at 1, size on
    // screen does not depend on distance.
    p[10] = depth != 0.0f ? 1.0f / depth : 0.0f;
    p[14] = depth != 0.0f ? -Transforms.nearPlane / depth : 0.0f;
    p[15] = 1.0f;
    Transforms.lensDepth = 0.0f;
    SendTransform(TransformProjection, p);
    return 0;
}

void ShiftProjectionDepth(float metres)
{
    // (x, y, z, 1) x T x P with T the translation by -metres along z: only
    // the translation row changes, by -metres x the z row.
    float *p = Transforms.projection;
    for (int col = 0; col < 4; ++col)
        p[12 + col] -= metres * p[8 + col];
    // Shifts add up, so 0.5 followed by 0.25 gives 0.75. ApplyShader needs the total to find where
    // the eye stands.
    Transforms.lensDepth += metres;
    SendTransform(TransformProjection, p);
}

void ResetWorldMatrix()
{
    SetIdentityMatrix(Transforms.world);
    SetIdentityMatrix(Transforms.worldInverse);
    SendTransform(TransformWorld, Transforms.world);
}

void SetWorldMatrix(const float *m)
{
    std::memcpy(Transforms.world, m, sizeof Transforms.world);
    // The inverse is kept in step with the matrix here, and a singular matrix gets the identity.
    if (InvertMatrix(Transforms.worldInverse, m) != 0) {
        SetIdentityMatrix(Transforms.worldInverse);
        // Logs once per run, since a matrix that is set again each frame would otherwise flood the
        // log.
        static bool logged = false;
        if (!logged) {
            logged = true;
            RenderLog("singular world matrix - identity taken as its inverse");
        }
    }
    SendTransform(TransformWorld, Transforms.world);
}

void ResetViewMatrix()
{
    SetIdentityMatrix(Transforms.view);
    SendTransform(TransformView, Transforms.view);
}

void SetViewMatrix(const float *m)
{
    std::memcpy(Transforms.view, m, sizeof Transforms.view);
    SendTransform(TransformView, Transforms.view);
}

void FlipCullMode()
{
    // Asks the cache for the wanted state, which may differ from the device's until a flush. A
    // value other than CullCw turns into CullCw, so two calls cancel out only when starting from
    // one of these two modes.
    SetRenderStateCached(RsCullMode, WantedRenderState(RsCullMode) == CullCw ? CullCcw : CullCw);
}

const TransformState &GetTransformState()
{
    // Refers to the live state, not a copy. Its combined world-view-projection matrix is brought
    // up to date by UploadVertexConstants and not by the setters.
    return Transforms;
}

// --- Vertex-shader constants -------------------------------------------------------

float ObjectSpaceMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Used by ApplyShader to turn the reflection lookup; {1, 0} leaves x and y unturned. A pair that
// is not of unit length would scale the lookup as well.
float EnvironmentRotation[2] = {1.0f, 0.0f};
float ReflectionScale = 1.0f;

bool DeviceCanMultitexture()
{
    return RenderDevice.DeviceCaps.maxSimultaneousTextures >= 2;
}

void SetVertexConstants(int firstRegister, const float *values, int registerCount)
{
    if (values == nullptr || registerCount <= 0)
        return;
    int first = firstRegister;
    int end = firstRegister + registerCount;
    // Registers outside the file are dropped and the source moves along with them. Starting at -2
    // with 4 registers leaves 0 and 1, filled from the third and fourth group of four values.
    if (first < 0)
        first = 0;
    if (end > VertexConstantRegisters)
        end = VertexConstantRegisters;
    if (first >= end)
        return;
    const float *from = values + 4 * (first - firstRegister);
    std::memcpy(ConstantFile[first], from, sizeof(float) * 4 * static_cast<size_t>(end - first));
    if (RenderDevice.Device != nullptr)
        RenderDevice.Device->SetVertexShaderConstant(first, from, end - first);
}

const float *GetVertexConstant(int reg)
{
    if (reg < 0 || reg >= VertexConstantRegisters)
        return nullptr;
    return ConstantFile[reg];
}

void VertexConstantSource::UploadVertexConstants()
{
    // Fills registers 0 to 3 and 6 to 10 from this source, ObjectSpaceMatrix and the current
    // transforms. Nothing here follows later changes, so it has to run again after one of them is
    // altered.
    SetVertexConstants(6, sunColour, 1);

    const float *o = ObjectSpaceMatrix;
    // The z row plus the translation row, which is the point (0, 0, 1) taken through the
    // object-space matrix.
    const float up[4] = {o[8] + o[12], o[9] + o[13], o[10] + o[14], o[11] + o[15]};
    SetVertexConstants(7, up, 1);

    const float ground[4] = {groundFactors[0] * skyColour[0], groundFactors[1] * skyColour[1],
                             groundFactors[2] * skyColour[2], groundW};
    float hemisphere[8];
    for (int k = 0; k < 4; ++k) {
        // Stores the middle and half the difference of the two colours, so that middle + t * half
        // runs from ground to sky for t from -1 to 1. Sky 0.8 and ground 0.2 give 0.5 and 0.3.
        const float half = (skyColour[k] - ground[k]) / 2.0f;
        hemisphere[k] = ground[k] + half;
        hemisphere[4 + k] = half;
    }
    SetVertexConstants(8, hemisphere, 2);

    // TransformPoint writes three values, so the fourth keeps the 0 set here.
    float sun[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TransformPoint(sun, sunDirection, ObjectSpaceMatrix);
    SetVertexConstants(10, sun, 1);

    MultiplyMatrix(Transforms.worldViewProjection, Transforms.world, Transforms.view);
    MultiplyMatrix(Transforms.worldViewProjection, Transforms.worldViewProjection, Transforms.projection);
    float transposed[16];
    // Transposed for the registers, while the stored product keeps the row-vector form used by the
    // rest of the code.
    TransposeMatrix(transposed, Transforms.worldViewProjection);
    SetVertexConstants(0, transposed, 4);
}

void UseVertexConstantSource(VertexConstantSource *source)
{
    // Keeps the pointer as given, so while the default constants are in use
    // CurrentVertexConstantSource returns null and ApplyShader binds no light texture. The source
    // is not owned and must stay alive while it is current.
    CurrentConstantSource = source;
    (source != nullptr ? source : &DefaultConstantSource)->UploadVertexConstants();
}

void UseDefaultVertexConstants()
{
    UseVertexConstantSource(nullptr);
}

VertexConstantSource *CurrentVertexConstantSource()
{
    return CurrentConstantSource;
}

// --- Bit scans ---------------------------------------------------------------------

void BuildBitScanTables()
{
    if (BitScanTablesBuilt)
        return;
    // For 0x6C, bits 2, 3, 5 and 6, the lowest set bit is 2 and its run ends at 4. Zero has no set
    // bit, yet its entry is 0 just like that of 1, so readers must rule out a zero byte first.
    for (int b = 0; b < 256; ++b) {
        int low = 0;
        while (low < 8 && !((b >> low) & 1))
            ++low;
        LowestSetBit[b] = static_cast<uint8_t>(low < 8 ? low : 0);
        int end = low < 8 ? low : 0;
        while (end < 8 && ((b >> end) & 1))
            ++end;
        SetRunEnd[b] = static_cast<uint8_t>(end);
        int clear = 0;
        while (clear < 8 && ((b >> clear) & 1))
            ++clear;
        LowestClearBit[b] = static_cast<uint8_t>(clear);
    }
    BitScanTablesBuilt = true;
}

int FindNextSetBit(uint32_t mask, int start)
{
    if (start < 0)
        start = 0;
    // Shifting by 32 is undefined, so a start past the last bit returns early. The answer 32 means
    // that none was found; mask 0b10010 with start 2 drops bit 1 and gives 4.
    if (start >= 32)
        return 32;
    uint32_t m = mask & (0xFFFFFFFFu << start);
    if (m == 0)
        return 32;
    BuildBitScanTables();
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex) {
        const uint32_t byte = (m >> (byteIndex * 8)) & 0xFFu;
        if (byte != 0)
            return byteIndex * 8 + LowestSetBit[byte];
    }
    return 32;
}

int CountSetBits(uint32_t mask)
{
    int count = 0;
    // Each round clears the lowest set bit, so the loop runs once per bit: 0b1011 goes to 0b1010,
    // 0b1000 and 0, which counts 3.
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}
