#pragma once

struct MenuPage;

// The entry screen (main menu, page name "entry"): the screen the program
// returns to and leaves from. Its six choices open the screens below it;
// "exit" or "yes" at the "Exit KZV?" box closes it, which leads to the
// credits. A close of the program without a request kind (the window's
// close button) ends the program at once, without the credits.

// The one entry screen, null while there is none.
extern MenuPage *MainMenuPage;

// The start that goes straight to the grid's race (a documented route for
// tests and demonstrations, docs/front_end.md): set before the program runs,
// the start-up skips the first-run sequence and the entry screen's first
// idle pass opens the setup page over the "cfg" grid and votes ready once
// the grid is complete (StartRaceAtStartup).
extern int StartRaceOnEntry;

// 1 while the user came through the "Hot lapping" choice.
extern int HotLappingFlag;

// The choices, in the numbers their handler takes.
enum EntryChoice {
    ChoiceSinglePlayer = 1,
    ChoiceMultiplayer = 2,
    ChoiceOptions = 3,
    ChoiceReplays = 4,
    ChoiceTraining = 5,
    ChoiceHotLapping = 6,
};

// The screens the choices open, each created as the entry screen's child
// (parent: the entry screen); null while that screen is not built, and the
// choice's button then does nothing.
using EntryScreenConstructor = MenuPage *(*)(MenuPage *parent);
struct EntryScreenTable {
    EntryScreenConstructor setup;        // "Single player" with a loaded track
    EntryScreenConstructor trackScreen;  // "Single player" without one
    EntryScreenConstructor replays;
    EntryScreenConstructor options;
    EntryScreenConstructor lessons;
    EntryScreenConstructor multiplayer;  // also the host start, join and restart
};
extern EntryScreenTable EntryScreens;

// Creates the entry screen, makes it current and returns it.
MenuPage *MainMenuScreen(MenuPage *parent);
// 1 when the entry screen exists, has no child open and no game session runs.
int IsMainMenuIdle();
// The entry screen is idle, or a replay it opened plays without a child
// page: a handed-over file can be taken.
int CanMainMenuTakeFile();
// A choice of the entry screen, as its button gives it.
void ChooseEntryItem(MenuPage *page, int choice);
// The options-opened and track-screen-opened flags (tests).
int EntryOptionsOpened(const MenuPage *page);
int EntryTrackScreenOpened(const MenuPage *page);
