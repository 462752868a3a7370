// The car step's lane contact (vehicle/tyre_contact_lanes.h: several tyre
// contacts stepped at once, one contact per SIMD lane) against the scalar
// StepTyreContact.
//
// The lane version performs, in every lane, exactly the float operations of
// the scalar function in the same order; branches become masks (both sides
// computed, one chosen per lane). IEEE single +, -, *, / and sqrt round
// exactly per lane and -ffp-contract=off keeps products and sums apart, so
// each lane's results are the scalar results bit for bit.
//
// The inputs come from a real run: the program is linked with the contact
// wrapped (-Wl,--wrap, see CMakeLists.txt), and a race pack like
// BM_CarStepPack's is driven, its wheel passes stepping the contacts one by
// one (TyreContactsInLanes off), while the wrapper keeps every 16th call: the
// wheel fields the contact reads, the input, the axle, and the fields it
// wrote. The wrapper also proves the kept field set complete for each kept
// call: every byte of the wheel that the call changed lies in the set, and
// the call repeated on a wheel and axle whose other bytes are garbage gives
// the same results.
//
// BM_TyreContactLanesCheck runs every kept call, and variants of them in the
// modes and branches the pack does not reach (light mode, remote, loose
// ground, flat tyres, the rim on the ground, an extrapolated remote car,
// standing still), and the curve values near every sample point, in lanes of
// 4 (the car step's own StepTyreContacts4, with its gather from and scatter
// to the wheel records) and, where the processor has AVX2, of 8, and reports
// an error unless every output bit matches the scalar results.
//
// The timed benchmarks step 16 contacts an iteration, cycling through 1024
// kept calls. Each contact's state is restored from the record before its
// step (the contact changes it); the *Restore rows time the restoring alone,
// so the step's own cost is the difference.
//
// 32-byte vectors passed by value between functions built without AVX. The
// lane functions that take them are always inlined, into the one function
// that steps 8 lanes, built for AVX2: a call that is not inlined between
// functions of different targets would pass them in different ways.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/float_math.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/fix_convert.h"
#include "vehicle/physics_world.h"
#include "vehicle/rim_data.h"
#include "vehicle/surface_table.h"
#include "vehicle/tyre_contact.h"
#include "vehicle/tyre_contact_lanes.h"
#include "vehicle/tyre_curves.h"
#include "vehicle/tyre_type_table.h"
#include "world_query_double.h"
#include "bench_car_pack.h"

// The scalar contact, reached through the wrapper, and the wrapper. The names
// are the linker's: unmangled.
extern "C" void __wrap__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(CarWheel &wheel,
                                                                                     const RimData &axle,
                                                                                     const TyreContactInput &in);
extern "C" void __real__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(CarWheel &wheel, const RimData &axle,
                                                                          const TyreContactInput &in);

namespace {

// ---------------------------------------------------------------------------
// The recorded call.

// Everything of the wheel that the contact reads or writes; the segment is the
// one under the contact.
struct WheelFields {
    float tyreDeflection;
    float sectionLoad[3];
    float longDeflection;
    float latDeflection;
    float rotationStep;
    float torque;
    float pressure;
    float normalForce;
    float unsprungMass;
    float lastReferencePoint[3];
    float deflection[3];
    float frictionLimit;
    float peakSlip;
    float peakSlipShown;
    float slipShown;
    float slip;
    float patchLength;
    float friction;
    float frictionRatio;
    float contactForce[3];
    float contactPoint[3];
    uint8_t flat;
    uint8_t inContact;
    TreadSegment segment;
};

// The axle record's values the contact reads.
struct AxleFields {
    float outerRadius;
    float treadWidth;
    float treadSectionArea;
    float crownRadius;
    float tyreValues[3];
    int32_t tyreType;
};

struct ContactRecord {
    TyreContactInput in;
    AxleFields axle;
    int32_t extrapolating;   // ExtrapolatingRemoteCar during the call
    WheelFields before;
    WheelFields after;
};

// Field lists shared by the copy and the byte mask below.
#define KZV_WHEEL_FLOATS(X)                                                                                \
    X(tyreDeflection) X(longDeflection) X(latDeflection) X(rotationStep) X(torque) X(pressure)             \
    X(normalForce) X(unsprungMass) X(frictionLimit) X(peakSlip) X(peakSlipShown) X(slipShown) X(slip)       \
    X(patchLength) X(friction) X(frictionRatio) X(flat) X(inContact)
#define KZV_WHEEL_ARRAYS(X) X(sectionLoad) X(lastReferencePoint) X(deflection) X(contactForce) X(contactPoint)

void ReadWheel(const CarWheel &wheel, int segment, WheelFields &out)
{
#define KZV_COPY(name) out.name = wheel.name;
#define KZV_COPY_ARRAY(name) std::memcpy(out.name, wheel.name, sizeof(out.name));
    KZV_WHEEL_FLOATS(KZV_COPY)
    KZV_WHEEL_ARRAYS(KZV_COPY_ARRAY)
    out.segment = wheel.tread[segment & 15];
}

void WriteWheel(const WheelFields &fields, int segment, CarWheel &wheel)
{
#define KZV_PUT(name) wheel.name = fields.name;
#define KZV_PUT_ARRAY(name) std::memcpy(wheel.name, fields.name, sizeof(fields.name));
    KZV_WHEEL_FLOATS(KZV_PUT)
    KZV_WHEEL_ARRAYS(KZV_PUT_ARRAY)
    wheel.tread[segment & 15] = fields.segment;
}

// Marks the wheel's bytes that the field set covers.
std::vector<uint8_t> WheelFieldMask(int segment)
{
    std::vector<uint8_t> mask(sizeof(CarWheel), 0);
    auto mark = [&](std::size_t offset, std::size_t size) { std::memset(mask.data() + offset, 1, size); };
#define KZV_MARK(name) mark(offsetof(CarWheel, name), sizeof(CarWheel::name));
    KZV_WHEEL_FLOATS(KZV_MARK)
    KZV_WHEEL_ARRAYS(KZV_MARK)
    mark(offsetof(CarWheel, tread) + sizeof(TreadSegment) * static_cast<std::size_t>(segment & 15),
         sizeof(TreadSegment));
    return mask;
}

void ReadAxle(const RimData &axle, AxleFields &out)
{
    out.outerRadius = axle.outerRadius;
    out.treadWidth = axle.treadWidth;
    out.treadSectionArea = axle.treadSectionArea;
    out.crownRadius = axle.crownRadius;
    std::memcpy(out.tyreValues, axle.tyreValues, sizeof(out.tyreValues));
    out.tyreType = axle.tyreType;
}

void WriteAxle(const AxleFields &fields, RimData &axle)
{
    axle.outerRadius = fields.outerRadius;
    axle.treadWidth = fields.treadWidth;
    axle.treadSectionArea = fields.treadSectionArea;
    axle.crownRadius = fields.crownRadius;
    std::memcpy(axle.tyreValues, fields.tyreValues, sizeof(axle.tyreValues));
    axle.tyreType = fields.tyreType;
}

bool SameBits(const WheelFields &a, const WheelFields &b)
{
    // Compared field by field: the struct's padding is not a result.
    bool same = true;
#define KZV_SAME(name) same = same && std::memcmp(&a.name, &b.name, sizeof(a.name)) == 0;
    KZV_WHEEL_FLOATS(KZV_SAME)
    KZV_WHEEL_ARRAYS(KZV_SAME)
    return same && std::memcmp(&a.segment, &b.segment, sizeof(a.segment)) == 0;
}

// What the wrapper keeps.
struct Recorder {
    bool on = false;
    int every = 16;
    long calls = 0;
    long incomplete = 0;   // kept calls whose field set fell short
    std::vector<ContactRecord> records;
    std::unique_ptr<CarWheel> garbageWheel = std::make_unique<CarWheel>();
    std::unique_ptr<RimData> garbageAxle = std::make_unique<RimData>();
};

Recorder recorder;

// The scalar contact on `wheel` and `axle` given the record's fields.
WheelFields StepRecordOn(const ContactRecord &record, CarWheel &wheel, RimData &axle)
{
    WriteWheel(record.before, record.in.segment, wheel);
    WriteAxle(record.axle, axle);
    const int saved = ExtrapolatingRemoteCar;
    ExtrapolatingRemoteCar = record.extrapolating;
    __real__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(wheel, axle, record.in);
    ExtrapolatingRemoteCar = saved;
    WheelFields out;
    ReadWheel(wheel, record.in.segment, out);
    return out;
}

// The scalar contact run on the recorded fields alone, every other byte of
// the wheel and the axle garbage.
WheelFields StepOnGarbage(const ContactRecord &record)
{
    CarWheel &wheel = *recorder.garbageWheel;
    RimData &axle = *recorder.garbageAxle;
    std::memset(static_cast<void *>(&wheel), 0x5b, sizeof(wheel));
    std::memset(static_cast<void *>(static_cast<RimDataFields *>(&axle)), 0x5b, sizeof(RimDataFields));
    axle.hubNode = nullptr;
    axle.rimNode = nullptr;
    return StepRecordOn(record, wheel, axle);
}

}  // namespace

// The car step's calls to the contact land here (the link wraps the symbol).
void __wrap__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(CarWheel &wheel, const RimData &axle,
                                                                          const TyreContactInput &in)
{
    if (!recorder.on || recorder.calls++ % recorder.every != 0) {
        __real__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(wheel, axle, in);
        return;
    }
    auto before = std::make_unique<CarWheel>(wheel);
    ContactRecord record;
    record.in = in;
    ReadAxle(axle, record.axle);
    record.extrapolating = ExtrapolatingRemoteCar;
    ReadWheel(wheel, in.segment, record.before);
    __real__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(wheel, axle, in);
    ReadWheel(wheel, in.segment, record.after);

    // Every changed byte lies in the field set, and the fields alone give the
    // results.
    const std::vector<uint8_t> mask = WheelFieldMask(in.segment);
    const auto *was = reinterpret_cast<const uint8_t *>(before.get());
    const auto *now = reinterpret_cast<const uint8_t *>(&wheel);
    bool complete = true;
    for (std::size_t i = 0; i < sizeof(CarWheel); i++)
        complete = complete && (mask[i] != 0 || was[i] == now[i]);
    complete = complete && SameBits(StepOnGarbage(record), record.after);
    if (!complete)
        recorder.incomplete++;
    recorder.records.push_back(record);
}

namespace {

// ---------------------------------------------------------------------------
// Lanes: the car step's lane contact (vehicle/tyre_contact_lanes.h), in 4
// lanes as the car step builds it and in 8 built here for AVX2.

using F4 = FloatLanes4;
using F8 = FloatLanes8;

[[gnu::target("avx2"), gnu::flatten]] void StepLanes8(ContactLanes<F8> &s, int extrapolating)
{
    StepContactLanes(s, extrapolating);
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

template <class F> void StepLanes(ContactLanes<F> &s, int extrapolating)
{
    if constexpr (LaneTraits<F>::Count == 4)
        StepContactLanes4(s, extrapolating);
    else
        StepLanes8(s, extrapolating);
}

// Wheels and axles that hold one group's records, one a lane: the lane
// contact is filled from and written back to real wheel records.
template <class F> struct LaneWheels {
    static constexpr int Count = LaneTraits<F>::Count;
    std::vector<CarWheel> wheels = std::vector<CarWheel>(Count);
    std::unique_ptr<RimData[]> axles = std::make_unique<RimData[]>(Count);

    // Lane l takes the record's state before the call.
    void Fill(ContactLanes<F> &lanes, int l, const ContactRecord &r)
    {
        WriteWheel(r.before, r.in.segment, wheels[l]);
        WriteAxle(r.axle, axles[l]);
        FillContactLane(lanes, l, wheels[l], axles[l], r.in);
    }
};
// ---------------------------------------------------------------------------
// The recording run.

constexpr int PackSize = 32;
constexpr int RecordTicks = 400;

// The kept calls, or an error.
struct Recording {
    std::vector<ContactRecord> records;
    std::string error;
};

const Recording &Recorded()
{
    static const Recording recording = [] {
        Recording out;
        // A folder of this process's own: the check runs under CTest, maybe
        // in several build trees at once. Removed once the cars are loaded.
        static BenchCarPackData data(std::filesystem::temp_directory_path() /
                                     ("kzv_tyre_contact_lanes_bench." + std::to_string(getpid())));
        if (!data.ready) {
            out.error = "the generated car data could not be written";
            return out;
        }
        WorldQueryDouble world;
        PhysicsWorld physics;
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(data.folder);
        std::vector<std::unique_ptr<CarObject>> cars;
        for (int i = 0; i < PackSize; i++) {
            cars.push_back(std::make_unique<CarObject>());
            CarLoadArguments args;
            if (LoadCarDataFile(cars.back().get(), CarTable[i % CarModelCount].code, args) != 1) {
                std::filesystem::current_path(home);
                std::error_code ignored;
                std::filesystem::remove_all(data.folder, ignored);
                out.error = "a generated car did not load";
                return out;
            }
        }
        std::filesystem::current_path(home);
        std::error_code ignored;
        std::filesystem::remove_all(data.folder, ignored);
        for (int i = 0; i < PackSize; i++) {
            PlaceInPack(*cars[i], i);
            physics.Add(cars[i].get());
        }
        // The contacts one by one, through the wrapper.
        const bool inLanes = TyreContactsInLanes;
        TyreContactsInLanes = false;
        recorder.on = true;
        for (int tick = 0; tick < RecordTicks; tick++) {
            for (int i = 0; i < PackSize; i++)
                DriveInPack(*cars[i], tick, i);
            physics.Step(tick % 4 == 3);
        }
        recorder.on = false;
        TyreContactsInLanes = inLanes;
        physics.Clear();
        if (recorder.records.empty())
            out.error = "no contact call reached the wrapper (is it still a call between files?)";
        else if (recorder.incomplete != 0)
            out.error = std::to_string(recorder.incomplete) + " kept calls read or wrote wheel fields outside the set";
        out.records = std::move(recorder.records);
        return out;
    }();
    return recording;
}

// ---------------------------------------------------------------------------
// The check.

// Variants of a kept call in the modes and branches the pack leaves out.
// 32-bit xorshift: the same cases on every run.
struct Shuffle {
    uint32_t state = 2463534242u;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float Between(float low, float high) {
        return low + (high - low) * static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
    }
};

ContactRecord Variant(const ContactRecord &base, Shuffle &shuffle)
{
    ContactRecord v = base;
    const uint32_t bits = shuffle.Next();
    if (bits & 1u)
        v.in.full = false;
    if (bits & 2u)
        v.in.remote = true;
    if (bits & 4u)
        v.in.surfaceType = static_cast<int>(shuffle.Next() % 20u) - 1;   // a loose kind, or none
    if ((bits & 24u) == 8u)
        v.before.flat = 1;
    if ((bits & 96u) == 32u)
        v.extrapolating = 1;
    if ((bits & 384u) == 128u)   // the rim on the ground
        v.before.tyreDeflection = v.in.sidewallHeight + shuffle.Between(-0.021f, 0.02f);
    if ((bits & 1536u) == 512u) {   // standing, or sliding hard
        const float scale = (bits & 2048u) ? 0.0f : shuffle.Between(2.0f, 40.0f);
        for (int k = 0; k < 3; k++)
            v.in.referencePoint[k] =
                v.before.lastReferencePoint[k] + (v.in.referencePoint[k] - v.before.lastReferencePoint[k]) * scale;
    }
    if ((bits & 12288u) == 4096u)
        v.in.rolled = (bits & 16384u) ? 0.0f : v.in.rolled * shuffle.Between(-3.0f, 3.0f);
    if ((bits & 98304u) == 32768u) {   // worn to the limit, dirty
        for (TreadSection &section : v.before.segment.sections)
            section.thickness = 0.3f * (0.03f * v.axle.outerRadius) * shuffle.Between(0.99f, 1.02f);
        v.before.segment.dirt = shuffle.Between(0.0f, 0.2f);
    }
    if ((bits & 393216u) == 131072u) {   // hot, and wheels that scarcely turn
        for (TreadSection &section : v.before.segment.sections)
            section.bulkHeat *= shuffle.Between(0.5f, 3.0f);
        v.before.rotationStep = (bits & 524288u) ? 0.0f : v.before.rotationStep * 1e-4f;
    }
    if (((bits >> 20) & 7u) == 0u) {   // rolling straight on without slip
        const float distance = shuffle.Between(0.005f, 0.03f);
        for (int k = 0; k < 3; k++)
            v.in.referencePoint[k] = v.before.lastReferencePoint[k] + v.in.rollDirection[k] * distance;
        float ground[3];
        for (int k = 0; k < 3; k++)
            ground[k] = v.in.referencePoint[k] - v.before.lastReferencePoint[k];
        v.in.rolled = ground[0] * v.in.rollDirection[0] + ground[1] * v.in.rollDirection[1] +
                      ground[2] * v.in.rollDirection[2];
        v.in.camberSine = 0.0f;
    }
    return v;
}

WheelFields ScalarResult(const ContactRecord &record)
{
    static CarWheel wheel;
    static RimData axle;
    return StepRecordOn(record, wheel, axle);
}

// How many cases take each path of the contact, worked out from a case's
// input and scalar results.
struct PathCounts {
    long light = 0, remote = 0, loose = 0, flat = 0, extrapolated = 0, rim = 0;
    long slow = 0, slowSliding = 0, rolling = 0, rollingStill = 0, curveBeyond = 0, burst = 0, dirtChanged = 0;

    void Add(const ContactRecord &r) {
        const TyreContactInput &in = r.in;
        light += in.full ? 0 : 1;
        remote += in.remote ? 1 : 0;
        const int kind = in.surfaceType >= 0 && in.surfaceType < SurfaceKindCount ? in.surfaceType : NoSurfaceKind;
        const bool isLoose = SurfaceTable[kind].loose != 0;
        loose += isLoose ? 1 : 0;
        flat += r.before.flat ? 1 : 0;
        extrapolated += r.extrapolating ? 1 : 0;
        rim += in.full && r.before.tyreDeflection > in.sidewallHeight - 0.02f ? 1 : 0;
        float ground[3];
        for (int k = 0; k < 3; k++)
            ground[k] = in.referencePoint[k] - r.before.lastReferencePoint[k];
        const float along = ground[0] * in.rollDirection[0] + ground[1] * in.rollDirection[1] +
                            ground[2] * in.rollDirection[2];
        const float w = std::fabs(along) / in.dt / r.axle.outerRadius;
        if (w < 6.2831855f || r.after.patchLength == 0.0f) {
            slow++;
            slowSliding += r.after.slipShown != 0.0f ? 1 : 0;
        } else {
            rolling++;
            rollingStill += r.after.slip < 0.0001f ? 1 : 0;
            const TyreCurve &curve = isLoose ? LooseLongitudinalCurve : FirmLongitudinalCurve;
            curveBeyond += curve.peakSlip * r.after.slip / r.after.peakSlip >= curve.range ? 1 : 0;
        }
        burst += !r.before.flat && r.after.flat ? 1 : 0;
        dirtChanged += r.before.segment.dirt != r.after.segment.dirt ? 1 : 0;
    }
    void Report(benchmark::State &state) const {
        const std::pair<const char *, long> counts[] = {
            {"light", light}, {"remote", remote}, {"loose", loose}, {"flat", flat},
            {"extrapolated", extrapolated}, {"rim", rim}, {"slow", slow}, {"slow_sliding", slowSliding},
            {"rolling", rolling}, {"rolling_still", rollingStill}, {"curve_beyond", curveBeyond},
            {"burst", burst}, {"dirt_changed", dirtChanged}};
        for (const auto &[name, count] : counts)
            state.counters[name] = static_cast<double>(count);
    }
};

// Runs the records through lanes of F (a group's lanes share one
// extrapolating value, as the cars of one step do); counts differing calls.
// 4 lanes run the car step's own call (gather from the wheels, step, scatter
// back); 8 lanes fill and write the lanes field by field.
template <class F> long LaneMismatches(const std::vector<ContactRecord> &records)
{
    constexpr int Count = LaneTraits<F>::Count;
    long wrong = 0;
    LaneWheels<F> laneWheels;
    std::vector<const ContactRecord *> pending[2];
    auto flush = [&](std::vector<const ContactRecord *> &group, int extrapolating) {
        ContactLanes<F> lanes{};
        if constexpr (Count == 4) {
            // The car step's own 4-lane call, with its gather and scatter.
            CarWheel *wheels[4];
            const RimData *axles[4];
            const TyreContactInput *inputs[4];
            for (std::size_t l = 0; l < group.size(); l++) {
                const ContactRecord &r = *group[l];
                WriteWheel(r.before, r.in.segment, laneWheels.wheels[l]);
                WriteAxle(r.axle, laneWheels.axles[l]);
                wheels[l] = &laneWheels.wheels[l];
                axles[l] = &laneWheels.axles[l];
                inputs[l] = &r.in;
            }
            const int saved = ExtrapolatingRemoteCar;
            ExtrapolatingRemoteCar = extrapolating;
            StepTyreContacts4(wheels, axles, inputs, static_cast<int>(group.size()));
            ExtrapolatingRemoteCar = saved;
        } else {
            for (int l = 0; l < Count; l++)
                laneWheels.Fill(lanes, l, *group[static_cast<std::size_t>(l) < group.size() ? l : 0]);
            StepLanes(lanes, extrapolating);
            for (std::size_t l = 0; l < group.size(); l++)
                WriteContactLane(lanes, static_cast<int>(l), laneWheels.wheels[l], group[l]->in.segment);
        }
        for (std::size_t l = 0; l < group.size(); l++) {
            WheelFields out;
            ReadWheel(laneWheels.wheels[l], group[l]->in.segment, out);
            if (!SameBits(out, group[l]->after))
                wrong++;
        }
        group.clear();
    };
    for (const ContactRecord &r : records) {
        std::vector<const ContactRecord *> &group = pending[r.extrapolating != 0];
        group.push_back(&r);
        if (static_cast<int>(group.size()) == Count)
            flush(group, r.extrapolating != 0);
    }
    for (int e = 0; e < 2; e++)
        if (!pending[e].empty())
            flush(pending[e], e);
    return wrong;
}

// The lane curve value against TyreCurve::Value near every sample point (a
// few units in the last place either side, where the floor's rounding
// matters), half-way between them, and at the ends: zero, negative, beyond
// the range, infinite, not a number. Counts differing values.
template <class F> long CurveMismatches()
{
    constexpr int Count = LaneTraits<F>::Count;
    std::vector<float> xs = {0.0f, -0.0f, -1.0f, 1e-30f, 1e30f, 1.0f / 0.0f, -1.0f / 0.0f, std::nanf("")};
    for (const TyreCurve *curve : {&FirmLongitudinalCurve, &LooseLongitudinalCurve})
        for (int n = 0; n <= TyreCurveSamples + 2; n++)
            for (float centre : {static_cast<float>(n) * curve->step, (static_cast<float>(n) + 0.5f) * curve->step}) {
                float below = centre;
                float above = centre;
                for (int u = 0; u < 4; u++) {
                    xs.push_back(below);
                    xs.push_back(above);
                    below = std::nextafter(below, -1.0f);
                    above = std::nextafter(above, 1e9f);
                }
            }
    long wrong = 0;
    for (const auto &[firm, loose] : {std::pair{&FirmLongitudinalCurve, &LooseLongitudinalCurve},
                                      std::pair{&FirmLateralCurve, &LooseLateralCurve}})
        for (std::size_t first = 0; first < xs.size(); first += Count) {
            F x{};
            typename LaneTraits<F>::I isLoose{};
            for (int l = 0; l < Count; l++) {
                x[l] = xs[(first + static_cast<std::size_t>(l)) % xs.size()];
                isLoose[l] = ((first / Count + static_cast<std::size_t>(l)) & 1) ? -1 : 0;
            }
            const F value = LaneCurveValue(*firm, *loose, isLoose, x);
            for (int l = 0; l < Count; l++) {
                const float expected = (isLoose[l] ? loose : firm)->Value(x[l]);
                const float got = value[l];
                wrong += std::memcmp(&expected, &got, sizeof(float)) == 0 ? 0 : 1;
            }
        }
    return wrong;
}

void BM_TyreContactLanesCheck(benchmark::State &state)
{
    const Recording &recording = Recorded();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    // The kept calls, with the results of the real run; then the variants,
    // with the scalar results.
    std::vector<ContactRecord> cases = recording.records;
    long scalarDiffers = 0;
    for (const ContactRecord &r : recording.records)
        scalarDiffers += SameBits(ScalarResult(r), r.after) ? 0 : 1;
    Shuffle shuffle;
    for (const ContactRecord &r : recording.records) {
        for (int i = 0; i < 4; i++) {
            ContactRecord v = Variant(r, shuffle);
            v.after = ScalarResult(v);
            cases.push_back(v);
        }
    }
    long wrong4 = 0;
    long wrong8 = 0;
    for (auto _ : state) {
        wrong4 = LaneMismatches<F4>(cases) + CurveMismatches<F4>();
        wrong8 = HasAvx2() ? LaneMismatches<F8>(cases) + CurveMismatches<F8>() : 0;
    }
    PathCounts paths;
    for (const ContactRecord &c : cases)
        paths.Add(c);
    paths.Report(state);
    state.counters["kept_calls"] = static_cast<double>(recording.records.size());
    state.counters["cases"] = static_cast<double>(cases.size());
    state.counters["avx2"] = HasAvx2() ? 1 : 0;
    if (scalarDiffers != 0)
        state.SkipWithError((std::to_string(scalarDiffers) + " kept calls replayed differently").c_str());
    else if (wrong4 != 0 || wrong8 != 0)
        state.SkipWithError((std::to_string(wrong4) + " cases differ in 4 lanes, " + std::to_string(wrong8) +
                             " in 8 lanes")
                                .c_str());
}

BENCHMARK(BM_TyreContactLanesCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Timing.

constexpr int TimedRecords = 1024;
constexpr int Batch = 16;

// Kept calls spread over the whole run (pulling away, throttle ramps, brake
// pulses), none from an extrapolated remote car.
std::vector<ContactRecord> TimedSet(benchmark::State &state)
{
    const Recording &recording = Recorded();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return {};
    }
    std::vector<ContactRecord> out;
    const std::size_t stride = std::max<std::size_t>(1, recording.records.size() / TimedRecords);
    for (std::size_t i = 0; i < recording.records.size() && out.size() < TimedRecords; i += stride)
        if (recording.records[i].extrapolating == 0)
            out.push_back(recording.records[i]);
    if (out.size() < TimedRecords) {
        state.SkipWithError("too few kept calls");
        return {};
    }
    return out;
}

// The scalar contact on 16 wheels, each restored from its record first.
template <bool Step> void ScalarContacts(benchmark::State &state)
{
    const std::vector<ContactRecord> records = TimedSet(state);
    if (records.empty())
        return;
    std::vector<CarWheel> wheels(Batch);
    std::unique_ptr<RimData[]> axles(new RimData[Batch]);
    std::size_t next = 0;
    for (auto _ : state) {
        for (int c = 0; c < Batch; c++) {
            const ContactRecord &r = records[next];
            next = (next + 1) % records.size();
            WriteWheel(r.before, r.in.segment, wheels[c]);
            WriteAxle(r.axle, axles[c]);
            if constexpr (Step)
                __real__Z15StepTyreContactR8CarWheelRK7RimDataRK16TyreContactInput(wheels[c], axles[c], r.in);
            benchmark::DoNotOptimize(wheels[c]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

void BM_TyreContactScalar(benchmark::State &state) { ScalarContacts<true>(state); }
void BM_TyreContactScalarRestore(benchmark::State &state) { ScalarContacts<false>(state); }

// The lane contact on 16 contacts, groups restored from packed copies first:
// the layout a lane step of whole cars would keep between sub-steps.
template <class F, bool Step> void LaneContacts(benchmark::State &state)
{
    constexpr int Count = LaneTraits<F>::Count;
    if (Count == 8 && !HasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::vector<ContactRecord> records = TimedSet(state);
    if (records.empty())
        return;
    const std::size_t groupCount = records.size() / Count;
    std::vector<ContactLanes<F>> packed(groupCount);
    LaneWheels<F> laneWheels;
    for (std::size_t g = 0; g < groupCount; g++)
        for (int l = 0; l < Count; l++)
            laneWheels.Fill(packed[g], l, records[g * Count + static_cast<std::size_t>(l)]);
    std::vector<ContactLanes<F>> work(Batch / Count);
    std::size_t next = 0;
    for (auto _ : state) {
        for (ContactLanes<F> &group : work) {
            group = packed[next];
            next = (next + 1) % groupCount;
            if constexpr (Step)
                StepLanes(group, 0);
            benchmark::DoNotOptimize(group);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

void BM_TyreContactLanes4(benchmark::State &state) { LaneContacts<F4, true>(state); }
void BM_TyreContactLanes4Restore(benchmark::State &state) { LaneContacts<F4, false>(state); }
void BM_TyreContactLanes8(benchmark::State &state) { LaneContacts<F8, true>(state); }
void BM_TyreContactLanes8Restore(benchmark::State &state) { LaneContacts<F8, false>(state); }

// The lane contact fed from and written back to the wheel records on every
// call: the cost of a lane contact inside an otherwise scalar wheel pass. In
// 4 lanes this is the car step's StepTyreContacts4 (its wheels restored from
// the records first, like the scalar rows'); in 8 the lanes are filled and
// written field by field.
template <class F> void LaneContactsTransposed(benchmark::State &state)
{
    constexpr int Count = LaneTraits<F>::Count;
    if (Count == 8 && !HasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::vector<ContactRecord> records = TimedSet(state);
    if (records.empty())
        return;
    // The records' wheels; the results go to other wheels, so every call
    // starts from its record.
    std::vector<CarWheel> wheels(records.size());
    std::unique_ptr<RimData[]> axles = std::make_unique<RimData[]>(records.size());
    for (std::size_t i = 0; i < records.size(); i++) {
        WriteWheel(records[i].before, records[i].in.segment, wheels[i]);
        WriteAxle(records[i].axle, axles[i]);
    }
    std::vector<CarWheel> results(Batch);
    ContactLanes<F> group{};
    std::size_t next = 0;
    for (auto _ : state) {
        for (int g = 0; g < Batch / Count; g++) {
            if constexpr (Count == 4) {
                // The car step's call: gathered from the wheels and scattered
                // back to them, which are restored first (as the scalar rows
                // restore theirs).
                CarWheel *stepped[4];
                const RimData *steppedAxles[4];
                const TyreContactInput *inputs[4];
                for (int l = 0; l < 4; l++) {
                    WriteWheel(records[next].before, records[next].in.segment, wheels[next]);
                    stepped[l] = &wheels[next];
                    steppedAxles[l] = &axles[next];
                    inputs[l] = &records[next].in;
                    next = (next + 1) % records.size();
                }
                StepTyreContacts4(stepped, steppedAxles, inputs, 4);
                benchmark::DoNotOptimize(stepped);
                continue;
            }
            std::size_t first = next;
            for (int l = 0; l < Count; l++) {
                FillContactLane(group, l, wheels[next], axles[next], records[next].in);
                next = (next + 1) % records.size();
            }
            StepLanes(group, 0);
            for (int l = 0; l < Count; l++) {
                WriteContactLane(group, l, results[static_cast<std::size_t>(g * Count + l)],
                                 records[first].in.segment);
                first = (first + 1) % records.size();
            }
            benchmark::DoNotOptimize(results.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}

void BM_TyreContactLanes4Transposed(benchmark::State &state) { LaneContactsTransposed<F4>(state); }
void BM_TyreContactLanes8Transposed(benchmark::State &state) { LaneContactsTransposed<F8>(state); }

BENCHMARK(BM_TyreContactScalar);
BENCHMARK(BM_TyreContactScalarRestore);
BENCHMARK(BM_TyreContactLanes4);
BENCHMARK(BM_TyreContactLanes4Restore);
BENCHMARK(BM_TyreContactLanes8);
BENCHMARK(BM_TyreContactLanes8Restore);
BENCHMARK(BM_TyreContactLanes4Transposed);
BENCHMARK(BM_TyreContactLanes8Transposed);

}  // namespace
