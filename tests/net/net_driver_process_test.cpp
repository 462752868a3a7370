// The net driver's run mode between two processes on the local network: a
// dedicated host (kzv_net_driver run /host=Drv /dedicated=invisible
// /port=P /usemaster=no /laps=1 /insim=I /log=host.log) and a headless guest
// (kzv_net_driver run /player=G1, KZV_TEST_RECORDING_DEVICE=1, joined by
// "mp 127.0.0.1 P" in its data\script\autoexec.kzv) whose computer driver
// races alone. Both run the program's own path; the driver only watches and
// prints the race's hashes and the state checksum blocks. The host's replay,
// saved through its InSim client ("/save_mpr"), is then played twice, each
// time in a fresh process, by kzv_replay_driver plaympr, which prints a hash
// for every tick: the two playbacks agree at every tick, and with the host at
// every tick it printed before the first position record. A second guest
// (G2) then joins the race under way and passes the host's state checks,
// shown no start texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "race/mpr_file.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/net/driver_output.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;
using driver_output::CommonFrames;
using driver_output::HashLine;
using driver_output::HashLines;
using driver_output::SyncBlocks;
using session_program::PacketsOf;
using session_program::SessionProgram;
using session_program::UnusedPort;

// The frames of a multiplayer replay's frame records in file order: the join
// state's records are skipped up to the session record and its start tick,
// then each record is its frame, type and connection and its bytes (a batch
// or reliable packet with its length, a position record of 68 bytes). Reading
// stops at the end record, an unknown type or a record cut short.
std::vector<uint16_t> ReplayRecordFrames(const fs::path &path)
{
    const std::string bytes = ReadWholeFile(path);
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    std::vector<uint16_t> frames;
    size_t at = MprHeaderEnd;
    for (;;) {
        if (at >= bytes.size() || at + 1 + byte(at) > bytes.size() || byte(at) == 0) {
            return frames;
        }
        const size_t length = byte(at);
        const bool session = byte(at + 1) == MprSessionRecord;
        at += 1 + length;
        if (session) {
            at += 4;
            break;
        }
    }
    while (at + 4 <= bytes.size()) {
        const uint16_t frame = static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
        const uint8_t type = byte(at + 2);
        at += 4;
        size_t size = 0;
        if (type == MprBatch || type == MprReliable) {
            if (at + 2 > bytes.size()) {
                break;
            }
            size = 2 + static_cast<size_t>(byte(at) | byte(at + 1) << 8);
        } else if (type == MprPosition) {
            size = 68;
        } else {
            break;
        }
        if (at + size > bytes.size()) {
            break;
        }
        frames.push_back(frame);
        at += size;
    }
    return frames;
}

// The frames a guest's clock was moved by, all its corrections together (a
// correction of n ms moves the clock frame by up to n / 10 frames, rounded
// up): "TCP ER : InitTime -= n", "TCP AV : InitTime -= n", "TCP ES :
// InitTime += n".
int64_t ClockStepFrames(const std::string &log)
{
    int64_t frames = 0;
    for (const char *line : {"InitTime -= ", "InitTime += "}) {
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            const long ms = std::labs(std::strtol(log.c_str() + at + std::strlen(line), nullptr, 10));
            frames += (ms + 9) / 10;
        }
    }
    return frames;
}

constexpr const char *HostLogName = "host.log";
constexpr const char *GuestLogName = "guest.log";
constexpr const char *ReplayName = "driver_race";
constexpr const char *NotOnSetupPage = "Command is for game setup screen";
// The sanitizer tree's programs run several times slower.
constexpr int TimeScale = SanitizedBuild ? 4 : 1;
// A reply or a relayed packet: a few of the programs' frames.
constexpr int PassMs = 8000 * TimeScale;
constexpr int ExitMs = 10000 * TimeScale;
// A guest's join: its connect screen's road to the session.
constexpr int JoinMs = 60000;
// The countdown of an online race and the lamps, with a margin.
constexpr int GreenMs = 40000 * TimeScale;
// The race runs this far past the green before the replay is saved: past
// the first position records, with the host's first sync request of the
// race behind it.
constexpr int64_t RaceTicks = 600;
constexpr int RaceMs = 30000 * TimeScale;
// The host's state checks a guest that joined during the race must pass.
constexpr size_t JoinerChecks = 2;
// The least distance between two hashes a program prints.
constexpr int64_t HashSpacing = 50;

// The first tick at which two runs' hashes differ, or, from tick `from` on,
// that one printed and the other did not; "" when they agree throughout.
std::string FirstDifference(const std::vector<HashLine> &a, const std::vector<HashLine> &b, int64_t from)
{
    std::map<int64_t, std::pair<std::string, std::string>> ticks;
    for (const HashLine &line : a) {
        ticks[line.tick].first = line.hash;
    }
    for (const HashLine &line : b) {
        ticks[line.tick].second = line.hash;
    }
    for (const auto &[tick, hashes] : ticks) {
        if (hashes.first.empty() || hashes.second.empty()) {
            if (tick >= from) {
                return "tick " + std::to_string(tick) + " printed by one run only";
            }
        } else if (hashes.first != hashes.second) {
            return "tick " + std::to_string(tick) + ": " + hashes.first + " against " + hashes.second;
        }
    }
    return "";
}

// The recorded replay played by kzv_replay_driver plaympr in a fresh process
// and run folder of its own: its hash lines, one for every tick played.
std::vector<HashLine> PlayReplay(const fs::path &recorded, const std::string &folderName)
{
    const fs::path folder = child_process::MakeRunFolder(folderName);
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder / "data" / "layout", error)) {
        if (entry.path().extension() == ".lyt") {
            fs::remove(entry.path(), error);
        }
    }
    fs::create_directories(folder / "data" / "mpr");
    fs::copy_file(recorded, folder / "data" / "mpr" / recorded.filename(), fs::copy_options::overwrite_existing);
    ChildProcess replay(build_paths::ReplayDriver(), {"kzv_replay_driver", "plaympr", ReplayName}, folder, "replay.out",
                        "replay.err");
    EXPECT_TRUE(replay.Started()) << folderName;
    EXPECT_EQ(replay.WaitExit(child_process::ProgramStartMs + RaceMs), 0)
        << folderName << "\n" << replay.Output() << replay.Errors();
    const std::vector<HashLine> lines = HashLines(replay.Output());
    EXPECT_FALSE(lines.empty()) << folderName << "\n" << replay.Output() << replay.Errors();
    return lines;
}

void WriteJoinScript(const fs::path &folder, uint16_t port)
{
    fs::create_directories(folder / "data" / "script");
    std::ofstream script(folder / "data" / "script" / "autoexec.kzv", std::ios::trunc);
    script << "mp 127.0.0.1 " << port << "\n";
}

// Each printed hash is at least 50 ticks past the one before it, within a
// race (a race started again begins lower).
std::string SpacingFault(const std::vector<HashLine> &lines)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        const int64_t step = lines[i].tick - lines[i - 1].tick;
        if (step >= 0 && step < HashSpacing) {
            return "ticks " + std::to_string(lines[i - 1].tick) + " and " + std::to_string(lines[i].tick);
        }
    }
    return "";
}

// A check that parses the programs' whole outputs, made again at most
// every 100 ms (the waits pump the clients every millisecond); true once
// it came true.
std::function<bool()> EveryTenthSecond(std::function<bool()> check)
{
    return [check = std::move(check), last = child_process::Clock::time_point{}, met = false]() mutable {
        const child_process::Clock::time_point now = child_process::Clock::now();
        if (!met && now - last >= std::chrono::milliseconds(100)) {
            last = now;
            met = check();
        }
        return met;
    };
}

class NetDriverProcessTest : public testing::Test {
protected:
    bool Until(const std::function<bool()> &done, int timeoutMs)
    {
        return WaitFor(
            [&] {
                host.Pump();
                guest.Pump();
                joiner.Pump();
                return done();
            },
            timeoutMs, child_process::LookEveryMs);
    }

    std::string ReportAll()
    {
        return host.Report() + "\nhost output tail:\n" + Tail(host.Process().Output()) + "\n" + guest.Report() +
               "\nguest output tail:\n" + Tail(guest.Process().Output());
    }

    static std::string Tail(const std::string &text)
    {
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    int64_t HostRaceTick()
    {
        const std::vector<HashLine> lines = HashLines(host.Process().Output());
        return lines.empty() ? -1 : lines.back().tick;
    }

    SessionProgram host{"host", "driver_host", "", HostLogName};
    SessionProgram guest{"G1", "driver_guest", "Welcome Z 0\nMin Frame Time 100\n", GuestLogName};
    SessionProgram joiner{"G2", "driver_joiner", "Welcome Z 0\nMin Frame Time 100\n", "joiner.log"};
};

TEST_F(NetDriverProcessTest, AHostAndAGuestRunByTheDriverAgreeInEverySyncBlockAndTheReplayHashesEachTick)
{
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    host.UseProgram(build_paths::NetDriver());
    guest.UseProgram(build_paths::NetDriver());
    joiner.UseProgram(build_paths::NetDriver());
    ASSERT_TRUE(host.Start({"kzv_net_driver", "run", "/host=Drv", "/dedicated=invisible",
                            "/port=" + std::to_string(port), "/usemaster=no", "/maxguests=4", "/carsguest=2",
                            "/laps=1"},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(WaitFor([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();

    WriteJoinScript(guest.Folder(), port);
    ASSERT_TRUE(guest.Start({"kzv_net_driver", "run", "/player=G1"}, ChildDisplay::None,
                            {"KZV_TEST_RECORDING_DEVICE=1", "KZV_TEST_USER_NAME=guest1"}))
        << guest.Failure() << "\n" << guest.Report();
    ASSERT_TRUE(Until([&] { return guest.LinesWith("Ready...") > 0; }, JoinMs)) << "G1 did not join\n"
                                                                               << ReportAll();

    // G1's computer driver races alone: every car is remote to the host.
    // The lobby's setup page takes the command once it is open; a refusal
    // before that is asked again.
    int asked = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (guest.LinesWith(NotOnSetupPage) >= asked) {
                ++asked;
                guest.Type("/ai");
            }
            return Until([&] { return !PacketsOf(host.Client(), insim_client::IsNpl).empty(); }, 1000);
        },
        PassMs))
        << ReportAll();
    // The setup refuses a ready while a car is still on its way: asked again
    // until the race starts.
    constexpr int ReadyAgainMs = 3000;
    ASSERT_TRUE(WaitFor(
        [&] {
            guest.Type("/ready");
            return Until([&] { return !PacketsOf(host.Client(), insim_client::IsRst).empty(); }, ReadyAgainMs);
        },
        GreenMs))
        << ReportAll();

    // The race runs on, and the host asks both programs for their state at
    // least once.
    const auto enough = EveryTenthSecond([&] {
        return HostRaceTick() >= RaceTicks &&
               !CommonFrames(SyncBlocks(host.Process().Output()), SyncBlocks(guest.Process().Output())).empty();
    });
    ASSERT_TRUE(Until(enough, RaceMs + GreenMs)) << ReportAll();

    ASSERT_TRUE(host.Type(std::string("/save_mpr ") + ReplayName));
    const std::string saved = std::string("Saved MP replay - ") + ReplayName;
    ASSERT_TRUE(Until([&] { return host.LinesWith(saved) > 0; }, PassMs)) << ReportAll();

    // A second guest joins the race under way: the host checks its state
    // like every other's, and it agrees from its first check on.
    WriteJoinScript(joiner.Folder(), host.GamePort());
    ASSERT_TRUE(joiner.Start({"kzv_net_driver", "run", "/player=G2"}, ChildDisplay::None,
                             {"KZV_TEST_RECORDING_DEVICE=1", "KZV_TEST_USER_NAME=guest2"}))
        << joiner.Failure() << "\n" << joiner.Report();
    const auto joinerChecked = EveryTenthSecond([&] {
        return CommonFrames(SyncBlocks(host.Process().Output()), SyncBlocks(joiner.Process().Output())).size() >=
                   JoinerChecks ||
               joiner.LinesWith("OOS") > 0 || host.LinesWith("OOS") > 0;
    });
    EXPECT_TRUE(Until(joinerChecked, JoinMs + RaceMs)) << ReportAll() << joiner.Report();
    // It joins the race as it runs: no start texts, and its cars are found
    // on the path where the host has them.
    for (const char *text : {"Ready...", "is starting", "Follower could not find position"}) {
        EXPECT_EQ(joiner.LinesWith(text), 0) << text << "\n" << joiner.Report();
    }

    for (SessionProgram *program : {&joiner, &guest, &host}) {
        SCOPED_TRACE(program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(Until([&] { return !program->Process().Running(); }, ExitMs)) << ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT");
    }

    // Equal blocks at every frame both computed one; none out of sync.
    const std::string hostOutput = host.Process().Output();
    const std::string guestOutput = guest.Process().Output();
    const std::map<uint32_t, std::string> hostBlocks = SyncBlocks(hostOutput);
    for (SessionProgram *program : {&guest, &joiner}) {
        SCOPED_TRACE(program->Label());
        const std::map<uint32_t, std::string> blocks = SyncBlocks(program->Process().Output());
        const std::vector<uint32_t> frames = CommonFrames(hostBlocks, blocks);
        EXPECT_GE(frames.size(), program == &joiner ? JoinerChecks : 1u) << program->Process().Output();
        for (const uint32_t frame : frames) {
            EXPECT_EQ(blocks.at(frame), hostBlocks.at(frame))
                << "the blocks of session frame " << frame << ", groups"
                << driver_output::DifferingGroups(hostBlocks.at(frame), blocks.at(frame));
            EXPECT_EQ(hostBlocks.at(frame).size(), 40u) << frame;
        }
    }
    for (SessionProgram *program : {&host, &guest, &joiner}) {
        EXPECT_EQ(program->LinesWith("OOS"), 0) << program->Report();
        EXPECT_EQ(program->LinesWith("Sync Late"), 0) << program->Report();
    }

    // The hashes: at most one every 50 ticks on either program.
    const std::vector<HashLine> hostHashes = HashLines(hostOutput);
    ASSERT_GE(hostHashes.size(), static_cast<size_t>(RaceTicks / HashSpacing / 2)) << hostOutput;
    EXPECT_EQ(SpacingFault(hostHashes), "") << hostOutput;
    EXPECT_EQ(SpacingFault(HashLines(guestOutput)), "") << guestOutput;

    // The host's replay in a fresh process and run folder: a hash for every
    // tick it plays.
    const fs::path recorded = host.Folder() / "data" / "mpr" / (std::string(ReplayName) + ".mpr");
    ASSERT_TRUE(fs::exists(recorded)) << recorded;
    // Played twice, each time in a fresh process: the playback is the same
    // bit for bit at every tick.
    const std::vector<HashLine> played = PlayReplay(recorded, "driver_replay");
    ASSERT_FALSE(played.empty());
    std::map<int64_t, std::string> playedAt;
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_TRUE(i == 0 || played[i].tick > played[i - 1].tick) << "ticks in order, each once";
        playedAt[played[i].tick] = played[i].hash;
    }
    // Its first passes may run two ticks at once while the replay opens.
    constexpr int64_t OpeningTicks = 10;
    EXPECT_EQ(FirstDifference(played, PlayReplay(recorded, "driver_replay_again"), played.front().tick + OpeningTicks),
              "")
        << "the second playback against the first";
    // The copy saved while the recording ran ends with its last record, and
    // its playback plays to it.
    const std::vector<uint16_t> frames = ReplayRecordFrames(recorded);
    ASSERT_FALSE(frames.empty()) << recorded;
    std::string frameList;
    for (const uint16_t frame : frames) {
        frameList += std::to_string(frame) + " ";
    }
    EXPECT_GE(played.back().tick, static_cast<int64_t>(frames.back())) << "the records' frames: " << frameList;
    // The copy holds the race up to its last written frame: the writer keeps
    // 100 ticks behind the race, and a car's records leave at most 128 of
    // its race ticks apart, each stamped with its sender's clock frame, which
    // the guest's clock corrections move by their size. A record that comes
    // after the writer has passed its frame is left out as too late (the
    // guest's race more than the writer's lag behind, as on a loaded
    // machine): then the copy ends with the last record that came in time.
    constexpr int64_t WriterLag = 100;
    constexpr int64_t LongestRecordGap = 128;
    const int lateRecords = host.LinesWith("Pos packet too late for MPR");
    if (lateRecords == 0) {
        const int64_t clockSteps = ClockStepFrames(guest.Log());
        EXPECT_GE(static_cast<int64_t>(frames.back()), RaceTicks - WriterLag - LongestRecordGap - clockSteps)
            << "the replay holds the race up to its last written frame; the records' frames: " << frameList
            << "\nthe guest's clock steps: " << clockSteps << " frames";
    }
    // Every tick the host printed within the replay, past its first passes,
    // was played and hashed.
    for (const HashLine &live : hostHashes) {
        if (live.tick >= played.front().tick + OpeningTicks && live.tick <= played.back().tick) {
            EXPECT_EQ(playedAt.count(live.tick), 1u) << "tick " << live.tick;
        }
    }
    // Until the first position record (never applied before race tick 100)
    // the replay's join state and start are the whole race: the playback
    // equals the host at every tick the host printed.
    constexpr int64_t FirstRecordTick = 100;
    std::vector<HashLine> liveBeforeRecords;
    std::vector<HashLine> playedBeforeRecords;
    for (const HashLine &live : hostHashes) {
        const auto at = playedAt.find(live.tick);
        if (live.tick <= FirstRecordTick && at != playedAt.end()) {
            liveBeforeRecords.push_back(live);
            playedBeforeRecords.push_back({live.tick, at->second});
        }
    }
    ASSERT_FALSE(liveBeforeRecords.empty()) << "no tick before the first record compared";
    EXPECT_EQ(FirstDifference(liveBeforeRecords, playedBeforeRecords, 0), "") << "the playback against the host";
    // After it the two part by design: the dedicated host moves a remote car
    // along its last record's velocity without physics, while the playback
    // simulates it between records as a guest does (docs/replays.md). The
    // comparison is kept for the record.
    std::string compared;
    for (const HashLine &live : hostHashes) {
        const auto at = playedAt.find(live.tick);
        if (at != playedAt.end()) {
            compared += std::to_string(live.tick) + (at->second == live.hash ? " same" : " differs") + "\n";
        }
    }
    RecordProperty("live_against_playback", compared);
    std::printf("live against playback:\n%s", compared.c_str());
}

// Modes that neither driver knows end at once with a usage line.
TEST(NetDriverUsageTest, AnUnknownModeEndsWithCodeTwoAndAUsageLine)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {build_paths::ReplayDriver(), {"kzv_replay_driver", "plays", "name"}},
        {build_paths::ReplayDriver(), {"kzv_replay_driver", "plaympr"}},
        {build_paths::NetDriver(), {"kzv_net_driver", "walk", "1"}},
    };
    const fs::path folder = child_process::MakeRunFolder("driver_usage");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ChildProcess process(c.program, c.args, folder, "usage.out", "usage.err");
        ASSERT_TRUE(process.Started());
        EXPECT_EQ(process.WaitExit(ExitMs), 2);
        EXPECT_NE(process.Errors().find("usage:"), std::string::npos) << process.Errors();
    }
}

}  // namespace
