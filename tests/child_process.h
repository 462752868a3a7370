#pragma once

// Programs of the project run as processes of their own for the process
// tests (the multiplayer transport's, InSim's), in a run folder of the
// default data: each is started with its standard input a pipe and its
// output and errors in files of that folder, and ended by its process id
// (SIGTERM with a bounded wait, SIGKILL after it, and SIGKILL when the test
// ends early). Every wait here is bounded: it ends when the event came or
// the time-out passed, whichever is first.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/sanitized_build.h"

namespace child_process {

// Start-up of the program takes a few seconds, several times that in the
// sanitizer tree, whose waits for the start and the end are four times as
// long.
constexpr int ProgramStartMs = 60000 * (SanitizedBuild ? 4 : 1);
constexpr int ProgramExitMs = 30000 * (SanitizedBuild ? 4 : 1);

using Clock = std::chrono::steady_clock;
long MsSince(Clock::time_point start);

// Waits until done() or timeoutMs passed, looking again every `everyMs`
// milliseconds (a wait whose look reads growing logs or pumps several
// programs' clients looks less often than every millisecond). The last
// answer of done().
bool WaitFor(const std::function<bool()> &done, int timeoutMs, int everyMs = 1);
// How often a wait on programs started by a test (their InSim clients,
// protocol guests, logs and outputs) pumps its clients and asks its question
// again. The programs' frames are 10 to 100 ms apart, and a look reads what
// they sent: every millisecond, the looks and the sleeps between them took a
// fifth of the online race test's processor time and two thirds of the load
// test's, more than the programs they ran.
constexpr int LookEveryMs = 10;

// A port on which both a TCP and a UDP socket can be bound now, on any
// address, or 0.
uint16_t FreePort();

std::string ReadWholeFile(const std::filesystem::path &path);
// The log's last line without its time stamp.
std::string LastLogText(const std::string &log);
// The log's lines without their time stamps, in order.
std::vector<std::string> LogTexts(const std::string &log);
// A run folder of the default data (made anew below the current folder)
// whose cfg.txt skips the first-run pages and loads the default track, with
// the settings lines given.
std::filesystem::path MakeRunFolder(const std::string &name, const std::string &settings = "");

// Whether a started program keeps the test's X display (DISPLAY, with the
// software OpenGL driver, the silent sound driver and, in the sanitizer
// tree, no leak check at its exit) or runs without one.
enum class ChildDisplay { None, TestDisplay };

class ChildProcess {
public:
    // Starts `program` with `args` (args[0] the name it is given) in
    // `folder`, its standard output and errors to the files `output` and
    // `errors` there, with the "NAME=value" entries of `environment` added
    // to its environment.
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::filesystem::path &folder, const std::string &output, const std::string &errors,
                 ChildDisplay display = ChildDisplay::None, const std::vector<std::string> &environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // false once the program has ended (it is then reaped: Terminate and
    // ExitStatus give how it ended).
    bool Running();
    // A line to the program's standard input.
    bool Send(const std::string &line);
    std::string Output() const { return ReadWholeFile(folder_ / output_); }
    std::string Errors() const { return ReadWholeFile(folder_ / errors_); }

    // Ends the program with SIGTERM: its exit status, or -1 when it was
    // killed by a signal or did not end within ProgramExitMs (it is then
    // killed). A program that already ended gives how it ended.
    int Terminate();
    // Waits up to timeoutMs for the program to end by itself: its exit
    // status, or -1 when it was killed by a signal or still runs (it is then
    // killed).
    int WaitExit(int timeoutMs);

private:
    int Reap(int timeoutMs);

    std::filesystem::path folder_;
    std::string output_;
    std::string errors_;
    pid_t pid_ = -1;
    int input_ = -1;  // the program's standard input
    int endedStatus_ = -1;  // how the program ended, once reaped (-1 while it runs)
    bool ended_ = false;
};

// The run folder is the current folder while it lives: a test reads and
// writes the data there as the program does (data\misc\bans.ban, ssp.bin,
// the car data files).
class InRunFolder {
public:
    explicit InRunFolder(const std::filesystem::path &folder) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InRunFolder() { std::filesystem::current_path(saved_); }
    InRunFolder(const InRunFolder &) = delete;
    InRunFolder &operator=(const InRunFolder &) = delete;

private:
    std::filesystem::path saved_;
};

// A program started to host, waited for until its log says "Track loaded".
// Its port comes from FreePort, which another program may take before the
// host binds it: then the host logs "bind failed" and never loads its
// track, so it is ended and started again on another port, up to three
// times. `arguments` gives the arguments for a port; `log` is the log file
// its arguments name, in `folder`. On failure `process` is null and
// `failure` tells why.
struct StartedHost {
    std::unique_ptr<ChildProcess> process;
    uint16_t port = 0;
    std::string failure;
};
StartedHost StartHost(const std::function<std::vector<std::string>(uint16_t)> &arguments,
                      const std::filesystem::path &folder, const std::string &log,
                      ChildDisplay display = ChildDisplay::None, const std::vector<std::string> &environment = {});

// The program ends cleanly on SIGTERM: status 0 and "EXIT" last in its log.
void ExpectCleanExit(ChildProcess &process, const std::filesystem::path &log);

}  // namespace child_process
