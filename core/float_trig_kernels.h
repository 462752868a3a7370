#pragma once
// The sine and cosine's quarter-turn reduction and series (FloatSin, FloatCos,
// FloatSinCos, FloatTan), written once for a double and for lanes of doubles
// (GCC vector extensions): the lane forms of the car step evaluate them in
// every lane with the operations and order of the scalar functions, so both
// give the same bits. Change both users together only through this file.
#include <cstdint>

struct FloatTrigKernels {
    static constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
    // pi/2 in three parts; the first two have 33 significant bits, so k * part
    // is exact for any quadrant count k below 2^20.
    static constexpr double PiOver2Part1 = 0x1.921fb544p+0;
    static constexpr double PiOver2Part2 = 0x1.0b4611a6p-34;
    static constexpr double PiOver2Part3 = 0x1.3198a2e037073p-69;
    // Below this the three-part reduction is accurate; above it the exact
    // reduction with the bits of 2/pi takes over.
    static constexpr uint32_t LargeArgumentBits = 0x49000000u;  // 2^19
    // Below 2^-12 in size the series change the argument by less than half
    // the distance to the next float: sin, tan and atan round to x, cos to 1.
    static constexpr uint32_t TinyArgumentBits = 0x39800000u;  // 2^-12

    // Arguments and results pass by reference: a lane form built for AVX may
    // not pass its vectors by value to these baseline templates.

    // x - k pi/2 for x below 2^19 and its nearest quadrant count k (kd, as a
    // double).
    template <class D> static void Remainder(const D &x, const D &kd, D &r)
    {
        r = ((x - kd * PiOver2Part1) - kd * PiOver2Part2) - kd * PiOver2Part3;
    }

    // Taylor series on |r| <= pi/4 + tiny; truncation below 2^-53 relative.
    template <class D> static void Sin(const D &r, D &out)
    {
        const D r2 = r * r;
        out = r + r * r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 +
               r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0 +
               r2 * (-1.0 / 1307674368000.0)))))));
    }

    template <class D> static void Cos(const D &r, D &out)
    {
        const D r2 = r * r;
        out = 1.0 + r2 * (-1.0 / 2.0 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 +
               r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0 + r2 * (1.0 / 479001600.0 +
               r2 * (-1.0 / 87178291200.0 + r2 * (1.0 / 20922789888000.0))))))));
    }
};
