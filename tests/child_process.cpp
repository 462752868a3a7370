/*
 * Runs built programs as child processes, with output and errors going to files and input coming
 * from a pipe. The constructor forks and starts the program; Running, Reap and the destructor
 * share ended_, so the exit status is collected only once. StartHost builds on this: it picks a
 * port, starts the program and follows its log until a track is loaded. Waiting is done by polling
 * through WaitFor.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/debug_log.h"
#include "platform/net_socket.h"
#include "platform/timer.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"
#include "tests/run_folder_config.h"
#include "tests/test_files.h"

namespace child_process {

long MsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Asks at least once, even with a timeout of 0, and once more after the deadline, so a condition
// that came true during the last sleep still counts.
bool WaitFor(const std::function<bool()> &done, int timeoutMs, int everyMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) {
            return true;
        }
        if (Clock::now() >= end) {
            return done();
        }
        PlatformSleepMs(std::max(everyMs, 1));
    }
}

// The system picks a TCP port through a bind to port 0, and the same number must then be free for
// UDP as well. Both sockets are closed before the return, so the port is not reserved and another
// process can take it; StartHost copes with that by trying again. Returns 0 after 20 failed
// attempts.
uint16_t FreePort()
{
    NetSocketService &net = NetSockets();
    for (int attempt = 0; attempt < 20; ++attempt) {
        NetError error;
        const NetSocket tcp = net.OpenTcp(&error);
        const NetSocket udp = net.OpenUdp(&error);
        NetAddress bound;
        const bool ok = net.Bind(tcp, NetAddress{0, 0}, false, &error) && net.LocalAddress(tcp, &bound) &&
                        net.Bind(udp, NetAddress{0, bound.port}, false, &error);
        net.Close(tcp);
        net.Close(udp);
        if (ok) {
            return bound.port;
        }
    }
    return 0;
}

std::string ReadWholeFile(const std::filesystem::path &path)
{
    return ReadFileText(path.string());
}

std::vector<std::string> LogTexts(const std::string &log)
{
    std::vector<std::string> texts;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            // A line no longer than the stamp is kept whole rather than cut to nothing; empty
            // lines are dropped.
            texts.push_back(line.size() > LogStampLength ? line.substr(LogStampLength) : line);
        }
    }
    return texts;
}

std::string LastLogText(const std::string &log)
{
    const std::vector<std::string> texts = LogTexts(log);
    return texts.empty() ? std::string() : texts.back();
}

std::filesystem::path MakeRunFolder(const std::string &name, const std::string &settings)
{
    // Absolute, because the child enters this folder before it opens its output files by paths
    // built from it; a relative path would then be looked up inside the folder itself.
    const std::filesystem::path folder = std::filesystem::absolute(name);
    EXPECT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), folder)) << folder;
    test_data::WriteRunFolderConfig(folder / "cfg.txt", settings);
    return folder;
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::filesystem::path &folder, const std::string &output, const std::string &errors,
                           ChildDisplay display, const std::vector<std::string> &environment)
    : folder_(folder), output_(output), errors_(errors)
{
    // execv wants writable strings, so the arguments are copied. They are passed just as given:
    // args[0] becomes the program's argv[0], and the program's path is not put in front.
    std::vector<std::string> copies = args;
    std::vector<char *> argv;
    for (std::string &arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopies = environment;
    const std::string outputPath = (folder / output).string();
    const std::string errorsPath = (folder / errors).string();
    const char *inherited = std::getenv("ASAN_OPTIONS");
    // Adds to options that are already set: "a=1" becomes "a=1:detect_leaks=0".
    const std::string asanOptions = std::string(inherited ? inherited : "") + (inherited ? ":" : "") + "detect_leaks=0";
    // A write to a program that ended fails rather than ending the test.
    signal(SIGPIPE, SIG_IGN);
    int toProgram[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of started programs. A child that held the write end
    // would never see the end of its own input. The dup2 to descriptor 0 below makes a copy
    // without the flag, so the input itself survives execv.
    if (pipe2(toProgram, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(folder.c_str()) != 0) {
            // _exit, not exit: the forked copy must not run the test program's exit handlers or
            // flush its buffers a second time.
            _exit(126);
        }
        // An ignored signal stays ignored through execv, so the default is put back for the
        // program.
        signal(SIGPIPE, SIG_DFL);
        const int outputFile = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errorsFile = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(toProgram[0], 0);
        dup2(outputFile, 1);
        dup2(errorsFile, 2);
        unsetenv("WAYLAND_DISPLAY");
        if (display == ChildDisplay::None) {
            unsetenv("DISPLAY");
        } else {
            // Drawn in software, so pictures and timing do not depend on the
            // machine's graphics; no sound device. The software OpenGL
            // driver's allocations are left to it: in a child they come from
            // a library unloaded by the time leaks are looked for.
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        }
        for (std::string &entry : environmentCopies) {
            // Set last, so the caller's entries win over the settings above. putenv keeps the
            // pointer it is given, and the copies live until execv replaces the process.
            putenv(entry.data());
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's read end closed, a write after the program has ended fails instead of
    // filling the pipe.
    close(toProgram[0]);
    if (pid_ < 0) {
        close(toProgram[1]);
        return;
    }
    input_ = toProgram[1];
}

ChildProcess::~ChildProcess()
{
    if (input_ >= 0) {
        close(input_);
    }
    if (pid_ > 0 && !ended_) {
        // A process still running is killed and then waited for, so no zombie is left behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Also collects the exit status when the process has ended. From then on the system may give the
// pid to another process, so ended_ keeps every later call from signalling or waiting for it.
bool ChildProcess::Running()
{
    if (pid_ <= 0 || ended_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return true;
    }
    ended_ = true;
    // A process ended by a signal has no exit code and counts as -1.
    endedStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

bool ChildProcess::Send(const std::string &line)
{
    const std::string text = line + "\n";
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Needs a started process, which both callers check: with a pid of -1, kill would reach every
// process the user may signal. A process that outlasts the timeout is killed and counts as -1.
int ChildProcess::Reap(int timeoutMs)
{
    WaitFor([&] { return !Running(); }, timeoutMs);
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
        endedStatus_ = -1;
    }
    return endedStatus_;
}

int ChildProcess::Terminate()
{
    if (pid_ <= 0) {
        return -1;
    }
    if (Running()) {
        kill(pid_, SIGTERM);
    }
    return Reap(ProgramExitMs);
}

int ChildProcess::WaitExit(int timeoutMs)
{
    return pid_ > 0 ? Reap(timeoutMs) : -1;
}

// Makes up to three attempts, each on a new port, and returns a running host with an empty
// failure, or no process and the reason in failure.
StartedHost StartHost(const std::function<std::vector<std::string>(uint16_t)> &arguments,
                      const std::filesystem::path &folder, const std::string &log, ChildDisplay display,
                      const std::vector<std::string> &environment)
{
    StartedHost host;
    for (int attempt = 0; attempt < 3; ++attempt) {
        host.port = FreePort();
        if (host.port == 0) {
            host.failure = "no free port";
            break;
        }
        // The failed start's log is kept beside: only the new start's lines count.
        std::error_code error;
        // The error_code form does not throw, so a missing log does not stop the new attempt.
        if (attempt > 0) {
            std::filesystem::rename(folder / log, folder / (log + ".bind_failed"), error);
        }
        const auto own = [&] { return ReadWholeFile(folder / log); };
        host.process = std::make_unique<ChildProcess>(build_paths::Program(), arguments(host.port), folder, "host.out",
                                                      "host.err", display, environment);
        if (!host.process->Started()) {
            host.failure = "not started";
            break;
        }
        bool bindFailed = false;
        const bool loaded = WaitFor(
            [&] {
                const std::string text = own();
                bindFailed = text.find("bind failed") != std::string::npos;
                // The wait ends on whichever comes first: a failed bind, a loaded track or the end
                // of the process. A crash therefore does not cost the whole timeout.
                return bindFailed || text.find("Track loaded") != std::string::npos || !host.process->Running();
            },
            ProgramStartMs, LookEveryMs);
        // loaded is true for all three outcomes, so the failed bind and the ended process are
        // ruled out here.
        if (loaded && !bindFailed && host.process->Running()) {
            host.failure.clear();
            return host;
        }
        host.failure = (bindFailed ? "bind failed on port " + std::to_string(host.port) + "\n" : std::string()) +
                       host.process->Errors() + ReadWholeFile(folder / log);
        host.process->Terminate();
        // Only a failed bind can be cured by another port; any other failure would just repeat.
        if (!bindFailed) {
            break;
        }
    }
    host.process.reset();
    return host;
}

void ExpectCleanExit(ChildProcess &process, const std::filesystem::path &log)
{
    // The log is read after the process has ended, so its last line is in place. An exit code of 0
    // also shows that the program handled SIGTERM itself, as death by the signal would give -1.
    EXPECT_EQ(process.Terminate(), 0) << process.Output() << process.Errors();
    EXPECT_EQ(LastLogText(ReadWholeFile(log)), "EXIT");
}

}  // namespace child_process
