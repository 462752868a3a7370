#pragma once

#include <cstdint>

#include "ui/interface_items.h"

struct CarColours;
struct CarObject;
struct CarSetup;
struct MenuPage;

// The garage's set-up editor: a row of page buttons ("Info", "Colours",
// "Brakes", "Suspension", "Steering", "Final Drive", "Tyres", "Downforce",
// "Passengers") and the rows of the page shown, rebuilt every frame. The rows
// write straight into the garage's set-up and colour records and then call
// one of the garage's edit callbacks, which may refuse the edit and restore
// the record; the next frame shows whatever the record then holds.

constexpr int SetupPageCount = 9;

// The garage's edit callbacks, in this order. Each is called as an item
// callback with the garage page as owner; buttons pass the click code first
// and their id second, rows pass (0, 0).
struct SetupPageCallbacks {
    ItemCallback setupChanged;            // any set-up row
    ItemCallback coloursChanged;          // a body colour
    ItemCallback coloursChangedRebuild;   // a wheel colour (the wheels are rebuilt)
    ItemCallback stepTyreType;            // ids 0..3: axle arrows, 4 and 5: manufacturer arrows
    ItemCallback stepDiffType;            // ids 0..3: axle arrows, 4 and 5: centre arrows
    ItemCallback stepConfiguration;       // id 0 previous, 1 next
    ItemCallback setPassenger;            // id 4 x seat + occupant
    ItemCallback setSetupFlag;            // ids 0/1 symmetry, 2/3 traction control, 4/5 anti-lock brakes
    ItemCallback chooseSkin;              // mode 0: the skin of the current colours
    ItemCallback markStartValuesChanged;  // the strategy rows
};

// The page shown, 0..8; survives leaving the garage.
extern int32_t SetupPageIndex;
// The body and wheel colour slots the car's materials use (1 used, 0 not),
// filled by UpdateSetupInfo.
extern uint8_t SetupBodySlots[4];
extern uint8_t SetupWheelSlots[4];
// The speed (m/s) at which the downforce page shows lift and drag; survives
// leaving the garage.
extern float SetupAeroTestSpeed;

// Adds the page buttons and the current page's rows for this frame. lapFuel
// is the litres per lap the car uses on the track, 0 when not known.
void DrawSetupInfoPanel(MenuPage *page, const SetupPageCallbacks &callbacks, CarSetup *setup,
                        CarColours *colours, CarObject *car, float lapFuel, int reserved = 0);
// Finds the colour slots the car's body and wheel materials use; call after
// loading the car and whenever its skins are applied again.
void UpdateSetupInfo(CarObject *car);
// The page buttons' callback: SetupPageIndex := index.
void SelectSetupPage(MenuPage *page, intptr_t click, intptr_t index);
