/*
 * Tests of the CarObject logic for stop detection, jump-start penalties, timing lines, finishing,
 * best laps and lap recording. The car reaches its surroundings through two global tables of
 * callbacks, VehicleRaceHooks and RaceServices, and through a world query double. InstallFakes
 * points both tables at one global FakeRace, whose fields serve as the answers given to the car
 * and as the log of what the car asked for. A test sets the fake, the world and the car's fields,
 * calls a car method, then checks the car and the log. The fixture installs the fakes before a
 * test and clears the globals afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/file_handover.h"
#include "core/shell_globals.h"
#include "world_query_double.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/race_hooks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fake race session, network, audio and shell behind the services.
struct FakeRace {
    CarObject *cars[3] = {};
    // SlotHandle passes the addresses of these ints off as PlayerSlot pointers, and playerId reads
    // the id back through them. The fixture's car sits in slot 1, so its id is 8, the second byte
    // of the packets expected below.
    int slotIds[3] = {7, 8, 9};
    uint32_t tick = 0;
    int hotLap = 0;
    int timedOrLapped = 1;
    // With this offset StartRaceTiming puts the race start at tick 500.
    int startOffset = 5;
    int laps = 10;
    int distanceDone = 0;
    int anyResult = 0;
    int qualifying = 0;
    int qualifyingOver = 0;
    int lesson = 0;
    // The value 1 marks a lap that may become the best lap; the hot-lap tests use 2 for one that
    // may not.
    uint32_t validity = 1;
    int hasBest = 0;
    RaceBestLap best = {};
    // The answer of startCarDataRecording: nonzero lets the recording run, 0 refuses it.
    int startAnswer = 1;

    std::vector<Bytes> packets;
    int flushes = 0;
    std::vector<int> sounds;
    std::vector<int> exitCodes;
    std::vector<uint32_t> nextValidity;
    int nextHotLaps = 0;
    int jumpStartFlags = 0;
    int aiDecisions = 0;
    int aiTargets = 0;
    int recordingStarts = 0;
    int recordingFinishes = 0;
    char startedName[32] = {};
};
FakeRace fake;

// The result is only a token to compare or to hand back to playerId. No PlayerSlot lives at that
// address, so reading a member through it would be wrong.
PlayerSlot *SlotHandle(int slot) {
    return reinterpret_cast<PlayerSlot *>(&fake.slotIds[slot]);
}

// Resets the whole fake, the car slots included. A test that calls this again in a loop has to put
// its car back into fake.cars, or FindCarSlot finds no slot and no packet is sent. The world
// double and the car keep their state.
void InstallFakes() {
    fake = FakeRace();
    VehicleRaceHooks = {};
    VehicleRaceHooks.slotCount = [] { return 3; };
    // Gives null for an empty slot as well as for an index out of range.
    VehicleRaceHooks.slotCar = [](int slot) { return slot >= 0 && slot < 3 ? fake.cars[slot] : nullptr; };
    VehicleRaceHooks.raceTick = [] { return fake.tick; };
    VehicleRaceHooks.hotLapMode = [] { return fake.hotLap; };

    RaceServices = {};
    RaceServices.slotRecord = [](int slot) { return SlotHandle(slot); };
    RaceServices.playerId = [](const PlayerSlot *slot) {
        return static_cast<uint8_t>(*reinterpret_cast<const int *>(slot));
    };
    RaceServices.aiDecidePitStop = [](PlayerSlot *, int) { fake.aiDecisions++; };
    RaceServices.aiTargetPitBox = [](PlayerSlot *) { fake.aiTargets++; };
    RaceServices.isTimedOrLappedRace = [] { return fake.timedOrLapped; };
    RaceServices.raceStartOffset = [] { return fake.startOffset; };
    RaceServices.lapsToRace = [] { return fake.laps; };
    RaceServices.isRaceDistanceDone = [](int, uint32_t, CarObject *) { return fake.distanceDone; };
    RaceServices.anyResultRecorded = [] { return fake.anyResult; };
    RaceServices.isQualifying = [] { return fake.qualifying; };
    RaceServices.isQualifyingOver = [] { return fake.qualifyingOver; };
    RaceServices.startNextHotLap = [] { fake.nextHotLaps++; };
    RaceServices.hotLapValidity = [] { return fake.validity; };
    RaceServices.setNextHotLapValidity = [](uint32_t v) { fake.nextValidity.push_back(v); };
    RaceServices.getBestLap = [](RaceBestLap *best) {
        *best = fake.best;
        return fake.hasBest;
    };
    RaceServices.setBestLap = [](const RaceBestLap &best) {
        fake.best = best;
        fake.hasBest = 1;
    };
    RaceServices.setJumpStartFlag = [] { fake.jumpStartFlags++; };
    RaceServices.lessonActive = [] { return fake.lesson; };
    // Copies the bytes, so the later checks don't depend on how long the caller's buffer lives.
    RaceServices.queueGamePacket = [](const uint8_t *bytes, int length) {
        fake.packets.emplace_back(bytes, bytes + length);
    };
    RaceServices.flushGameBatch = [](int) { fake.flushes++; };
    RaceServices.playInterfaceSound = [](int sound) { fake.sounds.push_back(sound); };
    // Unlike a real exit this returns, so the car code runs on and the test can look at the state
    // it leaves.
    RaceServices.exitProgram = [](int code) { fake.exitCodes.push_back(code); };
    RaceServices.startCarDataRecording = [](CarObject *car) {
        fake.recordingStarts++;
        // Copies a fixed 32 bytes, so rafName must be at least that large.
        std::memcpy(fake.startedName, car->rafName, sizeof(fake.startedName));
        return fake.startAnswer;
    };
    RaceServices.finishCarDataRecording = [](CarObject *) { fake.recordingFinishes++; };
}

struct CarTimingTest : ::testing::Test {
    WorldQueryDouble world;
    CarObject car;

    void SetUp() override {
        InstallFakes();
        fake.cars[1] = &car;
    }
    // These globals outlive the fixture. A start mode or file name left behind by the hot-lap
    // check would otherwise reach the next test.
    void TearDown() override {
        RaceServices = {};
        VehicleRaceHooks = {};
        StartMode = StartModeNormal;
        PendingFileName[0] = '\0';
    }

    // A car past the warm-up of the stop test, in the given state.
    void ReadyToStop(uint8_t isStopped, float atSpeed) {
        // CheckStopped only counts during its first 100 calls, so 100 is the lowest count at which
        // it acts on the speed.
        car.stopCheckCount = 100;
        car.stopped = isStopped;
        car.speed = atSpeed;
    }
    // Stands the car still, then moves it off: the result of the move.
    int MoveOff() {
        // A speed of 5.0 is well over the 1.0 at which a standing car counts as moving.
        ReadyToStop(1, 5.0f);
        return car.CheckStopped();
    }

    // Crosses the lines in order at the given ticks.
    void Cross(std::initializer_list<std::pair<int, uint32_t>> crossings) {
        for (const auto &[line, tick] : crossings) {
            // The car takes the time of a crossing from stepCount, so the tick must be set before
            // the call.
            car.stepCount = tick;
            car.CrossTimingLine(line);
        }
    }
    // A car whose timing started at tick 500 on a layout of lines 1..4.
    void StartTimedLap() {
        world.checkpointCount = 4;
        fake.tick = 500;
        fake.startOffset = 5;
        car.StartRaceTiming();
    }
};

// Lowest byte first, as the packets carry their times: 1200 is 0x04B0 and becomes B0 04 00 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Stop detection ---

TEST_F(CarTimingTest, FirstHundredStopTestsOnlyCount) {
    car.stopCheckCount = 0;
    car.stopped = 0;
    car.speed = 0.0f;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(car.CheckStopped(), 0) << i;
    EXPECT_EQ(car.stopped, 0);
    EXPECT_EQ(car.stopCheckCount, 100);
    // The 101st call is the first to act: the speed has been 0 all along, yet the state changes
    // only here.
    EXPECT_EQ(car.CheckStopped(), 1);
    EXPECT_EQ(car.stopped, 1);
}

// The two thresholds differ, so a car creeping between them doesn't flicker between states. A
// standing car moves off at 1.0 or more, a moving car stops below 0.6, and anything between keeps
// the state. nextafter gives the closest float below each limit, which pins down which side the
// limit itself belongs to.
TEST_F(CarTimingTest, StopThresholdsHoldAtTheirExactValues) {
    struct Case {
        uint8_t stopped;
        float speed;
        int changed;
    } cases[] = {
        {1, 1.0f, 1},
        {1, std::nextafter(1.0f, 0.0f), 0},
        {0, 0.6f, 0},
        {0, std::nextafter(0.6f, 0.0f), 1},
    };
    for (const Case &c : cases) {
        ReadyToStop(c.stopped, c.speed);
        EXPECT_EQ(car.CheckStopped(), c.changed) << int(c.stopped) << " " << c.speed;
        EXPECT_EQ(car.stopped, c.changed ? !c.stopped : c.stopped);
    }
    EXPECT_TRUE(fake.packets.empty());   // lights idle: no penalty
}

TEST_F(CarTimingTest, ComingToAStopNotesTicksAndActivity) {
    car.inputs[1] = 100;
    car.stepCount = 1234;
    car.standstillCount = 9;
    for (int pitWork : {0, 5}) {
        // Cleared on each pass, so the pass with pit work under way can show that stopTick is left
        // alone. Without pit work it takes the current step, 1234.
        car.stopTick = 0;
        car.pitWorkStep = static_cast<uint8_t>(pitWork);
        ReadyToStop(0, 0.0f);
        ASSERT_EQ(car.CheckStopped(), 1);
        EXPECT_EQ(car.lastInputTick, 1234u);
        EXPECT_EQ(car.stopTick, pitWork == 0 ? 1234u : 0u);
        EXPECT_EQ(car.standstillCount, 0);
        EXPECT_EQ(car.lastInputActivity, car.InputActivity());
    }
}

// The kind depends on race length, speed limit zones and lights. With more than three laps and
// zones present, lights 0 give kind 3 and lights 1 to 3 give kind 1. With three laps or fewer, or
// no zones, the same lights give 6 and 5. Lights at 4, or a race neither timed nor lapped, give no
// penalty.
TEST_F(CarTimingTest, JumpStartKinds) {
    struct Case {
        int laps;
        bool zones;
        int lights;
        int timed;
        int kind;   // 0: no penalty
    } cases[] = {
        {10, true, 0, 1, 3},  {10, true, 1, 1, 1}, {3, true, 0, 1, 6},  {3, true, 2, 1, 5},
        {4, true, 3, 1, 1},   {10, false, 0, 1, 6}, {10, false, 3, 1, 5}, {10, true, 4, 1, 0},
        {10, true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        InstallFakes();
        fake.cars[1] = &car;
        fake.laps = c.laps;
        fake.timedOrLapped = c.timed;
        world.speedLimitZones = c.zones;
        world.startLightState = c.lights;
        // penaltySent is the latch that limits a car to one penalty, so it must be cleared or the
        // later cases would send nothing.
        car.penaltySent = 0;
        car.penaltyRequest = 0;
        SCOPED_TRACE(testing::Message() << c.laps << " laps, zones " << c.zones << ", lights " << c.lights);

        EXPECT_EQ(MoveOff(), 1);
        EXPECT_EQ(car.stopped, 0);
        if (c.kind == 0) {
            EXPECT_TRUE(fake.packets.empty());
            EXPECT_EQ(car.penaltySent, 0);
            continue;
        }
        ASSERT_EQ(fake.packets.size(), 1u);
        // The third byte carries the same kind that is kept in penaltyRequest.
        EXPECT_EQ(fake.packets[0], (Bytes{66, 8, uint8_t(c.kind), 3}));
        EXPECT_EQ(fake.flushes, 1);
        EXPECT_EQ(car.penaltyRequest, c.kind);
        EXPECT_EQ(car.penaltySent, 1);
        EXPECT_EQ(fake.jumpStartFlags, 1);

        // A second jump start in the same race sends nothing.
        EXPECT_EQ(MoveOff(), 1);
        EXPECT_EQ(fake.packets.size(), 1u);
    }
}

// With a start of its own, a car is early while the lights are below 4 or while stepCount is below
// raceStartTick. At lights 4, tick 799 is penalised and tick 800 is not; at lights 2 even tick 900
// is. This path plays a sound and leaves penaltyRequest at 0, unlike the kinds above.
TEST_F(CarTimingTest, SingleCarStartSendsOneTimePenalty) {
    world.startOverride = true;
    car.raceStartTick = 800;
    struct Case {
        int lights;
        uint32_t tick;
        bool penalty;
    } cases[] = {{4, 800, false}, {4, 799, true}, {2, 900, true}};
    for (const Case &c : cases) {
        InstallFakes();
        fake.cars[1] = &car;
        car.penaltySent = 0;
        world.startLightState = c.lights;
        car.stepCount = c.tick;
        EXPECT_EQ(MoveOff(), 1);
        // The second move-off must add no packet: penaltySent latches here too.
        EXPECT_EQ(MoveOff(), 1);
        if (!c.penalty) {
            EXPECT_TRUE(fake.packets.empty()) << c.lights << " " << c.tick;
            continue;
        }
        ASSERT_EQ(fake.packets.size(), 1u) << c.lights << " " << c.tick;
        EXPECT_EQ(fake.packets[0], (Bytes{50, 8, 30, 3}));
        EXPECT_EQ(fake.sounds, std::vector<int>{ErrorInterfaceSound});
        EXPECT_EQ(car.penaltyRequest, 0);
    }
}

TEST_F(CarTimingTest, RemoteCarOrNoWorldMovesOffWithoutPenalty) {
    // Light state 0 would earn a local car a penalty, so the empty packet list is due to the
    // remote flag and to the absent world query.
    world.startLightState = 0;
    car.isRemote = 1;
    EXPECT_EQ(MoveOff(), 1);
    car.isRemote = 0;
    SetWorldQuery(nullptr);
    EXPECT_EQ(MoveOff(), 1);
    SetWorldQuery(&world);
    EXPECT_TRUE(fake.packets.empty());
    EXPECT_EQ(car.penaltySent, 0);
}

// Without a slot there is no player id to put into a packet, but the request and the latch are
// still set on the car.
TEST_F(CarTimingTest, JumpStartOfACarWithoutSlotSendsNoPacket) {
    fake.cars[1] = nullptr;
    world.startLightState = 1;
    EXPECT_EQ(MoveOff(), 1);
    EXPECT_EQ(car.penaltyRequest, 5);
    EXPECT_EQ(car.penaltySent, 1);
    EXPECT_TRUE(fake.packets.empty());
}

// --- Timing lines ---

TEST_F(CarTimingTest, StartRaceTimingUnlessHotLap) {
    // Differs from 500 on purpose: raceStartTick and lapStartTick come from the start offset,
    // while stepCount takes the race tick.
    fake.tick = 777;
    car.StartRaceTiming();
    EXPECT_EQ(car.raceStartTick, 500u);
    EXPECT_EQ(car.lapStartTick, 500u);
    EXPECT_EQ(car.stepCount, 777u);
    EXPECT_EQ(car.timingArmed, 1);
    EXPECT_EQ(car.nextLine, 2);

    CarObject other;
    other.timingArmed = 0;
    fake.hotLap = 1;
    other.StartRaceTiming();
    EXPECT_EQ(other.timingArmed, 0);
    EXPECT_EQ(other.raceStartTick, 0u);
}

TEST_F(CarTimingTest, SplitOutOfOrderRecordsNothing) {
    StartTimedLap();
    car.lastTime = 42;
    Cross({{3, 1500}, {4, 1600}});
    EXPECT_EQ(car.nextLine, 2);
    EXPECT_EQ(car.lastTime, 42u);
    EXPECT_EQ(car.countdown, 0);
    EXPECT_TRUE(fake.packets.empty());
}

TEST_F(CarTimingTest, LapThroughAllSplits) {
    StartTimedLap();
    car.fuel = 38.0f;
    Cross({{2, 1700}});
    // 1700 less the lap start at 500. The packet below carries the line number 2 in its third byte
    // and this time in its last four.
    EXPECT_EQ(car.lastTime, 1200u);
    EXPECT_EQ(car.countdown, 6000);
    EXPECT_EQ(car.nextLine, 3);
    EXPECT_EQ(car.lapLineCrossed, 0);
    ASSERT_EQ(fake.packets.size(), 1u);
    EXPECT_EQ(fake.packets[0], Cat({38, 8, 2, 0}, Le32(1200)));
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.aiDecisions, 1);

    Cross({{3, 2500}, {4, 3300}});
    EXPECT_EQ(fake.nextValidity, std::vector<uint32_t>{1});   // only at the last split
    // Cleared so that the 6000 seen after the lap line must have been set by that crossing.
    car.countdown = 0;
    Cross({{1, 4100}});
    EXPECT_EQ(car.lastTime, 3600u);
    EXPECT_EQ(car.lastSectorTime, 800);
    EXPECT_EQ(car.lineTimes[0], 1200);
    EXPECT_EQ(car.lineTimes[1], 2000);
    EXPECT_EQ(car.lineTimes[2], 2800);
    EXPECT_EQ(car.lineTimes[3], 3600);
    EXPECT_EQ(car.lapsDone, 1);
    EXPECT_EQ(car.raceTime, 3600u);
    EXPECT_EQ(car.sinceStart, 3600u);
    EXPECT_EQ(car.countdown, 6000);
    EXPECT_EQ(car.nextLine, 2);
    EXPECT_EQ(car.lapStartTick, 4100u);
    EXPECT_EQ(car.timingArmed, 0);
    EXPECT_EQ(car.lapLineCrossed, 1);
    EXPECT_EQ(car.lapValidity, 1u);
    EXPECT_EQ(car.lapStartFuel, 38.0f);
    EXPECT_EQ(world.knowledgeChanged, 1);
    EXPECT_EQ(fake.nextHotLaps, 1);
    EXPECT_EQ(fake.aiTargets, 1);
    ASSERT_EQ(fake.packets.size(), 4u);
    // A lap packet holds the laps done, then the lap time, then the race time. Both are 3600 here
    // because the first lap starts with the race.
    EXPECT_EQ(fake.packets[3], Cat(Cat({39, 8, 1, 0}, Le32(3600)), Le32(3600)));
    EXPECT_EQ(fake.flushes, 4);
    EXPECT_EQ(car.finished, 0);

    // The second lap counts the fuel used; a recorded result keeps the race
    // time.
    car.fuel = 35.5f;
    car.lapDistance = 2500.0f;
    // Freezes raceTime at 3600; it would otherwise become 8000 - 500 = 7500. The lap time still
    // counts, 8000 - 4100 = 3900.
    car.resultRecorded = 1;
    Cross({{2, 5000}, {3, 6000}, {4, 7000}, {1, 8000}});
    EXPECT_EQ(car.fuelLapCount, 1u);
    // 38.0 at the previous lap line less 35.5 now. The first lap adds nothing to the total, so the
    // count is 1 after two laps.
    EXPECT_EQ(car.fuelLapTotal, 2.5f);
    EXPECT_EQ(car.lastLapDistance, 2500.0f);
    EXPECT_EQ(car.lapDistance, 0.0f);
    EXPECT_EQ(car.lastTime, 3900u);
    EXPECT_EQ(car.raceTime, 3600u);
    EXPECT_EQ(fake.packets.back(), Cat(Cat({39, 8, 2, 0}, Le32(3900)), Le32(3600)));
}

// Outside a timed or lapped race the first lap has no meaningful start, so 360000 stands in for
// its times and countdown stays 0. The race time in the packet is still the real 3600.
TEST_F(CarTimingTest, UntimedLapRecordsAnHourAndShowsNothing) {
    StartTimedLap();
    fake.timedOrLapped = 0;
    Cross({{2, 1700}, {3, 2500}, {4, 3300}, {1, 4100}});
    EXPECT_EQ(car.lineTimes[0], 360000);
    EXPECT_EQ(car.lineTimes[3], 360000);
    EXPECT_EQ(car.lastTime, 360000u);
    EXPECT_EQ(car.countdown, 0);
    EXPECT_EQ(fake.packets.back(), Cat(Cat({39, 8, 1, 0}, Le32(360000)), Le32(3600)));
    // The next lap is timed: a lap is done.
    Cross({{2, 5000}});
    // Measured from the lap line at 4100.
    EXPECT_EQ(car.lastTime, 900u);
    EXPECT_EQ(car.countdown, 6000);
}

TEST_F(CarTimingTest, PracticeFirstCrossingStartsTheLap) {
    world.checkpointCount = 4;
    fake.timedOrLapped = 0;
    car.nextLine = 1;
    car.stepCount = 2000;
    EXPECT_EQ(car.RecordTimingLine(1), 0);
    EXPECT_EQ(car.nextLine, 2);
    EXPECT_EQ(car.lapStartTick, 2000u);
    EXPECT_EQ(car.raceStartTick, 2000u);
    EXPECT_EQ(fake.nextHotLaps, 1);
    EXPECT_TRUE(fake.packets.empty());

    // A lap line before every split keeps the lap open.
    car.stepCount = 2500;
    EXPECT_EQ(car.RecordTimingLine(1), 0);
    EXPECT_EQ(car.lapStartTick, 2000u);
    EXPECT_EQ(fake.nextHotLaps, 1);
}

TEST_F(CarTimingTest, RemoteCarOnlyCountsLaps) {
    world.checkpointCount = 4;
    car.isRemote = 1;
    // A nextLine beyond checkpointCount means that no split is left to pass, so the lap line
    // completes a lap. With nextLine at 3 the same crossing counts nothing.
    car.nextLine = 5;
    Cross({{2, 1000}, {1, 2000}});
    EXPECT_EQ(car.lapsDone, 1);
    car.nextLine = 3;
    Cross({{1, 3000}});
    EXPECT_EQ(car.lapsDone, 1);
    EXPECT_EQ(car.nextLine, 3);
    EXPECT_TRUE(fake.packets.empty());
}

// Three ways to be ignored: no slot, finished outside a race, and finished in a single-car start.
// nextLine staying at 2 shows that the crossing was dropped before any state changed.
TEST_F(CarTimingTest, CarsThatRecordNothing) {
    StartTimedLap();
    fake.cars[1] = nullptr;   // no slot
    Cross({{2, 1700}});
    EXPECT_EQ(car.nextLine, 2);

    fake.cars[1] = &car;
    car.finished = 1;
    fake.timedOrLapped = 0;   // a finished car outside a race
    Cross({{2, 1700}});
    world.startOverride = true;
    fake.timedOrLapped = 1;   // a finished car of a single-car start
    Cross({{2, 1700}});
    EXPECT_EQ(car.nextLine, 2);
    EXPECT_TRUE(fake.packets.empty());
}

// The split is recorded as usual, but countdown stays 0 where an ordinary race sets it to 6000.
TEST_F(CarTimingTest, LessonWithOwnStartShowsNoTimeBeforeTheFinish) {
    StartTimedLap();
    world.startOverride = true;
    fake.lesson = 1;
    Cross({{2, 1700}});
    EXPECT_EQ(car.lastTime, 1200u);
    EXPECT_EQ(car.countdown, 0);
}

// With the start override only the car's own laps decide: one lap done finishes a race of 1 but
// not of 2, whatever the other answers say. Otherwise either a completed distance or any recorded
// result is enough. A car whose own result is already recorded isn't finished again.
TEST_F(CarTimingTest, FinishingTheRace) {
    struct Case {
        bool startOverride;
        int laps;
        int distanceDone;
        int anyResult;
        uint8_t resultRecorded;
        bool finished;
    } cases[] = {
        {true, 1, 0, 0, 0, true},   {true, 2, 1, 1, 0, false}, {false, 1, 1, 0, 0, true},
        {false, 1, 0, 1, 0, true},  {false, 1, 0, 0, 0, false}, {false, 1, 1, 1, 1, false},
    };
    for (const Case &c : cases) {
        CarObject racer;
        InstallFakes();
        fake.cars[0] = &racer;
        world.checkpointCount = 1;
        world.startOverride = c.startOverride;
        fake.laps = c.laps;
        fake.distanceDone = c.distanceDone;
        fake.anyResult = c.anyResult;
        racer.resultRecorded = c.resultRecorded;
        racer.nextLine = 2;
        racer.stepCount = 3000;
        EXPECT_EQ(racer.RecordTimingLine(1), 1);
        EXPECT_EQ(racer.finished, c.finished ? 1 : 0) << c.startOverride << c.laps << c.distanceDone << c.anyResult;
        EXPECT_STREQ(racer.statusText, c.finished ? "FINISHED" : "");
    }
}

TEST_F(CarTimingTest, QualifyingOverAtTheLapLine) {
    world.checkpointCount = 1;
    fake.timedOrLapped = 0;
    fake.qualifying = 1;
    fake.qualifyingOver = 1;
    car.nextLine = 2;
    car.RecordTimingLine(1);
    EXPECT_EQ(car.finished, 1);
    EXPECT_STREQ(car.statusText, "QUALIFYING OVER");
}

// A lap replaces the best only if its validity is 1 and it is strictly faster. 3000 is stored, a
// second 3000 ties and is dropped, 2000 with validity 2 is dropped, and 2999 wins. In hot-lap mode
// the first lap gets real times, not the 360000 of an untimed lap.
TEST_F(CarTimingTest, HotLapBestIsKeptForValidFasterLaps) {
    world.checkpointCount = 2;
    fake.hotLap = 1;
    fake.timedOrLapped = 0;
    struct Lap {
        uint32_t validity;
        uint32_t ticks;
        bool best;
    } laps[] = {{1, 3000, true}, {1, 3000, false}, {2, 2000, false}, {1, 2999, true}};
    uint32_t tick = 1000;
    car.nextLine = 2;
    car.lapStartTick = tick;
    for (const Lap &lap : laps) {
        fake.validity = lap.validity;
        const RaceBestLap before = fake.best;
        Cross({{2, tick + 1000}, {1, tick + lap.ticks}});
        // The next lap starts at the tick of the crossing that ended this one.
        tick += lap.ticks;
        if (lap.best) {
            EXPECT_EQ(fake.best.lineCount, 2);
            EXPECT_EQ(fake.best.lapNumber, car.lapsDone);
            EXPECT_EQ(fake.best.lineTimes[0], 1000);
            EXPECT_EQ(fake.best.lineTimes[1], int32_t(lap.ticks));
        } else {
            EXPECT_EQ(std::memcmp(&before, &fake.best, sizeof(before)), 0) << lap.ticks;
        }
    }
}

// The hot-lap check records the replay's best lap (lap 2 here) and ends the
// program with the check's result when the lap is over.
TEST_F(CarTimingTest, HotLapCheckExitCodes) {
    struct Case {
        uint32_t validity;
        uint32_t lapTicks;
        int code;
    } cases[] = {{1, 3000, 1}, {1, 3001, 11}, {2, 3000, 12}};
    // Validity is tested as well as time: 3000 ticks match the stored best and give 1, 3001 give
    // 11, and 3000 with validity 2 give 12.
    for (const Case &c : cases) {
        CarObject checker;
        InstallFakes();
        fake.cars[0] = &checker;
        StartMode = StartModeHotLapCheck;
        std::strcpy(PendingFileName, "best_replay");
        world.checkpointCount = 2;
        fake.timedOrLapped = 0;
        fake.hotLap = 1;
        fake.hasBest = 1;
        // Lap 2 with a time of 3000. Lap 1 below also takes 3000 ticks, from 100 to 3100, and a
        // tie doesn't replace the best.
        fake.best = {2, 2, {1000, 3000, 0, 0}};
        checker.nextLine = 1;

        checker.stepCount = 100;
        checker.CrossTimingLine(1);   // the first crossing: lap 1 begins
        EXPECT_EQ(checker.rafState, 0u);
        for (uint32_t t : {1100u, 3100u}) {   // lap 1 ends: lap 2 is armed and recorded
            checker.stepCount = t;
            checker.CrossTimingLine(t == 1100u ? 2 : 1);
        }
        EXPECT_EQ(checker.rafState, 2u);
        EXPECT_STREQ(fake.startedName, "best_replay");
        EXPECT_STREQ(checker.rafName, "best_replay");
        EXPECT_TRUE(fake.exitCodes.empty());

        fake.validity = c.validity;
        checker.stepCount = 4100;
        checker.CrossTimingLine(2);
        // Lap 2 began at 3100, so lapTicks is exactly its lap time.
        checker.stepCount = 3100 + c.lapTicks;
        checker.CrossTimingLine(1);
        EXPECT_EQ(fake.recordingFinishes, 1);
        EXPECT_EQ(checker.rafState, 0u);
        EXPECT_EQ(fake.exitCodes, std::vector<int>{c.code}) << c.validity << " " << c.lapTicks;
    }
}

TEST_F(CarTimingTest, RecordingStartAtTheLapLine) {
    world.checkpointCount = 1;
    for (int answer : {1, 0}) {
        fake.startAnswer = answer;
        car.rafState = 1;
        car.nextLine = 2;
        car.RecordTimingLine(1);
        EXPECT_EQ(car.rafState, answer ? 2u : 0u);
    }
    // Outside the hot-lap check a recording ends without ending the program.
    car.rafState = 2;
    car.RecordTimingLine(1);
    EXPECT_EQ(car.rafState, 0u);
    EXPECT_EQ(fake.recordingFinishes, 1);
    EXPECT_TRUE(fake.exitCodes.empty());
}

// Both services may be null: the start then reports 0, and the finish still clears rafState, so
// the car can't stay stuck in the recording state.
TEST_F(CarTimingTest, RecordingWithoutServicesNeverRuns) {
    RaceServices.startCarDataRecording = nullptr;
    RaceServices.finishCarDataRecording = nullptr;
    car.rafState = 1;
    EXPECT_EQ(StartCarDataRecording(&car), 0);
    car.rafState = 2;
    FinishCarDataRecording(&car);
    EXPECT_EQ(car.rafState, 0u);
}

// --- Texts, penalties, slots ---

TEST_F(CarTimingTest, StatusTexts) {
    std::strcpy(car.statusText, "DSQ EARLIER");
    car.SetFinishedText();
    car.SetQualifyingOverText();
    // The finished flag is set even though the text is kept.
    EXPECT_EQ(car.finished, 1);
    EXPECT_STREQ(car.statusText, "DSQ EARLIER");   // an existing text stays
    car.SetDisqualifiedText();
    EXPECT_STREQ(car.statusText, "DISQUALIFIED");   // always written
}

TEST_F(CarTimingTest, AdvancePenaltyServesDriveThroughAndStopGo) {
    // Indexed by the penalty before the call. Only 1 and 3 move on, to 2 and 4; the rest stay, so
    // a repeated call changes nothing more.
    const uint8_t after[] = {0, 2, 2, 4, 4, 5, 6};
    for (uint8_t kind = 0; kind <= 6; kind++) {
        car.penalty = kind;
        car.AdvancePenalty();
        EXPECT_EQ(car.penalty, after[kind]) << int(kind);
    }
}

TEST_F(CarTimingTest, FindCarSlot) {
    EXPECT_EQ(FindCarSlot(&car), SlotHandle(1));
    CarObject stranger;
    EXPECT_EQ(FindCarSlot(&stranger), nullptr);
    // Slots 0 and 2 are empty and hold null, so a plain pointer comparison would match slot 0.
    // Null must be turned away first.
    EXPECT_EQ(FindCarSlot(nullptr), nullptr);
    VehicleRaceHooks = {};   // no race
    EXPECT_EQ(FindCarSlot(&car), nullptr);
}

} // namespace
