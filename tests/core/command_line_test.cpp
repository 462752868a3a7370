/*
 * Feeds literal command lines to ParseCommandLine and checks the error text, the start mode and
 * the global settings it leaves behind. The fixture installs its own track lookup, notice printer
 * and InSim starter through SetCommandLineServices, so the results of those calls can be checked
 * here. The parser writes into globals that outlive a call, so table-driven tests run SetUp again
 * before each row, while a few tests parse twice without it to see what carries over. The config
 * and log tests create small files in the working directory and parse options that name them.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/car_table.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"

namespace {

// Each notice is appended, so a test can compare the whole string to prove which notices came and
// that no other did.
std::string Notices;
int InSimPortOpened = 0;

// One fixture site: "XX" with three configurations, the second reversible.
const char *FakeSite(const char *code, int config, int *configCount, int *reversible)
{
    // Two spellings are known, all capitals and all small letters. For another code the null
    // result is what "/track=QQ1" turns into "Unknown track", and the outputs stay unwritten.
    if (std::strcmp(code, "XX") != 0 && std::strcmp(code, "xx") != 0) {
        return nullptr;
    }
    *configCount = 3;
    *reversible = config == 2;
    return "Fixture Site";
}

// Puts the parser's globals into a known state before a test and takes the services away after it.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandLineServices services = {};
        services.findTrackSite = FakeSite;
        services.printNotice = [](const char *text) { Notices += text; };
        services.inSimStart = [](int port) { InSimPortOpened = port; };
        SetCommandLineServices(services);
        InitCommandKeywords();
        Notices.clear();
        InSimPortOpened = 0;
        StartMode = StartModeNormal;
        DedicatedMode = DedicatedNone;
        GraphicsEnabled = 1;
        GameName[0] = 0;
        // A leftover password, so that a host start without /pass= can be seen to clear it.
        std::strcpy(GamePass, "old");
        MpRules = 0;
        // 35 is 32 + 2 + 1, so the low bit is set and there is something for /vote=no to clear.
        MpFlags = 35;
        MaxConns = 4;
        AdminSlots = 0;
        PacksPerSec = 12;
        ConnToMaster = 0;
        TrackFlip = 0;
        PlayerName.name[0] = 0;
    }

    void TearDown() override
    {
        SetCommandLineServices(CommandLineServices{});
        DebugLogPath[0] = 0;
    }

    // Copies the error text into a string so that EXPECT_EQ compares characters, not pointers. An
    // empty result means the line was accepted.
    std::string Parse(const char *text, int fromLink = 0)
    {
        ParseCommandLine(text, fromLink);
        return CommandLineError;
    }
};

TEST_F(CommandLineTest, OptionsSetTheirValues)
{
    // The address of the global is stored, not its value, so one loop can read a different setting
    // for each row after its parse.
    struct Case {
        const char *text;
        const int *value;
        int expected;
    };
    // Laps above 100 are coded in tens: 250 gives 100 + 150 / 10 = 115, and 105 falls to 100.
    // Hours follow from 190, so 48 gives 238. Options act from left to right: /adminslots=8 is cut
    // to 2 while MaxConns is still 4, but to 4 once /maxguests=5 has made it 6. Using the master
    // server, openly or hidden, brings 12 packets down to 6.
    const Case cases[] = {
        {"/host=My Host/maxguests=20/laps=250", &MaxConns, 21},
        {"/host=My Host/maxguests=20/laps=250", &CommandLineSettings.raceLengthCode, 115},
        {"/host=a/laps=105", &CommandLineSettings.raceLengthCode, 100},
        {"/host=a/laps=1000", &CommandLineSettings.raceLengthCode, 190},
        {"/host=a/hours=48", &CommandLineSettings.raceLengthCode, 238},
        {"/host=a/adminslots=8/maxguests=5", &AdminSlots, 2},
        {"/host=a/maxguests=5/adminslots=8", &AdminSlots, 4},
        {"/host=a/pps=12/usemaster=yes", &PacksPerSec, 6},
        {"/host=a/pps=12/usemaster=hidden", &PacksPerSec, 6},
        {"/host=a/pps=12/usemaster=no", &PacksPerSec, 12},
        {"/KILL=1/anything at all", &StartMode, StartModeKill},
        {"/join=Far Away", &StartMode, StartModeJoin},
        {"/join=Far Away", &AddressName, 1},
        {"/host=a/weather=3", &TrackLighting, 2},
        {"/host=a/autokick=BAN", &AutoKick, 2},
        {"/host=a/start=random", &RaceStart, 3},
        {"/host=a/dedicated=nogfx", &GraphicsEnabled, 0},
        {"/host=a/track=xx2r", &TrackFlip, 1},
        {"/host=a/track=XX1R", &TrackFlip, 0},  // configuration 1 is not reversible
        {"/host=a/track=XX3", &TrackConfig, 3},
        {"/host=a/insim=29999", &CommandLineSettings.inSimPort, 29999},
        {"/insim=29999", &CommandLineSettings.inSimPort, 29999},  // no start parameter: a normal start
        {"/host=a/qual=60", &CommandLineSettings.qualifyMinutes, 60},
        {"/host=a/laps=0", &CommandLineSettings.raceLengthCode, 0},
        {"/host=a/wind=2", &CommandLineSettings.wind, 2},
        // Not given: left for the race setup's own values.
        {"/host=a", &CommandLineSettings.raceLengthCode, -1},
        {"/host=a", &CommandLineSettings.qualifyMinutes, -1},
        {"/host=a", &CommandLineSettings.wind, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The framework calls SetUp once per test, not per row. Without this call a value set by
        // one row could satisfy the next.
        SetUp();
        EXPECT_EQ(Parse(c.text), "");
        EXPECT_EQ(*c.value, c.expected);
    }
}

TEST_F(CommandLineTest, HostStartClearsThePasswordAndAllowsAllCars)
{
    EXPECT_EQ(Parse("/host=My Host/maxguests=20/laps=250"), "");
    EXPECT_EQ(StartMode, StartModeHost);
    EXPECT_STREQ(GameName, "My Host");
    EXPECT_STREQ(GamePass, "");
    // The twenty low bits, one for each car allowed. SetUp left 0 here, so the value comes from
    // the parse.
    EXPECT_EQ(MpRules, 0xfffffu);

    // Flags, an InSim port opened after the parse, passwords by mode.
    EXPECT_EQ(Parse("/host=a/vote=no/cruise=yes/insim=29999/pass=p"), "");
    // /vote=no takes away bit 1 and /cruise=yes adds 512: 35 - 1 + 512 = 546.
    EXPECT_EQ(MpFlags, 35u - 1u + 512u);
    EXPECT_EQ(InSimPortOpened, 29999);
    EXPECT_STREQ(CommandLineSettings.inSimPortText, "29999");
    EXPECT_STREQ(GamePass, "p");
    // No SetUp in between: a join keeps its password in its own field, so the "p" of the earlier
    // host start must still be there.
    EXPECT_EQ(Parse("/join=h/pass=q"), "");
    EXPECT_STREQ(CommandLineSettings.joinPassword, "q");
    EXPECT_STREQ(GamePass, "p");
}

TEST_F(CommandLineTest, ErrorsGiveTheirTexts)
{
    // One character more than the 31 a host name keeps. /join=, /log= and /cfg= refuse such a
    // name, whereas /host= cuts it and goes on.
    const std::string longName(32, 'n');
    const std::string joinLong = "/join=" + longName;
    const std::string hlvcLong = "/hlvc=" + std::string(48, 'r');
    const std::string logLong = "/host=a/log=" + longName;
    const std::string valueLong = "/host=" + std::string(96, 'a');
    struct Case {
        std::string text;
        const char *error;
    };
    // Parameters are numbered from 1 and the start parameter counts, so the empty /qual= after
    // /host=a is number 2. Numbers out of range are refused here, not clamped.
    const Case cases[] = {
        {"host=x", "Invalid command line"},
        {"/maxguests=20", "Info parameter before start parameter"},
        {"/host=a/join=b", "Too many start parameters"},
        {"/player=x/host=a", "Too many start parameters"},
        {"/host=a/qual=", "Parameter 2 contains no info"},
        {"/host=a/weather=5", "Out of bounds : weather"},
        {"/host=a/maxguests=48", "Out of bounds : maxguests"},
        {"/host=a/dedicated=maybe", "Unknown dedicated option"},
        {"/host=a/vote=maybe", "Unknown vote option"},
        {"/host", "Parameter 1 is invalid"},
        {"/host=a/bogus=1", "Parameter 2 is invalid"},
        {valueLong, "Parameter 1 is too long"},
        {joinLong, "Host name is too long"},
        {hlvcLong, "Replay name is too long"},
        {"/host=a/pass=0123456789abcdef", "Password is too long"},
        {"/host=a/ip=1234567890123456", "IP address is too long"},
        {"/host=a/port=123456", "Port is too long"},
        {"/host=a/cars=ROAD-ALL", "Invalid cars option"},
        {"/host=a/track=XX4", "Unknown track config"},
        {"/host=a/track=XXa", "Unknown track config"},
        {"/host=a/track=QQ1", "Unknown track"},
        {"/host=a/track=XX1RR", "Unknown track"},
        {"/host=a/insim=70000", "InSim port out of bounds"},
        {logLong, "Log filename is too long"},
        {"/host=a/tracks=none.txt", "Tracks file not found"},
        {"/host=a/welcome=none.txt", "Welcome file not found"},
        {"/cfg=missing.txt", "Config file not found : missing.txt"},
        {"/cfg=" + longName, "Config file name is too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        EXPECT_EQ(Parse(c.text.c_str()), c.error);
        EXPECT_EQ(StartMode, StartModeError);
    }

    // Values applied before the error stay; /pass= may be empty.
    SetUp();
    EXPECT_EQ(Parse("/host=Kept/weather=9"), "Out of bounds : weather");
    EXPECT_STREQ(GameName, "Kept");
    SetUp();
    EXPECT_EQ(Parse("/host=a/pass="), "");
    EXPECT_EQ(StartMode, StartModeHost);
}

TEST_F(CommandLineTest, NamesAreCutWithAWarning)
{
    EXPECT_EQ(Parse("/host=0123456789012345678901234567890123456789"), "");
    // Of the 40 digits the first 31 stay: three full runs of ten and one more 0.
    EXPECT_STREQ(GameName, "0123456789012345678901234567890");
    EXPECT_EQ(Notices, "Host name truncated to 31 chars");

    // The player name drops the characters a file name may not hold.
    Notices.clear();
    EXPECT_EQ(Parse("/host=x/player=a*b?c"), "");
    EXPECT_STREQ(PlayerName.name, "abc");
    EXPECT_EQ(Parse("/player=abcdefghijklmnopqrstuvwxyz"), "");
    EXPECT_STREQ(PlayerName.name, "abcdefghijklmnopqrstuvw");
    // The whole text is this one notice, so dropping the * and ? from the earlier name was done
    // without a warning.
    EXPECT_EQ(Notices, "Player name truncated to 23 chars");
}

TEST_F(CommandLineTest, CarsLists)
{
    struct Case {
        const char *text;
        int ok;
        uint32_t mask;
    };
    // The code is taken from the table, so the row holds whatever car stands at index 3. Its bit
    // in the mask is the index itself.
    char oneCar[8];
    std::snprintf(oneCar, sizeof(oneCar), "%s", CarTable[3].code);
    // Groups are joined with + and removed with -, in capitals or small letters. The third row
    // adds up to 0x3865c. ROAD-ALL would leave no car and is refused.
    const Case cases[] = {
        {"ALL-ROAD", 1, 0xff880},
        {"ROAD+RACE", 1, 0xfff7f},
        {"tbo+lrf+gtr", 1, 0x1c | 0x640 | 0x38000},
        {oneCar, 1, 1u << 3},
        {"ROAD-ALL", 0, 0},
        {"XF", 0, 0},
        {"ROAD+NOPE", 0, 0},
        {"TOOLONGWORD", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 0 for each row, so a refused list cannot show the bits of the list before it.
        uint32_t mask = 0;
        EXPECT_EQ(ParseCarsOption(c.text, &mask), c.ok);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST_F(CommandLineTest, ConfigFiles)
{
    struct Case {
        const char *name;
        std::string content;
        const char *error;
    };
    // "/host=x//" is 9 characters, so 4087 more make 4096, which is still accepted, and 4088 make
    // 4097, which is too long.
    const Case cases[] = {
        {"good.txt", "/host=x\r\n//comment\r\n/laps=3", ""},
        {"noinfo.txt", "/host=x/qual=", "Parameter 2 contains no info"},
        {"self.txt", "/cfg=self.txt", "Config file is not valid"},
        {"other.txt", "/host=y/cfg=good.txt", "Too many start parameters"},
        {"big.txt", "/host=x//" + std::string(4088, 'c'), "Config file is too long"},
        {"max.txt", "/host=x//" + std::string(4087, 'c'), ""},
        {"empty.txt", "", "Config file is empty"},
        {"plain.txt", "host=x", "Config file is not valid"},
    };
    for (const Case &c : cases) {
        // Binary mode keeps "\r\n" and the exact byte counts on every platform.
        std::ofstream(c.name, std::ios::binary) << c.content;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The bogus option behind the file name must not raise an error, even where the file
        // itself is good.
        const std::string line = std::string("/cfg=") + c.name + "/ignored=1";
        EXPECT_EQ(Parse(line.c_str()), c.error);
    }
    SetUp();
    EXPECT_EQ(Parse("/cfg=good.txt"), "");
    EXPECT_STREQ(GameName, "x");
    EXPECT_EQ(CommandLineSettings.raceLengthCode, 3);
}

TEST_F(CommandLineTest, LinksMayNotNameFilesOrPorts)
{
    std::ofstream("cfg.txt") << "keep me";
    const char *refused[] = {"/cfg=cfg.txt", "/host=a/log=cfg.txt", "/host=a/welcome=cfg.txt",
                             "/host=a/tracks=cfg.txt", "/host=a/mprdir=x", "/host=a/lytdir=x",
                             "/host=a/insim=29999", "/host=a/dedicated=invisible"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        SetUp();
        // Every refusal gives the same general text, without naming the option.
        EXPECT_EQ(Parse(text, 1), "KZV was unable to interpret the request");
        EXPECT_EQ(InSimPortOpened, 0);
    }
    // /log= normally empties its file, so the surviving text shows that the option was refused
    // before the file was opened.
    std::ifstream kept("cfg.txt");
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");

    SetUp();
    EXPECT_EQ(Parse("/join=MyHost/player=Bob", 1), "");
    EXPECT_STREQ(ServerName, "MyHost");
}

TEST_F(CommandLineTest, LogOptionStartsAFreshLog)
{
    std::ofstream("my.log") << "old line\n";
    EXPECT_EQ(Parse("/host=a/log=my.log"), "");
    std::ifstream log("my.log");
    std::string first;
    std::getline(log, first);
    EXPECT_NE(first.find("KZV : 0.5Z28"), std::string::npos);
    std::string rest;
    // Only the version line may be there; a second line would mean the old content was kept.
    EXPECT_FALSE(std::getline(log, rest));
}

}  // namespace
