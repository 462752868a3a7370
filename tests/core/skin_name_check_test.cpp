#include "core/skin_name_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SkinNameCase {
    const char *name;
    bool safe;
};

TEST(SkinNameCheckTest, SkinFileNames)
{
    const SkinNameCase cases[] = {
        {"DEFAULT", true},
        {"x", true},
        {"My skin 2", true},
        {"a.b", true},
        {"123456789012345", true},      // 15 characters
        {"1234567890123456", false},    // 16: no room for the end in the field
        {"", false},
        {"x/y", false},
        {"x\\y", false},
        {"c:x", false},
        {"..", false},
        {"a..b", false},
        {"..x", false},
        {"tab\tx", false},
        {"del\x7f", false},
        {"x*", false},
        {"x?", false},
        {"x#", false},
        {"x<y>", false},
        {"x\"y", false},
        {"x|y", false},
        {"\xe9t\xe9", true},            // code-page letters stay allowed
    };
    for (const SkinNameCase &c : cases) {
        EXPECT_EQ(IsSafeSkinFileName(c.name), c.safe) << '"' << c.name << '"';
    }
    EXPECT_FALSE(IsSafeSkinFileName(nullptr));
}

TEST(SkinNameCheckTest, UnendedFieldIsNotReadPastSixteenBytes)
{
    // A 16-byte field from a packet, full to its end, followed by bytes that
    // must not be read: the check stops at the field.
    char field[17];
    std::memset(field, 'a', 16);
    field[16] = 0;
    EXPECT_FALSE(IsSafeSkinFileName(field));
    field[15] = 0;
    EXPECT_TRUE(IsSafeSkinFileName(field));
}

TEST(SkinNameCheckTest, CarCodes)
{
    const SkinNameCase cases[] = {
        {"ZHA", true}, {"HEL", true}, {"abc", true},
        {"AB", false}, {"ABCD", false}, {"", false}, {"A1C", false},
        {"A/C", false}, {"..A", false}, {"A C", false},
    };
    for (const SkinNameCase &c : cases) {
        EXPECT_EQ(IsSafeSkinCode(c.name), c.safe) << '"' << c.name << '"';
    }
    EXPECT_FALSE(IsSafeSkinCode(nullptr));
}

}  // namespace
