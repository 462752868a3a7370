#include "net/chat_limits.h"

#include <gtest/gtest.h>

namespace {

uint32_t FakeNow = 0;

// The limits on a clock the test moves; both remembered times cleared.
class ChatLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetChatClock([] { return FakeNow; });
        ResetChatLimits();
        FakeNow = 50000;
    }
    void TearDown() override
    {
        SetChatClock(nullptr);
        ResetChatLimits();
    }
};

TEST_F(ChatLimitsTest, ChatLinesAndChatCommandsShareTheRateLimit)
{
    EXPECT_TRUE(CheckChatRate("hello", 0));
    EXPECT_FALSE(CheckChatRate("hello again", 0));
    EXPECT_FALSE(CheckChatRate("/w pb", 0));
    EXPECT_FALSE(CheckChatRate("/FIND someone", 1));  // exempt or not
    EXPECT_FALSE(CheckChatRate("/me waves", 0));
    EXPECT_TRUE(CheckChatRate("/me waves", 1));
    EXPECT_TRUE(CheckChatRate("exempt line", 1));
    EXPECT_TRUE(CheckChatRate("/press up", 0));       // other commands always pass
    EXPECT_TRUE(CheckChatRate("/exit", 0));
    EXPECT_FALSE(CanSendChatNow());

    FakeNow += 520;
    EXPECT_TRUE(CheckChatRate("/ws", 0));
    EXPECT_FALSE(CheckChatRate("/i", 0));
}

// The message entry opens when a line could go; the line typed into it at
// once must not be refused because the entry was opened.
TEST_F(ChatLimitsTest, OpeningTheEntryDoesNotTakeTheLinesTurn)
{
    EXPECT_TRUE(ChatLineWouldGoNow());
    EXPECT_TRUE(ChatLineWouldGoNow());
    EXPECT_TRUE(CanSendChatNow());
    EXPECT_FALSE(ChatLineWouldGoNow());
    EXPECT_FALSE(CanSendChatNow());
}

}  // namespace
