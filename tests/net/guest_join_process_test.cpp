// A guest program joins a host program on the local network, both built
// programs in run folders of the default data. The host is started as the
// host join process test starts it (kzv /host=Test /pass=secret
// /dedicated=invisible /port=P /log=host.log /ndebug=yes); the guest is a
// program with graphics in its window on an X display of the test's own
// (without displays, on the recording device: KZV_TEST_RECORDING_DEVICE)
// whose data\script\autoexec.kzv holds "mp 127.0.0.1 P" and
// whose data\misc\ssp.bin holds the host's password, stored for
// "127.0.0.1:P". The entry screen's script starts the join, the connect
// screen recalls the password and walks the local road to the running
// session.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "net/stored_passwords.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/join_settings_guard.h"
#include "tests/test_display.h"

namespace {

using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;

constexpr const char *GuestJoinHostLog = "host.log";
constexpr const char *GuestJoinGuestLog = "guest.log";
constexpr const char *GuestJoinPassword = "secret";
// From the guest's start to its session: its start-up, the connect screen's
// road and the session state, each step within its own time-outs of 8000 ms
// and the first messages' 20000 ms.
constexpr int GuestJoinMs = child_process::ProgramStartMs + 60000;

// The position of each text in the log, in order; npos from the first one
// missing (or found only before the one ahead of it) on.
std::vector<size_t> PositionsInOrder(const std::string &log, const std::vector<const char *> &texts)
{
    std::vector<size_t> positions;
    size_t from = 0;
    for (const char *text : texts) {
        const size_t at = from == std::string::npos ? std::string::npos : log.find(text, from);
        positions.push_back(at);
        from = at == std::string::npos ? std::string::npos : at + std::strlen(text);
    }
    return positions;
}

TEST(GuestJoinProcessTest, AGuestStartedByItsScriptJoinsTheLocalHostWithItsStoredPasswordAndRuns)
{
    const std::filesystem::path hostFolder = child_process::MakeRunFolder("join_host");
    const child_process::StartedHost started = child_process::StartHost(
        [](uint16_t port) {
            return std::vector<std::string>{"kzv", "/host=Test", std::string("/pass=") + GuestJoinPassword,
                                            "/dedicated=invisible", "/usemaster=no", "/port=" + std::to_string(port),
                                            std::string("/log=") + GuestJoinHostLog, "/ndebug=yes"};
        },
        hostFolder, GuestJoinHostLog);
    ASSERT_TRUE(started.process) << started.failure;
    ChildProcess &host = *started.process;
    const uint16_t port = started.port;
    const auto hostLog = [&] { return ReadWholeFile(hostFolder / GuestJoinHostLog); };

    // A program with graphics shows the first-run pages unless "Welcome Z "
    // ends at 0; the default track still loads at its start.
    const std::filesystem::path guestFolder = child_process::MakeRunFolder("join_guest", "Welcome Z 0\n");
    std::filesystem::create_directories(guestFolder / "data" / "script");
    {
        std::ofstream script(guestFolder / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << port << "\n";
    }
    StoreGuestPassword(guestFolder, port, GuestJoinPassword);
    ASSERT_TRUE(std::filesystem::exists(guestFolder / "data" / "misc" / "ssp.bin"));

    // The guest draws in its window on an X display of this test's own when
    // the run has displays (tools/with_display.sh), else on the recording
    // device without a window.
    const bool onDisplay = TakeTestDisplay();
    // The player option comes first: the log option may not lead.
    ChildProcess guest(build_paths::Program(), {"kzv", "/player=Guest", std::string("/log=") + GuestJoinGuestLog}, guestFolder,
                       "guest.out", "guest.err",
                       onDisplay ? child_process::ChildDisplay::TestDisplay : child_process::ChildDisplay::None,
                       onDisplay ? std::vector<std::string>{} : std::vector<std::string>{"KZV_TEST_RECORDING_DEVICE=1"});
    ASSERT_TRUE(guest.Started());
    const auto guestLog = [&] { return ReadWholeFile(guestFolder / GuestJoinGuestLog); };
    const bool ready = WaitFor([&] { return guestLog().find("Ready...") != std::string::npos; }, GuestJoinMs);
    EXPECT_TRUE(ready) << "guest:\n" << guestLog() << guest.Errors() << "\nhost:\n" << hostLog();
    EXPECT_EQ(guestLog().find("autoexec : line"), std::string::npos) << guestLog();

    // The host saw the local road from its side: the track asked for with
    // the password's answer, the OK, the UDP contact and scrutineering, the
    // admission, then the joiner's request for a connection of its own.
    EXPECT_TRUE(WaitFor([&] { return hostLog().find("Sent new user packet") != std::string::npos; }, 8000))
        << hostLog();
    const std::vector<const char *> road = {"Send Track :",     "Sent OK to new guest",
                                            "Sent scrutineering packet", "Sent guest list to new guest",
                                            "Sent new user packet"};
    const std::vector<size_t> positions = PositionsInOrder(hostLog(), road);
    for (size_t i = 0; i < road.size(); ++i) {
        EXPECT_NE(positions[i], std::string::npos) << road[i] << "\n" << hostLog();
    }
    EXPECT_EQ(hostLog().find("Wrong password"), std::string::npos) << hostLog();

    child_process::ExpectCleanExit(guest, guestFolder / GuestJoinGuestLog);
    child_process::ExpectCleanExit(host, hostFolder / GuestJoinHostLog);
}

}  // namespace
