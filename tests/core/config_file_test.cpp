/*
 * Checks how cfg.txt is read, corrected and saved, and that values survive the round trip.
 * ConfigKeyTable ties each key to a global variable, and the tests walk that table so that new
 * rows are covered too. ReadConfigFile starts from the defaults, applies what the file holds and
 * then runs rules for missing keys, older versions and the language; WriteConfigFile saves the
 * globals through a temporary file. Since the globals are shared, a test must reset or reread them
 * before it can trust that a value came from the file.
 */
#include "core/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/card_config.h"
#include "core/font_face_settings.h"
#include "core/language_table.h"
#include "core/shell_globals.h"
#include "platform/locale.h"

namespace {

namespace fs = std::filesystem;

// A Windows language id: the language in the low ten bits, the regional variant above them. Shifts
// bind tighter than |, so this is 7 + 1024 = 1031.
constexpr int German = 7 | 1 << 10;
constexpr int SpanishLatin = 10 | 2 << 10;

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a reader opens the file.
void WriteText(const char *path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Splits at "\n" only and also returns a last line that has no line end. A file that cannot be
// opened gives an empty list.
std::vector<std::string> ReadLines(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The current value of a key in its written form.
std::string Value(const char *key)
{
    // The key must be given with its trailing space, as it stands in the table. A misspelt one
    // comes back as a marker text, so the comparison fails with the key's name in the message.
    const ConfigKey *row = FindConfigKey(key);
    if (!row) {
        return std::string("<no key ") + key + ">";
    }
    char text[128];
    FormatConfigValue(*row, text, sizeof(text));
    return text;
}

// Gives each test a fixed desktop size and language and no cfg.txt, so the machine's own screen
// and locale have no effect.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Small enough to shape the default window: 80 pixels stay free on each side, which gives
        // 80 80 920 620.
        DesktopWidth = 1000;
        DesktopHeight = 700;
        // With -1 a save leaves MpSpeedupOpt as it is; a choice of 0 would be copied into it.
        MpSpeedupChoice = -1;
        SetUserLanguageIdOverride(LanguageIdEnglish);
        std::error_code ec;
        fs::remove("cfg.txt", ec);
        // One test makes a directory of this name, which must go completely or later saves would
        // fail. The error code keeps a missing path from throwing.
        fs::remove_all("cfg.txt.tmp", ec);
    }
    void TearDown() override
    {
        SetUserLanguageIdOverride(-1);
        DesktopWidth = 0;
        DesktopHeight = 0;
    }

    // The text replaces the whole file, so keys it does not name return to their defaults and
    // nothing carries over from an earlier fragment.
    static void ReadFragment(const std::string &text)
    {
        WriteText("cfg.txt", text);
        ReadConfigFile();
    }
};

TEST_F(ConfigFileTest, KeyTableIsCompleteAndOrderedForTheMatcher)
{
    for (int i = 0; i < ConfigKeyCount; ++i) {
        const char *key = ConfigKeyTable[i].key;
        ASSERT_NE(key, nullptr) << "row " << i;
        const size_t length = std::strlen(key);
        ASSERT_GE(length, 2u);
        EXPECT_LE(length, 25u) << key;
        EXPECT_EQ(key[length - 1], ' ') << key;
        EXPECT_NE(key[length - 2], ' ') << key;
        // Take "Steer Look Amount 1.5": "Steer Look " matches first, its number scan fails at the
        // A, and the A goes back to the matcher so that the longer key can still complete. A text
        // key would swallow the rest of the line.
        for (int j = 0; j < ConfigKeyCount; ++j) {
            // A key that begins a longer one fires inside it; only a number
            // scan fails without eating the longer key's next character.
            if (j != i && std::strncmp(ConfigKeyTable[j].key, key, length) == 0) {
                EXPECT_TRUE(ConfigKeyTable[i].kind == ConfigInt || ConfigKeyTable[i].kind == ConfigMask)
                    << key << " begins " << ConfigKeyTable[j].key;
            }
        }
        // The first key that matches wins, so no key may end a later one.
        for (int j = i + 1; j < ConfigKeyCount; ++j) {
            // "Editor Options 2" shows why: its key also ends in "Options ", so with "Options "
            // earlier in the table the 2 would go to the wrong setting.
            const std::string later = ConfigKeyTable[j].key;
            EXPECT_FALSE(later.size() >= length && later.compare(later.size() - length, length, key) == 0)
                << "\"" << key << "\" stands before \"" << later << "\"";
        }
    }
    // The four dashboard keys name cars of the car table and stand between
    // "Back Texture " and "Road Gear LED ".
    const ConfigKey *backTexture = FindConfigKey("Back Texture ");
    // The rows after this one are reached by pointer, so a missing key has to stop the test here.
    ASSERT_NE(backTexture, nullptr);
    for (int i = 1; i <= 4; ++i) {
        const std::string key = backTexture[i].key;
        // Three letters of car code and the six characters of " Dash ".
        ASSERT_EQ(key.size(), 9u);
        EXPECT_EQ(key.substr(3), " Dash ");
        EXPECT_GE(FindCarByCode(key.substr(0, 3).c_str()), 0) << key;
    }
    EXPECT_STREQ(backTexture[5].key, "Road Gear LED ");
}

TEST_F(ConfigFileTest, ReaderClampsMasksAndMatchesKeys)
{
    // As long as a player name can be. Reading stops after 23 characters, so a key that follows
    // without a line end is still found.
    const std::string name23 = "ABCDEFGHIJKLMNOPQRSTUVW";
    // Numbers out of range move to the nearest limit, and non-finite floats give 0. Colours wrap
    // as bytes instead: 300 becomes 300 - 256 = 44 and -1 becomes 255. Masks drop the bits they do
    // not allow, so 65535 leaves 995. In "Window 10 20 30" the missing fourth number keeps its
    // default, 620.
    struct Case {
        std::string file;
        const char *key;
        // One row points into name23, so that string must live as long as the table.
        const char *expected;
    } const cases[] = {
        // Clamps.
        {"Min Frame Time 5", "Min Frame Time ", "10"},
        {"Min Frame Time 500", "Min Frame Time ", "100"},
        {"FF Strength 250.0", "FF Strength ", "200.00"},
        {"KB Limit Mul 0.1", "KB Limit Mul ", "0.40"},
        {"FF Strength nan", "FF Strength ", "0.00"},
        {"FF Strength -inf", "FF Strength ", "0.00"},
        {"Next Shot 99999999999", "Next Shot ", "99999999"},
        {"Min Sleep -99999999999", "Min Sleep ", "1"},
        {"Cars In Race 40", "Cars In Race ", "32"},
        // The connection types are 0..3: "56k modem" stays, the custom type
        // takes what lies above it.
        {"Modem Type 0", "Modem Type ", "0"},
        {"Modem Type 2", "Modem Type ", "2"},
        {"Modem Type 5", "Modem Type ", "3"},
        {"Modem Type -1", "Modem Type ", "0"},
        {"Fuel Start 0", "Fuel Start ", "1"},
        {"Sun Colour 300 -1 7", "Sun Colour ", "44 255 7"},
        {"Server Port 1234567890", "Server Port ", "1234567"},
        // Masks and the rules after reading.
        {"MP Flags 65535", "MP Flags ", "995"},
        {"Mip Filter 3", "Mip Filter ", "0"},
        {"Mip Filter 8", "Mip Filter ", "8"},
        // Matching: anywhere, exact, case-sensitive, first key in table order.
        {"xShow FPS 0", "Show FPS ", "0"},
        {"Editor Options 2", "Editor Options ", "2"},
        {"Editor Options 2", "Options ", "1"},
        {"Show FPS\t0", "Show FPS ", "1"},
        {"show fps 0", "Show FPS ", "1"},
        {"Show FPS 0\nShow FPS 2", "Show FPS ", "2"},
        // Scanning: line ends are skipped; a failed scan keeps the value and
        // gives its character back to the matcher.
        {"Start Windowed \n1", "Start Windowed ", "1"},
        {"Show FPS Sky Res 0", "Show FPS ", "1"},
        {"Show FPS Sky Res 0", "Sky Res ", "0"},
        {"Steer Look 2 Steer Look Amount 1.5", "Steer Look ", "2"},
        {"Steer Look 2 Steer Look Amount 1.5", "Steer Look Amount ", "1.50"},
        {"Window 10 20 30", "Window ", "10 20 30 620"},
        // Names and texts.
        {"Ply Name A?B:C", "Ply Name ", "ABC"},
        {"Ply Name " + name23 + "Show FPS 0", "Ply Name ", name23.c_str()},
        {"Ply Name " + name23 + "Show FPS 0", "Show FPS ", "0"},
        {"Game Name Show FPS 0 here", "Game Name ", "Show FPS 0 here"},
        {"Game Name Show FPS 0 here", "Show FPS ", "1"},
        // The window rectangle: an inverted one gives the default.
        {"Window 100 100 50 50", "Window ", "80 80 920 620"},
        {"Window 0 0 640 480", "Window ", "0 0 640 480"},
        // Choices taken only once "Welcome Z " is 0.
        {"Selected Car Kestrel Turbo\nWelcome Z 0", "Selected Car ", "Zento Hatch"},
        {"Welcome Z 0\nSelected Car Kestrel Turbo", "Selected Car ", "Kestrel Turbo"},
        {"Welcome Z 0\nSetup Name \n", "Setup Name ", ""},
        // Keys the file lacks.
        {"Auto Get Skins 2", "Helmet Skins ", "2"},
        {"Helmet Skins 0\nAuto Get Skins 2", "Helmet Skins ", "0"},
        {"Version 0.5Z28", "MP Filter ", "32"},
        {"Version 0.5Z28\nMP Filter 0", "MP Filter ", "0"},
    };
    for (const Case &c : cases) {
        ReadFragment(c.file);
        EXPECT_EQ(Value(c.key), c.expected) << "file: " << c.file << "\nkey: " << c.key;
    }
}

TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndTheAfterReadingRules)
{
    DesktopWidth = 0;  // a start without a display
    DesktopHeight = 0;
    ReadConfigFile();
    // The default window is 1024 by 768 with its corner at 80, 80: 80 + 1024 = 1104 and 80 + 768 =
    // 848. Without a known desktop size nothing cuts it down.
    EXPECT_EQ(Value("Window "), "80 80 1104 848");
    EXPECT_STREQ(SelectedCarName, CarTable[DefaultCarIndex].name);
    EXPECT_EQ(MpFilter, 0x20u);
    EXPECT_EQ(HelmetSkins, AutoGetSkins);
    // The reciprocal of the default Main LOD: 1 / 0.80.
    EXPECT_FLOAT_EQ(MainLodReciprocal, 1.25f);
    // 60 degrees halved and turned into radians, so the expected scale is 2 * tan(30 degrees),
    // about 1.155.
    EXPECT_NEAR(EditorViewScale, 2.0f * std::tan(60.0 * M_PI / 360.0), 1e-5);
    EXPECT_STREQ(MusicFilePattern, "data\\ogg\\%s.ogg");
    EXPECT_EQ(MaxTextureSide, 4096);
    EXPECT_EQ(Modulate2xOn, 1u);
    EXPECT_EQ(MultiTextureOn, 1);
    EXPECT_EQ(FontFaceSettings[3].weight, DefaultFontWeight);

    DesktopWidth = 2560;
    DesktopHeight = 1440;
    ReadConfigFile();
    // A large desktop does not enlarge the window; the size only shrinks when the screen is too
    // small for it.
    EXPECT_EQ(Value("Window "), "80 80 1104 848");
}

TEST_F(ConfigFileTest, UpgradeRulesFollowTheFilesVersion)
{
    ReadFragment("Version 0.5Z20\nMP Filter 4\nWindowed Link 0");
    // The upgrade adds bit 0x100 to the 4 in the file and leaves the 4 in place.
    EXPECT_EQ(MpFilter, 0x104u);
    EXPECT_EQ(WindowedLink, 1);

    ReadFragment("Version 0.5Z28\nMP Filter 4\nWindowed Link 0");
    EXPECT_EQ(MpFilter, 0x4u);
    EXPECT_EQ(WindowedLink, 0);

    ReadFragment("Version 0.6A1\nMP Filter 4\nWindowed Link 0");
    EXPECT_EQ(MpFilter, 0x4u);
    // A newer file keeps its filter but still loses its link setting, so that reset does not
    // depend on the file being older.
    EXPECT_EQ(WindowedLink, 1);

    // A Spanish user of an older file gets the language chosen again.
    SetUserLanguageIdOverride(SpanishLatin);
    ReadFragment("Version 0.5Z18\nLanguage Castellano");
    // The old file's choice was dropped and the locale picked the name anew. With the current
    // version the same line is kept.
    EXPECT_STREQ(LanguageName, "Latino");
    ReadFragment("Version 0.5Z28\nLanguage Castellano");
    EXPECT_STREQ(LanguageName, "Castellano");
    ReadFragment("Version junk\nLanguage Castellano");  // counts as 0.0, older than 0.5Z
    EXPECT_STREQ(LanguageName, "Latino");

    // Older than 0.5Z clears only the listed languages.
    SetUserLanguageIdOverride(German);
    ReadFragment("Version 0.5Y3\nLanguage Italiano");
    // Had this name been cleared, the German locale would have put "Deutsch" here.
    EXPECT_STREQ(LanguageName, "Italiano");
}

TEST_F(ConfigFileTest, LanguageComesFromTheLocaleOnlyWhenEmpty)
{
    SetUserLanguageIdOverride(German);
    ReadConfigFile();
    EXPECT_STREQ(LanguageName, "Deutsch");

    ReadFragment("Version 0.5Z28\nLanguage ENGLISH");
    // English is held as an empty name, yet the locale must not fill it, because the file named a
    // language. Capitals make no difference.
    EXPECT_STREQ(LanguageName, "");
    // The empty name is saved as "Language English". An empty value in the file could not be told
    // from no choice at all.
    WriteConfigFile();
    ReadConfigFile();
    EXPECT_STREQ(LanguageName, "") << "a chosen English survives a restart on a German system";

    SetUserLanguageIdOverride(LanguageIdFromLocaleName("C"));
    // Without the file there is no saved choice left, so the empty name below comes from the "C"
    // locale.
    fs::remove("cfg.txt");
    ReadConfigFile();
    EXPECT_STREQ(LanguageName, "");
}

TEST_F(ConfigFileTest, DefaultsFileHasEveryKeyInTableOrder)
{
    ReadConfigFile();
    WriteConfigFile();
    const std::vector<std::string> lines = ReadLines("cfg.txt");
    // One line per key. It is an ASSERT because the loop below indexes the lines by table row.
    ASSERT_EQ(lines.size(), static_cast<size_t>(ConfigKeyCount));
    for (int i = 0; i < ConfigKeyCount; ++i) {
        // Searching backwards from position 0 can only match at the start of the line.
        EXPECT_EQ(lines[i].rfind(ConfigKeyTable[i].key, 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines[0], "Version 0.5Z28");
    for (const char *expected : {"Main LOD 0.80", "Message Size 0.040", "MUSIC 10.0", "Button Look 45",
                                 "Screen Flags 53760", "INFO_F9 1 0 640 480", "Sun Colour 255 255 255",
                                 "Language English", "Window 80 80 920 620", "MIP_3 -4.0", "Music Dir data\\ogg",
                                 "Helmet Skins 1", "MP Filter 32"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    // Saving goes through this file, which must not be left behind afterwards.
    EXPECT_FALSE(fs::exists("cfg.txt.tmp"));
}

TEST_F(ConfigFileTest, WriterStoresTheRunsChoices)
{
    ReadConfigFile();
    OutSimMode = 3;
    OutGaugeMode = 2;
    MpSpeedupChoice = 0;
    WriteConfigFile();
    // The save changes the running value as well as the file: mode 3 goes back to 0, while
    // OutGauge mode 2 is stored unchanged.
    EXPECT_EQ(OutSimMode, 0);
    EXPECT_EQ(MpSpeedupOpt, 0);
    const std::vector<std::string> lines = ReadLines("cfg.txt");
    for (const char *expected : {"OutSim Mode 0", "OutGauge Mode 2", "MP Speedup Opt 0"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

TEST_F(ConfigFileTest, UnwritableFileLeavesThePreviousOne)
{
    WriteText("cfg.txt", "Show FPS 2\n");
    fs::create_directory("cfg.txt.tmp");  // the temporary cannot be made
    ReadConfigFile();
    WriteConfigFile();
    // A save that went through would have left one line for each key, so this single line proves
    // the old file was not touched.
    EXPECT_EQ(ReadLines("cfg.txt"), std::vector<std::string>{"Show FPS 2"});
}

// Every setting gets an in-range value other than its default; after a write,
// a reset and a read each comes back (floats to their written precision).
TEST_F(ConfigFileTest, EverySettingSurvivesWriteAndRead)
{
    ReadConfigFile();
    // Kept so that the end of the test can prove that each value really moved away from its
    // default.
    std::vector<std::string> defaults;
    for (const ConfigKey &row : ConfigKeyTable) {
        defaults.push_back(Value(row.key));
    }
    for (int i = 0; i < ConfigKeyCount; ++i) {
        const ConfigKey &row = ConfigKeyTable[i];
        switch (row.kind) {
        case ConfigVersion:
            break;
        case ConfigInt:
        case ConfigByte: {
            // The upper limit, or the lower one where the default already is the upper. Both lie
            // in range, so the reader's clamping leaves them alone.
            const int value = row.defaults[0] != row.max ? row.max : row.min;
            // The variable's width depends on the kind. Writing a whole int through a byte's
            // address would overwrite what lies behind it.
            if (row.kind == ConfigInt) {
                *static_cast<int *>(row.variable) = value;
            } else {
                *static_cast<uint8_t *>(row.variable) = static_cast<uint8_t>(value);
            }
            break;
        }
        case ConfigPlainInt:
            *static_cast<int *>(row.variable) = -1000 - i;
            break;
        // All allowed bits, or none if the default already has them all, so the reader's masking
        // cannot alter the value.
        case ConfigMask:
            *static_cast<uint32_t *>(row.variable) = row.defaults[0] != static_cast<int>(row.mask) ? row.mask : 0;
            break;
        case ConfigFloat:
            *static_cast<float *>(row.variable) = row.floatDefault != row.floatMax ? row.floatMax : row.floatMin;
            break;
        case ConfigColour:
            SetColourBytes(static_cast<Colour *>(row.variable), row.defaults[0] + 1, row.defaults[1] + 2, i);
            break;
        case ConfigFourInts:
            // The offsets 7 to 10 keep a rectangle the right way round: the window becomes 87 88
            // 929 630. An inverted one would be replaced by the default on reading.
            for (int k = 0; k < 4; ++k) {
                *row.parts[k] = row.defaults[k] + 7 + k;
            }
            break;
        case ConfigText:
        case ConfigName:
            // The row number makes each text different, so two keys that share or swap their
            // variables would be noticed.
            std::snprintf(static_cast<char *>(row.variable), static_cast<size_t>(row.size), "T%d", i);
            break;
        }
    }
    WelcomeZ = 0;  // the gated choices are read only after it

    // Taken in written form, after the last change, because this is what the file will hold.
    std::vector<std::string> before;
    for (const ConfigKey &row : ConfigKeyTable) {
        before.push_back(Value(row.key));
    }
    WriteConfigFile();
    // Wipes the values from memory, so the ones found after the read must have come from the file.
    SetConfigDefaults();
    ReadConfigFile();
    for (int i = 0; i < ConfigKeyCount; ++i) {
        const ConfigKey &row = ConfigKeyTable[i];
        if (row.kind == ConfigFloat) {
            // A file with two decimals has steps of 0.01, so a float may be off by half a step,
            // 0.005, plus a little for float rounding.
            const double step = std::pow(10.0, -row.decimals);
            EXPECT_NEAR(*static_cast<float *>(row.variable), std::stod(before[i]), step / 2 + 1e-6) << row.key;
        } else {
            EXPECT_EQ(Value(row.key), before[i]) << row.key;
        }
        // The version row was left alone above, so it is the one row allowed to equal its default.
        if (row.kind != ConfigVersion) {
            EXPECT_NE(before[i], defaults[i]) << row.key << " was not changed, so proves nothing";
        }
    }
}

}  // namespace

namespace {

// What a new user has (the defaults and the after-reading rules, no file)
// survives any number of reads and saves, and so does a file holding every
// key's own default: reading and saving changes no setting the user did not
// choose.
TEST_F(ConfigFileTest, EveryDefaultSurvivesReadAndSave)
{
    // SetUp removed cfg.txt, so this gives the defaults with the after-reading rules applied.
    // SetConfigDefaults alone would lack those.
    ReadConfigFile();
    std::vector<std::string> fresh;
    for (const ConfigKey &row : ConfigKeyTable) {
        fresh.push_back(Value(row.key));
    }
    // Compares each row with the fresh values. With rangedOnly set, it looks at int, byte and
    // float rows alone, since the other kinds may be changed by the rules.
    auto expectFresh = [&](const char *what, bool rangedOnly = false) {
        for (int i = 0; i < ConfigKeyCount; ++i) {
            const ConfigValueKind kind = ConfigKeyTable[i].kind;
            if (rangedOnly && kind != ConfigInt && kind != ConfigByte && kind != ConfigFloat) {
                continue;
            }
            EXPECT_EQ(Value(ConfigKeyTable[i].key), fresh[i]) << what << ": " << ConfigKeyTable[i].key;
        }
    };
    WriteConfigFile();
    const std::vector<std::string> saved = ReadLines("cfg.txt");
    SetConfigDefaults();
    ReadConfigFile();
    expectFresh("read once");
    WriteConfigFile();
    // A second save must repeat the first line for line; otherwise settings would drift a little
    // with every start and exit.
    EXPECT_EQ(ReadLines("cfg.txt"), saved);
    SetConfigDefaults();
    ReadConfigFile();
    expectFresh("read twice");

    // Every ranged key's default as the table gives it, before any rule
    // (a mask's absence has rules of its own).
    SetConfigDefaults();
    // No read comes before this save, so the file holds the bare table values. A default outside
    // its own limits shows up on reading: 5 for "Min Frame Time " would come back as 10.
    WriteConfigFile();
    SetConfigDefaults();
    ReadConfigFile();
    expectFresh("the table's defaults", true);
}

}  // namespace
