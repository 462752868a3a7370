/*
 * Starts other programs through posix_spawn and remembers the ids of those nobody waits for in a
 * fixed table, so that they can be reaped later. A background start sweeps that table first to
 * free places, while a waited run deals with its own child and leaves the table alone. The table
 * has no lock, so the calls that use it belong on one thread.
 */
#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

namespace {

constexpr int MaxChildren = 32;
pid_t Children[MaxChildren];
int ChildCount = 0;

pid_t Spawn(const char *program, const char *argument)
{
    if (!program || program[0] == 0) {
        return -1;
    }
    // The list must end in a null pointer; with no argument the second entry is already that end.
    char *argv[3] = {const_cast<char *>(program), nullptr, nullptr};
    if (argument && argument[0] != 0) {
        argv[1] = const_cast<char *>(argument);
    }
    pid_t pid = -1;
    const int result = std::strchr(program, '/') ? posix_spawn(&pid, program, nullptr, nullptr, argv, environ)
                                                  : posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    return result == 0 ? pid : -1;
}

}  // namespace

int PlatformStartProcess(const char *program, const char *argument, long *processId)
{
    PlatformReapChildren();
    const pid_t pid = Spawn(program, argument);
    if (pid < 0) {
        return -1;
    }
    if (ChildCount < MaxChildren) {
        Children[ChildCount++] = pid;
    }
    if (processId) {
        *processId = static_cast<long>(pid);
    }
    return 0;
}

int PlatformRunProcess(const char *program, const char *argument)
{
    const pid_t pid = Spawn(program, argument);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so only other errors give up.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PlatformReapChildren()
{
    int kept = 0;
    for (int i = 0; i < ChildCount; ++i) {
        // 0 means still running; others drop out while the kept ids move down over the gaps.
        if (waitpid(Children[i], nullptr, WNOHANG) == 0) {
            Children[kept++] = Children[i];
        }
    }
    ChildCount = kept;
}

bool PlatformExecutableFolder(char *out, size_t size)
{
    if (!out || size == 0) {
        return false;
    }
    out[0] = 0;
    char executable[4096];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0) {
        return false;
    }
    executable[length] = 0;
    char *slash = std::strrchr(executable, '/');
    if (!slash) {
        return false;
    }
    *slash = 0;
    // For an executable directly in the root, such as "/app", cutting at the slash leaves nothing.
    const char *folder = executable[0] ? executable : "/";
    const size_t folderLength = std::strlen(folder);
    if (folderLength >= size) {
        return false;
    }
    std::memcpy(out, folder, folderLength + 1);
    return true;
}
