#pragma once

#include <cstdint>

#include "core/settings.h"

struct MenuPage;
struct PlayerSlot;

// The local driver's changes that the other programs of the race must learn
// of (name and plate, figure, helmet, driving side), and the handlers that
// apply them when they come back through the rings.

// Game packet types.
constexpr uint8_t MP_DRIVER_NAME = 6;
constexpr uint8_t MP_PLAYER_CAR_BYTE = 8;
constexpr uint8_t MP_SWAP_SIDE = 9;
constexpr uint8_t MP_PLAYER_SKIN = 55;
// {57, player id, 0, 0, damage item[4]}: a dent of a car driven elsewhere.
constexpr uint8_t MP_GAME_57 = 57;
// {78, 0, 0, 0, the 56-byte handicaps block}: the race's handicaps.
constexpr uint8_t MP_HANDICAPS = 78;

// What these packets tell InSim and ask of the human system: the program
// registers the entries at start-up; empty entries do nothing.
struct PlayerPacketLinkSet {
    // IS_REN: the connection's driver goes by a new name.
    void (*inSimRename)(int connection, const char *name);
    // IS_TKO: the player's car passed from one connection to another.
    void (*inSimTakeOver)(uint8_t playerId, int oldConnection, int newConnection);
    // The number of driver figures, -1 on a program without the human
    // system (a dedicated host without a view), which cannot tell a known
    // figure and takes any.
    int (*figureCount)();
};
extern PlayerPacketLinkSet PlayerPacketLinks;

// Queues the packets that publish the local driver's changes against the
// values the caller remembered. Refused (0) while a guest connects ("Please
// wait - a guest is connecting") and when the changed name is held by
// another driver of the race or another connection ("Can't have the same
// name as another driver", to the page when one is given, else to the
// message lines). 1 otherwise, also when nothing changed.
int SendPlayerChanges(MenuPage *page, const PlayerNameRecord &previousName, int takeOver, int previousFigure,
                      int helmetChanged, int previousSide);

// 1 when a connection other than `connection` goes by that name (colour
// codes and letter case ignored).
int IsNameUsedByOtherConn(const char *name, int connection);

// After a take-over on the new driver's program: the local driver's figure,
// helmet and option flags go out where the slot and its car differ.
void SendTakenOverCarSettings(PlayerSlot *slot);

// The connection of a human slot shows the control type of its player
// flags: "M" (mouse), "Kn", "Ks" (keyboard) or "W" (wheel).
void SetConnPlayerFlags(const PlayerSlot *slot);
// The same for every human slot of the race.
void RefreshConnPlayerFlags();

// The handlers of the packets above, in the game dispatcher, and the race's
// refresh of the connections' display flags.
void RegisterPlayerChangePackets();
