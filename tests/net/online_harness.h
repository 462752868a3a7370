#pragma once

// The online process tests: a host and guests, each a program of its own on
// the local network, each followed and driven through its own InSim port by
// one client of the test (tests/net/session_program.h). The harness lays
// out the run folders (docs/online_harness.md), starts the programs by their
// ids, pumps every client while a test waits for an event (bounded), and
// keeps what a failure needs: every child is killed by its id when the test
// ends (the ChildProcess destructor), and the run folders with their logs
// and outputs are kept and their paths printed; after a success they are
// removed.
//
// A run folder: the default data set, cfg.txt with the player's name
// ("Ply Name"), "Min Frame Time 100" for a guest and the test's lines,
// data/misc and data/mpr, the program's own /log= file, kzv.out and kzv.err;
// a guest that joins by address has data/script/autoexec.kzv with
// "mp 127.0.0.1 <port>". The user name a guest joins with is given by
// KZV_TEST_USER_NAME; a headless program draws on the recording device
// (KZV_TEST_RECORDING_DEVICE=1) and every program plays sound on SDL's
// silent driver.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/net/session_program.h"

namespace online_harness {

using session_program::SessionProgram;

enum class OnlineRole {
    // A dedicated host: no window.
    Host,
    // A guest with its window on the test's X display.
    WindowedGuest,
    // A guest with graphics on the recording device.
    HeadlessGuest,
};

struct OnlineSetup {
    std::string label;        // in messages and as the run folder's name
    OnlineRole role = OnlineRole::HeadlessGuest;
    std::string player;       // "Ply Name"
    std::string user;         // KZV_TEST_USER_NAME; empty: none
    uint16_t joinPort = 0;    // not 0: autoexec.kzv joins 127.0.0.1 there
    std::string settings;     // more cfg.txt lines
    std::string logName;      // the /log= file (default "<label>.log")
};

// The setup screen's refusal of a command while it is busy.
extern const char *const SetupBusy;
// The IS_MSO lines that tell of a desync or a lost link.
extern const char *const TroubleLines[5];

class OnlineHarness {
public:
    // `testName`: the run folders' parent below the test program's folder.
    explicit OnlineHarness(const std::string &testName);
    // Kills what still runs; removes the run folders after a success,
    // prints their paths after a failure.
    ~OnlineHarness();
    OnlineHarness(const OnlineHarness &) = delete;
    OnlineHarness &operator=(const OnlineHarness &) = delete;

    // A program's run folder laid out (not started yet).
    SessionProgram &Add(const OnlineSetup &setup);
    // Starts it with `arguments` (args[0] its name; InSim's port and the log
    // are added) and `environment` beside the harness's entries; false with
    // the reason in its Failure().
    bool Start(SessionProgram &program, const std::vector<std::string> &arguments,
               const std::vector<std::string> &environment = {});

    // Every client pumped (keep-alives answered) until done() or the
    // time-out.
    bool Until(const std::function<bool()> &done, int timeoutMs);
    // Types `text` on the program (IS_MST) until done(): a command the
    // setup screen refuses while it is busy (a guest just joined, a car on
    // its way) is typed again, once a new IS_MSO holding `refusal` came, or
    // every few seconds when `refusal` is empty (for a command that may
    // come twice, "/ready").
    bool TypeUntil(SessionProgram &program, const std::string &text, const std::string &refusal,
                   const std::function<bool()> &done, int timeoutMs);
    // A step of the test and when it began, for a failure's message.
    void Mark(const std::string &step);
    // The steps, and every program's log tail and errors.
    std::string ReportAll() const;

    std::vector<SessionProgram *> All() const;
    const std::filesystem::path &Folder() const { return folder_; }

private:
    struct Entry {
        OnlineSetup setup;
        std::unique_ptr<SessionProgram> program;
    };
    const Entry *Find(const SessionProgram &program) const;

    std::filesystem::path folder_;
    std::vector<Entry> entries_;
    child_process::Clock::time_point begun_ = child_process::Clock::now();
    std::string timeline_;
};

// --- The InSim events, read from a client's log ---

// IS_NCN and IS_CNL in arrival order: "+<ucid> <user>" and "-<ucid> <reason>".
std::vector<std::string> ConnectionEvents(const insim_client::InSimClient &client);
// IS_NPL: "<plid> <ucid> <player name> <flags & AI>" in arrival order.
std::vector<std::string> PlayerEvents(const insim_client::InSimClient &client);

}  // namespace online_harness
