// The master-server link between built programs and the tests' master
// stand-in (tests/net/master_stand_in.h), served on a thread of this test
// on 127.0.0.1; both programs find it through KZV_MASTER_SERVER. One host
// (kzv /host=Test /usemaster=yes /port=P /log=host.log /ndebug=yes, on the
// recording device) serves every step:
// - it registers (kind 2) and, once accepted with its user id, sends its
//   version ("HVP"), its host information ("HIP") and the join of its own
//   connection ("JOJ" with that id);
// - it answers the master's pending joiner with "JOK"; this test's own
//   guest showing that ticket in its Send Track is given the track, one
//   without it (and one showing a ticket already used) "Unauthorised
//   connection";
// - a guest program started with /join=Test asks the master for the host
//   by name, gets the host's address and a ticket, and joins the host with
//   it to its running session; the host reports the join ("JOJ") with the
//   guest's master user id, its driver's car taken into the race (typed
//   report 19; the driver joins by "/join" through the guest's InSim
//   port), and its leaving ("JOL") when the guest ends.
// The host has a driver of its own: once online its car is taken into the
// race (report 19 with the host's id) on the race setup screen, before any
// guest comes; the guest joins with that player and is not reported out of
// sync ("OOS"). (That the guest's players fold as the host's is checked in
// process: tests/net/join_state_players_test.cpp.) The host runs the
// default track without its autocross layout, which has one start
// position (the host driver's), so that the guest's driver has a place.
// Both programs end cleanly and neither logs an unexpected master packet
// or a lost master link.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net/join_messages.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/net/master_stand_in.h"
#include "tests/net/test_peer.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

using child_process::ChildDisplay;
using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;
using master_stand_in::MasterStandIn;
using master_stand_in::Received;
using test_peer::TcpPeer;

constexpr const char *MasterHostName = "Test";
constexpr const char *MasterHostLog = "host.log";
constexpr const char *MasterGuestLog = "guest.log";
constexpr uint32_t TicketUserId = 4102;
constexpr uint16_t Ticket[2] = {0x1357, 0x2468};
// A reply between the programs and the stand-in: a few frames, several
// times that in the sanitizer tree.
constexpr int ReplyMs = 10000 * (SanitizedBuild ? 4 : 1);
// From the guest's start to its session: its start-up, the master's
// answer and the connect screen's road, each within its own time-outs.
constexpr int GuestJoinMs = child_process::ProgramStartMs + 60000;

bool IsRegistration(const Received &packet, int kind)
{
    return packet.bytes.size() == master_stand_in::RegistrationSize && packet.bytes[0] == 'K' &&
           (packet.bytes[6] & 0x0f) == kind;
}

// A report {tag, 0, u32 user id, ...} for that user.
bool IsUserReport(const Received &packet, const char *tag, uint32_t userId)
{
    return packet.Tag() == tag && master_stand_in::ReadLe32(packet.bytes, 4) == userId;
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

// A guest of this test's own that goes straight to Send Track with a
// master user id and ticket words: the host's answer.
std::vector<uint8_t> SendTrackWithTicket(uint16_t port, uint32_t userId, uint16_t ticket0, uint16_t ticket1)
{
    TcpPeer guest;
    if (!guest.Connect(port)) {
        return {};
    }
    uint8_t message[ConnectHandshakeSize];
    const int n = BuildConnectHandshake(message, StepSendTrack, 0, userId, ticket0, ticket1);
    if (!guest.SendFrame(message, n) || !guest.WaitFrames(1, ReplyMs)) {
        return {};
    }
    return guest.Frames()[0];
}

TEST(MasterLinkProcessTest, AHostRegistersAnswersPendingJoinersAndAGuestJoinsItByName)
{
    master_stand_in::Settings settings;
    settings.users = {{TicketUserId, "Ticketed"}};
    MasterStandIn master(settings);
    ASSERT_NE(master.Start(), 0);
    const std::vector<std::string> environment = {"KZV_MASTER_SERVER=" + master.Address()};

    const std::filesystem::path hostFolder = child_process::MakeRunFolder("master_host", "Welcome Z 0\n");
    {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(hostFolder / "data" / "layout", error)) {
            if (entry.path().extension() == ".lyt") {
                std::filesystem::remove(entry.path(), error);
            }
        }
    }
    std::vector<std::string> hostEnvironment = environment;
    hostEnvironment.push_back("KZV_TEST_RECORDING_DEVICE=1");
    // A host whose port was taken registers nothing: it opens its sockets
    // before it asks the master.
    const child_process::StartedHost started = child_process::StartHost(
        [](uint16_t port) {
            return std::vector<std::string>{"kzv", std::string("/host=") + MasterHostName, "/usemaster=yes",
                                            "/port=" + std::to_string(port), std::string("/log=") + MasterHostLog,
                                            "/ndebug=yes"};
        },
        hostFolder, MasterHostLog, ChildDisplay::None, hostEnvironment);
    ASSERT_TRUE(started.process) << started.failure;
    ChildProcess &host = *started.process;
    const uint16_t port = started.port;
    const auto hostLog = [&] { return ReadWholeFile(hostFolder / MasterHostLog); };

    // The registration: kind 2 with the host's name, byte 64 of a host
    // that is not dedicated, the game port and the closing word; then,
    // accepted, the version and the host information.
    ASSERT_TRUE(master.WaitForPacket([](const Received &p) { return IsRegistration(p, 2); },
                                     child_process::ProgramStartMs))
        << host.Errors() << hostLog();
    ASSERT_TRUE(master.WaitForPacket([](const Received &p) { return p.Tag() == "HIP"; }, ReplyMs)) << hostLog();
    {
        const std::vector<Received> packets = master.Packets();
        const Received &registration = packets[0];
        ASSERT_TRUE(IsRegistration(registration, 2));
        EXPECT_EQ(registration.bytes[6], 0x82);
        EXPECT_EQ(master_stand_in::TextAt(registration.bytes, 8, 32), MasterHostName);
        EXPECT_EQ(registration.bytes[64], 25);
        EXPECT_EQ(master_stand_in::ReadLe16(registration.bytes, 72), port);
        EXPECT_EQ(master_stand_in::ReadLe16(registration.bytes, 74), 20023);
        ASSERT_GE(packets.size(), 3u);
        EXPECT_EQ(packets[1].Tag(), "HVP");
        EXPECT_EQ(packets[1].bytes.size(), 8u);
        // Sent again only when it changed (the track loaded meanwhile).
        const std::vector<Received> hip = master.PacketsTagged("HIP");
        for (size_t i = 0; i < hip.size(); ++i) {
            EXPECT_EQ(hip[i].bytes.size(), 20u);
            EXPECT_EQ(hip[i].connection, registration.connection);
            if (i > 0) {
                EXPECT_NE(hip[i].bytes, hip[i - 1].bytes) << i;
            }
        }
    }
    const int hostConnection = master.HostConnection(MasterHostName);
    ASSERT_NE(hostConnection, 0);
    // The 8-byte acceptance gave the host its own user id, which it
    // reports for its own connection.
    const uint32_t hostId = master.UserId(hostConnection);
    EXPECT_TRUE(master.WaitForPacket([&](const Received &p) { return IsUserReport(p, "JOJ", hostId); }, ReplyMs))
        << hostLog();
    // The host's own driver is in the race: its car is reported with the
    // host's id.
    const auto carReport = [](uint32_t userId) {
        return [userId](const Received &p) {
            return p.ReportType() == 19 && p.bytes.size() == 13 && master_stand_in::ReadLe32(p.bytes, 5) == userId;
        };
    };
    EXPECT_TRUE(master.WaitForPacket(carReport(hostId), ReplyMs)) << hostLog();

    // The master's pending joiner: stored ("JOK" result 0). Its ticket
    // admits one Send Track; a wrong ticket, or the same one again, does not.
    ASSERT_TRUE(master.SendPendingJoiner(hostConnection, "Ticketed", TicketUserId, Ticket[0], Ticket[1]));
    ASSERT_TRUE(master.WaitForPacket([](const Received &p) { return IsUserReport(p, "JOK", TicketUserId); },
                                     ReplyMs))
        << hostLog();
    const Received jok = master.PacketsTagged("JOK")[0];
    ASSERT_EQ(jok.bytes.size(), 12u);
    EXPECT_EQ(master_stand_in::ReadLe16(jok.bytes, 8), 0) << "stored";

    EXPECT_EQ(Rejection(SendTrackWithTicket(port, TicketUserId, Ticket[0], Ticket[1] ^ 1)), "Unauthorised connection");
    const std::vector<uint8_t> track = SendTrackWithTicket(port, TicketUserId, Ticket[0], Ticket[1]);
    TrackMessage parsed{};
    EXPECT_TRUE(ParseTrackMessage(track.data(), static_cast<int>(track.size()), &parsed))
        << track.size() << " bytes, " << Rejection(track) << "\n"
        << hostLog();
    EXPECT_EQ(Rejection(SendTrackWithTicket(port, TicketUserId, Ticket[0], Ticket[1])), "Unauthorised connection");

    // The guest program joins by the host's name through the master.
    const uint16_t insimPort = test_peer::FreePort();
    ASSERT_NE(insimPort, 0);
    const std::filesystem::path guestFolder = child_process::MakeRunFolder("master_guest", "Welcome Z 0\n");
    const bool onDisplay = TakeTestDisplay();
    std::vector<std::string> guestEnvironment = environment;
    if (!onDisplay) {
        guestEnvironment.push_back("KZV_TEST_RECORDING_DEVICE=1");
    }
    ChildProcess guest(build_paths::Program(),
                       {"kzv", std::string("/join=") + MasterHostName, "/player=Guest",
                        "/insim=" + std::to_string(insimPort), std::string("/log=") + MasterGuestLog},
                       guestFolder, "guest.out", "guest.err", onDisplay ? ChildDisplay::TestDisplay : ChildDisplay::None,
                       guestEnvironment);
    ASSERT_TRUE(guest.Started());
    const auto guestLog = [&] { return ReadWholeFile(guestFolder / MasterGuestLog); };
    const bool ready = WaitFor(
        [&] { return guestLog().find("Ready...") != std::string::npos || !guest.Running(); }, GuestJoinMs) &&
                       guestLog().find("Ready...") != std::string::npos;
    EXPECT_TRUE(ready) << "guest:\n" << guestLog() << guest.Errors() << "\nhost:\n" << hostLog();

    // What the master saw of it: the guest's join request by name, the
    // host's "JOK" storing the guest's pending entry, then, with the guest
    // admitted on its ticket, its "JOJ". (The program has no user name to
    // log in with yet: the stand-in gives the request an id of its own.)
    uint32_t guestId = 0;
    {
        const std::vector<Received> packets = master.Packets();
        const auto request = std::find_if(packets.begin(), packets.end(),
                                          [](const Received &p) { return IsRegistration(p, 1); });
        ASSERT_NE(request, packets.end());
        EXPECT_EQ(master_stand_in::TextAt(request->bytes, 8, 32), MasterHostName);
        const auto answer = std::find_if(request, packets.end(), [](const Received &p) {
            return p.Tag() == "JOK" && master_stand_in::ReadLe32(p.bytes, 4) != TicketUserId;
        });
        ASSERT_NE(answer, packets.end()) << hostLog();
        EXPECT_EQ(master_stand_in::ReadLe16(answer->bytes, 8), 0);
        guestId = master_stand_in::ReadLe32(answer->bytes, 4);
    }
    EXPECT_TRUE(master.WaitForPacket([&](const Received &p) { return IsUserReport(p, "JOJ", guestId); }, ReplyMs))
        << hostLog();

    // The guest's driver joins the race (typed through the guest's InSim
    // port): the host reports the car taken into the race (typed report
    // 19: the guest's id and the car index).
    insim_client::InSimClient insim;
    bool admitted = false;
    WaitFor(
        [&] {
            if (!insim.ConnectTcp(insimPort, 200)) {
                return false;
            }
            insim_client::Init init;
            init.reqI = 1;
            init.name = "Test";
            admitted = insim.SendTcp(insim_client::BuildInit(init)) &&
                       insim.Wait(insim_client::IsVer, insim_client::Any, 1, ReplyMs);
            return true;
        },
        ReplyMs);
    ASSERT_TRUE(admitted) << guestLog();
    ASSERT_TRUE(insim.Send(insim_client::BuildMst("/join")));
    EXPECT_TRUE(master.WaitForPacket(carReport(guestId), ReplyMs))
        << "guest:\n" << guestLog() << "\nhost:\n" << hostLog();

    // The guest ends: the host reports it gone.
    child_process::ExpectCleanExit(guest, guestFolder / MasterGuestLog);
    EXPECT_TRUE(master.WaitForPacket([&](const Received &p) { return IsUserReport(p, "JOL", guestId); }, ReplyMs))
        << hostLog();

    for (const char *bad : {"Unexpected master packet", "Lost connection to master server", "OOS"}) {
        EXPECT_EQ(hostLog().find(bad), std::string::npos) << bad << "\n" << hostLog();
        EXPECT_EQ(guestLog().find(bad), std::string::npos) << bad << "\n" << guestLog();
    }
    child_process::ExpectCleanExit(host, hostFolder / MasterHostLog);
}

}  // namespace
