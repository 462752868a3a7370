/*
 * Converts colours between separate channels, stored bytes and packed pixels, holds the message
 * palette, and measures how readable one colour is on another. The packers and unpackers are pure
 * bit arithmetic without range checks. For readability, RelativeLuminance turns channels into
 * luminances, ContrastRatio compares two of them, and ChannelOfLuminance goes back from a
 * luminance to a channel.
 */
#include "core/colour.h"

#include <cmath>

#include "core/data_stream.h"

Colour MessageColours[MessageColourCount];

void SetColourBytes(Colour *colour, int r, int g, int b)
{
    // Each cast keeps the low eight bits, so 256 is stored as 0 and not as 255.
    colour->red = static_cast<uint8_t>(r);
    colour->green = static_cast<uint8_t>(g);
    colour->blue = static_cast<uint8_t>(b);
    colour->flags = 0;
}

void ReadColour(Colour *colour, DataStream *stream)
{
    colour->red = static_cast<uint8_t>(stream->ReadU8());
    colour->green = static_cast<uint8_t>(stream->ReadU8());
    colour->blue = static_cast<uint8_t>(stream->ReadU8());
    colour->flags = static_cast<uint8_t>(stream->ReadU8());
}

void WriteColour(const Colour *colour, DataStream *stream)
{
    stream->WriteU8(colour->red);
    stream->WriteU8(colour->green);
    stream->WriteU8(colour->blue);
    stream->WriteU8(colour->flags);
}

// The shifts work on unsigned values so that an out-of-range channel gives
// the same bits as the formula, never undefined behaviour.

uint32_t PackRgb(int r, int g, int b)
{
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

uint32_t PackRgbNoAlpha(int r, int g, int b)
{
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

uint32_t PackRgb565(int r, int g, int b)
{
    // Red and green are masked before shifting, blue just drops its low three bits. For example
    // (255, 128, 8) gives 0xF800 | 0x0400 | 1 = 0xFC01.
    return (static_cast<uint32_t>(r) & 0xF8) << 8 | (static_cast<uint32_t>(g) & 0xFC) << 3 |
           static_cast<uint32_t>(b) >> 3;
}

uint32_t PackRgb555(int r, int g, int b)
{
    return (static_cast<uint32_t>(r) & 0xF8) << 7 | (static_cast<uint32_t>(g) & 0xF8) << 2 |
           static_cast<uint32_t>(b) >> 3;
}

int UnpackRgb565(uint32_t pixel, int *r, int *g, int *b)
{
    *r = static_cast<int>((pixel >> 8) & 0xF8);
    *g = static_cast<int>((pixel >> 3) & 0xF8);
    *b = static_cast<int>((pixel & 31) << 3);
    // Bit 5 is the lowest green bit, which is why green is unpacked from five bits only. The value
    // lies in bits 6 to 14: pixel 0x0060 holds 1 and returns 511. A flagged pixel returns 1..512,
    // so 0 is unambiguous.
    if (pixel & 0x20)
        return 512 - static_cast<int>((pixel >> 6) & 0x1FF);
    return 0;
}

int UnpackRgb555(uint32_t pixel, int *r, int *g, int *b)
{
    *r = static_cast<int>((pixel >> 7) & 0xF8);
    *g = static_cast<int>((pixel >> 2) & 0xF8);
    *b = static_cast<int>((pixel & 31) << 3);
    if (pixel & 0x8000)
        return 512 - static_cast<int>((pixel >> 6) & 0x1FF);
    return 0;
}

void InitMessageColours()
{
    // Rows follow the order of MessageColour. A new name without its row would be filled with
    // zeros and come out black.
    static const uint8_t Rgb[MessageColourCount][3] = {
        {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},
        {255, 0, 255},   {0, 255, 255},   {255, 255, 255}, {148, 148, 148}, {250, 140, 120},
        {160, 255, 160}, {255, 255, 160}, {160, 160, 255}, {250, 160, 250}, {160, 250, 250},
        {255, 160, 60},  {255, 210, 160}, {255, 200, 80},  {200, 200, 200}, {32, 32, 32},
        {16, 16, 16},    {230, 110, 90},  {100, 220, 60},  {120, 150, 220},
    };
    for (int i = 0; i < MessageColourCount; i++)
        SetColourBytes(&MessageColours[i], Rgb[i][0], Rgb[i][1], Rgb[i][2]);
}

float RelativeLuminance(int r, int g, int b)
{
    // Undoes the sRGB curve; channels 0 to 10 fall on its straight part.
    auto linear = [](int channel) {
        const double v = static_cast<double>(channel) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return static_cast<float>(0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b));
}

float ChannelOfLuminance(float luminance)
{
    // Clamping first keeps the result within 0..1.
    const double l = luminance < 0.0f ? 0.0 : (luminance > 1.0f ? 1.0 : static_cast<double>(luminance));
    return static_cast<float>(l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

float ContrastRatio(float a, float b)
{
    const float lighter = a > b ? a : b;
    const float darker = a > b ? b : a;
    return (lighter + 0.05f) / (darker + 0.05f);
}
