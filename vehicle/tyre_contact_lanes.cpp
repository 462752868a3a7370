/*
 * Steps the tyre contacts of one to four different wheels at once, one wheel per SIMD lane,
 * through the shared lane template. Data goes in three stages: the input, axle, tyre type,
 * surface, wheel and tread fields are gathered into a ContactLanes group, the group is stepped,
 * and the results are scattered back to the wheels. Gathering and scattering move whole runs of
 * four neighbouring floats, so the code depends on the memory layout of CarWheel, TreadSegment and
 * TyreContactInput, which the static asserts pin down. Nothing is written to a wheel until every
 * lane has been stepped.
 */
#include "vehicle/tyre_contact_lanes.h"

#include <cstddef>

#include "vehicle/physics_world.h"

// StepTyreContacts4 does not look at this switch; whoever calls it must make the choice.
bool TyreContactsInLanes = true;

namespace {

using F4 = FloatLanes4;
using I4 = IntLanes4;

// The wheel fields the contact reads or writes are moved four floats at a
// time: one 16-byte load from each wheel, a 4 x 4 transpose, and the four
// vectors hold those four fields of every wheel. Writing back is the same
// the other way round. A run of four may include a field the contact does
// not touch; it goes through unchanged (moves and shuffles keep every bit)
// and is stored back as it was. These are the runs, as offsets in the wheel.
template <std::size_t Offset> constexpr bool FollowedBy(std::size_t next, std::size_t floats)
{
    // Example: pressure counted as 2 floats after peakSlip must start exactly 8 bytes later, so
    // padding or an inserted field stops the build.
    return next == Offset + floats * sizeof(float);
}
// rotationStep at 4 floats shows that the run ends right before it, so storing the run never
// touches it.
static_assert(FollowedBy<offsetof(CarWheel, peakSlip)>(offsetof(CarWheel, peakSlipShown), 1) &&
              FollowedBy<offsetof(CarWheel, peakSlip)>(offsetof(CarWheel, pressure), 2) &&
              FollowedBy<offsetof(CarWheel, peakSlip)>(offsetof(CarWheel, rotationStep), 4));
static_assert(FollowedBy<offsetof(CarWheel, torque)>(offsetof(CarWheel, contactForce), 1));
// These four arrays form 12 floats without a gap, read as three runs that start at
// lastReferencePoint[0], contactPoint[1] and deflection[2]. The last one ends exactly where slip
// begins.
static_assert(FollowedBy<offsetof(CarWheel, lastReferencePoint)>(offsetof(CarWheel, contactPoint), 3) &&
              FollowedBy<offsetof(CarWheel, contactPoint)>(offsetof(CarWheel, deflection), 3) &&
              FollowedBy<offsetof(CarWheel, deflection)>(offsetof(CarWheel, dragAnchor), 3) &&
              FollowedBy<offsetof(CarWheel, dragAnchor)>(offsetof(CarWheel, slip), 3));
// Three runs lie back to back here, from slip, patchLength and longDeflection. The last has only
// three floats, and the four one-byte flags from inContact to sideHit fill its fourth place.
static_assert(FollowedBy<offsetof(CarWheel, slip)>(offsetof(CarWheel, slipShown), 1) &&
              FollowedBy<offsetof(CarWheel, slip)>(offsetof(CarWheel, normalForce), 2) &&
              FollowedBy<offsetof(CarWheel, slip)>(offsetof(CarWheel, patchLength), 4) &&
              FollowedBy<offsetof(CarWheel, patchLength)>(offsetof(CarWheel, frictionRatio), 1) &&
              FollowedBy<offsetof(CarWheel, patchLength)>(offsetof(CarWheel, tyreDeflection), 2) &&
              FollowedBy<offsetof(CarWheel, patchLength)>(offsetof(CarWheel, longDeflection), 4) &&
              FollowedBy<offsetof(CarWheel, longDeflection)>(offsetof(CarWheel, latDeflection), 1) &&
              FollowedBy<offsetof(CarWheel, longDeflection)>(offsetof(CarWheel, friction), 2) &&
              FollowedBy<offsetof(CarWheel, longDeflection)>(offsetof(CarWheel, inContact), 3) &&
              sizeof(CarWheel::inContact) + sizeof(CarWheel::tyreHit) + sizeof(CarWheel::sideInContact) +
                      sizeof(CarWheel::sideHit) == sizeof(float) &&
              offsetof(CarWheel, sideHit) == offsetof(CarWheel, inContact) + 3);
// The load of three section loads reads four bytes more; this makes sure that those bytes still
// belong to the wheel.
static_assert(offsetof(CarWheel, temperatureBytes) == offsetof(CarWheel, sectionLoad) + 3 * sizeof(float) &&
              sizeof(CarWheel::temperatureBytes) >= sizeof(float));
// Twelve floats are exactly three runs, at bytes 0, 16 and 32. The gathers also count on
// thickness, bulkHeat and skinHeat following each other in this order within a section.
static_assert(sizeof(TreadSegment) == 12 * sizeof(float) && offsetof(TreadSegment, sections) == 0 &&
              offsetof(TreadSegment, sidewallHeat) == 9 * sizeof(float) &&
              offsetof(TreadSegment, dirt) == 11 * sizeof(float));
// The runs start at bytes 0, 16, 32, 48, 64 and 80. The last one reads up to byte 95, past the two
// bools at 92 and 93, hence the minimum size of 96.
static_assert(offsetof(TyreContactInput, normal) == 0 && offsetof(TyreContactInput, rollDirection) == 12 &&
              offsetof(TyreContactInput, lateralDirection) == 24 && offsetof(TyreContactInput, referencePoint) == 36 &&
              offsetof(TyreContactInput, camberSine) == 48 && offsetof(TyreContactInput, halfWidth) == 52 &&
              offsetof(TyreContactInput, sidewallHeight) == 56 && offsetof(TyreContactInput, stiffness) == 60 &&
              offsetof(TyreContactInput, rolled) == 64 && offsetof(TyreContactInput, dirtFactor) == 72 &&
              offsetof(TyreContactInput, grip) == 80 && offsetof(TyreContactInput, dt) == 84 &&
              offsetof(TyreContactInput, invDt) == 88 && offsetof(TyreContactInput, full) == 92 &&
              offsetof(TyreContactInput, remote) == 93 && sizeof(TyreContactInput) >= 96);

// Four floats from each of the four records at the byte offset, turned:
// out[k] holds float k of every record.
[[gnu::always_inline]] inline void Gather(const void *const records[4], std::size_t offset, F4 out[4])
{
    // The loads are unaligned because most run offsets and the records themselves need not be
    // multiples of 16.
    __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(static_cast<const char *>(records[0]) + offset));
    __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(static_cast<const char *>(records[1]) + offset));
    __m128 c = _mm_loadu_ps(reinterpret_cast<const float *>(static_cast<const char *>(records[2]) + offset));
    __m128 d = _mm_loadu_ps(reinterpret_cast<const float *>(static_cast<const char *>(records[3]) + offset));
    _MM_TRANSPOSE4_PS(a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// The other way round, for the first `count` records.
[[gnu::always_inline]] inline void Scatter(void *const records[4], int count, std::size_t offset, F4 v0, F4 v1, F4 v2,
                                           F4 v3)
{
    // The transpose macro overwrites its arguments, so it works on copies.
    __m128 a = v0;
    __m128 b = v1;
    __m128 c = v2;
    __m128 d = v3;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    const __m128 rows[4] = {a, b, c, d};
    // Stopping at count keeps the filler lanes from being stored.
    for (int l = 0; l < count; l++)
        _mm_storeu_ps(reinterpret_cast<float *>(static_cast<char *>(records[l]) + offset), rows[l]);
}

// One float of each of four records, as a vector.
[[gnu::always_inline]] inline F4 Lanes(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }

}  // namespace

// This gives the template a plain function for four lanes, with everything it calls inlined into
// it. The default `kept` counts filler lanes too, but they copy lane 0 and take its branches, so
// they cause no extra work.
[[gnu::flatten]] void StepContactLanes4(ContactLanes<F4> &s, int extrapolating)
{
    StepContactLanes(s, extrapolating);
}

// count must be at least 1, as lane 0 also fills the empty lanes. A wheel given twice would be
// stepped twice from the same old state, and the later store would win instead of the steps adding
// up.
void StepTyreContacts4(CarWheel *const wheels[], const RimData *const axles[], const TyreContactInput *const inputs[],
                       int count)
{
    // Lanes without a wheel step a copy of the first one: real numbers, no
    // garbage that could be slow to compute with. Their results are dropped.
    CarWheel *w[4];
    const RimData *axle[4];
    const TyreContactInput *in[4];
    const TreadSegment *tread[4];
    for (int l = 0; l < 4; l++) {
        // With count 3 the lanes take wheels 0, 1, 2 and 0.
        const int c = l < count ? l : 0;
        w[l] = wheels[c];
        axle[l] = axles[c];
        in[l] = inputs[c];
        // The same mask as in the scalar step, so segment 17 means 1. The pointer is kept for the
        // write-back, so both ends use the same segment.
        tread[l] = &w[l]->tread[in[l]->segment & 15];
    }
    const void *const wheelRecords[4] = {w[0], w[1], w[2], w[3]};
    const void *const inputRecords[4] = {in[0], in[1], in[2], in[3]};
    const void *const treadRecords[4] = {tread[0], tread[1], tread[2], tread[3]};

    ContactLanes<F4> s;
    F4 v[4];
    // The input.
    Gather(inputRecords, 0, v);
    s.normal[0] = v[0];
    s.normal[1] = v[1];
    s.normal[2] = v[2];
    s.rollDirection[0] = v[3];
    Gather(inputRecords, 16, v);
    s.rollDirection[1] = v[0];
    s.rollDirection[2] = v[1];
    s.lateralDirection[0] = v[2];
    s.lateralDirection[1] = v[3];
    Gather(inputRecords, 32, v);
    s.lateralDirection[2] = v[0];
    s.referencePoint[0] = v[1];
    s.referencePoint[1] = v[2];
    s.referencePoint[2] = v[3];
    Gather(inputRecords, 48, v);
    s.camberSine = v[0];
    s.halfWidth = v[1];
    s.sidewallHeight = v[2];
    s.stiffness = v[3];
    Gather(inputRecords, 64, v);
    // v[1] and v[3] hold the bits of the integers segment and surfaceType, not floats, and are
    // left alone; both are read from the input directly.
    s.rolled = v[0];
    s.dirtFactor = v[2];
    Gather(inputRecords, 80, v);
    s.grip = v[0];
    s.dt = v[1];
    s.invDt = v[2];
    // The cast keeps the bits, where a conversion would change them. On little-endian x86 full is
    // the lowest byte and remote the next, and the masks ignore the two bytes above, which are
    // padding. Full without remote gives 0x0001 in the low half: the first test is true, the
    // second false.
    const I4 flags = reinterpret_cast<I4>(v[3]);
    s.full = (flags & 0xff) != 0;
    s.remote = (flags & 0xff00) != 0;

    // The surface, the axle and the tyre type.
    const SurfaceInfo *surface[4];
    const TyreTypeInfo *type[4];
    for (int l = 0; l < 4; l++) {
        const int kind = in[l]->surfaceType;
        surface[l] = &SurfaceTable[kind >= 0 && kind < SurfaceKindCount ? kind : NoSurfaceKind];
        const int tyre = axle[l]->tyreType;
        type[l] = &TyreTypeTable[tyre >= 0 && tyre < TyreTypeCount ? tyre : 0];
    }
    // Widened to 32 bits so that the comparison yields the all-ones or all-zeros lanes that the
    // blends need.
    const I4 looseBytes = {surface[0]->loose, surface[1]->loose, surface[2]->loose, surface[3]->loose};
    s.loose = looseBytes != 0;
    const I4 dirtPercent = {surface[0]->dirtPercent, surface[1]->dirtPercent, surface[2]->dirtPercent,
                            surface[3]->dirtPercent};
    // Converted first and multiplied after, as in the scalar code, so that the rounding is the
    // same.
    s.mostDirt = __builtin_convertvector(dirtPercent, F4) * 0.01f;
#define KZV_AXLE_LANES(field) Lanes(axle[0]->field, axle[1]->field, axle[2]->field, axle[3]->field)
#define KZV_TYPE_LANES(field) Lanes(type[0]->field, type[1]->field, type[2]->field, type[3]->field)
    s.outerRadius = KZV_AXLE_LANES(outerRadius);
    s.treadWidth = KZV_AXLE_LANES(treadWidth);
    s.treadSectionArea = KZV_AXLE_LANES(treadSectionArea);
    s.crownRadius = KZV_AXLE_LANES(crownRadius);
    s.tyreValue1 = KZV_AXLE_LANES(tyreValues[1]);
    s.tyreValue2 = KZV_AXLE_LANES(tyreValues[2]);
    s.optimalTemperature = KZV_TYPE_LANES(optimalTemperature);
    s.heating = KZV_TYPE_LANES(heating);
    s.wear = KZV_TYPE_LANES(wear);
#undef KZV_AXLE_LANES
#undef KZV_TYPE_LANES

    // The wheel. Fields the contact only writes are gathered along with
    // their neighbours where that saves nothing; the rest pass through.
    F4 peakRun[4];
    Gather(wheelRecords, offsetof(CarWheel, peakSlip), peakRun);   // peakSlip, shown, pressure, angularVelocity
    s.pressure = peakRun[2];
    // Read singly: rotationStep lies just past the run above, and torque's neighbours, the contact
    // force, are overwritten by the step without being read.
    s.rotationStep = Lanes(w[0]->rotationStep, w[1]->rotationStep, w[2]->rotationStep, w[3]->rotationStep);
    s.torque = Lanes(w[0]->torque, w[1]->torque, w[2]->torque, w[3]->torque);
    Gather(wheelRecords, offsetof(CarWheel, lastReferencePoint), v);
    s.lastReferencePoint[0] = v[0];
    s.lastReferencePoint[1] = v[1];
    s.lastReferencePoint[2] = v[2];
    s.contactPoint[0] = v[3];
    // Runs may begin inside an array: this one takes contactPoint[1] and [2], then deflection[0]
    // and [1].
    Gather(wheelRecords, offsetof(CarWheel, contactPoint[1]), v);
    s.contactPoint[1] = v[0];
    s.contactPoint[2] = v[1];
    s.deflection[0] = v[2];
    s.deflection[1] = v[3];
    F4 dragRun[4];
    Gather(wheelRecords, offsetof(CarWheel, deflection[2]), dragRun);   // deflection[2], dragAnchor
    s.deflection[2] = dragRun[0];
    F4 slipRun[4];
    // The old slip is needed because a slow lane does not compute one and must hand back the value
    // it had.
    Gather(wheelRecords, offsetof(CarWheel, slip), slipRun);   // slip, slipShown, normalForce, contactWidth
    s.slip = slipRun[0];
    s.normalForce = slipRun[2];
    F4 patchRun[4];
    Gather(wheelRecords, offsetof(CarWheel, patchLength), patchRun);   // patchLength, ratio, tyreDeflection, camber
    s.tyreDeflection = patchRun[2];
    F4 longRun[4];
    Gather(wheelRecords, offsetof(CarWheel, longDeflection), longRun);   // long, lat, friction, four flag bytes
    s.longDeflection = longRun[0];
    s.latDeflection = longRun[1];
    F4 loadRun[4];
    // In light mode the step leaves the section loads alone, so they must be loaded to be stored
    // back unchanged.
    Gather(wheelRecords, offsetof(CarWheel, sectionLoad), loadRun);   // sectionLoad, temperature bytes
    s.sectionLoad[0] = loadRun[0];
    s.sectionLoad[1] = loadRun[1];
    s.sectionLoad[2] = loadRun[2];
    s.unsprungMass = Lanes(w[0]->unsprungMass, w[1]->unsprungMass, w[2]->unsprungMass, w[3]->unsprungMass);
    const I4 flat = {w[0]->flat, w[1]->flat, w[2]->flat, w[3]->flat};
    s.flat = LanePick(flat != 0, F4{} + 1.0f, F4{});
    // The tread segment under each contact.
    Gather(treadRecords, 0, v);
    // A section is three floats and a run four, so section 1 begins in the last place of this run
    // and section 2 in the third place of the next.
    s.thickness[0] = v[0];
    s.bulkHeat[0] = v[1];
    s.skinHeat[0] = v[2];
    s.thickness[1] = v[3];
    Gather(treadRecords, 16, v);
    s.bulkHeat[1] = v[0];
    s.skinHeat[1] = v[1];
    s.thickness[2] = v[2];
    s.bulkHeat[2] = v[3];
    Gather(treadRecords, 32, v);
    s.skinHeat[2] = v[0];
    s.sidewallHeat[0] = v[1];
    s.sidewallHeat[1] = v[2];
    s.dirt = v[3];

    StepContactLanes4(s, ExtrapolatingRemoteCar);

    // Back to the wheels that have a lane.
    void *const wheelsOut[4] = {w[0], w[1], w[2], w[3]};
    // The cast only removes the const added above; the segments belong to wheels passed in as
    // writable.
    void *const treadsOut[4] = {const_cast<TreadSegment *>(tread[0]), const_cast<TreadSegment *>(tread[1]),
                                const_cast<TreadSegment *>(tread[2]), const_cast<TreadSegment *>(tread[3])};
    Scatter(wheelsOut, count, offsetof(CarWheel, peakSlip), s.peakSlip, s.peakSlipShown, peakRun[2], peakRun[3]);
    Scatter(wheelsOut, count, offsetof(CarWheel, torque), s.torque, s.contactForce[0], s.contactForce[1],
            s.contactForce[2]);
    Scatter(wheelsOut, count, offsetof(CarWheel, lastReferencePoint), s.lastReferencePoint[0],
            s.lastReferencePoint[1], s.lastReferencePoint[2], s.contactPoint[0]);
    Scatter(wheelsOut, count, offsetof(CarWheel, contactPoint[1]), s.contactPoint[1], s.contactPoint[2],
            s.deflection[0], s.deflection[1]);
    Scatter(wheelsOut, count, offsetof(CarWheel, deflection[2]), s.deflection[2], dragRun[1], dragRun[2], dragRun[3]);
    Scatter(wheelsOut, count, offsetof(CarWheel, slip), s.slip, s.slipShown, s.normalForce, slipRun[3]);
    Scatter(wheelsOut, count, offsetof(CarWheel, patchLength), s.patchLength, s.frictionRatio, patchRun[2],
            patchRun[3]);
    // longRun[3] carries the flag bytes as they were before the step, inContact included, so this
    // store has to come before the loop below that sets inContact. The other way round the old
    // flag would return.
    Scatter(wheelsOut, count, offsetof(CarWheel, longDeflection), s.longDeflection, s.latDeflection, s.friction,
            longRun[3]);
    Scatter(wheelsOut, count, offsetof(CarWheel, sectionLoad), s.sectionLoad[0], s.sectionLoad[1], s.sectionLoad[2],
            loadRun[3]);
    Scatter(treadsOut, count, 0, s.thickness[0], s.bulkHeat[0], s.skinHeat[0], s.thickness[1]);
    Scatter(treadsOut, count, 16, s.bulkHeat[1], s.skinHeat[1], s.thickness[2], s.bulkHeat[2]);
    Scatter(treadsOut, count, 32, s.skinHeat[2], s.sidewallHeat[0], s.sidewallHeat[1], s.dirt);
    for (int l = 0; l < count; l++) {
        // frictionLimit was never gathered, since the step computes it before reading it, and it
        // is stored on its own here.
        w[l]->frictionLimit = s.frictionLimit[l];
        // The lane value is 1 if the tyre was flat already or a section wore down to its minimum
        // in this step.
        w[l]->flat = s.flat[l] != 0.0f ? 1 : 0;
        w[l]->inContact = 1;
    }
}
