// Hostile clients against the shipped program hosting without graphics
// (kzv /host=Hostile/dedicated=nogfx/usemaster=no/port=P/insim=I/log=...),
// with a built guest G (kzv on the recording device, joined by address from
// its autoexec script) whose computer driver waits in the lobby throughout.
// Protocol guests (tests/net/protocol_guest.h) are admitted one after the
// other, each sending one malformed thing; the table below says what the
// host must do with it and the text its log shows once. The host's other
// work goes on: G stays connected and in sync (a watcher client answers the
// host's sync requests with G's blocks, at least two of them), and the host
// ends with 0 at "/exit".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/conn_frames.h"
#include "net/host_query.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "tests/child_process.h"
#include "tests/net/protocol_guest.h"
#include "tests/net/session_program.h"
#include "tests/net/test_peer.h"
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
// Two sync requests: the first 800 frames after the last removal, the next
// 1200 frames later.
constexpr int SyncMs = 40000 * TimeScale;
constexpr int GuestJoinMs = 60000;

constexpr const char *HostName = "Hostile";
constexpr const char *GuestPlayer = "GuestG";
constexpr uint8_t IsCnl = 19;

// What the host does with a row's sending client.
enum class Fate { Closed, Stays };

// What else a row proves beyond its fate and its text.
enum class Check {
    None,
    // Ignored alike everywhere: G's player slot unchanged on the host and on G.
    GSlot,
    // MP_NEW_USER from a guest: the sender leaves with reason 5 (silent,
    // IS_CNL reason 5) and its user name is banned.
    NewUser,
    // MP_GAME_12: rejected on G too, the run lag unchanged.
    RunLag,
    // Before admission, kept: the host still answers a name request.
    NameReply,
    // Datagrams ignored: the host answers a host query sent after them.
    HostQuery,
};

struct Row {
    const char *name;
    // Before admission: only the TCP link is made.
    bool beforeAdmission;
    std::function<bool(ProtocolGuest &, uint8_t gUcid, uint8_t gPlayer)> send;
    Fate fate;
    const char *text;  // once in the host's log (null: nothing asserted)
    Check check = Check::None;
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
        // Before admission, while G starts.
        {"before admission: a 24-byte message", true,
         [](ProtocolGuest &g, uint8_t, uint8_t) { return g.SendFrame(Bytes(24, 7)); }, Fate::Stays, nullptr,
         Check::NameReply},
        {"before admission: a 20-byte message with step 6", true,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             uint8_t message[ConnectHandshakeSize];
             const int n = BuildConnectHandshake(message, 6, 0, 0, 0, 0);
             return g.SendFrame(Bytes(message, message + n));
         },
         Fate::Closed, "Unknown protocol :"},
        // Admitted one after the other: first those the host drops, then
        // those that stay to the end (no removal then holds back the
        // host's sync requests).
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
         Fate::Closed, "Invalid (12) - rejecting (", Check::RunLag},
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
         Fate::Closed, nullptr, Check::NewUser},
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
        {"a positions frame to the host", false,
         [](ProtocolGuest &g, uint8_t, uint8_t) {
             Bytes frame(1 + 68, 0);
             frame[0] = MP_TIMING;
             return g.SendFrame(frame);
         },
         Fate::Stays, nullptr},
        {"MP_PLAYER_FLAGS for G's player", false,
         [](ProtocolGuest &g, uint8_t, uint8_t gPlayer) {
             g.Queue(Packet(MP_PLAYER_FLAGS, {gPlayer, 0xff, 0xff}));
             return true;
         },
         Fate::Stays, nullptr, Check::GSlot},
        {"MP_PLAYER_PERCENTS for G's player", false,
         [](ProtocolGuest &g, uint8_t, uint8_t gPlayer) {
             g.Queue(Packet(MP_PLAYER_PERCENTS, {gPlayer, 0, 0, 99, 99, 99, 99}));
             return true;
         },
         Fate::Stays, nullptr, Check::GSlot},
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
         Fate::Stays, nullptr, Check::HostQuery},
    };
}

// The offsets at which two packets differ ("" when none).
std::string BytesDiffering(const Bytes &a, const Bytes &b)
{
    std::string offsets = a.size() != b.size() ? "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size())
                                                 : "";
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            offsets += " " + std::to_string(i) + ":" + std::to_string(a[i]) + "/" + std::to_string(b[i]);
        }
    }
    return offsets;
}

// A host query for the host's name (12 bytes).
Bytes HostNameQuery()
{
    Bytes query = {HostQueryBytes, 2, 0x34, 0x12, HostQueryName, 0,
                   static_cast<uint8_t>(NetProtocolWord), static_cast<uint8_t>(NetProtocolWord >> 8)};
    query.insert(query.end(), NetVersionStamp, NetVersionStamp + 4);
    return query;
}

// Answers a protocol guest's sync requests with G's blocks: a guest in sync
// computes the host's block, and G's answer to a request comes in G's first
// batch after the request came (requests are 1200 frames apart).
void AnswerAsG(ProtocolGuest &guest, uint8_t gUcid)
{
    guest.SetSyncBlockSource([&guest, gUcid](uint32_t frame, uint8_t block[SyncCheckPacketSize]) {
        const std::vector<protocol_guest::SeenPacket> &seen = guest.Packets();
        size_t asked = seen.size();
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].ucid == 0 && seen[i].bytes[0] == MP_SYNC_REQUEST && seen[i].sessionFrame == frame) {
                asked = i;
            }
        }
        for (size_t i = asked + 1; i < seen.size(); ++i) {
            if (seen[i].ucid == gUcid && seen[i].bytes.size() == SyncCheckPacketSize &&
                seen[i].bytes[0] == MP_SYNC_CHECK) {
                std::memcpy(block, seen[i].bytes.data(), SyncCheckPacketSize);
                return true;
            }
        }
        return false;
    });
}

TEST(HostileClientsProcessTest, EveryMalformedThingIsRefusedAsItsRowSaysAndTheHostGoesOn)
{
    SessionProgram host{"host", "hostile_host", "", "host.log"};
    SessionProgram g{"G", "hostile_guest", "Welcome Z 0\nMin Frame Time 100\n", "guest.log"};
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", std::string("/host=") + HostName, "/dedicated=nogfx", "/usemaster=no",
                            // Room for G, the watcher, the guests that stay
                            // and a joiner while another one leaves.
                            "/maxguests=12", "/port=" + std::to_string(port)},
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
            ms, child_process::LookEveryMs);
    };
    // G's player slot as a program's InSim gives it (TINY_NPL), ReqI cleared.
    uint8_t gPlayer = 0;
    const auto slotOf = [&](SessionProgram &program) {
        const uint8_t reqI = program.NextReqI();
        Bytes slot;
        if (program.Client().Send(insim_client::BuildTiny(reqI, insim_client::TinyNpl))) {
            until(
                [&] {
                    for (const insim_client::Received &r : PacketsOf(program.Client(), insim_client::IsNpl)) {
                        if (r.bytes.size() == session_program::NplSize && r.bytes[2] == reqI &&
                            r.bytes[3] == gPlayer) {
                            slot = r.bytes;
                            slot[2] = 0;
                            return true;
                        }
                    }
                    return false;
                },
                OutcomeMs);
        }
        return slot;
    };

    std::vector<Row> rows = Rows();
    int index = 0;
    const auto name = [](int i) { return "Hostile" + std::to_string(i); };
    // The rows before admission need no session: they run while G starts.
    for (const Row &row : rows) {
        if (!row.beforeAdmission) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ++index;
        const int textBefore = row.text != nullptr ? host.LinesWith(row.text) : 0;
        ProtocolGuest guest(name(index), "hostile" + std::to_string(index));
        living = {&guest};
        ASSERT_TRUE(guest.Tcp().Connect(port));
        ASSERT_TRUE(row.send(guest, 0, 0));
        if (row.check == Check::NameReply) {
            // The host read past it and still answers on the link.
            uint8_t ask[ShortHandshakeSize];
            ASSERT_TRUE(guest.SendFrame(Bytes(ask, ask + BuildShortHandshake(ask, 1))));
            EXPECT_TRUE(until(
                [&] {
                    const std::vector<Bytes> &frames = guest.Tcp().Frames();
                    return std::any_of(frames.begin(), frames.end(),
                                       [](const Bytes &f) { return f.size() == HostNameReplySize; });
                },
                OutcomeMs))
                << host.Report();
        }
        if (row.fate == Fate::Closed) {
            EXPECT_TRUE(until([&] { return !guest.Open(); }, OutcomeMs)) << host.Report();
        } else {
            EXPECT_TRUE(guest.Open()) << host.Report();
        }
        if (row.text != nullptr) {
            EXPECT_TRUE(until([&] { return host.LinesWith(row.text) > textBefore; }, OutcomeMs)) << host.Report();
            EXPECT_EQ(host.LinesWith(row.text), textBefore + 1) << host.Report();
        }
        living.clear();
    }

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
    gPlayer = npl.front()[3];
    const uint8_t gUcid = npl.front()[4];

    // A quiet guest through all rows: it answers the host's sync requests
    // with G's blocks, so its answers show G's.
    ProtocolGuest watcher("Watcher", "watcher");
    AnswerAsG(watcher, gUcid);
    // A joining client's waits keep everything else going.
    watcher.WhileWaiting(pumpAll);
    living.clear();
    ASSERT_TRUE(watcher.Join(port, host.Folder(), JoinMs)) << watcher.Failure() << "\n" << host.Report();
    ASSERT_EQ(watcher.SessionRecord().size(), 72u);

    std::vector<std::unique_ptr<ProtocolGuest>> stayed;
    for (const Row &row : rows) {
        if (row.beforeAdmission) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ++index;
        const int textBefore = row.text != nullptr ? host.LinesWith(row.text) : 0;
        // A name of its own: the row of MP_NEW_USER bans its user name.
        auto guest = std::make_unique<ProtocolGuest>(name(index), "hostile" + std::to_string(index));
        AnswerAsG(*guest, gUcid);
        guest->WhileWaiting(pumpAll);
        living = {&watcher};
        for (const std::unique_ptr<ProtocolGuest> &p : stayed) {
            living.push_back(p.get());
        }
        ASSERT_TRUE(guest->Join(port, host.Folder(), JoinMs)) << guest->Failure() << "\n" << host.Report();
        living.push_back(guest.get());
        Bytes gSlotOnHost;
        Bytes gSlotOnG;
        if (row.check == Check::GSlot) {
            gSlotOnHost = slotOf(host);
            gSlotOnG = slotOf(g);
            ASSERT_FALSE(gSlotOnHost.empty()) << host.Client().Describe();
            ASSERT_FALSE(gSlotOnG.empty()) << g.Client().Describe();
        }
        ASSERT_TRUE(row.send(*guest, gUcid, gPlayer));
        if (row.fate == Fate::Closed) {
            EXPECT_TRUE(until([&] { return !guest->Open(); }, OutcomeMs)) << host.Report();
        } else {
            // A round of the host's frames: the batch's session frame passed.
            const uint32_t from = guest->ClockFrame();
            until([&] { return guest->ClockFrame() > from + 150; }, OutcomeMs);
            EXPECT_TRUE(guest->Open()) << host.Report();
        }
        if (row.text != nullptr) {
            EXPECT_TRUE(until([&] { return host.LinesWith(row.text) > textBefore; }, OutcomeMs)) << host.Report();
            EXPECT_EQ(host.LinesWith(row.text), textBefore + 1) << host.Report();
        }
        // A dropped guest's departure, once on the host and on G.
        if (row.fate == Fate::Closed && row.check != Check::NewUser) {
            const std::string departure = "Lost connection to " + name(index);
            EXPECT_TRUE(until([&] { return host.LinesWith(departure) > 0 && g.LinesWith(departure) > 0; },
                              OutcomeMs))
                << host.Report() << g.Report();
            EXPECT_EQ(host.LinesWith(departure), 1) << host.Report();
            EXPECT_EQ(g.LinesWith(departure), 1) << g.Report();
        }
        switch (row.check) {
        case Check::GSlot:
            EXPECT_EQ(BytesDiffering(slotOf(host), gSlotOnHost), "") << "G's slot on the host";
            EXPECT_EQ(BytesDiffering(slotOf(g), gSlotOnG), "") << "G's slot on G";
            break;
        case Check::RunLag:
            // G rejects it as well: another guest's batch only prints.
            EXPECT_TRUE(until([&] { return g.LinesWith("Invalid (12) - could not find connection") > 0; },
                              OutcomeMs))
                << g.Report();
            EXPECT_EQ(g.LinesWith("Invalid (12) - could not find connection"), 1) << g.Report();
            break;
        case Check::NewUser: {
            // Removed with its leave reason 5: silently everywhere.
            insim_client::Received left;
            EXPECT_TRUE(until(
                [&] {
                    for (const insim_client::Received &r : PacketsOf(host.Client(), IsCnl)) {
                        if (r.bytes.size() >= 5 && r.bytes[3] == guest->Ucid()) {
                            left = r;
                            return true;
                        }
                    }
                    return false;
                },
                OutcomeMs))
                << host.Client().Describe();
            ASSERT_GE(left.bytes.size(), 5u);
            EXPECT_EQ(left.bytes[4], LeaveSilently);
            for (SessionProgram *program : {&host, &g}) {
                EXPECT_EQ(program->LinesWith(name(index)), 1) << "only its arrival: " << program->Report();
            }
            // Its user name is banned: the next join under it is refused at once.
            ProtocolGuest again("Again", "hostile" + std::to_string(index));
            again.WhileWaiting(pumpAll);
            EXPECT_FALSE(again.Admit(port, host.Folder(), JoinMs));
            EXPECT_EQ(again.Refusal(), "Host refused connection") << again.Failure();
            break;
        }
        case Check::HostQuery: {
            // The host read past them all: it answers a query sent after.
            test_peer::UdpPeer asker;
            const Bytes query = HostNameQuery();
            ASSERT_TRUE(asker.SendTo(port, query.data(), static_cast<int>(query.size())));
            EXPECT_TRUE(until([&] { return !asker.Receive(0).empty(); }, OutcomeMs)) << host.Report();
            break;
        }
        default:
            break;
        }
        EXPECT_TRUE(g.Process().Running()) << g.Report();
        if (row.fate == Fate::Stays) {
            stayed.push_back(std::move(guest));
        }
    }
    living = {&watcher};
    for (const std::unique_ptr<ProtocolGuest> &p : stayed) {
        living.push_back(p.get());
    }

    // G in sync throughout: the host's requests (every 1200 frames, none
    // for 800 after a removal) answered by G, at least two of them.
    constexpr int SyncRequestsWanted = 2;
    EXPECT_TRUE(until([&] { return watcher.SyncRequestsAnswered() >= SyncRequestsWanted; }, SyncMs))
        << "requests seen " << watcher.SyncRequestsSeen() << "\n" << host.Report();
    EXPECT_TRUE(until(
        [&] {
            return std::all_of(living.begin(), living.end(), [](ProtocolGuest *p) {
                return p->SyncRequestsAnswered() == p->SyncRequestsSeen();
            });
        },
        OutcomeMs));
    for (SessionProgram *program : {&host, &g}) {
        for (const char *text : {"OOS -", "JOOS -", "Sync Late", "Unexpected Sync Reply"}) {
            EXPECT_EQ(program->LinesWith(text), 0) << text << "\n" << program->Report();
        }
    }
    // The run lag moved only by the host's own adaptation: one step at a
    // time from the value the watcher joined with, never the guest's 100.
    {
        int runLag = watcher.SessionRecord()[8];
        for (const protocol_guest::SeenPacket &seen : watcher.Packets()) {
            // The host's own (a guest's came relayed, rejected everywhere).
            if (seen.ucid == 0 && seen.bytes[0] == MP_GAME_12 && seen.bytes.size() >= 2) {
                EXPECT_LE(std::abs(seen.bytes[1] - runLag), 1) << "from " << runLag << " to " << int{seen.bytes[1]};
                runLag = seen.bytes[1];
            }
        }
    }
    // Every batch of a new connection came after G had appended it.
    EXPECT_EQ(g.LinesWith("Packet for unknown connection"), 0) << g.Report();
    EXPECT_EQ(host.LinesWith(std::string(GuestPlayer) + " disconnected"), 0) << host.Report();
    for (ProtocolGuest *p : living) {
        EXPECT_TRUE(p->Open()) << p->Failure();
    }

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
