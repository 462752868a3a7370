/*
 * Clears the frame and surrounds the eye with a sky: a textured dome seen from inside and a thin
 * blended band at eye level. ClearToSky comes first, opening the frame if asked, clearing it and
 * building both models when the dome is not live; DrawSkyModel then draws them centred on the eye,
 * before whatever the sky must not cover. The models stay from frame to frame with the heading,
 * size and colours of the call that built them, until ClearSkyModels drops them or their names no
 * longer find them.
 */
#include "scene/sky.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/card_config.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/graphics_device.h"
#include "render/device_resources.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "render/view.h"

RenderObject *SkyModel = nullptr;
RenderObject *HorizonModel = nullptr;
// Goes into both model names and rises with each build, so an object left under an old name is not
// taken for the current one.
int32_t SkyModelSerial = 0;
float SkyMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Result of the last ClearToSky: 1 when a sky belongs on the cleared frame. DrawSkyModel does not
// test it.
int SkyDrawFlag = 0;

namespace {

constexpr float Pi = 3.14159265358979f;

char SkyName[RenderObjectNameSize] = {};
char HorizonName[RenderObjectNameSize] = {};

uint32_t OpaqueArgb(Colour colour)
{
    return 0xff000000u | (static_cast<uint32_t>(colour.red) << 16) | (static_cast<uint32_t>(colour.green) << 8) |
           colour.blue;
}

// An object pointer still names the live object it was built as: a device
// switch that deleted every render object leaves no dangling pointer here.
bool StillLive(RenderObject *object, const char *name)
{
    // The pointer is compared, not followed, so a deleted object's memory is not read.
    return object != nullptr && FindRenderObject(name) == object;
}

// 16.16 product of a length and a table value, in metres.
float Scaled(int64_t length, int32_t table)
{
    return static_cast<float>(length * table / 65536) * FixToFloat;
}

// The heading turns the vertices but not their texture coordinates, which is what rotates the
// picture around the eye.
void BuildDome(RenderObject *object, Material *sky, uint16_t heading, int64_t r16, int64_t h16)
{
    object->InitParts(1, 1);
    object->SetPartMaterial(0, sky);
    object->ClearParts();
    RenderPart &part = object->parts[0];
    PartVertex top = {};
    top.z = static_cast<float>(h16) * FixToFloat;
    top.nz = -1.0f;
    top.u = 0.5f;
    top.v = 0.5f;
    top.diffuse = 0xffffffffu;
    top.specular = 0xff000000u;
    part.AddVertex(top);
    for (int k = 0; k < SkyRingCount; ++k) {
        // Angles run 65536 to the turn, so rings lie 5.625 degrees apart from the top down; k = 15
        // gives 16384, the horizontal.
        const uint16_t e = static_cast<uint16_t>((k + 1) * 1024);
        const int64_t ringRadius = r16 * SinTable[e] / 65536;
        const float z = Scaled(h16, CosTable[e]);
        const bool even = (k & 1) == 0;
        const float t = static_cast<float>(k + 1) / 32.0f;
        for (int j = 0; j < SkyRingVertices; ++j) {
            const uint16_t h = static_cast<uint16_t>(heading + j * 1024 + (even ? 512 : 0));
            PartVertex v = {};
            v.x = Scaled(ringRadius, CosTable[h]);
            v.y = Scaled(ringRadius, SinTable[h]);
            // The last ring is pinned to eye level, whatever the cosine table gives.
            v.z = k == SkyRingCount - 1 ? 0.0f : z;
            v.nz = -1.0f;
            const float a = even ? -(static_cast<float>(j) + 0.5f) * Pi / 32.0f : -static_cast<float>(j) * Pi / 32.0f;
            // The texture is a round picture with the top at its middle, so no seam needs doubled
            // vertices. Ring k = 7 has t = 0.25, and its vertex j = 0 gets u = 0.25, v = 0.5.
            v.u = 0.5f - t * std::cos(a);
            v.v = 0.5f - t * std::sin(a);
            v.diffuse = 0xffffffffu;
            v.specular = 0xff000000u;
            part.AddVertex(v);
        }
    }
    // Vertex 0 is the top, so ring 0 starts at 1. The mask closes each ring: ring(0, 64) is 1
    // again.
    auto ring = [](int k, int j) { return static_cast<uint16_t>(1 + k * SkyRingVertices + (j & 63)); };
    // Every triangle faces the eye at the centre, so the dome and the band
    // are seen from inside with the normal culling.
    for (int j = 0; j < SkyRingVertices; ++j) {
        part.AddTriangle(0, ring(0, j), ring(0, j + 1));
    }
    for (int k = 0; k + 1 < SkyRingCount; ++k) {
        for (int j = 0; j < SkyRingVertices; ++j) {
            if ((k & 1) == 0) {
                // Ring k is shifted half a step ahead of ring k + 1.
                part.AddTriangle(ring(k, j), ring(k + 1, j), ring(k + 1, j + 1));
                part.AddTriangle(ring(k, j), ring(k + 1, j + 1), ring(k, j + 1));
            } else {
                // Here ring k + 1 is the one half a step ahead, so the quad is split along the
                // other diagonal.
                part.AddTriangle(ring(k, j), ring(k + 1, j), ring(k, j + 1));
                part.AddTriangle(ring(k, j + 1), ring(k + 1, j), ring(k + 1, j + 1));
            }
        }
    }
    object->FinishParts();
    object->Build(0);
}

void BuildBand(RenderObject *object, int64_t r16, int64_t h16, Colour horizon)
{
    object->InitParts(1, 1);
    object->SetPartMaterial(0, StandardMaterials.plainDefault != nullptr ? StandardMaterials.plainDefault
                                                                         : DefaultMaterial);
    object->ClearParts();
    RenderPart &part = object->parts[0];
    // Colours are halved for a modulate stage that doubles them: 200 is stored as 100. This is
    // fixed at build time, so a later change of Modulate2xOn needs a rebuild.
    const int shift = Modulate2xOn ? 1 : 0;
    const uint32_t rgb = (static_cast<uint32_t>(horizon.red >> shift) << 16) |
                         (static_cast<uint32_t>(horizon.green >> shift) << 8) |
                         static_cast<uint32_t>(horizon.blue >> shift);
    // 16 units either side of the horizontal, about 0.09 degrees: a height of 1000 m puts the
    // outer rings some 1.5 m above and below the eye.
    static const uint16_t zenith[3] = {16368, 16384, 16400};
    for (int k = 0; k < 3; ++k) {
        const int64_t ringRadius = (r16 / 2) * SinTable[zenith[k]] / 65536;
        const float z = Scaled(h16, CosTable[zenith[k]]);
        for (int j = 0; j < SkyRingVertices; ++j) {
            const uint16_t h = static_cast<uint16_t>(j * 1024);
            PartVertex v = {};
            v.x = Scaled(ringRadius, CosTable[h]);
            v.y = Scaled(ringRadius, SinTable[h]);
            v.z = z;
            v.nz = 1.0f;
            // The middle ring is opaque and the outer two transparent, so the band fades out both
            // ways once blending is on.
            v.diffuse = (k == 1 ? 0xff000000u : 0u) | rgb;
            v.specular = 0xff000000u;
            part.AddVertex(v);
        }
    }
    auto ring = [](int k, int j) { return static_cast<uint16_t>(k * SkyRingVertices + (j & 63)); };
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < SkyRingVertices; ++j) {
            part.AddTriangle(ring(k, j), ring(k + 1, j), ring(k, j + 1));
            part.AddTriangle(ring(k, j + 1), ring(k + 1, j), ring(k + 1, j + 1));
        }
    }
    object->FinishParts();
    object->Build(0);
}

void DrawObject(RenderObject *object)
{
    object->SetPartVisible(0, 0);
    object->DrawVisible();
}

}  // namespace

void BuildSkyModels(Material *sky, uint16_t heading, float radius, float height, Colour horizonColour)
{
    // 64 bits are needed for the products with table values: 1000 m is 65536000, and times 65536
    // that far exceeds 32 bits.
    const int64_t r16 = static_cast<int64_t>(std::lround(static_cast<double>(radius) * 65536.0));
    const int64_t h16 = static_cast<int64_t>(std::lround(static_cast<double>(height) * 65536.0));
    std::snprintf(SkyName, sizeof(SkyName), "SKY%d", SkyModelSerial);
    std::snprintf(HorizonName, sizeof(HorizonName), "HOR%d", SkyModelSerial);
    SkyModel = CreateRenderObject(SkyName);
    if (SkyModel != nullptr) {
        BuildDome(SkyModel, sky, heading, r16, h16);
    }
    HorizonModel = CreateRenderObject(HorizonName);
    if (HorizonModel != nullptr) {
        BuildBand(HorizonModel, r16, h16, horizonColour);
    }
    ++SkyModelSerial;
}

namespace {

int ClearFrameForSky(Material *sky, float heading, float radius, float height, Colour clearColour,
                     Colour horizonColour, int beginFrame)
{
    if (beginFrame && FrameBegun) {
        return 0;
    }
    // The remainder keeps the value within integer range, and a heading that is not finite counts
    // as 0. Negative angles wrap: -16383 becomes 49153.
    const double turns = std::isfinite(heading) ? std::fmod(static_cast<double>(heading) * 10430.0, 65536.0) : 0.0;
    const uint16_t angle = static_cast<uint16_t>(static_cast<int32_t>(std::lround(turns)));
    if (sky == nullptr) {
        sky = DefaultMaterial;
    }
    if (beginFrame) {
        SyncGpuFrame();
        // The flag accumulates, so a failure noted earlier also stops this frame before the clear.
        NoDrawFlag |= BeginDrawFrame();
    }
    if (NoDrawFlag) {
        return 0;
    }
    // Without a sky the fog colour fills the frame, depth is cleared even in mid-frame, and no
    // model is built.
    if (SkyRes == 0) {
        ClearFrame(OpaqueArgb(CurrentView->fogColour), ClearTarget | ClearZBuffer);
        return 0;
    }
    ClearFrame(OpaqueArgb(clearColour), beginFrame ? ClearTarget | ClearZBuffer : ClearTarget);
    // A live dome is kept as it is; new heading, size or horizon colour arguments have no effect
    // on it.
    if (StillLive(SkyModel, SkyName)) {
        return 1;
    }
    BuildSkyModels(sky, angle, radius, height, horizonColour);
    return 1;
}

}  // namespace

int ClearToSky(Material *sky, float heading, float radius, float height, Colour clearColour, Colour horizonColour,
               int beginFrame)
{
    SkyDrawFlag = ClearFrameForSky(sky, heading, radius, height, clearColour, horizonColour, beginFrame);
    return SkyDrawFlag;
}

void DrawSkyModel()
{
    if (!StillLive(SkyModel, SkyName)) {
        return;
    }
    // The sky ignores stored depth and leaves none, so everything drawn later can cover it,
    // however near the dome is.
    SetRenderStateCached(RsZWriteEnable, 0);
    SetRenderStateCached(RsZFunc, CmpAlways);
    // Moving the models with the eye keeps them at a constant distance, so the sky shows no
    // parallax.
    SkyMatrix[12] = static_cast<float>(CurrentView->eye.x) * FixToFloat;
    SkyMatrix[13] = static_cast<float>(CurrentView->eye.y) * FixToFloat;
    SkyMatrix[14] = static_cast<float>(CurrentView->eye.z) * FixToFloat;
    SetWorldMatrix(SkyMatrix);
    UseDefaultVertexConstants();
    DrawObject(SkyModel);
    if (StillLive(HorizonModel, HorizonName)) {
        // The band follows the dome because it blends over it, and it shares the same world
        // matrix.
        SetRenderStateCached(RsAlphaBlendEnable, 1);
        DrawObject(HorizonModel);
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
    ResetWorldMatrix();
    // Fixed values are set here, not the ones found on entry, so callers must expect less-or-equal
    // testing with depth writes on.
    SetRenderStateCached(RsZFunc, CmpLessEqual);
    SetRenderStateCached(RsZWriteEnable, 1);
}

// Forgets the models without deleting them; the next ClearToSky that reaches the model check
// builds new ones under new names.
void ClearSkyModels()
{
    SkyModel = nullptr;
    HorizonModel = nullptr;
}
