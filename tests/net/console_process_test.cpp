// The dedicated host's console on a real terminal: the built program runs
// as a host without graphics (kzv /host=Test/dedicated=nogfx/port=P
// /usemaster=no/select=no) in a tmux pane of this test's own tmux server
// (its own socket), on the default track in a run folder of the default
// data. The pane's screen is read with capture-pane and keys are typed with
// send-keys. The pane's terminal mode is written by stty before and after
// the program; the program's exit code after it.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/sanitized_build.h"

namespace {

using child_process::FreePort;
using child_process::ProgramExitMs;
using child_process::ProgramStartMs;
using child_process::ReadWholeFile;
using child_process::WaitFor;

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

// Writes the pane's script into a new run folder: stty before, the host,
// its exit code, stty after.
std::filesystem::path MakeConsoleRunFolder(const std::string &name)
{
    const std::filesystem::path folder = child_process::MakeRunFolder(name);
    const uint16_t port = FreePort();
    EXPECT_NE(port, 0);
    std::ofstream script(folder / "run.sh");
    script << "stty -a > stty_before.txt\n"
           << "sh -c 'echo $$ > kzv.pid; exec " << KZV_PROGRAM << " /host=Test/dedicated=nogfx/port=" << port
           << "/usemaster=no/select=no'\n"
           << "echo $? > exit_code.txt\n"
           << "stty -a > stty_after.txt\n";
    return folder;
}

std::string ConsoleSocket(const std::string &name)
{
    return "/tmp/kzv_" + name + "_" + std::to_string(getpid()) + ".sock";
}

void StartPane(ConsoleTmux &tmux, const std::filesystem::path &folder)
{
    tmux.Command("new-session -d -s console -x 100 -y 32 -c " + ShellQuoted(folder.string()) + " 'sh run.sh'");
}

TEST(ConsoleProcessTest, TheHostsConsoleFillsTheTerminalAndGivesItBack)
{
    ASSERT_FALSE(RunShell("tmux -V 2>/dev/null").empty()) << "tmux is missing (make deps installs it)";
    const std::filesystem::path folder = MakeConsoleRunFolder("console_run");
    ConsoleTmux tmux(ConsoleSocket("console"));
    ConsoleProgramGuard guard{folder / "kzv.pid"};
    StartPane(tmux, folder);

    // The title, the status, the host name and the host's own connection.
    ASSERT_TRUE(WaitOnPane([&] { return tmux.Screen().find("Status : ON LINE") != std::string::npos; },
                          ProgramStartMs))
        << tmux.Screen();
    EXPECT_EQ(tmux.Row(0), "KZV dedicated host 0.5Z28");
    EXPECT_EQ(tmux.Row(3).rfind("Status : ON LINE   Track : ", 0), 0u) << tmux.Row(3);
    EXPECT_EQ(tmux.Row(5), "Test");
    EXPECT_FALSE(tmux.Row(7).empty());

    // A typed line shows on row 20; Esc clears it without running it.
    tmux.Type("/echo never");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Row(20) == "/echo never"; }, PaneChangeMs)) << tmux.Screen();
    tmux.Key("Escape");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Row(20).empty(); }, PaneChangeMs)) << tmux.Screen();

    // Enter runs it: its message line comes below.
    tmux.Type("/echo from the console");
    tmux.Key("Enter");
    EXPECT_TRUE(WaitOnPane([&] { return tmux.Screen().find("from the console") != std::string::npos &&
                                       tmux.Row(20).empty(); },
                          PaneChangeMs))
        << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("never"), std::string::npos);

    // "/exit" ends the host with code 0 and leaves the terminal as it was.
    tmux.Type("/exit");
    tmux.Key("Enter");
    ASSERT_TRUE(WaitOnPane([&] { return !ReadWholeFile(folder / "stty_after.txt").empty(); }, ProgramExitMs));
    EXPECT_EQ(ReadWholeFile(folder / "exit_code.txt"), "0\n");
    EXPECT_EQ(ReadWholeFile(folder / "stty_after.txt"), ReadWholeFile(folder / "stty_before.txt"));
}

// A crash signal ends the host as it would have, and the terminal is still
// given back as it was.
TEST(ConsoleProcessTest, ACrashGivesTheTerminalBack)
{
    ASSERT_FALSE(RunShell("tmux -V 2>/dev/null").empty()) << "tmux is missing (make deps installs it)";
    const std::filesystem::path folder = MakeConsoleRunFolder("console_crash_run");
    ConsoleTmux tmux(ConsoleSocket("console_crash"));
    ConsoleProgramGuard guard{folder / "kzv.pid"};
    StartPane(tmux, folder);
    ASSERT_TRUE(WaitOnPane([&] { return tmux.Screen().find("Status : ON LINE") != std::string::npos; },
                           ProgramStartMs))
        << tmux.Screen();
    const int pid = std::atoi(ReadWholeFile(folder / "kzv.pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    ASSERT_TRUE(WaitOnPane([&] { return !ReadWholeFile(folder / "stty_after.txt").empty(); }, ProgramExitMs));
    // The sanitizer tree's program reports the signal itself and exits
    // with its error code 1; the terminal comes back all the same.
    const int expectedCode = SanitizedBuild ? 1 : 128 + SIGSEGV;
    EXPECT_EQ(ReadWholeFile(folder / "exit_code.txt"), std::to_string(expectedCode) + "\n");
    EXPECT_EQ(ReadWholeFile(folder / "stty_after.txt"), ReadWholeFile(folder / "stty_before.txt"));
}

}  // namespace
