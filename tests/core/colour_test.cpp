/*
 * Checks the colour conversions with tables of inputs and expected values: packing to 32, 16 and
 * 15 bits, unpacking with its extra return value, and the luminance measures. A colour is also
 * taken through a memory stream and back out to a file, which must match the starting bytes. The
 * message colour table is checked after its initialiser has filled it.
 */
#include "core/colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/data_stream.h"

namespace {

TEST(ColourTest, Packers)
{
    struct Case {
        uint32_t (*pack)(int, int, int);
        int r, g, b;
        uint32_t expected;
    };
    // The 16-bit formats drop low bits rather than round. For 565, (8, 4, 8) becomes 1 << 11 | 1
    // << 5 | 1 = 0x0821, while (7, 3, 7) falls below one step in each channel and packs to 0.
    const Case cases[] = {
        {PackRgb, 255, 128, 0, 0xFFFF8000u},
        {PackRgb, 0, 0, 0, 0xFF000000u},
        {PackRgb, 0x1FF, 0, 0, 0xFFFF0000u},   // red's high bits land in the forced alpha
        {PackRgbNoAlpha, 1, 2, 3, 0x010203u},
        {PackRgb565, 255, 255, 255, 0xFFFFu},
        {PackRgb565, 8, 4, 8, 0x0821u},
        {PackRgb565, 7, 3, 7, 0x0000u},
        {PackRgb555, 255, 255, 255, 0x7FFFu},
        {PackRgb555, 8, 8, 8, 0x0421u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.pack(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
}

TEST(ColourTest, Unpackers)
{
    struct Case {
        int (*unpack)(uint32_t, int *, int *, int *);
        uint32_t pixel;
        int r, g, b, value;
    };
    // With the flag set the return value is 512 minus a nine-bit number, otherwise 0. The rows
    // agree with that number being bits 6 to 14 of the pixel: 0x0821 >> 6 is 32, so 480 is
    // returned, and 0x8421 gives 0x10. In 565 the flag bit does not count as green, hence green 0
    // for 0x0821.
    const Case cases[] = {
        {UnpackRgb565, 0xFFFF, 248, 248, 248, 1},   // flag set: 512 - 511
        {UnpackRgb565, 0xFFDF, 248, 248, 248, 0},   // bit 5 clear
        {UnpackRgb565, 0x0821, 8, 0, 8, 480},   // green's low bit doubles as the flag
        {UnpackRgb565, 0x0060, 0, 8, 0, 511},       // flag set, 9-bit value 1
        {UnpackRgb555, 0xFFFF, 248, 248, 248, 1},
        {UnpackRgb555, 0x7FFF, 248, 248, 248, 0},   // bit 15 clear
        {UnpackRgb555, 0x8421, 8, 8, 8, 512 - 0x010},
    };
    for (const Case &c : cases) {
        // No row expects -1, so a channel left unwritten is noticed.
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(c.unpack(c.pixel, &r, &g, &b), c.value) << std::hex << c.pixel;
        EXPECT_EQ(r, c.r) << std::hex << c.pixel;
        EXPECT_EQ(g, c.g) << std::hex << c.pixel;
        EXPECT_EQ(b, c.b) << std::hex << c.pixel;
    }
}

TEST(ColourTest, SetColourBytesClearsFlags)
{
    Colour colour = {1, 2, 3, 0x55};
    SetColourBytes(&colour, 10, 20, 30);
    EXPECT_EQ(colour.red, 10);
    EXPECT_EQ(colour.green, 20);
    EXPECT_EQ(colour.blue, 30);
    EXPECT_EQ(colour.flags, 0);
}

TEST(ColourTest, ReadThenWriteKeepsAllFourBytes)
{
    // The first eight bytes are the header, the letters COLTST followed by 0 and 1; the last four
    // are the colour. The writer below must produce the same header from the tag "COLTST" and
    // version 1.
    const uint8_t image[] = {'C', 'O', 'L', 'T', 'S', 'T', 0, 1, 0x12, 0x80, 0xFE, 0xA5};
    DataStream in;
    int version = 0;
    in.OpenMemory(image, sizeof image, &version);
    Colour colour = {};
    ReadColour(&colour, &in);
    EXPECT_FALSE(in.overrun);
    in.Close();
    EXPECT_EQ(colour.red, 0x12);
    EXPECT_EQ(colour.green, 0x80);
    EXPECT_EQ(colour.blue, 0xFE);
    EXPECT_EQ(colour.flags, 0xA5);

    const char *path = "colour_test_roundtrip.bin";
    DataStream out;
    ASSERT_EQ(out.OpenWrite(nullptr, path, "COLTST", 1), nullptr);
    WriteColour(&colour, &out);
    // The file must be closed before it is opened again for reading, so that all of it has been
    // written.
    ASSERT_EQ(out.Close(), 0);

    // The buffer is larger than the 12 bytes expected, so any extra output would show as a length
    // difference once it is cut to what fread returned.
    std::vector<uint8_t> written(64);
    FILE *file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    std::remove(path);
    EXPECT_EQ(written, std::vector<uint8_t>(image, image + sizeof image));
}

TEST(ColourTest, MessageColoursTable)
{
    InitMessageColours();
    struct Case {
        int index;
        int r, g, b;
    };
    const Case cases[] = {
        {ColourBlack, 0, 0, 0},        {ColourRed, 255, 0, 0},          {ColourWhite, 255, 255, 255},
        {ColourGrey, 148, 148, 148},   {ColourSalmon, 250, 140, 120},   {ColourLightBlue, 160, 160, 255},
        {ColourLightGrey, 200, 200, 200}, {ColourSkyBlue, 120, 150, 220},
    };
    // The indices are fixed as numbers too, so that a colour inserted into the list does not
    // silently shift the later ones.
    EXPECT_EQ(ColourSalmon, 9);
    EXPECT_EQ(ColourLightGrey, 18);
    EXPECT_EQ(MessageColourCount, 24);
    for (const Case &c : cases) {
        const Colour &colour = MessageColours[c.index];
        EXPECT_EQ(colour.red, c.r) << c.index;
        EXPECT_EQ(colour.green, c.g) << c.index;
        EXPECT_EQ(colour.blue, c.b) << c.index;
        EXPECT_EQ(colour.flags, 0) << c.index;
    }
    // The first eight follow the text colour codes: bit 1 red, bit 2 green, bit 4 blue.
    for (int code = 0; code < 8; code++) {
        // Code 5, for example, has bits 1 and 4 and so must be red 255, green 0, blue 255.
        EXPECT_EQ(MessageColours[code].red, (code & 1) ? 255 : 0) << code;
        EXPECT_EQ(MessageColours[code].green, (code & 2) ? 255 : 0) << code;
        EXPECT_EQ(MessageColours[code].blue, (code & 4) ? 255 : 0) << code;
    }
}

} // namespace

// The readability measures against the published reference values: white on
// black is 21:1, the grey (118) that just reaches 4.5:1 on white, and the
// channel of a luminance undoing the luminance of a grey.
TEST(ColourTest, LuminanceAndContrastRatio)
{
    EXPECT_FLOAT_EQ(RelativeLuminance(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(RelativeLuminance(255, 255, 255), 1.0f);
    EXPECT_NEAR(RelativeLuminance(255, 0, 0), 0.2126f, 1e-5f);
    EXPECT_NEAR(RelativeLuminance(0, 255, 0), 0.7152f, 1e-5f);
    // The ratio is (lighter + 0.05) / (darker + 0.05), so 1.05 / 0.05 = 21. The order of the
    // arguments does not matter, as the swapped pair below shows.
    EXPECT_NEAR(ContrastRatio(0.0f, 1.0f), 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ContrastRatio(0.3f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(ContrastRatio(0.2f, 0.6f), ContrastRatio(0.6f, 0.2f));
    const float white = RelativeLuminance(255, 255, 255);
    // Neighbouring greys on both sides of the limit: 118 gives about 4.54 and 119 about 4.48.
    EXPECT_GE(ContrastRatio(RelativeLuminance(118, 118, 118), white), 4.5f);
    EXPECT_LT(ContrastRatio(RelativeLuminance(119, 119, 119), white), 4.5f);
    // On the sRGB curve 0, 1 and 10 lie on the straight part near black and the others on the
    // power part, so both branches are inverted.
    for (int grey : {0, 1, 10, 60, 118, 200, 255}) {
        EXPECT_NEAR(ChannelOfLuminance(RelativeLuminance(grey, grey, grey)) * 255.0f, static_cast<float>(grey), 0.01f)
            << grey;
    }
    // Luminances outside 0 to 1 are held to the ends of the range.
    EXPECT_FLOAT_EQ(ChannelOfLuminance(-0.5f), 0.0f);
    EXPECT_FLOAT_EQ(ChannelOfLuminance(2.0f), 1.0f);
}
