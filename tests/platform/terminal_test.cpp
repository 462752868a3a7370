/*
 * Feeds the bytes a terminal sends to DecodeTerminalKeys and compares the key codes that come out,
 * then checks that the raw mode calls do no harm without a terminal. One Decode call stands for
 * one read: whether an Esc byte is the key itself or begins a sequence is told from what follows
 * it in the same read.
 */
#include "platform/terminal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int> Decode(const std::string &bytes, int maxKeys = 32)
{
    std::vector<int> keys(static_cast<size_t>(maxKeys));
    const int count = DecodeTerminalKeys(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int>(bytes.size()),
                                         keys.data(), maxKeys);
    // The count says how many slots were filled. The unused ones are cut off so that the vectors
    // can be compared whole.
    keys.resize(static_cast<size_t>(count));
    return keys;
}

struct KeyCase {
    const char *name;
    // A std::string, so that a zero byte can stand among the others when the length is given.
    std::string bytes;
    std::vector<int> keys;
};

// What a terminal sends for the keys the console's typed line uses.
TEST(TerminalKeysTest, BytesAndSequencesBecomeKeys)
{
    // CR LF counts as one Enter, and a lone CR or LF is an Enter as well. A broken UTF-8 character
    // does not swallow its neighbour: c3 is dropped and the x behind it kept. Of the forms that
    // are no characters, f4 bb 89 a0 would be U+13B260, ed a0 80 is the surrogate U+D800, and e0
    // 80 af is a three-byte spelling of the slash.
    const KeyCase cases[] = {
        {"letters", "ab /x", {'a', 'b', ' ', '/', 'x'}},
        {"Enter as CR, LF and CR LF", "a\rb\nc\r\n", {'a', 13, 'b', 13, 'c', 13}},
        {"Backspace as DEL and BS", "\x7f\x08", {8, 8}},
        {"Tab", "\t", {9}},
        {"Esc alone at the end of a read", "ab\x1b", {'a', 'b', 27}},
        {"Esc before a letter", "\x1bq", {27, 'q'}},
        {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
         {TerminalKeyUp, TerminalKeyDown, TerminalKeyRight, TerminalKeyLeft}},
        {"application-mode arrows", "\x1bOA\x1bOD", {TerminalKeyUp, TerminalKeyLeft}},
        {"Home and End in their forms", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1b[7~\x1b[8~",
         {TerminalKeyHome, TerminalKeyEnd, TerminalKeyHome, TerminalKeyEnd, TerminalKeyHome, TerminalKeyHome,
          TerminalKeyEnd}},
        {"Delete, Insert, Page Up and Down", "\x1b[3~\x1b[2~\x1b[5~\x1b[6~",
         {TerminalKeyDelete, TerminalKeyInsert, TerminalKeyPageUp, TerminalKeyPageDown}},
        {"a modified arrow keeps its key", "\x1b[1;5C", {TerminalKeyRight}},
        {"unknown sequences are dropped", "a\x1b[15~\x1b[200~b\x1b[Zc", {'a', 'b', 'c'}},
        {"a sequence cut short drops the rest of the read", "a\x1b[12", {'a'}},
        {"other control bytes are dropped", std::string("a\x01\x02\x00z", 5), {'a', 'z'}},
        {"UTF-8 characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0xe9, 0x20ac, 0x1f600}},
        {"broken UTF-8 is dropped", "\xc3x\x80\xff\xe2\x82", {'x'}},
        {"past U+10FFFF, surrogates and overlong forms are no characters",
         "\xf4\xbb\x89\xa0" "a" "\xed\xa0\x80" "b" "\xe0\x80\xaf" "c", {'a', 'b', 'c'}},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes), c.keys);
    }
}

TEST(TerminalKeysTest, NoMoreKeysThanRoom)
{
    EXPECT_EQ(Decode("abcdef", 3), (std::vector<int>{'a', 'b', 'c'}));
    EXPECT_TRUE(Decode("abc", 0).empty());
    EXPECT_TRUE(Decode("").empty());
}

// Without a terminal (the tests' own standard input may be anything but a
// terminal here) raw mode is refused and restoring changes nothing.
TEST(TerminalKeysTest, RestoringWithoutRawModeIsHarmless)
{
    if (PlatformStdinIsTerminal() && PlatformStdoutIsTerminal()) {
        GTEST_SKIP() << "run on a terminal";
    }
    EXPECT_FALSE(PlatformEnterRawTerminal());
    EXPECT_FALSE(PlatformTerminalIsRaw());
    PlatformRestoreTerminal();
    PlatformRestoreTerminal();
    EXPECT_FALSE(PlatformTerminalIsRaw());
}

}  // namespace
