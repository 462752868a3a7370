#pragma once

struct MenuPage;

// The driver's name as a button ("Driver : <name>") whose click opens the
// Options screen on its Driver tab. The row is the current row layout's
// height plus 0.04, from y down; highlighted draws the line selected.
void AddPlayerNamePanel(MenuPage *page, float x0, float x1, float y, int highlighted);
