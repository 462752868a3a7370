// A program of an online race whose frame took seconds (starved by the
// machine): the next frame runs the race ticks of that time in one loop. A
// remote car it views is simulated in full, twenty sub-steps a tick; while
// the race runs more than 128 ticks behind the clock it takes the light step
// instead, so that the loop costs less than the time it makes up, and in full
// again once the race is back within 128 ticks.

#include "tests/tools/ai_race_fixture.h"

#include <array>
#include <cstring>

#include "net/position_packets.h"
#include "race/position_packets.h"
#include "race/session_frame.h"

namespace {

class OnlineCatchUpTest : public AiRaceFixture {
protected:
    void TearDown() override
    {
        AiRaceFixture::TearDown();
        OnlineFlag = 0;
    }

    // The guest's entries up to the frame `frame`: its batches all came.
    static void StoreGuestBatch(uint32_t frame)
    {
        Conn &guest = ConnTable[1];
        while (static_cast<int32_t>(guest.framesStored - frame) <= 0) {
            guest.StoreBatch(nullptr, 0, 1);
        }
    }

    // One main-loop pass `ms` after the last.
    static void Pass(uint32_t ms)
    {
        GameClock += ms;
        StoreGuestBatch((GameClock - InitTime) / 10);
        SessionFrame(*GameSessionPtr);
    }
};

}  // namespace

TEST_F(OnlineCatchUpTest, AViewedRemoteCarTakesTheLightStepWhileTheRaceIsMoreThan128TicksBehind)
{
    // Two computer drivers here and the guest's car, remote, viewed.
    FrameRandom = 4321;
    MakeAiRace({0, 1}, 4, 1);
    ResetSession(2, 0);
    AddRemoteGuestCar();
    OnlineFlag = 1;
    StoreGuestBatch(SessionFrameCount);
    ASSERT_NE(EnterSession(nullptr, SessionNormal, 0), nullptr);
    GameClock = InitTime + SessionFrameCount * 10;
    RaceObject &race = *RaceObjectPtr;
    CarObject *remote = race.slots[2].car;
    ASSERT_NE(remote, nullptr);
    ASSERT_EQ(remote->isRemote, 1);
    const CarObject *source = race.slots[1].car;

    // The race under way, the remote car viewed.
    for (int pass = 0; pass < 6000 && race.tick < 2000; ++pass) {
        Pass(10);
    }
    ASSERT_GE(race.tick, 2000u);
    GameSessionPtr->freeView = 0;
    GameSessionPtr->viewedCar = remote;

    // The guest's record: the second computer car's last one as its own,
    // for the race tick `tick`.
    const auto deliver = [&](uint32_t tick) {
        std::array<uint8_t, PositionRecordSize> record{};
        std::memcpy(record.data(), &source->lastRemoteRecord, record.size());
        record[2] = 3;
        return ApplyPosPacket(record.data(), static_cast<int>(tick), 1, "guest");
    };
    // In step with the clock: the viewed car is simulated in full.
    ASSERT_TRUE(deliver(race.tick + 1));
    Pass(10);
    Pass(10);
    EXPECT_EQ(remote->singleStep, 0) << "in step";
    EXPECT_EQ(remote->remotePhase, 0);

    // A pass 3 s after the last: 300 ticks to run in this frame. The record
    // of the frame's 50th tick comes while the race is 250 ticks behind.
    const uint32_t before = race.tick;
    ASSERT_TRUE(deliver(before + 50));
    Pass(3000);
    ASSERT_GE(race.tick, before + 300);
    EXPECT_EQ(remote->singleStep, 1) << "a record applied 250 ticks behind the clock";
    EXPECT_EQ(remote->active, 0);

    // The same frame's record 100 ticks from its end: within 128, in full.
    const uint32_t again = race.tick;
    ASSERT_TRUE(deliver(again + 200));
    Pass(3000);
    EXPECT_EQ(remote->singleStep, 0) << "a record applied 100 ticks behind the clock";
    EXPECT_EQ(remote->active, 1);
}
