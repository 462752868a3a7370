// The start of an online race of two computer drivers, hosted with a second
// connection whose batches are stored into its ring each frame, while the
// clock sync moves this program's clock (the guest's correction of its start
// time by the average of its early batches) in the countdown or at the green:
// the race ticks of that frame jump ahead or stand, and every computer driver
// still leaves the grid at the green.

#include "tests/tools/ai_race_fixture.h"

#include <cmath>
#include <string>

#include "race/session_frame.h"

namespace {

class OnlineStartClockTest : public AiRaceFixture {
protected:
    void TearDown() override
    {
        AiRaceFixture::TearDown();
        OnlineFlag = 0;
    }

    // The guest's entries up to the coming frame, empty.
    static void StoreGuestBatch()
    {
        Conn &guest = ConnTable[1];
        while (static_cast<int32_t>(guest.framesStored - SessionFrameCount) <= 0) {
            guest.StoreBatch(nullptr, 0, 1);
        }
    }

    static void RunOnline(int passes)
    {
        for (int i = 0; i < passes && GameSessionPtr != nullptr; ++i) {
            StoreGuestBatch();
            Run(1);
        }
    }

    // Two computer drivers on this program, online with a guest; the race
    // entered and its clock at the session's frame.
    static void StartOnlineRace()
    {
        FrameRandom = 4321;
        MakeAiRace({0, 1}, 4, 1);
        ResetSession(2, 0);
        ConnTable[1].ucid = 1;
        OnlineFlag = 1;
        StoreGuestBatch();
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime + SessionFrameCount * 10;
    }
};

struct Moved {
    int greenTick = -1;
    float metres[2] = {0.0f, 0.0f};
    uint32_t modes[2] = {0, 0};
};

// The race run to 600 ticks past its green; `move` (ms, + moves the start
// time later: the ticks stand) applied once when the race tick first reaches
// `at` (a tick, or -1 for none).
Moved RunStart(int at, int move, void (*runOnline)(int))
{
    Moved out;
    RaceObject &race = *RaceObjectPtr;
    int32_t start[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        start[i][0] = race.slots[i].car->position.x;
        start[i][1] = race.slots[i].car->position.y;
    }
    bool moved = false;
    for (int pass = 0; pass < 6000 && GameSessionPtr != nullptr; ++pass) {
        runOnline(1);
        if (!moved && at >= 0 && static_cast<int>(race.tick) >= at) {
            InitTime = static_cast<uint32_t>(static_cast<int64_t>(InitTime) + move);
            moved = true;
        }
        if (out.greenTick < 0 && CurrentWorld->startLightState == StartLightsGreen) {
            out.greenTick = static_cast<int>(race.tick);
        }
        if (out.greenTick >= 0 && static_cast<int>(race.tick) >= out.greenTick + 600) {
            break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const CarObject *car = race.slots[i].car;
        const double dx = (static_cast<double>(car->position.x) - start[i][0]) / 65536.0;
        const double dy = (static_cast<double>(car->position.y) - start[i][1]) / 65536.0;
        out.metres[i] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        out.modes[i] = race.slots[i].ai != nullptr ? race.slots[i].ai->mode : 0;
    }
    return out;
}

}  // namespace

TEST_F(OnlineStartClockTest, EveryComputerDriverLeavesTheGridWhenTheClockIsCorrectedAroundTheGreen)
{
    StartOnlineRace();
    ASSERT_NE(GameSessionPtr, nullptr);
    const Moved plain = RunStart(-1, 0, RunOnline);
    LeaveRace();
    OnlineFlag = 0;
    ASSERT_GT(plain.greenTick, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(plain.metres[i], 50.0f) << "car " << i << " without a correction";
    }
    const int green = plain.greenTick;
    struct Case {
        int at;    // race tick of the correction
        int move;  // ms added to the start time
    };
    // Early batches from the host (the start time earlier: ticks jump ahead)
    // and early batches to it (later: the ticks stand), seven seconds before
    // the green, on the ticks around it and just after it.
    std::vector<Case> cases;
    for (const int move : {-37, -120, 37}) {
        for (const int at : {green - 700, green - 1, green, green + 1}) {
            cases.push_back({at, move});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start time moved by " << c.move << " ms at tick " << c.at
                                        << " (green at " << green << ")");
        StartOnlineRace();
        ASSERT_NE(GameSessionPtr, nullptr);
        const Moved run = RunStart(c.at, c.move, RunOnline);
        LeaveRace();
        OnlineFlag = 0;
        EXPECT_GE(run.greenTick, 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GT(run.metres[i], 50.0f) << "car " << i << " left on the grid, its driver's mode " << run.modes[i];
        }
    }
}
