#pragma once

#include <cstdint>

class CarObject;
struct MenuPage;

// The two tables at the right of the head-up display, made of interface
// items: the results board below the timing lines, and the running-order
// list of name buttons that view a car when clicked.

// What the tables read of the connections: a player's connection state text
// (states 1..3, else null) for a slot. Empty: none.
struct ResultsLinkServices {
    const char *(*connectionStateText)(int slot);
};
extern ResultsLinkServices ResultsLinks;

void DrawResultsBoard(CarObject *viewedCar, float top);
// dashboard: the on-screen dashboard's result in its second layout (0, 1 or
// 2); right: the list's right edge.
void DrawPositionList(MenuPage *owner, CarObject *viewedCar, int dashboard, float right);
// The slot's car becomes the viewed car (nothing for an empty slot).
void ViewCarOfSlot(int slot);

// The penalty marker of a result's flags ("[30]", "[45]", "[DT]", "[SG]",
// "[PIT]" by precedence), or "".
const char *PenaltyMarker(uint8_t flags);
