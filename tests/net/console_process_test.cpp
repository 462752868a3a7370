// The dedicated host's console on a real terminal: the built program runs
// as a host without graphics (kzv /host=Test/dedicated=nogfx/port=P
// /usemaster=no/admin=pw/select=no) in a tmux pane of this test's own tmux
// server (its own socket), on the default track in a run folder of the
// default data. The pane's screen is read with capture-pane and keys are
// typed with send-keys. The pane's terminal mode is written by stty before
// and after the program; the program's exit code after it.
//
// Two guests join it: programs with graphics on the recording device
// (KZV_TEST_RECORDING_DEVICE), each joining by "mp 127.0.0.1 P" in its
// data\script\autoexec.kzv and driven through its own InSim port. A has
// the admin password stored for the host; B has none. What the console
// types reaches both guests; A's commands run on the host as an admin's,
// B's are refused on B alone, and none of A's may name a file on the host.
// The host's connection and chat go by its host name; "/kick nobody" is
// refused on the console and on A; the console's ban of B's user name
// tells B why it leaves, and the host's "/exit" tells A that it closed.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/join_settings_guard.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"

namespace {

using child_process::ProgramExitMs;
using child_process::ProgramStartMs;
using child_process::ReadWholeFile;
using child_process::WaitFor;
using session_program::MessagesWith;
using session_program::PacketsOf;
using session_program::SessionProgram;

constexpr const char *ConsoleAdminPassword = "pw";
// The guests' joins and what travels between the programs: the sanitizer
// tree's programs run several times slower.
constexpr int ConsoleTimeScale = SanitizedBuild ? 4 : 1;
constexpr int ConsoleJoinMs = 60000 * ConsoleTimeScale;
constexpr int ConsolePassMs = 8000 * ConsoleTimeScale;
constexpr const char *NoAdminRights = "You do not have admin rights";
constexpr const char *InvalidParameter = "Parameter is not valid";
// B's registered user name: the console bans B by it.
constexpr const char *GuestBUser = "userb";
// Byte 17 of IS_STA: the race length code.
constexpr size_t StaRaceLengthAt = 17;

// A repaint follows a change within 240 ms of the game clock; a loaded
// machine takes longer.
constexpr int PaneChangeMs = 10000;
constexpr int PanePollMs = 20;

std::string ShellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a command; its standard output.
std::string RunShell(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

// This test's own tmux server, ended with the test.
class ConsoleTmux {
public:
    explicit ConsoleTmux(const std::string &socket) : socket_(socket) {}
    ~ConsoleTmux()
    {
        Command("kill-server");
        std::error_code ignored;
        std::filesystem::remove(socket_, ignored);
    }
    ConsoleTmux(const ConsoleTmux &) = delete;
    ConsoleTmux &operator=(const ConsoleTmux &) = delete;

    std::string Command(const std::string &arguments)
    {
        return RunShell("tmux -S " + ShellQuoted(socket_) + " " + arguments + " 2>/dev/null");
    }
    std::string Screen() { return Command("capture-pane -p -t console"); }
    // The screen's row (from 0), or "" beyond it.
    std::string Row(int row)
    {
        const std::string screen = Screen();
        size_t start = 0;
        for (int i = 0; i < row; ++i) {
            start = screen.find('\n', start);
            if (start == std::string::npos) {
                return "";
            }
            ++start;
        }
        const size_t end = screen.find('\n', start);
        std::string text = screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }
    void Type(const std::string &text) { Command("send-keys -t console -l " + ShellQuoted(text)); }
    void Key(const std::string &name) { Command("send-keys -t console " + name); }

private:
    std::string socket_;
};

bool WaitOnPane(const std::function<bool()> &done, int timeoutMs)
{
    return WaitFor(
        [&] {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(PanePollMs));
            return false;
        },
        timeoutMs);
}

// The program still running when the test ends early is ended by its id.
struct ConsoleProgramGuard {
    std::filesystem::path pidFile;
    ~ConsoleProgramGuard()
    {
        const std::string text = ReadWholeFile(pidFile);
        const int pid = text.empty() ? 0 : std::atoi(text.c_str());
        if (pid > 0 && ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline").find("kzv") != std::string::npos) {
            kill(pid, SIGKILL);
        }
    }
};

// Writes the pane's script into a new run folder: stty before, the host on
// the port given, its exit code, stty after. The pane's own files are named
// "pane_*".
std::filesystem::path MakeConsoleRunFolder(const std::string &name, uint16_t port)
{
    const std::filesystem::path folder = child_process::MakeRunFolder(name);
    std::ofstream script(folder / "pane_run.sh");
    script << "stty -a > pane_stty_before.txt\n"
           << "sh -c 'echo $$ > pane_kzv.pid; exec " << build_paths::Program() << " /host=Test/dedicated=nogfx/port=" << port
           << "/usemaster=no/admin=" << ConsoleAdminPassword << "/select=no'\n"
           << "echo $? > pane_exit_code.txt\n"
           << "stty -a > pane_stty_after.txt\n";
    return folder;
}

std::string ConsoleSocket(const std::string &name)
{
    return "/tmp/kzv_" + name + "_" + std::to_string(getpid()) + ".sock";
}

void StartPane(ConsoleTmux &tmux, const std::filesystem::path &folder)
{
    tmux.Command("new-session -d -s console -x 100 -y 32 -c " + ShellQuoted(folder.string()) + " 'sh pane_run.sh'");
}

// Every file below a folder with its size and time of last change, the
// pane's own files left out.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> FilesBelow(
    const std::filesystem::path &folder)
{
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        const std::string name = std::filesystem::relative(entry.path(), folder, error).string();
        if (!entry.is_regular_file(error) || name.rfind("pane_", 0) == 0) {
            continue;
        }
        files[name] = {entry.file_size(error), entry.last_write_time(error)};
    }
    return files;
}

std::string NamesOf(const std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> &files)
{
    std::string names;
    for (const auto &[name, stamp] : files) {
        names += "  " + name + " (" + std::to_string(stamp.first) + " bytes)\n";
    }
    return names;
}

// The race length code of the last IS_STA a guest's InSim client received,
// or -1 before any.
int LastRaceLength(SessionProgram &program)
{
    const std::vector<insim_client::Received> states = PacketsOf(program.Client(), insim_client::IsSta);
    if (states.empty() || states.back().bytes.size() <= StaRaceLengthAt) {
        return -1;
    }
    return states.back().bytes[StaRaceLengthAt];
}

// The host in its pane and the two guests, each guest's InSim client
// pumped (keep-alives answered) while the test waits.
class ConsoleGuestsProcessTest : public testing::Test {
protected:
    bool Until(const std::function<bool()> &done, int timeoutMs)
    {
        return WaitOnPane(
            [&] {
                a.Pump();
                b.Pump();
                return done();
            },
            timeoutMs);
    }

    std::string Report()
    {
        return "The pane:\n" + tmux.Screen() + "\n" + a.Report() + "\n" + b.Report() + "\n" + a.Client().Describe() +
               b.Client().Describe();
    }

    // Types a line in the pane and runs it.
    void TypeLine(const std::string &line)
    {
        tmux.Type(line);
        tmux.Key("Enter");
    }

    ConsoleTmux tmux{ConsoleSocket("console")};
    SessionProgram a{"A", "console_guest_a", "Welcome Z 0\n", "guest.log"};
    SessionProgram b{"B", "console_guest_b", "Welcome Z 0\n", "guest.log"};
};

TEST_F(ConsoleGuestsProcessTest, TheConsoleAndTheGuestsCommandsRunOnTheHostAndTheTerminalComesBack)
{
    ASSERT_FALSE(RunShell("tmux -V 2>/dev/null").empty()) << "tmux is missing (make deps installs it)";
    const uint16_t port = session_program::UnusedPort();
    ASSERT_NE(port, 0);
    const std::filesystem::path folder = MakeConsoleRunFolder("console_run", port);
    ConsoleProgramGuard guard{folder / "pane_kzv.pid"};
    StartPane(tmux, folder);

    // The title, the status, the host name and the host's own connection.
    ASSERT_TRUE(WaitOnPane([&] { return tmux.Screen().find("Status : ON LINE") != std::string::npos; },
                           ProgramStartMs))
        << tmux.Screen();
    EXPECT_EQ(tmux.Row(0), "KZV dedicated host 0.5Z28");
    EXPECT_EQ(tmux.Row(3).rfind("Status : ON LINE   Track : ", 0), 0u) << tmux.Row(3);
    EXPECT_EQ(tmux.Row(5), "Test");
    // A dedicated host with no player name of its own goes by its host name.
    EXPECT_EQ(tmux.Row(7), "Test");

    // A typed line shows on row 20; Esc clears it without running it.
    tmux.Type("/laps 9");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Row(20) == "/laps 9"; }, PaneChangeMs)) << tmux.Screen();
    tmux.Key("Escape");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Row(20).empty(); }, PaneChangeMs)) << tmux.Screen();

    // The guests join by their scripts, A with the admin password stored
    // for the host.
    for (SessionProgram *guest : {&a, &b}) {
        std::filesystem::create_directories(guest->Folder() / "data" / "script");
        std::ofstream script(guest->Folder() / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << port << "\n";
    }
    StoreGuestPassword(a.Folder(), port, ConsoleAdminPassword);
    ASSERT_TRUE(a.Start({"kzv", "/player=GuestA"}, child_process::ChildDisplay::None, {"KZV_TEST_RECORDING_DEVICE=1"}))
        << a.Failure() << "\n" << a.Report();
    ASSERT_TRUE(b.Start({"kzv", "/player=GuestB"}, child_process::ChildDisplay::None,
                        {"KZV_TEST_RECORDING_DEVICE=1", std::string("KZV_TEST_USER_NAME=") + GuestBUser}))
        << b.Failure() << "\n" << b.Report();
    ASSERT_TRUE(Until([&] { return a.LinesWith("Ready...") > 0 && b.LinesWith("Ready...") > 0; }, ConsoleJoinMs))
        << Report();

    // Three connections in the list: the host's own and the guests'.
    const auto namesShown = [&] {
        std::string names;
        for (int row = 7; row <= 18; ++row) {
            names += tmux.Row(row) + "\n";
        }
        return names;
    };
    EXPECT_TRUE(Until([&] {
        const std::string names = namesShown();
        return names.find("GuestA") != std::string::npos && names.find("GuestB") != std::string::npos;
    }, ConsolePassMs)) << Report();
    EXPECT_FALSE(tmux.Row(9).empty()) << Report();
    EXPECT_TRUE(tmux.Row(10).empty()) << Report();

    // "/laps 3" typed in the console: both guests report three laps.
    for (SessionProgram *guest : {&a, &b}) {
        ASSERT_TRUE(guest->Client().Send(insim_client::BuildTiny(guest->NextReqI(), insim_client::TinySst)));
    }
    TypeLine("/laps 3");
    EXPECT_TRUE(Until([&] { return LastRaceLength(a) == 3 && LastRaceLength(b) == 3; }, ConsolePassMs)) << Report();

    // "/help" lists the command words below the typed line.
    TypeLine("/help");
    const char *const helpLines[] = {
        ": restart qualify end names reinit exit track weather qual laps",
        ": hours wind maxguests adminslots carsmax carshost carsguest",
        ": pps msg vote select midrace mustpit canreset fcv cruise",
        ": rstmin rstend autokick start pass cars welcome tracks log",
        ": spec kick ban unban axlist axload axsave axlaps axclear w ws",
        ": pitlane pit_all rcm rcm_all rcc_all rcm_ply rcc_ply",
        ": p_dt p_sg p_30 p_45 p_clear hlog ndebug",
    };
    EXPECT_TRUE(WaitOnPane([&] {
        const std::string screen = tmux.Screen();
        return std::all_of(std::begin(helpLines), std::end(helpLines),
                           [&](const char *line) { return screen.find(line) != std::string::npos; });
    }, PaneChangeMs)) << tmux.Screen();

    // A is an admin: its "/laps 150" sets code 105 on every program.
    ASSERT_TRUE(a.Type("/laps 150"));
    EXPECT_TRUE(Until([&] { return LastRaceLength(a) == 105 && LastRaceLength(b) == 105; }, ConsolePassMs))
        << Report();

    // B is not: its "/laps 3" is refused on B alone, and nothing changes.
    ASSERT_TRUE(b.Type("/laps 3"));
    EXPECT_TRUE(Until([&] { return MessagesWith(b.Client(), NoAdminRights) == 1; }, ConsolePassMs)) << Report();
    EXPECT_EQ(MessagesWith(a.Client(), NoAdminRights), 0) << Report();
    EXPECT_EQ(tmux.Screen().find(NoAdminRights), std::string::npos) << tmux.Screen();

    // A may not name files of the host: the host's log, its welcome text
    // and a script outside the script folder are refused, and the host's
    // folder gains, loses and changes no file. (The script would set the
    // race length.)
    {
        std::ofstream outside(folder / "data" / "x.kzv", std::ios::trunc);
        outside << "laps 7\n";
    }
    const auto filesBefore = FilesBelow(folder);
    ASSERT_TRUE(a.Type("/hlog x"));
    ASSERT_TRUE(Until([&] { return MessagesWith(a.Client(), NoAdminRights) == 1; }, ConsolePassMs)) << Report();
    ASSERT_TRUE(a.Type("/welcome cfg.txt"));
    ASSERT_TRUE(Until([&] { return MessagesWith(a.Client(), NoAdminRights) == 2; }, ConsolePassMs)) << Report();
    ASSERT_TRUE(a.Type("/hrun ../x"));
    ASSERT_TRUE(Until([&] { return MessagesWith(a.Client(), InvalidParameter) == 1; }, ConsolePassMs)) << Report();
    EXPECT_EQ(NamesOf(FilesBelow(folder)), NamesOf(filesBefore));
    EXPECT_TRUE(FilesBelow(folder) == filesBefore) << "a file of the host's folder changed";
    EXPECT_EQ(LastRaceLength(a), 105);

    // The host's own chat reaches the guests under the host's name. The
    // lines a guest shows: those that begin with a name (its code-page
    // mark may follow it) and hold a text.
    const auto told = [](SessionProgram &guest, const std::string &name, const std::string &text) {
        const std::vector<session_program::MessageOut> lines = session_program::MessagesOut(guest.Client());
        return std::count_if(lines.begin(), lines.end(), [&](const session_program::MessageOut &m) {
            return m.text.rfind(name, 0) == 0 && m.text.find(text, name.size()) != std::string::npos;
        });
    };
    const std::string chat = "hello from the console";
    const auto hostChat = [&](SessionProgram &guest) { return told(guest, "Test : ", chat); };
    TypeLine(chat);
    EXPECT_TRUE(Until([&] { return hostChat(a) == 1 && hostChat(b) == 1; }, ConsolePassMs)) << Report();

    // A kick of a user name nobody has is refused where it was typed: on
    // the console, and on the admin A.
    TypeLine("/kick nobody");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Screen().find(InvalidParameter) != std::string::npos; }, PaneChangeMs))
        << tmux.Screen();
    ASSERT_TRUE(a.Type("/kick nobody"));
    EXPECT_TRUE(Until([&] { return MessagesWith(a.Client(), InvalidParameter) == 2; }, ConsolePassMs)) << Report();

    // B banned by its user name for two days: B is told so and why, A sees
    // B go, and B reports no lost connection.
    TypeLine(std::string("/ban ") + GuestBUser + " 2");
    EXPECT_TRUE(Until([&] {
        return told(b, "GuestB", " was banned") == 1 && MessagesWith(b.Client(), "User is banned for 2 days") == 1 &&
               told(a, "GuestB", " was banned") == 1;
    }, ConsolePassMs)) << Report();
    EXPECT_TRUE(Until([&] { return tmux.Row(9).empty(); }, ConsolePassMs)) << Report();
    EXPECT_EQ(b.LinesWith("Lost connection to host"), 0) << Report();

    // "/exit" ends the host with code 0 and leaves the terminal as it was;
    // A is told that the host closed.
    TypeLine("/exit");
    ASSERT_TRUE(Until([&] { return !ReadWholeFile(folder / "pane_stty_after.txt").empty(); }, ProgramExitMs))
        << Report();
    EXPECT_TRUE(Until([&] { return told(a, "Test", " disconnected") == 1; }, ConsolePassMs)) << Report();
    EXPECT_EQ(a.LinesWith("Lost connection to host"), 0) << Report();
    EXPECT_EQ(ReadWholeFile(folder / "pane_exit_code.txt"), "0\n");
    EXPECT_EQ(ReadWholeFile(folder / "pane_stty_after.txt"), ReadWholeFile(folder / "pane_stty_before.txt"));
}

// A crash signal ends the host as it would have, and the terminal is still
// given back as it was.
TEST(ConsoleProcessTest, ACrashGivesTheTerminalBack)
{
    ASSERT_FALSE(RunShell("tmux -V 2>/dev/null").empty()) << "tmux is missing (make deps installs it)";
    const std::filesystem::path folder = MakeConsoleRunFolder("console_crash_run", session_program::UnusedPort());
    ConsoleTmux tmux(ConsoleSocket("console_crash"));
    ConsoleProgramGuard guard{folder / "pane_kzv.pid"};
    StartPane(tmux, folder);
    ASSERT_TRUE(WaitOnPane([&] { return tmux.Screen().find("Status : ON LINE") != std::string::npos; },
                           ProgramStartMs))
        << tmux.Screen();
    const int pid = std::atoi(ReadWholeFile(folder / "pane_kzv.pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(WaitOnPane([&] { return !ReadWholeFile(folder / "pane_stty_after.txt").empty(); }, ProgramExitMs));
    // The sanitizer tree's program reports the signal itself and exits
    // with its error code 1; the terminal comes back all the same.
    const int expectedCode = SanitizedBuild ? 1 : 128 + SIGSEGV;
    EXPECT_EQ(ReadWholeFile(folder / "pane_exit_code.txt"), std::to_string(expectedCode) + "\n");
    EXPECT_EQ(ReadWholeFile(folder / "pane_stty_after.txt"), ReadWholeFile(folder / "pane_stty_before.txt"));
}

}  // namespace
