#include "net/game_batch.h"
#include "net/track_change.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/clock_sync.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/console.h"
#include "net/game_packets.h"
#include "net/host_supervision.h"
#include "net/kick_votes.h"
#include "net/lag_monitor.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/state_checksum.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "ui/message_lines.h"

Conn ConnTable[ConnTableSize] = {};
int ConnCount = 0;
int OwnConnIndex = 0;
uint8_t GameBatchOut[GameBatchSize] = {GameBatchHeaderSize};
uint32_t SyncDeadline = 0;
uint32_t LastSyncCheckFrame = 0;
uint32_t NextSyncRequestFrame = 0;
uint8_t RecentIds[RecentIdCount] = {};

namespace {

constexpr uint32_t RingMask = ConnRingSize - 1;
constexpr uint32_t SyncSettleFrames = 200;
constexpr uint32_t SyncCheckPause = 800;

ReplayPacketRecorder Recorder = nullptr;
int (*RecorderActive)() = nullptr;

// The packets of the outgoing batch that go to the recorder (bit n: the
// batch's packet n), and for each batch stored in the own ring with such
// packets, where it starts in the ring and which of its packets they are;
// the recorder gets them as the batch is taken.
constexpr int MaxMarkedBatches = 64;
struct MarkedBatch {
    uint32_t at;
    uint64_t packets;
};
uint64_t MarkedInBatch = 0;
int PacketsInBatch = 0;
MarkedBatch MarkedBatches[MaxMarkedBatches] = {};
int MarkedFirst = 0;
int MarkedCount = 0;

void Warn(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void EmptyBatch()
{
    MarkedInBatch = 0;
    PacketsInBatch = 0;
    GameBatchOut[0] = GameBatchHeaderSize;
    std::memset(GameBatchOut + 1, 0, GameBatchHeaderSize - 1);
}

// A player leaves the race: its car leaves the game session (and its
// physics world) before the slot, which destroys the car, is removed.
void RemovePlayerSlot(RaceObject &race, int s)
{
    if (GameSessionPtr != nullptr && race.slots[s].car != nullptr) {
        GameSessionPtr->RemovePlayerCar(&race.slots[s]);
    }
    race.RemoveSlot(s);
}

}  // namespace

void SetSyncDeadline()
{
    SyncDeadline = SessionFrameCount + SyncSettleFrames;
}

// --- Rings ---

int Conn::RingFree() const
{
    return static_cast<int>((ringRead - ringWrite - 1) & RingMask);
}

void Conn::StoreBatch(const uint8_t *bytes, int s, int connIndex)
{
    if (s <= 0) {
        StoreBlank(connIndex);
        return;
    }
    if (static_cast<int32_t>(framesStored - SessionFrameCount) < 0) {
        ++framesStored;  // for a frame already run
        return;
    }
    // The whole entry fits or none of it is written.
    if (s > 255 || RingFree() < s + 1) {
        ReportRingOverflow(RingFree() < 1 ? "SIZE" : "STORE", connIndex);
        return;
    }
    ring[ringWrite] = static_cast<uint8_t>(s);
    ringWrite = (ringWrite + 1) & RingMask;
    const uint32_t first = static_cast<uint32_t>(s) < ConnRingSize - ringWrite ? static_cast<uint32_t>(s)
                                                                              : ConnRingSize - ringWrite;
    std::memcpy(ring + ringWrite, bytes, first);
    std::memcpy(ring, bytes + first, static_cast<size_t>(s) - first);
    ringWrite = (ringWrite + static_cast<uint32_t>(s)) & RingMask;
    ++framesStored;
}

void Conn::StoreBlank(int connIndex)
{
    if (static_cast<int32_t>(framesStored - SessionFrameCount) < 0) {
        ++framesStored;
        return;
    }
    if (RingFree() < 1) {
        ReportRingOverflow("BLANK", connIndex);
        return;
    }
    ring[ringWrite] = 0;
    ringWrite = (ringWrite + 1) & RingMask;
    ++framesStored;
}

void Conn::TakeBatch(int connIndex)
{
    if (ringRead == ringWrite) {
        return;
    }
    const uint32_t start = ringRead;
    const int s = ring[ringRead];
    ringRead = (ringRead + 1) & RingMask;
    if (s == 0) {
        return;
    }
    uint8_t entry[256];
    const uint32_t first = static_cast<uint32_t>(s) < ConnRingSize - ringRead ? static_cast<uint32_t>(s)
                                                                             : ConnRingSize - ringRead;
    std::memcpy(entry, ring + ringRead, first);
    std::memcpy(entry + first, ring, static_cast<size_t>(s) - first);
    ringRead = (ringRead + static_cast<uint32_t>(s)) & RingMask;
    if (MprRecording()) {
        StashGamePackets(RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0, connIndex, s, entry);
    }
    uint64_t marked = 0;
    if (connIndex == OwnConnIndex && MarkedCount > 0 && MarkedBatches[MarkedFirst].at == start) {
        marked = MarkedBatches[MarkedFirst].packets;
        MarkedFirst = (MarkedFirst + 1) % MaxMarkedBatches;
        --MarkedCount;
    }
    DispatchBatch(connIndex, s, entry, marked);
}

int Conn::DropFrontEntries(int count)
{
    int dropped = 0;
    while (dropped < count && ringRead != ringWrite) {
        const uint32_t held = (ringWrite - ringRead) & RingMask;
        const uint32_t entry = 1u + ring[ringRead];
        // A damaged entry running past the stored bytes ends the ring.
        ringRead = entry <= held ? (ringRead + entry) & RingMask : ringWrite;
        ++dropped;
    }
    return dropped;
}

int Conn::InsertFrontBlanks(int count)
{
    const int room = RingFree();
    const int blanks = count < room ? (count > 0 ? count : 0) : room;
    for (int k = 0; k < blanks; ++k) {
        ringRead = (ringRead - 1) & RingMask;
        ring[ringRead] = 0;
    }
    return blanks;
}

void Conn::DispatchBatch(int connIndex, int n, const uint8_t *bytes, uint64_t recorded)
{
    int at = 0;
    for (int packet = 0; at < n; ++packet) {
        const int length = bytes[at];
        if (length == 0 || at + 1 + length > n) {
            return;  // a damaged entry: nothing more of it is applied
        }
        if (packet < 64 && (recorded >> packet & 1) != 0 && Recorder != nullptr &&
            (RecorderActive == nullptr || RecorderActive() != 0)) {
            Recorder(bytes + at + 1, length);
        }
        HandleGamePacket(connIndex, bytes + at + 1, length);
        at += 1 + length;
    }
}

// --- The outgoing batch ---

namespace {

// Whether the last packet given to QueueGamePacket went into the batch.
bool LastPacketQueued = false;

// Step 2 of a flush: the batch closed and sent, each guest's copy carrying
// the delay this program measured for it. Nothing goes out offline or
// while the session ends.
void SendGameBatch()
{
    const bool sending = OnlineFlag && ConnectedSocketCount.load(std::memory_order_acquire) > 0 &&
                         !SessionClosed && !SessionEnding;
    if (sending && IsHost && ConnFrameLinks.checkGuestsInSync != nullptr) {
        ConnFrameLinks.checkGuestsInSync();  // may queue a packet
    }
    GameBatchOut[0] = static_cast<uint8_t>(GameBatchOut[0] - 1);
    if (sending) {
        for (int i = 0; i < ConnectedSocketCount.load(std::memory_order_acquire) && i < SocketTableSize; ++i) {
            const SocketRecord &record = SocketTable[i];
            if (!record.sendEnabled) {
                continue;
            }
            const int c = record.connIndex;
            if (c < ConnCount && ConnTable[c].skip) {
                ConnLog("Won't send to leaving guest");
            } else if (record.closing) {
                ConnLog("Won't send to guest with fatal error");
            } else {
                const uint16_t echo = c < ConnCount ? ConnTable[c].delay : 0;
                GameBatchOut[4] = static_cast<uint8_t>(echo);
                GameBatchOut[5] = static_cast<uint8_t>(echo >> 8);
                SendRawToSocket(i, GameBatchOut, false);
            }
        }
    }
    GameBatchOut[0] = static_cast<uint8_t>(GameBatchOut[0] + 1);
}

}  // namespace

void QueueGamePacket(const uint8_t *packet, int n)
{
    LastPacketQueued = false;
    if (MultiplayerReplayPlaying || n <= 0 || n > GameBatchSize - GameBatchHeaderSize - 1) {
        return;
    }
    if (GameBatchOut[0] + n + 1 > GameBatchSize) {
        FlushGameBatch(0);
    }
    uint8_t *end = GameBatchOut + GameBatchOut[0];
    end[0] = static_cast<uint8_t>(n);
    std::memcpy(end + 1, packet, static_cast<size_t>(n));
    GameBatchOut[0] = static_cast<uint8_t>(GameBatchOut[0] + n + 1);
    ++PacketsInBatch;
    LastPacketQueued = true;
}

bool WouldOverflowOwnRing(int n)
{
    const int free = ConnTable[OwnConnIndex].RingFree();
    return free - (GameBatchOut[0] + n + 1) < 2048;
}

bool QueueGamePacketChecked(const uint8_t *packet, int n)
{
    if (MultiplayerReplayPlaying) {
        return false;
    }
    if (WouldOverflowOwnRing(n)) {
        // "3h_waitbuff"
        Warn(Tx(Text_3h_waitbuff));
        return false;
    }
    QueueGamePacket(packet, n);
    return true;
}

void SetReplayPacketRecorder(ReplayPacketRecorder recorder, int (*recording)())
{
    Recorder = recorder;
    RecorderActive = recording;
}

void QueueGamePacketRec(const uint8_t *packet, int n)
{
    QueueGamePacket(packet, n);
    if (!LastPacketQueued || Recorder == nullptr) {
        return;
    }
    // Marked whether or not a recording runs now: what is queued just
    // before a recording starts (a restart's pit plans) applies in its
    // first frame, and belongs to it.
    const int index = PacketsInBatch - 1;
    if (index < 64) {
        MarkedInBatch |= uint64_t{1} << index;
    } else if (RecorderActive == nullptr || RecorderActive() != 0) {
        Recorder(packet, n);  // past what a batch can mark: as queued
    }
}

void FlushGameBatch(int forceChecks)
{
    // 1. The frame stamp.
    GameBatchOut[1] = 0;
    GameBatchOut[2] = static_cast<uint8_t>(ClockFrame);
    GameBatchOut[3] = static_cast<uint8_t>(ClockFrame >> 8);
    LastFlushedFrame = ClockFrame;
    // 2. Online: to the host, or to every guest.
    SendGameBatch();
    // 3. Into the own ring (an empty batch stores a blank).
    Conn &own = ConnTable[OwnConnIndex];
    const uint32_t at = own.ringWrite;
    own.StoreBatch(GameBatchOut + GameBatchHeaderSize, GameBatchOut[0] - GameBatchHeaderSize, OwnConnIndex);
    // A batch dropped (its frame already run) never applies: nothing of it
    // is recorded either.
    if (MarkedInBatch != 0 && own.ringWrite != at) {
        if (MarkedCount == MaxMarkedBatches) {
            MarkedFirst = (MarkedFirst + 1) % MaxMarkedBatches;
            --MarkedCount;
        }
        MarkedBatches[(MarkedFirst + MarkedCount) % MaxMarkedBatches] = MarkedBatch{at, MarkedInBatch};
        ++MarkedCount;
    }
    // 4. Blanks up to the frame delay.
    ++OwnFrameMark;
    while (static_cast<int32_t>(OwnFrameMark - (ClockFrame + static_cast<uint32_t>(FrameDelay))) < 0) {
        own.StoreBlank(OwnConnIndex);
        ++OwnFrameMark;
    }
    // 5.
    EmptyBatch();
    // 6.
    if (OnlineFlag && !MultiplayerReplayPlaying) {
        if (IsHost && ConnFrameLinks.runJoinerChecks != nullptr) {
            ConnFrameLinks.runJoinerChecks(forceChecks);
        }
        if (ConnFrameLinks.pollSkinDownloads != nullptr) {
            ConnFrameLinks.pollSkinDownloads();
        }
    }
}

uint16_t NewConnectionStartFrame()
{
    const Conn &own = ConnTable[OwnConnIndex];
    if (static_cast<int32_t>(own.framesStored - (SessionFrameCount + 2)) < 0) {
        FlushGameBatch(1);
    }
    return static_cast<uint16_t>(own.framesStored - static_cast<uint32_t>(FrameDelay));
}

void SendReliableToHost(const uint8_t *packet, int n)
{
    if (IsHost) {
        HandleReliablePacket(packet, 0, n);
    } else {
        SendReliable(0, packet, n);
    }
}

// --- Look-ups ---

int FindConnIndexByUcid(int ucid)
{
    for (int i = 1; i < ConnCount; ++i) {
        if (ConnTable[i].ucid == ucid) {
            return i;
        }
    }
    return 0;
}

Conn *FindConnByUcid(int ucid)
{
    const int index = FindConnIndexByUcid(ucid);
    return index > 0 ? &ConnTable[index] : nullptr;
}

int FindAnyConnByUcid(int ucid)
{
    for (int i = 0; i < ConnCount; ++i) {
        if (ConnTable[i].ucid == ucid) {
            return i;
        }
    }
    return -1;
}

// --- Ids ---

void PushRecentId(uint8_t id)
{
    std::memmove(RecentIds + 1, RecentIds, RecentIdCount - 1);
    RecentIds[0] = id;
}

uint8_t NextFreePlayerId()
{
    bool used[256] = {};
    used[0] = true;
    if (RaceObjectPtr != nullptr) {
        for (int i = 0; i < RaceObjectPtr->slotCount; ++i) {
            used[RaceObjectPtr->slots[i].info.playerId] = true;
        }
    }
    for (int i = 0; i < ConnCount; ++i) {
        used[ConnTable[i].ucid] = true;
    }
    for (uint8_t id : RecentIds) {
        used[id] = true;
    }
    for (int id = 1; id < 256; ++id) {
        if (!used[id]) {
            PushRecentId(static_cast<uint8_t>(id));
            return static_cast<uint8_t>(id);
        }
    }
    return 0;
}

// --- The session ---

void RemoveConn(int i)
{
    SetSyncDeadline();
    if (i < 0 || i >= ConnCount) {
        return;
    }
    if (IsHost) {
        NextSyncRequestFrame = SessionFrameCount + SyncCheckPause;
        // A vote against the leaver ends with it.
        if (IsVoteRunning() && CurrentVote.target == ConnTable[i].ucid) {
            EndVoteTimer();
        }
        PushRecentId(ConnTable[i].ucid);
    }
    // The socket serving it, known by its generation: cancelling a join
    // below takes a record away.
    const int served = FindSocketByConnId(i);
    const uint32_t servedGeneration = served >= 0 ? SocketTable[served].generation : 0;
    const uint32_t masterUserId = ConnTable[i].masterUserId;
    const uint8_t leftId = ConnTable[i].ucid;
    const uint8_t leftReason = ConnTable[i].announcedReason;
    // Its race players leave, their cars with them.
    if (RaceObjectPtr != nullptr) {
        RaceObject &race = *RaceObjectPtr;
        for (int s = race.slotCount - 1; s >= 0; --s) {
            if (race.slots[s].info.connection == i) {
                RemovePlayerSlot(race, s);
            }
        }
    }
    const int last = ConnCount - 1;
    if (i != last) {
        ConnTable[i] = ConnTable[last];
        if (OwnConnIndex == last) {
            OwnConnIndex = i;
        }
        SwapConnNumbers(last, i);
    }
    // A guest being admitted was told the old table: it starts again.
    if (JoinerState == 2 || JoinerState == 3) {
        PrintMessage("Forced to disconnect new guest", &MessageColours[ColourLightGrey]);
        CancelJoin();
    } else if (JoinerState == JS_PROTECTED || JoinerState == JS_ERROR) {
        const char *text = JoinerState == JS_PROTECTED ? "RemoveConn while JS_PROTECTED" : "RemoveConn while JS_ERROR";
        LogLine(text);
        PrintNetDebug(text, &MessageColours[ColourLightGrey]);
    }
    JoinInProgress = 0;
    WorldStatePending = 0;
    --ConnCount;
    MarkConsoleListChanged();
    BuildNameOrder();
    if (RaceLinks.inSimConnectionLeft != nullptr) {
        RaceLinks.inSimConnectionLeft(leftId, leftReason, ConnCount);
    }
    ReportLeaveToMaster(masterUserId);
    std::memset(static_cast<void *>(&ConnTable[last]), 0, sizeof(Conn));
    if (OnlineFlag) {
        WriteStatusFile();
    }
    if (served >= 0) {
        const int count = ConnectedSocketCount.load(std::memory_order_acquire);
        for (int k = 0; k < count && k < SocketTableSize; ++k) {
            if (SocketTable[k].generation == servedGeneration) {
                RemoveConnectedSocket(k);
                break;
            }
        }
    }
    // A guest still joining stands for the connection it is to become, the
    // one after the table's last: its frames are a joiner's, and its
    // MP_NEW_USER makes the connection at that index, served by its socket.
    const int joiner = JoinerSocket();
    if (joiner >= 0) {
        SocketTable[joiner].connIndex = static_cast<uint8_t>(ConnCount);
    }
}

void ResetSession(int count, int own)
{
    ClearVote();
    InitTime = GameClock;
    std::memset(static_cast<void *>(ConnTable), 0, sizeof(ConnTable));
    MarkedFirst = 0;
    MarkedCount = 0;
    ConnCount = count;
    OwnConnIndex = own;
    LastFlushedFrame = 0;
    ClockFrame = 0;
    OwnFrameMark = 0;
    SessionFrameCount = 0;
    RaceFrameBase = 0;
    RunLag = 0;
    FrameDelay = 0;
    SyncDeadline = 0;
    LastSyncCheckFrame = 0;
    NextSyncRequestFrame = 0;
    HostLinkEndReason = 0;
    ForgetLinkEndText();
    ResetClockSync();
    SessionEnding = 0;
    SessionClosed = 0;
    std::memset(RecentIds, 0, 48);
    TrackLoadingState = 0;
    TrackChangingFlag = 0;
    GuestConnectingFlag = 0;
    JoinInProgress = 0;
    WorldStatePending = 0;
    GameState = 1;
    ResetLagMonitor();
    EmptyBatch();
    ConnTable[0].admin = 1;
    MarkConsoleListChanged();
}

void ResetSessionAsHost()
{
    ResetSession(1, 0);
    std::memcpy(ConnTable[0].name, PlayerName.name, sizeof(PlayerName.name));
    // A dedicated host drives no car: without a player name of its own
    // ("unnamed" stands in for none) its connection goes by the host's
    // name, as its guests, its chat lines and its console know it.
    const bool unnamed = PlayerName.name[0] == 0 || std::strcmp(PlayerName.name, UnnamedPlayer) == 0;
    if (DedicatedMode != DedicatedNone && unnamed && GameName[0] != 0) {
        std::memset(ConnTable[0].name, 0, sizeof(ConnTable[0].name));
        CopyString(ConnTable[0].name, GameName, static_cast<int>(sizeof(PlayerName.name)));
    }
}

bool AllConnsCaughtUp()
{
    for (int i = 0; i < ConnCount; ++i) {
        const Conn &conn = ConnTable[i];
        if (!conn.skip && static_cast<int32_t>(conn.framesStored - SessionFrameCount) <= 0) {
            return false;
        }
    }
    return true;
}

void RunDelayedRaceStep()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->resultsDueFrame == 0) {
        return;
    }
    const int32_t past = static_cast<int32_t>(SessionFrameCount - race->resultsDueFrame);
    if (past > FrameDelay) {
        race->ProcessResults();
    }
}

void RunSessionFrame()
{
    // 1. The multiplayer replay's writer follows 100 frames behind.
    if (MprRecording() && RaceObjectPtr != nullptr) {
        MprFlushLagged(RaceObjectPtr->tick);
    }
    // 2. Every connection's entry of this frame.
    for (int i = 0; i < ConnCount; ++i) {
        Conn &conn = ConnTable[i];
        if (static_cast<int32_t>(conn.framesStored - SessionFrameCount) > 0) {
            conn.TakeBatch(i);
        }
    }
    // The game packets a single-player replay recorded for this frame.
    uint8_t packet[256];
    for (int n = SprTakeDuePacket(packet); n > 0; n = SprTakeDuePacket(packet)) {
        HandleGamePacket(OwnConnIndex, packet, n);
    }
    // 3.
    ++SessionFrameCount;
    // 4. Leavers.
    for (int i = 0; i < ConnCount;) {
        if (i != OwnConnIndex && ConnTable[i].toRemove) {
            RemoveConn(i);
        } else {
            ++i;
        }
    }
    // 5. Players of connections that no longer exist.
    if (RaceObjectPtr != nullptr) {
        RaceObject &race = *RaceObjectPtr;
        for (int s = 0; s < race.slotCount;) {
            if (race.slots[s].info.connection >= ConnCount) {
                char text[96];
                // "3a_rmvxbadc"
                std::snprintf(text, sizeof(text), Tx(Text_3a_rmvxbadc), race.slots[s].info.name);
                PrintMessage(text, &MessageColours[ColourLightGrey]);
                RemovePlayerSlot(race, s);
            } else {
                ++s;
            }
        }
    }
    // 6.
    RunDelayedRaceStep();
    // 7. The fastest-lap notice.
    RunFastestLapNotice();
}
