#pragma once

#include <cstdint>

#include "ui/menu_page.h"

// The replay skins download window (page name "multi"): opened by the entry
// page over a replay whose cars wear skins this computer lacks (the session
// skin list after LoadSessionSkins). It asks whether to fetch them ("no",
// "yes", or from now on "never" / "always", kept in "Replay Skins "),
// queues every missing skin with the skin queue, starts them one after the
// other and shows the progress until the queue has run dry or the skin
// server cannot be reached; then it closes and the replay loads.

// The window's states.
constexpr uint32_t SkinWindowAsking = 0;
constexpr uint32_t SkinWindowQueueing = 1;
constexpr uint32_t SkinWindowDownloading = 2;

// The four buttons' values, handed to OnChoice.
enum SkinWindowChoice : int {
    SkinWindowNo = 0,
    SkinWindowYes = 1,
    SkinWindowNever = 2,
    SkinWindowAlways = 3,
};

// While downloading the window sleeps this long each frame, so the program
// runs at most about ten frames a second.
constexpr int SkinWindowFrameSleepMs = 100;

struct SkinDownloadWindow : MenuPage {
    uint32_t state = SkinWindowAsking;
    uint32_t closing = 0;
    // Set when this window switched the program from full screen to a
    // window: the full screen comes back when it closes.
    uint32_t windowRestore = 0;
    // The number of missing skins when the window opened.
    uint32_t total = 0;
    char progress[64] = {};

    static MenuPage *Run(MenuPage *page);
    static void OnKey(MenuPage *page, int key);
    static void OnChoice(MenuPage *page, intptr_t click, intptr_t choice);
};

// What the window calls outside itself; the program's own functions unless
// a test puts others in.
struct SkinWindowServices {
    // The pause of each downloading frame (PlatformSleepMs).
    void (*sleepMs)(int ms);
    // Takes the window's network slot (WinsockAcquire).
    bool (*acquireNetwork)(int user);
    // Starts the first queued skin when no transfer runs
    // (StartNextSkinDownload).
    void (*startNextDownload)();
};
extern SkinWindowServices SkinWindowLinks;
// Puts the program's own functions back.
void ResetSkinWindowServices();

// Creates the window over parent and makes it current: total := the number
// of missing skins, the downloader's connect-failed flag cleared. With
// "Replay Skins " 2 it takes "yes" at once, so the question is never shown.
MenuPage *OpenSkinDownloadWindow(MenuPage *parent);
