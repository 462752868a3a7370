/*
 * Carries a car through the contact work of a physics tick. PreStep renews the mass and aims the
 * wheel probes, the three Collide methods offer them to world objects, other bodies and the
 * ground, and FinishContacts turns the hits into positions, normals and grip. PostStep then shifts
 * the stored points by the distance travelled and keeps the odometer and fuel counters. The stages
 * share the wheel probes, so hits must be finished before the next PreStep clears them.
 */
#include <cmath>
#include <cstring>

#include "core/fixed_math.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_grip.h"
#include "vehicle/world_query.h"
#include "vehicle/vector3.h"

namespace {

constexpr float FuelDensity = 0.74f;   // kg per litre

// Unreported counters: a statistic packet goes out above the first value;
// past the second (twice as much) the counter is dropped instead.
constexpr int32_t OdometerReport = 0x7FFFFFF;     // 2048 m in 16.16
constexpr int32_t OdometerDrop = 0xFFFFFFF;
constexpr int32_t FuelReport = 0xBFFFFF;          // 1.92 litres in 1/6553600 litre
constexpr int32_t FuelDrop = 0x17FFFFF;
constexpr uint8_t StatisticPacketId = 48;

// Sum of the three signed 64-bit products, shifted right arithmetically by 16.
int64_t FixDot64(const FixVector &a, const FixVector &b) {
    // Each product can reach 2^62, so three of them can pass the signed range; adding as unsigned
    // wraps instead of being undefined. For 16.16 inputs the result is 16.16 again: 1.0 times 1.0
    // is 65536 * 65536 >> 16 = 65536.
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a.x) * b.x) +
                         static_cast<uint64_t>(static_cast<int64_t>(a.y) * b.y) +
                         static_cast<uint64_t>(static_cast<int64_t>(a.z) * b.z);
    return static_cast<int64_t>(sum) >> 16;
}

void Subtract3(float v[3], const float d[3]) {
    v[0] -= d[0];
    v[1] -= d[1];
    v[2] -= d[2];
}

// The car's lateral band across the path (0..7, the outer bands being the
// path's edges): the lane race progress keeps (0 until it has placed the car,
// so the body points are then always queried).
int LateralBand(const CarObject &car) {
    return car.progressWord;
}

// A hit of the probe made a contact: the new position relative to the car
// and the hit normal become current. With contact in the previous tick the
// old current values become the previous ones, else both ends take the new
// values so that nothing is blended across a tick without contact.
void TakeContact(WheelProbe &wheelProbe, const FixVector &position, bool wasInContact) {
    const ContactProbe &probe = wheelProbe.probe;
    if (wasInContact) {
        Copy3(wheelProbe.previousPosition, wheelProbe.currentPosition);
        Copy3(wheelProbe.previousNormal, wheelProbe.currentNormal);
    }
    // The difference is taken in fixed point before the change to float, so a car far from the
    // world's origin loses no precision here.
    wheelProbe.currentPosition[0] = FixToMetres(WrapSub(probe.hitPoint.x, position.x));
    wheelProbe.currentPosition[1] = FixToMetres(WrapSub(probe.hitPoint.y, position.y));
    wheelProbe.currentPosition[2] = FixToMetres(WrapSub(probe.hitPoint.z, position.z));
    Copy3(wheelProbe.currentNormal, probe.normal);
    if (!wasInContact) {
        Copy3(wheelProbe.previousPosition, wheelProbe.currentPosition);
        Copy3(wheelProbe.previousNormal, wheelProbe.currentNormal);
    }
}

// Count must be at least 1, as an empty range has no valid index to return. With a count of 8, -3
// gives 0 and 8 gives 7.
int ClampIndex(int value, int count) {
    return value < 0 ? 0 : (value >= count ? count - 1 : value);
}

}  // namespace

// PreStep aims the wheel probes from predictedPosition, so a car that is placed anew needs both
// values changed together.
void CarObject::SetPosition(const FixVector &p) {
    position = p;
    predictedPosition = p;
}

// Works out mass, centre and tensors in locals and stores them after the checks have passed, so
// the body never holds a new mass with an old tensor. Fuel counts by weight: 50 litres add 37 kg.
void CarObject::UpdateMassProperties() {
    const float fm = fuel * FuelDensity;
    const float total = dryMass + fm;
    // Written as a negated test so that NaN, for which every comparison is false, also returns
    // here before the division.
    if (!(total > 0.0f && std::isfinite(total)))
        return;
    const float *t = tankPosition;
    const float *h = tankHalfSize;

    float centre[3];
    // Mean of the two centres weighted by mass: 963 kg at 0 and 37 kg of fuel at -1 m put the
    // centre at -0.037 m.
    for (int k = 0; k < 3; k++)
        centre[k] = (dryMass * dryCentreOfMass[k] + fm * t[k]) / total;

    // The working tensor about the car's origin, plus the fuel as a solid box.
    float tensor[9];
    std::memcpy(tensor, workingInertia, sizeof(tensor));
    // The first term is the fuel as a point mass at the tank's place, the second the box about its
    // own centre. With half sizes, the box term is m * (a^2 + b^2) / 3: 30 kg with 0.3 and 0.4 m
    // gives 2.5.
    tensor[0] += fm * (t[1] * t[1] + t[2] * t[2]) + (h[1] * h[1] + h[2] * h[2]) * fm / 3.0f;
    tensor[4] += fm * (t[0] * t[0] + t[2] * t[2]) + (h[0] * h[0] + h[2] * h[2]) * fm / 3.0f;
    tensor[8] += fm * (t[0] * t[0] + t[1] * t[1]) + (h[0] * h[0] + h[1] * h[1]) * fm / 3.0f;
    const float xy = fm * t[0] * t[1];
    const float xz = fm * t[0] * t[2];
    const float yz = fm * t[1] * t[2];
    // Products of inertia enter with a minus sign, and in both mirrored cells, which keeps the
    // tensor symmetric.
    tensor[1] -= xy;
    tensor[3] -= xy;
    tensor[2] -= xz;
    tensor[6] -= xz;
    tensor[5] -= yz;
    tensor[7] -= yz;

    // Moved to the centre of mass and inverted as the mass model does; a
    // tensor without a positive determinant leaves the car as it was.
    float shifted[9];
    ShiftInertiaToCentre(tensor, total, centre, shifted);
    float inverse[9];
    if (!InvertInertia(shifted, inverse))
        return;
    for (float value : inverse) {
        if (!std::isfinite(value))
            return;
    }

    mass = total;
    Copy3(centreOfMass, centre);
    std::memcpy(inertia, shifted, sizeof(inertia));
    std::memcpy(inverseInertia, inverse, sizeof(inverseInertia));

    // Where the sprung weight acts: the working intermediate mass (with the
    // occupants, without the wheels) and the fuel.
    const float sprungMass = passMasses[1] + fm;
    // Without a usable sprung mass the former sprungCentre stays, although the values above have
    // already been renewed.
    if (sprungMass > 0.0f && std::isfinite(sprungMass)) {
        for (int k = 0; k < 3; k++)
            sprungCentre[k] = (passMasses[1] * passCentres[1][k] + fm * t[k]) / sprungMass;
    }
}

void CarObject::PreStep(float dt) {
    if (!active)
        return;
    // A postponed rebuild rewrites collision points and wheel mounts, so it runs before the base
    // step and the probe setup below.
    if (shapeRefreshPending != 0) {
        shapeRefreshPending = 0;
        RefreshShape();
    }
    if (!isRemote)
        UpdateMassProperties();
    RigidBody::PreStep(dt);

    // Negated before rounding (the same value for any orientation), so that
    // the INT32_MIN of a value off the scale is never negated.
    const FixVector down = {RoundToInt(-65536.0f * orientation[2]), RoundToInt(-65536.0f * orientation[5]),
                            RoundToInt(-65536.0f * orientation[8])};
    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        // Index 0 is the axle that CollideWithObject treats as the rear; any other index takes the
        // second entry.
        const RimData &axle = axles[wheel.axleIndex != 0 ? 1 : 0];
        FixVector c;
        FloatToFixPosition(orientation, wheel.centre, predictedPosition, c);

        float steer[9];
        SetFloatAxisRotation(steer, wheel.steerAxis[0], wheel.steerAxis[1], wheel.steerAxis[2], wheel.steerAngle);
        float offset[3];
        // Steering turns the offset in the car's frame first. The orientation then brings it into
        // the world, measured from the wheel centre c and not from the car's origin.
        MatVec3(steer, wheel.contactOffset, offset);
        FixVector contact;
        FloatToFixPosition(orientation, offset, c, contact);
        // Held in 64 bits for the products below: 1.0 times 1.0 in 16.16 is 2^32 before the shift,
        // too large for 32 bits.
        const int64_t probeStart = axle.probeStart;
        ContactProbe &tyre = wheel.tyreProbe.probe;
        tyre.Clear();
        tyre.endPoint.x = WrapAdd(contact.x, static_cast<int32_t>((down.x * probeStart) >> 16));
        tyre.endPoint.y = WrapAdd(contact.y, static_cast<int32_t>((down.y * probeStart) >> 16));
        tyre.endPoint.z = WrapAdd(contact.z, static_cast<int32_t>((down.z * probeStart) >> 16));
        tyre.segment = down;

        // A side of 0 means the wheel has no side probe, and the later methods make the same test.
        // Otherwise its sign picks the direction along the axle: side -1, a tread of 0.2 m and a
        // hub offset of 0.05 m give a reach of -0.15 m.
        if (wheel.side != 0.0f) {
            float a[3];
            MatVec3(orientation, wheel.axleDirection, a);
            const float reach = wheel.side * (0.5f * axle.treadWidth + axle.hubOffset);
            ContactProbe &sideProbe = wheel.sideProbe.probe;
            sideProbe.Clear();
            sideProbe.endPoint.x = WrapAdd(c.x, RoundToInt(65536.0f * (reach * a[0])));
            sideProbe.endPoint.y = WrapAdd(c.y, RoundToInt(65536.0f * (reach * a[1])));
            sideProbe.endPoint.z = WrapAdd(c.z, RoundToInt(65536.0f * (reach * a[2])));
            sideProbe.segment.x = RoundToInt(65536.0f * (wheel.side * a[0]));
            sideProbe.segment.y = RoundToInt(65536.0f * (wheel.side * a[1]));
            sideProbe.segment.z = RoundToInt(65536.0f * (wheel.side * a[2]));
        }
    }

    WorldQuery *world = LoadedWorldQuery();
    float air[3] = {0.0f, 0.0f, 0.0f};
    if (world != nullptr)
        world->GetWind(air);
    Copy3(wind, air);
    // Every wing starts the tick with the plain wind, which discards the inflow left from the tick
    // before.
    for (AeroSurface &surface : wings)
        Copy3(surface.wakeInflow, wind);

    if (ExtrapolatingRemoteCar != 0)
        return;
    wakeStrength = 0.0f;
    Copy3(wakeVelocity, velocity);
    const float rel[3] = {wind[0] - velocity[0], wind[1] - velocity[1], wind[2] - velocity[2]};
    const float square = rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2];
    // The limit is the square of 0.01 m/s. Below it the air has no useful direction, and dividing
    // by the length would blow up rounding noise or divide by zero.
    if (square < 0.0001f) {
        airDirection[0] = airDirection[1] = airDirection[2] = 0.0f;
        wake[0] = wake[1] = wake[2] = 0.0f;
        return;
    }
    const float length = std::sqrt(square);
    for (int k = 0; k < 3; k++)
        airDirection[k] = rel[k] / length;
    // The second value grows with the air speed: a radius of 2 m at 50 m/s gives 2, 14 and -2.
    wake[0] = radius;
    wake[1] = length * 0.24f + radius;
    wake[2] = -radius;
}

void CarObject::CollideWithObject(WorldObject *object, uint8_t upper, uint8_t lowerFront, uint8_t lowerRear) {
    bool bodyPoints = true;
    bool wheelProbes = true;
    if (singleStep != 0) {
        const float upZ = orientation[8];
        const int band = LateralBand(*this);
        // 0.7071 is the cosine of 45 degrees. A car tipped more than 135 degrees from upright
        // skips its wheel probes; one within 45 degrees may skip its hull. Between the two, or
        // when singleStep is 0, both are queried.
        if (upZ < -0.7071f) {
            wheelProbes = false;
        } else if (upZ > 0.7071f && band >= 1 && band <= 6) {
            // On the path the hull is queried only where a wheel no longer
            // holds it up.
            bodyPoints = false;
            upper = 0;
            lowerFront = 0;
            lowerRear = 0;
            for (int w = 0; w < wheelCount; w++) {
                const CarWheel &wheel = wheels[w];
                // One wheel in spring state 3, or pressed beyond its travel, is enough to bring
                // the hull query back, with the lower flag of that wheel's end set. The upper flag
                // stays 0.
                if (wheel.springState != 3 && !(wheel.compression > wheel.maxTravel))
                    continue;
                bodyPoints = true;
                if (wheel.axleIndex == 0)
                    lowerRear = 1;
                else
                    lowerFront = 1;
            }
        }
    }
    if (bodyPoints)
        RigidBody::CollideWithObject(object, upper, lowerFront, lowerRear);
    WorldQuery *world = CurrentWorldQuery();
    if (!wheelProbes || world == nullptr)
        return;
    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        if (wheel.bumpBlend != 0) {
            // bumpStep is the length of the last step in 16.16, left by PostStep, so the blend
            // fades with distance and not with time. The subtraction is done in 64 bits and stops
            // at 0: 3000 less 5000 gives 0.
            const int64_t blend = static_cast<int64_t>(wheel.bumpBlend) - bumpStep;
            wheel.bumpBlend = blend > 0 ? static_cast<int32_t>(blend) : 0;
        }
        ContactProbe &tyre = wheel.tyreProbe.probe;
        // The end and segment go in as copies because the same probe is also handed over for the
        // result, and a write to it must not disturb the query's input.
        const FixVector tyreEnd = tyre.endPoint;
        const FixVector tyreSegment = tyre.segment;
        world->Contact(object, tyreEnd, tyreSegment, tyre, &wheel.bumpSurface, &wheel.bumpBlend, &wheel.bumpHeight);
        if (bodyPoints && wheel.side != 0.0f) {
            ContactProbe &sideProbe = wheel.sideProbe.probe;
            const FixVector sideEnd = sideProbe.endPoint;
            const FixVector sideSegment = sideProbe.segment;
            world->Contact(object, sideEnd, sideSegment, sideProbe, nullptr, nullptr, nullptr);
        }
    }
}

void CarObject::CollideWithBody(RigidBody *other, const FixVector &separation) {
    RigidBody::CollideWithBody(other, separation);
    // The other body's normals in 16.16 once for the wheels' probes.
    constexpr int MaxConvertedNormals = 256;
    FixVector normals[MaxConvertedNormals];
    // One conversion serves all wheels; a car without wheels has no use for it and skips it.
    const FixVector *converted = wheelCount > 0 ? other->FaceNormals(normals, MaxConvertedNormals) : nullptr;
    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        ContactProbe &tyre = wheel.tyreProbe.probe;
        // A dynamic body is tried only while the tyre has no hit yet, whereas a body that is not
        // dynamic is tried in any case.
        if (!other->dynamic || tyre.fraction == 0) {
            const FixVector end = tyre.endPoint;
            const FixVector segment = tyre.segment;
            other->IntersectSegment(end, segment, tyre, converted);
        }
        ContactProbe &sideProbe = wheel.sideProbe.probe;
        // Positive means the side probe points less than 90 degrees away from separation, so the
        // wheel sides facing the other way are not tested.
        if (wheel.side != 0.0f && FixDot64(sideProbe.segment, separation) > 0) {
            const FixVector end = sideProbe.endPoint;
            const FixVector segment = sideProbe.segment;
            other->IntersectSegment(end, segment, sideProbe, converted);
        }
    }
}

void CarObject::CollideWithGround() {
    RigidBody::CollideWithGround();
    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        ProbeGroundPlane(wheel.tyreProbe.probe);
        if (wheel.side != 0.0f)
            ProbeGroundPlane(wheel.sideProbe.probe);
    }
}

void CarObject::FinishContacts() {
    RigidBody::FinishContacts();
    WorldQuery *world = CurrentWorldQuery();
    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        const ContactProbe &tyre = wheel.tyreProbe.probe;
        if (tyre.fraction > 0) {
            int kind = NoSurfaceKind;
            // Without a surface or a world the kind stays NoSurfaceKind. It also picks the column
            // of the grip table below, so that table must have a column for it.
            if (tyre.surface != nullptr && world != nullptr)
                kind = ClampIndex(world->GetSurfaceKind(tyre.surface), SurfaceKindCount);
            wheel.surfaceType = static_cast<uint32_t>(kind);
            // inContact still tells of the previous tick here. This method reports the new result
            // in tyreHit and leaves inContact alone, which TakeContact relies on.
            TakeContact(wheel.tyreProbe, position, wheel.inContact != 0);
            const RimData &axle = axles[wheel.axleIndex != 0 ? 1 : 0];
            wheel.tyreProbe.previousSurface = wheel.tyreProbe.currentSurface;
            wheel.tyreProbe.currentSurface = TyreSurfaceGrip[ClampIndex(axle.tyreType, TyreTypeCount)][kind];
            wheel.tyreHit = 1;
        } else {
            wheel.tyreHit = 0;
        }

        const ContactProbe &sideProbe = wheel.sideProbe.probe;
        if (wheel.side != 0.0f && sideProbe.fraction > 0) {
            TakeContact(wheel.sideProbe, position, wheel.sideInContact != 0);
            wheel.sideProbe.previousSurface = wheel.sideProbe.currentSurface;
            wheel.sideProbe.currentSurface = 1.0f;
            if (sideProbe.otherBody != nullptr) {
                if (sideProbe.otherBody->dynamic)
                    sideProbe.otherBody->touched = 1;
                wheel.sideHit = 1;
            } else if (sideProbe.surface != nullptr) {
                const int flag = world != nullptr ? (world->GetSurfaceFlagBit0(sideProbe.surface) & 1) : 0;
                // Gives 1 for an ordinary surface and 2 where the surface's flag bit is set; hits
                // on bodies or on no named surface give 1.
                wheel.sideHit = static_cast<uint8_t>(1 + flag);
            } else {
                wheel.sideHit = 1;
            }
        } else {
            wheel.sideHit = 0;
        }
    }
}

void CarObject::PostStep() {
    // While the announcement is pending nothing below runs, the base class's PostStep included.
    if (announcePending != 0)
        return;
    const float d = std::sqrt(stepOffset[0] * stepOffset[0] + stepOffset[1] * stepOffset[1] +
                              stepOffset[2] * stepOffset[2]);
    bumpStep = RoundToInt(d * 65536.0f);
    // Metres per step times 100 is metres per second at 100 steps a second: a step of 0.3 m gives
    // 30.
    speedStep = d * 100.0f;
    // Moves a twentieth of the way to the true speed per step: from 0 towards a steady 40 it shows
    // 2, then 3.9.
    dashSpeed = dashSpeed * 0.95f + speed * 0.05f;

    if (!isRemote) {
        if (timingArmed == 0)
            lapDistance += d;
        odometer = WrapAdd(odometer, RoundToInt(d * 65536.0f));
        dashDistance += RoundToInt(d * 65536.0f);
        // The scale is 100 * 65536, so the upper 16 bits count hundredths of a litre.
        fuelUsed = WrapAdd(fuelUsed, RoundToInt(tickFuel * 6553600.0f));
    }

    if (odometer > OdometerReport || fuelUsed > FuelReport) {
        if (odometer > OdometerDrop)
            odometer = 0;
        if (fuelUsed > FuelDrop)
            fuelUsed = 0;
        // Capped at 192 hundredths so that the value fits the packet's single byte. The metres
        // need two bytes, low byte first: 2048 is sent as 0 and 8.
        const int32_t litres = fuelUsed < 0 ? 0 : (fuelUsed >> 16 < 192 ? fuelUsed >> 16 : 192);
        const int32_t metres = odometer < 0 ? 0 : (odometer >> 16 < 2048 ? odometer >> 16 : 2048);
        const uint8_t packet[4] = {StatisticPacketId, static_cast<uint8_t>(litres), static_cast<uint8_t>(metres & 0xFF),
                                   static_cast<uint8_t>(metres >> 8)};
        // Takes off whole units and keeps the fraction, so 2048.5 m leaves 0.5 m for the next
        // report. This happens whether or not a packet is sent, which keeps the counters bounded
        // offline too.
        fuelUsed -= litres * 65536;
        odometer -= metres * 65536;
        // A car in a remote player's slot is a remote car here: its own
        // program reports its statistics.
        if (RaceIsOnline() && !RaceIsReplayPlayback() && FindCarSlot(this) != nullptr && !isRemote) {
            statisticSent = 1;
            RaceSendReliableToHost(packet, sizeof(packet));
        }
    }

    RigidBody::PostStep();

    for (int w = 0; w < wheelCount; w++) {
        CarWheel &wheel = wheels[w];
        // These points are relative to the car, so they move back as it moves on: a point 1.0 m
        // ahead is 0.7 m ahead after a step of 0.3 m. The probes' previous positions need no
        // shift, because TakeContact overwrites them from the current ones.
        Subtract3(wheel.lastReferencePoint, stepOffset);
        Subtract3(wheel.contactPoint, stepOffset);
        Subtract3(wheel.dragAnchor, stepOffset);
        Subtract3(wheel.tyreProbe.currentPosition, stepOffset);
        Subtract3(wheel.sideAnchor, stepOffset);
        Subtract3(wheel.sideProbe.currentPosition, stepOffset);
    }
}
