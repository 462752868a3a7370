#pragma once

#include <cstdint>

#include "ui/menu_page.h"

// The multiplayer menu (page name "multi", title "Multiplayer"): from here
// the user lists hosts, joins a host, starts a host or finds a user, and
// sets the multiplayer options shown on it (the registered user name, the
// window while connecting, the skin downloads). It opens the race setup
// screen's lobby while a session runs, reopens the connect screen for an
// automatic reconnection and, when going back, waits for the connect
// threads still running without ever blocking the game thread.

// OnButton ids.
enum MultiplayerButton : int {
    MultiplayerBack = 0,
    MultiplayerStartHost = 1,
    MultiplayerJoinHost = 2,
    MultiplayerHostList = 3,
    MultiplayerFindUser = 4,
};

// The pending high-resolution warning.
constexpr int HighResWarningNone = 0;
constexpr int HighResWarningCars = 1;
constexpr int HighResWarningHelmets = 2;

// The shortest user name that may be searched for.
constexpr int FindUserMinLength = 4;
// The field of the user name to find (24 bytes, ended).
constexpr int FindUserInputLength = 24;

struct MultiplayerScreen : MenuPage {
    int closing = 0;
    int startHostAfterTrack = 0;
    int windowRestore = 0;
    int highResWarning = HighResWarningNone;
    int carSkinsAtOpening = 0;     // "Auto Get Skins " when the page opened
    int helmetSkinsAtOpening = 0;  // "Helmet Skins " when the page opened
    int childWasOpen = 0;          // a child ran in the last frame
    char closingText[40] = {};

    static MenuPage *Run(MenuPage *page);
    static void OnButton(MenuPage *page, intptr_t value, intptr_t id);
};

// The open multiplayer menu, null when none.
extern MultiplayerScreen *MultiplayerScreenPtr;

// Creates the page over parent and makes it current. Started to host (start
// mode 2) it opens the Start New Host screen at once, started to join (start
// mode 3) the connect screen; in both cases a full-screen program first asks
// for a window when "Windowed Link " is set. The start mode returns to 1.
MenuPage *OpenMultiplayerScreen(MenuPage *parent);

// A text shown once in a text box over the multiplayer menu (why the last
// session ended, for example); cut to fit, the last one queued wins.
void QueueMultiplayerResultText(const char *text);

// Whether a user name may be searched for: at least FindUserMinLength
// characters (an empty answer would search for no name at all).
bool IsSearchableUserName(const char *name);

// The answer of "Enter user name to find" over the page: a name too short
// gives "You must enter a valid user name"; otherwise it becomes the user
// to find and the connect screen opens in its find-user mode.
void AnswerFindUser(MenuPage *page, const char *text, intptr_t value);

// The number of connect threads still holding a slot (busy or cancelled
// but not yet ended), read under the network lock.
int BusyConnectThreads();
