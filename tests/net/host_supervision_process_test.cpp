// The host's supervision and the guest's link between two built programs
// on the local network: a host started as the join tests start it (kzv
// /host=Test /dedicated=invisible /port=P /log=host.log /ndebug=yes) and a
// guest with graphics on the test's X display (or the recording device)
// joined by "mp 127.0.0.1 P" in its data\script\autoexec.kzv. The test
// stops the guest (SIGSTOP): the host drops it as timed out; resumed
// (SIGCONT), the guest finds its link closed and ends its session.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/test_display.h"

namespace {

using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;

constexpr const char *SupervisedHostLog = "host.log";
constexpr const char *SupervisedGuestLog = "guest.log";
constexpr int SupervisedJoinMs = child_process::ProgramStartMs + 60000;
// A guest 1000 frames behind is dropped at the host's next flush.
constexpr int TimedOutMs = 12000;

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

bool AnySyncFault(const std::string &log)
{
    return log.find("OOS") != std::string::npos || log.find("Sync Late") != std::string::npos;
}

TEST(HostSupervisionProcessTest, AStoppedGuestIsDroppedAndOnResumingEndsItsSession)
{
    const std::filesystem::path hostFolder = child_process::MakeRunFolder("supervised_host");
    const child_process::StartedHost started = child_process::StartHost(
        [](uint16_t port) {
            return std::vector<std::string>{"kzv", "/host=Test", "/dedicated=invisible", "/usemaster=no",
                                            "/port=" + std::to_string(port),
                                            std::string("/log=") + SupervisedHostLog, "/ndebug=yes"};
        },
        hostFolder, SupervisedHostLog);
    ASSERT_TRUE(started.process) << started.failure;
    ChildProcess &host = *started.process;
    const uint16_t port = started.port;
    const auto hostLog = [&] { return ReadWholeFile(hostFolder / SupervisedHostLog); };

    const std::filesystem::path guestFolder = child_process::MakeRunFolder("supervised_guest", "Welcome Z 0\n");
    std::filesystem::create_directories(guestFolder / "data" / "script");
    {
        std::ofstream script(guestFolder / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << port << "\n";
    }
    const bool onDisplay = TakeTestDisplay();
    ChildProcess guest(build_paths::Program(), {"kzv", "/player=Guest", std::string("/log=") + SupervisedGuestLog},
                       guestFolder, "guest.out", "guest.err",
                       onDisplay ? child_process::ChildDisplay::TestDisplay : child_process::ChildDisplay::None,
                       onDisplay ? std::vector<std::string>{} : std::vector<std::string>{"KZV_TEST_RECORDING_DEVICE=1"});
    ASSERT_TRUE(guest.Started());
    const auto guestLog = [&] { return ReadWholeFile(guestFolder / SupervisedGuestLog); };
    ASSERT_TRUE(WaitFor([&] { return guestLog().find("Ready...") != std::string::npos; }, SupervisedJoinMs))
        << "guest:\n" << guestLog() << guest.Errors() << "\nhost:\n" << hostLog();

    // Stopped, the guest sends nothing: the host drops it as timed out and
    // its status file lists the host alone.
    ASSERT_EQ(kill(guest.Pid(), SIGSTOP), 0);
    const bool timedOut = WaitFor([&] { return hostLog().find(" timed out") != std::string::npos; }, TimedOutMs);
    const std::filesystem::path status = hostFolder / ("host" + std::to_string(port) + ".txt");
    const bool alone =
        timedOut && WaitFor([&] { return Count(ReadWholeFile(status), "conn=") == 1; }, 5000);
    ASSERT_EQ(kill(guest.Pid(), SIGCONT), 0);
    EXPECT_TRUE(timedOut) << hostLog();
    EXPECT_TRUE(alone) << ReadWholeFile(status);
    EXPECT_FALSE(AnySyncFault(hostLog())) << hostLog();

    // Resumed, it finds the link closed and ends its session, once.
    EXPECT_TRUE(WaitFor([&] { return guestLog().find("Lost connection to host") != std::string::npos; }, 10000))
        << guestLog();
    EXPECT_TRUE(guest.Running());
    EXPECT_EQ(Count(guestLog(), "Lost connection to host"), 1u) << guestLog();

    child_process::ExpectCleanExit(guest, guestFolder / SupervisedGuestLog);
    child_process::ExpectCleanExit(host, hostFolder / SupervisedHostLog);
}

}  // namespace
