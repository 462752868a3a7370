#pragma once

#include <cstdint>

#include "race/ai_knowledge.h"
#include "world/path_follower.h"

class CarObject;
class World;
struct PlayerSlot;

// Driver modes.
constexpr uint32_t AiWaiting = 1;      // on the grid
constexpr uint32_t AiChoosing = 2;     // start from the pit lane
constexpr uint32_t AiRacing = 3;
constexpr uint32_t AiToPitBox = 4;
constexpr uint32_t AiPullingOff = 5;
constexpr uint32_t AiReversing = 6;
constexpr uint32_t AiStopped = 7;

// The grip factors of the five AI levels.
extern const float AiLevelFactors[5];

// One watched car of the traffic logic.
struct AiCarWatch {
    int32_t recheck;
    uint32_t passing;
    float offset;
};

// A computer driver of a local-AI slot. It only writes its car's input
// words; the car's own step moves the car.
class AiDriver {
public:
    AiDriver(CarObject *car, int level);
    ~AiDriver();
    AiDriver(const AiDriver &) = delete;
    AiDriver &operator=(const AiDriver &) = delete;

    // One tick of driving: dt in seconds; viewed is 1 when the car is the
    // one being viewed with the racing line shown (the step is the same).
    void Step(float dt, int viewed);
    // Back to the start state: kind 0 a grid start, 1 a staggered start
    // from the pits, 2 and above a pit-lane start after 1 s.
    void Reset(int startKind);
    // Drops the knowledge and stops (mode 7).
    void Stop();
    void SetMode(uint32_t newMode);
    // (Re)loads the knowledge of the current configuration for the car: 1,
    // or 0 with the driver unable to drive.
    int LoadKnowledge();
    // The pit-lane line from the racing line (line) to the path's pit-lane
    // nodes and back: 1, or 0 when the path has no pit lane on its main path.
    int BuildKnowledge();

    void StepWaiting();
    void StepChoosing();
    void StepDriving(float dt);
    void StepReversing();
    // Presses the ignition of a stalled engine, or of one switched off with
    // fuel in the tank, where the car has a starter: 1 when it did.
    int StartDeadEngine();
    void StepStopping();

    void ShiftUp();
    void ShiftDown();
    // Reversing out (mode 6) from a driving mode, and back to that mode
    // (racing when it was not the drive to the pit place or pulling off).
    void BeginReversing();
    void EndReversing();
    // Samples the car position (16.16 x, y): 1 when the last four samples
    // lie within 0.125 m of each other (the history is then cleared).
    int CheckStuck(const int32_t position[2]);
    void ClearStuckHistory();
    // Demands to input words.
    void OutputControls(float dt);
    // Squared plan distance (m^2) from the car to a node's line point.
    float DistanceSquaredToNode(const KnowledgeNode &node) const;

    // Traffic: the lateral offset from the other cars near this one, the
    // passing decisions and the speed cap behind a slower car.
    void StepTraffic();
    // Decides passing or following for the car of slot `slot` (toOther and
    // otherDistance hold the vector and distance to it); `followDecel` is the
    // braking the driver counts on to fall back behind a car (StepTraffic's,
    // from its node and speed).
    void AssessCar(int slot, const CarObject &other, float followDecel);
    // The same with that braking worked out here.
    void AssessCar(int slot, const CarObject &other);
    // From node n with offset o (m from the line), speed v and horizon h
    // (s): 1 when the offset leaves the road within the horizon, else 2
    // (CheckPassingRoom) or 3 (CheckLaneClear).
    int CheckPassingRoom(int node, float offset, float speed, float horizon) const;
    int CheckLaneClear(int node, float offset, float speed, float horizon) const;
    // Another car than the one passed (slot `passed`), slower and ahead in
    // the lane at `offset`, that the driver could not stop behind braking
    // at `decel`.
    bool SlowerCarInLane(int passed, float offset, float decel) const;
    // The highest speed at which the driver, braking at `decel`, can still
    // fall back behind `other`, `ahead` metres ahead in its lane; no cap
    // (200 m/s) when the other car is not in its lane.
    float FollowSpeed(const CarObject &other, float ahead, float ownHalfWidth, float decel) const;
    // The same for `other` wherever it is across the road.
    float StoppingSpeed(const CarObject &other, float ahead, float decel) const;
    // On the pit line: limits trafficSpeedCap to the stopping distance to
    // the cars in front of the car within its width, and moves
    // pitLineShift away from cars parked beside the line.
    void KeepPitLaneDistance();
    // Whether a car done in its box may leave it: no car swinging into a
    // box within reach of it.
    bool BoxExitClear() const;
    // A reset of the car since the last step (its lastStopTick moved): the
    // driver takes up from where the car was put (RejoinWherePlaced).
    void NoticeReset();
    // The steering target (targetDir), cross-track error and pedal limits
    // while on the pit line: predicted point (16.16) and the line record k.
    void SteerToPitBox(const int32_t predicted[3], const KnowledgeNode &k, float *errorOut);
    // On the way to its own pit place: whether a car parked at another place,
    // or on its way to park there, stands (or will stand) ahead between the
    // car and its place, on the place's side, its rear end (its bounding
    // radius behind it) not yet reached (q: the rear axle point less the
    // place, m; forward: the car's axis). The swing onto the place waits
    // until then.
    bool ParkedCarBeforePlace(float qx, float qy, const float forward[2]) const;
    // Backing straight onto its own pit place after drawing level with it
    // too far off its line and stopping past it on the line (reversing mode,
    // backingToPlace set): at a crawl, parked once level with the place, or
    // where it stands when held fast.
    void StepBackingToPlace();
    // The pit box for a stop from place `place`: that box, or the next one
    // no other driver on its pit line is heading for or standing in.
    uint8_t ChoosePitBox(int place) const;
    // The car's wear and damage: 1 when it needs service; the condition
    // factor (0.5..1) of the speed profiles in *factor when given.
    int CheckCarCondition(float *factor);
    float CheckCarCondition();
    // At split line `split` of the lap: whether to come in on this lap.
    void DecidePitStop(int split);
    // At the lap line: the end of a run, or the wait in mode 4.
    void TargetPitBox();
    // Tells the other programs and the player this driver's fuel plan.
    void ReportLapFuel(PlayerSlot *slot, int qualifying);
    // The race slot of this driver, -1 without one.
    int OwnSlot() const;

    CarObject *car;
    uint32_t mode;
    uint32_t modeState;
    uint32_t config;
    uint32_t reversed;
    PathFollower follower;
    AiKnowledge line;            // the racing line
    AiKnowledge pitLine;
    float throttle;
    float steer;
    float brake;
    float targetDir[3];
    int32_t stuckHistory[4][2];
    float lookAhead;
    uint8_t level;
    uint8_t hasPitLine;
    uint8_t onPitLine;
    uint8_t pitPlan;
    uint8_t shiftHold;
    uint8_t shiftTargetGear;
    uint8_t waitForRevs;
    uint8_t pitBox;
    uint8_t rangeIndex;
    uint8_t pullOffSideSet;
    uint8_t pullOffSide;
    uint8_t pitApproachStage;
    uint16_t pitLap;
    int32_t boxTarget[3];
    float boxDir[3];
    uint32_t pitNode;
    int32_t pitEntryNode;        // racing-line nodes where the pit line leaves and rejoins it
    int32_t pitExitNode;
    uint32_t countdown;
    float steerRate;
    float turnRadius;
    float rearAxleDistance;
    float pitSpeedLimit;
    float lateralTarget;
    float lateral;
    // Seconds left in which the steering's correction stays held to the
    // grip: while the driver is off its line for traffic, and a while after.
    float correctionHold;
    uint32_t heldUp;
    uint32_t laneBlocked;
    float trafficThrottle;
    float trafficSpeedCap;
    uint32_t slotCursor;
    float toOther[3];
    float otherDistance;
    AiCarWatch carWatch[32];
    int32_t stagePoint[2];       // pit-box approach: the point steered to (16.16)
    float stageDir[3];           // and the direction to pass it in
    // Stuck recovery: where the last reversing out began (16.16), set while
    // the car has not got clear of that spot; a car stuck there again is
    // beached (only a reset frees it).
    int32_t recoveryPoint[2];
    uint8_t recovering;
    uint8_t beached;
    // On the pit line: the sideways shift from the line (m, right positive)
    // that keeps the car clear of cars parked beside it.
    float pitLineShift;
    // The driving mode reversing out returns to: racing, or the drive to the
    // pit place after a run.
    uint8_t modeBeforeReversing;
    // Reversing is the back-up onto the car's own pit place
    // (StepBackingToPlace), not the way out of a stuck spot; cleared by
    // every other mode.
    uint8_t backingToPlace;
    // The car's tick of its last reset (CarObject::lastStopTick) as the
    // driver last saw it: a reset puts the car back on the main road.
    uint32_t resetSeen;
    // Ticks the driver was held up by a car ahead (held, or its speed capped
    // below its line's and its own) or off its line for traffic, counted
    // from its creation: a lap whose count does not grow was driven free of
    // traffic.
    uint32_t trafficTicks;

private:
    // The level's grip factor.
    float LevelFactor() const;
    // Recomputes line's profile for the current condition.
    void RecomputeLineProfile();
    // The last step of the driving modes: pedals, steering and gears.
    void PedalsSteeringAndGears(float dt, const KnowledgeNode &k, const int32_t predicted[3], const float travel[2],
                                float target, int careful);
    // The car cannot take a shift now: a change pending or a control held.
    int ShiftBusy() const;
    // The car has been put down on the path again (after it stopped off
    // the road, or at its own request): placed afresh where it stands.
    void RejoinWherePlaced();
};

// The race tick the driver samples on (0 without a race).
uint32_t AiRaceTick();

// Host rule flag 128: a car may ask to be put back on the path.
int IsCarResetAllowed();

// The half width a computer driver keeps clear of road edges and other
// cars: the body's, or the wheels' outer faces where they stand out (an
// open-wheeled car's body is about half as wide as its wheel track).
float AiCarHalfWidth(const CarObject &car);
// The pit lane's speed limit the driver keeps to, m/s: 1 km/h under the
// world's lowest speed-limit zone (about 70.6 m/s without zones).
float AiPitSpeedLimit(const World &world);

// Loads the knowledge file of a car (by name) on the current
// configuration and builds its line over the current path; 1 on success.
int LoadAiKnowledgeForCar(const char *carName);
// Sets a set-up as the car's knowledge file requires; 1 on
// success.
int CopyAiSettingsForCar(const char *carName, CarSetup *setup);

// The fuel (percent of the tank) a car needs for the race: start fuel of a
// new AI player. qualifying: for a qualifying session.
int EstimateLapFuel(const char *carName, int qualifying);
// The same from a loaded knowledge block; the number of stints in *stints
// (left alone when the answer has none).
int EstimateLapFuel(const AiKnowledge &knowledge, int qualifying, int *stints);
// Registers the pit decisions at the timing lines with the car's race
// services.
void InstallAiPitServices();
