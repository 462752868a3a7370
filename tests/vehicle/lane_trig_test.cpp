// The eight-lane sine and cosine against the scalar FloatSinCos, the
// eight-lane arc tangent against FloatAtan and the two-lane tangent against
// FloatTan: every output bit of every lane, over a spread of all float bit
// patterns, the edges of the tiny and large ranges, quadrant and sixteenth
// boundaries and the specials.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/float_math.h"
#include "vehicle/lane_trig.h"

namespace {

struct LaneResults {
    float sine[8];
    float cosine[8];
    int32_t scalar[8];
};

std::vector<float> Arguments()
{
    std::vector<float> args;
    // A spread of every bit pattern, both signs.
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 65521)
        args.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    // The edges of the early return and of the short reduction.
    for (const uint32_t edge : {0x39800000u, 0x49000000u}) {
        for (uint32_t d = 0; d < 64; d++) {
            args.push_back(std::bit_cast<float>(edge - 32 + d));
            args.push_back(-std::bit_cast<float>(edge - 32 + d));
        }
    }
    // Around odd multiples of pi/4, where the quadrant changes, and the
    // angles a car's step takes (a few turns at most), densely.
    for (int k = 1; k < 200; k += 2) {
        const float at = static_cast<float>(k) * 0.78539816f;
        float v = at;
        for (int n = 0; n < 16; n++)
            v = std::nextafter(v, 0.0f);
        for (int n = 0; n < 32; n++, v = std::nextafter(v, INFINITY))
            args.push_back(v);
    }
    for (float v = -7.0f; v < 7.0f; v += 0.000731f)
        args.push_back(v);
    // Around the arc tangent's sixteenths and their inverses.
    for (int k = 0; k <= 32; k++) {
        for (const float at : {static_cast<float>(k) / 32.0f, 32.0f / static_cast<float>(k > 0 ? k : 1)}) {
            float v = at;
            for (int n = 0; n < 8; n++)
                v = std::nextafter(v, 0.0f);
            for (int n = 0; n < 16; n++, v = std::nextafter(v, INFINITY))
                args.push_back(v);
        }
    }
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-30f, -1e-45f, 3.0e38f};
    args.insert(args.end(), std::begin(specials), std::end(specials));
    while (args.size() % 8 != 0)
        args.push_back(1.0f);
    return args;
}

using SinCosForm = void (*)(const float *, float *, float *, int32_t *);
using AtanForm = void (*)(const float *, float *, int32_t *);

bool HasAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

void ExpectSinCosBits(SinCosForm sinCosLanes)
{
    const std::vector<float> args = Arguments();
    int series = 0;
    for (size_t at = 0; at < args.size(); at += 8) {
        LaneResults lanes;
        sinCosLanes(&args[at], lanes.sine, lanes.cosine, lanes.scalar);
        for (int l = 0; l < 8; l++) {
            const float x = args[at + l];
            const uint32_t absBits = std::bit_cast<uint32_t>(x) & 0x7fffffffu;
            // The lanes left to the scalar function: 2^19 and above,
            // infinities and not-a-numbers; all others are the lane's own.
            ASSERT_EQ(lanes.scalar[l] != 0, absBits >= 0x49000000u) << "x bits " << std::bit_cast<uint32_t>(x);
            if (lanes.scalar[l] != 0)
                continue;
            float sine;
            float cosine;
            FloatSinCos(x, &sine, &cosine);
            ASSERT_EQ(std::bit_cast<uint32_t>(lanes.sine[l]), std::bit_cast<uint32_t>(sine))
                << "sine of x bits " << std::bit_cast<uint32_t>(x);
            ASSERT_EQ(std::bit_cast<uint32_t>(lanes.cosine[l]), std::bit_cast<uint32_t>(cosine))
                << "cosine of x bits " << std::bit_cast<uint32_t>(x);
            series += absBits >= 0x39800000u;
        }
    }
    EXPECT_GT(series, 25000);
}

TEST(LaneTrigTest, EightLanesGiveTheBitsOfFloatSinCos)
{
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("no AVX2 here: the eight-lane sine and cosine are not built for this processor\n");
        return;
    }
    ExpectSinCosBits(SinCosLanes8);
}

// The AVX-512 form (the doubles eight in one register) of the AVX-512 pass.
TEST(LaneTrigTest, EightLanesWithAvx512GiveTheBitsOfFloatSinCos)
{
    if (!HasAvx512()) {
        std::printf("no AVX-512 here: the AVX-512 sine and cosine are not built for this processor\n");
        return;
    }
    ExpectSinCosBits(SinCosLanes8Avx512);
}

void ExpectAtanBits(AtanForm atanLanes)
{
    const std::vector<float> args = Arguments();
    for (size_t at = 0; at < args.size(); at += 8) {
        float atan[8];
        int32_t scalar[8];
        atanLanes(&args[at], atan, scalar);
        for (int l = 0; l < 8; l++) {
            const float x = args[at + l];
            // Only not-a-numbers are left to the scalar function.
            ASSERT_EQ(scalar[l] != 0, std::isnan(x)) << "x bits " << std::bit_cast<uint32_t>(x);
            if (scalar[l] != 0)
                continue;
            ASSERT_EQ(std::bit_cast<uint32_t>(atan[l]), std::bit_cast<uint32_t>(FloatAtan(x)))
                << "arc tangent of x bits " << std::bit_cast<uint32_t>(x);
        }
    }
}

TEST(LaneTrigTest, EightLanesGiveTheBitsOfFloatAtan)
{
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("no AVX2 here: the eight-lane arc tangent is not built for this processor\n");
        return;
    }
    ExpectAtanBits(AtanLanes8);
}

TEST(LaneTrigTest, EightLanesWithAvx512GiveTheBitsOfFloatAtan)
{
    if (!HasAvx512()) {
        std::printf("no AVX-512 here: the AVX-512 arc tangent is not built for this processor\n");
        return;
    }
    ExpectAtanBits(AtanLanes8Avx512);
}

// Two tangents at once (the group step's turn radii) against FloatTan, both
// lanes, each argument paired with a neighbour and with one from the other
// end of the list, so that tiny, large and special arguments meet ordinary
// ones in either lane.
TEST(LaneTrigTest, TwoLanesGiveTheBitsOfFloatTan)
{
    const std::vector<float> args = Arguments();
    int paired = 0;
    for (size_t at = 0; at < args.size(); at++) {
        const float x0 = args[at];
        for (const float x1 : {args[at ^ 1], args[args.size() - 1 - at]}) {
            float tan0;
            float tan1;
            FloatTanPair(x0, x1, &tan0, &tan1);
            ASSERT_EQ(std::bit_cast<uint32_t>(tan0), std::bit_cast<uint32_t>(FloatTan(x0)))
                << "first lane, x bits " << std::bit_cast<uint32_t>(x0) << " beside " << std::bit_cast<uint32_t>(x1);
            ASSERT_EQ(std::bit_cast<uint32_t>(tan1), std::bit_cast<uint32_t>(FloatTan(x1)))
                << "second lane, x bits " << std::bit_cast<uint32_t>(x1) << " beside " << std::bit_cast<uint32_t>(x0);
            const uint32_t b0 = std::bit_cast<uint32_t>(x0) & 0x7fffffffu;
            const uint32_t b1 = std::bit_cast<uint32_t>(x1) & 0x7fffffffu;
            paired += b0 >= 0x39800000u && b0 < 0x49000000u && b1 >= 0x39800000u && b1 < 0x49000000u;
        }
    }
    // Most pairs ran the series in both lanes.
    EXPECT_GT(paired, 35000);
}

// Four tangents at once (a group of four's turn radii) against FloatTan:
// each argument in every lane, beside neighbours and arguments from the
// other end of the list, so that tiny, large and special arguments meet
// ordinary ones in any lane.
void ExpectTanQuadBits(void (*tanQuad)(const float *, float *))
{
    const std::vector<float> args = Arguments();
    const size_t count = args.size();
    int inSeries = 0;
    for (size_t at = 0; at < count; at++) {
        for (int lane = 0; lane < 4; lane++) {
            float x[4] = {args[(at + 1) % count], args[count - 1 - at], args[at ^ 1], args[(at + count / 2) % count]};
            x[lane] = args[at];
            float tans[4];
            tanQuad(x, tans);
            for (int l = 0; l < 4; l++) {
                ASSERT_EQ(std::bit_cast<uint32_t>(tans[l]), std::bit_cast<uint32_t>(FloatTan(x[l])))
                    << "lane " << l << ", x bits " << std::bit_cast<uint32_t>(x[l]) << ", argument " << at
                    << " in lane " << lane;
            }
            const uint32_t bits = std::bit_cast<uint32_t>(args[at]) & 0x7fffffffu;
            inSeries += bits >= 0x39800000u && bits < 0x49000000u;
        }
    }
    // Most arguments ran the series.
    EXPECT_GT(inSeries, 70000);
}

TEST(LaneTrigTest, FourLanesGiveTheBitsOfFloatTan)
{
    ExpectTanQuadBits(FloatTanQuad);
    ExpectTanQuadBits(FloatTanQuadBaseline);
}

}  // namespace
