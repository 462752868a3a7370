#pragma once

// What the test drivers print on their standard output
// (tests/net/net_driver, tests/race/replay_driver): "hash <tick> <hex>"
// lines of the race's state hash, and "sync <frame> <hex>" lines of the
// state checksum blocks.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/state_checksum.h"

namespace driver_output {

struct HashLine {
    int64_t tick;
    std::string hash;
};

// "hash <tick> <hex>" lines of a standard output, in order.
inline std::vector<HashLine> HashLines(const std::string &output)
{
    std::vector<HashLine> lines;
    std::istringstream in(output);
    std::string word;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        HashLine hash{};
        if (fields >> word && word == "hash" && fields >> hash.tick >> hash.hash) {
            lines.push_back(hash);
        }
    }
    return lines;
}

// "sync <frame> <hex>" lines of a standard output by session frame; a
// frame printed twice keeps "twice" so that the comparison fails on it.
inline std::map<uint32_t, std::string> SyncBlocks(const std::string &output)
{
    std::map<uint32_t, std::string> blocks;
    std::istringstream in(output);
    std::string line;
    std::string word;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint32_t frame = 0;
        std::string block;
        if (fields >> word && word == "sync" && fields >> frame >> block) {
            const bool seen = blocks.count(frame) != 0;
            blocks[frame] = seen ? "twice" : block;
        }
    }
    return blocks;
}

// The frames at which both programs printed a block.
inline std::vector<uint32_t> CommonFrames(const std::map<uint32_t, std::string> &a,
                                          const std::map<uint32_t, std::string> &b)
{
    std::vector<uint32_t> frames;
    for (const auto &[frame, block] : a) {
        if (b.count(frame) != 0) {
            frames.push_back(frame);
        }
    }
    return frames;
}

// The labels of the groups whose bytes differ between two printed blocks
// (" PLY COL", " MAIN" when only the chain differs), as the host reports
// them; "" when equal, "unreadable" for a block that is not 40 hex digits.
inline std::string DifferingGroups(const std::string &a, const std::string &b)
{
    uint8_t blocks[2][SyncCheckPacketSize] = {};
    const std::string *texts[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        if (texts[k]->size() != 2 * SyncCheckPacketSize) {
            return "unreadable";
        }
        for (int i = 0; i < SyncCheckPacketSize; ++i) {
            blocks[k][i] = static_cast<uint8_t>(std::stoul(texts[k]->substr(2 * i, 2), nullptr, 16));
        }
    }
    return CompareStateChecksumBlocks(blocks[0], blocks[1]).report;
}

}  // namespace driver_output
