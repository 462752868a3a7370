#pragma once

#include <cstdint>

// The title logo (the standard set's title picture: the logo fills the
// texture's top 0.32, the full width) and the title lines under it.

// Where the logo goes.
enum TitleLogoPosition { LogoCentre = 0, LogoLow = 1, LogoTop = 2 };
// Which lines go with it: the title line, or the web address and the title
// line.
enum TitleLineKind { TitleLineOnly = 1, TitleLineAndAddress = 3 };

// The program's title and version, and the web address line.
extern const char TitleWebAddress[];
const char *TitleLineText();

// The logo's quad (screen units, centre and half sizes) and, in the top
// position, the height of the black band from the screen's top edge (0 in
// the other positions). widthOverHeight is the interface area's width over
// its height.
struct TitleLogoLayout {
    float centreX, centreY;
    float halfWidth, halfHeight;
    float bandHeight;
};
TitleLogoLayout ComputeTitleLogoLayout(int position, float widthOverHeight);

// Draws the logo in the colour (packed ARGB, alpha blended) at the position,
// over its band in the top position, and the lines of the kind. Returns the
// band's height in the top position, else 0; without the logo's material
// nothing but the lines is drawn and 0 is returned.
float DrawTitleLogo(uint32_t colour, int position, int lineKind);
// The title line, centred at the foot of the screen.
void DrawTitleLine(uint32_t colour);
