// The state checksum block of a known race, recorded: it guards the layout
// and order of every group across compilers and builds. A change to what a
// group folds, or to the generated cars, the default site, the surface
// table or the tyre curves changes it: re-record it only on purpose (the
// failure prints the block as it now is).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "net/state_checksum.h"
#include "tests/tools/ai_race_fixture.h"

namespace {

class StateChecksumGoldenTest : public AiRaceFixture {};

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
    GameSession *session = EnterSession(nullptr, SessionNormal, 0);
    ASSERT_EQ(GameSessionPtr, session);
    RaceObject &race = *RaceObjectPtr;
    GameClock = InitTime;
    for (int pass = 0; pass < 2000 && race.tick < 500 && GameSessionPtr != nullptr; ++pass) {
        Run(1);
    }
    ASSERT_EQ(race.tick, 500u);
    ASSERT_EQ(GameState, 2);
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
