/*
 * Runs host command lines such as "/laps 150" and checks the result code, the reply text and what
 * the line sets or sends. The basic fixture puts recording handlers in the packet table; a test
 * issues a line, runs session frames so that queued packets are applied, and compares the copies
 * the handlers kept. A second fixture adds connected guests and a master server link on a scripted
 * network, where the frames each peer received are compared instead. The tests work on the
 * program's own globals, so what one changes must be put back by the fixture or by the test
 * itself. The last tests check how words are sorted into kinds and how chat and commands are held
 * back in time, on a clock moved by hand.
 */
#include "net/host_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/settings.h"
#include "fake_network.h"
#include "message_probe.h"
#include "net/ban_list.h"
#include "net/chat_limits.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/packet_senders.h"
#include "net/host_controls.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/rule_packets.h"
#include "net/session_packets.h"
#include "net/track_change.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "session_test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packets in the order the session frames applied them, filled by Record. It stands at file scope
// because a packet handler gets no context through which it could reach the fixture. Cleared
// before each case, or a refused line would seem to have sent the packet of the case before.
std::vector<Bytes> Applied;
// What the setup screen service of the player command test answers; a global because the service's
// lambda captures nothing.
int IdleSetup = 0;
// The track codes the layout listing service was asked for, newest last.
std::vector<std::string> ListedCodes;
// The names the layout listing service hands to its callback; an empty list stands for a track
// without layouts.
std::vector<std::string> LayoutNames;

// Stands in for the handler of each type in RecordedTypes, so those packets are noted and their
// usual effect does not happen.
void Record(int, const uint8_t *packet, int length)
{
    // The bytes are copied, since the tests look at them long after the handler has returned.
    Applied.emplace_back(packet, packet + length);
}

// The packet types whose handlers are swapped for Record. SetUp and TearDown both walk this array,
// and its order is what ties an entry of savedHandlers to its type. Find can see a packet only if
// its type stands here.
constexpr uint8_t RecordedTypes[] = {MP_RACE_LENGTH, MP_QUALIFY_MINUTES, MP_WIND,     MP_ALLOWED_CARS_MASK,
                                     MP_PENALTY,     MP_CAR_TEXT,        MP_REQUEST,  MP_REMOVE_PLAYER};

// An online host of one connection (so its own frames run alone), a race
// object, the setting globals kept; a second connection is made up for a
// guest's line and taken away again before frames run.
class HostCommandsTest : public ::testing::Test {
protected:
    // Keeps the globals first, then builds the session, so that the kept values are those from
    // before the test. A test that changes a global not kept here, such as SessionClosed or
    // CarsInRace, has to put it back itself.
    void SetUp() override
    {
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedState = GameState;
        savedRules = HostRuleFlags;
        savedMpFlags = MpFlags;
        savedCars = MpRules;
        savedConns = MaxConns;
        savedSlots = AdminSlots;
        savedPps = PacksPerSec;
        savedMaster = ConnToMaster;
        savedMask = AllowedCarsSinceStart;
        savedAllowed = AllowedCarsMask;
        for (uint8_t type : RecordedTypes) {
            // Kept in the order of RecordedTypes; TearDown counts through the same order to find
            // each one again.
            savedHandlers.push_back(GetGamePacketHandler(type));
        }
        IsHost = 1;
        ResetSessionAsHost();
        OnlineFlag = 1;
        GameState = 1;
        MultiplayerReplayPlaying = 0;
        // The player tests add their slots to this race object, and the auto-kick test sets its
        // clock and result count.
        CreateRaceObject();
        for (uint8_t type : RecordedTypes) {
            SetGamePacketHandler(type, Record);
        }
        Applied.clear();
        // The race control message is a global that outlives a test; "/rcm_ply" with no message
        // set is one of the cases and relies on an empty text here.
        RaceControlText[0] = 0;
        InitPlayerCommandWords();
        // The tests that count message lines expect exact numbers, so lines printed by an earlier
        // test must be gone.
        ForgetMessageLines();
    }
    // Takes the session down before the kept values go back, so whatever the resets write into
    // those globals is overwritten by them.
    void TearDown() override
    {
        int k = 0;
        for (uint8_t type : RecordedTypes) {
            SetGamePacketHandler(type, savedHandlers[static_cast<size_t>(k++)]);
        }
        DeleteRaceObject();
        // Has to stay ahead of the assignments below: run after them, it could change the values
        // just put back.
        ResetSession(0, 0);
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        GameState = savedState;
        HostRuleFlags = savedRules;
        MpFlags = savedMpFlags;
        MpRules = savedCars;
        MaxConns = savedConns;
        AdminSlots = savedSlots;
        PacksPerSec = savedPps;
        ConnToMaster = savedMaster;
        AllowedCarsSinceStart = savedMask;
        AllowedCarsMask = savedAllowed;
        // These two flags are not kept by SetUp; they simply go back to 0, as the layout command
        // test raises them.
        GuestConnectingFlag = 0;
        TrackLoadingState = 0;
    }

    // The line from the host (c 0) or from an admin guest (c 1, made up for
    // the call): the result, the reply in `reply`.
    static int Run(const char *line, int c, std::string *reply = nullptr, int admin = 1)
    {
        if (c != 0) {
            ConnCount = 2;
            ConnTable[1].admin = static_cast<uint8_t>(admin);
        }
        // Uses the default source of a line. The tests that need an outside program as the source
        // call HandleHostCommand themselves.
        const int result = HandleHostCommand(line, c);
        if (c != 0) {
            ConnTable[1].admin = 0;
            ConnCount = 1;
        }
        // Copied out at once, because the reply lies in a global that the next command line uses
        // again.
        if (reply != nullptr) {
            *reply = HostCommandReply;
        }
        return result;
    }

    // Session frames until the queued packets ran.
    static void RunFrames()
    {
        // Closes the batch holding the packets queued so far, so the frames below have something
        // to apply. Without this call or the frames after it a queued packet never reaches its
        // handler.
        FlushGameBatch(0);
        for (int i = 0; i < 4; ++i) {
            ++ClockFrame;
            // The difference is read as a signed number: with the mark at 10 and the clock at 11
            // it is -1 and another batch is flushed, with both at 11 it is 0 and nothing is. This
            // also holds when an unsigned counter wraps round.
            if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
                FlushGameBatch(0);
            }
            RunSessionFrame();
        }
    }

    // Looks for the first applied packet whose leading byte is the type. The pointer leads into
    // Applied, so it is good only until that list is cleared or grows; null means no such packet
    // was applied.
    static const Bytes *Find(uint8_t type)
    {
        for (const Bytes &p : Applied) {
            if (!p.empty() && p[0] == type) {
                return &p;
            }
        }
        return nullptr;
    }

private:
    int savedHost = 0, savedOnline = 0, savedState = 0;
    // The names do not all match what they hold: savedCars keeps MpRules, savedMask keeps
    // AllowedCarsSinceStart and savedAllowed keeps AllowedCarsMask.
    uint32_t savedRules = 0, savedMpFlags = 0, savedCars = 0, savedMask = 0, savedAllowed = 0;
    int savedConns = 0, savedSlots = 0, savedPps = 0, savedMaster = 0;
    // One handler for each entry of RecordedTypes, in the same order.
    std::vector<GamePacketHandler> savedHandlers;
};

// The race-length words: each case from the host and from an admin guest;
// refusals carry their English text, accepted lengths reach every program
// as MP_RACE_LENGTH.
TEST_F(HostCommandsTest, RaceLengthWordsSetTheCodeOrRefuse)
{
    struct Case {
        const char *line;
        int result;
        const char *reply;
        int code;  // -1: no packet
    };
    // Up to 100 laps the code is the number itself; 150 laps gives 105, which fits 100 + (150 -
    // 100) / 10. Hours fit 190 + n: 1 hour is 191 and 48 hours is 238. Values past the ends, 1001
    // laps or 0 and 49 hours, are refused and not pulled into range.
    const Case cases[] = {
        {"/laps 150", HostCommandDone, "", 105},
        {"/laps 3", HostCommandDone, "", 3},
        {"/LAPS 100", HostCommandDone, "", 100},
        {"/laps 1001", HostCommandRefused, "Parameter is not valid", -1},
        {"/laps -1", HostCommandRefused, "Parameter is not valid", -1},
        {"/laps many", HostCommandRefused, "Parameter is not valid", -1},
        {"/laps", HostCommandRefused, "This command needs a parameter", -1},
        {"/hours 49", HostCommandRefused, "Parameter is not valid", -1},
        {"/hours 0", HostCommandRefused, "Parameter is not valid", -1},
        {"/hours 48", HostCommandDone, "", 238},
        {"/hours 1", HostCommandDone, "", 191},
    };
    for (int c : {0, 1}) {
        for (const Case &k : cases) {
            // Without this a refused line would find the packet of the accepted line before it.
            Applied.clear();
            std::string reply;
            EXPECT_EQ(Run(k.line, c, &reply), k.result) << k.line << " from " << c;
            EXPECT_EQ(reply, k.reply) << k.line << " from " << c;
            // An accepted length is only queued by the command; it is applied while these frames
            // run.
            RunFrames();
            const Bytes *p = Find(MP_RACE_LENGTH);
            if (k.code < 0) {
                EXPECT_EQ(p, nullptr) << k.line;
            } else {
                ASSERT_NE(p, nullptr) << k.line;
                ASSERT_EQ(p->size(), 4u);
                // The code fills bytes 2 and 3, low byte first: 238 arrives as 238 and 0.
                EXPECT_EQ((*p)[2] | ((*p)[3] << 8), k.code) << k.line << " from " << c;
            }
        }
    }
}

// Refusals and plain results of the command table, from the host's line and
// an admin guest's line alike.
TEST_F(HostCommandsTest, CommandTableRefusals)
{
    char longText[80];
    // 64 characters, one more than the 63 that a "/msg" line can carry; "/rcm" refuses this length
    // too.
    std::memset(longText, 'x', 64);
    longText[64] = 0;
    const std::string rcmLong = std::string("/rcm ") + longText;
    const std::string msgLong = std::string("/msg ") + longText;
    // The track code is taken from the first row of the site table, so it is a known one and the
    // refusal must come from the car code "QQQ".
    const std::string wsBadCar = std::string("/ws ") + SiteTable[0].code + "1 QQQ hello";
    // Track and car are both known here, which leaves the absent message text as the reason for
    // the refusal.
    const std::string wsNoText = std::string("/ws ") + SiteTable[0].code + "1 ZHA";
    struct Case {
        std::string line;
        int result;
        const char *reply;
    };
    // "/me" is not a refusal: it comes back as not being a command, with an empty reply. The other
    // rows show which check speaks first, for example "/ban Driver" is told about the number of
    // parameters and not about the name.
    const Case cases[] = {
        {"/me hello", HostCommandNotOne, ""},
        {"/ban Driver", HostCommandRefused, "This command needs 2 parameters"},
        {"/ban", HostCommandRefused, "This command needs 2 parameters"},
        {"/kick ab", HostCommandRefused, "User name is not valid"},
        {"/unban ab", HostCommandRefused, "User name is not valid"},
        {"/track XX9", HostCommandRefused, "Unknown track parameter"},
        {"/track", HostCommandRefused, "This command needs a parameter"},
        {"/ws QQ1 XFG hello", HostCommandRefused, "Unknown track parameter"},
        {wsBadCar, HostCommandRefused, "Unknown car parameter"},
        {wsNoText, HostCommandRefused, "Not enough parameters"},
        {rcmLong, HostCommandRefused, "Parameter is too long"},
        {msgLong, HostCommandRefused, "Parameter is too long"},
        {"/vote maybe", HostCommandRefused, "Parameter is not valid"},
        {"/autokick often", HostCommandRefused, "Parameter is not valid"},
        {"/start backwards", HostCommandRefused, "Parameter is not valid"},
        {"/cars NOPE", HostCommandRefused, "Parameter is not valid"},
        {"/autosave 3", HostCommandRefused, "Parameter is not valid"},
        {"/pass 0123456789abcdef", HostCommandRefused, "Parameter is too long"},
        {"/frobnicate", HostCommandRefused, "Unknown command"},
        {"/i hello", HostCommandRefused, "Unknown command"},  // InSim not running
    };
    for (int c : {0, 1}) {
        for (const Case &k : cases) {
            std::string reply;
            EXPECT_EQ(Run(k.line.c_str(), c, &reply), k.result) << k.line << " from " << c;
            EXPECT_EQ(reply, k.reply) << k.line << " from " << c;
        }
    }
    EXPECT_EQ(RaceControlText[0], 0) << "a refused rcm leaves the message cleared";
}

// The text is in place as soon as the line has been handled, with no session frame between. A line
// that is too long does not keep the older message but wipes it, and a bare "/rcm" is an accepted
// way to clear, unlike "/laps", which insists on a parameter.
TEST_F(HostCommandsTest, RcmKeepsAShortMessageAndClearsOnATooLongOne)
{
    EXPECT_EQ(Run("/rcm Slow down", 0), HostCommandDone);
    EXPECT_STREQ(RaceControlText, "Slow down");
    std::string line = "/rcm " + std::string(64, 'y');
    EXPECT_EQ(Run(line.c_str(), 0), HostCommandRefused);
    EXPECT_STREQ(RaceControlText, "");
    EXPECT_EQ(Run("/rcm", 0), HostCommandDone);
    EXPECT_STREQ(RaceControlText, "");
}

// Offline the word gets the same reply as one that does not exist; online it only sets
// SessionClosed, which is why the test can carry on after it.
TEST_F(HostCommandsTest, ReinitOfflineIsUnknownAndOnlineClosesTheSession)
{
    // SetUp does not keep this global, and a value of 4 left behind would reach the tests that
    // follow.
    const int saved = SessionClosed;
    OnlineFlag = 0;
    std::string reply;
    EXPECT_EQ(Run("/reinit", 0, &reply), HostCommandRefused);
    EXPECT_EQ(reply, "Unknown command");
    OnlineFlag = 1;
    EXPECT_EQ(Run("/reinit", 0, &reply), HostCommandDone);
    EXPECT_EQ(SessionClosed, 4);
    SessionClosed = saved;
}

// Each line must be found exactly once, which works because SetUp has emptied the message lines.
TEST_F(HostCommandsTest, HelpPrintsTheSevenLines)
{
    EXPECT_EQ(Run("/help", 0), HostCommandDone);
    const char *lines[] = {
        ": restart qualify end names reinit exit track weather qual laps",
        ": hours wind maxguests adminslots carsmax carshost carsguest",
        ": pps msg vote select midrace mustpit canreset fcv cruise",
        ": rstmin rstend autokick start pass cars welcome tracks log",
        ": spec kick ban unban axlist axload axsave axlaps axclear w ws",
        ": pitlane pit_all rcm rcm_all rcc_all rcm_ply rcc_ply",
        ": p_dt p_sg p_30 p_45 p_clear hlog ndebug",
    };
    for (const char *line : lines) {
        EXPECT_EQ(MessageLinesHolding(line), 1) << line;
    }
    EXPECT_EQ(Run("/?", 0), HostCommandDone);
    // "/?" prints the same help again, so the last of the seven lines now stands there twice.
    EXPECT_EQ(MessageLinesHolding(lines[6]), 2);
}

// The connection limits: each row's setting after the line.
TEST_F(HostCommandsTest, HostSettingsAreLimited)
{
    struct Case {
        const char *line;
        int master;
        // Points at the global the row is about, which is read after the line has run.
        int *setting;
        int expected;
    };
    // Values out of range are pulled to the nearest limit and the line still counts as done, where
    // "/laps 1001" is refused. Guests are held to 2..48 and cars in the race to 1..32. The packet
    // rate has a floor of 3, and its ceiling depends on the master setting: 10 becomes 6 with the
    // setting at 1 or 2 but stays 10 with it at 0.
    const Case cases[] = {
        {"/maxguests 1", 0, &MaxConns, 2},
        {"/maxguests 0", 0, &MaxConns, 2},
        {"/maxguests 99", 0, &MaxConns, 48},
        {"/pps 10", 1, &PacksPerSec, 6},
        {"/pps 10", 2, &PacksPerSec, 6},
        {"/pps 10", 0, &PacksPerSec, 10},
        {"/pps 1", 0, &PacksPerSec, 3},
        {"/carsmax 0", 0, &CarsInRace, 1},
        {"/carsmax 40", 0, &CarsInRace, 32},
        {"/carshost 5", 0, &CarsPerHost, 3},
        {"/carsguest -1", 0, &CarsPerGuest, 0},
    };
    // The fixture does not keep these three, so the test puts them back after the table.
    const int savedCars = CarsInRace, savedHost = CarsPerHost, savedGuest = CarsPerGuest;
    for (const Case &k : cases) {
        ConnToMaster = k.master;
        EXPECT_EQ(Run(k.line, 1), HostCommandDone) << k.line;
        EXPECT_EQ(*k.setting, k.expected) << k.line << " master " << k.master;
    }
    CarsInRace = savedCars;
    CarsPerHost = savedHost;
    CarsPerGuest = savedGuest;

    // Fewer connections lower the admin slots below them.
    MaxConns = 16;
    // Both checks fit a ceiling of MaxConns - 2 for the admin slots: with 2 connections the 6
    // slots fall to 0, and with 6 connections a wish for 9 ends at 4.
    AdminSlots = 6;
    EXPECT_EQ(Run("/maxguests 1", 0), HostCommandDone);
    EXPECT_EQ(MaxConns, 2);
    EXPECT_EQ(AdminSlots, 0);
    MaxConns = 6;
    EXPECT_EQ(Run("/adminslots 9", 0), HostCommandDone);
    EXPECT_EQ(AdminSlots, 4);
}

// A guest without admin rights: only the chat words and "axlist", plus the
// track words when the rules in effect let guests select tracks; the race
// length words not while racing, the layout words only on the entry screen.
TEST_F(HostCommandsTest, GuestWithoutAdminRights)
{
    struct Case {
        const char *line;
        uint32_t rules;
        int state;
        int result;
        const char *reply;
    };
    // The same line is tried under different rules and states to separate the reasons. "/axload x"
    // in state 2 is told that it belongs to the setup screen; in state 1 it gets as far as opening
    // the layout, so its right to run was granted. "/restart" and "/msg" stay closed even when
    // guests may select tracks.
    const Case cases[] = {
        {"/laps 3", 0, 1, HostCommandRefused, "You do not have admin rights"},
        {"/laps 3", RuleGuestsSetRace, 1, HostCommandDone, ""},
        {"/laps 3", RuleGuestsSetRace, 2, HostCommandRefused, "You do not have admin rights"},
        {"/axload x", RuleGuestsSetRace, 2, HostCommandRefused, "Command for setup screen only"},
        {"/axload x", RuleGuestsSetRace, 1, HostCommandRefused, "Could not open layout"},
        {"/axclear", 0, 1, HostCommandRefused, "You do not have admin rights"},
        {"/restart", RuleGuestsSetRace, 1, HostCommandRefused, "You do not have admin rights"},
        {"/msg hi", RuleGuestsSetRace, 1, HostCommandRefused, "You do not have admin rights"},
        {"/me waves", 0, 1, HostCommandNotOne, ""},
        {"/m hello", 0, 1, HostCommandDone, ""},  // no master link: nothing
    };
    for (const Case &k : cases) {
        HostRuleFlags = k.rules;
        GameState = k.state;
        std::string reply;
        // The last argument leaves connection 1 without admin rights; Run would otherwise grant
        // them.
        EXPECT_EQ(Run(k.line, 1, &reply, 0), k.result) << k.line << " rules " << k.rules << " state " << k.state;
        EXPECT_EQ(reply, k.reply) << k.line;
    }
}

// The rule words change the setting at once but the rules in effect only
// when the session frame runs their MP_RULE_FLAGS; "cars" likewise, and it
// only widens the cars allowed since the start.
TEST_F(HostCommandsTest, RuleAndCarCommandsApplyAfterASessionFrame)
{
    // SetUp has put Record on this type, and with it AllowedCarsMask would never change. It is
    // taken off first and the rule handlers are registered after; the other way round this line
    // would remove the handler just registered.
    SetGamePacketHandler(MP_ALLOWED_CARS_MASK, nullptr);
    RegisterRulePackets();
    MpFlags = 0;
    HostRuleFlags = 0;
    EXPECT_EQ(Run("/select yes", 0), HostCommandDone);
    // The two values part here: MpFlags already holds the wish while HostRuleFlags, the rules in
    // effect, still reads 0 because no frame has run.
    EXPECT_EQ(MpFlags, RuleGuestsSetRace);
    EXPECT_EQ(HostRuleFlags, 0u);
    EXPECT_EQ(Run("/MIDRACE yes", 0), HostCommandDone);
    RunFrames();
    // Two lines were given before the frames ran, and both of their bits are in effect afterwards:
    // the second did not undo the first.
    EXPECT_EQ(HostRuleFlags, RuleGuestsSetRace | RuleMidRaceJoin);
    EXPECT_EQ(Run("/select no", 1), HostCommandDone);
    RunFrames();
    EXPECT_EQ(HostRuleFlags, RuleMidRaceJoin);

    AllowedCarsSinceStart = 0x1;
    AllowedCarsMask = 0x1;
    EXPECT_EQ(Run("/cars ROAD", 0), HostCommandDone);
    // The bits that "ROAD" added to the starting value 0x1. Bit 0 is masked out because it was set
    // beforehand and would prove nothing.
    const uint32_t road = AllowedCarsSinceStart & ~1u;
    EXPECT_NE(road, 0u);
    EXPECT_EQ(AllowedCarsMask, 0x1u) << "the mask waits for its packet";
    RunFrames();
    EXPECT_NE(AllowedCarsMask, 0x1u);
    EXPECT_EQ(Run("/cars ZHA", 0), HostCommandDone);
    // "/cars ZHA" asks for a smaller set, yet the bits gained from "ROAD" must all still be there,
    // since this mask collects what has been allowed since the start.
    EXPECT_EQ(AllowedCarsSinceStart & road, road) << "never narrowed";
    // MP_RULE_FLAGS is not one of the RecordedTypes, so TearDown would leave this handler
    // registered.
    SetGamePacketHandler(MP_RULE_FLAGS, nullptr);
}

// "ban" bans the user for the days given (0 days: 12 hours, at most 999),
// from the host's line and an admin guest's.
TEST_F(HostCommandsTest, BanSetsTheDaysOfTheBan)
{
    struct Case {
        const char *line;
        const char *name;
        uint32_t hours;
    };
    // The days are turned into hours: 5 days are 120. A negative number counts as 0 days and gives
    // 12 hours, and 99999 is cut to 999 days, or 23976 hours. In "^12" the caret and the digit
    // after it drop out, which leaves 2 days, or 48 hours.
    const Case cases[] = {
        {"/ban Driver 5", "Driver", 5 * 24},
        {"/ban Driver -3", "Driver", 12},
        {"/ban Other ^12", "Other", 2 * 24},
        {"/ban Third 99999", "Third", 999 * 24},
    };
    std::filesystem::create_directories("data/misc");
    for (int c : {0, 1}) {
        for (const Case &k : cases) {
            // Both the file and the list in memory are emptied, so that the count of 1 below can
            // come only from this case's line.
            std::filesystem::remove("data/misc/bans.ban");
            BanList.count = 0;
            ASSERT_EQ(Run(k.line, c), HostCommandDone) << k.line;
            // The list is loaded again before the checks, so they look at what the ban file holds
            // and not just at what the command left in memory.
            LoadBanList();
            ASSERT_EQ(BanList.count, 1) << k.line;
            EXPECT_STREQ(BanList.records[0].name, k.name);
            EXPECT_EQ(BanList.records[0].hours, k.hours) << k.line << " from " << c;
        }
    }
    std::filesystem::remove("data/misc/bans.ban");
    BanList.count = 0;
}

// The per-player words find the player by name and queue its packet; the
// race-wide ones address every car.
TEST_F(HostCommandsTest, PlayerCommandsQueueTheirPackets)
{
    // Player 7 on the host's own connection; the 7 is what the expected packets below carry as the
    // player.
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", "Alice");
    info.connection = 0;
    info.playerId = 7;
    ASSERT_NE(RaceObjectPtr->AddSlot(info), nullptr);
    HostCommandServices services = {};
    services.setupScreenIdle = [] { return IdleSetup; };
    SetHostCommandServices(services);

    struct Case {
        const char *line;
        int idle;
        Bytes packet;  // the first four bytes of the packet applied
    };
    // A penalty has the player in byte 1 and the penalty in byte 2, while a request has its kind
    // in byte 1 and the player in byte 2, with 0 for every car. Names are matched without regard
    // to case. "/spec" sends a request in general but takes the player out directly when the setup
    // screen service answers 1.
    const Case cases[] = {
        {"/p_dt Alice", 0, {MP_PENALTY, 7, 2, 1}},
        {"/p_sg alice", 0, {MP_PENALTY, 7, 4, 1}},
        {"/p_30 Alice", 0, {MP_PENALTY, 7, 5, 1}},
        {"/p_45 Alice", 0, {MP_PENALTY, 7, 6, 1}},
        {"/p_clear Alice", 0, {MP_PENALTY, 7, 0, 1}},
        {"/pitlane Alice", 0, {MP_REQUEST, 10, 7, 1}},
        {"/spec Alice", 0, {MP_REQUEST, 9, 7, 0}},
        {"/spec Alice", 1, {MP_REMOVE_PLAYER, 0, 7, 0}},
        {"/rcc_ply Alice", 0, {MP_REQUEST, 12, 7, 0}},
        {"/rcm_ply Alice", 0, {MP_REQUEST, 12, 7, 0}},  // no message: cleared
        {"/rcc_all", 0, {MP_REQUEST, 12, 0, 0}},
        {"/pit_all", 0, {MP_REQUEST, 11, 0, 1}},
    };
    for (const Case &k : cases) {
        IdleSetup = k.idle;
        Applied.clear();
        ASSERT_EQ(Run(k.line, 1), HostCommandDone) << k.line;
        RunFrames();
        ASSERT_FALSE(Applied.empty()) << k.line;
        const Bytes &p = Applied.front();
        ASSERT_GE(p.size(), 4u);
        // Only the first four bytes are compared, because the packet types in the table need not
        // have the same length.
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), k.packet) << k.line;
    }

    std::string reply;
    EXPECT_EQ(Run("/p_dt Nobody", 0, &reply), HostCommandRefused);
    EXPECT_EQ(reply, "Parameter is not valid");

    // With a message the car text carries it.
    ASSERT_EQ(Run("/rcm Box now", 0), HostCommandDone);
    // Leaves only what "/rcm_all" sends for the search below.
    Applied.clear();
    ASSERT_EQ(Run("/rcm_all", 0), HostCommandDone);
    RunFrames();
    const Bytes *text = Find(MP_CAR_TEXT);
    ASSERT_NE(text, nullptr);
    // Four leading bytes and a text field of 64. Byte 1 is the player, and 0 there addresses every
    // car.
    ASSERT_EQ(text->size(), 68u);
    EXPECT_EQ((*text)[1], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(text->data() + 4), "Box now");
    // TearDown does not touch the services, so the test has to take its own off; the lambda would
    // otherwise answer for later tests.
    SetHostCommandServices(HostCommandServices{});
}

// "axlist": the layouts of the current track or of a given code, in REPORT
// lines under 64 characters each.
TEST_F(HostCommandsTest, AxListReportsTheLayouts)
{
    HostCommandServices services = {};
    // Plays the part of the folder search: it notes the code it was asked for and passes each name
    // to the callback together with the caller's context.
    services.listLayouts = [](const char *code, void (*each)(const char *, void *), void *context) {
        ListedCodes.push_back(code);
        for (const std::string &name : LayoutNames) {
            each(name.c_str(), context);
        }
    };
    SetHostCommandServices(services);
    ListedCodes.clear();
    LayoutNames.clear();
    std::string reply;
    // Listing needs no admin rights, so the reply speaks of the layouts and not of rights. With
    // LayoutNames empty the line is refused, not answered with an empty report.
    EXPECT_EQ(Run("/axlist", 2, &reply, 0), HostCommandRefused);
    EXPECT_EQ(reply, "No layouts found for this track");
    // Five characters are more than a track code has, so the code is refused before layouts are
    // looked for.
    EXPECT_EQ(Run("/axlist ABCDE", 0, &reply), HostCommandRefused);
    EXPECT_EQ(reply, "Unknown track parameter");

    LayoutNames = {"first", "second"};
    for (int i = 0; i < 6; ++i) {
        // Each of these names is 20 characters. Joined with the two short ones and ", " between
        // them they make 145 characters, more than two lines of 63 can hold, so the report has to
        // be split.
        LayoutNames.push_back("a_long_layout_name_" + std::to_string(i));
    }
    // Drops whatever the lines above printed, so the counts below concern this report alone.
    ForgetMessageLines();
    EXPECT_EQ(Run("/axlist XY2R", 0), HostCommandDone);
    EXPECT_EQ(ListedCodes.back(), "XY2R");
    EXPECT_EQ(MessageLinesHolding(": first, second, a_long_layout_name_0"), 1);
    for (int i = 0; i < 6; ++i) {
        // Exactly once each: a name must not be lost, cut in two or repeated where one line ends
        // and the next begins.
        EXPECT_EQ(MessageLinesHolding(("a_long_layout_name_" + std::to_string(i)).c_str()), 1) << i;
    }
    for (int i = 0; i < MessageLineCount; ++i) {
        EXPECT_LT(std::strlen(MessageLines[i].Text), 64u);
    }
    SetHostCommandServices(HostCommandServices{});
}

// Auto-kick applies online on the track: in a race until its first finisher,
// in qualifying until the time has run out, never in practice.
TEST_F(HostCommandsTest, AutoKickAppliesOnlyWhileARaceRuns)
{
    // Auto-kick, race length, race kind and map name are not kept by the fixture, so they are
    // saved here and put back at the end.
    const int savedKick = AutoKick;
    const int savedLength = SetupRaceLength;
    const int savedRaceKind = RaceKind;
    char savedMap[sizeof(MapName)];
    std::memcpy(savedMap, MapName, sizeof(MapName));
    std::snprintf(MapName, sizeof(MapName), "%s", "Some Track");
    SetupRaceLength = 5;
    RaceObject &race = *RaceObjectPtr;
    race.countdownSeconds = 5;
    race.qualifyMinutes = 10;
    // In hundredths of a second: 5 seconds of countdown make 500 and 10 minutes make 60000, so the
    // time ends at tick 60500. That tick still counts as qualifying; 60501 does not.
    constexpr uint32_t QualifyEndTick = 500 + 10 * 6000;  // countdown, then the minutes
    struct Case {
        const char *line;
        int state;
        int online;
        int raceKind;
        int results;    // finishers recorded
        uint32_t tick;  // race clock (hundredths)
        int expected;
    };
    // The expected values are the modes themselves: 1 kick, 2 ban, 3 spectate, and 0 where nothing
    // is in force. Race kind 1 is a race, 2 qualifying and 0 practice. Each row after the first
    // two changes what decides, so that a single condition can be seen to switch the mode off.
    const Case cases[] = {
        {"/autokick ban", 2, 1, 1, 0, 0, 2},
        {"/autokick spec", 2, 1, 1, 0, 0, 3},
        {"/autokick kick", 2, 1, 1, 1, 0, 0},  // the race has a finisher
        {"/autokick ban", 1, 1, 1, 0, 0, 0},   // not on the track
        {"/autokick kick", 2, 0, 1, 0, 0, 0},  // offline
        {"/autokick no", 2, 1, 1, 0, 0, 0},
        {"/autokick kick", 2, 1, 2, 0, QualifyEndTick, 1},      // qualifying, last moment
        {"/autokick kick", 2, 1, 2, 3, QualifyEndTick, 1},      // finishers do not end it
        {"/autokick kick", 2, 1, 2, 0, QualifyEndTick + 1, 0},  // the time has run out
        {"/autokick kick", 2, 1, 0, 0, 0, 0},                   // practice
    };
    for (const Case &k : cases) {
        // The mode is set first and the situation built afterwards, since AutoKickInForce weighs
        // the stored mode against the state at the moment it is asked.
        ASSERT_EQ(Run(k.line, 0), HostCommandDone) << k.line;
        GameState = k.state;
        OnlineFlag = k.online;
        RaceKind = k.raceKind;
        race.resultCount = static_cast<uint8_t>(k.results);
        race.tick = k.tick;
        EXPECT_EQ(AutoKickInForce(), k.expected)
            << k.line << " state " << k.state << " online " << k.online << " kind " << k.raceKind << " results "
            << k.results << " tick " << k.tick;
        // The offline row must not leave the next command line to run offline.
        OnlineFlag = 1;
    }
    race.resultCount = 0;
    race.tick = 0;
    AutoKick = savedKick;
    SetupRaceLength = savedLength;
    RaceKind = savedRaceKind;
    std::memcpy(MapName, savedMap, sizeof(MapName));
}

// Splits from the right: the number is the last part, the name what stands before the blanks. 0 is
// success; 41 comes back when no usable number is found, 46 when the name has a length that is not
// accepted.
TEST_F(HostCommandsTest, SplitNameAndNumber)
{
    struct Case {
        const char *text;
        int result;
        const char *name;
        int number;
    };
    // "Driver12" has no blank and six digits are too many, so both give 41. A name of 2 letters,
    // one of 24 and an empty one before " 5" give 46. Blanks between the two parts are dropped
    // however many there are, and in "^12" only the 2 remains.
    const Case cases[] = {
        {"Driver 12", 0, "Driver", 12},
        {"Driver   7", 0, "Driver", 7},
        {"Driver ^12", 0, "Driver", 2},
        {"Driver -3", 0, "Driver", -3},
        {"Dr 5", 46, "", 0},
        {"Driver", 41, "", 0},
        {"Driver12", 41, "", 0},
        {"Driver 123456", 41, "", 0},
        {"Abcdefghijklmnopqrstuvwx 5", 46, "", 0},
        {" 5", 46, "", 0},
        {"", 41, "", 0},
    };
    for (const Case &k : cases) {
        char name[SplitNameSize];
        int number = 0;
        EXPECT_EQ(SplitNameAndNumber(k.text, name, &number), k.result) << k.text;
        // The name buffer is not filled beforehand, so it may be read only when the call has
        // succeeded.
        if (k.result == 0) {
            EXPECT_STREQ(name, k.name) << k.text;
            EXPECT_EQ(number, k.number) << k.text;
        }
    }
}

// A null result means the layout command may go ahead; otherwise the text is the reason to show.
TEST_F(HostCommandsTest, RefuseLayoutCommandGivesEachReason)
{
    struct Case {
        int admin;
        int state;
        int connecting;
        int loading;
        const char *reason;
    };
    // The rows also fix the order of the checks: with a guest connecting and the track loading at
    // once, the connecting guest is named. The screen matters only without admin rights, as an
    // admin in state 2 gets no refusal.
    const Case cases[] = {
        {0, 2, 0, 0, "Command for setup screen only"},
        {1, 2, 1, 0, "A guest is already connecting"},
        {0, 1, 1, 1, "A guest is already connecting"},
        {1, 1, 0, 1, "Host is loading track"},
        {1, 2, 0, 0, nullptr},
        {0, 1, 0, 0, nullptr},
    };
    for (const Case &k : cases) {
        GameState = k.state;
        GuestConnectingFlag = k.connecting;
        TrackLoadingState = k.loading;
        const char *reason = RefuseLayoutCommand(k.admin);
        if (k.reason == nullptr) {
            EXPECT_EQ(reason, nullptr);
        } else {
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, k.reason);
        }
    }
    TrackLoadingState = 0;
    GuestConnectingFlag = 0;
    // Layout records still waiting to be sent count as loading too, although TrackLoadingState is
    // 0 here.
    LayoutRecordsToSend = 3;
    ASSERT_NE(RefuseLayoutCommand(1), nullptr);
    EXPECT_STREQ(RefuseLayoutCommand(1), "Host is loading track");
    LayoutRecordsToSend = 0;
}

// Files: from a guest or an outside program the host log, welcome text and
// track rotation are refused and names must be plain; the host's own line
// keeps them.
struct FakeFiles {
    // The paths for which the file service answers that the file is there, compared letter by
    // letter.
    std::vector<std::string> exists;
    // One entry for each call that reached a file service, the word first and then the name it was
    // given.
    std::vector<std::string> touched;
};
// Global because the services are lambdas without captures; the test empties it before use.
FakeFiles Files;

// Tries the file words from an admin guest, from an outside program and from the host's own line.
// An outside program comes in as connection 0 like the host, so only the source argument tells the
// two apart.
TEST_F(HostCommandsTest, OutsideLinesMayNotNameFiles)
{
    HostCommandServices services = {};
    services.fileExists = [](const char *path) {
        for (const std::string &f : Files.exists) {
            if (f == path) {
                return 1;
            }
        }
        return 0;
    };
    services.canAppendToFile = [](const char *) { return 1; };
    services.startHostLog = [](const char *f) { Files.touched.push_back(std::string("hlog ") + f); };
    services.readWelcomeText = [](const char *f) { Files.touched.push_back(std::string("welcome ") + f); };
    services.runScript = [](const char *f) { Files.touched.push_back(std::string("hrun ") + f); };
    SetHostCommandServices(services);
    Files = {};
    // The path that climbs out of the script folder is listed as existing on purpose: "/hrun ..\x"
    // must then be refused for its name, not because no file was found.
    Files.exists = {"cfg.txt", "data\\script\\x.kzv", "data\\script\\..\\x.kzv"};

    struct Case {
        const char *line;
        int c;
        int source;
        int result;
        const char *reply;
    };
    // A slash is refused in a guest's "/axload a/b", while the host's own line passes the name
    // check and fails only at opening the layout. The long name has 34 characters and is turned
    // down for its length.
    const Case cases[] = {
        {"/hlog x", 1, HostCommandLocal, HostCommandRefused, "You do not have admin rights"},
        {"/hlog x", 0, HostCommandOutside, HostCommandRefused, "You do not have admin rights"},
        {"/hlog", 0, HostCommandOutside, HostCommandRefused, "You do not have admin rights"},
        {"/welcome cfg.txt", 1, HostCommandLocal, HostCommandRefused, "You do not have admin rights"},
        {"/tracks cfg.txt", 0, HostCommandOutside, HostCommandRefused, "You do not have admin rights"},
        {"/hrun ../x", 1, HostCommandLocal, HostCommandRefused, "Parameter is not valid"},
        {"/hrun ..\\x", 0, HostCommandOutside, HostCommandRefused, "Parameter is not valid"},
        {"/hrun c:x", 1, HostCommandLocal, HostCommandRefused, "Parameter is not valid"},
        {"/axsave ../evil", 1, HostCommandLocal, HostCommandRefused, "Parameter is not valid"},
        {"/axload a/b", 1, HostCommandLocal, HostCommandRefused, "Parameter is not valid"},
        {"/axload a/b", 0, HostCommandLocal, HostCommandRefused, "Could not open layout"},
        {"/axload 0123456789012345678901234567890123", 1, HostCommandLocal, HostCommandRefused,
         "Parameter is too long"},
        {"/hrun x", 1, HostCommandLocal, HostCommandDone, ""},
        {"/hrun missing", 0, HostCommandLocal, HostCommandRefused, "File not found"},
    };
    for (const Case &k : cases) {
        ConnCount = 2;
        ConnTable[1].admin = 1;
        // Called directly because Run has no way to pass a source; the admin connection is
        // therefore made up by hand around the call.
        EXPECT_EQ(HandleHostCommand(k.line, k.c, k.source), k.result) << k.line;
        EXPECT_STREQ(HostCommandReply, k.reply) << k.line;
        ConnTable[1].admin = 0;
        ConnCount = 1;
    }
    // Of all the rows only the accepted "/hrun x" may have reached a service, so a refusal that
    // had still touched a file would show here.
    EXPECT_EQ(Files.touched, std::vector<std::string>{"hrun x"});

    // The host's own console keeps them.
    Files.touched.clear();
    EXPECT_EQ(HandleHostCommand("/welcome cfg.txt", 0, HostCommandLocal), HostCommandDone);
    EXPECT_EQ(HandleHostCommand("/hlog host.log", 0, HostCommandLocal), HostCommandDone);
    EXPECT_EQ(Files.touched, (std::vector<std::string>{"welcome cfg.txt", "hlog host.log"}));
    SetHostCommandServices(HostCommandServices{});
}

// What "track" and "weather" ask of the host: the reliable MP_TRACK request
// as the host's own handler receives it.
std::vector<Bytes> HostCommandTrackRequests;

// Takes the place of the host's handler for MP_TRACK. It only notes the request, so no track is
// changed while the table runs. The tests read the list right after the line, without session
// frames.
void RecordHostCommandTrackRequest(int, const uint8_t *packet, int length)
{
    HostCommandTrackRequests.emplace_back(packet, packet + length);
}

// The request {MP_TRACK, configuration, reversed, weather, 32-byte site name}.
Bytes HostCommandTrackRequest(const char *site, int config, int reversed, int weather)
{
    // Filled with zeros so that the rest of the name field matches; the name is copied without its
    // end mark and has to fit the field.
    Bytes p(TrackPacketSize, 0);
    p[0] = MP_TRACK;
    p[1] = static_cast<uint8_t>(config);
    p[2] = static_cast<uint8_t>(reversed);
    p[3] = static_cast<uint8_t>(weather);
    std::memcpy(&p[4], site, std::strlen(site));
    return p;
}

// A site of the table with at least two configurations, one of them
// reversible and one not, for the track codes below.
struct HostCommandSiteChoice {
    // Stays -1 when no row fits, which the tests check before they index the site table.
    int row = -1;
    int reversibleConfig = 0;  // 1-based
    int fixedConfig = 0;       // 1-based, not reversible
};

// Takes the first row that offers both kinds, so the track tests do not depend on a particular
// site being in the table.
HostCommandSiteChoice ChooseHostCommandSite()
{
    for (int row = 0; row < TrackSiteCount; ++row) {
        const TrackSite &site = SiteTable[row];
        if (site.name == nullptr || site.configCount < 2) {
            continue;
        }
        // Started afresh for each row; otherwise a reversible configuration of one site could be
        // paired with a fixed one of another.
        HostCommandSiteChoice choice;
        choice.row = row;
        for (int k = 0; k < site.configCount; ++k) {
            if (site.reversible[k] && choice.reversibleConfig == 0) {
                // The table counts from 0 and track codes from 1, hence the + 1; 0 is left free to
                // mean that none was found yet.
                choice.reversibleConfig = k + 1;
            }
            if (!site.reversible[k] && choice.fixedConfig == 0) {
                choice.fixedConfig = k + 1;
            }
        }
        if (choice.reversibleConfig != 0 && choice.fixedConfig != 0) {
            return choice;
        }
    }
    return {};
}

// "track": a valid code asks the host for that site, configuration and
// direction (the current light scheme kept only on the current site);
// "weather": the current track with light scheme n - 1 held to the track's
// schemes, and only on the entry screen of a loaded track that is not
// changing. From the host's line and an admin guest's line alike.
TEST_F(HostCommandsTest, TrackAndWeatherRequestTheirTrack)
{
    const HostCommandSiteChoice choice = ChooseHostCommandSite();
    ASSERT_GE(choice.row, 0) << "no site with a reversible and a fixed configuration";
    const TrackSite &site = SiteTable[choice.row];
    const TrackSite *other = nullptr;
    // Any other named site will do. It is needed to see that the light scheme goes back to 0 when
    // the track changes to a different site.
    for (const TrackSite &s : SiteTable) {
        if (s.name != nullptr && &s != &site) {
            other = &s;
            break;
        }
    }
    ASSERT_NE(other, nullptr);
    // The fixture keeps only the game packet handlers, not the reliable ones, so this one is saved
    // and put back here.
    const GamePacketHandler savedHandler = GetReliablePacketHandler(MP_TRACK);
    SetReliablePacketHandler(MP_TRACK, RecordHostCommandTrackRequest);
    char savedMap[sizeof(MapName)];
    std::memcpy(savedMap, MapName, sizeof(MapName));
    const int savedConfig = TrackConfig, savedFlip = TrackFlip, savedLighting = TrackLighting;
    World *savedWorld = CurrentWorld;
    World *world = WorldCreate();
    // Three schemes make 0..2 the valid range: "/weather 9" would be scheme 8 and is held to 2,
    // "/weather 0" would be -1 and is held to 0.
    world->lightSchemeCount = 3;

    auto code = [&](const TrackSite &s, int config, const char *tail) {
        return std::string(s.code) + std::to_string(config) + tail;
    };
    struct Case {
        std::string line;
        bool loaded;    // a world is loaded
        int state;      // game state
        int changing;   // the track-changing flag
        int result;
        const char *reply;
        Bytes request;  // empty: none
    };
    const std::string reversedLine = "/track " + code(site, choice.reversibleConfig, "R");
    const std::vector<Case> cases = {
        // The current site keeps its light scheme (2), another starts with 0.
        {"/track " + code(site, choice.fixedConfig, ""), true, 1, 0, HostCommandDone, "",
         HostCommandTrackRequest(site.name, choice.fixedConfig, 0, 2)},
        {reversedLine, true, 1, 0, HostCommandDone, "",
         HostCommandTrackRequest(site.name, choice.reversibleConfig, 1, 2)},
        {"/track " + code(site, choice.reversibleConfig, "r"), true, 1, 0, HostCommandDone, "",
         HostCommandTrackRequest(site.name, choice.reversibleConfig, 1, 2)},
        {"/track " + code(*other, 1, ""), true, 1, 0, HostCommandDone, "",
         HostCommandTrackRequest(other->name, 1, 0, 0)},
        // Refused codes: not reversible, a configuration the site lacks, a
        // fifth character, an unknown site.
        {"/track " + code(site, choice.fixedConfig, "R"), true, 1, 0, HostCommandRefused,
         "Unknown track parameter", {}},
        {"/track " + code(site, site.configCount + 1, ""), true, 1, 0, HostCommandRefused,
         "Unknown track parameter", {}},
        {"/track " + code(site, 0, ""), true, 1, 0, HostCommandRefused, "Unknown track parameter", {}},
        {"/track " + code(site, choice.reversibleConfig, "RR"), true, 1, 0, HostCommandRefused,
         "Unknown track parameter", {}},
        {"/track " + code(site, choice.reversibleConfig, "X"), true, 1, 0, HostCommandRefused,
         "Unknown track parameter", {}},
        // Light scheme n - 1, held to 0..2.
        {"/weather 2", true, 1, 0, HostCommandDone, "", HostCommandTrackRequest(site.name, 3, 1, 1)},
        {"/weather 1", true, 1, 0, HostCommandDone, "", HostCommandTrackRequest(site.name, 3, 1, 0)},
        {"/weather 9", true, 1, 0, HostCommandDone, "", HostCommandTrackRequest(site.name, 3, 1, 2)},
        {"/weather 0", true, 1, 0, HostCommandDone, "", HostCommandTrackRequest(site.name, 3, 1, 0)},
        // Nothing in a race, while the track changes, or with no track.
        {"/weather 2", true, 2, 0, HostCommandDone, "", {}},
        {"/weather 2", true, 1, 1, HostCommandDone, "", {}},
        {"/weather 2", false, 1, 0, HostCommandDone, "", {}},
        {"/weather", true, 1, 0, HostCommandRefused, "This command needs a parameter", {}},
        {"/weather dark", true, 1, 0, HostCommandRefused, "Parameter is not valid", {}},
    };
    for (int c : {0, 1}) {
        for (const Case &k : cases) {
            // Set again for every case, as the expected requests are built on these values:
            // "/weather" repeats configuration 3 and direction 1, and the current site passes on
            // scheme 2.
            std::snprintf(MapName, sizeof(MapName), "%s", site.name);
            TrackConfig = 3;
            TrackFlip = 1;
            TrackLighting = 2;
            CurrentWorld = k.loaded ? world : nullptr;
            GameState = k.state;
            TrackChangingFlag = k.changing;
            HostCommandTrackRequests.clear();
            std::string reply;
            EXPECT_EQ(Run(k.line.c_str(), c, &reply), k.result) << k.line << " from " << c;
            EXPECT_EQ(reply, k.reply) << k.line << " from " << c;
            // A weather line given at a bad moment counts as done with no reply, so only the empty
            // request list shows that nothing was asked for.
            if (k.request.empty()) {
                EXPECT_TRUE(HostCommandTrackRequests.empty()) << k.line << " from " << c;
            } else {
                ASSERT_EQ(HostCommandTrackRequests.size(), 1u) << k.line << " from " << c;
                EXPECT_EQ(HostCommandTrackRequests[0], k.request) << k.line << " from " << c;
            }
        }
    }

    // A guest without admin rights may ask for a track only when the rules
    // in effect let guests select tracks.
    CurrentWorld = world;
    GameState = 1;
    TrackChangingFlag = 0;
    HostCommandTrackRequests.clear();
    HostRuleFlags = 0;
    std::string reply;
    EXPECT_EQ(Run(reversedLine.c_str(), 1, &reply, 0), HostCommandRefused);
    EXPECT_EQ(reply, "You do not have admin rights");
    EXPECT_TRUE(HostCommandTrackRequests.empty());
    HostRuleFlags = RuleGuestsSetRace;
    EXPECT_EQ(Run(reversedLine.c_str(), 1, &reply, 0), HostCommandDone);
    EXPECT_EQ(Run("/weather 2", 1, &reply, 0), HostCommandDone);
    // One from the track line and one from the weather line; the refused line before them added
    // none.
    EXPECT_EQ(HostCommandTrackRequests.size(), 2u);

    TrackChangingFlag = 0;
    // The world pointer goes back before the test's world is destroyed, so it never points at
    // freed memory.
    CurrentWorld = savedWorld;
    WorldDestroy(world);
    SetReliablePacketHandler(MP_TRACK, savedHandler);
    std::memcpy(MapName, savedMap, sizeof(MapName));
    TrackConfig = savedConfig;
    TrackFlip = savedFlip;
    TrackLighting = savedLighting;
}

// "i": with InSim running, the sender's connection, its player (0 without
// one) and at most 63 characters go to the InSim programs; any guest may
// send it.
struct HostCommandInSimLine {
    int c;
    int playerId;
    std::string text;
    // Lets the whole list of lines be compared at once, which also catches a second call.
    bool operator==(const HostCommandInSimLine &) const = default;
};
std::vector<HostCommandInSimLine> HostCommandInSimLines;

// The player is found through the sender's connection: Bob's slot belongs to connection 1 and has
// id 9, so lines from there carry 9.
TEST_F(HostCommandsTest, InSimCommandCarriesTheSendersPlayerAndABoundedText)
{
    const RaceLinkServices savedLinks = RaceLinks;
    RaceLinks.connectionCount = [] { return ConnCount; };
    // Gives null for a connection outside the table instead of reading past its used part.
    RaceLinks.connectionName = [](int c) -> const char * { return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr; };
    std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "%s", "Bob");
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", "Bob");
    info.connection = 1;
    info.playerId = 9;
    ASSERT_NE(RaceObjectPtr->AddSlot(info), nullptr);

    HostCommandServices services = {};
    services.inSimRunning = [] { return 1; };
    services.inSimUserCommand = [](int c, int playerId, const char *text) {
        HostCommandInSimLines.push_back({c, playerId, text});
    };
    SetHostCommandServices(services);
    const std::string longText(80, 'q');
    struct Case {
        std::string line;
        int c;
        int admin;
        HostCommandInSimLine sent;
    };
    // A text that is too long is cut to 63 characters here, where "/msg" and "/rcm" refuse it. A
    // bare "/i" is passed on with an empty text, and the first and last rows run without admin
    // rights.
    const Case cases[] = {
        {"/i hello there", 1, 0, {1, 9, "hello there"}},
        {"/I " + longText, 1, 1, {1, 9, std::string(63, 'q')}},
        {"/i status", 0, 1, {0, 0, "status"}},  // the host has no player here
        {"/i", 1, 0, {1, 9, ""}},
    };
    for (const Case &k : cases) {
        HostCommandInSimLines.clear();
        std::string reply;
        EXPECT_EQ(Run(k.line.c_str(), k.c, &reply, k.admin), HostCommandDone) << k.line;
        EXPECT_EQ(reply, "") << k.line;
        EXPECT_EQ(HostCommandInSimLines, std::vector<HostCommandInSimLine>{k.sent}) << k.line;
    }
    SetHostCommandServices(HostCommandServices{});
    // The fixture does not clear names in the connection table, so "Bob" is taken out here.
    ConnTable[1].name[0] = 0;
    RaceLinks = savedLinks;
}

// An online host whose guests 1 and 2 are connected on the scripted network
// (1 an admin), each connection with a master user id (100 + c), and the
// master server's link opened to a stand-in peer.
constexpr NetAddress HostCommandMasterAddress = {0x0A010203u, 29339};

class HostCommandsLinkTest : public HostCommandsTest {
protected:
    // The basic set-up runs first, as it resets the session to a single connection; the three
    // connections are built on top of it afterwards.
    void SetUp() override
    {
        HostCommandsTest::SetUp();
        std::snprintf(savedGamePass, sizeof(savedGamePass), "%s", GamePass);
        std::memcpy(savedMap, MapName, sizeof(MapName));
        savedConfig = TrackConfig;
        savedFlip = TrackFlip;
        savedLinks = RaceLinks;
        savedMessageHandler = GetReliablePacketHandler(MP_MESSAGE);
        setenv("KZV_MASTER_SERVER", "10.1.2.3:29339", 1);
        ResetMasterLink();
        ConnToMaster = 1;
        GamePass[0] = 0;
        listener = session_test::OpenListener(net, &listenAddress);
        // The connection table is sized before the guests are attached to it; a reset after that
        // would undo them.
        ResetSession(3, 0);
        for (int c = 0; c < 3; ++c) {
            ConnTable[c].masterUserId = 100u + static_cast<uint32_t>(c);
            std::snprintf(ConnTable[c].name, sizeof(ConnTable[c].name), "Player%d", c);
            if (c > 0) {
                // Keeps the far end of each guest's connection, so connection c is found at index
                // c - 1.
                guests.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, c));
            }
        }
        ConnTable[1].admin = 1;
        RaceLinks.connectionCount = [] { return ConnCount; };
        RaceLinks.connectionName = [](int c) -> const char * {
            return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr;
        };
    }

    // Undoes the set-up from the outside in: link and sockets go while the scripted network still
    // exists, and the basic TearDown comes last to reset the session and put back the globals it
    // keeps, ConnToMaster among them.
    void TearDown() override
    {
        ResetMasterLink();
        session_test::CloseAllSockets();
        net.Close(listener);
        unsetenv("KZV_MASTER_SERVER");
        SetReliablePacketHandler(MP_MESSAGE, savedMessageHandler);
        RaceLinks = savedLinks;
        for (int c = 0; c < 3; ++c) {
            ConnTable[c].masterUserId = 0;
            ConnTable[c].name[0] = 0;
            ConnTable[c].admin = 0;
        }
        std::snprintf(GamePass, sizeof(GamePass), "%s", savedGamePass);
        std::memcpy(MapName, savedMap, sizeof(MapName));
        TrackConfig = savedConfig;
        TrackFlip = savedFlip;
        HostCommandsTest::TearDown();
    }

    // Opens the link and returns the master's end of it. The peer has to listen before the link is
    // opened, or there would be nothing to connect to.
    FakeNetwork::Peer OpenLink()
    {
        net.ListenRemote(HostCommandMasterAddress);
        uint8_t registration[MasterRegistrationSize];
        BuildMasterRegistration(registration, MasterRequestHostRegistration, 0x1234);
        // Passes the ticket that is current at this moment, read just before the call.
        EXPECT_TRUE(OpenMasterLink(registration, false, MasterLinkTicket.load()));
        const FakeNetwork::Peer peer = net.TakeRemoteConnection(HostCommandMasterAddress);
        // The registration is read away here, so a test sees only what its own command lines send.
        net.TakePeerReceived(peer);  // the registration
        return peer;
    }

    // Reading takes the bytes out of the peer, so each call returns just the frames that came
    // since the one before.
    std::vector<Bytes> Frames(FakeNetwork::Peer peer) { return session_test::SplitStream(net.TakePeerReceived(peer)); }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress{};
    std::vector<FakeNetwork::Peer> guests;

private:
    char savedGamePass[sizeof(GamePass)] = {};
    char savedMap[sizeof(MapName)] = {};
    int savedConfig = 1, savedFlip = 0;
    RaceLinkServices savedLinks{};
    GamePacketHandler savedMessageHandler = nullptr;
};

// Bytes "XYZ" 0, the rest, zero-filled to size.
Bytes HostCommandTagged(const char *tag, const Bytes &rest, size_t size)
{
    // The tag must have three letters; the fourth byte is the closing 0.
    Bytes bytes{static_cast<uint8_t>(tag[0]), static_cast<uint8_t>(tag[1]), static_cast<uint8_t>(tag[2]), 0};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    bytes.resize(size, 0);
    return bytes;
}

Bytes HostCommandLe32(uint32_t v)
{
    // Low byte first: user id 102 becomes 102, 0, 0, 0.
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The texts the host's own message handler received, at file scope for a lambda without captures.
std::vector<std::string> HostCommandHostMessages;

// "msg": the text goes to every guest as MP_MESSAGE {43, 0, 0, 0, 64-byte
// text} and is handled on the host too; 63 characters go whole, more are
// refused and nothing goes.
TEST_F(HostCommandsLinkTest, MessageGoesToEveryoneBounded)
{
    SetReliablePacketHandler(MP_MESSAGE, [](int c, const uint8_t *packet, int length) {
        // On the host the message is handled as coming from connection 0, even when the admin
        // guest on connection 1 gave the line.
        ASSERT_EQ(c, 0);
        ASSERT_EQ(length, MessagePacketSize);
        HostCommandHostMessages.emplace_back(reinterpret_cast<const char *>(packet + MessageTextAt));
    });
    const std::string full(63, 'z');
    struct Case {
        std::string line;
        int c;
        int result;
        std::string sent;  // empty: nothing goes
    };
    const Case cases[] = {
        {"/msg Race starts soon", 0, HostCommandDone, "Race starts soon"},
        {"/msg Race starts soon", 1, HostCommandDone, "Race starts soon"},
        {"/msg " + full, 1, HostCommandDone, full},
        {"/msg " + full + "z", 0, HostCommandRefused, ""},
        {"/msg", 1, HostCommandRefused, ""},
        {"/msg hello", 2, HostCommandRefused, ""},  // no admin rights
    };
    for (const Case &k : cases) {
        HostCommandHostMessages.clear();
        // Run must not be used with this fixture: for a guest's line it sets ConnCount to 2 and
        // then to 1, which would drop the connected guests.
        EXPECT_EQ(HandleHostCommand(k.line.c_str(), k.c), k.result) << k.line << " from " << k.c;
        for (const FakeNetwork::Peer guest : guests) {
            const std::vector<Bytes> frames = Frames(guest);
            if (k.sent.empty()) {
                EXPECT_TRUE(frames.empty()) << k.line;
                continue;
            }
            ASSERT_EQ(frames.size(), 1u) << k.line;
            // A frame is the marker MP_RELIABLE followed by the packet itself, so the text starts
            // at byte 5 and the whole is one byte longer than MessagePacketSize.
            Bytes expected = {MP_RELIABLE, MP_MESSAGE, 0, 0, 0};
            expected.insert(expected.end(), k.sent.begin(), k.sent.end());
            expected.resize(1 + MessagePacketSize, 0);
            EXPECT_EQ(frames[0], expected) << k.line << " from " << k.c;
        }
        if (k.sent.empty()) {
            EXPECT_TRUE(HostCommandHostMessages.empty()) << k.line;
        } else {
            EXPECT_EQ(HostCommandHostMessages, std::vector<std::string>{k.sent}) << k.line;
        }
    }
}

// "pass": the game password changes (a refused one leaves it); with the
// master link up the master hears the host's flags ("HUF": 1 password set,
// 128 hidden host), without it nothing goes.
TEST_F(HostCommandsLinkTest, PasswordChangesTheGamePasswordAndTellsTheMaster)
{
    const FakeNetwork::Peer master = OpenLink();
    struct Case {
        const char *line;
        int c;
        int hidden;
        int result;
        const char *password;
        int flags;  // -1: nothing to the master
    };
    // 15 characters are the most a password may have; with 16 the old "secret" stays. An empty
    // password clears bit 1, so a hidden host with a password reports 1 + 128 = 129 and without
    // one 128.
    const Case cases[] = {
        {"/pass secret", 0, 0, HostCommandDone, "secret", 1},
        {"/pass 0123456789abcdef", 1, 0, HostCommandRefused, "secret", -1},
        {"/pass 0123456789abcde", 1, 0, HostCommandDone, "0123456789abcde", 1},
        {"/pass", 1, 0, HostCommandDone, "", 0},
        {"/pass other", 0, 1, HostCommandDone, "other", 1 | 128},
        {"/pass", 0, 1, HostCommandDone, "", 128},
        {"/pass mine", 2, 0, HostCommandRefused, "", -1},  // no admin rights
    };
    for (const Case &k : cases) {
        // The value 2 makes this a hidden host, which is where the 128 in the flags comes from.
        ConnToMaster = k.hidden ? 2 : 1;
        EXPECT_EQ(HandleHostCommand(k.line, k.c), k.result) << k.line;
        EXPECT_STREQ(GamePass, k.password) << k.line;
        const std::vector<Bytes> frames = Frames(master);
        if (k.flags < 0) {
            EXPECT_TRUE(frames.empty()) << k.line;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u) << k.line;
        // Four bytes of tag, one of flags and three zeros.
        ASSERT_EQ(frames[0].size(), 8u) << k.line;
        EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 4), HostCommandTagged("HUF", {}, 4));
        // Bit 4 (modified car data) depends on the data set, not on the command.
        EXPECT_EQ(frames[0][4] & ~4, k.flags) << k.line;
        EXPECT_EQ(Bytes(frames[0].begin() + 5, frames[0].end()), Bytes(3, 0)) << k.line;
    }

    // Without the link the password still changes.
    ResetMasterLink();
    ConnToMaster = 1;
    EXPECT_EQ(HandleHostCommand("/pass late", 0), HostCommandDone);
    EXPECT_STREQ(GamePass, "late");
    EXPECT_TRUE(Frames(master).empty());
}

// "m", "find", "w" and "ws" from any connection with a master user id: the
// master's packet with the sender's id and at most 63 characters of text.
TEST_F(HostCommandsLinkTest, ChatWordsReachTheMasterWithABoundedText)
{
    const FakeNetwork::Peer master = OpenLink();
    const HostCommandSiteChoice choice = ChooseHostCommandSite();
    ASSERT_GE(choice.row, 0);
    const TrackSite &site = SiteTable[choice.row];
    std::snprintf(MapName, sizeof(MapName), "%s", site.name);
    TrackConfig = 2;
    TrackFlip = 1;
    constexpr int GuestCar = 3;
    PlayerInfo info{};
    std::snprintf(info.name, sizeof(info.name), "%s", "Player2");
    info.connection = 2;
    info.playerId = 4;
    PlayerSlot *slot = RaceObjectPtr->AddSlot(info);
    ASSERT_NE(slot, nullptr);
    // The slot names its car by text, and the packet must carry the row of that name in the car
    // table, here 3.
    std::snprintf(slot->carName, sizeof(slot->carName), "%s", CarTable[GuestCar].name);
    const int wsCar = FindCarByCode("ZHA");
    ASSERT_GE(wsCar, 0);

    const std::string longText(80, 'k');
    const std::string cut(63, 'k');
    // 72 bytes: 4 of tag, 4 of user id and a text field of 64, of which at most 63 are used.
    auto ump = [](uint32_t id, const std::string &text) {
        Bytes rest = HostCommandLe32(id);
        rest.insert(rest.end(), text.begin(), text.end());
        return HostCommandTagged("UMP", rest, 72);
    };
    // 77 bytes: 4 of tag, one byte 20, 4 of user id, one each for site, configuration, direction
    // and car, and a text field of 64.
    auto where = [](uint32_t id, int siteRow, int config, int reversed, int car, const std::string &text) {
        Bytes rest = {20};
        const Bytes idBytes = HostCommandLe32(id);
        rest.insert(rest.end(), idBytes.begin(), idBytes.end());
        rest.insert(rest.end(), {static_cast<uint8_t>(siteRow), static_cast<uint8_t>(config),
                                 static_cast<uint8_t>(reversed), static_cast<uint8_t>(car)});
        rest.insert(rest.end(), text.begin(), text.end());
        return HostCommandTagged("KVP", rest, 4 + 1 + 72);
    };
    const std::string wsCode = std::string(site.code) + std::to_string(choice.reversibleConfig) + "R";
    struct Case {
        std::string line;
        int c;
        Bytes sent;  // empty: nothing goes
    };
    // "/find" sends its own word along, and the limit of 63 covers both: 5 characters for "find "
    // leave 58 for the text. Configurations go out counted from 0, so the current 2 is sent as 1.
    // Blanks before the text of "/ws" are dropped.
    const Case cases[] = {
        {"/m hello there", 2, ump(102, "hello there")},
        {"/m hello", 0, ump(100, "hello")},
        {"/M " + longText, 1, ump(101, cut)},
        {"/find Some Body", 2, ump(102, "find Some Body")},
        {"/find " + longText, 2, ump(102, "find " + cut.substr(5))},
        // "w": the current site, configuration - 1, direction and the
        // sender's car (255 without a player).
        {"/w at the pits", 2, where(102, choice.row, 1, 1, GuestCar, "at the pits")},
        {"/w " + longText, 1, where(101, choice.row, 1, 1, 255, cut)},
        {"/ws " + wsCode + " ZHA  fast lap", 2,
         where(102, choice.row, choice.reversibleConfig - 1, 1, wsCar, "fast lap")},
        {"/ws " + wsCode + " ZHA " + longText, 0,
         where(100, choice.row, choice.reversibleConfig - 1, 1, wsCar, cut)},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(HandleHostCommand(k.line.c_str(), k.c), HostCommandDone) << k.line;
        EXPECT_STREQ(HostCommandReply, "") << k.line;
        EXPECT_EQ(Frames(master), std::vector<Bytes>{k.sent}) << k.line << " from " << k.c;
    }

    // A connection without a master user id sends nothing; nor does anyone
    // with the link down (the command is still taken).
    ConnTable[2].masterUserId = 0;
    for (const char *line : {"/m hi", "/find x", "/w hi"}) {
        EXPECT_EQ(HandleHostCommand(line, 2), HostCommandDone) << line;
    }
    EXPECT_EQ(HandleHostCommand(("/ws " + wsCode + " ZHA hi").c_str(), 2), HostCommandDone);
    EXPECT_TRUE(Frames(master).empty());
    ResetMasterLink();
    // Connection 1 still has its user id, so here the closed link alone is what keeps the packets
    // from going.
    for (const char *line : {"/m hi", "/find x", "/w hi"}) {
        EXPECT_EQ(HandleHostCommand(line, 1), HostCommandDone) << line;
        EXPECT_STREQ(HostCommandReply, "") << line;
    }
    EXPECT_TRUE(Frames(master).empty());
}

// The kind numbers are what callers tell the words apart by, and 0 means the word is not of that
// group. Case does not matter, but the whole word must match: "lap" is not taken for "laps", and
// "me" is no chat word.
TEST(HostCommandWordsTest, ChatAndRaceLengthKinds)
{
    EXPECT_EQ(GetChatCommandKind("m"), 1);
    EXPECT_EQ(GetChatCommandKind("FIND"), 2);
    EXPECT_EQ(GetChatCommandKind("w"), 3);
    EXPECT_EQ(GetChatCommandKind("Ws"), 4);
    EXPECT_EQ(GetChatCommandKind("i"), 5);
    EXPECT_EQ(GetChatCommandKind("me"), 0);
    EXPECT_EQ(GetRaceLengthWordKind("qual"), 1);
    EXPECT_EQ(GetRaceLengthWordKind("LAPS"), 2);
    EXPECT_EQ(GetRaceLengthWordKind("hours"), 3);
    EXPECT_EQ(GetRaceLengthWordKind("wind"), 4);
    EXPECT_EQ(GetRaceLengthWordKind("lap"), 0);
}

// The chat limit on a fake clock.
uint32_t ClockNow = 0;

// Puts the chat limits on a clock that moves only when a test adds to ClockNow, so 500 and 501 ms
// can be told apart exactly.
class ChatLimitClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHost = IsHost;
        SetChatClock([] { return ClockNow; });
        ResetChatLimits();
        ClockNow = 100000;
    }
    void TearDown() override
    {
        // The limits are reset as well, because times noted on the hand-moved clock mean nothing
        // to the tests that follow.
        SetChatClock(nullptr);
        ResetChatLimits();
        IsHost = savedHost;
    }
    int savedHost = 0;
};

// After the line at 100000 the one at 100500 is refused and the one at 100501 accepted. The
// refused try therefore does not start the wait again: the 501 ms count from the last accepted
// line.
TEST_F(ChatLimitClockTest, TwoChatLinesNeed501Ms)
{
    EXPECT_TRUE(CheckChatRate("hello", 0));
    ClockNow += 500;
    EXPECT_FALSE(CheckChatRate("again", 0));
    ClockNow += 1;
    EXPECT_TRUE(CheckChatRate("again", 0));
    ClockNow += 501;
    EXPECT_TRUE(CheckChatRate("third", 0));
}

// The second argument, 1, exempts a line from the limit, but not when it begins with a chat word.
// "/laps" goes through in any case, and "/me" depends on the argument: it passes with 1 and is
// held back with 0.
TEST_F(ChatLimitClockTest, ChatWordsCountAsChatEvenWhenExempt)
{
    for (const char *line : {"/m hi", "/find pb", "/w hi", "/ws AB1 XFG hi", "/i hi", "/FIND x"}) {
        // Each word starts with clean limits, so that "hello" is accepted and the refusal is due
        // to that line alone.
        ResetChatLimits();
        EXPECT_TRUE(CheckChatRate("hello", 0)) << line;
        EXPECT_FALSE(CheckChatRate(line, 1)) << line;
        EXPECT_FALSE(CheckChatRate(line, 0)) << line;
    }
    EXPECT_TRUE(CheckChatRate("/laps 3", 0));
    EXPECT_TRUE(CheckChatRate("/me waves", 1));
    EXPECT_FALSE(CheckChatRate("/me waves", 0));
}

// The host passes three times at the same instant. The first command as a guest passes at that
// instant too, so the host's calls have started no wait.
TEST_F(ChatLimitClockTest, CommandsOnTheHostAlwaysGoAndOnAGuestEvery501Ms)
{
    IsHost = 1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(CanSendCommandNow());
    }
    IsHost = 0;
    EXPECT_TRUE(CanSendCommandNow());
    ClockNow += 500;
    EXPECT_FALSE(CanSendCommandNow());
    // 500 ms after the command another command is still refused while a chat line may go: the two
    // waits are counted apart.
    EXPECT_TRUE(CanSendChatNow()) << "chat keeps its own time";
    ClockNow += 1;
    EXPECT_TRUE(CanSendCommandNow());
}

}  // namespace
