// The replay skins download window over a stand-in parent page: the
// question and its answers, the keys, the window while downloading, the
// network slot, the progress over a series of skins, the end of a series at
// a server that cannot be reached, and the names of the session skin list
// that are never fetched. The queue is the program's own; the transfers are
// played by the test (a fake start), except where the real downloader
// meets a server name it cannot resolve.

#include "screens/skin_download_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "race/session_skins.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"

#include "item_text.h"
#include "tests/net/message_probe.h"
#include "tests/net/skin_conditions.h"
#include "tests/ui/item_clicks.h"

namespace {

// What the fake entries saw.
int SkinWindowSleeps = 0;
int SkinWindowSleptMs = 0;
int SkinWindowStarts = 0;

void CountSleep(int ms)
{
    ++SkinWindowSleeps;
    SkinWindowSleptMs += ms;
}

// A transfer begins as StartTransfer begins one: the queue's first entry
// becomes the transfer under way.
void FakeStart()
{
    if (Downloader.busy.load() != 0) {
        return;
    }
    SkinDownloadEntry first;
    SkinQueue.lock();
    const int n = SkinQueue.copyEntries(&first, 1);
    SkinQueue.unlock();
    if (n == 0) {
        return;
    }
    ++SkinWindowStarts;
    CopyString(Downloader.code, first.code, sizeof(Downloader.code));
    CopyString(Downloader.skin, first.skin, sizeof(Downloader.skin));
    Downloader.busy.store(1);
}

// The transfer ends as the download thread ends one: its message, its
// entry out of the queue, then idle.
void FinishTransfer(const char *message, bool connectFailed = false)
{
    {
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        if (message != nullptr) {
            CopyString(DownloaderMessages.pending, message, sizeof(DownloaderMessages.pending));
        }
    }
    if (connectFailed) {
        Downloader.connectFailed.store(1);
    }
    RemoveFirstQueuedSkin();
    Downloader.busy.store(0);
}

// The list as LoadSessionSkins leaves it: the names still missing.
void SetMissingSkins(const std::vector<std::string> &names)
{
    ClearSessionSkins();
    for (const std::string &name : names) {
        SessionSkinEntry &entry = SessionSkins.entries[SessionSkins.count++];
        std::memset(entry.name, 0, sizeof(entry.name));
        std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof(entry.name)));
    }
}

class SkinDownloadWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conditions = std::make_unique<SkinDownloadConditions>();
        // The downloader's links to the program (the Winsock slots, the
        // skin queue), as at start-up.
        InitDownloader();
        // Only the window holds the network.
        WinsockUsers[WinsockUserSession] = 0;
        WinsockUsers[WinsockUserSkinWindow] = 0;
        saved = {ReplaySkins, WindowedLink, StartWindowed, FullScreenModeIndex, ExitState};
        ReplaySkins = 1;
        WindowedLink = 0;
        StartWindowed = 1;
        FullScreenModeIndex = 3;
        FullScreenModeRequest = -1;
        WindowModeRequest = 0;
        ExitState = 0;
        SkinWindowLinks.sleepMs = CountSleep;
        SkinWindowLinks.startNextDownload = FakeStart;
        SkinWindowSleeps = 0;
        SkinWindowSleptMs = 0;
        SkinWindowStarts = 0;
        Downloader.busy.store(0);
        Downloader.connectFailed.store(0);
        {
            const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
            DownloaderMessages = {};
        }
        ForgetMessageLines();
        parent = MenuPage{};
        parent.Active = 1;
    }

    void TearDown() override
    {
        if (parent.Child != nullptr) {
            ClosePage(parent.Child);
            RunChildPage(&parent);
        }
        SetCurrentScreen(nullptr);
        Downloader.busy.store(0);
        StopDownloader();
        Downloader.connectFailed.store(0);
        {
            const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
            DownloaderMessages = {};
        }
        ResetSkinWindowServices();
        ClearSessionSkins();
        ReplaySkins = saved.replaySkins;
        WindowedLink = saved.windowedLink;
        StartWindowed = saved.startWindowed;
        FullScreenModeIndex = saved.fullScreenMode;
        ExitState = saved.exitState;
        FullScreenModeRequest = -1;
        WindowModeRequest = 0;
        WinsockUsers[WinsockUserSkinWindow] = 0;
        conditions.reset();
        ForgetMessageLines();
    }

    SkinDownloadWindow *Open()
    {
        return static_cast<SkinDownloadWindow *>(OpenChildPage(&parent, OpenSkinDownloadWindow(&parent)));
    }

    void Frame()
    {
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }

    // Frames until the window has gone (at most limit).
    bool FramesUntilClosed(int limit)
    {
        for (int i = 0; i < limit && parent.Child != nullptr; ++i) {
            Frame();
        }
        return parent.Child == nullptr;
    }

    SkinDownloadWindow *Window() { return static_cast<SkinDownloadWindow *>(parent.Child); }

    bool Shown(const char *text) { return item_text::Find(text) != nullptr; }

    std::unique_ptr<SkinDownloadConditions> conditions;
    struct Saved {
        int replaySkins, windowedLink, startWindowed, fullScreenMode, exitState;
    } saved{};
    MenuPage parent;
};

TEST_F(SkinDownloadWindowTest, TheQuestionNamesOneSkinOrSeveral)
{
    struct Case {
        std::vector<std::string> missing;
        TextId notFound, question;
        TextId otherNotFound, otherQuestion;
    };
    const Case cases[] = {
        {{"XRT_red"}, Text_3g_one_notf, Text_3g_one_down, Text_3g_sev_notf, Text_3g_sev_down},
        {{"XRT_red", "HEL_lid"}, Text_3g_sev_notf, Text_3g_sev_down, Text_3g_one_notf, Text_3g_one_down},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing.size());
        SetMissingSkins(c.missing);
        SkinDownloadWindow *window = Open();
        EXPECT_EQ(window->total, c.missing.size());
        EXPECT_EQ(CurrentScreen, window);
        Frame();
        EXPECT_TRUE(Shown(Tx(Text_3g_re_sk_dl)));
        EXPECT_TRUE(Shown(Tx(c.notFound)));
        EXPECT_TRUE(Shown(Tx(c.question)));
        EXPECT_FALSE(Shown(Tx(c.otherNotFound)));
        EXPECT_FALSE(Shown(Tx(c.otherQuestion)));
        EXPECT_TRUE(Shown(Tx(Text_3a_windocon)));
        EXPECT_TRUE(Shown(Tx(Text_3a_shf4togg)));
        for (TextId button : {Text_3a_small_no, Text_3h_smallnev, Text_3a_smallyes, Text_3h_smallalw}) {
            EXPECT_NE(item_clicks::FindButton(Tx(button)), nullptr) << Tx(button);
        }
        // Nothing is queued while the window asks.
        EXPECT_TRUE(QueuedSkinNames().empty());
        Window()->OnKey(Window(), 27);
        EXPECT_TRUE(FramesUntilClosed(3));
    }
}

// Every answer by click and by key: what it leaves in "Replay Skins ",
// whether the skins are queued and whether the window closes at once.
TEST_F(SkinDownloadWindowTest, TheAnswersAndWhatTheyKeep)
{
    struct Case {
        const char *name;
        TextId button;  // clicked, unless key is set
        int key;
        int setting;
        bool downloads;
    };
    const Case cases[] = {
        {"no", Text_3a_small_no, 0, 1, false},      {"never", Text_3h_smallnev, 0, 0, false},
        {"yes", Text_3a_smallyes, 0, 1, true},      {"always", Text_3h_smallalw, 0, 2, true},
        {"Esc", Text_3a_small_no, 27, 1, false},    {"N", Text_3a_small_no, 'N', 1, false},
        {"Q", Text_3a_small_no, 'Q', 1, false},     {"X", Text_3a_small_no, 'X', 1, false},
        {"Y", Text_3a_smallyes, 'Y', 1, true},      {"another key", Text_3a_small_no, 'A', 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaySkins = 1;
        SkinWindowSleeps = 0;
        SetMissingSkins({"XRT_red", "FBM_blue"});
        Open();
        if (c.key != 0) {
            Frame();
            CurrentScreen->Key(CurrentScreen, c.key);
        } else {
            ASSERT_TRUE(item_clicks::ClickButton(Tx(c.button)));
        }
        EXPECT_EQ(ReplaySkins, c.setting);
        if (c.key == 'A') {
            // Other keys do nothing: the question stays.
            Frame();
            EXPECT_TRUE(Shown(Tx(Text_3g_sev_notf)));
            EXPECT_EQ(Window()->state, SkinWindowAsking);
            Window()->OnKey(Window(), 'Q');
        }
        if (!c.downloads) {
            EXPECT_TRUE(FramesUntilClosed(3));
            EXPECT_TRUE(QueuedSkinNames().empty());
            EXPECT_EQ(SkinWindowSleeps, 0);
            continue;
        }
        Frame();
        EXPECT_EQ(QueuedSkinNames(), (std::vector<std::string>{"XRT_red", "FBM_blue"}));
        EXPECT_EQ(Window()->state, SkinWindowDownloading);
        ResetSkinDownloads();
        EXPECT_TRUE(FramesUntilClosed(3));
    }
}

// "always" is kept: the next window downloads at once without the
// question, and leaves the setting as it is.
TEST_F(SkinDownloadWindowTest, AfterAlwaysTheNextReplayDownloadsWithoutAsking)
{
    SetMissingSkins({"XRT_red"});
    Open();
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3h_smallalw)));
    EXPECT_EQ(ReplaySkins, 2);
    Frame();
    ResetSkinDownloads();
    ASSERT_TRUE(FramesUntilClosed(3));

    SetMissingSkins({"FBM_blue"});
    SkinDownloadWindow *window = Open();
    EXPECT_EQ(window->state, SkinWindowQueueing);
    Frame();
    EXPECT_FALSE(Shown(Tx(Text_3g_one_notf)));
    EXPECT_EQ(item_clicks::FindButton(Tx(Text_3a_smallyes)), nullptr);
    EXPECT_EQ(QueuedSkinNames(), std::vector<std::string>{"FBM_blue"});
    EXPECT_EQ(ReplaySkins, 2);
}

// Keys act only while the window asks: Y, N, Esc, Q and X while it
// downloads neither queue again nor close it.
TEST_F(SkinDownloadWindowTest, KeysDoNothingWhileDownloading)
{
    SetMissingSkins({"XRT_red", "FBM_blue"});
    Open();
    CurrentScreen->Key(CurrentScreen, 'Y');
    Frame();  // queued
    Frame();  // the first started
    ASSERT_EQ(SkinWindowStarts, 1);
    ASSERT_EQ(Window()->state, SkinWindowDownloading);
    for (int key : {int{'Y'}, int{'N'}, 27, int{'Q'}, int{'X'}}) {
        ASSERT_EQ(CurrentScreen, Window()) << key;
        CurrentScreen->Key(CurrentScreen, key);
        Frame();
        ASSERT_NE(Window(), nullptr) << key;
        EXPECT_EQ(Window()->state, SkinWindowDownloading) << key;
    }
    EXPECT_EQ(SkinWindowStarts, 1);
    EXPECT_EQ(QueuedSkinNames().size(), 2u);
    EXPECT_EQ(ReplaySkins, 1);
}

// "yes" in full screen with "Window while connecting :" on asks for a
// window and puts the selected full-screen mode back when the window
// closes; in a window, or with the option off, nothing changes.
TEST_F(SkinDownloadWindowTest, FullScreenBecomesAWindowWhileDownloading)
{
    struct Case {
        const char *name;
        int startWindowed, windowedLink;
        int windowAsked;
        // The program still in full screen when the window closes.
        bool stayedFullScreen;
        int fullScreenAsked;
    };
    const Case cases[] = {
        {"full screen, option on", 0, 1, 1, false, 3},
        {"full screen, option off", 0, 0, 0, false, -1},
        {"in a window, option on", 1, 1, 0, false, -1},
        {"the switch never happened", 0, 1, 1, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartWindowed = c.startWindowed;
        WindowedLink = c.windowedLink;
        WindowModeRequest = 0;
        FullScreenModeRequest = -1;
        SetMissingSkins({"XRT_red"});
        Open();
        ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
        EXPECT_EQ(WindowModeRequest, c.windowAsked);
        WindowModeRequest = 0;
        if (c.windowAsked != 0 && !c.stayedFullScreen) {
            StartWindowed = 1;  // the main loop switched
        }
        Frame();
        Frame();
        FinishTransfer(nullptr);
        EXPECT_EQ(FullScreenModeRequest, -1);
        ASSERT_TRUE(FramesUntilClosed(4));
        EXPECT_EQ(FullScreenModeRequest, c.fullScreenAsked);
        EXPECT_EQ(WindowModeRequest, 0);
    }
}

// Without the network slot the window closes without a word and queues
// nothing; with it the slot is held while downloading and given back.
TEST_F(SkinDownloadWindowTest, AFailedNetworkSlotClosesSilently)
{
    SetMissingSkins({"XRT_red"});
    SkinWindowLinks.acquireNetwork = [](int) { return false; };
    Open();
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    EXPECT_TRUE(FramesUntilClosed(4));
    EXPECT_TRUE(QueuedSkinNames().empty());
    EXPECT_EQ(SkinWindowStarts, 0);
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_EQ(WinsockUsers[WinsockUserSkinWindow], 0);

    ResetSkinWindowServices();
    SkinWindowLinks.sleepMs = CountSleep;
    SkinWindowLinks.startNextDownload = FakeStart;
    Open();
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    Frame();
    EXPECT_EQ(WinsockUsers[WinsockUserSkinWindow], 1);
    EXPECT_EQ(QueuedSkinNames(), std::vector<std::string>{"XRT_red"});
    Frame();
    FinishTransfer(nullptr);
    EXPECT_TRUE(FramesUntilClosed(4));
    EXPECT_EQ(WinsockUsers[WinsockUserSkinWindow], 0);
}

// Three skins one after the other: each frame of the download sleeps
// 100 ms, the progress counts the skin under way, a skin the server does
// not have is reported in the warning colour (its not-found pair cleared)
// and the next is tried; the window closes once the queue is empty.
TEST_F(SkinDownloadWindowTest, TheProgressOverThreeSkins)
{
    SetMissingSkins({"XRT_red", "FBM_blue", "HEL_lid"});
    Open();
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    Frame();
    ASSERT_EQ(QueuedSkinNames().size(), 3u);
    const char *skins[] = {"XRT_red", "FBM_blue", "HEL_lid"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(skins[i]);
        Frame();  // idle: the next starts
        EXPECT_EQ(SkinWindowStarts, i + 1);
        Frame();  // busy: the progress
        char expected[64];
        char downloading[48];
        std::snprintf(downloading, sizeof(downloading), Tx(Text_3g_ding_x_x), Downloader.code, Downloader.skin);
        std::snprintf(expected, sizeof(expected), "%s ^8(%d/3)", downloading, i + 1);
        EXPECT_NE(std::strstr(expected, skins[i]), nullptr);
        EXPECT_STREQ(Window()->progress, expected);
        EXPECT_TRUE(Shown(expected));
        if (i == 1) {
            {
                const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
                CopyString(DownloaderMessages.notFoundCode, "FBM", sizeof(DownloaderMessages.notFoundCode));
                CopyString(DownloaderMessages.notFoundSkin, "blue", sizeof(DownloaderMessages.notFoundSkin));
            }
            FinishTransfer("SKIN : Not found - FBM_blue");
        } else {
            FinishTransfer(nullptr);
        }
    }
    EXPECT_EQ(MessageLinesHolding("SKIN : Not found - FBM_blue"), 1);
    for (int i = 0; i < MessageLineCount; ++i) {
        if (std::strstr(MessageLines[i].Text, "Not found") != nullptr) {
            EXPECT_EQ(MessageLines[i].Colour, &MessageColours[ColourSalmon]);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        EXPECT_EQ(DownloaderMessages.notFoundCode[0], 0);
        EXPECT_EQ(DownloaderMessages.notFoundSkin[0], 0);
        EXPECT_EQ(DownloaderMessages.pending[0], 0);
    }
    const int downloadFrames = SkinWindowSleeps;
    EXPECT_TRUE(FramesUntilClosed(4));
    EXPECT_EQ(SkinWindowStarts, 3);
    // Every frame of the download slept, and only those.
    EXPECT_EQ(SkinWindowSleeps, downloadFrames + 1);
    EXPECT_EQ(SkinWindowSleptMs, SkinWindowSleeps * SkinWindowFrameSleepMs);
}

// A skin server that cannot be reached ends the series after that skin,
// with the downloader's message; the skins still queued stay queued. The
// real downloader, whose default server name is never resolved. The next
// window starts afresh.
TEST_F(SkinDownloadWindowTest, AServerThatCannotBeReachedEndsTheSeries)
{
    unsetenv("KZV_SKIN_SERVER");
    ResetSkinWindowServices();
    SkinWindowLinks.sleepMs = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    SetMissingSkins({"XRT_red", "FBM_blue", "HEL_lid"});
    Downloader.connectFailed.store(1);  // a failure of before is forgotten
    Open();
    EXPECT_EQ(Downloader.connectFailed.load(), 0);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (parent.Child != nullptr && std::chrono::steady_clock::now() < deadline) {
        Frame();
    }
    ASSERT_EQ(parent.Child, nullptr);
    EXPECT_EQ(Downloader.connectFailed.load(), 1);
    EXPECT_TRUE(MessageLineShown("Could not resolve address - XRT_red"));
    EXPECT_FALSE(MessageLineShown("FBM_blue"));
    EXPECT_EQ(QueuedSkinNames(), (std::vector<std::string>{"FBM_blue", "HEL_lid"}));

    SkinWindowLinks.startNextDownload = FakeStart;
    SetMissingSkins({"FBM_blue"});
    Open();
    EXPECT_EQ(Downloader.connectFailed.load(), 0);
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    Frame();
    Frame();
    EXPECT_EQ(SkinWindowStarts, 1);
}

// Names of the session skin list come from replay files: only a car code,
// "_" and a skin name that both pass the skin-name check are fetched. Car
// and helmet skins are queued even while their download option is off,
// each in the size its option asks for, and both options are put back.
TEST_F(SkinDownloadWindowTest, OnlySafeNamesAreQueuedInTheSizeTheirOptionAsks)
{
    struct NameCase {
        const char *name;
        bool fetched;
    };
    const NameCase names[] = {
        {"XRT_red", true},       {"hel_lid", true},      {"FBM_abcdefghijklmnop", false},
        {"XRT_", false},         {"XRT", false},         {"XR_red", false},
        {"XRTTred", false},      {"X/T_red", false},     {"XRT_../up", false},
        {"XRT_a\\b", false},     {"XRT_a:b", false},     {"XRT_a*b", false},
        {"XRT_a?b", false},      {"XRT_a\"b", false},    {"XRT_a|b", false},
        {"XRT_tab\tname", false}, {"FBM_abcdefghijklmno", true},
    };
    for (const NameCase &c : names) {
        // A field of the list, zero-filled behind the name.
        char field[SkinNameLength] = {};
        std::memcpy(field, c.name, std::min(std::strlen(c.name), sizeof(field)));
        char code[4] = "--";
        char skin[16] = "--";
        EXPECT_EQ(SplitSessionSkinName(field, code, skin), c.fetched) << c.name;
        if (c.fetched) {
            EXPECT_EQ(std::string(code) + "_" + skin, c.name);
        } else {
            EXPECT_STREQ(code, "--") << c.name;
        }
    }
    // A field of the list without its zero.
    char unended[SkinNameLength];
    std::memset(unended, 'a', sizeof(unended));
    std::memcpy(unended, "XRT_", 4);
    char code[4];
    char skin[16];
    EXPECT_FALSE(SplitSessionSkinName(unended, code, skin));

    std::vector<std::string> list;
    for (const NameCase &c : names) {
        list.push_back(c.name);
    }
    SetMissingSkins(list);
    std::memcpy(SessionSkins.entries[SessionSkins.count++].name, unended, sizeof(unended));
    AutoGetSkins = 0;
    HelmetSkins = 2;
    Open();
    ASSERT_TRUE(item_clicks::ClickButton(Tx(Text_3a_smallyes)));
    Frame();
    EXPECT_EQ(QueuedSkinNames(), (std::vector<std::string>{"XRT_red", "hel_lid+", "FBM_abcdefghijklmno"}));
    EXPECT_EQ(AutoGetSkins, 0);
    EXPECT_EQ(HelmetSkins, 2);
}

// The program ending closes the window whatever it does.
TEST_F(SkinDownloadWindowTest, TheProgramsExitClosesTheWindow)
{
    SetMissingSkins({"XRT_red"});
    Open();
    ExitState = 1;
    EXPECT_TRUE(FramesUntilClosed(3));
}

}  // namespace
