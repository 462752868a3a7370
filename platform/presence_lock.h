#pragma once

// Which programs run from a folder: every program holds a shared lock on one
// file of its program folder from start-up until it ends, and the kernel
// drops the lock when the process ends, however it ends. Whoever wants to
// know whether a program still runs there (the update's restarter, a
// program about to hand its files over to it) asks whether another process
// holds a lock on that file, without waiting and without taking one.
//
// The lock belongs to the process (POSIX record locks): a process never sees
// its own lock, a started program does not inherit it, and it is released
// only by PlatformPresenceRelease or the end of the process.

// Takes the shared lock on the file (made with mode 0644 when missing),
// relative to the current folder. A lock held before, in this or another
// folder, is released first. 1 when held, 0 when it could not be taken.
int PlatformPresenceHold(const char *lockName);

// Releases the lock this process holds (nothing when it holds none).
void PlatformPresenceRelease();

// Whether another process holds a lock on the file: 1 yes, 0 no (also when
// the file does not exist), -1 when it could not be asked.
int PlatformPresenceOthers(const char *lockName);
