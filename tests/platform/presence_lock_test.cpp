#include "platform/presence_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/presence_lock_holder.h"

namespace {

namespace fs = std::filesystem;

class PresenceLockTest : public ::testing::Test {
protected:
    void TearDown() override { PlatformPresenceRelease(); }
};

TEST_F(PresenceLockTest, AProcessNeverSeesItsOwnLock)
{
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 0);  // no file: nobody
    ASSERT_EQ(PlatformPresenceHold("kzv.lock"), 1);
    EXPECT_TRUE(fs::exists("kzv.lock"));
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 0);
    // Asking does not drop the lock: another process still sees it.
    EXPECT_EQ(PresenceSeenByChild("kzv.lock"), 1);
    // Holding again (another start in the same process) still holds.
    ASSERT_EQ(PlatformPresenceHold("kzv.lock"), 1);
    PresenceLockHolder other("kzv.lock");
    ASSERT_TRUE(other.Held());  // shared: several programs hold it together
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 1);
}

TEST_F(PresenceLockTest, AnotherHolderIsSeenUntilItEnds)
{
    PresenceLockHolder other("kzv.lock");
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 1);
    // This process's own lock and its check do not hide or drop the other's.
    ASSERT_EQ(PlatformPresenceHold("kzv.lock"), 1);
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 1);
    other.End();
    EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 0);
}

TEST_F(PresenceLockTest, ALockInAnotherFolderIsLeftWhenTheProgramMoves)
{
    fs::create_directories("second");
    ASSERT_EQ(PlatformPresenceHold("kzv.lock"), 1);
    ASSERT_EQ(PlatformPresenceHold("second/kzv.lock"), 1);
    EXPECT_EQ(PresenceSeenByChild("kzv.lock"), 0);
    EXPECT_EQ(PresenceSeenByChild("second/kzv.lock"), 1);
    {
        PresenceLockHolder other("kzv.lock");
        ASSERT_TRUE(other.Held());
        // The first folder's file is asked through a descriptor of its own,
        // whose closing leaves the lock held on the second.
        EXPECT_EQ(PlatformPresenceOthers("kzv.lock"), 1);
    }
    EXPECT_EQ(PresenceSeenByChild("second/kzv.lock"), 1);
    PlatformPresenceRelease();
    EXPECT_EQ(PresenceSeenByChild("second/kzv.lock"), 0);
}

TEST_F(PresenceLockTest, AFileThatCannotBeAskedIsReported)
{
    EXPECT_EQ(PlatformPresenceOthers(""), -1);
    fs::create_directories("locked_out");
    fs::permissions("locked_out", fs::perms::none);
    const bool blocked = access("locked_out", X_OK) != 0;  // root passes anyway
    if (blocked) {
        EXPECT_EQ(PlatformPresenceOthers("locked_out/kzv.lock"), -1);
        EXPECT_EQ(PlatformPresenceHold("locked_out/kzv.lock"), 0);
    }
    fs::permissions("locked_out", fs::perms::owner_all);
}

}  // namespace
