/*
 * Draws the rear mirror, the drivers' name labels and the editor's arrow, bar and ring markers
 * with a recording device in place of a real one. The fixture starts the renderer on that device
 * and aims the main view along +y from the origin. Each test then calls the drawing code directly.
 * Labels are judged by the fields the call leaves on the car, the mirror and markers by the draw
 * calls and vertex bytes the device kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/recording_device.h"
#include "core/main_window.h"
#include "race/race_object.h"
#include "render/buffer_pools.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/car_labels.h"
#include "scene/editor_markers.h"
#include "ui/interface_draw.h"
#include "vehicle/car_object.h"

// The mirror quad, the name labels and the editor's ground markers, read
// back from the recording device.
namespace {

// The shell link is given the addresses of these two, so they have to outlive every fixture that
// installs it.
int LabelScreenWidth = 800;
int LabelScreenHeight = 600;
constexpr int32_t Metre = 65536;

// Start-up runs in the order link, device, renderer, graphics, and TearDown undoes it from the
// other end. A failed ASSERT in SetUp skips the test body, but TearDown still runs.
class CarLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &LabelScreenWidth;
        link.screenHeight = &LabelScreenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        savedView = CurrentView;
        InitViewRecord(&MainView, FixVector{0, 0, 0}, FixVector{0, -Metre, 0}, 2 * Metre, FixVector{0, 0, Metre});
        BuildViewMatrix();
        SetViewWindow(0, 0, 800, 600, 0.0f, 0.0f, 2.0f, 1.0f);
        // Screen units map straight to pixels of an 800 x 600 screen.
        SetScreenTransform(400.0f, 300.0f, 400.0f, 300.0f);
        // These agree with the 800 x 600 transform: the screen spans -1 to 1 each way, so one
        // pixel is 2 / 800 = 0.0025 wide and 2 / 600 = 0.00333 high.
        ScreenAspect = 0.75f;
        PixelWidth = 2.0f / 800.0f;
        PixelHeight = 2.0f / 600.0f;
        std::memset(&slot, 0, sizeof slot);
        slot.car = &car;
        std::snprintf(slot.info.name, sizeof slot.info.name, "Driver");
        car.labelHeight = 0.0f;
        ViewZoomFactor = 1.0f;
        // Cleared last, so that draw 0 in a test is the test's own and not one from start-up.
        Device.ClearLog();
    }
    void TearDown() override
    {
        slot.car = nullptr;
        // Drops the callback a test may have installed, so it can't reach the next one.
        CarDrawLinks = CarDrawServices{};
        MirrorAtTop = 0;
        CurrentView = savedView;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The label 1.5 m above the car puts its centre `ahead` metres deep.
    void Place(float ahead)
    {
        // The -1.5 m cancels the label's height above the car. The label then lies level with the
        // eye, and its depth is `ahead` alone.
        car.position = {0, static_cast<int32_t>(std::lround(ahead * 65536.0f)), -static_cast<int32_t>(1.5f * Metre)};
    }

    std::string Label() const { return reinterpret_cast<const char *>(car.nameTextState); }

    // Pairs draw n with the n-th stream bind, which holds only while every draw logged so far had
    // one bind of its own. A missing draw gives an empty vector, so callers assert the size before
    // indexing. If the buffer is shorter than the draw's vertex count, the remaining vertices stay
    // zero.
    template <typename Vertex>
    std::vector<Vertex> DrawnVertices(int draw) const
    {
        const std::vector<DeviceCall> binds = Device.CallsNamed("SetStreamSource");
        const std::vector<DeviceCall> draws = Device.CallsNamed("DrawIndexedTriangles");
        if (static_cast<int>(draws.size()) <= draw || static_cast<int>(binds.size()) <= draw)
            return {};
        const uint32_t count = draws[draw].args[1];
        const std::vector<uint8_t> bytes = Device.BufferBytes(binds[draw].args[0]);
        std::vector<Vertex> out(count);
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), count * sizeof(Vertex)));
        return out;
    }

    RecordingDevice Device;
    ViewRecord *savedView = nullptr;
    CarObject car;
    PlayerSlot slot;
};

TEST_F(CarLabelsTest, MirrorIsReversedAndFramedInWholePixels)
{
    const MirrorPlace level = GetMirrorPlace(0.0f);
    // u0 is greater than u1, which is what flips the picture left to right. Both stay 1/1024
    // inside the texture's edges.
    EXPECT_FLOAT_EQ(level.u0, 0.99902344f);
    EXPECT_FLOAT_EQ(level.u1, 0.0009765625f);
    EXPECT_NEAR((level.y0 + level.y1) / 2.0f, -0.8333f, 1e-5f);
    // v from the aspect: h = 0.75 x 0.08333 x 1.6666666.
    EXPECT_NEAR(level.v1 - 0.5f, 0.75f * 0.08333f * 1.6666666f, 1e-6f);
    // The frame is a whole number of pixels thick each way.
    EXPECT_NEAR(level.frameY / PixelHeight, std::round(level.frameY / PixelHeight), 1e-4f);
    EXPECT_NEAR(level.frameX / PixelWidth, std::round(level.frameX / PixelWidth), 1e-4f);
    // 0.006 is 1.8 pixels of 0.00333, so with the whole-pixel rule the frame is at least 2 pixels
    // high here.
    EXPECT_GE(level.frameY, 0.006f);
    // A pitch of -pi / 8 raises it by 0.0666, further down no more.
    EXPECT_NEAR(GetMirrorPlace(-3.14159265f / 8.0f).y0 - level.y0, -0.0666f, 1e-5f);
    // -1.0 is well past -pi / 8 = -0.39, so this checks the clamp; the next line checks that a
    // positive pitch doesn't move the mirror.
    EXPECT_NEAR(GetMirrorPlace(-1.0f).y0 - level.y0, -0.0666f, 1e-5f);
    EXPECT_FLOAT_EQ(GetMirrorPlace(0.3f).y0, level.y0);
    MirrorAtTop = 1;
    EXPECT_NEAR(GetMirrorPlace(-1.0f).y0, -0.725f, 1e-5f);
    MirrorAtTop = 0;

    // Drawn: the frame is the last batch, black, 16 vertices.
    DrawMirror(nullptr, 0.0f);
    const std::vector<DeviceCall> draws = Device.CallsNamed("DrawIndexedTriangles");
    // The picture is one quad of 2 triangles. The frame's 8 triangles on 16 vertices match four
    // separate quads, one for each side.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[3], 2u);
    EXPECT_EQ(draws[1].args[3], 8u);
    const std::vector<uint8_t> bytes = Device.BufferBytes(ScreenBatch.vertexBuffer->handle);
    ASSERT_GE(bytes.size(), 16 * sizeof(ScreenVertex));
    ScreenVertex first;
    std::memcpy(&first, bytes.data(), sizeof first);
    EXPECT_EQ(first.colour, 0xFF000000u);
}

TEST_F(CarLabelsTest, LabelsFadeOverTheLastFifthOfTheLimit)
{
    struct Case {
        float ahead;
        int mirror;
        int shown;
        uint32_t alpha;
    };
    // The limit is 60 m and the fade starts at 0.8 x 60 = 48 m. At 59.9 m the alpha is 0.1 / 12 x
    // 255 = 2.1, stored as 2. The mirror has a shorter limit: 30 m is already out of it.
    const Case cases[] = {
        {0.2f, 0, 0, 0}, {48.0f, 0, 1, 255}, {59.9f, 0, 1, 2}, {60.0f, 0, 0, 0}, {30.0f, 1, 0, 0}, {10.0f, 1, 1, 255},
    };
    for (const Case &c : cases) {
        Place(c.ahead);
        DrawCarNameLabels(&slot, c.mirror);
        // The same car serves all cases, so a hidden label must also empty the text an earlier
        // case left, as at 60 m after 59.9 m.
        EXPECT_EQ(!Label().empty(), c.shown != 0) << c.ahead;
        if (c.shown) {
            EXPECT_EQ(car.labelColour >> 24, c.alpha) << c.ahead;
            EXPECT_EQ(car.labelColour & 0xFFFFFF, 0xA0F050u);
            EXPECT_NEAR(car.labelPosition[2], c.ahead, 0.01f);
            EXPECT_EQ(car.labelMirror, c.mirror);
        }
    }
    // A car 2 m to the right: the text is centred there, its start mirrored
    // in the mirror.
    Place(10.0f);
    car.position.x = 2 * Metre;
    DrawCarNameLabels(&slot, 1);
    // Kept in a local because the next call overwrites labelPosition. The two starts lie half a
    // text width either side of x = 2, so they add up to 4: a text 1 m wide would start at 2.5 in
    // the mirror and at 1.5 outside it.
    const float mirrored = car.labelPosition[0];
    DrawCarNameLabels(&slot, 0);
    EXPECT_GE(mirrored, 2.0f - 1e-4f);
    EXPECT_LE(car.labelPosition[0], 2.0f + 1e-4f);
    EXPECT_NEAR(mirrored + car.labelPosition[0], 4.0f, 1e-3f);
}

TEST_F(CarLabelsTest, LabelTextsNameLagAndTagWithinTheField)
{
    Place(10.0f);
    // TearDown doesn't reset the two key flags, so the test sets both back to 0 itself.
    CtrlHeld = 1;
    ShiftHeld = 1;
    CarDrawLinks.connectionUserName = [](const PlayerSlot *) { return "user"; };
    DrawCarNameLabels(&slot, 0);
    EXPECT_EQ(Label(), "user");
    ShiftHeld = 0;
    DrawCarNameLabels(&slot, 0);
    EXPECT_EQ(Label(), "Driver");
    CtrlHeld = 0;
    car.lagState = 1;
    car.lagFigure = 1.25f;
    DrawCarNameLabels(&slot, 0);
    EXPECT_EQ(Label(), "LAG (1.25)");
    car.lagState = 0;
    std::snprintf(car.tagText, sizeof car.tagText, "TAG");
    DrawCarNameLabels(&slot, 0);
    EXPECT_EQ(Label(), "Driver^8 (TAG)");
    // A long name with a long tag is cut at the field's end.
    std::memset(slot.info.name, 'N', sizeof slot.info.name - 1);
    slot.info.name[sizeof slot.info.name - 1] = 0;
    // Fills the tag to its last byte, leaving no terminating zero inside the field.
    std::memset(car.tagText, 'T', sizeof car.tagText);
    DrawCarNameLabels(&slot, 0);
    // Strictly less, because the terminating zero needs a byte of the field too.
    EXPECT_LT(Label().size(), sizeof car.nameTextState);
    EXPECT_EQ(Label().substr(0, 23), std::string(23, 'N'));
}

TEST_F(CarLabelsTest, MarkersHaveTheirVertexTables)
{
    const uint8_t red[3] = {255, 0, 0};
    const FixVector at = {10 * Metre, 20 * Metre, 2 * Metre};
    // Heading 0: forward is +y, right is +x.
    DrawMarkerArrow(at, 0.0f, 2 * Metre, Metre, red);
    std::vector<WorldVertex> v = DrawnVertices<WorldVertex>(0);
    ASSERT_EQ(v.size(), 7u);
    // Tip 2 m ahead (20 + 2), head 1 m to each side at the marker's own y, then a shaft half as
    // wide reaching 2 m back (20 - 2).
    const float arrow[7][2] = {{10, 22}, {9, 20}, {11, 20}, {9.5f, 20}, {10.5f, 20}, {9.5f, 18}, {10.5f, 18}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, arrow[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, arrow[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 2.0f);
        EXPECT_EQ(v[i].colour, 0xFFFF0000u);
    }
    // 5 is 7 - 2, the count for a strip through the seven vertices; its second and third triangles
    // would lie on the line y = 20 and have no area.
    EXPECT_EQ(Device.CallsNamed("DrawIndexedTriangles")[0].args[3], 5u);

    Device.ClearLog();
    DrawMarkerBar(at, 0.0f, Metre, 3 * Metre, red);
    v = DrawnVertices<WorldVertex>(0);
    ASSERT_EQ(v.size(), 8u);
    // With D = 1 and W = 3 the outer corners lie 3 m from the centre (13 and 7) and the inner ones
    // W - D = 2 m (12 and 8). The eight corners form one outline, which takes 8 - 2 = 6 triangles.
    const float bar[8][2] = {{12, 19}, {13, 19}, {13, 21}, {12, 20}, {8, 19}, {7, 19}, {7, 21}, {8, 20}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, bar[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, bar[i][1]) << i;
    }
    EXPECT_EQ(Device.CallsNamed("DrawIndexedTriangles")[0].args[3], 6u);
    // W = D: the inner corners meet on the middle line.
    Device.ClearLog();
    DrawMarkerBar(at, 0.0f, Metre, Metre, red);
    v = DrawnVertices<WorldVertex>(0);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[3].x, v[7].x);
    EXPECT_FLOAT_EQ(v[0].x, v[4].x);

    // A ring of 1 m is a filled disc: every inner vertex at the centre.
    Device.ClearLog();
    DrawMarkerRing(at, Metre, red);
    v = DrawnVertices<WorldVertex>(0);
    ASSERT_EQ(v.size(), 48u);
    // 24 outer and inner pairs make 24 quads only if the last pair joins the first again; an open
    // band would have 46 triangles. Even vertices are outer, odd ones inner.
    EXPECT_EQ(Device.CallsNamed("DrawIndexedTriangles")[0].args[3], 48u);
    for (int k = 0; k < 24; ++k) {
        EXPECT_FLOAT_EQ(v[k * 2 + 1].x, 10.0f);
        EXPECT_FLOAT_EQ(v[k * 2 + 1].y, 20.0f);
        EXPECT_NEAR(std::hypot(v[k * 2].x - 10.0f, v[k * 2].y - 20.0f), 1.0f, 1e-4f);
    }
}

}  // namespace
