/*
 * Takes a guest off its host and gates layout commands, both against shared session state such as
 * a guest still connecting.
 */
#include "net/host_controls.h"

#include <cstdint>

#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/host_commands.h"
#include "net/host_supervision.h"
#include "net/track_change.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "world/layout.h"

namespace {

constexpr int ByeSize = 4;
constexpr uint32_t LinkEndLeft = 1;

bool IsLinkedGuest()
{
    return !IsHost && OnlineFlag && FindSocketByConnId(0) >= 0;
}

}  // namespace

int LeaveHost()
{
    RaceObject *race = RaceObjectPtr;
    if (IsHost || !OnlineFlag || race == nullptr) {
        return 0;
    }
    if (GuestConnectingFlag) {
        RefuseWhileGuestConnecting(Tx(Text_3a_leavebtn), -1);
        return 0;
    }
    // The distance updates go out before the bye, while the link has not yet been told to end.
    race->SendDistanceUpdates();
    StopReplaysOnLeave();
    SendBye();
    // Still 1 when SendBye found no socket to the host and sent nothing.
    return 1;
}

void SendBye()
{
    if (!IsLinkedGuest()) {
        return;
    }
    const uint8_t bye[ByeSize] = {MP_BYE, 0, 0, 0};
    SendReliableToHost(bye, ByeSize);
    HostLinkEndReason = LinkEndLeft;
}

const char *RefuseLayoutCommand(int admin)
{
    // Admin rights skip this test alone; the two below bind admins too.
    if (!admin && GameState != 1) {
        return HostCommandResultText(50);
    }
    if (GuestConnectingFlag) {
        return HostCommandResultText(2);
    }
    // A single layout record left to send is enough to refuse.
    if (TrackLoadingState != 0 || TrackChangingFlag != 0 || LayoutRecordsToSend > 0) {
        return HostCommandResultText(1);
    }
    // Null means allowed, so callers must test it before printing.
    return nullptr;
}
