// A host and three guests, four built programs on the local network, each
// followed and driven through its own InSim port by this test's clients
// (tests/insim/insim_client.h). The host is an invisible dedicated host on
// the default track that allows one car a guest and no joining mid-race
// (kzv /host=Loop /dedicated=invisible /port=P /usemaster=no /carsguest=1
// /midrace=no /laps=2 /insim=I0 /log=host.log); the guests A, B and C run
// with graphics and join by "mp 127.0.0.1 P" in their
// data\script\autoexec.kzv, each with /insim=I of its own. A draws with
// OpenGL on the test's X display when there is one, B and C (and A
// without a display) on the recording device (KZV_TEST_RECORDING_DEVICE).
//
// What travels between the programs: A's and B's drivers join and every
// program reports them; A's computer driver is refused by the host's limit
// of guest cars, on A alone; A's chat line reaches B once, relayed by the
// host, which shows it once; A and B ready start the race; C's driver,
// asked for after the green, is refused because the host allows no joining
// mid-race, on C alone. A's lobby, shot through InSim, shows the lag bars
// at its top right, its own connection's in light green, the others' in
// light blue; in the race A's "N" key brings the connections list to its
// bottom right. B's "/leave" leaves the host with a goodbye: B never
// reports a lost connection, and A and the host report B disconnected.
// Every program ends by its InSim client's "/exit" with exit code 0, and
// no log reports an invalid packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/screen_input.h"
#include "tests/net/lobby_shots.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using insim_client::TextField;
using lobby_shots::ChangedPixels;
using lobby_shots::LagRows;
using session_program::MessageOut;
using session_program::MessagesOut;
using session_program::MessagesWith;
using session_program::NewPlayersNamed;
using session_program::PacketsOf;
using session_program::PlayerIds;
using session_program::SessionProgram;
using session_program::UnusedPort;

constexpr const char *HostLogName = "host.log";
constexpr const char *GuestLogName = "guest.log";
constexpr const char *LoopHostName = "Loop";
constexpr int LoopRaceLaps = 2;
// The sanitizer tree's programs run several times slower.
constexpr int TimeScale = SanitizedBuild ? 4 : 1;
// A reply or a relayed packet: a few of the programs' frames, many more
// beside other tests.
constexpr int PassMs = 8000 * TimeScale;
// A program told to end: a guest leaves its host and ends with its link,
// the host lets its guests go; each within a second or so.
constexpr int ExitMs = 10000 * TimeScale;
// A guest's join: its connect screen's road to the session, each step
// within its own time-outs.
constexpr int JoinMs = 60000;
// The race's start: the countdown of an online race with two cars (13 s),
// the lamps and a margin.
constexpr int GreenMs = 40000 * TimeScale;
// A guest asks to join only once 12 s have passed since the green: until
// then its join button shows the countdown. The race tick from which C's
// request goes to the host: the online countdown of two cars, then those
// 12 s.
constexpr uint32_t LateJoinTick = (2 / 2 + 12) * 100 + 1200;

constexpr const char *GuestCarsRefusal = "Max guest cars : 1";
constexpr const char *MidRaceRefusal = "No mid-race join on this host";
constexpr const char *ChatText = "hello";
constexpr const char *InvalidPacketReport = "Invalid (";

// Byte 5 of IS_NPL: kind bit 2 = a computer driver.
constexpr uint8_t NplKindAi = 2;
// IS_MSO user kinds: a system line, a user's chat.
constexpr uint8_t MsoSystem = 0;
constexpr uint8_t MsoUser = 1;

size_t CountInText(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

class HostGuestsProcessTest : public testing::Test {
protected:
    // Every program pumped (keep-alives answered) until done() or the
    // time-out.
    bool Until(const std::function<bool()> &done, int timeoutMs)
    {
        return WaitFor(
            [&] {
                for (SessionProgram *program : All()) {
                    program->Pump();
                }
                return done();
            },
            timeoutMs, child_process::LookEveryMs);
    }

    std::vector<SessionProgram *> All() { return {&host, &a, &b, &c}; }

    // A step of the test and when it began, for a failure's message.
    void Mark(const std::string &step)
    {
        timeline += "  " + std::to_string(child_process::MsSince(begun)) + " ms: " + step + "\n";
    }

    std::string ReportAll()
    {
        std::string text = "The test's steps:\n" + timeline;
        for (SessionProgram *program : All()) {
            text += program->Report() + "\n";
        }
        return text;
    }

    // Waits for IS_NPL of the driver on every program.
    void ExpectJoinedEverywhere(const std::string &name)
    {
        for (SessionProgram *program : All()) {
            EXPECT_TRUE(Until([&] { return !NewPlayersNamed(program->Client(), name).empty(); }, PassMs))
                << "IS_NPL of " << name << " on " << program->Label() << "\n"
                << program->Client().Describe() << ReportAll();
        }
    }

    // A's screenshot by name through IS_SSH, read back: false (with the
    // reason in `why`) when it was refused or unreadable.
    bool ShootA(const std::string &name, RgbImage *shot, std::string *why)
    {
        const uint8_t reqI = a.NextReqI();
        Received answer;
        if (!a.Client().Send(insim_client::BuildSsh(reqI, name)) ||
            !a.Client().Wait(insim_client::IsSsh, Any, reqI, PassMs, &answer)) {
            *why = "no IS_SSH answer";
            return false;
        }
        if (answer.bytes.size() < 4 || answer.bytes[3] != 0) {
            *why = "the shot was refused";
            return false;
        }
        const fs::path file = a.Folder() / "data" / "shots" / (name + ".bmp");
        // Kept at KZV_KEEP_SHOT (with the shot's name) when that is set.
        if (const char *keep = std::getenv("KZV_KEEP_SHOT")) {
            std::error_code error;
            fs::copy_file(file, std::string(keep) + "_" + name + ".bmp", fs::copy_options::overwrite_existing, error);
        }
        if (!screen_input::ReadShot(file, shot)) {
            *why = "the shot's file is not a 24-bit BMP";
            return false;
        }
        return true;
    }

    const child_process::Clock::time_point begun = child_process::Clock::now();
    std::string timeline;
    SessionProgram host{"host", "session_host", "", HostLogName};
    // A's frames are read only through its shots, each taken in the pass
    // that answers IS_SSH, and the test waits on its events, not on its
    // frames: A draws ten a second as the online race's windowed guest does
    // (full screen at the program's default it took most of the test's
    // processor time). Nothing reads B's and C's frames: they draw ten a
    // second too. The session frames of all three stay at 100 a second.
    SessionProgram a{"A", "session_guest_a", "Welcome Z 0\nMin Frame Time 100\n", GuestLogName};
    SessionProgram b{"B", "session_guest_b", "Welcome Z 0\nMin Frame Time 100\n", GuestLogName};
    SessionProgram c{"C", "session_guest_c", "Welcome Z 0\nMin Frame Time 100\n", GuestLogName};
};

void WriteJoinScript(const fs::path &folder, uint16_t port)
{
    fs::create_directories(folder / "data" / "script");
    std::ofstream script(folder / "data" / "script" / "autoexec.kzv", std::ios::trunc);
    script << "mp 127.0.0.1 " << port << "\n";
}

TEST_F(HostGuestsProcessTest, GuestsJoinChatAndAreRefusedByTheHostsRulesOnTheirOwnProgramsOnly)
{
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", std::string("/host=") + LoopHostName, "/dedicated=invisible",
                            "/port=" + std::to_string(port), "/usemaster=no", "/carsguest=1", "/midrace=no",
                            "/laps=" + std::to_string(LoopRaceLaps)},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(WaitFor([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();

    Mark("guests start");
    // The three guests start together; each joins by its script.
    struct GuestStart {
        SessionProgram *program;
        const char *player;
    };
    const GuestStart guests[] = {{&a, "GuestA"}, {&b, "GuestB"}, {&c, "GuestC"}};
    // A draws with OpenGL when the test has an X display.
    const bool aOnDisplay = TakeTestDisplay();
    for (const GuestStart &guest : guests) {
        WriteJoinScript(guest.program->Folder(), port);
        const bool onDisplay = guest.program == &a && aOnDisplay;
        ASSERT_TRUE(guest.program->Start({"kzv", std::string("/player=") + guest.player},
                                         onDisplay ? ChildDisplay::TestDisplay : ChildDisplay::None,
                                         onDisplay ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"KZV_TEST_RECORDING_DEVICE=1"}))
            << guest.program->Failure() << "\n" << guest.program->Report();
    }
    for (const GuestStart &guest : guests) {
        ASSERT_TRUE(Until([&] { return guest.program->LinesWith("Ready...") > 0; }, JoinMs))
            << guest.player << " did not join\n" << ReportAll();
    }

    Mark("A's and B's drivers join");
    // A's and B's drivers join: every program reports each once it is in.
    ASSERT_TRUE(a.Type("/join"));
    ExpectJoinedEverywhere("GuestA");
    ASSERT_TRUE(b.Type("/join"));
    ExpectJoinedEverywhere("GuestB");
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Bytes> hostA = NewPlayersNamed(host.Client(), "GuestA");
    const std::vector<Bytes> bA = NewPlayersNamed(b.Client(), "GuestA");
    ASSERT_FALSE(hostA.empty());
    ASSERT_FALSE(bA.empty());
    const uint8_t ucidA = hostA.front()[4];
    EXPECT_NE(ucidA, 0);
    EXPECT_EQ(bA.front()[4], ucidA) << "A's connection id on B and on the host";
    EXPECT_EQ(hostA.front()[5] & NplKindAi, 0);

    Mark("A's computer driver");
    // A's computer driver: a guest may have one car, and A has one.
    ASSERT_TRUE(a.Type("/ai"));
    EXPECT_TRUE(Until([&] { return MessagesWith(a.Client(), GuestCarsRefusal) > 0; }, PassMs))
        << a.Client().Describe() << ReportAll();

    Mark("A's chat");
    // A's chat: relayed to B once, with A's connection id, shown once on
    // the host.
    ASSERT_TRUE(a.Type(ChatText));
    const auto chatOnB = [&] {
        const std::vector<MessageOut> messages = MessagesOut(b.Client());
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const MessageOut &m) {
            return m.proper == ChatText;
        }));
    };
    EXPECT_TRUE(Until([&] { return chatOnB() > 0; }, PassMs)) << b.Client().Describe() << ReportAll();
    EXPECT_TRUE(Until([&] { return host.LinesWith(ChatText) > 0; }, PassMs)) << host.Report();

    Mark("A's lobby shot");
    // A's lobby: the lag bars at the top right, one row a connection (the
    // host, A, B and C), A's own in light green, the others' in light
    // blue, nothing below them.
    if (aOnDisplay) {
        // A bar is as long as its connection's lag: a connection level with
        // this program for the moment draws none, so a shot where the own
        // row or every other row is empty is taken again, a few times.
        constexpr int Connections = 4;
        const auto barsSeen = [](const std::string &bars) {
            return std::count(bars.begin(), bars.end(), 'g') == 1 && std::count(bars.begin(), bars.end(), 'b') >= 1;
        };
        std::string rows;
        for (int attempt = 0; attempt < 4; ++attempt) {
            RgbImage lobby;
            std::string why;
            ASSERT_TRUE(ShootA("lobby", &lobby, &why)) << why << "\n" << a.Report();
            rows = LagRows(lobby, Connections + 2);
            if (barsSeen(rows.substr(0, Connections))) {
                break;
            }
        }
        EXPECT_TRUE(barsSeen(rows.substr(0, Connections)))
            << "the lobby's lag rows (g green, b blue, . none) are one green and the others blue or empty: " << rows;
        EXPECT_EQ(rows.substr(Connections), "..") << "nothing below the lag rows: " << rows;
    }

    Mark("A and B ready");
    // A and B ready: the race starts on every program.
    const auto startedEverywhere = [&] {
        for (SessionProgram *program : All()) {
            if (PacketsOf(program->Client(), insim_client::IsRst).empty()) {
                return false;
            }
        }
        return true;
    };
    // The setup refuses a ready while a car is still on its way: asked
    // again until the race starts.
    constexpr int ReadyAgainMs = 3000;
    ASSERT_TRUE(WaitFor(
        [&] {
            a.Type("/ready");
            b.Type("/ready");
            return Until(startedEverywhere, ReadyAgainMs);
        },
        GreenMs))
        << ReportAll();

    Mark("waiting for the green and 12 s");
    // After the green, and past the countdown shown on the join button:
    // C's driver asks to join and is refused.
    int64_t tick = -1;
    ASSERT_TRUE(Until(
        [&] {
            tick = c.RaceTick(PassMs);
            return tick < 0 || tick >= LateJoinTick;
        },
        GreenMs + 15000))
        << "race tick " << tick << "\n" << ReportAll();
    ASSERT_GE(tick, LateJoinTick) << ReportAll();
    Mark("C's driver joins at race tick " + std::to_string(tick));
    ASSERT_TRUE(c.Type("/join"));
    EXPECT_TRUE(Until([&] { return MessagesWith(c.Client(), MidRaceRefusal) > 0; }, PassMs))
        << c.Client().Describe() << ReportAll();

    Mark("A's connections list");
    // A's names mode from "names off" (its start in a race) to "connection
    // list": the list at the bottom right, a header and a row for each of
    // the four connections, 0.04 high each, the lowest ending at the
    // bottom. The cars stand on the grid, so a shot before the key and one
    // after differ in the list.
    {
        RgbImage before;
        RgbImage after;
        std::string why;
        const bool shotBefore = ShootA("race_names_off", &before, &why);
        ASSERT_TRUE(a.Client().Send(insim_client::BuildSch('N', 0)));
        // A few frames for the key and the list.
        const int64_t keyTick = a.RaceTick(PassMs);
        EXPECT_TRUE(Until([&] { return a.RaceTick(PassMs) >= keyTick + 20; }, PassMs)) << ReportAll();
        const bool shotAfter = shotBefore && ShootA("race_connection_list", &after, &why);
        if (aOnDisplay) {
            EXPECT_TRUE(shotBefore && shotAfter) << why << "\n" << a.Report();
        }
        if (shotBefore && shotAfter && aOnDisplay && before.width == after.width && before.height == after.height) {
            constexpr int Connections = 4;
            constexpr float RowHeight = 0.04f;
            constexpr int MinChanged = 20;
            const float header = 1.0f - (Connections + 1) * RowHeight;
            std::string changed;
            bool everyRow = true;
            for (int row = 0; row <= Connections; ++row) {
                const float y0 = header + row * RowHeight;
                const int n = ChangedPixels(before, after, 0.3f, y0, 1.0f, y0 + RowHeight);
                changed += std::to_string(n) + " ";
                everyRow = everyRow && n >= MinChanged;
            }
            const int above = ChangedPixels(before, after, 0.3f, header - RowHeight, 1.0f, header);
            EXPECT_TRUE(everyRow) << "the header and each connection's row at the bottom right changed (pixels: "
                                  << changed << ")";
            EXPECT_LT(above, MinChanged) << "the row above the header is unchanged";
        }
    }

    Mark("B leaves");
    // B's "/leave": a goodbye to the host, which drops B as having left;
    // A and the host say so, and B reports no lost connection.
    ASSERT_TRUE(b.Type("/leave"));
    const auto toldBLeft = [&](SessionProgram &program) {
        const std::vector<MessageOut> messages = MessagesOut(program.Client());
        return std::any_of(messages.begin(), messages.end(), [](const MessageOut &m) {
            return m.text.find("GuestB") != std::string::npos && m.text.find("disconnected") != std::string::npos;
        });
    };
    EXPECT_TRUE(Until([&] { return toldBLeft(a) && toldBLeft(host); }, PassMs))
        << a.Client().Describe() << host.Client().Describe() << ReportAll();
    EXPECT_TRUE(b.Process().Running()) << "B left the host, not the program";
    for (SessionProgram *program : {&host, &a}) {
        EXPECT_EQ(MessagesWith(program->Client(), "Lost connection"), 0) << program->Label();
    }

    Mark("the checks");
    // Everything sent so far has come: a ping answered on every program.
    for (SessionProgram *program : All()) {
        const uint8_t reqI = program->NextReqI();
        EXPECT_TRUE(program->Client().Ping(reqI, PassMs)) << program->Report();
    }

    // The refusals on their own programs only, as messages and log lines.
    for (SessionProgram *program : All()) {
        SCOPED_TRACE(program->Label());
        EXPECT_EQ(MessagesWith(program->Client(), GuestCarsRefusal), program == &a ? 1 : 0);
        EXPECT_EQ(program->LinesWith(GuestCarsRefusal), program == &a ? 1 : 0);
        EXPECT_EQ(MessagesWith(program->Client(), MidRaceRefusal), program == &c ? 1 : 0);
        EXPECT_EQ(program->LinesWith(MidRaceRefusal), program == &c ? 1 : 0);
        // Only A's and B's drivers are in the race.
        EXPECT_EQ(PlayerIds(program->Client()).size(), 2u) << program->Client().Describe();
        EXPECT_TRUE(NewPlayersNamed(program->Client(), "GuestC").empty());
        // The host has asked for the state checksum every 1200 frames since
        // the guests joined: nobody fell out of sync or failed to answer.
        EXPECT_EQ(program->LinesWith("OOS"), 0) << program->Report();
        EXPECT_EQ(program->LinesWith("Sync Late"), 0) << program->Report();
    }
    // The chat line: once on B as A's, once on the host.
    EXPECT_EQ(chatOnB(), 1);
    for (const MessageOut &message : MessagesOut(b.Client())) {
        if (message.proper == ChatText) {
            EXPECT_EQ(message.ucid, ucidA);
            EXPECT_EQ(message.kind, MsoUser);
        }
    }
    // On A itself the line is A's own.
    for (const MessageOut &message : MessagesOut(a.Client())) {
        if (message.proper == ChatText) {
            EXPECT_EQ(message.ucid, ucidA);
        }
    }
    EXPECT_EQ(host.LinesWith(ChatText), 1) << host.Report();
    EXPECT_EQ(MessagesWith(host.Client(), ChatText), 1) << host.Client().Describe();
    for (const MessageOut &message : MessagesOut(a.Client())) {
        if (message.text.find(GuestCarsRefusal) != std::string::npos) {
            EXPECT_EQ(message.kind, MsoSystem);
        }
    }

    // Every program ends by its client's "/exit", the guests first (each
    // leaves the host, which drops it, and its session ends with the
    // link). The others' clients keep answering meanwhile.
    for (SessionProgram *program : {&a, &b, &c, &host}) {
        SCOPED_TRACE(program->Label());
        Mark("exit of " + program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(Until([&] { return !program->Process().Running(); }, ExitMs))
            << ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT");
    }
    Mark("all ended");
    // B's leave was its own: no lost connection in its logs.
    EXPECT_EQ(CountInText(ReadWholeFile(b.Folder() / "deb.log"), "Lost connection"), 0u)
        << ReadWholeFile(b.Folder() / "deb.log");
    EXPECT_EQ(b.LinesWith("Lost connection"), 0) << b.Report();
    // No program met an invalid packet.
    for (SessionProgram *program : All()) {
        SCOPED_TRACE(program->Label());
        EXPECT_EQ(CountInText(program->Log(), InvalidPacketReport), 0u) << program->Report();
        EXPECT_EQ(CountInText(ReadWholeFile(program->Folder() / "deb.log"), InvalidPacketReport), 0u);
    }
}

}  // namespace
