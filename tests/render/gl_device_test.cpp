/*
 * Runs the renderer on a real OpenGL window and compares what reaches the back buffer with colours
 * worked out by hand, by reference functions or by the CPU interpreter of vertex programs. Open
 * starts the renderer, makes the window, starts the graphics device and leaves a scene open on a
 * cleared frame; a test then sets states, draws through DrawTriangles, the batches or render
 * objects, and reads the pixels with Shot. The device, the state cache, the shell settings and the
 * lighting constants are globals shared by the tests, so TearDown stops the device and several
 * tests put back what they changed.
 */
#include "core/card_config.h"
#include "core/colour.h"
#include "platform/file_system.h"
#include "platform/gl_context.h"
#include "platform/gl_device.h"
#include "platform/timer.h"
#include "platform/vertex_program.h"
#include "platform/window.h"
#include "render/device_resources.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/number_plates.h"
#include "render/software_raster.h"
#include "render/standard_textures.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "render/vertex_shaders.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/screenshot.h"
#include "render/shadow_casters.h"
#include "render/state_cache.h"

#include "back_buffer_shot.h"
#include "render_fixtures.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The OpenGL device under a real display (Xvfb with Mesa's software
// renderer in the test runs). Every picture is taken the way a user's
// screenshot is: through SaveBackBuffer into a BMP file.

namespace {

using namespace render_test;

void ConnectShell()
{
    // The link is a global: SetUp puts it in place before the renderer starts, and TearDown
    // replaces it with an empty one.
    SetRenderShellLink(render_test::CommonShellLink());
}

// The back buffer as a screenshot sees it.
Picture Shot()
{
    return BackBufferShot("gl_test");
}

// --- Drawing straight through the device -------------------------------------------------------

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // ARGB, stored blue first
    uint32_t specular;
    float u, v;
};
// The flags have to describe ScreenVertex member by member and in its order: position with rhw,
// diffuse, specular and one pair of texture coordinates, 16 + 4 + 4 + 8 = 32 bytes. DrawTriangles
// passes sizeof(Vertex) as the stride beside this code, so a member added to the struct needs its
// flag here.
constexpr uint32_t ScreenFvf = FvfXyzRhw | FvfDiffuse | FvfSpecular | (1u << FvfTexCountShift);

struct WorldVertex {
    float x, y, z;
    uint32_t diffuse;
};
// With no rhw the position goes through the world, view and projection matrices, which the fog
// case needs. A vertex is 12 + 4 = 16 bytes.
constexpr uint32_t WorldFvf = FvfXyz | FvfDiffuse;

// Draws triangles (three vertices each) from the given vertices.
template <typename Vertex>
void DrawTriangles(const std::vector<Vertex> &vertices, uint32_t fvf)
{
    // The vertices go into a fresh vertex buffer and are drawn through indices 0, 1, 2 and so on.
    // Their count should be a multiple of three, since size() / 3 drops a remainder, and at most
    // 65536, since an index has 16 bits. A failed ASSERT returns from this helper, not from the
    // calling test, which goes on.
    GraphicsDevice *device = RenderDevice.Device;
    ASSERT_NE(device, nullptr);
    // States set through the cached setters have to reach the device before the direct device
    // calls below draw with them.
    FlushStateCache();
    uint32_t vb = 0;
    uint32_t ib = 0;
    const int bytes = static_cast<int>(vertices.size() * sizeof(Vertex));
    ASSERT_EQ(device->CreateVertexBuffer(bytes, UsageDynamicWriteOnly, fvf, PoolDefault, &vb), DeviceOk);
    ASSERT_EQ(device->CreateIndexBuffer(static_cast<int>(vertices.size() * 2), UsageDynamicWriteOnly,
                                        RenderFormatIndex16, PoolDefault, &ib),
              DeviceOk);
    void *data = nullptr;
    // The whole buffer is written next, so whatever it held can be discarded.
    ASSERT_EQ(device->LockBuffer(vb, 0, bytes, LockDiscard, &data), DeviceOk);
    std::memcpy(data, vertices.data(), static_cast<size_t>(bytes));
    device->UnlockBuffer(vb);
    ASSERT_EQ(device->LockBuffer(ib, 0, static_cast<int>(vertices.size() * 2), LockDiscard, &data), DeviceOk);
    uint16_t *indices = static_cast<uint16_t *>(data);
    for (size_t i = 0; i < vertices.size(); ++i) {
        indices[i] = static_cast<uint16_t>(i);
    }
    // Both buffers have to be unlocked before the draw may read from them.
    device->UnlockBuffer(ib);
    // A vertex format in the place of a program handle selects the fixed pipeline; handles of
    // vertex programs start at FirstShaderHandle.
    device->SetVertexShader(fvf);
    device->SetStreamSource(vb, sizeof(Vertex));
    device->SetIndices(ib, 0);
    EXPECT_EQ(device->DrawIndexedTriangles(0, static_cast<int>(vertices.size()), 0,
                                           static_cast<int>(vertices.size() / 3)),
              DeviceOk);
    device->ReleaseBuffer(vb);
    device->ReleaseBuffer(ib);
}

// A rectangle of pixels x0..x1-1, y0..y1-1 (screen corners half a pixel
// before the centres), wound clockwise on screen.
void AddRect(std::vector<ScreenVertex> &out, float x0, float y0, float x1, float y1, uint32_t colour,
             float z = 0.5f, uint32_t specular = 0)
{
    // Pixel centres lie on whole coordinates, so x0 = 10 and x1 = 20 give edges at 9.5 and 19.5,
    // which enclose the centres 10 to 19: ten pixels, with no centre on an edge. The texture
    // coordinates run from 0 to 1 across the rectangle, so a texture of the same size lands texel
    // on pixel.
    const ScreenVertex a = {x0 - 0.5f, y0 - 0.5f, z, 1.0f, colour, specular, 0.0f, 0.0f};
    const ScreenVertex b = {x1 - 0.5f, y0 - 0.5f, z, 1.0f, colour, specular, 1.0f, 0.0f};
    const ScreenVertex c = {x1 - 0.5f, y1 - 0.5f, z, 1.0f, colour, specular, 1.0f, 1.0f};
    const ScreenVertex d = {x0 - 0.5f, y1 - 0.5f, z, 1.0f, colour, specular, 0.0f, 1.0f};
    // Both triangles keep the clockwise order and share the diagonal from a to c. Turned the other
    // way, the default cull mode would drop them.
    out.insert(out.end(), {a, b, c, a, c, d});
}

// A texture filled with texels of 4 bytes (ARGB) or 2 bytes per texel.
uint32_t MakeTexture(int width, int height, uint32_t format, const void *texels, uint32_t usage = 0)
{
    // Gives 0 when the device refuses the texture, so a test can check the handle before drawing.
    // A non-zero usage goes with the default pool, a plain texture with the managed one, and the
    // texture has a single level.
    uint32_t texture = 0;
    if (RenderDevice.Device->CreateTexture(width, height, 1, usage, format,
                                           usage != 0 ? PoolDefault : PoolManaged, &texture) != DeviceOk) {
        return 0;
    }
    DeviceLockedRect locked{};
    if (texels != nullptr && RenderDevice.Device->LockTexture(texture, 0, nullptr, 0, &locked) == DeviceOk) {
        // One copy fills the level, which relies on its rows being packed without padding.
        // FormatLevelBytes gives the size for block-compressed formats too, where width times
        // bytes per texel would be wrong.
        std::memcpy(locked.bits, texels, static_cast<size_t>(FormatLevelBytes(format, width, height)));
        RenderDevice.Device->UnlockTexture(texture, 0);
    }
    return texture;
}

// One texture, point-sampled, modulated by the diffuse colour.
void UseTexture(uint32_t texture, uint32_t filter = TexfPoint)
{
    // The texture is bound on the device at once, while the filters and addressing go through the
    // state cache and reach the device with the flush in DrawTriangles. A handle of 0 unbinds the
    // stage, and the quad then shows its vertex colour. The colour operation is left alone, so a
    // test that changed it has to set it back itself.
    RenderDevice.Device->SetTexture(0, texture);
    SetTextureStageStateCached(0, TssMinFilter, filter);
    SetTextureStageStateCached(0, TssMagFilter, filter);
    // The textures from MakeTexture have one level, so there is no smaller level to filter
    // between.
    SetTextureStageStateCached(0, TssMipFilter, TexfNone);
    // Clamping keeps a linear filter at the edge of a quad from mixing in texels of the opposite
    // edge.
    SetTextureStageStateCached(0, TssAddressU, TaddressClamp);
    SetTextureStageStateCached(0, TssAddressV, TaddressClamp);
}

// --- The fixture ----------------------------------------------------------------------------------

// --- A real window and OpenGL context (needs a display, e.g. Xvfb) ---------------------

class OpenGlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest calls TearDown after a skip or a failed SetUp as well, so the stop calls
        // there also run when no device was ever started.
        if (!DisplayAvailable()) {
            GTEST_SKIP() << "no display";
        }
        ConnectShell();
        ASSERT_TRUE(UseGraphicsDevice(nullptr));
    }

    void TearDown() override
    {
        // The device is stopped first, while the window it draws on still exists; then the video
        // side is stopped. The shell link is emptied after both, so it stays in place for the
        // whole shutdown.
        StopGraphics();
        PlatformStopVideo();
        SetRenderShellLink(RenderShellLink{});
        ClearDisplayModeStack();
    }

    // The colour of a back-buffer pixel, y from the top.
    static uint32_t PixelAt(int x, int y)
    {
        // Takes a complete screenshot for a single pixel, so tests with many probes take one Shot
        // and index it instead. Coordinates past the right or bottom edge give a marker whose
        // alpha is 0xDE; real results carry alpha 0xFF, so the marker cannot equal an expected
        // colour.
        const Picture picture = Shot();
        if (x >= picture.width || y >= picture.height) {
            return 0xDEADBEEF;
        }
        // Picture::At gives 0xRRGGBB without alpha. Adding the opaque alpha of PackRgb(0, 0, 0)
        // lets a result be compared directly with a PackRgb colour.
        return PackRgb(0, 0, 0) | picture.At(x, y);
    }

    // A window whose drawing area is width x height, with the device on it,
    // in a scene, cleared to the colour.
    void Open(int width, int height, uint32_t clear)
    {
        // The order matters: the device is made on the window, so the window has to exist and the
        // shell has to hold its size before StartGraphics. The checks in here return from Open
        // alone, which is why tests wrap the call in ASSERT_NO_FATAL_FAILURE. On return a scene is
        // open, and a test that needs to leave it calls EndRenderScene itself.
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_TRUE(PlatformCreateWindow(false, PlatformRect{100, 80, 100 + width, 80 + height}));
        WaitForWindow();
        Shell.screenWidth = width;
        Shell.screenHeight = height;
        ASSERT_EQ(StartGraphics(), 1);
        // A window manager may give a window another size than asked for. The pixel positions in
        // the tests hold only for the requested one, so a different width stops the test here.
        ASSERT_EQ(RenderDevice.BackBufferWidth, width);
        BeginRenderScene();
        ClearFrame(clear, ClearTarget | ClearZBuffer);
    }

    static void WaitForWindow()
    {
        // Handles window events for at least 300 ms instead of waiting for a certain one, so that
        // the window is mapped or resized by the time the caller goes on. The unsigned subtraction
        // stays right when the millisecond counter wraps, and the sleep keeps the loop from
        // spinning.
        const uint32_t start = PlatformTimeMs();
        for (PlatformEvent event; PlatformTimeMs() - start < 300;) {
            while (PlatformPollEvent(&event)) {
            }
            PlatformSleepMs(10);
        }
    }
};

TEST_F(OpenGlDeviceTest, ClearsReadsBackSavesAShotAndFollowsAResize)
{
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    ASSERT_NE(adapter, nullptr);
    ASSERT_GT(adapter->modeCount, 0u);
    EXPECT_GT(adapter->desktopMode.width, 0u);
    for (uint32_t i = 0; i < adapter->modeCount; ++i) {
        const DisplayModeEntry &m = adapter->modes[i];
        EXPECT_GE(m.width, 640u);
        EXPECT_GE(m.height, 480u);
        EXPECT_EQ(m.skip, 0);
        // The flag has to agree with the format: 1 for R5G6B5 and X1R5G5B5, 0 for the others.
        EXPECT_EQ(m.is16Bit, m.format == RenderFormatR5G6B5 || m.format == RenderFormatX1R5G5B5 ? 1 : 0);
        EXPECT_NE(m.depthFormat, 0u);
    }

    // Without the window there is nothing to make the device on.
    Shell.screenWidth = 320;
    // The renderer is started and the shell has a size, but no window exists yet, so StartGraphics
    // has to return 0 and log both lines. The renderer is then started anew before the attempt
    // with a window.
    Shell.screenHeight = 240;
    EXPECT_EQ(StartGraphics(), 0);
    EXPECT_TRUE(Contains(LogLines, "Can't Create Device"));
    EXPECT_TRUE(Contains(LogLines, "Could not initialise KZVE"));
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);

    // The corners give 420 - 100 = 320 by 320 - 80 = 240 pixels, the size put into the shell
    // above.
    ASSERT_TRUE(PlatformCreateWindow(false, PlatformRect{100, 80, 420, 320}));
    WaitForWindow();
    ASSERT_EQ(StartGraphics(), 1);
    ASSERT_TRUE(PlatformHasGlContext());
    EXPECT_EQ(RenderDevice.BackBufferWidth, 320);
    EXPECT_EQ(RenderDevice.BackBufferHeight, 240);
    EXPECT_GE(RenderDevice.DeviceCaps.maxTextureWidth, 64);
    EXPECT_GE(RenderDevice.DeviceCaps.maxSimultaneousTextures, 1);
    EXPECT_NE(adapter->description[0], 0);

    // The frame start clears to the view's ground colour.
    Shell.groundColour = PackRgb(40, 160, 90);
    PushDisplayMode(DisplayModeGroundClear);
    // DrawFrameBackground is to begin a new frame, so the mark of a frame already begun is cleared
    // by hand. The call then opens the scene and clears the back buffer to the shell's ground
    // colour.
    FrameBegun = 0;
    DrawFrameBackground();
    EXPECT_EQ(RenderDevice.InScene, 1);
    // Two opposite corners show that the clear covers the full 320 x 240 pixels and not just a
    // part of them.
    EXPECT_EQ(PixelAt(0, 0), PackRgb(40, 160, 90));
    EXPECT_EQ(PixelAt(319, 239), PackRgb(40, 160, 90));
    EndDrawFrame();

    // The shot is the finished frame, before it is presented.
    ASSERT_TRUE(PlatformMakeDirectory("data"));
    ASSERT_TRUE(PlatformMakeDirectory("data\\shots"));
    // Files left by an earlier run would make the checks below pass without a new shot, so they go
    // first. The platform calls take backslashes, the C library calls forward slashes; both name
    // the same files.
    std::remove("data/shots/kzv_00000041.bmp");
    std::remove("data/shots/kzv_00000042.bmp");
    Shell.nextShot = 41;
    // The request and the number are what TakeScreenshot works from: it clears the request, uses
    // number 41 for the file name and moves the counter on to 42.
    Shell.screenshotRequest = 1;
    TakeScreenshot();
    EXPECT_EQ(Shell.screenshotRequest, 0);
    EXPECT_EQ(Shell.nextShot, 42);
    EXPECT_EQ(HudNotes, std::vector<std::string>({"data\\shots\\kzv_00000041.bmp"}));
    FILE *file = std::fopen("data/shots/kzv_00000041.bmp", "rb");
    ASSERT_NE(file, nullptr);
    // A BMP file starts with a 14-byte file header and a 40-byte picture header; the three bytes
    // after these 54 are the first pixel. The frame has one colour, so it makes no difference that
    // BMP rows usually start at the bottom.
    uint8_t bmp[54 + 3] = {};
    const size_t got = std::fread(bmp, 1, sizeof(bmp), file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    ASSERT_EQ(got, sizeof(bmp));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The sizes are little-endian and their two low bytes are enough here: 320 is 0x0140, stored
    // as 0x40, 0x01.
    EXPECT_EQ(bmp[18] | bmp[19] << 8, 320);  // width
    EXPECT_EQ(bmp[22] | bmp[23] << 8, 240);  // height
    EXPECT_EQ(bmp[28], 24);                  // bits per pixel
    // BMP rows are padded to a multiple of four bytes. 320 * 3 = 960 already is one, so the size
    // is 54 + 960 * 240 = 230454 with no padding.
    EXPECT_EQ(size, 54 + 320 * 3 * 240);
    EXPECT_EQ(bmp[54], 90);   // blue
    EXPECT_EQ(bmp[55], 160);  // green
    EXPECT_EQ(bmp[56], 40);   // red
    PresentFrame();

    // The user makes the window larger.
    PlatformApplyWindowStyle(false, PlatformRect{100, 80, 500, 380});
    WaitForWindow();
    EXPECT_EQ(ResizeWindowedDevice(), 0);
    EXPECT_EQ(Shell.screenWidth, 400);
    EXPECT_EQ(Shell.screenHeight, 300);
    EXPECT_EQ(RenderDevice.BackBufferWidth, 400);
    EXPECT_EQ(RenderDevice.BackBufferHeight, 300);
    EXPECT_EQ(RenderDevice.Viewport.width, 400);
    Shell.groundColour = PackRgb(200, 30, 120);
    // A second frame is begun in another colour, so that the far corner at (399, 299) proves the
    // enlarged buffer is cleared and read back, not just reported.
    FrameBegun = 0;
    DrawFrameBackground();
    EXPECT_EQ(PixelAt(0, 0), PackRgb(200, 30, 120));
    EXPECT_EQ(PixelAt(399, 299), PackRgb(200, 30, 120));
    EndDrawFrame();
    PresentFrame();

    StopGraphics();
    EXPECT_FALSE(PlatformHasGlContext());
    EXPECT_EQ(RenderDevice.RendererStarted, 0);
}

// An "F" of rectangles (clockwise) and a square wound the other way, which
// the default cull mode drops; beside it a 4 x 4 texture whose top-left
// texel is marked. Drawn to the back buffer, and into a texture target that
// is then drawn onto the screen texel for texel: both pictures must be the
// reference, pixel for pixel.
void DrawFigure(uint32_t marked)
{
    // Leaves texture 0 bound at the end, so that a caller which renders into a texture next does
    // not still have the marked one in use. The coordinates are repeated in FigureReference; a
    // change to one needs the same change in the other.
    std::vector<ScreenVertex> quads;
    const uint32_t red = 0xFFFF0000u;
    AddRect(quads, 10, 10, 20, 60, red);  // the stem
    AddRect(quads, 20, 10, 50, 20, red);  // the top bar
    AddRect(quads, 20, 30, 40, 40, red);  // the middle bar
    // Covers pixels 70 to 89 by 10 to 29, where the reference wants background. If culling failed,
    // or if the winding were flipped when drawing into a texture, red would show there.
    const ScreenVertex a = {69.5f, 9.5f, 0.5f, 1.0f, red, 0, 0, 0};
    const ScreenVertex b = {89.5f, 9.5f, 0.5f, 1.0f, red, 0, 0, 0};
    const ScreenVertex c = {89.5f, 29.5f, 0.5f, 1.0f, red, 0, 0, 0};
    quads.insert(quads.end(), {a, c, b});  // counter-clockwise on screen
    UseTexture(0);
    DrawTriangles(quads, ScreenFvf);
    std::vector<ScreenVertex> textured;
    // The quad is 40 pixels wide for a texture of 4 texels, so a texel covers 10 x 10 pixels and
    // the marked one covers x 10 to 19, y 70 to 79.
    AddRect(textured, 10, 70, 50, 110, 0xFFFFFFFFu);
    UseTexture(marked);
    DrawTriangles(textured, ScreenFvf);
    UseTexture(0);
}

uint32_t FigureReference(int x, int y)
{
    // Gives the colour expected at a pixel from the same numbers DrawFigure uses, as half-open
    // ranges: a rectangle from 10 to 20 holds pixels 10 to 19. Anything outside the shapes is the
    // clear colour 0x202020, the culled square included.
    const bool stem = x >= 10 && x < 20 && y >= 10 && y < 60;
    const bool top = x >= 20 && x < 50 && y >= 10 && y < 20;
    const bool middle = x >= 20 && x < 40 && y >= 30 && y < 40;
    if (stem || top || middle) {
        return 0xFF0000;
    }
    if (x >= 10 && x < 50 && y >= 70 && y < 110) {
        return x < 20 && y < 80 ? 0x0000FF : 0xFFFFFF;
    }
    return 0x202020;
}

TEST_F(OpenGlDeviceTest, FigureMatchesItsReferenceOnScreenAndThroughATextureTarget)
{
    ASSERT_NO_FATAL_FAILURE(Open(256, 128, 0xFF202020u));
    uint32_t texels[16];
    for (uint32_t &t : texels) {
        t = 0xFFFFFFFFu;
    }
    // A mark in one corner makes a picture that is mirrored or upside down differ from the
    // reference; a plain white square would look the same either way.
    texels[0] = 0xFF0000FFu;  // blue, top left
    const uint32_t marked = MakeTexture(4, 4, RenderFormatA8R8G8B8, texels);
    ASSERT_NE(marked, 0u);
    DrawFigure(marked);

    // The same figure into a 128 x 128 target, then onto the right half.
    uint32_t target = 0;
    ASSERT_EQ(RenderDevice.Device->CreateTexture(128, 128, 1, UsageRenderTarget, RenderFormatA8R8G8B8, PoolDefault,
                                                 &target),
              DeviceOk);
    // Drawing moves to the texture here and returns to the back buffer with EndRenderToTexture. On
    // both sides a scene is begun again before drawing goes on.
    ASSERT_EQ(BeginRenderToTexture(target, 1), 1);
    BeginRenderScene();
    ClearFrame(0xFF202020u, ClearTarget | ClearZBuffer);
    DrawFigure(marked);
    EndRenderToTexture();
    BeginRenderScene();
    std::vector<ScreenVertex> copy;
    // 128 texels go onto 128 pixels with point filtering, so column x of the target has to appear
    // unchanged at x + 128.
    AddRect(copy, 128, 0, 256, 128, 0xFFFFFFFFu);
    UseTexture(target);
    DrawTriangles(copy, ScreenFvf);
    UseTexture(0);
    EndRenderScene();

    const Picture picture = Shot();
    ASSERT_EQ(picture.width, 256);
    ASSERT_EQ(picture.height, 128);
    int wrong = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint32_t want = FigureReference(x, y);
            // One reference serves both halves: the left one was drawn directly, the right one
            // went through the target. A fault in the target's row order would show in the right
            // half alone.
            if (picture.At(x, y) != want || picture.At(x + 128, y) != want) {
                // Four mismatches are described in full and the rest are just counted, which keeps
                // the output short when the whole picture is off.
                if (++wrong < 5) {
                    ADD_FAILURE() << "at " << x << "," << y << ": " << Hex(picture.At(x, y)) << " and "
                                  << Hex(picture.At(x + 128, y)) << ", want " << Hex(want);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    RenderDevice.Device->ReleaseTexture(target);
    RenderDevice.Device->ReleaseTexture(marked);
    PresentFrame();
}

// Texel centres fall on pixel centres for a quad from -0.5 to 3.5; from 0 to
// 4 every pixel sits between four texels.
TEST_F(OpenGlDeviceTest, TexturesMapTexelForTexelOnTheHalfPixelRule)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) {
        // With i = 4 * y + x, i + i / 4 is 5 * y + x, which is even exactly when x + y is even.
        // Without the i / 4 the rows would all start with the same colour and give stripes.
        texels[i] = (i + i / 4) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;  // a chequer
    }
    const uint32_t texture = MakeTexture(4, 4, RenderFormatA8R8G8B8, texels);
    // Linear filtering is what makes this a test of position: the exact quad still shows pure
    // texels, because the samples fall on texel centres, while the smallest shift would give
    // greys.
    UseTexture(texture, TexfLinear);
    std::vector<ScreenVertex> exact;
    AddRect(exact, 0, 0, 4, 4, 0xFFFFFFFFu);
    std::vector<ScreenVertex> shifted;
    // AddRect takes off half a pixel, so the corners lie at 10 to 14 and 0 to 4. The centre of
    // pixel (11, 1) is then one texel in from both edges, where four texels meet, two white and
    // two black, for a value near 128.
    AddRect(shifted, 10.5f, 0.5f, 14.5f, 4.5f, 0xFFFFFFFFu);
    DrawTriangles(exact, ScreenFvf);
    DrawTriangles(shifted, ScreenFvf);
    const Picture picture = Shot();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t want = (x + y) % 2 == 0 ? 0xFFFFFF : 0x000000;
            EXPECT_EQ(picture.At(x, y), want) << x << "," << y;
        }
    }
    // Between the texels: a blend, neither black nor white.
    const uint32_t middle = picture.At(11, 1);
    EXPECT_GT(Red(middle), 40) << Hex(middle);
    EXPECT_LT(Red(middle), 215) << Hex(middle);
    RenderDevice.Device->ReleaseTexture(texture);
}

TEST_F(OpenGlDeviceTest, NearerDepthHidesFartherAndBeyondOneIsClipped)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    UseTexture(0);
    // The nearer quad is drawn first, so in the overlap of pixels 16 to 31 the depth test has to
    // reject the later red one; drawing order alone would leave red there.
    SetRenderStateCached(RsZFunc, CmpLessEqual);
    std::vector<ScreenVertex> near;
    AddRect(near, 0, 0, 32, 32, 0xFF00FF00u, 0.5f);
    std::vector<ScreenVertex> far;
    AddRect(far, 16, 16, 48, 48, 0xFFFF0000u, 0.9f);
    std::vector<ScreenVertex> beyond;
    AddRect(beyond, 50, 50, 60, 60, 0xFF0000FFu, 1.0001f);
    DrawTriangles(near, ScreenFvf);
    DrawTriangles(far, ScreenFvf);
    // The depth test is off for the quad at 1.0001, so if it does not appear, it was clipped and
    // not rejected by depth.
    SetRenderStateCached(RsZEnable, 0);
    DrawTriangles(beyond, ScreenFvf);
    SetRenderStateCached(RsZEnable, 1);
    const Picture picture = Shot();
    EXPECT_EQ(picture.At(20, 20), 0x00FF00u);  // both: the nearer
    EXPECT_EQ(picture.At(40, 40), 0xFF0000u);  // the farther alone
    EXPECT_EQ(picture.At(55, 55), 0x000000u);  // clipped
}

// Every texture format, filled with known texels, reads back within its bit
// depth.
TEST_F(OpenGlDeviceTest, EveryTextureFormatReadsBackItsTexels)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    // Texels are given as bytes in memory order, low byte first: 0x10, 0x20, 0x30 in a 32-bit
    // format is blue 0x10, green 0x20, red 0x30, so 0x302010. In a 16-bit format 0x00, 0xF8 is
    // 0xF800, full red in R5G6B5. The tolerance allows for the few bits of a channel in the small
    // formats.
    struct Case {
        const char *name;
        uint32_t format;
        std::vector<uint8_t> texels;  // 2 x 2
        uint32_t want[4];
        int tolerance;
    };
    const Case cases[] = {
        {"A8R8G8B8", RenderFormatA8R8G8B8,
         {0x10, 0x20, 0x30, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF},
         {0x302010, 0x0000FF, 0x00FF00, 0xFF0000},
         0},
        {"X8R8G8B8 (alpha 1)", RenderFormatX8R8G8B8,
         {0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00},
         {0x302010, 0x0000FF, 0x00FF00, 0xFF0000},
         0},
        {"R5G6B5", RenderFormatR5G6B5, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 8},
        {"A1R5G5B5", RenderFormatA1R5G5B5, {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 8},
        {"A4R4G4B4", RenderFormatA4R4G4B4, {0x00, 0xFF, 0xF0, 0xF0, 0x0F, 0xF0, 0x88, 0xF8}, {0xFF0000, 0x00FF00, 0x0000FF, 0x888888}, 17},
        {"L8", RenderFormatL8, {0x00, 0x40, 0x80, 0xFF}, {0x000000, 0x404040, 0x808080, 0xFFFFFF}, 0},
    };
    for (const Case &c : cases) {
        ClearFrame(0xFF000000u, ClearTarget);
        const uint32_t texture = MakeTexture(2, 2, c.format, c.texels.data());
        ASSERT_NE(texture, 0u) << c.name;
        UseTexture(texture);
        // The alpha test also checks formats without alpha: the X8R8G8B8 texels have a zero in
        // their fourth byte and pass only if the format is read as opaque, and so do the L8 ones.
        SetRenderStateCached(RsAlphaTestEnable, 1);  // transparent texels would vanish
        SetRenderStateCached(RsAlphaFunc, CmpGreaterEqual);
        SetRenderStateCached(RsAlphaRef, 128);
        std::vector<ScreenVertex> quad;
        AddRect(quad, 0, 0, 2, 2, 0xFFFFFFFFu);
        DrawTriangles(quad, ScreenFvf);
        SetRenderStateCached(RsAlphaTestEnable, 0);
        const Picture picture = Shot();
        // The 2 x 2 quad gives one pixel per texel, so texel i is at column i % 2 and row i / 2,
        // in the order the bytes are listed.
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(Near(picture.At(i % 2, i / 2), c.want[i], c.tolerance))
                << c.name << " texel " << i << ": " << Hex(picture.At(i % 2, i / 2)) << ", want " << Hex(c.want[i]);
        }
        RenderDevice.Device->ReleaseTexture(texture);
    }
}

// DXT1 keeps its one-bit alpha: a cut-out texel is not drawn; DXT3 carries
// explicit alpha.
TEST_F(OpenGlDeviceTest, CompressedTexturesKeepTheirAlpha)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    if (!RenderDevice.DeviceCaps.dxt1Textures) {
        GTEST_SKIP() << "no S3TC";
    }
    // Colour 0 red, colour 1 blue: four-colour mode, every texel colour 0.
    const uint8_t solid[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Colour 0 below colour 1: three colours and transparent; index 3 everywhere.
    const uint8_t cutOut[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    // DXT3: alpha 15 in the top row, 0 elsewhere; colour green.
    const uint8_t explicitAlpha[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    // A reference of 128 parts the two alpha values in these blocks, full and zero, whether they
    // come from the one-bit or the four-bit kind.
    SetRenderStateCached(RsAlphaTestEnable, 1);
    SetRenderStateCached(RsAlphaFunc, CmpGreaterEqual);
    SetRenderStateCached(RsAlphaRef, 128);
    const uint32_t a = MakeTexture(4, 4, RenderFormatDxt1, solid);
    const uint32_t b = MakeTexture(4, 4, RenderFormatDxt1, cutOut);
    const uint32_t c = MakeTexture(4, 4, RenderFormatDxt3, explicitAlpha);
    // The product is zero as soon as one of the three handles is zero, so a single check covers
    // the three textures.
    ASSERT_NE(a * b * c, 0u);
    // Each texture gets a 4 x 4 quad of its own, texel on pixel, starting at column 0, 10 or 20.
    // The probes below read one column further in.
    for (const auto &[texture, x] : {std::pair<uint32_t, int>{a, 0}, {b, 10}, {c, 20}}) {
        UseTexture(texture);
        std::vector<ScreenVertex> quad;
        AddRect(quad, static_cast<float>(x), 0, static_cast<float>(x + 4), 4, 0xFFFFFFFFu);
        DrawTriangles(quad, ScreenFvf);
    }
    const Picture picture = Shot();
    EXPECT_EQ(picture.At(1, 1), 0xFF0000u);
    EXPECT_EQ(picture.At(11, 1), 0x000000u);  // cut out
    EXPECT_EQ(picture.At(21, 0), 0x00FF00u);  // opaque row
    EXPECT_EQ(picture.At(21, 2), 0x000000u);  // transparent row
}

// Texture stages, the colour sum, blending, the alpha test and fog: each
// case draws one quad over a grey background and reads its middle.
TEST_F(OpenGlDeviceTest, StagesBlendingAlphaTestAndFogGiveTheirPixels)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF808080u));
    // Red 255, green 128 and blue 64 make the channels tell different operations apart, and the
    // alpha of 128 is about one half for the blend. The second texture differs just in alpha, 127,
    // to sit right below the reference of the alpha test.
    const uint32_t texel = 0x80FF8040u;  // alpha 128
    const uint32_t texel127 = 0x7FFF8040u;
    const uint32_t texture = MakeTexture(1, 1, RenderFormatA8R8G8B8, &texel);
    const uint32_t texture127 = MakeTexture(1, 1, RenderFormatA8R8G8B8, &texel127);
    const uint32_t diffuse = 0xFF4080C0u;
    const uint32_t specular = 0xFF202020u;
    struct Case {
        const char *name;
        uint32_t tex;
        uint32_t colourOp;
        uint32_t arg1;
        uint32_t arg2;
        uint32_t stage1Op;  // with CURRENT and SPECULAR
        uint32_t specularEnable;
        // Both factors share one number: the source factor in the low byte, the destination factor
        // above it. The loop takes them apart with & 255 and >> 8.
        uint32_t blend;     // 0 off, else src | dest << 8
        uint32_t alphaTest; // 0 off, else the reference
        uint32_t want;
    };
    // The colour the frame is cleared to, expected where the alpha test drops the quad.
    const uint32_t grey = 0x808080;
    // The values follow from the texel (255, 128, 64), the diffuse colour (64, 128, 192) and the
    // grey 128. Modulate gives 255 * 64 / 255 = 64, 128 * 128 / 255 = 64 and 64 * 192 / 255 = 48,
    // so 0x404030. The source alpha blend gives for blue 64 * 128 / 255 + 128 * 127 / 255, about
    // 96. Sums above 255 stay at 255, as in the add case.
    const Case cases[] = {
        {"texture", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0, 0, 0, 0xFF8040},
        {"diffuse", texture, TopSelectArg1, TaDiffuse, TaTexture, TopDisable, 0, 0, 0, 0x4080C0},
        {"modulate", texture, TopModulate, TaTexture, TaDiffuse, TopDisable, 0, 0, 0, 0x404030},
        {"modulate 2x", texture, TopModulate2x, TaTexture, TaDiffuse, TopDisable, 0, 0, 0, 0x808060},
        {"add", texture, TopAdd, TaTexture, TaDiffuse, TopDisable, 0, 0, 0, 0xFFFFFF},
        {"no texture modulates white", 0, TopModulate, TaTexture, TaDiffuse, TopDisable, 0, 0, 0, 0x4080C0},
        {"stage 1 adds specular", 0, TopSelectArg1, TaDiffuse, TaDiffuse, TopAdd, 0, 0, 0, 0x60A0E0},
        {"colour sum", 0, TopSelectArg1, TaDiffuse, TaDiffuse, TopDisable, 1, 0, 0, 0x60A0E0},
        {"source alpha blend", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0,
         BlendSrcAlpha | BlendInvSrcAlpha << 8, 0, 0xC0805F},
        {"multiply by source colour", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0,
         BlendZero | BlendSrcColor << 8, 0, 0x804020},
        {"destination colour", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0,
         BlendDestColor | BlendZero << 8, 0, 0x804020},
        {"add blend", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0, BlendOne | BlendOne << 8, 0,
         0xFFFFC0},
        {"alpha 128 passes 128", texture, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0, 0, 128, 0xFF8040},
        {"alpha 127 fails 128", texture127, TopSelectArg1, TaTexture, TaDiffuse, TopDisable, 0, 0, 128, grey},
    };
    for (const Case &c : cases) {
        // The blend cases read the background, so it has to be the plain grey again and not the
        // quad of the case before.
        ClearFrame(0xFF808080u, ClearTarget | ClearZBuffer);
        UseTexture(c.tex);
        SetTextureStageStateCached(0, TssColorOp, c.colourOp);
        SetTextureStageStateCached(0, TssColorArg1, c.arg1);
        SetTextureStageStateCached(0, TssColorArg2, c.arg2);
        SetTextureStageStateCached(0, TssAlphaOp, TopSelectArg1);
        // Alpha is taken from the texture, so the diffuse colour's alpha of 255 plays no part in
        // the blend and alpha test cases.
        SetTextureStageStateCached(0, TssAlphaArg1, TaTexture);
        // Stage 1 works on the result of stage 0 and is switched off by TopDisable. It is set for
        // every case, as are the other states here, so that no case inherits from the one before.
        SetTextureStageStateCached(1, TssColorOp, c.stage1Op);
        SetTextureStageStateCached(1, TssColorArg1, TaCurrent);
        SetTextureStageStateCached(1, TssColorArg2, TaSpecular);
        SetRenderStateCached(RsSpecularEnable, c.specularEnable);
        SetRenderStateCached(RsAlphaBlendEnable, c.blend != 0 ? 1 : 0);
        if (c.blend != 0) {
            SetRenderStateCached(RsSrcBlend, c.blend & 255);
            SetRenderStateCached(RsDestBlend, c.blend >> 8);
        }
        SetRenderStateCached(RsAlphaTestEnable, c.alphaTest != 0 ? 1 : 0);
        SetRenderStateCached(RsAlphaRef, c.alphaTest);
        SetRenderStateCached(RsAlphaFunc, CmpGreaterEqual);
        std::vector<ScreenVertex> quad;
        AddRect(quad, 16, 16, 48, 48, diffuse, 0.5f, specular);
        DrawTriangles(quad, ScreenFvf);
        const uint32_t got = Shot().At(32, 32);
        // A tolerance of 2 allows for different rounding of products such as 128 * 128 / 255 =
        // 64.25.
        EXPECT_TRUE(Near(got, c.want, 2)) << c.name << ": " << Hex(got) << ", want " << Hex(c.want);
    }
    // The fog part starts from default stages, without the blend, the alpha test or the texture of
    // the last case.
    ResetTextureStages();
    SetRenderStateCached(RsAlphaBlendEnable, 0);
    SetRenderStateCached(RsAlphaTestEnable, 0);
    UseTexture(0);

    // Linear fog half-way between its start and end: half the fog colour.
    ClearFrame(0xFF000000u, ClearTarget | ClearZBuffer);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With three identity matrices the vertex positions are clip coordinates, and the depth the
    // fog sees is the vertex z of 0.5.
    RenderDevice.Device->SetTransform(TransformWorld, identity);
    RenderDevice.Device->SetTransform(TransformView, identity);
    RenderDevice.Device->SetTransform(TransformProjection, identity);
    SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
    SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
    SetRenderStateCached(RsFogEnable, 1);
    SetRenderStateCached(RsFogTableMode, FogLinear);
    // Render states are 32-bit integers, so the fog distances go in as the bit patterns of their
    // floats; a plain conversion to an integer would lose them.
    SetRenderStateCached(RsFogStart, FloatBits(0.0f));
    SetRenderStateCached(RsFogEnd, FloatBits(1.0f));
    SetRenderStateCached(RsFogColor, 0x0000FF00u);
    const uint32_t white = 0xFFFFFFFFu;
    const std::vector<WorldVertex> world = {{-0.5f, 0.5f, 0.5f, white}, {0.5f, 0.5f, 0.5f, white},
                                            {0.5f, -0.5f, 0.5f, white}, {-0.5f, 0.5f, 0.5f, white},
                                            {0.5f, -0.5f, 0.5f, white}, {-0.5f, -0.5f, 0.5f, white}};
    // The world triangles should appear whatever their winding, so culling is off here and put
    // back afterwards.
    SetRenderStateCached(RsCullMode, CullNone);
    DrawTriangles(world, WorldFvf);
    // Pre-transformed vertices are never fogged.
    std::vector<ScreenVertex> screen;
    AddRect(screen, 0, 0, 8, 8, white);
    DrawTriangles(screen, ScreenFvf);
    SetRenderStateCached(RsFogEnable, 0);
    SetRenderStateCached(RsCullMode, CullCcw);
    const Picture picture = Shot();
    // The fog factor is (1 - 0.5) / (1 - 0) = 0.5, so white mixes with green to red 127.5, green
    // 255 and blue 127.5: 0x80FF80.
    EXPECT_TRUE(Near(picture.At(32, 32), 0x80FF80, 2)) << Hex(picture.At(32, 32));
    EXPECT_EQ(picture.At(4, 4), 0xFFFFFFu);
    EXPECT_EQ(picture.At(2, 32), 0x000000u);  // the quad is x -0.5..0.5
    RenderDevice.Device->ReleaseTexture(texture);
    RenderDevice.Device->ReleaseTexture(texture127);
}

TEST_F(OpenGlDeviceTest, AntialiasingChangesKeepDrawingAndShotsAtTheSameSize)
{
    ASSERT_NO_FATAL_FAILURE(Open(96, 64, 0xFF000000u));
    // Antialiasing is switched on and then off again, so both directions of the change are
    // covered.
    for (const int samples : {4, 0}) {
        // The display mode is changed between scenes: the open scene is ended first and a new one
        // is begun on the changed device.
        EndRenderScene();
        ChangeDisplayMode(96, 64, -1, 1, samples);
        EXPECT_EQ(RenderDevice.PresentParams.multiSample, samples);
        BeginRenderScene();
        ClearFrame(0xFF000000u, ClearTarget | ClearZBuffer);
        UseTexture(0);
        // A slanted edge: antialiased, its pixels take part-coverage shades.
        const ScreenVertex a = {10.0f, 10.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 0};
        const ScreenVertex b = {80.0f, 20.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 0};
        const ScreenVertex c = {30.0f, 60.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 0};
        DrawTriangles(std::vector<ScreenVertex>{a, b, c}, ScreenFvf);
        const Picture picture = Shot();
        ASSERT_EQ(picture.width, 96) << samples;
        ASSERT_EQ(picture.height, 64) << samples;
        // A point well inside the triangle is fully covered, so it has to be pure white with or
        // without antialiasing.
        EXPECT_EQ(picture.At(35, 25), 0xFFFFFFu) << samples;
        // Counts the pixels that are neither black nor white. With several samples the slanted
        // edges leave partly covered pixels; with one sample a pixel is either in or out, so the
        // count has to be exactly zero.
        int partial = 0;
        for (const uint32_t p : picture.pixels) {
            partial += p != 0 && p != 0xFFFFFF ? 1 : 0;
        }
        if (samples == 4) {
            EXPECT_GT(partial, 20);
        } else {
            EXPECT_EQ(partial, 0);
        }
        PresentFrame();
    }
}

// The batches on the OpenGL device: a screen quad in vertex colours, and an
// AuxBlendBatch quad blended over an AuxBatch quad by its vertex alpha.
TEST_F(OpenGlDeviceTest, BatchesDrawScreenQuadsAndBlendTheAuxBatch)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    // Offset 0 and scale 1 make the coordinates of the batch plain pixels.
    SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
    BeginScreenBatch(nullptr);
    // As in AddRect the corners lie half a pixel before the centres: -0.5 to 15.5 covers pixels 0
    // to 15, so (15, 15) is the last green one.
    const uint16_t a = AddScreenVertexRaw(-0.5f, -0.5f, 0, 0, 0xFF00FF00u);
    const uint16_t b = AddScreenVertexRaw(15.5f, -0.5f, 0, 0, 0xFF00FF00u);
    const uint16_t c = AddScreenVertexRaw(15.5f, 15.5f, 0, 0, 0xFF00FF00u);
    const uint16_t d = AddScreenVertexRaw(-0.5f, 15.5f, 0, 0, 0xFF00FF00u);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();

    // Identity transforms: x and y -0.5..0.5 are the middle of the screen.
    float identity[16];
    SetIdentityMatrix(identity);
    // The screen batch worked in pixels; the aux batches take world positions, so the matrices are
    // set to identity before their vertices are added.
    RenderDevice.Device->SetTransform(TransformProjection, identity);
    ResetViewMatrix();
    ResetWorldMatrix();
    SetRenderStateCached(RsCullMode, CullNone);
    BeginAuxBatch(nullptr, 0, 0);
    uint16_t v[4];
    const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    for (int i = 0; i < 4; ++i) {
        v[i] = AddAuxVertex(corners[i][0], corners[i][1], 0.5f, 0, 0, 0xFFFF0000u);
    }
    AddAuxQuad(v[0], v[1], v[2], v[3]);
    BeginAuxBlendBatch(nullptr, 4, 2);
    for (int i = 0; i < 4; ++i) {
        // At depth 0.4 the blue quad lies in front of the red one at 0.5, so it passes the depth
        // test. Its alpha of 0x80 sets the share of blue.
        v[i] = AddAuxBlendVertex(corners[i][0], corners[i][1], 0.4f, 0, 0, 0x800000FFu);
    }
    AddAuxBlendQuad(v[0], v[1], v[2], v[3]);
    // Both aux batches are drawn here. The red quad has to be on the screen before the blue one,
    // or there would be nothing for the blue one to blend with.
    FlushAuxBatches();
    SetRenderStateCached(RsCullMode, CullCcw);
    EndRenderScene();
    const Picture picture = Shot();
    EXPECT_EQ(picture.At(0, 0), 0x00FF00u);
    EXPECT_EQ(picture.At(15, 15), 0x00FF00u);
    // In 64 pixels the range -0.5 to 0.5 is pixels 16 to 47, so this point lies outside both the
    // green quad and the middle ones.
    EXPECT_EQ(picture.At(10, 20), 0x000000u);
    // Alpha 128 gives blue 128 / 255 of the mix and leaves red 127 / 255: 0x7F0080.
    EXPECT_TRUE(Near(picture.At(32, 32), 0x7F0080, 2)) << Hex(picture.At(32, 32));
    EXPECT_EQ(picture.At(60, 60), 0x000000u);
}

// The scissor rectangle limits draws, in the target's pixels with rows
// from the top; clears and the read-back ignore it, and it holds across a
// clear until turned off.
TEST_F(OpenGlDeviceTest, ScissorRectangleLimitsDrawsButNotClears)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    SetScreenTransform(0.0f, 0.0f, 1.0f, 1.0f);
    // Covers the whole 64 x 64 picture in one colour, so whatever is missing afterwards was cut by
    // the scissor rectangle.
    auto fill = [](uint32_t colour) {
        BeginScreenBatch(nullptr);
        const uint16_t a = AddScreenVertexRaw(-0.5f, -0.5f, 0, 0, colour);
        const uint16_t b = AddScreenVertexRaw(63.5f, -0.5f, 0, 0, colour);
        const uint16_t c = AddScreenVertexRaw(63.5f, 63.5f, 0, 0, colour);
        const uint16_t d = AddScreenVertexRaw(-0.5f, 63.5f, 0, 0, colour);
        AddScreenQuad(a, b, c, d);
        FlushScreenBatch();
    };
    // The sides are left 8, top 16, right 24 and bottom 40, with right and bottom outside: pixels
    // 8 to 23 by 16 to 39.
    const DeviceRect rect = {8, 16, 24, 40};
    ASSERT_EQ(RenderDevice.Device->SetScissorRect(&rect), DeviceOk);
    fill(0xFF00FF00u);
    struct Probe {
        int x, y;
        bool inside;
    };
    // Probes sit on both sides of each edge. If the rows were counted from the bottom, the
    // rectangle would cover rows 24 to 47 from the top, and (8, 16) and (10, 40) would both come
    // out wrong.
    const Probe probes[] = {{8, 16, true},   {23, 39, true},  {7, 20, false}, {24, 20, false},
                            {10, 15, false}, {10, 40, false}, {40, 10, false}, {10, 50, false}};
    Picture picture = Shot();
    for (const Probe &probe : probes)
        EXPECT_EQ(picture.At(probe.x, probe.y), probe.inside ? 0x00FF00u : 0x000000u) << probe.x << "," << probe.y;

    // The rectangle is still set here. The corners have to turn blue all the same, and the red
    // fill after it has to be cut exactly as the green one was.
    ClearFrame(0xFF0000FFu, ClearTarget);
    EXPECT_EQ(Shot().At(0, 0), 0x0000FFu);
    EXPECT_EQ(Shot().At(63, 63), 0x0000FFu);
    fill(0xFFFF0000u);
    picture = Shot();
    for (const Probe &probe : probes)
        EXPECT_EQ(picture.At(probe.x, probe.y), probe.inside ? 0xFF0000u : 0x0000FFu) << probe.x << "," << probe.y;

    // Null turns the limit off, after which a fill reaches the corners again.
    ASSERT_EQ(RenderDevice.Device->SetScissorRect(nullptr), DeviceOk);
    fill(0xFFFFFFFFu);
    EndRenderScene();
    picture = Shot();
    EXPECT_EQ(picture.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(picture.At(63, 63), 0xFFFFFFu);
    // The right side, 5, lies before the left one, 10, so the device has to refuse the rectangle.
    const DeviceRect backwards = {10, 10, 5, 20};
    EXPECT_NE(RenderDevice.Device->SetScissorRect(&backwards), DeviceOk);
}

// Viewports and copies name the back buffer's pixels from the top-left,
// whichever order the device keeps its rows in: a clear in a viewport, a
// copy from the back buffer into a texture and one back again to another
// place land where those numbers say.
TEST_F(OpenGlDeviceTest, ViewportClearsAndCopiesKeepTheBackBuffersTopLeftPixels)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 48, 0xFF202020u));
    // Position and size, not corners: the clear covers x 8 to 23 and y 4 to 11. The full viewport
    // is set again right after it.
    SetViewportRect(8, 4, 16, 8);
    ClearFrame(0xFFFF0000u, ClearTarget);
    SetViewportRect(0, 0, 64, 48);
    TextureRecord *target = nullptr;
    ASSERT_EQ(CreateTexture("copy", 32, 32, RenderFormatX8R8G8B8, &target, 1, 1, 1, 0), 0);
    ASSERT_NE(target, nullptr);
    GraphicsDevice *device = RenderDevice.Device;
    const uint32_t texture = device->TextureSurface(target->texture, 0);
    ASSERT_NE(texture, 0u);
    // The red block's top-left corner with two grey columns and rows.
    ASSERT_EQ(device->CopyRect(RenderDevice.BackBufferSurface, DeviceRect{6, 2, 14, 8}, texture, 0, 0), DeviceOk);
    // The same 8 x 6 pixels land at (40, 30), which puts the red at 40 + 2 = 42 to 47 and 30 + 2 =
    // 32 to 35. A copy turned upside down would move the grey rows to the bottom edge and miss
    // these probes.
    ASSERT_EQ(device->CopyRect(texture, DeviceRect{0, 0, 8, 6}, RenderDevice.BackBufferSurface, 40, 30), DeviceOk);
    EndRenderScene();
    const Picture picture = Shot();
    struct Probe {
        int x, y;
        bool red;
    };
    const Probe probes[] = {{8, 4, true},   {23, 11, true},  {7, 4, false},  {8, 3, false},   {24, 11, false},
                            {23, 12, false}, {42, 32, true},  {47, 35, true}, {41, 32, false}, {42, 31, false},
                            {48, 35, false}, {47, 36, false}, {40, 30, false}};
    for (const Probe &probe : probes) {
        EXPECT_EQ(picture.At(probe.x, probe.y), probe.red ? 0xFF0000u : 0x202020u) << probe.x << "," << probe.y;
    }
    // The surface belongs to a level of the texture, so it is released before the texture is
    // deleted.
    device->ReleaseSurface(texture);
    DeleteTexture(target);
}

// A screen-batch quad with a 4 x 4 A1R5G5B5 texture whose material tests
// alpha: opaque texels show, cut-out ones leave the background.
TEST_F(OpenGlDeviceTest, ScreenBatchMaterialCutsOutTransparentTexels)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000080u));
    TextureRecord *record = nullptr;
    ASSERT_EQ(CreateTexture("cutout", 4, 4, RenderFormatA1R5G5B5, &record, 0, 0, 1, 0), 0);
    // The reference is set on the texture record before the material is fetched from it, so that
    // the batch draws with an alpha test.
    record->alphaReference = 128;
    DeviceLockedRect locked{};
    ASSERT_EQ(RenderDevice.Device->LockTexture(record->texture, 0, nullptr, 0, &locked), DeviceOk);
    for (int y = 0; y < 4; ++y) {
        // Rows are found through the pitch the lock gives, which may be larger than the 8 bytes of
        // four texels.
        uint16_t *row = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(locked.bits) + y * locked.pitch);
        for (int x = 0; x < 4; ++x) {
            // 0xFFE0 has the alpha bit, red and green full: opaque yellow. 0x7C00 is red without
            // the alpha bit, so a cut-out that failed would show as red and not as the blue
            // background.
            row[x] = (x + y) % 2 == 0 ? 0xFFE0 : 0x7C00;  // opaque yellow, transparent red
        }
    }
    RenderDevice.Device->UnlockTexture(record->texture, 0);
    Material *material = GetMaterial(record, 0, 0, 1, 0, nullptr);
    // Point filtering keeps the texels apart. The quad is 32 pixels wide for 4 texels, so a texel
    // covers 8 x 8 pixels and the probes at 4 and 12 lie in the middle of texels 0 and 1.
    SetTextureStageStateCached(0, TssMinFilter, TexfPoint);
    SetTextureStageStateCached(0, TssMagFilter, TexfPoint);
    SetTextureStageStateCached(0, TssMipFilter, TexfNone);
    BeginScreenBatch(material);
    const uint16_t a = AddScreenVertexRaw(-0.5f, -0.5f, 0, 0, 0xFFFFFFFFu);
    const uint16_t b = AddScreenVertexRaw(31.5f, -0.5f, 1, 0, 0xFFFFFFFFu);
    const uint16_t c = AddScreenVertexRaw(31.5f, 31.5f, 1, 1, 0xFFFFFFFFu);
    const uint16_t d = AddScreenVertexRaw(-0.5f, 31.5f, 0, 1, 0xFFFFFFFFu);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
    EndRenderScene();
    const Picture picture = Shot();
    EXPECT_EQ(picture.At(4, 4), 0xFFFF00u);    // texel (0, 0): opaque
    EXPECT_EQ(picture.At(12, 4), 0x000080u);   // texel (1, 0): cut out
    EXPECT_EQ(picture.At(12, 12), 0xFFFF00u);  // texel (1, 1)
    EXPECT_EQ(picture.At(40, 40), 0x000080u);  // outside
}

// Draws the material's whole texture over the 64 x 64 drawing area with
// point filtering.
void DrawTextureQuad(Material *material)
{
    // The filters are set before the batch is begun and stay set afterwards. The corners from -0.5
    // to 63.5 with texture coordinates 0 to 1 spread the texture over the whole window, whatever
    // its own size.
    SetTextureStageStateCached(0, TssMinFilter, TexfPoint);
    SetTextureStageStateCached(0, TssMagFilter, TexfPoint);
    SetTextureStageStateCached(0, TssMipFilter, TexfNone);
    BeginScreenBatch(material);
    const uint16_t a = AddScreenVertexRaw(-0.5f, -0.5f, 0, 0, 0xFFFFFFFFu);
    const uint16_t b = AddScreenVertexRaw(63.5f, -0.5f, 1, 0, 0xFFFFFFFFu);
    const uint16_t c = AddScreenVertexRaw(63.5f, 63.5f, 1, 1, 0xFFFFFFFFu);
    const uint16_t d = AddScreenVertexRaw(-0.5f, 63.5f, 0, 1, 0xFFFFFFFFu);
    AddScreenQuad(a, b, c, d);
    FlushScreenBatch();
}

// The mirror target after the standard set is loaded reads opaque black; a
// plate group's opaque texture shows its dark lettering inside the band of
// its text and the white plate around it.
TEST_F(OpenGlDeviceTest, MirrorTargetIsClearedBlackAndPlateLetteringIsDarkInItsBand)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF0000C0u));
    // Loading the standard textures and updating the plates happen outside a scene; one is begun
    // again for each quad below.
    EndRenderScene();
    ASSERT_EQ(LoadStandardTextures(), 1);
    ASSERT_NE(StandardMaterials.mirror, nullptr);
    // Stands in for a font: a glyph is 5 wide and drawn as a filled box in the given pixel value.
    // Lettering is therefore a solid dark area, and a probe in it cannot fall between the strokes
    // of a letter.
    PlateGlyphSource source{};
    source.width = [](uint8_t) { return 5.0f; };
    source.draw = [](uint8_t, float left, float top, float width, float height, uint32_t pixel) {
        FillRasterRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + width),
                       static_cast<int>(top + height), pixel);
    };
    SetPlateGlyphSource(source);
    const char text[8] = {'A', 'B', 0};
    // The first plate gets index 0, which puts it in band 0 of group 0, where the probes look. Its
    // pixels are drawn by UpdatePlateTextures, so that call has to come before the material is
    // used.
    ASSERT_EQ(GetNumberPlate(text), 0);
    UpdatePlateTextures();
    ASSERT_NE(PlateGroups[0].opaqueMaterial, nullptr);

    BeginRenderScene();
    DrawTextureQuad(GetMaterial(StandardMaterials.mirror->texture, 0, 0, 1, 0, nullptr));
    EndRenderScene();
    // The frame was cleared to blue, so black shows that the mirror texture itself was drawn and
    // holds cleared pixels.
    EXPECT_EQ(PixelAt(10, 10), 0xFF000000u);  // opaque black
    EXPECT_EQ(PixelAt(50, 50), 0xFF000000u);

    BeginRenderScene();
    DrawTextureQuad(GetMaterial(PlateGroups[0].opaqueMaterial->texture, 0, 0, 1, 0, nullptr));
    EndRenderScene();
    // Band 0 is rows 0..15 of 64; the two glyphs are centred.
    EXPECT_LT(PixelAt(32, 8) & 0xFF, 40u);
    EXPECT_GT(PixelAt(2, 8) & 0xFF, 215u);
    // Band 3 holds no text: white.
    EXPECT_GT(PixelAt(32, 56) & 0xFF, 215u);
    // The glyph source, the plate textures and the plate table are globals, so they are emptied
    // for the tests that follow.
    SetPlateGlyphSource(PlateGlyphSource{});
    ReleasePlateTextures();
    ResetNumberPlates();
}

// A world-batch quad across the fog range: its colour at the near end, the
// fog colour at the far end, linear between.
TEST_F(OpenGlDeviceTest, WorldBatchFogGoesLinearlyToTheFogColour)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity matrices make the vertex z the depth that fog is reckoned from, so the fog share
    // can be worked out from the pixel column.
    RenderDevice.Device->SetTransform(TransformWorld, identity);
    RenderDevice.Device->SetTransform(TransformView, identity);
    RenderDevice.Device->SetTransform(TransformProjection, identity);
    SetFogRange(0x0000FF, 0.0f, 1.0f);
    EnableFog(1);
    ApplyFogMode(1);
    // Set after ApplyFogMode, so that the draw uses a linear ramp whatever mode that call chose.
    SetRenderStateCached(RsFogTableMode, FogLinear);
    SetRenderStateCached(RsCullMode, CullNone);
    // Depth 0 at the left edge, 1 at the right: the eye depth is z.
    BeginWorldBatch(nullptr, 0, 0);
    const uint16_t a = AddWorldVertex(-1.0f, 1.0f, 0.0f, 0, 0, 0xFFFF0000u);
    const uint16_t b = AddWorldVertex(1.0f, 1.0f, 0.999f, 0, 0, 0xFFFF0000u);
    const uint16_t c = AddWorldVertex(1.0f, -1.0f, 0.999f, 0, 0, 0xFFFF0000u);
    const uint16_t d = AddWorldVertex(-1.0f, -1.0f, 0.0f, 0, 0, 0xFFFF0000u);
    AddWorldQuad(a, b, c, d);
    FlushWorldBatch();
    EnableFog(0);
    SetRenderStateCached(RsCullMode, CullCcw);
    EndRenderScene();
    const Picture picture = Shot();
    // Starts above the largest possible red, so the first comparison passes; from then on red has
    // to fall from probe to probe.
    int previousRed = 256;
    for (int x = 0; x < 64; x += 8) {
        const uint32_t p = picture.At(x, 32);
        // Column x has its centre at (x + 0.5) / 64 of the way. At x = 0 the quad keeps 0.992 of
        // its colour, red 253; at x = 56 it keeps 0.117, red 30 and blue 225. The margin of 3 also
        // takes in that the far edge lies at 0.999 and not at 1.
        const float f = 1.0f - (static_cast<float>(x) + 0.5f) / 64.0f;  // the share of the quad's colour
        EXPECT_NEAR(Red(p), 255.0f * f, 3.0f) << x;
        EXPECT_NEAR(Blue(p), 255.0f * (1.0f - f), 3.0f) << x;
        EXPECT_LT(Red(p), previousRed);
        previousRed = Red(p);
    }
}

}  // namespace

namespace {

// A 16 x 16 .raw picture of each alpha kind, loaded through the texture
// files and drawn 1:1 blended over black: the left half colour (200, 100,
// 50), the right half (40, 180, 220); the top half alpha 255, the bottom
// half 96. Each quadrant shows its colour times its alpha as the texture
// format keeps them, uncompressed and compressed (DXT1 with its cut-out
// texels, DXT3 with 4-bit alpha) through the texture cache.
TEST_F(OpenGlDeviceTest, RawTexturesOfEachAlphaKindShowTheirColoursAndAlpha)
{
    // Each picture is written as raw files, loaded by LoadTextureFile, drawn over black and
    // compared with a value worked out from what its format can store. The two passes over the
    // kinds differ in CompressTextures and DxtSupported, both globals that are set back at the
    // end.
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    constexpr int Side = 16;
    const uint8_t colours[2][3] = {{200, 100, 50}, {40, 180, 220}};
    const uint8_t alphas[2] = {255, 96};
    std::vector<uint8_t> rgb(Side * Side * 3);
    std::vector<uint8_t> alpha(Side * Side);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const size_t i = static_cast<size_t>(y * Side + x);
            // x * 2 / Side is 0 for columns 0 to 7 and 1 for 8 to 15; the alpha line does the same
            // with the rows, which gives four flat quadrants.
            std::memcpy(&rgb[i * 3], colours[x * 2 / Side], 3);
            alpha[i] = alphas[y * 2 / Side];
        }
    }
    PlatformMakeDirectory("pic");
    struct Kind {
        const char *suffix;
        int kind;
    };
    // The suffix follows the picture's name in the name of its alpha file. An empty suffix means
    // there is no alpha file, and the colour file itself is then loaded.
    const Kind kinds[] = {{"", AlphaKindNone},
                          {"ATEST.raw", AlphaKindTest},
                          {"ALPHA.raw", AlphaKindHalf},
                          {"ALP24.raw", AlphaKindFull},
                          {"AONLY.raw", AlphaKindOnly}};
    // A channel as n bits keep it.
    const auto bits = [](int value, int n) { return (value >> (8 - n)) * 255 / ((1 << n) - 1); };
    const bool dxt = RenderDevice.DeviceCaps.dxt1Textures != 0;
    PlatformMakeDirectory("data");
    PlatformMakeDirectory("data\\dds");
    const int savedDxt = DxtSupported;
    for (const int compressed : {0, 1}) {
        // Without DXT textures on this device the compressed pass has nothing to draw with and is
        // left out.
        if (compressed && !dxt) {
            continue;
        }
        CompressTextures = compressed;
        DxtSupported = compressed;
        for (const Kind &k : kinds) {
            // The kind and a letter for the pass go into the name, so no pass can be given a
            // texture or a cached file made by another.
            const std::string name = "k" + std::to_string(k.kind) + (compressed ? "c" : "u");
            const std::string colourPath = "pic/" + name + ".raw";
            WriteFileBytes(colourPath, rgb);
            std::string path = colourPath;
            if (k.suffix[0] != 0) {
                // The loader is handed the path of the alpha file; the colours are in the .raw
                // file of the same name written just before.
                path = "pic/" + name + k.suffix;
                WriteFileBytes(path, alpha);
            }
            TextureRecord *record = nullptr;
            ASSERT_EQ(LoadTextureFile(path.c_str(), &record, name.c_str(), 0, 0), 0) << name;
            EXPECT_EQ(record->format, compressed ? GetDxtFormatForAlphaKind(k.kind) : GetFormatForAlphaKind(k.kind))
                << name;
            ClearFrame(0xFF000000u, ClearTarget);
            UseTexture(record->texture);
            SetRenderStateCached(RsAlphaBlendEnable, 1);
            SetRenderStateCached(RsSrcBlend, BlendSrcAlpha);
            SetRenderStateCached(RsDestBlend, BlendInvSrcAlpha);
            std::vector<ScreenVertex> quad;
            AddRect(quad, 0, 0, Side, Side, 0xFFFFFFFFu);
            DrawTriangles(quad, ScreenFvf);
            SetRenderStateCached(RsAlphaBlendEnable, 0);
            const Picture picture = Shot();
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                const int column = quadrant % 2;
                const int row = quadrant / 2;
                // What the format keeps: channel bits and alpha steps.
                int r = colours[column][0];
                int g = colours[column][1];
                int b = colours[column][2];
                int a = alphas[row];
                // These two kinds keep graded alpha when compressed, in the 4 bits of DXT3; the
                // others get one bit or none.
                const bool dxt3 = k.kind == AlphaKindHalf || k.kind == AlphaKindFull;
                if (compressed) {
                    // The encoder fits solid blocks closer than the 16-bit
                    // end points alone: colours within the tolerance below.
                    a = dxt3 ? bits(a, 4) : (k.kind == AlphaKindNone || a >= 128 ? 255 : 0);
                } else if (k.kind == AlphaKindNone) {
                    r = bits(r, 5);
                    g = bits(g, 6);
                    b = bits(b, 5);
                    a = 255;
                } else if (k.kind == AlphaKindTest) {
                    r = bits(r, 5);
                    g = bits(g, 5);
                    b = bits(b, 5);
                    a = a >= 128 ? 255 : 0;
                } else if (k.kind == AlphaKindHalf || k.kind == AlphaKindOnly) {
                    r = bits(r, 4);
                    g = bits(g, 4);
                    b = bits(b, 4);
                    a = bits(a, 4);
                }
                // This kind carries alpha and no colour, so its quadrants are white scaled by
                // alpha, whatever the colour file holds.
                if (k.kind == AlphaKindOnly) {
                    r = g = b = 255;
                }
                // Over black the blend leaves colour times alpha. Adding 127 before the division
                // rounds to the nearest value: 200 at alpha 96 is (19200 + 127) / 255 = 75.
                const uint32_t want = static_cast<uint32_t>((r * a + 127) / 255) << 16 |
                                      static_cast<uint32_t>((g * a + 127) / 255) << 8 |
                                      static_cast<uint32_t>((b * a + 127) / 255);
                // Every pixel of the quadrant.
                for (int y = row * Side / 2; y < (row + 1) * Side / 2; ++y) {
                    for (int x = column * Side / 2; x < (column + 1) * Side / 2; ++x) {
                        // The wider margin is for the compressed pass, whose block end points have
                        // 16 bits. ASSERT ends the test at the first wrong pixel instead of
                        // reporting 64 of them.
                        ASSERT_TRUE(Near(picture.At(x, y), want, compressed ? 8 : 3))
                            << name << " quadrant " << quadrant << " at " << x << "," << y << ": "
                            << Hex(picture.At(x, y)) << ", want " << Hex(want);
                    }
                }
            }
            // Two columns to the right of the quad nothing was drawn, so the clear has to show.
            EXPECT_EQ(picture.At(Side + 2, 2), 0x000000u) << name;
            DeleteTexture(record);
        }
    }
    CompressTextures = 1;
    DxtSupported = savedDxt;
}

}  // namespace

namespace {

// A BMP picture (left half red, right half blue) drawn 1:1 as R5G6B5 and as
// DXT1, then as the DDS file a pending encoded copy of it was saved to.
TEST_F(OpenGlDeviceTest, BmpAndDdsPicturesShowTheirColours)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    constexpr int Side = 8;
    std::vector<uint8_t> bgra(Side * Side * 4, 0);
    for (int i = 0; i < Side * Side; ++i) {
        const bool left = i % Side < Side / 2;
        // Gives 0xD23C1E on the left and 0x143CDC on the right, the two values wanted at the end.
        // The halves differ in red and blue, so swapped channels would be noticed.
        bgra[static_cast<size_t>(i * 4)] = left ? 30 : 220;      // blue
        bgra[static_cast<size_t>(i * 4 + 1)] = 60;               // green
        bgra[static_cast<size_t>(i * 4 + 2)] = left ? 210 : 20;  // red
        bgra[static_cast<size_t>(i * 4 + 3)] = 255;
    }
    ASSERT_TRUE(WriteBmpFile("picture.bmp", bgra.data(), Side, Side));
    const bool dxt = RenderDevice.DeviceCaps.dxt1Textures != 0;
    // The whole BMP file as bytes, which serves as the encoded picture for the pending case. It
    // has to stay alive while PendingEncodedBytes points into it.
    const std::vector<uint8_t> encoded = ReadFileBytes("picture.bmp");
    struct Case {
        const char *path;
        int compress;
        bool pending;
    };
    // The order counts: the third case hands over the encoded picture and leaves saved.dds behind,
    // and the fourth reads that file with nothing pending.
    const Case cases[] = {{"picture.bmp", 0, false}, {"picture.bmp", 1, false}, {"saved.dds", 1, true},
                          {"saved.dds", 0, false}};
    int index = 0;
    for (const Case &c : cases) {
        if (c.compress && !dxt) {
            continue;
        }
        CompressTextures = c.compress;
        if (c.pending) {
            PendingEncodedBytes = encoded.data();
            PendingEncodedSize = static_cast<int>(encoded.size());
        }
        // A new name for each load, so that a case cannot be given the texture of an earlier one.
        const std::string name = "picture" + std::to_string(index++);
        TextureRecord *record = nullptr;
        const int result = LoadTextureFile(c.path, &record, name.c_str(), 0, 0);
        // Cleared straight after the load, before any check can leave the loop, so that the next
        // load does not take its pixels from this buffer.
        PendingEncodedBytes = nullptr;
        PendingEncodedSize = 0;
        // The case that writes saved.dds is skipped without DXT textures, so the one that reads it
        // has no file to find and its result is not looked at.
        if (!dxt && std::strstr(c.path, ".dds") != nullptr) {
            continue;  // no saved file to read without DXT textures
        }
        ASSERT_EQ(result, 0) << c.path;
        ClearFrame(0xFF000000u, ClearTarget);
        UseTexture(record->texture);
        std::vector<ScreenVertex> quad;
        AddRect(quad, 0, 0, Side, Side, 0xFFFFFFFFu);
        DrawTriangles(quad, ScreenFvf);
        const Picture picture = Shot();
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const uint32_t want = x < Side / 2 ? 0xD23C1Eu : 0x143CDCu;
                // Five bits turn blue 30 into 3 * 255 / 31 = 24, six away from the original, so a
                // margin of 8 covers the 16-bit format as well as the DXT end points.
                ASSERT_TRUE(Near(picture.At(x, y), want, 8))
                    << c.path << " " << c.compress << " at " << x << "," << y << ": " << Hex(picture.At(x, y));
            }
        }
        DeleteTexture(record);
    }
    CompressTextures = 1;
}

}  // namespace

// --- Render objects through vertex programs ------------------------------------------------------

namespace {

// A render object of one part of the vertex kind: a square over x, y in
// -1..1 at z 0.5 (two triangles), every corner with the same normal and
// colours, so that each program gives one flat colour.
RenderObject *FlatSquare(const char *name, uint32_t vertexKind)
{
    // The steps have to keep this order: the part gets its material and vertex kind, ClearParts
    // starts an item, vertices and triangles are added, FinishParts closes the item and Build
    // makes it drawable. The object is not deleted by the caller; DeleteAllRenderObjects removes
    // it at the end of a test.
    RenderObject *object = CreateRenderObject(name);
    object->InitParts(1, 1);
    object->SetPartMaterial(0, nullptr, vertexKind);
    object->ClearParts();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &corner : corners) {
        PartVertex v{};
        v.x = corner[0];
        v.y = corner[1];
        v.z = 0.5f;
        v.nx = 0.0f;
        v.ny = 0.6f;
        v.nz = 0.8f;
        v.u = 0.25f;
        v.v = 0.5f;
        v.diffuse = 0xFF8040C0u;
        v.specular = 0xFF302010u;
        object->parts[0].AddVertex(v);
    }
    // Both triangles share the diagonal from corner 0 to corner 2, so the centre of the square
    // lies on an edge they have in common and takes its value from these two corners.
    object->parts[0].AddTriangle(0, 1, 2);
    object->parts[0].AddTriangle(0, 2, 3);
    object->FinishParts();
    object->Build(0);
    return object;
}

// The program's inputs for the corners of FlatSquare.
uint32_t FlatSquareInputs(uint32_t vertexKind, float inputs[16][4])
{
    // The numbers repeat what FlatSquare stores in its vertices, so the two have to be changed
    // together. The position is a placeholder: the caller overwrites x and y for each corner it
    // runs.
    const uint32_t fvf = GetFvfForVertexKind(vertexKind);
    const float values[5][4] = {
        {0.0f, 0.0f, 0.5f, 1.0f},                                      // v0 (at the centre)
        {0.0f, 0.6f, 0.8f, 1.0f},                                      // v3
        {0x80 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f, 1.0f},           // v5
        {0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1.0f},           // v6
        {0.25f, 0.5f, 0.0f, 1.0f},                                     // v8
    };
    // Row i of the values goes into input register registers[i]. The other registers keep the
    // zeros the caller gave them.
    const int registers[5] = {0, 3, 5, 6, 8};
    const bool present[5] = {true, (fvf & FvfNormal) != 0, (fvf & FvfDiffuse) != 0, (fvf & FvfSpecular) != 0,
                             (fvf & FvfTexCountMask) != 0};
    uint32_t mask = 0;
    for (int i = 0; i < 5; ++i) {
        std::memcpy(inputs[registers[i]], values[i], sizeof values[i]);
        // A register counts as present if the vertex format has that member. With a normal,
        // diffuse and texture coordinates but no specular the mask is 1 + 8 + 32 + 256 = 297.
        if (present[i]) {
            mask |= 1u << registers[i];
        }
    }
    return mask;
}

// c0..c3 (and c80..c83) place the square into a cell of the screen.
void PlaceInCell(int column, int row, int columns, int rows)
{
    float m[16];
    SetIdentityMatrix(m);
    // A cell is 2 / columns wide in clip space and the square 1.6 / columns, so a border of a
    // tenth of the cell stays free on either side and neighbours do not touch.
    m[0] = 0.8f / static_cast<float>(columns);
    m[5] = 0.8f / static_cast<float>(rows);
    // Moves the square to the centre of its cell: of 17 columns, column 0 is centred at -1 + 1 /
    // 17 = -0.941. The row is subtracted from the top because y points up in clip space.
    m[12] = -1.0f + (static_cast<float>(column) + 0.5f) * 2.0f / static_cast<float>(columns);
    m[13] = 1.0f - (static_cast<float>(row) + 0.5f) * 2.0f / static_cast<float>(rows);
    // Programs multiply the position by one constant register per output component, so the matrix
    // goes in transposed. The copy at c80 puts programs that take their position from there into
    // the same cell.
    TransposeMatrix(m, m);
    SetVertexConstants(0, m, 4);
    SetVertexConstants(80, m, 4);
}

}  // namespace

// Each of the 17 kinds in its 4 variants, with fog off and on, draws the
// colour (and fog) that the CPU interpreter computes for its vertices.
TEST_F(OpenGlDeviceTest, EveryProgramDrawsTheColourTheInterpreterComputes)
{
    constexpr int Columns = ShaderKindCount;
    constexpr int Rows = 8;  // variant x 2 + fog
    constexpr int Cell = 8;
    // 17 columns of 8 pixels by 8 rows of 8 pixels, 136 x 64. The kind picks the column; the
    // variant and the fog setting pick the row.
    ASSERT_NO_FATAL_FAILURE(Open(Columns * Cell, Rows * Cell, 0xFF000000u));
    const uint32_t fogColour = 0x2040FF;
    VertexConstantSource light;
    const float sun[4] = {0.7f, 0.6f, 0.5f, 0.0f};
    const float sky[4] = {0.6f, 0.7f, 0.8f, 1.0f};
    std::memcpy(light.sunColour, sun, sizeof sun);
    std::memcpy(light.skyColour, sky, sizeof sky);
    light.groundFactors[0] = light.groundFactors[1] = light.groundFactors[2] = 0.5f;
    // With the normal (0, 0.6, 0.8) of FlatSquare this gives a dot product of 0.64, so the sun
    // term is neither zero nor at its limit and an error in it shows.
    light.sunDirection[0] = 0.6f;
    light.sunDirection[2] = 0.8f;
    UseVertexConstantSource(&light);
    const float extra[][4] = {
        {0.0f, 0.0f, -5.0f, 1.0f},                                            // c30 eye
        {0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 0.5f, 0}, {0, 0, 0, 1},  // c31..c34
        {1, 1, 1, 1},                                                         // c35
        {0.3f, 0.5f, 0.7f, 0.8f},                                             // c36
    };
    // Seven registers in a row, c30 to c36, one for each line of the array.
    SetVertexConstants(30, extra[0], 7);
    // One square for each of the three vertex kinds that the choice in the loop tells apart: 1, 4
    // and anything else, which is taken as 10.
    RenderObject *squares[3] = {FlatSquare("k1", 1), FlatSquare("k4", 4), FlatSquare("k10", 10)};
    // A bit mask of items, lowest bit first: item 0 alone is drawn.
    const uint32_t bits[2] = {1, 0};
    SetRenderStateCached(RsCullMode, CullNone);
    // The picture should hold the diffuse output of the program and the fog, nothing else, so the
    // colour sum is off and the single active stage passes the diffuse colour through.
    SetRenderStateCached(RsSpecularEnable, 0);
    SetStageTexture(0, nullptr);
    SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
    SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
    SetTextureStageStateCached(1, TssColorOp, TopDisable);

    float expected[Rows][Columns][3] = {};
    for (int fog = 0; fog < 2; ++fog) {
        // The fog setting is built into the programs: a release takes it in.
        ReleaseVertexShaders();
        RenderDevice.FogEnabled = fog;
        EnableFog(fog);
        SetFogRange(fogColour, 0.0f, 1.0f);
        ApplyFogMode(1);
        for (int kind = 0; kind < Columns; ++kind) {
            for (int variant = 0; variant < 4; ++variant) {
                const int row = variant * 2 + fog;
                // A variant is two bits: the low one goes into the choice of vertex kind and is
                // the second argument of GetVertexShaderProgram, the high one is the third.
                const uint32_t vertexKind = ShaderVertexKind(kind, variant & 1);
                RenderObject *square = squares[vertexKind == 1 ? 0 : vertexKind == 4 ? 1 : 2];
                // Nothing else here selects a program, so besides returning the handle this call
                // has to leave the program in use for the draw below.
                ASSERT_GE(GetVertexShaderProgram(kind, variant & 1, variant >> 1), FirstShaderHandle);
                PlaceInCell(kind, row, Columns, Rows);
                // The program and the cell's constants were set through caches and have to reach
                // the device before the part is drawn.
                FlushStateCache();
                square->parts[0].DrawItems(bits, 0, 0, 0);

                // The cell's centre lies on the diagonal of corners 0 and 2:
                // it gets the mean of their outputs.
                float inputs[16][4] = {};
                const uint32_t mask = FlatSquareInputs(vertexKind, inputs);
                float constants[96][4];
                // Reads back the 96 constants after the cell has been placed, so the interpreter
                // works with the very values the draw used.
                for (int r = 0; r < 96; ++r) {
                    std::memcpy(constants[r], GetVertexConstant(r), sizeof constants[r]);
                }
                std::vector<uint32_t> code;
                // The interpreter's code is assembled from the source for the same kind, variant
                // and fog setting, so both sides run the same program.
                ASSERT_EQ(AssembleVertexProgram(ComposeVertexShaderSource(kind, variant, fog).c_str(), &code), 0u);
                float diffuse[3] = {};
                float factor = 0.0f;
                for (const float corner : {-1.0f, 1.0f}) {
                    // x = y = -1 is corner 0 and x = y = 1 is corner 2. Each contributes half of
                    // its output to the sum.
                    inputs[0][0] = inputs[0][1] = corner;
                    VertexProgramOutput out{};
                    RunVertexProgram(code.data(), inputs, mask, constants, &out);
                    for (int c = 0; c < 3; ++c) {
                        diffuse[c] += out.diffuse[c] / 2.0f;
                    }
                    factor += out.fog / 2.0f;
                }
                const float fogRgb[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0xFF / 255.0f};
                for (int c = 0; c < 3; ++c) {
                    // A fog factor of 1 keeps the diffuse colour and 0 gives the fog colour; in
                    // the rows without fog the factor is not used.
                    expected[row][kind][c] = fog ? fogRgb[c] + (diffuse[c] - fogRgb[c]) * factor : diffuse[c];
                }
            }
        }
    }
    EnableFog(0);
    RenderDevice.FogEnabled = 0;
    // One screenshot serves the whole grid; a shot per cell would mean 136 of them.
    const Picture picture = Shot();
    ASSERT_EQ(picture.width, Columns * Cell);
    for (int row = 0; row < Rows; ++row) {
        for (int kind = 0; kind < Columns; ++kind) {
            const uint32_t got = picture.At(kind * Cell + Cell / 2, row * Cell + Cell / 2);
            uint32_t want = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = std::fmin(std::fmax(expected[row][kind][c], 0.0f), 1.0f);
                // Shifts the channels in from red to blue, after limiting them to 0..1 as the back
                // buffer does, which gives 0xRRGGBB.
                want = want << 8 | static_cast<uint32_t>(std::lround(v * 255.0f));
            }
            EXPECT_TRUE(Near(got, want, 3)) << "kind " << kind << " variant " << row / 2 << " fog " << row % 2
                                            << ": " << Hex(got) << " want " << Hex(want);
        }
    }
    DeleteAllRenderObjects();
}

// c0..c3 hold world x view x projection transposed: a program's m4x4 puts
// a triangle on the same pixels as the fixed pipeline.
TEST_F(OpenGlDeviceTest, KindZeroCoversThePixelsOfTheFixedPipeline)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    // An off-centre perspective, a view turned about the y axis and a moved world make a matrix
    // without convenient zeros, so a wrong order or a forgotten transpose would move the triangle.
    ASSERT_EQ(SetPerspective(1.0f, 0.5f, 100.0f, 0.05f, -0.03f), 0);
    float view[16];
    SetIdentityMatrix(view);
    view[0] = view[10] = 0.8f;
    view[2] = 0.6f;
    view[8] = -0.6f;
    SetViewMatrix(view);
    float world[16];
    SetIdentityMatrix(world);
    world[12] = 0.1f;
    world[13] = 0.2f;
    world[14] = 1.2f;
    SetWorldMatrix(world);
    // No lighting source is in use, so c0 to c3 have to follow from the matrices set above; the
    // test itself writes no constants.
    UseDefaultVertexConstants();
    RenderObject *object = CreateRenderObject("tri");
    object->InitParts(1, 1);
    object->SetPartMaterial(0, nullptr, 4);
    object->ClearParts();
    const float corners[3][3] = {{-0.61f, -0.43f, 0.2f}, {0.57f, -0.21f, -0.3f}, {0.05f, 0.66f, 0.1f}};
    for (const auto &corner : corners) {
        PartVertex v{};
        v.x = corner[0];
        v.y = corner[1];
        v.z = corner[2];
        v.nz = -1.0f;
        v.diffuse = 0xFFFFFFFFu;
        object->parts[0].AddVertex(v);
    }
    object->parts[0].AddTriangle(0, 1, 2);
    object->FinishParts();
    object->Build(0);
    // The projection decides which way round the triangle appears, so culling is off for both
    // draws.
    SetRenderStateCached(RsCullMode, CullNone);
    SetStageTexture(0, nullptr);
    SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
    SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
    const uint32_t bits[2] = {1, 0};

    // The first draw goes through program 0. The second uses the same object and buffers but the
    // plain vertex format, which brings back the fixed pipeline.
    ASSERT_GE(GetVertexShaderProgram(0, 0, 0), FirstShaderHandle);
    FlushStateCache();
    object->parts[0].DrawItems(bits, 0, 0, 0);
    const Picture programmed = Shot();
    // Depth is cleared along with colour, so the second triangle is not tested against the depths
    // of the first.
    ClearFrame(0xFF000000u, ClearTarget | ClearZBuffer);
    SetVertexShaderCached(GetFvfForVertexKind(4));
    FlushStateCache();
    object->parts[0].DrawItems(bits, 0, 0, 0);
    const Picture fixed = Shot();
    ASSERT_EQ(programmed.pixels.size(), fixed.pixels.size());
    int covered = 0;
    int differing = 0;
    for (size_t i = 0; i < fixed.pixels.size(); ++i) {
        covered += fixed.pixels[i] != 0 ? 1 : 0;
        // Compares which pixels are covered, not their colours, since the two ways may light the
        // triangle differently.
        differing += (fixed.pixels[i] != 0) != (programmed.pixels[i] != 0) ? 1 : 0;
    }
    // Guards against two empty pictures, which would agree without proving anything.
    EXPECT_GT(covered, 200);
    EXPECT_EQ(differing, 0);
    // The matrices are shared state, so they are set back for later tests.
    ResetWorldMatrix();
    ResetViewMatrix();
    DeleteAllRenderObjects();
}

namespace {

// A 4 x 4 texture record of one colour (ARGB).
TextureRecord *SolidTexture(const char *name, uint32_t argb)
{
    TextureRecord *record = nullptr;
    // A texture that cannot be made gives null, which the tests check before they draw.
    if (CreateTexture(name, 4, 4, RenderFormatA8R8G8B8, &record, 0, 0, -1, 0) != 0 || record == nullptr) {
        return nullptr;
    }
    DeviceLockedRect locked{};
    if (RenderDevice.Device->LockTexture(record->texture, 0, nullptr, 0, &locked) == DeviceOk) {
        for (int y = 0; y < 4; ++y) {
            // Goes row by row through the pitch, so it also works if the device puts padding after
            // the 16 bytes of a row.
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.bits) + y * locked.pitch);
            for (int x = 0; x < 4; ++x) {
                row[x] = argb;
            }
        }
        RenderDevice.Device->UnlockTexture(record->texture, 0);
    }
    return record;
}

// A lighting source whose added-pass parts take a light texture.
struct LightMapSource : VertexConstantSource {
    // Points at a record that the source does not own; null means no light texture.
    TextureRecord *light = nullptr;
    TextureRecord *LightTexture() const override { return light; }
};

void AddSquare(RenderPart &part, float x0, float y0, float x1, float y1, uint32_t diffuse)
{
    // The corners run around the square, so the triangles 0-1-2 and 0-2-3 fill it. Texture
    // coordinates are 0.5 at each corner, which samples one point of a texture, and the normal (0,
    // 0.6, 0.8) has length 1.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &corner : corners) {
        PartVertex v{};
        v.x = corner[0];
        v.y = corner[1];
        v.z = 0.5f;
        v.nx = 0.0f;
        v.ny = 0.6f;
        v.nz = 0.8f;
        v.u = 0.5f;
        v.v = 0.5f;
        v.diffuse = diffuse;
        part.AddVertex(v);
    }
    part.AddTriangle(0, 1, 2);
    part.AddTriangle(0, 2, 3);
}

// One sample for each 4 x 4 block of the 64 x 64 picture, row by row from the top. The included
// text is just the list of values.
const uint32_t RenderObjectReference[16 * 16] = {
#include "render_object_reference.inc"
};

}  // namespace

// Four parts (textured, untextured, Modulate2x, added pass with a light
// texture) of four items, items 0, 1 and 3 marked (two runs): the picture
// matches its reference, item 2 stays background.
TEST_F(OpenGlDeviceTest, FourPartObjectMatchesItsReferencePicture)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    TextureRecord *paint = SolidTexture("paint", 0xFFC08040u);
    TextureRecord *light = SolidTexture("light", 0xFFA0C0E0u);
    ASSERT_NE(paint, nullptr);
    ASSERT_NE(light, nullptr);
    LightMapSource source;
    source.light = light;
    const float sun[4] = {0.7f, 0.6f, 0.5f, 0.0f};
    std::memcpy(source.sunColour, sun, sizeof sun);
    source.groundFactors[0] = source.groundFactors[1] = source.groundFactors[2] = 0.4f;
    source.sunDirection[1] = 0.6f;
    source.sunDirection[2] = 0.8f;
    UseVertexConstantSource(&source);
    float identity[16];
    SetIdentityMatrix(identity);
    // With the identity in c0 to c3 the vertex positions are clip coordinates, so the grid below
    // can be given directly in -1..1.
    SetVertexConstants(0, identity, 4);

    // One material per column of the picture: plain textured, untextured, doubled, and the one for
    // the added pass. The probes at the end rely on this order.
    Material *materials[4] = {
        GetMaterial(paint, 0, 0, 0, 0, nullptr),
        GetMaterial(nullptr, 0, 0, 0, 0, nullptr),
        GetMaterial(paint, 1, 0, 0, 0, nullptr),
        GetMaterial(paint, 0, 1, 0, 0, nullptr),
    };
    RenderObject *object = CreateRenderObject("four");
    object->InitParts(4, 4);
    for (int p = 0; p < 4; ++p) {
        object->SetPartMaterial(p, materials[p]);
    }
    // ClearParts and FinishParts enclose one item, which adds a square to each of the four parts.
    // The part gives the column and the item the row.
    for (int item = 0; item < 4; ++item) {
        object->ClearParts();
        for (int p = 0; p < 4; ++p) {
            // A column is 0.5 wide in clip space, 16 pixels, and the square leaves 0.05 free on
            // each side. Item 2 therefore lies in rows 32 to 47, the band that must stay black.
            const float x0 = -1.0f + 0.5f * static_cast<float>(p);
            const float y0 = 1.0f - 0.5f * static_cast<float>(item);
            AddSquare(object->parts[p], x0 + 0.05f, y0 - 0.45f, x0 + 0.45f, y0 - 0.05f, 0xFFB0B0B0u);
        }
        object->FinishParts();
    }
    object->Build(0);
    SetRenderStateCached(RsCullMode, CullNone);
    // Items 0 and 1 are neighbours and 3 stands alone, so the draw has to handle a run of two, a
    // gap and a run of one. The 0 is the number that DrawWithAddPass is given as well.
    for (int item : {0, 1, 3}) {
        object->SetPartVisible(item, 0);
    }
    object->DrawWithAddPass(0);
    EndRenderScene();
    const Picture picture = Shot();
    ASSERT_EQ(picture.width, 64);
    // Prints the samples in the form the reference table is written in, for making it anew after
    // an intended change of the picture. The comparison below still runs.
    if (std::getenv("KZV_PRINT_RENDER_OBJECT_REFERENCE") != nullptr) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                std::printf("0x%06X,%s", picture.At(x * 4 + 2, y * 4 + 2), x == 15 ? "\n" : " ");
            }
        }
    }
    int differing = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Sample x, y is read near the middle of its 4 x 4 block, away from block edges; the
            // printing above uses the same positions.
            const uint32_t got = picture.At(x * 4 + 2, y * 4 + 2);
            const uint32_t want = RenderObjectReference[y * 16 + x];
            if (!Near(got, want, 3)) {
                ++differing;
                ADD_FAILURE() << "at " << x * 4 + 2 << ", " << y * 4 + 2 << ": " << Hex(got) << " want " << Hex(want);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Item 2 (the third band) is not drawn; the doubled part is brighter
    // than the plain textured one.
    EXPECT_EQ(picture.At(8, 40), 0u);
    EXPECT_GT(Red(picture.At(40, 8)), Red(picture.At(8, 8)));
    EXPECT_NE(picture.At(56, 8), 0u);
    // The constant source is a local of this test, so the pointer to it is given up before it goes
    // out of scope.
    UseDefaultVertexConstants();
    DeleteAllRenderObjects();
}

// An untextured part with one projector: shadow texture x sun light +
// hemisphere light, in one pass.
TEST_F(OpenGlDeviceTest, OneProjectorOnAnUntexturedPartShadesTheSunLightOnly)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    TextureRecord *shadow = SolidTexture("shadow", 0xFF406080u);
    ASSERT_NE(shadow, nullptr);
    ShadowCasters[0].texture = shadow;
    // Every vertex projects to the middle of the shadow texture.
    std::memset(ShadowCasters[0].textureMatrix, 0, sizeof ShadowCasters[0].textureMatrix);
    ShadowCasters[0].textureMatrix[12] = 0.5f;
    ShadowCasters[0].textureMatrix[13] = 0.5f;
    ShadowCasters[0].textureMatrix[15] = 1.0f;
    // Caster 0 counts as active from here on. Both this number and the table are globals, so the
    // test sets them back at its end.
    ActiveShadowCasterCount = 1;
    VertexConstantSource source;
    const float sun[4] = {0.6f, 0.5f, 0.4f, 0.0f};
    std::memcpy(source.sunColour, sun, sizeof sun);
    source.groundFactors[0] = source.groundFactors[1] = source.groundFactors[2] = 0.5f;
    const float sky[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    std::memcpy(source.skyColour, sky, sizeof sky);
    source.sunDirection[1] = 0.6f;
    source.sunDirection[2] = 0.8f;
    UseVertexConstantSource(&source);
    float identity[16];
    SetIdentityMatrix(identity);
    SetVertexConstants(0, identity, 4);
    RenderObject *object = CreateRenderObject("shaded");
    object->InitParts(1, 1);
    object->SetPartMaterial(0, GetMaterial(nullptr, 0, 0, 0, 0, nullptr));
    object->ClearParts();
    AddSquare(object->parts[0], -0.5f, -0.5f, 0.5f, 0.5f, 0xFFC0C0C0u);
    object->FinishParts();
    object->Build(0);
    SetRenderStateCached(RsCullMode, CullNone);
    // The 1 here and in DrawMasked has to be the same number, so that the item is drawn from the
    // mask it was marked in.
    object->SetPartVisible(0, 1);
    object->DrawMasked(1);
    EndRenderScene();
    const Picture picture = Shot();
    // n = (0, 0.6, 0.8): n.sun = 1, n.up = 0.8.
    const float diffuse = 0xC0 / 255.0f;
    const float shadowRgb[3] = {0x40 / 255.0f, 0x60 / 255.0f, 0x80 / 255.0f};
    uint32_t want = 0;
    for (int c = 0; c < 3; ++c) {
        // The hemisphere light goes from the ground colour, for a normal facing down, to the sky
        // colour, for one facing up; 0.8 is the normal's share upwards. For red: ground 0.2, half
        // 0.1, so (0.2 + 0.1 + 0.08) * 0.753 = 0.286.
        const float ground = 0.5f * sky[c];
        const float half = (sky[c] - ground) / 2.0f;
        const float hemisphere = (ground + half + 0.8f * half) * diffuse;
        // The shadow texture scales the sun's part alone. For red: 0.251 * 0.6 * 0.753 + 0.286 =
        // 0.3995, which is 102 of 255.
        const float value = std::fmin(shadowRgb[c] * std::fmin(sun[c] * diffuse, 1.0f) + hemisphere, 1.0f);
        want = want << 8 | static_cast<uint32_t>(std::lround(value * 255.0f));
    }
    EXPECT_TRUE(Near(picture.At(32, 32), want, 3)) << Hex(picture.At(32, 32)) << " want " << Hex(want);
    ActiveShadowCasterCount = 0;
    ShadowCasters[0] = ShadowCaster{};
    UseDefaultVertexConstants();
    DeleteAllRenderObjects();
}

// After a forced lost device the programs are released before the Reset,
// made again on demand, and the object draws as before.
TEST_F(OpenGlDeviceTest, ProgramsAreMadeAgainAfterADeviceReset)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 64, 0xFF000000u));
    RenderObject *square = FlatSquare("square", 10);
    const uint32_t bits[2] = {1, 0};
    // Sets up everything the draw needs from the scene to the constants and states, so that it
    // gives the same result after a reset as before. It is called once on either side of the
    // reset.
    auto draw = [&] {
        BeginRenderScene();
        ClearFrame(0xFF000000u, ClearTarget | ClearZBuffer);
        float identity[16];
        SetIdentityMatrix(identity);
        SetVertexConstants(0, identity, 4);
        SetRenderStateCached(RsCullMode, CullNone);
        SetStageTexture(0, nullptr);
        SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
        SetTextureStageStateCached(0, TssColorArg1, TaDiffuse);
        EXPECT_GE(GetVertexShaderProgram(0, 1, 0), FirstShaderHandle);
        FlushStateCache();
        square->parts[0].DrawItems(bits, 0, 0, 0);
        EndRenderScene();
        return Shot().At(32, 32);
    };
    EXPECT_EQ(draw(), 0x8040C0u);  // pre-lit: the vertex colour
    // The device is made to report that it needs a reset. The first check returns false, and the
    // program's table entry is already 0 before the second check, so the release does not wait for
    // the reset to succeed.
    PlatformGlForceCooperativeLevel(DeviceNotReset);
    EXPECT_FALSE(CheckRenderDevice());
    PlatformGlForceCooperativeLevel(DeviceOk);
    EXPECT_EQ(ShaderTableEntry(0, 1), 0u);
    ASSERT_TRUE(CheckRenderDevice());
    EXPECT_EQ(draw(), 0x8040C0u);
    // Draw asked for the program again, which filled the table entry with a new handle.
    EXPECT_GE(ShaderTableEntry(0, 1), FirstShaderHandle);
    DeleteAllRenderObjects();
}

namespace {

// The device lets a texture's CPU copy go once it has handed the pixels to
// OpenGL; a later lock reads them back. Every level of every kind of
// texture must come back as the last unlock left it, also where a second
// lock writes only part of it.
TEST_F(OpenGlDeviceTest, ATextureLockedAgainHoldsWhatItsLastUnlockGaveIt)
{
    ASSERT_NO_FATAL_FAILURE(Open(32, 32, 0xFF000000u));
    DeviceCapsRecord caps{};
    ASSERT_TRUE(RenderDevice.Device->Caps(0, &caps));
    struct Case {
        uint32_t format;
        bool wanted;
    };
    const Case cases[] = {{RenderFormatA8R8G8B8, true},  {RenderFormatX1R5G5B5, true}, {RenderFormatR5G6B5, true},
                          {RenderFormatL8, true},        {RenderFormatDxt1, caps.dxt1Textures != 0},
                          {RenderFormatDxt3, caps.dxt3Textures != 0}};
    // Three levels of 16, 8 and 4 texels a side; the smallest is still one whole block in the DXT
    // formats.
    constexpr int Side = 16;
    constexpr int Levels = 3;
    for (const Case &c : cases) {
        if (!c.wanted) {
            continue;
        }
        SCOPED_TRACE(c.format);
        uint32_t texture = 0;
        ASSERT_EQ(RenderDevice.Device->CreateTexture(Side, Side, Levels, 0, c.format, PoolManaged, &texture),
                  DeviceOk);
        std::vector<std::vector<uint8_t>> expected(Levels);
        for (int level = 0; level < Levels; ++level) {
            const int side = Side >> level;
            const int bytes = FormatLevelBytes(c.format, side, side);
            expected[level].resize(static_cast<size_t>(bytes));
            for (int i = 0; i < bytes; ++i) {
                // A step of 37 is odd, so the bytes go through all 256 values before they repeat,
                // and the levels start at 5, 16 and 27. A mixed-up level or row would not compare
                // equal. In X1R5G5B5 the unused bit is set in places too and has to come back as
                // written.
                expected[level][static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + level * 11 + 5);
            }
            DeviceLockedRect locked{};
            ASSERT_EQ(RenderDevice.Device->LockTexture(texture, level, nullptr, 0, &locked), DeviceOk);
            std::memcpy(locked.bits, expected[level].data(), expected[level].size());
            ASSERT_EQ(RenderDevice.Device->UnlockTexture(texture, level), DeviceOk);
        }
        // Level 0 again: one row of texels (or of blocks) rewritten through
        // a rectangle that starts four texels down.
        const int pitch = FormatRowBytes(c.format, Side);
        DeviceLockedRect locked{};
        const DeviceRect rect = {0, 4, Side, 8};
        // The lock gives a pointer to the first texel of the rectangle but the pitch of the whole
        // level. Only the first row is written, so the remaining rows in the rectangle have to
        // keep what they held.
        ASSERT_EQ(RenderDevice.Device->LockTexture(texture, 0, &rect, 0, &locked), DeviceOk);
        ASSERT_EQ(locked.pitch, pitch);
        std::memset(locked.bits, 0xA5, static_cast<size_t>(pitch));
        // Four texels down is row 4 in a plain format, but block row 1 in DXT, where a pitch
        // covers four texel rows. In R5G6B5 the offset is 4 * 32 = 128 bytes, in DXT1 it is 1 *
        // 32.
        const bool blocks = c.format == RenderFormatDxt1 || c.format == RenderFormatDxt3;
        std::memset(expected[0].data() + static_cast<size_t>(blocks ? 1 : 4) * pitch, 0xA5, static_cast<size_t>(pitch));
        ASSERT_EQ(RenderDevice.Device->UnlockTexture(texture, 0), DeviceOk);
        // Reads the three levels again, also those the second write did not touch, to see that it
        // left them alone.
        for (int level = 0; level < Levels; ++level) {
            ASSERT_EQ(RenderDevice.Device->LockTexture(texture, level, nullptr, 0, &locked), DeviceOk);
            const uint8_t *bits = static_cast<const uint8_t *>(locked.bits);
            EXPECT_TRUE(std::equal(expected[level].begin(), expected[level].end(), bits)) << "level " << level;
            ASSERT_EQ(RenderDevice.Device->UnlockTexture(texture, level), DeviceOk);
        }
        // An unlock without a lock is refused, as before.
        EXPECT_EQ(RenderDevice.Device->UnlockTexture(texture, 1), DeviceInvalidCall);
        RenderDevice.Device->ReleaseTexture(texture);
    }
}

// A small lockable target (the frame sync's) read back after a clear, after
// drawing over a clear, and copied out after a clear; the back buffer drawn
// between keeps its own pixels. Locks give bytes blue, green, red, alpha.
TEST_F(OpenGlDeviceTest, LockableTargetGivesBackItsClearAndWhatIsDrawnOverIt)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 48, 0xFF000000u));
    GraphicsDevice *device = RenderDevice.Device;
    UseTexture(0);
    SetRenderStateCached(RsZEnable, 0);
    uint32_t target = 0;
    ASSERT_EQ(device->CreateLockableTarget(4, 4, RenderFormatR5G6B5, &target), DeviceOk);
    // Copies the 4 x 4 pixels out and unlocks the surface, so the vector stays valid while drawing
    // goes on. A failed lock gives an empty vector, and the comparison then fails without reading
    // through null.
    auto lockedPixels = [&](uint32_t surface) {
        std::vector<uint32_t> pixels;
        DeviceLockedRect locked{};
        EXPECT_EQ(device->LockSurface(surface, &locked, LockReadOnly), DeviceOk);
        if (locked.bits == nullptr) {
            return pixels;
        }
        for (int y = 0; y < 4; ++y) {
            const uint8_t *row = static_cast<const uint8_t *>(locked.bits) + y * locked.pitch;
            for (int x = 0; x < 4; ++x) {
                const uint8_t *p = row + x * 4;
                // Puts the four bytes blue, green, red, alpha together as ARGB, the order the
                // clear colours are written in.
                pixels.push_back(static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                                 static_cast<uint32_t>(p[1]) << 8 | p[0]);
            }
        }
        device->UnlockSurface(surface);
        return pixels;
    };
    auto toBackBuffer = [&] {
        ASSERT_EQ(device->SetRenderTarget(RenderDevice.BackBufferSurface, RenderDevice.DepthSurface), DeviceOk);
    };

    // Cleared, then the back buffer drawn on.
    ASSERT_EQ(device->SetRenderTarget(target, 0), DeviceOk);
    ASSERT_EQ(device->Clear(ClearTarget, 0xFF204060u, 1.0f, 0), DeviceOk);
    toBackBuffer();
    std::vector<ScreenVertex> red;
    AddRect(red, 0, 0, 8, 8, 0xFFFF0000u);
    // Drawing elsewhere between the clear and the lock shows that the clear belongs to the target
    // it was asked for. The exact 8-bit values wanted next also show that the R5G6B5 asked for
    // does not reduce them.
    DrawTriangles(red, ScreenFvf);
    EXPECT_EQ(lockedPixels(target), std::vector<uint32_t>(16, 0xFF204060u));

    // Cleared, then the left half drawn over.
    ASSERT_EQ(device->SetRenderTarget(target, 0), DeviceOk);
    ASSERT_EQ(device->Clear(ClearTarget, 0xFF0000FFu, 1.0f, 0), DeviceOk);
    std::vector<ScreenVertex> green;
    AddRect(green, 0, 0, 2, 4, 0xFF00FF00u);
    DrawTriangles(green, ScreenFvf);
    toBackBuffer();
    const std::vector<uint32_t> drawn = lockedPixels(target);
    ASSERT_EQ(drawn.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // The quad covers columns 0 and 1, so these are green and columns 2 and 3 still show the
        // clear.
        EXPECT_EQ(drawn[static_cast<size_t>(i)], i % 4 < 2 ? 0xFF00FF00u : 0xFF0000FFu) << i;
    }

    // Cleared, left, and copied into the back buffer.
    ASSERT_EQ(device->SetRenderTarget(target, 0), DeviceOk);
    // The depth flag is passed although the target has no depth surface; the call still has to
    // succeed and clear the colour.
    ASSERT_EQ(device->Clear(ClearTarget | ClearZBuffer, 0xFFFFFF00u, 1.0f, 0), DeviceOk);
    toBackBuffer();
    // The target is copied without having been locked since its clear, so the copy itself has to
    // see that clear. It fills pixels 20 to 23 by 10 to 13, and (24, 13) lies just outside.
    ASSERT_EQ(device->CopyRect(target, DeviceRect{0, 0, 4, 4}, RenderDevice.BackBufferSurface, 20, 10), DeviceOk);
    EndRenderScene();
    const Picture picture = Shot();
    EXPECT_EQ(picture.At(4, 4), 0xFF0000u);
    EXPECT_EQ(picture.At(20, 10), 0xFFFF00u);
    EXPECT_EQ(picture.At(23, 13), 0xFFFF00u);
    EXPECT_EQ(picture.At(24, 13), 0x000000u);
    EXPECT_EQ(lockedPixels(target), std::vector<uint32_t>(16, 0xFFFFFF00u));
    device->ReleaseSurface(target);
}

// The sampler follows every change of its stage states, also when other
// stage states change between draws: a border colour, the addressing and
// the filter, each sent only when it changes, reach the draws after them.
TEST_F(OpenGlDeviceTest, SamplerFollowsItsStageStatesBetweenDraws)
{
    ASSERT_NO_FATAL_FAILURE(Open(64, 16, 0xFF000000u));
    SetRenderStateCached(RsZEnable, 0);
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t texture = MakeTexture(2, 2, RenderFormatA8R8G8B8, texels);
    ASSERT_NE(texture, 0u);
    UseTexture(texture);
    // A quad whose texture coordinates run from -1 to 2: its middle third
    // samples the texture, the rest the border or the clamped edge.
    auto quad = [](float x0, uint32_t colour) {
        std::vector<ScreenVertex> out;
        // Coordinates from -1 to 2 over 12 pixels make 4 pixels per texture width: columns 0 to 3
        // lie before the texture, 4 to 7 in it and 8 to 11 behind it. The probes take column 1 for
        // the border and column 5 for the texture.
        const ScreenVertex a = {x0 - 0.5f, -0.5f, 0.5f, 1.0f, colour, 0, -1.0f, -1.0f};
        const ScreenVertex b = {x0 + 11.5f, -0.5f, 0.5f, 1.0f, colour, 0, 2.0f, -1.0f};
        const ScreenVertex c = {x0 + 11.5f, 11.5f, 0.5f, 1.0f, colour, 0, 2.0f, 2.0f};
        const ScreenVertex d = {x0 - 0.5f, 11.5f, 0.5f, 1.0f, colour, 0, -1.0f, 2.0f};
        out.insert(out.end(), {a, b, c, a, c, d});
        return out;
    };
    // UseTexture has set clamping, so both directions are switched to the border colour here,
    // before the first draw.
    SetTextureStageStateCached(0, TssAddressU, TaddressBorder);
    SetTextureStageStateCached(0, TssAddressV, TaddressBorder);
    SetTextureStageStateCached(0, TssBorderColor, 0xFFFF0000u);
    DrawTriangles(quad(0, 0xFFFFFFFFu), ScreenFvf);
    // Another colour operation alone: the border stays.
    SetTextureStageStateCached(0, TssColorOp, TopSelectArg1);
    SetTextureStageStateCached(0, TssColorArg1, TaTexture);
    // The vertex colour is now black. If the new colour operation did not arrive, texture times
    // black would leave the quad black and both its probes would fail.
    DrawTriangles(quad(16, 0xFF000000u), ScreenFvf);
    // A new border colour.
    SetTextureStageStateCached(0, TssBorderColor, 0xFF00FF00u);
    DrawTriangles(quad(32, 0xFF000000u), ScreenFvf);
    // Clamped: the white edge texels everywhere.
    SetTextureStageStateCached(0, TssAddressU, TaddressClamp);
    SetTextureStageStateCached(0, TssAddressV, TaddressClamp);
    DrawTriangles(quad(48, 0xFF000000u), ScreenFvf);
    EndRenderScene();
    // The four quads stay on the screen side by side, so one picture shows what state each draw
    // was made with.
    const Picture picture = Shot();
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {{1, 1, 0xFF0000u},  {5, 5, 0xFFFFFFu},  {17, 1, 0xFF0000u}, {21, 5, 0xFFFFFFu},
                  {33, 1, 0x00FF00u}, {37, 5, 0xFFFFFFu}, {49, 1, 0xFFFFFFu}, {53, 5, 0xFFFFFFu}};
    for (const auto &probe : probes) {
        EXPECT_EQ(picture.At(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    }
    ResetTextureStages();
    RenderDevice.Device->ReleaseTexture(texture);
}

}  // namespace
