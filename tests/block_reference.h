#pragma once

// A picture kept in the source tree as a reference: its 4 x 4 blocks of
// mean luminance, written as a PGM. A shot matches it when the mean block
// difference is below 2 and fewer than 1 % of the blocks are more than 48
// apart. KZV_RECORD_REFERENCE=1 records the reference anew.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include "tests/test_files.h"

namespace block_reference {

// A picture's pixels: red, green, blue at (x, y), rows from the top; the
// pixels to the right of (x, y) in its row follow it, three bytes each.
using PixelAt = std::function<const uint8_t *(int x, int y)>;

// The width x height picture in 4 x 4 blocks of mean luminance. Each row is
// asked for once and walked by pointer, its pixels' luminance added to the
// sums of their blocks (the same integer sums as pixel by pixel, block by
// block): a call per pixel took most of a picture test's own time in test
// code built without optimisation.
inline std::vector<uint8_t> Reduce(int width, int height, const PixelAt &at)
{
    const int columns = width / 4;
    std::vector<uint8_t> blocks(static_cast<size_t>(columns) * (height / 4));
    if (columns == 0) {
        return blocks;
    }
    std::vector<int> sums(static_cast<size_t>(columns));
    for (int by = 0; by < height / 4; ++by) {
        int *sum = sums.data();
        for (int bx = 0; bx < columns; ++bx) {
            sum[bx] = 0;
        }
        for (int y = 0; y < 4; ++y) {
            const uint8_t *p = at(0, by * 4 + y);
            for (int bx = 0; bx < columns; ++bx) {
                for (int x = 0; x < 4; ++x, p += 3) {
                    sum[bx] += (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
                }
            }
        }
        uint8_t *row = blocks.data() + static_cast<size_t>(by) * columns;
        for (int bx = 0; bx < columns; ++bx) {
            row[bx] = static_cast<uint8_t>(sum[bx] / 16);
        }
    }
    return blocks;
}

inline void ExpectMatches(int width, int height, const PixelAt &at, const std::string &path)
{
    const std::vector<uint8_t> blocks = Reduce(width, height, at);
    const std::string header = "P5\n" + std::to_string(width / 4) + " " + std::to_string(height / 4) + "\n255\n";
    if (std::getenv("KZV_RECORD_REFERENCE") != nullptr) {
        std::ofstream out(path, std::ios::binary);
        out << header;
        out.write(reinterpret_cast<const char *>(blocks.data()), static_cast<std::streamsize>(blocks.size()));
    }
    std::vector<uint8_t> reference = ReadFileBytes(path);
    ASSERT_EQ(reference.size(), header.size() + blocks.size()) << path;
    int far = 0;
    long total = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int difference = std::abs(blocks[i] - reference[header.size() + i]);
        total += difference;
        far += difference > 48;
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(blocks.size()), 2.0) << path;
    EXPECT_LT(far, static_cast<int>(blocks.size() / 100)) << path;
}

}  // namespace block_reference
