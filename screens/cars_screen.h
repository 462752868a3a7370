#pragma once

#include <cstdint>

#include "ui/menu_page.h"

struct Material;

// The cars screen: the 20 cars as a grid of pictures with their names and
// codes; a click chooses the car for the garage that opened it. Cars the
// host does not allow are grey and only say why.

constexpr int CarsGridRows = 4;
constexpr int CarsGridColumns = 5;
// The car-table index of each grid position.
extern const uint8_t CarsDisplayOrder[20];

struct CarsScreenPage : MenuPage {
    uint32_t firstCar;
    Material *colourPicture;
    Material *greyPicture;
};

extern CarsScreenPage *CarsScreenPtr;
// 1 while the cars screen exists (the garage reads it).
extern int CarsScreenOpen;

MenuPage *CarsScreen(MenuPage *parent);
// Loads the two pictures again (after the graphics were made anew).
void ReloadCarsBackground();

// The atlas cell of car index i: texture x0, x1, y0, y1.
void CarsAtlasCell(int index, float out[4]);
// The grid position's centre column x and label line y.
float CarsColumnX(int column);
float CarsRowY(int row);

void CarsScreenOnCar(MenuPage *page, intptr_t ignored, intptr_t carIndex);
void CarsScreenOnDisallowedCar(MenuPage *page, intptr_t ignored, intptr_t carIndex);
void CarsScreenClose(MenuPage *page);
