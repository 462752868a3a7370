/*
 * Drives one computer-controlled car by turning a recorded driving line into the car's input
 * words. Step is called once per simulation step: it places the driver on the path after a reset,
 * loads the line knowledge when the track configuration has changed, runs the handler of the
 * current mode and finally passes the result to OutputControls. The handlers share the demands
 * throttle, brake and steer, which OutputControls limits in rate before writing them, while gear
 * changes go through ShiftUp and ShiftDown and are released by Step. Reset has to come before the
 * first useful Step, and Stop ends driving until the next Reset. The free functions at the end
 * read a car's knowledge file without needing a driver.
 */
#include "race/ai_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/float_math.h"
#include "core/shell_globals.h"
#include "race/path_range.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "world/path.h"
#include "world/world.h"

// Scale for the speed profile by skill level: level 0 plans with 0.6 and level 4 with the full
// 1.0.
const float AiLevelFactors[5] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f};

namespace {

constexpr float Pi = 3.14159265f;
// Indices into the car's 16-bit input words. Pedals run 0..65535, steering is centred on 32768,
// and the shift words hold 1 while the control is pressed.
constexpr int SteerWord = 0;
constexpr int ThrottleWord = 1;
constexpr int BrakeWord = 2;
constexpr int ShiftUpWord = 3;
constexpr int ShiftDownWord = 4;
constexpr int IgnitionWord = 5;
constexpr int HandbrakeWord = 12;
// The direct gear choice (255 = none): how a sequential box, whose shift
// controls never reach reverse, is put into reverse to back out.
constexpr int DirectGearWord = 14;
constexpr uint16_t NoDirectGear = 255;
constexpr uint16_t ReverseGearChoice = 0;

// The stuck test's reach: 0.125 m in 16.16.
constexpr int64_t StuckReach = 8192;

// A value that is not a number fails both comparisons and comes back unchanged, so callers have to
// deal with it themselves, as PedalWord and the steering code do.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A demand of 0..1 into a 16-bit word; anything not a number holds 0.
uint16_t PedalWord(float value)
{
    // The test is written negated so that a value that is not a number lands here as well as zero
    // and negatives; lround on it would give an unspecified result.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 1.0f) {
        return 65535;
    }
    return static_cast<uint16_t>(std::lround(value * 65535.0f));
}

}  // namespace

uint32_t AiRaceTick()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0;
}

AiDriver::AiDriver(CarObject *driven, int skill)
{
    // Every field zero, then the car and the level.
    mode = 0;
    modeState = 0;
    config = 0;
    reversed = 0;
    throttle = steer = brake = 0.0f;
    std::memset(targetDir, 0, sizeof targetDir);
    std::memset(stuckHistory, 0, sizeof stuckHistory);
    lookAhead = 0.0f;
    hasPitLine = onPitLine = pitPlan = shiftHold = shiftTargetGear = waitForRevs = 0;
    pitBox = rangeIndex = pullOffSideSet = pullOffSide = pitApproachStage = 0;
    pitLap = 0;
    std::memset(boxTarget, 0, sizeof boxTarget);
    std::memset(boxDir, 0, sizeof boxDir);
    pitNode = 0;
    pitEntryNode = pitExitNode = 0;
    countdown = 0;
    steerRate = turnRadius = rearAxleDistance = pitSpeedLimit = 0.0f;
    lateralTarget = lateral = 0.0f;
    correctionHold = 0.0f;
    pitLineShift = 0.0f;
    heldUp = laneBlocked = 0;
    trafficThrottle = trafficSpeedCap = 0.0f;
    slotCursor = 0;
    std::memset(toOther, 0, sizeof toOther);
    otherDistance = 0.0f;
    std::memset(carWatch, 0, sizeof carWatch);
    std::memset(stagePoint, 0, sizeof stagePoint);
    std::memset(stageDir, 0, sizeof stageDir);
    std::memset(recoveryPoint, 0, sizeof recoveryPoint);
    recovering = beached = 0;
    modeBeforeReversing = 0;
    backingToPlace = 0;
    resetSeen = 0;
    trafficTicks = 0;
    car = driven;
    // Skill is held to 0..4, the indices of AiLevelFactors: -1 becomes 0 and 7 becomes 4.
    level = static_cast<uint8_t>(skill < 0 ? 0 : (skill > 4 ? 4 : skill));
}

AiDriver::~AiDriver()
{
    pitLine.Clear();
    line.Clear();
}

float AiDriver::LevelFactor() const
{
    return AiLevelFactors[level < 5 ? level : 4];
}

// Every mode change goes through here because modeState counts the phases within one mode and must
// start at 0. The pull-off side is forgotten too, and backingToPlace survives only a change into
// reversing.
void AiDriver::SetMode(uint32_t newMode)
{
    mode = newMode;
    modeState = 0;
    if (newMode != AiReversing) {
        backingToPlace = 0;
    }
    pullOffSideSet = 0;
    pullOffSide = 0;
    // Reverse is chosen directly only while backing out.
    if (newMode != AiReversing && car != nullptr && car->inputs[DirectGearWord] != NoDirectGear) {
        car->inputs[DirectGearWord] = NoDirectGear;
    }
}

// Drops both lines and enters the stopped mode. Step skips placing the driver in that mode, so the
// car brakes to a halt through StepStopping and stays there until Reset.
void AiDriver::Stop()
{
    pitLine.Clear();
    line.Clear();
    hasPitLine = 0;
    onPitLine = 0;
    SetMode(AiStopped);
}

// Prepares the driver for a new start. Kind 0 waits for the start lights; the other kinds go to
// AiChoosing and leave after a countdown, random for kind 1 so that cars do not all set off
// together and 100 steps otherwise.
void AiDriver::Reset(int startKind)
{
    SetMode(startKind != 0 ? AiChoosing : AiWaiting);
    // Puts the follower back to having no node, which makes the next Step find the car's place on
    // the path.
    follower.Reset();
    rangeIndex = 0;
    pitApproachStage = 0;
    pitLap = 0;
    throttle = steer = brake = 0.0f;
    targetDir[0] = targetDir[1] = targetDir[2] = 0.0f;
    lookAhead = 0.1f;
    onPitLine = 0;
    pitPlan = 0;
    pitNode = 0;
    recovering = beached = 0;
    modeBeforeReversing = 0;
    // Taking over the car's present stop tick keeps NoticeReset from treating this same placement
    // as a new one.
    resetSeen = car ? car->lastStopTick : 0;
    shiftHold = 0;
    shiftTargetGear = 0;
    waitForRevs = 0;
    if (car) {
        car->inputs[ShiftUpWord] = 0;
        car->inputs[ShiftDownWord] = 0;
        car->inputs[DirectGearWord] = NoDirectGear;
    }
    if (startKind == 0) {
        countdown = 0;
    } else if (startKind == 1) {
        countdown = StepFrameRandom() / 20 + 100;
    } else {
        countdown = 100;
    }
    ClearStuckHistory();
    lateralTarget = lateral = 0.0f;
    correctionHold = 0.0f;
    pitLineShift = 0.0f;
    std::memset(carWatch, 0, sizeof carWatch);
    const float mass = car && car->mass > 0.0f ? car->mass : 1500.0f;
    // Heavier cars steer more slowly. At 1500 kg the rate is about 2.51 per second, so centre to
    // full lock takes 0.4 s; at 6000 kg it is half that.
    steerRate = std::sqrt(1500.0f / mass) * 0.8f * Pi;
}

// Fills the history with points 0.125 m apart so that the first check cannot report a stuck car:
// it compares with x = 8192, 16384 and 24576, and no position is nearer than 8192 to both the
// first and the last.
void AiDriver::ClearStuckHistory()
{
    for (int i = 0; i < 4; ++i) {
        stuckHistory[i][0] = static_cast<int32_t>(i * StuckReach);
        stuckHistory[i][1] = 0;
    }
}

// Pushes the position into a history of four and compares it with the three older ones. Returns 1
// only when all of them lie within 0.125 m, so one real movement among the samples is enough for
// 0. The time covered depends on how often it is called.
int AiDriver::CheckStuck(const int32_t position[2])
{
    for (int i = 0; i < 3; ++i) {
        stuckHistory[i][0] = stuckHistory[i + 1][0];
        stuckHistory[i][1] = stuckHistory[i + 1][1];
    }
    stuckHistory[3][0] = position[0];
    stuckHistory[3][1] = position[1];
    for (int i = 0; i < 3; ++i) {
        // Widened to 64 bits first, as the difference of two 32-bit positions can overflow.
        const double dx = static_cast<double>(static_cast<int64_t>(stuckHistory[i][0]) - position[0]);
        const double dy = static_cast<double>(static_cast<int64_t>(stuckHistory[i][1]) - position[1]);
        if (std::llround(std::sqrt(dx * dx + dy * dy)) >= StuckReach) {
            return 0;
        }
    }
    // Starts afresh after a verdict, so that the next one does not rest on the same samples.
    ClearStuckHistory();
    return 1;
}

// Squared distance in metres from the car to the node's line point, height ignored. It is left
// squared because it is only good for comparing.
float AiDriver::DistanceSquaredToNode(const KnowledgeNode &node) const
{
    const float dx = static_cast<float>(static_cast<int64_t>(car->position.x) - node.linePoint[0]) / 65536.0f;
    const float dy = static_cast<float>(static_cast<int64_t>(car->position.y) - node.linePoint[1]) / 65536.0f;
    return dx * dx + dy * dy;
}

int AiDriver::ShiftBusy() const
{
    return car->requestedGear != car->gear || car->upLatch != 0 || car->downLatch != 0;
}

// Presses the shift-up control for 100 steps; Step counts shiftHold down and lets go. A call
// during a held or unfinished shift does nothing, so handlers may call this every step.
void AiDriver::ShiftUp()
{
    if (shiftHold != 0 || ShiftBusy()) {
        return;
    }
    car->inputs[ShiftUpWord] = 1;
    shiftHold = 100;
    // Only a change between forward gears has to wait for the engine to slow down; leaving gear 0
    // (reverse) or 1 does not.
    if (car->gear > 1) {
        waitForRevs = 1;
    }
    shiftTargetGear = static_cast<uint8_t>(car->gear + 1);
}

void AiDriver::ShiftDown()
{
    if (shiftHold != 0 || ShiftBusy()) {
        return;
    }
    car->inputs[ShiftDownWord] = 1;
    // A shorter hold than for shifting up, since OutputControls does not cut the throttle on the
    // way down.
    shiftHold = 20;
}

void AiDriver::BeginReversing()
{
    // The mode has to be saved before SetMode overwrites it. Anything but the two pit-place modes
    // is remembered as racing.
    modeBeforeReversing = static_cast<uint8_t>(mode == AiToPitBox || mode == AiPullingOff ? mode : AiRacing);
    SetMode(AiReversing);
    steer = throttle = lateral = 0.0f;
    // A sequential box is sent straight to reverse. Other boxes go down one gear here, and
    // StepReversing repeats the shift until gear 0 is in.
    if (car->gearboxKind == 2) {
        car->inputs[DirectGearWord] = ReverseGearChoice;
    } else if (car->gear > 0) {
        ShiftDown();
    }
}

void AiDriver::EndReversing()
{
    // Back to the mode reversing began in: a driver on its way to its pit
    // place after its result that went back to racing would drive another
    // lap, and its wait in the pit place (started by the lap line in mode 4)
    // would then never run.
    SetMode(modeBeforeReversing == AiToPitBox || modeBeforeReversing == AiPullingOff ? modeBeforeReversing
                                                                                      : AiRacing);
    modeBeforeReversing = 0;
    steer = throttle = lateral = 0.0f;
    // SetMode has already withdrawn the direct reverse choice, so the box is free to be shifted up
    // out of gear 0 or 1.
    if (car->gear < 2) {
        ShiftUp();
    }
}

// Detects that the car was put down somewhere else by a change of its lastStopTick and handles
// each such change once.
void AiDriver::NoticeReset()
{
    if (car == nullptr || car->lastStopTick == resetSeen) {
        return;
    }
    resetSeen = car->lastStopTick;
    RejoinWherePlaced();
}

void AiDriver::RejoinWherePlaced()
{
    if (mode == AiStopped) {
        return;
    }
    // The node and the offset from the line are found again at this step.
    follower.Reset();
    // A car is put down on the road of the path, never in the pit lane (its
    // pit-lane state still tells where it was before): a driver left on its
    // pit-line stages steered for the pit box or its pit place from the road
    // and pushed against the pit wall for good. A planned stop is made at
    // the next pit entry; a stop already made (the arc back to the line
    // under way) is not made again.
    if (onPitLine) {
        if (pitApproachStage >= 6 && pitPlan != 4) {
            pitPlan = 0;
        }
        onPitLine = 0;
        pitNode = 0;
        pitApproachStage = 0;
        pitLineShift = 0.0f;
        lateral = lateralTarget = 0.0f;
    }
    // EndReversing is used rather than a plain mode change so that a driver bound for its pit
    // place keeps that errand.
    if (mode == AiReversing) {
        EndReversing();
    }
    recovering = beached = 0;
    ClearStuckHistory();
}

// Recalculates the speeds of the loaded line for the car as it is now. The skill factor is
// multiplied by CheckCarCondition, which the first profile in LoadKnowledge leaves out.
void AiDriver::RecomputeLineProfile()
{
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    if (!path || !line.nodes || !line.car) {
        return;
    }
    EstimateCarCapability(line);
    line.ComputeSpeedProfile(0, LevelFactor() * CheckCarCondition(), -1, (path->flags & PathClosedLoop) != 0,
                             nullptr);
}

// Loads the car's line for the current configuration, builds the pit line if the path has a pit
// lane, and works out speeds and car measures. Returns 0 when there is no usable path or line,
// upon which Step stops the driver.
int AiDriver::LoadKnowledge()
{
    line.Clear();
    pitLine.Clear();
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    if (!path || path->nodeCount <= 0) {
        return 0;
    }
    // Remembered so that Step can tell when the world has changed and the line must be loaded
    // again.
    config = static_cast<uint32_t>(world->config);
    reversed = static_cast<uint32_t>(world->reversed);
    hasPitLine = 0;

    // Only three letters are copied; the zeroed fourth byte ends the string.
    char code[4] = {};
    std::memcpy(code, car->shortName, 3);
    char fileName[64];
    MakeKnowledgeFileName(fileName, sizeof fileName, code);
    if (!line.Load(fileName, path->nodeCount)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s %s", "Could not load AI path info :", fileName);
        RacePrint(text, RaceMessageWarning);
        return 0;
    }
    // A line that no longer fits the road is refused; the file stays: the
    // program never writes knowledge files, so it could not be made again.
    if (!line.Build(*path, AiCarHalfWidth(*car))) {
        line.Clear();
        RacePrint("AI path info must be regenerated", RaceMessageWarning);
        return 0;
    }
    const int closed = (path->flags & PathClosedLoop) != 0;
    bool pitLane = false;
    for (int i = 0; i < path->secondNodeCount && !pitLane; ++i) {
        pitLane = (path->secondNodes[i].flags & 8) != 0;
    }
    if (pitLane) {
        // Failing to build a pit line is not an error: the driver goes on with the main line
        // alone.
        hasPitLine = static_cast<uint8_t>(BuildKnowledge());
        if (!hasPitLine) {
            pitLine.Clear();
        }
    }
    line.car = car;
    EstimateCarCapability(line);
    line.ComputeSpeedProfile(0, LevelFactor(), -1, closed, nullptr);
    if (hasPitLine) {
        pitLine.car = car;
        EstimateCarCapability(pitLine);
        // The pit line is planned at 0.8 of the skill factor (0.48 at level 0) and as an open
        // line. It is given the exit node and the main line's nodes, where the main line passes -1
        // and null.
        pitLine.ComputeSpeedProfile(0, 0.8f * LevelFactor(), pitExitNode, 0, line.nodes);
    }
    const float lock = car->setup ? static_cast<float>(car->setup->maxLock) * Pi / 180.0f : 0.0f;
    const float sine = FloatSin(lock);
    // Wheelbase over the sine of full lock: 2.5 m at 30 degrees gives 5 m. Without a setup or with
    // zero lock the radius is 0.
    turnRadius = sine > 0.0f ? car->wheelbase / sine : 0.0f;
    rearAxleDistance = std::fabs(car->axlePositions[0]);
    pitSpeedLimit = AiPitSpeedLimit(*world);
    return 1;
}

void AiDriver::Step(float dt, int)
{
    // 1. The car waits for the reset packet to place it.
    if (car == nullptr) {
        return;
    }
    if (car->announcePending != 0) {
        return;
    }
    // Comes before the placing below because it may reset the follower; the car's new node is then
    // found in this same step.
    NoticeReset();
    // 2. The first step after a reset places the driver.
    if (mode != AiStopped && follower.node == -1) {
        const World *world = CurrentWorld;
        const Path *path = world ? world->currentPath : nullptr;
        if (!path) {
            follower.lost = 1;
            Stop();
            return;
        }
        int loadedNow = 0;
        // The loaded line is kept over a reset as long as configuration, direction and node count
        // still match.
        if (static_cast<uint32_t>(world->config) != config || static_cast<uint32_t>(world->reversed) != reversed ||
            static_cast<uint32_t>(path->nodeCount) != line.nodeCount) {
            if (!LoadKnowledge()) {
                Stop();
                return;
            }
            loadedNow = 1;
        }
        const int32_t point[3] = {car->position.x, car->position.y, car->position.z};
        if (follower.EnsurePosition(point) || follower.node < 0 || follower.node >= path->nodeCount) {
            Stop();
            return;
        }
        const int node = follower.node;
        const int count = path->nodeCount;
        int found = 0;
        for (uint32_t i = 0; i < line.rangeCount; ++i) {
            const KnowledgeRange &range = line.ranges[i];
            const int length = PathRangeLength(range, *path);
            // Adding count before the remainder lets a range run across the start of the path.
            // With 100 nodes, a range starting at 95 and node 3, the offset is 8, which is inside
            // if the range is longer than 8. Where ranges overlap, the last match counts.
            if ((node - static_cast<int>(range.startNode) + count) % count < length) {
                rangeIndex = static_cast<uint8_t>(i);
                found = 1;
            }
        }
        // A line loaded just now already has a fresh profile.
        if (found && !loadedNow) {
            RecomputeLineProfile();
        }
        const KnowledgeNode &k = line.nodes[node];
        const float x = static_cast<float>(static_cast<int64_t>(car->position.x) - k.linePoint[0]) / 65536.0f;
        const float y = static_cast<float>(static_cast<int64_t>(car->position.y) - k.linePoint[1]) / 65536.0f;
        // Signed offset from the line in metres. With the line heading along +y, dir = (0, 1), a
        // car 2 m towards +x gets +2. The target starts at the same value, so the driver does not
        // swerve towards the line at once.
        lateral = lateralTarget = x * k.dir[1] - y * k.dir[0];
    }
    // 3. A held shift is let go.
    if (shiftHold != 0) {
        if (--shiftHold == 0) {
            car->inputs[ShiftUpWord] = 0;
            car->inputs[ShiftDownWord] = 0;
            waitForRevs = 0;
        }
    }
    // 4.
    switch (mode) {
    case AiWaiting:
        StepWaiting();
        break;
    case AiChoosing:
        StepChoosing();
        break;
    case AiRacing:
    case AiToPitBox:
    case AiPullingOff:
        StepDriving(dt);
        break;
    case AiReversing:
        StepReversing();
        break;
    case AiStopped:
        StepStopping();
        break;
    default:
        break;
    }
    // 5.
    OutputControls(dt);
}

// Holds the car on the handbrake and revs the engine according to the lights. At state 4 of a
// timed or lapped race a random reaction time starts, and racing begins when it has run out.
void AiDriver::StepWaiting()
{
    car->inputs[HandbrakeWord] = 65535;
    const World *world = CurrentWorld;
    const int lights = world ? world->startLightState : 0;
    float w = 0.0f;
    if (lights >= 3) {
        w = car->engine.LaunchSpeed();
    } else if (lights >= 1) {
        w = car->engine.HeldSpeed();
    }
    throttle = 0.0f;
    if (lights >= 1) {
        const float torque = car->engine.Torque(w);
        if (torque > 1.0f) {
            // The throttle at which torque just balances friction, keeping the engine at speed w:
            // friction 30 against torque 200 gives 0.15. Torque of 1 or less is skipped to avoid
            // dividing by next to nothing.
            throttle = std::fabs(car->engine.Friction(w) / torque);
        }
    }
    if (countdown != 0) {
        if (--countdown == 0) {
            SetMode(AiRacing);
        }
    } else if (IsTimedOrLappedRace() && lights == 4) {
        const uint32_t x = StepFrameRandom();
        // The delay is at least 10 steps and so never zero, which would leave the countdown
        // unstarted. A shifted random value of 100 gives 20 steps.
        countdown = ((x >> 8) + 100) / 10;
    }
}

// Waits out the countdown and then races. With a pit line available the driver starts on it, at
// the node nearest to the car.
void AiDriver::StepChoosing()
{
    if (countdown != 0) {
        --countdown;
    }
    if (countdown != 0) {
        return;
    }
    SetMode(AiRacing);
    if (hasPitLine && pitLine.nodes) {
        onPitLine = 1;
        uint32_t best = 0;
        float bestDistance = 0.0f;
        for (uint32_t i = 0; i < pitLine.nodeCount; ++i) {
            const float d = DistanceSquaredToNode(pitLine.nodes[i]);
            if (i == 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        pitNode = best;
    }
}

// Backs the car out until it points roughly where it wants to go, then brakes and hands over to
// EndReversing. modeState 0 is backing, 1 is braking. Nothing moves until gear 0 is engaged;
// BeginReversing has left the throttle at zero for that time.
void AiDriver::StepReversing()
{
    CarObject &c = *car;
    // 1.
    if (follower.node < 0) {
        EndReversing();
        return;
    }
    StartDeadEngine();
    // 2. A sequential box's shift controls never reach reverse: it is
    // chosen directly (and held until reversing ends).
    if (c.gear != 0) {
        if (c.gearboxKind == 2) {
            c.inputs[DirectGearWord] = ReverseGearChoice;
        } else {
            ShiftDown();
        }
        return;
    }
    if (backingToPlace) {
        StepBackingToPlace();
        return;
    }
    // 3.
    const uint32_t tick = AiRaceTick();
    // Sampling every 128 ticks gives the car time to cover the 0.125 m that CheckStuck asks for.
    if ((tick & 127u) == 0) {
        const int32_t p[2] = {c.position.x, c.position.y};
        if (CheckStuck(p)) {
            // Held fast backwards as well as forwards (a gravel trap): put
            // back on the road where the host allows it, else driving on is
            // tried again.
            if (IsCarResetAllowed()) {
                beached = 1;
                SendPositionPacket(c, 0);
            }
            EndReversing();
            return;
        }
        const float fx = c.orientation[1];
        const float fy = c.orientation[4];
        const float dot = fx * targetDir[0] + fy * targetDir[1];
        // A tiny or negative product is ruled out before the costlier division. The test below
        // then needs a cosine above 0.5, that is, the nose within 60 degrees of the target
        // direction.
        if (dot > 0.01f) {
            const float lengths = std::sqrt(fx * fx + fy * fy) *
                                  std::sqrt(targetDir[0] * targetDir[0] + targetDir[1] * targetDir[1] +
                                            targetDir[2] * targetDir[2]);
            if (lengths > 0.0f && dot / lengths > 0.5f) {
                modeState = 1;
            }
        }
    }
    // 4.
    if (modeState == 1) {
        brake = 1.0f;
        throttle = 0.0f;
    } else {
        brake = 0.0f;
        throttle = 0.5f;
    }
    // 5.
    if (c.speed < 0.5f) {
        steer = 0.0f;
        if (modeState == 1) {
            EndReversing();
        }
        return;
    }
    const float v = std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] +
                              c.velocity[2] * c.velocity[2]);
    if (v <= 0.0f) {
        steer = 0.0f;
        return;
    }
    // Cross product of the travel direction and the target direction, the sine of the angle
    // between them for a target of unit length. Divided by the lock in radians and negated it
    // becomes the steering: 0.2 at 30 degrees of lock gives about -0.38.
    const float side = (c.velocity[0] / v) * targetDir[1] - (c.velocity[1] / v) * targetDir[0];
    const float lock = c.setup ? static_cast<float>(c.setup->maxLock) * Pi / 180.0f : 0.0f;
    steer = lock > 0.0f ? Clamp(side * 1.0f / -lock, -1.0f, 1.0f) : 0.0f;
}

void AiDriver::StepStopping()
{
    CarObject &c = *car;
    if (c.gearboxKind == 2) {
        if (c.speed < 2.0f) {
            if (c.gear == 2) {
                ShiftUp();
            } else if (c.gear >= 3) {
                ShiftDown();
            }
        }
    } else if (c.speed < 5.0f) {
        // These boxes are brought to rest in gear 1, from reverse by one shift up and from the
        // forward gears by shifting down.
        if (c.gear == 0) {
            ShiftUp();
        } else if (c.gear >= 2) {
            ShiftDown();
        }
    }
    throttle = 0.0f;
    if (c.speed < 0.1f) {
        brake = 0.0f;
        c.inputs[HandbrakeWord] = 65535;
        if (c.engine.running) {
            c.inputs[IgnitionWord] = 1;
        }
    } else if (line.nodeCount != 0 && line.maxBrakeDecel > 0.0f) {
        // Asks for a deceleration of about 5 rather than the full brake: a car capable of 10
        // brakes at 0.5, one capable of 4 at 1. Without a usable line the figure is unknown and
        // the brake goes fully on.
        brake = std::fmin(1.0f, 5.0f / line.maxBrakeDecel);
    } else {
        brake = 1.0f;
    }
}

// Turns the demands into input words, with the throttle cut during upshifts and all changes
// limited in rate. The words themselves hold the present control positions, so no separate state
// is kept.
void AiDriver::OutputControls(float dt)
{
    CarObject &c = *car;
    // 1. A shift up in progress cuts the throttle.
    if (shiftHold != 0 && c.inputs[ShiftUpWord] != 0) {
        if (c.gearboxKind == 1 && waitForRevs) {
            if (c.EngineSpeedForRoadSpeed() >= c.engine.speed) {
                waitForRevs = 0;
            } else {
                throttle = 0.0f;
            }
        } else if (c.gearboxKind == 2 || c.gearboxKind == 3) {
            // These boxes change without the pedal: the clutch alone pulls
            // the engine down to the new gear's speed. Under power that
            // slip heats the clutch, and on a strong engine it was never
            // cooled off again (a burnt clutch after a few laps), so the
            // throttle stays shut until the engine has come down to the
            // driven wheels' speed in the new gear.
            if (c.gear != shiftTargetGear) {
                throttle = 0.0f;
            } else if (waitForRevs) {
                if (c.wheelEngineSpeed >= c.engine.speed) {
                    waitForRevs = 0;
                } else {
                    throttle = 0.0f;
                }
            }
        }
    }
    // 2. Throttle and brake never together, each at most 10 per second.
    const float step = 10.0f * dt;
    // Each pedal may move only while the other is at zero. Going from full throttle to braking at
    // dt = 0.01 takes ten steps of 0.1, and the brake starts in the call that brings the throttle
    // to zero. A handler that wants to brake must therefore demand zero throttle.
    if (c.inputs[BrakeWord] == 0) {
        const float now = static_cast<float>(c.inputs[ThrottleWord]) / 65535.0f;
        const float want = Clamp(throttle, 0.0f, 1.0f);
        c.inputs[ThrottleWord] = PedalWord(Clamp(want, now - step, now + step));
    }
    if (c.inputs[ThrottleWord] == 0) {
        const float now = static_cast<float>(c.inputs[BrakeWord]) / 65535.0f;
        const float want = Clamp(brake, 0.0f, 1.0f);
        c.inputs[BrakeWord] = PedalWord(Clamp(want, now - step, now + step));
    }
    // 3. Steering at most steerRate per second.
    const float now = (static_cast<float>(c.inputs[SteerWord]) - 32768.0f) / 32767.0f;
    // The comparison with itself fails only for a value that is not a number; the steering is then
    // centred, as Clamp would pass it on.
    const float want = steer == steer ? Clamp(steer, -1.0f, 1.0f) : 0.0f;
    const float rate = dt * steerRate;
    const float value = Clamp(Clamp(want, now - rate, now + rate), -1.0f, 1.0f);
    // Maps -1, 0 and 1 to 1, 32768 and 65535. The outer clamp above matters because a word of 0
    // reads back as slightly less than -1.
    c.inputs[SteerWord] = static_cast<uint16_t>(std::lround(value * 32767.0f) + 32768);
}

float AiPitSpeedLimit(const World &world)
{
    return static_cast<float>(world.GetLowestSpeedLimit() - 1) * 0.2777778f;
}

// Half the width the car really needs on the road, for fitting the line: the body or the outer
// edge of the widest-set tyre. A wheel 0.75 m out with a 0.3 m tyre reaches 0.9 m and replaces a
// body half of 0.85 m.
float AiCarHalfWidth(const CarObject &car)
{
    float half = car.halfWidth;
    for (int i = 0; i < car.wheelCount; ++i) {
        const CarWheel &wheel = car.wheels[i];
        // Only axles 0 and 1 are looked up; a wheel with any other index counts without its tyre
        // width.
        const float tyre = wheel.axleIndex < 2 ? car.axles[wheel.axleIndex].tyreWidth : 0.0f;
        const float outer = std::fabs(wheel.restPosition[0]) + 0.5f * tyre;
        if (outer > half) {
            half = outer;
        }
    }
    return half;
}

int IsCarResetAllowed()
{
    return (HostRuleFlags & 128u) != 0;
}

namespace {

// The car's knowledge file on the current configuration, read into k.
int LoadCarFile(AiKnowledge &knowledge, const char *carName)
{
    const World *world = CurrentWorld;
    if (!world || !world->currentPath) {
        return 0;
    }
    char fileName[64];
    char code[4];
    if (!MakeKnowledgeFileNameForCar(fileName, sizeof fileName, code, carName)) {
        return 0;
    }
    return knowledge.Load(fileName, world->currentPath->nodeCount);
}

}  // namespace

// Tells whether the car's file loads for the current path by loading it and throwing it away. The
// fit to the road is not tested here, so LoadKnowledge may still refuse the same file.
int LoadAiKnowledgeForCar(const char *carName)
{
    AiKnowledge knowledge;
    const int loaded = LoadCarFile(knowledge, carName);
    knowledge.Clear();
    return loaded;
}

// Leaves the setup untouched and returns 0 when the file cannot be loaded.
int CopyAiSettingsForCar(const char *carName, CarSetup *setup)
{
    AiKnowledge knowledge;
    const int loaded = LoadCarFile(knowledge, carName);
    if (loaded) {
        knowledge.CopySettings(setup);
    }
    knowledge.Clear();
    return loaded;
}

int EstimateLapFuel(const char *carName, int qualifying)
{
    AiKnowledge knowledge;
    if (!LoadCarFile(knowledge, carName)) {
        knowledge.Clear();
        // Without knowledge of the car the answer is a full 100 percent.
        return 100;
    }
    int stints = 1;
    // The first argument picks the overload that works on loaded knowledge, so this is no
    // recursion. The number of stints it reports is not passed on.
    const int percent = EstimateLapFuel(knowledge, qualifying, &stints);
    knowledge.Clear();
    return percent;
}
