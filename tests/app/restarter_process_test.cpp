// The update's restarter as a program of its own: a copy of the built
// kzv_restart runs in a folder of the test beside a stub program named kzv
// (a shell script that writes its process id and waits to be ended), with
// files staged in update/ and the kzv_restart.bin that lists them. The stub
// stands for the program the restarter starts again; the test ends it by the
// process id kzv_restart.log gives. The "update" files are data files made
// by the test. The restarter's wait for the folder's programs is also run in
// this process with a clock of the test, which passes the 30 s at once.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/restarter/restarter.h"
#include "core/debug_log.h"
#include "core/update_files.h"
#include "platform/presence_lock.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/presence_lock_holder.h"
#include "tests/sanitized_build.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildProcess;
using child_process::InRunFolder;
using child_process::ReadWholeFile;
using child_process::WaitFor;

// The restarter's own run, several times slower in the sanitizer tree.
constexpr int RestarterRunMs = SanitizedBuild ? 40000 : 10000;

constexpr const char *StubProgram =
    "#!/bin/sh\n"
    "echo $$ > started.txt\n"
    "exec sleep 60\n";

void WriteText(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int ModeOf(const fs::path &path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

std::vector<uint8_t> RestartBytes(const std::vector<std::string> &names)
{
    std::vector<uint8_t> bytes;
    const uint32_t count = static_cast<uint32_t>(names.size());
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    }
    for (const std::string &name : names) {
        uint8_t entry[sizeof(RestartEntry)] = {};
        std::memcpy(entry, name.data(), std::min<size_t>(name.size(), RestartEntryNameSize));
        bytes.insert(bytes.end(), entry, entry + sizeof(entry));
    }
    return bytes;
}

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A program folder with the restarter and the stub beside each other, an
// installed data/a.dat (mode 0755) and the staged new a.dat and b.dat.
class RestarterFolder {
public:
    explicit RestarterFolder(const std::string &name) : folder_(fs::absolute(name))
    {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(build_paths::Restarter(), folder_ / RestarterProgramName);
        WriteText(folder_ / RestartedProgramName, StubProgram);
        fs::permissions(folder_ / RestartedProgramName, fs::perms::owner_all);
        WriteText(folder_ / "data" / "a.dat", "installed a");
        fs::permissions(folder_ / "data" / "a.dat", static_cast<fs::perms>(0755));
        WriteText(folder_ / "update" / "data" / "a.dat", "new a");
        WriteText(folder_ / "update" / "data" / "b.dat", "new b");
        fs::permissions(folder_ / "update" / "data" / "a.dat", static_cast<fs::perms>(0600));
        fs::permissions(folder_ / "update" / "data" / "b.dat", static_cast<fs::perms>(0600));
    }
    ~RestarterFolder()
    {
        // The stub, started by the restarter, ended by the id it logged.
        const long id = StartedId();
        if (id > 0 && kill(static_cast<pid_t>(id), 0) == 0) {
            kill(static_cast<pid_t>(id), SIGKILL);
        }
    }
    RestarterFolder(const RestarterFolder &) = delete;
    RestarterFolder &operator=(const RestarterFolder &) = delete;

    const fs::path &Path() const { return folder_; }
    std::string Log() const { return ReadWholeFile(folder_ / RestartLogName); }
    // The process id kzv_restart.log gives for the started program, or 0.
    long StartedId() const
    {
        std::smatch match;
        const std::string log = Log();
        return std::regex_search(log, match, std::regex("process id ([0-9]+)")) ? std::stol(match[1]) : 0;
    }
    std::unique_ptr<ChildProcess> Start(const std::string &argument = RestartFileName) const
    {
        return std::make_unique<ChildProcess>((folder_ / RestarterProgramName).string(),
                                              std::vector<std::string>{RestarterProgramName, argument}, folder_,
                                              "restart_out.txt", "restart_err.txt");
    }
    // Nothing moved and nothing started.
    void ExpectUntouched(const std::string &what) const
    {
        EXPECT_EQ(ReadWholeFile(folder_ / "data" / "a.dat"), "installed a") << what;
        EXPECT_FALSE(fs::exists(folder_ / "data" / "b.dat")) << what;
        EXPECT_EQ(ReadWholeFile(folder_ / "update" / "data" / "a.dat"), "new a") << what;
        EXPECT_FALSE(fs::exists(folder_ / "started.txt")) << what;
        EXPECT_EQ(Log().find("process id"), std::string::npos) << what << "\n" << Log();
    }
    // Both files moved, their modes as the rule gives, the stub started with
    // the id the log gives.
    void ExpectMovedAndStarted() const
    {
        EXPECT_EQ(ReadWholeFile(folder_ / "data" / "a.dat"), "new a");
        EXPECT_EQ(ReadWholeFile(folder_ / "data" / "b.dat"), "new b");
        EXPECT_EQ(ModeOf(folder_ / "data" / "a.dat"), 0755);  // the replaced file's mode
        EXPECT_EQ(ModeOf(folder_ / "data" / "b.dat"), 0644);  // a new file
        EXPECT_FALSE(fs::exists(folder_ / "update" / "data" / "a.dat"));
        EXPECT_FALSE(fs::exists(folder_ / "update" / "data" / "b.dat"));
        const fs::path started = folder_ / "started.txt";
        ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(started).find('\n') != std::string::npos; }, RestarterRunMs))
            << Log();
        EXPECT_EQ(std::stol(ReadWholeFile(started)), StartedId()) << Log();
    }

private:
    fs::path folder_;
};

TEST(RestarterProcessTest, TwoEntriesMoveBothStagedFilesAndStartTheProgram)
{
    RestarterFolder folder("restart_two");
    // One name with the program's own separator.
    WriteBytes(folder.Path() / RestartFileName, RestartBytes({"data\\a.dat", "data/b.dat"}));
    auto restarter = folder.Start();
    ASSERT_TRUE(restarter->Started());
    EXPECT_EQ(restarter->WaitExit(RestarterRunMs), RestarterStarted) << folder.Log();
    folder.ExpectMovedAndStarted();
    EXPECT_NE(folder.Log().find(": " + (folder.Path() / RestartedProgramName).string()), std::string::npos)
        << folder.Log();
}

TEST(RestarterProcessTest, ARefusedFileOrEntryMovesNothingAndStartsNothing)
{
    std::vector<uint8_t> truncated = RestartBytes({"data/a.dat", "data/b.dat"});
    truncated.pop_back();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *removeStaged;  // a staged file taken away, or null
        std::string argument;
    };
    const std::vector<Case> cases = {
        {"an entry outside the folder", RestartBytes({"data/a.dat", "../b.dat"}), nullptr, RestartFileName},
        {"an absolute path", RestartBytes({"data/a.dat", "/tmp/b.dat"}), nullptr, RestartFileName},
        {"a missing staged file", RestartBytes({"data/a.dat", "data/b.dat"}), "update/data/b.dat", RestartFileName},
        {"a truncated file", truncated, nullptr, RestartFileName},
        {"a target folder that does not exist", RestartBytes({"data/a.dat", "none/b.dat"}), nullptr,
         RestartFileName},
        {"another argument", RestartBytes({"data/a.dat", "data/b.dat"}), nullptr, "other.bin"},
    };
    int index = 0;
    for (const Case &c : cases) {
        RestarterFolder folder("restart_refused_" + std::to_string(index++));
        fs::create_directories(folder.Path() / "update" / "none");
        WriteText(folder.Path() / "update" / "none" / "b.dat", "new b");
        WriteBytes(folder.Path() / RestartFileName, c.bytes);
        WriteBytes(folder.Path() / "other.bin", c.bytes);
        if (c.removeStaged) {
            fs::remove(folder.Path() / c.removeStaged);
        }
        auto restarter = folder.Start(c.argument);
        ASSERT_TRUE(restarter->Started()) << c.what;
        EXPECT_EQ(restarter->WaitExit(RestarterRunMs), RestarterRefused) << c.what << "\n" << folder.Log();
        folder.ExpectUntouched(c.what);
        EXPECT_NE(folder.Log().find("refused"), std::string::npos) << c.what << "\n" << folder.Log();
    }
}

TEST(RestarterProcessTest, ItWaitsWhileALockHolderLives)
{
    RestarterFolder folder("restart_wait");
    WriteBytes(folder.Path() / RestartFileName, RestartBytes({"data/a.dat", "data/b.dat"}));
    // This test is the program that still runs.
    ASSERT_EQ(PlatformPresenceHold((folder.Path() / PresenceLockName).c_str()), 1);
    auto restarter = folder.Start();
    ASSERT_TRUE(restarter->Started());
    ASSERT_TRUE(WaitFor([&] { return folder.Log().find("waiting") != std::string::npos; }, RestarterRunMs))
        << folder.Log();
    EXPECT_TRUE(restarter->Running());
    folder.ExpectUntouched("while the lock is held");
    PlatformPresenceRelease();
    EXPECT_EQ(restarter->WaitExit(RestarterRunMs), RestarterStarted) << folder.Log();
    folder.ExpectMovedAndStarted();
}

// A clock that moves on by what is slept.
uint32_t FakeNow = 0;
int FakeSleeps = 0;
uint32_t FakeNowMs()
{
    return FakeNow;
}
void FakeSleepMs(int ms)
{
    FakeNow += static_cast<uint32_t>(ms);
    ++FakeSleeps;
}

TEST(RestarterProcessTest, AProgramThatOutlivesTheWaitKeepsEveryFileInPlace)
{
    RestarterFolder folder("restart_timeout");
    WriteBytes(folder.Path() / RestartFileName, RestartBytes({"data/a.dat", "data/b.dat"}));
    PresenceLockHolder program((folder.Path() / PresenceLockName).c_str());
    ASSERT_TRUE(program.Held());
    char savedLog[DebugLogPathSize];
    std::memcpy(savedLog, DebugLogPath, sizeof(savedLog));
    int result = -1;
    {
        InRunFolder inFolder(folder.Path());
        const char *argv[] = {RestarterProgramName, RestartFileName};
        FakeNow = 1000;
        FakeSleeps = 0;
        result = RunRestarter(2, argv, RestarterClock{FakeNowMs, FakeSleepMs});
    }
    std::memcpy(DebugLogPath, savedLog, sizeof(savedLog));
    EXPECT_EQ(result, RestarterStillRunning);
    EXPECT_EQ(FakeNow - 1000, static_cast<uint32_t>(RestarterWaitMs));
    EXPECT_EQ(FakeSleeps, RestarterWaitMs / RestarterPollMs);
    folder.ExpectUntouched("after the wait");
    EXPECT_NE(folder.Log().find("still runs"), std::string::npos) << folder.Log();
}

}  // namespace
