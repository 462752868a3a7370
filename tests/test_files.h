#pragma once

// Whole-file reads and writes for tests that make fixtures byte by byte and
// check what the program wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The whole content of a file as bytes or as text; empty when it cannot be
// read. Read in large blocks straight into the result: a byte-wise stream
// iterator, in test code built without optimisation (and under the
// sanitizers), spent seconds on each screenshot of a picture test. The first
// block is the file's size and one byte more, so a file that keeps its size
// is read into one buffer by one call (growing the buffer 64 KB at a time
// moved and cleared a screenshot's megabyte several times over); a file that
// grew meanwhile, or has no size, is read on in 64 KB blocks.
template <class Bytes>
Bytes ReadWholeFileAs(const std::string &path)
{
    Bytes content;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return content;
    constexpr size_t Block = 1 << 16;
    size_t want = Block;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0)
            want = static_cast<size_t>(size) + 1;
        std::rewind(file);
    }
    size_t used = 0;
    for (;;) {
        content.resize(used + want);
        const size_t got = std::fread(&content[used], 1, want, file);
        used += got;
        // Short of what was asked: the file's end or a read error.
        if (got < want)
            break;
        want = Block;
    }
    content.resize(used);
    std::fclose(file);
    return content;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string &path)
{
    return ReadWholeFileAs<std::vector<uint8_t>>(path);
}

inline std::string ReadFileText(const std::string &path)
{
    return ReadWholeFileAs<std::string>(path);
}

// Replaces the file with the bytes; a file that cannot be made fails the test.
inline void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ADD_FAILURE() << "cannot create " << path;
        return;
    }
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
    }
    std::fclose(file);
}
