/*
 * Lays out, starts and drives the programs of an online test, and turns their clients' packet logs
 * into lines a test can compare. Add writes a run folder and stores an entry; Start looks that
 * entry up again to choose the environment and display, so a program must come from Add of the
 * same harness. Waiting goes through Until, which keeps the started programs pumped, and TypeUntil
 * builds on it. The entries own the programs, and the timeline collects the steps for ReportAll.
 */
#include "tests/net/online_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace online_harness {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using insim_client::TextField;

// Namespace-scope constants have internal linkage by default; the extern declarations in the
// header make these visible to other files. The array size stands in both places and must change
// in both.
const char *const SetupBusy = "Command is for game setup screen";
const char *const TroubleLines[5] = {"OOS -", "JOOS -", "Sync Late", "Lost connection to host", "Emergency Restart"};

namespace {

constexpr uint8_t OnlineNcnType = 18;
constexpr uint8_t OnlineCnlType = 19;
constexpr size_t OnlineNcnSize = 56;
constexpr size_t OnlineCnlSize = 8;
// Byte 5 of IS_NPL: kind bit 2 = a computer driver.
constexpr uint8_t OnlineNplAi = 2;

}  // namespace

OnlineHarness::OnlineHarness(const std::string &testName)
{
    // Beside the test program's scratch folder, which goes at its end
    // whatever happened: a failure's run folders stay for a look.
    std::error_code error;
    // The process id keeps runs going on at the same time apart; the folder is emptied first
    // because an id can come round again.
    folder_ = fs::current_path(error).parent_path() / "online" / (testName + "_" + std::to_string(getpid()));
    fs::remove_all(folder_, error);
    fs::create_directories(folder_, error);
}

OnlineHarness::~OnlineHarness()
{
    // The children are killed by their ids (SIGKILL) as the programs go.
    const bool failed = testing::Test::HasFailure();
    // Destroying the entries ends the programs before the folder is removed, so no child is still
    // writing its log or output there.
    entries_.clear();
    std::error_code error;
    if (failed) {
        std::fprintf(stderr, "The run folders (logs, kzv.out, kzv.err) are kept in %s\n", folder_.c_str());
    } else {
        fs::remove_all(folder_, error);
    }
}

SessionProgram &OnlineHarness::Add(const OnlineSetup &setup)
{
    std::string settings = "Welcome Z 0\n";
    if (!setup.player.empty()) {
        settings += "Ply Name " + setup.player + "\n";
    }
    if (setup.role != OnlineRole::Host) {
        // Session frames stay at 100 a second; the drawing gives way.
        settings += "Min Frame Time 100\n";
    }
    settings += setup.settings;
    Entry entry;
    entry.setup = setup;
    const std::string logName = setup.logName.empty() ? setup.label + ".log" : setup.logName;
    entry.program = std::make_unique<SessionProgram>(setup.label, (folder_ / setup.label).string(), settings, logName);
    const fs::path &run = entry.program->Folder();
    std::error_code error;
    fs::create_directories(run / "data" / "misc", error);
    fs::create_directories(run / "data" / "mpr", error);
    if (setup.joinPort != 0) {
        fs::create_directories(run / "data" / "script", error);
        std::ofstream script(run / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << setup.joinPort << "\n";
    }
    // The entry holds the program by pointer, so the returned reference stays good when a later
    // Add makes the vector move its entries. It ends with the harness.
    entries_.push_back(std::move(entry));
    return *entries_.back().program;
}

// Matches by address, not by label, so two programs with the same label are still told apart;
// nullptr when this harness does not own the program.
const OnlineHarness::Entry *OnlineHarness::Find(const SessionProgram &program) const
{
    for (const Entry &entry : entries_) {
        if (entry.program.get() == &program) {
            return &entry;
        }
    }
    return nullptr;
}

bool OnlineHarness::Start(SessionProgram &program, const std::vector<std::string> &arguments,
                          const std::vector<std::string> &environment)
{
    const Entry *entry = Find(program);
    if (entry == nullptr) {
        return false;
    }
    std::vector<std::string> all = environment;
    if (!entry->setup.user.empty()) {
        all.push_back("KZV_TEST_USER_NAME=" + entry->setup.user);
    }
    if (entry->setup.role == OnlineRole::HeadlessGuest) {
        all.push_back("KZV_TEST_RECORDING_DEVICE=1");
    }
    // Silent sound on every program, not only those on the display.
    all.push_back("SDL_AUDIODRIVER=dummy");
    Mark("start of " + entry->setup.label);
    // The programs already running keep their clients answered meanwhile.
    const auto pumpOthers = [&] {
        for (const Entry &other : entries_) {
            // The program being started is left out, and so are those added but not started yet.
            if (other.program.get() != &program && other.program->Started()) {
                other.program->Pump();
            }
        }
    };
    return program.Start(arguments,
                         entry->setup.role == OnlineRole::WindowedGuest ? ChildDisplay::TestDisplay
                                                                        : ChildDisplay::None,
                         all, pumpOthers);
}

// Each look pumps first and asks done() afterwards, so the condition sees packets that have just
// arrived. done() runs many times and should only look at state, not change it.
bool OnlineHarness::Until(const std::function<bool()> &done, int timeoutMs)
{
    return child_process::WaitFor(
        [&] {
            for (const Entry &entry : entries_) {
                if (entry.program->Started()) {
                    entry.program->Pump();
                }
            }
            return done();
        },
        timeoutMs, child_process::LookEveryMs);
}

// Each round types the text, then waits for success or for a reason to type again. The text is
// typed before done() is first asked, so it goes out even when the condition already holds. A
// failed Type ends the round, and the next one tries again until the time-out.
bool OnlineHarness::TypeUntil(SessionProgram &program, const std::string &text, const std::string &refusal,
                              const std::function<bool()> &done, int timeoutMs)
{
    constexpr int TypeAgainMs = 3000;
    const auto refused = [&] { return refusal.empty() ? 0 : session_program::MessagesWith(program.Client(), refusal); };
    return child_process::WaitFor(
        [&] {
            // Counted before typing, so refusals of earlier rounds, still in the log, do not
            // count: with 2 there already, only a third ends the wait.
            const int before = refused();
            if (!program.Type(text)) {
                return false;
            }
            // Until also returns true on a new refusal, so done() is asked once more to tell
            // success from a reason to retry. With no refusal text, a round lasts at most 3000 ms
            // before the text is typed again.
            return Until([&] { return done() || (!refusal.empty() && refused() > before); },
                         refusal.empty() ? TypeAgainMs : timeoutMs) &&
                   done();
        },
        timeoutMs);
}

void OnlineHarness::Mark(const std::string &step)
{
    // A step marked 1500 ms after the harness was made reads "  1500 ms: start of host".
    timeline_ += "  " + std::to_string(child_process::MsSince(begun_)) + " ms: " + step + "\n";
}

std::string OnlineHarness::ReportAll() const
{
    std::string text = "The test's steps:\n" + timeline_;
    for (const Entry &entry : entries_) {
        text += entry.program->Report() + "  (run folder " + entry.program->Folder().string() + ")\n";
    }
    return text;
}

std::vector<SessionProgram *> OnlineHarness::All() const
{
    std::vector<SessionProgram *> all;
    for (const Entry &entry : entries_) {
        all.push_back(entry.program.get());
    }
    return all;
}

std::vector<std::string> ConnectionEvents(const InSimClient &client)
{
    std::vector<std::string> events;
    for (const Received &packet : client.Log()) {
        const Bytes &b = packet.bytes;
        // The size is compared first, so the fixed offsets below stay inside the packet. Byte 2 is
        // InSim's request id: 0 keeps connections announced as they happen and drops answers to a
        // request, which would list the same connection again.
        if (b.size() == OnlineNcnSize && b[1] == OnlineNcnType && b[2] == 0) {
            events.push_back("+" + std::to_string(b[3]) + " " + TextField(b, 4, 24));
        } else if (b.size() == OnlineCnlSize && b[1] == OnlineCnlType) {
            events.push_back("-" + std::to_string(b[3]) + " " + std::to_string(b[4]));
        }
    }
    return events;
}

std::vector<std::string> PlayerEvents(const InSimClient &client)
{
    std::vector<std::string> events;
    for (const Received &npl : session_program::PacketsOf(client, insim_client::IsNpl)) {
        const Bytes &b = npl.bytes;
        if (b.size() == session_program::NplSize && b[2] == 0) {
            // The AI mark tests one bit, whatever the others hold: a byte 5 of 6 gives 6 & 2 = 2
            // and adds " ai", while 5 gives 0 and adds nothing.
            events.push_back(std::to_string(b[3]) + " " + std::to_string(b[4]) + " " + TextField(b, 8, 24) +
                             ((b[5] & OnlineNplAi) != 0 ? " ai" : ""));
        }
    }
    return events;
}

}  // namespace online_harness
