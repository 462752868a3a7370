// A race between built programs on the local network (tests/net/online_harness.h):
// - H, an invisible dedicated host: kzv /host=Loop A /dedicated=invisible
//   /port=P /usemaster=no /maxguests=8 /carsguest=2 /laps=1 /track=KE2
//   /autosave=2;
// - G1 (with its window on the test's X display when there is one) and G2
//   (headless), players G1 and G2, users guest1 and guest2, join by address
//   (their autoexec.kzv); G1 adds one computer driver, G2 two; both ready;
// - once the race has run 1500 ticks G3 (headless, user guest3) joins the
//   running race by address and spectates; G1 says "hello from G1";
// - after the finish H saves the multiplayer replay ("/save_mpr loop_a")
//   and ends the race ("/end"); back in the lobby G2 leaves ("/leave") and H
//   kicks G3 ("/kick guest3"); H and G1 go on for 15 s.
// What every program reports through InSim: the same connections in the
// same order (IS_NCN, IS_CNL), the same players (IS_NPL), the same laps and
// splits (IS_LAP, IS_SPL) and the same results (IS_RES); the chat line once
// on every other program; "G2 disconnected" and "G3 was kicked" on the
// programs that remain; never a desync, a late sync answer, a lost link or
// an emergency restart. Every program ends by "/exit" with exit code 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/screen_input.h"
#include "tests/net/lobby_shots.h"
#include "tests/net/driver_output.h"
#include "tests/net/online_harness.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using online_harness::OnlineHarness;
using online_harness::OnlineRole;
using session_program::MessagesOut;
using session_program::MessagesWith;
using session_program::PacketsOf;
using session_program::SessionProgram;

constexpr const char *RaceHostName = "Loop A";
// One lap holds every event the test compares (the splits, the finishing
// lap, the results) and G3's state checks from its join at race tick 1500;
// a second lap only doubled the programs' racing time.
constexpr int RaceLaps = 1;
constexpr int RaceScale = SanitizedBuild ? 4 : 1;
// A reply or a relayed packet: a few frames, many more beside other tests.
constexpr int RacePassMs = 15000 * RaceScale;
// A guest's start and join by address.
constexpr int RaceJoinMs = child_process::ProgramStartMs + 60000;
// The countdown of an online race, the lamps and a margin.
constexpr int RaceGreenMs = 60000 * RaceScale;
// A lap of the club circuit takes computer drivers about a minute.
// The state checks the late joiner must pass.
constexpr size_t JoinerChecks = 3;
constexpr int RaceFinishMs = (RaceLaps * 120000 + 60000) * RaceScale;
constexpr uint32_t LateJoinTick = 1500;
// What H and G1 run on after the kick, for a late desync to show.
constexpr int RaceQuietMs = 15000;
constexpr const char *ChatLine = "hello from G1";
// G1's cfg.txt lines: a 640 x 512 window, no shadows, no mirror in the
// cockpit view (see where G1 is added).
constexpr const char *G1Window = "Start Windowed 1\nWindow 0 0 640 512\nShadow Mode 0\nMirror Internal 0\n";
constexpr uint8_t RaceTinyNcn = 13;
constexpr uint8_t RaceNcnType = 18;
constexpr size_t RaceNcnSize = 56;
constexpr size_t RaceMciCarSize = 28;
// IS_MCI every 100 ms: a car at racing speed moves 5 m or so between two.
constexpr uint16_t RaceMciIntervalMs = 100;
// How far a remote car may lie from the path its driving program reports
// (docs/online_harness.md): nine samples in ten within 2 m, every one
// within 12 m. A remote car is placed by the position records of its
// driving program (6 a second) and dead-reckoned between them, so in a
// bend or a brake it drifts off the line until the next record pulls it
// back; the driving program's own path is drawn as chords of its samples
// 100 ms apart. Measured: half the samples within 0.05 m, nine in ten
// within 1.1 m, the furthest 8 m (on the host, whose frames are shortest).
constexpr double RemotePathToleranceM = 2.0;
constexpr double RemotePathShare = 0.9;
constexpr double RemotePathLimitM = 12.0;
// A sample a program reported this long before the driving program reported
// the car at that place was dead-reckoned past a stall of the driving
// program (a record is made every 100 / 6 ticks and sent at its frame's end).
constexpr double RemoteAheadMs = 300.0;

// A program's screenshot by name through IS_SSH, read back (kept at
// KZV_KEEP_SHOT_DIR, when that is set, for a person to look at).
bool Shoot(SessionProgram &program, const std::string &name, RgbImage *shot, std::string *why)
{
    const uint8_t reqI = program.NextReqI();
    Received answer;
    if (!program.Client().Send(insim_client::BuildSsh(reqI, name)) ||
        !program.Client().Wait(insim_client::IsSsh, insim_client::Any, reqI, RacePassMs, &answer)) {
        *why = "no IS_SSH answer";
        return false;
    }
    if (answer.bytes.size() < 4 || answer.bytes[3] != 0) {
        *why = "the shot was refused";
        return false;
    }
    const std::filesystem::path file = program.Folder() / "data" / "shots" / (name + ".bmp");
    if (const char *keep = std::getenv("KZV_KEEP_SHOT_DIR")) {
        std::error_code error;
        std::filesystem::copy_file(file, std::filesystem::path(keep) / (name + ".bmp"),
                                   std::filesystem::copy_options::overwrite_existing, error);
    }
    if (!screen_input::ReadShot(file, shot)) {
        *why = "the shot's file is not a BMP";
        return false;
    }
    return true;
}

// Pixels of a box (window pixels) whose luminance lies more than 64 from
// the box's median: the strokes of a text on its plain ground.
int TextPixels(const RgbImage &shot, const screen_input::DumpItem &box)
{
    const screen_input::PixelBox pixels{box.x0, box.y0, box.x1, box.y1};
    const int median = screen_input::MedianLuminance(shot, pixels);
    int n = 0;
    for (int y = std::max(box.y0, 0); y < box.y1 && y < shot.height; ++y) {
        for (int x = std::max(box.x0, 0); x < box.x1 && x < shot.width; ++x) {
            n += std::abs(screen_input::Luminance(screen_input::PixelAt(shot, x, y)) - median) > 64 ? 1 : 0;
        }
    }
    return n;
}

// The frame dump a program writes (KZV_JOURNEY_DUMP) in its run folder.
std::filesystem::path DumpOf(const SessionProgram &program)
{
    return program.Folder() / "frame_dump.txt";
}

// The page a program shows on top (the last of its page chain).
std::string TopPage(const SessionProgram &program)
{
    screen_input::Frame frame;
    if (!screen_input::ReadFrame(DumpOf(program), &frame)) {
        return "";
    }
    const size_t slash = frame.page.rfind('/');
    return slash == std::string::npos ? frame.page : frame.page.substr(slash + 1);
}

// The connections a program's session holds, by its IS_STA (TINY_SST): 0
// once a guest's session has ended; -1 without an answer.
int SessionConnections(SessionProgram &program)
{
    constexpr size_t ConnectionsAt = 13;
    const uint8_t reqI = program.NextReqI();
    Received answer;
    if (!program.Client().Send(insim_client::BuildTiny(reqI, insim_client::TinySst)) ||
        !program.Client().Wait(insim_client::IsSta, insim_client::Any, reqI, RacePassMs, &answer) ||
        answer.bytes.size() <= ConnectionsAt) {
        return -1;
    }
    return answer.bytes[ConnectionsAt];
}

// IS_LAP and IS_SPL of one player: "<lap or split> <time> <total>".
std::map<uint8_t, std::vector<std::string>> LapsAndSplits(const InSimClient &client)
{
    std::map<uint8_t, std::vector<std::string>> byPlayer;
    for (const Received &packet : client.Log()) {
        const Bytes &b = packet.bytes;
        if (b.size() < 16 || b[2] != 0 || (b[1] != insim_client::IsLap && b[1] != insim_client::IsSpl)) {
            continue;
        }
        const bool lap = b[1] == insim_client::IsLap;
        byPlayer[b[3]].push_back(std::string(lap ? "lap " : "split ") +
                                 std::to_string(lap ? insim_client::ReadU16(b, 12) : b[12]) + " " +
                                 std::to_string(insim_client::ReadU32(b, 4)) + " " +
                                 std::to_string(insim_client::ReadU32(b, 8)));
    }
    return byPlayer;
}

// The final IS_RES events by position, whole.
std::map<uint8_t, Bytes> Results(const InSimClient &client)
{
    std::map<uint8_t, Bytes> byPosition;
    for (const Received &packet : PacketsOf(client, insim_client::IsRes)) {
        if (packet.bytes.size() >= 84 && packet.bytes[2] == 0) {
            byPosition[packet.bytes[80]] = packet.bytes;
        }
    }
    return byPosition;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// The first place two event lists differ, for a failure's message.
std::string FirstDifference(const std::vector<std::string> &expected, const std::vector<std::string> &seen)
{
    for (size_t i = 0; i < std::max(expected.size(), seen.size()); ++i) {
        const std::string a = i < expected.size() ? expected[i] : "(none)";
        const std::string b = i < seen.size() ? seen[i] : "(none)";
        if (a != b) {
            return "event " + std::to_string(i) + ": expected " + a + ", seen " + b;
        }
    }
    return "none";
}

// IS_MCI: the cars' positions as one program saw them, by player, in
// arrival order (metres), with when the report reached the test.
struct CarPoint {
    double x = 0;
    double y = 0;
    std::chrono::steady_clock::time_point arrived;
};
// The samples of the race proper: a car that finished (its lap beyond the
// race's laps) slows and leaves the line.
std::map<uint8_t, std::vector<CarPoint>> CarPaths(const InSimClient &client)
{
    std::map<uint8_t, std::vector<CarPoint>> paths;
    for (const Received &packet : PacketsOf(client, insim_client::IsMci)) {
        const Bytes &b = packet.bytes;
        const size_t cars = b[3];
        if (b.size() != 4 + RaceMciCarSize * cars) {
            continue;
        }
        for (size_t k = 0; k < cars; ++k) {
            const size_t at = 4 + RaceMciCarSize * k;
            const auto metres = [&](size_t offset) {
                return static_cast<int32_t>(insim_client::ReadU32(b, at + offset)) / 65536.0;
            };
            if (insim_client::ReadU16(b, at + 2) <= RaceLaps) {
                paths[b[at + 4]].push_back({metres(8), metres(12), packet.arrived});
            }
        }
    }
    return paths;
}

// How far a point lies from a path (the segments between its points), and
// how long before the path's nearest report of that place the point's
// report came (ms; below 0 when it came after).
struct FromPath {
    double metres = 1e9;
    double aheadMs = 0;
};
FromPath DistanceFromPath(const CarPoint &p, const std::vector<CarPoint> &path)
{
    FromPath best;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const double dx = path[i + 1].x - path[i].x;
        const double dy = path[i + 1].y - path[i].y;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((p.x - path[i].x) * dx + (p.y - path[i].y) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = path[i].x + t * dx - p.x;
        const double ey = path[i].y + t * dy - p.y;
        const double metres = std::sqrt(ex * ex + ey * ey);
        if (metres < best.metres) {
            const auto there = t < 0.5 ? path[i].arrived : path[i + 1].arrived;
            best = {metres, std::chrono::duration<double, std::milli>(there - p.arrived).count()};
        }
    }
    return best;
}

// For a look after a failure: a program's samples of a car (ms from the
// driving program's first sample, x, y, metres from the path, ms reported
// ahead of the driving program), then the driving program's own.
void WritePaths(const std::filesystem::path &file, const std::vector<CarPoint> &remote,
                const std::vector<CarPoint> &path)
{
    std::ofstream out(file);
    const auto ms = [&](const CarPoint &p) {
        return std::chrono::duration<double, std::milli>(p.arrived - path.front().arrived).count();
    };
    for (const CarPoint &point : remote) {
        const FromPath from = DistanceFromPath(point, path);
        out << "remote," << ms(point) << "," << point.x << "," << point.y << "," << from.metres << "," << from.aheadMs
            << "\n";
    }
    for (const CarPoint &point : path) {
        out << "driver," << ms(point) << "," << point.x << "," << point.y << ",0,0\n";
    }
}

std::string FirstDifferentByte(const Bytes &expected, const Bytes &seen)
{
    for (size_t i = 0; i < std::min(expected.size(), seen.size()); ++i) {
        if (expected[i] != seen[i]) {
            return "byte " + std::to_string(i) + ": " + std::to_string(expected[i]) + " on H, " +
                   std::to_string(seen[i]) + " here";
        }
    }
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(seen.size());
}

TEST(OnlineRaceProcessTest, ADedicatedHostAndThreeGuestsRaceLeaveAndAreKickedInStep)
{
    OnlineHarness harness("online_race");
    SessionProgram &host = harness.Add({"H", OnlineRole::Host, "Host", "", 0, "", "host.log"});
    host.SetInitFlags(insim_client::InitCarInfo, RaceMciIntervalMs);
    host.UseProgram(build_paths::NetDriver());
    const uint16_t port = session_program::UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(harness.Start(host, {"kzv_net_driver", "run", std::string("/host=") + RaceHostName, "/dedicated=invisible",
                                     "/port=" + std::to_string(port), "/usemaster=no", "/maxguests=8",
                                     "/carsguest=2", "/laps=" + std::to_string(RaceLaps), "/track=KE2",
                                     "/autosave=2"}))
        << host.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << harness.ReportAll();

    // The guests join by the host's game port as it was started.
    const uint16_t gamePort = host.GamePort();
    const bool windowed = TakeTestDisplay();
    // G1's window is a quarter of the display: its frames are read only in
    // the lobby and while it follows a car, but it draws the whole race with
    // the software driver (every measure below is a share of the window or
    // of a box of its frame dump). What is read is the lobby's text and lag
    // bars and the strong paint at the follow view's centre: no shot looks at
    // a shadow or the cockpit's mirror, so G1 draws neither (G1Window).
    SessionProgram &g1 = harness.Add({"G1", windowed ? OnlineRole::WindowedGuest : OnlineRole::HeadlessGuest, "G1",
                                      "guest1", gamePort, G1Window, ""});
    SessionProgram &g2 = harness.Add({"G2", OnlineRole::HeadlessGuest, "G2", "guest2", gamePort, "", ""});
    for (SessionProgram *guest : {&g1, &g2}) {
        guest->SetInitFlags(insim_client::InitCarInfo, RaceMciIntervalMs);
        guest->UseProgram(build_paths::NetDriver());
        ASSERT_TRUE(harness.Start(*guest, {"kzv_net_driver", "run"}, {"KZV_JOURNEY_DUMP=" + DumpOf(*guest).string()}))
            << guest->Failure() << "\n" << harness.ReportAll();
    }
    for (SessionProgram *guest : {&g1, &g2}) {
        ASSERT_TRUE(harness.Until([&] { return guest->LinesWith("Ready...") > 0; }, RaceJoinMs))
            << guest->Label() << " did not join\n" << harness.ReportAll();
    }

    // G2's join is whole once it has answered a state check; a driver
    // added before may miss its join state (docs/online_harness.md).
    harness.Mark("G2's first state check");
    ASSERT_TRUE(harness.Until([&] { return !driver_output::SyncBlocks(g2.Process().Output()).empty(); },
                              RaceGreenMs))
        << harness.ReportAll();

    harness.Mark("the computer drivers");
    // One driver of G1's, two of G2's: each reported everywhere before the next.
    const auto playersEverywhere = [&](size_t n) {
        for (SessionProgram *program : {&host, &g1, &g2}) {
            if (session_program::PlayerIds(program->Client()).size() < n) {
                return false;
            }
        }
        return true;
    };
    const std::pair<SessionProgram *, size_t> drivers[] = {{&g1, 1}, {&g2, 2}, {&g2, 3}};
    for (const auto &entry : drivers) {
        SessionProgram *guest = entry.first;
        const size_t count = entry.second;
        ASSERT_TRUE(harness.TypeUntil(*guest, "/ai", online_harness::SetupBusy, [&] { return playersEverywhere(count); },
                                      RacePassMs))
            << guest->Label() << "'s computer driver " << count << "\n" << harness.ReportAll();
    }

    if (windowed) {
        harness.Mark("G1's lobby shot");
        // G1's lobby: the connection list with one row of text a
        // connection (H, G1, G2) below its header; every driver on the grid
        // by name; the lag bars at the top right, one row a connection, G1's
        // own light green, the others light blue (or none while level with
        // G1), nothing below them.
        constexpr int Connections = 3;
        const auto barsSeen = [](const std::string &bars) {
            return std::count(bars.begin(), bars.end(), 'g') == 1 && std::count(bars.begin(), bars.end(), '.') < 3;
        };
        RgbImage lobby;
        std::string bars;
        std::string why;
        // A bar is as long as its connection's lag: a shot where the rows
        // are empty for the moment is taken again, a few times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            ASSERT_TRUE(Shoot(g1, "lobby", &lobby, &why)) << why << "\n" << harness.ReportAll();
            bars = lobby_shots::LagRows(lobby, Connections + 2);
            if (barsSeen(bars.substr(0, Connections))) {
                break;
            }
        }
        EXPECT_TRUE(barsSeen(bars.substr(0, Connections)))
            << "the lobby's lag rows (g green, b blue, . none) are one green and the others blue: " << bars;
        EXPECT_EQ(bars.substr(Connections), "..") << "nothing below the lag rows: " << bars;

        // G1 answers IS_SSH in the pass that saved the shot and writes that
        // pass's frame dump after it: the dump read at once may still hold
        // the pass before. The next pass's dump is the shot's or a later one.
        screen_input::Frame frame;
        const int passAtAnswer = screen_input::FrameDump(DumpOf(g1)).Latest().passes;
        ASSERT_TRUE(harness.Until([&] { return screen_input::ReadFrame(DumpOf(g1), &frame) && frame.passes > passAtAnswer; },
                                  RacePassMs))
            << DumpOf(g1) << "\n" << harness.ReportAll();
        const auto header = std::find_if(frame.items.begin(), frame.items.end(), [](const auto &item) {
            return item.text.rfind("Connections (", 0) == 0;
        });
        ASSERT_NE(header, frame.items.end()) << frame.Describe();
        EXPECT_EQ(header->text, "Connections (" + std::to_string(Connections) + ")");
        std::vector<screen_input::DumpItem> rows;
        // The rows right below the header, each as high as it (one more
        // place looked at, for a row too many).
        const int rowHeight = header->y1 - header->y0;
        for (const screen_input::DumpItem &item : frame.items) {
            if (item.x0 == header->x0 && item.y0 >= header->y1 - 1 &&
                item.y0 < header->y1 + (Connections + 1) * rowHeight && !item.text.empty()) {
                rows.push_back(item);
            }
        }
        std::string rowsSeen;
        for (const screen_input::DumpItem &row : rows) {
            const int strokes = TextPixels(lobby, row);
            rowsSeen += row.text + " (" + std::to_string(strokes) + " text pixels)\n";
            EXPECT_GE(strokes, 20) << "the row of " << row.text << " shows its text";
        }
        EXPECT_EQ(rows.size(), static_cast<size_t>(Connections)) << rowsSeen << frame.Describe();
        std::string gridSeen;
        for (const std::string &player : online_harness::PlayerEvents(g1.Client())) {
            // "<plid> <ucid> <name>[ ai]"
            std::string name = player.substr(player.find(' ', player.find(' ') + 1) + 1);
            if (name.size() > 3 && name.compare(name.size() - 3, 3, " ai") == 0) {
                name.resize(name.size() - 3);
            }
            const screen_input::DumpItem *item = frame.Find(name);
            EXPECT_NE(item, nullptr) << name << " on G1's grid\n" << frame.Describe();
            if (item != nullptr) {
                const int strokes = TextPixels(lobby, *item);
                gridSeen += name + " (" + std::to_string(strokes) + " text pixels)\n";
                EXPECT_GE(strokes, 20) << name << "'s place on the grid shows the name";
            }
        }
        // The host's "/laps=" is the race's length on every program.
        EXPECT_TRUE(frame.Shows("race " + std::to_string(RaceLaps) + (RaceLaps == 1 ? " lap" : " laps")))
            << frame.Describe();
        RecordProperty("lobby_lag_rows", bars);
        RecordProperty("lobby_connection_rows", rowsSeen);
        RecordProperty("lobby_grid", gridSeen);
        std::printf("G1's lobby: lag rows %s\nconnection rows:\n%sgrid:\n%s", bars.c_str(), rowsSeen.c_str(),
                    gridSeen.c_str());
    }

    harness.Mark("ready");
    const auto startedOn = [&](std::initializer_list<SessionProgram *> programs) {
        for (SessionProgram *program : programs) {
            if (PacketsOf(program->Client(), insim_client::IsRst).empty()) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(child_process::WaitFor(
        [&] {
            g1.Type("/ready");
            g2.Type("/ready");
            constexpr int ReadyAgainMs = 3000;
            return harness.Until([&] { return startedOn({&host, &g1, &g2}); }, ReadyAgainMs);
        },
        RaceGreenMs))
        << harness.ReportAll();

    harness.Mark("waiting for race tick " + std::to_string(LateJoinTick));
    int64_t tick = -1;
    ASSERT_TRUE(harness.Until(
        [&] {
            tick = host.RaceTick(RacePassMs);
            return tick < 0 || tick >= LateJoinTick;
        },
        RaceGreenMs))
        << "race tick " << tick << "\n" << harness.ReportAll();
    ASSERT_GE(tick, LateJoinTick) << harness.ReportAll();

    harness.Mark("G3 joins at race tick " + std::to_string(tick));
    SessionProgram &g3 = harness.Add({"G3", OnlineRole::HeadlessGuest, "G3", "guest3", gamePort, "", ""});
    g3.SetInitFlags(insim_client::InitCarInfo, RaceMciIntervalMs);
    g3.UseProgram(build_paths::NetDriver());
    ASSERT_TRUE(harness.Start(g3, {"kzv_net_driver", "run"}, {"KZV_JOURNEY_DUMP=" + DumpOf(g3).string()}))
        << g3.Failure() << "\n" << harness.ReportAll();
    // A joiner of a race under way is told no start ("Ready..." is for a
    // lobby): it has joined when its InSim reports the cars racing.
    ASSERT_TRUE(harness.Until([&] { return !PacketsOf(g3.Client(), insim_client::IsMci).empty(); }, RaceJoinMs))
        << "G3 did not join\n" << harness.ReportAll();
    EXPECT_EQ(g3.LinesWith("Ready..."), 0) << "G3 joined a race under way";

    harness.Mark("G1's chat");
    const auto chatOn = [&](SessionProgram &program) {
        const std::vector<session_program::MessageOut> messages = MessagesOut(program.Client());
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const auto &m) {
            return m.proper == ChatLine;
        }));
    };
    ASSERT_TRUE(g1.Type(ChatLine));
    EXPECT_TRUE(harness.Until([&] { return chatOn(host) > 0 && chatOn(g2) > 0 && chatOn(g3) > 0; }, RacePassMs))
        << harness.ReportAll();

    if (windowed) {
        harness.Mark("G1 views a car of G2's");
        // G1 views one of G2's computer drivers (IS_SCC, the follow view):
        // that car, remote to G1, covers the centre of the view.
        const std::vector<std::string> hostConnections = online_harness::ConnectionEvents(host.Client());
        std::string g2Ucid;
        for (const std::string &event : hostConnections) {
            if (event[0] == '+' && event.substr(event.find(' ') + 1) == "guest2") {
                g2Ucid = event.substr(1, event.find(' ') - 1);
            }
        }
        int viewed = -1;
        for (const std::string &player : online_harness::PlayerEvents(g1.Client())) {
            const size_t space = player.find(' ');
            if (player.substr(space + 1, player.find(' ', space + 1) - space - 1) == g2Ucid) {
                viewed = std::stoi(player.substr(0, space));
                break;
            }
        }
        ASSERT_GE(viewed, 0) << "a driver of G2's\n" << Joined(online_harness::PlayerEvents(g1.Client()));
        constexpr uint8_t FollowView = 0;
        ASSERT_TRUE(g1.Client().Send(insim_client::BuildScc(static_cast<uint8_t>(viewed), FollowView)));
        const screen_input::FrameDump dump(DumpOf(g1));
        screen_input::Frame frame;
        EXPECT_TRUE(dump.Wait([](const screen_input::Frame &f) { return f.State("view") == "0" && f.State("car") == "1"; },
                              &frame, RacePassMs))
            << frame.Describe();
        // The follow view swings round to the car it was given: shots a
        // second of race time apart until the car has come to the centre.
        // The default data's cars are painted in strong colours; the road
        // and the grass at the centre of a follow view are grey or dull, so
        // the share of strongly coloured pixels in a box at the centre (a
        // tenth of the view each way) tells the car there.
        const auto paintShare = [](const RgbImage &shot, int cx, int cy) {
            int painted = 0;
            int all = 0;
            for (int y = cy - shot.height / 20; y < cy + shot.height / 20; ++y) {
                for (int x = cx - shot.width / 20; x < cx + shot.width / 20; ++x) {
                    const screen_input::Rgb p = screen_input::PixelAt(shot, x, y);
                    painted += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 40 ? 1 : 0;
                    ++all;
                }
            }
            return all > 0 ? static_cast<double>(painted) / all : 0.0;
        };
        constexpr double CarPaintShare = 0.5;
        RgbImage shot;
        double centre = 0.0;
        char figures[160] = "";
        for (int attempt = 0; attempt < 4 && centre < CarPaintShare; ++attempt) {
            const int64_t from = g1.RaceTick(RacePassMs);
            EXPECT_TRUE(harness.Until([&] { return g1.RaceTick(RacePassMs) >= from + 100; }, RacePassMs));
            std::string why;
            ASSERT_TRUE(Shoot(g1, "race_viewed_car", &shot, &why)) << why;
            centre = paintShare(shot, shot.width / 2, shot.height / 2);
            std::snprintf(figures, sizeof(figures), "painted share: centre %.2f, left %.2f, right %.2f, below %.2f",
                          centre, paintShare(shot, shot.width / 4, shot.height / 2),
                          paintShare(shot, 3 * shot.width / 4, shot.height / 2),
                          paintShare(shot, shot.width / 2, 3 * shot.height / 4));
        }
        EXPECT_GE(centre, CarPaintShare) << "the viewed car covers the view's centre: " << figures;
        RecordProperty("viewed_car", figures);
        std::printf("G1's view of player %d: %s\n", viewed, figures);
    }

    harness.Mark("three state checks of G3");
    // The host checks the joiner's state as every other's (once it asked for
    // the world state the race's start had sent): three checks from its
    // join on, each equal (compared below).
    EXPECT_TRUE(harness.Until(
        [&] {
            return driver_output::CommonFrames(driver_output::SyncBlocks(host.Process().Output()),
                                               driver_output::SyncBlocks(g3.Process().Output()))
                       .size() >= JoinerChecks;
        },
        RaceFinishMs))
        << harness.ReportAll();

    harness.Mark("the finish");
    // Every car's result on every program. A car its driving program took
    // out of the race leaves it on every program (IS_PLL) and has no
    // result: a computer driver can go the wrong way, as its path depends
    // on the remote cars around it, placed from position records as they
    // come.
    const auto carsInRace = [&] {
        const std::vector<uint8_t> players = session_program::PlayerIds(host.Client());
        const std::vector<Received> leaves = PacketsOf(host.Client(), insim_client::IsPll);
        size_t left = 0;
        for (const uint8_t id : players) {
            left += std::any_of(leaves.begin(), leaves.end(),
                                [&](const Received &pll) { return pll.bytes.size() >= 4 && pll.bytes[3] == id; });
        }
        return players.size() - left;
    };
    size_t cars = 0;
    ASSERT_TRUE(harness.Until(
        [&] {
            cars = carsInRace();
            for (SessionProgram *program : {&host, &g1, &g2, &g3}) {
                if (Results(program->Client()).size() < cars) {
                    return false;
                }
            }
            return true;
        },
        RaceFinishMs))
        << harness.ReportAll();

    // The results as each program holds them (TINY_RES: one IS_RES a
    // stored result), asked for once all came.
    std::map<SessionProgram *, std::map<uint8_t, Bytes>> finalResults;
    for (SessionProgram *program : {&host, &g1, &g2, &g3}) {
        const uint8_t reqI = program->NextReqI();
        ASSERT_TRUE(program->Client().Send(insim_client::BuildTiny(reqI, insim_client::TinyRes)));
        EXPECT_TRUE(harness.Until(
            [&] {
                std::map<uint8_t, Bytes> &held = finalResults[program];
                held.clear();
                for (const Received &packet : PacketsOf(program->Client(), insim_client::IsRes)) {
                    if (packet.bytes.size() >= 84 && packet.bytes[2] == reqI) {
                        // Without the ReqI, which is each program's own.
                        Bytes result = packet.bytes;
                        result[2] = 0;
                        held[result[80]] = result;
                    }
                }
                return held.size() == cars;
            },
            RacePassMs))
            << program->Label() << "\n" << harness.ReportAll();
    }

    harness.Mark("the replay saved and the race ended");
    ASSERT_TRUE(host.Type("/save_mpr loop_a"));
    EXPECT_TRUE(harness.Until([&] { return std::filesystem::exists(host.Folder() / "data" / "mpr" / "loop_a.mpr"); },
                              RacePassMs))
        << harness.ReportAll();
    ASSERT_TRUE(host.Type("/end"));
    // Every program back on the race setup screen.
    EXPECT_TRUE(harness.Until(
        [&] {
            for (SessionProgram *program : {&host, &g1, &g2, &g3}) {
                if (program->LinesWith("Race setup : race ended at tick") == 0) {
                    return false;
                }
            }
            return true;
        },
        RacePassMs))
        << harness.ReportAll();

    // A guest whose link ended (its "/leave", or a kick) has its session
    // closed (its table emptied) in its lobby, which stays open over the
    // multiplayer menu (a kicked one with the box that says why); its Esc
    // (IS_SCH) closes the box and brings the menu back, as for a person.
    const auto ExpectBackToMultiplayerMenu = [&](SessionProgram &guest) {
        SCOPED_TRACE(guest.Label());
        EXPECT_TRUE(harness.Until([&] { return SessionConnections(guest) == 0; }, RacePassMs))
            << "the session closed";
        screen_input::Frame frame;
        ASSERT_TRUE(screen_input::ReadFrame(DumpOf(guest), &frame));
        // The lobby, or over it the box that tells a kicked guest why.
        EXPECT_NE(("/" + frame.page + "/").find("/setup/"), std::string::npos) << frame.page;
        constexpr char Escape = 27;
        bool onMenu = false;
        for (int press = 0; press < 3 && !onMenu; ++press) {
            ASSERT_TRUE(guest.Client().Send(insim_client::BuildSch(Escape, 0)));
            onMenu = harness.Until([&] { return TopPage(guest) == "multi"; }, RacePassMs / 3);
        }
        EXPECT_TRUE(onMenu) << guest.Label() << " shows the multiplayer menu, not " << TopPage(guest);
    };

    harness.Mark("G2 leaves");
    const auto toldOn = [&](SessionProgram &program, const std::string &who, const std::string &what) {
        const std::vector<session_program::MessageOut> messages = MessagesOut(program.Client());
        return std::count_if(messages.begin(), messages.end(), [&](const auto &m) {
            return m.text.find(who) != std::string::npos && m.text.find(what) != std::string::npos;
        });
    };
    ASSERT_TRUE(harness.TypeUntil(
        g2, "/leave", online_harness::SetupBusy,
        [&] { return toldOn(host, "G2", "disconnected") > 0 && toldOn(g1, "G2", "disconnected") > 0; }, RacePassMs))
        << harness.ReportAll();
    EXPECT_TRUE(g2.Process().Running()) << "G2 left the host, not the program";
    ExpectBackToMultiplayerMenu(g2);

    harness.Mark("G3 kicked");
    // A kicked guest's link is closed by its host: it reports the link
    // lost, which is its own end, not a fault.
    std::map<std::string, int> troubleBeforeKick;
    for (const char *line : online_harness::TroubleLines) {
        troubleBeforeKick[line] = MessagesWith(g3.Client(), line);
    }
    ASSERT_TRUE(host.Type("/kick guest3"));
    EXPECT_TRUE(harness.Until([&] { return toldOn(host, "G3", "was kicked") > 0 && toldOn(g1, "G3", "was kicked") > 0; },
                              RacePassMs))
        << harness.ReportAll();
    EXPECT_TRUE(g3.Process().Running()) << "G3 was sent off the host, its program runs on";
    ExpectBackToMultiplayerMenu(g3);

    harness.Mark("H and G1 go on");
    const auto trouble = [&] {
        for (SessionProgram *program : {&host, &g1, &g2}) {
            for (const char *line : online_harness::TroubleLines) {
                if (MessagesWith(program->Client(), line) > 0) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_FALSE(harness.Until(trouble, RaceQuietMs));

    harness.Mark("the checks");
    // Everything sent so far has come: a ping answered on every program.
    for (SessionProgram *program : harness.All()) {
        EXPECT_TRUE(program->Client().Ping(program->NextReqI(), RacePassMs)) << program->Report();
    }
    for (SessionProgram *program : harness.All()) {
        SCOPED_TRACE(program->Label());
        for (const char *line : online_harness::TroubleLines) {
            EXPECT_EQ(program == &g3 ? troubleBeforeKick[line] : MessagesWith(program->Client(), line), 0)
                << line << "\n" << program->Report();
        }
    }

    // The connections: H's events are the reference. A guest reports the
    // connections that come and go after its own join (IS_NCN of its own is
    // H's alone), in H's order. A guest that left (or was sent off) then
    // reports every connection it knew gone, its own among them; it may
    // not have run all of H's events before.
    const std::vector<std::string> hostConnections = online_harness::ConnectionEvents(host.Client());
    for (SessionProgram *program : {&g1, &g2, &g3}) {
        SCOPED_TRACE(program->Label());
        const std::string user = program == &g1 ? "guest1" : program == &g2 ? "guest2" : "guest3";
        const auto joined = std::find_if(hostConnections.begin(), hostConnections.end(), [&](const std::string &e) {
            return e[0] == '+' && e.substr(e.find(' ') + 1) == user;
        });
        ASSERT_NE(joined, hostConnections.end()) << Joined(hostConnections);
        const std::string ucid = joined->substr(1, joined->find(' ') - 1);
        const auto ownLeave = [&](const std::string &e) { return e.rfind("-" + ucid + " ", 0) == 0; };
        const std::vector<std::string> expected(joined + 1, std::find_if(joined + 1, hostConnections.end(), ownLeave));
        const std::vector<std::string> seen = online_harness::ConnectionEvents(program->Client());
        if (program == &g1) {
            EXPECT_EQ(seen, expected) << FirstDifference(expected, seen) << "\nH:\n" << Joined(hostConnections);
            continue;
        }
        // The longest prefix of H's events after which only the removals
        // of its end follow.
        size_t prefix = 0;
        while (prefix < seen.size() && prefix < expected.size() && seen[prefix] == expected[prefix]) {
            ++prefix;
        }
        std::set<std::string> gone;
        bool onlyRemovals = true;
        for (size_t i = prefix; i < seen.size(); ++i) {
            onlyRemovals = onlyRemovals && seen[i][0] == '-' && gone.insert(seen[i].substr(1, seen[i].find(' ') - 1)).second;
        }
        EXPECT_TRUE(onlyRemovals && gone.count(ucid) == 1)
            << "H's events, then every connection removed once:\nseen:\n" << Joined(seen) << "H:\n"
            << Joined(hostConnections);
    }
    // H and G1 list the same connections (TINY_NCN: one IS_NCN each, byte
    // 53 the count), H's own first.
    const auto listed = [&](SessionProgram &program) {
        const size_t from = program.Client().Log().size();
        const uint8_t reqI = program.NextReqI();
        std::vector<std::string> connections;
        if (!program.Client().Send(insim_client::BuildTiny(reqI, RaceTinyNcn))) {
            return connections;
        }
        harness.Until(
            [&] {
                connections.clear();
                size_t total = 0;
                for (size_t i = from; i < program.Client().Log().size(); ++i) {
                    const Bytes &b = program.Client().Log()[i].bytes;
                    if (b.size() == RaceNcnSize && b[1] == RaceNcnType && b[2] == reqI) {
                        connections.push_back(std::to_string(b[3]) + " " + insim_client::TextField(b, 4, 24));
                        total = b[53];
                    }
                }
                return total != 0 && connections.size() == total;
            },
            RacePassMs);
        return connections;
    };
    const std::vector<std::string> hostList = listed(host);
    EXPECT_EQ(listed(g1), hostList) << Joined(hostList);
    EXPECT_EQ(hostList.size(), 2u) << "H and G1 remain:\n" << Joined(hostList);

    // The players: the same ones everywhere.
    const std::vector<std::string> hostPlayers = online_harness::PlayerEvents(host.Client());
    const std::set<std::string> hostPlayerSet(hostPlayers.begin(), hostPlayers.end());
    EXPECT_EQ(hostPlayerSet.size(), 3u) << Joined(hostPlayers);
    for (SessionProgram *program : {&g1, &g2, &g3}) {
        const std::vector<std::string> seen = online_harness::PlayerEvents(program->Client());
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), hostPlayerSet)
            << program->Label() << ":\n" << Joined(seen) << "H:\n" << Joined(hostPlayers);
    }

    // Laps, splits and results: equal everywhere (G3 from its join on).
    const auto hostLaps = LapsAndSplits(host.Client());
    EXPECT_EQ(hostLaps.size(), 3u);
    for (SessionProgram *program : {&g1, &g2, &g3}) {
        const auto seen = LapsAndSplits(program->Client());
        for (const auto &[player, events] : hostLaps) {
            const auto found = seen.find(player);
            const std::vector<std::string> theirs = found != seen.end() ? found->second : std::vector<std::string>{};
            if (program == &g3) {
                ASSERT_LE(theirs.size(), events.size()) << "player " << int(player);
                const std::vector<std::string> tail(events.end() - static_cast<long>(theirs.size()), events.end());
                EXPECT_EQ(theirs, tail) << program->Label() << ", player " << int(player) << ": "
                                        << FirstDifference(tail, theirs);
            } else {
                EXPECT_EQ(theirs, events) << program->Label() << ", player " << int(player) << ": "
                                          << FirstDifference(events, theirs);
            }
        }
        const std::map<uint8_t, Bytes> &results = finalResults[program];
        const std::map<uint8_t, Bytes> &hostResults = finalResults[&host];
        EXPECT_EQ(results.size(), hostResults.size()) << program->Label();
        for (const auto &[position, bytes] : hostResults) {
            const auto found = results.find(position);
            ASSERT_NE(found, results.end()) << program->Label() << ", position " << int(position);
            EXPECT_EQ(found->second, bytes) << program->Label() << ", IS_RES of position " << int(position) << ": "
                                            << FirstDifferentByte(bytes, found->second);
        }
    }

    // The cars' positions: each remote car on the path its driving program
    // reports of it (G1 drives its player, G2 its two; H drives none).
    std::map<uint8_t, SessionProgram *> driver;
    for (const std::string &npl : hostPlayers) {
        const int ucid = std::stoi(npl.substr(npl.find(' ') + 1));
        for (const std::string &e : hostConnections) {
            if (e[0] == '+' && std::stoi(e.substr(1)) == ucid) {
                driver[static_cast<uint8_t>(std::stoi(npl))] = e.find("guest1") != std::string::npos ? &g1 : &g2;
            }
        }
    }
    EXPECT_EQ(driver.size(), 3u);
    for (const auto &[player, own] : driver) {
        const std::vector<CarPoint> ownPath = CarPaths(own->Client())[player];
        ASSERT_GE(ownPath.size(), 100u) << own->Label() << "'s samples of its player " << int(player);
        for (SessionProgram *program : {&host, &g1, &g2, &g3}) {
            if (program == own) {
                continue;
            }
            const std::vector<CarPoint> remote = CarPaths(program->Client())[player];
            EXPECT_GE(remote.size(), program == &g3 ? 10u : 100u) << program->Label() << ", player " << int(player);
            // Every sample for the outer bound; for the share within the
            // tolerance only those this program reported no later than
            // RemoteAheadMs before the driving program reported the car
            // there. A program that ran ahead of a driving program stalled
            // on the busy machine could only dead-reckon its car.
            std::vector<double> distances;
            std::vector<double> inStep;
            for (const CarPoint &point : remote) {
                const FromPath from = DistanceFromPath(point, ownPath);
                distances.push_back(from.metres);
                if (from.aheadMs <= RemoteAheadMs) {
                    inStep.push_back(from.metres);
                }
            }
            std::sort(distances.begin(), distances.end());
            std::sort(inStep.begin(), inStep.end());
            const auto share = [](const std::vector<double> &sorted, double fraction) {
                return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(fraction * (sorted.size() - 1))];
            };
            const std::string which =
                program->Label() + "'s player " + std::to_string(player) + " (driven by " + own->Label() + ")";
            EXPECT_GE(inStep.size() * 2, distances.size()) << which << ": most samples shown before the driver";
            EXPECT_LE(share(inStep, RemotePathShare), RemotePathToleranceM) << which;
            if (share(inStep, RemotePathShare) > RemotePathToleranceM) {
                WritePaths(harness.Folder() / ("path_" + std::to_string(player) + "_" + program->Label() + ".csv"),
                           remote, ownPath);
            }
            EXPECT_LE(share(distances, 1.0), RemotePathLimitM) << which;
            std::printf("%s: player %d driven by %s, %zu samples from its path: median %.2f m, 90%% %.2f, 99%% %.2f, "
                        "max %.2f; %zu in step: 90%% %.2f\n",
                        program->Label().c_str(), int(player), own->Label().c_str(), distances.size(),
                        share(distances, 0.5), share(distances, 0.9), share(distances, 0.99), share(distances, 1.0),
                        inStep.size(), share(inStep, 0.9));
        }
    }

    // The chat line once on every other program.
    for (SessionProgram *program : {&host, &g2, &g3}) {
        EXPECT_EQ(chatOn(*program), 1) << program->Label();
    }

    // The state checksums: at every sync request the blocks of H and of
    // every guest connected then are equal, G3's from its join on.
    const std::map<uint32_t, std::string> hostBlocks = driver_output::SyncBlocks(host.Process().Output());
    for (SessionProgram *program : {&g1, &g2, &g3}) {
        const std::map<uint32_t, std::string> blocks = driver_output::SyncBlocks(program->Process().Output());
        const std::vector<uint32_t> frames = driver_output::CommonFrames(hostBlocks, blocks);
        EXPECT_GE(frames.size(), program == &g3 ? JoinerChecks : 2u) << program->Label() << "'s sync blocks shared with H";
        std::printf("%s answered %zu of H's %zu sync requests\n", program->Label().c_str(), frames.size(),
                    hostBlocks.size());
        for (const uint32_t frame : frames) {
            EXPECT_EQ(blocks.at(frame), hostBlocks.at(frame))
                << program->Label() << ", the blocks of session frame " << frame << ", groups"
                << driver_output::DifferingGroups(hostBlocks.at(frame), blocks.at(frame));
        }
    }

    // Everyone ends by "/exit".
    for (SessionProgram *program : {&g3, &g2, &g1, &host}) {
        SCOPED_TRACE(program->Label());
        harness.Mark("exit of " + program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(harness.Until([&] { return !program->Process().Running(); }, RacePassMs)) << harness.ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT");
    }

    // H's replay played in a fresh process and run folder: a hash for every
    // tick. Until the first position record (never applied before race tick
    // 100) it equals H at every tick H printed; after it the two part by
    // design (a dedicated host moves a remote car along its last record
    // without physics, the playback simulates it: docs/replays.md), so the
    // rest of the comparison is kept as a record of the test.
    harness.Mark("the replay played");
    const std::filesystem::path recorded = host.Folder() / "data" / "mpr" / "loop_a.mpr";
    const std::filesystem::path replayFolder =
        child_process::MakeRunFolder((harness.Folder() / "replay").string());
    // The race was the track's own, without the default data's layout.
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(replayFolder / "data" / "layout", error)) {
        if (entry.path().extension() == ".lyt") {
            std::filesystem::remove(entry.path(), error);
        }
    }
    std::filesystem::create_directories(replayFolder / "data" / "mpr");
    std::filesystem::copy_file(recorded, replayFolder / "data" / "mpr" / "loop_a.mpr",
                               std::filesystem::copy_options::overwrite_existing);
    child_process::ChildProcess replay(build_paths::ReplayDriver(), {"kzv_replay_driver", "plaympr", "loop_a"}, replayFolder,
                                       "replay.out", "replay.err");
    ASSERT_TRUE(replay.Started());
    EXPECT_EQ(replay.WaitExit(RaceFinishMs), 0) << replay.Errors();
    const std::vector<driver_output::HashLine> played = driver_output::HashLines(replay.Output());
    ASSERT_FALSE(played.empty()) << replay.Errors();
    std::map<int64_t, std::string> playedAt;
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_TRUE(i == 0 || played[i].tick > played[i - 1].tick) << "ticks in order, each once";
        playedAt[played[i].tick] = played[i].hash;
    }
    constexpr int64_t FirstRecordTick = 100;
    int compared = 0;
    std::string record;
    for (const driver_output::HashLine &live : driver_output::HashLines(host.Process().Output())) {
        const auto at = playedAt.find(live.tick);
        if (at == playedAt.end()) {
            continue;
        }
        if (live.tick <= FirstRecordTick) {
            EXPECT_EQ(at->second, live.hash) << "the playback against H at tick " << live.tick;
            ++compared;
        }
        record += std::to_string(live.tick) + (at->second == live.hash ? " same" : " differs") + "\n";
    }
    EXPECT_GT(compared, 0) << "no tick before the first record compared";
    testing::Test::RecordProperty("live_against_playback", record);
}

}  // namespace
