#pragma once

#include <cstdint>

#include "ui/file_list.h"
#include "ui/menu_page.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_setup.h"

class CarObject;

// The garage (page name "garage"): the chosen car alone on a turn-table, its
// built-in set-ups and colour schemes beside the user's own set-up and colour
// files, which the user creates, renames, deletes and edits here; the car
// screen to pick another car, and in a running online race the way back onto
// the track. The race setup page opens it normally; the first-run sequence
// opens it in first-run mode (no car choice, no file buttons, no keys).

// The longest personal set-up or colour name (the stored name, escapes
// counted).
constexpr int GarageNameLimit = 15;
// The frames a colour edit waits before the skins are applied again (or the
// render parts rebuilt), so that a run of clicks costs one rebuild.
constexpr uint32_t GarageRebuildFrames = 8;

struct GarageScreenPage;
using GarageSkinChoice = void (*)(GarageScreenPage *page, const char *name);

struct GarageScreenPage : MenuPage {
    uint16_t heading;           // turn-table angle, 65536 a turn
    uint16_t pitch;
    char loadedName[32];        // the car name the garage car was loaded by
    char ddsPattern[40];        // "data\skins_dds\<code>_*.dds"
    char jpgPattern[40];        // "data\skins\<code>_*.jpg"
    char code[4];               // empty while no car is loaded
    GarageSkinChoice skinChoice;
    uint32_t turnState;         // 0 still, 1 heading growing, 2 shrinking
    uint32_t pendingLeave;      // 0 none, 1 "OK", 2 "join", 3 "spectate"
    uint32_t setupChanged;
    uint32_t coloursChanged;
    uint32_t startValuesChanged;
    uint32_t firstRun;
    uint32_t skipFirstFrame;
    uint32_t driverShown;
    uint32_t fuelLoaded;
    uint32_t suspensionView;
    uint32_t skinFrames;        // frames left until the skins are applied again
    uint32_t partFrames;        // frames left until the render parts are rebuilt
    uint32_t joined;            // the player packet went out
    int setupScroll;
    int colourScroll;
    uint32_t skinsToConvert;
    FileList setupFiles;
    FileList colourFiles;
    float lapFuel;              // litres a lap on the loaded track, 0 unknown
    CarSetup setup;             // the set-up being edited
    CarColours colours;         // the colours being edited
};

extern GarageScreenPage *GarageScreenPtr;
extern CarObject *GarageCar;

// The page (value-initialised, then its lists), pushed display mode 1, the
// car of "Selected Car " loaded; with no car the cars screen opens over it.
MenuPage *GarageScreen(MenuPage *parent, int firstRun);
// The race setup page's child constructor (normal mode).
MenuPage *GarageScreenFromSetup(MenuPage *parent);

// (Re)loads the garage car of that name, with the world hidden for the load.
void GarageLoadCar(GarageScreenPage *page, const char *carName);
void GarageFillFileLists(GarageScreenPage *page);
void GarageLoadSetupChoice(GarageScreenPage *page);
void GarageLoadColourChoice(GarageScreenPage *page);
// The personal set-up or colours are written when changed ("Saved setup").
void GarageSaveSetupIfChanged(GarageScreenPage *page);
void GarageSaveColoursIfChanged(GarageScreenPage *page);

// Button ids 0..4 and 6..9 (OK, Car, Stop, the two turn arrows, the sort
// halves of both lists); "Drop" puts the car back at the origin.
void GarageButton(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageDrop(GarageScreenPage *page);
// Leaving to the track: 1 OK with a local slot, 2 join, 3 spectate.
void GarageLeaveToTrack(MenuPage *page, intptr_t ignored, intptr_t action);
// One frame of turning: heading + or - 4 x ms (16-bit wrap), nothing while
// the window is inactive.
void GarageTurn(GarageScreenPage *page, int frameMs);

// The list rows and file buttons.
void GarageChooseBuiltInSetup(GarageScreenPage *page, int index);
void GarageChoosePersonalSetup(GarageScreenPage *page, const char *name);
void GarageChooseBuiltInColours(GarageScreenPage *page, int index);
void GarageChoosePersonalColours(GarageScreenPage *page, const char *name);
// The answers of the name boxes (kind 0 set-up, 1 colours).
void GarageNewFile(GarageScreenPage *page, int kind, const char *name);
void GarageRenameFile(GarageScreenPage *page, int kind, const char *name);
void GarageDeleteFile(GarageScreenPage *page, int kind);
void GarageUndo(GarageScreenPage *page, int kind);

// The skin choice: mode 1 new colours from the picked skin, 0 the skin of
// the current colours. The picked name keeps its "<code>_" prefix.
void GarageChooseSkin(MenuPage *page, intptr_t ignored, intptr_t mode);
void GarageCreateColoursFromSkin(GarageScreenPage *page, const char *name);
void GarageSetSkinName(GarageScreenPage *page, const char *name);

// The edit callbacks of the set-up pages, each (page, 0, id).
void GarageSetupChanged(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageColoursChanged(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageColoursChangedRebuild(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageStepTyreType(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageStepDiffType(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageStepConfiguration(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageSetPassenger(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageSetSetupFlag(MenuPage *page, intptr_t ignored, intptr_t id);
void GarageMarkStartValuesChanged(MenuPage *page, intptr_t ignored, intptr_t id);

// --- What the rest of the program calls -----------------------------------------------

// The cars screen's choice: saves the changed files and takes the name; the
// garage reloads at its next frame. Only when parent is the garage.
void GarageOnCarChosen(MenuPage *parent, const char *carName, int unused);
// The personal colour file of that name chosen and loaded; 0 without a
// garage (also the command "colour").
int GarageSelectColourFile(const char *name);
// ColoursIndex -1 with the name, also in the selected car's player record.
void SetColourChoiceByName(const char *name);
// Both file lists filled again (a file handed over by another instance).
void GarageRefreshLists();
// Closes the garage once the player packet of the join has been answered.
void GarageCloseIfJoined();
// The garage car's derived drawing state made again (graphics changed).
void GarageReloadCarGraphics();
// 1 when the garage car draws that skin texture.
int GarageCarUsesSkin(const char *textureName, int helmet);
// The garage as the race setup page's and the first-run sequence's page, and
// the car-info hook that closes it after a join.
void RegisterGarageScreen();
