#pragma once

#include <cstdint>

struct MenuPage;

// The in-game menu that Esc opens over a running session, the in-game
// replay or a loaded replay. Its choices (options, garage or pits, join,
// spectate, replay, lap data, votes or race control, resume, leave or end
// race) carry their Shift hot key beside the button; the chosen action runs
// only after the menu closed, on its first run after the close.

// Modes: 0 a live session, 1 offline watching the session's own replay,
// 2 a loaded single-player replay, 3 a loaded multiplayer replay, 4 a
// training lesson (titled with the lesson's title: options, resume and
// "end race", which abandons the drive).
enum GameMenuMode {
    GameMenuLive = 0,
    GameMenuInGameReplay = 1,
    GameMenuLoadedSpr = 2,
    GameMenuLoadedMpr = 3,
    GameMenuLesson = 4,
};

// The choices.
enum GameMenuChoice {
    GameMenuResume = 0,
    GameMenuOptions = 1,
    GameMenuPits = 2,
    GameMenuReplay = 3,
    GameMenuRestart = 4,
    GameMenuEndRace = 5,
    GameMenuLeave = 6,
    GameMenuSpectate = 7,
    GameMenuJoin = 8,
    GameMenuLapData = 9,
    GameMenuQualify = 10,
};

constexpr int GameMenuLabelCount = 16;

struct GameMenuPage;

// Creates the menu over the page that shows the session, made current.
MenuPage *GameMenuScreen(MenuPage *parent, int mode);
// The same, opened as the owner's child (the session's Esc); over a running
// lesson it is the lesson's own menu.
void OpenGameMenu(MenuPage *owner, int mode);
// Stores a choice; the menu closes, except that choices other than 1, 3
// and 9 wait while a guest connects.
void ChooseGameMenuItem(MenuPage *page, intptr_t ignored, intptr_t choice);
// "SHIFT + <key>" in the next of the 16 label slots.
const char *AddHotKeyLabel(MenuPage *page, char key);
int GameMenuPendingChoice(const MenuPage *page);
int IsGameMenu(const MenuPage *page);

// Set by "Test drive": the replay's race restarts with the local driver.
extern int TestDriveFlag;
// The Options screen over a page; null until it exists.
extern MenuPage *(*GameMenuOptionsScreen)(MenuPage *parent);
