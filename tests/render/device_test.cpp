#include "core/colour.h"
#include "platform/file_system.h"
#include "platform/recording_device.h"
#include "render/device_resources.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/software_raster.h"
#include "render/screenshot.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The shell's side of the link: its state and a record of the services the
// render layer called, in order.
using namespace render_test;
// Error numbers handed to insimNotifyScreenshot, oldest first. The screenshot test empties it
// between shots so that each comparison sees one answer.
std::vector<int> InSimAnswers;
// Milliseconds the render layer asked to sleep. RecordSleep fills it, so a lost-device test takes
// no real time.
std::vector<int> Sleeps;

// The link carries the addresses of the Shell fields set here, so a test changes a setting by
// writing to Shell, and the render layer's writes to those fields show up there too.
void ConnectShell()
{
    InSimAnswers.clear();
    Sleeps.clear();
    RenderShellLink link = render_test::CommonShellLink();
    link.verticalSync = &Shell.verticalSync;
    link.fogEnabled = &Shell.fogEnabled;
    link.testShadows = &Shell.testShadows;
    link.insimShotConnection = &Shell.insimConnection;
    // An array, so the link gets its first character. The render layer also writes here: a request
    // with an empty name finds the numbered shot's name in it afterwards.
    link.insimShotName = Shell.insimName;
    link.insimNotifyScreenshot = [](int error) { InSimAnswers.push_back(error); };
    // In a window the shell's screen size becomes the window's size, which is how GoToWindow
    // arrives at its back buffer size. In full screen the size is left as the mode switch set it.
    link.applyWindowStyle = [] {
        Calls.emplace_back("applyWindowStyle");
        if (Shell.windowed) {
            Shell.screenWidth = Shell.windowWidth;
            Shell.screenHeight = Shell.windowHeight;
        }
    };
    link.updateCursorClip = [] { Calls.emplace_back("updateCursorClip"); };
    link.shutDownInputDevices = [] { Calls.emplace_back("shutDownInputDevices"); };
    link.requestInputRestart = [] { Calls.emplace_back("requestInputRestart"); };
    link.applyViewGeometry = [] { Calls.emplace_back("applyViewGeometry"); };
    link.restartWorldGraphics = [] { Calls.emplace_back("restartWorldGraphics"); };
    SetRenderShellLink(link);
}


// All four values must match. A refresh of 0 finds the entry for the default rate, not just some
// rate. The answer is -1 when no mode fits, so callers check it before using it as an index.
int FindMode(const AdapterRecord &adapter, uint32_t width, uint32_t height, uint32_t format, uint32_t refresh)
{
    for (uint32_t i = 0; i < adapter.modeCount; ++i) {
        const DisplayModeEntry &m = adapter.modes[i];
        if (m.width == width && m.height == height && m.format == format && m.refreshRate == refresh) {
            return static_cast<int>(i);
        }
    }
    return -1;
}


void RecordSleep(int ms)
{
    Sleeps.push_back(ms);
}

// Being able to open the file for reading counts as existing; its contents are not looked at.
bool ShotFileOnDisk(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// data/shots exists, without the numbered shots given.
void PrepareShotFolder(std::initializer_list<int> numbers)
{
    // A failed ASSERT returns from this helper alone and the calling test runs on, marked as
    // failed. More than one test makes these folders, so making one that is already there has to
    // succeed as well.
    ASSERT_TRUE(PlatformMakeDirectory("data"));
    ASSERT_TRUE(PlatformMakeDirectory("data\\shots"));
    for (const int number : numbers) {
        char path[64];
        // The number is padded with zeros to eight digits: 41 gives kzv_00000041.bmp. The result
        // of the removal is ignored because a missing file is just what is wanted.
        std::snprintf(path, sizeof(path), "data/shots/kzv_%.8d.bmp", number);
        std::remove(path);
    }
}

// Size, format number, then refresh rate: "640x480 22 60" is a 32-bit mode at 60 Hz. The
// initialisers of scripted modes put refresh before format, so the two orders must not be mixed
// up.
std::string ModeText(const DisplayModeEntry &m)
{
    return std::to_string(m.width) + "x" + std::to_string(m.height) + " " + std::to_string(m.format) + " " +
           std::to_string(m.refreshRate);
}

std::vector<std::string> ModeTexts(const AdapterRecord &adapter)
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < adapter.modeCount; ++i) {
        texts.push_back(ModeText(adapter.modes[i]));
    }
    return texts;
}

// The state calls that reached the device, as "rs state value" and "tss
// stage type value".
std::vector<std::string> StateCalls(const RecordingDevice &device)
{
    // Both kinds of call go into one list in the order they were made, so a test can also check
    // how render states and stage states follow one another.
    std::vector<std::string> calls;
    for (const DeviceCall &call : device.calls) {
        std::string text;
        if (call.name == "SetRenderState") {
            text = "rs";
        } else if (call.name == "SetTextureStageState") {
            text = "tss";
        } else {
            continue;
        }
        for (const uint32_t arg : call.args) {
            text += " " + std::to_string(arg);
        }
        calls.push_back(text);
    }
    return calls;
}

// Ties the global renderer to a device that lives as long as one test. The renderer holds a
// pointer to that device, so TearDown has to detach it before the fixture is destroyed.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnectShell();
        // If this fails the test body is skipped, but TearDown still runs, so the calls there must
        // also work when nothing was started.
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        SetRenderSleep(RecordSleep);
    }

    void TearDown() override
    {
        // The graphics stop while the device and the shell link are still in place, since stopping
        // may use both. Tests that never started the graphics, or stopped them already, come
        // through here too.
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderSleep(nullptr);
        SetRenderShellLink(RenderShellLink{});
    }

    // The renderer and the device, windowed at the size given.
    void StartDevice(int width, int height)
    {
        // The arguments are the wish for hardware vertex processing, the depth preference (-1
        // settles on class 2 with this device) and the adapter wanted. Zero means success here,
        // while StartGraphics answers 1.
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        // The size is set before StartGraphics because the back buffer takes its width and height
        // from the shell.
        Shell.screenWidth = width;
        Shell.screenHeight = height;
        ASSERT_EQ(StartGraphics(), 1);
    }

    // Public scripting fields such as adapters, failing and cooperativeLevel steer what this
    // device answers; calls keeps what was asked of it.
    RecordingDevice Device;
};

// The null display lists 320x240 (too small), one mode twice, and every
// other mode at 60 Hz in 32 and 16 bits: each comes once more at the default
// refresh rate, and the list is sorted by size, format (16-bit first) and
// refresh rate.
TEST_F(RecordingDeviceTest, ModeListDropsSmallAndRepeatedModesAndAddsDefaultRefreshTwins)
{
    ASSERT_EQ(StartRenderer(1, -1, 5), 0);  // adapter 5 does not exist: adapter 0
    // Yields the record of the adapter in use with its whole mode list, not a single mode. It is
    // null when the renderer is not running, hence the check before use.
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(RenderDevice.CurrentAdapter, 0);
    EXPECT_EQ(adapter->desktopMode.width, 1024u);
    EXPECT_EQ(adapter->desktopMode.height, 768u);
    EXPECT_EQ(adapter->desktopMode.format, static_cast<uint32_t>(RenderFormatX8R8G8B8));

    std::vector<std::string> got;
    for (uint32_t i = 0; i < adapter->modeCount; ++i) {
        const DisplayModeEntry &m = adapter->modes[i];
        EXPECT_EQ(m.skip, 0);
        // The four sizes left in the list are all 4:3, so they share class 0.
        EXPECT_EQ(m.aspectClass, 0);
        EXPECT_EQ(m.is16Bit, m.format == RenderFormatR5G6B5 ? 1 : 0);
        got.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + " " + std::to_string(m.format) +
                      " " + std::to_string(m.refreshRate));
    }
    std::vector<std::string> expected;
    // Four sizes times four format and refresh pairs give the 16 modes named in the log. Format 23
    // is the 16-bit one and comes before 22, so a plain ascending sort by format number would not
    // pass.
    for (const char *size : {"640x480", "800x600", "1024x768", "1280x960"}) {
        for (const char *formatAndRefresh : {" 23 0", " 23 60", " 22 0", " 22 60"}) {
            expected.push_back(std::string(size) + formatAndRefresh);
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Contains(LogLines, "adapter 0 - valid modes : 16"));
}

// The vertex processing and depth buffer settled on, by the wish to let the
// adapter process vertices and the depth preference. 15-bit and 32-bit depth
// are never offered, so their classes fall to the next candidate.
TEST_F(RecordingDeviceTest, DepthFormatAndVertexProcessingFollowThePreference)
{
    // The first two fields are the inputs to StartRenderer; the other three are what it must
    // settle on.
    struct Case {
        int hardware;
        int preference;
        uint32_t behaviour;
        uint32_t depthFormat;
        int settledPreference;
    };
    // Preference 0 asks for 15 bits, which is not offered, and moves up to class 1, the 16-bit
    // depth. Preference 3 asks for 32 bits and moves down to class 2, D24X8. So 9 becomes 3 and
    // then ends at 2.
    const Case cases[] = {
        {1, -1, MixedVertexProcessing, RenderFormatD24X8, 2},
        {0, -1, SoftwareVertexProcessing, RenderFormatD24X8, 2},
        {1, 0, MixedVertexProcessing, RenderFormatD16, 1},
        {1, 1, MixedVertexProcessing, RenderFormatD16, 1},
        {0, 3, SoftwareVertexProcessing, RenderFormatD24X8, 2},
        {1, 9, MixedVertexProcessing, RenderFormatD24X8, 2},  // kept to 3
    };
    for (const Case &c : cases) {
        ASSERT_EQ(StartRenderer(c.hardware, c.preference, 0), 0);
        const AdapterRecord *adapter = GetCurrentDisplayMode();
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->modes[0].behaviour, c.behaviour) << c.hardware << " " << c.preference;
        EXPECT_EQ(adapter->modes[0].depthFormat, c.depthFormat) << c.hardware << " " << c.preference;
        // The preference in RenderDevice is overwritten with the class found, so it reads 2 after
        // a start with -1, 3 or 9.
        EXPECT_EQ(RenderDevice.DepthPreference, c.settledPreference) << c.hardware << " " << c.preference;
        EXPECT_EQ(RenderDevice.HardwareVertexProcessing, c.hardware);
        EXPECT_EQ(RenderDevice.DepthClassAvailable[1], 1);
        EXPECT_EQ(RenderDevice.DepthClassAvailable[2], 1);
        // One sum covers both missing classes: it is 0 when neither 15-bit nor 32-bit depth was
        // found.
        EXPECT_EQ(RenderDevice.DepthClassAvailable[0] + RenderDevice.DepthClassAvailable[3], 0);
        // Each case needs a fresh enumeration, so the renderer goes down before the next
        // StartRenderer.
        ShutDownRenderer();
    }
}

// One long run through the life of the graphics. The steps depend on each other: the back buffer
// format, the shot number and the mode list from one step are used by later ones.
TEST_F(RecordingDeviceTest, GraphicsStartDrawFramesSwitchModesAndStop)
{
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    // The pointer is kept across the mode switches below, which leave the adapter's record and
    // mode list in place. After StopGraphics the same call gives null.
    const AdapterRecord *adapter = GetCurrentDisplayMode();
    ASSERT_NE(adapter, nullptr);
    Shell.screenWidth = 800;
    Shell.screenHeight = 600;
    ASSERT_EQ(StartGraphics(), 1);
    EXPECT_EQ(RenderDevice.RendererStarted, 2);
    EXPECT_EQ(RenderDevice.BackBufferWidth, 800);
    EXPECT_EQ(RenderDevice.BackBufferHeight, 600);
    EXPECT_EQ(DisplaySwitchBusy, 0);
    // A first start asks the shell for its view geometry and nothing else; the input, window and
    // world services belong to later mode switches.
    EXPECT_EQ(Calls, std::vector<std::string>({"applyViewGeometry"}));
    // Windowed, the back buffer has the desktop's format.
    EXPECT_EQ(BackBufferFormatChanged, 1);
    // SelectPixelFormat picks the packer for the back buffer's format and lowers the change flag,
    // so the flag has to be read before this call.
    EXPECT_STREQ(SelectPixelFormat(), "X888");
    EXPECT_EQ(BackBufferFormatChanged, 0);
    // A private raster image draws 16-bit pixels and gives the 32-bit raster back.
    {
        // A copy, not a reference: BeginRasterImage rewrites the global record, and the old values
        // are needed to prove that EndRasterImage puts them back.
        const RasterTargetRecord before = RasterTarget;
        ASSERT_EQ(before.pixelBits, 32);
        ASSERT_TRUE(BeginRasterImage(64));
        EXPECT_EQ(RasterTarget.pixelBits, 16);
        EXPECT_EQ(RasterTarget.packer, PackRgb565);
        // Two pixels wide and one high, so pixels 0 and 1 are painted and pixel 2 stays 0. Full
        // red in 5-6-5 is 31 shifted up by 11 bits, which is 0xF800.
        FillRasterRect(0, 0, 2, 1, RasterTarget.packer(255, 0, 0));
        EXPECT_EQ(static_cast<const uint16_t *>(RasterTarget.pixels)[1], 0xF800);
        EXPECT_EQ(static_cast<const uint16_t *>(RasterTarget.pixels)[2], 0);
        EndRasterImage();
        EXPECT_EQ(RasterTarget.pixels, before.pixels);
        EXPECT_EQ(RasterTarget.pixelBits, 32);
        EXPECT_EQ(RasterTarget.packer, before.packer);
        EXPECT_EQ(RasterTarget.height, before.height);
        EXPECT_EQ(RasterTarget.lastClipRow, before.lastClipRow);
    }
    EXPECT_EQ(LoadStandardTextures(), 1);

    // A frame: the first frame start begins the scene, a second one in the
    // same pass does nothing.
    ClearDisplayModeStack();
    // Zero marks a new pass. The first DrawFrameBackground sets it to 1 and begins the scene.
    FrameBegun = 0;
    DrawFrameBackground();
    EXPECT_EQ(FrameBegun, 1);
    EXPECT_EQ(RenderDevice.InScene, 1);
    EXPECT_EQ(Shell.noDrawFlag, 0);
    EndDrawFrame();
    EXPECT_EQ(RenderDevice.InScene, 0);
    // The scene is over but the pass is not, because FrameBegun has not been put back to 0. So
    // this call must not begin another scene.
    DrawFrameBackground();
    EXPECT_EQ(RenderDevice.InScene, 0);
    // The shot is the recorded back buffer; a failed save uses up its
    // number all the same.
    PrepareShotFolder({41, 42, 43});
    // Numbers 41 to 43 were just removed from the folder, so the search for a free number stops at
    // 41 and leaves 42 as the next.
    Shell.nextShot = 41;
    Shell.screenshotRequest = 1;
    TakeScreenshot();
    EXPECT_EQ(Shell.screenshotRequest, 0);
    EXPECT_EQ(Shell.nextShot, 42);
    EXPECT_EQ(HudNotes, std::vector<std::string>({"data\\shots\\kzv_00000041.bmp"}));
    Device.failing.insert("ReadBackBuffer");
    // The request flag is already 0 here, and the shot is attempted all the same: TakeScreenshot
    // acts on being called, not on the flag.
    TakeScreenshot();
    // The scripted failure would last, so it is lifted before the frame is presented and the modes
    // are switched.
    Device.failing.clear();
    EXPECT_EQ(Shell.nextShot, 43);
    EXPECT_TRUE(Contains(Messages, "Could not get back buffer"));
    EXPECT_EQ(HudNotes.size(), 1u);
    PresentFrame();

    // Full screen in the 16-bit 1024x768 mode.
    const int mode = FindMode(*adapter, 1024, 768, RenderFormatR5G6B5, 0);
    // The list holds four entries per size, so this is index 8: eight entries for the two smaller
    // sizes come first, and the 16-bit default-rate mode leads its own group.
    ASSERT_GE(mode, 0);
    Calls.clear();
    EXPECT_EQ(GoFullScreen(mode), 1);
    // The order matters: input is let go before the window changes, and it is asked to restart
    // after the world's graphics are back. View geometry and cursor clip come last, once the new
    // size is known.
    EXPECT_EQ(Calls, std::vector<std::string>({"shutDownInputDevices", "applyWindowStyle", "restartWorldGraphics",
                                               "requestInputRestart", "applyViewGeometry", "updateCursorClip"}));
    EXPECT_EQ(Shell.fullScreenModeIndex, mode);
    EXPECT_EQ(Shell.windowed, 0);
    // The size comes from the mode's entry, as applyWindowStyle does not touch it when the shell
    // is not windowed.
    EXPECT_EQ(Shell.screenWidth, 1024);
    EXPECT_EQ(Shell.screenHeight, 768);
    EXPECT_EQ(RenderDevice.Windowed, 0);
    EXPECT_EQ(RenderDevice.BackBufferWidth, 1024);
    EXPECT_EQ(RenderDevice.BackBufferHeight, 768);
    EXPECT_EQ(BackBufferFormatChanged, 1);
    EXPECT_STREQ(SelectPixelFormat(), "565");
    EXPECT_EQ(RenderTextureState, 2);
    // The switch left the texture state at 2. ResetRenderTextures has to bring it back to 0 and
    // also use up a refresh request that is pending.
    Shell.textureRefreshRequest = 2;
    ResetRenderTextures();
    EXPECT_EQ(RenderTextureState, 0);
    EXPECT_EQ(Shell.textureRefreshRequest, 0);

    // Back to a window, at the size the window style gives.
    Calls.clear();
    EXPECT_EQ(GoToWindow(), 1);
    EXPECT_EQ(Calls, std::vector<std::string>({"shutDownInputDevices", "applyWindowStyle", "restartWorldGraphics",
                                               "requestInputRestart", "applyViewGeometry", "updateCursorClip"}));
    EXPECT_EQ(Shell.windowed, 1);
    EXPECT_EQ(RenderDevice.Windowed, 1);
    // The window's size comes from Shell.windowWidth and Shell.windowHeight through
    // applyWindowStyle, so it is 640x480 and not the 800x600 the graphics started with.
    EXPECT_EQ(RenderDevice.BackBufferWidth, 640);
    EXPECT_EQ(RenderDevice.BackBufferHeight, 480);
    EXPECT_STREQ(SelectPixelFormat(), "X888");

    // A mode index past the list is kept to it.
    EXPECT_EQ(GoFullScreen(1000), 1);
    // With 16 modes, 1000 becomes 15, the last entry, which is a 1280x960 mode.
    EXPECT_EQ(Shell.fullScreenModeIndex, static_cast<int>(adapter->modeCount) - 1);
    EXPECT_EQ(RenderDevice.BackBufferWidth, 1280);

    StopGraphics();
    EXPECT_EQ(RenderDevice.RendererStarted, 0);
    EXPECT_EQ(GetCurrentDisplayMode(), nullptr);
    EXPECT_FALSE(CheckRenderDevice());
}

// The renderer is not started here, so there is no device to draw with. The frame still counts as
// begun, and noDrawFlag tells the shell that nothing can be drawn.
TEST_F(RecordingDeviceTest, FrameStartDrawsNothingWithoutDeviceAndSetsNoDrawFlag)
{
    ClearDisplayModeStack();
    FrameBegun = 0;
    DrawFrameBackground();
    EXPECT_EQ(FrameBegun, 1);
    EXPECT_EQ(Shell.noDrawFlag, 1);
    EXPECT_EQ(RenderDevice.InScene, 0);
    // The game session's own scene: the frame start leaves the frame alone.
    PushDisplayMode(DisplayModeOwnScene);
    FrameBegun = 0;
    // Cleared by hand, since the first half left it at 1 and the check below must show that this
    // frame start does not raise it.
    Shell.noDrawFlag = 0;
    DrawFrameBackground();
    EXPECT_EQ(FrameBegun, 0);
    EXPECT_EQ(Shell.noDrawFlag, 0);
    // The stack is global; an own-scene entry left on it would keep later tests' frames from
    // beginning.
    ClearDisplayModeStack();
}

// The top mode n times, popping after each.
std::vector<uint32_t> TopsWhilePopping(int n)
{
    // Reading empties the stack as it goes. The bottom entry cannot be popped, so asking for more
    // modes than were pushed gives zeros at the end and proves nothing else was left.
    std::vector<uint32_t> modes;
    for (int i = 0; i < n; ++i) {
        modes.push_back(TopDisplayMode());
        PopDisplayMode();
    }
    return modes;
}

TEST(DisplayModeStack, PushPopReplaceAndRemove)
{
    ClearDisplayModeStack();
    PushDisplayMode(3);
    EXPECT_EQ(TopsWhilePopping(3), std::vector<uint32_t>({3, 0, 0}));  // the bottom entry stays
    // Seventeen pushes onto a stack with room for fifteen above the bottom: modes 16 and 17 are
    // dropped and nothing already there is overwritten.
    for (uint32_t mode = 1; mode <= 17; ++mode) {
        PushDisplayMode(mode);
    }
    EXPECT_EQ(TopDisplayMode(), 15u);  // 16 entries: the bottom and the first 15 pushed
    ClearDisplayModeStack();
    EXPECT_EQ(TopDisplayMode(), 0u);

    PushDisplayMode(1);
    ReplaceDisplayMode(2);  // goes under the 1 on top
    EXPECT_EQ(TopsWhilePopping(4), std::vector<uint32_t>({1, 2, 0, 0}));
    PushDisplayMode(1);
    ReplaceDisplayMode(2);
    RemoveDisplayMode();  // takes the 2 from under the 1
    EXPECT_EQ(TopsWhilePopping(3), std::vector<uint32_t>({1, 0, 0}));
    // Only the bottom entry is left, so 2 goes on top of it, giving 0, 2. The 3 then goes under
    // the top, giving 0, 3, 2, and the removal takes that 3 away, leaving 2 over the bottom.
    ReplaceDisplayMode(2);
    ReplaceDisplayMode(3);
    RemoveDisplayMode();
    EXPECT_EQ(TopsWhilePopping(3), std::vector<uint32_t>({2, 0, 0}));
}

// Works on the globals alone, without a device, by writing the back buffer format directly.
TEST(PixelFormat, BackBufferFormatChoosesThePacker)
{
    struct Case {
        uint32_t format;
        const char *name;
        PixelPacker packer;
        int bits;
    };
    // The order of the rows matters. An unknown format changes only the name and leaves packer and
    // bits as they were, so the last row expects what the X555 row before it set.
    const Case cases[] = {
        {RenderFormatA8R8G8B8, "A888", PackRgbNoAlpha, 32},
        {RenderFormatR5G6B5, "565", PackRgb565, 16},
        {RenderFormatX8R8G8B8, "X888", PackRgbNoAlpha, 32},
        {RenderFormatX1R5G5B5, "X555", PackRgb555, 16},
        {RenderFormatUnknown, "unknown", PackRgb555, 16},  // keeps the last one
    };
    // Saved and put back at the end because the other tests use the same RenderDevice record.
    const uint32_t saved = RenderDevice.BackBufferFormat;
    for (const Case &c : cases) {
        RenderDevice.BackBufferFormat = c.format;
        BackBufferFormatChanged = 1;
        EXPECT_STREQ(SelectPixelFormat(), c.name);
        EXPECT_EQ(BackBufferFormatChanged, 0);
        EXPECT_EQ(BackBufferPacker, c.packer) << c.name;
        EXPECT_EQ(BackBufferPixelBits, c.bits) << c.name;
        // The general packer stays PackRgb in every row, even the 16-bit ones; only
        // BackBufferPacker follows the format.
        EXPECT_EQ(PackPixelColour, PackRgb);
    }
    RenderDevice.BackBufferFormat = saved;
}

// --- Enumeration from scripted adapters -------------------------------------------------------

TEST_F(RecordingDeviceTest, ScriptedModesAreSortedTwinnedAndFiltered)
{
    const uint32_t x888 = RenderFormatX8R8G8B8;
    const uint32_t r565 = RenderFormatR5G6B5;
    // Fields are width, height, refresh and format. Seven entries become eight: the repeated
    // 640x480 counts once and gains a default-rate twin, 800x600 already has its 0 entry and gains
    // none, both 1024x768 formats gain one each, and 320x200 is too small.
    Device.adapters[0].modes = {{640, 480, 60, x888},   {640, 480, 60, x888}, {800, 600, 0, x888},
                                {800, 600, 75, x888},   {1024, 768, 60, x888}, {1024, 768, 60, r565},
                                {320, 200, 60, x888}};
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    EXPECT_EQ(ModeTexts(*GetCurrentDisplayMode()),
              std::vector<std::string>({"640x480 22 0", "640x480 22 60", "800x600 22 0", "800x600 22 75",
                                        "1024x768 23 0", "1024x768 23 60", "1024x768 22 0", "1024x768 22 60"}));
    // The adapter's modes are changed next, and they are read when the renderer starts, so it has
    // to stop first.
    ShutDownRenderer();

    struct Aspect {
        uint32_t width;
        uint32_t height;
        uint8_t aspectClass;
    };
    // Width over height is 1.33 and 1.25 for class 0, 4 and 3.75 for class 1, and 1.78 for class
    // 2. The rows do not pin down where one class ends and the next begins.
    const Aspect aspects[] = {{1024, 768, 0}, {1280, 1024, 0}, {3072, 768, 1}, {3840, 1024, 1}, {1920, 1080, 2}};
    Device.adapters[0].modes.clear();
    for (const Aspect &a : aspects) {
        // A refresh of 0 is already the default rate, so no twins are added and the five sizes
        // stay five entries.
        Device.adapters[0].modes.push_back({a.width, a.height, 0, x888});
    }
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    const AdapterRecord &adapter = *GetCurrentDisplayMode();
    ASSERT_EQ(adapter.modeCount, 5u);
    for (const Aspect &a : aspects) {
        // Modes are looked up by size because the list has been sorted and no longer follows the
        // order of the rows.
        for (uint32_t i = 0; i < adapter.modeCount; ++i) {
            if (adapter.modes[i].width == a.width && adapter.modes[i].height == a.height) {
                EXPECT_EQ(adapter.modes[i].aspectClass, a.aspectClass) << a.width << "x" << a.height;
            }
        }
    }
}

TEST_F(RecordingDeviceTest, AnAdapterWithoutUsableFormatsTakesNoSlot)
{
    // Starts as a copy of the null display; its one mode then uses the one format it refuses,
    // which leaves nothing usable.
    RecordingAdapter second = NullDisplayAdapter();
    second.description = "Second display";
    second.desktop.format = RenderFormatR5G6B5;
    second.modes = {{800, 600, 60, RenderFormatR5G6B5}};
    second.refusedFormats = {RenderFormatR5G6B5};
    Device.adapters.push_back(second);
    ASSERT_EQ(StartRenderer(1, -1, 1), 0);
    EXPECT_TRUE(Contains(LogLines, "number of adapters : 2"));
    EXPECT_TRUE(Contains(LogLines, "adapter 0 - valid modes : 16"));
    EXPECT_TRUE(Contains(LogLines, "adapter 1 : no valid modes"));
    EXPECT_FALSE(Contains(LogLines, "using adapter : 0"));  // one usable adapter
    // Counts the adapters that got a slot, while the log line above reports the two the device
    // offered. Adapter numbers for StartRenderer therefore have to be checked against this count.
    EXPECT_EQ(RenderDevice.AdapterCount, 1);
    EXPECT_EQ(RenderDevice.CurrentAdapter, 0);  // the wanted 1 is not there
    EXPECT_STREQ(GetCurrentDisplayMode()->description, "Null display");
}

// Preference 0 finds 16 bits for the desktop's format (no 15-bit there), so
// the second format is searched from class 1 and takes 16 bits although
// 15 bits would go with it.
TEST_F(RecordingDeviceTest, DepthSearchOfALaterFormatStartsFromTheClassFound)
{
    // All of 15, 16 and 24 bits exist here, but the next line bars the 15-bit one for the 32-bit
    // colour format.
    Device.usableDepthFormats = {RenderFormatD15S1, RenderFormatD16, RenderFormatD24X8};
    Device.refusedDepthPairs = {{RenderFormatX8R8G8B8, RenderFormatD15S1}};
    ASSERT_EQ(StartRenderer(1, 0, 0), 0);
    const AdapterRecord &adapter = *GetCurrentDisplayMode();
    for (uint32_t i = 0; i < adapter.modeCount; ++i) {
        EXPECT_EQ(adapter.modes[i].depthFormat, static_cast<uint32_t>(RenderFormatD16)) << ModeText(adapter.modes[i]);
    }
    EXPECT_EQ(RenderDevice.DepthPreference, 1);
    // Class 0 is marked available although no mode uses it: one colour format accepting the depth
    // is enough, and here that is the 16-bit one.
    EXPECT_EQ(RenderDevice.DepthClassAvailable[0], 1);
    EXPECT_EQ(RenderDevice.DepthClassAvailable[1], 1);
    EXPECT_EQ(RenderDevice.DepthClassAvailable[2], 1);
    EXPECT_EQ(RenderDevice.DepthClassAvailable[3], 0);
}

// --- Present parameters --------------------------------------------------------------------------

TEST_F(RecordingDeviceTest, PresentParametersFollowTheWindowAndTheSettings)
{
    // Four samples are turned down by the device, which the fourth row below relies on.
    Device.refusedMultiSample = {4};
    ASSERT_EQ(StartRenderer(1, -1, 0), 0);
    // Not const, because the test chooses the mode itself. The graphics are never started here;
    // FillPresentParameters is called straight on the record.
    AdapterRecord &adapter = RenderDevice.Adapters[0];
    int mode565 = -1;
    for (uint32_t i = 0; i < adapter.modeCount; ++i) {
        if (adapter.modes[i].width == 1024 && adapter.modes[i].format == RenderFormatR5G6B5 &&
            adapter.modes[i].refreshRate == 60) {
            mode565 = static_cast<int>(i);
        }
    }
    ASSERT_GE(mode565, 0);
    // Index 9 in the list, the 60 Hz twin. The full-screen rows take their format and refresh rate
    // from it; the windowed rows use the desktop's format and a rate of 0.
    adapter.chosenMode = static_cast<uint32_t>(mode565);
    // The first five fields are the settings; those from paramWidth on are what must come out.
    struct Case {
        int width;
        int height;
        int windowed;
        int verticalSync;
        int multiSample;
        int paramWidth;
        uint32_t format;
        int buffers;
        uint32_t interval;
        int refresh;
        int paramMultiSample;
    };
    // Full screen, sync gives two buffers and an interval of one, and no sync gives one buffer
    // shown at once. In a window the interval stays the default with sync on or off. The first
    // row's width of 5 is raised to 8 in the parameters.
    const Case cases[] = {
        {5, 600, 1, 1, 0, 8, RenderFormatX8R8G8B8, 1, PresentIntervalDefault, 0, 0},
        {1024, 768, 0, 1, 0, 1024, RenderFormatR5G6B5, 2, PresentIntervalOne, 60, 0},
        {1024, 768, 0, 0, 0, 1024, RenderFormatR5G6B5, 1, PresentIntervalImmediate, 60, 0},
        {800, 600, 1, 0, 4, 800, RenderFormatX8R8G8B8, 1, PresentIntervalDefault, 0, 0},  // refused
        {800, 600, 1, 0, 2, 800, RenderFormatX8R8G8B8, 1, PresentIntervalDefault, 0, 2},
        {800, 600, 1, 0, 1, 800, RenderFormatX8R8G8B8, 1, PresentIntervalDefault, 0, 0},  // 1 is none
    };
    for (const Case &c : cases) {
        RenderDevice.BackBufferWidth = c.width;
        RenderDevice.BackBufferHeight = c.height;
        RenderDevice.Windowed = c.windowed;
        RenderDevice.MultiSample = c.multiSample;
        // Set on the shell's side and read through the link; the last check in the loop shows it
        // arriving in RenderDevice.
        Shell.verticalSync = c.verticalSync;
        FillPresentParameters(1);
        const PresentParameters &p = RenderDevice.PresentParams;
        SCOPED_TRACE(std::to_string(c.width) + " windowed " + std::to_string(c.windowed) + " sync " +
                     std::to_string(c.verticalSync) + " samples " + std::to_string(c.multiSample));
        EXPECT_EQ(p.width, c.paramWidth);
        // The width raised for the device is not written back: in the first row the parameters say
        // 8 while the renderer's own width remains 5.
        EXPECT_EQ(RenderDevice.BackBufferWidth, c.width);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(RenderDevice.BackBufferFormat, c.format);
        EXPECT_EQ(p.bufferCount, c.buffers);
        EXPECT_EQ(p.interval, c.interval);
        EXPECT_EQ(p.refreshRate, c.refresh);
        EXPECT_EQ(p.multiSample, c.paramMultiSample);
        EXPECT_EQ(p.lockableBackBuffer, 1);
        EXPECT_EQ(p.depthFormat, static_cast<uint32_t>(RenderFormatD24X8));
        EXPECT_EQ(RenderDevice.VerticalSync, c.verticalSync);
    }
}

// --- Creation and the state caches ------------------------------------------------------------

TEST_F(RecordingDeviceTest, CreationSendsOnlyTheDefaultsThatDiffer)
{
    // Both settings are copied into RenderDevice during the start, so they have to be set before
    // StartDevice.
    Shell.fogEnabled = 0;
    Shell.testShadows = 1;
    StartDevice(800, 600);
    EXPECT_EQ(RenderDevice.FogEnabled, 0);
    EXPECT_EQ(RenderDevice.TestShadows, 1);
    // State values are 32-bit integers, so a float travels as its bit pattern: -1.0 is 0xBF800000.
    const std::string bias = std::to_string(FloatBits(-1.0f));
    // The 17th render state (VERTEXBLEND) flushes the first 16 and the two
    // biases; the rest follows at the end, stage by stage.
    std::vector<std::string> expected = {"rs 137 0",       "rs 19 5", "rs 20 6", "rs 24 128", "rs 25 7",
                                         "tss 0 19 " + bias, "tss 1 19 " + bias, "rs 26 1",  "tss 0 3 0",
                                         "tss 0 4 4",      "tss 0 6 0"};
    // Three filter states for each of four stages add 12 calls to the 11 above. The calls come in
    // the order the states were first set, which is why 17 precedes 16.
    for (int stage = 0; stage < 4; ++stage) {
        for (const char *filters : {" 17 2", " 16 2", " 18 1"}) {
            expected.push_back("tss " + std::to_string(stage) + filters);
        }
    }
    EXPECT_EQ(StateCalls(Device), expected);
    EXPECT_EQ(Device.CallsNamed("Create").size(), 1u);
    EXPECT_EQ(Device.CallsNamed("Reset").size(), 0u);  // no window: the size asked for stands
    EXPECT_EQ(RenderDevice.Device, &Device);
    EXPECT_NE(RenderDevice.BackBufferSurface, 0u);
    EXPECT_NE(RenderDevice.DepthSurface, 0u);
    EXPECT_EQ(RenderDevice.DeviceCaps.maxTextureWidth, 4096);
    EXPECT_EQ(RenderDevice.DeviceCaps.borderAddressing, 1);
    // After enumeration alone this reads "Null display"; creating the device replaces it with the
    // device's own name.
    EXPECT_STREQ(RenderDevice.Adapters[0].description, "Recording device");
    EXPECT_EQ(GetVertexConstant(93)[0], 0.5f);
    EXPECT_EQ(GetVertexConstant(93)[3], 1.0f);
    EXPECT_EQ(GetVertexConstant(92)[1], 1.0f);
    EXPECT_EQ(RenderDevice.Viewport.width, 800);
    EXPECT_EQ(RenderDevice.Viewport.maxZ, 1.0f);
}

TEST_F(RecordingDeviceTest, StateCachesSendInBatchesInFirstSetOrder)
{
    StartDevice(800, 600);
    // 17 distinct states: the 17th sends the first 16.
    std::vector<uint32_t> states;
    // Takes the first 17 numbers that are real states, skipping the gaps, so the list fills up
    // exactly once.
    for (int s = 0; s < StateCacheRenderStates && states.size() < 17; ++s) {
        if (IsRenderStateIndex(s)) {
            states.push_back(static_cast<uint32_t>(s));
        }
    }
    // Starting the device sent many states of its own; they would spoil the counts below.
    Device.ClearLog();
    for (size_t i = 0; i < 16; ++i) {
        SetRenderStateCached(states[i], 1000 + static_cast<uint32_t>(i));
    }
    EXPECT_TRUE(StateCalls(Device).empty());
    // The full list goes out first and this state then waits in the emptied list, so 16 calls are
    // seen now and the 17th only after the flush.
    SetRenderStateCached(states[16], 1016);
    ASSERT_EQ(StateCalls(Device).size(), 16u);
    EXPECT_EQ(StateCalls(Device).front(), "rs " + std::to_string(states[0]) + " 1000");
    EXPECT_EQ(StateCalls(Device).back(), "rs " + std::to_string(states[15]) + " 1015");
    FlushStateCache();
    EXPECT_EQ(StateCalls(Device).size(), 17u);

    // A value the device has is not sent; a state set twice sends the last.
    Device.ClearLog();
    // The device has held 1000 for this state since the first batch, so setting it again leaves
    // nothing to send.
    SetRenderStateCached(states[0], 1000);
    SetRenderStateCached(RsAlphaRef, 10);
    SetRenderStateCached(RsAlphaRef, 20);
    FlushStateCache();
    EXPECT_EQ(StateCalls(Device), std::vector<std::string>({"rs 24 20"}));

    // A full stage list flushes every cache, render states first.
    Device.ClearLog();
    // One render state waits while the stage list fills up. When the 17th type forces a flush it
    // goes out ahead of the 16 stage states, 17 calls in all.
    SetRenderStateCached(RsFogColor, 0x123456);
    int types = 0;
    for (int type = 1; type < StateCacheStageTypes && types < 17; ++type) {
        if (IsTextureStageStateIndex(type)) {
            SetTextureStageStateCached(2, static_cast<uint32_t>(type), 7000 + static_cast<uint32_t>(type));
            ++types;
        }
    }
    const std::vector<std::string> sent = StateCalls(Device);
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent.front(), "rs 34 " + std::to_string(0x123456));
    EXPECT_EQ(sent[1], "tss 2 1 7001");
    // The wanted value is readable at once, although this state is still waiting and is missing
    // from the calls captured above.
    EXPECT_EQ(WantedStageState(2, 22), 7022u);  // the 17th type
    FlushStateCache();

    // A device that must be reset gets every wanted state back.
    Device.cooperativeLevel = DeviceNotReset;
    // The call that performs the reset still answers false, so the caller skips this frame; the
    // next call answers true.
    EXPECT_FALSE(CheckRenderDevice());
    // Compares the device with the caches for every number that is a state, not just those this
    // test set, since a reset loses them all.
    for (int s = 0; s < StateCacheRenderStates; ++s) {
        if (IsRenderStateIndex(s)) {
            EXPECT_EQ(Device.renderStates[s], WantedRenderState(static_cast<uint32_t>(s))) << "state " << s;
        }
    }
    for (int stage = 0; stage < StateCacheStages; ++stage) {
        for (int type = 0; type < StateCacheStageTypes; ++type) {
            if (IsTextureStageStateIndex(type)) {
                EXPECT_EQ(Device.stageStates[stage][type], WantedStageState(stage, static_cast<uint32_t>(type)))
                    << "stage " << stage << " type " << type;
            }
        }
    }
    EXPECT_EQ(Device.renderStates[RsFogColor], 0x123456u);
    EXPECT_TRUE(CheckRenderDevice());
}

TEST(StateCacheIndex, ExistingStates)
{
    int renderStates = 0;
    // Starts below zero and ends past 171 so that numbers outside the range are shown to be
    // refused. The range 7 to 171 holds 165 numbers, and 165 less 91 is 74.
    for (int s = -1; s <= 172; ++s) {
        renderStates += IsRenderStateIndex(s) ? 1 : 0;
    }
    // 7..171 less the 91 numbers without a state.
    EXPECT_EQ(renderStates, 74);
    // A sample of the gaps, not the full list; the count above covers the rest.
    for (const int missing : {11, 12, 13, 17, 18, 21, 31, 32, 33, 39, 41, 46, 49, 50, 51, 61, 127, 138, 144, 149,
                              150, 169}) {
        EXPECT_FALSE(IsRenderStateIndex(missing)) << missing;
    }
    for (const int present : {7, 8, 14, 60, 128, 136, 171}) {
        EXPECT_TRUE(IsRenderStateIndex(present)) << present;
    }
    std::vector<int> types;
    for (int t = 0; t <= 29; ++t) {
        if (IsTextureStageStateIndex(t)) {
            types.push_back(t);
        }
    }
    // The gaps are 0, 7 to 10, 12 and 29, which leaves 23 types. The cache tests count on this
    // order: the 17th type is 22.
    EXPECT_EQ(types, std::vector<int>({1, 2, 3, 4, 5, 6, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                       27, 28}));
}

// --- Device loss, resets and targets --------------------------------------------------------------

TEST_F(RecordingDeviceTest, LostDeviceWaitsAndResettableDeviceIsRecovered)
{
    StartDevice(800, 600);
    Device.cooperativeLevel = DeviceLost;
    Device.ClearLog();
    EXPECT_FALSE(CheckRenderDevice());
    // A device that is still lost cannot be reset, so the check sleeps 50 ms and makes no other
    // device call.
    EXPECT_EQ(Sleeps, std::vector<int>({50}));
    EXPECT_EQ(Device.CallNames(false), std::vector<std::string>({"TestCooperativeLevel"}));

    Device.cooperativeLevel = DeviceNotReset;
    Device.ClearLog();
    EXPECT_FALSE(CheckRenderDevice());
    // Release (the surfaces, then the batches' dynamic index and vertex
    // buffers, unbound first, then the render targets), Reset, restore (the
    // buffers and targets again, a cleared frame).
    std::vector<std::string> expected = {"TestCooperativeLevel", "ReleaseSurface", "ReleaseSurface"};
    // Two pools with four buffers each. Those eight are made again after the Reset, the four index
    // buffers first and then the four vertex buffers.
    for (int pool = 0; pool < 2; ++pool) {
        expected.insert(expected.end(), {"SetStreamSource", "SetIndices", "ReleaseBuffer", "ReleaseBuffer",
                                         "ReleaseBuffer", "ReleaseBuffer"});
    }
    // Every stage unbound, the frame-sync targets let go.
    expected.insert(expected.end(), DeviceStageCount, "SetTexture");
    expected.insert(expected.end(), 2, "ReleaseSurface");
    expected.push_back("Reset");
    expected.insert(expected.end(), 4, "CreateIndexBuffer");
    expected.insert(expected.end(), 4, "CreateVertexBuffer");
    expected.insert(expected.end(), 2, "CreateLockableTarget");
    // The device's constants and the world transform sent again.
    expected.insert(expected.end(), 3, "SetVertexShaderConstant");
    expected.push_back("SetTransform");
    expected.insert(expected.end(), {"Clear", "Present"});
    EXPECT_EQ(Device.CallNames(false), expected);
    // Still the one sleep from the lost state; recovering does not wait.
    EXPECT_EQ(Sleeps.size(), 1u);
    EXPECT_TRUE(CheckRenderDevice());

    // A resource of the device's own memory left alive refuses the Reset;
    // the device keeps asking to be reset until it is gone.
    uint32_t texture = 0;
    // The texture is in the default pool and belongs to the test, so the render layer does not
    // release it before a Reset.
    ASSERT_EQ(Device.CreateTexture(64, 64, 1, UsageRenderTarget, RenderFormatA8R8G8B8, PoolDefault, &texture),
              DeviceOk);
    Shell.screenWidth = 640;  // the program's size: no window here
    Shell.screenHeight = 480;
    ChangeDisplayMode(640, 480, -1, 1, 0);
    // The Reset was refused, so the device keeps its old size, and the new one waits for a Reset
    // that succeeds.
    EXPECT_EQ(Device.CurrentPresent().width, 800);
    // Asked twice to show that a refused Reset is tried again and does not end in a state that
    // looks recovered.
    EXPECT_FALSE(CheckRenderDevice());
    EXPECT_FALSE(CheckRenderDevice());
    Device.ReleaseTexture(texture);
    // With the texture gone the waiting change goes through, at the shell's 640x480. As before,
    // the answer turns true one call later.
    EXPECT_FALSE(CheckRenderDevice());  // this one resets
    EXPECT_EQ(Device.CurrentPresent().width, 640);
    EXPECT_TRUE(CheckRenderDevice());
}

TEST_F(RecordingDeviceTest, DisplayModeChangesFollowTheClientArea)
{
    StartDevice(800, 600);
    Device.ClearLog();
    // Same size, window state and sample count as now, so no Reset is needed.
    ChangeDisplayMode(800, 600, -1, 1, 0);
    EXPECT_TRUE(Device.CallsNamed("Reset").empty());

    Device.clientWidth = 700;
    Device.clientHeight = 500;
    ChangeDisplayMode(640, 480, -1, 1, 0);
    const std::vector<DeviceCall> resets = Device.CallsNamed("Reset");
    // The first Reset uses the 640x480 asked for. The window's client area turns out to be
    // 700x500, so a second one fits the back buffer to it.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].args[0], 640u);
    EXPECT_EQ(resets[1].args[0], 700u);
    EXPECT_EQ(resets[1].args[1], 500u);
    EXPECT_EQ(RenderDevice.BackBufferWidth, 700);
    EXPECT_EQ(RenderDevice.Viewport.height, 500);

    // "Antialiasing " reaches the back buffer at the Reset.
    ChangeDisplayMode(700, 500, -1, 1, 4);
    EXPECT_EQ(Device.CurrentPresent().multiSample, 4);
}

TEST_F(RecordingDeviceTest, TextureTargetsShareDepthSurfacesBySide)
{
    StartDevice(800, 600);
    // Side 0 stands for the back buffer's own depth surface; other sides get one made at first use
    // and kept, so the second request for 256 creates nothing.
    EXPECT_EQ(GetDepthSurface(0), RenderDevice.DepthSurface);
    Device.ClearLog();
    const uint32_t depth = GetDepthSurface(256);
    EXPECT_NE(depth, 0u);
    EXPECT_EQ(GetDepthSurface(256), depth);
    EXPECT_EQ(Device.CallsNamed("CreateDepthSurface").size(), 1u);

    uint32_t texture = 0;
    ASSERT_EQ(Device.CreateTexture(128, 128, 1, UsageRenderTarget, RenderFormatA8R8G8B8, PoolDefault, &texture),
              DeviceOk);
    // The 256 surface above does not serve a side of 128, so a new one must be made, and that now
    // fails. The target is then set with no depth surface instead of being given up.
    Device.failing.insert("CreateDepthSurface");
    // A scene is left open on purpose, to show that switching to the texture closes it.
    BeginRenderScene();
    Device.ClearLog();
    ASSERT_EQ(BeginRenderToTexture(texture, 1), 1);
    const std::vector<DeviceCall> targets = Device.CallsNamed("SetRenderTarget");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].args[1], 0u);  // without depth
    EXPECT_EQ(RenderDevice.BackBufferWidth, 128);
    EXPECT_EQ(RenderDevice.Viewport.width, 128);
    EXPECT_EQ(RenderDevice.InScene, 0);
    EndRenderToTexture();
    EXPECT_EQ(RenderDevice.BackBufferWidth, 800);
    EXPECT_EQ(RenderDevice.Viewport.width, 800);
    // Target 0 is the back buffer. Depth testing is on again as well, although the texture was
    // drawn without a depth surface.
    EXPECT_EQ(Device.CurrentTarget(), 0u);
    EXPECT_EQ(Device.renderStates[RsZEnable], 1u);
    EXPECT_EQ(BeginRenderToTexture(0u, 1), 0);
    Device.ReleaseTexture(texture);
}

// --- Screenshots --------------------------------------------------------------------------------------

TEST_F(RecordingDeviceTest, ScreenshotsTakeTheFirstFreeNumberOrTheInSimName)
{
    StartDevice(64, 48);
    PrepareShotFolder({41, 42, 43});
    std::remove("data/shots/lap1.bmp");

    // An earlier shot 41 is kept; the shot takes 42.
    FILE *earlier = std::fopen("data/shots/kzv_00000041.bmp", "wb");
    ASSERT_NE(earlier, nullptr);
    std::fputs("earlier", earlier);
    std::fclose(earlier);
    // Shot 41 exists, so the search moves on to 42 and leaves 43 as the next number.
    Shell.nextShot = 41;
    TakeScreenshot();
    EXPECT_EQ(Shell.nextShot, 43);
    EXPECT_TRUE(ShotFileOnDisk("data/shots/kzv_00000042.bmp"));
    FILE *kept = std::fopen("data/shots/kzv_00000041.bmp", "rb");
    ASSERT_NE(kept, nullptr);
    // One byte more than the seven read, so the text ends in a zero and can be compared as a
    // string.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, 7, kept), 7u);
    std::fclose(kept);
    EXPECT_STREQ(text, "earlier");

    // An InSim name: its own file, the number unchanged, answered with 0.
    Shell.insimConnection = 2;
    std::snprintf(Shell.insimName, sizeof(Shell.insimName), "lap1");
    Shell.screenshotRequest = 1;
    TakeScreenshot();
    EXPECT_TRUE(ShotFileOnDisk("data/shots/lap1.bmp"));
    EXPECT_EQ(Shell.nextShot, 43);
    EXPECT_EQ(InSimAnswers, std::vector<int>({0}));
    EXPECT_EQ(Shell.screenshotRequest, 0);
    // The request is used up: the connection goes from 2 to 8 once the answer is sent. Zero is a
    // connection of its own, so it cannot mean none.
    EXPECT_EQ(Shell.insimConnection, 8);
    // Still just the first shot's note: shots asked for through InSim are answered there and not
    // announced on the screen.
    EXPECT_EQ(HudNotes, std::vector<std::string>({"data\\shots\\kzv_00000042.bmp"}));

    // An InSim request with an empty name: the numbered shot, answered with
    // 0 and that name, then forgotten.
    InSimAnswers.clear();
    Shell.insimConnection = 3;
    Shell.insimName[0] = 0;
    TakeScreenshot();
    EXPECT_TRUE(ShotFileOnDisk("data/shots/kzv_00000043.bmp"));
    EXPECT_EQ(Shell.nextShot, 44);
    EXPECT_EQ(InSimAnswers, std::vector<int>({0}));
    EXPECT_STREQ(Shell.insimName, "kzv_00000043");
    EXPECT_EQ(Shell.insimConnection, 8);
    EXPECT_EQ(HudNotes.size(), 1u);

    // Names that would write outside data/shots are refused.
    for (const char *name : {"..", "../evil", "..\\evil", "a/b", "a\\b", "c:evil", "tab\there", "bell\x07"}) {
        // Parent folders, both kinds of slash, a drive colon and control characters. A refused
        // name is answered with 3 and does not fall back to a numbered shot, so the next number
        // stays 44.
        InSimAnswers.clear();
        // Set again for each name, because answering puts it to 8.
        Shell.insimConnection = 0;
        std::snprintf(Shell.insimName, sizeof(Shell.insimName), "%s", name);
        TakeScreenshot();
        EXPECT_EQ(InSimAnswers, std::vector<int>({3})) << name;
        EXPECT_EQ(Shell.nextShot, 44) << name;
    }
    // Where "../evil" would land when taken from data/shots.
    EXPECT_FALSE(ShotFileOnDisk("data/evil.bmp"));
    EXPECT_FALSE(ShotFileOnDisk("data/shots/a/b.bmp"));

    // A failed save answers 3.
    InSimAnswers.clear();
    Shell.insimConnection = 1;
    std::snprintf(Shell.insimName, sizeof(Shell.insimName), "lap2");
    Device.failing.insert("ReadBackBuffer");
    TakeScreenshot();
    EXPECT_EQ(InSimAnswers, std::vector<int>({3}));
}

// The shot is the back buffer: its size and pixels, rows bottom up and
// padded to four bytes.
TEST(BmpFile, HeadersAndRowPadding)
{
    ASSERT_TRUE(PlatformMakeDirectory("data"));
    // Widths whose rows need padding: one pixel is 3 bytes padded to 4, three pixels are 9 bytes
    // padded to 12. With two rows the files are 62 and 78 bytes long.
    for (const int width : {1, 3}) {
        const int height = 2;
        std::vector<uint8_t> image(static_cast<size_t>(width * height * 4));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The image given is top row first with four bytes a pixel. Blue tells the column
                // and green the row, so a swapped or flipped pixel is noticed.
                uint8_t *p = &image[static_cast<size_t>((y * width + x) * 4)];
                p[0] = static_cast<uint8_t>(10 + x);   // blue
                p[1] = static_cast<uint8_t>(100 + y);  // green
                p[2] = 200;                            // red
                p[3] = 255;
            }
        }
        ASSERT_TRUE(WriteBmpFile("data/bmp_test.bmp", image.data(), width, height));
        FILE *file = std::fopen("data/bmp_test.bmp", "rb");
        ASSERT_NE(file, nullptr);
        // Larger than either file, so one read takes it whole; the vector is then cut to the bytes
        // read, and its size is the file's size.
        std::vector<uint8_t> bytes(256);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        ASSERT_EQ(bytes.size(), 54 + row * height) << width;
        // Reads four bytes, lowest first. The top byte is widened to unsigned before the shift,
        // because a set high bit would not fit in an int.
        auto u32 = [&bytes](size_t at) {
            return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        };
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(u32(2), bytes.size());
        // The pixels start after a 14-byte file header and a 40-byte info header.
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(14), 40u);
        EXPECT_EQ(u32(18), static_cast<uint32_t>(width));
        // The height is stored as a positive number, which in a BMP means the rows run from the
        // bottom up.
        EXPECT_EQ(u32(22), static_cast<uint32_t>(height));
        EXPECT_EQ(bytes[26], 1);
        EXPECT_EQ(bytes[28], 24);
        EXPECT_EQ(u32(34), row * height);
        // The first row in the file is the bottom one (y 1).
        EXPECT_EQ(bytes[54], 10);
        EXPECT_EQ(bytes[55], 101);
        EXPECT_EQ(bytes[56], 200);
        EXPECT_EQ(bytes[54 + row], 10);
        EXPECT_EQ(bytes[54 + row + 1], 100);
        // Blue of the last pixel in the row: for width 3 it is byte 60 and holds 12.
        EXPECT_EQ(bytes[54 + (width - 1) * 3], 10 + width - 1);
        // For width 3 these are bytes 63 to 65, between the end of the first row and the start of
        // the next.
        for (size_t pad = static_cast<size_t>(width) * 3; pad < row; ++pad) {
            EXPECT_EQ(bytes[54 + pad], 0);
        }
    }
    std::remove("data/bmp_test.bmp");
}

TEST(OpenGlDevice, StartWithoutDisplayFails)
{
    const char *display = std::getenv("DISPLAY");
    // Copied before the variables are removed, since the pointer from getenv may not outlive the
    // change.
    const std::string saved = display != nullptr ? display : "";
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland != nullptr ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Null gives up the recording device and goes back to the program's own one, which needs a
    // display to start.
    ASSERT_TRUE(UseGraphicsDevice(nullptr));
    EXPECT_EQ(StartRenderer(1, -1, 0), -1);
    EXPECT_EQ(RenderDevice.RendererStarted, 0);
    EXPECT_EQ(GetCurrentDisplayMode(), nullptr);
    // A variable that was not set was saved as an empty string and is left unset.
    if (!saved.empty()) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
    if (!savedWayland.empty()) {
        setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    }
}

// A clear paints exactly the viewport's rectangle, clipped to the surface,
// on the back buffer and on a 32-bit texture target; other pixels keep
// what they had.
TEST(RecordingDeviceClear, PaintsTheViewportClippedToTheSurfaceAndNothingElse)
{
    // The two colours differ in red, green and blue, so a pixel painted in part matches neither.
    constexpr uint32_t Under = 0xFF102030u;
    constexpr uint32_t Over = 0xFFA0B0C0u;
    RecordingDevice device;
    DevicePresent present{};
    // Width and height differ, so mixing them up would show.
    present.width = 9;
    present.height = 7;
    present.format = RenderFormatA8R8G8B8;
    ASSERT_EQ(device.Create(0, present, 0), DeviceOk);
    ASSERT_EQ(device.Clear(ClearTarget, Under, 1.0f, 0), DeviceOk);
    struct Case {
        const char *name;
        DeviceViewport viewport;
        int x0, y0, x1, y1;  // the rectangle painted, x1 and y1 past it
    };
    // A viewport is left, top, width, height and depth range: 2, 1, 4, 3 covers columns 2 to 5 and
    // rows 1 to 3, so it ends at 6, 4. The second one would reach 16, 15 and is cut to 9, 7.
    const Case cases[] = {
        {"inside", {2, 1, 4, 3, 0.0f, 1.0f}, 2, 1, 6, 4},
        {"past the right and bottom edges", {6, 5, 10, 10, 0.0f, 1.0f}, 6, 5, 9, 7},
        {"one pixel", {0, 6, 1, 1, 0.0f, 1.0f}, 0, 6, 1, 7},
        {"empty", {3, 3, 0, 2, 0.0f, 1.0f}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A clear keeps to the viewport, so the full one has to be back before the background is
        // painted; otherwise the last case's pixels would remain.
        ASSERT_EQ(device.SetViewport({0, 0, present.width, present.height, 0.0f, 1.0f}), DeviceOk);
        ASSERT_EQ(device.Clear(ClearTarget, Under, 1.0f, 0), DeviceOk);
        ASSERT_EQ(device.SetViewport(c.viewport), DeviceOk);
        ASSERT_EQ(device.Clear(ClearTarget, Over, 1.0f, 0), DeviceOk);
        for (int y = 0; y < present.height; ++y) {
            for (int x = 0; x < present.width; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // ASSERT stops at the first wrong pixel and so avoids up to 63 messages for one
                // fault.
                ASSERT_EQ(device.BackBufferPixel(x, y), inside ? Over : Under) << c.name << " at " << x << "," << y;
            }
        }
    }

    // A 5x4 texture as the target: the viewport's rectangle within it.
    uint32_t texture = 0;
    ASSERT_EQ(device.CreateTexture(5, 4, 1, UsageRenderTarget, RenderFormatA8R8G8B8, PoolDefault, &texture), DeviceOk);
    // A texture is drawn to through the surface of one of its levels, here level 0, not through
    // the texture's own handle.
    const uint32_t surface = device.TextureSurface(texture, 0);
    ASSERT_NE(surface, 0u);
    ASSERT_EQ(device.SetRenderTarget(surface, 0), DeviceOk);
    ASSERT_EQ(device.SetViewport({0, 0, 5, 4, 0.0f, 1.0f}), DeviceOk);
    ASSERT_EQ(device.Clear(ClearTarget, Under, 1.0f, 0), DeviceOk);
    // Reaches to 9, 10 and is cut to the 5x4 surface: columns 1 to 4 of rows 2 and 3.
    ASSERT_EQ(device.SetViewport({1, 2, 8, 8, 0.0f, 1.0f}), DeviceOk);
    ASSERT_EQ(device.Clear(ClearTarget, Over, 1.0f, 0), DeviceOk);
    DeviceLockedRect locked{};
    ASSERT_EQ(device.LockTexture(texture, 0, nullptr, 0, &locked), DeviceOk);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            uint32_t pixel = 0;
            // Rows are stepped by the pitch, which may be more than the 20 bytes of five pixels.
            std::memcpy(&pixel, static_cast<const uint8_t *>(locked.bits) + y * locked.pitch + x * 4, 4);
            EXPECT_EQ(pixel, x >= 1 && y >= 2 ? Over : Under) << "texture at " << x << "," << y;
        }
    }
    EXPECT_EQ(device.UnlockTexture(texture, 0), DeviceOk);
    // The back buffer kept the last case's pixels.
    EXPECT_EQ(device.BackBufferPixel(0, 0), Under);
}

}  // namespace
