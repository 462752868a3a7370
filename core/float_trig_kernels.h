#pragma once
// The sine and cosine's quarter-turn reduction and series (FloatSin, FloatCos,
// FloatSinCos, FloatTan) and the arc tangent's series, written once for a double and for lanes of doubles
// (GCC vector extensions): the lane forms of the car step evaluate them in
// every lane with the operations and order of the scalar functions, so both
// give the same bits. Change both users together only through this file.
#include <cstdint>

struct FloatTrigKernels {
    // pi/2 as a double plus the rounding remainder.
    static constexpr double PiOver2Hi = 0x1.921fb54442d18p+0;
    static constexpr double PiOver2Lo = 0x1.1a62633145c07p-54;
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

    // atan(k/16), k = 0..16.
    static constexpr double AtanSixteenths[17] = {
        0x0.0p+0,
        0x1.ff55bb72cfdeap-5,
        0x1.fd5ba9aac2f6ep-4,
        0x1.7b97b4bce5b02p-3,
        0x1.f5b75f92c80ddp-3,
        0x1.362773707ebccp-2,
        0x1.6f61941e4def1p-2,
        0x1.a64eec3cc23fdp-2,
        0x1.dac670561bb4fp-2,
        0x1.0657e94db30d0p-1,
        0x1.1e00babdefeb4p-1,
        0x1.345f01cce37bbp-1,
        0x1.4978fa3269ee1p-1,
        0x1.5d58987169b18p-1,
        0x1.700a7c5784634p-1,
        0x1.819d0b7158a4dp-1,
        0x1.921fb54442d18p-1,
    };

    // atan(t) - atan(c) for 0 <= t <= 1 and c its nearest sixteenth: the
    // series of u = (t - c) / (1 + t c), |u| at most 1/32.
    template <class D> static void AtanSeries(const D &t, const D &c, D &out)
    {
        const D u = (t - c) / (1.0 + t * c);
        const D u2 = u * u;
        out = u + u * u2 * (-1.0 / 3.0 + u2 * (1.0 / 5.0 + u2 * (-1.0 / 7.0 +
              u2 * (1.0 / 9.0 + u2 * (-1.0 / 11.0)))));
    }
};
