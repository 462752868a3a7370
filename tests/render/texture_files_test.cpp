/*
 * Checks the texture loader against pictures the tests make themselves: raw colour and alpha
 * files, JPEG, BMP and DDS files, and pixels or encoded bytes handed over through globals. A test
 * puts its input in a temporary folder, calls LoadTextureFile, then reads the record's fields and
 * locks the texture on the recording device to compare texels or blocks. Global settings steer the
 * loader, so the fixtures set them before a test and reset them afterwards. The second fixture
 * builds on the first: it turns compression on, gives the loader a cache folder and uses
 * DdsCacheWrites to tell whether a load wrote there.
 */
#include "core/card_config.h"
#include "core/settings.h"
#include "platform/dds_file.h"
#include "platform/dxt_codec.h"
#include "platform/jpeg_file.h"
#include "platform/recording_device.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/screenshot.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "test_files.h"

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Starts with compression and halving off, so a picture shows its plain format and full size
// unless the test itself switches one of them on.
class TextureFilesTest : public render_test::RecordingRenderTest {
protected:
    void SetUp() override
    {
        // The wrapper ends SetUp when a fatal check fails inside the helper; a plain call would
        // return here and carry on without a renderer.
        ASSERT_NO_FATAL_FAILURE(StartRecordingRenderer(640, 480));
        ASSERT_EQ(StartGraphics(), 1);
        // The process id keeps test programs running at the same time out of each other's folder,
        // which TearDown deletes whole.
        folder = std::filesystem::temp_directory_path() /
                 ("kzv_texture_files_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder);
        CompressTextures = 0;
        HalfTexRes = 0;
        // Saved after StartGraphics, so TearDown gives back the value in force once graphics had
        // started. The fixed 4096 then makes the expected sizes independent of that value.
        savedMaxSide = MaxTextureSide;
        MaxTextureSide = 4096;
    }

    void TearDown() override
    {
        // These settings are globals and outlive the fixture; a value left behind would change how
        // later tests in the same process load their pictures.
        CompressTextures = 1;
        HalfTexRes = 0;
        LargestTextureSide = 0;
        MaxTextureSide = savedMaxSide;
        PendingRawImage = false;
        // Tests point this at arrays on their own stack, which no longer exist once the test body
        // has ended.
        PendingRawPixels = nullptr;
        PendingRawSide = 0;
        RecordingRenderTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    // Returns the path even if the file could not be opened: the expectation is not fatal, so the
    // caller goes on and its load then meets a file that is not there.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = (folder / name).string();
        FILE *file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    }

    // Level 0's first texel as the device holds it.
    uint32_t FirstTexel(const TextureRecord *record, int bytes)
    {
        DeviceLockedRect locked{};
        EXPECT_EQ(Device.LockTexture(record->texture, 0, nullptr, 0, &locked), DeviceOk);
        uint32_t value = 0;
        // The texel size may be 1 to 4 bytes. On a little-endian host the copy fills the low end
        // of the zeroed value, so a 16-bit texel 0xAFFF reads back as 0x0000AFFF.
        std::memcpy(&value, locked.bits, static_cast<size_t>(bytes));
        Device.UnlockTexture(record->texture, 0);
        return value;
    }

    std::filesystem::path folder;
    int savedMaxSide = 0;
};

// A raw file has no header, so the loader must derive the side from the byte count: 49152 = 128 x
// 128 x 3 for colour, and 16384 = 128 x 128 for alpha with one byte per pixel.
TEST_F(TextureFilesTest, RawSidesComeFromTheFileSizes)
{
    const std::string colour = Write("X.raw", std::vector<uint8_t>(49152, 10));
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(colour.c_str(), &record, "x", 0, 0), 0);
    EXPECT_EQ(record->width, 128u);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    // The chain runs 128, 64, 32, 16, 8, 4, 2, 1, which makes eight levels.
    EXPECT_EQ(record->levels, 8u);
    EXPECT_EQ(record->averageColour[0], 10);
    // The record was stored as "x"; the lookup ignores letter case.
    EXPECT_EQ(FindTexture("X"), record);

    // An alpha file alone: a white picture with that alpha.
    const std::string alpha = Write("YALPHA.raw", std::vector<uint8_t>(16384, 0xA0));
    ASSERT_EQ(LoadTextureFile(alpha.c_str(), &record, "yalpha", 0, 0), 0);
    EXPECT_EQ(record->width, 128u);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatA4R4G4B4));
    // Alpha 0xA0 keeps its upper four bits, A, and white fills the three colour nibbles with F.
    EXPECT_EQ(FirstTexel(record, 2), 0xAFFFu);

    // A size of no picture, and a side above the allowed one: refused, no record left.
    const std::string odd = Write("odd.raw", std::vector<uint8_t>(3000, 0));
    EXPECT_EQ(LoadTextureFile(odd.c_str(), &record, "odd", 0, 0), -1);
    // LoadTextureFile returns -1 for both refusals; TextureLoadResult tells them apart, 1 for an
    // impossible size and 2 for a side over the limit.
    EXPECT_EQ(TextureLoadResult, 1);
    EXPECT_EQ(FindTexture("odd"), nullptr);
    // The same 128-wide file that loaded above is now over the limit. LargestTextureSide refuses a
    // picture, while MaxTextureSide shrinks it. The limit goes back to 0 so that it plays no part
    // in the two loads after it.
    LargestTextureSide = 64;
    EXPECT_EQ(LoadTextureFile(colour.c_str(), &record, "big", 0, 0), -1);
    EXPECT_EQ(TextureLoadResult, 2);
    LargestTextureSide = 0;
    // A path with no file behind it and an empty path both fail with -1.
    EXPECT_EQ(LoadTextureFile((folder / "none.raw").string().c_str(), &record, "none", 0, 0), -1);
    EXPECT_EQ(LoadTextureFile("", &record, "empty", 0, 0), -1);
}

TEST_F(TextureFilesTest, AlphaTestedNamesInAnyCase)
{
    // The colour file lies beside the alpha file under the name without the suffix; the load is
    // given just the alpha path.
    Write("road.raw", std::vector<uint8_t>(16 * 16 * 3, 200));
    const std::string alpha = Write("roadAtest.raw", std::vector<uint8_t>(16 * 16, 255));
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(alpha.c_str(), &record, "road", 0, 0), 0);
    // The alpha-test kind carries a reference value of 128 and needs one alpha bit, hence
    // A1R5G5B5.
    EXPECT_EQ(record->alphaReference, 128);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatA1R5G5B5));
    // ClassifyRawName answers twice: the return value is the alpha kind, and the output flag is 1
    // for the alpha-test suffix. It must also clear the flag for other kinds, which the last check
    // sees after the earlier 1.
    int test = 0;
    EXPECT_EQ(ClassifyRawName("roadAtest.RAW", &test), AlphaKindTest);
    EXPECT_EQ(test, 1);
    EXPECT_EQ(ClassifyRawName("xALP24.RAW", &test), AlphaKindFull);
    EXPECT_EQ(ClassifyRawName("ATEST.raw", &test), AlphaKindNone);  // 9 characters: no suffix
    EXPECT_EQ(ClassifyRawName("xaonly.raw", &test), AlphaKindOnly);
    EXPECT_EQ(test, 0);
}

// Two separate rules shrink a picture: HalfTexRes halves once but spares small sides, and
// MaxTextureSide caps the result.
TEST_F(TextureFilesTest, HalvingBySettingAndByLargestSide)
{
    const std::string big = Write("b.raw", std::vector<uint8_t>(256 * 256 * 3, 1));
    const std::string small = Write("s.raw", std::vector<uint8_t>(16 * 16 * 3, 1));
    HalfTexRes = 1;
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(big.c_str(), &record, "b", 0, 0), 0);
    EXPECT_EQ(record->width, 128u);
    // Side 16 stays as it is although halving is on, so tiny pictures do not lose what detail they
    // have.
    ASSERT_EQ(LoadTextureFile(small.c_str(), &record, "s", 0, 0), 0);
    EXPECT_EQ(record->width, 16u);
    HalfTexRes = 0;
    // The cap needs more than one halving here: 4096 to 2048 to 1024. HalfTexRes is off again,
    // since a further halving would give 512.
    const std::string huge = Write("h.raw", std::vector<uint8_t>(4096 * 4096 * 3, 1));
    MaxTextureSide = 1024;
    ASSERT_EQ(LoadTextureFile(huge.c_str(), &record, "h", 0, 0), 0);
    EXPECT_EQ(record->width, 1024u);
}

// Packs one pixel into the format of each alpha kind. For p0 in R5G6B5: 200 >> 3 = 25, 100 >> 2 =
// 25 and 50 >> 3 = 6, so 25 << 11 | 25 << 5 | 6 = 0xCB26. For p4 in A4R4G4B4 the upper nibbles of
// 160, 200, 100 and 50 are A, C, 6 and 3, giving 0xAC63.
TEST_F(TextureFilesTest, EachAlphaKindPacksOnePixel)
{
    // Bytes are in R, G, B, A order.
    const uint8_t pixel[4] = {200, 100, 50, 160};
    struct Case {
        const char *path;
        uint32_t texel;
        int bytes;
    };
    // The paths name no files on disk; their suffixes still choose the alpha kind. The alpha-only
    // case ignores the pixel's colour and gives white, 0xAFFF.
    const Case cases[] = {{"p0.raw", 0xCB26, 2},        {"p1ATEST.raw", 0xE586, 2}, {"p4ALPHA.raw", 0xAC63, 2},
                          {"p8ALP24.raw", 0xA0C86432, 4}, {"p32AONLY.raw", 0xAFFF, 2}};
    // While this flag is set the loader takes the picture from the two globals below instead of
    // opening the path, so the flag, the pointer and the side belong together.
    PendingRawImage = true;
    PendingRawPixels = pixel;
    PendingRawSide = 1;
    int index = 0;
    for (const Case &c : cases) {
        TextureRecord *record = nullptr;
        // Every case gets a record name of its own, p0 to p4, so no load can meet the record of an
        // earlier case.
        const std::string name = "p" + std::to_string(index++);
        ASSERT_EQ(LoadTextureFile(c.path, &record, name.c_str(), 0, 0), 0) << c.path;
        EXPECT_EQ(FirstTexel(record, c.bytes), c.texel) << c.path;
    }
    // The pending pixels are the owner's: untouched.
    EXPECT_EQ(pixel[0], 200);
    // With the flag still set and no pixels given, the loader makes a blank picture of the pending
    // side: white with alpha 0, which is 0x0FFF in A4R4G4B4.
    PendingRawPixels = nullptr;
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile("blankALPHA.raw", &record, "blank", 0, 0), 0);
    EXPECT_EQ(FirstTexel(record, 2), 0x0FFFu);
}

// DownsampleImage32 works in place and leaves the smaller picture at the start of the buffer.
// Weighting by alpha keeps invisible pixels from darkening the edge of a visible shape.
TEST_F(TextureFilesTest, DownsamplingWeighsColourByAlpha)
{
    // (R, G, B, A) of a 2 x 2 block.
    uint8_t one[16] = {100, 40, 20, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DownsampleImage32(one, 2, AlphaKindHalf);
    EXPECT_EQ(std::vector<uint8_t>(one, one + 4), std::vector<uint8_t>({100, 40, 20, 63}));
    // With every alpha at 0 the weights add up to nothing, and the plain mean takes over instead
    // of a division by zero: (100 + 4) / 4 = 26, (40 + 8) / 4 = 12, (20 + 12) / 4 = 8.
    uint8_t clear[16] = {100, 40, 20, 0, 0, 0, 0, 0, 4, 8, 12, 0, 0, 0, 0, 0};
    DownsampleImage32(clear, 2, AlphaKindHalf);
    EXPECT_EQ(std::vector<uint8_t>(clear, clear + 4), std::vector<uint8_t>({26, 12, 8, 0}));
    // The alpha-only kind averages nothing but alpha, (40 + 80 + 0 + 0) / 4 = 30.
    uint8_t only[16] = {1, 2, 3, 40, 9, 9, 9, 80, 9, 9, 9, 0, 9, 9, 9, 0};
    DownsampleImage32(only, 2, AlphaKindOnly);
    EXPECT_EQ(std::vector<uint8_t>(only, only + 4), std::vector<uint8_t>({1, 2, 3, 30}));
    // 4 x 4, pixel i of grey i and alpha 10 i: each 2 x 2 block's mean alpha,
    // row by row, the colour bytes left as they were.
    uint8_t wide[64];
    for (int i = 0; i < 16; ++i) {
        wide[i * 4] = wide[i * 4 + 1] = wide[i * 4 + 2] = static_cast<uint8_t>(i);
        wide[i * 4 + 3] = static_cast<uint8_t>(10 * i);
    }
    DownsampleImage32(wide, 4, AlphaKindOnly);
    // The first block holds pixels 0, 1, 4 and 5 with alphas 0, 10, 40 and 50, mean 25. The greys
    // 0 to 3 belong to the first four pixels of the buffer, where the results are packed, and not
    // to the blocks they came from.
    EXPECT_EQ(std::vector<uint8_t>(wide, wide + 16),
              std::vector<uint8_t>({0, 0, 0, 25, 1, 1, 1, 45, 2, 2, 2, 105, 3, 3, 3, 125}));
}

TEST_F(TextureFilesTest, RetriesAFullAlphaPictureWithFourBitAlpha)
{
    // Sixteen bytes make a 4 x 4 alpha picture; there is no colour file, so its colour is white.
    const std::string path = Write("cALP24.raw", std::vector<uint8_t>(4 * 4, 255));
    // The device turns down the 32-bit format, so the loader has to try again with A4R4G4B4 and
    // repack the pixels to 16 bits.
    Device.refusedTextureFormats.insert(RenderFormatA8R8G8B8);
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "c", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatA4R4G4B4));
    EXPECT_EQ(FirstTexel(record, 2), 0xFFFFu);
    // No texture at all: -4, and no record left behind.
    Device.failing.insert("CreateTexture");
    EXPECT_EQ(LoadTextureFile(path.c_str(), &record, "d", 0, 0), -4);
    EXPECT_EQ(FindTexture("d"), nullptr);
    // Cleared so that teardown does not run against a device that still fails.
    Device.failing.clear();
}

// Uploads a 64 x 64 cell into column 2, row 1 of a two-level page, and checks the cell's corners
// and its neighbours on both levels.
TEST_F(TextureFilesTest, CellsUploadOnEveryLevel)
{
    TextureRecord *page = nullptr;
    ASSERT_EQ(CreateTexture("page", 256, 256, RenderFormatA4R4G4B4, &page, 0, 0, 2, 0), 0);
    std::vector<uint8_t> cell(64 * 64 * 4, 0);
    for (size_t i = 0; i < 64 * 64; ++i) {
        // The colour bytes stay 0, yet the texels are expected to be 0xFFFF: the upload writes
        // white and takes the upper nibble of the alpha, F.
        cell[i * 4 + 3] = 0xF0;
    }
    UploadTexturePixels(page, cell.data(), 64, 2, 1, 2);
    for (int level = 0; level < 2; ++level) {
        DeviceLockedRect locked{};
        ASSERT_EQ(Device.LockTexture(page->texture, level, nullptr, 0, &locked), DeviceOk);
        const auto texel = [&](int x, int y) {
            uint16_t value = 0;
            // Rows are stepped by the pitch the lock returned, which need not equal the width
            // times two bytes.
            std::memcpy(&value, static_cast<uint8_t *>(locked.bits) + y * locked.pitch + x * 2, 2);
            return value;
        };
        // The cell's side and position both halve per level. Level 0 covers x 128 to 191 and y 64
        // to 127; level 1 covers x 64 to 95 and y 32 to 63.
        const int n = 64 >> level;
        EXPECT_EQ(texel(2 * n, n), 0xFFFF) << level;
        EXPECT_EQ(texel(3 * n - 1, 2 * n - 1), 0xFFFF) << level;
        // The texels just left and right of the cell stay 0, which catches an upload that spills
        // into a neighbouring cell.
        EXPECT_EQ(texel(2 * n - 1, n), 0) << level;
        EXPECT_EQ(texel(3 * n, n), 0) << level;
        Device.UnlockTexture(page->texture, level);
    }
}

}  // namespace

namespace {

// One JPEG file serves two extensions: .jpg gives colour and .jbw gives luminance. The results of
// failure differ as well, -2 for a file that cannot be read and -3 for one that cannot be decoded.
TEST_F(TextureFilesTest, JpegPicturesLoadAsColourOrLuminance)
{
    // 4 x 2: left half grey 128, right half pure red.
    std::vector<uint8_t> rgb(4 * 2 * 3, 0);
    for (int i = 0; i < 8; ++i) {
        const bool red = i % 4 >= 2;
        rgb[i * 3] = red ? 255 : 128;
        rgb[i * 3 + 1] = red ? 0 : 128;
        rgb[i * 3 + 2] = red ? 0 : 128;
    }
    const std::string jpg = (folder / "pic.jpg").string();
    ASSERT_TRUE(WriteJpegFile(jpg.c_str(), rgb.data(), 4, 2, 100));
    ASSERT_TRUE(std::filesystem::exists(jpg)) << jpg;
    // No pic.jbw is ever written; the loader has to turn this path into pic.jpg.
    const std::string jbw = (folder / "pic.jbw").string();
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(jbw.c_str(), &record, "pic_bw", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatL8));
    EXPECT_EQ(record->width, 4u);
    EXPECT_EQ(record->height, 2u);
    // The levels are 4 x 2, 2 x 1 and 1 x 1: a side that reaches 1 stays there while the other
    // goes on shrinking.
    EXPECT_EQ(record->levels, 3u);
    const uint32_t grey = FirstTexel(record, 1);
    // A small tolerance is needed since JPEG loses a little even at quality 100.
    EXPECT_NEAR(static_cast<int>(grey), 128, 3);

    ASSERT_EQ(LoadTextureFile(jpg.c_str(), &record, "pic", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    // Compressed: DXT1, every level, the grey half still grey.
    CompressTextures = 1;
    ASSERT_EQ(LoadTextureFile(jpg.c_str(), &record, "pic_dxt", 0, 0), 0);
    CompressTextures = 0;
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatDxt1));
    EXPECT_EQ(record->levels, 3u);
    {
        DeviceLockedRect locked{};
        ASSERT_EQ(Device.LockTexture(record->texture, 0, nullptr, 0, &locked), DeviceOk);
        std::vector<uint8_t> back;
        // The whole 4 x 2 picture fits in one DXT1 block of 8 bytes, because the height is rounded
        // up to 4.
        ASSERT_TRUE(DecodeDxt(static_cast<const uint8_t *>(locked.bits), 8, 4, 2, false, &back));
        Device.UnlockTexture(record->texture, 0);
        EXPECT_NEAR(back[0], 128, 8);
        // Decoded pixels take four bytes, so this is the red value of pixel 3, the last in the top
        // row and inside the red half.
        EXPECT_NEAR(back[3 * 4], 255, 8);
        EXPECT_NEAR(back[3 * 4 + 1], 0, 8);
    }

    // Cut short: not decodable. Missing: -2.
    std::vector<uint8_t> bytes;
    {
        FILE *file = std::fopen(jpg.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        uint8_t chunk[4096];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        std::fclose(file);
    }
    // Half the bytes keep a valid start but lose the rest of the picture data.
    bytes.resize(bytes.size() / 2);
    const std::string cut = Write("cut.jpg", bytes);
    EXPECT_EQ(LoadTextureFile(cut.c_str(), &record, "cut", 0, 0), -3);
    EXPECT_EQ(FindTexture("cut"), nullptr);
    EXPECT_EQ(LoadTextureFile((folder / "gone.jpg").string().c_str(), &record, "gone", 0, 0), -2);
}

}  // namespace

namespace {

// The DDS cache lives in data/dds below the working folder.
class TextureCacheTest : public TextureFilesTest {
protected:
    // Runs after the base SetUp, which switches compression off. DdsCacheWrites goes on counting
    // from test to test, so its present value is kept as the base for comparison.
    void SetUp() override
    {
        TextureFilesTest::SetUp();
        std::filesystem::create_directories("data/dds");
        CompressTextures = 1;
        savedDxt = DxtSupported;
        DxtSupported = 1;
        writes = DdsCacheWrites;
    }

    void TearDown() override
    {
        DxtSupported = savedDxt;
        // The whole data folder below the working folder is deleted, so these tests need a working
        // folder where nothing in it must be kept.
        std::filesystem::remove_all("data");
        TextureFilesTest::TearDown();
    }

    // A side x side .raw picture (and its alpha companion with a suffix),
    // colour (90, 160, 30), alpha falling from 255 across the rows.
    std::string WriteRaw(const std::string &name, const char *suffix, int side)
    {
        std::vector<uint8_t> colour(static_cast<size_t>(side * side * 3));
        std::vector<uint8_t> alpha(static_cast<size_t>(side * side));
        for (int i = 0; i < side * side; ++i) {
            colour[static_cast<size_t>(i * 3)] = 90;
            colour[static_cast<size_t>(i * 3 + 1)] = 160;
            colour[static_cast<size_t>(i * 3 + 2)] = 30;
            // Alpha depends on the row alone. For side 32, row 0 has 255, row 16 has 255 - 127 =
            // 128 and row 31 has 255 - 247 = 8.
            alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - (i / side) * 255 / side);
        }
        const std::string path = Write(name + ".raw", colour);
        // With a suffix the alpha file's path is returned, since its name decides the kind; the
        // colour file is then found beside it.
        return suffix[0] != 0 ? Write(name + suffix, alpha) : path;
    }

    DdsImage ReadCache(const std::string &name)
    {
        DdsImage image;
        const std::vector<uint8_t> bytes = ReadFileBytes("data/dds/" + name + ".dds");
        // A file that fails to decode is reported but still yields an image, possibly with no
        // levels, so the name is printed to show which cache was bad.
        EXPECT_TRUE(DecodeDdsImage(bytes.data(), bytes.size(), &image)) << name;
        return image;
    }

    int savedDxt = 0;
    int writes = 0;
};

// Takes each alpha kind through a cache miss and then a cache hit. The kinds with graded alpha
// need DXT3; the opaque, alpha-tested and alpha-only ones go to DXT1.
TEST_F(TextureCacheTest, FirstLoadWritesTheCacheAndLaterLoadsReadIt)
{
    struct Case {
        const char *name;
        const char *suffix;
        bool dxt3;
        uint8_t reference;
    };
    const Case cases[] = {{"k0", "", false, 0},
                          {"k1", "ATEST.raw", false, 128},
                          {"k4", "ALPHA.raw", true, 0},
                          {"k8", "ALP24.raw", true, 0},
                          {"k32", "AONLY.raw", false, 0}};
    for (const Case &c : cases) {
        const std::string path = WriteRaw(c.name, c.suffix, 32);
        TextureRecord *record = nullptr;
        ASSERT_EQ(LoadTextureFile(path.c_str(), &record, c.name, 0, 0), 0) << c.name;
        // The expected count is advanced here, so the check after the second load can compare with
        // the same value and prove that nothing was written.
        EXPECT_EQ(DdsCacheWrites, ++writes) << c.name;
        const uint32_t dxt = c.dxt3 ? RenderFormatDxt3 : RenderFormatDxt1;
        EXPECT_EQ(record->format, dxt) << c.name;
        EXPECT_EQ(record->width, 32u);
        EXPECT_EQ(record->alphaReference, c.reference) << c.name;
        const DdsImage cache = ReadCache(c.name);
        EXPECT_EQ(cache.dxt3, c.dxt3) << c.name;
        EXPECT_EQ(cache.width, 32);
        // After a cache miss the texture has one level, and so has the file.
        EXPECT_EQ(cache.levels.size(), static_cast<size_t>(record->levels)) << c.name;
        // The texture holds the cache file's blocks.
        DeviceLockedRect locked{};
        ASSERT_EQ(Device.LockTexture(record->texture, 0, nullptr, 0, &locked), DeviceOk);
        EXPECT_EQ(std::memcmp(locked.bits, cache.levels[0].data(), cache.levels[0].size()), 0) << c.name;
        Device.UnlockTexture(record->texture, 0);
        // Without the .raw files the second load comes from the cache with
        // the full chain, and writes nothing.
        DeleteTexture(record);
        std::filesystem::remove(path);
        std::filesystem::remove(folder / (std::string(c.name) + ".raw"));
        ASSERT_EQ(LoadTextureFile(path.c_str(), &record, c.name, 0, 0), 0) << c.name;
        EXPECT_EQ(DdsCacheWrites, writes) << c.name;
        EXPECT_EQ(record->format, dxt) << c.name;
        // Levels 32, 16, 8, 4, 2 and 1: a hit builds the chain that the first load left out.
        EXPECT_EQ(record->levels, 6u) << c.name;
        EXPECT_EQ(record->alphaReference, c.reference) << c.name;
    }
    // A kind 0 picture is opaque in its DXT1 cache; an alpha-only one white.
    std::vector<uint8_t> rgba;
    const DdsImage opaque = ReadCache("k0");
    ASSERT_TRUE(DecodeDxt(opaque.levels[0].data(), opaque.levels[0].size(), 32, 32, false, &rgba));
    EXPECT_EQ(rgba[3], 255);
    EXPECT_NEAR(rgba[0], 90, 8);
    EXPECT_NEAR(rgba[1], 160, 8);
    const DdsImage white = ReadCache("k32");
    ASSERT_TRUE(DecodeDxt(white.levels[0].data(), white.levels[0].size(), 32, 32, false, &rgba));
    // The picture's own colour, 90, 160, 30, must not show up in an alpha-only cache.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[2], 255);
}

// HalfTexRes can be met in two ways: by shrinking a cache that has a single level, or by skipping
// the top level of one that has several.
TEST_F(TextureCacheTest, HalfTexResReadsTheCacheAtHalfSize)
{
    // A one-level cache of 256 is decoded, halved and encoded again.
    const std::string path = WriteRaw("h", "ALPHA.raw", 256);
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "h", 0, 0), 0);
    EXPECT_EQ(record->width, 256u);  // the cache was tried: no halving on the way in
    DeleteTexture(record);
    HalfTexRes = 1;
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "h", 0, 0), 0);
    EXPECT_EQ(record->width, 128u);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatDxt3));
    // The count is still that of the first load: the halved picture is not written back, so the
    // cache keeps its full size.
    EXPECT_EQ(DdsCacheWrites, writes + 1);
    DeleteTexture(record);

    // A cache with its levels: level 1 of the file is level 0 of the texture.
    DdsImage image;
    image.width = 64;
    image.height = 64;
    for (int side = 64; side >= 1; side /= 2) {
        // Each level has its own grey, 192 for side 64, 96 for side 32 and so on down to 3, so
        // comparing blocks tells which level was taken.
        std::vector<uint8_t> rgba(static_cast<size_t>(side * side * 4), static_cast<uint8_t>(side * 3));
        std::vector<uint8_t> blocks;
        ASSERT_TRUE(EncodeDxt(rgba.data(), side, side, false, &blocks));
        image.levels.push_back(blocks);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeDdsImage(image, &bytes));
    WriteFileBytes("data/dds/m.dds", bytes);
    // There is no m.raw on disk, so a successful load can come from nowhere but the cache.
    ASSERT_EQ(LoadTextureFile((folder / "m.raw").string().c_str(), &record, "m", 0, 0), 0);
    EXPECT_EQ(record->width, 32u);
    EXPECT_EQ(record->levels, 6u);
    DeviceLockedRect locked{};
    ASSERT_EQ(Device.LockTexture(record->texture, 0, nullptr, 0, &locked), DeviceOk);
    EXPECT_EQ(std::memcmp(locked.bits, image.levels[1].data(), image.levels[1].size()), 0);
    Device.UnlockTexture(record->texture, 0);
    DeleteTexture(record);

    // 16 stays 16; 8 is below the sides a halved cache may have.
    for (const int side : {16, 8}) {
        DdsImage small;
        small.width = side;
        small.height = side;
        std::vector<uint8_t> rgba(static_cast<size_t>(side * side * 4), 40);
        small.levels.emplace_back();
        ASSERT_TRUE(EncodeDxt(rgba.data(), side, side, false, &small.levels[0]));
        ASSERT_TRUE(EncodeDdsImage(small, &bytes));
        WriteFileBytes("data/dds/s.dds", bytes);
        const int result = LoadTextureFile((folder / "s.raw").string().c_str(), &record, "s", 0, 0);
        if (side == 16) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(record->width, 16u);
            DeleteTexture(record);
        } else {
            EXPECT_EQ(result, -1);  // the cache is refused and there is no .raw
        }
    }
}

// Walks through the ways a cache can be of no use and checks that a texture still comes out. The
// count rises once, for the rewritten bad.dds, and must stay there to the end.
TEST_F(TextureCacheTest, UnusableCachesFallBackToTheRawFiles)
{
    // A bad header: ignored, the .raw loads and the cache is written anew.
    const std::string path = WriteRaw("bad", "", 16);
    WriteFileBytes("data/dds/bad.dds", std::vector<uint8_t>(200, 7));
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "bad", 0, 0), 0);
    EXPECT_EQ(DdsCacheWrites, writes + 1);
    EXPECT_EQ(ReadCache("bad").levels.size(), 1u);
    DeleteTexture(record);

    // Without DXT textures a cache file is decoded into the kind's own format.
    DxtSupported = 0;
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "bad", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    // The top five bits of R5G6B5 are red: 90 >> 3 = 11, with one step allowed for the loss in
    // DXT.
    EXPECT_NEAR(static_cast<int>(FirstTexel(record, 2) >> 11), 90 >> 3, 1);
    DeleteTexture(record);
    // Support is switched on again so that the next two loads do try to compress and fail for
    // their own reasons.
    DxtSupported = 1;

    // No cache folder: the uncompressed texture stays and nothing is counted.
    std::filesystem::remove_all("data");
    const std::string other = WriteRaw("nodir", "ALP24.raw", 16);
    ASSERT_EQ(LoadTextureFile(other.c_str(), &record, "nodir", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatA8R8G8B8));
    EXPECT_EQ(record->levels, 1u);
    EXPECT_EQ(DdsCacheWrites, writes + 1);
    // The loader must not create the cache folder by itself.
    EXPECT_FALSE(std::filesystem::exists("data"));

    // A device without DXT textures keeps the uncompressed one as well.
    std::filesystem::create_directories("data/dds");
    Device.refusedTextureFormats.insert(RenderFormatDxt1);
    ASSERT_EQ(LoadTextureFile(path.c_str(), &record, "refused", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    EXPECT_EQ(DdsCacheWrites, writes + 1);
}

// Compression and the cache folder are both on here, so nothing but the pending flag keeps the
// picture uncompressed and off the disk.
TEST_F(TextureCacheTest, PendingPicturesWriteNoCache)
{
    const uint8_t pixel[4] = {1, 2, 3, 4};
    PendingRawImage = true;
    PendingRawPixels = pixel;
    PendingRawSide = 1;
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile("glyphAONLY.raw", &record, "glyph", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatA4R4G4B4));
    EXPECT_FALSE(std::filesystem::exists("data/dds/glyph.dds"));
    EXPECT_EQ(DdsCacheWrites, writes);
}

TEST_F(TextureFilesTest, DdsAndBmpFilesLoad)
{
    // A BMP of 5 x 3 (not a power of two: kept at its own size).
    std::vector<uint8_t> bgra(5 * 3 * 4, 0);
    for (size_t i = 0; i < 15; ++i) {
        bgra[i * 4] = 20;    // blue
        bgra[i * 4 + 1] = 200;
        bgra[i * 4 + 2] = 100;  // red
        bgra[i * 4 + 3] = 255;
    }
    const std::string bmp = (folder / "pic.bmp").string();
    ASSERT_TRUE(WriteBmpFile(bmp.c_str(), bgra.data(), 5, 3));
    TextureRecord *record = nullptr;
    ASSERT_EQ(LoadTextureFile(bmp.c_str(), &record, "bmp", 0, 0), 0);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    EXPECT_EQ(record->width, 5u);
    EXPECT_EQ(record->height, 3u);
    // Odd sides round down: 5 x 3, then 2 x 1, then 1 x 1.
    EXPECT_EQ(record->levels, 3u);
    // 100 >> 3 = 12, 200 >> 2 = 50 and 20 >> 3 = 2 pack to 0x6642.
    EXPECT_EQ(FirstTexel(record, 2), static_cast<uint32_t>((100 >> 3) << 11 | (200 >> 2) << 5 | 20 >> 3));

    // A DDS file of DXT3 blocks becomes DXT1 with the full chain.
    DdsImage image;
    image.width = 8;
    image.height = 8;
    image.dxt3 = true;
    std::vector<uint8_t> rgba(8 * 8 * 4, 255);
    image.levels.emplace_back();
    ASSERT_TRUE(EncodeDxt(rgba.data(), 8, 8, true, &image.levels[0]));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeDdsImage(image, &bytes));
    const std::string dds = Write("pic.dds", bytes);
    // Even with this setting at 1 the record is expected to have four levels, 8, 4, 2 and 1. It is
    // put back before the checks, as TearDown does not reset it.
    TextureMipLevels = 1;
    ASSERT_EQ(LoadTextureFile(dds.c_str(), &record, "dds", 0, 0), 0);
    TextureMipLevels = 0;
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatDxt1));
    EXPECT_EQ(record->levels, 4u);
    // A DDS file of another pixel format cannot be decoded.
    bytes[84 + 3] = '5';
    const std::string dxt5 = Write("five.dds", bytes);
    EXPECT_EQ(LoadTextureFile(dxt5.c_str(), &record, "five", 0, 0), -3);
    EXPECT_EQ(FindTexture("five"), nullptr);
}

// Encoded bytes passed through the globals take the place of the file at the given path; the
// loader decodes them, makes a DXT1 texture and saves it to that path as DDS.
TEST_F(TextureFilesTest, PendingEncodedPictureBecomesDxt1AndADdsFile)
{
    std::vector<uint8_t> rgb(8 * 4 * 3, 0);
    for (size_t i = 0; i < 32; ++i) {
        rgb[i * 3] = 250;
        rgb[i * 3 + 1] = 120;
    }
    const std::string jpg = (folder / "skin.jpg").string();
    ASSERT_TRUE(WriteJpegFile(jpg.c_str(), rgb.data(), 8, 4, 100));
    const std::vector<uint8_t> encoded = ReadFileBytes(jpg);
    // The global points into a local vector, which therefore has to live until the pointer is
    // cleared.
    PendingEncodedBytes = encoded.data();
    PendingEncodedSize = static_cast<int>(encoded.size());
    const std::string path = (folder / "skin.dds").string();
    TextureRecord *record = nullptr;
    const int result = LoadTextureFile(path.c_str(), &record, "skin", 0, 0);
    // Damaged bytes: -3, and no file.
    const std::vector<uint8_t> cut(encoded.begin(), encoded.begin() + static_cast<long>(encoded.size() / 2));
    PendingEncodedBytes = cut.data();
    PendingEncodedSize = static_cast<int>(cut.size());
    const std::string cutPath = (folder / "cut.dds").string();
    const int cutResult = LoadTextureFile(cutPath.c_str(), &record, "cut", 0, 0);
    PendingEncodedBytes = nullptr;
    PendingEncodedSize = 0;
    // The results are checked only after the globals are cleared: a failed ASSERT leaves the test
    // at once, and TearDown does not clear these two.
    ASSERT_EQ(result, 0);
    // The second load was given the same output variable, so the first record is fetched again by
    // name.
    record = FindTexture("skin");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatDxt1));
    EXPECT_EQ(record->width, 8u);
    EXPECT_EQ(record->levels, 4u);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    DdsImage image;
    ASSERT_TRUE(DecodeDdsImage(bytes.data(), bytes.size(), &image));
    EXPECT_FALSE(image.dxt3);
    // Levels 8 x 4, 4 x 2, 2 x 1 and 1 x 1; the saved file has the same chain as the texture.
    EXPECT_EQ(image.levels.size(), 4u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(DecodeDxt(image.levels[0].data(), image.levels[0].size(), 8, 4, false, &back));
    EXPECT_NEAR(back[0], 250, 8);
    EXPECT_NEAR(back[1], 120, 8);
    EXPECT_EQ(cutResult, -3);
    EXPECT_FALSE(std::filesystem::exists(cutPath));
    // Neither the final name nor a temporary one beside it may remain after a failed decode.
    EXPECT_FALSE(std::filesystem::exists(cutPath + ".tmp"));
}

}  // namespace
