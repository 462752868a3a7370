#pragma once

#include <cstdint>

#include "core/settings.h"

struct MenuPage;

// The local driver's changes that the other programs of the race must learn
// of (name and plate, figure, helmet, driving side), and the handlers that
// apply them when they come back through the rings.

// Game packet types.
constexpr uint8_t MP_DRIVER_NAME = 6;
constexpr uint8_t MP_PLAYER_CAR_BYTE = 8;
constexpr uint8_t MP_SWAP_SIDE = 9;
constexpr uint8_t MP_PLAYER_SKIN = 55;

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

// The handlers of the four packets, in the game dispatcher.
void RegisterPlayerChangePackets();
