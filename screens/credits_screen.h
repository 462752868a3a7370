#pragma once

struct MenuPage;

// The credits (page name "credits"): the credit rows scroll up slowly under
// the title logo on the way out of the program; a key or a click closes the
// screen and its run then returns no page, which ends the program.

// Creates the screen and makes it current; the game state becomes 0 while it
// shows.
MenuPage *CreditsScreen(MenuPage *parent);

constexpr int CreditRowCount = 55;
constexpr int CreditLineCount = 22;

// One row of the credits: two roles and two names, any of them null.
struct CreditRow {
    const char *role;
    const char *name;
    const char *role2;
    const char *name2;
};
extern const CreditRow CreditRows[CreditRowCount];

// The scroll position (in rows) after a frame of elapsedMs: -20 on the first
// frame, then + ms x 0.0015 (x 0.009 with Shift), held with Ctrl, wrapped
// below 55.
float AdvanceCreditsPosition(float position, int firstFrame, int elapsedMs, int shift, int ctrl);
// The row shown on line (0..21) at the position; -1 for an empty line.
int CreditRowOnLine(float position, int line);
// The opacity (0..255) at the top and bottom of a line's texts for the
// fraction f of the position.
void CreditLineFade(int line, float f, int *top, int *bottom);
// The page's scroll position (tests).
float CreditsPosition(const MenuPage *page);
// Draws the rows of the page's position.
void DrawCreditsText(MenuPage *page);
