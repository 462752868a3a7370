// The host's socket layer and session in a process of its own
// (kzv_net_driver host P) with clients of this test on 127.0.0.1: time-outs
// of silent guests, the least handshake, the table's limit, stray
// datagrams, a second host on the same port, the clean exit on SIGTERM and
// the port free again at once; scripted guests that join through the
// session packets, relay their batches, follow a track change and are
// dropped for a host-only packet; a guest's clock pulled into step.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/conn_frames.h"
#include "net/game_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/net/test_peer.h"
#include "tests/sanitized_build.h"
#include "world/layout_packets.h"
#include "world/track_sites.h"

namespace {

using test_peer::TcpListener;
using test_peer::TcpPeer;
using test_peer::UdpPeer;
using test_peer::WaitFor;

using child_process::ChildProcess;
using child_process::Clock;
using child_process::MakeRunFolder;
using child_process::MsSince;
using child_process::ProgramStartMs;
using child_process::ReadWholeFile;

constexpr int DriverStartMs = ProgramStartMs;
constexpr const char *DriverLogName = "net.log";
// The driver host's frame delay, as an online session's.
constexpr int DriverFrameDelay = 50;

// The host that guests join: a name for the admitted message, and local
// (no master server, so joiners need no master user id). Its track keeps
// the default data's saved layout, which the host loads as it opens its
// lobby: that load must end, or every track change is refused with
// "Changing track".
constexpr const char *JoinHostName = "KZV test host";
std::filesystem::path MakeJoinHostFolder(const std::string &name)
{
    return MakeRunFolder(name, std::string("Game Name ") + JoinHostName + "\nConn To Master 0\n");
}

// One kzv_net_driver, killed by its process id when the test ends early.
class DriverProcess {
public:
    DriverProcess(const std::filesystem::path &folder, uint16_t port) : DriverProcess(folder, {"host", std::to_string(port)})
    {
    }

    // kzv_net_driver <mode> (e.g. {"host", "<port>", "guests=2"}), then
    // the player's name and the log option.
    DriverProcess(const std::filesystem::path &folder, const std::vector<std::string> &mode)
        : folder_(folder), process_(build_paths::NetDriver(), DriverArgs(folder, mode), folder, "driver.out", "driver.err")
    {
    }

    std::string Output() const { return process_.Output(); }
    // A line to the driver's standard input (its commands).
    bool Send(const std::string &line) { return process_.Send(line); }
    std::string Log() const { return ReadWholeFile(folder_ / DriverLogName); }
    std::string Errors() const { return process_.Errors(); }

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
    int Terminate() { return process_.Terminate(); }

    ChildProcess &Process() { return process_; }
    std::filesystem::path LogPath() const { return folder_ / DriverLogName; }

private:
    // The driver's arguments; its log from an earlier run is removed.
    static std::vector<std::string> DriverArgs(const std::filesystem::path &folder,
                                               const std::vector<std::string> &mode)
    {
        std::vector<std::string> args{"kzv_net_driver"};
        args.insert(args.end(), mode.begin(), mode.end());
        // The log option needs a start option before it: the player's name.
        args.push_back("/player=" + mode.front());
        args.push_back(std::string("/log=") + DriverLogName);
        std::filesystem::remove(folder / DriverLogName);
        return args;
    }

    std::filesystem::path folder_;
    ChildProcess process_;
};

// The driver ends cleanly: status 0 and "EXIT" last in its log.
void ExpectCleanExit(DriverProcess &driver)
{
    child_process::ExpectCleanExit(driver.Process(), driver.LogPath());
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

TEST(NetProcessTest, SilentGuestsAreHeldUntilTheirTimeOutTheTableIsFullAtFiftyFiveAndStrayDatagramsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(EnsureDescriptors());
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeRunFolder("host"), port);
    ASSERT_TRUE(driver.WaitLine("networking 1", DriverStartMs)) << driver.Output();

    // The handshake closes a guest at once for a step it does not know.
    {
        TcpPeer guest;
        ASSERT_TRUE(guest.Connect(port));
        ASSERT_TRUE(driver.WaitCounts(0, 1, 2000));
        const uint8_t hello[12] = {2, 5, 'Z', 28, 29, 6, 0x37, 0x4e, 5, 6, 7, 8};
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
    DriverProcess first(MakeRunFolder("first"), port);
    ASSERT_TRUE(first.WaitLine("networking 1", DriverStartMs)) << first.Output();

    DriverProcess second(MakeRunFolder("second"), port);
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
        // A step the handshake does not know: closed at once.
        const uint8_t hello[12] = {2, 5, 'Z', 28, 29, 6};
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
    DriverProcess again(MakeRunFolder("again"), port);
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

// The host's answer to one program: {43, kind, connect screen, code page,
// 64-byte text}, as a reliable frame.
constexpr uint8_t MessageType = 43;
constexpr size_t MessageFrameSize = 69;

// A game packet of a batch of the host's that a guest got.
bool HasPacket(const test_peer::ReceivedBatch &batch, uint8_t type, size_t size)
{
    for (const std::vector<uint8_t> &packet : test_peer::BatchPackets(batch.bytes)) {
        if (packet.size() == size && packet[0] == type) {
            return true;
        }
    }
    return false;
}

// The driver's stand-in join request: {name 32, user name 24, u16 UDP port}.
std::vector<uint8_t> JoinRequest(const std::string &name, const std::string &userName, uint16_t udpPort)
{
    std::vector<uint8_t> bytes(58, 0);
    std::copy(name.begin(), name.end(), bytes.begin());
    std::copy(userName.begin(), userName.end(), bytes.begin() + 32);
    bytes[56] = static_cast<uint8_t>(udpPort & 0xff);
    bytes[57] = static_cast<uint8_t>(udpPort >> 8);
    return bytes;
}

// A guest of the driver host, scripted as a joining program behaves. It
// asks to join with its names and UDP port; the host's first batch is the
// empty start batch. After that it sends a batch every 50 ms stamped with
// the host's clock frame (the frame of the host's last batch plus the time
// since it came) less `lag`, gives each new connection that the host's
// batches announce an empty start batch through the host (at the frame of
// its last batch, where its ring on the host reaches FrameDelay past), and
// answers each MP_TRACK with MP_GUEST_TRACK_LOADED unless told
// to hold its answer.
class ScriptedGuest {
public:
    ScriptedGuest(int lag, std::string name, std::string userName)
        : name_(std::move(name)), userName_(std::move(userName)), lag_(lag)
    {
    }

    TcpPeer peer;
    UdpPeer udp;

    bool Join(uint16_t port)
    {
        const std::vector<uint8_t> request = JoinRequest(name_, userName_, udp.Local().port);
        return peer.Connect(port) && peer.SendFrame(request.data(), static_cast<int>(request.size()));
    }

    // The host's batches that came, the start batch first.
    std::vector<test_peer::ReceivedBatch> AllHostBatches() const
    {
        std::vector<test_peer::ReceivedBatch> own;
        for (const test_peer::ReceivedBatch &batch : peer.Batches()) {
            if (batch.from < 0) {
                own.push_back(batch);
            }
        }
        return own;
    }
    // The host's batches after the start batch.
    std::vector<test_peer::ReceivedBatch> HostBatches() const
    {
        std::vector<test_peer::ReceivedBatch> own = AllHostBatches();
        if (!own.empty()) {
            own.erase(own.begin());
        }
        return own;
    }
    // The host's start batch came: this guest is a connection.
    bool Joined() const { return !AllHostBatches().empty(); }
    // The host's batches that carried the packet.
    std::vector<test_peer::ReceivedBatch> HostBatchesWith(uint8_t type, size_t size) const
    {
        std::vector<test_peer::ReceivedBatch> found;
        for (const test_peer::ReceivedBatch &batch : HostBatches()) {
            if (HasPacket(batch, type, size)) {
                found.push_back(batch);
            }
        }
        return found;
    }
    bool Got(uint8_t type, size_t size) const { return !HostBatchesWith(type, size).empty(); }
    // The host's clock frame as seen here, -1 before its first batch after
    // the start batch.
    long HostFrame() const
    {
        const std::vector<test_peer::ReceivedBatch> own = HostBatches();
        if (own.empty()) {
            return -1;
        }
        const long since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - own.back().arrived).count();
        return own.back().frame + since / 10;
    }

    // Reads and reacts to the host's new batches; while not silent, sends
    // the batch that is due (at once when packets are given).
    void Step(const std::vector<std::vector<uint8_t>> &packets = {})
    {
        peer.Pump();
        ReadHostBatches();
        const long host = HostFrame();
        if (silent || host < 0) {
            return;
        }
        const long frame = host - lag_;
        if (!sentFrames.empty() && (frame <= sentFrames.back() ||
                                    (packets.empty() && Clock::now() - lastSend_ < std::chrono::milliseconds(50)))) {
            return;
        }
        const std::vector<uint8_t> batch = test_peer::GameBatchFrame(static_cast<uint16_t>(frame), 0, packets);
        ASSERT_TRUE(peer.SendFrame(batch.data(), static_cast<int>(batch.size())));
        sentFrames.push_back(frame);
        sentBatches.push_back(batch);
        sentAt.push_back(Clock::now());
        lastSend_ = Clock::now();
    }

    void AnswerTrack()
    {
        ASSERT_TRUE(peer.SendReliablePacket({MP_GUEST_TRACK_LOADED, 0, 0, 0}));
        ++trackAnswers;
    }

    bool silent = false;
    bool holdTrackAnswer = false;
    int trackAnswers = 0;
    std::vector<long> sentFrames;
    std::vector<std::vector<uint8_t>> sentBatches;
    std::vector<Clock::time_point> sentAt;
    // The start batches given to new connections: to whom, and how many of
    // this guest's own batches had gone before.
    struct StartForward {
        int ucid;
        size_t batchesBefore;
        std::vector<uint8_t> batch;
    };
    std::vector<StartForward> startForwards;

private:
    void ReadHostBatches()
    {
        const std::vector<test_peer::ReceivedBatch> own = AllHostBatches();
        for (; readBatches_ < own.size(); ++readBatches_) {
            for (const std::vector<uint8_t> &packet : test_peer::BatchPackets(own[readBatches_].bytes)) {
                if (packet.size() == NewUserPacketSize && packet[0] == MP_NEW_USER &&
                    std::string(reinterpret_cast<const char *>(packet.data() + NewUserNameAt)) != name_) {
                    // Its ring on the host reaches its last batch's frame
                    // + FrameDelay: the new guest's is to count as far.
                    const long last = sentFrames.empty() ? 0 : sentFrames.back();
                    const std::vector<uint8_t> start = test_peer::GameBatchFrame(static_cast<uint16_t>(last), 0);
                    ASSERT_TRUE(peer.SendForward(packet[1], start));
                    startForwards.push_back(StartForward{packet[1], sentBatches.size(), start});
                }
                if (packet.size() == TrackPacketSize && packet[0] == MP_TRACK && !holdTrackAnswer) {
                    AnswerTrack();
                }
            }
        }
    }

    std::string name_;
    std::string userName_;
    int lag_;
    size_t readBatches_ = 0;
    Clock::time_point lastSend_{};
};

// A guest's batches from `from` on as another guest gets them: after the
// start batch it gave that guest.
std::vector<std::vector<uint8_t>> RelayedAfterStart(const ScriptedGuest &guest, int toUcid)
{
    for (const ScriptedGuest::StartForward &forward : guest.startForwards) {
        if (forward.ucid == toUcid) {
            std::vector<std::vector<uint8_t>> batches{forward.batch};
            const auto after = guest.sentBatches.begin() + static_cast<std::ptrdiff_t>(forward.batchesBefore);
            batches.insert(batches.end(), after, guest.sentBatches.end());
            return batches;
        }
    }
    return {};
}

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

// Steps both guests until done() or the time-out.
bool Drive(ScriptedGuest &p1, ScriptedGuest &p2, const std::function<bool()> &done, int timeoutMs)
{
    return WaitFor(
        [&] {
            p1.Step();
            p2.Step();
            return done();
        },
        timeoutMs);
}

// The ucids of the "new user" lines of the driver's output, in order.
std::vector<int> NewUserUcids(const std::string &output)
{
    std::vector<int> ucids;
    const std::string key = "\nnew user ";
    for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
        ucids.push_back(std::atoi(output.c_str() + at + key.size()));
    }
    return ucids;
}

// P1 joins the driver host, then P2, each through the session packets, and
// each gets MP_VOTES once it is a connection. Both guests step meanwhile:
// the host's session frames need P1's batches while P2 joins. The ucids
// the host gave them.
void JoinBoth(const DriverProcess &driver, uint16_t port, ScriptedGuest &p1, ScriptedGuest &p2, int *ucid1, int *ucid2)
{
    ASSERT_TRUE(p1.Join(port));
    ASSERT_TRUE(Drive(p1, p2, [&] { return p1.Got(MP_VOTES, VotesPacketSize); }, 10000)) << driver.Output();
    ASSERT_TRUE(p2.Join(port));
    ASSERT_TRUE(Drive(p1, p2, [&] { return p2.Got(MP_VOTES, VotesPacketSize) && !p1.startForwards.empty(); }, 10000))
        << driver.Output();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string output = driver.Output();
            return LastValue(output, "conns") == 3 && LastValue(output, "joiner") == 0;
        },
        2000))
        << driver.Output();
    const std::vector<int> ucids = NewUserUcids(driver.Output());
    ASSERT_EQ(ucids.size(), 2u) << driver.Output();
    *ucid1 = ucids[0];
    *ucid2 = ucids[1];
    EXPECT_EQ(p1.startForwards.front().ucid, *ucid2);
    EXPECT_TRUE(p2.startForwards.empty());
}

// The host batches a guest got once both guests had joined (the joins
// flush at once and do more in a pass): no more than FrameDelay + 1 frames
// apart give or take the clock frames of one pass (the lobby's passes are at
// least 25 ms apart and the flush is looked at once a pass); those after
// `after` echo the delay the host measured for that guest: its lag behind
// the host's clock, give or take the frames of a pass and of the send (the
// sanitizer tree's host, run beside many other tests, can take a few more
// frames to reach a batch), plus how late the programs ran in that run. The
// host's clock is its real time, so a host that reads a batch late, or a
// guest that stamps its batch from a host batch it read late, measures the
// lateness as delay; the guest sees the same lateness on the host's batches,
// as the spread of their arrival behind the clock frame they carry.
constexpr int EchoSlack = SanitizedBuild ? 12 : 6;

// How many frames later than the earliest the host's batches after `after`
// came, measured against the clock frames they carry.
int ArrivalSpread(const std::vector<test_peer::ReceivedBatch> &own, Clock::time_point after)
{
    bool any = false;
    double least = 0.0;
    double most = 0.0;
    for (const test_peer::ReceivedBatch &batch : own) {
        if (batch.arrived <= after) {
            continue;
        }
        const double late =
            std::chrono::duration<double, std::milli>(batch.arrived - after).count() / 10.0 - batch.frame;
        least = any ? std::min(least, late) : late;
        most = any ? std::max(most, late) : late;
        any = true;
    }
    return static_cast<int>(std::ceil(most - least));
}

void ExpectHostBatchesOf(const ScriptedGuest &guest, int lag, Clock::time_point joined, Clock::time_point after,
                         const char *name)
{
    const std::vector<test_peer::ReceivedBatch> own = guest.HostBatches();
    ASSERT_GE(own.size(), 3u) << name;
    const int late = ArrivalSpread(own, after);
    int echoed = 0;
    for (size_t i = 1; i < own.size(); ++i) {
        if (own[i - 1].arrived > joined) {
            const int gap = static_cast<int16_t>(own[i].frame - own[i - 1].frame);
            EXPECT_GE(gap, 0) << name << " batch " << i;
            EXPECT_LE(gap, 51 + 3) << name << " batch " << i;
        }
        if (own[i].arrived > after) {
            EXPECT_GE(static_cast<int16_t>(own[i].echo), lag - 3) << name << " batch " << i;
            EXPECT_LE(static_cast<int16_t>(own[i].echo), lag + EchoSlack + late)
                << name << " batch " << i << ", the host's batches up to " << late << " frames late";
            ++echoed;
        }
    }
    EXPECT_GE(echoed, 2) << name;
}

TEST(NetProcessTest, AHostWithTwoScriptedGuestsRelaysTheirBatchesRunsTheirFramesWaitsForASilentOneAndDropsABrokenOne)
{
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeJoinHostFolder("host2"), {"host", std::to_string(port), "guests=2"});
    ASSERT_TRUE(driver.WaitLine("online", DriverStartMs)) << driver.Output();

    // Two guests 2 and 20 frames behind the host's clock: the echoes tell
    // them apart.
    constexpr int Lag1 = 2;
    constexpr int Lag2 = 20;
    ScriptedGuest p1(Lag1, "P1", "p1");
    ScriptedGuest p2(Lag2, "P2", "p2");
    int ucid1 = 0;
    int ucid2 = 0;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(driver, port, p1, p2, &ucid1, &ucid2));
    const Clock::time_point joined = Clock::now();
    ASSERT_EQ(driver.SocketCounts(), "sockets 2 0");
    OutputWatch output(driver);
    const auto drive = [&](const std::function<bool()> &done, int timeoutMs) { return Drive(p1, p2, done, timeoutMs); };

    // Both send; the host's clock moves 1.5 s on.
    ASSERT_TRUE(drive([&] { return p1.sentFrames.size() >= 2 && p2.sentFrames.size() >= 2; }, 5000)) << driver.Output();
    const Clock::time_point settled = std::max(p1.sentAt[1], p2.sentAt[1]) + std::chrono::milliseconds(30);
    const long start = p1.HostFrame();
    ASSERT_TRUE(drive([&] { return p1.HostFrame() >= start + 150; }, 10000));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_TRUE(drive([&] { return LastValue(output.Text(), "frames") >= start + 100; }, 3000)) << driver.Output();
    ExpectHostBatchesOf(p1, Lag1, joined, settled, "P1");
    ExpectHostBatchesOf(p2, Lag2, joined, settled, "P2");

    // P1's batches reach P2, whole, as {2, ucid 1, batch} from the start
    // batch P1 gave P2 on; P2's reach P1 as {2, ucid 2, batch} from its
    // first; none goes back to its sender.
    const std::vector<std::vector<uint8_t>> from1 = RelayedAfterStart(p1, ucid2);
    const std::vector<std::vector<uint8_t>> &from2 = p2.sentBatches;
    ASSERT_GE(from1.size(), 2u);
    EXPECT_TRUE(WaitFor(
        [&] {
            p1.peer.Pump();
            p2.peer.Pump();
            return ForwardsFrom(p2.peer, ucid1).size() >= from1.size() &&
                   ForwardsFrom(p1.peer, ucid2).size() >= from2.size();
        },
        2000));
    const std::vector<std::vector<uint8_t>> atP2 = ForwardsFrom(p2.peer, ucid1);
    const std::vector<std::vector<uint8_t>> atP1 = ForwardsFrom(p1.peer, ucid2);
    ASSERT_GE(atP2.size(), from1.size());
    ASSERT_GE(atP1.size(), from2.size());
    for (size_t i = 0; i < from1.size(); ++i) {
        EXPECT_EQ(atP2[i], from1[i]) << i;
    }
    for (size_t i = 0; i < from2.size(); ++i) {
        EXPECT_EQ(atP1[i], from2[i]) << i;
    }
    EXPECT_TRUE(ForwardsFrom(p1.peer, ucid1).empty());
    EXPECT_TRUE(ForwardsFrom(p2.peer, ucid2).empty());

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

    // P2 sends a size byte 0: the host closes it and announces its
    // departure once: P1 is told (MP_BYE with reason 2, lost connection)
    // and MP_LEAVE goes into a batch. The connection and its closed record
    // go when that packet runs; P1 still gets the host's batches.
    p2.silent = true;
    const uint8_t broken[1] = {0};
    ASSERT_TRUE(p2.peer.SendRaw(broken, 1));
    EXPECT_TRUE(p2.peer.WaitClosed(3000));
    EXPECT_TRUE(drive([&] { return LastValue(output.Text(), "conns") == 2; }, 5000)) << driver.Output();
    const size_t had = p1.HostBatches().size();
    EXPECT_TRUE(drive([&] { return p1.HostBatches().size() >= had + 3; }, 5000));
    EXPECT_TRUE(p1.peer.Open());
    const std::vector<uint8_t> bye = {MP_RELIABLE, MP_BYE, static_cast<uint8_t>(ucid2), 2, 0};
    EXPECT_EQ(std::count(p1.peer.Frames().begin(), p1.peer.Frames().end(), bye), 1);
    EXPECT_EQ(p1.HostBatchesWith(MP_LEAVE, 4).size(), 1u);
    EXPECT_EQ(driver.SocketCounts(), "sockets 1 0");

    ExpectCleanExit(driver);
}

// What a guest got from the host while it joined, in order: the admitted
// message over TCP (the host's name, the guest's socket index, the track's
// configuration, flip and lighting, the track's name), MP_TIME_SYNC, the
// empty start batch (at the frame where the host's ring stands FrameDelay
// before its count: the host's last batch, at most a flush before the
// votes), then MP_VOTES (lobby ready bytes) in a batch; and the UDP hello.
void ExpectJoinedInOrder(ScriptedGuest &guest, int socketIndex, const char *name)
{
    const std::vector<std::vector<uint8_t>> &frames = guest.peer.Frames();
    ASSERT_FALSE(frames.empty()) << name;
    const std::vector<uint8_t> &admitted = frames[0];
    ASSERT_EQ(admitted.size(), AdmittedMessageSize) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(admitted.data())), JoinHostName) << name;
    EXPECT_EQ(admitted[31], 0) << name;
    EXPECT_EQ(admitted[32], socketIndex) << name;
    EXPECT_EQ(admitted[33], 1) << name;  // configuration 1, not reversed, light scheme 0
    EXPECT_EQ(admitted[34], 0) << name;
    EXPECT_EQ(admitted[35], 0) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(admitted.data() + 36)), SiteTable[DefaultTrackSite].name)
        << name;
    EXPECT_EQ(admitted[67], 0) << name;

    const auto firstFrom = [&](size_t from, const std::function<bool(const std::vector<uint8_t> &)> &is) {
        for (size_t i = from; i < frames.size(); ++i) {
            if (is(frames[i])) {
                return i;
            }
        }
        return frames.size();
    };
    const size_t sync =
        firstFrom(1, [](const std::vector<uint8_t> &f) { return f.size() >= 2 && f[0] == 1 && f[1] == MP_TIME_SYNC; });
    const size_t start = firstFrom(1, [](const std::vector<uint8_t> &f) { return f.size() >= 5 && f[0] == 0; });
    ASSERT_LT(sync, frames.size()) << name;
    ASSERT_LT(start, frames.size()) << name;
    EXPECT_LT(sync, start) << name;
    EXPECT_EQ(frames[sync].size(), 1u + TimeSyncPacketSize) << name;
    const uint16_t startFrame = static_cast<uint16_t>(frames[start][1] | frames[start][2] << 8);
    EXPECT_EQ(frames[start], test_peer::GameBatchFrame(startFrame, frames[start][3] | frames[start][4] << 8)) << name;
    const size_t votes = firstFrom(start + 1, [](const std::vector<uint8_t> &f) {
        if (f.size() < 5 || f[0] != 0) {
            return false;
        }
        for (const std::vector<uint8_t> &packet : test_peer::BatchPackets(f)) {
            if (packet.size() == VotesPacketSize && packet[0] == MP_VOTES && packet[1] == 0) {
                return true;
            }
        }
        return false;
    });
    ASSERT_LT(votes, frames.size()) << name;
    const uint16_t votesFrame = static_cast<uint16_t>(frames[votes][1] | frames[votes][2] << 8);
    EXPECT_LE(static_cast<uint16_t>(votesFrame - startFrame), 2 * DriverFrameDelay) << name;
    const std::vector<uint8_t> hello = guest.udp.Receive(2000);
    EXPECT_EQ(hello, (std::vector<uint8_t>{'K', 'Z', 'V', 0})) << name;
}

int CountOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The text of the first reliable MP_MESSAGE a peer got, "" when none.
std::string MessageText(const TcpPeer &peer)
{
    for (const std::vector<uint8_t> &frame : peer.Frames()) {
        if (frame.size() == MessageFrameSize && frame[0] == 1 && frame[1] == MessageType) {
            const char *text = reinterpret_cast<const char *>(frame.data() + 5);
            return std::string(text, strnlen(text, 64));
        }
    }
    return "";
}

TEST(NetProcessTest, TwoGuestsJoinThroughTheSessionPacketsFollowATrackChangeAndAGuestSendingAHostOnlyPacketIsDropped)
{
    const uint16_t port = test_peer::FreePort();
    ASSERT_NE(port, 0);
    const std::filesystem::path folder = MakeJoinHostFolder("join2");
    DriverProcess driver(folder, {"host", std::to_string(port), "guests=2"});
    ASSERT_TRUE(driver.WaitLine("online", DriverStartMs)) << driver.Output();
    OutputWatch output(driver);

    // The joins, one after the other.
    ScriptedGuest p1(2, "P1", "p1");
    ScriptedGuest p2(2, "P2", "p2");
    int ucid1 = 0;
    int ucid2 = 0;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(driver, port, p1, p2, &ucid1, &ucid2));
    ExpectJoinedInOrder(p1, 0, "P1");
    ExpectJoinedInOrder(p2, 1, "P2");
    // The log keeps a message's code page switches ("^L"), not shown.
    std::string log = driver.Log();
    for (size_t at = log.find("^L"); at != std::string::npos; at = log.find("^L", at)) {
        log.erase(at, 2);
    }
    EXPECT_NE(log.find("A new guest is connecting"), std::string::npos) << log;
    EXPECT_NE(log.find("P1 connected (p1)"), std::string::npos) << log;
    EXPECT_NE(log.find("P2 connected (p2)"), std::string::npos) << log;
    const std::string status = ReadWholeFile(folder / ("host" + std::to_string(port) + ".txt"));
    EXPECT_NE(status.find("conn=P1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("conn=P2\n"), std::string::npos) << status;
    EXPECT_EQ(LastValue(driver.Output(), "conns"), 3);

    // The host changes the configuration: both guests get MP_TRACK in the
    // same batch. P1 answers at once, P2 holds its answer: the host waits
    // for it (its own MP_TRACK applied and two flushes after that carry no
    // MP_TRACK_LOADED), and MP_TRACK_LOADED follows P2's answer.
    p2.holdTrackAnswer = true;
    ASSERT_TRUE(driver.Send("config 2"));
    const auto bothGot = [&](uint8_t type, size_t size) { return p1.Got(type, size) && p2.Got(type, size); };
    ASSERT_TRUE(Drive(p1, p2, [&] { return bothGot(MP_TRACK, TrackPacketSize); }, 5000)) << driver.Output();
    const test_peer::ReceivedBatch track1 = p1.HostBatchesWith(MP_TRACK, TrackPacketSize).front();
    const test_peer::ReceivedBatch track2 = p2.HostBatchesWith(MP_TRACK, TrackPacketSize).front();
    EXPECT_EQ(track1.frame, track2.frame);
    const std::vector<std::vector<uint8_t>> packets = test_peer::BatchPackets(track1.bytes);
    EXPECT_EQ(packets, test_peer::BatchPackets(track2.bytes));
    ASSERT_EQ(p1.HostBatchesWith(MP_TRACK, TrackPacketSize).size(), 1u);
    for (const std::vector<uint8_t> &packet : packets) {
        if (packet[0] == MP_TRACK) {
            EXPECT_EQ(packet[1], 2);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(packet.data() + 4)), SiteTable[DefaultTrackSite].name);
        }
    }
    EXPECT_EQ(p1.trackAnswers, 1);
    // The host's own MP_TRACK applied: "packet <frame> 0 0a02...".
    const std::string trackApplied = " 0 0a02";
    ASSERT_TRUE(Drive(p1, p2, [&] { return output.Text().find(trackApplied) != std::string::npos; }, 5000))
        << driver.Output();
    const size_t seen = p1.HostBatches().size();
    ASSERT_TRUE(Drive(p1, p2, [&] { return p1.HostBatches().size() >= seen + 2; }, 5000));
    EXPECT_FALSE(p1.Got(MP_TRACK_LOADED, TrackLoadedPacketSize));
    EXPECT_FALSE(p2.Got(MP_TRACK_LOADED, TrackLoadedPacketSize));
    // Once logged when the host opened its lobby.
    EXPECT_EQ(CountOf(driver.Log(), "Track loaded"), 1);
    p2.AnswerTrack();
    EXPECT_TRUE(Drive(p1, p2, [&] { return bothGot(MP_TRACK_LOADED, TrackLoadedPacketSize); }, 5000))
        << driver.Output();
    EXPECT_TRUE(Drive(p1, p2, [&] { return CountOf(driver.Log(), "Track loaded") == 2; }, 5000)) << driver.Log();

    // P2, neither admin nor allowed by the rule flags, asks for a track: the
    // host answers it alone, and nobody gets MP_TRACK.
    std::vector<uint8_t> request(TrackPacketSize, 0);
    request[0] = MP_TRACK;
    request[1] = 1;
    std::strcpy(reinterpret_cast<char *>(request.data() + 4), SiteTable[DefaultTrackSite].name);
    ASSERT_TRUE(p2.peer.SendReliablePacket(request));
    EXPECT_TRUE(Drive(p1, p2, [&] { return !MessageText(p2.peer).empty(); }, 5000)) << driver.Output();
    EXPECT_EQ(MessageText(p2.peer), "You do not have admin rights");
    EXPECT_EQ(MessageText(p1.peer), "");
    EXPECT_EQ(p1.HostBatchesWith(MP_TRACK, TrackPacketSize).size(), 1u);

    // P1 sends the host's MP_GAME_12 in its batch: the host rejects P1 for
    // it and closes its socket, the run lag stays, and P2 still gets the
    // host's batches.
    const size_t sent = p1.sentBatches.size();
    WaitFor(
        [&] {
            p1.Step({{MP_GAME_12, 30, 0, 0}});
            p2.Step();
            return p1.sentBatches.size() > sent;
        },
        1000);
    ASSERT_GT(p1.sentBatches.size(), sent);
    p1.silent = true;
    EXPECT_TRUE(Drive(p1, p2, [&] { return CountOf(driver.Log(), "Invalid (12) - rejecting (1)") == 1; }, 5000))
        << driver.Log();
    EXPECT_TRUE(p1.peer.WaitClosed(3000));
    const size_t had = p2.HostBatches().size();
    EXPECT_TRUE(Drive(p1, p2, [&] { return p2.HostBatches().size() >= had + 3; }, 5000));
    EXPECT_TRUE(p2.peer.Open());
    EXPECT_EQ(LastValue(driver.Output(), "runlag"), 0);
    const std::string out = driver.Output();
    EXPECT_EQ(out.find("\nrunlag "), out.rfind("\nrunlag ")) << out;

    ExpectCleanExit(driver);
}

TEST(NetProcessTest, AGuestPullsItsClockIntoStepWithAHost40MsAhead)
{
    TcpListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    DriverProcess driver(MakeRunFolder("guest"), {"guest", std::to_string(port)});
    TcpPeer host;
    ASSERT_TRUE(host.Accept(listener, DriverStartMs)) << driver.Output();
    const Clock::time_point accepted = Clock::now();
    ASSERT_TRUE(driver.WaitLine("online", 5000)) << driver.Output();

    // The host's clock stands 4 frames ahead of the guest's. The guest
    // starts its clock after it connected, but on a loaded machine this
    // process may return from its accept after that, so the guest's clock
    // is read from its own first batches too, before the host sends any:
    // a batch of frame F that arrived at A says the guest's clock started
    // no later than A - 10 F ms (with no batches from the host it sends one
    // every 51 frames, so three take about a second). The earlier of the two
    // starts is taken.
    constexpr size_t GuestStartBatches = 3;
    ASSERT_TRUE(WaitFor(
        [&] {
            host.Pump();
            return host.Batches().size() >= GuestStartBatches;
        },
        5000))
        << driver.Output();
    Clock::time_point guestStart = accepted;
    for (const test_peer::ReceivedBatch& batch : host.Batches()) {
        guestStart = std::min(guestStart, batch.arrived - std::chrono::milliseconds(10 * batch.frame));
    }
    const Clock::time_point origin = guestStart - std::chrono::milliseconds(40);
    const auto hostFrame = [&](Clock::time_point at) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - origin).count() / 10);
    };

    // The host sends a batch every 20 ms (as a host whose flushes are
    // forced), echoing the delay it measured for the guest, so the guest's
    // sync cycles of 24 batches take half a second rather than the 12 s of
    // a host flushing every 51 frames. Each of the guest's batches is
    // measured as it comes: settled is within 3 frames (the 30 ms the
    // in-process test on the fake network allows), for three batches in a
    // row.
    constexpr long Bound = 3;
    std::vector<long> offsets;  // host frame at arrival minus the batch's frame
    size_t seen = host.Batches().size();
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
    // It started out of step (the guest's clock began after it connected)
    // and its own corrections say so: it moved its clock on towards the
    // host's. Which of its two ways closes how much of the gap depends on
    // when its clock started against the host's batches and on the
    // machine's load: the early samples' steps ("TCP ER") took 10 to 40 ms
    // on an idle machine, and on loaded cores the guest has settled with
    // four 1 ms steps of the rate trim ("TCP AV") and no early step. So the
    // test holds the sum of both to more than nothing, not to a share of
    // the 40 ms. (Whether its first batches show the gap depends on when
    // they leave against the host's first five, so they are not looked at.)
    const std::string log = driver.Log();
    long corrected = 0;
    for (const char* line : {"TCP ER : InitTime -= ", "TCP AV : InitTime -= "}) {
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            corrected += std::strtol(log.c_str() + at + std::strlen(line), nullptr, 10);
        }
    }
    EXPECT_GT(corrected, 0) << log;
    ExpectCleanExit(driver);
}

}  // namespace
