#include "net/joiner_packets.h"

#include <cstring>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/mpr_file.h"
#include "race/session_links.h"
#include "ui/message_lines.h"
#include "world/world.h"

namespace {

// The joiner's admitted message went out (MP_GUEST_CONNECTING ran).
constexpr int JoinerTold = 3;

// Result texts of the refusals.
constexpr int ResultLoadingTrack = 1;
constexpr int ResultGuestLeaving = 3;
constexpr int ResultRaceStarting = 4;
constexpr int ResultNameUsed = 34;
// ReportGuestToMaster: a joiner the master server never vouched for.
constexpr int MasterReportUnverifiedJoiner = 3;

bool UcidInUse(int ucid)
{
    for (int c = 0; c < ConnCount && c < ConnTableSize; ++c) {
        if (ConnTable[c].ucid == ucid) {
            return true;
        }
    }
    return false;
}

// MP_READY_FOR_STATE: the next block of the join state, through the
// joiner's send gate raised for it.
void SendNextBlock(int socket)
{
    if (CurrentWorld == nullptr) {
        return;
    }
    SocketRecord &record = SocketTable[socket];
    record.stamp = GameClock;
    SetJoinSendStep();
    record.sendEnabled = 1;
    SendJoinStateStep(socket);
    if (record.sendEnabled) {
        record.sendEnabled = 0;
    }
}

// The result text of a refused request, or -1 when the request stands.
int RefusalOf(const SocketRecord &record, int connIndex, int ucid, const char *name)
{
    if (ConnToMaster && (record.masterUserId == 0 || record.userName[0] == 0)) {
        ReportGuestToMaster(&record, MasterReportUnverifiedJoiner);
        return ResultUnknownError;
    }
    if (IsTrackChanging()) {
        return ResultLoadingTrack;
    }
    if (IsAnyConnLeaving()) {
        return ResultGuestLeaving;
    }
    if (IsTrackNotReady()) {
        return ResultRaceStarting;
    }
    // The host's own id and the ids in use are refused with the master
    // server as well: a second connection under one id would take the
    // other's packets.
    if (ucid == 0 || UcidInUse(ucid) || (!ConnToMaster && IsNameUsedByOtherConn(name, connIndex))) {
        return ResultNameUsed;
    }
    return -1;
}

// MP_NEW_USER_REQUEST: taken once, after the last block of the join state;
// either the new connection goes to everybody (MP_NEW_USER) or the joiner
// is refused.
void HandleNewUserRequest(int socket, int connIndex, const uint8_t *bytes)
{
    if (JoinerState != JoinerTold || JoinSendStep() != JoinStepDone) {
        ConnLog("New user request out of turn");
        return;
    }
    SocketRecord &record = SocketTable[socket];
    const int ucid = bytes[1];
    char name[24];
    std::memcpy(name, bytes + NewUserRequestNameAt, sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;
    record.phase = 0;
    const int refusal = RefusalOf(record, connIndex, ucid, name);
    if (refusal >= 0) {
        SendTextToConn(connIndex, ResultTextEnglish(refusal));
        return;
    }
    uint8_t packet[NewUserPacketSize] = {MP_NEW_USER, static_cast<uint8_t>(ucid), record.adminFlag, 0};
    std::memcpy(packet + NewUserNameAt, name, std::strlen(name));
    std::memcpy(packet + NewUserUserNameAt, record.userName, sizeof(record.userName) - 1);
    QueueGamePacket(packet, sizeof(packet));
    ConnLog("Sent new user packet");
    JoinerState = JS_PROTECTED;
}

// A joiner admitted and not yet sent the layout.
int JoinerAwaitsLayout()
{
    return IsHost && (JoinerState == 2 || JoinerState == JoinerTold) && JoinSendStep() == JoinStepLayout ? 1 : 0;
}

void SendJoinStateToSocket(int socket, const uint8_t *bytes, int n, int reliable)
{
    if (reliable) {
        SendReliable(socket, bytes, n);
    } else {
        SendFramedToSocket(socket, bytes, n);
    }
}

int SocketAdmin(int socket)
{
    return socket >= 0 && socket < SocketTableSize ? SocketTable[socket].adminFlag : 0;
}

}  // namespace

void HandleJoinerPacket(int connIndex, const uint8_t *bytes, int n)
{
    if (!IsHost || bytes == nullptr || n < 1) {
        return;
    }
    const int socket = JoinerSocket();
    if (socket < 0 || SocketTable[socket].connIndex != connIndex || SocketTable[socket].closing) {
        return;
    }
    switch (bytes[0]) {
    case MP_READY_FOR_STATE:
        if (n == ReadyForStateSize) {
            SendNextBlock(socket);
        }
        return;
    case MP_NEW_USER_REQUEST:
        if (n == NewUserRequestSize) {
            HandleNewUserRequest(socket, connIndex, bytes);
        }
        return;
    case MP_USE_TCP:
        if (n == UseTcpSize) {
            SocketTable[socket].positionsOverTcp = 1;
            ConnLog("Using TCP to new guest");
        }
        return;
    default:
        return;
    }
}

void SendTextToConn(int connIndex, const char *text)
{
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 1, 0};
    CopyString(reinterpret_cast<char *>(packet + MessageTextAt), text, MessagePacketSize - MessageTextAt);
    const int socket = FindSocketByConnId(connIndex);
    if (socket >= 0) {
        SocketRecord &record = SocketTable[socket];
        record.sendEnabled = 1;
        SendReliable(socket, packet, sizeof(packet));
        if (record.sendEnabled) {
            record.sendEnabled = 0;
        }
        record.closing = 1;
    }
    PrintMessage(TranslateResultText(text), &MessageColours[ColourSalmon]);
}

void InstallJoinerPackets()
{
    ConnFrameLinks.handleJoinerPacket = [](int n, const uint8_t *bytes) { HandleJoinerPacket(ConnCount, bytes, n); };
    MprLinks.sendToSocket = SendJoinStateToSocket;
    MprLinks.socketAdmin = SocketAdmin;
    SessionLinks.peerAwaitsLayout = JoinerAwaitsLayout;
}
