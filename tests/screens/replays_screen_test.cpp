// The replays page over a temporary data folder: the list by filter and
// order, the remembered replay scrolled to, the information lines, play,
// rename and delete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "race/mpr_file.h"
#include "race/spr_file.h"
#include "screens/replays_screen.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/translation.h"
#include "world/track_sites.h"

#include "shown_text.h"

namespace {

namespace fs = std::filesystem;

// The values that the tests vary between the written replays. Both writers take the same struct,
// and what is left at its default describes a single-player practice session without wind.
struct ReplayFixture {
    const char *track = "";
    int weather = 0;
    // Counted from 1 in the file: 2 is shown as configNames[1]. The page holds 0 to the first name
    // and a number beyond configCount to the last.
    int config = 1;
    int reversed = 0;
    int raceLength = 0;
    int wind = 0;
    int players = 1;
    int hotLap = 0;
    // In hundredths of a second: 6000 is shown as 1:00.00.
    uint32_t length = 0;
};

// Writes the head of a single-player replay field by field, so the order and widths of the writes
// are the file layout. A failed ASSERT returns from this helper only; the calling test goes on.
void WriteSpr(const std::string &name, const ReplayFixture &f)
{
    DataStream out;
    // The tests look for the same file as data/spr/name.spr, so they rely on the stream to take
    // the backslashes as folder separators.
    const std::string path = "data\\spr\\" + name + ".spr";
    ASSERT_EQ(out.OpenWrite(nullptr, path.c_str(), SprFileId, SprFileVersion), nullptr);
    out.WriteU8(14);
    // Only three of the seven bytes vary: the race length at index 3, the wind at 5 and the hot
    // lap flag at 6.
    const uint8_t settings[7] = {0, 0, 0, static_cast<uint8_t>(f.raceLength), 0, static_cast<uint8_t>(f.wind),
                                 static_cast<uint8_t>(f.hotLap)};
    out.WriteBytes(settings, 7);
    out.WriteString("0.5Z28", 16);
    out.WriteString(f.track, 32);
    out.WriteZeros(64);
    const uint8_t config[3] = {static_cast<uint8_t>(f.config), static_cast<uint8_t>(f.reversed),
                               static_cast<uint8_t>(f.weather)};
    out.WriteBytes(config, 3);
    out.WriteU8(f.players);
    // Up to the length at file offset 156.
    const long at = out.Tell();
    // The padding is worked out from the present position, so the length stays in its place when a
    // field above changes size. The fields must end at or before 156, or the count turns negative.
    out.WriteZeros(static_cast<int>(156 - at));
    out.WriteU32(f.length);
    ASSERT_EQ(out.Close(), 0);
}

// Writes the same values in the multiplayer order: race length, wind and players come before the
// car, and the length follows the configuration bytes after a single zero byte. The hotLap value
// has no place here and is ignored.
void WriteMpr(const std::string &name, const ReplayFixture &f)
{
    char path[96];
    MprPath(path, sizeof(path), name.c_str());
    DataStream out;
    ASSERT_EQ(out.OpenWrite(nullptr, path, MprFileId, MprFileVersion), nullptr);
    uint8_t settings[12] = {};
    settings[0] = MprFormat;
    out.WriteBytes(settings, 12);
    out.WriteU8(f.raceLength);
    out.WriteU8(0);
    out.WriteU8(f.wind);
    out.WriteU8(f.players);
    out.WriteString("0.5Z28", 16);
    out.WriteString(f.track, 32);
    const uint8_t config[3] = {static_cast<uint8_t>(f.config), static_cast<uint8_t>(f.reversed),
                               static_cast<uint8_t>(f.weather)};
    out.WriteBytes(config, 3);
    out.WriteU8(0);
    out.WriteU32(f.length);
    ASSERT_EQ(out.Close(), 0);
}

// Gives the file a known age, so that the order by time does not depend on how fast the test wrote
// its files.
void SetFileAge(const std::string &path, int secondsAgo)
{
    struct timespec times[2];
    times[0].tv_sec = std::time(nullptr) - secondsAgo;
    times[0].tv_nsec = 0;
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The answer callbacks get no pointer to the test, so they leave what they were called with in
// these globals. A kind of -1 means that neither has run.
std::string PlayedName;
int PlayedKind = -1;

void SingleAnswer(MenuPage *, const char *name, int)
{
    PlayedName = name;
    PlayedKind = 0;
}

void MultiAnswer(MenuPage *, const char *name, int)
{
    PlayedName = name;
    PlayedKind = 1;
}

// Gives each test an empty data folder under the working directory and puts the filter, the order
// and the remembered replay back to their start values. Whatever stood in that folder before is
// removed, both before and after a test.
class ReplaysScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("data");
        fs::create_directories("data/spr");
        fs::create_directories("data/mpr");
        // 0 lists both kinds, 1 the single-player replays and 2 the multiplayer ones. For the
        // order, 0 sorts by name and 1 puts the newest first.
        AllSprMpr = 0;
        ReplaySortOrder = 0;
        SetReplayToOpen(0, "");
        PlayedName.clear();
        PlayedKind = -1;
        // A message left by an earlier test would otherwise satisfy MessageShown.
        ClearMessageLines();
    }
    void TearDown() override
    {
        // The fixture owns the page. A test that never opened one deletes null, which does
        // nothing, and the global pointer is cleared so that it does not outlive the page.
        delete page;
        ReplaysScreenPtr = nullptr;
        fs::remove_all("data");
    }
    // Call it once in a test, after its files are written: TearDown deletes only the page opened
    // last.
    ReplaysScreenPage *Open()
    {
        parent = MenuPage{};
        page = static_cast<ReplaysScreenPage *>(ReplaysScreen(&parent, SingleAnswer, MultiAnswer));
        return page;
    }
    // Gives the rows in list order, with a prefix for the kind, since two files of different kinds
    // may share a name.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < page->files.Count; ++i) {
            const FileListEntry &e = page->files.Entries[static_cast<size_t>(i)];
            names.push_back(std::string(e.FromSecond ? "M:" : "S:") + e.Name);
        }
        return names;
    }
    MenuPage parent;
    ReplaysScreenPage *page = nullptr;
};

constexpr auto MessageShown = shown_text::InMessageLines;

TEST_F(ReplaysScreenTest, FiltersAndOrdersListBothKindsAsSeparateRows)
{
    ReplayFixture f;
    f.track = SiteTable[0].name;
    WriteSpr("race", f);
    WriteMpr("race", f);
    WriteSpr("alpha", f);
    SetFileAge("data/spr/race.spr", 300);
    SetFileAge("data/mpr/race.mpr", 100);
    SetFileAge("data/spr/alpha.spr", 200);
    Open();
    std::vector<std::string> byName = Names();
    ASSERT_EQ(byName.size(), 3u);
    // The two replays called "race" tie by name and may come in either order, so only the first
    // row is checked before the names are sorted.
    EXPECT_EQ(byName[0], "S:alpha");
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(byName, (std::vector<std::string>{"M:race", "S:alpha", "S:race"}));
    // By age the rows are 100, 200 and 300 seconds old, which puts the multiplayer "race" first.
    ReplaySortOrder = 1;
    ScanReplayFiles(page);
    EXPECT_EQ(Names(), (std::vector<std::string>{"M:race", "S:alpha", "S:race"}));
    AllSprMpr = 1;
    ScanReplayFiles(page);
    EXPECT_EQ(Names(), (std::vector<std::string>{"S:alpha", "S:race"}));
    AllSprMpr = 2;
    ScanReplayFiles(page);
    EXPECT_EQ(Names(), (std::vector<std::string>{"M:race"}));
}

TEST_F(ReplaysScreenTest, ARememberedReplayAtIndexFortyOpensScrolledAndSelected)
{
    ReplayFixture f;
    for (int i = 0; i < 45; ++i) {
        char name[16];
        // Two digits make the order by name equal the order by number: r09 comes before r10, so
        // r40 stands at index 40.
        std::snprintf(name, sizeof(name), "r%02d", i);
        WriteSpr(name, f);
    }
    SetReplayToOpen(0, "r40");
    Open();
    EXPECT_EQ(page->files.Selected, 40);
    // The list scrolls until 34 rows stand above the selected one: 40 - 34 = 6.
    EXPECT_EQ(page->firstRow, 6);
    EXPECT_STREQ(page->info[0], "^7r40");
    // Index 35 and below do not scroll.
    SetReplayToOpen(0, "r35");
    // A new scan looks for the remembered name again, and it also takes the first row back from 6
    // to 0.
    ScanReplayFiles(page);
    EXPECT_EQ(page->files.Selected, 35);
    EXPECT_EQ(page->firstRow, 0);
}

TEST_F(ReplaysScreenTest, InformationLinesByKindOfReplay)
{
    // The lines are those expected from the top; every information line after them must be empty.
    struct Case {
        const char *what;
        ReplayFixture fixture;
        int multi;
        std::vector<std::string> lines;
    };
    // This site needs at least two configurations, as the first case asks for the second.
    const TrackSite &site = SiteTable[0];
    char rev[64];
    std::snprintf(rev, sizeof(rev), "%s REV", site.configNames[1]);
    // The fixture values stand in member order: the first case is weather 1, configuration 2,
    // reversed, 3 laps, wind 1, one player, no hot lap and 12345 hundredths, which is 123.45
    // seconds or 2:03.45. An unknown site keeps its name but loses the configuration and weather
    // lines. A hot lap drops the wind and race length lines.
    std::vector<Case> cases = {
        {"known site, reversed, one player",
         {site.name, 1, 2, 1, 3, 1, 1, 0, 12345}, 0,
         {"^7c0", "", site.name, rev, "Cloudy Afternoon", "", "Single player", "low wind", "race 3 laps",
          "KZV 0.5Z28 - 2:03.45"}},
        {"configuration 0 from the file is held to the first",
         {site.name, 0, 0, 0, 0, 0, 1, 0, 0}, 0,
         {"^7c1", "", site.name, site.configNames[0], "Clear Day", "", "Single player", "no wind", "practice",
          "KZV 0.5Z28 - 0:00.00"}},
        {"configuration beyond the count is held to the last",
         {site.name, 0, 200, 0, 0, 0, 1, 0, 0}, 0,
         {"^7c2", "", site.name, site.configNames[site.configCount - 1], "Clear Day", "", "Single player",
          "no wind", "practice", "KZV 0.5Z28 - 0:00.00"}},
        {"unknown site", {"Elsewhere", 0, 1, 0, 5, 2, 1, 0, 100}, 0,
         {"^7c3", "", "Elsewhere", "", "Single player", "high wind", "race 5 laps", "KZV 0.5Z28 - 0:01.00"}},
        {"hot lap", {site.name, 0, 1, 0, 0, 0, 1, 1, 6000}, 0,
         {"^7c4", "", site.name, site.configNames[0], "Clear Day", "", "Hot lapping", "KZV 0.5Z28 - 1:00.00"}},
        {"three players", {"Elsewhere", 0, 1, 0, 2, 0, 3, 0, 0}, 1,
         {"^7c5", "", "Elsewhere", "", "Multiplayer (3)", "no wind", "race 2 laps", "KZV 0.5Z28 - 0:00.00"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "c" + std::to_string(i);
        if (cases[i].multi) {
            WriteMpr(name, cases[i].fixture);
        } else {
            WriteSpr(name, cases[i].fixture);
        }
    }
    Open();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // The row is found by name, so the cases do not depend on the order of the list.
        int index = -1;
        for (int e = 0; e < page->files.Count; ++e) {
            if (page->files.Entries[static_cast<size_t>(e)].Name == "c" + std::to_string(i)) {
                index = e;
            }
        }
        ASSERT_GE(index, 0) << c.what;
        // Each case clicks a different row once. A second click on the same row would play the
        // replay and close the page.
        ReplayListLine(page, 0, index);
        // Going through all the lines also catches text left from the replay shown before, as when
        // the 8 lines of a hot lap follow a longer list.
        for (size_t l = 0; l < ReplayInfoLines; ++l) {
            const std::string expected = l < c.lines.size() ? c.lines[l] : "";
            EXPECT_EQ(page->info[l], expected) << c.what << " line " << l;
        }
    }
}

TEST_F(ReplaysScreenTest, PlayHandsTheNameToTheCallbackOfItsKind)
{
    ReplayFixture f;
    WriteSpr("solo", f);
    WriteMpr("group", f);
    Open();
    ReplayListLine(page, 0, 0);  // "group" (M) sorts before "solo"
    // The next click plays only if this one has selected the row, so the test stops here
    // otherwise.
    ASSERT_EQ(page->files.Selected, 0);
    // A second click on the selected row plays it.
    ReplayListLine(page, 0, 0);
    EXPECT_EQ(PlayedName, "group");
    EXPECT_EQ(PlayedKind, 1);
    EXPECT_FALSE(page->Active);
}

TEST_F(ReplaysScreenTest, RenameRefusesExistingAndEmptyNamesAndKeepsTheRenamedSelected)
{
    ReplayFixture f;
    WriteSpr("first", f);
    WriteSpr("second", f);
    const std::vector<uint8_t> before = [] {
        std::vector<uint8_t> bytes(fs::file_size("data/spr/second.spr"));
        FILE *in = std::fopen("data/spr/second.spr", "rb");
        // EXPECT is used because the lambda returns a value, and a fatal assertion can only stand
        // in a function returning void.
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
        std::fclose(in);
        return bytes;
    }();
    Open();
    ReplayListLine(page, 0, 0);  // "first"
    RenameReplayTo(page, "second", 0);
    EXPECT_TRUE(MessageShown(ResultText(34)));
    EXPECT_TRUE(fs::exists("data/spr/first.spr"));
    EXPECT_EQ(fs::file_size("data/spr/second.spr"), before.size());
    ReplayListLine(page, 0, 0);
    RenameReplayTo(page, "", 0);
    EXPECT_TRUE(MessageShown("Can't create unnamed replay"));
    EXPECT_TRUE(fs::exists("data/spr/first.spr"));
    ReplayListLine(page, 0, 0);
    RenameReplayTo(page, "zebra", 0);
    EXPECT_FALSE(fs::exists("data/spr/first.spr"));
    EXPECT_TRUE(fs::exists("data/spr/zebra.spr"));
    ASSERT_EQ(page->files.Count, 2);
    ASSERT_GE(page->files.Selected, 0);
    // "zebra" sorts after "second", so the renamed replay moves from row 0 to row 1 and the
    // selection has to follow the name, not the index.
    EXPECT_STREQ(page->files.Entries[static_cast<size_t>(page->files.Selected)].Name, "zebra");
    EXPECT_STREQ(page->info[0], "^7zebra");
}

TEST_F(ReplaysScreenTest, AFailedDeleteLeavesTheListAndSaysSo)
{
    ReplayFixture f;
    WriteSpr("keep", f);
    WriteSpr("gone", f);
    Open();
    ReplayListLine(page, 0, 0);  // "gone"
    DeleteSelectedReplay(page);
    EXPECT_FALSE(fs::exists("data/spr/gone.spr"));
    ASSERT_EQ(page->files.Count, 1);
    // The file vanishes behind the page's back: the delete fails.
    ReplayListLine(page, 0, 0);  // "keep"
    fs::remove("data/spr/keep.spr");
    DeleteSelectedReplay(page);
    EXPECT_TRUE(MessageShown("The replay could not be deleted"));
    // After a failed delete the row stays in the list and stays selected, although its file no
    // longer exists.
    EXPECT_EQ(page->files.Count, 1);
    EXPECT_EQ(page->files.Selected, 0);
}

// Up to 38 rows keep full height; beyond that the scale is 38 divided by the count, so 76 rows
// give 0.5.
TEST(ListRowScaleTest, FitsLongListsIntoThirtyEightRows)
{
    EXPECT_FLOAT_EQ(ListRowScale(10), 1.0f);
    EXPECT_FLOAT_EQ(ListRowScale(38), 1.0f);
    EXPECT_FLOAT_EQ(ListRowScale(76), 0.5f);
}

}  // namespace
