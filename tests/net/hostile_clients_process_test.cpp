// Hostile clients against the shipped program hosting without graphics
// (kzv /host=Hostile/dedicated=nogfx/usemaster=no/port=P/insim=I/log=...),
// with a built guest G (kzv on the recording device, joined by address from
// its autoexec script) whose computer driver waits in the lobby throughout.
// Protocol guests (tests/net/protocol_guest.h) are admitted one after the
// other, each sending one malformed thing; the table below says what the
// host must do with it and the text its log shows once. The host's other
// work goes on: G stays connected and in sync, and the host ends with 0 at
// "/exit".

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "net/conn_frames.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "tests/child_process.h"
#include "tests/net/protocol_guest.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using protocol_guest::Bytes;
using protocol_guest::ProtocolGuest;
using session_program::NewPlayersNamed;
using session_program::PacketsOf;
using session_program::SessionProgram;
using session_program::UnusedPort;

constexpr int TimeScale = SanitizedBuild ? 4 : 1;
// A guest's join: each of its steps answered within a few host frames; the
// host admits one guest 2000 ms after the last.
constexpr int JoinMs = 20000 * TimeScale;
// What a frame brings about: the batch's session frame comes FrameDelay
// (50) frames after it, and the host's log is written at once.
constexpr int OutcomeMs = 5000 * TimeScale;
constexpr int ExitMs = 15000 * TimeScale;
constexpr int GuestJoinMs = 60000;

constexpr const char *HostName = "Hostile";
constexpr const char *GuestPlayer = "GuestG";

// What the host does with a row's sending client.
enum class Fate { Closed, Stays };

struct Row {
    const char *name;
    // Before admission: only the TCP link is made.
    bool beforeAdmission;
    std::function<bool(ProtocolGuest &, uint8_t gUcid, uint8_t gPlayer)> send;
    Fate fate;
    const char *text;  // once in the host's log (null: nothing asserted)
};

Bytes Packet(uint8_t type, std::initializer_list<uint8_t> head = {})
{
    Bytes packet(static_cast<size_t>(GamePacketSize(type)), 0);
    packet[0] = type;
    size_t at = 1;
    for (uint8_t b : head) {
        packet[at++] = b;
    }
    return packet;
}

// A batch frame stamped at the guest's clock, then `tail` as it is.
Bytes BatchNow(ProtocolGuest &guest, const Bytes &tail)
{
    const uint16_t frame = static_cast<uint16_t>(guest.ClockFrame());
    Bytes batch = {MP_GAME_BATCH, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 0};
    batch.insert(batch.end(), tail.begin(), tail.end());
    return batch;
}


std::vector<Row> Rows()
{
    return {
        {"a game packet shorter than its type's size", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             Bytes info(100, 0);
             info[0] = MP_CAR_INFO;
             g.Queue(info);
             return true;
         },
         Fate::Closed, "Invalid (5) - rejecting ("},
        {"a batch entry running past the frame's end", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) { return g.SendFrame(BatchNow(g, {9, MP_GAME_12, 100})); },
         Fate::Closed, "Invalid (0) - rejecting ("},
        {"a type-0 frame of 255 bytes", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) { return g.SendFrame(BatchNow(g, Bytes(250, 0))); }, Fate::Closed,
         "Invalid (0) - rejecting ("},
        {"a TCP size byte 0", false, [](ProtocolGuest &g, uint8_t, uint8_t) { return g.SendRaw({0, 1, 2}); },
         Fate::Closed, nullptr},
        {"a positions frame to the host", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             Bytes frame(1 + 68, 0);
             frame[0] = MP_TIMING;
             return g.SendFrame(frame);
         },
         Fate::Stays, nullptr},
        {"a forward frame carrying a reliable packet", false,
         [](ProtocolGuest &g, uint8_t gUcid, uint8_t) {
             return g.SendFrame({MP_FORWARD, gUcid, MP_RELIABLE, MP_GAME_12, 100, 0, 0});
         },
         Fate::Closed, "Invalid (2) - rejecting ("},
        {"MP_LEAVE naming G", false,
         [](ProtocolGuest &g, uint8_t gUcid, uint8_t) {
             g.Queue({MP_LEAVE, gUcid, 1, 0});
             return true;
         },
         Fate::Closed, "Invalid (63) - rejecting ("},
        {"MP_GAME_12 {12, 100}", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             g.Queue({MP_GAME_12, 100, 0, 0});
             return true;
         },
         Fate::Closed, "Invalid (12) - rejecting ("},
        {"MP_TRACK", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             g.Queue(Packet(MP_TRACK));
             return true;
         },
         Fate::Closed, "Invalid (10) - rejecting ("},
        {"MP_NEW_USER", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             Bytes user(60, 0);
             user[0] = MP_NEW_USER;
             user[1] = 77;
             std::memcpy(&user[4], "Intruder", 8);
             g.Queue(user);
             return true;
         },
         Fate::Closed, nullptr},
        {"MP_PLAYER_FLAGS for G's player", false,
         [](ProtocolGuest &g, uint8_t, uint8_t gPlayer) {
             g.Queue(Packet(MP_PLAYER_FLAGS, {gPlayer}));
             return true;
         },
         Fate::Stays, nullptr},
        {"MP_PLAYER_PERCENTS for G's player", false,
         [](ProtocolGuest &g, uint8_t, uint8_t gPlayer) {
             g.Queue(Packet(MP_PLAYER_PERCENTS, {gPlayer}));
             return true;
         },
         Fate::Stays, nullptr},
        {"batch frames 30000 frames ahead", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             const uint16_t frame = static_cast<uint16_t>(g.ClockFrame() + 30000);
             return g.SendFrame({MP_GAME_BATCH, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 0});
         },
         Fate::Closed, "OVERFLOW - "},
        {"a flood, never reading", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             // Frames the host relays to G: a reader that never reads makes
             // the host's sends to it pile up; bounded in count.
             const Bytes batch = BatchNow(g, {});
             Bytes frames;
             for (int i = 0; i < 200000 && frames.size() < 4u << 20; ++i) {
                 frames.push_back(static_cast<uint8_t>(batch.size()));
                 frames.insert(frames.end(), batch.begin(), batch.end());
             }
             g.SendRaw(frames);
             return true;
         },
         // Its batches' blanks fill its ring before the host's sends to it
         // pile up: the ring's overflow drops it.
         Fate::Closed, "OVERFLOW - "},
        {"before admission: a 24-byte message", true,
         [](ProtocolGuest &g, uint8_t, uint8_t) { return g.SendFrame(Bytes(24, 7)); }, Fate::Stays, nullptr},
        {"before admission: a 20-byte message with step 6", true,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             uint8_t message[ConnectHandshakeSize];
             const int n = BuildConnectHandshake(message, 6, 0, 0, 0, 0);
             return g.SendFrame(Bytes(message, message + n));
         },
         Fate::Closed, "Unknown protocol :"},
        {"UDP datagrams of every other size, and 300 bytes", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             bool sent = true;
             for (int size = 1; size <= 256; ++size) {
                 if (size != 4 && size != 12 && size != 68) {
                     sent = g.SendDatagram(Bytes(static_cast<size_t>(size), 1)) && sent;
                 }
             }
             return g.SendDatagram(Bytes(300, 1)) && sent;
         },
         Fate::Stays, nullptr},
    };
}

TEST(HostileClientsProcessTest, EveryMalformedThingIsRefusedAsItsRowSaysAndTheHostGoesOn)
{
    SessionProgram host{"host", "hostile_host", "", "host.log"};
    SessionProgram g{"G", "hostile_guest", "Welcome Z 0\nMin Frame Time 100\n", "guest.log"};
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", std::string("/host=") + HostName, "/dedicated=nogfx", "/usemaster=no",
                            "/port=" + std::to_string(port)},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(child_process::WaitFor([&] { return host.LinesWith("Track loaded") > 0; },
                                       child_process::ProgramStartMs))
        << host.Report();

    fs::create_directories(g.Folder() / "data" / "script");
    std::ofstream(g.Folder() / "data" / "script" / "autoexec.kzv") << "mp 127.0.0.1 " << port << "\n";
    ASSERT_TRUE(g.Start({"kzv", std::string("/player=") + GuestPlayer}, ChildDisplay::None,
                        {"KZV_TEST_RECORDING_DEVICE=1"}))
        << g.Failure() << "\n" << g.Report();
    std::vector<ProtocolGuest *> living;
    const auto pumpAll = [&] {
        host.Pump();
        g.Pump();
        for (ProtocolGuest *p : living) {
            p->Pump();
        }
    };
    const auto until = [&](const std::function<bool()> &done, int ms) {
        return child_process::WaitFor(
            [&] {
                pumpAll();
                return done();
            },
            ms);
    };
    ASSERT_TRUE(until([&] { return g.LinesWith("Ready...") > 0; }, GuestJoinMs)) << g.Report() << host.Report();
    ASSERT_TRUE(g.Type("/join"));
    std::vector<session_program::Bytes> npl;
    ASSERT_TRUE(until(
        [&] {
            for (const insim_client::Received &r : PacketsOf(host.Client(), insim_client::IsNpl)) {
                if (r.bytes.size() == session_program::NplSize) {
                    npl.push_back(r.bytes);
                }
            }
            return !npl.empty();
        },
        OutcomeMs * 2))
        << host.Client().Describe() << g.Report();
    const uint8_t gPlayer = npl.front()[3];
    const uint8_t gUcid = npl.front()[4];

    int index = 0;
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.name);
        ++index;
        const int textBefore = row.text != nullptr ? host.LinesWith(row.text) : 0;
        // A name of its own: the row of MP_NEW_USER bans its user name.
        ProtocolGuest guest("Hostile" + std::to_string(index), "hostile" + std::to_string(index));
        living = {&guest};
        if (row.beforeAdmission) {
            ASSERT_TRUE(guest.Tcp().Connect(port));
        } else {
            ASSERT_TRUE(guest.Join(port, host.Folder(), JoinMs)) << guest.Failure() << "\n" << host.Report();
        }
        ASSERT_TRUE(row.send(guest, gUcid, gPlayer));
        if (row.fate == Fate::Closed) {
            EXPECT_TRUE(until([&] { return !guest.Open(); }, OutcomeMs)) << host.Report();
        } else {
            // A round of the host's frames: the batch's session frame passed.
            const uint32_t from = guest.ClockFrame();
            until([&] { return guest.ClockFrame() > from + 150; }, OutcomeMs);
            EXPECT_TRUE(guest.Open()) << host.Report();
        }
        if (row.text != nullptr) {
            EXPECT_TRUE(until([&] { return host.LinesWith(row.text) > textBefore; }, OutcomeMs)) << host.Report();
            EXPECT_EQ(host.LinesWith(row.text), textBefore + 1) << host.Report();
        }
        living.clear();
        EXPECT_TRUE(g.Process().Running()) << g.Report();
        // MP_NEW_USER from a guest bans its user name: the next join under
        // it is refused at once.
        if (std::string(row.name) == "MP_NEW_USER") {
            ProtocolGuest again("Again", "hostile" + std::to_string(index));
            EXPECT_FALSE(again.Admit(port, host.Folder(), JoinMs));
            EXPECT_EQ(again.Refusal(), "Host refused connection") << again.Failure();
        }
    }

    // G stayed in sync throughout.
    for (SessionProgram *program : {&host, &g}) {
        EXPECT_EQ(program->LinesWith("OOS -"), 0) << program->Report();
        EXPECT_EQ(program->LinesWith("Sync Late"), 0) << program->Report();
    }
    EXPECT_EQ(host.LinesWith(std::string(GuestPlayer) + " disconnected"), 0) << host.Report();

    // Kept for a look at the texts when KZV_KEEP_HOST_LOG names a file.
    if (const char *keep = std::getenv("KZV_KEEP_HOST_LOG")) {
        std::ofstream(keep) << host.Log() << "\n--- G ---\n" << g.Log();
    }
    for (SessionProgram *program : {&g, &host}) {
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(until([&] { return !program->Process().Running(); }, ExitMs)) << program->Report();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
    }
}

}  // namespace
