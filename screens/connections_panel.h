#pragma once

#include <cstdint>

struct MenuPage;
struct Conn;

// The connections panel: a list in the bottom-right corner with one row per
// connection of the session, in the name order, and the buttons to message,
// kick or ban a connection, open the host options, send or save set-ups,
// take over a car and view a connection's car. The game session's frame
// draws it while the names mode is the connection list and, live online,
// while the display is held; its items are made afresh every frame.

// What a cell does: (owner page, click code, connection index). The index
// is the connection's place in ConnTable when the frame was built; an
// action checks it against ConnCount before use. The multiplayer screens
// register the entries; an empty entry does nothing.
using ConnectionAction = void (*)(MenuPage *page, int click, int connection);

struct ConnectionActionLinks {
    ConnectionAction message;          // a name: a message to that connection
    ConnectionAction kick;
    ConnectionAction ban;
    ConnectionAction hostOptions;      // "options" on the host's row, on the host
    ConnectionAction saveSetup;        // "S": save the set-up the connection sent
    ConnectionAction sendSetup;        // "SS": send the own set-up to it
    ConnectionAction offerTakeOver;    // "T": the own car offered to it
    ConnectionAction requestTakeOver;  // "T": its car asked for
    ConnectionAction takeOverNotYet;   // "T": its car's pit stop is not finished
    ConnectionAction viewCar;          // the vote column: view its car
};
extern ConnectionActionLinks ConnectionActions;

// An item callback for a connection's cell: the item's value is the
// connection index, passed on to the table's entry; an empty entry does
// nothing.
template <ConnectionAction ConnectionActionLinks::*Entry>
void ConnectionCellPressed(MenuPage *page, intptr_t click, intptr_t connection)
{
    const ConnectionAction action = ConnectionActions.*Entry;
    if (action != nullptr) {
        action(page, static_cast<int>(click), static_cast<int>(connection));
    }
}

// The name a connection's row shows, its user name when asked (Ctrl+Shift
// held), cut to its field and ended: a field from the network that lacks
// its end is never read past.
void CopyConnectionRowName(char *out, int outSize, const Conn &conn, bool userName);

// The vote column's letters of votes 1 (end race), 2 (restart) and 3
// (qualify); the host strings' set-up points them at their translations.
extern const char *ConnectionVoteLetters[3];

// The modes: 0 shown without host controls or votes, 1 on the setup
// screen, 2 during the race ("options" shown inactive).
constexpr int PanelModeShowOnly = 0;
constexpr int PanelModeSetup = 1;
constexpr int PanelModeRace = 2;

// The layout: a row 0.04 high and the columns below at scale 1 up to this
// many connections, scaled down by PanelFullRows / count above it.
constexpr int PanelFullRows = 36;
constexpr float PanelRowHeight = 0.04f;
constexpr float PanelNameWidth = 0.25f;
constexpr float PanelHostControlWidth = 0.15f;
constexpr float PanelCellWidth = 0.05f;

// Adds the panel's items for this frame and returns its left edge.
// owner: the page the clicks go to (null: every cell passive). hasOwnCar:
// online, not a multiplayer replay, and the user drives a car. online:
// online and not a multiplayer replay. Sets ConnectionsPanelDrawn and
// ConnectionsPanelLeft.
float DrawConnectionsPanel(MenuPage *owner, int mode, int hasOwnCar, int online);

// Set by every DrawConnectionsPanel; the screens that place their items
// beside the panel read the left edge and clear the flag when they have.
extern int ConnectionsPanelDrawn;
extern float ConnectionsPanelLeft;

// The game session's call: the race mode over the session's owner page,
// with the two flags from the session's state.
void DrawSessionConnectionsPanel();
