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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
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

using test_peer::TcpListener;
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
    DriverProcess(const std::filesystem::path &folder, uint16_t port) : DriverProcess(folder, {"host", std::to_string(port)})
    {
    }

    // kzv_net_driver <mode> (e.g. {"host", "<port>", "guests=2"}), then
    // the player's name and the log option.
    DriverProcess(const std::filesystem::path &folder, const std::vector<std::string> &mode) : folder_(folder)
    {
        const std::string out = (folder / "driver.out").string();
        std::vector<std::string> args{"kzv_net_driver"};
        args.insert(args.end(), mode.begin(), mode.end());
        // The log option needs a start option before it: the player's name.
        args.push_back("/player=" + mode.front());
        args.push_back(std::string("/log=") + DriverLogName);
        std::vector<char *> argv;
        for (std::string &arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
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
            execv(KZV_NET_DRIVER, argv.data());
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

// The number after the last "<key> " line of the driver's output, -1 when
// none.
long LastValue(const std::string &output, const std::string &key)
{
    const size_t at = output.rfind("\n" + key + " ");
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtol(output.c_str() + at + key.size() + 2, nullptr, 10);
}

// A driver's output looked at no more than every 20 ms from a wait's
// polling loop: the file grows by a line a session frame.
class OutputWatch {
public:
    explicit OutputWatch(const DriverProcess &driver) : driver_(driver) {}

    const std::string &Text()
    {
        if (Clock::now() - read_ >= std::chrono::milliseconds(20)) {
            text_ = driver_.Output();
            read_ = Clock::now();
        }
        return text_;
    }
    bool Has(const std::string &line) { return Text().find(line + "\n") != std::string::npos; }

private:
    const DriverProcess &driver_;
    std::string text_;
    Clock::time_point read_{};
};

// A guest of the driver host, scripted: it sends its first batch at frame 0
// as soon as the host's first batch came, then one every 50 ms stamped
// with the host's clock frame (the frame of the host's last batch plus the
// time since it came) less `lag`.
class ScriptedGuest {
public:
    explicit ScriptedGuest(int lag) : lag_(lag) {}

    TcpPeer peer;

    // The host's batches (not the forwards) that came.
    std::vector<test_peer::ReceivedBatch> HostBatches() const
    {
        std::vector<test_peer::ReceivedBatch> own;
        for (const test_peer::ReceivedBatch &batch : peer.Batches()) {
            if (batch.from < 0) {
                own.push_back(batch);
            }
        }
        return own;
    }
    // The host's clock frame as seen here, -1 before its first batch.
    long HostFrame() const
    {
        const std::vector<test_peer::ReceivedBatch> own = HostBatches();
        if (own.empty()) {
            return -1;
        }
        const long since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - own.back().arrived).count();
        return own.back().frame + since / 10;
    }

    // Reads; while not silent, sends the batch that is due (at once when
    // packets are given).
    void Step(const std::vector<std::vector<uint8_t>> &packets = {})
    {
        peer.Pump();
        const long host = HostFrame();
        if (silent || host < 0) {
            return;
        }
        long frame = host - lag_;
        if (sentFrames.empty()) {
            frame = 0;
        } else if (frame <= sentFrames.back() ||
                   (packets.empty() && Clock::now() - lastSend_ < std::chrono::milliseconds(50))) {
            return;
        }
        const std::vector<uint8_t> batch = test_peer::GameBatchFrame(static_cast<uint16_t>(frame), 0, packets);
        ASSERT_TRUE(peer.SendFrame(batch.data(), static_cast<int>(batch.size())));
        sentFrames.push_back(frame);
        sentBatches.push_back(batch);
        sentAt.push_back(Clock::now());
        lastSend_ = Clock::now();
    }

    bool silent = false;
    std::vector<long> sentFrames;
    std::vector<std::vector<uint8_t>> sentBatches;
    std::vector<Clock::time_point> sentAt;

private:
    int lag_;
    Clock::time_point lastSend_{};
};

// The forwards of connection `from`'s batches that came to a peer.
std::vector<std::vector<uint8_t>> ForwardsFrom(const TcpPeer &peer, int from)
{
    std::vector<std::vector<uint8_t>> forwards;
    for (const test_peer::ReceivedBatch &batch : peer.Batches()) {
        if (batch.from == from) {
            forwards.push_back(batch.bytes);
        }
    }
    return forwards;
}

// Every host batch a guest got: no more than FrameDelay + 1 frames apart
// give or take the clock frames of one pass (the lobby's passes are at
// least 25 ms apart and the flush is looked at once a pass); those after
// `after` echo the delay the host measured for that guest (its lag
// behind the host's clock, give or take the frames of a pass and of the
// send).
void ExpectHostBatchesOf(const ScriptedGuest &guest, int lag, Clock::time_point after, const char *name)
{
    const std::vector<test_peer::ReceivedBatch> own = guest.HostBatches();
    ASSERT_GE(own.size(), 3u) << name;
    int echoed = 0;
    for (size_t i = 1; i < own.size(); ++i) {
        const int gap = static_cast<int16_t>(own[i].frame - own[i - 1].frame);
        EXPECT_GE(gap, 0) << name << " batch " << i;
        EXPECT_LE(gap, 51 + 3) << name << " batch " << i;
        if (own[i].arrived > after) {
            EXPECT_GE(static_cast<int16_t>(own[i].echo), lag - 3) << name << " batch " << i;
            EXPECT_LE(static_cast<int16_t>(own[i].echo), lag + 6) << name << " batch " << i;
            ++echoed;
        }
    }
    EXPECT_GE(echoed, 2) << name;
}

TEST(NetProcessTest, AHostWithTwoScriptedGuestsRelaysTheirBatchesRunsTheirFramesWaitsForASilentOneAndDropsABrokenOne)
{
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeDriverFolder("host2"), {"host", std::to_string(port), "guests=2"});
    ASSERT_TRUE(driver.WaitLine("networking 1", DriverStartMs)) << driver.Output();

    // Two guests 2 and 20 frames behind the host's clock: the echoes tell
    // them apart.
    constexpr int Lag1 = 2;
    constexpr int Lag2 = 20;
    ScriptedGuest p1(Lag1);
    ScriptedGuest p2(Lag2);
    ASSERT_TRUE(p1.peer.Connect(port));
    ASSERT_TRUE(driver.WaitCounts(1, 0, 2000)) << driver.Output();
    ASSERT_TRUE(p2.peer.Connect(port));
    ASSERT_TRUE(driver.WaitLine("online", 5000)) << driver.Output();
    ASSERT_EQ(driver.SocketCounts(), "sockets 2 0");
    OutputWatch output(driver);
    const auto drive = [&](const std::function<bool()> &done, int timeoutMs) {
        return WaitFor(
            [&] {
                p1.Step();
                p2.Step();
                return done();
            },
            timeoutMs);
    };

    // Both send; the host's clock moves 1.5 s on.
    ASSERT_TRUE(drive([&] { return p1.sentFrames.size() >= 2 && p2.sentFrames.size() >= 2; }, 5000)) << driver.Output();
    const Clock::time_point settled = std::max(p1.sentAt[1], p2.sentAt[1]) + std::chrono::milliseconds(30);
    const long start = p1.HostFrame();
    ASSERT_TRUE(drive([&] { return p1.HostFrame() >= start + 150; }, 10000));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_TRUE(drive([&] { return LastValue(output.Text(), "frames") >= start + 100; }, 3000)) << driver.Output();
    ExpectHostBatchesOf(p1, Lag1, settled, "P1");
    ExpectHostBatchesOf(p2, Lag2, settled, "P2");

    // P1's batches reach P2, whole, as {2, 1, batch}; P2's reach P1 as
    // {2, 2, batch}; none goes back to its sender.
    const size_t sent1 = p1.sentBatches.size();
    const size_t sent2 = p2.sentBatches.size();
    EXPECT_TRUE(WaitFor(
        [&] {
            p1.peer.Pump();
            p2.peer.Pump();
            return ForwardsFrom(p2.peer, 1).size() >= sent1 && ForwardsFrom(p1.peer, 2).size() >= sent2;
        },
        2000));
    const std::vector<std::vector<uint8_t>> atP2 = ForwardsFrom(p2.peer, 1);
    const std::vector<std::vector<uint8_t>> atP1 = ForwardsFrom(p1.peer, 2);
    ASSERT_GE(atP2.size(), sent1);
    ASSERT_GE(atP1.size(), sent2);
    for (size_t i = 0; i < sent1; ++i) {
        EXPECT_EQ(atP2[i], p1.sentBatches[i]) << i;
    }
    for (size_t i = 0; i < sent2; ++i) {
        EXPECT_EQ(atP1[i], p2.sentBatches[i]) << i;
    }
    EXPECT_TRUE(ForwardsFrom(p1.peer, 1).empty());
    EXPECT_TRUE(ForwardsFrom(p2.peer, 2).empty());

    // P1's ready vote lands at its previous batch's frame + 50, and
    // connection 1 is ready once it applied.
    ASSERT_TRUE(drive([&] { return Clock::now() - p1.sentAt.back() >= std::chrono::milliseconds(20); }, 1000));
    const long previous = p1.sentFrames.back();
    const std::vector<uint8_t> vote = {14, 1, 0, 0};  // MP_ENTRY_VOTE, ready
    EXPECT_FALSE(output.Has("packet " + std::to_string(previous + 50) + " 1 0e010000 ready 1"));
    WaitFor(
        [&] {
            p1.Step({vote});
            return p1.sentFrames.back() != previous;
        },
        1000);
    ASSERT_NE(p1.sentFrames.back(), previous);
    const std::string voteLine = "packet " + std::to_string(previous + 50) + " 1 0e010000 ready 1";
    EXPECT_TRUE(drive([&] { return output.Has(voteLine); }, 5000)) << voteLine << "\n" << driver.Output();
    const std::string beforeVote = driver.Output().substr(0, driver.Output().find(voteLine));
    EXPECT_EQ(beforeVote.find(" 1 0e01"), std::string::npos);

    // P2 falls silent: the host's session frames stop at its last frame +
    // 49 (the count at + 50) while the clock runs on, and go on once it
    // sends again.
    p2.silent = true;
    const long last2 = p2.sentFrames.back();
    ASSERT_TRUE(drive([&] { return p1.HostFrame() >= last2 + 50 + 80; }, 10000));
    ASSERT_TRUE(drive([&] { return LastValue(output.Text(), "frames") >= last2 + 50; }, 3000)) << driver.Output();
    EXPECT_EQ(LastValue(driver.Output(), "frames"), last2 + 50);
    p2.silent = false;
    EXPECT_TRUE(drive([&] { return LastValue(output.Text(), "frames") > last2 + 50 + 20; }, 5000)) << driver.Output();

    // P2 sends a size byte 0: the host closes it; its connection stays, and
    // P1 still gets the host's batches.
    p2.silent = true;
    const uint8_t broken[1] = {0};
    ASSERT_TRUE(p2.peer.SendRaw(broken, 1));
    EXPECT_TRUE(p2.peer.WaitClosed(3000));
    const size_t had = p1.HostBatches().size();
    EXPECT_TRUE(drive([&] { return p1.HostBatches().size() >= had + 3; }, 5000));
    EXPECT_TRUE(p1.peer.Open());
    EXPECT_EQ(LastValue(driver.Output(), "conns"), 3);
    // Its record stays in the connected part, closed, until the connection
    // is removed.
    EXPECT_EQ(driver.SocketCounts(), "sockets 2 0");

    ExpectCleanExit(driver);
}

TEST(NetProcessTest, AGuestPullsItsClockIntoStepWithAHost40MsAhead)
{
    TcpListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeDriverFolder("guest"), {"guest", std::to_string(port)});
    TcpPeer host;
    ASSERT_TRUE(host.Accept(listener, DriverStartMs)) << driver.Output();
    // The host's clock stands 4 frames ahead from the moment the guest
    // connected; the guest starts its own after that.
    const Clock::time_point origin = Clock::now() - std::chrono::milliseconds(40);
    const auto hostFrame = [&](Clock::time_point at) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - origin).count() / 10);
    };
    ASSERT_TRUE(driver.WaitLine("online", 5000)) << driver.Output();

    // The host sends a batch every 20 ms (as a host whose flushes are
    // forced), echoing the delay it measured for the guest, so the guest's
    // sync cycles of 24 batches take half a second rather than the 12 s of
    // a host flushing every 51 frames. Each of the guest's batches is
    // measured as it comes: settled is within 3 frames (the 30 ms the
    // in-process test on the fake network allows), for three batches in a
    // row.
    constexpr long Bound = 3;
    std::vector<long> offsets;  // host frame at arrival minus the batch's frame
    size_t seen = 0;
    long echo = 0;
    Clock::time_point lastSend{};
    const auto settled = [&] {
        constexpr size_t Window = 3;
        if (offsets.size() < Window + 1) {
            return false;
        }
        for (size_t i = offsets.size() - Window; i < offsets.size(); ++i) {
            if (offsets[i] < -Bound || offsets[i] > Bound) {
                return false;
            }
        }
        return true;
    };
    const bool done = WaitFor(
        [&] {
            host.Pump();
            const std::vector<test_peer::ReceivedBatch> batches = host.Batches();
            for (; seen < batches.size(); ++seen) {
                offsets.push_back(hostFrame(batches[seen].arrived) - batches[seen].frame);
                echo = offsets.back();
            }
            if (Clock::now() - lastSend >= std::chrono::milliseconds(20)) {
                lastSend = Clock::now();
                EXPECT_TRUE(host.SendBatch(static_cast<uint16_t>(hostFrame(lastSend)), static_cast<uint16_t>(echo)));
            }
            return settled();
        },
        20000);
    std::string measured;
    for (const long offset : offsets) {
        measured += std::to_string(offset) + " ";
    }
    EXPECT_TRUE(done) << measured;
    // It started out of step: the guest's clock began after it connected.
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_GT(*std::max_element(offsets.begin(), offsets.begin() + 3), Bound) << measured;
    const std::string log = driver.Log();
    EXPECT_TRUE(log.find("TCP ER") != std::string::npos || log.find("TCP AV") != std::string::npos) << log;
    ExpectCleanExit(driver);
}

}  // namespace
