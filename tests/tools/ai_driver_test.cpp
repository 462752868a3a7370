// The computer driver's parts on a generated car over the default site:
// reset, control output, stuck test, grid waiting, knowledge failures and
// the determinism of a race of three drivers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "race/race_links.h"
#include "tests/tools/ai_race_fixture.h"
#include "vehicle/car_data_loader.h"

namespace {

// The car table's row of the Marlo GT.
constexpr int MarloGtRow = 17;

std::vector<std::string> &Printed()
{
    static std::vector<std::string> lines;
    return lines;
}

class AiDriverTest : public AiRaceFixture {
protected:
    void SetUp() override
    {
        AiRaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        SelectConfig(world, 1, 0);
        TrackConfig = 1;
        TrackFlip = 0;
        car = new CarObject();
        ASSERT_EQ(LoadCarDataFile(car, CarTable[0].code, CarLoadArguments{}), 1);
        savedPrint = RaceLinks.printMessage;
        Printed().clear();
        RaceLinks.printMessage = [](const char *text, int) { Printed().push_back(text); };
    }
    void TearDown() override
    {
        RaceLinks.printMessage = savedPrint;
        delete car;
        AiRaceFixture::TearDown();
    }

    CarObject *car = nullptr;
    void (*savedPrint)(const char *, int) = nullptr;
    // One computer driver of car table row `car` on the grid of a fresh
    // race, run until it races (and, with `inGear`, has a forward gear in).
    void RaceOneCar(int car, bool inGear, AiDriver *&ai, CarObject *&c)
    {
        FrameRandom = 4242;
        MakeAiRace({car}, 4, 3);
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        RaceObject &race = *RaceObjectPtr;
        ai = nullptr;
        c = nullptr;
        for (int t = 0; t < 4000 && GameSessionPtr != nullptr; ++t) {
            Run(1);
            ai = race.slots[0].ai;
            c = race.slots[0].car;
            if (ai != nullptr && ai->mode == AiRacing && (!inGear || c->gear >= 2)) {
                break;
            }
        }
    }
};

}  // namespace

// Start delays: kind 1 draws x / 20 + 100 from the stepped frame random
// number, kind 2 waits 100 ticks, kind 0 waits for the green light and then
// reacts in ((x >> 8) + 100) / 10 ticks.
TEST_F(AiDriverTest, ResetStartDelays)
{
    struct Case {
        uint32_t random;   // before the step
        int kind;
        uint32_t countdown;
        uint32_t mode;
    };
    // x = (x * 5 + 1) & 65535: 0 -> 1, 13107 -> 0, 13106 -> 65531.
    const Case cases[] = {
        {13107, 1, 0 / 20 + 100, AiChoosing},
        {0, 1, 1 / 20 + 100, AiChoosing},
        {13106, 1, 65531 / 20 + 100, AiChoosing},
        {500, 2, 100, AiChoosing},
        {500, 7, 100, AiChoosing},
        {500, 0, 0, AiWaiting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "random " << c.random << " kind " << c.kind);
        AiDriver driver(car, 4);
        FrameRandom = c.random;
        driver.Reset(c.kind);
        EXPECT_EQ(driver.countdown, c.countdown);
        EXPECT_EQ(driver.mode, c.mode);
        EXPECT_EQ(driver.follower.node, -1);
        EXPECT_FLOAT_EQ(driver.lookAhead, 0.1f);
        EXPECT_EQ(FrameRandom, c.kind == 1 ? (c.random * 5 + 1) & 65535 : c.random);
    }
    AiDriver kind1(car, 4);
    FrameRandom = 13106;
    kind1.Reset(1);
    EXPECT_EQ(kind1.countdown, 3376u);

    // The green in a lapped race: the reaction time from the next number.
    MakeAiRace({0}, 4, 3);
    AiDriver driver(car, 4);
    driver.Reset(0);
    world->startLightState = StartLightsGreen;
    for (uint32_t x : {0u, 13106u, 40000u}) {
        SCOPED_TRACE(x);
        driver.countdown = 0;
        FrameRandom = x;
        driver.StepWaiting();
        const uint32_t stepped = (x * 5 + 1) & 65535;
        EXPECT_EQ(driver.countdown, ((stepped >> 8) + 100) / 10);
        EXPECT_GE(driver.countdown, 10u);
        EXPECT_LE(driver.countdown, 35u);
    }
    world->startLightState = 0;
}

// The pedal words never both leave 0; a demand from 0 to 1 takes 10 ticks;
// the steering word moves at most sqrt(1500 / mass) x 0.8 pi half-travels a
// second.
TEST_F(AiDriverTest, OutputControlsPedalsAndSteeringRates)
{
    car->mass = 1500.0f;
    AiDriver driver(car, 4);
    driver.Reset(0);
    EXPECT_NEAR(driver.steerRate, 2.5132742f, 1e-6f);
    car->inputs[0] = 32768;
    car->inputs[1] = car->inputs[2] = 0;
    driver.throttle = 1.0f;
    driver.brake = 1.0f;
    int ticks = 0;
    while (car->inputs[1] != 65535 && ticks < 50) {
        driver.OutputControls(0.01f);
        ++ticks;
        EXPECT_EQ(car->inputs[2], 0);
    }
    EXPECT_EQ(ticks, 10);
    // Over to the brake: the throttle falls to 0 first.
    driver.throttle = 0.0f;
    for (int i = 0; i < 40; ++i) {
        driver.OutputControls(0.01f);
        EXPECT_TRUE(car->inputs[1] == 0 || car->inputs[2] == 0) << i;
    }
    EXPECT_EQ(car->inputs[1], 0);
    EXPECT_EQ(car->inputs[2], 65535);

    // A full-lock demand: one second moves the word by the rate's share.
    driver.steer = 1.0f;
    driver.brake = 0.0f;
    const int before = car->inputs[0];
    for (int i = 0; i < 20; ++i) {
        const int last = car->inputs[0];
        driver.OutputControls(0.01f);
        EXPECT_LE(std::abs(car->inputs[0] - last), static_cast<int>(std::ceil(0.025132742f * 32767.0f)));
    }
    EXPECT_NEAR((car->inputs[0] - before) / 32767.0f, 20 * 0.025132742f, 20 * 0.5f / 32767.0f);

    // A heavier car steers more slowly.
    car->mass = 6000.0f;
    driver.Reset(0);
    EXPECT_NEAR(driver.steerRate, 2.5132742f / 2.0f, 1e-6f);
}

// A held shift up of the sequential box lifts until the engine has come
// down to the road speed in the new gear.
TEST_F(AiDriverTest, ShiftUpWaitsForTheRevsOnGearboxKindOne)
{
    AiDriver driver(car, 4);
    driver.Reset(0);
    car->gearboxKind = 1;
    car->gear = car->requestedGear = 3;
    car->upLatch = car->downLatch = 0;
    driver.ShiftUp();
    EXPECT_EQ(car->inputs[3], 1);
    EXPECT_EQ(driver.shiftHold, 100);
    EXPECT_EQ(driver.waitForRevs, 1);
    EXPECT_EQ(driver.shiftTargetGear, 4);
    // A second press is refused while the first is held.
    car->inputs[3] = 0;
    driver.ShiftUp();
    EXPECT_EQ(car->inputs[3], 0);
    car->inputs[3] = 1;
    car->inputs[1] = 0;
    car->inputs[2] = 0;
    car->speed = 0.0f;
    car->engine.speed = 500.0f;   // far above the road speed
    driver.throttle = 1.0f;
    driver.OutputControls(0.01f);
    EXPECT_EQ(car->inputs[1], 0);
    EXPECT_EQ(driver.waitForRevs, 1);
    car->engine.speed = 0.0f;     // at or below the road speed
    driver.throttle = 1.0f;
    driver.OutputControls(0.01f);
    EXPECT_EQ(driver.waitForRevs, 0);
    EXPECT_GT(car->inputs[1], 0);
}

// The boxes that change without the pedal (kinds 2 and 3): the throttle is
// shut while the change is pending and, once the new gear is in, until the
// engine has come down to the driven wheels' speed; the clutch alone pulling
// it down under power burnt it.
TEST_F(AiDriverTest, ShiftUpOnAClutchlessBoxLiftsUntilTheEngineIsDownToTheWheels)
{
    struct Step {
        int gear;            // the engaged gear
        float engine;        // engine speed, rad/s
        float wheels;        // the driven wheels' engine-side speed, rad/s
        bool throttleOpen;   // the throttle word leaves 0
        int waitForRevs;     // afterwards
    };
    const Step steps[] = {
        {3, 900.0f, 900.0f, false, 1},   // the change is still pending
        {4, 900.0f, 700.0f, false, 1},   // in, the clutch still slipping
        {4, 720.0f, 700.0f, false, 1},
        {4, 700.0f, 700.0f, true, 0},    // down to the wheels' speed
        {4, 760.0f, 700.0f, true, 0},    // the wait ends once
    };
    for (int kind : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "gearbox kind " << kind);
        AiDriver driver(car, 4);
        driver.Reset(0);
        car->gearboxKind = kind;
        car->gear = car->requestedGear = 3;
        car->upLatch = car->downLatch = 0;
        car->inputs[1] = car->inputs[2] = 0;
        driver.ShiftUp();
        ASSERT_EQ(car->inputs[3], 1);
        ASSERT_EQ(driver.shiftTargetGear, 4);
        for (const Step &step : steps) {
            car->gear = car->requestedGear = static_cast<uint8_t>(step.gear);
            car->engine.speed = step.engine;
            car->wheelEngineSpeed = step.wheels;
            driver.throttle = 1.0f;
            driver.OutputControls(0.01f);
            EXPECT_EQ(car->inputs[1] != 0, step.throttleOpen) << "gear " << step.gear << " engine " << step.engine;
            EXPECT_EQ(driver.waitForRevs, step.waitForRevs);
        }
    }
}

// Four samples within 0.125 m are stuck and clear the history; a cleared
// history never reads stuck; 8193 apart is not stuck.
TEST_F(AiDriverTest, CheckStuck)
{
    AiDriver driver(car, 4);
    driver.ClearStuckHistory();
    const int32_t origin[2] = {1000000, -2000000};
    EXPECT_EQ(driver.CheckStuck(origin), 0);   // against the cleared samples
    EXPECT_EQ(driver.CheckStuck(origin), 0);
    EXPECT_EQ(driver.CheckStuck(origin), 0);
    EXPECT_EQ(driver.CheckStuck(origin), 1);
    EXPECT_EQ(driver.stuckHistory[0][0], 0);   // cleared
    EXPECT_EQ(driver.stuckHistory[3][0], 24576);

    struct Case {
        int32_t dx, dy;
        int stuck;
    };
    // Rounded 2D length of the 16.16 difference against 8192.
    const Case cases[] = {{8191, 0, 1}, {0, -8191, 1}, {5792, 5792, 1}, {8192, 0, 0}, {8193, 0, 0}, {5793, 5793, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        driver.ClearStuckHistory();
        const int32_t moved[2] = {origin[0] + c.dx, origin[1] + c.dy};
        driver.CheckStuck(moved);
        driver.CheckStuck(origin);
        driver.CheckStuck(origin);
        EXPECT_EQ(driver.CheckStuck(origin), c.stuck);
    }
}

// On the grid: handbrake full, and the throttle that holds the engine at
// the reference speed of the lights.
TEST_F(AiDriverTest, StepWaitingHoldsTheEngineAtTheLightsSpeed)
{
    AiDriver driver(car, 4);
    driver.Reset(0);
    driver.countdown = 0;
    const CarEngine &engine = car->engine;
    struct Case {
        int lights;
        float speed;
    };
    const Case cases[] = {{0, 0.0f}, {1, engine.HeldSpeed()}, {2, engine.HeldSpeed()}, {3, engine.LaunchSpeed()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lights);
        world->startLightState = c.lights;
        car->inputs[12] = 0;
        driver.StepWaiting();
        EXPECT_EQ(car->inputs[12], 65535);
        if (c.speed == 0.0f) {
            EXPECT_EQ(driver.throttle, 0.0f);
        } else {
            ASSERT_GT(engine.Torque(c.speed), 1.0f);
            EXPECT_FLOAT_EQ(driver.throttle, std::fabs(engine.Friction(c.speed) / engine.Torque(c.speed)));
            EXPECT_GT(driver.throttle, 0.0f);
            EXPECT_LT(driver.throttle, 1.0f);
        }
    }
    world->startLightState = 0;
}

// Knowledge failures: a missing file names itself and stops the driver; a
// configuration change is noticed at the next placed step and reloads.
TEST_F(AiDriverTest, KnowledgeFailuresAndReload)
{
    AiDriver driver(car, 4);
    int32_t position[3];
    float heading = 0.0f;
    GetStartPosition(world, position, heading, 0, 0, 0, nullptr);
    car->position = {position[0], position[1], position[2]};
    car->announcePending = 0;

    const std::string file = std::string("data/knw/KE1_") + CarTable[0].code + ".knw";
    const std::string aside = file + ".aside";
    std::filesystem::rename(file, aside);
    driver.Reset(0);
    driver.Step(0.01f, 0);
    std::filesystem::rename(aside, file);
    EXPECT_EQ(driver.mode, AiStopped);
    ASSERT_FALSE(Printed().empty());
    EXPECT_NE(Printed().back().find("Could not load AI path info :"), std::string::npos);
    EXPECT_NE(Printed().back().find(CarTable[0].code), std::string::npos);

    // With the file back, a reset places the driver and loads it.
    driver.Reset(0);
    driver.Step(0.01f, 0);
    EXPECT_EQ(driver.mode, AiWaiting);
    EXPECT_GE(driver.follower.node, 0);
    EXPECT_EQ(driver.config, 1u);
    EXPECT_EQ(static_cast<int>(driver.line.nodeCount), world->currentPath->nodeCount);

    // Another configuration: the next placed step reloads.
    SelectConfig(world, 2, 0);
    TrackConfig = 2;
    GetStartPosition(world, position, heading, 0, 0, 0, nullptr);
    car->position = {position[0], position[1], position[2]};
    driver.Reset(0);
    driver.Step(0.01f, 0);
    EXPECT_EQ(driver.mode, AiWaiting);
    EXPECT_EQ(driver.config, 2u);
    EXPECT_EQ(static_cast<int>(driver.line.nodeCount), world->currentPath->nodeCount);

    // While the car waits to be placed the step writes nothing.
    car->announcePending = 1;
    car->inputs[12] = 0;
    driver.Step(0.01f, 0);
    EXPECT_EQ(car->inputs[12], 0);
}

// Two races of three drivers from the same state give the same input words
// every tick and the same state at the end.
TEST_F(AiDriverTest, ThreeCarRaceIsDeterministic)
{
    auto runRace = [&](std::vector<uint16_t> &words) {
        HostRuleFlags |= 128;
        FrameRandom = 4242;
        MakeAiRace({4, 5, 6}, 4, 3);
        EnterSession(nullptr, SessionNormal, 0);
        GameClock = InitTime;
        for (int t = 0; t < 4000 && GameSessionPtr != nullptr; ++t) {
            Run(1);
            for (int i = 0; i < 3; ++i) {
                const CarObject *c = RaceObjectPtr->slots[i].car;
                for (int w : {0, 1, 2, 3, 4, 12}) {
                    words.push_back(c != nullptr ? c->inputs[w] : 0);
                }
            }
        }
        const uint32_t hash = RaceObjectPtr->StateHash();
        GameSession *session = GameSessionPtr;
        LeaveSession(*session);
        delete session;
        DeleteRaceObject();
        return hash;
    };
    std::vector<uint16_t> first;
    std::vector<uint16_t> second;
    const uint32_t a = runRace(first);
    const uint32_t b = runRace(second);
    EXPECT_EQ(a, b);
    ASSERT_EQ(first.size(), second.size());
    size_t differ = 0;
    while (differ < first.size() && first[differ] == second[differ]) {
        ++differ;
    }
    EXPECT_EQ(differ, first.size()) << "first difference at tick " << differ / 18 << " car " << differ % 18 / 6
                                    << " word " << differ % 6;
    // The drivers did drive: some throttle in the record.
    int throttled = 0;
    for (size_t i = 1; i < first.size(); i += 6) {
        throttled += first[i] > 30000;
    }
    EXPECT_GT(throttled, 1000);
}

// Creeping up a pit-lane queue (the car in front moving on 2 m every
// second), the driver pulls away gently each time and its clutch stays cool.
// Pulling away at full throttle, the automatic clutch took up only near the
// engine's peak torque: every creep slipped it, and a GT car of the Club
// race left such a queue with a clutch too hot to hold its engine.
TEST_F(AiDriverTest, CreepingUpThePitLaneQueueTheClutchStaysCool)
{
    FrameRandom = 4242;
    MakeAiRace({MarloGtRow, MarloGtRow}, 4, 3);
    EnterSession(nullptr, SessionNormal, 0);
    GameClock = InitTime;
    RaceObject &race = *RaceObjectPtr;
    AiDriver *ai = nullptr;
    for (int t = 0; t < 4000 && ai == nullptr; ++t) {
        Run(1);
        if (race.slots[0].ai != nullptr && race.slots[0].ai->mode == AiRacing) {
            ai = race.slots[0].ai;
        }
    }
    ASSERT_NE(ai, nullptr);
    CarObject &c = *race.slots[0].car;
    CarObject &front = *race.slots[1].car;
    ASSERT_NE(c.autoClutch, 0u);
    ASSERT_NE(ai->pitLine.nodes, nullptr);
    // The car in front takes no part: the test moves it.
    race.slots[1].ai->SetMode(AiStopped);
    // A lap to the pit entry, a drive-through planned.
    for (int t = 0; t < 12000 && ai->onPitLine == 0; ++t) {
        if (ai->pitPlan == 0) {
            ai->pitPlan = 1;
        }
        Run(1);
        // Out of the way meanwhile.
        front.position.z = c.position.z + (100 << 16);
    }
    ASSERT_EQ(ai->onPitLine, 1) << "never reached the pit entry";
    // On the lane proper, at its speed limit.
    for (int t = 0; t < 3000 && c.pitLaneState == 0; ++t) {
        Run(1);
    }
    ASSERT_NE(c.pitLaneState, 0);
    // The car in front stands on the pit line 30 m ahead, then moves on
    // 2 m every second: the point `metres` along the line from the pit
    // node the driver heads for now.
    const AiKnowledge &lane = ai->pitLine;
    const int first = static_cast<int>(ai->pitNode);
    auto alongLane = [&](float metres, int32_t out[2], float dir[2]) {
        int j = first;
        while (j + 1 < static_cast<int>(lane.nodeCount)) {
            const float dx = (lane.nodes[j + 1].linePoint[0] - lane.nodes[j].linePoint[0]) / 65536.0f;
            const float dy = (lane.nodes[j + 1].linePoint[1] - lane.nodes[j].linePoint[1]) / 65536.0f;
            const float span = std::sqrt(dx * dx + dy * dy);
            if (span > 0.0f && metres <= span) {
                out[0] = lane.nodes[j].linePoint[0] + static_cast<int32_t>(std::lround(dx / span * metres * 65536.0f));
                out[1] = lane.nodes[j].linePoint[1] + static_cast<int32_t>(std::lround(dy / span * metres * 65536.0f));
                dir[0] = dx / span;
                dir[1] = dy / span;
                return true;
            }
            metres -= span;
            ++j;
        }
        return false;
    };
    const int32_t laneZ = c.position.z;
    float ahead = 30.0f;
    const float heatBefore = c.engine.clutchHeat;
    int creeps = 0;
    float nearest = 1000.0f;
    for (int t = 0; t < 2500; ++t) {
        if (t % 100 == 0) {
            ahead += 2.0f;
        }
        int32_t at[2];
        float dir[2];
        ASSERT_TRUE(alongLane(ahead, at, dir)) << "the lane ended at tick " << t;
        front.position.x = at[0];
        front.position.y = at[1];
        front.position.z = laneZ;
        front.velocity[0] = front.velocity[1] = front.velocity[2] = 0.0f;
        front.speed = 0.0f;
        for (float &o : front.orientation) {
            o = 0.0f;
        }
        front.orientation[0] = dir[1];
        front.orientation[3] = -dir[0];
        front.orientation[1] = dir[0];
        front.orientation[4] = dir[1];
        front.orientation[8] = 1.0f;
        const float before = c.speed;
        Run(1);
        creeps += before < 0.2f && c.speed >= 0.2f;
        const float dx = (front.position.x - c.position.x) / 65536.0f;
        const float dy = (front.position.y - c.position.y) / 65536.0f;
        nearest = std::fmin(nearest, std::sqrt(dx * dx + dy * dy));
    }
    const float dx = (front.position.x - c.position.x) / 65536.0f;
    const float dy = (front.position.y - c.position.y) / 65536.0f;
    std::printf("queue: %d pull-aways, clutch heat %.3f -> %.3f, %.1f m behind at the end, %.1f m at the nearest\n",
                creeps, heatBefore, c.engine.clutchHeat, std::sqrt(dx * dx + dy * dy), nearest);
    // It kept up with the queue, short of the car in front.
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 12.0f);
    EXPECT_GT(nearest, c.radius);
    // Pulling away at full throttle each time, the clutch heat rose by 0.32.
    EXPECT_LT(c.engine.clutchHeat - heatBefore, 0.12f);
}

// A clutch worn by heat (a GT car's after the Club race's first-lap
// pit-lane queue) holds less than the engine's full torque: the driver eases
// the throttle while it slips, as for a spinning wheel, and races on. Pressed
// on at full throttle it slipped hotter by the second until it held nothing,
// and the car crawled round in top gear with the engine at its limiter.
TEST_F(AiDriverTest, AClutchWornByHeatIsEasedAndTheCarRacesOn)
{
    AiDriver *ai = nullptr;
    CarObject *c = nullptr;
    RaceOneCar(MarloGtRow, true, ai, c);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ai->mode, AiRacing);
    c->engine.clutchHeat = 0.45f;
    float fastest = 0.0f;
    for (int t = 0; t < 1500; ++t) {
        Run(1);
        fastest = std::fmax(fastest, c->speed);
    }
    std::printf("worn clutch: heat 0.45 -> %.3f, fastest %.1f m/s, gear %d\n", c->engine.clutchHeat, fastest,
                static_cast<int>(c->gear));
    EXPECT_LT(c->engine.clutchHeat, 0.5f);
    EXPECT_GT(fastest, 40.0f);
    EXPECT_EQ(ai->mode, AiRacing);
}

// Backing out of a stuck spot where no reset is allowed: the sequential box
// (kind 2), whose shift controls never reach reverse, backs out as the
// others do, and both return to a forward gear and drive on. Before, a
// stuck car with that box gave up for good.
// An engine that stalls while the driver races (crawling in a pit-lane queue
// with the clutch slipping) is switched off and started again, and the car
// drives on; dead, the automatic clutch stayed down and the car stood where
// it stalled for the rest of the race. Stalled as it moves off in gear, and
// again with the engine switched off there (fuel in the tank). Stalled while
// it backs out of a stuck spot, it is started again there too: a car stalled
// pushing against the pit wall backed out with its engine dead, did not
// move, and gave up there.
TEST_F(AiDriverTest, AStalledEngineIsStartedAgainAndTheCarDrivesOn)
{
    const struct {
        const char *what;
        bool switchedOff;
        bool reversing;
    } cases[] = {{"stalled", false, false}, {"switched off", true, false}, {"stalled reversing", false, true}};
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        AiDriver *ai = nullptr;
        CarObject *c = nullptr;
        RaceOneCar(0, true, ai, c);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(ai->mode, AiRacing);
        ASSERT_LT(c->speed, 1.0f);
        if (cs.reversing) {
            // Off the grid first (the grid's handbrake let go).
            for (int t = 0; t < 100 && c->inputs[12] != 0; ++t) {
                Run(1);
            }
            ai->BeginReversing();
            for (int t = 0; t < 600 && c->gear != 0; ++t) {
                Run(1);
            }
            ASSERT_EQ(c->gear, 0);
        }
        c->engine.speed = 0.0f;
        c->engine.smoothedSpeed = 0.0f;
        c->engine.running = cs.switchedOff ? 0 : 1;
        const float start[2] = {c->position.x / 65536.0f, c->position.y / 65536.0f};
        int started = -1;
        uint32_t modeStarted = 0;
        for (int t = 0; t < 600; ++t) {
            Run(1);
            if (started < 0 && c->engine.running && c->engine.speed > 0.0f) {
                started = t;
                modeStarted = ai->mode;
            }
        }
        EXPECT_GE(started, 0) << "the engine was not started again";
        EXPECT_LT(started, 5);
        EXPECT_EQ(ai->mode, AiRacing);
        EXPECT_GT(c->engine.speed, c->engine.idleSpeed);
        const float dx = c->position.x / 65536.0f - start[0];
        const float dy = c->position.y / 65536.0f - start[1];
        EXPECT_GT(std::sqrt(dx * dx + dy * dy), 30.0f);
        EXPECT_GT(c->speed, 5.0f);
        EXPECT_EQ(modeStarted, cs.reversing ? AiReversing : AiRacing);
        GameSession *session = GameSessionPtr;
        LeaveSession(*session);
        delete session;
        DeleteRaceObject();
    }
}

TEST_F(AiDriverTest, StuckCarsBackOutWithEitherGearboxWhereNoResetIsAllowed)
{
    const struct {
        int car;    // car table row
        int kind;   // its gearbox kind
    } cases[] = {{0, 1}, {10, 2}};
    HostRuleFlags &= ~128u;
    for (const auto &cs : cases) {
        SCOPED_TRACE(testing::Message() << CarTable[cs.car].code);
        AiDriver *ai = nullptr;
        CarObject *c = nullptr;
        RaceOneCar(cs.car, false, ai, c);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(ai->mode, AiRacing);
        ASSERT_EQ(c->gearboxKind, cs.kind);
        // Held as if stuck: every sample finds the car where the last ones
        // were, so the driving step's stuck test fires at its next sample.
        for (int t = 0; t < 200 && ai->mode == AiRacing; ++t) {
            for (auto &sample : ai->stuckHistory) {
                sample[0] = c->position.x;
                sample[1] = c->position.y;
            }
            Run(1);
        }
        ASSERT_EQ(ai->mode, AiReversing);
        const float start[2] = {c->position.x / 65536.0f, c->position.y / 65536.0f};
        const float ahead[2] = {c->orientation[1], c->orientation[4]};
        int reversed = 0;
        float back = 0.0f;   // the fastest backwards, m/s
        int drivingOn = -1;
        for (int t = 0; t < 1500 && drivingOn < 0; ++t) {
            Run(1);
            reversed |= c->gear == 0;
            const float along = (c->position.x / 65536.0f - start[0]) * ahead[0] +
                                (c->position.y / 65536.0f - start[1]) * ahead[1];
            back = std::min(back, c->velocity[0] * ahead[0] + c->velocity[1] * ahead[1]);
            if (ai->mode == AiRacing && c->gear >= 2 && along > 1.0f) {
                drivingOn = t;
            }
        }
        EXPECT_EQ(reversed, 1);
        EXPECT_LT(back, -0.3f) << "the car did not move backwards";
        EXPECT_GE(drivingOn, 0) << "mode " << ai->mode << " gear " << static_cast<int>(c->gear);
        EXPECT_EQ(c->inputs[14], 255);   // no gear held by the direct choice
        GameSession *session = GameSessionPtr;
        LeaveSession(*session);
        delete session;
        DeleteRaceObject();
    }
}
