// The state checksum block of a known race, recorded: it guards the layout
// and order of every group across compilers and builds. A change to what a
// group folds, or to the generated cars, the default site, the surface
// table or the tyre curves changes it: re-record it only on purpose (the
// failure prints the block as it now is).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/state_checksum.h"
#include "tests/tools/ai_race_fixture.h"

namespace {

class StateChecksumGoldenTest : public AiRaceFixture {
protected:
    // Enters the session of the race made and runs it to `tick`, racing.
    void RunRaceTo(uint32_t tick)
    {
        GameSession *session = EnterSession(nullptr, SessionNormal, 0);
        ASSERT_EQ(GameSessionPtr, session);
        RaceObject &race = *RaceObjectPtr;
        GameClock = InitTime;
        for (uint32_t pass = 0; pass < 2 * tick + 1000 && race.tick < tick && GameSessionPtr != nullptr; ++pass) {
            Run(1);
        }
        ASSERT_EQ(race.tick, tick);
        ASSERT_EQ(GameState, 2);
    }
};

std::string BlockText(const uint8_t *block)
{
    std::string text;
    char part[8];
    for (int i = 0; i < SyncCheckPacketSize; ++i) {
        std::snprintf(part, sizeof(part), "0x%02x,", block[i]);
        text += part;
    }
    return text;
}

}  // namespace

// The default site, two computer drivers' cars standing on their grid places
// at race tick 500, the request's seed 0x12341234.
TEST_F(StateChecksumGoldenTest, TwoCarsOnTheDefaultSiteAtTick500GiveTheRecordedBlock)
{
    FrameRandom = 1234;
    MakeAiRace({0, 1}, 4, 3);
    ASSERT_NO_FATAL_FAILURE(RunRaceTo(500));
    RaceObject &race = *RaceObjectPtr;
    ASSERT_NE(race.slots[0].car, nullptr);
    ASSERT_NE(race.slots[1].car, nullptr);
    SendStateChecksum(0x12341234u);
    // Re-recorded when RES took the race-state record's time word in place
    // of the cars' lap-line times (byte 15 and the chain changed).
    const uint8_t recorded[SyncCheckPacketSize] = {
        0x2f, 0x09, 0x66, 0x01, 0x00, 0x00, 0x7e, 0xba, 0x9d, 0xd4,
        0x00, 0x00, 0x73, 0xf2, 0xb3, 0x21, 0xdb, 0xcc, 0x15, 0x12,
    };
    EXPECT_EQ(BlockText(StateChecksumBlock), BlockText(recorded));
}

// Twenty computer drivers on the default site, slowest first on the grid, at
// race tick 4000: the field has left the grid and the fast cars are working
// their way past the slow ones, so the block folds the wheels' and hulls'
// contacts with the track's solids and the drivers' traffic decisions of
// every tick before it. The request's seed 0x56785678.
TEST_F(StateChecksumGoldenTest, TwentyCarsInTrafficAtTick4000GiveTheRecordedBlock)
{
    SelectConfig(world, 1, 0);
    TrackConfig = 1;
    std::vector<int> slowestFirst;
    for (const auto &p : PaceOrder()) {
        slowestFirst.insert(slowestFirst.begin(), p.second);
    }
    ASSERT_EQ(slowestFirst.size(), 20u);
    HostRuleFlags |= 128;
    FrameRandom = 5678;
    MakeAiRace(slowestFirst, 4, 3);
    ASSERT_NO_FATAL_FAILURE(RunRaceTo(4000));
    RaceObject &race = *RaceObjectPtr;
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(race.slots[i].car, nullptr) << i;
    }
    SendStateChecksum(0x56785678u);
    const uint8_t recorded[SyncCheckPacketSize] = {
        0x2f, 0x26, 0x8f, 0x01, 0x00, 0x00, 0x3d, 0x41, 0x2d, 0xd3,
        0x00, 0x00, 0x9a, 0x31, 0xae, 0x83, 0xcb, 0x00, 0xe5, 0x2b,
    };
    EXPECT_EQ(BlockText(StateChecksumBlock), BlockText(recorded));
}
