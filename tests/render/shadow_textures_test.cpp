/*
 * Checks how shadow tiles are allotted, rendered, copied, kept and released, by reading the calls
 * a scripted device records instead of looking at pixels. The cell tests need no device: they
 * reset the allocator, ask for cells and compare positions and slots. The other tests share a
 * fixture that starts the renderer on the recording device, opens a scene and makes one box. They
 * fill the global caster array, render the tiles, then examine the logged calls, the named
 * textures and the failure code. A failure code stays set until the shadow textures are released,
 * so a test that provokes one must release them before rendering again.
 */
#include "render/device_resources.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/shadow_casters.h"
#include "render/shadow_textures.h"
#include "render/standard_textures.h"
#include "render/texture_manager.h"

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The recording device with refusals the plain one cannot script: textures
// of some sides, and the surfaces of textures of one side.
class RefusingDevice : public RecordingDevice {
public:
    std::set<int> refusedSides;        // CreateTexture of these widths fails
    std::set<int> refusedSurfaceSides; // TextureSurface of textures this wide fails
    int maxRefusedSide = 0;            // CreateTexture of widths up to this fails

    // Tests the width against both filters before the base class sees the call, so a refused
    // request makes no texture there. With maxRefusedSide at 0 that filter is off, since real
    // widths are positive.
    uint32_t CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, uint32_t pool,
                           uint32_t *texture) override
    {
        if (refusedSides.count(width) != 0 || width <= maxRefusedSide) {
            return DeviceInvalidCall;
        }
        return RecordingDevice::CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    uint32_t TextureSurface(uint32_t texture, int level) override
    {
        int width = 0;
        int height = 0;
        // The size looked up is that of the requested level, not of the whole texture, so a side
        // in the set also matches a smaller level of a larger texture. A failed lookup falls
        // through to the base class.
        if (TextureLevelSize(texture, level, &width, &height) && refusedSurfaceSides.count(width) != 0) {
            return 0;
        }
        return RecordingDevice::TextureSurface(texture, level);
    }
};

PartVertex Corner(float x, float y, float z)
{
    // Value initialisation zeroes the fields not set below, so no part vertex carries stray data
    // into the object.
    PartVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.nz = 1.0f;
    v.diffuse = 0xFFFFFFFFu;
    return v;
}

// A box of the given corners as one item of one part, with its bounds.
RenderObject *BoxObject(const char *name, const float *low, const float *high)
{
    // The object is made with plain new and belongs to the caller: TearDown deletes the shared
    // Box, and the fitting test deletes the one it makes in each trial.
    RenderObject *object = new RenderObject(name, 1);
    object->InitParts(1, 1);
    object->SetPartMaterial(0, GetMaterial(nullptr, 0, 0, 0, 0, nullptr));
    object->ClearParts();
    RenderPart &part = object->parts[0];
    // The bits of i pick the corner: bit 0 chooses x, bit 1 y and bit 2 z. Vertex 5 (binary 101)
    // is therefore high x, low y, high z. The face table below relies on this numbering.
    for (int i = 0; i < 8; ++i) {
        part.AddVertex(Corner(i & 1 ? high[0] : low[0], i & 2 ? high[1] : low[1], i & 4 ? high[2] : low[2]));
    }
    // Two triangles a face, in the order low z, high z, low y, high y, low x, high x. All twelve
    // are wound the same way as seen from outside the box, so a new face must keep that direction.
    const uint16_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const auto &f : faces) {
        part.AddTriangle(f[0], f[1], f[2]);
    }
    object->FinishParts();
    object->Build(1);
    // Local and world coordinates agree until a test writes its own matrix, as the fitting test
    // does.
    SetIdentityMatrix(object->matrix);
    return object;
}

// Brings the renderer up on the recording device for each test and takes it down again. Casters,
// shadow textures and renderer settings are globals that outlive a test, so whatever a test
// changes there has to be undone in TearDown or by the test itself.
class ShadowTexturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        render_test::RenderLogLines.clear();
        RenderShellLink link{};
        // The link stores addresses, so the screen size assigned further down is still seen
        // through it. The size has to be in place before StartGraphics.
        link.screenWidth = &render_test::RenderScreenWidth;
        link.screenHeight = &render_test::RenderScreenHeight;
        link.logLine = [](const char *text) { render_test::RenderLogLines.emplace_back(text); };
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        render_test::RenderScreenWidth = 640;
        render_test::RenderScreenHeight = 480;
        ASSERT_EQ(StartGraphics(), 1);
        // The tests start inside a scene because they check that shadow rendering, which switches
        // render targets, comes back with the scene open.
        BeginRenderScene();
        const float low[3] = {-1.0f, -2.0f, 0.0f};
        const float high[3] = {1.0f, 2.0f, 1.5f};
        Box = BoxObject("box", low, high);
        // Counted last, so that whatever the renderer made while starting is part of the baseline.
        // Leak checks compare against this number.
        BaseTextures = Device.LiveTextures();
    }

    void TearDown() override
    {
        // Shadow textures go first, while the graphics are still running and the device can still
        // delete them.
        ReleaseShadowTextures();
        // The caster array is global: objects left in it would be carried into the next test.
        for (ShadowCaster &caster : ShadowCasters) {
            caster = ShadowCaster{};
        }
        // Box is still null if SetUp stopped at a failed assertion, and deleting null does
        // nothing.
        delete Box;
        RenderDevice.TestShadows = 0;
        StopGraphics();
        // Device is a member of the fixture and dies with it, so the renderer must let go of it
        // here.
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // Casters 0..n-1 rendered, of the kinds given (0 large, 1 small), each
    // casting the box from a light slanting down.
    void SetCasters(const std::vector<int> &kinds)
    {
        for (size_t i = 0; i < kinds.size(); ++i) {
            ShadowCaster &caster = ShadowCasters[i];
            // AddShadowCaster appends, so without this reset a second SetCasters in the same test
            // would leave the box in the caster twice.
            caster = ShadowCaster{};
            caster.cellKind = static_cast<uint8_t>(kinds[i]);
            caster.lightDirection[0] = 0.3f;
            caster.lightDirection[1] = 0.2f;
            caster.lightDirection[2] = -1.0f;
            caster.colour[0] = 40;
            caster.colour[1] = 50;
            caster.colour[2] = 60;
            AddShadowCaster(&caster, Box, 0);
        }
    }

    // Source rectangles (left, top, right, bottom) and destinations of the
    // copies since the log was cleared.
    std::vector<std::vector<uint32_t>> Copies() const
    {
        // Arguments 0 and 5 of the call are left out, so two lists compare equal when the geometry
        // of the copies agrees.
        std::vector<std::vector<uint32_t>> copies;
        for (const DeviceCall &call : Device.CallsNamed("CopyRect")) {
            copies.push_back({call.args[1], call.args[2], call.args[3], call.args[4], call.args[6], call.args[7]});
        }
        return copies;
    }

    // Expects a clean refusal: the code kept, no shadows, and nothing drawn
    // or made by another render until the textures are released.
    void ExpectFailure(int code)
    {
        // The order matters: the state left by the failed render is checked first, then a second
        // render, and only then the release that clears the code. Callers must have lifted their
        // refusals before this.
        EXPECT_EQ(ShadowFailure, code);
        EXPECT_EQ(ActiveShadowCasterCount, 0);
        EXPECT_EQ(GetShadowCasterTexture(0), nullptr);
        EXPECT_EQ(RenderDevice.CurrentRenderTarget, 0u);
        EXPECT_EQ(RenderDevice.InScene, 1);
        Device.ClearLog();
        // Two casters at tile side 32 is a valid request, so only the kept failure code can
        // explain an empty call log.
        RenderShadowTextures(2, 32);
        EXPECT_TRUE(Device.calls.empty()) << code;
        EXPECT_EQ(ActiveShadowCasterCount, 0);
        ReleaseShadowTextures();
        EXPECT_EQ(ShadowFailure, 0);
        // Back at the baseline, nothing made before the failure is left over, and the next case
        // starts from the same state.
        EXPECT_EQ(Device.LiveTextures(), BaseTextures) << code;
    }

    RefusingDevice Device;
    RenderObject *Box = nullptr;
    // Live textures right after SetUp, before any shadow texture exists.
    int BaseTextures = 0;
};

// A cell depends on the kinds asked for since the last reset, so each case plays its whole list
// and checks the last answer. With base 128, four large cells fill a row of the 512 atlas: the
// fifth lands at x 0, y 128 in slot 8 + 4 = 12. A ninth large request finds both rows full and
// gets a cell of side 64 at y 256.
TEST(ShadowCellTest, CellsFollowTheAtlasLayout)
{
    struct Case {
        int tileSide;
        // Side of a large cell at the scale being asked about: four times the tile side while
        // rendering, the tile side itself when copying.
        int base;
        std::vector<int> kinds;
        // x, y, side, slot of the last cell.
        int x, y, side, slot;
    };
    const std::vector<int> eightLarge(8, 0);
    // The list is taken by value, so eightLarge stays at eight entries for the cases that follow.
    auto with = [](std::vector<int> kinds, int more) {
        kinds.push_back(more);
        return kinds;
    };
    const Case cases[] = {
        // Normal atlas of 512 while rendering (base 128).
        {32, 128, {0}, 0, 0, 128, 8},
        {32, 128, {0, 0, 0, 0, 0}, 0, 128, 128, 12},
        {32, 128, eightLarge, 384, 128, 128, 15},
        {32, 128, with(eightLarge, 0), 0, 256, 64, 32},
        {32, 128, {1}, 0, 256, 64, 32},
        {32, 128, {1, 0}, 0, 0, 128, 8},
        // The same layout at tile size: the slots follow the cell's side.
        {32, 32, with(eightLarge, 1), 0, 64, 16, 32},
        {32, 32, eightLarge, 96, 32, 32, 15},
        // Big atlas of 1024 (base 256).
        {64, 256, {0}, 0, 0, 256, 0},
        {64, 256, eightLarge, 768, 256, 256, 7},
        {64, 256, with(eightLarge, 0), 0, 512, 128, 8},
        {64, 256, {1}, 0, 896, 64, 32},
        {64, 256, {0, 1, 1}, 64, 896, 64, 33},
        {64, 64, with(eightLarge, 0), 0, 128, 32, 8},
    };
    for (const Case &c : cases) {
        // The allocator's counters persist between calls; without the reset each case would
        // continue where the previous one stopped.
        ResetShadowCells();
        ShadowCell cell{};
        for (int kind : c.kinds) {
            cell = AllocateShadowCell(kind, c.base, c.tileSide);
        }
        EXPECT_EQ(cell.x, c.x) << c.tileSide << " " << c.kinds.size();
        EXPECT_EQ(cell.y, c.y) << c.tileSide << " " << c.kinds.size();
        EXPECT_EQ(cell.side, c.side) << c.tileSide << " " << c.kinds.size();
        EXPECT_EQ(cell.tileSlot, c.slot) << c.tileSide << " " << c.kinds.size();
    }
}

TEST(ShadowCellTest, ThirtyTwoCastersOfAnyMixGetDistinctCellsAndSlotsInsideTheAtlas)
{
    // A fixed seed gives the same mixes on each run, so a failing trial can be repeated.
    std::mt19937 random(7);
    for (int tileSide : {32, 64}) {
        for (int trial = 0; trial < 200; ++trial) {
            // Sets the share of large requests in quarters: 0 asks for small cells only, 2 for
            // about half of each, 4 for large cells only. The extremes press hardest on one kind
            // of cell.
            const int largeShare = trial % 5;
            ResetShadowCells();
            std::set<int> slots;
            std::vector<ShadowCell> cells;
            // The atlas is 16 tiles wide while rendering: 512 for tiles of 32 and 1024 for tiles
            // of 64.
            const int atlas = 16 * tileSide;
            for (int i = 0; i < MaxShadowCasters; ++i) {
                const int kind = static_cast<int>(random() % 4) < largeShare ? 0 : 1;
                const ShadowCell cell = AllocateShadowCell(kind, 4 * tileSide, tileSide);
                ASSERT_GE(cell.x, 0);
                ASSERT_GE(cell.y, 0);
                ASSERT_LE(cell.x + cell.side, atlas) << tileSide << " " << i;
                ASSERT_LE(cell.y + cell.side, atlas) << tileSide << " " << i;
                ASSERT_GE(cell.tileSlot, 0);
                ASSERT_LT(cell.tileSlot, ShadowTileSlots);
                // insert reports false for a slot already in the set, which would mean two casters
                // sharing one tile texture.
                EXPECT_TRUE(slots.insert(cell.tileSlot).second) << tileSide << " " << i;
                for (const ShadowCell &other : cells) {
                    // Two squares are apart if one ends at or before the start of the other on
                    // either axis. Sharing an edge is allowed, as with 0..128 and 128..256.
                    const bool apart = cell.x + cell.side <= other.x || other.x + other.side <= cell.x ||
                                       cell.y + cell.side <= other.y || other.y + other.side <= cell.y;
                    ASSERT_TRUE(apart) << tileSide << " caster " << i;
                }
                cells.push_back(cell);
            }
        }
    }
}

TEST_F(ShadowTexturesTest, TheLightViewKeepsEveryBoundingPointInsideItsCellWithABorder)
{
    // The generator's sequence is fixed by the standard but the distribution's mapping is not, so
    // a trial number may stand for different values under another standard library.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 100; ++trial) {
        const float low[3] = {unit(random) * 3 - 3, unit(random) * 3 - 3, unit(random) - 1};
        // The added minimums keep the box from collapsing to a plane, whatever the random part
        // gives.
        const float high[3] = {low[0] + 0.2f + std::fabs(unit(random)) * 4, low[1] + 0.1f + std::fabs(unit(random)) * 5,
                               low[2] + 0.3f + std::fabs(unit(random)) * 2};
        RenderObject *box = BoxObject("fit", low, high);
        // Placed somewhere, turned about z and tilted a little.
        const float a = unit(random) * 3.1f;
        const float t = unit(random) * 0.3f;
        // Points are row vectors: the first three rows are the turned axes, the last is the
        // position. The axes stay at unit length, so the box is moved and turned but not scaled.
        const float m[16] = {std::cos(a), std::sin(a), 0, 0, -std::sin(a) * std::cos(t), std::cos(a) * std::cos(t),
                             std::sin(t), 0, std::sin(a) * std::sin(t), -std::cos(a) * std::sin(t), std::cos(t), 0,
                             unit(random) * 500, unit(random) * 500, unit(random) * 20, 1};
        std::memcpy(box->matrix, m, sizeof m);
        ShadowCaster caster{};
        caster.lightDirection[0] = unit(random);
        caster.lightDirection[1] = unit(random);
        // Between -0.2 and -1.2, so the light slants as it likes but does point downwards.
        caster.lightDirection[2] = -0.2f - std::fabs(unit(random));
        caster.lightDirection[3] = unit(random);
        // Each seventh trial passes a zero axis, which gives the fit no direction to line up with;
        // the bounds below must hold there too.
        caster.horizontalAxis[0] = trial % 7 == 0 ? 0.0f : unit(random);
        caster.horizontalAxis[1] = trial % 7 == 0 ? 0.0f : unit(random);
        caster.allVertices = static_cast<uint8_t>(trial & 1);
        AddShadowCaster(&caster, box, 0);
        // The second object stands at the origin while the first may be hundreds of units away, so
        // one view has to take in both.
        AddShadowCaster(&caster, Box, 0);
        const int cellSide = trial % 3 == 0 ? 64 : 128;
        FitShadowLightView(caster, cellSide);
        // One texel of the final tile as a fraction of its width. Two halvings shrink a cell by
        // four, so a cell of 128 ends as 32 texels and this is 4 / 128 = 1 / 32.
        const float tileTexel = 4.0f / static_cast<float>(cellSide);
        for (RenderObject *object : {box, Box}) {
            // The bounds hold eight corners of three floats, followed by the hull vertices from
            // float 24 on. With allVertices set the hull points are the ones that must fit,
            // otherwise the corners.
            const int count = caster.allVertices ? object->hullVertexCount : 8;
            const float *points = caster.allVertices ? object->bounds + 24 : object->bounds;
            for (int i = 0; i < count; ++i) {
                float world[4];
                float clip[4];
                float uv[4];
                TransformPoint(world, &points[i * 3], object->matrix);
                TransformPoint(clip, world, caster.lightViewProjection);
                TransformPoint(uv, world, caster.textureMatrix);
                // Clip space is 2 wide, so a texel counts double there: for a cell of 128 the
                // limit is 1 - 2 / 32 = 0.9375, plus a little for rounding.
                const float limit = 1.0f - 2.0f * tileTexel + 1e-4f;
                EXPECT_LE(std::fabs(clip[0]), limit) << trial;
                EXPECT_LE(std::fabs(clip[1]), limit) << trial;
                EXPECT_GE(clip[2], 0.0f);
                EXPECT_LE(clip[2], 1.0f);
                // In the tile: one final texel free on each side.
                EXPECT_GE(uv[0], tileTexel - 1e-4f) << trial;
                EXPECT_LE(uv[0], 1.0f - tileTexel + 1e-4f) << trial;
                EXPECT_GE(uv[1], tileTexel - 1e-4f) << trial;
                EXPECT_LE(uv[1], 1.0f - tileTexel + 1e-4f) << trial;
                // Row 0 of the texture is the top of the cell.
                EXPECT_NEAR(uv[1], 0.5f - 0.5f * clip[1], 1e-4f);
            }
        }
        delete box;
    }
}

TEST_F(ShadowTexturesTest, CastersGetTilesCopiedFromTheirCellsOfTheHalvedAtlas)
{
    // Nine large and one small. Caster 0 becomes a preset below and uses no cell, so casters 1 to
    // 8 fill the eight large cells exactly and caster 9 gets the first small one.
    std::vector<int> kinds(9, 0);
    kinds.push_back(1);
    SetCasters(kinds);
    // Caster 0 is preset: it takes its texture and no cell.
    TextureRecord *preset = nullptr;
    ASSERT_EQ(CreateTexture("preset", 8, 8, RenderFormatX8R8G8B8, &preset, 0, 1, 1, 0), 0);
    // Counted again after making the preset, which the release at the end must leave alive.
    const int baseTextures = Device.LiveTextures();
    ShadowCasters[0].preset = 1;
    ShadowCasters[0].presetTexture = preset;
    ShadowCasters[0].fieldOfView = 0.5f;
    SetIdentityMatrix(ShadowCasters[0].lightMatrix);
    const RenderViewport before = RenderDevice.Viewport;
    Device.ClearLog();
    RenderShadowTextures(10, 32);
    ASSERT_EQ(ShadowFailure, 0);
    ASSERT_EQ(ActiveShadowCasterCount, 10);
    EXPECT_EQ(GetShadowCasterTexture(0), preset);
    EXPECT_EQ(ShadowCasters[0].textureMatrix[8], 0.5f);  // x and y over the distance, moved to the middle

    // 512, 256 and 128 atlases; the casters 1..9 are rendered one box each.
    EXPECT_NE(FindTexture("0~SHTX512"), nullptr);
    EXPECT_NE(FindTexture("0~SHTX256"), nullptr);
    EXPECT_NE(FindTexture("0~SHTX128"), nullptr);
    EXPECT_EQ(FindTexture("0~SHTX1024"), nullptr);
    EXPECT_EQ(Device.CallsNamed("DrawIndexedTriangles").size(), 9u + 2u);  // casters and two halvings
    // The flat colour of the last caster drawn.
    EXPECT_FLOAT_EQ(GetVertexConstant(84)[0], 40.0f / 255.0f);

    // Eight large cells of 32 texels at tile size, then small ones of 16.
    const std::vector<std::vector<uint32_t>> copies = Copies();
    ASSERT_EQ(copies.size(), 9u);
    // The names give column and row in units of the tile's own side: the small tile at y 64 with
    // side 16 is in row 4.
    const char *names[9] = {"X0Y0~32", "X1Y0~32", "X2Y0~32", "X3Y0~32", "X0Y1~32",
                            "X1Y1~32", "X2Y1~32", "X3Y1~32", "X0Y4~16"};
    for (int i = 0; i < 8; ++i) {
        // For i = 5 the cell is column 1, row 1, so the copy starts at (32, 32).
        const uint32_t x = static_cast<uint32_t>(i % 4 * 32);
        const uint32_t y = static_cast<uint32_t>(i / 4 * 32);
        EXPECT_EQ(copies[static_cast<size_t>(i)], (std::vector<uint32_t>{x, y, x + 32, y + 32, 0, 0})) << i;
        // Copy i belongs to caster i + 1, because the preset caster 0 is not copied.
        EXPECT_EQ(GetShadowCasterTexture(i + 1), FindTexture(names[i]));
        EXPECT_EQ(GetShadowTileTexture(8 + i), FindTexture(names[i]));
    }
    // The small cell begins below two rows of 32, at y 64, which is 256 in the full atlas divided
    // by four.
    EXPECT_EQ(copies[8], (std::vector<uint32_t>{0, 64, 16, 80, 0, 0}));
    EXPECT_EQ(GetShadowCasterTexture(9), FindTexture(names[8]));
    EXPECT_EQ(GetShadowTileTexture(32), FindTexture(names[8]));
    EXPECT_NE(FindTexture(names[8]), nullptr);

    // Back on the back buffer, in the scene, with the viewport as it was.
    EXPECT_EQ(RenderDevice.CurrentRenderTarget, 0u);
    EXPECT_EQ(RenderDevice.InScene, 1);
    EXPECT_EQ(RenderDevice.Viewport.width, before.width);
    EXPECT_EQ(RenderDevice.Viewport.height, before.height);
    // Must hold before the next line, since back() of an empty list is undefined.
    ASSERT_FALSE(Device.CallsNamed("SetRenderTarget").empty());
    EXPECT_EQ(Device.CallsNamed("SetRenderTarget").back().args[0], RenderDevice.BackBufferSurface);

    // The next frame makes nothing new and copies the same cells.
    const int textures = Device.LiveTextures();
    Device.ClearLog();
    RenderShadowTextures(10, 32);
    EXPECT_EQ(Copies(), copies);
    EXPECT_EQ(Device.LiveTextures(), textures);
    EXPECT_TRUE(Device.CallsNamed("CreateTexture").empty());

    // Without border addressing each copy leaves a white edge.
    RenderDevice.DeviceCaps.borderAddressing = 0;
    Device.ClearLog();
    RenderShadowTextures(10, 32);
    // Put back before the assertion, which could leave the test early with the global capability
    // still changed.
    RenderDevice.DeviceCaps.borderAddressing = 1;
    ASSERT_EQ(Copies().size(), 9u);
    // Cell (32, 0)..(64, 32) loses one texel on each side and goes to (1, 1), so the outer ring of
    // the tile is not overwritten.
    EXPECT_EQ(Copies()[1], (std::vector<uint32_t>{33, 1, 63, 31, 1, 1}));

    ReleaseShadowTextures();
    EXPECT_EQ(Device.LiveTextures(), baseTextures);
    EXPECT_EQ(GetShadowCasterTexture(1), nullptr);
    // The preset belongs to the test, not to the shadow textures, so it is deleted here.
    DeleteTexture(preset);
}

TEST_F(ShadowTexturesTest, TheBigAtlasAndTheTestSettingsOneHalving)
{
    // Ten large requests for eight large cells: casters 8 and 9 have to move on to medium ones.
    // With no preset here, copy numbers and caster numbers agree.
    std::vector<int> kinds(10, 0);
    kinds.push_back(1);
    SetCasters(kinds);
    Device.ClearLog();
    RenderShadowTextures(11, 64);
    ASSERT_EQ(ShadowFailure, 0);
    // 1024 -> 512 -> 256; large tiles of 64, medium of 32 from row 512 / 4,
    // small of 16 in the last two rows.
    EXPECT_NE(FindTexture("0~SHTX1024"), nullptr);
    const std::vector<std::vector<uint32_t>> copies = Copies();
    ASSERT_EQ(copies.size(), 11u);
    EXPECT_EQ(copies[7], (std::vector<uint32_t>{192, 64, 256, 128, 0, 0}));
    EXPECT_EQ(copies[8], (std::vector<uint32_t>{0, 128, 32, 160, 0, 0}));
    EXPECT_EQ(copies[9], (std::vector<uint32_t>{32, 128, 64, 160, 0, 0}));
    // The small rows start at 896 in the atlas of 1024; divided by four that is y 224, row 14 of
    // side 16.
    EXPECT_EQ(copies[10], (std::vector<uint32_t>{0, 224, 16, 240, 0, 0}));
    EXPECT_EQ(GetShadowCasterTexture(8), FindTexture("X0Y4~32"));
    EXPECT_EQ(GetShadowCasterTexture(10), FindTexture("X0Y14~16"));
    // Clears the atlases of the first half, so that the name lookups below show only what the test
    // setting makes.
    ReleaseShadowTextures();

    // "Test Shadows": one halving and the tiles drawn, not copied.
    RenderDevice.TestShadows = 1;
    SetCasters({0, 1});
    Device.ClearLog();
    RenderShadowTextures(2, 32);
    EXPECT_EQ(ShadowFailure, 0);
    EXPECT_TRUE(Copies().empty());
    EXPECT_EQ(FindTexture("0~SHTX128"), nullptr);
    EXPECT_NE(FindTexture("0~SHTX256"), nullptr);
    // Two casters, one halving, two tiles.
    EXPECT_EQ(Device.CallsNamed("DrawIndexedTriangles").size(), 2u + 1u + 2u);
    EXPECT_EQ(GetShadowCasterTexture(1), FindTexture("X0Y4~16"));
}

// A view's atlas is made the first time that view draws shadows and kept:
// the mirror's (tiles of 32) first, the driving view's of the high setting
// (tiles of 64, a 1024 atlas, 4 MB) when it first shows a sun shadow, and
// no texture is made again while both go on drawing.
TEST_F(ShadowTexturesTest, EachAtlasIsMadeOnItsFirstUseAndKeptUntilReleased)
{
    const int sides[4] = {1024, 512, 256, 128};
    // Lists the existing atlases from largest to smallest, in the order of sides, so the result
    // can be compared with a literal list.
    const auto made = [&] {
        std::vector<int> list;
        for (const int side : sides) {
            if (ShadowAtlasMade(side)) {
                list.push_back(side);
            }
        }
        return list;
    };
    SetCasters({0, 1});
    EXPECT_TRUE(made().empty());
    RenderShadowTextures(2, 32);
    ASSERT_EQ(ShadowFailure, 0);
    EXPECT_EQ(made(), (std::vector<int>{512, 256, 128}));
    Device.ClearLog();
    RenderShadowTextures(2, 64);
    ASSERT_EQ(ShadowFailure, 0);
    // Tiles of 64 need 1024, 512 and 256. The last two already exist from the first view, so the
    // large atlas is the one that gets added.
    EXPECT_EQ(made(), (std::vector<int>{1024, 512, 256, 128}));
    const std::vector<DeviceCall> first = Device.CallsNamed("CreateTexture");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].args[0], 1024u);
    const int live = Device.LiveTextures();
    Device.ClearLog();
    for (int frame = 0; frame < 5; ++frame) {
        RenderShadowTextures(2, 32);
        RenderShadowTextures(2, 64);
    }
    EXPECT_TRUE(Device.CallsNamed("CreateTexture").empty());
    EXPECT_EQ(Device.LiveTextures(), live);
    ReleaseShadowTextures();
    EXPECT_TRUE(made().empty());
    EXPECT_EQ(Device.LiveTextures(), BaseTextures);
}

TEST_F(ShadowTexturesTest, EachFailureEndsWithNoShadowsAndNoLeak)
{
    // Filled once for all cases: the releases in between drop textures but leave the casters and
    // their objects in place.
    SetCasters({0, 0, 1});
    // The atlas cannot be made.
    Device.failing.insert("CreateTexture");
    RenderShadowTextures(3, 32);
    // Lifted before the check, so that the silence ExpectFailure looks for comes from the kept
    // code and not from the device.
    Device.failing.clear();
    ExpectFailure(1);
    // A tile side without an atlas side; more casters than the array.
    RenderShadowTextures(3, 48);
    ExpectFailure(1);
    RenderShadowTextures(MaxShadowCasters + 1, 32);
    ExpectFailure(1);
    // Rendering into the atlas cannot begin.
    Device.refusedSurfaceSides = {512};
    RenderShadowTextures(3, 32);
    Device.refusedSurfaceSides.clear();
    ExpectFailure(2);
    // The halved atlas, or rendering into it.
    Device.refusedSides = {256};
    RenderShadowTextures(3, 32);
    Device.refusedSides.clear();
    ExpectFailure(3);
    // For tiles of 32 the side 128 belongs to the second halving, so this failure comes after the
    // 256 atlas has been made.
    Device.refusedSurfaceSides = {128};
    RenderShadowTextures(3, 32);
    Device.refusedSurfaceSides.clear();
    ExpectFailure(4);
    // A tile.
    Device.maxRefusedSide = 32;
    RenderShadowTextures(3, 32);
    Device.maxRefusedSide = 0;
    ExpectFailure(5);
    // And once released, shadows render again.
    RenderShadowTextures(3, 32);
    EXPECT_EQ(ShadowFailure, 0);
    EXPECT_EQ(ActiveShadowCasterCount, 3);
    EXPECT_NE(GetShadowCasterTexture(2), nullptr);
}

TEST_F(ShadowTexturesTest, ReleasesComeWithADisplayModeChangeAndWithEveryTexture)
{
    SetCasters({0});
    RenderShadowTextures(1, 32);
    ASSERT_NE(GetShadowTileTexture(8), nullptr);
    EndRenderScene();
    RenderTextureState = 2;
    ResetRenderTextures();
    EXPECT_EQ(GetShadowTileTexture(8), nullptr);
    EXPECT_EQ(FindTexture("0~SHTX512"), nullptr);
    EXPECT_EQ(Device.LiveTextures(), BaseTextures);

    BeginRenderScene();
    RenderShadowTextures(1, 32);
    ASSERT_NE(GetShadowTileTexture(8), nullptr);
    ReleaseAllTextures(1);
    EXPECT_EQ(GetShadowTileTexture(8), nullptr);
    EXPECT_EQ(GetShadowTexture(100), nullptr);
    EXPECT_EQ(ActiveShadowCasterCount, 0);

    // The caster still holds the box from SetCasters, as releasing textures does not empty its
    // object list; this makes two.
    AddShadowCaster(&ShadowCasters[0], Box, 0);
    EXPECT_EQ(ShadowCasters[0].objectCount, 2);
    for (int i = 0; i < 10; ++i) {
        AddShadowCaster(&ShadowCasters[0], Box, i);
    }
    EXPECT_EQ(ShadowCasters[0].objectCount, MaxShadowCasterObjects);
    // Two entries were there before the loop, so item i lands at index 2 + i and index 7 holds 5.
    // The count stops at the maximum and the adds beyond it change nothing.
    EXPECT_EQ(ShadowCasters[0].items[7], 5);
}

}  // namespace
