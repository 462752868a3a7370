#pragma once

#include <cstdint>

#include "screens/options_page.h"

struct DisplayModeEntry;
struct AdapterRecord;

// The option pages of tabs 1 to 5 and the interface page the Display page
// opens. Each is created over the Options screen (OptionsScreen) and follows
// the common pattern of screens/options_page.h.

// What the pages need of the program above them, registered at start-up.
struct OptionsPageServices {
    // Every graphics resource loaded again after they were released.
    void (*reloadGraphics)();
    // The interface sounds made anew at the effects volume (the sound
    // output's own release and create unless replaced).
    void (*rebuildInterfaceSounds)();
};
extern OptionsPageServices OptionsServices;

// --- Audio (tab 1) ---------------------------------------------------------------

struct AudioOptionsPage : MenuPage {
    uint32_t bufferCountdown = 0;  // frames until the interface sounds are made anew
    char status[3][32] = {};
};
MenuPage *CreateAudioOptionsPage(MenuPage *options);
// The frames an interface volume must stand still before the interface
// sounds take it.
constexpr uint32_t InterfaceBufferDelay = 8;
// The buttons under the track line: 1 skip, 2 select a file, 3 the channels.
void AudioOptionsButton(MenuPage *page, intptr_t unused, intptr_t value);
// A channel button: the channel becomes the in-game music channel.
void AudioOptionsChannel(MenuPage *page, intptr_t unused, intptr_t channel);

// --- Screen (tab 2) --------------------------------------------------------------

constexpr int ScreenModeLines = 25;
constexpr int ScreenModeLineSize = 64;

struct ScreenOptionsPage : MenuPage {
    int scroll = 0;          // first mode group shown
    int modeCount = 0;       // of the adapter, taken at creation
    uint32_t grouping = 0;   // 1 when two offered modes differ only in refresh rate
    int groupCount = 0;      // offered mode groups
    uint32_t okButton = 0;   // adds "OK" when set
    const AdapterRecord *adapter = nullptr;
    char lines[ScreenModeLines][ScreenModeLineSize] = {};
    char keyLines[4][ScreenModeLineSize] = {};
    char bits16[16] = {};
    char bits32[16] = {};
};
MenuPage *CreateScreenOptionsPage(MenuPage *options, uint32_t okButton);
// The pixel format's name and bits: 21 "A888", 22 "X888" (32 bits), 23
// "565", 24 "X555" (16 bits), anything else "unknown" with 0 bits.
const char *DescribePixelFormat(uint32_t format, int *bits);
// 1 when the mode is offered under "SHOW_MODES ".
int ScreenModeOffered(const DisplayModeEntry &mode);
// Writes the mode's line ("W x H (B bit)", with " R Hz" when asked, grouped
// and known, or the pixel format's name while Ctrl is held); returns the
// offered flag, 0 with nothing written for an index outside the list.
int FormatDisplayModeLine(const ScreenOptionsPage *page, char *out, int index, int withRefresh);
void CountModeGroups(ScreenOptionsPage *page);
void ScreenOnModeFilter(MenuPage *page, intptr_t unused, intptr_t value);
// Value: mode index + 1, or 0 for a window.
void ScreenOnModeButton(MenuPage *page, intptr_t unused, intptr_t value);
// Value -1: the F4 note; 0..3: SHIFT + F9..F12 to the selected mode.
void ScreenOnAssignKey(MenuPage *page, intptr_t unused, intptr_t value);
void ScreenAssignKeyMode(MenuPage *page, int key);

// --- Graphics (tab 3) ------------------------------------------------------------

struct GraphicsOptionsPage : MenuPage {
    uint32_t okButton = 0;
    char depthLabel[32] = {};
    const char *adapterNames[8] = {};
    int adapterCount = 0;
};
MenuPage *CreateGraphicsOptionsPage(MenuPage *options, uint32_t okButton);
// The bits of a depth format: 71 32, 73 15, 75, 77 and 79 24, 80 16, else 0.
int DepthFormatBits(uint32_t format);
// The sample counts 2..16 the device accepts for antialiasing, in order;
// returns their number.
int SupportedSampleCounts(int counts[15]);
// The filtering buttons after "none" for the device's maximum anisotropy.
int FilterButtonCount(int maxAnisotropy);
void GraphicsOnTextureChange(MenuPage *page, intptr_t, intptr_t);
void GraphicsOnShadowChange(MenuPage *page, intptr_t, intptr_t);
void GraphicsOnSkyChange(MenuPage *page, intptr_t, intptr_t);
void GraphicsOnDepthChoice(MenuPage *page, intptr_t unused, intptr_t depth);
void GraphicsOnAdapter(MenuPage *page, intptr_t unused, intptr_t value);
void GraphicsOnSimpleTrackChange(MenuPage *page, intptr_t, intptr_t);
void SetMipFilter(MenuPage *page, intptr_t unused, intptr_t value);
void SetAntialiasing(MenuPage *page, intptr_t unused, intptr_t value);

// --- View (tab 4) ----------------------------------------------------------------

struct ViewOptionsPage : MenuPage {
    char title[128] = {};
    char noCar[32] = {};
};
MenuPage *CreateViewOptionsPage(MenuPage *options);
// View mode 4 when the custom view is the default driver view, else 3; then
// the view geometry is applied again.
void SetDriverViewMode();
void MarkCustomViewChanged(MenuPage *page = nullptr, intptr_t = 0, intptr_t = 0);
void ViewOnDriverViewChange(MenuPage *page, intptr_t, intptr_t);
void ViewOnClocksChange(MenuPage *page, intptr_t, intptr_t);
// 1 centre view, 2 eye position, 3 acceleration rows on, 4 default position.
void ViewOnViewButton(MenuPage *page, intptr_t unused, intptr_t value);

// --- Display (tab 5) and the interface page ------------------------------------

struct DisplayOptionsPage : MenuPage {
    char dashLabels[4][64] = {};
};
MenuPage *CreateDisplayOptionsPage(MenuPage *options);
// Where the "Interface" button stands for the interface position and scale.
void InterfaceButtonRect(float *x0, float *y0, float *x1, float *y1);
void DisplayOnInterface(MenuPage *page, intptr_t unused, intptr_t value);

struct InterfaceOptionsPage : MenuPage {};
MenuPage *CreateInterfaceOptionsPage(MenuPage *display);
// 0, 1, 3, 4 open the value entry of centre x, y and scale x, y; 2 and 5
// reset the centre and the scale.
void InterfaceOnPositionItem(MenuPage *page, intptr_t unused, intptr_t id);
// The answer of the value entry for the position value id.
int InterfaceOnValueEntered(MenuPage *page, const char *text, int id);
