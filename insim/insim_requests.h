#pragma once

#include <cstdint>

struct InSimGuest;

// The requests and orders a guest sends after its init packet: the IS_TINY
// and IS_SMALL subtypes, keys, state flags, the viewed car and camera, the
// screen mode, the race order, text into the game, replays and
// screenshots. RegisterInSimRequests puts every handler into the
// transport's table; the program calls it once at start-up.
void RegisterInSimRequests();

// The handlers by packet (each after the transport's size and ReqI checks;
// IS_TINY goes through the transport's table of subtypes).
void InSimHandleSmall(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleKey(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleStateFlag(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleViewCar(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleCameraPosition(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleScreenMode(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleReplay(InSimGuest *guest, const uint8_t *packet, int length);
void InSimHandleScreenshot(InSimGuest *guest, const uint8_t *packet, int length);

// IS_RIP error codes this side gives.
constexpr int InSimReplayDone = 0;
constexpr int InSimReplayDedicated = 2;
constexpr int InSimReplayCannotLoad = 3;
constexpr int InSimReplayNonePlaying = 4;
constexpr int InSimReplayInvalid = 5;
constexpr int InSimReplayBeyondEnd = 8;
constexpr int InSimReplayNotStarted = 9;
constexpr int InSimReplaySessionEnded = 10;

// A replay a guest asked for waits for its session: 1 (once per load), with
// the position to seek to (-1: answer at once) and the pause asked for.
int InSimTakeReplayRequest(int32_t *position, int *pause);
// What "Replay Skins " counts as for the start of the replay a guest asked
// for while it waits to be opened: 2 (option bit 1: fetch missing skins
// without asking) or 0 (never ask); -1 when no such replay waits.
int InSimQueuedReplaySkins();
// The entry screen could not open the replay a guest asked for.
void InSimReplayOpenFailed();
