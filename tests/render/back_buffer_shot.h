#pragma once

// Pictures of the OpenGL device's back buffer as a user's screenshot saves
// them (SaveBackBuffer into a BMP file), for the render tests under a real
// display, and the colour comparisons they make on them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "render/screenshot.h"

namespace render_test {

inline bool DisplayAvailable()
{
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

// A picture read back from a 24-bit BMP file: 0xRRGGBB per pixel, rows from
// the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

inline Picture ReadBmp(const char *path)
{
    Picture picture;
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return picture;
    }
    uint8_t header[54] = {};
    if (std::fread(header, 1, sizeof(header), file) == sizeof(header) && header[0] == 'B' && header[28] == 24) {
        picture.width = header[18] | header[19] << 8;
        picture.height = header[22] | header[23] << 8;
        const size_t row = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> bytes(row * static_cast<size_t>(picture.height));
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            picture.pixels.resize(static_cast<size_t>(picture.width * picture.height));
            for (int y = 0; y < picture.height; ++y) {
                const uint8_t *from = &bytes[row * static_cast<size_t>(picture.height - 1 - y)];
                for (int x = 0; x < picture.width; ++x) {
                    picture.pixels[static_cast<size_t>(y * picture.width + x)] =
                        static_cast<uint32_t>(from[x * 3 + 2]) << 16 | static_cast<uint32_t>(from[x * 3 + 1]) << 8 |
                        from[x * 3];
                }
            }
        }
    }
    std::fclose(file);
    return picture;
}

// The back buffer as a screenshot sees it, saved as data/shots/<name>.bmp;
// empty when it could not be saved.
inline Picture BackBufferShot(const std::string &name)
{
    PlatformMakeDirectory("data");
    PlatformMakeDirectory("data\\shots");
    if (SaveBackBuffer(("data\\shots\\" + name + ".bmp").c_str()) != 0) {
        return Picture{};
    }
    return ReadBmp(("data/shots/" + name + ".bmp").c_str());
}

inline int Red(uint32_t c)
{
    return static_cast<int>((c >> 16) & 255);
}
inline int Green(uint32_t c)
{
    return static_cast<int>((c >> 8) & 255);
}
inline int Blue(uint32_t c)
{
    return static_cast<int>(c & 255);
}

// Each channel within `tolerance` of the wanted colour's.
inline bool Near(uint32_t got, uint32_t want, int tolerance)
{
    return std::abs(Red(got) - Red(want)) <= tolerance && std::abs(Green(got) - Green(want)) <= tolerance &&
           std::abs(Blue(got) - Blue(want)) <= tolerance;
}

inline std::string Hex(uint32_t c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%06X", c);
    return text;
}

}  // namespace render_test
