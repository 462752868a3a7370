#pragma once

#include <cstdint>

// The port InSim listens on, as decimal text; whoever starts InSim writes it
// first ("%d").
constexpr int InSimPortTextSize = 16;
extern char InSimPortText[InSimPortTextSize];

// Opens the TCP listener and the UDP socket on InSimPortText (after closing
// whatever ran before): 1 started, 0 failed (the reason printed).
int InSimStart();
// Closes every InSim guest and socket and lets the game clock run again;
// harmless when InSim was never started.
void InSimStop();
// Once per simulation tick while InSim runs: the guests' interval reports.
void InSimTick();
// Prints the status line: "InSim : not initialised", or the port and the
// guests ("InSim : port 29999 - 4 UDP and 4 TCP").
void FormatInSimStatus();

// The screenshot an InSim guest asked for: the asking connection (0..7; 8
// or more: none) and the file name it gave. Set by IS_SSH.
constexpr int InSimShotNameLength = 32;
extern int InSimShotConnection;
extern char InSimShotName[InSimShotNameLength];

// Answers the guest that asked for the screenshot (IS_SSH with its ReqI
// and InSimShotName: error 0 saved, 3 failed) and forgets the request.
// Nothing happens when no request is pending or its guest has gone.
void InSimNotifyScreenshot(int error);

// Non-zero while InSim runs (0 for the moment while InSim sends or prints
// its own lines).
int InSimActive();
// Non-zero when a connected guest uses this character as its message prefix.
int IsInSimPrefixInUse(char prefix);
// Sends a message line to the guests, in the message-out packet's field
// order; nothing while no guest is connected.
void InSimSendMessageOut(int connectionId, int playerId, int userType, int textStart, const char *text);

struct MenuPage;

// Reads what the guests sent and answers it, once a frame on the entry
// screen while InSim is active.
void InSimPoll();
// 1 while the current screen shows every InSim button itself; the entry
// screen clears it each frame and sets it when it shows its items.
extern int InSimShowsAllButtons;
// Adds the guests' buttons as items of the page: all of them (all 1), or
// only the always-on ones (all 0). Nothing while no button exists.
void BuildInSimButtonItems(MenuPage *page, int all);

// A camera position a guest asked for (IS_CPP), waiting for the free view to
// take it: the position (16.16), the view's angles, the viewed player and
// in-game camera, the field of view (degrees), the glide time (ms) and the
// flags. The free view clears `pending` when it takes the request. No
// guest request sets it yet.
constexpr uint16_t InSimCameraHighMode = 0x10;
constexpr uint16_t InSimCameraFollowCar = 0x20;
struct InSimCameraRequest {
    int32_t position[3];
    uint16_t heading;
    uint16_t pitch;
    uint16_t roll;
    uint8_t viewPlayer;
    uint8_t inGameCamera;
    float fov;
    uint16_t time;
    uint16_t flags;
    int pending;
};
extern InSimCameraRequest InSimPendingCamera;
// The summary word of the guests' buttons (0 while none exists): 1 some
// button exists, 2 some is clickable, 4 some lies in the top-left area
// (left below 111, top below 171, top + height above 30; screens that draw
// their own items there move them aside), 8 some is always on.
constexpr uint32_t InSimButtonsAny = 1;
constexpr uint32_t InSimButtonsClickable = 2;
constexpr uint32_t InSimButtonsTopLeft = 4;
constexpr uint32_t InSimButtonsAlwaysOn = 8;
uint32_t InSimButtonSummary();
