#pragma once

#include <cstdint>

// The fixed-point steps a solid's building and its contact query share.
namespace solid_math {

// a x b >> 16, cut to 32 bits.
inline int32_t MulShift(int64_t a, int64_t b)
{
    return static_cast<int32_t>((a * b) >> 16);
}

// c0 t^3 + c1 t^2 + c2 t + c3 with t, t^2 and t^3 in 16.16.
inline int32_t EvaluateCubic(const int32_t c[4], int32_t t, int32_t t2, int32_t t3)
{
    return static_cast<int32_t>(int64_t(MulShift(c[0], t3)) + MulShift(c[1], t2) + MulShift(c[2], t) + c[3]);
}

// Geometry spanning more than 16 km is no track (damaged data): keeping
// below it keeps every 64-bit product of the contact in range.
constexpr int64_t Far = int64_t(1) << 30;

} // namespace solid_math
