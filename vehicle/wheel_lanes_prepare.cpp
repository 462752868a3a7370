// The preparation of a car's wheels in lanes: PrepareCarWheel in full mode
// (travel, UpdateSuspensionGeometry, steer angle, brake torque, world centre,
// aerodynamic share) and then CarWheel::BeginSuspensionLoads, one wheel a
// lane, with the scalar operations of each wheel in the scalar order. The
// suspension types and the placement's early returns become masks: every
// lane computes every kind and keeps the fields its own kind would write.
// The sines and cosines are taken per lane by the scalar functions, and only
// for the lanes whose angle changed its bits (as AngleTrig keeps them), which
// in a race are the first arms while the travel moves and the front wheels
// while the steering does.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "core/float_math.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/wheel_lanes.h"
#include "vehicle/wheel_step_constants.h"

namespace {

using F = FloatLanes4;
using I = IntLanes4;


// x in every lane, -0 kept (0 + x would make it +0).
[[gnu::always_inline]] inline F Splat(float x) { return F{x, x, x, x}; }

[[gnu::always_inline]] inline I Bits(F v) { return reinterpret_cast<I>(v); }

// The lanes set in a mask, one bit a lane.
[[gnu::always_inline]] inline int LaneBits(I mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)); }

// The AngleTrig Take of each lane in `mask`: the scalar FloatCos and FloatSin
// (FloatSinCos gives both bits at once) where the kept angle is not valid or
// differs in its bits; the other lanes keep what they hold.
void TakeLanes(TrigLanes<F> &trig, F angle, I mask)
{
    const I need = mask & ((trig.valid == 0) | (Bits(trig.angle) != Bits(angle)));
    for (int todo = LaneBits(need); todo != 0; todo &= todo - 1) {
        const int l = __builtin_ctz(static_cast<unsigned>(todo));
        const float a = angle[l];
        float sine;
        float cosine;
        FloatSinCos(a, &sine, &cosine);
        trig.angle[l] = a;
        trig.cosine[l] = cosine;
        trig.sine[l] = sine;
        trig.valid[l] = 1;
    }
}

// UpdateSuspensionGeometry of the arm types (3 arm and strut, 4 two arms) in
// the lanes of `arms`; `live` are the lanes of real wheels, the only ones
// whose sines and cosines are taken (a copy lane keeps stale but real ones).
void PlaceArmsLanes(WheelLanes4 &w, F s, I arms, I live)
{
    const F py = w.position[1];
    const F side = w.side;
    const I strut = w.suspensionType == 3;

    // The first (lower) arm turns about its pivot with the travel.
    const F L1 = w.firstArmLength - w.lowerArmDamage;
    const F phi = s / L1 + w.firstArmAngle;
    TakeLanes(w.firstArmTrig, phi, arms & live);
    const F cosPhi = w.firstArmTrig.cosine;
    const F sinPhi = w.firstArmTrig.sine;
    const F d1[2] = {side * cosPhi, sinPhi};
    const F J1[2] = {w.firstArmPivot[0] + side * L1 * cosPhi, w.firstArmPivot[2] + L1 * sinPhi};
    const F u = w.uprightLength;

    // Type 3: the steering axis runs from J1 to the strut's top.
    F axis3[3];
    F middle3[3];
    F k3[2];
    const F v[3] = {w.strutTop[0] - J1[0], w.strutTop[1] - py, w.strutTop[2] - J1[1]};
    const F length3 = LaneSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const F kLength = LaneSqrt(v[0] * v[0] + v[2] * v[2]);
    const I fits3 = (length3 > 0.0f) & (kLength > 0.0f);
    for (int i = 0; i < 3; i++)
        axis3[i] = v[i] / length3;
    middle3[0] = J1[0] + u * axis3[0];
    middle3[1] = py + u * axis3[1];
    middle3[2] = J1[1] + u * axis3[2];
    k3[0] = v[0] / kLength;
    k3[1] = v[2] / kLength;
    const F c3 = k3[0] * d1[0] + k3[1] * d1[1];
    const F centreLine3 = k3[0] * w.centreLineOffset[0] + k3[1] * w.centreLineOffset[2];

    // Type 4: the upright joins J1 to the second arm's joint J2, leaning fore
    // and aft by the second arm's angle. Its cosine and sine are taken only
    // in the lanes of this type.
    F axis4[3];
    F middle4[3];
    F k4[2];
    const F L2 = w.secondArmLength - w.upperArmDamage;
    TakeLanes(w.secondArmTrig, w.secondArmTurn, arms & ~strut & live);
    const F lean = u * w.secondArmTrig.sine;
    const F reach = 2.0f * u * w.secondArmTrig.cosine;
    const F ax = w.secondArmPivot[0];
    const F az = w.secondArmPivot[2];
    const F dx = J1[0] - ax;
    const F dz = J1[1] - az;
    const F d2 = dx * dx + dz * dz;
    const F d = LaneSqrt(d2);
    const F along = (L2 * L2 - reach * reach + d2) / (2.0f * d);
    const F halfChord2 = L2 * L2 - along * along;
    const I fits4 = (d2 > 0.0f) & (halfChord2 >= 0.001f) & (reach > 0.0f) & (L2 > 0.0f);
    const F halfChord = LaneSqrt(halfChord2);
    const F outward = side < 0.0f ? Splat(-1.0f) : Splat(1.0f);
    const F ux = dx / d;
    const F uz = dz / d;
    const F J2[2] = {ax + along * ux - outward * halfChord * uz, az + along * uz + outward * halfChord * ux};
    const F y1 = py + lean;
    const F y2 = py - lean;
    middle4[0] = (J1[0] + J2[0]) * 0.5f;
    middle4[1] = (y1 + y2) * 0.5f;
    middle4[2] = (J1[1] + J2[1]) * 0.5f;
    const F twoU = 2.0f * u;
    axis4[0] = (J2[0] - J1[0]) / twoU;
    axis4[1] = (y2 - y1) / twoU;
    axis4[2] = (J2[1] - J1[1]) / twoU;
    k4[0] = (J2[0] - J1[0]) / reach;
    k4[1] = (J2[1] - J1[1]) / reach;
    const F e2[2] = {(J2[0] - ax) / L2, (J2[1] - az) / L2};
    const F c4 = e2[0] * sinPhi - e2[1] * side * cosPhi;
    const F centreLine4 = e2[0] * w.centreLineOffset[2] - e2[1] * w.centreLineOffset[0];

    // The lane's own kind; impossible geometry leaves the previous values.
    const I placed = arms & (strut ? fits3 : fits4);
    F middle[3];
    for (int i = 0; i < 3; i++) {
        w.steerAxis[i] = placed ? (strut ? axis3[i] : axis4[i]) : w.steerAxis[i];
        middle[i] = strut ? middle3[i] : middle4[i];
        w.centre[i] = placed ? middle[i] : w.centre[i];
    }
    const F k[2] = {strut ? k3[0] : k4[0], strut ? k3[1] : k4[1]};
    const F c = strut ? c3 : c4;
    const F centreLine = strut ? centreLine3 : centreLine4;

    const F axd = side * (k[0] * w.steerAxleCos + k[1] * w.steerAxleSin);
    const F azd = side * (k[1] * w.steerAxleCos - k[0] * w.steerAxleSin);
    const F zero = Splat(0.0f);
    w.axleDirection[0] = placed ? axd : w.axleDirection[0];
    w.axleDirection[1] = placed ? zero : w.axleDirection[1];
    w.axleDirection[2] = placed ? azd : w.axleDirection[2];
    const F hub = w.hubOffset;
    const F R = w.outerRadius;
    const F offset0 = hub * side * axd + R * azd;
    const F offset2 = hub * side * azd - R * axd;
    w.contactOffset[0] = placed ? offset0 : w.contactOffset[0];
    w.contactOffset[1] = placed ? zero : w.contactOffset[1];
    w.contactOffset[2] = placed ? offset2 : w.contactOffset[2];

    // The contact point moves square to the line from the instantaneous
    // centre of the arms; with the lines parallel, square to the first arm.
    const I parallel = LaneAbs(c) <= 0.001f;
    const F t = centreLine / c;
    const F Ix = w.firstArmPivot[0] + t * d1[0];
    const F Iz = w.firstArmPivot[2] + t * d1[1];
    const F Cx = middle[0] + offset0;
    const F Cz = middle[2] + offset2;
    F tx = Iz - Cz;
    F tz = Cx - Ix;
    const F length = LaneSqrt(tx * tx + tz * tz);
    F scale = 1.0f / length;
    scale = strut ? scale * side : scale;
    scale = c > 0.001f ? -scale : scale;
    tx *= scale;
    tz *= scale;
    const I square = placed & ~parallel & (length > 0.0f);
    const I along1 = placed & parallel;
    w.travelDirection[0] = square ? tx : (along1 ? -side * sinPhi : w.travelDirection[0]);
    w.travelDirection[1] = (square | along1) ? zero : w.travelDirection[1];
    w.travelDirection[2] = square ? tz : (along1 ? cosPhi : w.travelDirection[2]);
}

}  // namespace

void PrepareWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step)
{
    const CarSetup &set = SetupInUse(car);
    const float p = static_cast<float>(set.parallelSteer) / 100.0f;
    const I live = I{0, 1, 2, 3} < w.count;
    const I rear = w.axleIndex != 1;

    // The travel moved on by its speed, within its stops, and the wheel
    // placed for it (every type but the fixed one).
    const I moves = w.suspensionType != 0;
    F compression = w.compression + dt * w.compressionSpeed;
    const I below = compression < 0.0f;
    const I above = ~below & (compression > w.maxTravel);
    compression = below ? Splat(0.0f) : (above ? w.maxTravel : compression);
    w.compression = moves ? compression : w.compression;
    w.compressionSpeed = (moves & (below | above)) ? Splat(0.0f) : w.compressionSpeed;

    const F s = w.compression + w.travelDamage;
    const I slides = (w.suspensionType == 1) | (w.suspensionType == 2) | (w.suspensionType == 5);
    if (LaneBits(slides) != 0) {
        w.centre[0] = slides ? w.position[0] + s * w.travelDirection[0] : w.centre[0];
        w.centre[1] = slides ? w.position[1] + s * w.travelDirection[1] : w.centre[1];
        w.centre[2] = slides ? w.baseHeight + s * w.travelDirection[2] : w.centre[2];
    }
    const I arms = (w.suspensionType == 3) | (w.suspensionType == 4);
    if (LaneBits(arms) != 0)
        PlaceArmsLanes(w, s, arms, live);

    // The steer angle: the front wheels' from the steering on the Ackermann
    // geometry of the turn (FloatAtan per front wheel off the centre line),
    // blended with parallel steer; the toe on top.
    F ackermann = Splat(0.0f);
    if (car.turnDirection == 1.0f || car.turnDirection == 2.0f) {
        const bool first = car.turnDirection == 1.0f;
        const F ratio = first ? car.wheelbase / (w.lateralPosition + car.turnRadius)
                              : car.wheelbase / (car.turnRadius - w.lateralPosition);
        for (int todo = LaneBits(live & ~rear & (w.side != 0.0f)); todo != 0; todo &= todo - 1) {
            const int l = __builtin_ctz(static_cast<unsigned>(todo));
            const float angle = FloatAtan(ratio[l]);
            ackermann[l] = first ? angle : -angle;
        }
        ackermann = ackermann != ackermann ? Splat(0.0f) : ackermann;  // 0 / 0 of a car without a wheelbase
    }
    const F turned = w.side == 0.0f ? Splat(car.wheelSteerAngle)
                                    : p * car.wheelSteerAngle + (1.0f - p) * ackermann;
    const F steer = rear ? Splat(0.0f) : turned;
    w.steerAngle = steer + w.toe * w.side;

    // The brake torque, less the anti-lock release; the handbrake on the
    // rear wheels.
    F brakeTorque = car.brake * w.brakeShare + WheelStepConstants::BrakeDrag;
    uint32_t releases;
    static_assert(sizeof car.absRelease == sizeof releases);
    std::memcpy(&releases, car.absRelease, sizeof releases);
    if (releases != 0) {
        I release;
        for (int l = 0; l < WheelLanes4::Count; l++)
            release[l] = car.absRelease[l < w.count ? l : 0];
        const F held = F{static_cast<float>(100 - release[0]), static_cast<float>(100 - release[1]),
                         static_cast<float>(100 - release[2]), static_cast<float>(100 - release[3])};
        brakeTorque =
            release != 0 ? held * car.brake * w.brakeShare * 0.01f + WheelStepConstants::BrakeDrag : brakeTorque;
    }
    brakeTorque = rear ? brakeTorque + set.brakeTorque * car.handbrake : brakeTorque;
    step.brakeTorque = brakeTorque;

    // The wheel centre in world orientation, from the car's position.
    const float *m = car.orientation;
    const float *offset = car.stepOffset;
    for (int r = 0; r < 3; r++)
        step.centre[r] = m[r * 3] * w.centre[0] + m[r * 3 + 1] * w.centre[1] + m[r * 3 + 2] * w.centre[2] + offset[r];

    // The aerodynamic share, then the wheel's own weight: the entry force.
    const bool carriesAero = WheelsCarryAero(car);
    for (int k = 0; k < 3; k++) {
        const float rearShare = carriesAero ? car.wings[0].verticalForce[k] * 0.5f : 0.0f;
        const float frontShare = carriesAero ? car.wings[1].verticalForce[k] * 0.5f : 0.0f;
        step.external[k] = rear ? Splat(rearShare) : Splat(frontShare);
    }
    step.external[2] += gravity * w.unsprungMass;
    for (int k = 0; k < 3; k++)
        step.entry[k] = step.external[k];

    // Pressure from the air temperature, and the tyre's radial stiffness.
    const F airTemperature = w.airHeat / (1005.0f * w.airMass);
    constexpr float Atmosphere = WheelStepConstants::Atmosphere;
    const F warm = (airTemperature / 293.15f) * (Atmosphere + w.pressureSetting) - Atmosphere;
    w.pressure = w.flat != 0 ? 0.1f * w.pressureSetting : warm;
    step.stiffness = w.tyreValues[0] * w.pressure * 1.8f / 2.0f;

    TakeLanes(w.steerTrig, w.steerAngle, live);
}
