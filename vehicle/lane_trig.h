#pragma once
// FloatSinCos and FloatAtan in eight lanes (AVX2): each lane's results with
// the bits of the scalar functions. Arguments below 2^-12 in size give x and 1
// (the scalar early return, here a mask); arguments below 2^19 run the
// scalar function's reduction and series in doubles, four lanes at a time,
// with the operations and order of core/float_trig_kernels.h; larger ones,
// infinities and not-a-numbers are left to the scalar function (`scalar`
// holds their lanes). Both functions inline the series (flatten).
#include <immintrin.h>

#include "core/float_trig_kernels.h"
#include "vehicle/tyre_contact_lanes.h"

typedef double DoubleLanes4 __attribute__((vector_size(32)));
typedef int64_t LongLanes4 __attribute__((vector_size(32)));

// Four lanes' float sine and cosine bits of |x| below 2^19 (with its sign
// applied to the sine), from their doubles.
[[gnu::target("avx2"), gnu::flatten]] inline void LaneSinCosHalf(const FloatLanes4 &ax, const FloatLanes4 &sign,
                                                   FloatLanes4 &sine, FloatLanes4 &cosine)
{
    using K = FloatTrigKernels;
    const DoubleLanes4 x = _mm256_cvtps_pd(ax);
    // The truncating conversion of the scalar static_cast<int>.
    const __m128i k = _mm256_cvttpd_epi32(x * K::TwoOverPi + 0.5);
    const DoubleLanes4 kd = _mm256_cvtepi32_pd(k);
    DoubleLanes4 r;
    K::Remainder(x, kd, r);
    DoubleLanes4 sk;
    K::Sin(r, sk);
    DoubleLanes4 ck;
    K::Cos(r, ck);
    const LongLanes4 q = reinterpret_cast<LongLanes4>(_mm256_cvtepi32_epi64(k)) & 3;
    const DoubleLanes4 s = q == 0 ? sk : (q == 1 ? ck : (q == 2 ? -sk : -ck));
    const DoubleLanes4 c = q == 0 ? ck : (q == 1 ? -sk : (q == 2 ? -ck : sk));
    sine = _mm_xor_ps(_mm256_cvtpd_ps(s), sign);
    cosine = _mm256_cvtpd_ps(c);
}

[[gnu::target("avx2"), gnu::flatten]] inline void LaneSinCos8(const FloatLanes8 &x, FloatLanes8 &sine, FloatLanes8 &cosine,
                                                IntLanes8 &scalar)
{
    using K = FloatTrigKernels;
    const IntLanes8 bits = reinterpret_cast<IntLanes8>(x);
    const FloatLanes8 sign = reinterpret_cast<FloatLanes8>(bits & static_cast<int32_t>(0x80000000u));
    const IntLanes8 absBits = bits & 0x7fffffff;
    const FloatLanes8 ax = reinterpret_cast<FloatLanes8>(absBits);
    const IntLanes8 tiny = absBits < static_cast<int32_t>(K::TinyArgumentBits);
    scalar = absBits >= static_cast<int32_t>(K::LargeArgumentBits);
    FloatLanes4 s[2];
    FloatLanes4 c[2];
    for (int half = 0; half < 2; half++) {
        const FloatLanes4 a = half == 0 ? _mm256_castps256_ps128(ax) : _mm256_extractf128_ps(ax, 1);
        const FloatLanes4 g = half == 0 ? _mm256_castps256_ps128(sign) : _mm256_extractf128_ps(sign, 1);
        LaneSinCosHalf(a, g, s[half], c[half]);
    }
    const FloatLanes8 series = _mm256_set_m128(s[1], s[0]);
    const FloatLanes8 seriesCos = _mm256_set_m128(c[1], c[0]);
    sine = tiny ? x : series;
    cosine = tiny ? FloatLanes8{} + 1.0f : seriesCos;
}

// Four lanes' float arc tangent bits of |x| (not a number excluded), with
// the sign applied: the scalar AtanOfRatio(|x|, 1) and its AtanUnit.
[[gnu::target("avx2"), gnu::flatten]] inline void LaneAtanHalf(const FloatLanes4 &ax, const FloatLanes4 &sign,
                                                               FloatLanes4 &atan)
{
    using K = FloatTrigKernels;
    const DoubleLanes4 num = _mm256_cvtps_pd(ax);
    const DoubleLanes4 one = DoubleLanes4{} + 1.0;
    const LongLanes4 beyond = num > one;
    const DoubleLanes4 t = beyond ? one / num : num / one;
    const __m128i k = _mm256_cvttpd_epi32(t * 16.0 + 0.5);
    const DoubleLanes4 c = _mm256_cvtepi32_pd(k) * 0.0625;
    DoubleLanes4 series;
    K::AtanSeries(t, c, series);
    // A not-a-number's lane (left to the scalar function) has no index: the
    // table is read within its bounds in every lane.
    const __m128i index = _mm_min_epi32(_mm_max_epi32(k, _mm_setzero_si128()), _mm_set1_epi32(16));
    // The gather's masked form with every lane set (the unmasked one starts
    // from an undefined register, which GCC 12 reports as read uninitialised).
    const __m256d every = reinterpret_cast<__m256d>(one == one);
    const DoubleLanes4 unit = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), K::AtanSixteenths, index, every, 8) + series;
    const DoubleLanes4 a = beyond ? K::PiOver2Hi - (unit - K::PiOver2Lo) : unit;
    atan = _mm_xor_ps(_mm256_cvtpd_ps(a), sign);
}

// FloatAtan in eight lanes with its bits: below 2^-12 in size x itself (the
// scalar early return, a mask), not-a-numbers left to the scalar function
// (`scalar`), every other argument, the infinities too, as AtanOfRatio.
[[gnu::target("avx2"), gnu::flatten]] inline void LaneAtan8(const FloatLanes8 &x, FloatLanes8 &atan,
                                                            IntLanes8 &scalar)
{
    using K = FloatTrigKernels;
    const IntLanes8 bits = reinterpret_cast<IntLanes8>(x);
    const FloatLanes8 sign = reinterpret_cast<FloatLanes8>(bits & static_cast<int32_t>(0x80000000u));
    const IntLanes8 absBits = bits & 0x7fffffff;
    const FloatLanes8 ax = reinterpret_cast<FloatLanes8>(absBits);
    const IntLanes8 tiny = absBits < static_cast<int32_t>(K::TinyArgumentBits);
    scalar = absBits > 0x7f800000;
    FloatLanes4 a[2];
    for (int half = 0; half < 2; half++) {
        const FloatLanes4 v = half == 0 ? _mm256_castps256_ps128(ax) : _mm256_extractf128_ps(ax, 1);
        const FloatLanes4 g = half == 0 ? _mm256_castps256_ps128(sign) : _mm256_extractf128_ps(sign, 1);
        LaneAtanHalf(v, g, a[half]);
    }
    const FloatLanes8 series = _mm256_set_m128(a[1], a[0]);
    atan = tiny ? x : series;
}

// The same eight lanes with AVX-512's registers: the doubles eight at a time
// in one register instead of four in two, every lane with the operations of
// the four-lane form (the selects on masks, as GCC 12 expands the vector
// extensions' comparisons lane by lane at this width). Only for a pass
// built for AVX-512.
#define KZV_LANE_TRIG_AVX512 gnu::target("avx2,avx512f,avx512vl,avx512dq,avx512bw"), gnu::flatten

typedef double DoubleLanes8 __attribute__((vector_size(64)));

// Every lane: the conversions and the gather take their masked forms with
// all lanes set (the unmasked intrinsics start from an undefined register,
// which GCC 12 reports as read uninitialised).
constexpr __mmask8 AllLanes8 = 0xff;

[[KZV_LANE_TRIG_AVX512]] inline void LaneSinCos8Avx512(const FloatLanes8 &x, FloatLanes8 &sine, FloatLanes8 &cosine,
                                                       IntLanes8 &scalar)
{
    using K = FloatTrigKernels;
    const IntLanes8 bits = reinterpret_cast<IntLanes8>(x);
    const FloatLanes8 sign = reinterpret_cast<FloatLanes8>(bits & static_cast<int32_t>(0x80000000u));
    const IntLanes8 absBits = bits & 0x7fffffff;
    const FloatLanes8 ax = reinterpret_cast<FloatLanes8>(absBits);
    const IntLanes8 tiny = absBits < static_cast<int32_t>(K::TinyArgumentBits);
    scalar = absBits >= static_cast<int32_t>(K::LargeArgumentBits);
    const DoubleLanes8 xd = _mm512_maskz_cvtps_pd(AllLanes8, ax);
    const __m256i k = _mm512_maskz_cvttpd_epi32(AllLanes8, xd * K::TwoOverPi + 0.5);
    const DoubleLanes8 kd = _mm512_maskz_cvtepi32_pd(AllLanes8, k);
    DoubleLanes8 r;
    K::Remainder(xd, kd, r);
    DoubleLanes8 sk;
    K::Sin(r, sk);
    DoubleLanes8 ck;
    K::Cos(r, ck);
    const __m512i q = _mm512_and_si512(_mm512_maskz_cvtepi32_epi64(AllLanes8, k), _mm512_set1_epi64(3));
    const __mmask8 q0 = _mm512_cmpeq_epi64_mask(q, _mm512_setzero_si512());
    const __mmask8 q1 = _mm512_cmpeq_epi64_mask(q, _mm512_set1_epi64(1));
    const __mmask8 q2 = _mm512_cmpeq_epi64_mask(q, _mm512_set1_epi64(2));
    const DoubleLanes8 minusSk = -sk;
    const DoubleLanes8 minusCk = -ck;
    // q == 0 ? sk : (q == 1 ? ck : (q == 2 ? -sk : -ck)), and the cosine's.
    const __m512d s = _mm512_mask_blend_pd(
        q0, _mm512_mask_blend_pd(q1, _mm512_mask_blend_pd(q2, minusCk, minusSk), ck), sk);
    const __m512d c = _mm512_mask_blend_pd(
        q0, _mm512_mask_blend_pd(q1, _mm512_mask_blend_pd(q2, sk, minusCk), minusSk), ck);
    const FloatLanes8 series = _mm256_xor_ps(_mm512_maskz_cvtpd_ps(AllLanes8, s), sign);
    const FloatLanes8 seriesCos = _mm512_maskz_cvtpd_ps(AllLanes8, c);
    sine = tiny ? x : series;
    cosine = tiny ? FloatLanes8{} + 1.0f : seriesCos;
}

[[KZV_LANE_TRIG_AVX512]] inline void LaneAtan8Avx512(const FloatLanes8 &x, FloatLanes8 &atan, IntLanes8 &scalar)
{
    using K = FloatTrigKernels;
    const IntLanes8 bits = reinterpret_cast<IntLanes8>(x);
    const FloatLanes8 sign = reinterpret_cast<FloatLanes8>(bits & static_cast<int32_t>(0x80000000u));
    const IntLanes8 absBits = bits & 0x7fffffff;
    const FloatLanes8 ax = reinterpret_cast<FloatLanes8>(absBits);
    const IntLanes8 tiny = absBits < static_cast<int32_t>(K::TinyArgumentBits);
    scalar = absBits > 0x7f800000;
    const DoubleLanes8 num = _mm512_maskz_cvtps_pd(AllLanes8, ax);
    const DoubleLanes8 one = DoubleLanes8{} + 1.0;
    const __mmask8 beyond = _mm512_cmp_pd_mask(num, one, _CMP_GT_OQ);
    const DoubleLanes8 inverse = one / num;
    const DoubleLanes8 same = num / one;
    const DoubleLanes8 t = _mm512_mask_blend_pd(beyond, same, inverse);
    const __m256i k = _mm512_maskz_cvttpd_epi32(AllLanes8, t * 16.0 + 0.5);
    const DoubleLanes8 c = _mm512_maskz_cvtepi32_pd(AllLanes8, k) * 0.0625;
    DoubleLanes8 series;
    K::AtanSeries(t, c, series);
    // A not-a-number's lane (left to the scalar function) has no index: the
    // table is read within its bounds in every lane.
    const __m256i index = _mm256_min_epi32(_mm256_max_epi32(k, _mm256_setzero_si256()), _mm256_set1_epi32(16));
    const DoubleLanes8 unit =
        _mm512_mask_i32gather_pd(_mm512_setzero_pd(), AllLanes8, index, K::AtanSixteenths, 8) + series;
    const DoubleLanes8 folded = K::PiOver2Hi - (unit - K::PiOver2Lo);
    const __m512d a = _mm512_mask_blend_pd(beyond, unit, folded);
    const FloatLanes8 result = _mm256_xor_ps(_mm512_maskz_cvtpd_ps(AllLanes8, a), sign);
    atan = tiny ? x : result;
}

// Which eight-lane trig a pass takes (the wheel pass's templates are
// written once for both): the AVX2 form, or the AVX-512 form for the pass
// built for it.
struct LaneTrigAvx2 {
    [[gnu::target("avx2"), gnu::flatten]] static void SinCos8(const FloatLanes8 &x, FloatLanes8 &sine,
                                                            FloatLanes8 &cosine, IntLanes8 &scalar)
    {
        LaneSinCos8(x, sine, cosine, scalar);
    }
    [[gnu::target("avx2"), gnu::flatten]] static void Atan8(const FloatLanes8 &x, FloatLanes8 &atan, IntLanes8 &scalar)
    {
        LaneAtan8(x, atan, scalar);
    }
};

struct LaneTrigAvx512 {
    [[KZV_LANE_TRIG_AVX512]] static void SinCos8(const FloatLanes8 &x, FloatLanes8 &sine, FloatLanes8 &cosine,
                                                 IntLanes8 &scalar)
    {
        LaneSinCos8Avx512(x, sine, cosine, scalar);
    }
    [[KZV_LANE_TRIG_AVX512]] static void Atan8(const FloatLanes8 &x, FloatLanes8 &atan, IntLanes8 &scalar)
    {
        LaneAtan8Avx512(x, atan, scalar);
    }
};

// LaneSinCos8 on eight floats, for the lane check: built with the wheel
// pass in eight lanes (AVX2); call it only where the processor has AVX2.
void SinCosLanes8(const float x[8], float sine[8], float cosine[8], int32_t scalar[8]);
// LaneAtan8 on eight floats, likewise.
void AtanLanes8(const float x[8], float atan[8], int32_t scalar[8]);
// The AVX-512 forms likewise; call them only where the processor has
// AVX-512 (F, VL, DQ, BW).
void SinCosLanes8Avx512(const float x[8], float sine[8], float cosine[8], int32_t scalar[8]);
void AtanLanes8Avx512(const float x[8], float atan[8], int32_t scalar[8]);
