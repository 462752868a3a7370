// The wheel pass of one sub-step: the drive torque split between the axles
// and, through each axle's differential, between its wheels; anti-roll;
// steer angles; brake torques; each wheel's suspension step; solid axles;
// and the driven wheels' rotation fed back into the gearbox. Runs 2000 times
// a second per car: float literals and the evaluation order are kept, since
// the results feed the physics checksum.
#include "vehicle/car_object.h"

#include <cmath>

#include "core/float_math.h"
#include "vehicle/physics_world.h"
#include "vehicle/tyre_contact_lanes.h"
#include "vehicle/wheel_lanes.h"
#include "vehicle/wheel_step_constants.h"

namespace {

constexpr float RotationWrapLimit = WheelStepConstants::RotationLimit;
constexpr float RotationWrapTurn = WheelStepConstants::RotationWrap;
constexpr float BrakeDrag = WheelStepConstants::BrakeDrag;
// The clutch-pack preload is stored in steps of this many N m.
constexpr float PreloadStep = 5.0f;
// With this data flag the wheels carry the up-axis force of the surfaces.
constexpr uint32_t WheelsCarryAeroFlag = 0x2000;

constexpr uint8_t NeutralGear = 1;
constexpr uint8_t CentreDiffViscous = 1;
constexpr uint8_t DiffViscous = 2;
constexpr uint8_t DiffClutchPack = 3;

// The wheel values the car-level steps of the pass read and write: from the
// wheel records (the scalar pass) or from the lanes (the pass in lanes).
struct RecordWheels {
    CarObject &car;
    float &angularVelocity(int i) { return car.wheels[i].angularVelocity; }
    float &torque(int i) { return car.wheels[i].torque; }
    float &antiRollForce(int i) { return car.wheels[i].antiRollForce; }
    float &rotationStep(int i) { return car.wheels[i].rotationStep; }
    float &rotation(int i) { return car.wheels[i].rotation; }
    float compression(int i) const { return car.wheels[i].compression; }
    float inertia(int i) const { return car.wheels[i].inertia; }
    uint32_t driven(int i) const { return car.wheels[i].driven; }
};

// The wheels of the car in lanes base .. base + 3.
template <class F> struct LaneWheels {
    WheelLanes<F> &w;
    int base;
    float &At(F &v, int i) { return reinterpret_cast<float *>(&v)[base + i]; }
    float &angularVelocity(int i) { return At(w.angularVelocity, i); }
    float &torque(int i) { return At(w.torque, i); }
    float &antiRollForce(int i) { return At(w.antiRollForce, i); }
    float &rotationStep(int i) { return At(w.rotationStep, i); }
    float &rotation(int i) { return At(w.rotation, i); }
    float compression(int i) const { return w.compression[base + i]; }
    float inertia(int i) const { return w.inertia[base + i]; }
    uint32_t driven(int i) const { return static_cast<uint32_t>(w.driven[base + i]); }
};

// The wheel in slot s of axle a, or -1 for an empty slot or an index that
// names no wheel.
int SlotWheel(const CarObject &car, int a, int s) {
    const int32_t index = car.axleWheels[a][s];
    if (index < 0 || index >= car.wheelCount || car.wheels == nullptr)
        return -1;
    return index;
}

// Both wheels of an axle that has two, else -1 for both.
bool AxlePair(const CarObject &car, int a, int &first, int &second) {
    first = SlotWheel(car, a, 0);
    second = SlotWheel(car, a, 1);
    return car.axleTwoWheels[a] != 0 && first >= 0 && second >= 0;
}

// Mean angular velocity of the axle's wheels; 0 for an axle without wheels.
template <class W> float MeanAngularVelocity(const CarObject &car, W &wheels, int a) {
    const int first = SlotWheel(car, a, 0);
    const int second = SlotWheel(car, a, 1);
    if (first >= 0 && second >= 0)
        return (wheels.angularVelocity(first) + wheels.angularVelocity(second)) * 0.5f;
    if (first >= 0)
        return wheels.angularVelocity(first);
    if (second >= 0)
        return wheels.angularVelocity(second);
    return 0.0f;
}

// The axle's torque through its differential to the two wheels a and b.
template <class W>
void SplitAxleTorque(const CarSetupAxle &diff, float axleTorque, float dt, W &wheels, int a, int b) {
    const float h = 0.5f * axleTorque;
    const float wa = wheels.angularVelocity(a);
    const float wb = wheels.angularVelocity(b);
    if (diff.diffType == DiffViscous) {
        const float d = (wb - wa) * static_cast<float>(diff.viscousTorque);
        wheels.torque(a) = h + d;
        wheels.torque(b) = h - d;
    } else if (diff.diffType == DiffClutchPack) {
        float lock;
        if (h >= 0.0f)
            lock = static_cast<float>(diff.lockPower) * h * 0.01f;
        else
            lock = static_cast<float>(diff.lockCoast) * h * (-0.01f);
        if (diff.diffPreload == 0) {
            if (wa > wb) {
                wheels.torque(a) = h - lock;
                wheels.torque(b) = h + lock;
            } else {
                wheels.torque(a) = h + lock;
                wheels.torque(b) = h - lock;
            }
        } else {
            lock += static_cast<float>(diff.diffPreload) * PreloadStep;
            const int faster = wa > wb ? a : b;
            const int slower = faster == a ? b : a;
            // No more than the torque that brings both to one speed in this
            // step, or the pack would drive them apart the other way.
            const float equalise = (wheels.angularVelocity(faster) - wheels.angularVelocity(slower)) *
                                   wheels.inertia(faster) * 0.5f / dt;
            if (lock > equalise)
                lock = equalise;
            wheels.torque(slower) = h + lock;
            wheels.torque(faster) = h - lock;
        }
    } else {
        wheels.torque(a) = h;
        wheels.torque(b) = h;
    }
}

// The front wheels' angle on the Ackermann geometry of the turn, blended
// with parallel steer by p.
float FrontWheelAngle(const CarObject &car, const CarWheel &wheel, float p) {
    if (wheel.side == 0.0f)
        return car.wheelSteerAngle;
    float ackermann = 0.0f;
    // A wheel on the turn's centre line has a zero denominator: the ratio is
    // infinite and the angle a right angle, which FloatAtan gives.
    if (car.turnDirection == 1.0f)
        ackermann = FloatAtan(car.wheelbase / (wheel.lateralPosition + car.turnRadius));
    else if (car.turnDirection == 2.0f)
        ackermann = -FloatAtan(car.wheelbase / (car.turnRadius - wheel.lateralPosition));
    if (ackermann != ackermann)
        ackermann = 0.0f;  // 0 / 0 of a car without a wheelbase
    return p * car.wheelSteerAngle + (1.0f - p) * ackermann;
}

void WrapRotation(float &rotation) {
    if (rotation > RotationWrapLimit)
        rotation -= RotationWrapTurn;
    else if (rotation < -RotationWrapLimit)
        rotation += RotationWrapTurn;
}

}  // namespace

const CarSetup &SetupInUse(const CarObject &car) {
    static const CarSetup none{};
    return car.setup != nullptr ? *car.setup : none;
}

bool WheelsCarryAero(const CarObject &car) {
    return (car.dataFlags & WheelsCarryAeroFlag) != 0;
}

namespace {

}  // namespace

// A wheel's part of the pass before its suspension step: the travel moved on
// by its speed (full mode), the steer angle, the brake torque, the wheel
// centre in world orientation relative to the car's position, and the
// wheel's share of the aerodynamic force.
void PrepareCarWheel(const CarObject &car, CarWheel &wheel, int i, int a, const RimData &axle, const CarSetup &set,
                     float p, float dt, bool light, bool carriesAero, float &brakeTorque, float centre[3],
                     float external[3]) {
    if (!light && wheel.suspensionType != 0) {
        wheel.compression += dt * wheel.compressionSpeed;
        if (wheel.compression < 0.0f) {
            wheel.compression = 0.0f;
            wheel.compressionSpeed = 0.0f;
        } else if (wheel.compression > wheel.maxTravel) {
            wheel.compression = wheel.maxTravel;
            wheel.compressionSpeed = 0.0f;
        }
        wheel.UpdateSuspensionGeometry(axle);
    }

    const float steer = a == 1 ? FrontWheelAngle(car, wheel, p) : 0.0f;
    wheel.steerAngle = steer + wheel.toe * wheel.side;

    const uint8_t release = i < MaxCarWheels ? car.absRelease[i] : 0;
    if (release != 0)
        brakeTorque = static_cast<float>(100 - release) * car.brake * wheel.brakeShare * 0.01f + BrakeDrag;
    else
        brakeTorque = car.brake * wheel.brakeShare + BrakeDrag;
    if (a == 0)
        brakeTorque += set.brakeTorque * car.handbrake;

    const float *m = car.orientation;
    const float *offset = car.stepOffset;
    centre[0] = m[0] * wheel.centre[0] + m[1] * wheel.centre[1] + m[2] * wheel.centre[2] + offset[0];
    centre[1] = m[3] * wheel.centre[0] + m[4] * wheel.centre[1] + m[5] * wheel.centre[2] + offset[1];
    centre[2] = m[6] * wheel.centre[0] + m[7] * wheel.centre[1] + m[8] * wheel.centre[2] + offset[2];

    for (int k = 0; k < 3; k++)
        external[k] = carriesAero ? car.wings[a].verticalForce[k] * 0.5f : 0.0f;
}

namespace {

// Steps 1 and 2 of the pass: the drive torque between the axles, then each
// axle's differential and anti-roll bar, rear then front.
template <class W> void DriveAxles(CarObject &car, W &wheels, const CarSetup &set, float dt) {
    const float axleFactor[2] = {car.rearDriveFactor, car.frontDriveFactor};
    const float drive = car.driveEfficiency * car.engine.clutchTorque * car.engine.totalRatio;
    car.subStepSteerTorque = 0.0f;
    float axleTorque[2] = {0.0f, 0.0f};
    if (car.gear != NeutralGear) {
        if (car.drivenAxles == 1) {
            axleTorque[0] = drive;
        } else if (car.drivenAxles == 2) {
            axleTorque[1] = drive;
        } else if (car.drivenAxles == 3) {
            axleTorque[0] = 0.5f * drive * axleFactor[0];
            axleTorque[1] = 0.5f * drive * axleFactor[1];
            if (set.centreDiffType == CentreDiffViscous) {
                const float transfer = (MeanAngularVelocity(car, wheels, 1) - MeanAngularVelocity(car, wheels, 0)) *
                                       static_cast<float>(set.centreViscousTorque);
                axleTorque[0] += transfer;
                axleTorque[1] -= transfer;
            }
        }
    }

    for (int a = 0; a < 2; a++) {
        int first;
        int second;
        if (!AxlePair(car, a, first, second)) {
            const int only = first >= 0 ? first : second;
            if (only >= 0)
                wheels.torque(only) = axleTorque[a];
            continue;
        }
        const CarSetupAxle &block = set.axles[a];
        const float roll = (wheels.compression(second) - wheels.compression(first)) * block.antiRoll;
        wheels.antiRollForce(first) = roll;
        wheels.antiRollForce(second) = -roll;
        if (wheels.driven(first) == 0) {
            wheels.torque(first) = 0.0f;
            wheels.torque(second) = 0.0f;
        } else {
            SplitAxleTorque(block, axleTorque[a], dt, wheels, first, second);
        }
    }
}

// Steps 4 to 6: the tick's steering torque, solid axles, and the driven
// wheels' mean rotation (driveSum / drivenWheelCount) into the gearbox.
template <class W> void FinishWheelPass(CarObject &car, W &wheels, float dt, bool light, float driveSum) {
    car.steerTorque += car.subStepSteerTorque;

    for (int a = 0; a < 2; a++) {
        int first;
        int second;
        if (car.solidAxle[a] == 0 || !AxlePair(car, a, first, second))
            continue;
        const float meanVelocity = (wheels.angularVelocity(first) + wheels.angularVelocity(second)) * 0.5f;
        const float meanStep = (wheels.rotationStep(first) + wheels.rotationStep(second)) * 0.5f;
        wheels.angularVelocity(first) = meanVelocity;
        wheels.angularVelocity(second) = meanVelocity;
        wheels.rotationStep(first) = meanStep;
        wheels.rotationStep(second) = meanStep;
        wheels.rotation(first) += meanStep;
        WrapRotation(wheels.rotation(first));
        wheels.rotation(second) = wheels.rotation(first);
    }

    // Without a driven wheel there is nothing to average: the wheels then
    // move no shaft.
    const float invDt = 1.0f / dt;
    const float m = car.drivenWheelCount > 0 ? driveSum / static_cast<float>(car.drivenWheelCount) : 0.0f;
    car.propShaftSpeed = std::fabs(invDt * car.finalDrive * m);
    if (car.gear == NeutralGear) {
        car.engine.gearboxAngle = car.engine.crankAngle;
        return;
    }
    const float g = m * car.engine.totalRatio;
    car.engine.gearboxAngle += g;
    car.wheelEngineSpeed = g / dt;
    if (light && car.engine.clutchPedal < 0.5f) {
        car.engine.crankAngle += g;
        const float w = g / dt;
        car.engine.speed = w > 0.0f ? w : 0.0f;
    }
}

}  // namespace

void CarObject::StepWheels(float dt, bool light, float gravity) {
    const CarSetup &set = SetupInUse(*this);
    const float axleFactor[2] = {rearDriveFactor, frontDriveFactor};
    RecordWheels records{*this};
    // 1. The drive torque between the axles; 2. each axle's differential
    // and anti-roll bar.
    DriveAxles(*this, records, set, dt);

    // 3. Each wheel's travel, steer angle, brake and suspension step.
    const float invDt = 1.0f / dt;
    const float p = static_cast<float>(set.parallelSteer) / 100.0f;
    const bool carriesAero = WheelsCarryAero(*this);
    float *const steerSum = light ? nullptr : &subStepSteerTorque;
    const bool remote = isRemote != 0;
    float driveSum = 0.0f;
    auto sumSteerAndDrive = [&](const CarWheel &wheel, int a, float torqueBefore) {
        sideSteerTorque[wheel.side > 0.0f ? 1 : 0] += subStepSteerTorque - torqueBefore;
        if (wheel.driven != 0)
            driveSum += axleFactor[a] * wheel.rotationStep;
    };
    if (TyreContactsInLanes && wheelCount <= MaxCarWheels) {
        // The first part of every wheel's step, then all tyre contacts at
        // once, one wheel a lane, then the last parts. The results are those
        // of the wheels stepped one after another: a wheel's first part and
        // contact read and write only that wheel (besides values of the car
        // and axle that no part of the step writes); the last parts, which
        // alone add to the car's steering torque and push other bodies, still
        // run in wheel order.
        WheelSubStep steps[MaxCarWheels];
        float centres[MaxCarWheels][3];
        float externals[MaxCarWheels][3];
        float brakeTorques[MaxCarWheels];
        CarWheel *contactWheels[MaxCarWheels];
        const RimData *contactAxles[MaxCarWheels];
        const TyreContactInput *contactInputs[MaxCarWheels];
        int contacts = 0;
        // The first parts in three steps: the loads wheel by wheel, the
        // geometry of all wheels in lanes, the rest wheel by wheel. Each step
        // of wheel j reads and writes only wheel j's fields, so running a
        // step for all wheels before the next keeps every result.
        CarWheel *pass[MaxCarWheels];
        const RimData *passAxles[MaxCarWheels];
        float stiffness[MaxCarWheels];
        for (int i = 0; i < wheelCount; i++) {
            CarWheel &wheel = wheels[i];
            const int a = wheel.axleIndex == 1 ? 1 : 0;
            const RimData &axle = axles[a];
            PrepareCarWheel(*this, wheel, i, a, axle, set, p, dt, light, carriesAero, brakeTorques[i], centres[i],
                            externals[i]);
            stiffness[i] = wheel.BeginSuspensionLoads(axle, gravity, externals[i], steps[i]);
            pass[i] = &wheel;
            passAxles[i] = &axle;
        }
        WheelGeometry geometry[MaxCarWheels];
        if (wheelCount > 0)
            SuspensionGeometry4(pass, passAxles, orientation, centres, wheelCount, geometry);
        for (int i = 0; i < wheelCount; i++) {
            CarWheel &wheel = wheels[i];
            wheel.FinishSuspensionBegin(*passAxles[i], dt, invDt, gravity, !light, remote, stiffness[i], geometry[i],
                                        steps[i]);
            if (steps[i].contact) {
                contactWheels[contacts] = &wheel;
                contactAxles[contacts] = passAxles[i];
                contactInputs[contacts] = &steps[i].in;
                contacts++;
            }
        }
        if (contacts > 0)
            StepTyreContacts4(contactWheels, contactAxles, contactInputs, contacts);
        for (int i = 0; i < wheelCount; i++) {
            CarWheel &wheel = wheels[i];
            const int a = wheel.axleIndex == 1 ? 1 : 0;
            const float torqueBefore = subStepSteerTorque;
            wheel.EndSuspensionStep(axles[a], orientation, centres[i], brakeTorques[i], steerSum, dt, invDt, this,
                                    externals[i], steps[i]);
            sumSteerAndDrive(wheel, a, torqueBefore);
        }
    } else {
        for (int i = 0; i < wheelCount; i++) {
            CarWheel &wheel = wheels[i];
            const int a = wheel.axleIndex == 1 ? 1 : 0;
            const RimData &axle = axles[a];
            float brakeTorque;
            float centre[3];
            float external[3];
            PrepareCarWheel(*this, wheel, i, a, axle, set, p, dt, light, carriesAero, brakeTorque, centre, external);
            const float torqueBefore = subStepSteerTorque;
            wheel.StepSuspension(axle, orientation, centre, brakeTorque, steerSum, dt, invDt, gravity, this, external,
                                 remote);
            sumSteerAndDrive(wheel, a, torqueBefore);
        }
    }

    // 4. The tick's steering torque; 5. solid axles; 6. the gearbox.
    FinishWheelPass(*this, records, dt, light, driveSum);
}

namespace {

// The front wheels' steering terms added to the car's in wheel order, and
// the driven wheels' rotation summed for the gearbox, of the car in lanes
// base .. base + 3.
template <class F>
float SumWheelLanes(CarObject &car, const WheelLanes<F> &w, int base, const WheelStepLanes<F> &step) {
    const float axleFactor[2] = {car.rearDriveFactor, car.frontDriveFactor};
    float driveSum = 0.0f;
    // The sums run in locals, each written back once: through the car's
    // fields every addition waited for the store of the one before.
    float steerTorque = car.subStepSteerTorque;
    float side[2] = {car.sideSteerTorque[0], car.sideSteerTorque[1]};
    for (int l = base; l < base + w.count; l++) {
        const int a = w.axleIndex[l] == 1 ? 1 : 0;
        const float torqueBefore = steerTorque;
        if (w.axleIndex[l] == 1)
            steerTorque += step.steerTerm[l];
        const float added = steerTorque - torqueBefore;
        if (w.side[l] > 0.0f)
            side[1] += added;
        else
            side[0] += added;
        if (w.driven[l] != 0)
            driveSum += axleFactor[a] * w.rotationStep[l];
    }
    car.subStepSteerTorque = steerTorque;
    car.sideSteerTorque[0] = side[0];
    car.sideSteerTorque[1] = side[1];
    return driveSum;
}

}  // namespace

bool BeginWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step,
                        ContactLanes<FloatLanes4> &contact) {
    const CarSetup &set = SetupInUse(car);
    LaneWheels<FloatLanes4> lanes{w, 0};
    DriveAxles(car, lanes, set, dt);

    // 3. The wheels' parts in lanes. Each lane reads and writes only its own
    // wheel besides car and axle values no part writes; the steering
    // torques are added to the car's in wheel order after the last parts.
    return BeginWheelPartsLanes4(car, w, dt, gravity, step, contact);
}

void EndWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, WheelStepLanes4 &step,
                      const ContactLanes<FloatLanes4> &contact, bool due) {
    EndWheelPartsLanes4(car, w, dt, step, contact, due);
    LaneWheels<FloatLanes4> lanes{w, 0};
    FinishWheelPass(car, lanes, dt, false, SumWheelLanes(car, w, 0, step));
}

void DriveAxlesInLanes8(CarObject &car, WheelLanes8 &w, int base, float dt) {
    LaneWheels<FloatLanes8> lanes{w, base};
    DriveAxles(car, lanes, SetupInUse(car), dt);
}

void FinishWheelsInLanes8(CarObject &car, WheelLanes8 &w, int base, float dt, const WheelStepLanes8 &step) {
    LaneWheels<FloatLanes8> lanes{w, base};
    FinishWheelPass(car, lanes, dt, false, SumWheelLanes(car, w, base, step));
}

void DriveAxlesInLanes16(CarObject &car, WheelLanes16 &w, int base, float dt) {
    LaneWheels<FloatLanes16> lanes{w, base};
    DriveAxles(car, lanes, SetupInUse(car), dt);
}

void FinishWheelsInLanes16(CarObject &car, WheelLanes16 &w, int base, float dt, const WheelStepLanes16 &step) {
    LaneWheels<FloatLanes16> lanes{w, base};
    FinishWheelPass(car, lanes, dt, false, SumWheelLanes(car, w, base, step));
}

void StepWheelsInLanes(CarObject &car, WheelLanes4 &w, float dt, float gravity) {
    WheelStepLanes4 step;
    ContactLanes<FloatLanes4> contact;
    const bool due = BeginWheelsInLanes(car, w, dt, gravity, step, contact);
    if (due)
        StepContactLanes4(contact, ExtrapolatingRemoteCar);
    EndWheelsInLanes(car, w, dt, step, contact, due);
}
