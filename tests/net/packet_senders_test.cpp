#include "net/packet_senders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_packet_handlers.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Outcome { Applied, Ignored, Rejected };

// The senders of the table: the host's own connection, an admin guest, a
// plain guest and the guest whose player the packets are about.
constexpr int HostConn = 0;
constexpr int AdminConn = 1;
constexpr int PlainConn = 2;
constexpr int OwnerConn = 3;
constexpr int SenderCount = 4;
// The player every packet of the table names (byte 1, byte 2 of
// MP_REQUEST): the owner guest's.
constexpr uint8_t OwnedPlayer = 9;

// A host with three guests, each served by a connected socket record (so
// that a rejection names the guest it drops), and a race whose player 9
// belongs to connection 3. Every game packet type goes to a handler that
// records what reaches it.
class PacketSendersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedClock = GameClock;
        savedHost = IsHost;
        savedRules = HostRuleFlags;
        GameClock = 1000;
        IsHost = 1;
        HostRuleFlags = 0;
        ResetSession(SenderCount, 0);
        ConnTable[AdminConn].admin = 1;
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            savedHandlers[type] = GetGamePacketHandler(type);
            SetGamePacketHandler(type, Record);
        }
        RaceObject *race = CreateRaceObject();
        race->tick = 100000;
        PlayerInfo info{};
        std::strcpy(info.name, "Owner");
        info.kind = KindRemote;
        info.connection = OwnerConn;
        info.playerId = OwnedPlayer;
        race->AddSlot(info);
        OpenGuestSockets();
        applied.clear();
        ClearMessageLines();
    }
    void TearDown() override
    {
        for (int i = 0; i < SenderCount - 1; ++i) {
            SocketTable[i].Clear();
        }
        ConnectedSocketCount = 0;
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, savedHandlers[type]);
        }
        DeleteRaceObject();
        ResetSession(0, 0);
        HostRuleFlags = savedRules;
        IsHost = savedHost;
        GameClock = savedClock;
    }

    // Socket record i serves guest connection i + 1.
    static void OpenGuestSockets()
    {
        for (int i = 0; i < SenderCount - 1; ++i) {
            SocketTable[i].Clear();
            SocketTable[i].connIndex = static_cast<uint8_t>(i + 1);
            SocketTable[i].sendEnabled = 1;
        }
        ConnectedSocketCount = SenderCount - 1;
    }

    static void Record(int conn, const uint8_t *packet, int)
    {
        applied.push_back({conn, packet[0]});
    }

    static Bytes Packet(uint8_t type, uint8_t subtype = 0)
    {
        Bytes p(static_cast<size_t>(GamePacketSize(type)), 0);
        p[0] = type;
        if (type == MP_REQUEST) {
            p[1] = subtype;
            p[2] = OwnedPlayer;
        } else {
            p[1] = OwnedPlayer;
        }
        return p;
    }

    static std::string Rejection(int type, int conn)
    {
        return "Invalid (" + std::to_string(type) + ") - rejecting (" + std::to_string(conn) + ")";
    }

    // The lines on screen since the last ClearMessageLines (the history
    // keeps older ones).
    static bool Shown(const std::string &text)
    {
        for (int i = 0; i < MessageLineCount; ++i) {
            if (text == MessageLines[i].Text) {
                return true;
            }
        }
        return false;
    }

    // What became of one packet from one sender.
    static Outcome Send(int conn, const Bytes &packet)
    {
        applied.clear();
        ClearMessageLines();
        OpenGuestSockets();
        HandleGamePacket(conn, packet.data(), static_cast<int>(packet.size()));
        if (!applied.empty()) {
            return Applied;
        }
        return Shown(Rejection(packet[0], conn)) ? Rejected : Ignored;
    }

    // One session frame in which connection `conn` sends the batch and
    // every other connection an empty one.
    static void RunFrameWith(int conn, const Bytes &batch)
    {
        for (int c = 0; c < ConnCount; ++c) {
            const bool sender = c == conn;
            ConnTable[c].StoreBatch(batch.data(), sender ? static_cast<int>(batch.size()) : 0, c);
        }
        RunSessionFrame();
    }

    struct Handled {
        int conn;
        uint8_t type;
    };
    static inline std::vector<Handled> applied;
    GamePacketHandler savedHandlers[MaxGamePacketType + 1] = {};
    uint32_t savedClock = 0;
    uint32_t savedRules = 0;
    int savedHost = 0;
};

struct Row {
    const char *name;
    uint8_t type;
    uint8_t subtype;      // MP_REQUEST
    Outcome ruleOff[SenderCount];  // host, admin guest, plain guest, owner guest
    Outcome ruleOn[SenderCount];   // the same while guests may set the race
};

#define HOST_ONLY {Applied, Rejected, Rejected, Rejected}
#define ADMIN_ONLY {Applied, Applied, Ignored, Ignored}
#define OWNER_ONLY {Applied, Ignored, Ignored, Applied}
#define EVERYONE {Applied, Applied, Applied, Applied}

const Row Rows[] = {
    // The host's alone.
    {"MP_NEW_PLAYER", 4, 0, HOST_ONLY, HOST_ONLY},
    {"MP_TRACK", 10, 0, HOST_ONLY, HOST_ONLY},
    {"MP_GAME_12", 12, 0, HOST_ONLY, HOST_ONLY},
    {"MP_TRACK_LOADED", 23, 0, HOST_ONLY, HOST_ONLY},
    {"MP_GUEST_CONNECTING", 32, 0, HOST_ONLY, HOST_ONLY},
    {"MP_GUEST_FAILED", 33, 0, HOST_ONLY, HOST_ONLY},
    {"MP_SYNC_REQUEST", 36, 0, HOST_ONLY, HOST_ONLY},
    {"MP_WORLD_STATE", 40, 0, HOST_ONLY, HOST_ONLY},
    {"MP_PACKS_PER_SECOND", 42, 0, HOST_ONLY, HOST_ONLY},
    {"MP_ALLOWED_CARS_MASK", 53, 0, HOST_ONLY, HOST_ONLY},
    {"MP_RULE_FLAGS", 54, 0, HOST_ONLY, HOST_ONLY},
    {"MP_LEAVE", 63, 0, HOST_ONLY, HOST_ONLY},
    {"MP_HOST_WORD", 72, 0, HOST_ONLY, HOST_ONLY},
    {"MP_CAR_TEXT", 73, 0, HOST_ONLY, HOST_ONLY},
    {"MP_HANDICAPS", 78, 0, HOST_ONLY, HOST_ONLY},
    {"MP_GAME_79", 79, 0, HOST_ONLY, HOST_ONLY},
    {"MP_CAR_RESET", 80, 0, HOST_ONLY, HOST_ONLY},
    {"MP_VOTES", 85, 0, HOST_ONLY, HOST_ONLY},
    {"MP_REQUEST votes cancelled", MP_REQUEST, 8, HOST_ONLY, HOST_ONLY},
    {"MP_REQUEST all to the pit lane", MP_REQUEST, 11, HOST_ONLY, HOST_ONLY},
    {"MP_REQUEST car texts cleared", MP_REQUEST, 12, HOST_ONLY, HOST_ONLY},
    // The host's, but a guest's reaches the handler, which punishes it.
    {"MP_NEW_USER", 20, 0, EVERYONE, EVERYONE},
    // Admin rights, or the rules.
    {"MP_RACE_ORDER", 15, 0, ADMIN_ONLY, ADMIN_ONLY},
    {"MP_LAYOUT_EDIT", 45, 0, ADMIN_ONLY, ADMIN_ONLY},
    {"MP_LAYOUT_OBJECTS", 46, 0, ADMIN_ONLY, ADMIN_ONLY},
    {"MP_RACE_RESET_LAPS", 52, 0, ADMIN_ONLY, ADMIN_ONLY},
    {"MP_QUALIFY_MINUTES", 27, 0, ADMIN_ONLY, EVERYONE},
    {"MP_RACE_LENGTH", 28, 0, ADMIN_ONLY, EVERYONE},
    {"MP_WIND", 29, 0, ADMIN_ONLY, EVERYONE},
    // For the sender's own drivers and cars.
    {"MP_WEAR", 2, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_CAR_INFO", 5, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PLAYER_CAR_BYTE", 8, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PLAYER_FLAGS", 26, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_SPLIT_TIME", 38, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_LAP_TIME", 39, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_TIME_PENALTY", 50, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PLAYER_SKIN", 55, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PLAYER_PERCENTS", 56, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_57", 57, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PIT_STOP", 60, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_PENALTY", 66, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_SETTINGS", 67, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_69", 69, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_CAR_SWITCHES", 70, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_CAR_PROGRESS", 74, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_75", 75, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_76", 76, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_77", 77, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_GAME_81", 81, 0, OWNER_ONLY, OWNER_ONLY},
    {"MP_REQUEST spectate", MP_REQUEST, 7, OWNER_ONLY, OWNER_ONLY},
    {"MP_REQUEST out of the race", MP_REQUEST, 9, OWNER_ONLY, OWNER_ONLY},
    {"MP_REQUEST back to the pit lane", MP_REQUEST, 10, OWNER_ONLY, OWNER_ONLY},
    // Anyone, about itself or unchecked.
    {"MP_REQUEST vote to restart", MP_REQUEST, 1, EVERYONE, EVERYONE},
    {"MP_DRIVER_NAME", 6, 0, EVERYONE, EVERYONE},
    {"MP_REMOVE_PLAYER", 11, 0, EVERYONE, EVERYONE},
    {"MP_STATUS", 13, 0, EVERYONE, EVERYONE},
    {"MP_ENTRY_VOTE", 14, 0, EVERYONE, EVERYONE},
    {"MP_SYNC_CHECK", 47, 0, EVERYONE, EVERYONE},
    {"MP_TAKE_OVER", 71, 0, EVERYONE, EVERYONE},
    {"MP_GAME_86", 86, 0, EVERYONE, EVERYONE},
};

#undef HOST_ONLY
#undef ADMIN_ONLY
#undef OWNER_ONLY
#undef EVERYONE

TEST_F(PacketSendersTest, EachTypeFromEachSenderWithTheRuleOffAndOn)
{
    const char *const senders[SenderCount] = {"host", "admin guest", "plain guest", "owner guest"};
    for (const Row &row : Rows) {
        const Bytes packet = Packet(row.type, row.subtype);
        for (int on = 0; on < 2; ++on) {
            HostRuleFlags = on != 0 ? RuleGuestsSetRace : 0;
            const Outcome *expected = on != 0 ? row.ruleOn : row.ruleOff;
            for (int conn = 0; conn < SenderCount; ++conn) {
                EXPECT_EQ(Send(conn, packet), expected[conn])
                    << row.name << " from the " << senders[conn] << (on != 0 ? ", rule on" : ", rule off");
            }
        }
    }
}

TEST_F(PacketSendersTest, APacketAboutNobodyReachesItsHandlerAndATakenOverCarIsIgnored)
{
    // A player no slot holds: the handler does nothing (or says so), alike
    // everywhere.
    Bytes lap = Packet(39);
    lap[1] = 77;
    EXPECT_EQ(Send(PlainConn, lap), Applied);
    // The car changed hands before the old driver's packet ran: ignored,
    // never a rejection.
    int index = -1;
    RaceObjectPtr->SlotByPlayerId(OwnedPlayer, &index)->info.connection = PlainConn;
    EXPECT_EQ(Send(OwnerConn, Packet(39)), Ignored);
    EXPECT_EQ(Send(PlainConn, Packet(39)), Applied);
    EXPECT_EQ(ConnectedSocketCount.load(), SenderCount - 1);
    EXPECT_EQ(SocketTable[OwnerConn - 1].closing, 0);
}

// A batch of guest 1 that carries a host-only type: the guest is dropped,
// the packet changes nothing (not even the sync deadline), and the packets
// around it still apply on every program alike. The same packet in the
// host's own batch applies.
TEST_F(PacketSendersTest, AGuestsBatchWithAHostOnlyTypeDropsTheGuestAndChangesNothing)
{
    const uint8_t hostOnly[] = {4, 10, 12, 23, 32, 33, 36, 40, 42, 53, 54, 63, 72, 73, 78, 79, 80, 85};
    for (const uint8_t type : hostOnly) {
        const Bytes packet = Packet(type);
        Bytes batch = {4, 13, 0, 0, 0};  // MP_STATUS before it
        batch.push_back(static_cast<uint8_t>(packet.size()));
        batch.insert(batch.end(), packet.begin(), packet.end());
        applied.clear();
        ClearMessageLines();
        OpenGuestSockets();
        SyncDeadline = 0;
        RunFrameWith(AdminConn, batch);
        ASSERT_EQ(applied.size(), 1u) << int(type);
        EXPECT_EQ(applied[0].type, 13);
        EXPECT_TRUE(Shown(Rejection(type, AdminConn))) << int(type);
        EXPECT_EQ(SocketTable[AdminConn - 1].closing, 1) << int(type);
        EXPECT_EQ(SocketTable[PlainConn - 1].closing, 0) << int(type);
        EXPECT_EQ(SyncDeadline, 0u) << int(type);

        applied.clear();
        ClearMessageLines();
        RunFrameWith(HostConn, batch);
        ASSERT_EQ(applied.size(), 2u) << int(type);
        EXPECT_EQ(applied[1].type, type);
        EXPECT_EQ(MessageLineCount, 0) << int(type);
    }
}

// A guest's split time for a player of another connection, with the real
// handler, on the host and on another guest handling the forwarded batch:
// ignored by both; its split for its own player applies on both.
TEST_F(PacketSendersTest, ASplitTimeForAnotherConnectionsPlayerIsIgnoredByEveryProgram)
{
    SetGamePacketHandler(38, nullptr);
    RegisterRacePacketHandlers();
    struct Program {
        const char *name;
        int isHost;
        int ownConn;
    };
    const Program programs[] = {{"host", 1, HostConn}, {"guest", 0, PlainConn}};
    for (const Program &program : programs) {
        DeleteRaceObject();
        ResetSession(SenderCount, program.ownConn);
        IsHost = program.isHost;
        RaceObject *race = CreateRaceObject();
        race->tick = 100000;
        // Player 1 is the admin guest's, player 2 the owner guest's.
        for (uint8_t id = 1; id <= 2; ++id) {
            PlayerInfo info{};
            std::strcpy(info.name, id == 1 ? "Admin" : "Owner");
            info.kind = KindRemote;
            info.connection = static_cast<uint8_t>(id == 1 ? AdminConn : OwnerConn);
            info.playerId = id;
            PlayerSlot *slot = race->AddSlot(info);
            ASSERT_NE(slot, nullptr);
            slot->car = new CarObject;
            slot->car->isRemote = 1;
        }
        // {8, split 38, player, split number 2, 0, time}
        const Bytes batch = {8, 38, 2, 2, 0, 100, 0, 0, 0, 8, 38, 1, 2, 0, 100, 0, 0, 0};
        RunFrameWith(AdminConn, batch);
        int index = -1;
        EXPECT_EQ(race->SlotByPlayerId(1, &index)->car->timingState, 2) << program.name;
        EXPECT_EQ(race->SlotByPlayerId(2, &index)->car->timingState, 0) << program.name;
        EXPECT_EQ(MessageLineCount, 0) << program.name;
    }
}

}  // namespace
