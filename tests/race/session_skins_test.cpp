// The session's skin list: its 64 places, names listed once, names that are
// not safe file names never listed, the replay files' fields read into it,
// and the look-up that leaves in it exactly the skins this computer lacks.

#include "race/session_skins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"

namespace {

std::vector<std::string> SessionSkinNamesListed()
{
    std::vector<std::string> names;
    for (int i = 0; i < SessionSkins.count; ++i) {
        names.emplace_back(SessionSkins.entries[i].name);
    }
    return names;
}

void PlaceSessionSkinFile(const std::string &path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "skin";
}

class SessionSkinsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSessionSkins(); }
    void TearDown() override
    {
        ClearSessionSkins();
        AutoGetSkins = savedAutoGet;
        HelmetSkins = savedHelmet;
        LocalSkinsDds = savedLocalDds;
    }
    int savedAutoGet = AutoGetSkins;
    int savedHelmet = HelmetSkins;
    int savedLocalDds = LocalSkinsDds;
};

TEST_F(SessionSkinsTest, SixtyFourNamesEachOnceAndThe65thIgnored)
{
    char skin[16];
    for (int i = 0; i < SessionSkinLimit; ++i) {
        std::snprintf(skin, sizeof(skin), "skin%d", i);
        EXPECT_EQ(AddSessionSkinName("XRT", skin), 1);
        // The same name again, and in another car, is listed once.
        EXPECT_EQ(AddSessionSkinName("XRT", skin), 0);
    }
    EXPECT_EQ(SessionSkins.count, SessionSkinLimit);
    EXPECT_EQ(AddSessionSkinName("HEL", "late"), 0);
    EXPECT_EQ(SessionSkins.count, SessionSkinLimit);
    EXPECT_STREQ(SessionSkins.entries[0].name, "XRT_skin0");
    EXPECT_STREQ(SessionSkins.entries[63].name, "XRT_skin63");
}

// The longest name, a code and 15 characters, keeps its zero apart from the
// mark: a marked entry still ends where its name ends.
TEST_F(SessionSkinsTest, TheLongestNameKeepsItsZeroBesideTheMark)
{
    ASSERT_EQ(AddSessionSkinName("HEL", "fifteen_charsxx"), 1);
    SessionSkins.entries[0].mark = 0xff;
    EXPECT_STREQ(SessionSkins.entries[0].name, "HEL_fifteen_charsxx");
    ResetSkinListMarks();
    EXPECT_EQ(SessionSkins.entries[0].mark, 0);
    EXPECT_STREQ(SessionSkins.entries[0].name, "HEL_fifteen_charsxx");
}

// Skin names come from other programs and from files and become file names
// and download requests: a name the skin-name check refuses is never listed.
TEST_F(SessionSkinsTest, RefusedNamesAreNeverListed)
{
    struct Case {
        const char *code, *skin;
    };
    const Case refused[] = {
        {"XRT", "../../cfg"}, {"XRT", "a/b"},      {"XRT", "a\\b"},  {"XRT", "c:x"},
        {"XRT", "bad\x01"},   {"XRT", "line\nGET"}, {"XRT", ".."},   {"XRT", ""},
        {"XRT", "sixteen_charsxxx"}, {"X/T", "skin"}, {"XR", "skin"}, {"XRTX", "skin"},
        {nullptr, "skin"},    {"XRT", nullptr},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << (c.code ? c.code : "(null)") << " " << (c.skin ? c.skin : "(null)"));
        EXPECT_EQ(AddSessionSkinName(c.code, c.skin), 0);
    }
    EXPECT_EQ(SessionSkins.count, 0);
    EXPECT_EQ(AddSessionSkinName("XRT", "fine skin"), 1);
    EXPECT_EQ(SessionSkinNamesListed(), std::vector<std::string>{"XRT_fine skin"});
}

// A replay's 20-byte fields replace the list: up to the first empty one, a
// field without its zero or with a refused name skipped, duplicates once.
TEST_F(SessionSkinsTest, AReplaysFieldsReplaceTheListAndBadFieldsAreSkipped)
{
    AddSessionSkinName("FXO", "older");
    char fields[8][SkinNameLength] = {};
    std::strcpy(fields[0], "XRT_stripes");
    std::memset(fields[1], 'A', SkinNameLength);  // no zero
    std::strcpy(fields[2], "XRT_../x");
    std::strcpy(fields[3], "HEL_lid");
    std::strcpy(fields[4], "XRTstripes");  // no "_" after the code
    std::strcpy(fields[5], "XRT_stripes");
    // fields[6] is empty: the list ends there.
    std::strcpy(fields[7], "XRT_after");
    SessionSkins.entries[5].mark = 1;
    SetSessionSkinsFromFile(fields, 8);
    EXPECT_EQ(SessionSkinNamesListed(), (std::vector<std::string>{"XRT_stripes", "HEL_lid"}));
    for (const SessionSkinEntry &entry : SessionSkins.entries) {
        EXPECT_EQ(entry.mark, 0);
    }
    // And back into a file's fields: the names, zeros behind them.
    uint8_t packed[SessionSkinLimit * SkinNameLength];
    std::memset(packed, 0xee, sizeof(packed));
    PackSessionSkinNames(packed);
    uint8_t expected[SessionSkinLimit * SkinNameLength] = {};
    std::memcpy(expected, "XRT_stripes", 11);
    std::memcpy(expected + SkinNameLength, "HEL_lid", 7);
    EXPECT_EQ(std::memcmp(packed, expected, sizeof(packed)), 0);
}

// The skins whose files are here leave the list: local ones (the JPEG, or
// only the DDS while DDS skins are forced) and downloaded ones in the folder
// that the download size of their kind picks. What stays is, in order,
// exactly what is missing.
TEST_F(SessionSkinsTest, LoadingLeavesExactlyTheMissingSkinsInOrder)
{
    PlaceSessionSkinFile("data/skins/XRT_local.jpg");
    PlaceSessionSkinFile("data/skins/XRT_jpgonly.jpg");
    PlaceSessionSkinFile("data/skins_dds/XRT_packed.dds");
    PlaceSessionSkinFile("data/skins_x/XRT_fresh.dds");
    PlaceSessionSkinFile("data/skins_y/XRT_high.dds");
    PlaceSessionSkinFile("data/skins_x/HEL_small.dds");
    PlaceSessionSkinFile("data/skins_y/HEL_large.dds");
    struct Case {
        const char *label;
        int autoGet, helmet, localDds;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"normal size", 1, 1, 0, {"XRT_gone", "XRT_high", "HEL_large", "HEL_gone"}},
        {"large car skins", 2, 1, 0, {"XRT_gone", "XRT_fresh", "HEL_large", "HEL_gone"}},
        {"large helmets", 1, 2, 0, {"XRT_gone", "XRT_high", "HEL_small", "HEL_gone"}},
        {"DDS forced", 1, 1, 1, {"XRT_jpgonly", "XRT_gone", "XRT_local", "XRT_high", "HEL_large", "HEL_gone"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        AutoGetSkins = c.autoGet;
        HelmetSkins = c.helmet;
        LocalSkinsDds = c.localDds;
        ClearSessionSkins();
        for (const char *skin : {"jpgonly", "gone", "local", "packed", "fresh", "high"}) {
            AddSessionSkinName("XRT", skin);
        }
        for (const char *skin : {"small", "large", "gone"}) {
            AddSessionSkinName("HEL", skin);
        }
        LoadSessionSkins();
        EXPECT_EQ(SessionSkinNamesListed(), c.missing);
        EXPECT_EQ(MissingSessionSkins(), static_cast<int>(c.missing.size()));
        EXPECT_EQ(SessionSkins.entries[SessionSkins.count].name[0], 0);
    }
}

}  // namespace
