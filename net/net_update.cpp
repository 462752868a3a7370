#include "net/net_update.h"

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/session_clock.h"
#include "race/session_frame.h"

int32_t VoteTimeLeft = 0;

// Every entry stays null until the parts that own these steps register
// them: the vote and the host link with the host's supervision, the master
// link with the master-server client, the buttons with InSim.
NetUpdateLinks NetUpdate{};

namespace {

// Guest: the session ends here; the table ends empty, this program alone.
void CloseEndingSession()
{
    if (NetUpdate.clearInSimButtons != nullptr) {
        NetUpdate.clearInSimButtons();
    }
    SessionEnding = 0;
    for (int i = ConnCount - 1; i >= 0; --i) {
        RemoveConn(i);
    }
    OwnConnIndex = 0;
    SessionClosed = 1;
}

}  // namespace

void UpdateNetSession(int forceFlush)
{
    // The host's frames of this step to one guest (the batches it relays,
    // its own batch, reliable packets) leave in one send at the end.
    if (IsHost) {
        BeginCoalescedSends();
    }
    PollSockets(CurrentScreen, HandleConnFrame);
    if (IsHost && NetUpdate.voteRunning != nullptr && NetUpdate.voteRunning()) {
        VoteTimeLeft -= FrameElapsed;
        if (VoteTimeLeft <= 0 && NetUpdate.endVoteTimer != nullptr) {
            NetUpdate.endVoteTimer();
        }
    }
    // Unforced, once every FrameDelay + 1 frames: the ring then reaches
    // FrameDelay frames past the batch, so nobody waits for this program.
    if (forceFlush || static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
        FlushGameBatch(1);
    }
    if (!IsHost) {
        if (NetUpdate.checkHostLink != nullptr) {
            NetUpdate.checkHostLink();
        }
        if (SessionEnding == 1) {
            CloseEndingSession();
        }
    } else if (ConnToMaster != 0 && NetUpdate.updateMasterLink != nullptr) {
        NetUpdate.updateMasterLink();
    }
    PollUdpSocket();
    FlushCoalescedSends();
}
