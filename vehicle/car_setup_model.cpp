// The set-up application: turns the car data and the set-up in use into the
// car's working values, and the small range and limit functions that the
// set-up screens share with it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/car_handicaps.h"
#include "core/debug_log.h"
#include "core/float_math.h"
#include "render/object_file.h"
#include "vehicle/car_class.h"
#include "vehicle/car_curve.h"
#include "vehicle/car_model.h"
#include "vehicle/car_object.h"
#include "vehicle/car_skin.h"
#include "vehicle/fix_convert.h"
#include "vehicle/world_query.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr float TwoPi = 6.2831853f;
// Drag power grows with the cube of speed, so a speed is found as the cube root of power over
// drag.
constexpr float ThirdPower = 0.333333f;
// Atmospheric pressure (14.7 psi) and the density of air at 20 C.
constexpr float AtmosphericPressure = 101387.5f;
constexpr float AirDensity = 1.205f;

// dataFlags bits read here.
constexpr uint32_t FlagRearLikeFront = 0x10;
constexpr uint32_t FlagDarkRimVariant = 0x20;   // the second darkening style of the rim colours
constexpr uint32_t FlagCrankAcross = 0x40;
constexpr uint32_t FlagCrankPositive = 0x80;
constexpr uint32_t FlagRodsChecked = 0x200;
constexpr uint32_t FlagRodsOuter = 0x800;
constexpr uint32_t FlagRodsInner = 0x1000;
constexpr uint32_t FlagWingLoadsWheels = 0x2000;
constexpr uint32_t FlagDashLight1 = 0x40000;
constexpr uint32_t FlagOpenDiffs = 1u << 21;
constexpr uint32_t FlagOpenRoofDrag = 1u << 23;
constexpr uint32_t FlagDashLight8 = 1u << 30;

// Body part kinds that carry the aerodynamic surfaces.
constexpr int PartRearWing = 6;
constexpr int PartFrontWing = 7;
constexpr int PartUndertray = 8;
constexpr int PartBody = 9;

// A NaN fails both comparisons and comes back unchanged, so floats from outside must be made
// finite before they get here.
template <typename T>
T Clamp(T x, T lo, T hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

float Max(float a, float b) {
    return a > b ? a : b;
}

float Min(float a, float b) {
    return a < b ? a : b;
}

float Abs(float x) {
    return x < 0.0f ? -x : x;
}

// Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2.
int RoundHalfUp(float x) {
    return static_cast<int>(std::floor(x + 0.5f));
}

// The most ballast the body may carry: a fifth of its mass, rounded to
// whole tens of kg. A body of 1000 kg or more reaches the set-up's own
// 200 kg limit; one whose mass is not above zero (or not a number) takes
// none. A mass far beyond the integer range thus never reaches the rounding.
int BallastLimit(float bodyMass) {
    // A fifth of the mass, counted in tens of kg: a 620 kg body gives 12.4, which rounds to 12 and
    // so to 120 kg.
    const float tens = 0.02f * bodyMass;
    // Written as a negated test so that NaN, which fails every comparison, also ends here.
    if (!(tens > 0.0f))
        return 0;
    if (tens >= 20.0f)
        return 200;
    return 10 * RoundHalfUp(tens);
}

// Folds only the ASCII letters a to z. The final comparison is true only when both strings end
// together, so a mere prefix does not match.
bool EqualNoCase(const char *a, const char *b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

float CamberAngle(int camberByte) {
    return static_cast<float>(camberByte - 45) * Pi * 0.025f / 45.0f;
}

// Wheel placement of the sliding and fixed suspension types: the wheel's
// mount x, axle direction, contact offset and steering axis for its camber.
void ComputeCamberGeometry(CarWheel &wheel, const RimData &axle, float caster, float frontOffset, int camberByte) {
    const float side = wheel.side;
    const float R = axle.outerRadius;
    const float p = axle.hubOffset;
    const float gamma = CamberAngle(camberByte);
    const float sinG = FloatSin(gamma);
    const float cosG = FloatCos(gamma);
    // Worked out for one side and then mirrored by side. With no camber, a track of 1.5 and a hub
    // offset of 0.05, the mount lies at 0.70 and lateralPosition at 0.75.
    const float x = (sinG * R + (axle.trackWidth * 0.5f - cosG * p)) * side;
    wheel.restPosition[0] = x;
    wheel.position[0] = x;
    wheel.lateralPosition = x + cosG * p * side;
    const float gs = gamma * side;
    const float sinGs = FloatSin(gs);
    const float cosGs = FloatCos(gs);
    wheel.axleDirection[0] = cosGs;
    wheel.axleDirection[1] = 0.0f;
    wheel.axleDirection[2] = -sinGs;
    // Added to the mount x, this always gives half the track width: the camber terms cancel, so
    // leaning the wheel moves its mount and leaves the contact point where it was.
    wheel.contactOffset[0] = -sinGs * R + cosGs * p * side;
    wheel.contactOffset[1] = frontOffset;
    wheel.contactOffset[2] = cosGs * -R - sinGs * p * side;
    const float psiS = axle.inclination * side;
    const float cosPsi = FloatCos(-psiS);
    // The inclination tilts the axis sideways, mirrored by side, and the caster tilts it along y.
    // The shared cosPsi factor keeps the vector at unit length.
    wheel.steerAxis[0] = FloatSin(-psiS);
    wheel.steerAxis[1] = -FloatSin(caster) * cosPsi;
    wheel.steerAxis[2] = FloatCos(caster) * cosPsi;
}

// Converts a fixed-point chassis point to metres. One stored point serves both wheels of an axle,
// since only x changes sign; a side of 0 puts the point on the centre line.
void SetPoint(float *out, const int32_t *fix, float side) {
    out[0] = FixToMetres(fix[0]) * side;
    out[1] = FixToMetres(fix[1]);
    out[2] = FixToMetres(fix[2]);
}

}  // namespace

// For x of 0 or more the result lies strictly above x, even when x is already a multiple: with a
// step of 10000, 23100 gives 30000 and 10000 gives 20000. Limits built from it therefore never
// come out as zero.
float RoundUpToStep(float x, float step) {
    return (std::trunc(x / step) + 1.0f) * step;
}

// The tyre types this car may use. Five classes have a fixed range; the others get one around the
// rear tyre type of the first set-up in the car's table.
void CarObject::GetChoiceRange(int *lo, int *hi) const {
    // Each row holds a class, its lowest type and its highest type.
    static const int fixed[][3] = {{0, 0, 7}, {1, 4, 7}, {2, 5, 7}, {3, 6, 7}, {5, 1, 3}};
    for (const auto &row : fixed) {
        if (row[0] == vehicleClass) {
            *lo = row[1];
            *hi = row[2];
            return;
        }
    }
    const int b = setupTable != nullptr ? setupTable[0].setup.axles[0].tyreType : 0;
    if (b < 1) {
        *lo = 0;
        *hi = 2;
        return;
    }
    // Type 1 in the table gives 0 to 2, while type 2 and anything above it give 1 to 3.
    const int c = b < 2 ? b : 2;
    *lo = c - 1;
    *hi = c + 1;
}

// Allowed tyre pressures, from half to one and a half times the left pressure of the first table
// set-up: 180 gives 90 to 270. Without a table both ends are 0.
void CarObject::GetValueRange(int axle, int *lo, int *hi) const {
    const float v = setupTable != nullptr ? static_cast<float>(setupTable[0].setup.axles[axle].pressureLeft) : 0.0f;
    *lo = RoundHalfUp(0.5f * v);
    *hi = RoundHalfUp(1.5f * v);
}

void CarObject::GetRideRange(int axle, float *lo, float *hi) const {
    const float d = setupTable != nullptr ? setupTable[0].setup.axles[axle].rideHeightReduction : 0.0f;
    // The range spreads equally around the table value, by at least 0.08 and far enough to reach
    // travelReference. A table value of 0.10 with a reference of 0.25 gives -0.05 to 0.25.
    const float w = Max(0.08f, Abs(axles[axle].travelReference - d));
    *lo = d - w;
    *hi = d + w;
}

// The front seat counts only when the car has the flag and the driver sits at least 0.2 to either
// side of the centre line; a central driver leaves no front passenger place.
void CarObject::GetSeatFlags(int *front, int *rear) const {
    *front = (dataFlags & CarFlagFrontSeat) && Abs(driverSeat[0]) >= 0.2f ? 1 : 0;
    *rear = (dataFlags & CarFlagRearSeats) ? 1 : 0;
}

// Depends on fixedRear and drivenAxles, so SetUpModel calls it for the stored value only after
// steps 4 and 15 have settled them.
float CarObject::SetupDriveEfficiency() const {
    if (fixedRear || vehicleClass == 0)
        return 0.9f;
    return drivenAxles == 3 ? 0.8f : 0.85f;
}

// The greatest load on the wheels in newtons: the weight of the occupied car plus its downforce at
// top speed. The brake, spring and damper limits are all scaled from it. It reads the aerodynamic
// coefficient totals, so it has to be called after step 26 has summed them.
float CarObject::MaxLoad() const {
    // A registered world query answers no gravity while its world is hidden
    // or loading (as in the garage): the car is then sized under the standard
    // gravity, never under none.
    WorldQuery *world = LoadedWorldQuery();
    const float g = world != nullptr ? world->GetGravity() : -9.81f;
    int front = 0;
    int rear = 0;
    GetSeatFlags(&front, &rear);
    // The speed at which the power left after the drive losses equals the drag power.
    const float v = FloatPow(SetupDriveEfficiency() * engine.maxPower / dragCoefficientTotal, ThirdPower);
    // Counts 70 kg for each of two people, or five with rear seats. A 1000 kg body without rear
    // seats weighs 1140 x 9.81, about 11183 N. Gravity is negative, hence the leading minus, and a
    // negative lift coefficient adds load.
    return -(static_cast<float>((2 + 3 * rear) * 70) + bodyMass) * g - liftCoefficientTotal * (v * v);
}

// The highest brake torque follows from the load acting at the front tyre radius, and the lowest
// is 24 percent of it. A load of 11183 N and a radius of 0.3 give about 330 to 1376 N m.
void CarObject::BrakeRange(float *lo, float *hi) const {
    *hi = MaxLoad() * axles[1].outerRadius * 0.41f;
    *lo = 0.24f * *hi;
}

// Spring, damper and anti-roll limits from the greatest load, the upper ones rounded up to a step
// and the lower ones a tenth of them. For 11183 N the springs get 13000 to 130000 and the dampers
// 1300 to 13000. There is no lower anti-roll limit here; SetUpModel uses 0.
void CarObject::GetRoundedLimits(float *springLo, float *springHi, float *damperLo, float *damperHi,
                                 float *antiRollHi) const {
    const float w = MaxLoad();
    *springHi = RoundUpToStep(11.0f * w, 10000.0f);
    *springLo = 0.1f * *springHi;
    *damperHi = RoundUpToStep(1.1f * w, 1000.0f);
    *damperLo = 0.1f * *damperHi;
    *antiRollHi = *springHi;
}

// Splits the brake torque between the axles and hands each wheel its axle's value, so every
// wheel's axleIndex must be set first.
void CarObject::SetBrakeShares() {
    const float balance = static_cast<float>(setup->brakeBalance) / 100.0f;
    // The factor 2 makes a balance of 50 give both axles the full setting. With 1000 N m and a
    // balance of 60 the front gets 1200 and the rear 800, so the sum stays at twice the setting.
    axleBrakeTorque[1] = 2.0f * balance * setup->brakeTorque;
    axleBrakeTorque[0] = 2.0f * (1.0f - balance) * setup->brakeTorque;
    for (int i = 0; i < wheelCount; i++)
        wheels[i].brakeShare = axleBrakeTorque[wheels[i].axleIndex];
}

// Brings ballast and intake restriction into force, and rebuilds only what differs from the values
// already applied. SetBallast places the mass between the axles, so axlePositions must be current.
void CarObject::ApplyHandicaps() {
    int b = setup->addedMass;
    const int limit = BallastLimit(bodyMass);
    if (b > limit)
        b = limit;
    if (b > 200)
        b = 200;
    if (b < 0)
        b = 0;
    // The cut is written back, so the set-up record shows the ballast the car can really carry.
    if (setup->addedMass > b)
        setup->addedMass = static_cast<uint8_t>(b);
    int r = setup->intakeRestriction;
    // The race's handicaps of this model are minimums.
    int raceMass = 0;
    int raceRestriction = 0;
    GetRaceHandicap(shortName, &raceMass, &raceRestriction);
    // The race minimum comes after the body's limit and may exceed it. With a limit of 120, a
    // setting of 150 and a race mass of 140, the set-up holds 120 while 140 is applied.
    b = std::max(b, raceMass);
    r = std::max(r, raceRestriction);
    // Moving the same ballast along the car shifts the centre of mass too, so a changed position
    // alone also calls for a rebuild.
    if (b != appliedBallast || setup->addedMassPosition != ballastPosition)
        SetBallast(b);
    // Step 12 of SetUpModel sets the engine up unrestricted while appliedRestriction is 0, so a
    // restriction of 0 needs no second engine set-up here.
    if (r != appliedRestriction)
        SetIntakeRestriction(r);
}

// Recomputes mass, centre of mass and inertia with kg of ballast. It starts from the stored dry
// values on every call, so repeated calls replace the ballast instead of adding to it. Entry 0 of
// passMasses and passCentres stays without ballast, and entry 1 receives it.
void CarObject::SetBallast(int kg) {
    appliedBallast = static_cast<uint8_t>(kg);
    ballastPosition = setup->addedMassPosition;
    std::memcpy(workingInertia, dryInertia, sizeof(workingInertia));
    dryMass = storedDryMass;
    std::memcpy(dryCentreOfMass, storedDryCentre, sizeof(dryCentreOfMass));
    passMasses[1] = passMasses[0];
    std::memcpy(passCentres[1], passCentres[0], sizeof(passCentres[1]));

    const float b = static_cast<float>(kg);
    if (b > 0.0f) {
        // A share of 0 puts the ballast at the rear axle and 100 at the front one. With axles at
        // -1.2 and 1.4, a share of 50 gives y = 0.1.
        const float t = static_cast<float>(setup->addedMassPosition) * 0.01f;
        const float y = axlePositions[0] + (axlePositions[1] - axlePositions[0]) * t;
        const float z = axles[0].pivotHeight + (axles[1].pivotHeight - axles[0].pivotHeight) * t;
        const float p[3] = {0.0f, y, z};
        for (int k = 0; k < 3; k++) {
            // Mass-weighted mean of the two centres: 100 kg at 1.1 added to 1000 kg at 0 gives
            // 0.1. It needs the masses without ballast, so they are raised only after this loop.
            dryCentreOfMass[k] = (dryMass * dryCentreOfMass[k] + b * p[k]) / (dryMass + b);
            passCentres[1][k] = (passMasses[1] * passCentres[1][k] + b * p[k]) / (passMasses[1] + b);
        }
        dryMass += b;
        passMasses[1] += b;
        // The point-mass terms of b at (0, y, z) about the origin.
        workingInertia[0] += b * (y * y + z * z);
        // With x at 0 the usual y and z terms lose their x part, and yz is the only product of
        // inertia left. It goes into both mirrored cells to keep the matrix symmetric.
        workingInertia[4] += b * (z * z);
        workingInertia[8] += b * (y * y);
        workingInertia[5] -= b * y * z;
        workingInertia[7] -= b * y * z;
    }
    // The body without fuel; the step adds the fuel to these.
    mass = dryMass;
    std::memcpy(centreOfMass, dryCentreOfMass, sizeof(centreOfMass));
    // The working matrix is about the origin. It is moved to the new centre of mass, so mass and
    // centreOfMass must be final here, and the inverse is taken from the moved matrix.
    ShiftInertiaToCentre(workingInertia, mass, centreOfMass, inertia);
    InvertInertia(inertia, inverseInertia);
}

void CarObject::SetIntakeRestriction(int percent) {
    appliedRestriction = static_cast<uint8_t>(percent);
    // The torque factor is lowered only while the engine tables are worked out and then put back.
    // Otherwise a second restriction would act on an already reduced value; 20 percent always
    // means 0.8 of the full factor.
    const float peak = engine.torqueFactor;
    engine.torqueFactor = peak * (1.0f - static_cast<float>(percent) * 0.01f);
    engine.SetUpFromClass(vehicleClass, gearboxKind);
    engine.torqueFactor = peak;
}

// Collects the bits of dashLights from the car's flags, its state and the first two dashboard
// bytes. Those bytes are read only for model variants 1 to 3 with at least two of them; otherwise
// word stays 0, which switches bit 0x100 on.
void CarObject::BuildDashLights() {
    uint32_t word = 0;
    if (modelVariant >= 1 && modelVariant <= 3 && dashboardLength >= 2)
        word = static_cast<uint32_t>(dashboard[0]) | static_cast<uint32_t>(dashboard[1]) << 8;
    const bool normal = IsNormalState() != 0;
    // These two bits are set for every car.
    uint32_t lights = 0x4 | 0x200;
    if (dataFlags & FlagDashLight1)
        lights |= 0x1;
    if (normal)
        lights |= 0x2;
    if (dataFlags & FlagDashLight8)
        lights |= 0x8;
    if (aidFlags != 0)
        lights |= 0x10;
    // Bits 0x20 and 0x40 go together and exclude 0x80: the same word bit picks one group or the
    // other, and neither is set outside the normal state.
    if (normal && (word & 0x2))
        lights |= 0x20 | 0x40;
    if (normal && !(word & 0x2))
        lights |= 0x80;
    if (!(word & 0x200))
        lights |= 0x100;
    if (dataFlags2 & 1)
        lights |= 0x400;
    dashLights = lights;
}

// The steering gains grow with the square root of the dry mass: 1000 kg gives a scale of 1 and
// gains of 20000 and 200, while 4000 kg gives 0.5, 40000 and 400. A dry mass above zero is
// required.
void CarObject::SetMassScaledGains() {
    inertiaScale = std::sqrt(1000.0f / dryMass);
    steerStiffness = 20000.0f / inertiaScale;
    steerDamping = 200.0f / inertiaScale;
}

// Shares the lift of the active surfaces between the axles by leverage, with the sign turned so
// that downforce counts as positive load. Without a wheelbase both results stay 0.
void CarObject::WheelLoadShares(float *rear, float *front) const {
    *rear = 0.0f;
    *front = 0.0f;
    if (wheelbase == 0.0f)
        return;
    for (const AeroSurface &wing : wings) {
        if (!(wing.flags & 1))
            continue;
        // 0 at the rear axle and 1 at the front. A wing behind the rear axle gives, for example,
        // -0.2: the rear then carries 1.2 times its downforce and the front loses 0.2 of it.
        const float s = (wing.position[1] - axlePositions[0]) / wheelbase;
        *rear -= (1.0f - s) * wing.lift;
        *front -= s * wing.lift;
    }
}

// The anti-roll bar counts twice: a spring of 50000 with a bar of 10000 gives 70000.
void CarObject::RollStiffness(float *rear, float *front) const {
    *rear = setup->axles[0].springStiffness + 2.0f * setup->axles[0].antiRoll;
    *front = setup->axles[1].springStiffness + 2.0f * setup->axles[1].antiRoll;
}

// Copies each axle's spring and damper settings to its wheels. Wheels of suspension type 0 are
// passed over and keep the zeros that step 18 gave them; a springState of 3 forces zeros.
void CarObject::ApplySpringSettings() {
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        if (wheel.suspensionType == 0)
            continue;
        if (wheel.springState == 3) {
            wheel.springRate = 0.0f;
            wheel.bumpDamping = 0.0f;
            wheel.reboundDamping = 0.0f;
            continue;
        }
        const CarSetupAxle &s = setup->axles[wheel.axleIndex];
        wheel.springRate = s.springStiffness;
        wheel.bumpDamping = s.bumpDamping;
        wheel.reboundDamping = s.reboundDamping;
    }
}

// Picks out the rod ends that serve as suspension points and files them by axle and kind. Points
// that no rod end supplies stay zero, and if two ends share an axle and kind, the later one wins.
void CarObject::SetRodEndPoints() {
    std::memset(axlePoints, 0, sizeof(axlePoints));
    for (int i = 0; i < rodCount; i++) {
        const CarRodEnd &end = rods[i];
        if (end.kind < 1 || end.kind > 3)
            continue;
        // An end at y = 0 counts as front. Kinds 1 to 3 become indices 0 to 2, which step 19 reads
        // as first arm pivot, second arm pivot and strut top.
        int32_t *point = axlePoints[end.y >= 0 ? 1 : 0][end.kind - 1];
        point[0] = end.x;
        point[1] = end.y;
        point[2] = end.z;
    }
}

void CarObject::BuildRimModels() {
    // Colours 5 to 8 tint the rim curve's cells and the rim object's
    // surfaces. The tyre shape feeds the physics; the drawn cross-section
    // is made only while drawing is on.
    if (colours != nullptr) {
        if (curve != nullptr)
            TintMaterials(&curve->materials, colours->rim);
        TintMaterials(&rimObject.surfaces, colours->rim);
    }
    // The mesh builder is an optional hook, so without one the tyre profiles are still computed
    // and only the drawn shape is left out.
    const int drawing = CarDrawingOn() && CarServices.buildRimMeshes != nullptr;
    for (int a = 0; a < 2; a++) {
        RimData &axle = axles[a];
        ComputeTyreProfile(axle, axle.hubOffset, vehicleClass == 0 ? 1 : 0);
        if (!drawing)
            continue;
        const int built = CarServices.buildRimMeshes(&axle, curve, vehicleClass == 0 ? 1 : 0,
                                                     vehicleClass == 10 ? 1 : 0,
                                                     (dataFlags & FlagDarkRimVariant) ? 1 : 0);
        // A shape the profile cannot hold leaves it empty: the axle's tyres
        // then draw in the simple form. Said once per car and axle.
        if (!built && (rimRefusalLogged & (1u << a)) == 0) {
            rimRefusalLogged = static_cast<uint8_t>(rimRefusalLogged | (1u << a));
            LogPrintf("Car %.3s : %s rim shape refused - simple tyres drawn", shortName, a == 0 ? "rear" : "front");
        }
    }
}

// Runs the whole set-up in numbered steps whose order matters, since later ones read what earlier
// ones settled. Values the car cannot take are corrected in the set-up record itself. A nonzero
// keepMass restores the stored dry mass values and skips the rod work of step 11 and the mass
// model of step 21. Without a set-up or a table nothing is changed.
void CarObject::SetUpModel(int keepMass) {
    if (setup == nullptr || setupTable == nullptr)
        return;
    CarSetup &s = *setup;
    // The first set-up of the car's table is the reference for values the car does not leave to
    // the driver, such as the rear caster.
    const CarSetup &d = setupTable[0].setup;
    const CarClassInfo &k = CarClassTable[vehicleClass >= 0 && vehicleClass < CarClassCount ? vehicleClass : 0];

    // 1. No handicap in force; the mass model's working copies lose any
    // ballast with it, so that the next application starts from the dry car.
    appliedRestriction = 0;
    appliedBallast = 0;
    ballastPosition = 0;
    if (keepMass) {
        std::memcpy(workingInertia, dryInertia, sizeof(workingInertia));
        dryMass = storedDryMass;
        std::memcpy(dryCentreOfMass, storedDryCentre, sizeof(dryCentreOfMass));
        passMasses[1] = passMasses[0];
        std::memcpy(passCentres[1], passCentres[0], sizeof(passCentres[1]));
    }

    // 2. Gears never rise in ratio.
    for (int g = 1; g < SetupGearCount; g++) {
        // Each gear is compared with the one before it after that one has been corrected, so one
        // pass is enough: 300, 400, 350 becomes 300, 300, 300.
        if (s.gearRatios[g] > s.gearRatios[g - 1])
            s.gearRatios[g] = s.gearRatios[g - 1];
    }
    for (int g = 0; g < SetupGearCount; g++)
        gearRatios[2 + g] = 0.5f + 7.0f * static_cast<float>(s.gearRatios[g]) / 65535.0f;

    // 3.
    roofOpen = s.partChoice < partNameCount && s.partChoice < MaxCarPartNames &&
                       EqualNoCase(partNames[s.partChoice].name, "OPEN ROOF")
                   ? 1
                   : 0;

    // 4. Classes whose rear axle set-up is fixed.
    if (k.kart) {
        // A locked axle with toe and camber at their zero codes: 9 and 45 both stand for 0
        // degrees.
        s.axles[0].diffType = 1;
        s.axles[0].toe = 9;
        s.axles[0].camberLeft = 45;
        s.axles[0].camberRight = 45;
        fixedRear = 1;
    } else {
        fixedRear = 0;
    }

    // 5. A set-up from outside is held to what the car allows.
    if (setupIndex == -1) {
        // Comes before the car's own limits because it removes NaN and infinity, and Clamp would
        // let a NaN through.
        ClampSetup(&s);
        s.rearWing = Clamp(s.rearWing, setupRanges[0], setupRanges[1]);
        s.frontWing = Clamp(s.frontWing, setupRanges[4], setupRanges[5]);
        uint8_t largestLock = 0;
        for (int i = 0; i < setupCount; i++) {
            // The steering lock may go as far as the largest one among the car's own set-ups, not
            // just that of the first.
            if (setupTable[i].setup.maxLock > largestLock)
                largestLock = setupTable[i].setup.maxLock;
        }
        if (s.maxLock > largestLock)
            s.maxLock = largestLock;
        for (int a = 0; a < 2; a++) {
            CarSetupAxle &sa = s.axles[a];
            float lo = 0.0f;
            float hi = 0.0f;
            GetRideRange(a, &lo, &hi);
            sa.rideHeightReduction = Clamp(sa.rideHeightReduction, lo, hi);
            int tlo = 0;
            int thi = 0;
            GetChoiceRange(&tlo, &thi);
            sa.tyreType = static_cast<uint8_t>(Clamp(static_cast<int>(sa.tyreType), tlo, thi));
            sa.reserved = 0.0f;
            int plo = 0;
            int phi = 0;
            // Both sides are held to a range made from the table's left pressure.
            GetValueRange(a, &plo, &phi);
            sa.pressureLeft = static_cast<uint16_t>(Clamp(static_cast<int>(sa.pressureLeft), plo, phi));
            sa.pressureRight = static_cast<uint16_t>(Clamp(static_cast<int>(sa.pressureRight), plo, phi));
        }
    }

    // 6.
    absFitted = (dataFlags2 & 1) && (s.flags & SetupAntiLock) ? 1 : 0;
    // Has to run before step 19, which turns these points into the wheels' pivots.
    SetRodEndPoints();

    // 7.
    finalDrive = 0.5f + 7.0f * static_cast<float>(s.finalDrive) / 65535.0f;
    frontTorqueShare = static_cast<float>(s.frontTorqueSplit) * 0.01f;

    // 8. Axle slots, tyre types and caster.
    for (int a = 0; a < 2; a++) {
        RimData &axle = axles[a];
        // -1 marks a slot without a wheel. Step 13 fills the slots and step 14 looks for the ones
        // still empty.
        axleWheels[a][0] = -1;
        axleWheels[a][1] = -1;
        axle.tyreType = s.axles[a].tyreType;
        if (axle.suspensionType == 4 || axle.suspensionType == 0) {
            // The rear caster comes from the car's table whatever the set-up says. At the front
            // the set-up decides, with 0 meaning that the table's value is to be used.
            int c = a == 0 ? d.axles[0].caster : s.axles[1].caster;
            if (a == 1 && c == 0)
                c = d.axles[1].caster;
            // The limits are in tenths of a degree: 1 to 6 degrees for type 4 and 4 to 24 for type
            // 0.
            c = axle.suspensionType == 4 ? Clamp(c, 10, 60) : Clamp(c, 40, 240);
            s.axles[a].caster = static_cast<uint8_t>(c);
            axleCaster[a] = static_cast<float>(c) * Pi / 1800.0f;
        } else {
            // For the other types only the record is cleared; axleCaster keeps the value it had,
            // and step 19 still reads it for types 1, 2 and 5.
            s.axles[a].caster = 0;
        }
    }

    // 9.
    autoCut = 0;
    autoBlip = 0;
    autoGears = 0;
    autoClutch = 0;
    brakeHelp = 0;

    // 10. Rear wheels that look like the front ones.
    if (dataFlags & FlagRearLikeFront) {
        // Done before BuildRimModels, so that the rear profile is made from the copied sizes. The
        // suspension values and style[0] stay the rear axle's own.
        axles[0].tyreWidth = axles[1].tyreWidth;
        axles[0].aspect = axles[1].aspect;
        axles[0].rimRadius = axles[1].rimRadius;
        axles[0].rimWidth = axles[1].rimWidth;
        for (int b = 1; b < 4; b++)
            axles[0].style[b] = axles[1].style[b];
        axles[0].seatInset = axles[1].seatInset;
        axles[0].darkening = axles[1].darkening;
    }
    BuildRimModels();

    // 11. Rod links and the rod ends they size.
    if (!keepMass) {
        // The flags and radii are derived afresh from the links. The loop below only ever raises a
        // radius, so without this reset it could never shrink.
        dataFlags &= ~(FlagRodsChecked | FlagRodsOuter | FlagRodsInner);
        for (int i = 0; i < rodCount; i++) {
            rods[i].radius = 0.0f;
            rods[i].flags = static_cast<uint16_t>(rods[i].flags & ~1u);
        }
        for (int i = 0; i < rodLinkCount; i++) {
            CarRodLink &link = rodLinks[i];
            // The radius grows with the square root of the density: 25 kg per metre gives 0.05.
            if (link.density != 0.0f)
                link.work[0] = std::sqrt(link.density) * 0.01f;
            bool valid = true;
            for (int e = 0; e < 2; e++) {
                const int end = link.ends[e];
                if (end < 0)
                    valid = false;
                // 0x1200 is FlagRodsChecked with FlagRodsInner, and 0xA00 below is FlagRodsChecked
                // with FlagRodsOuter.
                if (end == -6 || end == -4 || end == -3)
                    dataFlags |= 0x1200;
                if (end == -5 || end == -2 || end == -1)
                    dataFlags |= 0xA00;
            }
            if (!valid) {
                // A link to a wheel-side point sizes no rod ends, not even the chassis end it may
                // have.
                link.density = 0.0f;
                continue;
            }
            for (int e = 0; e < 2; e++) {
                const int end = link.ends[e];
                // An index past the rod ends is passed over on its own; the link's other end is
                // still handled.
                if (end >= rodCount)
                    continue;
                if (rods[end].radius < link.work[0])
                    rods[end].radius = link.work[0];
                if (link.flags & 1) {
                    rods[end].flags = static_cast<uint16_t>(rods[end].flags | 1u);
                    dataFlags |= FlagRodsChecked;
                }
            }
        }
    }

    // 12.
    engine.SetUpFromClass(vehicleClass, gearboxKind);

    // 13. Axle, side and slot of every wheel.
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        std::memcpy(wheel.position, wheel.restPosition, sizeof(wheel.position));
        // The sign of y decides the axle, and a wheel at exactly 0 counts as rear.
        wheel.axleIndex = wheel.position[1] > 0.0f ? 1 : 0;
        const float x = wheel.position[0];
        // A wheel within 1 cm of the centre line has no side. It takes slot 0 and the left-hand
        // settings, and leaves slot 1 empty, so its axle does not count as a pair.
        wheel.side = x > 0.01f ? 1.0f : (x < -0.01f ? -1.0f : 0.0f);
        const int slot = wheel.side == 1.0f ? 1 : 0;
        axleWheels[wheel.axleIndex][slot] = i;
        wheel.radius = axles[wheel.axleIndex].outerRadius;
        const CarSetupAxle &sa = s.axles[wheel.axleIndex];
        // Kilopascals to pascals: 200 becomes 200000.
        wheel.pressureSetting = static_cast<float>(slot ? sa.pressureRight : sa.pressureLeft) * 1000.0f;
        // Rear left 0, rear right 1, front left 2, front right 3.
        wheel.tyrePlace = static_cast<uint32_t>(slot + 2 * wheel.axleIndex);
    }

    // 14. Axle pairs and differentials.
    for (int a = 0; a < 2; a++) {
        axleTwoWheels[a] = axleWheels[a][0] >= 0 && axleWheels[a][1] >= 0 ? 1 : 0;
        solidAxle[a] = 0;
        if (!axleTwoWheels[a])
            continue;
        CarSetupAxle &sa = s.axles[a];
        if (dataFlags & FlagOpenDiffs)
            sa.diffType = 0;
        else if (dataFlags & CarFlagOneLocking)
            sa.lockCoast = sa.lockPower;
        // Solid only when the axle is driven and its differential locked, judged by drivenAxles as
        // it stands before step 15.
        solidAxle[a] = (drivenAxles & (1u << a)) && sa.diffType == 1 ? 1 : 0;
    }

    // 15. Four-wheel drive needs both axle pairs.
    if (drivenAxles == 3 && (!axleTwoWheels[0] || !axleTwoWheels[1]))
        drivenAxles = 1;
    if (drivenAxles == 3) {
        // The two factors always average 1: a front share of 0.4 gives 1.2 at the rear and 0.8 at
        // the front.
        rearDriveFactor = 2.0f * (1.0f - frontTorqueShare);
        frontDriveFactor = 2.0f * frontTorqueShare;
    } else {
        rearDriveFactor = 1.0f;
        frontDriveFactor = 1.0f;
    }
    // A class value of 4 leaves the car's own driven axles in force; any other value replaces
    // them.
    if (k.drivenAxles != 4)
        drivenAxles = static_cast<uint8_t>(k.drivenAxles);

    // 16.
    driveEfficiency = SetupDriveEfficiency();

    // 17.
    gearCount = Clamp(gearCount, static_cast<int32_t>(k.minGearPositions), static_cast<int32_t>(k.maxGearPositions));

    // 18. Wheel masses and set-up values; springs wait for step 31.
    drivenWheelCount = 0;
    steerInertia = 0.0f;
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        const RimData &axle = axles[wheel.axleIndex];
        const CarSetupAxle &sa = s.axles[wheel.axleIndex];
        const float R = axle.outerRadius;
        const float w = axle.rimWidth;
        const float r = axle.rimRadius;
        // The wheel is taken as a shell of 12 kg per square metre made of two discs, the tread and
        // the rim. An outer radius of 0.3, rim radius of 0.2 and width of 0.2 give about 14.3 kg.
        wheel.unsprungMass = 12.0f * TwoPi * (R * R + R * w + r * w);
        wheel.inertia = wheel.unsprungMass * (R * R) * 0.5f;
        wheel.baseHeight = sa.rideHeightReduction;
        wheel.springRate = 0.0f;
        wheel.bumpDamping = 0.0f;
        wheel.reboundDamping = 0.0f;
        // Byte 9 is straight ahead and each step is 0.1 degrees, so 18 gives 0.9 degrees in
        // radians.
        wheel.toe = static_cast<float>(sa.toe - 9) * Pi * 0.005f / 9.0f;
        // The travel left after the ride height reduction, held at 0 when the reduction exceeds
        // the reference.
        wheel.maxTravel = Max(0.0f, axle.travelReference - sa.rideHeightReduction);
        wheel.driven = 0;
        if (wheel.axleIndex == 0) {
            if (drivenAxles & 1) {
                wheel.driven = 1;
                drivenWheelCount++;
            }
        } else {
            // The product 2 x 0.25 is the half of a solid disc's inertia, so this sums the inertia
            // of the front wheels.
            steerInertia += R * R * wheel.unsprungMass * 2.0f * 0.25f;
            if (drivenAxles & 2) {
                wheel.driven = 1;
                drivenWheelCount++;
            }
        }
    }

    // 19. Suspension geometry.
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        const int a = static_cast<int>(wheel.axleIndex);
        const RimData &axle = axles[a];
        const float side = wheel.side;
        SetPoint(wheel.firstArmPivot, axlePoints[a][0], side);
        SetPoint(wheel.secondArmPivot, axlePoints[a][1], side);
        SetPoint(wheel.strutTop, axlePoints[a][2], side);
        std::memset(wheel.centreLineOffset, 0, sizeof(wheel.centreLineOffset));
        wheel.firstArmAngle = 0.0f;
        wheel.steerAxleCos = 0.0f;
        wheel.steerAxleSin = 0.0f;
        wheel.suspensionType = axle.suspensionType;
        // A central wheel has side 0 and so takes the left camber.
        const int camber = side == 1.0f ? s.axles[a].camberRight : s.axles[a].camberLeft;
        const float frontOffset = a == 1 ? extraFloat : 0.0f;
        switch (axle.suspensionType) {
        case 0:
        case 1:
        case 5:
            ComputeCamberGeometry(wheel, axle, axleCaster[a], frontOffset, camber);
            wheel.travelDirection[0] = 0.0f;
            wheel.travelDirection[1] = 0.0f;
            wheel.travelDirection[2] = 1.0f;
            break;
        case 2:
            ComputeCamberGeometry(wheel, axle, axleCaster[a], frontOffset, camber);
            // This type slides along its own steering axis, so caster and inclination also steer
            // the suspension travel. The geometry call above must have filled in steerAxis first.
            std::memcpy(wheel.travelDirection, wheel.steerAxis, sizeof(wheel.travelDirection));
            break;
        // Types with arms: type 3 is guided by one arm and a strut top, the others by two arms.
        default: {
            // With no camber and no base angle this is a quarter turn, mirrored by side.
            const float a0 = (Pi / 2.0f + CamberAngle(camber) + axle.armBaseAngle) * side;
            wheel.steerAxleCos = FloatCos(a0);
            wheel.steerAxleSin = FloatSin(a0);
            const float *top = axle.suspensionType == 3 ? wheel.strutTop : wheel.secondArmPivot;
            wheel.centreLineOffset[0] = top[0] - wheel.firstArmPivot[0];
            // The fore-and-aft part is dropped, so the offset lies in the plane across the car.
            wheel.centreLineOffset[1] = 0.0f;
            wheel.centreLineOffset[2] = top[2] - wheel.firstArmPivot[2];
            const float L = axle.firstArmLength;
            wheel.firstArmAngle =
                FloatAtan((wheel.baseHeight - axle.pivotHeight - wheel.firstArmPivot[2]) / L);
            // With one arm the wheel sits at the arm's end plus the hub offset. With two arms the
            // arm ends are averaged: pivots at 0.30 and 0.35 with arms of 0.4 and 0.3 give 0.675,
            // and a hub offset of 0.05 makes it 0.725.
            if (axle.suspensionType == 3)
                wheel.lateralPosition = (axle.hubOffset + L) * side + wheel.firstArmPivot[0];
            else
                wheel.lateralPosition = axle.hubOffset * side + (side * L + wheel.firstArmPivot[0] +
                                                                 axle.secondArmLength * side +
                                                                 wheel.secondArmPivot[0]) *
                                                                    0.5f;
            break;
        }
        }
        wheel.UpdateSuspensionGeometry(axle);
    }

    // 20. Tyre air, rim and tread sizes.
    const float segments = isRemote ? 1.0f : 16.0f;
    for (int a = 0; a < 2; a++) {
        RimData &axle = axles[a];
        const float R = axle.outerRadius;
        const float r = axle.rimRadius;
        axle.rimVolume = R * 0.02f * axle.rimWidth * r * TwoPi;
        // The ring between rim and tyre radius times the width: radii of 0.3 and 0.2 with a width
        // of 0.2 hold about 0.0314 cubic metres.
        axleAirVolume[a] = (R * R - r * r) * Pi * axle.tyreWidth;
        // The length of tread in one segment, which is the whole circumference for a remote car
        // and a sixteenth of it otherwise.
        const float segmentLength = TwoPi * R / segments;
        axle.treadSectionArea = axle.tyreWidth / 3.0f * segmentLength;
        axle.sidewallArea = segmentLength * (R - r);
    }
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        // The setting is pressure above the atmosphere, so the atmosphere is added to get the
        // density ratio. At 200 kPa the ratio is about 2.97, and 0.0314 cubic metres hold about
        // 0.11 kg of air.
        wheel.airMass = (AtmosphericPressure + wheel.pressureSetting) / AtmosphericPressure *
                        axleAirVolume[wheel.axleIndex] * AirDensity;
    }

    // 21.
    if (!keepMass) {
        BuildMassModel(1);
        BuildMassModel(2);
    }

    // 22.
    for (int i = 0; i < wheelCount; i++)
        axlePositions[wheels[i].axleIndex] = wheels[i].position[1];
    // Includes extraFloat because step 19 moved the front contact points forward by the same
    // amount.
    wheelbase = axlePositions[1] - axlePositions[0] + extraFloat;

    // 23. - 25. The aerodynamic surfaces from the body's markers.
    for (AeroSurface &wing : wings)
        wing.Empty();
    if (bodyObject != nullptr) {
        for (int i = 0; i < bodyObject->childCount; i++) {
            const Object3D &part = bodyObject->children[i];
            const float y = FixToMetres(part.y);
            const float z = FixToMetres(part.z);
            switch (part.kind) {
            case PartRearWing:
                wings[0].PlaceAngled(0.0f, y, z, s.rearWing + setupRanges[2]);
                wings[0].wakeGain = 0.3f;
                if (dataFlags & FlagWingLoadsWheels)
                    wings[0].flags |= 4;
                break;
            case PartFrontWing:
                wings[1].PlaceAngled(0.0f, y, z, s.frontWing + setupRanges[6]);
                wings[1].wakeGain = 0.7f;
                if (dataFlags & FlagWingLoadsWheels)
                    wings[1].flags |= 2;
                break;
            case PartUndertray:
                // The marker gives only the height; the position along the car is 40 percent of
                // the wheelbase ahead of the rear axle. A rear axle at -1.2 and a wheelbase of 2.5
                // give -0.2.
                wings[2].Place(0.0f, 0.4f * wheelbase + axlePositions[0], z);
                wings[2].wakeGain = 0.5f;
                break;
            case PartBody:
                wings[3].Place(0.0f, y, z);
                wings[3].wakeGain = 0.5f;
                break;
            default:
                break;
            }
        }
    }
    // Added after the surfaces are placed and before step 26 sums them, so the open roof reaches
    // the drag total.
    if (roofOpen && (dataFlags & FlagOpenRoofDrag))
        wings[3].drag += 0.05f;
    // If the body surface is still off after the search, it is switched on at the dry centre of
    // mass, so that step 26 counts it, roof drag included.
    if (wings[3].flags == 0) {
        wings[3].flags = 1;
        wings[3].position[0] = 0.0f;
        wings[3].position[1] = dryCentreOfMass[1];
        wings[3].position[2] = dryCentreOfMass[2];
        wings[3].wakeGain = 0.5f;
    }

    // 26.
    ClearSetupWords();
    // The drag total feeds the top speed of step 33, and the coefficient totals feed MaxLoad in
    // steps 30 and 31.
    dragTotal = 0.0f;
    liftTotal = 0.0f;
    dragCoefficientTotal = 0.0f;
    liftCoefficientTotal = 0.0f;
    for (const AeroSurface &wing : wings) {
        if (!(wing.flags & 1))
            continue;
        dragTotal += wing.drag;
        liftTotal += wing.lift;
        dragCoefficientTotal += wing.dragCoefficient;
        liftCoefficientTotal += wing.liftCoefficient;
    }

    // 27.
    SetMassScaledGains();

    // 28. Damage limits: wheels nearer the centre of mass carry more.
    for (int i = 0; i < wheelCount; i++) {
        CarWheel &wheel = wheels[i];
        // A wheel 1.0 from the centre of mass with a wheelbase of 2.5 gets a factor of 0.6. At
        // 1000 kg that makes a vertical limit of 17658 N and a lateral one of twice that. A
        // wheelbase of 0 gives 1 and avoids the division.
        const float f = wheelbase != 0.0f ? 1.0f - Abs(wheel.position[1] - dryCentreOfMass[1]) / wheelbase : 1.0f;
        wheel.verticalForceLimit = f * dryMass * 9.81f * 3.0f;
        wheel.verticalDamageRate = 0.06f;
        wheel.lateralForceLimit = f * dryMass * 9.81f * 6.0f;
        wheel.lateralDamageRate = 1.2f;
    }

    // 29. Body contact constants and extent.
    lowestPoint = enginePosition[2];
    radius = 0.0f;
    stiffness = mass * 300.0f;
    damping = mass * 15.0f;
    halfWidth = Max(Abs(minX), Abs(maxX));
    // Squares are compared in the loop, so a single square root at the end is enough.
    float radiusSquared = 0.0f;
    for (int i = 0; i < pointCount; i++) {
        const float *p = points[i].local;
        const float l2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (l2 > radiusSquared)
            radiusSquared = l2;
        if (p[2] < lowestPoint)
            lowestPoint = p[2];
    }
    // The reference minus the tyre radius is the height of the tyre's underside. The higher of the
    // two axles is subtracted, which gives the smaller distance up to the dry centre of mass.
    groundClearance = dryCentreOfMass[2] - Max(axles[0].travelReference - axles[0].outerRadius,
                                               axles[1].travelReference - axles[1].outerRadius);
    radius = std::sqrt(radiusSquared);

    // 30. Brakes.
    float brakeLo = 0.0f;
    float brakeHi = 0.0f;
    BrakeRange(&brakeLo, &brakeHi);
    // A balance of 0 makes SetBrakeShares send twice the torque setting to the rear and none to
    // the front, so this must come before that call.
    if (!k.frontBrakes)
        s.brakeBalance = 0;
    s.brakeTorque = Clamp(s.brakeTorque, brakeLo, brakeHi);
    SetBrakeShares();

    // 31. Springs, dampers and anti-roll bars.
    float springLo = 0.0f;
    float springHi = 0.0f;
    float damperLo = 0.0f;
    float damperHi = 0.0f;
    float antiRollHi = 0.0f;
    GetRoundedLimits(&springLo, &springHi, &damperLo, &damperHi, &antiRollHi);
    for (int a = 0; a < 2; a++) {
        CarSetupAxle &sa = s.axles[a];
        sa.springStiffness = Clamp(sa.springStiffness, springLo, springHi);
        sa.bumpDamping = Clamp(sa.bumpDamping, damperLo, damperHi);
        sa.reboundDamping = Clamp(sa.reboundDamping, damperLo, damperHi);
        // Taken from the rebound value after its clamp, and not clamped again: 3000 gives 1500,
        // even where that lies below the lower damper limit.
        if (dataFlags & CarFlagOneDamping)
            sa.bumpDamping = sa.reboundDamping * 0.5f;
        const uint32_t noAntiRoll = a == 0 ? CarFlagNoRearAntiRoll : CarFlagNoFrontAntiRoll;
        sa.antiRoll = (dataFlags & noAntiRoll) ? 0.0f : Clamp(sa.antiRoll, 0.0f, antiRollHi);
    }
    // Replaces the zeros of step 18, now that the settings are within their limits.
    ApplySpringSettings();

    // 32.
    const float crankSign = (dataFlags & FlagCrankPositive) ? 1.0f : -1.0f;
    // A unit vector along x for a crank lying across the car and along y otherwise, its direction
    // taken from the sign flag.
    crankAxis[0] = (dataFlags & FlagCrankAcross) ? crankSign : 0.0f;
    crankAxis[1] = (dataFlags & FlagCrankAcross) ? 0.0f : crankSign;
    crankAxis[2] = 0.0f;

    // 33.
    topSpeedEstimate = Min(200.0f, FloatPow(engine.maxPower * driveEfficiency / dragTotal, ThirdPower));

    // 34.
    packetWords[0] = 0;
    packetWords[1] = 0;
    // Copied after steps 30 and 31, so the packet carries the corrected values rather than the
    // ones first asked for.
    packetBrakeBalance = s.brakeBalance;
    packetAntiRoll[0] = s.axles[0].antiRoll;
    packetAntiRoll[1] = s.axles[1].antiRoll;

    // 35.
    tyreRadiusRatio = axles[0].outerRadius / axles[1].outerRadius;

    // 36.
    ApplyHandicaps();
    BuildDashLights();
}
