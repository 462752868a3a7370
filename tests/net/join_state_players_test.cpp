// The players of the join state: what the host sends a joiner of each
// player slot and what the joiner makes of it. The joiner's slots have to
// fold into the state check's player groups (PLY, COL, SET: name, ids, car
// name, colours, set-up) exactly as the host's, or the joiner is dropped at
// its first check ("JOOS - PLY COL SET").
//
// Both ends run in this process one after the other: the host's race object
// takes its players and their car records through the game packet handler
// as a running host does, sends the players' step of the join state to a
// joiner's socket (captured), and a new race object on the guest's side
// takes the captured records through the joiner's shared reading.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/race_setup_packets.h"
#include "net/state_checksum.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/player_record.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "vehicle/car_object.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int JoinerSocket = 1;
constexpr int HostConnection = 0;
constexpr int JoinerConnection = 1;

// What a player slot holds when the joiner comes.
enum class SlotHolds {
    NoRecord,       // joined, its car record not yet arrived
    Record,         // its car record arrived
    ClearedRecord,  // its car record cleared but the car's name (game packet 86)
};

struct SlotCase {
    const char *label;
    SlotHolds held;
    int gameState;
    bool withCar;               // the slot's car exists (a bare car object)
    std::vector<uint8_t> sent;  // the record types the joiner is sent for the slot
};

std::vector<Bytes> PlayersSent;

class JoinStatePlayersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHost = IsHost;
        savedGameState = GameState;
        savedMprLinks = MprLinks;
        savedOwnConnection = RaceLinks.ownConnection;
        savedPrint = RaceLinks.printMessage;
        savedCarInfo = GetGamePacketHandler(MP_CAR_INFO);
        RegisterRaceSetupPackets();
        PlayersSent.clear();
        MprLinks.sendToSocket = [](int socket, const uint8_t *bytes, int n, int) {
            EXPECT_EQ(socket, JoinerSocket);
            PlayersSent.emplace_back(bytes, bytes + n);
        };
        RaceLinks.printMessage = [](const char *, int) {};
        ResetSession(0, 0);
    }
    void TearDown() override
    {
        DeleteRaceObject();
        ResetJoinSendStep();
        SetGamePacketHandler(MP_CAR_INFO, savedCarInfo);
        RaceLinks.ownConnection = savedOwnConnection;
        RaceLinks.printMessage = savedPrint;
        MprLinks = savedMprLinks;
        GameState = savedGameState;
        IsHost = savedHost;
        ResetSession(0, 0);
    }

    // The host's own driver as its join made it (player id 1 of the host's
    // connection), holding what the case says.
    static void MakeHostRace(const SlotCase &c)
    {
        IsHost = 1;
        GameState = c.gameState;
        RaceLinks.ownConnection = [] { return HostConnection; };
        RaceObject *race = CreateRaceObject();
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", "Host Driver");
        info.kind = KindLocal;
        info.playerId = 1;
        info.connection = HostConnection;
        info.flags = 1608;
        info.figure = 32;
        PlayerSlot *slot = race->AddSlot(info);
        ASSERT_NE(slot, nullptr);
        if (c.held != SlotHolds::NoRecord) {
            const Bytes packet = CarInfoPacket(*slot);
            HandleGamePacket(HostConnection, packet.data(), static_cast<int>(packet.size()));
            ASSERT_STREQ(slot->carName, "Zento Hatch") << "the host's slot took its record";
        }
        if (c.held == SlotHolds::ClearedRecord) {
            slot->ClearCarRecord();
        }
        if (c.withCar) {
            slot->car = new CarObject;
        }
    }

    // The car-info packet the slot's program sends of its driver: a car
    // name, colours and a set-up of its own, enciphered for the slot.
    static Bytes CarInfoPacket(const PlayerSlot &slot)
    {
        PlayerSlot scratch;
        std::memset(static_cast<void *>(&scratch), 0, sizeof(scratch));
        scratch.info = slot.info;
        std::snprintf(scratch.carName, sizeof(scratch.carName), "%s", "Zento Hatch");
        scratch.skinTime = 0x01020304;
        uint8_t *colours = reinterpret_cast<uint8_t *>(&scratch.colours);
        for (size_t i = 0; i < sizeof(scratch.colours); ++i) {
            colours[i] = static_cast<uint8_t>('A' + i % 26);
        }
        uint8_t *setup = reinterpret_cast<uint8_t *>(&scratch.setup);
        for (size_t i = 0; i < sizeof(scratch.setup); ++i) {
            setup[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        Bytes packet(CarInfoPacketSize, 0);
        packet[0] = CarInfoPacketType;
        packet[1] = slot.info.playerId;
        PackCarRecord(scratch, packet.data() + CarInfoRecordOffset);
        const uint32_t word = 0x5a5a1234;
        std::memcpy(packet.data() + 4, &word, sizeof(word));
        EncipherPlayerRecord(&slot, packet.data());
        return packet;
    }

    // The players' step of the join state, one block a request, as the
    // host serves its joiner.
    static void SendPlayersStep()
    {
        ResetJoinSendStep();
        SetJoinSendStep();
        while (JoinSendStep() == JoinStepPlayers) {
            SendJoinStateStep(JoinerSocket);
            SetJoinSendStep();
        }
    }

    static void PlayerGroups(uint32_t groups[3])
    {
        uint32_t registers[StateChecksumGroupCount];
        ComputeStateChecksumRegisters(registers);
        groups[0] = registers[SyncGroupPly];
        groups[1] = registers[SyncGroupCol];
        groups[2] = registers[SyncGroupSet];
    }

    // The joiner: a new race object taking the records as its intake does.
    static void TakeOnJoiner(const std::vector<Bytes> &records)
    {
        DeleteRaceObject();
        IsHost = 0;
        RaceLinks.ownConnection = [] { return JoinerConnection; };
        CreateRaceObject();
        for (const Bytes &record : records) {
            EXPECT_EQ(ReadJoinRecord(record.data(), static_cast<int>(record.size())), 0) << int(record[0]);
        }
    }

    int savedHost = 0;
    int savedGameState = 0;
    MprLinkServices savedMprLinks{};
    int (*savedOwnConnection)() = nullptr;
    void (*savedPrint)(const char *, int) = nullptr;
    GamePacketHandler savedCarInfo = nullptr;
};

// The joiner is sent each slot's player record, and its car info whenever
// the slot holds one that the joiner can take as the host took it: a car on
// the track, or, on the race setup screen (no cars there), the record the
// slot was sent. A slot whose car is gone in a race is sent no car info: it
// would put a car on the joiner's track alone. Outside a race, the joiner's
// slot then folds into the player groups as the host's does.
TEST_F(JoinStatePlayersTest, AJoinerHoldsEveryPlayersRecordAsTheHostDoes)
{
    const SlotCase cases[] = {
        {"setup screen: record, no car", SlotHolds::Record, 1, false, {MP_NEW_PLAYER, MP_CAR_INFO}},
        {"setup screen: no record yet", SlotHolds::NoRecord, 1, false, {MP_NEW_PLAYER}},
        {"setup screen: record cleared but the car's name", SlotHolds::ClearedRecord, 1, false,
         {MP_NEW_PLAYER, MP_CAR_INFO}},
        {"racing: record and car", SlotHolds::Record, 2, true, {MP_NEW_PLAYER, MP_CAR_INFO, MP_WEAR}},
        {"racing: record, car gone", SlotHolds::Record, 2, false, {MP_NEW_PLAYER}},
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.label);
        PlayersSent.clear();
        MakeHostRace(c);
        SendPlayersStep();
        std::vector<uint8_t> types;
        for (const Bytes &record : PlayersSent) {
            types.push_back(record[0]);
        }
        EXPECT_EQ(types, c.sent);
        if (c.gameState == 1) {
            uint32_t host[3];
            PlayerGroups(host);
            TakeOnJoiner(PlayersSent);
            uint32_t joiner[3];
            PlayerGroups(joiner);
            EXPECT_EQ(joiner[0], host[0]) << "PLY";
            EXPECT_EQ(joiner[1], host[1]) << "COL";
            EXPECT_EQ(joiner[2], host[2]) << "SET";
        }
        DeleteRaceObject();
    }
}

}  // namespace

namespace {

// The connection ids InSim was told of, one per player reported.
std::vector<int> ReportedPlayerConnections;

// A joiner holds the players before the connections: InSim hears of a
// player of the state (IS_NPL, with its connection's id) only once the
// session record has come, when the connection is in the table, and then
// once for each player whose car record came.
TEST_F(JoinStatePlayersTest, AJoinersPlayersAreReportedOnceTheirConnectionsAreKnown)
{
    const SlotCase withRecord = {"setup screen: record, no car", SlotHolds::Record, 1, false, {}};
    MakeHostRace(withRecord);
    SendPlayersStep();
    ASSERT_EQ(PlayersSent.size(), 2u);
    // The driver is another guest's: connection 2 of the table, UCID 5 (the
    // joiner is connection 1).
    constexpr uint8_t GuestUcid = 5;
    PlayersSent[0][4 + 32] = 2;

    const auto saved = RaceLinks.inSimNewPlayer;
    ReportedPlayerConnections.clear();
    RaceLinks.inSimNewPlayer = [](uint8_t playerId) {
        const PlayerSlot *slot = RaceObjectPtr != nullptr ? RaceObjectPtr->SlotByPlayerId(playerId, nullptr) : nullptr;
        ASSERT_NE(slot, nullptr);
        const int c = slot->info.connection;
        ReportedPlayerConnections.push_back(c < ConnCount ? ConnTable[c].ucid : -1);
    };
    TakeOnJoiner(PlayersSent);
    EXPECT_TRUE(ReportedPlayerConnections.empty()) << "no connection is known yet";

    std::vector<Bytes> rest;
    for (const uint8_t ucid : {uint8_t{0}, uint8_t{3}, GuestUcid}) {
        Bytes conn(60, 0);
        conn[0] = 7;
        conn[1] = ucid;
        rest.push_back(conn);
    }
    Bytes session(72, 0);
    session[0] = 19;
    rest.push_back(session);
    for (const Bytes &record : rest) {
        EXPECT_EQ(ReadJoinRecord(record.data(), static_cast<int>(record.size())), 0);
    }
    EXPECT_EQ(ReportedPlayerConnections, std::vector<int>{GuestUcid});
    RaceLinks.inSimNewPlayer = saved;
    DeleteRaceObject();
}

}  // namespace
