#pragma once

#include <cmath>
#include <cstdint>

// A float rounded to the nearest integer, held inside the i32 range; NaN
// gives 0. Every float-to-16.16 step of the scenery objects goes through
// here so that damaged record values clamp instead of overflowing.
inline int32_t RoundToFix(float value)
{
    if (!(value > -2147483520.0f)) {
        return value < 0.0f ? INT32_MIN : 0;
    }
    if (value > 2147483520.0f) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(std::lround(value));
}

// The eight texture orientations of a surface: u' = a u + b v + e and
// v' = c u + d v + f with row k = (a, b, c, d, e, f).
inline void OrientTexture(int k, float u, float v, float &uOut, float &vOut)
{
    static const float table[8][6] = {
        {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 1}, {-1, 0, 0, -1, 1, 1}, {0, -1, 1, 0, 1, 0},
        {-1, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 0, 0},  {1, 0, 0, -1, 0, 1},  {0, -1, -1, 0, 1, 1},
    };
    const float *row = table[k & 7];
    uOut = row[0] * u + row[1] * v + row[4];
    vOut = row[2] * u + row[3] * v + row[5];
}

// The race ticks since lastTick (the low byte of the tick at the last step),
// wrapped through 256 and held to at most maxTicks; lastTick becomes the
// tick's low byte. A standing race gives 0.
inline int TakeTicksSince(uint8_t &lastTick, uint32_t raceTick, int maxTicks)
{
    int ticks = static_cast<int>(raceTick & 255u) - lastTick;
    if (ticks < 0) {
        ticks += 256;
    }
    lastTick = static_cast<uint8_t>(raceTick & 255u);
    return ticks > maxTicks ? maxTicks : ticks;
}
