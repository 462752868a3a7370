#pragma once

#include <cstdint>

#include "core/command_interpreter.h"

struct MenuPage;
struct Path;
struct PlayerSlot;

// The race setup page (page name "setup"): the lobby of a race. While no
// game session exists it runs the session frames itself, so that every
// change of the grid (a driver joining, a car record, a ready vote) travels
// as a game packet and is applied in frame order, offline too. When every
// connection with drivers is ready the race starts and the page enters the
// game session; from then on it only runs the session's frames until the
// session ends and the lobby shows again. Leaving saves the "cfg" grid.

extern MenuPage *SetupScreenPtr;

// Creates the page (offline: a new race over the "cfg" grid, or the local
// driver alone) and makes it current. The page frees the title picture while
// it lives and loads it again (with graphics) when it is left.
MenuPage *SetupScreen(MenuPage *parent);
// 1 while the page exists: the standard set leaves the title picture alone.
int SetupScreenHoldsTitlePicture();
// "sp": opens the page as the entry page's child; null when opened, else
// the refusal text.
const char *OpenSetupFromMenu();
// 1 when the page exists, has no child open and no game session exists.
int IsSetupScreenIdle();

// The ready vote, its cancel and the join, for the interpreter and the keys.
void SetupReady();
void SetupCancelReady();
void SetupJoinRace();
// The race starts when it has drivers and every connection with a driver on
// the grid is ready (called by the ready vote's packet).
void StartRaceFromSetup();
// 1 while a local or local-AI slot waits for its car record or has no car.
int IsGridIncomplete();
// The AI drivers' check before the ready vote: 1 passes.
int SetupAiDriver(MenuPage *page);
// Why computer drivers cannot drive on a configuration whose path is `line`
// (forStart: in the session about to start), or null.
const char *AiCannotDriveReason(const Path *line, int forStart);
// "add AI driver": the next free computer driver joins with the chosen car.
void SetupAddAi();
// A driver leaves the grid (MP_REMOVE_PLAYER 0); every local driver does.
void RemoveGridDriver(const PlayerSlot *slot);
void SpectateLocalDrivers();
// The rule flags: 0x23 plus bits 6 and 7 of "MP Flags ".
void UpdateRuleFlagsFromOptions();
// A grid file read: the local driver's car and the race settings taken.
void ApplyRaceFileSettings();

// The lobby's session frames of one pass while no race runs (online after
// the network step, with the stall count).
void RunLobbyFrames();
// The offline lobby's clock rebase once the game clock reaches 61,000 ms:
// the clock, InitTime and every frame counter move back together.
void RebaseLobbyClock();

// The race-setup commands ("sp", "join", "ready", "cancel", "clear", "car",
// "spec"): null when done, else the English error text ("" lets the
// interpreter treat the line as chat). Other commands do nothing.
const char *RaceSetupCommand(SessionCommand command, const char *argument, int value);

// Until the front end's menus exist the program starts a race at once: when
// the "cfg" grid exists, the entry page opens this page and the ready vote
// is given as soon as every driver of the grid has its car. 1 when opened.
int StartRaceAtStartup();

// The screens the lobby's buttons open as its child (parent: the setup
// page); null while that screen is not built, and its button does nothing.
// The track screen opens in its setup mode: its choice goes out as a track
// request (RequestTrackChange, net/track_change.h).
using SetupChildConstructor = MenuPage *(*)(MenuPage *parent);
struct SetupChildScreens {
    SetupChildConstructor garage;       // "Garage" (choice 2), when the own MP_TO_PITS arrives
    SetupChildConstructor trackScreen;  // "Track" (choice 3)
    SetupChildConstructor options;      // "Driver" (choice 4), with "Options " 6
};
extern SetupChildScreens SetupChildren;

// The lobby's choices: 1 back, 2 garage, 3 track, 4 driver options.
void SetupScreenChoice(MenuPage *page, int choice);
// The own MP_TO_PITS came back while the lobby has no child: the preview is
// freed and the garage opens.
void OpenGarageFromSetup();

// The hooks of the grid packets and of the world's race-setup entries.
void RegisterSetupScreen();
