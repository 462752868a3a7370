// InSim against the built program in a process of its own, through this
// test's clients on 127.0.0.1 (tests/insim/insim_client.h), once for the
// program with its window on the test's X display and once for the
// invisible dedicated host: the init answered by TCP and by UDP (at the
// sender's port or at its UDPPort), pings, close requests; eight guests at
// once, each answered, with a ninth refused by TCP and dropped by UDP; and
// malformed input refused with its message line in the log while the other
// guests keep being served; the dedicated host's IS_STA names its loaded
// track before any race. Each run ends cleanly on SIGTERM.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"

namespace {

using insim_client::Any;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using insim_client::Via;
using insim_process::InSimProgram;
using insim_process::ProgramKind;
using insim_process::ReplyMs;

// The program's version text in IS_VER's 8-byte field.
const Bytes InSimVersionField = {'0', '.', '5', 'Z', '2', '8', 0, 0};

insim_client::Init InitNamed(const std::string &name, uint8_t reqI, uint16_t udpPort = 0)
{
    insim_client::Init init;
    init.name = name;
    init.reqI = reqI;
    init.udpPort = udpPort;
    return init;
}

// A guest's init sent and the program's log line for it waited for; with a
// ReqI, its IS_VER too (returned in *reply).
void AdmitGuest(InSimProgram &program, InSimClient &guest, const insim_client::Init &init,
                const std::string &logLine, Received *reply = nullptr)
{
    const int before = program.CountLine(logLine);
    ASSERT_TRUE(guest.Send(insim_client::BuildInit(init))) << init.name;
    if (init.reqI != 0) {
        Received version;
        ASSERT_TRUE(guest.Wait(insim_client::IsVer, Any, init.reqI, ReplyMs, &version))
            << init.name << "\n" << guest.Describe() << program.Report();
        if (reply) {
            *reply = version;
        }
    }
    EXPECT_TRUE(program.WaitLine(logLine, before, ReplyMs)) << logLine << "\n" << program.Report();
}

// TINY_CLOSE: the program closes the guest (and its TCP connection) and
// prints its name.
void CloseGuest(InSimProgram &program, InSimClient &guest, const std::string &name)
{
    const std::string line = "InSimClose : " + name;
    const int before = program.CountLine(line);
    ASSERT_TRUE(guest.Send(insim_client::BuildTiny(0, insim_client::TinyClose))) << name;
    EXPECT_TRUE(program.WaitLine(line, before, ReplyMs)) << line << "\n" << program.Report();
}

// A TCP guest's connection goes with it.
void CloseTcpGuest(InSimProgram &program, InSimClient &guest, const std::string &name)
{
    CloseGuest(program, guest, name);
    EXPECT_TRUE(guest.WaitTcpClosed(ReplyMs)) << name << "\n" << guest.Describe();
}

// The exact four bytes of the answer to TINY_PING, and the way it came.
void ExpectPingAnswered(InSimProgram &program, InSimClient &guest, uint8_t reqI, Via via, uint16_t port,
                        const std::string &name)
{
    ASSERT_TRUE(guest.SendPing(reqI)) << name;
    Received reply;
    ASSERT_TRUE(guest.Wait(insim_client::IsTiny, insim_client::TinyReply, reqI, ReplyMs, &reply))
        << name << "\n" << guest.Describe() << program.Report();
    EXPECT_EQ(reply.bytes, (Bytes{4, 3, reqI, 4})) << name;
    EXPECT_EQ(reply.via, via) << name;
    EXPECT_EQ(reply.port, port) << name;
}

void ExpectNothingElse(const InSimClient &guest, const std::string &name)
{
    EXPECT_TRUE(guest.Untaken().empty()) << name << " received more:\n" << guest.Describe();
}

void AnswersInitsPingsAndCloseRequests(InSimProgram &program)
{
    const uint16_t port = program.Port();

    // By TCP, ReqI 7: the 20-byte IS_VER {20, 2, 7, 0, "0.5Z28", product, 4}.
    InSimClient alpha;
    ASSERT_TRUE(alpha.ConnectTcp(port, ReplyMs));
    Received reply;
    AdmitGuest(program, alpha, InitNamed("Alpha", 7), "InSim - TCP : Alpha", &reply);
    ASSERT_EQ(reply.bytes.size(), 20u);
    EXPECT_EQ(reply.via, Via::Tcp);
    EXPECT_EQ((Bytes{reply.bytes[0], reply.bytes[1], reply.bytes[2], reply.bytes[3]}), (Bytes{20, 2, 7, 0}));
    insim_client::Version version;
    ASSERT_TRUE(insim_client::ParseVersion(reply.bytes, &version));
    EXPECT_EQ(version.versionField, InSimVersionField);
    EXPECT_GE(version.product.size(), 1u);
    EXPECT_LE(version.product.size(), 5u);
    for (size_t i = version.product.size(); i < version.productField.size(); ++i) {
        EXPECT_EQ(version.productField[i], 0) << "the product text is zero-padded";
    }
    EXPECT_EQ(version.inSimVersion, insim_client::InSimVersion);

    // By UDP: the reply goes to the sender's port.
    InSimClient bravo;
    ASSERT_TRUE(bravo.OpenUdp(port));
    AdmitGuest(program, bravo, InitNamed("Bravo", 8), "InSim - UDP : Bravo", &reply);
    EXPECT_EQ(reply.via, Via::Udp);
    EXPECT_EQ(reply.port, bravo.UdpPort());
    EXPECT_EQ(reply.bytes[2], 8);

    // By UDP with a UDPPort: the replies go there.
    InSimClient charlie;
    ASSERT_TRUE(charlie.OpenUdp(port));
    ASSERT_TRUE(charlie.OpenReplyUdp());
    const uint16_t charliePort = charlie.ReplyUdpPort();
    AdmitGuest(program, charlie, InitNamed("Charlie", 9, charliePort),
               "InSim - UDP : Charlie (port " + std::to_string(charliePort) + ")", &reply);
    EXPECT_EQ(reply.via, Via::Udp);
    EXPECT_EQ(reply.port, charliePort);

    // By TCP with a UDPPort: replies still come by TCP (only interval
    // reports go by UDP).
    InSimClient delta;
    ASSERT_TRUE(delta.ConnectTcp(port, ReplyMs));
    ASSERT_TRUE(delta.OpenReplyUdp());
    const uint16_t deltaPort = delta.ReplyUdpPort();
    AdmitGuest(program, delta, InitNamed("Delta", 10, deltaPort),
               "InSim - TCP : Delta (UDP port " + std::to_string(deltaPort) + ")", &reply);
    EXPECT_EQ(reply.via, Via::Tcp);

    // TINY_PING with ReqI 9 is answered {4, 3, 9, 4}, each the way its
    // guest asked.
    ExpectPingAnswered(program, alpha, 9, Via::Tcp, 0, "Alpha");
    ExpectPingAnswered(program, bravo, 9, Via::Udp, bravo.UdpPort(), "Bravo");
    ExpectPingAnswered(program, charlie, 9, Via::Udp, charliePort, "Charlie");
    ExpectPingAnswered(program, delta, 9, Via::Tcp, 0, "Delta");

    // TINY_CLOSE frees the slot: Bravo's next packet lands in a free slot
    // and is refused there as one before an init packet. Charlie's ping,
    // sent after it to the same socket, is answered after it was handled.
    CloseTcpGuest(program, alpha, "Alpha");
    CloseGuest(program, bravo, "Bravo");
    const std::string early = "InSim : packet received before ISI packet";
    const int earlyBefore = program.CountLine(early);
    ASSERT_TRUE(bravo.SendPing(11));
    ExpectPingAnswered(program, charlie, 12, Via::Udp, charliePort, "Charlie");
    EXPECT_TRUE(program.WaitLine(early, earlyBefore, ReplyMs)) << program.Report();
    bravo.Pump();
    for (InSimClient *guest : {&alpha, &bravo, &charlie, &delta}) {
        ExpectNothingElse(*guest, "a guest of the first part");
    }
    CloseGuest(program, charlie, "Charlie");
    CloseTcpGuest(program, delta, "Delta");
}

void ServesEightGuestsAndRefusesANinth(InSimProgram &program)
{
    const uint16_t port = program.Port();
    constexpr int PerTransport = 4;
    std::array<InSimClient, 2 * PerTransport> guests;
    std::array<std::string, 2 * PerTransport> names;
    // Guests 0..3 by TCP, 4..7 by UDP; the inits go out before any answer
    // is waited for.
    for (int i = 0; i < 2 * PerTransport; ++i) {
        const bool tcp = i < PerTransport;
        names[i] = (tcp ? "Tcp" : "Udp") + std::to_string(i % PerTransport + 1);
        ASSERT_TRUE(tcp ? guests[i].ConnectTcp(port, ReplyMs) : guests[i].OpenUdp(port)) << names[i];
    }
    std::array<int, 2 * PerTransport> lineCounts;
    const auto logLine = [&](int i) { return (i < PerTransport ? "InSim - TCP : " : "InSim - UDP : ") + names[i]; };
    for (int order = 0; order < 2 * PerTransport; ++order) {
        const int i = order % 2 == 0 ? order / 2 : PerTransport + order / 2;
        lineCounts[i] = program.CountLine(logLine(i));
        ASSERT_TRUE(guests[i].Send(insim_client::BuildInit(InitNamed(names[i], static_cast<uint8_t>(20 + i)))));
    }
    for (int i = 0; i < 2 * PerTransport; ++i) {
        Received reply;
        ASSERT_TRUE(guests[i].Wait(insim_client::IsVer, Any, 20 + i, ReplyMs, &reply))
            << names[i] << "\n" << guests[i].Describe() << program.Report();
        EXPECT_EQ(reply.via, i < PerTransport ? Via::Tcp : Via::Udp) << names[i];
        EXPECT_TRUE(program.WaitLine(logLine(i), lineCounts[i], ReplyMs)) << logLine(i) << "\n" << program.Report();
    }

    // Interleaved round trips, each guest with ReqIs of its own: all eight
    // pings of a round go out before the first answer is read.
    uint8_t nextReqI = 40;
    const auto pingRound = [&] {
        const uint8_t first = nextReqI;
        for (int i = 0; i < 2 * PerTransport; ++i) {
            ASSERT_TRUE(guests[i].SendPing(static_cast<uint8_t>(first + i))) << names[i];
        }
        for (int i = 7; i >= 0; --i) {
            EXPECT_TRUE(guests[i].WaitPingReply(static_cast<uint8_t>(first + i), ReplyMs))
                << names[i] << "\n" << guests[i].Describe() << program.Report();
        }
        nextReqI = static_cast<uint8_t>(first + 2 * PerTransport);
    };
    for (int round = 0; round < 3; ++round) {
        pingRound();
    }

    // A ninth TCP connection is accepted and closed at once.
    const std::string noSlot = "InSim - TCP : no slots available";
    const int noSlotBefore = program.CountLine(noSlot);
    InSimClient ninthTcp;
    ASSERT_TRUE(ninthTcp.ConnectTcp(port, ReplyMs));
    EXPECT_TRUE(ninthTcp.WaitTcpClosed(ReplyMs)) << ninthTcp.Describe() << program.Report();
    EXPECT_TRUE(program.WaitLine(noSlot, noSlotBefore, ReplyMs)) << program.Report();

    // A ninth UDP sender's init is dropped: nothing answers it, and Udp1's
    // ping, sent after it to the same socket, is answered after it was
    // handled.
    InSimClient ninthUdp;
    ASSERT_TRUE(ninthUdp.OpenUdp(port));
    ASSERT_TRUE(ninthUdp.Send(insim_client::BuildInit(InitNamed("Udp9", 99))));
    EXPECT_TRUE(guests[PerTransport].Ping(98, ReplyMs)) << program.Report();
    ninthUdp.Pump();
    EXPECT_TRUE(ninthUdp.Log().empty()) << ninthUdp.Describe();
    EXPECT_EQ(program.CountLine("InSim - UDP : Udp9"), 0) << program.Report();

    // None of the eight was disturbed, and none got another's packets.
    pingRound();
    for (int i = 0; i < 2 * PerTransport; ++i) {
        ExpectNothingElse(guests[i], names[i]);
    }

    // TINY_CLOSE gives each transport a slot again: a new TCP guest and the
    // ninth UDP sender are admitted.
    CloseTcpGuest(program, guests[PerTransport - 1], names[PerTransport - 1]);
    InSimClient fifthTcp;
    ASSERT_TRUE(fifthTcp.ConnectTcp(port, ReplyMs));
    AdmitGuest(program, fifthTcp, InitNamed("Tcp5", 97), "InSim - TCP : Tcp5");
    CloseGuest(program, guests[2 * PerTransport - 1], names[2 * PerTransport - 1]);
    AdmitGuest(program, ninthUdp, InitNamed("Udp9", 96), "InSim - UDP : Udp9");
    for (int i = 0; i < 2 * PerTransport; ++i) {
        if (i == PerTransport - 1 || i == 2 * PerTransport - 1) {
            continue;
        }
        EXPECT_TRUE(guests[i].Ping(static_cast<uint8_t>(100 + i), ReplyMs)) << names[i] << program.Report();
        if (i < PerTransport) {
            CloseTcpGuest(program, guests[i], names[i]);
        } else {
            CloseGuest(program, guests[i], names[i]);
        }
    }
    CloseTcpGuest(program, fifthTcp, "Tcp5");
    CloseGuest(program, ninthUdp, "Udp9");
}

// One malformed packet from a guest that stays connected: its line in the
// log, and the guest still answered after it.
struct KeptGuestCase {
    const char *what;
    Bytes bytes;
    std::string line;  // "%s" stands for the guest's name
};

void RefusesMalformedInputWithoutHarm(InSimProgram &program)
{
    const uint16_t port = program.Port();
    // Two guests that are served all along, and the two that send the
    // malformed packets.
    InSimClient keptTcp;
    InSimClient keptUdp;
    InSimClient badTcp;
    InSimClient badUdp;
    ASSERT_TRUE(keptTcp.ConnectTcp(port, ReplyMs));
    ASSERT_TRUE(badTcp.ConnectTcp(port, ReplyMs));
    ASSERT_TRUE(keptUdp.OpenUdp(port));
    ASSERT_TRUE(badUdp.OpenUdp(port));
    AdmitGuest(program, keptTcp, InitNamed("KeptTcp", 1), "InSim - TCP : KeptTcp");
    AdmitGuest(program, keptUdp, InitNamed("KeptUdp", 2), "InSim - UDP : KeptUdp");
    AdmitGuest(program, badTcp, InitNamed("BadTcp", 3), "InSim - TCP : BadTcp");
    AdmitGuest(program, badUdp, InitNamed("BadUdp", 4), "InSim - UDP : BadUdp");

    uint8_t reqI = 10;
    const auto othersServed = [&] {
        EXPECT_TRUE(keptTcp.Ping(reqI, ReplyMs)) << keptTcp.Describe() << program.Report();
        EXPECT_TRUE(keptUdp.Ping(reqI, ReplyMs)) << keptUdp.Describe() << program.Report();
        ++reqI;
    };
    const auto expectRefused = [&](InSimClient &guest, const std::string &name, const KeptGuestCase &refusal) {
        SCOPED_TRACE(refusal.what);
        std::string line = refusal.line;
        const size_t at = line.find("%s");
        if (at != std::string::npos) {
            line.replace(at, 2, name);
        }
        const int before = program.CountLine(line);
        ASSERT_TRUE(guest.Send(refusal.bytes));
        // The guest's next ping is handled after the refused packet.
        EXPECT_TRUE(guest.Ping(reqI, ReplyMs)) << guest.Describe() << program.Report();
        EXPECT_TRUE(program.WaitLine(line, before, ReplyMs)) << line << "\n" << program.Report();
        othersServed();
    };

    // TCP: each packet is cut by its size byte and refused.
    const std::vector<KeptGuestCase> tcpCases = {
        {"a size that is not a multiple of 4", {6, 3, 1, 3, 0, 0}, "InSim : received a packet with invalid size"},
        {"an unknown type", {4, 50, 1, 0}, "InSim : unknown packet (4 bytes) - %s"},
        {"a known type of the wrong size", {8, 3, 1, 3, 0, 0, 0, 0}, "IS_TINY - wrong size"},
        {"a reply request without ReqI", {4, 3, 0, 3}, "InSim : TINY_PING with no ReqI - %s"},
    };
    for (const KeptGuestCase &refusal : tcpCases) {
        expectRefused(badTcp, "BadTcp", refusal);
    }
    // UDP: the datagram is the packet.
    Bytes oversized(300, 0);
    oversized[0] = 300 & 0xff;  // 44: the size of an init packet
    oversized[1] = insim_client::IsInit;
    const std::vector<KeptGuestCase> udpCases = {
        {"a size byte that differs from the length", {4, 3, 1, 3, 0, 0, 0, 0},
         "InSim : first byte in packet does not match size"},
        {"a 300-byte datagram", oversized, "InSim : received a packet with invalid size"},
        {"an unknown type by UDP", {4, 50, 1, 0}, "InSim : unknown packet (4 bytes) - %s"},
    };
    for (const KeptGuestCase &refusal : udpCases) {
        expectRefused(badUdp, "BadUdp", refusal);
    }
    ExpectNothingElse(badTcp, "BadTcp");
    ExpectNothingElse(badUdp, "BadUdp");

    {
        SCOPED_TRACE("a packet before the init packet");
        const std::string line = "InSim : packet received before ISI packet";
        const int before = program.CountLine(line);
        InSimClient early;
        ASSERT_TRUE(early.ConnectTcp(port, ReplyMs));
        ASSERT_TRUE(early.SendPing(5));
        EXPECT_TRUE(early.WaitTcpClosed(ReplyMs)) << early.Describe() << program.Report();
        EXPECT_TRUE(program.WaitLine(line, before, ReplyMs)) << program.Report();
        EXPECT_TRUE(early.Log().empty()) << early.Describe();
        othersServed();
    }
    // Admitted TCP guests whose stream goes wrong are closed.
    struct ClosedGuestCase {
        const char *what;
        const char *name;
        Bytes bytes;
        bool clientCloses;  // the client closes its end after the bytes
        std::string line;
    };
    const std::vector<ClosedGuestCase> closedCases = {
        {"a TCP size byte of 0", "ZeroSize", {0, 3, 1, 3}, false, "InSim read error : ZeroSize"},
        {"a TCP packet cut off by the client's close", "CutShort", {4, 3, 7}, true, "InSim guest closed : CutShort"},
    };
    uint8_t initReqI = 5;
    for (const ClosedGuestCase &closed : closedCases) {
        SCOPED_TRACE(closed.what);
        InSimClient guest;
        ASSERT_TRUE(guest.ConnectTcp(port, ReplyMs));
        AdmitGuest(program, guest, InitNamed(closed.name, initReqI++), std::string("InSim - TCP : ") + closed.name);
        const int before = program.CountLine(closed.line);
        ASSERT_TRUE(guest.SendTcp(closed.bytes));
        if (closed.clientCloses) {
            guest.CloseTcp();
        } else {
            EXPECT_TRUE(guest.WaitTcpClosed(ReplyMs)) << guest.Describe() << program.Report();
        }
        EXPECT_TRUE(program.WaitLine(closed.line, before, ReplyMs)) << program.Report();
        ExpectNothingElse(guest, closed.name);
        othersServed();
    }

    ExpectNothingElse(keptTcp, "KeptTcp");
    ExpectNothingElse(keptUdp, "KeptUdp");
    CloseTcpGuest(program, keptTcp, "KeptTcp");
    CloseGuest(program, keptUdp, "KeptUdp");
    CloseTcpGuest(program, badTcp, "BadTcp");
    CloseGuest(program, badUdp, "BadUdp");
}

// A dedicated host waits for its first driver with the default track
// loaded: IS_STA names that track from the start, as the host's own
// query answer does, not the empty track of a race never started.
void NamesTheLoadedTrackBeforeAnyRace(InSimProgram &program)
{
    InSimClient guest;
    ASSERT_TRUE(guest.ConnectTcp(program.Port(), ReplyMs));
    AdmitGuest(program, guest, InitNamed("Track", 9), "InSim - TCP : Track");
    std::string code;
    uint8_t reqI = 0;
    const bool named = child_process::WaitFor(
        [&] {
            reqI = static_cast<uint8_t>(reqI % 200 + 1);
            Received state;
            if (!guest.Send(insim_client::BuildTiny(reqI, insim_client::TinySst)) ||
                !guest.Wait(insim_client::IsSta, Any, reqI, ReplyMs, &state) || state.bytes.size() != 28) {
                return true;
            }
            code.assign(state.bytes.begin() + 20, state.bytes.begin() + 26);
            code.resize(std::strlen(code.c_str()));
            return code == "KE1";
        },
        ReplyMs);
    EXPECT_TRUE(named && code == "KE1") << "IS_STA's track: \"" << code << "\"\n"
                                         << guest.Describe() << program.Report();
    CloseTcpGuest(program, guest, "Track");
}

void RunClientSuites(ProgramKind kind, const std::string &folder)
{
    InSimProgram program(kind, folder);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();
    if (kind == ProgramKind::InvisibleHost) {
        SCOPED_TRACE("the track before any race");
        NamesTheLoadedTrackBeforeAnyRace(program);
    }
    {
        SCOPED_TRACE("inits, pings and close requests");
        AnswersInitsPingsAndCloseRequests(program);
    }
    {
        SCOPED_TRACE("eight guests at once");
        ServesEightGuestsAndRefusesANinth(program);
    }
    {
        SCOPED_TRACE("malformed input");
        RefusesMalformedInputWithoutHarm(program);
    }
    program.ExpectCleanExitOnSignal();
}

TEST(InSimProcessTest, TheProgramUnderTheTestDisplayServesItsClients)
{
    RunClientSuites(ProgramKind::UnderDisplay, "window");
}

TEST(InSimProcessTest, TheInvisibleDedicatedHostServesTheSameClients)
{
    RunClientSuites(ProgramKind::InvisibleHost, "host");
}

// The program with graphics but no window (the recording device), as the
// later process tests run their races.
TEST(InSimProcessTest, TheHeadlessProgramServesTheSameClients)
{
    RunClientSuites(ProgramKind::Headless, "headless");
}

}  // namespace
