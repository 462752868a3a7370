#include "net/host_supervision.h"

#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/colour.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"

uint32_t HostLinkEndReason = 0;
uint8_t InitialSyncFailures = 0;
uint8_t InitialSyncRetry = 0;

namespace {

// The texts of a told end of the link, and whether the lobby still has to
// show them.
char LinkEndText[160] = {};
bool LinkEndPending = false;

// The first character of the host's notices about a guest.
constexpr char SupervisionNoticeMark = static_cast<char>(155);
constexpr uint8_t DepartureUnexplained = 2;

int SupervisedSocketCount()
{
    return ConnectedSocketCount.load(std::memory_order_acquire);
}

// a is later than b on the wrapping frame count.
bool SupervisionFrameAfter(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) > 0;
}

bool SupervisionFrameReached(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) >= 0;
}

// Closes socket record i for good (its store kept for the frames still
// owed) and marks it for the supervision.
void CloseForSupervision(SocketRecord &record)
{
    record.Close(false);
    record.closing = 1;
}

// "<mark> <name>^1 : Sync Late" to every program, and the guest leaves with
// the silent reason: the text is its only announcement.
void ReportSyncLate(Conn &conn)
{
    char name[sizeof(conn.name) + 1];
    CopyString(name, conn.name, sizeof(name));
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    char *text = reinterpret_cast<char *>(packet + MessageTextAt);
    std::snprintf(text, MessagePacketSize - MessageTextAt, "%c %s^1 : Sync Late", SupervisionNoticeMark, name);
    SendReliableToAll(packet, sizeof(packet));
    conn.leaving = LeaveSilently;
}

// A guest connection's departure, once: the message here, MP_BYE to the
// other established programs, and MP_LEAVE into the batch, which removes
// the connection in the same session frame everywhere.
void AnnounceDeparture(int socketIndex, int c, uint8_t reason)
{
    Conn &conn = ConnTable[c];
    AnnounceConnLeft(c, reason);
    const uint8_t bye[4] = {MP_BYE, conn.ucid, reason, 0};
    for (int k = 0; k < GetEstablishedSocketCount() && k < SocketTableSize; ++k) {
        if (k != socketIndex) {
            SendReliable(k, bye, sizeof(bye));
        }
    }
    conn.skip = 1;
    conn.leaving = 1;
    const uint8_t leave[4] = {MP_LEAVE, conn.ucid, reason, 0};
    QueueGamePacket(leave, sizeof(leave));
}

// A closing socket of the guest being admitted. true when the join was
// cancelled (the socket is gone).
bool EndFailedJoin()
{
    switch (JoinerState) {
    case JS_NONE:
        ConnLog("UNEXPECTED : Joiner Fatal Error while JS_NONE");
        return false;
    case JS_PROTECTED:
        ConnLog("Joiner Fatal Error while JS_PROTECTED");
        JoinerState = JS_ERROR;
        return false;
    case JS_ERROR:
        return false;
    default:
        ConnLog("Joiner Fatal Error");
        CancelJoin();
        return true;
    }
}

}  // namespace

// --- State checksum requests ---

void CheckGuestsInSync()
{
    // 1. No checksum is compared while a guest is being admitted.
    if (SupervisionFrameReached(SessionFrameCount, SyncDeadline) && GuestConnectingFlag) {
        SetSyncDeadline();
    }
    // 2. A full batch waits for the next flush.
    if (GameBatchOut[0] >= SyncRequestBatchLimit || !SupervisionFrameReached(SessionFrameCount, SyncDeadline)) {
        return;
    }
    const int count = ConnCount < ConnTableSize ? ConnCount : ConnTableSize;
    for (int i = 1; i < count; ++i) {
        Conn &conn = ConnTable[i];
        if (conn.leaving || !conn.owesSyncReply) {
            continue;
        }
        if (SessionFrameCount - LastSyncCheckFrame > SyncReplyLimit) {
            conn.owesSyncReply = 0;
            ReportSyncLate(conn);
        }
        // No new request while a reply is owed: the test repeats later.
        SetSyncDeadline();
    }
    // 3.
    if (!SupervisionFrameReached(SessionFrameCount, SyncDeadline) || !SupervisionFrameAfter(SessionFrameCount, NextSyncRequestFrame) ||
        WorldStatePending) {
        return;
    }
    StepFrameRandom();
    const uint32_t r = StepFrameRandom();
    const uint32_t value = r * 65537u;
    const uint8_t request[SyncRequestPacketSize] = {
        MP_SYNC_REQUEST,
        0,
        0,
        0,
        static_cast<uint8_t>(value),
        static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 24),
    };
    if (QueueGamePacketChecked(request, sizeof(request))) {
        LastSyncCheckFrame = SessionFrameCount;
        for (int i = 1; i < count; ++i) {
            ConnTable[i].owesSyncReply = 1;
        }
    }
    SyncDeadline = SessionFrameCount + SyncRequestPeriod;
}

// --- Failed guests ---

void RunJoinerChecks(int)
{
    HandleJoinerFatalError();
}

void HandleJoinerFatalError()
{
    if (SessionClosed || SessionEnding) {
        return;
    }
    for (int k = 0; k < SupervisedSocketCount() && k < SocketTableSize; ++k) {
        SocketRecord &record = SocketTable[k];
        const int c = record.connIndex;
        uint8_t reason = DepartureUnexplained;
        // 1. A guest far behind, or one marked to leave.
        if (c < ConnCount) {
            const Conn &conn = ConnTable[c];
            if (SupervisionFrameAfter(OwnFrameMark, conn.framesStored + GuestLagLimit) && record.sendEnabled &&
                !record.closing) {
                CloseForSupervision(record);
                reason = 1;
            }
            if (conn.leaving && !GuestConnectingFlag && !record.closing) {
                CloseForSupervision(record);
                reason = conn.leaving >= 3 && conn.leaving <= 5 ? conn.leaving : 0;
            }
        }
        if (!record.closing) {
            continue;
        }
        // 2. The joiner's failure ends its admission, never announced; a
        // connection of the table is announced once (skip guards it).
        if (c == ConnCount) {
            if (EndFailedJoin()) {
                --k;  // the joiner's record was taken away
            }
        } else if (c < ConnCount && c != 0 && !ConnTable[c].skip) {
            AnnounceDeparture(k, c, reason);
        }
    }
}

// --- The guest's link ---

void CheckHostLink()
{
    if (SessionClosed || SessionEnding || SupervisedSocketCount() != 1) {
        return;
    }
    SocketRecord &link = SocketTable[0];
    // 1. The host's batches stopped.
    if (SupervisionFrameAfter(OwnFrameMark, ConnTable[0].framesStored + HostSilenceLimit) && link.sendEnabled &&
        !link.closing) {
        CloseForSupervision(link);
    }
    if (!link.closing) {
        return;
    }
    // 2.
    switch (HostLinkEndReason) {
    case 1:
        break;
    case LinkEndKicked:
    case LinkEndBanned:
    case LinkEndHostClosed:
        // The host's messages said why; they are shown again on the lobby.
        LinkEndPending = LinkEndText[0] != 0;
        break;
    case 2:
        // "3g_notisync"
        PrintInfoBeep(Tx(Text_3g_notisync));
        if (InitialSyncFailures < 2) {
            ++InitialSyncFailures;
        }
        InitialSyncRetry = 1;
        break;
    case 3:
        // "3g_lostsync"
        PrintWarning(Tx(Text_3g_lostsync));
        break;
    default:
        // "3a_losthost"
        PrintWarning(Tx(Text_3a_losthost));
        break;
    }
    SessionEnding = 1;
}

bool IsToldLinkEnd(uint32_t reason)
{
    return reason == LinkEndKicked || reason == LinkEndBanned || reason == LinkEndHostClosed;
}

void NoteLinkEndText(const char *text)
{
    if (LinkEndPending || text == nullptr || text[0] == 0) {
        return;
    }
    const size_t used = std::strlen(LinkEndText);
    if (used == 0) {
        CopyString(LinkEndText, text, static_cast<int>(sizeof(LinkEndText)));
    } else if (std::strstr(LinkEndText, text) == nullptr) {
        std::snprintf(LinkEndText + used, sizeof(LinkEndText) - used, " - %s", text);
    }
}

bool TakeLinkEndText(char *out, int size)
{
    if (!LinkEndPending) {
        return false;
    }
    CopyString(out, LinkEndText, size);
    LinkEndText[0] = 0;
    LinkEndPending = false;
    return true;
}

void ForgetLinkEndText()
{
    LinkEndText[0] = 0;
    LinkEndPending = false;
}

void TellGuestsHostCloses()
{
    if (!IsHost || ConnCount <= 1) {
        return;
    }
    char name[sizeof(ConnTable[0].name) + 1];
    CopyString(name, ConnTable[0].name, sizeof(name));
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, LinkEndHostClosed, 0, 0};
    std::snprintf(reinterpret_cast<char *>(packet + MessageTextAt), MessagePacketSize - MessageTextAt,
                  Tx(Text_3a_x_discon), name);
    for (int k = 0; k < GetEstablishedSocketCount() && k < SocketTableSize; ++k) {
        SendReliable(k, packet, sizeof(packet));
    }
}

// --- Connection services ---

int CountPlayersOfConn(int c)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    int n = 0;
    for (int s = 0; s < race->slotCount; ++s) {
        if (race->slots[s].info.connection == c) {
            ++n;
        }
    }
    return n;
}

bool IsLocalConn(int c)
{
    return c == OwnConnIndex && !MultiplayerReplayPlaying && GameState != 3;
}

void PlayLocalSound(int c, int sound)
{
    if (IsLocalConn(c)) {
        PlayInterfaceSound(sound);
    }
}

void RegisterHostSupervision()
{
    ConnFrameLinks.checkGuestsInSync = CheckGuestsInSync;
    ConnFrameLinks.runJoinerChecks = RunJoinerChecks;
    NetUpdate.checkHostLink = CheckHostLink;
}
