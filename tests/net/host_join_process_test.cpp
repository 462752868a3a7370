// The join handshake against the built program started to host on the local
// network (kzv /host=Test /pass=secret /dedicated=invisible /usemaster=no /port=P
// /log=host.log /ndebug=yes) in a run folder of the default data. The
// guests are this test's own clients on 127.0.0.1, speaking the handshake's
// messages (net/join_messages.h) over TCP and UDP: one goes the whole way
// to the admitted message, one waits in the queue, one gives a wrong
// password and one has a banned user name. One host serves them all, in an
// order that keeps each one's answer what it must be. A second program
// started to host on the same port stays offline.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/checksum.h"
#include "net/ban_list.h"
#include "net/car_data_checks.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/net/test_peer.h"
#include "world/track_sites.h"

namespace {

// The most a loaded host's frame may have worked before it sends.
constexpr long HostFrameWorkMs = 100;
// A connecting record still handshaking is closed this long after its
// last message (the host's game clock).
constexpr int HandshakingTimeOutMs = 6000;

using child_process::ChildProcess;
using child_process::Clock;
using child_process::InRunFolder;
using child_process::ReadWholeFile;
using test_peer::TcpPeer;
using test_peer::UdpPeer;
using test_peer::WaitFor;

constexpr const char *JoinHostName = "Test";
constexpr const char *JoinHostPassword = "secret";
constexpr const char *JoinHostLog = "host.log";
// "Max Conns " of the run folder: connections including the host.
constexpr int JoinHostConnections = 4;
// Each answer of the host's comes within a few of its passes.
constexpr int JoinReplyMs = 5000;

const std::vector<uint8_t> UdpHello(GameCodeText, GameCodeText + 4);

// A zero-ended text of at most `size` bytes in a message.
std::string TextAt(const std::vector<uint8_t> &message, size_t at, size_t size)
{
    if (message.size() < at + size) {
        return "";
    }
    const char *text = reinterpret_cast<const char *>(message.data() + at);
    return std::string(text, strnlen(text, size));
}

// A guest before it is a connection: its TCP link to the host, on which the
// host's messages are told apart by their size, and its UDP socket.
class HandshakeGuest {
public:
    TcpPeer tcp;
    UdpPeer udp;

    bool SendShort(int step)
    {
        uint8_t message[ShortHandshakeSize];
        return tcp.SendFrame(message, BuildShortHandshake(message, step));
    }
    bool SendConnect(int step, uint32_t argument)
    {
        uint8_t message[ConnectHandshakeSize];
        return tcp.SendFrame(message, BuildConnectHandshake(message, step, argument, 0, 0, 0));
    }
    bool SendHostAuth(const char *userName)
    {
        uint8_t message[HostAuthHandshakeSize];
        return tcp.SendFrame(message, BuildHostAuthHandshake(message, userName, 0, 0));
    }
    bool Send(const uint8_t *bytes, int n) { return tcp.SendFrame(bytes, n); }

    // The host's next message; empty when none came in time.
    std::vector<uint8_t> Next()
    {
        if (!tcp.WaitFrames(static_cast<int>(seen_) + 1, JoinReplyMs)) {
            return {};
        }
        return tcp.Frames()[seen_++];
    }
    // When the last message Next returned came.
    Clock::time_point LastArrived() const { return tcp.Arrived(seen_ - 1); }

    // Send Track with answer 0 brings the password request; Send Track with
    // the answer for `password` to its challenge brings the host's verdict,
    // returned. *challenge: the request's word.
    std::vector<uint8_t> AnswerChallenge(const char *password, uint32_t *challenge)
    {
        if (!SendConnect(StepSendTrack, 0)) {
            return {};
        }
        const std::vector<uint8_t> request = Next();
        if (request.size() != PasswordRequestSize) {
            ADD_FAILURE() << "password request of " << request.size() << " bytes";
            return {};
        }
        *challenge = ReadLe32(request.data());
        if (!SendConnect(StepSendTrack, CrcAddString(*challenge, password))) {
            return {};
        }
        return Next();
    }

private:
    size_t seen_ = 0;
};

// kzv started to host on the local network, without a display.
std::vector<std::string> HostArguments(uint16_t port)
{
    return {"kzv",
            std::string("/host=") + JoinHostName,
            std::string("/pass=") + JoinHostPassword,
            "/dedicated=invisible",
            "/usemaster=no",
            "/port=" + std::to_string(port),
            std::string("/log=") + JoinHostLog,
            "/ndebug=yes"};
}

std::string Rejection(const std::vector<uint8_t> &message)
{
    if (message.size() != RejectionSize) {
        return "(" + std::to_string(message.size()) + " bytes)";
    }
    char text[RejectionSize + 1];
    ParseRejection(message.data(), text);
    return text;
}

TEST(HostJoinProcessTest, TheProgramStartedToHostAdmitsAGuestQueuesTheNextAndRefusesAWrongPasswordAndABannedName)
{
    const std::filesystem::path folder = child_process::MakeRunFolder(
        "host", "Max Conns " + std::to_string(JoinHostConnections) + "\n");  // the visibility left at its default
    {
        InRunFolder in(folder);
        AddBan("Driver", 1);
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "data" / "misc" / "bans.ban"));
    // The host listens from its start on, and admits guests once its lobby
    // has the track ("Track loaded"); before that a Connect gets "Host is
    // loading track".
    const child_process::StartedHost started = child_process::StartHost(HostArguments, folder, JoinHostLog);
    ASSERT_TRUE(started.process) << started.failure;
    ChildProcess &host = *started.process;
    const uint16_t port = started.port;
    const auto hostLog = [&] { return ReadWholeFile(folder / JoinHostLog); };

    // A second program started to host on the same port opens nothing but
    // the networking code's failure text, and stays offline; the first host
    // then serves every guest below. (Started later, the second program's
    // start outlasted the queue's time-out of the first host's admitted
    // guest on a loaded machine, and the queue moved on.)
    const std::filesystem::path otherFolder = child_process::MakeRunFolder("other", "");
    {
        ChildProcess other(build_paths::Program(), HostArguments(port), otherFolder, "host.out", "host.err");
        const auto otherLog = [&] { return ReadWholeFile(otherFolder / JoinHostLog); };
        EXPECT_TRUE(WaitFor([&] { return otherLog().find("bind failed") != std::string::npos; },
                            child_process::ProgramStartMs))
            << other.Errors() << otherLog();
        child_process::ExpectCleanExit(other, otherFolder / JoinHostLog);
        EXPECT_EQ(otherLog().find("Race setup"), std::string::npos) << otherLog();
    }

    // B comes first. Its Send Name keeps its record until it goes on, after
    // A's Connect.
    HandshakeGuest b;
    ASSERT_TRUE(b.tcp.Connect(port));
    ASSERT_TRUE(b.SendShort(StepSendName));
    ASSERT_EQ(b.Next().size(), static_cast<size_t>(HostNameReplySize)) << hostLog();

    // A: the host's name and counts (B, without its track yet, is not
    // counted; a dedicated host does not count itself), its track code and
    // cars, the password challenge with bit 0 set, the track for the right
    // answer, and at once the OK to go on.
    HandshakeGuest a;
    ASSERT_TRUE(a.tcp.Connect(port));
    ASSERT_TRUE(a.SendShort(StepSendName));
    const std::vector<uint8_t> name = a.Next();
    ASSERT_EQ(name.size(), static_cast<size_t>(HostNameReplySize)) << hostLog();
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(name[1], JoinHostConnections - 1);
    EXPECT_NE(ReadLe16(&name[2]) & 8, 0) << "a game password is set";
    EXPECT_EQ(TextAt(name, 4, HandshakeNameSize), JoinHostName);

    ASSERT_TRUE(a.SendShort(StepSendPing));
    const std::vector<uint8_t> ping = a.Next();
    ASSERT_EQ(ping.size(), static_cast<size_t>(HostPingReplySize)) << hostLog();
    EXPECT_EQ(ping[4], 'Z');
    EXPECT_EQ(ping[5], 28);
    EXPECT_EQ(ping[6], 0) << "no admin slots";
    EXPECT_EQ(ReadLe32(&ping[8]), AllCarsMask);

    uint32_t challenge = 0;
    const std::vector<uint8_t> track = a.AnswerChallenge(JoinHostPassword, &challenge);
    EXPECT_EQ(challenge & 1, 1u);
    TrackMessage parsed{};
    ASSERT_TRUE(ParseTrackMessage(track.data(), static_cast<int>(track.size()), &parsed))
        << track.size() << " bytes, " << Rejection(track) << "\n"
        << hostLog();
    EXPECT_EQ(track.size(), static_cast<size_t>(TrackMessageSize));
    EXPECT_EQ(parsed.flags, 0) << "no players in the race";
    EXPECT_STREQ(parsed.trackName, SiteTable[DefaultTrackSite].name);

    ASSERT_TRUE(a.SendConnect(StepConnect, 0));
    ASSERT_EQ(a.Next(), (std::vector<uint8_t>{0, 0})) << hostLog();

    // B, with its track, asks to connect while A has not sent its hello:
    // queue position 1, kept as it asks again.
    uint32_t bChallenge = 0;
    ASSERT_EQ(b.AnswerChallenge(JoinHostPassword, &bChallenge).size(), static_cast<size_t>(TrackMessageSize));
    for (int ask = 0; ask < 2; ++ask) {
        ASSERT_TRUE(b.SendConnect(StepConnect, 0));
        EXPECT_EQ(b.Next(), (std::vector<uint8_t>{0, 1})) << ask;
    }

    // A's hello from its TCP peer's address: the scrutineering message with
    // the cars and a seed, and the hello back.
    ASSERT_TRUE(a.udp.SendTo(port, UdpHello.data(), static_cast<int>(UdpHello.size())));
    const std::vector<uint8_t> scrutineering = a.Next();
    ASSERT_EQ(scrutineering.size(), static_cast<size_t>(ScrutineeringSize)) << hostLog();
    EXPECT_EQ(ReadLe32(&scrutineering[0]), AllCarsMask);
    EXPECT_EQ(a.udp.Receive(JoinReplyMs), UdpHello);

    // A's car-data checksums with that seed, over the same data: admitted.
    uint32_t sums[4] = {};
    {
        InRunFolder in(folder);
        CarDataChecksumSeed = ReadLe32(&scrutineering[12]);
        ComputeCarDataChecksums(sums);
    }
    uint8_t checksums[CarDataChecksumsSize];
    ASSERT_TRUE(a.Send(checksums, BuildCarDataChecksums(checksums, sums)));
    const std::vector<uint8_t> admitted = a.Next();
    ASSERT_EQ(admitted.size(), static_cast<size_t>(AdmittedMessageSize)) << Rejection(admitted) << "\n" << hostLog();
    EXPECT_EQ(TextAt(admitted, 0, HandshakeNameSize), JoinHostName);
    EXPECT_EQ(admitted[32], 0) << "no guest before A";
    EXPECT_EQ(TextAt(admitted, 36, HandshakeNameSize), SiteTable[DefaultTrackSite].name);
    EXPECT_EQ(a.udp.Receive(JoinReplyMs), UdpHello);

    // B still waits while A joins.
    ASSERT_TRUE(b.SendConnect(StepConnect, 0));
    EXPECT_EQ(b.Next(), (std::vector<uint8_t>{0, 1}));

    // C answers the challenge with a wrong password: refused, and its link
    // closed 2000 to 3000 ms after the refusal. D, meanwhile, asks for the
    // master's check of a name the ban file holds in another case.
    HandshakeGuest c;
    ASSERT_TRUE(c.tcp.Connect(port));
    uint32_t cChallenge = 0;
    EXPECT_EQ(Rejection(c.AnswerChallenge("wrong", &cChallenge)), "Wrong password");
    const Clock::time_point refused = c.LastArrived();

    HandshakeGuest d;
    ASSERT_TRUE(d.tcp.Connect(port));
    ASSERT_TRUE(d.SendHostAuth("DRIVER"));
    EXPECT_EQ(Rejection(d.Next()), "Host refused connection");

    // The host times the 2000 ms from its frame's game clock, taken before
    // the frame's work sent the refusal; seen from here, after the refusal
    // arrived, a loaded host's close can come up to a frame's work sooner.
    // The frame that finds the 2000 ms past can come a second late on a
    // loaded machine (3041 ms seen): the close must come before the 6000 ms
    // of a record still handshaking, so the refusal's time-out closed it.
    ASSERT_TRUE(c.tcp.WaitClosed(HandshakingTimeOutMs));
    const long closedAfter = child_process::MsSince(refused);
    EXPECT_GE(closedAfter, 2000 - HostFrameWorkMs);
    EXPECT_LT(closedAfter, HandshakingTimeOutMs);

    const std::string log = hostLog();
    for (const char *line : {"Connect :", "Send Track :", "Sent OK to new guest", "Sent scrutineering packet",
                             "Told guests about new guest", "Sent guest list to new guest"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    EXPECT_TRUE(b.tcp.Open());
    child_process::ExpectCleanExit(host, folder / JoinHostLog);
}

}  // namespace
