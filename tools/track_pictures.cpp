/*
 * Builds the track screen's files in one call. WriteTrackPictures first has
 * DefaultTrackConfigNodes fill the node lists, then turns them into track map files, and lastly
 * paints one picture per site row that has a code. The node list of configuration 0 serves both
 * halves: it becomes a map and it is the line that DrawDefaultCircuit paints. Painting goes
 * through SitePicture, where Fill and Disc and the letter drawing all end in Set, so clipping
 * happens in one place. The first write that fails ends the run, and files written before it stay
 * on disk.
 */
#include "tools/track_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/jpeg_file.h"
#include "tools/default_track.h"
#include "tools/world_path_writer.h"
#include "world/track_map_file.h"
#include "world/track_sites.h"

namespace {

// 5 x 7 block letters for the site codes.
struct SiteLetter {
    // A letter has to match exactly to be found, so codes are looked up in upper case.
    char letter;
    // Top row first; bit 4 (0x10) is the leftmost of the five columns and bit 0 the rightmost. In
    // 'T' the row 0x1F is the full bar and 0x04 sets just the middle column.
    uint8_t rows[7];
};
// Holds just the letters listed here, not the whole alphabet. A site code that uses another letter
// needs a new entry, or DrawSiteCode leaves that letter's place blank.
constexpr SiteLetter SiteLetters[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
};

// An RGB picture in memory, rows from the top down, three bytes a pixel without padding between
// rows. That is 512 * 512 * 3 = 786432 bytes at the present side, zeroed (black) until Fill runs.
struct SitePicture {
    int side = SitePictureSide;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(SitePictureSide * SitePictureSide * 3));
    void Set(int x, int y, const uint8_t c[3])
    {
        // Points outside are dropped, so the shapes may overlap the border without their callers
        // checking. Without this test x = side would land on the first pixel of the next row.
        if (x < 0 || y < 0 || x >= side || y >= side) {
            return;
        }
        uint8_t *p = &rgb[static_cast<size_t>((y * side + x) * 3)];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
    // Blends from the top colour to the bottom one, row by row. Dividing by side - 1 makes the
    // last row exactly the bottom colour: from 40 to 20, row 0 gives 40 and row 511 gives 20.
    void Fill(const uint8_t top[3], const uint8_t bottom[3])
    {
        for (int y = 0; y < side; ++y) {
            const float t = static_cast<float>(y) / static_cast<float>(side - 1);
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) {
                // The subtraction is done in int, so a bottom colour darker than the top gives a
                // negative step instead of wrapping.
                c[k] = static_cast<uint8_t>(std::lround(top[k] + (bottom[k] - top[k]) * t));
            }
            for (int x = 0; x < side; ++x) {
                Set(x, y, c);
            }
        }
    }
    // Tests the square of offsets around the centre against r squared. With r = 5 the offset (3,
    // 4) is in, as 25 <= 25, and (4, 4) is out, as 32 > 25. The centre is cut to whole pixels
    // first, so the disc keeps the same shape wherever it lands.
    void Disc(float cx, float cy, float r, const uint8_t c[3])
    {
        const int r0 = static_cast<int>(std::ceil(r));
        for (int dy = -r0; dy <= r0; ++dy) {
            for (int dx = -r0; dx <= r0; ++dx) {
                if (static_cast<float>(dx * dx + dy * dy) <= r * r) {
                    Set(static_cast<int>(cx) + dx, static_cast<int>(cy) + dy, c);
                }
            }
        }
    }
};

// Draws at most two letters, each font dot as a 16 x 16 pixel block. A letter takes six cells,
// five of dots and one of gap, so the code is 2 * 6 * 16 = 192 pixels wide. In a 512 picture that
// gives left = 160 and top = 256 - 56 = 200, and the second letter starts at x = 256.
void DrawSiteCode(SitePicture &picture, const char *code, const uint8_t colour[3])
{
    const int cell = 16;
    const int width = 2 * 6 * cell;
    const int left = (picture.side - width) / 2;
    const int top = picture.side / 2 - 7 * cell / 2;
    // The test for zero ends a one-letter code before anything is read past its terminator.
    for (int i = 0; i < 2 && code[i] != 0; ++i) {
        const SiteLetter *found = nullptr;
        for (const SiteLetter &l : SiteLetters) {
            if (l.letter == code[i]) {
                found = &l;
            }
        }
        // The letter is skipped but its place is kept, since the position comes from i.
        if (found == nullptr) {
            continue;
        }
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if ((found->rows[row] >> (4 - column) & 1) == 0) {
                    continue;
                }
                for (int y = 0; y < cell; ++y) {
                    for (int x = 0; x < cell; ++x) {
                        picture.Set(left + i * 6 * cell + column * cell + x, top + row * cell + y, colour);
                    }
                }
            }
        }
    }
}

// The Grand Prix loop in the middle band of the picture.
void DrawDefaultCircuit(SitePicture &picture, const std::vector<PathNodeFields> &nodes)
{
    // The bounds start inside out, so the first node sets all four of them.
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (const PathNodeFields &n : nodes) {
        const float x = static_cast<float>(n.position[0]) / 65536.0f;
        const float y = static_cast<float>(n.position[1]) / 65536.0f;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The band every button shows: the middle 0.6 of the height.
    const float band = 0.6f * static_cast<float>(picture.side);
    // The smaller of the two scales wins, so the loop keeps its proportions and fits both limits.
    // For a loop of 1000 x 500 m the width allows 435.2 / 1000 = 0.435 pixels a metre and the
    // height 307.2 / 500 = 0.614, so 0.435 is used. The floor of 1 m keeps a loop without extent
    // from dividing by zero.
    const float scale = std::min(0.85f * static_cast<float>(picture.side) / std::max(maxX - minX, 1.0f),
                                 band / std::max(maxY - minY, 1.0f));
    const float cx = 0.5f * (minX + maxX);
    const float cy = 0.5f * (minY + maxY);
    const uint8_t road[3] = {235, 235, 225};
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PathNodeFields &a = nodes[i];
        // The modulo joins the last node to the first and so closes the loop.
        const PathNodeFields &b = nodes[(i + 1) % nodes.size()];
        // Eight discs go on each stretch from a up to, but not including, b, which the next
        // stretch draws as its own start. With a radius of 5 pixels the discs overlap as long as
        // nodes lie less than about 80 pixels apart.
        for (int s = 0; s < 8; ++s) {
            const float t = static_cast<float>(s) / 8.0f;
            const float x = (static_cast<float>(a.position[0]) * (1 - t) + static_cast<float>(b.position[0]) * t) /
                            65536.0f;
            const float y = (static_cast<float>(a.position[1]) * (1 - t) + static_cast<float>(b.position[1]) * t) /
                            65536.0f;
            // Y is subtracted because world y grows upward in the drawing while picture rows count
            // downward.
            picture.Disc(0.5f * static_cast<float>(picture.side) + (x - cx) * scale,
                         0.5f * static_cast<float>(picture.side) - (y - cy) * scale, 5.0f, road);
        }
    }
}

}  // namespace

const char *WriteTrackPictures(const char *runFolder)
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(runFolder) / "data";
    std::error_code error;
    // The error code form does not throw, and its result is not looked at. If a folder is missing,
    // that shows when the first file in it cannot be written.
    fs::create_directories(data / "smx", error);
    fs::create_directories(data / "pic", error);
    std::vector<PathNodeFields> configs[DefaultTrackConfigCount];
    DefaultTrackConfigNodes(configs);
    const TrackSite &site = SiteTable[DefaultTrackSite];
    // Two limits hold: the size of the local configs array and the number of configurations the
    // site has.
    for (int c = 0; c < DefaultTrackConfigCount && c < site.configCount; ++c) {
        // A configuration without a path file gets no map, but the numbering does not close up:
        // file numbers come from c + 1, so configuration 2 is still number 3.
        if (!site.pathFiles[c]) {
            continue;
        }
        std::vector<TrackMapNode> nodes;
        for (const PathNodeFields &f : configs[c]) {
            TrackMapNode node{};
            // Positions are passed on in 16.16 as they are, while the direction and the two road
            // edges are floats.
            node.x = f.position[0];
            node.y = f.position[1];
            node.z = f.position[2];
            node.dirX = f.direction[0];
            node.dirY = f.direction[1];
            node.dirZ = f.direction[2];
            node.left = f.leftEdge;
            node.right = f.rightEdge;
            nodes.push_back(node);
        }
        const std::string path =
            (data / "smx" / (std::string(site.code) + std::to_string(c + 1) + ".pth")).string();
        // Zero means success here, whereas WriteJpegFile further down returns true for success.
        if (WriteTrackMapFile(path.c_str(), nodes.data(), static_cast<int>(nodes.size()), 0) != 0) {
            return "cannot write a track map into data/smx";
        }
    }
    for (int i = 0; i < TrackSiteCount; ++i) {
        const TrackSite &row = SiteTable[i];
        if (row.code == nullptr) {
            continue;
        }
        // A fresh picture for each row, so nothing painted for the site before it can show
        // through.
        SitePicture picture;
        if (i == DefaultTrackSite) {
            const uint8_t top[3] = {40, 90, 50};
            const uint8_t bottom[3] = {20, 60, 35};
            picture.Fill(top, bottom);
            DrawDefaultCircuit(picture, configs[0]);
        } else {
            // The row number shifts the tint so that the plain pictures differ: row 3 gets red 120
            // and blue 90. Red fits in a byte up to row 9 (240); row 10 would wrap to 4.
            const uint8_t top[3] = {static_cast<uint8_t>(60 + 20 * i), 70, static_cast<uint8_t>(120 - 10 * i)};
            const uint8_t bottom[3] = {30, 35, 50};
            picture.Fill(top, bottom);
            const uint8_t letters[3] = {230, 230, 230};
            DrawSiteCode(picture, row.code, letters);
        }
        const std::string path = (data / "pic" / (std::string("x_") + row.code + ".jpg")).string();
        if (!WriteJpegFile(path.c_str(), picture.rgb.data(), picture.side, picture.side, 90)) {
            return "cannot write a site picture into data/pic";
        }
    }
    return nullptr;
}
