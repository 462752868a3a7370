/*
 * Checks the sky dome and the horizon band by reading the built models' vertices and the log of a
 * recording device, so no picture is needed. The fixture starts the renderer with a fresh sky and
 * no frame begun. The tests then go through ClearToSky, which builds the models on demand, or call
 * BuildSkyModels directly. SkyRes, FrameBegun, NoDrawFlag and SkyModelSerial are globals that
 * steer the outcome, so a test that runs several cases must set or keep them deliberately between
 * calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/card_config.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/recording_device.h"
#include "render/device_resources.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "scene/sky.h"

namespace {

// Plain variables at file scope, because the render link takes their addresses and they must
// outlive each fixture.
int SkyScreenWidth = 800;
int SkyScreenHeight = 600;

// Unequal channels make a swapped order visible: the first one lands in bits 16 to 23 of the
// packed colours checked below.
const Colour Ground = {200, 100, 50, 0};
const Colour Ambient = {90, 120, 160, 0};

// The renderer on the recording device, no frame begun, a fresh sky.
class SkyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildTrigTables(); }
    void SetUp() override
    {
        // Value-initialised, so the members not set here are null or zero.
        RenderShellLink link{};
        link.screenWidth = &SkyScreenWidth;
        link.screenHeight = &SkyScreenHeight;
        link.logLine = [](const char *) {};
        link.noDrawFlag = &NoDrawFlag;
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        // The two starters report success differently: 0 here, 1 for StartGraphics.
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        // Start-up calls are dropped so that each test sees its own calls alone.
        Device.ClearLog();
        FrameBegun = 0;
        NoDrawFlag = 0;
        savedSkyRes = SkyRes;
        savedModulate = Modulate2xOn;
        SkyRes = 1;
        savedView = MainView;
        CurrentView = &MainView;
        MainView.fogColour = {10, 20, 30, 0};
        // The eye is in 16.16 fixed point: 3, -4 and 0.5. DrawSkyModelOrder finds these numbers
        // again as the translation in SkyMatrix.
        MainView.eye = {3 << 16, -(4 << 16), 65536 / 2};
        ClearSkyModels();
        // Clearing the models leaves the serial alone, so it is reset by hand to make the first
        // pair SKY0 and HOR0.
        SkyModelSerial = 0;
    }
    void TearDown() override
    {
        // The scene is ended and the models are cleared while the graphics still run. Device is a
        // member and dies with the fixture, so the renderer has to be taken off it before this
        // method returns.
        EndRenderScene();
        ClearSkyModels();
        SkyRes = savedSkyRes;
        Modulate2xOn = savedModulate;
        MainView = savedView;
        FrameBegun = 0;
        NoDrawFlag = 0;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // With beginFrame 1 target and depth are cleared and the frame is marked begun; with 0, as for
    // the mirror, the target alone is cleared. The answer is 1 when the sky is used and 0 when it
    // is not.
    int Clear(int beginFrame)
    {
        return ClearToSky(nullptr, 0.0f, 4096.0f, 4096.0f, Ambient, Ground, beginFrame);
    }

    std::vector<DeviceCall> Clears() const { return Device.CallsNamed("Clear"); }

    RecordingDevice Device;
    int savedSkyRes = 0;
    uint32_t savedModulate = 0;
    ViewRecord savedView{};
};

}  // namespace

TEST_F(SkyTest, DomeGeometry)
{
    ASSERT_EQ(Clear(1), 1);
    ASSERT_NE(SkyModel, nullptr);
    EXPECT_STREQ(SkyModel->name, "SKY0");
    EXPECT_STREQ(HorizonModel->name, "HOR0");
    ASSERT_EQ(SkyModel->partCount, 1);
    const RenderPart &dome = SkyModel->parts[0];
    // One top vertex and 16 rings of 64: 1 + 16 * 64 = 1025.
    EXPECT_EQ(dome.ItemVertexCount(0), 1025);
    // A fan of 64 triangles round the top, then 15 strips between neighbouring rings of 64 * 2
    // each: 64 + 1920 = 1984.
    EXPECT_EQ(dome.ItemTriangleCount(0), 1984);
    EXPECT_EQ(dome.material, DefaultMaterial) << "no sky material: the default one";
    const PartVertex *top = dome.ItemVertex(0, 0);
    EXPECT_FLOAT_EQ(top->z, 4096.0f);
    EXPECT_FLOAT_EQ(top->u, 0.5f);
    // The texture radius fits (ring + 1) / 32, which gives 1/32 for ring 0 and 16/32 = 0.5 for
    // ring 15.
    for (int j = 0; j < SkyRingVertices; ++j) {
        // Ring 15 is the horizon: height 0, texture points on the inscribed
        // circle.
        const PartVertex *v = dome.ItemVertex(0, 1 + 15 * SkyRingVertices + j);
        EXPECT_EQ(v->z, 0.0f);
        EXPECT_NEAR(std::hypot(v->u - 0.5f, v->v - 0.5f), 0.5f, 1e-5f);
        // One 16.16 step is 1/65536, or 0.0625 at radius 4096, so the tolerance is a little under
        // one step.
        EXPECT_NEAR(std::hypot(v->x, v->y), 4096.0f, 0.05f);  // 16.16 tables
        // Ring 0 lies at 1/32 of the texture around the centre.
        const PartVertex *w = dome.ItemVertex(0, 1 + j);
        EXPECT_NEAR(std::hypot(w->u - 0.5f, w->v - 0.5f), 1.0f / 32.0f, 1e-5f);
    }
    // Every triangle names real vertices and the fan comes first.
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(dome.ItemTriangle(0, 0, &a, &b, &c));
    EXPECT_EQ(a, 0);
    // 1983 is the last triangle index, so this reads the very end of the index list.
    ASSERT_TRUE(dome.ItemTriangle(0, 1983, &a, &b, &c));
    EXPECT_LT(std::max({a, b, c}), 1025);
}

namespace {

// Triangles whose right-hand normal points away from the dome's centre: in
// the world's axes that is the face the eye inside sees clockwise, the one
// the normal culling keeps. Answers the number that do not.
int TrianglesFacingAway(const RenderPart &part)
{
    int wrong = 0;
    for (int t = 0; t < part.ItemTriangleCount(0); ++t) {
        int i[3] = {};
        // An unreadable triangle answers -1, which fails the callers' comparison with 0 just as a
        // wrong winding does.
        if (!part.ItemTriangle(0, t, &i[0], &i[1], &i[2])) {
            return -1;
        }
        const PartVertex *p[3] = {part.ItemVertex(0, i[0]), part.ItemVertex(0, i[1]), part.ItemVertex(0, i[2])};
        const double e1[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
        const double e2[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
        // Cross product of two edges. For the corners (1,0,0), (0,1,0), (0,0,1) the edges are
        // (-1,1,0) and (-1,0,1), and the normal is (1,1,1).
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double centroid[3] = {(p[0]->x + p[1]->x + p[2]->x) / 3.0, (p[0]->y + p[1]->y + p[2]->y) / 3.0,
                                    (p[0]->z + p[1]->z + p[2]->z) / 3.0};
        // The models are centred on the origin, so the centroid doubles as the outward direction.
        // In the example above the product is 1, which faces away. A triangle without area gives 0
        // and is counted as wrong.
        wrong += n[0] * centroid[0] + n[1] * centroid[1] + n[2] * centroid[2] > 0.0 ? 0 : 1;
    }
    return wrong;
}

}  // namespace

TEST_F(SkyTest, DomeAndBandFaceTheEyeInside)
{
    ASSERT_EQ(Clear(1), 1);
    EXPECT_EQ(TrianglesFacingAway(SkyModel->parts[0]), 0);
    EXPECT_EQ(TrianglesFacingAway(HorizonModel->parts[0]), 0);
}

TEST_F(SkyTest, HorizonBandColoursAndSerialNames)
{
    for (uint32_t modulate : {0u, 1u}) {
        Modulate2xOn = modulate;
        // Dropping the models does not turn the serial back, so the second pass gets SKY1 and HOR1
        // and leaves the serial at 2.
        ClearSkyModels();
        BuildSkyModels(nullptr, 0, 4096.0f, 4096.0f, Ground);
        const RenderPart &band = HorizonModel->parts[0];
        // Three rings of 64 vertices, joined by two strips of 64 * 2 triangles.
        EXPECT_EQ(band.ItemVertexCount(0), 192);
        EXPECT_EQ(band.ItemTriangleCount(0), 256);
        const uint32_t shift = modulate;
        // With the modulate option on, each channel is halved: 200, 100, 50 become 100, 50, 25.
        const uint32_t rgb = ((200u >> shift) << 16) | ((100u >> shift) << 8) | (50u >> shift);
        for (int k = 0; k < 3; ++k) {
            const PartVertex *v = band.ItemVertex(0, k * SkyRingVertices + 5);
            // The middle ring is opaque and the outer two are fully transparent, so the band fades
            // out above and below the horizon.
            EXPECT_EQ(v->diffuse, (k == 1 ? 0xff000000u : 0u) | rgb) << "ring " << k;
            // Radius half the dome's, just above, at and just below the
            // horizon.
            EXPECT_NEAR(std::hypot(v->x, v->y), 2048.0f, 0.5f);
        }
        EXPECT_GT(band.ItemVertex(0, 0)->z, 0.0f);
        EXPECT_EQ(band.ItemVertex(0, SkyRingVertices)->z, 0.0f);
        EXPECT_LT(band.ItemVertex(0, 2 * SkyRingVertices)->z, 0.0f);
    }
    EXPECT_STREQ(SkyModel->name, "SKY1");
    EXPECT_STREQ(HorizonModel->name, "HOR1");
    EXPECT_EQ(SkyModelSerial, 2);
}

TEST_F(SkyTest, ClearToSkyCases)
{
    // "Sky Res " 0: the fog colour, nothing built.
    SkyRes = 0;
    EXPECT_EQ(Clear(1), 0);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].args[0], ClearTarget | ClearZBuffer);
    // The fog colour 10, 20, 30 with full alpha.
    EXPECT_EQ(Clears()[0].args[1], 0xff0a141eu);
    EXPECT_EQ(SkyModel, nullptr);
    // Ends the scene but leaves FrameBegun as the call set it. The next case depends on that, so
    // it must not be reset here.
    EndRenderScene();

    // The frame has begun already this pass: nothing at all.
    SkyRes = 1;
    Device.ClearLog();
    EXPECT_EQ(Clear(1), 0);
    EXPECT_TRUE(Clears().empty());
    EXPECT_EQ(SkyModel, nullptr);

    // A skipped frame.
    FrameBegun = 0;
    // FrameBegun is back at 0, so the refusal can come from NoDrawFlag alone.
    NoDrawFlag = 1;
    EXPECT_EQ(Clear(1), 0);
    EXPECT_TRUE(Clears().empty());
    EndRenderScene();

    // The sky: target and depth in the ambient colour, built once.
    FrameBegun = 0;
    NoDrawFlag = 0;
    Device.ClearLog();
    EXPECT_EQ(Clear(1), 1);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].args[0], ClearTarget | ClearZBuffer);
    EXPECT_EQ(Clears()[0].args[1], 0xff5a78a0u);
    RenderObject *built = SkyModel;
    // The mirror's clear: target only, the same objects.
    Device.ClearLog();
    // A call with beginFrame 0 goes ahead although the frame has already begun.
    EXPECT_EQ(Clear(0), 1);
    ASSERT_EQ(Clears().size(), 1u);
    EXPECT_EQ(Clears()[0].args[0], ClearTarget);
    EXPECT_EQ(SkyModel, built);

    // Every render object deleted (a device switch): built again, new name.
    DeleteAllRenderObjects();
    // The rebuild is proved by the name. Comparing with the old pointer would prove nothing, since
    // a new object may get the same address.
    EXPECT_EQ(Clear(0), 1);
    EXPECT_STREQ(SkyModel->name, "SKY1");
}

TEST_F(SkyTest, DrawSkyModelOrder)
{
    ASSERT_EQ(Clear(1), 1);
    Device.ClearLog();
    DrawSkyModel();
    // The states and draws in order.
    std::vector<std::string> order;
    // Reduces the log to short words for the states that matter here; draws are told apart by
    // triangle count, 1984 for the dome and 256 for the band.
    for (const DeviceCall &call : Device.calls) {
        if (call.name == "SetRenderState") {
            const uint32_t state = call.args[0];
            const uint32_t value = call.args[1];
            if (state == RsZWriteEnable) {
                order.push_back(value ? "zwrite on" : "zwrite off");
            } else if (state == RsZFunc) {
                order.push_back(value == CmpAlways ? "ztest always" : value == CmpLessEqual ? "ztest lessequal" : "ztest other");
            } else if (state == RsAlphaBlendEnable) {
                order.push_back(value ? "blend on" : "blend off");
            }
        } else if (call.name == "DrawIndexedTriangles") {
            order.push_back("draw " + std::to_string(call.args[3]));
        } else if (call.name == "SetTransform" && call.args[0] == TransformWorld) {
            order.push_back("world");
        }
    }
    // Render states reach the device with the next draw; the ones set after
    // the last draw are checked as wanted below.
    const std::vector<std::string> expected = {"world", "zwrite off", "ztest always", "draw 1984",
                                               "blend on", "draw 256", "world"};
    std::vector<std::string> seen;
    size_t next = 0;
    // Matches the expected entries as an ordered subsequence, so extra calls between them do no
    // harm. If "blend on" never came, seen would stop after four entries and the comparison would
    // fail.
    for (const std::string &entry : order) {
        if (next < expected.size() && entry == expected[next]) {
            seen.push_back(entry);
            ++next;
        }
    }
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(order) << ::testing::PrintToString(Device.CallNames(false));
    EXPECT_EQ(WantedRenderState(RsAlphaBlendEnable), 0u);
    EXPECT_EQ(WantedRenderState(RsZFunc), static_cast<uint32_t>(CmpLessEqual));
    EXPECT_EQ(WantedRenderState(RsZWriteEnable), 1u);
    // The world transform is back without translation after the draw, while SkyMatrix still holds
    // the eye's position that keeps the dome centred on the viewer.
    EXPECT_FLOAT_EQ(GetTransformState().world[12], 0.0f);
    EXPECT_FLOAT_EQ(SkyMatrix[12], 3.0f);
    EXPECT_FLOAT_EQ(SkyMatrix[13], -4.0f);
    EXPECT_FLOAT_EQ(SkyMatrix[14], 0.5f);
}
