#pragma once

#include <cstdint>

#include "vehicle/car_colours.h"
#include "vehicle/car_setup.h"

class CarObject;
struct Material;
struct MenuPage;

// The lobby's turning car: the selected grid slot's car, or the local
// driver's chosen car, loaded without a world and drawn on a turn-table
// below the grid, with the track's small map beside it. The car loads only
// when what it shows changed; the skins of the grid's cars are read one per
// frame ahead of the race.

struct SetupPreviewState {
    CarObject *car = nullptr;
    char carName[32] = {};       // the car shown ("" none)
    char skinKey[16] = {};       // the skin it was loaded with
    CarSetup setup = {};         // the car points here
    CarColours colours = {};     // as the source had them
    CarColours carColours = {};  // the car's, with a checked skin name
    int32_t animationIndex = -1;
    uint8_t playerInfo[16] = {};
    uint8_t reload = 1;          // the next update drops the selection and loads anew
    uint16_t heading = 0;        // 65536 per turn
    // The local driver's set-up and colours of "Selected Car ".
    CarSetup localSetup = {};
    CarColours localColours = {};
    // The last frame's small map square (half width; 0: none drawn) and the
    // LOD factor the car was drawn with, for tests.
    float mapX = 0.0f, mapY = 0.0f, mapSize = 0.0f;
    float drawLodFactor = 0.0f;
    int drawnWithWorld = 0;
};
extern SetupPreviewState SetupPreview;

// Loads the car (a name the car table knows) at rest, without a world, and
// makes the set-up and colours the preview's own copies; the plate (8
// bytes) and the helmet name go to the loader. The skin and helmet
// names go through the file-name check first: a name that could leave its
// folder shows "DEFAULT". 1 when loaded; else no preview.
int RaceSetupLoadCar(const char *carName, const char *skinKey, const CarColours &colours, const CarSetup &setup,
                     int setupIndex, int colourIndex, int animationIndex, const char *plate,
                     const uint8_t playerInfo[16]);
// Frees the car; the next update reloads and the selection is dropped.
void RemovePreviewCar();
// Once per lobby frame: the car of the selected slot or the local driver.
void UpdatePreviewCar(MenuPage *page);
// The small map and the turning car between top and bottom (screen units).
void DrawSetupPreview(MenuPage *page, float top, float bottom);

// Reads one grid skin per frame: the first slot whose car skin was not yet
// asked for, else the first whose helmet was not.
void PreloadNextSkin();
// The skin of the car code ("HEL" a helmet) as the lobby loads it: the local
// file, else the downloaded one (data\skins_y with the high-resolution
// option, else data\skins_x), else "DEFAULT". Returns the skin source word
// the texture loader saw: 1 local or default, 2 downloaded, 3 downloaded
// high resolution (0 again after the load). out (16 bytes) receives the
// name used.
int PreloadSkin(const char *code, const char *skin, char *out = nullptr);
// After the render resources were rebuilt: the preview's derived data
// refreshed and every slot's skins asked for again.
void ResetPreviewSkinFlags();

// 1 when a skin or helmet name from outside can name a file of its folder
// (IsSafeSkinFileName).
int IsSafeSkinName(const char *name);

// The texture look-up of PreloadSkin (tests see the skin source word here).
extern Material *(*SetupPreviewSkinLoader)(const char *textureName);
