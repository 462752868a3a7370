// The track screen without a window: choosing a site, the OK logic of both
// modes (with the lobby's clock rebase), and the layouts of a configuration
// in a temporary folder with set modification times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/race_links.h"
#include "screens/main_menu.h"
#include "screens/track_screen.h"
#include "test_files.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "world/layout.h"
#include "world/world.h"

#include "shown_text.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> SentRequest;
int SentCount = 0;

void CatchRequest(const uint8_t *packet, int length)
{
    SentRequest.assign(packet, packet + length);
    ++SentCount;
}

int GuestJoiningNow = 0;
int GuestJoining()
{
    return GuestJoiningNow;
}

const InterfaceItem *ItemWithText(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

constexpr auto MessageShown = shown_text::InMessageLines;

class TrackScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("data");
        fs::create_directories("data/layout");
        HotLappingFlag = 0;
        MapName[0] = 0;
        TrackConfig = 1;
        TrackFlip = 0;
        TrackLighting = 0;
        GameClock = 10000;
        CurrentWorld = nullptr;
        RaceLinks.guestJoining = GuestJoining;
        GuestJoiningNow = 0;
        TrackRequestSender = CatchRequest;
        SentRequest.clear();
        SentCount = 0;
        ClearMessageLines();
    }
    void TearDown() override
    {
        Close();
        if (CurrentWorld == &world) {
            CurrentWorld = nullptr;
        }
        RaceLinks.guestJoining = nullptr;
        TrackRequestSender = nullptr;
        fs::remove_all("data");
    }
    TrackScreenPage *Open(int mode)
    {
        parent = MenuPage{};
        page = static_cast<TrackScreenPage *>(TrackScreen(&parent, mode, 0));
        return page;
    }
    // One main-loop pass of the page: false once it freed itself.
    bool Run()
    {
        BeginInterfaceFrame();
        if (page->Run(page) == nullptr) {
            page = nullptr;
            return false;
        }
        return true;
    }
    void Close()
    {
        if (page != nullptr) {
            delete page;
            page = nullptr;
            TrackScreenPtr = nullptr;
        }
    }
    void LoadedWorld(int site, int config, int reversed, int lighting)
    {
        std::strcpy(world.trackName, SiteTable[site].name);
        world.config = config;
        world.reversed = reversed;
        world.lightSchemeIndex = lighting;
        world.configCount = SiteTable[site].configCount;
        world.lightSchemeCount = SiteTable[site].weatherCount;
        CurrentWorld = &world;
        std::strcpy(MapName, SiteTable[site].name);
        TrackConfig = config;
        TrackFlip = reversed;
        TrackLighting = lighting;
    }
    MenuPage parent;
    TrackScreenPage *page = nullptr;
    World world;
};

TEST_F(TrackScreenTest, SelectingASiteFillsTheRequestOrIsIgnored)
{
    Open(1);
    EXPECT_EQ(page->site, -1);
    SelectTrackConfig(page, 0, 0);
    ASSERT_EQ(page->site, 0);
    EXPECT_EQ(page->request[0], 10);
    EXPECT_EQ(page->request[1], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(page->request + 4), SiteTable[0].name);
    // The chosen site again: nothing changes (the configuration stays).
    ChooseTrackConfig(page, 5);
    SelectTrackConfig(page, 0, 0);
    EXPECT_EQ(page->request[1], 2);
    EXPECT_EQ(page->request[2], 1);
    // The seventh site starts on its third configuration.
    SelectTrackConfig(page, 0, 6);
    EXPECT_EQ(page->site, 6);
    EXPECT_EQ(page->request[1], 3);
    EXPECT_EQ(page->request[2], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(page->request + 4), SiteTable[6].name);
    // The fourth site while hot lapping: ignored; otherwise chosen.
    HotLappingFlag = 1;
    SelectTrackConfig(page, 0, 3);
    EXPECT_EQ(page->site, 6);
    HotLappingFlag = 0;
    SelectTrackConfig(page, 0, 3);
    EXPECT_EQ(page->site, 3);
    // A reversed choice where the configuration is not reversible is refused.
    ChooseTrackConfig(page, 2 * 1 + 1);
    EXPECT_EQ(page->request[2], 0);
}

TEST_F(TrackScreenTest, TheLobbySendsTheRequestAndWaitsAcrossTheClockRebase)
{
    std::strcpy(MapName, SiteTable[0].name);
    Open(1);
    ChooseTrackConfig(page, 4);
    GameClock = 60500;
    TrackScreenOnOk(page);
    EXPECT_EQ(page->okState, 1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(page->okState, 2);
    EXPECT_NE(ItemWithText("Loading track"), nullptr);
    EXPECT_EQ(SentCount, 0);
    ASSERT_TRUE(Run());
    ASSERT_EQ(SentCount, 1);
    ASSERT_EQ(SentRequest.size(), 36u);
    EXPECT_EQ(SentRequest[0], 10);
    EXPECT_EQ(SentRequest[1], 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(SentRequest.data() + 4), SiteTable[0].name);
    EXPECT_FALSE(page->Active);
    // The wait runs on the game clock, which the lobby moves back by 60 s
    // at 61,000 ms.
    int waited = 0;
    bool rebased = false;
    while (page != nullptr && waited < 5000) {
        EXPECT_TRUE(TrackScreenWaiting(page)) << waited;
        EXPECT_NE(ItemWithText("Loading track"), nullptr) << waited;
        GameClock += 50;
        if (!rebased && GameClock >= 61000) {
            GameClock -= 60000;
            rebased = true;
        }
        waited += 50;
        Run();
    }
    EXPECT_TRUE(rebased);
    EXPECT_EQ(page, nullptr);
    EXPECT_GE(waited, 1500);
    EXPECT_LE(waited, 1550);
    EXPECT_EQ(SentCount, 1);
}

TEST_F(TrackScreenTest, TheLoadedChoiceOnlyClosesAndOkWaitsForAGuest)
{
    LoadedWorld(0, 1, 0, 0);
    Open(1);
    ASSERT_EQ(page->site, 0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(page->enterAction, 0);
    ASSERT_NE(ItemWithText("OK"), nullptr);
    // Enter with no OK action closes the page; nothing is sent.
    page->Key(page, 13);
    EXPECT_FALSE(page->Active);
    EXPECT_EQ(page->okState, 0);
    Run();
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(SentCount, 0);

    // A different configuration: OK applies it, unless a guest connects.
    Open(1);
    ChooseTrackConfig(page, 4);
    ASSERT_TRUE(Run());
    EXPECT_EQ(page->enterAction, 1);
    GuestJoiningNow = 1;
    page->Key(page, 13);
    EXPECT_EQ(page->okState, 0);
    EXPECT_TRUE(page->Active);
    EXPECT_TRUE(MessageShown("Please wait - a guest is connecting"));
    GuestJoiningNow = 0;
    page->Key(page, 13);
    EXPECT_EQ(page->okState, 1);
}

TEST_F(TrackScreenTest, TheEntryModeWritesTheSettingsAndLoadsOnlyANewName)
{
    LoadedWorld(0, 1, 0, 0);
    uint8_t request[TrackRequestSize] = {10, 1, 0, 0};
    std::strcpy(reinterpret_cast<char *>(request + 4), SiteTable[0].name);
    MapName[0] = 0;
    TrackConfig = 3;
    TrackLighting = 2;
    ApplyTrackRequest(request);
    EXPECT_STREQ(MapName, SiteTable[0].name);
    EXPECT_EQ(TrackConfig, 1);
    EXPECT_EQ(TrackFlip, 0);
    EXPECT_EQ(TrackLighting, 0);
    EXPECT_EQ(CurrentWorld, &world);

    // Another site: the old world goes and the new one is opened (there is
    // no world file here, so none stays).
    World *old = new World();
    std::strcpy(old->trackName, SiteTable[0].name);
    CurrentWorld = old;
    uint8_t other[TrackRequestSize] = {10, 2, 1, 1};
    std::strcpy(reinterpret_cast<char *>(other + 4), SiteTable[1].name);
    ApplyTrackRequest(other);
    EXPECT_STREQ(MapName, SiteTable[1].name);
    EXPECT_EQ(TrackConfig, 2);
    EXPECT_EQ(TrackFlip, 1);
    EXPECT_EQ(TrackLighting, 1);
    EXPECT_NE(CurrentWorld, old);
}

void SetLayoutTime(const char *name, time_t seconds, long nanoseconds)
{
    char path[96];
    MakeLayoutPath(path, sizeof(path), name);
    std::string file = path;
    for (char &c : file) {
        c = c == '\\' ? '/' : c;
    }
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

void WriteLayout(const char *name, uint8_t fill)
{
    char path[96];
    MakeLayoutPath(path, sizeof(path), name);
    std::string file = path;
    for (char &c : file) {
        c = c == '\\' ? '/' : c;
    }
    WriteFileBytes(file, std::vector<uint8_t>(40, fill));
}

std::string ChosenName(const TrackScreenPage *page)
{
    return page->chosenLayout >= 0 ? page->layouts.Entries[static_cast<size_t>(page->chosenLayout)].Name : "";
}

TEST_F(TrackScreenTest, TheNewestLayoutIsChosenAndChoicesOnlyTouchTheFile)
{
    const time_t base = std::time(nullptr) - 1000;
    // A newly made empty layout would be the newest: it is older here.
    WriteLayout("KE1_", 0);
    WriteLayout("KE1_alpha", 0xA1);
    WriteLayout("KE1_beta", 0xB2);
    SetLayoutTime("KE1_", base, 0);
    SetLayoutTime("KE1_alpha", base, 200000000);
    SetLayoutTime("KE1_beta", base, 700000000);
    std::strcpy(MapName, SiteTable[0].name);
    Open(1);
    // The empty layout is hidden.
    ASSERT_EQ(page->layouts.Count, 2);
    EXPECT_EQ(page->layouts.FindPrefix("KE1_a"), 0);
    // Within one second the later file is the newest.
    EXPECT_EQ(ChosenName(page), "KE1_beta");
    SetLayoutTime("KE1_alpha", base, 900000000);
    RefreshTrackLayouts(page);
    EXPECT_EQ(ChosenName(page), "KE1_alpha");

    // Choosing beta: the newest now, its bytes as they were.
    ChooseTrackLayout(page, page->layouts.FindPrefix("KE1_beta"));
    EXPECT_EQ(ChosenName(page), "KE1_beta");
    EXPECT_EQ(ReadFileBytes("data/layout/KE1_beta.lyt"), std::vector<uint8_t>(40, 0xB2));

    // "Clear": the empty layout is the newest, and none is chosen.
    ChooseTrackLayout(page, -1);
    EXPECT_EQ(page->chosenLayout, -1);
    EXPECT_EQ(page->layouts.Count, 2);
    ASSERT_TRUE(Run());
    EXPECT_NE(ItemWithText("Layout : none selected"), nullptr);

    // Deleting the chosen layout leaves the newest remaining one chosen.
    ChooseTrackLayout(page, page->layouts.FindPrefix("KE1_alpha"));
    ChooseTrackLayout(page, page->layouts.FindPrefix("KE1_beta"));
    ASSERT_EQ(ChosenName(page), "KE1_beta");
    DeleteChosenLayout(page);
    EXPECT_FALSE(fs::exists("data/layout/KE1_beta.lyt"));
    ASSERT_EQ(page->layouts.Count, 1);
    EXPECT_EQ(ChosenName(page), "KE1_alpha");
    EXPECT_EQ(ReadFileBytes("data/layout/KE1_alpha.lyt"), std::vector<uint8_t>(40, 0xA1));

    // Another configuration lists its own layouts: its empty one is made
    // (the newest, so none is chosen) and hidden.
    ChooseTrackConfig(page, 2 * 2 + 1);
    EXPECT_TRUE(fs::exists("data/layout/KE2R_.lyt"));
    EXPECT_EQ(page->layouts.Count, 0);
    EXPECT_EQ(page->chosenLayout, -1);
}

// A fresh run folder holds a saved layout but no empty one: the track
// loaded the saved layout (its newest file), and the empty layout this page
// makes on its first look does not hide that choice, then or later.
TEST_F(TrackScreenTest, TheEmptyLayoutMadeOnTheFirstLookLeavesTheLoadedLayoutChosen)
{
    WriteLayout("KE1_autocross", 0xA1);
    std::strcpy(MapName, SiteTable[0].name);
    Open(1);
    EXPECT_TRUE(fs::exists("data/layout/KE1_.lyt"));
    ASSERT_EQ(page->layouts.Count, 1);
    EXPECT_EQ(ChosenName(page), "KE1_autocross");
    RefreshTrackLayouts(page);
    EXPECT_EQ(ChosenName(page), "KE1_autocross");
    ASSERT_TRUE(Run());
    EXPECT_EQ(ItemWithText("Layout : none selected"), nullptr);

    // "Clear" still chooses the empty layout.
    ChooseTrackLayout(page, -1);
    EXPECT_EQ(page->chosenLayout, -1);
}

TEST_F(TrackScreenTest, HotLappingAndGuestsHaveNoLayouts)
{
    WriteLayout("KE1_alpha", 1);
    std::strcpy(MapName, SiteTable[0].name);
    HotLappingFlag = 1;
    Open(1);
    EXPECT_EQ(page->layouts.Count, 0);
    EXPECT_FALSE(fs::exists("data/layout/KE1_.lyt"));
}

}  // namespace
