/*
 * Carries out a staged update as a chain of gates: the argument, the wait for running programs,
 * the list, the check of the staged files, the moves, and last the start of the program. The first
 * gate that fails logs its reason and returns its own result code, so no later step runs. Time
 * comes in through the clock argument, which only the wait uses.
 */
#include "app/restarter/restarter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/debug_log.h"
#include "core/update_files.h"
#include "platform/file_system.h"
#include "platform/presence_lock.h"
#include "platform/process.h"
#include "platform/program_folder.h"

namespace {

constexpr size_t PathSize = 4096;

// Waits until no program of the folder holds the presence lock. False
// (logged) when one still does after the wait or the lock cannot be asked.
bool WaitForPrograms(const RestarterClock &clock)
{
    const uint32_t start = clock.nowMs();
    bool logged = false;
    for (;;) {
        // A negative answer means the lock could not be asked; it ends the wait as a failure and
        // is not taken for nobody running.
        const int others = PlatformPresenceOthers(PresenceLockName);
        if (others < 0) {
            LogPrintf("could not ask whether a program holds %s: nothing moved", PresenceLockName);
            return false;
        }
        if (others == 0) {
            LogLine("no program of the folder runs");
            return true;
        }
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32.
        const uint32_t waited = clock.nowMs() - start;
        // Tested after the lock was asked, so a program that ended during the last sleep still
        // counts as gone.
        if (waited >= static_cast<uint32_t>(RestarterWaitMs)) {
            LogPrintf("a program of the folder still runs after %d ms: nothing moved", RestarterWaitMs);
            return false;
        }
        if (!logged) {
            LogLine("waiting for the programs of the folder to end");
            logged = true;
        }
        clock.sleepMs(RestarterPollMs);
    }
}

}  // namespace

int RunRestarter(int argc, const char *const *argv, const RestarterClock &clock)
{
    // The restarter's own log, begun anew; the program's deb.log stays.
    std::snprintf(DebugLogPath, sizeof(DebugLogPath), "%s", RestartLogName);
    // Must come before the first log line, which would otherwise be deleted with the old log.
    PlatformRemoveFile(RestartLogName);
    char folder[PathSize] = "";
    PlatformAbsolutePath(".", folder, sizeof(folder));
    LogPrintf("%s started in %s", RestarterProgramName, folder);

    if (argc != 2 || std::strcmp(argv[1], RestartFileName) != 0) {
        LogPrintf("refused: the one argument must be %s", RestartFileName);
        return RestarterRefused;
    }
    // Comes before the list is loaded, so the list is read only once no program of the folder is
    // running.
    if (!WaitForPrograms(clock)) {
        return RestarterStillRunning;
    }

    std::vector<RestartEntry> entries;
    const char *refusal = LoadRestartFile(RestartFileName, &entries);
    if (refusal) {
        LogPrintf("refused %s: %s; nothing moved", RestartFileName, refusal);
        return RestarterRefused;
    }
    LogPrintf("%s lists %d file%s", RestartFileName, static_cast<int>(entries.size()), entries.size() == 1 ? "" : "s");
    if (!CheckStagedUpdates(entries)) {
        LogLine("nothing moved, nothing started");
        return RestarterRefused;
    }
    // Some files may already be in place when a move fails, so the program is not started on a
    // mixed set.
    if (!MoveStagedUpdates(entries)) {
        LogLine("the update stopped: the program is not started");
        return RestarterMoveFailed;
    }

    char executableFolder[PathSize];
    char program[PathSize + 16];
    if (!PlatformExecutableFolder(executableFolder, sizeof(executableFolder))) {
        LogLine("could not find the restarter's own folder: the program is not started");
        return RestarterStartFailed;
    }
    std::snprintf(program, sizeof(program), "%s/%s", executableFolder, RestartedProgramName);
    long processId = 0;
    if (PlatformStartProcess(program, "", &processId) != 0) {
        LogPrintf("could not start %s", program);
        return RestarterStartFailed;
    }
    // The id first: a log line keeps only its first 127 characters.
    LogPrintf("started process id %ld: %s", processId, program);
    return RestarterStarted;
}
