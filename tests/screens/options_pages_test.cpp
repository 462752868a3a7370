// The option pages without a window: each page opened on its tab of the
// Options screen, its items read and clicked as the pointer would, and the
// settings it edits checked in their own globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/music_player.h"
#include "audio/sound_output.h"
#include "core/card_config.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/race_setup_packets.h"
#include "platform/recording_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "scene/custom_views.h"
#include "screens/options_pages.h"
#include "screens/options_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/ui_services.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// At namespace scope because the service hook is a lambda without captures; SetUp sets it back to
// zero.
int InterfaceRebuilds = 0;

// The option pages work on globals, so the fixture fixes the ones they read, swaps in test
// services and restores what it saved. The page tree is three deep: parent, the Options screen,
// then the page of the tab.
class OptionsPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 (std::string("kzv_option_pages_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        GraphicsEnabled = 1;
        GameState = 1;
        MultiplayerReplayPlaying = 0;
        CtrlHeld = 0;
        // Tests share one process, and one of them moves and scales the interface; item positions
        // are checked against an unmoved, unscaled screen.
        ScreenCx = ScreenCy = 0.0f;
        ScreenXMul = ScreenYMul = 1.0f;
        savedServices = OptionsServices;
        OptionsServices.rebuildInterfaceSounds = [] { ++InterfaceRebuilds; };
        OptionsServices.reloadGraphics = nullptr;
        InterfaceRebuilds = 0;
        savedDevice = RenderDevice.Direct3D;
        savedStarted = RenderDevice.RendererStarted;
        savedAdapters = RenderDevice.AdapterCount;
        savedUi = UiLink;
        // The real text dialog is hooked in, so a test can read its title after a page asks for a
        // value.
        UiLink.openTextInputDialog = OpenTextInputDialog;
        // Runs after the change of directory, so a colour file in the starting folder cannot
        // influence the tests.
        LoadInterfaceColours();
    }
    void TearDown() override
    {
        if (parent.Child != nullptr) {
            // Choosing tab 0 leaves the Options screen, which takes more than one pass to close
            // its pages. The bound of six keeps a page that refuses to close from hanging the run.
            OptionsSelectTab(parent.Child, 0, 0);
            for (int i = 0; i < 6 && parent.Child != nullptr; ++i) {
                Run();
            }
        }
        // Restored after the pages have closed, because their closing code still uses the services
        // and the device.
        OptionsServices = savedServices;
        RenderDevice.Direct3D = savedDevice;
        RenderDevice.RendererStarted = savedStarted;
        RenderDevice.AdapterCount = savedAdapters;
        UiLink = savedUi;
        CtrlHeld = 0;
        fs::current_path(home);
        fs::remove_all(folder);
    }
    // The parent is wiped without closing its child, so an earlier Options screen must be gone
    // before this is called again. OptionsTab has to be set before the screen is created, and the
    // pass at the end fills the item list.
    void Open(int tab)
    {
        parent = MenuPage{};
        parent.Active = 1;
        OptionsTab = tab;
        OpenChildPage(&parent, OptionsScreen(&parent, 0));
        Run();
    }
    // One main-loop pass.
    void Run()
    {
        // Without the restart the items of the last pass would stay in the list and be found
        // twice.
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }
    MenuPage *Page() const
    {
        // Null while the Options screen is closed.
        return parent.Child != nullptr ? parent.Child->Child : nullptr;
    }
    // The items of this frame showing the text (translated or not).
    static std::vector<const InterfaceItem *> Items(const char *text)
    {
        // The pointers lead into InterfaceItems and describe this pass; after another Run the same
        // slots may hold other items.
        std::vector<const InterfaceItem *> found;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            // In these kinds Text is read as a plain C string. Choice buttons are left out because
            // their Text points to a string pointer, which strcmp would misread.
            static const int textKinds[] = {ItemButton,    ItemPlainButton, ItemBarButton,  ItemRowLabel,
                                            ItemTextLeft,  ItemTextCentre,  ItemTextRight,  ItemPanelRowLabel,
                                            ItemFloatLeft, ItemTextLine,    ItemTitleBar};
            const bool textKind = std::find(std::begin(textKinds), std::end(textKinds), item.Kind) !=
                                  std::end(textKinds);
            if (textKind && item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
                found.push_back(&item);
            }
        }
        return found;
    }
    static const InterfaceItem *Item(const char *text)
    {
        const auto found = Items(text);
        // The first in list order; null when the text is not on show, which the tests also use to
        // prove a row absent.
        return found.empty() ? nullptr : found.front();
    }
    // The items of a kind editing the variable.
    static std::vector<const InterfaceItem *> ItemsOn(const void *value, int kind)
    {
        std::vector<const InterfaceItem *> found;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            // Matches the variable's address, not its value, so two settings with equal values are
            // kept apart.
            if (InterfaceItems[i].Kind == kind && InterfaceItems[i].Param.p == value) {
                found.push_back(&InterfaceItems[i]);
            }
        }
        return found;
    }
    // The choice buttons of a setting, left to right, with the text each
    // shows.
    static std::vector<std::pair<const InterfaceItem *, std::string>> Choices(const void *value)
    {
        std::vector<std::pair<const InterfaceItem *, std::string>> found;
        for (const InterfaceItem *item : ItemsOn(value, ItemChoice)) {
            const char *const *text = static_cast<const char *const *>(item->Text.p);
            // One more dereference than for other items, since a choice holds the address of a
            // text pointer. A button without a text gives an empty string.
            found.emplace_back(item, text != nullptr ? *text : "");
        }
        return found;
    }
    // A press and a release at the item's centre, through the current page.
    static void Click(const InterfaceItem *item)
    {
        // A failed assert returns from Click and not from the test, which then goes on with
        // nothing clicked.
        ASSERT_NE(item, nullptr);
        MouseFracX = 0.5f * (item->x0 + item->x1);
        MouseFracY = 0.5f * (item->y0 + item->y1);
        MouseEvent event{};
        event.press = 1;
        HandleItemInput(CurrentScreen, &event);
        // A fresh event, so that the release does not carry the press flag along.
        event = MouseEvent{};
        event.release = 1;
        HandleItemInput(CurrentScreen, &event);
    }
    static float LabelY(const char *text)
    {
        const InterfaceItem *item = Item(text);
        // A missing row gives a position far outside the screen, so a comparison fails instead of
        // reading through null.
        return item != nullptr ? item->y0 : -9.0f;
    }

    fs::path home, folder;
    MenuPage parent;
    OptionsPageServices savedServices{};
    GraphicsDevice *savedDevice = nullptr;
    int savedStarted = 0;
    int savedAdapters = 0;
    UiServices savedUi{};
};

// --- Audio ---------------------------------------------------------------------

TEST_F(OptionsPagesTest, InterfaceVolumeRebuildsTheSoundsOnceTheSliderStandsStill)
{
    BeepsVolume = 5.0f;
    Open(OptionsTabAudio);
    const auto plus = ItemsOn(&BeepsVolume, ItemFloatPlus);
    ASSERT_EQ(plus.size(), 1u);
    // Six clicks of 0.1 take 5.0 to 5.6. The two passes after a click are too few for a rebuild,
    // so the changes run together into one. plus[0] stays usable because the page lays out the
    // same items in the same slots.
    for (int step = 0; step < 6; ++step) {
        Click(plus[0]);
        Run();
        Run();
    }
    EXPECT_NEAR(BeepsVolume, 5.6f, 1e-4f);
    EXPECT_EQ(InterfaceRebuilds, 0);
    // Two passes already followed the last click; these five make seven, still one short.
    for (int pass = 0; pass < 5; ++pass) {
        Run();
    }
    EXPECT_EQ(InterfaceRebuilds, 0);
    Run();  // the eighth pass after the last change
    EXPECT_EQ(InterfaceRebuilds, 1);
    // Twenty further passes show that one settled change rebuilds the sounds once and does not
    // repeat.
    for (int pass = 0; pass < 20; ++pass) {
        Run();
    }
    EXPECT_EQ(InterfaceRebuilds, 1);
}

TEST_F(OptionsPagesTest, AudioStatusTrackLineAndChannelsWithSoundOff)
{
    SoundState = 0;
    MusicBufferRunning = 0;
    SelectedMusicPlaying = 0;
    RadioCurrentTrack = -1;
    RadioChannelCount = 3;
    std::strcpy(RadioChannels[0].name, "Menus");
    std::strcpy(RadioChannels[1].name, "Quiet");
    std::strcpy(RadioChannels[2].name, "Loud");
    // Channel 1, "Quiet", is the selected one when the page opens.
    MusicChannel = 1;
    MusicVolume = 10.0f;
    Open(OptionsTabAudio);
    EXPECT_NE(Item("Sound (SHIFT + N) : Off"), nullptr);
    EXPECT_NE(Item("[None playing]"), nullptr);
    EXPECT_EQ(Item("Menus"), nullptr);  // channel 0 is not listed

    // The sliders store with the sound off.
    const auto plus = ItemsOn(&MusicVolume, ItemFloatPlus);
    ASSERT_EQ(plus.size(), 1u);
    Click(plus[0]);
    EXPECT_NEAR(MusicVolume, 10.1f, 1e-4f);

    // The selected channel stays; another becomes the channel.
    Run();
    ASSERT_NE(Item("Quiet"), nullptr);
    // An item refers to its colour by address, so the selected row is told by pointing at
    // textSelected, whatever that colour's value is.
    EXPECT_EQ(Item("Quiet")->Colour, &InterfaceColours.textSelected);
    // Clicking the selected channel must not switch it off or move it.
    Click(Item("Quiet"));
    EXPECT_EQ(MusicChannel, 1);
    Run();
    Click(Item("Loud"));
    EXPECT_EQ(MusicChannel, 2);
    // The channels are globals; with the count at zero later tests list none of them.
    RadioChannelCount = 0;
}

// --- Screen --------------------------------------------------------------------

class ScreenModesTest : public OptionsPagesTest {
protected:
    void SetUp() override
    {
        OptionsPagesTest::SetUp();
        AdapterRecord &adapter = RenderDevice.Adapters[0];
        adapter = AdapterRecord{};
        // Positions matter, since the tests name modes by index: 1 is 800 x 600, 2 to 4 are 1024 x
        // 768 in 32 bit at 60, 75 and 85 Hz, 5 is the 16 bit mode.
        const DisplayModeEntry modes[] = {
            {640, 480, 22, 0, 77, 1, 0, 0, 60},   // never offered
            {800, 600, 22, 0, 77, 0, 0, 0, 60},   {1024, 768, 22, 0, 77, 0, 0, 0, 60},
            {1024, 768, 22, 0, 77, 0, 0, 0, 75},  {1024, 768, 22, 0, 77, 0, 0, 0, 85},
            {1024, 768, 23, 0, 80, 0, 0, 1, 60},
        };
        adapter.modeCount = sizeof(modes) / sizeof(modes[0]);
        for (uint32_t i = 0; i < adapter.modeCount; ++i) {
            adapter.modes[i] = modes[i];
        }
        RenderDevice.AdapterCount = 1;
        RenderDevice.CurrentAdapter = 0;
        RenderDevice.RendererStarted = 1;
        // 3 lists both colour depths; the "16 bit" button turns it into 1.
        ShowModes = 3;
        StartWindowed = 1;
        FullScreenModeIndex = 2;
        // -1 means that no mode is requested, so index 0 remains a valid request.
        FullScreenModeRequest = -1;
        WindowModeRequest = 0;
        for (int k = 0; k < ModePresetCount; ++k) {
            ModePresetIndex[k] = -1;
            ModePresets[k] = DisplayModeChoice{};
        }
    }
    static std::vector<std::string> ModeLines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            // The refresh rate buttons share this callback, so the kind is needed to pick out the
            // lines with a resolution.
            if (item.Callback == ScreenOnModeButton && item.Kind == ItemButton) {
                lines.emplace_back(static_cast<const char *>(item.Text.p));
            }
        }
        return lines;
    }
};

TEST_F(ScreenModesTest, ModesGroupByRefreshRateAndFollowTheFilter)
{
    Open(OptionsTabScreen);
    EXPECT_EQ(ModeLines(), (std::vector<std::string>{"800 x 600 (32 bit)", "1024 x 768 (32 bit)",
                                                     "1024 x 768 (16 bit)"}));
    // The 1024 x 768 x 32 line is its 60 Hz mode; 75 and 85 are buttons.
    std::vector<std::pair<int, int>> refresh;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Kind == ItemIntegerValue && InterfaceItems[i].Callback == ScreenOnModeButton) {
            // Param holds the rate on show, Arg the mode's index plus one: 75 Hz is index 3 and
            // carries 4, 85 Hz is index 4 and carries 5.
            refresh.emplace_back(static_cast<int>(InterfaceItems[i].Param.i), static_cast<int>(InterfaceItems[i].Arg.i));
        }
    }
    EXPECT_EQ(refresh, (std::vector<std::pair<int, int>>{{75, 4}, {85, 5}}));

    Click(Item("16 bit"));
    Run();
    EXPECT_EQ(ShowModes, 1);
    EXPECT_EQ(ModeLines(), (std::vector<std::string>{"1024 x 768 (16 bit)"}));
    Click(Item("32 bit"));
    Run();
    EXPECT_EQ(ModeLines(), (std::vector<std::string>{"800 x 600 (32 bit)", "1024 x 768 (32 bit)"}));

    // With Ctrl held the same lines also name the pixel format.
    CtrlHeld = 1;
    Run();
    EXPECT_EQ(ModeLines(), (std::vector<std::string>{"800 x 600 (32 bit - X888)", "1024 x 768 (32 bit - X888)"}));
    // The bit count comes back through the pointer. An unknown format gives "unknown" and a count
    // of 0, so nothing is left over from the call before.
    int bits = 0;
    EXPECT_STREQ(DescribePixelFormat(23, &bits), "565");
    EXPECT_EQ(bits, 16);
    EXPECT_STREQ(DescribePixelFormat(24, &bits), "X555");
    EXPECT_STREQ(DescribePixelFormat(21, &bits), "A888");
    EXPECT_EQ(bits, 32);
    EXPECT_STREQ(DescribePixelFormat(99, &bits), "unknown");
    EXPECT_EQ(bits, 0);
}

TEST_F(ScreenModesTest, AClickRequestsTheModeUnlessItIsCurrentOrAWorldLoads)
{
    Open(OptionsTabScreen);
    // In a window: full screen in the clicked mode.
    Click(Item("800 x 600 (32 bit)"));
    // The request is the mode's index in the adapter's list, where 800 x 600 is 1.
    EXPECT_EQ(FullScreenModeRequest, 1);
    FullScreenModeRequest = -1;

    // In full screen on mode 2: that mode again asks nothing.
    StartWindowed = 0;
    Run();
    Click(Item("1024 x 768 (32 bit)"));
    EXPECT_EQ(FullScreenModeRequest, -1);
    EXPECT_EQ(WindowModeRequest, 0);

    // Nothing while a track loads.
    World *world = WorldCreate();
    // A non-zero loadState stands for a world still loading.
    world->loadState = 1;
    World *saved = CurrentWorld;
    CurrentWorld = world;
    Run();
    Click(Item("800 x 600 (32 bit)"));
    EXPECT_EQ(FullScreenModeRequest, -1);
    // The global lets go of the world before it is destroyed, so the next pass does not read freed
    // memory.
    CurrentWorld = saved;
    world->loadState = 0;
    WorldDestroy(world);
    Run();
    // The click that did nothing a moment ago now makes its request, which shows that the loading
    // world was what held it back.
    Click(Item("800 x 600 (32 bit)"));
    EXPECT_EQ(FullScreenModeRequest, 1);
    FullScreenModeRequest = -1;
}

TEST_F(ScreenModesTest, FunctionKeysTakeTheSelectedModeAfterTheQuestion)
{
    // The key holds mode 2 while the mode in use is 4, so the assignment would replace something
    // and the page asks first.
    ModePresetIndex[0] = 2;
    FullScreenModeIndex = 4;
    Open(OptionsTabScreen);
    Click(Item("F9"));
    ASSERT_NE(Page()->Child, nullptr);
    EXPECT_STREQ(MessageBoxText(), "Assign SHIFT + F9 to mode 1024 x 768 (32 bit 85 Hz)?");
    // The box is a child of the tab's page, and this call answers it as its button would. The
    // preset has to be untouched until then.
    MessageBoxAnswerPressed(Page()->Child, 0, 0);
    EXPECT_EQ(ModePresetIndex[0], 4);
    // The preset keeps the mode's size, depth and rate beside its index.
    EXPECT_EQ(ModePresets[0].sixteenBit, 0);
    EXPECT_EQ(ModePresets[0].refresh, 85);
    EXPECT_EQ(ModePresets[0].width, 1024);
    EXPECT_EQ(ModePresets[0].height, 768);

    // Asked again for the same mode: the note, no question.
    Run();
    Click(Item("F9"));
    ASSERT_NE(Page()->Child, nullptr);
    EXPECT_NE(std::string(MessageBoxText()).find("SHIFT + F9 is already assigned to selected mode"),
              std::string::npos);
    MessageBoxAnswerPressed(Page()->Child, 0, 0);
    EXPECT_EQ(ModePresetIndex[0], 4);
}

// --- Graphics ------------------------------------------------------------------

class GraphicsPageTest : public OptionsPagesTest {
protected:
    void SetUp() override
    {
        OptionsPagesTest::SetUp();
        // The recording device answers the page's capability questions, so a test decides what the
        // card can do without any hardware.
        device = std::make_unique<RecordingDevice>();
        RenderDevice.Direct3D = device.get();
        RenderDevice.DeviceCaps = DeviceCapsRecord{};
        RenderDevice.DeviceCaps.maxAnisotropy = 8;
        RenderDevice.AdapterCount = 1;
        RenderDevice.CurrentAdapter = 0;
        RenderDevice.RendererStarted = 1;
        RenderDevice.Adapters[0] = AdapterRecord{};
        std::strcpy(RenderDevice.Adapters[0].description, "Only Display");
        RenderDevice.Adapters[0].modeCount = 1;
        // The one mode uses depth format 80, which has 16 bits; the Z-buffer label is expected to
        // show that depth.
        RenderDevice.Adapters[0].modes[0] = {1024, 768, 22, 0, 80, 0, 0, 0, 60};
        *RenderShell.fullScreenModeIndex = 0;
        RenderDevice.HardwareVertexProcessing = 1;
        for (int &available : RenderDevice.DepthClassAvailable) {
            available = 1;
        }
        // The preference starts at 1, and choosing 24 later in a test stores 2.
        RenderDevice.DepthPreference = 1;
        savedFormat = RenderDevice.BackBufferFormat;
        RenderDevice.BackBufferFormat = RenderFormatX8R8G8B8;
    }
    void TearDown() override
    {
        // The base class closes the pages while the device still exists. The global pointer is
        // then cleared before the device is freed, so it never dangles.
        OptionsPagesTest::TearDown();
        RenderDevice.Direct3D = nullptr;
        RenderDevice.BackBufferFormat = savedFormat;
        device.reset();
    }
    static std::vector<int> NumberButtons(ItemCallback callback)
    {
        std::vector<int> shown;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            // These buttons show a number from Param instead of a text, so they are found by
            // callback and not by label.
            if (InterfaceItems[i].Kind == ItemIntegerValue && InterfaceItems[i].Callback == callback) {
                shown.push_back(static_cast<int>(InterfaceItems[i].Param.i));
            }
        }
        return shown;
    }
    std::unique_ptr<RecordingDevice> device;
    uint32_t savedFormat = 0;
};

TEST_F(GraphicsPageTest, ButtonRowsFollowTheDeviceCaps)
{
    Open(OptionsTabGraphics);
    // The cap of 8 offers the powers of two up to 8. "none" is a text button and so is not in this
    // list.
    EXPECT_EQ(NumberButtons(SetMipFilter), (std::vector<int>{1, 2, 4, 8}));
    EXPECT_EQ(Items("none").size(), 2u);  // antialiasing and filtering
    EXPECT_EQ(NumberButtons(SetAntialiasing).size(), 15u);
    // Taken while the antialiasing row is shown, for comparison once it is gone.
    const float withSamples = LabelY("Texture filtering / AF :");

    for (int n = 2; n <= 16; ++n) {
        // Refusing the sample counts 2 to 16 leaves the antialiasing row without a choice. The row
        // disappears and the filtering row moves by one and a half rows to close the gap.
        device->refusedMultiSample.insert(n);
    }
    Run();
    EXPECT_EQ(Item("Full-scene antialiasing :"), nullptr);
    EXPECT_TRUE(NumberButtons(SetAntialiasing).empty());
    EXPECT_NEAR(withSamples - LabelY("Texture filtering / AF :"), 1.5f * OptionRowHeight, 1e-5f);

    const struct {
        int anisotropy;
        int buttons;
    } filters[] = {{1, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {15, 4}, {16, 5}, {32, 5}};
    // The count rises at 4, 8 and 16 and holds in between: 3 still gives 2 buttons, 7 gives 3, 15
    // gives 4. Above 16 it stays at 5.
    for (const auto &f : filters) {
        EXPECT_EQ(FilterButtonCount(f.anisotropy), f.buttons) << f.anisotropy;
    }
    const struct {
        uint32_t format;
        int bits;
    } depths[] = {{71, 32}, {73, 15}, {75, 24}, {77, 24}, {79, 24}, {80, 16}, {22, 0}};
    // The count covers depth bits and leaves stencil bits out. 22 is the colour format of the mode
    // in SetUp and has none.
    for (const auto &d : depths) {
        EXPECT_EQ(DepthFormatBits(d.format), d.bits) << d.format;
    }
}

TEST_F(GraphicsPageTest, ChoicesStoreTheirValuesAndRefuseWhatTheDeviceCannotDo)
{
    // Set before the page opens, so the start of each click is known: trees at 0, textures at half
    // size, depth choice 1.
    NoTrees = 0;
    HalfTexRes = 1;
    DxtSupported = 0;
    ZbdSelect = 1;
    Open(OptionsTabGraphics);

    // Reversed: the leftmost "off" is 2.
    const auto trees = Choices(&NoTrees);
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].second, "off");
    EXPECT_EQ(trees[2].second, "+ mirror");
    // The stored value runs against the button order, so the button at index 0 stores 2.
    Click(trees[0].first);
    EXPECT_EQ(NoTrees, 2);

    // Full-size textures on a device without them snap back.
    Run();
    const auto textures = Choices(&HalfTexRes);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1].second, "high res");
    // The value must end at 1 again: the click is refused, and a message box opens over the page
    // to say why.
    Click(textures[1].first);
    EXPECT_EQ(HalfTexRes, 1);
    ASSERT_NE(Page()->Child, nullptr);
    EXPECT_STREQ(MessageBoxText(), "Your 3d card can't use full size textures");
    MessageBoxAnswerPressed(Page()->Child, 0, 0);

    // A depth of 24 while 16 is in use: stored, the restart note, the label
    // still the depth in use.
    Run();
    EXPECT_NE(Item("Z-buffer depth (16) :"), nullptr);
    std::vector<int> depthButtons;
    // Stays null if no button shows 24; Click then reports the failure.
    const InterfaceItem *button24 = nullptr;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Callback == GraphicsOnDepthChoice && InterfaceItems[i].Param.i == 24) {
            button24 = &InterfaceItems[i];
        }
    }
    Click(button24);
    // The choice is stored at once though the depth in use stays, so the label still says 16 in
    // the next pass.
    EXPECT_EQ(ZbdSelect, 2);
    ASSERT_NE(Page()->Child, nullptr);
    EXPECT_STREQ(MessageBoxText(), "You must restart KZV for the Z-buffer change to take effect");
    MessageBoxAnswerPressed(Page()->Child, 0, 0);
    Run();
    EXPECT_NE(Item("Z-buffer depth (16) :"), nullptr);

    // One adapter: its name is a label.
    ASSERT_NE(Item("Only Display"), nullptr);
    // An item without an owner has no page to call, so the name cannot be clicked.
    EXPECT_EQ(Item("Only Display")->Owner, nullptr);
    // SetUp turned hardware vertex processing on, and the row is absent; the next test turns it
    // off and finds it.
    EXPECT_EQ(Item("Simple track (no car shadow) :"), nullptr);
}

TEST_F(GraphicsPageTest, ShadowsOnADeviceWithoutThemAndTheSimpleTrackRow)
{
    const DeviceCaps savedCaps = CurrentDeviceCaps;
    const int savedMip = MipFilter;
    const int savedHalf = HalfTexRes;
    // Everything is zero except the texture size, which describes a card that cannot draw the
    // shadows.
    CurrentDeviceCaps = DeviceCaps{};
    CurrentDeviceCaps.maxTextureWidth = 2048;
    CurrentDeviceCaps.maxTextureHeight = 2048;
    ShadowMode = 0;
    // Must be off before the page opens, as its first pass already lays out the rows.
    RenderDevice.HardwareVertexProcessing = 0;
    Open(OptionsTabGraphics);
    const auto shadows = Choices(&ShadowMode);
    ASSERT_EQ(shadows.size(), 3u);
    // The refused choice leaves ShadowMode at 0 and opens the message box.
    Click(shadows[2].first);
    EXPECT_EQ(ShadowMode, 0);
    ASSERT_NE(Page()->Child, nullptr);
    EXPECT_STREQ(MessageBoxText(), "Your 3d card can't draw shadows in KZV");
    MessageBoxAnswerPressed(Page()->Child, 0, 0);
    Run();
    EXPECT_NE(Item("Your 3d card can't use Hardware Vertex Shading"), nullptr);
    EXPECT_NE(Item("Simple track (no car shadow) :"), nullptr);
    // Its change starts the world's graphics phase again, except for "all".
    World *world = WorldCreate();
    World *savedWorld = CurrentWorld;
    CurrentWorld = world;
    SimpleTrack = 0;
    const struct {
        int button;
        int restarts;
    } simple[] = {{1, 1}, {2, 0}, {0, 1}};
    // From 0, button 1 restarts the graphics phase, button 2 ("all") does not, and going back to
    // button 0 does.
    for (const auto &c : simple) {
        // Cleared for each case, so a restart asked for by the previous click is not counted
        // again.
        world->loadState = 0;
        // Looked up again in every round, because the pass at the loop's end has refilled the
        // items.
        const auto buttons = Choices(&SimpleTrack);
        ASSERT_EQ(buttons.size(), 3u);
        Click(buttons[static_cast<size_t>(c.button)].first);
        EXPECT_EQ(SimpleTrack, c.button);
        EXPECT_EQ(world->loadState == LoadStateGraphics, c.restarts != 0) << c.button;
        Run();
    }
    CurrentWorld = savedWorld;
    WorldDestroy(world);
    SimpleTrack = 0;
    CurrentDeviceCaps = savedCaps;
    MipFilter = savedMip;
    HalfTexRes = savedHalf;
}

// --- View ------------------------------------------------------------------------

TEST_F(OptionsPagesTest, ViewPageFollowsTheDefaultDriverViewAndTheLookFunction)
{
    // With the custom view as the default, opening the page switches ViewMode from 0 to 4 and
    // loads the views of the selected car.
    DriverPosView = 1;
    ViewMode = 0;
    std::strcpy(SelectedCarName, "FNV");
    Open(OptionsTabView);
    EXPECT_EQ(ViewMode, 4u);
    EXPECT_STREQ(CarViews.carCode, "FNV");
    EXPECT_NE(Item("Settings for custom view : (FNV)"), nullptr);

    // Draw none or wheels leaves the rows below in their places.
    CarViews.draw = 0;
    Run();
    // The position with nothing drawn is compared with the one for draw 2, where the row must not
    // have moved.
    const float mirrorNone = LabelY("Mirror mode :");
    CarViews.draw = 2;
    Run();
    EXPECT_FLOAT_EQ(LabelY("Mirror mode :"), mirrorNone);
    EXPECT_NE(Item("Draw driver / wheel :"), nullptr);

    // The look function shows its sliders.
    const struct {
        uint32_t look;
        bool sensitivity, reduction;
    } looks[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, true, true}};
    // Look 0 shows neither slider, 1 the sensitivity alone, 2 and 3 both.
    for (const auto &l : looks) {
        CarViews.lookFunction = l.look;
        Run();
        EXPECT_EQ(ItemsOn(&SteerLookAmount, ItemFloatSlider).size(), l.sensitivity ? 1u : 0u) << l.look;
        EXPECT_EQ(ItemsOn(&SteerLookReduce, ItemFloatSlider).size(), l.reduction ? 1u : 0u) << l.look;
    }

    // "Eye position" without a viewed car changes nothing.
    CarViews.customX = 0.5f;
    CarViews.changed = 0;
    // The next call relies on there being no session and so no car in view.
    ASSERT_EQ(GameSessionPtr, nullptr);
    ViewOnViewButton(Page(), 0, 2);
    EXPECT_FLOAT_EQ(CarViews.customX, 0.5f);
    EXPECT_EQ(CarViews.changed, 0u);
    // Button 1 needs no car: it sets the offset to 0 and raises the changed flag, which the
    // refused button above left alone.
    ViewOnViewButton(Page(), 0, 1);
    EXPECT_FLOAT_EQ(CarViews.customX, 0.0f);
    EXPECT_EQ(CarViews.changed, 1u);

    // The in-car default.
    const auto views = Choices(&DriverPosView);
    ASSERT_EQ(views.size(), 2u);
    // The first choice stores 0 and moves the view along, from 4 to 3.
    Click(views[0].first);
    EXPECT_EQ(DriverPosView, 0);
    EXPECT_EQ(ViewMode, 3u);
    // The flag is lowered so that these edits do not carry over into a later test.
    CarViews.changed = 0;
}

// A global, because the recorder is a plain function without captures.
int FlagPackets = 0;

TEST_F(OptionsPagesTest, ClosingTheViewPageSendsChangedPlayerFlagsOnce)
{
    RaceObject *race = CreateRaceObject();
    race->slotCount = 1;
    race->slots[0].info = PlayerInfo{};
    race->slots[0].info.kind = KindLocal;
    // The first byte of a packet is its type, so other packets sent on the way add nothing.
    SetReplayPacketRecorder([](const uint8_t *packet, int) { FlagPackets += packet[0] == MP_PLAYER_FLAGS; });
    const struct {
        bool changed;
        int replay;
        int packets;
    } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 1, 0}};
    // Flags that differ are sent once, equal flags are not sent, and during a multiplayer replay
    // even differing flags stay unsent.
    for (const auto &c : cases) {
        const uint16_t derived = DerivedPlayerFlags(&race->slots[0]);
        // Flipping the bits under the sent mask makes the stored flags differ from those the
        // settings call for; otherwise they are stored as derived and nothing has changed.
        race->slots[0].info.flags = c.changed ? static_cast<uint16_t>(derived ^ PlayerFlagsSentMask) : derived;
        MultiplayerReplayPlaying = c.replay;
        FlagPackets = 0;
        Open(OptionsTabView);
        // The count covers these passes too, so a packet repeated on each pass would show as more
        // than one.
        for (int pass = 0; pass < 4; ++pass) {
            Run();
        }
        OptionsSelectTab(parent.Child, 0, 0);
        for (int pass = 0; pass < 4 && parent.Child != nullptr; ++pass) {
            Run();
        }
        EXPECT_EQ(parent.Child, nullptr);
        // The recorder hears of a packet as its batch applies.
        FlushGameBatch(0);
        Conn &own = ConnTable[OwnConnIndex];
        // The flushed batch waits in the own connection's ring. It is taken out until the read
        // position meets the write position, so the count is complete before it is checked.
        while (own.ringRead != own.ringWrite) {
            own.TakeBatch(OwnConnIndex);
        }
        EXPECT_EQ(FlagPackets, c.packets) << c.changed << " " << c.replay;
    }
    MultiplayerReplayPlaying = 0;
    // The recorder is taken away before the race object is deleted and before other tests send
    // packets.
    SetReplayPacketRecorder(nullptr);
    DeleteRaceObject();
    CarViews.changed = 0;
}

// --- Display and interface --------------------------------------------------------

TEST_F(OptionsPagesTest, InterfaceButtonStaysOnScreenAndDashboardsHaveTheirLimits)
{
    struct {
        float cx, cy, sx, sy;
        float x0, y0;
    } const cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 0.6f, 0.85f},
        {0.5f, 0.0f, 1.0f, 1.0f, 0.1f, 0.85f},
        {0.0f, 0.5f, 1.0f, 1.0f, 0.6f, 0.35f},
        {-0.5f, 0.0f, 0.5f, 1.0f, 0.6f, 0.85f},
    };
    // With centre 0.5 the button moves left by 0.5, from 0.6 to 0.1, so its right edge is again at
    // 0.1 + 0.35 + 0.5 = 0.95 of the screen. In the last case there is room, and it keeps its
    // usual 0.6.
    for (const auto &c : cases) {
        ScreenCx = c.cx;
        ScreenCy = c.cy;
        ScreenXMul = c.sx;
        ScreenYMul = c.sy;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        InterfaceButtonRect(&x0, &y0, &x1, &y1);
        EXPECT_NEAR(x0, c.x0, 1e-5f) << c.cx;
        EXPECT_NEAR(x1 - x0, 0.35f, 1e-5f);
        EXPECT_NEAR(y0, c.y0, 1e-5f) << c.cy;
        EXPECT_NEAR(y1 - y0, 0.1f, 1e-5f);
    }
    // Reset before the page opens, since the button is then expected at its unmoved place, 0.6.
    ScreenCx = ScreenCy = 0.0f;
    ScreenXMul = ScreenYMul = 1.0f;

    Open(OptionsTabDisplay);
    ASSERT_NE(Item("FNV dashboard :"), nullptr);
    ASSERT_NE(Item("Interface"), nullptr);
    EXPECT_FLOAT_EQ(Item("Interface")->x0, 0.6f);
    for (int car = 0; car < DashColourCount; ++car) {
        const auto reds = ItemsOn(&DashColourSettings[car].red, ItemColourComponent);
        ASSERT_EQ(reds.size(), 1u);
        // Arg is the largest value the component may take: 128 for the first two dashboards, 255
        // for the others.
        EXPECT_EQ(reds[0]->Arg.i, car < 2 ? 128 : 255) << car;
    }
}

TEST_F(OptionsPagesTest, InterfacePageChangesColoursAtOnceAndKeepsThemInItsFile)
{
    Open(OptionsTabDisplay);
    Click(Item("Interface"));
    // The interface page is a child of the Display page, one level deeper than the tab pages
    // themselves.
    MenuPage *interface = Page()->Child;
    ASSERT_NE(interface, nullptr);
    Run();
    EXPECT_EQ(Item("FNV dashboard :"), nullptr);  // the Display page waits under it
    ASSERT_NE(Item("Own car"), nullptr);

    // "Own car" reaches the packed marker colour through its row's callback.
    const auto own = ItemsOn(&InterfaceColours.ownCar.red, ItemColourComponent);
    ASSERT_EQ(own.size(), 1u);
    InterfaceColours.ownCar.red = 200;
    // Writing the component alone does not touch the marker; the row's callback packs the colour
    // and stores it in marker 3.
    own[0]->Callback(own[0]->Owner, 0, 0);
    EXPECT_EQ(CarMarkerColours[3], PackOpaqueColour(InterfaceColours.ownCar));
    InterfaceColours.textSelected.red = 17;

    // Position values.
    InterfaceOnPositionItem(interface, 0, 0);
    ASSERT_NE(interface->Child, nullptr);
    EXPECT_STREQ(TextInputTitle(), "Enter new value for centre X");
    ClosePage(interface->Child);
    RunChildPage(interface);
    // A decimal comma is accepted: "0,25" gives 0.25 and the return value 1.
    EXPECT_EQ(InterfaceOnValueEntered(interface, "0,25", 0), 1);
    EXPECT_FLOAT_EQ(ScreenCx, 0.25f);
    // 1.2 lies above the limit of 1.0, so 0 is returned, the scale stays at 1.0 and a message
    // names the range.
    EXPECT_EQ(InterfaceOnValueEntered(interface, "1.2", 3), 0);
    EXPECT_FLOAT_EQ(ScreenXMul, 1.0f);
    EXPECT_STREQ(MessageBoxText(), "Value must be between 0.5 and 1.0");
    ClosePage(interface->Child);
    RunChildPage(interface);
    // Both scales are moved away from 1.0 so that item 5 has something to reset; it puts both back
    // with one press.
    ScreenXMul = 0.7f;
    ScreenYMul = 0.6f;
    InterfaceOnPositionItem(interface, 0, 5);
    EXPECT_FLOAT_EQ(ScreenXMul, 1.0f);
    EXPECT_FLOAT_EQ(ScreenYMul, 1.0f);
    InterfaceOnPositionItem(interface, 0, 2);
    // The centre was 0.25 from the value entered above, and item 2 returns it to 0.
    EXPECT_FLOAT_EQ(ScreenCx, 0.0f);

    // "back", then the Display page closes: the file holds the colours.
    Click(Item("back"));
    Run();
    EXPECT_EQ(Page()->Child, nullptr);
    // A copy taken before the Display page closes, to compare with what comes back from the file.
    const InterfaceColourSet edited = InterfaceColours;
    OptionsSelectTab(parent.Child, 0, 0);
    Run();
    Run();
    EXPECT_EQ(parent.Child, nullptr);
    // The value in memory is spoiled on purpose, so that 200 can come back from the file alone.
    InterfaceColours.ownCar.red = 1;
    LoadInterfaceColours();
    EXPECT_EQ(InterfaceColours.ownCar.red, 200);
    EXPECT_EQ(InterfaceColours.textSelected.red, 17);
    // The whole set is compared, so a colour left out of the file or read into the wrong place
    // would show as well.
    EXPECT_EQ(std::memcmp(&InterfaceColours, &edited, sizeof(edited)), 0);
    LoadInterfaceColours();
    std::filesystem::remove(folder / "interface_cfg.txt");
}

}  // namespace
