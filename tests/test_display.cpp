/*
 * Claims an X display through advisory locks on files in /tmp, one per display name. The listed
 * displays are tried without blocking, pass after pass, until a lock is won; with an empty list it
 * blocks on the current display's lock. The winning descriptor stays open, since closing it would
 * release the lock.
 */
#include "test_display.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool TakeTestDisplay()
{
    const auto lockFile = [](const std::string &display) {
        std::string name = "/tmp/kzv-test-display-";
        for (char c : display) {
            // ":1.0" becomes "_1_0", so a slash cannot alter the path.
            name += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? c : '_';
        }
        // Close-on-exec stops programs the test starts from keeping the lock after it ends.
        return open((name + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    };
    std::vector<std::string> pool;
    if (const char *list = std::getenv("KZV_TEST_DISPLAYS")) {
        std::string word;
        // The terminating null also ends a word, so the last entry is kept.
        for (const char *c = list;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty()) {
                    pool.push_back(word);
                }
                word.clear();
                if (*c == '\0') {
                    break;
                }
            } else {
                word += *c;
            }
        }
    }
    if (pool.empty()) {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            return false;
        }
        const int fd = lockFile(display);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
        }
        return true;
    }
    for (;;) {
        bool anyLockFile = false;
        for (const std::string &display : pool) {
            const int fd = lockFile(display);
            if (fd < 0) {
                continue;
            }
            anyLockFile = true;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                setenv("DISPLAY", display.c_str(), 1);
                return true;
            }
            close(fd);
        }
        if (!anyLockFile) {
            // Without lock files the displays cannot be shared out: use the first.
            setenv("DISPLAY", pool.front().c_str(), 1);
            return true;
        }
        // Every display was busy: pause 50 ms before the next pass.
        usleep(50000);
    }
}
