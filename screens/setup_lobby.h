#pragma once

#include <cstdint>

struct MenuPage;
struct PlayerSlot;

// The lobby's interface: the items the setup page shows each frame while no
// game session runs, rebuilt from the race object and the settings; every
// change a click asks for goes out as a game packet and shows once the next
// session frame has applied it. Positions come from SetupLobbyLayout, the
// table docs/setup_lobby.md describes.

struct SetupLobbyLayout {
    // The left column: texts, and the buttons beside them.
    float leftX0, leftX1, leftButtonX0, leftButtonX1;
    // The driver's and the car's names stand right of the start grid, ended
    // at nameX1 with their buttons beside them: the driver's in the title
    // band, the car's over the turning car's map. The message lines run
    // down the left edge from under the title and cover neither.
    float nameX0, nameX1, nameButtonX0, nameButtonX1;
    float driverY, carY, lineHeight;
    float skillHeaderY, skillY;
    float raceHeaderY, addAiY, joinY;
    float pitOptionY, resetOptionY;
    // The track block: 0.1 high lines, the lowest with its top at trackTop,
    // each further one trackLineStep higher.
    float trackTop, trackLineHeight, trackLineStep;
    // The start grid.
    float gridX0, gridKindX0, gridNameX0, gridX1, gridHeaderY, gridTop, gridRowHeight;
    float gridSaveX0, gridLoadX0, gridFileX1;
    // The clocks, the race texts with their arrows and the status.
    float clockY, localClockX0, utcClockX0, clockX1;
    float raceX0, raceTextX0, raceTextX1, raceX1, raceLengthY, windY, qualifyY;
    // The turning car.
    float previewTop, previewBottom;
};
extern const SetupLobbyLayout LobbyLayout;

// What the lobby shows, besides the grid: read by the tests.
struct SetupLobbyTexts {
    char clock[2][16];
    char gridHeader[48];
    char raceLength[32];
    char qualify[32];
    char wind[32];
    char trackLines[4][40];
    const char *status;  // null while the race texts show
};
extern SetupLobbyTexts LobbyTexts;

// The arrows: which setting and which way.
enum SetupArrow {
    ArrowRaceLength = 0,
    ArrowQualifying = 1,
    ArrowWind = 2,
    ArrowSkill = 3,
};
// (page, click, which * 2 + up): the click's right button steps race length
// and qualifying by 10.
void ChangeRaceLength(MenuPage *page, int click, int up);
void ChangeQualifying(MenuPage *page, int click, int up);
void ChangeWind(MenuPage *page, int click, int up);
void ChangeSkillLevel(MenuPage *page, int click, int up);
// The slot's car shows for 4,000 ms.
void SelectGridSlot(MenuPage *page, int slot);
// The selected slot (-1 none) after the selection timer of this frame.
int SelectedGridSlot();

// The lobby's items of one frame (selection timer, title, columns, grid,
// options or, online, the connection rows, race texts, buttons).
void AddSetupLobbyItems(MenuPage *page, int hotLapping);

// Offline, or this computer hosts, or the host lets guests change the track
// and the race settings (rule bit 1).
bool LobbyMayChangeRace();

// The online connection rows, in the left column below the race block: a
// header "Connections (n)" and one row per connection in the name order,
// ConnectionRowHeight high up to ConnectionRowsAtFullHeight connections and
// scaled down by that count / n above it. Each row: the name (the user name
// while Ctrl+Shift is held), a click on it a message to that connection
// except on the own row; the host controls ("options" on the host's row,
// "kick" and "ban" on the others, blank on the own row and, for an admin,
// on the other admins' rows) when this connection is an admin or the rules
// let guests kick and ban (rule bit 0); the state ("ready", "direct" on the
// host's row, "local" on the own row, "admin" on another admin's row seen
// by an admin, else "remote"). The cells call the ConnectionActions entries
// with the connection's index.
struct ConnectionRowsLayout {
    float nameX0, controlX0, controlX1, stateX0, stateX1;
    float headerY;
};
extern const ConnectionRowsLayout ConnectionRowsPlace;
constexpr float ConnectionRowHeight = 0.05f;
constexpr int ConnectionRowsAtFullHeight = 24;
void AddConnectionRows(MenuPage *page);

// Grid files: 0 the chooser of "data\grids\*.rac" to load, 1 the box that
// names the grid to save.
void GridFileButton(MenuPage *page, int which);
// 1 when the grid file was read (the race, its settings and the local car
// taken); an unreadable file changes nothing.
int LoadGridFile(MenuPage *page, const char *name);
// 1 when written; a name that would leave the grid folder is refused.
int SaveGridFile(MenuPage *page, const char *name);

// Shift+N: sound off or on, with its notice. Shift+W: the sound output made
// anew and the samples reloaded.
void ToggleSoundOnOff();
void ReinitialiseSound();
