#pragma once

// What the multiplayer process tests read off a guest's screenshots
// (IS_SSH's BMP files, tests/insim/screen_input.h): the lobby's lag bars at
// the top right and the pixels that changed between two shots.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rgb_image.h"

namespace lobby_shots {

// Screen units (-1..1, y down) to pixels of the shot.
inline int ShotX(const RgbImage &shot, float u)
{
    return std::clamp(static_cast<int>((u + 1.0f) * 0.5f * static_cast<float>(shot.width)), 0, shot.width);
}
inline int ShotY(const RgbImage &shot, float v)
{
    return std::clamp(static_cast<int>((v + 1.0f) * 0.5f * static_cast<float>(shot.height)), 0, shot.height);
}

inline const uint8_t *ShotPixel(const RgbImage &shot, int x, int y)
{
    return &shot.pixels[(static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)) * 3];
}

inline bool NearColour(const uint8_t *p, int r, int g, int b)
{
    constexpr int Tolerance = 24;
    return std::abs(p[0] - r) <= Tolerance && std::abs(p[1] - g) <= Tolerance && std::abs(p[2] - b) <= Tolerance;
}

// The lag bars' rows: each 0.005 high from the top (2.56 pixel rows at
// 1 024 lines, 1.28 at 512), every bar ending at the right edge (1.0) and at
// most 0.06 wide below a lag of 100 (beyond it the excess is drawn to the
// left in salmon). What each row shows in x 0.94..1.0: 'g' light green (the
// own connection), 'b' light blue (the others), '.' neither. The program
// puts a pixel's centre at its whole number (the first row's top edge runs
// through the centres of pixel row 0, which the rasteriser may give to
// either side); the pixel rows whose centres lie strictly inside a row's
// band are the row's own, one or two of them at 512 lines.
inline std::string LagRows(const RgbImage &shot, int rows)
{
    constexpr float RowHeight = 0.005f;
    const auto pixelY = [&](float v) { return (v + 1.0f) * 0.5f * static_cast<float>(shot.height); };
    std::string seen;
    for (int i = 0; i < rows; ++i) {
        const float top = pixelY(-1.0f + RowHeight * static_cast<float>(i));
        const float bottom = pixelY(-1.0f + RowHeight * static_cast<float>(i + 1));
        int green = 0;
        int blue = 0;
        for (int y = static_cast<int>(std::floor(top)) + 1; static_cast<float>(y) < bottom && y < shot.height; ++y) {
            for (int x = ShotX(shot, 0.94f); x < shot.width; ++x) {
                green += NearColour(ShotPixel(shot, x, y), 160, 255, 160) ? 1 : 0;
                blue += NearColour(ShotPixel(shot, x, y), 160, 160, 255) ? 1 : 0;
            }
        }
        seen += green > blue ? 'g' : blue > 0 ? 'b' : '.';
    }
    return seen;
}

// Pixels that changed between two shots of the same size, in a box of
// window pixels.
inline int ChangedPixelsIn(const RgbImage &before, const RgbImage &after, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < y1 && y < after.height && y < before.height; ++y) {
        for (int x = std::max(x0, 0); x < x1 && x < after.width && x < before.width; ++x) {
            const uint8_t *p = ShotPixel(before, x, y);
            const uint8_t *q = ShotPixel(after, x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    }
    return n;
}

// The same in a box of screen units.
inline int ChangedPixels(const RgbImage &before, const RgbImage &after, float x0, float y0, float x1, float y1)
{
    return ChangedPixelsIn(before, after, ShotX(after, x0), ShotY(after, y0), ShotX(after, x1), ShotY(after, y1));
}

}  // namespace lobby_shots
