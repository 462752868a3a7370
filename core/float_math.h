#pragma once

#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// Single-precision maths of the project's own, built from fixed polynomial
// approximations in plain IEEE arithmetic (+, -, *, /, sqrt) in a fixed
// order. Unlike the C library's functions these give the same bits on every
// machine and library version, so anything that feeds the physics, its
// checksums or the start-up tables must use them.
float FloatSin(float x);
float FloatCos(float x);
// Both at once, bit for bit FloatSin(x) and FloatCos(x), for about the price
// of one.
void FloatSinCos(float x, float* sine, float* cosine);
float FloatTan(float x);
// FloatTan of two arguments at once, bit for bit, in two double lanes (the
// two tangents' series side by side).
void FloatTanPair(float x0, float x1, float* tan0, float* tan1);
// FloatTan of four arguments at once, bit for bit, in four double lanes
// (with AVX2's registers where the processor has them; the baseline form is
// there for the check of both).
void FloatTanQuad(const float x[4], float tan[4]);
void FloatTanQuadBaseline(const float x[4], float tan[4]);
float FloatAtan(float x);
float FloatAtan2(float y, float x);
float FloatAsin(float x);
float FloatAcos(float x);
float FloatPow(float x, float y);
float FloatCbrt(float x);
float FloatExp(float x);
float FloatLog(float x);

// x rounded to the nearest integer, ties to even (the rounding mode is never
// changed), for an x already known to lie in [-2^31, 2^31): the same result
// as lrintf, but on x86-64 one conversion instruction instead of a library
// call.
inline int32_t RoundInRangeToInt(float x) {
#if defined(__x86_64__) || defined(_M_X64)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return static_cast<int32_t>(std::lrintf(x));
#endif
}
