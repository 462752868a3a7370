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
    const DoubleLanes4 unit = _mm256_i32gather_pd(K::AtanSixteenths, index, 8) + series;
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

// LaneSinCos8 on eight floats, for the lane check: built with the wheel
// pass in eight lanes (AVX2); call it only where the processor has AVX2.
void SinCosLanes8(const float x[8], float sine[8], float cosine[8], int32_t scalar[8]);
// LaneAtan8 on eight floats, likewise.
void AtanLanes8(const float x[8], float atan[8], int32_t scalar[8]);
