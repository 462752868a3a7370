// Two cars' wheels stepped together in eight AVX2 lanes: lanes 0..3 the
// first car's wheels, 4..7 the second's, each lane doing its wheel's scalar
// operations in the scalar order (wheel_lanes_parts.h), so every lane has
// the bits of the car's own pass in four lanes. Built for AVX2 alone (no
// fused multiply-add; -ffp-contract=off), every part inlined into the one
// function, which the group step calls only where the processor has AVX2.
#include "vehicle/wheel_lanes_parts.h"

namespace {

// The pass on the wheels of two cars (eight lanes) or four (sixteen).
template <class F, class T>
[[gnu::always_inline]] inline void StepWheelGroupLanesOf(const CarObject *const cars[], WheelLanes<F> &w,
                                                         WheelStepLanes<F> &step, float a, float b, float dt,
                                                         float gravity, int extrapolating)
{
    const float invDt = 1.0f / dt;
    BlendProbeLanesOf(w, a, b);
    CarValueLanes<F> c;
    FillCarValueLanes<F>(cars, w, c);
    PrepareWheelLanesOf<F, T>(c, w, dt, gravity, step);
    ContactLanes<F> s;
    if (BeginContactLanesOf(c, w, dt, invDt, step, s)) {
        // Local cars in full mode: only the lanes with a contact keep
        // their results (EndContactLanesOf).
        StepContactLanes<F, true>(s, extrapolating, LaneBits(step.contact));
        EndContactLanesOf(w, step, s);
    }
    EndWheelLanesOf(c, w, dt, invDt, step);
}

}  // namespace

[[gnu::target("avx2"), gnu::flatten]] void StepWheelPairLanes8(const CarObject *const cars[2], WheelLanes8 &w,
                                                                 WheelStepLanes8 &step, float a, float b, float dt,
                                                                 float gravity, int extrapolating)
{
    StepWheelGroupLanesOf<FloatLanes8, LaneTrigAvx2>(cars, w, step, a, b, dt, gravity, extrapolating);
}

// The same eight-lane operations with the AVX-512 registers: 32 of them
// instead of 16, so that fewer of the pass's values go to the stack and
// back. The float vectors stay eight lanes wide (AVX-512VL); the trig's
// doubles fill one 64-byte register (LaneTrigAvx512). No fused multiply-add
// (-ffp-contract=off), so every lane has the bits of the AVX2 form.
[[gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw"), gnu::flatten]] void
StepWheelPairLanes8Avx512(const CarObject *const cars[2], WheelLanes8 &w, WheelStepLanes8 &step, float a, float b,
                          float dt, float gravity, int extrapolating)
{
    StepWheelGroupLanesOf<FloatLanes8, LaneTrigAvx512>(cars, w, step, a, b, dt, gravity, extrapolating);
}

// Four cars' wheels (two pairs) in sixteen lanes, one AVX-512 register a
// value: lane l does the operations of lane l % 8 of its pair's pass, so
// every lane has the bits of the pair's pass (and of the car's own in four
// lanes). The sixteen-lane operators are built for AVX-512 (lane_types.h)
// and inlined here by flatten. No fused multiply-add (-ffp-contract=off).
[[KZV_LANES16, gnu::flatten]] void StepWheelQuadLanes16(const CarObject *const cars[4], WheelLanes16 &w,
                                                         WheelStepLanes16 &step, float a, float b, float dt,
                                                         float gravity, int extrapolating)
{
    StepWheelGroupLanesOf<FloatLanes16, LaneTrigAvx512>(cars, w, step, a, b, dt, gravity, extrapolating);
}

[[gnu::target("avx2"), gnu::flatten]] void SinCosLanes8(const float x[8], float sine[8], float cosine[8],
                                                          int32_t scalar[8])
{
    FloatLanes8 in;
    for (int l = 0; l < 8; l++)
        in[l] = x[l];
    FloatLanes8 s;
    FloatLanes8 c;
    IntLanes8 left;
    LaneSinCos8(in, s, c, left);
    for (int l = 0; l < 8; l++) {
        sine[l] = s[l];
        cosine[l] = c[l];
        scalar[l] = left[l];
    }
}

[[gnu::target("avx2"), gnu::flatten]] void AtanLanes8(const float x[8], float atan[8], int32_t scalar[8])
{
    FloatLanes8 in;
    for (int l = 0; l < 8; l++)
        in[l] = x[l];
    FloatLanes8 a;
    IntLanes8 left;
    LaneAtan8(in, a, left);
    for (int l = 0; l < 8; l++) {
        atan[l] = a[l];
        scalar[l] = left[l];
    }
}

[[KZV_LANE_TRIG_AVX512]] void SinCosLanes8Avx512(const float x[8], float sine[8], float cosine[8], int32_t scalar[8])
{
    FloatLanes8 in;
    for (int l = 0; l < 8; l++)
        in[l] = x[l];
    FloatLanes8 s;
    FloatLanes8 c;
    IntLanes8 left;
    LaneSinCos8Avx512(in, s, c, left);
    for (int l = 0; l < 8; l++) {
        sine[l] = s[l];
        cosine[l] = c[l];
        scalar[l] = left[l];
    }
}

[[KZV_LANE_TRIG_AVX512]] void AtanLanes8Avx512(const float x[8], float atan[8], int32_t scalar[8])
{
    FloatLanes8 in;
    for (int l = 0; l < 8; l++)
        in[l] = x[l];
    FloatLanes8 a;
    IntLanes8 left;
    LaneAtan8Avx512(in, a, left);
    for (int l = 0; l < 8; l++) {
        atan[l] = a[l];
        scalar[l] = left[l];
    }
}
