/*
 * Reports the state of a replay, a screenshot or the layout, either at once or after the work has
 * finished. For a late answer the guest's slot and request id wait in the globals below until a
 * notify call takes them out, fills the packet and replies to that guest. Each of the two kinds
 * has one such store. A slot's stored requests must be dropped when its guest goes, or the answer
 * could reach whoever holds the slot next.
 */
#include <cstring>

#include "core/shell_globals.h"
#include "insim/insim.h"
#include "insim/insim_events.h"
#include "insim/insim_fields.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "world/layout.h"
#include "world/world.h"

// Replies that report a replay, a screenshot or the layout, and the
// deferred answers to the guest that asked for a replay or a screenshot.

int InSimShotConnection = InSimNoPendingSlot;
char InSimShotName[InSimShotNameLength];
int InSimReplayConnection = InSimNoPendingSlot;
uint8_t InSimReplayReqI = 0;
uint8_t InSimShotReqI = 0;

namespace {

// Takes a pending request out of its store (the slot back to none): the
// guest still in that slot and its ReqI, or null when there is nobody to
// answer.
InSimGuest *TakePendingRequest(int *slot, uint8_t *storedReqI, uint8_t *reqI)
{
    // The store is emptied before the checks, so a request is used up even if its guest can't be
    // answered, and a second notify finds nothing.
    const int taken = *slot;
    *reqI = *storedReqI;
    *slot = InSimNoPendingSlot;
    *storedReqI = 0;
    // A ReqI of 0 marks an empty store, just as InSimNoPendingSlot does, so either one ends here.
    if (taken < 0 || taken >= InSimGuestCount || *reqI == 0) {
        return nullptr;
    }
    InSimGuest &guest = InSimGuests[taken];
    return guest.state == InSimUdpGuest || guest.state == InSimTcpGuest ? &guest : nullptr;
}

}  // namespace

void FillReplayInfo(uint8_t packet[InSimReplaySize], int reqI, int error)
{
    InSimPacketHeader(packet, InSimReplaySize, IS_RIP, reqI);
    // On a dedicated host just the header and this result go out; the passed error is not used and
    // the remaining fields stay 0.
    if (DedicatedMode != DedicatedNone) {
        packet[3] = 2;
        return;
    }
    packet[3] = static_cast<uint8_t>(error);
    const int multiplayer = MultiplayerReplayPlaying != 0 ? 1 : 0;
    // With no replay playing the guest still gets the error byte, with the replay fields left at
    // 0.
    if (!multiplayer && GameState != 3) {
        return;
    }
    packet[4] = static_cast<uint8_t>(multiplayer);
    packet[5] = Paused != 0 ? 1 : 0;
    const int32_t tick = RaceObjectPtr != nullptr ? static_cast<int32_t>(RaceObjectPtr->tick) : 0;
    // The position counts from the replay's first tick and never goes below 0: with a start of
    // 500, tick 1700 reports 1200 and tick 300 reports 0.
    const int32_t position = tick - ReplayStartTick;
    PutU32(packet + 8, position > 0 ? static_cast<uint32_t>(position) : 0u);
    PutU32(packet + 12, ReplayLength > 0 ? static_cast<uint32_t>(ReplayLength) : 0u);
    PutText(packet + 16, multiplayer ? MprPlaybackName : SprPlaybackName, InSimReplayNameSize);
}

void InSimReplyReplayInfo(int reqI, int error)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimReplaySize];
    FillReplayInfo(packet, reqI, error);
    InSimSend(packet, 0);
}

void InSimReplyScreenshot(int reqI, int error)
{
    if (!InSimHasGuests()) {
        return;
    }
    uint8_t packet[InSimScreenshotSize];
    // This direct answer carries no name. InSimNotifyScreenshot adds it once a stored request is
    // completed.
    InSimPacketHeader(packet, InSimScreenshotSize, IS_SSH, reqI);
    packet[3] = static_cast<uint8_t>(error);
    InSimSend(packet, 0);
}

void InSimNotifyReplay(int error)
{
    uint8_t reqI = 0;
    InSimGuest *guest = TakePendingRequest(&InSimReplayConnection, &InSimReplayReqI, &reqI);
    // Null means no guest was waiting, for example when the replay was started by the user, so
    // nothing is sent.
    if (guest == nullptr) {
        return;
    }
    uint8_t packet[InSimReplaySize];
    FillReplayInfo(packet, reqI, error);
    InSimReplyTo(guest, packet);
}

void InSimNotifyScreenshot(int error)
{
    uint8_t reqI = 0;
    InSimGuest *guest = TakePendingRequest(&InSimShotConnection, &InSimShotReqI, &reqI);
    if (guest == nullptr) {
        return;
    }
    uint8_t packet[InSimScreenshotSize];
    InSimPacketHeader(packet, InSimScreenshotSize, IS_SSH, reqI);
    packet[3] = static_cast<uint8_t>(error);
    PutText(packet + 8, InSimShotName, InSimShotNameLength);
    InSimReplyTo(guest, packet);
}

void InSimForgetGuestRequests(int slot)
{
    // The two stores are checked separately because one guest may wait for a replay and a
    // screenshot at the same time.
    if (InSimReplayConnection == slot) {
        InSimReplayConnection = InSimNoPendingSlot;
        InSimReplayReqI = 0;
    }
    if (InSimShotConnection == slot) {
        InSimShotConnection = InSimNoPendingSlot;
        InSimShotReqI = 0;
    }
}

void InSimSendLayoutInfo(int reqI)
{
    const World *world = CurrentWorld;
    if (!InSimHasGuests() || world == nullptr) {
        return;
    }
    uint8_t packet[InSimLayoutInfoSize];
    InSimPacketHeader(packet, InSimLayoutInfoSize, IS_AXI, reqI);
    packet[4] = LayoutRouteLines.startOverride != 0 ? 1 : 0;
    const int lines = LayoutRouteLines.timingLineCount;
    // One timing line is left out of the count: 3 lines are sent as 2, while 1 or 0 lines are sent
    // as 0.
    packet[5] = static_cast<uint8_t>(lines > 1 ? lines - 1 : 0);
    const int objects = world->layoutObjectCount > 0 ? world->layoutObjectCount : 0;
    PutU16(packet + 6, static_cast<uint32_t>(objects));
    // The name field stays blank unless a layout is loaded and has objects.
    if (objects > 0 && LayoutLoaded) {
        PutText(packet + 8, LayoutName, 32);
    }
    InSimSend(packet, 0);
}
