#pragma once

// The built program as a process of its own with InSim started, for the
// process tests of InSim and of what later builds on it: a run folder of the
// default data, the program started by its id with /insim=<port> and
// /log=<file>, its message lines read back from the log file, and its end by
// SIGTERM (or by the guest's "/exit") with exit code 0 and "EXIT" last in
// the log. The port is a free one; when the log shows that InSim could not
// bind it (another program took it meanwhile) the program is started once
// more on another.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"

namespace insim_process {

// The waits of these tests: a reply within a few of the program's frames
// (many more in the sanitizer tree, beside other tests).
constexpr int ReplyMs = 15000;

enum class ProgramKind {
    // The program with its window, on the test's X display.
    UnderDisplay,
    // /host=<name>/dedicated=invisible: no window, no console.
    InvisibleHost,
    // The program with graphics on the recording device: no window, no
    // display (KZV_TEST_RECORDING_DEVICE).
    Headless,
};
const char *ProgramKindName(ProgramKind kind);

class InSimProgram {
public:
    // `name`: the run folder's name below the current folder; `settings`:
    // lines added to its cfg.txt.
    InSimProgram(ProgramKind kind, const std::string &name, const std::string &settings = "");
    ~InSimProgram();
    InSimProgram(const InSimProgram &) = delete;
    InSimProgram &operator=(const InSimProgram &) = delete;

    // Starts the program and waits until InSim answers a guest (an init by
    // TCP answered with IS_VER; that guest then closes with TINY_CLOSE).
    // false, with the reason in Failure(), when it did not within the
    // start-up time.
    bool Start();
    // An environment entry ("NAME=value") the program is started with.
    void AddEnvironment(const std::string &entry) { environment_.push_back(entry); }
    const std::string &Failure() const { return failure_; }
    uint16_t Port() const { return port_; }
    const std::filesystem::path &Folder() const { return folder_; }
    child_process::ChildProcess &Process() { return *process_; }

    // The log file, whole; its lines without time stamps.
    std::string Log() const;
    std::vector<std::string> LogLines() const;
    // How many lines of the log read exactly `text`.
    int CountLine(const std::string &text) const;
    // Until a line reads exactly `text` more than `before` times.
    bool WaitLine(const std::string &text, int before, int timeoutMs) const;
    // The log's tail and the program's errors, for a failure's message.
    std::string Report() const;

    // Ends the program with SIGTERM; expects exit code 0 and "EXIT" last in
    // the log.
    void ExpectCleanExitOnSignal();
    // Ends the program through a guest's IS_MST "/exit" (the client must be
    // an accepted guest); expects the same.
    void ExpectCleanExitOnCommand(insim_client::InSimClient &guest);

private:
    bool StartOnce();
    std::vector<std::string> Arguments() const;

    ProgramKind kind_;
    std::filesystem::path folder_;
    uint16_t port_ = 0;
    uint16_t hostPort_ = 0;
    std::unique_ptr<child_process::ChildProcess> process_;
    std::string failure_;
    std::vector<std::string> environment_;
};

}  // namespace insim_process
