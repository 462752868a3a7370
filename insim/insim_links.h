#pragma once

// What InSim reads from the screens above it, registered by the program at
// start-up; tests install fakes. An empty entry answers 0 / null.
struct InSimLinkSet {
    // 1 while the entry screen is shown with no child page and no session.
    int (*entryScreenIdle)();
    // The name of the host this program joined (a multiplayer guest).
    const char *(*joinedHostName)();
};
extern InSimLinkSet InSimLinks;
