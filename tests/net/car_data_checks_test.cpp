/*
 * Compares the kept car data blocks and their seeded checksums with the default car files in the
 * scratch folder, then edits or removes files and checks which sums and which verdict change. A
 * block is kept once read, so a test that writes a file has to call ForgetCarDataBlocks before the
 * change shows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "default_data_copy.h"
#include "net/car_data_checks.h"
#include "test_files.h"
#include "tests/build_paths.h"
#include "vehicle/car_data_loader.h"

namespace {

// In the order of CheckedCarDataCars, since the tests pair both lists and the sums by index.
const char *const CheckedCarFiles[3] = {"data/veh/ZHA.veh", "data/veh/ZHR.veh", "data/veh/SBX.veh"};

// The default data set's car files in the scratch folder; the kept blocks
// are forgotten before and after each test.
class CarDataChecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test_data::CopyDefaultCarFiles(build_paths::DataGenerator()));
        ForgetCarDataBlocks();
        CarDataChecksumSeed = 0;
    }
    void TearDown() override
    {
        ForgetCarDataBlocks();
        CarDataChecksumSeed = 0;
    }
};

TEST_F(CarDataChecksTest, BlocksAreTheCarFilesReadOnceAndChecksummedWithTheSeed)
{
    for (int i = 0; i < 3; ++i) {
        int size = -1;
        const uint8_t *block = GetCarDataBlock(CheckedCarDataCars[i], &size);
        const std::vector<uint8_t> file = ReadFileBytes(CheckedCarFiles[i]);
        ASSERT_NE(block, nullptr) << i;
        ASSERT_EQ(size, static_cast<int>(file.size())) << i;
        EXPECT_EQ(std::vector<uint8_t>(block, block + size), file) << i;
    }
    // Car 2 has no block: the answer is null, and the size goes from -1 to 0, so it is written
    // even then.
    int size = -1;
    EXPECT_EQ(GetCarDataBlock(2, &size), nullptr);
    EXPECT_EQ(size, 0);

    // The seed goes over the first four bytes, lowest byte first.
    const uint8_t fixture[6] = {'K', 'Z', 'V', 'V', 7, 9};
    // 0x11223344 puts 44 33 22 11 over the four letters; 7 and 9 stay as they are.
    const uint8_t seeded[6] = {0x44, 0x33, 0x22, 0x11, 7, 9};
    EXPECT_EQ(CarDataChecksum(fixture, 6, 0x11223344u), CrcOfBlock(seeded, 6));

    CarDataChecksumSeed = 0x5A5A1234u;
    // Starting at 1 shows that the fourth sum, which has no file, is written as 0 and not left
    // alone.
    uint32_t sums[4] = {1, 1, 1, 1};
    ComputeCarDataChecksums(sums);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> file = ReadFileBytes(CheckedCarFiles[i]);
        EXPECT_EQ(sums[i], CarDataChecksum(file.data(), static_cast<int>(file.size()), 0x5A5A1234u)) << i;
    }
    EXPECT_EQ(sums[3], 0u);
    CarDataChecksumSeed = 0x5A5A1235u;
    uint32_t other[4];
    ComputeCarDataChecksums(other);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(other[i], sums[i]) << "the seed must change every sum " << i;
    }

    // Kept: a change on disk is not seen until the blocks are read again.
    WriteFileBytes(CheckedCarFiles[1], {1, 2, 3, 4, 5});
    ComputeCarDataChecksums(other);
    CarDataChecksumSeed = 0x5A5A1234u;
    ComputeCarDataChecksums(other);
    EXPECT_EQ(other[1], sums[1]);
}

TEST_F(CarDataChecksTest, DefaultDataIsUnmodifiedAndAnEditedOrMissingFileIsNot)
{
    EXPECT_FALSE(HasModifiedCarData());
    EXPECT_EQ(CarDataChecksumSeed, 0u);

    uint32_t before[4];
    ComputeCarDataChecksums(before);
    std::vector<uint8_t> sbx = ReadFileBytes(CheckedCarFiles[2]);
    ASSERT_GT(sbx.size(), 100u);
    // One flipped bit past the first four bytes; only the sum of this file may change.
    sbx[sbx.size() / 2] ^= 1;
    WriteFileBytes(CheckedCarFiles[2], sbx);
    ForgetCarDataBlocks();
    EXPECT_TRUE(HasModifiedCarData());
    uint32_t after[4];
    ComputeCarDataChecksums(after);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_NE(after[2], before[2]);

    // The file's own first four bytes do not count: the seed replaces them.
    sbx[sbx.size() / 2] ^= 1;
    // With the middle bit flipped back, this byte is the only difference from the default file.
    sbx[0] ^= 0xFF;
    WriteFileBytes(CheckedCarFiles[2], sbx);
    ForgetCarDataBlocks();
    EXPECT_FALSE(HasModifiedCarData());

    std::filesystem::remove(CheckedCarFiles[0]);
    ForgetCarDataBlocks();
    int size = -1;
    EXPECT_EQ(GetCarDataBlock(0, &size), nullptr);
    EXPECT_EQ(size, 0);
    // A missing file gives the sum 0 and counts as modified.
    ComputeCarDataChecksums(after);
    EXPECT_EQ(after[0], 0u);
    EXPECT_TRUE(HasModifiedCarData());
}

}  // namespace
