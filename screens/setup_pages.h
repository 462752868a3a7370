#pragma once

#include <cstdint>

#include "ui/interface_items.h"

struct CarColours;
class CarObject;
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

// --- Row builders ---
// Each row is a label showing the value(s) with the printf format over
// x0..x1 - 0.3 and a value area 0.3 wide at the right end: a minus button,
// a slider and a plus button (0.03 wide each), halved for two values. The
// buttons step the value and call the callback (owner, 0, 0).

// scale 0 plain, 1 radians shown in degrees, 2 units per metre shown per
// millimetre; the slider shows the formatted value when showText is 1.
void AddSetupFloatRow(MenuPage *page, const char *format, float x0, float x1, float y, float *value, float step,
                      float min, float max, ItemCallback callback, int scale, int showText);
// Shown value (byte - byteMin) / (byteMax - byteMin) x (shownMax - shownMin)
// + shownMin; the bytes step by 1 within byteMin..byteMax. Mode 0 one slider
// for the first value; modes 1 and 2 two sliders for a second value; mode 2
// greys the label (the row still edits).
void AddSetupByteRow(MenuPage *page, const char *format, float x0, float x1, float y, uint8_t *value,
                     uint8_t *second, float shownMin, float shownMax, int byteMin, int byteMax, ItemCallback callback,
                     int mode);
// normalised 1: the word spans 0..65534 over min..max; 0: the raw value
// within min..max (rounded). pair 1 with a second value: two sliders.
void AddSetupWordRow(MenuPage *page, const char *format, float x0, float x1, float y, uint16_t *value,
                     uint16_t *second, float min, float max, ItemCallback callback, int normalised, int pair);

// --- The pages' texts and rules ---
constexpr int TyreMakerCount = 7;
extern const char *const TyreMakerNames[TyreMakerCount];
constexpr int DownforceLineCount = 16;

// The seven left lines of the information page: three engine lines (the
// first with the drive), mass, power to weight, weight distribution,
// transmission.
void FormatSetupInfoLines(const CarObject *car, char *const lines[7], int size);
// "Strategy (Fuel capacity : ...)" with the lap-fuel estimate when known.
void FormatStrategyTitle(float tankSize, float lapFuel, char *out, int size);
// "Handicaps" with the race's added mass and restriction when there are any.
void FormatHandicapTitle(int mass, int restriction, char *out, int size);
// The largest voluntary added mass (kg) for a car of the reference mass.
int VoluntaryMassLimit(float referenceMass);
// The pressures (kPa) converted to the player's unit.
void FormatPressureLine(int left, int right, char *out, int size);
// The axle's wheels' camber (degrees), positive leaning out at the top.
void LiveCamber(const CarObject *car, int axle, float *left, float *right);
// The drawn steering wheel's turn from lock to lock (degrees).
float CarSteeringWheelTurnDegrees();
// The downforce page's lines at the test speed (m/s); returns their count.
int FormatDownforceLines(const CarObject *car, float speed, char *const lines[DownforceLineCount], int size);
// Seat 0 front, 1 rear left, 2 rear middle, 3 rear right.
int IsSeatOffered(const CarObject *car, int seat);
// Pages 7 (wings) and 8 (passengers) only when the car has what they edit.
int IsSetupPageShown(const CarObject *car, int page);
// The body or wheel colour slot (0..3) a material's name selects: "M" or "m"
// fifth and a digit 1..4 sixth; -1 for any other name.
int ColourSlotOfMaterial(const char *name);
