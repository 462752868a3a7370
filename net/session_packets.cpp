/*
 * Keeps the connection table in step as programs join and leave, and takes the host through the
 * admission of a joiner. MP_GUEST_CONNECTING raises the join flags, and the host answers the
 * joiner and moves JoinerState from 2 to 3. MP_NEW_USER then appends the connection, opens the
 * joiner's socket and sends its start, while MP_GUEST_FAILED drops the join. After a success the
 * host sends MP_VOTES, whose return clears JoinInProgress. Departures only mark their entry here.
 */
#include "net/session_packets.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/position_packets.h"
#include "race/race_links.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"
#include "vehicle/car_network_services.h"
#include "world/track_code.h"

// Set from MP_GUEST_CONNECTING until MP_NEW_USER or MP_GUEST_FAILED; meanwhile the run lag and the
// packet rate keep their values.
int GuestConnectingFlag = 0;
// Set when a joiner gets its start during a race, cleared once the host has answered a world state
// request.
int WorldStatePending = 0;
// Set after the host has flushed its votes packet, cleared when a votes packet is handled.
int VotesSentFlag = 0;
uint32_t LastJoinTime = 0;
uint16_t MasterHostWord = 0;
// Each of these calls is tested for null before use, so a link left unset just skips its step.
SessionPacketLinkSet SessionPacketLinks = {};

namespace {

constexpr int MaxRunLag = 100;
// The first character of the departure notices that a replay shows.
constexpr char NoticeMark = static_cast<char>(155);

const Colour *InfoColour()
{
    return &MessageColours[ColourLightGrey];
}

const Colour *WarningColour()
{
    return &MessageColours[ColourSalmon];
}

int ConnectedCount()
{
    return ConnectedSocketCount.load(std::memory_order_acquire);
}

void PutU32(uint8_t *at, uint32_t value)
{
    // Low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

// --- MP_GAME_12, MP_STATUS, MP_PACKS_PER_SECOND, MP_HOST_WORD ---

void HandleRunLag(int, const uint8_t *packet, int)
{
    if (GuestConnectingFlag) {
        return;
    }
    // The byte can hold up to 255, so it is capped: 250 becomes 100, 40 stays 40.
    RunLag = packet[1] > MaxRunLag ? MaxRunLag : packet[1];
}

void HandleStatus(int connIndex, const uint8_t *packet, int)
{
    if (connIndex >= 0 && connIndex < ConnCount) {
        ConnTable[connIndex].status = packet[1];
    }
}

void HandlePacksPerSecond(int, const uint8_t *packet, int)
{
    if (GuestConnectingFlag) {
        return;
    }
    // The rate is limited before it is printed, so the message shows the value in effect and not
    // the one asked for.
    PositionPacketRate = ClampPositionRate(packet[1]);
    PrintMessageArg("Packs Per Second %d", PositionPacketRate, InfoColour());
}

void HandleHostWord(int, const uint8_t *packet, int)
{
    // Bytes 2 and 3, low byte first: 0x34 then 0x12 gives 0x1234.
    MasterHostWord = static_cast<uint16_t>(packet[2] | packet[3] << 8);
}

// --- MP_NEW_USER ---

// Host: a guest queued what only the host may: it is reported, banned for
// a while and dropped without an announcement. Nothing is appended.
void PunishNewUserFromGuest(int connIndex)
{
    // Only a live host acts. Guests ignore the packet, and a replay must not report or ban anyone
    // for what was recorded.
    if (!IsHost || MultiplayerReplayPlaying || connIndex <= 0 || connIndex >= ConnCount) {
        return;
    }
    if (SessionPacketLinks.reportGuestToMaster != nullptr) {
        const int joiner = JoinerSocket();
        SessionPacketLinks.reportGuestToMaster(joiner >= 0 ? &SocketTable[joiner] : nullptr, MasterResultCheated);
    }
    if (CarNetwork.imposeShortBan != nullptr) {
        CarNetwork.imposeShortBan(connIndex);
    }
    // The supervision after the next flush closes its link and announces
    // the departure with this reason (silently, IS_CNL reason 5).
    ConnTable[connIndex].leaving = LeaveSilently;
}

// Step 2: the new connection at index ConnCount, names cut to their fields.
void AppendConn(const uint8_t *packet)
{
    // Writes one past the counted entries and leaves ConnCount alone. The caller must have checked
    // that there is room and must raise the count afterwards.
    Conn &conn = ConnTable[ConnCount];
    std::memset(static_cast<void *>(&conn), 0, sizeof(Conn));
    conn.ucid = packet[1];
    conn.admin = packet[2];
    conn.numToForward = static_cast<uint8_t>(ConnectedCount());
    std::memcpy(conn.name, packet + NewUserNameAt, sizeof(conn.name));
    std::memcpy(conn.userName, packet + NewUserUserNameAt, sizeof(conn.userName));
    // The same frame number that SendStartInfo puts in the joiner's clock packet.
    conn.framesStored = SessionFrameCount + 1;
}

// Host, step 4: the joiner's start: the session clock, the InSim prefixes
// and its first (empty) batch, each while it can still take them.
bool CanSendStartInfo(int socket)
{
    // Asked again before each send, because the send before it may have put the joiner in error or
    // its socket into closing.
    if (JoinerState == JS_ERROR) {
        ConnLog("JS_P_ERROR - won't try to send start info");
        return false;
    }
    if (socket < 0 || SocketTable[socket].closing) {
        ConnLog("Won't send start info to guest with fatal error");
        return false;
    }
    return true;
}

void SendStartInfo(int socket, const uint8_t *startBatch)
{
    if (!CanSendStartInfo(socket)) {
        return;
    }
    uint8_t timeSync[TimeSyncPacketSize] = {MP_TIME_SYNC, 0, 0, 0};
    PutU32(timeSync + 4, SessionFrameCount + 1);
    PutU32(timeSync + 8, RaceFrameBase);
    SendReliable(socket, timeSync, sizeof(timeSync));
    if (SessionPacketLinks.inSimPrefixes != nullptr) {
        uint8_t prefixes[InSimPrefixesPacketSize] = {MP_INSIM_PREFIXES, 0, 0, 0};
        // A zero result means there are no prefixes to tell, and the packet is left out.
        if (SessionPacketLinks.inSimPrefixes(prefixes + 4) != 0) {
            if (!CanSendStartInfo(socket)) {
                return;
            }
            SendReliable(socket, prefixes, sizeof(prefixes));
        }
    }
    if (!CanSendStartInfo(socket)) {
        return;
    }
    // The batch goes last, after the session clock it belongs to.
    SendRawToSocket(socket, startBatch, false);
    // A guest that enters during a race still needs the world state, so the host notes that it is
    // due.
    if (GameState == 2) {
        WorldStatePending = 1;
    }
}

// Step 7, online host: every connection's ready or vote bytes, at once.
void SendVotes()
{
    // Built after the new connection is counted, so its byte is among those sent. The flush sends
    // the packet now and does not wait for the batch to fill.
    uint8_t votes[VotesPacketSize];
    BuildVotesPacket(votes);
    QueueGamePacket(votes, sizeof(votes));
    FlushGameBatch(1);
    VotesSentFlag = 1;
}

void HandleNewUser(int connIndex, const uint8_t *received, int)
{
    // Only connection 0, the host, may add a user.
    if (connIndex != 0) {
        PunishNewUserFromGuest(connIndex);
        return;
    }
    // AppendConn writes at index ConnCount, so a full table must be refused before it.
    if (ConnCount >= ConnTableSize) {
        ConnLog("New user refused - no room for another connection");
        return;
    }
    // The names are fixed fields: they end inside them whatever was sent.
    uint8_t packet[NewUserPacketSize];
    // The received bytes are read-only, so the ending zeros are set in a copy.
    std::memcpy(packet, received, sizeof(packet));
    packet[NewUserUserNameAt - 1] = 0;
    packet[NewUserPacketSize - 1] = 0;
    const char *name = reinterpret_cast<const char *>(packet + NewUserNameAt);
    const char *userName = reinterpret_cast<const char *>(packet + NewUserUserNameAt);
    // 1.
    char text[MessageTextSize];
    const char *markedName = MarkupName(name);
    std::snprintf(text, sizeof(text), Tx(Text_3a_x_conn_x), markedName, MarkupName(userName));
    PrintInfoBeep(text);
    // 2.
    const int added = ConnCount;
    // The entry is filled but not yet counted, so loops over ConnCount do not see it until the
    // steps below are done.
    AppendConn(packet);
    MarkConsoleListChanged();
    Conn &conn = ConnTable[added];
    // Its first batch from this program, stamped before the joiner's gate
    // opens below: stamping it may flush this program's batch.
    const uint16_t startFrame = MultiplayerReplayPlaying ? 0 : NewConnectionStartFrame();
    // 3.
    const int joiner = JoinerSocket();
    // JoinerSocket gives -1 on a guest, so this part is the host's. AdmitJoiner left sending
    // closed, and it opens here. The master user id moves from the socket to the connection.
    if (joiner >= 0) {
        SocketRecord &record = SocketTable[joiner];
        record.sendEnabled = 1;
        conn.masterUserId = record.masterUserId;
        conn.nextMasterReport = GameClock + MasterReportDelay;
    }
    // 4. The start of this program's ring on the new guest.
    if (!MultiplayerReplayPlaying) {
        // The leading byte is the length of what follows it, then come the packet type and the
        // start frame, low byte first: frame 0x0123 is sent as 23 01.
        const uint8_t startBatch[1 + MinBatchFrame] = {MinBatchFrame, MP_GAME_BATCH, static_cast<uint8_t>(startFrame),
                                                       static_cast<uint8_t>(startFrame >> 8), 0, 0};
        // A guest hands its batch to ForwardFromGuest under the new ucid; the host sends its own
        // straight to the joiner's socket.
        if (!IsHost) {
            PrintNetDebugF("New User UCID %d", conn.ucid, InfoColour());
            ForwardFromGuest(conn.ucid, startBatch);
        } else {
            // With a master connection, a joiner without a master user id or a user name is marked
            // to leave. It is still appended and counted, so the table indexes stay the same as on
            // the other programs.
            if (ConnToMaster != 0 && (conn.masterUserId == 0 || conn.userName[0] == 0)) {
                if (SessionPacketLinks.reportGuestToMaster != nullptr) {
                    SessionPacketLinks.reportGuestToMaster(joiner >= 0 ? &SocketTable[joiner] : nullptr,
                                                           MasterResultIncomplete);
                }
                conn.leaving = LeaveSilently;
            }
            SendStartInfo(joiner, startBatch);
        }
    }
    // 5., 6. InSim hears of the new connection once it is counted: its
    // report names a connection of the table and the new total.
    ++ConnCount;
    if (SessionPacketLinks.inSimNewConnection != nullptr) {
        SessionPacketLinks.inSimNewConnection(added);
    }
    // The order is rebuilt after the count is raised, so that it can include the new name.
    BuildNameOrder();
    if (IsHost && SessionPacketLinks.reportJoinToMaster != nullptr) {
        SessionPacketLinks.reportJoinToMaster(added);
    }
    if (OnlineFlag) {
        WriteStatusFile();
    }
    LastJoinTime = GameClock;
    // From here JoinerSocket returns -1, so everything that needs the joiner's socket stands
    // above.
    JoinerState = JS_NONE;
    GuestConnectingFlag = 0;
    // 7.
    if (IsOnlineHost()) {
        // JoinInProgress is still set at this point; it falls when these votes come back through
        // HandleVotes.
        SendVotes();
    }
}

// --- MP_GUEST_CONNECTING, MP_GUEST_FAILED ---

void CancelJoinBecause(const char *reason)
{
    PrintMessage2("Removed joiner -", reason, InfoColour());
    CancelJoin();
}

// Host, JoinerState 2: the admitted message to the joiner, then its UDP
// hello; a joiner that cannot take it, or a session with a connection
// leaving, is turned away.
void AdmitJoiner(int socket)
{
    // The joiner's socket index is the number of guests before it.
    uint8_t message[AdmittedMessageSize];
    BuildAdmittedMessage(message, GameName, socket, TrackConfig, TrackFlip, TrackLighting, MapName);
    SocketRecord &record = SocketTable[socket];
    // Sending is opened just for the admitted message. If the flag is down after the call, the
    // send failed and the join is cancelled.
    record.sendEnabled = 1;
    SendFramedToSocket(socket, message, sizeof(message));
    if (!record.sendEnabled) {
        CancelJoinBecause("error sending guest list");
        return;
    }
    // A pending departure would change the connection table under the joiner, so it is turned
    // away.
    if (IsAnyConnLeaving()) {
        CancelJoinBecause("player disconnecting");
        return;
    }
    JoinerState = 3;
    ConnLog("Sent guest list to new guest");
    // Closed again until HandleNewUser opens it, so that the start information comes before
    // ordinary traffic.
    record.sendEnabled = 0;
    record.stamp = GameClock;
    record.SendUdp(socket, GameCodeText, sizeof(GameCodeText));
}

void HandleGuestConnecting(int, const uint8_t *, int)
{
    PrintMessage("A new guest is connecting", InfoColour());
    // Both flags go up on guests and in replays too; only a live host goes on to answer the
    // joiner.
    GuestConnectingFlag = 1;
    JoinInProgress = 1;
    if (!IsHost || MultiplayerReplayPlaying) {
        return;
    }
    // A joiner is admitted from state 2 alone. In any other state the socket counts as missing and
    // the warning is printed.
    const int socket = JoinerState == 2 ? JoinerSocket() : -1;
    if (socket < 0) {
        PrintMessage("New guest but wrong state", WarningColour());
        return;
    }
    AdmitJoiner(socket);
}

void HandleGuestFailed(int, const uint8_t *, int)
{
    PrintMessage("New guest failed to connect", WarningColour());
    JoinerState = JS_NONE;
    GuestConnectingFlag = 0;
    // HandleNewUser leaves this flag for the votes packet to clear; a failed join clears it here.
    JoinInProgress = 0;
}

// --- MP_LEAVE ---

void HandleLeave(int, const uint8_t *packet, int)
{
    const int index = FindConnIndexByUcid(packet[1]);
    // Index 0 stands for not found, so the host's own entry cannot be removed this way.
    if (index == 0) {
        PrintMessage("Can't remove - Unknown!", WarningColour());
        return;
    }
    Conn &conn = ConnTable[index];
    // One byte more than the field, for the ending zero of a name that fills it.
    char name[sizeof(conn.name) + 1];
    CopyString(name, conn.name, sizeof(name));
    char text[MessageTextSize];
    if (NetworkDebug) {
        std::snprintf(text, sizeof(text), "Leave @ %u : %s", static_cast<unsigned>(SessionFrameCount), name);
        AddMessageLine(text, InfoColour(), MessageTargetSystem, 0);
    }
    // Only a mark: the entry stays in place, so the announcement below can still use its index.
    conn.toRemove = 1;
    // Live, the departure was announced with MP_BYE; a replay has only this.
    if (!MultiplayerReplayPlaying) {
        return;
    }
    if (packet[2] == LeaveSilently) {
        std::snprintf(text, sizeof(text), "%c %s^1 : OOS / CP", NoticeMark, name);
        PrintLatinMessage(text, WarningColour());
    } else {
        AnnounceConnLeft(index, packet[2]);
    }
}

// --- MP_VOTES ---

void HandleVotes(int, const uint8_t *packet, int)
{
    // Cleared before the mode is checked, so votes that arrive in the wrong mode still end the
    // join.
    JoinInProgress = 0;
    VotesSentFlag = 0;
    // Limits the loops below to entries that are both counted and inside the table.
    const int count = ConnCount < ConnTableSize ? ConnCount : ConnTableSize;
    // Byte 1 tells the two kinds apart, as BuildVotesPacket sets it: 0 for ready bytes on the
    // entry screen, 1 for votes in a race.
    if (packet[1] == 0) {
        if (GameState != 1) {
            PrintMessage("Received entry screen votes in wrong mode", WarningColour());
            return;
        }
        for (int i = 0; i < count; ++i) {
            ConnTable[i].ready = packet[VotesConnAt + i];
        }
        // Called once all ready bytes are in place, so the check does not judge a half-updated
        // table.
        if (SetupHooks.startCheck != nullptr) {
            SetupHooks.startCheck();
        }
        return;
    }
    if (GameState != 2) {
        PrintMessage("Received game vote packets in wrong mode", WarningColour());
        return;
    }
    VoteAction = packet[2];
    // Whole seconds back to hundredths: 12 becomes 1200.
    VoteCountdown = packet[3] * 100;
    for (int i = 0; i < count; ++i) {
        ConnTable[i].gameVote = packet[VotesConnAt + i];
    }
}

// --- Services that read the connection table ---

bool IsConn(int connIndex)
{
    return connIndex >= 0 && connIndex < ConnCount && connIndex < ConnTableSize;
}

// The name pointers in the result lead into a static buffer that the next call overwrites, so a
// caller that keeps names must copy them.
void ReadSessionStatus(SessionStatus *status)
{
    status->isHost = IsHost;
    status->online = OnlineFlag;
    status->replayPlaying = MultiplayerReplayPlaying;
    status->racing = GameState == 2 ? 1 : 0;
    status->qualifyMinutes = SetupQualifyMinutes;
    status->raceLengthCode = SetupRaceLength;
    GetTrackCode(status->trackCode, sizeof(status->trackCode), MapName);
    // A guest's connect screen names the host it joined; until it does the
    // field stays empty.
    status->joinedHost[0] = 0;
    // Names are fixed 32-byte fields: each ends inside its copy.
    static char names[StatusMaxConnections][sizeof(Conn::name) + 1];
    // Connections beyond the status limit are left out, and the reported count is the limited one.
    const int count = ConnCount < StatusMaxConnections ? ConnCount : StatusMaxConnections;
    status->connectionCount = count;
    for (int i = 0; i < count; ++i) {
        CopyString(names[i], ConnTable[i].name, sizeof(names[i]));
        status->connectionNames[i] = names[i];
    }
}

}  // namespace

// The joiner is the last connected socket: with 3 connected it is index 2. The result is -1 on a
// guest, with no join under way, or when the count does not fit the table.
int JoinerSocket()
{
    const int count = ConnectedCount();
    return IsHost && JoinerState != JS_NONE && count > 0 && count <= SocketTableSize ? count - 1 : -1;
}

void BuildVotesPacket(uint8_t packet[VotesPacketSize])
{
    // Bytes of unused entries, and the action and seconds outside a race vote, stay zero.
    std::memset(packet, 0, VotesPacketSize);
    packet[0] = MP_VOTES;
    const bool racing = GameState == 2;
    if (racing) {
        packet[1] = 1;
        packet[2] = VoteAction;
        if (VoteAction != 0) {
            // The running second counts as a whole one: 1150 hundredths give 11 + 1 = 12, which
            // HandleVotes turns into 1200. The limit to 0..255 keeps the value from wrapping in
            // its byte.
            const int32_t seconds = VoteCountdown / 100 + 1;
            packet[3] = static_cast<uint8_t>(seconds < 0 ? 0 : seconds > 255 ? 255 : seconds);
        }
    }
    const int count = ConnCount < ConnTableSize ? ConnCount : ConnTableSize;
    for (int i = 0; i < count; ++i) {
        // The same positions carry game votes in a race and ready bytes otherwise; the receiver
        // tells which from byte 1.
        packet[VotesConnAt + i] = racing ? ConnTable[i].gameVote : ConnTable[i].ready;
    }
}

// Besides the packet handlers this fills the links through which race and car code read the
// connection table. They read the values at each call, so later changes show without registering
// again.
void RegisterSessionPackets()
{
    SetGamePacketHandler(MP_GAME_12, HandleRunLag);
    SetGamePacketHandler(MP_STATUS, HandleStatus);
    SetGamePacketHandler(MP_NEW_USER, HandleNewUser);
    SetGamePacketHandler(MP_GUEST_CONNECTING, HandleGuestConnecting);
    SetGamePacketHandler(MP_GUEST_FAILED, HandleGuestFailed);
    SetGamePacketHandler(MP_PACKS_PER_SECOND, HandlePacksPerSecond);
    SetGamePacketHandler(MP_LEAVE, HandleLeave);
    SetGamePacketHandler(MP_HOST_WORD, HandleHostWord);
    SetGamePacketHandler(MP_VOTES, HandleVotes);

    RaceLinks.guestJoining = [] { return GuestConnectingFlag; };
    // A connection whose goodbye has set skip is no longer live, though its entry is still in the
    // table.
    RaceLinks.connectionIsLive = [](int c) { return IsConn(c) && !ConnTable[c].skip ? 1 : 0; };
    RaceLinks.connectionIdentity = [](int c) { return IsConn(c) ? ConnTable[c].masterUserId : 0u; };
    // The pointer leads into the table entry itself, so its text is that of whichever connection
    // holds the index at the time.
    RaceLinks.connectionUserName = [](int c) -> const char * { return IsConn(c) ? ConnTable[c].userName : nullptr; };
    CarNetwork.masterHostWord = [] { return static_cast<uint32_t>(MasterHostWord); };
    SetSessionStatusReader(ReadSessionStatus);
}
