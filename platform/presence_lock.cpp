#include "platform/presence_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor that holds this process's lock, or -1. Closing any
// descriptor of the locked file would drop the lock, so the check asks
// through this one when it names the same file.
int HeldFile = -1;

flock WholeFile(short type)
{
    flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    return lock;
}

bool SameFile(int descriptor, const struct stat &named)
{
    struct stat held = {};
    return fstat(descriptor, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A write lock would conflict with any lock of another process: 1 when one
// exists, 0 when none, -1 when the call failed.
int AskConflict(int descriptor)
{
    flock lock = WholeFile(F_WRLCK);
    if (fcntl(descriptor, F_GETLK, &lock) != 0) {
        return -1;
    }
    return lock.l_type == F_UNLCK ? 0 : 1;
}

}  // namespace

int PlatformPresenceHold(const char *lockName)
{
    PlatformPresenceRelease();
    if (!lockName || lockName[0] == 0) {
        return 0;
    }
    const int descriptor = open(lockName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return 0;
    }
    flock lock = WholeFile(F_RDLCK);
    // Never waits: only a write lock could stand in the way, and no program
    // takes one.
    if (fcntl(descriptor, F_SETLK, &lock) != 0) {
        close(descriptor);
        return 0;
    }
    HeldFile = descriptor;
    return 1;
}

void PlatformPresenceRelease()
{
    if (HeldFile >= 0) {
        close(HeldFile);
        HeldFile = -1;
    }
}

int PlatformPresenceOthers(const char *lockName)
{
    if (!lockName || lockName[0] == 0) {
        return -1;
    }
    struct stat named = {};
    if (stat(lockName, &named) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (HeldFile >= 0 && SameFile(HeldFile, named)) {
        return AskConflict(HeldFile);
    }
    const int descriptor = open(lockName, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    const int answer = AskConflict(descriptor);
    close(descriptor);
    return answer;
}
