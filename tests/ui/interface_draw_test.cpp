// The interface pass on the recording device: button faces (corners, screen
// edges, textures), slider knobs, the batch's flushes and the order of the
// text layers.
#include "ui/interface_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/recording_device.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "ui/text_draw.h"
#include "render/buffer_pools.h"
#include "render/state_cache.h"
#include "tests/ui/fake_glyph_renderer.h"
#include "tests/ui/font_fixture.h"
#include "ui/font.h"
#include "ui/font_textures.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/text_batch.h"

namespace {

// The shell link keeps pointers to these two, so they must outlive it. At this size one screen
// unit is 320 pixels across and 240 down, which the expected positions below rely on.
int InterfaceDrawScreenWidth = 640;
int InterfaceDrawScreenHeight = 480;

// Brings up font, renderer and font textures on a recording device for each test, then puts the
// globals the tests read into a known state. TearDown takes it all down again, because the link,
// the device and the glyph renderer are reached through global pointers that would outlast the
// fixture.
class InterfaceDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &InterfaceDrawScreenWidth;
        link.screenHeight = &InterfaceDrawScreenHeight;
        link.buildFontTextures = RebuildFontTextures;
        SetRenderShellLink(link);
        renderer.AddFace("Sans One", GlyphFaceSans);
        SetGlyphRenderer(&renderer);
        ASSERT_EQ(InitFont(WriteFixture(Serialise(StandardFixture(12)), "items").c_str()), 1);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        ASSERT_EQ(RebuildFontTextures(), 1);
        // Screen coordinates run from -1 to 1, so a pixel is 2/640 by 2/480. These are set by hand
        // after the start calls, so that the expected pixels rest on the numbers shown here.
        SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
        ScreenAspect = 0.75f;
        WidthOverHeight = 1.0f / 0.75f;
        PixelWidth = 2.0f / 640.0f;
        PixelHeight = 2.0f / 480.0f;
        TextWidthScale = 1.0f;
        ExitState = 0;
        InterfaceLayerMode = 0;
        PendingClick = 0;
        InitMessageColours();
        // The colours expected below, such as 200 grey at opacity 0.4, are the defaults. They hold
        // only while no interface_cfg.txt with other values lies in the working folder.
        LoadInterfaceColours();
        ClearMessageLines();
        BeginInterfaceFrame();
        SelectTextBatch(0);
    }
    void TearDown() override
    {
        // Waiting vertices are drawn while the device is still attached. Textures are released
        // before the graphics stop, and the device is detached last of these.
        FlushInterfaceBatch();
        BeginInterfaceFrame();
        ReleaseCachePages();
        ReleaseFontTextures();
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
        FreeFont();
        SetGlyphRenderer(nullptr);
        ClearMessageLines();
        InterfaceLayerMode = 0;
    }

    // The vertices waiting in the screen batch.
    static std::vector<ScreenVertex> Pending()
    {
        // Returns a copy, so the vertices can still be examined after a flush has emptied the
        // batch.
        const ScreenVertex *first = reinterpret_cast<const ScreenVertex *>(ScreenBatch.vertices);
        return std::vector<ScreenVertex>(first, first + ScreenBatch.vertexCount);
    }
    // Counts from the creation of the device, including draws during set-up, so tests compare it
    // with an earlier count and not with zero.
    int Draws() const
    {
        return static_cast<int>(Device.CallsNamed("DrawIndexedTriangles").size());
    }

    RecordingDevice Device;
    FakeGlyphRenderer renderer;
};

// An empty list gives -1e9, which no expected edge matches, so a face that queued nothing fails
// the comparison.
float MaxX(const std::vector<ScreenVertex> &v)
{
    float m = -1e9f;
    for (const ScreenVertex &p : v) {
        m = std::max(m, p.x);
    }
    return m;
}

float MinX(const std::vector<ScreenVertex> &v)
{
    float m = 1e9f;
    for (const ScreenVertex &p : v) {
        m = std::min(m, p.x);
    }
    return m;
}

TEST_F(InterfaceDrawTest, FacesTakeCornersByTheirSizeAndLoseThemOnTheScreenEdge)
{
    const Colour *grey = &InterfaceColours.buttonCol;
    struct Case {
        float x0, y0, x1, y1;
        int mode;          // the texture's batch mode
        int vertices;      // 4 a patch
        float right;       // pixels
    };
    // A patch has four vertices, so 36 is a full three by three grid. At the right screen edge one
    // column drops out, leaving two by three patches, or 24. The right side in pixels is (1 + x1)
    // x 320: 0.5 gives 480 and 0.01 gives 323.2, while 1.0 gives 640 plus the extra pixel.
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, 0.2f, BatchLargeButton, 36, 480.0f},    // nine patches
        {0.5f, 0.0f, 1.0f, 0.2f, BatchLargeButton, 24, 641.0f},    // right edge: no right column, one pixel out
        {0.0f, 0.0f, 0.5f, 0.05f, BatchSmallButton, 36, 480.0f},   // 0.05 high: the small texture
        {0.0f, 0.0f, 0.5f, 0.015f, BatchSmallButton, 4, 480.0f},   // lower than two corners: no corners
        {0.0f, 0.0f, 0.01f, 0.05f, BatchSmallButton, 12, 323.2f},  // narrower: three slices
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x1 - c.x0);
        SCOPED_TRACE(c.y1 - c.y0);
        // Empties the batch first, so that Pending holds the vertices of this one face.
        FlushInterfaceBatch();
        DrawButtonFace(grey, 0, c.x0, c.y0, c.x1, c.y1, 0, 0);
        EXPECT_EQ(InterfaceBatchMode, c.mode);
        const std::vector<ScreenVertex> v = Pending();
        ASSERT_EQ(static_cast<int>(v.size()), c.vertices);
        EXPECT_NEAR(MaxX(v), c.right, 1e-3f);
        // 0.4 x 255 is 102, or 0x66, and 200 is 0xc8.
        EXPECT_EQ(v[0].colour, 0x66c8c8c8u);  // "Button Col" at the button opacity 0.4
    }
    // The corner is square on screen: 0.016 high, 0.016 x 0.75 across.
    FlushInterfaceBatch();
    DrawButtonFace(grey, 1, 0.0f, 0.0f, 0.5f, 0.5f, 3, 0);
    const std::vector<ScreenVertex> v = Pending();
    // Vertices 0 and 1 span the top of the first patch and vertex 3 lies below vertex 0. Both
    // lengths come to 3.84 pixels: the width is scaled by 0.75 because a unit is 320 pixels across
    // but only 240 down.
    EXPECT_NEAR(v[1].x - v[0].x, 0.016f * 0.75f * 320.0f, 1e-3f);
    EXPECT_NEAR(v[3].y - v[0].y, 0.016f * 240.0f, 1e-3f);
    // 200 - 24 is 176, or 0xb0.
    EXPECT_EQ(v[0].colour, 0xffb0b0b0u);  // pressed: 24 darker, opaque style
}

TEST_F(InterfaceDrawTest, ASliderAtItsMinimumKeepsItsKnobInside)
{
    // -5 lies below the slider's minimum of 0 and must place the knob exactly where 0 does.
    for (float value : {0.0f, -5.0f}) {
        SCOPED_TRACE(value);
        BeginInterfaceFrame();
        AddItem(nullptr, -0.5f, 0.0f, 0.5f, 0.1f, &value, 0.0f, 1.0f, "%.2f", ItemFloatSlider, nullptr, nullptr);
        DrawItemFaces(0);
        // The knob is the last flush: 0.01 wide, so three slices of the small
        // texture, 0.005 either side of x0 + 0.01.
        const std::vector<uint8_t> bytes = Device.BufferBytes(ScreenBatch.vertexBuffer->handle);
        ASSERT_GE(bytes.size(), 12 * sizeof(ScreenVertex));
        std::vector<ScreenVertex> knob(12);
        std::memcpy(knob.data(), bytes.data(), knob.size() * sizeof(ScreenVertex));
        // The slider starts at -0.5, so the knob's centre is -0.49 and its sides are -0.495 and
        // -0.485, which is 161.6 to 164.8 pixels.
        EXPECT_NEAR(MinX(knob), (1.0f - 0.495f) * 320.0f, 1e-2f);
        EXPECT_NEAR(MaxX(knob), (1.0f - 0.485f) * 320.0f, 1e-2f);
        EXPECT_EQ(knob[0].colour, 0xffbac8ccu);  // "Big Text", opaque
    }
}

TEST_F(InterfaceDrawTest, TheBatchFlushesOnATextureChangeAndAt5120Vertices)
{
    const Colour *grey = &InterfaceColours.buttonCol;
    int before = Draws();
    DrawButtonFace(grey, 0, 0.0f, 0.0f, 0.5f, 0.5f, 0, 0);
    DrawButtonFace(grey, 0, 0.0f, 0.6f, 0.5f, 0.9f, 0, 0);
    EXPECT_EQ(Draws(), before);  // same texture: still waiting
    // At 0.05 high this face takes the small texture, which cannot share a draw call with the two
    // large faces. Those two go out together as one draw, and the small face waits for the
    // explicit flush.
    DrawButtonFace(grey, 0, 0.0f, 0.0f, 0.05f, 0.05f, 0, 0);
    EXPECT_EQ(Draws(), before + 1);  // the large faces went first
    FlushInterfaceBatch();
    EXPECT_EQ(InterfaceBatchMode, BatchNone);
    EXPECT_EQ(Draws(), before + 2);

    // 36 vertices a face: the 143rd reaches 5148 and is flushed at once.
    before = Draws();
    for (int i = 0; i < 142; ++i) {
        DrawButtonFace(grey, 0, 0.0f, 0.0f, 0.5f, 0.5f, 0, 0);
    }
    EXPECT_EQ(Draws(), before);
    // 5112 vertices, 8 short of the limit. The limit is tested after a face has been added, so the
    // batch needs room for a whole face beyond it.
    EXPECT_EQ(ScreenBatch.vertexCount, 142u * 36u);
    DrawButtonFace(grey, 0, 0.0f, 0.0f, 0.5f, 0.5f, 0, 0);
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_EQ(InterfaceBatchMode, BatchNone);
}

TEST_F(InterfaceDrawTest, MessagesLieOverTheItemsInMode0AndUnderThemOtherwise)
{
    MessageSize = 0.05f;
    MessageTop = -1.0f;
    const Colour *red = &MessageColours[ColourRed];
    PrintMessage("AB", red);
    const uint32_t lineColour = 0xffff0000u;
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        InterfaceLayerMode = mode;
        BeginInterfaceFrame();
        AddItem(nullptr, 0.0f, 0.0f, 0.5f, 0.1f, 0, "A", 0, 0, ItemButton, &InterfaceColours.textUnselected,
                nullptr);
        // The queuing order of DrawInterface: the first layer ends at the mark.
        SelectTextBatch(0);
        if (mode != 0) {
            DrawMessageTexts();
            MarkTextLayer();
            DrawItemTexts(0);
        } else {
            DrawItemTexts(0);
            MarkTextLayer();
            DrawMessageTexts();
        }
        const TextBatch &batch = TextBatches[0];
        // The mark splits the batch into two layers, and quads are drawn in queue order. Quad 0
        // therefore lies at the bottom and the last quad on top, and both layers must hold
        // something for the comparison to mean anything.
        ASSERT_GT(batch.count, batch.mark);
        const uint32_t first = batch.quads[0].topColour;
        const uint32_t last = batch.quads[batch.count - 1].topColour;
        if (mode == 0) {
            EXPECT_EQ(first, 0xff000000u);  // the item's black text first, under the lines
            EXPECT_EQ(last, lineColour);
        } else {
            EXPECT_EQ(first, mode == 1 ? 0xa0ff0000u : lineColour);  // translucent in mode 1
            EXPECT_EQ(last, 0xff000000u);
        }
        // Both layers are drawn before the next mode queues its texts, since quad 0 is read as the
        // first text of the current mode.
        DrawTextLayer();
        DrawTextLayerFinal();
    }
    // The whole pass runs in each mode and leaves blending off.
    for (uint32_t mode : {0u, 1u, 2u}) {
        InterfaceLayerMode = mode;
        DrawInterface();
        EXPECT_EQ(InterfaceBatchMode, BatchNone);
        EXPECT_EQ(TextBatches[0].count, 0);
    }
}

TEST_F(InterfaceDrawTest, MessageBacksReachPastTheMeasuredText)
{
    MessageSize = 0.05f;
    MessageTop = -1.0f;
    PrintMessage("AB", &MessageColours[ColourWhite]);
    for (uint32_t mode : {0u, 1u}) {
        InterfaceLayerMode = mode;
        // Text is measured at half the line height, 0.025 for a MessageSize of 0.05.
        const float width = MeasureCodedText("AB", 0.025f, MessageLines[0].CodePage);
        FlushInterfaceBatch();
        SetRenderStateCached(RsAlphaBlendEnable, 1);
        // Read the band before its flush.
        DrawShadeRect(-1.0f, -1.0f, width + 0.2f * MessageSize - 1.0f, -1.0f + MessageSize,
                      mode == 1 ? 0x40000000u : 0x60000000u);
        const std::vector<ScreenVertex> v = Pending();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(MinX(v), -1.0f, 1e-3f);  // one pixel past the left edge
        EXPECT_NEAR(MaxX(v), (width + 0.01f) * 320.0f, 1e-2f);
        FlushInterfaceBatch();
        DrawMessageBacks();
        EXPECT_EQ(InterfaceBatchMode, BatchNone);
    }
}

}  // namespace

namespace {

TEST_F(InterfaceDrawTest, TheConsoleShowsTheLastEightSlotsWhileTheyFit)
{
    for (int i = 0; i < MessageLineLimit; ++i) {
        // The last eight slots of the full table begin at slot 12. Giving slots 12 and 13
        // different lengths lets column 9 tell them apart: one "A" does not reach it, two do.
        PrintMessage(i == 12 ? "A" : (i == 13 ? "AA" : "AAA"), &MessageColours[ColourWhite]);
    }
    ASSERT_EQ(MessageLineCount, MessageLineLimit);
    // A fill colour that marks every pixel the drawing did not touch.
    std::vector<uint32_t> pixels(30 * 40, 0x123456u);
    ConsoleImage image{pixels.data(), 30, 40};
    DrawMessageLinesToDC(image, 2, 30);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * 30 + x)]; };
    // Slot 12 ("A") at y 2, slot 13 ("AA") 12 pixels lower; slot 14 would end
    // below the limit.
    EXPECT_NE(at(0, 2), 0x123456u);
    EXPECT_EQ(at(9, 2), 0x123456u);
    EXPECT_NE(at(0, 14), 0x123456u);
    EXPECT_NE(at(9, 14), 0x123456u);
    // Lines are 12 pixels apart, so slot 14 would cover 26 to 38 and cross the limit of 30. It is
    // left out whole, not cut off.
    for (int y = 26; y < 40; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(at(x, y), 0x123456u) << x << "," << y;
        }
    }
    ClearMessageLines();
}

}  // namespace
