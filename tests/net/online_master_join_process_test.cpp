// A join through the master server between built programs: the tests'
// master stand-in (tests/net/master_stand_in.h) serves on a thread of this
// test on 127.0.0.1, and both programs find it through KZV_MASTER_SERVER.
// The host is an invisible dedicated host that registers with it
// (kzv /host=Loop B /dedicated=invisible /usemaster=yes /port=P); a
// headless guest (user "bguest") joins it by name (/join=Loop B), adds a
// computer driver ("/ai" through its InSim port) and leaves ("/leave").
// The stand-in's record holds, in this order: the host's registration
// (kind 2, dedicated), its version ("HVP"), its host information ("HIP"),
// the guest's join ("JOJ" with the guest's master user id), the car of the
// guest's computer driver taken into the race (typed report 19 with that
// id) and the guest's leave ("JOL"). Both programs then end by "/exit"
// with exit code 0; neither reports a desync or a lost link.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/net/master_stand_in.h"
#include "tests/net/online_harness.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"

namespace {

using master_stand_in::MasterStandIn;
using online_harness::OnlineHarness;
using online_harness::OnlineRole;
using online_harness::OnlineSetup;
using session_program::SessionProgram;

constexpr const char *MasterJoinHostName = "Loop B";
constexpr const char *MasterJoinUser = "bguest";
constexpr int MasterJoinScale = SanitizedBuild ? 4 : 1;
// A reply between the programs and the stand-in, a relayed packet.
constexpr int MasterJoinReplyMs = 15000 * MasterJoinScale;
// From the guest's start to its session: its start-up, the master's
// answer and the connect screen's road.
constexpr int MasterJoinGuestMs = child_process::ProgramStartMs + 60000;
constexpr int MasterJoinCarReport = 19;

// One entry of the expected record: what it is and how it is known.
struct ExpectedReport {
    const char *what;
    std::function<bool(const master_stand_in::Received &)> match;
};

TEST(OnlineMasterJoinProcessTest, AGuestJoinsADedicatedHostByNameAddsAComputerDriverAndLeaves)
{
    MasterStandIn master;
    ASSERT_NE(master.Start(), 0);
    const std::vector<std::string> environment = {"KZV_MASTER_SERVER=" + master.Address()};

    OnlineHarness harness("master_join");
    SessionProgram &host = harness.Add({"host", OnlineRole::Host, "Host", "", 0, "", ""});
    const uint16_t port = session_program::UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(harness.Start(host,
                              {"kzv", std::string("/host=") + MasterJoinHostName, "/dedicated=invisible",
                               "/usemaster=yes", "/port=" + std::to_string(port)},
                              environment))
        << host.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << harness.ReportAll();
    ASSERT_TRUE(master.WaitForPacket([](const master_stand_in::Received &p) { return p.Tag() == "HIP"; },
                                     MasterJoinReplyMs))
        << harness.ReportAll();
    const int hostConnection = master.HostConnection(MasterJoinHostName);
    ASSERT_NE(hostConnection, 0);

    harness.Mark("the guest joins by name");
    SessionProgram &guest = harness.Add({"guest", OnlineRole::HeadlessGuest, "BGuest", MasterJoinUser, 0, "", ""});
    ASSERT_TRUE(harness.Start(guest, {"kzv", std::string("/join=") + MasterJoinHostName}, environment))
        << guest.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return guest.LinesWith("Ready...") > 0 || !guest.Process().Running(); },
                              MasterJoinGuestMs) &&
                guest.LinesWith("Ready...") > 0)
        << harness.ReportAll();
    // The guest's master user id: the one its host reports joining.
    uint32_t guestId = 0;
    ASSERT_TRUE(harness.Until(
        [&] {
            for (const master_stand_in::Received &p : master.PacketsTagged("JOJ")) {
                if (p.connection == hostConnection && p.bytes.size() == 8) {
                    guestId = master_stand_in::ReadLe32(p.bytes, 4);
                }
            }
            return guestId != 0;
        },
        MasterJoinReplyMs))
        << harness.ReportAll();
    EXPECT_EQ(guestId, master.UserId([&] {
        const std::vector<master_stand_in::Received> packets = master.Packets();
        const auto request = std::find_if(packets.begin(), packets.end(), [](const master_stand_in::Received &p) {
            return p.kind == master_stand_in::KindJoinByName && p.userName == MasterJoinUser;
        });
        return request != packets.end() ? request->connection : 0;
    }())) << "the id the stand-in gave the guest's join request";

    harness.Mark("the guest's computer driver");
    const auto carReport = [&](const master_stand_in::Received &p) {
        return p.connection == hostConnection && p.ReportType() == MasterJoinCarReport && p.bytes.size() == 13 &&
               master_stand_in::ReadLe32(p.bytes, 5) == guestId;
    };
    ASSERT_TRUE(harness.TypeUntil(
        guest, "/ai", online_harness::SetupBusy, [&] { return !session_program::PlayerIds(guest.Client()).empty(); }, MasterJoinReplyMs))
        << harness.ReportAll();
    EXPECT_TRUE(master.WaitForPacket(carReport, MasterJoinReplyMs)) << harness.ReportAll();

    harness.Mark("the guest leaves");
    ASSERT_TRUE(guest.Type("/leave"));
    const auto leave = [&](const master_stand_in::Received &p) {
        return p.connection == hostConnection && p.Tag() == "JOL" && master_stand_in::ReadLe32(p.bytes, 4) == guestId;
    };
    EXPECT_TRUE(master.WaitForPacket(leave, MasterJoinReplyMs)) << harness.ReportAll();
    EXPECT_TRUE(guest.Process().Running()) << "the guest left the host, not the program";

    // The host's record in order: each expected entry after the one before.
    const std::vector<ExpectedReport> expected = {
        {"registration (kind 2, dedicated)",
         [](const master_stand_in::Received &p) {
             return p.kind == master_stand_in::KindHostRegistration &&
                    p.bytes.size() == master_stand_in::RegistrationSize && (p.bytes[6] & 0x0f) == 2 &&
                    p.bytes[64] == master_stand_in::DedicatedMarker &&
                    master_stand_in::TextAt(p.bytes, 8, 32) == MasterJoinHostName;
         }},
        {"HVP", [](const master_stand_in::Received &p) { return p.Tag() == "HVP"; }},
        {"HIP", [](const master_stand_in::Received &p) { return p.Tag() == "HIP"; }},
        {"JOJ of the guest",
         [&](const master_stand_in::Received &p) {
             return p.Tag() == "JOJ" && master_stand_in::ReadLe32(p.bytes, 4) == guestId;
         }},
        {"the car report of the guest's computer driver", carReport},
        {"JOL of the guest", leave},
    };
    std::vector<master_stand_in::Received> record;
    for (const master_stand_in::Received &p : master.Packets()) {
        if (p.connection == hostConnection) {
            record.push_back(p);
        }
    }
    auto from = record.begin();
    for (const ExpectedReport &entry : expected) {
        const auto found = std::find_if(from, record.end(), entry.match);
        ASSERT_NE(found, record.end()) << entry.what << " after the entries before it, in the host's "
                                       << record.size() << " packets to the master\n"
                                       << harness.ReportAll();
        from = found + 1;
    }

    for (SessionProgram *program : harness.All()) {
        for (const char *trouble : online_harness::TroubleLines) {
            EXPECT_EQ(session_program::MessagesWith(program->Client(), trouble), 0) << program->Label() << ": " << trouble;
            EXPECT_EQ(program->LinesWith(trouble), 0) << program->Label() << ": " << trouble;
        }
        EXPECT_EQ(program->LinesWith("Unexpected master packet"), 0) << program->Report();
        EXPECT_EQ(program->LinesWith("Lost connection to master server"), 0) << program->Report();
    }
    for (SessionProgram *program : {&guest, &host}) {
        harness.Mark("exit of " + program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(harness.Until([&] { return !program->Process().Running(); }, MasterJoinReplyMs))
            << harness.ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT") << program->Label();
    }
}

}  // namespace
