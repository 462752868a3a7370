#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/menu_page.h"

// The update screen: opened by the host list over its master link when the
// master offers an update (the lists of net/update_records.h hold the
// offer). It lists the files, lets the user choose a download mirror,
// downloads every file through the downloader into the staging folder
// update/ (files already installed with the listed size and check value are
// not fetched), retries a failed file once on the default update server,
// writes kzv_restart.bin, waits until the master link has reported the
// downloads, moves the staged files that need no restarter into place,
// starts the restarter kzv_restart and ends the program
// (docs/update_restarter.md).

// The screen's states.
constexpr int UpdateChoosing = 0;
constexpr int UpdateDownloading = 1;
// The current file is installed already with the listed size and check.
constexpr int UpdateFilePresent = 2;

// Why the screen closed: the decline state.
constexpr int UpdateOpen = 0;
constexpr int UpdateFailed = 1;
// Declined by the user: the update setting goes to 0 when the screen closes.
constexpr int UpdateDeclined = 2;
extern int UpdateDeclineState;

constexpr int UpdateDisplayNameLimit = 25;
constexpr int UpdateDisplayNameSize = 40;
// Without a record for this long the master link is closed.
constexpr uint32_t UpdateRecordTimeoutMs = 20000;
// Each downloading frame sleeps this long, so that the download thread gets
// the time.
constexpr int UpdateFrameSleepMs = 100;
// The pause after the restarter has started.
constexpr int UpdateRestarterSleepMs = 200;

struct UpdateScreen : MenuPage {
    int state = UpdateChoosing;
    int cancelRequested = 0;
    int chosenMirror = -1;
    // Non-zero while the current attempt goes through the chosen mirror; 0
    // when it goes to the default update server.
    int mirrorUsed = 0;
    int currentFile = 0;
    int closeRequest = 0;
    int startRestarter = 0;
    char progress[64] = {};
    int displayNameCount = 0;
    char displayNames[UpdateDisplayNameLimit][UpdateDisplayNameSize] = {};
    // The rows' sizes and the total: an item keeps a pointer to its text
    // until the frame is drawn, so the texts live here.
    char sizeTexts[UpdateDisplayNameLimit + 1][32] = {};
    // The files downloaded into the staging folder (indices into the file
    // list): only these are moved into place.
    std::vector<int> staged;
    // The address prefix of the current attempt, for its report.
    char attemptPrefix[80] = {};

    static MenuPage *Run(MenuPage *page);
    static void OnKey(MenuPage *page, int key);
    static int OnMouse(MenuPage *page, MouseEvent *event);
    static void OnMirror(MenuPage *page, intptr_t mirror, intptr_t);
};

// The screen while it exists; null otherwise.
extern UpdateScreen *CurrentUpdateScreen;

// What the screen calls outside itself; the program's own functions unless a
// test puts others in.
struct UpdateScreenServices {
    // The pauses (PlatformSleepMs).
    void (*sleepMs)(int ms);
    // Whether another program of the folder runs: 1 yes, 0 no, -1 could not
    // be asked (the presence lock).
    int (*othersRunning)();
    // The restarter's path, beside the program's executable. False when it
    // cannot be found.
    bool (*restarterPath)(char *out, size_t size);
    // Starts the restarter with its one argument without waiting: 0, or -1
    // when it could not start.
    int (*startProgram)(const char *path, const char *argument);
    // The clock of the list records (the host list's).
    uint32_t (*now)();
};
extern UpdateScreenServices UpdateScreenLinks;
// Puts the program's own functions back.
void ResetUpdateScreenServices();

// Opens the screen over parent (the host list) and makes it current.
MenuPage *CreateUpdateScreen(MenuPage *parent);

// A listed size as the file list shows it: "%.0f MB" from 4.95 MB, "%.0f
// KB" below 0.45 MB, else "%.1f MB".
void FormatUpdateSize(char *out, int size, uint32_t bytes);
