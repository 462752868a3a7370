// ApplyPosPacket's refusals and the join-state records of a multiplayer
// replay read back.

#include <gtest/gtest.h>

#include <cstring>

#include "net/game_batch.h"
#include "net/position_packets.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"

namespace {

class ApplyPosPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession(2, 0);
        race = CreateRaceObject();
        race->tick = 200;
        GameState = 2;
        PlayerInfo own{};
        own.playerId = 1;
        own.connection = 0;
        PlayerInfo other{};
        other.playerId = 2;
        other.connection = 1;
        race->AddSlot(own)->car = new CarObject;
        PlayerSlot *slot = race->AddSlot(other);
        slot->car = new CarObject;
        slot->car->isRemote = 1;
    }
    void TearDown() override
    {
        DeleteRaceObject();
        GameState = 1;
        ResetSessionAsHost();
    }
    static std::vector<uint8_t> Packet(uint8_t id, uint8_t tag)
    {
        std::vector<uint8_t> p(68, 0);
        p[2] = id;
        p[3] = tag;
        return p;
    }
    RaceObject *race = nullptr;
};

TEST_F(ApplyPosPacketTest, OnlyANewerFrameOfARemoteCarOfItsConnectionIsStored)
{
    int index = -1;
    PlayerSlot *slot = race->SlotByPlayerId(2, &index);
    EXPECT_TRUE(ApplyPosPacket(Packet(2, 1).data(), 300, 1, "test"));
    EXPECT_EQ(slot->pendingTick, 300);
    EXPECT_EQ(slot->statePending, 1);
    EXPECT_EQ(slot->pendingState[3], 1);
    // Older or the same frame: ignored.
    EXPECT_FALSE(ApplyPosPacket(Packet(2, 2).data(), 299, 1, "test"));
    EXPECT_FALSE(ApplyPosPacket(Packet(2, 2).data(), 300, 1, "test"));
    EXPECT_EQ(slot->pendingState[3], 1);
    // From another connection than the player's.
    EXPECT_FALSE(ApplyPosPacket(Packet(2, 3).data(), 301, 0 + 2, "test"));
    // The own (local) player's car is not remote: refused.
    EXPECT_FALSE(ApplyPosPacket(Packet(1, 4).data(), 301, 0, "test"));
    // Unknown id, and before race tick 100.
    EXPECT_FALSE(ApplyPosPacket(Packet(9, 4).data(), 301, 0, "test"));
    race->tick = 99;
    EXPECT_FALSE(ApplyPosPacket(Packet(2, 5).data(), 400, 1, "test"));
    race->tick = 200;
    EXPECT_TRUE(ApplyPosPacket(Packet(2, 6).data(), 301, 1, "test"));
    EXPECT_EQ(slot->pendingState[3], 6);
}

TEST_F(ApplyPosPacketTest, AGuestNeverTakesRecordsOfItsOwnConnection)
{
    OwnConnIndex = 1;
    EXPECT_FALSE(ApplyPosPacket(Packet(2, 1).data(), 300, 0, "test"));
    OwnConnIndex = 0;
}

TEST(JoinRecords, ConnectionsBeyondTheTableAndBadLengthsAreCorrupted)
{
    ResetSession(0, 0);
    uint8_t record[60] = {7, 5, 1, 0};
    std::memcpy(record + 4, "Guest", 6);
    for (int i = 0; i < ConnTableSize; ++i) {
        record[1] = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(ReadJoinRecord(record, 60), 0);
    }
    EXPECT_EQ(ConnCount, ConnTableSize);
    EXPECT_STREQ(ConnTable[3].name, "Guest");
    EXPECT_EQ(ConnTable[3].ucid, 4);
    EXPECT_EQ(ReadJoinRecord(record, 60), 1);
    EXPECT_EQ(ConnCount, ConnTableSize);
    ResetSession(0, 0);
    EXPECT_EQ(ReadJoinRecord(record, 3), 1);
    EXPECT_EQ(ReadJoinRecord(record, 30), 1);
    // A type the network layer adds later is passed over.
    const uint8_t later[8] = {60, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ReadJoinRecord(later, 8), 0);
    ResetSessionAsHost();
}

// Damage and race-state records wait in the slots (by player id, and eight
// slots from the record's first) until the cars exist; a joined car then
// takes them. Wrong lengths (and overfull layout blocks) are corrupted.
TEST(JoinRecords, DamageAndRaceStatesWaitInTheSlotsForTheirCars)
{
    RaceObject *race = CreateRaceObject();
    for (uint8_t id = 1; id <= 10; ++id) {
        PlayerInfo info{};
        info.playerId = id;
        race->AddSlot(info);
    }
    uint8_t damage[68] = {58, 10, 0, 0, 7, 33, 1, 2};
    EXPECT_EQ(ReadJoinRecord(damage, 67), 1);
    EXPECT_EQ(ReadJoinRecord(damage, 68), 0);
    EXPECT_EQ(race->slots[9].joinDamageFlag, 1);
    EXPECT_EQ(race->slots[9].joinDamage[0][1], 33);
    uint8_t resync[132] = {59, 8, 0, 0};
    resync[4 + 1] = 2;         // slot 8: penalty 2
    resync[4 + 16 + 4] = 6;    // slot 9: 6 laps
    resync[4 + 16 + 5] = 1;    //   and 256 more
    EXPECT_EQ(ReadJoinRecord(resync, 131), 1);
    EXPECT_EQ(ReadJoinRecord(resync, 132), 0);
    EXPECT_EQ(race->slots[8].joinExtra[1], 2);
    EXPECT_EQ(race->slots[7].joinExtra[1], 0);

    PlayerSlot &slot = race->slots[9];
    slot.car = new CarObject;
    slot.car->lineTimes[0] = 99;
    ApplyJoinRecords(slot, 1234);
    EXPECT_EQ(slot.car->stepCount, 1234u);
    EXPECT_EQ(slot.car->lineTimes[0], 0);
    EXPECT_EQ(slot.car->confirmedLaps, 262);
    DeleteRaceObject();
    // A layout block of a wrong size or with more than 16 records.
    uint8_t layout[132] = {46, 17, 1};
    EXPECT_EQ(ReadJoinRecord(layout, 132), 1);
    layout[1] = 0;
    EXPECT_EQ(ReadJoinRecord(layout, 131), 1);
}

}  // namespace
