// The presence lock between built programs in one run folder of the default
// data: dedicated hosts without graphics (kzv /host=.. /dedicated=nogfx, the
// first of which listens on kzv.sock) and an invisible host (which never
// listens). This test holds the lock too, as one more program of the
// folder, and asks the check as a program about to hand over to the
// restarter would: every other program is seen while it runs, whichever of
// them listens on kzv.sock (also this test), and none once they ended.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/file_handover.h"
#include "core/update_files.h"
#include "platform/instance_link.h"
#include "platform/presence_lock.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildProcess;
using child_process::ExpectCleanExit;
using child_process::InRunFolder;
using child_process::ProgramStartMs;
using child_process::ReadWholeFile;
using child_process::WaitFor;

// A host of the folder, started once its lock is taken: its own log begins
// with the command line, after the lock.
std::unique_ptr<ChildProcess> StartHost(const fs::path &folder, const std::string &name, const char *mode)
{
    const uint16_t port = child_process::FreePort();
    auto host = std::make_unique<ChildProcess>(
        build_paths::Program(),
        std::vector<std::string>{"kzv", "/host=" + name, std::string("/dedicated=") + mode, "/usemaster=no",
                                 "/port=" + std::to_string(port), "/log=" + name + ".log"},
        folder, name + "_out.txt", name + "_err.txt");
    EXPECT_TRUE(host->Started()) << name;
    EXPECT_TRUE(WaitFor(
        [&] {
            return !ReadWholeFile(folder / (name + ".log")).empty() || !host->Running();
        },
        ProgramStartMs))
        << name;
    EXPECT_TRUE(host->Running()) << name << "\n" << host->Errors();
    return host;
}

TEST(PresenceLockProcessTest, EveryProgramOfTheFolderIsSeenWhicheverListens)
{
    const fs::path folder = child_process::MakeRunFolder("presence");
    InRunFolder inFolder(folder);
    ASSERT_EQ(PlatformPresenceHold(PresenceLockName), 1);
    EXPECT_EQ(PlatformPresenceOthers(PresenceLockName), 0);

    // The first host listens on kzv.sock; the invisible host beside it never
    // does. Each is seen alone once the other ended.
    auto listener = StartHost(folder, "first", "nogfx");
    ASSERT_TRUE(WaitFor([] { return PlatformInstanceProbe(InstanceSocketName) == 1; }, ProgramStartMs));
    EXPECT_EQ(PlatformPresenceOthers(PresenceLockName), 1);
    auto invisible = StartHost(folder, "invisible", "invisible");
    ExpectCleanExit(*listener, folder / "first.log");
    EXPECT_EQ(PlatformInstanceProbe(InstanceSocketName), 0);
    EXPECT_EQ(PlatformPresenceOthers(PresenceLockName), 1);

    // This test listens now: a later host finds the socket taken, and is
    // seen all the same.
    ASSERT_EQ(PlatformInstanceListen(InstanceSocketName), 1);
    auto later = StartHost(folder, "later", "nogfx");
    ExpectCleanExit(*invisible, folder / "invisible.log");
    EXPECT_EQ(PlatformPresenceOthers(PresenceLockName), 1);
    ExpectCleanExit(*later, folder / "later.log");
    EXPECT_EQ(PlatformPresenceOthers(PresenceLockName), 0);
    PlatformInstanceClose();
    PlatformPresenceRelease();
}

}  // namespace
