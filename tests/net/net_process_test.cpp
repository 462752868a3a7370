// The host's socket layer in a process of its own (kzv_net_driver host P)
// with clients of this test on 127.0.0.1: time-outs of silent guests, the
// least handshake, the table's limit, stray datagrams, a second host on the
// same port, the clean exit on SIGTERM and the port free again at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/version.h"
#include "net/socket_layer.h"
#include "tests/default_data_copy.h"
#include "tests/net/test_peer.h"
#include "world/track_sites.h"

namespace {

using test_peer::TcpPeer;
using test_peer::UdpPeer;
using test_peer::WaitFor;

// Start-up of the program takes a few seconds, several times that in the
// sanitizer tree.
constexpr int DriverStartMs = 60000;
constexpr int DriverExitMs = 30000;
constexpr const char *DriverLogName = "net.log";

std::string ReadWholeFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log's last line without its time stamp.
std::string LastLogText(const std::string &log)
{
    std::istringstream in(log);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last.size() > LogStampLength ? last.substr(LogStampLength) : last;
}

// A run folder of the default data whose cfg.txt skips the first-run pages.
std::filesystem::path MakeDriverFolder(const std::string &name)
{
    const std::filesystem::path folder = std::filesystem::absolute(name);
    EXPECT_TRUE(test_data::WriteDefaultData(KZV_DATAGEN, folder)) << folder;
    std::ofstream cfg(folder / "cfg.txt", std::ios::trunc);
    cfg << "Version " << ProgramVersion << "\n"
        << "Welcome Z 0\n"
        << "Map Name " << SiteTable[DefaultTrackSite].name << "\n"
        << "Welcome Z 1\n";
    return folder;
}

// One kzv_net_driver, killed by its process id when the test ends early.
class DriverProcess {
public:
    DriverProcess(const std::filesystem::path &folder, uint16_t port) : folder_(folder)
    {
        const std::string portText = std::to_string(port);
        const std::string out = (folder / "driver.out").string();
        const std::string logOption = std::string("/log=") + DriverLogName;
        std::filesystem::remove(folder / DriverLogName);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            const int input = open("/dev/null", O_RDONLY);
            const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errors = open("driver.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(input, 0);
            dup2(output, 1);
            dup2(errors, 2);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // The log option needs a start option before it: the player's name.
            execl(KZV_NET_DRIVER, "kzv_net_driver", "host", portText.c_str(), "/player=host", logOption.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }

    ~DriverProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string Output() const { return ReadWholeFile(folder_ / "driver.out"); }
    std::string Log() const { return ReadWholeFile(folder_ / DriverLogName); }

    // Waits until the driver printed the line.
    bool WaitLine(const std::string &line, int timeoutMs) const
    {
        return WaitFor([&] { return (Output()).find(line + "\n") != std::string::npos; }, timeoutMs);
    }

    // The last "sockets" line, "" when none.
    std::string SocketCounts() const
    {
        const std::string output = Output();
        const size_t at = output.rfind("sockets ");
        return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
    }

    bool WaitCounts(int connected, int connecting, int timeoutMs) const
    {
        const std::string want = "sockets " + std::to_string(connected) + " " + std::to_string(connecting);
        return WaitFor([&] { return SocketCounts() == want; }, timeoutMs);
    }

    // Ends the driver with SIGTERM: its exit status, or -1 when it was
    // killed or did not end in time.
    int Terminate()
    {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        WaitFor([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; }, DriverExitMs);
        if (ended != pid_) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// The driver ends cleanly: status 0 and "EXIT" last in its log.
void ExpectCleanExit(DriverProcess &driver)
{
    EXPECT_EQ(driver.Terminate(), 0) << driver.Output();
    EXPECT_EQ(LastLogText(driver.Log()), "EXIT");
}

// Every client here holds a socket, the driver one per client more.
void EnsureDescriptors()
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 512 && limit.rlim_max >= 512) {
        limit.rlim_cur = 512;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, 256u);
}

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(NetProcessTest, SilentGuestsAreHeldUntilTheirTimeOutTheTableIsFullAtFiftyFiveAndStrayDatagramsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(EnsureDescriptors());
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeDriverFolder("host"), port);
    ASSERT_TRUE(driver.WaitLine("networking 1", DriverStartMs)) << driver.Output();

    // The least handshake closes a guest at its first message.
    {
        TcpPeer guest;
        ASSERT_TRUE(guest.Connect(port));
        ASSERT_TRUE(driver.WaitCounts(0, 1, 2000));
        const uint8_t hello[12] = {'K', 'Z', 'V', 0, 1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_TRUE(guest.SendFrame(hello, sizeof(hello)));
        const Clock::time_point sent = Clock::now();
        EXPECT_TRUE(guest.WaitClosed(2000));
        EXPECT_LT(MsSince(sent), 2000);
        EXPECT_TRUE(driver.WaitCounts(0, 0, 2000));
    }

    // 55 silent guests fill the table. Each is let in before the next, as
    // the host accepts one a frame from a backlog of five.
    std::vector<std::unique_ptr<TcpPeer>> silent;
    Clock::time_point firstConnected;
    for (int i = 0; i < SocketLimit; ++i) {
        silent.push_back(std::make_unique<TcpPeer>());
        ASSERT_TRUE(silent.back()->Connect(port)) << i;
        if (i == 0) {
            firstConnected = Clock::now();
        }
        ASSERT_TRUE(driver.WaitCounts(0, i + 1, 2000)) << i << " " << driver.SocketCounts();
    }

    // Datagrams of sizes the host takes no meaning from.
    UdpPeer stray;
    for (const int size : {5, 67, 300}) {
        const std::vector<uint8_t> bytes(static_cast<size_t>(size), static_cast<uint8_t>(size));
        EXPECT_TRUE(stray.SendTo(port, bytes.data(), size)) << size;
    }

    // The 56th is closed at once; the 55 stay.
    TcpPeer extra;
    ASSERT_TRUE(extra.Connect(port));
    EXPECT_TRUE(extra.WaitClosed(2000));
    EXPECT_TRUE(WaitFor([&] { return driver.Log().find("Too many clients") != std::string::npos; }, 2000));
    EXPECT_TRUE(stray.Receive(0).empty());
    EXPECT_EQ(driver.SocketCounts(), "sockets 0 55");
    for (size_t i = 0; i < silent.size(); ++i) {
        EXPECT_TRUE(silent[i]->Open()) << i;
    }
    EXPECT_LT(MsSince(firstConnected), 5000) << "the guests could time out before the table was full";

    // 6000 ms after it came, each is closed.
    EXPECT_TRUE(silent.front()->WaitClosed(9000));
    const long firstClosed = MsSince(firstConnected);
    EXPECT_GE(firstClosed, 5900);
    EXPECT_LE(firstClosed, 8000);
    for (size_t i = 0; i < silent.size(); ++i) {
        EXPECT_TRUE(silent[i]->WaitClosed(3000)) << i;
    }
    EXPECT_TRUE(driver.WaitCounts(0, 0, 2000));
    EXPECT_NE(driver.Log().find("New guest timed out"), std::string::npos);
    EXPECT_TRUE(stray.Receive(0).empty());

    ExpectCleanExit(driver);
}

TEST(NetProcessTest, ASecondHostOnTheSamePortStaysStoppedAndThePortIsFreeAgainAtOnce)
{
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    DriverProcess first(MakeDriverFolder("first"), port);
    ASSERT_TRUE(first.WaitLine("networking 1", DriverStartMs)) << first.Output();

    DriverProcess second(MakeDriverFolder("second"), port);
    ASSERT_TRUE(second.WaitLine("networking 0", DriverStartMs)) << second.Output();
    const std::string secondLog = second.Log();
    const size_t socketLine = secondLog.find("TCP Socket :");
    ASSERT_NE(socketLine, std::string::npos) << secondLog;
    EXPECT_NE(secondLog.find("bind failed", socketLine), std::string::npos) << secondLog;

    // Guests reach the first host only; the first closes each itself, so
    // its port keeps connections in TIME_WAIT.
    for (int i = 0; i < 3; ++i) {
        TcpPeer guest;
        ASSERT_TRUE(guest.Connect(port));
        ASSERT_TRUE(first.WaitCounts(0, 1, 2000));
        const uint8_t hello[12] = {};
        ASSERT_TRUE(guest.SendFrame(hello, sizeof(hello)));
        EXPECT_TRUE(guest.WaitClosed(2000));
        ASSERT_TRUE(first.WaitCounts(0, 0, 2000));
    }
    ExpectCleanExit(first);
    ExpectCleanExit(second);
    const std::string secondOutput = second.Output();
    EXPECT_EQ(secondOutput.find("networking 1"), std::string::npos);
    EXPECT_EQ(secondOutput.find("sockets "), std::string::npos);

    // A new host takes the port at once.
    DriverProcess again(MakeDriverFolder("again"), port);
    ASSERT_TRUE(again.WaitLine("networking 1", DriverStartMs)) << again.Output() << again.Log();
    TcpPeer guest;
    ASSERT_TRUE(guest.Connect(port));
    EXPECT_TRUE(again.WaitCounts(0, 1, 2000));
    ExpectCleanExit(again);
}

}  // namespace
