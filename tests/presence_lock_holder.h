#pragma once

// Another process holding the presence lock on a file until the test ends
// it (platform/presence_lock.h): a forked child takes the lock, reports
// whether it holds it, and waits for the test to close its pipe.

#include <sys/wait.h>
#include <unistd.h>

#include "platform/presence_lock.h"

class PresenceLockHolder {
public:
    explicit PresenceLockHolder(const char *name)
    {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        if (pipe(release_) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const char held = PlatformPresenceHold(name) ? '1' : '0';
            if (write(ready[1], &held, 1) != 1) {
                _exit(2);
            }
            char none;
            while (read(release_[0], &none, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char held = 0;
        held_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held == '1';
        close(ready[0]);
    }
    ~PresenceLockHolder() { End(); }
    PresenceLockHolder(const PresenceLockHolder &) = delete;
    PresenceLockHolder &operator=(const PresenceLockHolder &) = delete;

    bool Held() const { return held_; }
    // Ends the holder (its lock goes with it) and reaps it.
    void End()
    {
        if (release_[1] >= 0) {
            close(release_[1]);
            release_[1] = -1;
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// What another process's check answers about the file (-2 when it could not
// be asked).
inline int PresenceSeenByChild(const char *name)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(PlatformPresenceOthers(name) + 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -2;
    }
    return WEXITSTATUS(status) - 1;
}
