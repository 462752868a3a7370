// The load test: the shipped program hosting without a window
// (kzv /host=Load/dedicated=invisible/usemaster=no/maxguests=N/carsguest=2/
// laps=50) with a mirror M (the net driver's run mode on the recording
// device, joined by address) whose two computer drivers race, then protocol
// guests (tests/net/protocol_guest.h) admitted one after the other until the
// host is full. They spectate, each sends a chat line every 10 s, and they
// answer the host's sync requests with M's blocks (every program in sync
// computes the same block). One more client is refused. The race goes on
// for a window after the last join, then everyone leaves.
//
// It proves the host's relay and checks under load: nobody out of sync or
// dropped, every batch a client sent reaching every other client once and
// in frame order, the host's memory steady over the window, and the host
// back to its connection and descriptor counts once everyone left. The
// figures (admission time, host CPU per session frame, host memory, bytes
// per guest, relay latency, the run lag, sync answers) go to
// load_figures.txt in the test's folder and to its output.
// See docs/load_test.md.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/conn_frames.h"
#include "net/game_packets.h"
#include "net/session_packets.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/net/protocol_guest.h"
#include "tests/process_status.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using protocol_guest::Bytes;
using protocol_guest::ProtocolGuest;
using session_program::PacketsOf;
using session_program::SessionProgram;
using session_program::UnusedPort;

// The sanitizer tree's programs run several times slower: fewer guests and
// a shorter window there.
constexpr int GuestCount = SanitizedBuild ? 7 : 46;
constexpr int WindowMs = SanitizedBuild ? 30000 : 60000;
// The mirror and the protocol guests fill the host.
constexpr int MaxGuests = GuestCount + 1;
// Sync requests the window holds at least (one every 1200 frames).
constexpr int SyncRequestsWanted = SanitizedBuild ? 2 : 4;
constexpr int TimeScale = SanitizedBuild ? 4 : 1;

constexpr int JoinMs = 30000 * TimeScale;
constexpr int MirrorJoinMs = 60000;
constexpr int PassMs = 8000 * TimeScale;
constexpr int GreenMs = 40000 * TimeScale;
constexpr int ExitMs = 15000 * TimeScale;
constexpr int LeaveMs = 20000 * TimeScale;
constexpr int SettleMs = 10000;
constexpr int ChatEveryMs = 10000;
// Batches sent this long before the check are due at every other client.
constexpr int64_t DeliveryMicros = 2000000;
constexpr int64_t FrameMicros = 10000;
constexpr int64_t RssGrowthLimitKb = 8 * 1024;

constexpr const char *NotOnSetupPage = "Command is for game setup screen";
constexpr uint8_t IsNcn = 18;
constexpr uint8_t IsCnl = 19;
constexpr uint8_t TinyNcn = 13;
constexpr int NcnSize = 56;
constexpr uint8_t ChatPacketType = 1;
constexpr uint8_t ByePacket[] = {MP_BYE, 0, 0, 0};

using process_status::StatusKb;

// utime + stime of /proc/<pid>/stat, in clock ticks.
int64_t CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    int64_t utime = 0;
    int64_t stime = 0;
    // Fields 3.. after the name: utime is the 14th of the line, stime the 15th.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) {
            utime = std::stoll(field);
        } else if (k == 15) {
            stime = std::stoll(field);
        }
    }
    return utime + stime;
}

int OpenDescriptors(pid_t pid)
{
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

// M's "sync <session frame> <40 hex>" lines, read again from its output
// when a frame asked for is not known yet (at most every 100 ms).
class MirrorBlocks {
public:
    explicit MirrorBlocks(SessionProgram &mirror) : mirror_(mirror) {}

    bool Get(uint32_t frame, uint8_t block[SyncCheckPacketSize])
    {
        auto found = blocks_.find(frame);
        if (found == blocks_.end() && std::chrono::steady_clock::now() - lastRead_ >= std::chrono::milliseconds(100)) {
            Read();
            found = blocks_.find(frame);
        }
        if (found == blocks_.end()) {
            return false;
        }
        std::memcpy(block, found->second.data(), SyncCheckPacketSize);
        return true;
    }
    size_t Count() const { return blocks_.size(); }

private:
    void Read()
    {
        lastRead_ = std::chrono::steady_clock::now();
        std::istringstream in(mirror_.Process().Output());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string word;
            uint32_t frame = 0;
            std::string hex;
            if (!(fields >> word >> frame >> hex) || word != "sync" || hex.size() != 2 * SyncCheckPacketSize) {
                continue;
            }
            std::array<uint8_t, SyncCheckPacketSize> block{};
            for (int k = 0; k < SyncCheckPacketSize; ++k) {
                block[k] = static_cast<uint8_t>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
            }
            blocks_[frame] = block;
        }
    }

    SessionProgram &mirror_;
    std::map<uint32_t, std::array<uint8_t, SyncCheckPacketSize>> blocks_;
    std::chrono::steady_clock::time_point lastRead_{};
};

// Frames a and b apart on the 16-bit batch clock, signed.
int FrameStep(uint16_t from, uint16_t to)
{
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

struct Latency {
    int64_t count = 0;
    int64_t sumMicros = 0;
    int64_t largestMicros = 0;
    void Add(int64_t micros)
    {
        ++count;
        sumMicros += micros;
        largestMicros = std::max(largestMicros, micros);
    }
};

// Where a receiver's run of a sender's batches begins among the batches
// the sender sent (or those a first receiver got): the first place from
// which the two agree batch by batch as far as both go. A program may flush
// twice in one frame (a batch that filled up, a timing packet sent at once
// after the frame's flush) and give a new connection its first batch in
// between: the host relays it what the program sent after that batch, so
// the new connection gets the second of the two alone. When no place
// agrees: the first holding the run's first batch (the check names the
// difference from there), or whole.size() when none holds it.
template <typename Batch>
size_t RunStart(const std::vector<Batch> &whole, const std::vector<Batch> &run)
{
    size_t holding = whole.size();
    for (size_t at = 0; at < whole.size() && !run.empty(); ++at) {
        if (!(whole[at] == run.front())) {
            continue;
        }
        holding = std::min(holding, at);
        size_t k = 0;
        while (k < run.size() && at + k < whole.size() && whole[at + k] == run[k]) {
            ++k;
        }
        if (k == run.size() || at + k == whole.size()) {
            return at;
        }
    }
    return holding;
}

// A batch of M as a guest got it: its frame and the digest of its bytes.
struct MirrorBatch {
    uint16_t frame;
    uint32_t digest;
    bool operator==(const MirrorBatch &) const = default;
};

// Batches of `sender` (a protocol guest) that `receiver` got: every batch
// sent after both were in the session and before `cutoff` once, in the
// order sent, and nothing else but the sender's first batch for it. ""
// when so, else the first difference.
std::string CheckDelivery(const ProtocolGuest &sender, int64_t senderJoined, const ProtocolGuest &receiver,
                          int64_t receiverJoined, int64_t cutoff, Latency *latency)
{
    std::vector<protocol_guest::RelayedBatch> got;
    for (const protocol_guest::RelayedBatch &relayed : receiver.Relayed()) {
        if (relayed.ucid == sender.Ucid()) {
            got.push_back(relayed);
        }
    }
    // The sender's first batch for a connection that came after it.
    for (const std::pair<int, uint16_t> &welcome : sender.Welcomed()) {
        if (welcome.first != receiver.Ucid()) {
            continue;
        }
        const uint16_t frame = welcome.second;
        const auto first = std::find_if(got.begin(), got.end(), [&](const auto &r) { return r.frame == frame; });
        if (first == got.end()) {
            return "its first batch for the receiver never came";
        }
        got.erase(first);
    }
    const std::vector<protocol_guest::SentBatch> &sent = sender.Sent();
    // The first of its batches that must have come: its first one if it
    // joined after the receiver, else the first sent after the receiver
    // joined.
    const int64_t from = std::max(senderJoined, receiverJoined);
    size_t due = 0;
    while (due < sent.size() && sent[due].micros < from && senderJoined < receiverJoined) {
        ++due;
    }
    size_t dueEnd = due;
    while (dueEnd < sent.size() && sent[dueEnd].micros < cutoff) {
        ++dueEnd;
    }
    if (got.empty()) {
        return dueEnd > due ? "none of its batches came" : "";
    }
    // Where the batches that came begin among those sent.
    std::vector<uint16_t> sentFrames;
    for (const protocol_guest::SentBatch &batch : sent) {
        sentFrames.push_back(batch.frame);
    }
    std::vector<uint16_t> gotFrames;
    for (const protocol_guest::RelayedBatch &batch : got) {
        gotFrames.push_back(batch.frame);
    }
    const size_t start = RunStart(sentFrames, gotFrames);
    if (start == sent.size()) {
        return "a batch of frame " + std::to_string(got.front().frame) + " came that it never sent";
    }
    if (start > due) {
        return "its batches from frame " + std::to_string(sent[due].frame) + " to " +
               std::to_string(sent[start - 1].frame) + " never came";
    }
    for (size_t k = 0; k < got.size(); ++k) {
        if (start + k >= sent.size() || sent[start + k].frame != got[k].frame) {
            return "batch " + std::to_string(k) + " came with frame " + std::to_string(got[k].frame) + ", expected " +
                   (start + k < sent.size() ? std::to_string(sent[start + k].frame) : "none");
        }
        latency->Add(got[k].micros - sent[start + k].micros);
    }
    if (start + got.size() < dueEnd) {
        return std::to_string(dueEnd - start - got.size()) + " batches sent before the check never came";
    }
    return "";
}

// The test's folder outlives its scratch folder (tests/test_main.cpp removes
// that at the end): the figures, and the logs of a failed run, go there.
fs::path KeptFile(const std::string &name)
{
    return fs::current_path().parent_path() / name;
}

// On failure, the programs' logs and outputs kept beside the figures.
struct KeepLogsOnFailure {
    std::vector<SessionProgram *> programs;
    ~KeepLogsOnFailure()
    {
        if (!testing::Test::HasFailure()) {
            return;
        }
        for (SessionProgram *program : programs) {
            std::error_code error;
            for (const char *file : {"host.log", "mirror.log", "kzv.out", "kzv.err", "deb.log"}) {
                fs::copy_file(program->Folder() / file, KeptFile("load_" + program->Label() + "_" + file),
                              fs::copy_options::overwrite_existing, error);
            }
        }
    }
};

// Where a receiver's run of batches begins among the sender's: the check
// of the load test finds a lost batch there, and only a lost one.
TEST(LoadRunStartTest, ARunBeginsWhereItAgreesWithTheSendersBatches)
{
    struct Case {
        const char *name;
        std::vector<uint16_t> whole;
        std::vector<uint16_t> run;
        size_t start;
    };
    const Case cases[] = {
        {"all of them", {10, 20, 30}, {10, 20, 30}, 0},
        {"both batches of a frame", {10, 20, 20, 30}, {20, 20, 30}, 1},
        // The receiver's first batch from the sender went between the two.
        {"the second batch of a frame alone", {10, 20, 20, 30}, {20, 30}, 2},
        {"past the end of the sender's", {10, 20, 30}, {20, 30, 40}, 1},
        // None agrees: the check names the difference from the first.
        {"a gap", {10, 20, 30, 40}, {20, 40}, 1},
        {"a batch never sent", {10, 20}, {15, 20}, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RunStart(c.whole, c.run), c.start) << c.name;
    }
    // Two batches of one frame with other bytes: a run without the first
    // agrees from the second; one without the second agrees nowhere.
    const std::vector<MirrorBatch> whole = {{10, 1}, {20, 2}, {20, 3}, {30, 4}};
    EXPECT_EQ(RunStart(whole, {{20, 3}, {30, 4}}), 2u);
    const std::vector<MirrorBatch> lost = {{20, 2}, {30, 4}};
    const size_t start = RunStart(whole, lost);
    ASSERT_EQ(start, 1u);
    EXPECT_NE(whole[start + 1], lost[1]);
}

TEST(LoadProcessTest, AFullHostRelaysEveryBatchOnceInOrderStaysInSyncAndGivesBackWhatItTook)
{
    std::ostringstream figures;
    SessionProgram host{"host", "load_host", "", "host.log"};
    SessionProgram mirror{"M", "load_mirror", "Welcome Z 0\nMin Frame Time 100\n", "mirror.log"};
    const KeepLogsOnFailure keep{{&host, &mirror}};
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", "/host=Load", "/dedicated=invisible", "/usemaster=no",
                            "/maxguests=" + std::to_string(MaxGuests), "/carsguest=2", "/laps=50",
                            "/port=" + std::to_string(port)},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    const pid_t hostPid = host.Process().Pid();

    std::vector<std::unique_ptr<ProtocolGuest>> guests;
    std::vector<int64_t> joinedAt;
    std::vector<int64_t> nextChat;
    int chatsSent = 0;
    const int64_t chatStagger = ChatEveryMs * 1000 / GuestCount;
    // The longest time the clients went unpumped (after the first join):
    // a gap longer than their flush lead would make the host wait.
    int64_t lastPump = 0;
    int64_t longestPumpGap = 0;
    // The first `count` guests pumped, each sending its chat line when due.
    const auto pumpGuests = [&](size_t count) {
        const int64_t now = protocol_guest::SharedClockMicros();
        if (count > 0) {
            longestPumpGap = std::max(longestPumpGap, lastPump > 0 ? now - lastPump : 0);
            lastPump = now;
        }
        for (size_t i = 0; i < count && i < guests.size(); ++i) {
            ProtocolGuest &guest = *guests[i];
            guest.Pump();
            if (i < nextChat.size() && guest.Reached() == ProtocolGuest::Stage::Connected && now >= nextChat[i]) {
                const std::string text = "chat " + std::to_string(chatsSent) + " from Load" + std::to_string(i);
                Bytes chat((text.size() + 1 + 4 + 3) & ~size_t{3}, 0);
                chat[0] = ChatPacketType;
                chat[1] = static_cast<uint8_t>(chat.size());
                std::memcpy(&chat[4], text.data(), text.size());
                if (guest.SendReliable(chat)) {
                    ++chatsSent;
                }
                nextChat[i] += ChatEveryMs * 1000;
            }
        }
    };
    const auto pumpAll = [&] {
        host.Pump();
        mirror.Pump();
        pumpGuests(guests.size());
    };
    const auto until = [&](const std::function<bool()> &done, int ms) {
        return child_process::WaitFor(
            [&] {
                pumpAll();
                return done();
            },
            ms, child_process::LookEveryMs);
    };
    const auto reportAll = [&] {
        std::string text = host.Report() + mirror.Report();
        for (const std::unique_ptr<ProtocolGuest> &guest : guests) {
            if (!guest->Failure().empty()) {
                text += guest->Failure() + "\n";
            }
        }
        return text;
    };
    ASSERT_TRUE(until([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();
    const int64_t rssStart = StatusKb(hostPid, "VmRSS:");
    // The count once the start-up's files are closed: the same for a second.
    int descriptorsBefore = OpenDescriptors(hostPid);
    {
        auto steadySince = std::chrono::steady_clock::now();
        until(
            [&] {
                const int now = OpenDescriptors(hostPid);
                if (now != descriptorsBefore) {
                    descriptorsBefore = now;
                    steadySince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - steadySince >= std::chrono::seconds(1);
            },
            PassMs);
    }
    ASSERT_GT(descriptorsBefore, 0);

    // M joins, adds two computer drivers once the setup page is open and
    // readies them (asked again while a car is on its way).
    mirror.UseProgram(build_paths::NetDriver());
    fs::create_directories(mirror.Folder() / "data" / "script");
    std::ofstream(mirror.Folder() / "data" / "script" / "autoexec.kzv") << "mp 127.0.0.1 " << port << "\n";
    ASSERT_TRUE(mirror.Start({"kzv_net_driver", "run", "/player=Mirror"}, ChildDisplay::None,
                             {"KZV_TEST_RECORDING_DEVICE=1", "KZV_TEST_USER_NAME=mirror"}))
        << mirror.Failure() << "\n" << mirror.Report();
    ASSERT_TRUE(until([&] { return mirror.LinesWith("Ready...") > 0; }, MirrorJoinMs)) << reportAll();
    for (size_t drivers = 1; drivers <= 2; ++drivers) {
        int refused = mirror.LinesWith(NotOnSetupPage);
        ASSERT_TRUE(mirror.Type("/ai"));
        ASSERT_TRUE(until(
            [&] {
                if (mirror.LinesWith(NotOnSetupPage) > refused) {
                    refused = mirror.LinesWith(NotOnSetupPage);
                    mirror.Type("/ai");
                }
                return session_program::PlayerIds(host.Client()).size() >= drivers;
            },
            GreenMs))
            << "computer driver " << drivers << "\n" << reportAll();
    }
    constexpr int ReadyAgainMs = 3000;
    ASSERT_TRUE(child_process::WaitFor(
        [&] {
            mirror.Type("/ready");
            return until([&] { return !PacketsOf(host.Client(), insim_client::IsRst).empty(); }, ReadyAgainMs);
        },
        GreenMs))
        << reportAll();

    // The protocol guests, one after the other; then one too many.
    MirrorBlocks blocks(mirror);
    const auto fromMirror = [&](uint32_t frame, uint8_t block[SyncCheckPacketSize]) {
        return blocks.Get(frame, block);
    };
    const int64_t joinsBegan = protocol_guest::SharedClockMicros();
    const int64_t chatBase = joinsBegan + ChatEveryMs * 1000;
    for (int i = 0; i < GuestCount; ++i) {
        SCOPED_TRACE("guest " + std::to_string(i));
        char name[16];
        std::snprintf(name, sizeof(name), "Load%02d", i);
        guests.push_back(std::make_unique<ProtocolGuest>(name, "load" + std::to_string(i)));
        ProtocolGuest &guest = *guests.back();
        guest.SetSyncBlockSource(fromMirror);
        guest.WhileWaiting([&, i] {
            // Everyone but the one joining (it pumps itself).
            host.Pump();
            mirror.Pump();
            pumpGuests(static_cast<size_t>(i));
        });
        ASSERT_TRUE(guest.Join(port, host.Folder(), JoinMs)) << guest.Failure() << "\n" << reportAll();
        joinedAt.push_back(protocol_guest::SharedClockMicros());
        int64_t chat = chatBase + i * chatStagger;
        while (chat < joinedAt.back()) {
            chat += ChatEveryMs * 1000;
        }
        nextChat.push_back(chat);
    }
    const int64_t lastJoin = protocol_guest::SharedClockMicros();
    {
        ProtocolGuest extra("Extra", "loadextra");
        extra.WhileWaiting(pumpAll);
        EXPECT_FALSE(extra.Admit(port, host.Folder(), JoinMs)) << "one guest too many was admitted";
        EXPECT_EQ(extra.Refusal(), "Host is full") << extra.Failure();
    }

    // The window: from the last join on.
    const int64_t cpuStart = CpuTicks(hostPid);
    const uint32_t frameStart = guests.front()->ClockFrame();
    std::vector<protocol_guest::Traffic> trafficStart;
    for (const std::unique_ptr<ProtocolGuest> &guest : guests) {
        trafficStart.push_back(guest->Counted());
    }
    const int syncSeenStart = guests.front()->SyncRequestsSeen();
    const auto sinceLastJoinMs = [&] {
        return static_cast<int>((protocol_guest::SharedClockMicros() - lastJoin) / 1000);
    };
    const auto allOpen = [&] {
        return std::all_of(guests.begin(), guests.end(), [](const auto &g) { return g->Open(); });
    };
    until([&] { return sinceLastJoinMs() >= SettleMs || !allOpen(); }, SettleMs + 1000);
    const int64_t rssSettled = StatusKb(hostPid, "VmRSS:");
    until([&] { return sinceLastJoinMs() >= WindowMs || !allOpen(); }, WindowMs + 1000);
    const int64_t rssWindowEnd = StatusKb(hostPid, "VmRSS:");
    const int64_t cpuEnd = CpuTicks(hostPid);
    const uint32_t frameEnd = guests.front()->ClockFrame();
    const int64_t windowEnd = protocol_guest::SharedClockMicros();
    const double windowSeconds = static_cast<double>(windowEnd - lastJoin) / 1e6;
    EXPECT_TRUE(allOpen()) << "a guest was dropped\n" << reportAll();
    // Every request of the window answered with M's block.
    EXPECT_TRUE(until(
        [&] {
            return std::all_of(guests.begin(), guests.end(), [](const auto &g) {
                return g->SyncRequestsAnswered() == g->SyncRequestsSeen();
            });
        },
        PassMs))
        << "M printed " << blocks.Count() << " blocks\n" << reportAll();
    const int syncInWindow = guests.front()->SyncRequestsSeen() - syncSeenStart;
    EXPECT_GE(syncInWindow, SyncRequestsWanted) << reportAll();
    EXPECT_TRUE(PacketsOf(host.Client(), IsCnl).empty()) << "a connection left during the window";

    // Every batch a client sent reached every other client once, in order.
    Latency latency;
    const int64_t cutoff = windowEnd - DeliveryMicros;
    for (size_t s = 0; s < guests.size(); ++s) {
        for (size_t r = 0; r < guests.size(); ++r) {
            if (r != s) {
                EXPECT_EQ(CheckDelivery(*guests[s], joinedAt[s], *guests[r], joinedAt[r], cutoff, &latency), "")
                    << guests[s]->Failure() << " from Load" << s << " to Load" << r;
            }
        }
    }
    // M's batches: in frame order on every guest, each once, and the same
    // run as on the guest that came first (the same bytes too).
    {
        const int mirrorUcid = guests.front()->Connections().size() > 1 ? guests.front()->Connections()[1].first : -1;
        const auto mirrorBatches = [&](const ProtocolGuest &guest) {
            std::vector<MirrorBatch> batches;
            for (const protocol_guest::RelayedBatch &relayed : guest.Relayed()) {
                if (relayed.ucid == mirrorUcid && relayed.micros < cutoff) {
                    batches.push_back({relayed.frame, relayed.digest});
                }
            }
            // Its first batch for the guest: the start of its ring there.
            if (!batches.empty()) {
                batches.erase(batches.begin());
            }
            return batches;
        };
        const std::vector<MirrorBatch> first = mirrorBatches(*guests.front());
        ASSERT_FALSE(first.empty()) << "no batch of M came";
        for (size_t r = 0; r < guests.size(); ++r) {
            const std::vector<MirrorBatch> batches = mirrorBatches(*guests[r]);
            ASSERT_FALSE(batches.empty()) << "Load" << r;
            // (A program may flush twice in one frame: a batch that filled up,
            // a timing packet sent at once.)
            for (size_t k = 1; k < batches.size(); ++k) {
                ASSERT_GE(FrameStep(batches[k - 1].frame, batches[k].frame), 0) << "M's batch " << k << " on Load" << r;
            }
            const size_t start = RunStart(first, batches);
            ASSERT_NE(start, first.size()) << "Load" << r << ": M's batch of frame " << batches.front().frame
                                           << " not on Load00";
            for (size_t k = 0; k < batches.size() && start + k < first.size(); ++k) {
                ASSERT_EQ(batches[k].frame, first[start + k].frame) << "M's batch " << k << " on Load" << r;
                ASSERT_EQ(batches[k].digest, first[start + k].digest)
                    << "M's batch " << k << " on Load" << r << ": other bytes than on Load00";
            }
        }
    }

    // The figures of the window.
    {
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        const uint32_t frames = frameEnd - frameStart;
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : -1;
        figures << "protocol guests " << GuestCount << ", window " << windowSeconds << " s\n";
        figures << "cores: " << std::thread::hardware_concurrency() << " on the machine, " << usable
                << " given to the test\n";
        figures << "time to admit all: " << static_cast<double>(lastJoin - joinsBegan) / 1e6 << " s ("
                << static_cast<double>(lastJoin - joinsBegan) / 1e3 / GuestCount << " ms a guest)\n";
        figures << "host CPU per session frame: "
                << (frames > 0 ? static_cast<double>(cpuEnd - cpuStart) * 1e3 / ticksPerSecond / frames : 0.0)
                << " ms (" << static_cast<double>(cpuEnd - cpuStart) / ticksPerSecond << " s over " << frames
                << " frames)\n";
        figures << "host RSS: " << rssStart << " kB after start-up, " << rssSettled << " kB 10 s after the last join, "
                << rssWindowEnd << " kB at the end of the window\n";
        protocol_guest::Traffic sum;
        for (size_t i = 0; i < guests.size(); ++i) {
            const protocol_guest::Traffic &now = guests[i]->Counted();
            sum.tcpIn += now.tcpIn - trafficStart[i].tcpIn;
            sum.tcpOut += now.tcpOut - trafficStart[i].tcpOut;
            sum.udpIn += now.udpIn - trafficStart[i].udpIn;
            sum.udpOut += now.udpOut - trafficStart[i].udpOut;
        }
        const double perGuest = windowSeconds * GuestCount;
        figures << "bytes per second per guest: TCP in " << sum.tcpIn / perGuest << ", TCP out " << sum.tcpOut / perGuest
                << ", UDP in " << sum.udpIn / perGuest << ", UDP out " << sum.udpOut / perGuest << "\n";
        figures << "relay latency: mean "
                << (latency.count > 0 ? static_cast<double>(latency.sumMicros) / latency.count / FrameMicros : 0.0)
                << " frames, largest " << static_cast<double>(latency.largestMicros) / FrameMicros << " frames over "
                << latency.count << " relayed batches\n";
        figures << "run lag (session frame: frames), as Load00 received it: joined with "
                << int{guests.front()->SessionRecord().size() > 8 ? guests.front()->SessionRecord()[8] : 0};
        for (const protocol_guest::SeenPacket &seen : guests.front()->Packets()) {
            if (seen.ucid == 0 && seen.bytes[0] == MP_GAME_12 && seen.bytes.size() >= 2) {
                figures << "; " << seen.sessionFrame << ": " << int{seen.bytes[1]};
            }
        }
        figures << "\n";
        int answered = 0;
        int seen = 0;
        for (const std::unique_ptr<ProtocolGuest> &guest : guests) {
            answered += guest->SyncRequestsAnswered();
            seen += guest->SyncRequestsSeen();
        }
        figures << "sync requests: " << syncInWindow << " in the window; answers " << answered << " of " << seen
                << " requests seen by all guests\n";
        figures << "longest time the clients went unpumped: " << longestPumpGap / 1000 << " ms\n";
        figures << "chat lines sent " << chatsSent << ", shown by the host's InSim (IS_MSO) "
                << session_program::MessagesWith(host.Client(), " from Load") << "\n";
    }

    // Everyone leaves: the protocol guests say goodbye, M ends.
    for (const std::unique_ptr<ProtocolGuest> &guest : guests) {
        EXPECT_TRUE(guest->SendReliable(Bytes(std::begin(ByePacket), std::end(ByePacket))));
    }
    EXPECT_TRUE(until([&] { return static_cast<int>(PacketsOf(host.Client(), IsCnl).size()) >= GuestCount; },
                      LeaveMs))
        << reportAll();
    ASSERT_TRUE(mirror.Type("/exit"));
    EXPECT_TRUE(until([&] { return !mirror.Process().Running(); }, ExitMs)) << mirror.Report();
    EXPECT_EQ(mirror.Process().WaitExit(0), 0) << mirror.Report();
    EXPECT_TRUE(until([&] { return static_cast<int>(PacketsOf(host.Client(), IsCnl).size()) >= GuestCount + 1; },
                      LeaveMs))
        << reportAll();
    guests.clear();
    // The host alone, and its descriptors back to their count.
    const uint8_t reqI = host.NextReqI();
    ASSERT_TRUE(host.Client().Send(insim_client::BuildTiny(reqI, TinyNcn)));
    std::vector<Bytes> listed;
    until(
        [&] {
            listed.clear();
            for (const insim_client::Received &r : PacketsOf(host.Client(), IsNcn)) {
                if (r.bytes.size() == NcnSize && r.bytes[2] == reqI) {
                    listed.push_back(r.bytes);
                }
            }
            return !listed.empty();
        },
        PassMs);
    ASSERT_EQ(listed.size(), 1u) << host.Client().Describe();
    EXPECT_EQ(listed.front()[3], 0) << "the host's own connection";
    EXPECT_EQ(listed.front()[53], 1) << "connections listed";
    int descriptorsAfter = -1;
    EXPECT_TRUE(until(
        [&] {
            descriptorsAfter = OpenDescriptors(hostPid);
            return descriptorsAfter == descriptorsBefore;
        },
        PassMs))
        << descriptorsAfter << " open descriptors, " << descriptorsBefore << " before the first join";
    const int64_t rssAfter = StatusKb(hostPid, "VmRSS:");
    figures << "host RSS after all left: " << rssAfter << " kB; open descriptors " << descriptorsAfter << " (before "
            << descriptorsBefore << ")\n";
    std::ofstream(KeptFile("load_figures.txt")) << figures.str();
    std::printf("%s", figures.str().c_str());

    for (SessionProgram *program : {&host, &mirror}) {
        for (const char *text : {"OOS -", "JOOS -", "Sync Late", "Lost connection", "Emergency Restart"}) {
            EXPECT_EQ(program->LinesWith(text), 0) << text << "\n" << program->Report();
        }
    }
    EXPECT_LT(rssWindowEnd - rssSettled, RssGrowthLimitKb)
        << "host RSS " << rssSettled << " kB 10 s after the last join, " << rssWindowEnd << " kB at the end";

    ASSERT_TRUE(host.Type("/exit"));
    EXPECT_TRUE(until([&] { return !host.Process().Running(); }, ExitMs)) << host.Report();
    EXPECT_EQ(host.Process().WaitExit(0), 0) << host.Report();
}

}  // namespace
