#include "tools/default_textures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr int RawSuffixLength = 9;

bool WriteBytes(const std::string &path, const uint8_t *bytes, size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// A small deterministic noise: the same pictures on every machine.
struct Noise {
    uint32_t state;
    int Next(int range)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
    }
};

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

enum class Pattern { Asphalt, Kerb, Grass, Gravel, Concrete, Slabs, Plain };

struct DefaultTexture {
    const char *name;
    uint8_t r, g, b;
    Pattern pattern;
};

// The track colours' textures (tools/default_track.cpp) and the embedded
// objects' (tools/world_object_writer.cpp). The car bodies name only the
// skin and plate textures, which the skin code finds. Each picture tiles:
// every pattern wraps at the picture's edges, so the repeats along a strip
// show no seams.
//
// A track colour tints its texture with its palette colour, so the surface
// pictures are light and nearly neutral: the pattern is theirs, the hue the
// surface's. The kerb's surface is white, so its picture has the colours.
constexpr DefaultTexture DefaultTextures[] = {
    {"road", 200, 200, 204, Pattern::Asphalt}, {"kerb", 215, 30, 30, Pattern::Kerb},
    {"grass", 196, 214, 188, Pattern::Grass},  {"gravel", 214, 208, 198, Pattern::Gravel},
    {"wall", 214, 214, 212, Pattern::Concrete}, {"apron", 208, 208, 206, Pattern::Slabs},
    {"flag", 240, 240, 240, Pattern::Plain},   {"grey", 150, 150, 150, Pattern::Plain},
};

// Smooth noise that wraps at the picture's side: random values on a grid
// of `cells` x `cells` corners, blended with a smooth step. -range..range.
class TiledNoise {
public:
    TiledNoise(uint32_t seed, int cells, int range) : cells_(cells)
    {
        Noise noise{seed};
        values_.resize(static_cast<size_t>(cells) * cells);
        for (int &v : values_) {
            v = noise.Next(2 * range + 1) - range;
        }
    }
    int At(int x, int y, int side) const
    {
        const int fx = x * cells_ * 256 / side;
        const int fy = y * cells_ * 256 / side;
        const int x0 = fx / 256 % cells_, y0 = fy / 256 % cells_;
        const int x1 = (x0 + 1) % cells_, y1 = (y0 + 1) % cells_;
        const int tx = Smooth(fx % 256), ty = Smooth(fy % 256);
        const int top = Value(x0, y0) * (256 - tx) + Value(x1, y0) * tx;
        const int bottom = Value(x0, y1) * (256 - tx) + Value(x1, y1) * tx;
        return (top * (256 - ty) + bottom * ty) / 65536;
    }

private:
    static int Smooth(int t) { return t * t * (768 - 2 * t) / 65536; }
    int Value(int x, int y) const { return values_[static_cast<size_t>(y) * cells_ + x]; }
    int cells_;
    std::vector<int> values_;
};

// Stones of the gravel: a few hundred round pebbles of their own tone,
// wrapped at the edges; -1 where the ground between them shows.
std::vector<int> PebbleMap(uint32_t seed, int side)
{
    std::vector<int> tone(static_cast<size_t>(side) * side, -1);
    Noise noise{seed};
    for (int i = 0; i < 420; ++i) {
        const int cx = noise.Next(side), cy = noise.Next(side);
        const int radius = 2 + noise.Next(4);
        const int shade = noise.Next(81) - 40;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int d2 = dx * dx + dy * dy;
                if (d2 > radius * radius) {
                    continue;
                }
                // Lit from one side: lighter towards the top left.
                const int light = (-dx - dy) * 6 / (radius + 1);
                const int x = (cx + dx + side) % side, y = (cy + dy + side) % side;
                tone[static_cast<size_t>(y) * side + x] = 128 + shade + light;
            }
        }
    }
    return tone;
}

std::vector<uint8_t> MakePicture(const DefaultTexture &texture, uint32_t seed)
{
    const int side = DefaultTextureSide;
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    Noise noise{seed};
    const TiledNoise broad(seed * 7 + 1, 4, 10);
    const TiledNoise patches(seed * 7 + 2, 8, 12);
    const std::vector<int> pebbles = texture.pattern == Pattern::Gravel ? PebbleMap(seed, side) : std::vector<int>();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int shade = 0;
            int r = texture.r;
            int g = texture.g;
            int b = texture.b;
            switch (texture.pattern) {
            case Pattern::Asphalt: {
                // Fine grain, pale stone chips, dark binder spots and a
                // slow blotching of wear.
                shade = noise.Next(21) - 10 + broad.At(x, y, side);
                const int chip = noise.Next(100);
                if (chip < 4) {
                    shade += 28;
                } else if (chip < 8) {
                    shade -= 22;
                }
                break;
            }
            case Pattern::Kerb: {
                // Red and white blocks along the kerb, rounded: the joints
                // between blocks and the edges of the strip are darker.
                // The strip's length runs along v (the picture's rows).
                const int band = y / (side / 4);
                if (band % 2 == 1) {
                    r = g = b = 240;
                }
                const int inBand = y % (side / 4);
                if (inBand == 0 || inBand == side / 4 - 1) {
                    shade -= 45;
                }
                const int edge = x < side / 2 ? x : side - 1 - x;
                shade += edge < 6 ? (edge - 6) * 5 : 0;
                shade += noise.Next(9) - 4;
                break;
            }
            case Pattern::Grass: {
                // Blades of two greens, the stripes of the mower across, and
                // patches of drier grass.
                shade = noise.Next(31) - 15 + ((x * 7 + y * 13) % 9) - 4 + patches.At(x, y, side);
                shade += (y / (side / 4)) % 2 == 0 ? 8 : -8;
                if (noise.Next(10) == 0) {
                    g += 18;
                    r -= 6;
                }
                break;
            }
            case Pattern::Gravel: {
                const int tone = pebbles[static_cast<size_t>(y) * side + x];
                if (tone < 0) {
                    // Darker sand between the stones.
                    shade = -35 + noise.Next(15) - 7;
                } else {
                    shade = tone - 128 + noise.Next(9) - 4;
                }
                break;
            }
            case Pattern::Concrete: {
                // Cast panels: pores, a cloudy surface and the panel joints.
                shade = noise.Next(13) - 6 + patches.At(x, y, side);
                if (noise.Next(60) == 0) {
                    shade -= 35;
                }
                if (x % 64 == 0 || y % 64 == 0) {
                    shade -= 50;
                } else if (x % 64 == 1 || y % 64 == 1) {
                    shade += 12;
                }
                break;
            }
            case Pattern::Slabs:
                // Smooth paved concrete with sawn joints between slabs.
                shade = noise.Next(9) - 4 + broad.At(x, y, side);
                if (x % 64 == 0 || y % 64 == 0) {
                    shade -= 40;
                }
                break;
            case Pattern::Plain:
                shade = noise.Next(5) - 2;
                break;
            }
            uint8_t *p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
            p[0] = Clamp(r + shade);
            p[1] = Clamp(g + shade);
            p[2] = Clamp(b + shade);
        }
    }
    return rgb;
}

}  // namespace

bool WriteRawColourFile(const std::string &path, const uint8_t *rgb, int side)
{
    return side > 0 && WriteBytes(path, rgb, static_cast<size_t>(side) * static_cast<size_t>(side) * 3);
}

bool WriteRawAlphaFile(const std::string &colourPath, const char *suffix, const uint8_t *alpha, int side)
{
    static const char *const Suffixes[] = {"ALPHA.raw", "ATEST.raw", "ALP15.raw", "ALP24.raw", "AONLY.raw"};
    bool known = false;
    for (const char *s : Suffixes) {
        known = known || std::strcmp(s, suffix) == 0;
    }
    if (!known || side <= 0 || colourPath.size() < 4 || colourPath.compare(colourPath.size() - 4, 4, ".raw") != 0) {
        return false;
    }
    static_assert(sizeof("ALPHA.raw") - 1 == RawSuffixLength);
    const std::string path = colourPath.substr(0, colourPath.size() - 4) + suffix;
    return WriteBytes(path, alpha, static_cast<size_t>(side) * static_cast<size_t>(side));
}

const char *WriteDefaultTextures(const char *runFolder)
{
    const std::filesystem::path data = std::filesystem::path(runFolder) / "data";
    std::error_code ec;
    std::filesystem::create_directories(data / "pic", ec);
    if (ec) {
        return "cannot create data/pic";
    }
    std::filesystem::create_directories(data / "dds", ec);
    if (ec) {
        return "cannot create data/dds";
    }
    uint32_t seed = 12345;
    for (const DefaultTexture &texture : DefaultTextures) {
        const std::vector<uint8_t> rgb = MakePicture(texture, seed++);
        const std::string path = (data / "pic" / (std::string(texture.name) + ".raw")).string();
        if (!WriteRawColourFile(path, rgb.data(), DefaultTextureSide)) {
            return "cannot write a picture into data/pic";
        }
    }
    return nullptr;
}
