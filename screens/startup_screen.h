#pragma once

#include <cstdint>

struct MenuPage;

// The start-up screen: the title logo on black while the track chosen last
// loads (in slices of 100 ms), then the conversion of downloaded skins (one a
// frame) and the start of the sound. It then closes, and in the pass after
// that hands over to the first-run sequence (while "Welcome Z " is 1 and the
// start is not the grid's race, StartRaceOnEntry) or the entry screen,
// leaving the loaded track current.

// The states, one step a frame.
enum StartupState {
    StartupLoading = 2,  // the track loads
    StartupSkins = 3,    // skins are converted
    StartupSound = 4,    // the sound has started
    StartupReady = 5,
    StartupLeaving = 7,  // the page closes
};

// Creates the start-up screen, makes it current and returns it: the first
// page the main loop runs.
MenuPage *StartupScreen(MenuPage *parent);
// 1 when no track is loaded at start: a file was handed over, the start is
// not a normal one or "Load track when starting :" is "[no]", and neither
// the first run nor a host start asks for the track.
int StartupNoTrack(int pendingKind, int startMode, uint32_t editorOptions, int welcome);
// The state of a start-up screen (0 for another page), and whether the page
// is one.
int StartupScreenState(const MenuPage *page);
int IsStartupScreen(const MenuPage *page);
// The grey progress line under the logo: the skin being converted, or the
// track's loading text; empty when there is none.
void StartupProgressText(const MenuPage *page, char *line, int size);
