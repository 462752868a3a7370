#pragma once

#include <cstdint>

#include "core/settings.h"
#include "screens/options_page.h"
#include "ui/file_list.h"
#include "vehicle/car_object.h"
#include "world/human_system.h"

// Tab 6 of the Options screen and the first page of the first-run sequence:
// driver profiles (one player file per driver, data\misc\<name>.ply), the
// number plate, driving position, units, braking and gear-shift help, the
// auto clutch of the selected car's gearbox, and the driver figure and
// helmet. In the first run it also offers the languages. Closing hands the
// changes the other programs must learn of to the race, which may refuse
// them and keep the page open.

struct DriverOptionsPage : MenuPage {
    PlayerNameRecord nameAtOpening = {};
    int figureAtOpening = 0;
    int figureShown = -1;
    DriverFigure figure;
    uint32_t firstRun = 0;
    uint32_t profileChanged = 0;
    uint32_t helmetChanged = 0;
    int sideAtOpening = 0;
    int gearboxKind = 0;
    char plate[9] = {};
    char label[64] = {};
    char helmetLabel[20] = {};
    HelmetSkin helmet;               // the chosen helmet's textures
    uint32_t skinsToConvert = 0;     // skins left to convert before the helmet list opens
    // The cycle rows edit these; they go back to the player settings at once.
    int side = 0, speed = 0, pressure = 0, brakeHelp = 0, shiftMode = 0, autoGear = 0, autoClutch = 0;
    FileList languages;
    FileList profiles;
};

// The open Driver page, or null.
extern DriverOptionsPage *OpenDriverPage;

MenuPage *DriverOptionsPageCreate(MenuPage *parent, int firstRun);

// The gearbox kind of the local player's car, or of "Selected Car " without
// one; 0 when there is neither.
int CurrentGearboxKind();
// The gearbox's label and the auto clutch setting it uses (null: always
// automatic, the paddle shift gearbox).
void DescribeGearbox(int kind, const char **label, uint8_t **setting);

// Profiles. Each shows its refusal over the page.
void DriverOnProfile(MenuPage *page, intptr_t click, intptr_t index);
void DriverCreateDriver(MenuPage *page, const char *name, intptr_t = 0);
void DriverChangeName(MenuPage *page, const char *name, intptr_t = 0);
// Asks, then deletes the driver's file and switches to the first listed.
void DriverOnDeleteDriver(MenuPage *page, intptr_t = 0, intptr_t = 0);
void DriverDeleteConfirmed(MenuPage *page, uint32_t = 0, uint32_t = 0);
void DriverRefreshProfiles(DriverOptionsPage *page);

// The figure arrows: 1 next, 0 previous, hidden figures passed over unless
// Ctrl and Shift are held; every figure hidden keeps the one shown.
void DriverStepFigure(MenuPage *page, intptr_t click, intptr_t value);
// Poses the figure of "the figure index" in a random standing clip.
void DriverUpdateFigure(DriverOptionsPage *page);
int IsFigureHidden(int index);

// After graphics resources were reloaded: the open page's figure and helmet.
void RefreshDriverPageFigure();
// 1 when a Driver page is open and shows that helmet skin (any case).
int DriverPageShowsHelmet(const char *name);

// The figure and its helmet drawn at once in the preview window at the
// right of the page, from a camera 3 m away at fixed angles; the view, the
// world and the viewport are as before afterwards.
void DrawDriverPreview(DriverOptionsPage *page);
// The screen part of the preview window (-1..1 units).
constexpr float DriverPreviewX0 = 0.35f, DriverPreviewY0 = -0.55f, DriverPreviewX1 = 0.95f, DriverPreviewY1 = 0.4f;
