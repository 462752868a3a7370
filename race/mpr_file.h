#pragma once

#include <cstdint>

struct MenuPage;
struct ReplaySummary;

// Multiplayer replays: an online session recorded as the programs of the
// session saw it (the join state, then every game batch taken from every
// connection, selected reliable packets and the position records) and
// played back through the same packet handlers. The file layout is in
// docs/replays.md.

constexpr const char *MprFileId = "KZVMPR";
constexpr int MprFileVersion = 5;
constexpr int MprFormat = 14;
constexpr long MprHeaderEnd = 3920;
constexpr long MprPlayerListOffset = 72;
constexpr long MprSkinNamesOffset = 2640;

// Frame record types.
constexpr uint8_t MprBatch = 252;
constexpr uint8_t MprReliable = 253;
constexpr uint8_t MprPosition = 254;
constexpr uint8_t MprEnd = 255;

// The join-state record that ends the join state.
constexpr uint8_t MprSessionRecord = 19;
constexpr int MprSessionRecordSize = 72;
// The session record's handicaps block (bytes 16..71).
constexpr int MprSessionHandicapsAt = 16;
// The session record's settings into the race object and the session (start
// delay, qualifying minutes, race length, wind, race kind, position rate,
// and the handicaps when the record holds them); the replay's reader and a
// joining guest take them alike. Nothing without a race object.
void ApplySessionRecordSettings(const uint8_t *record, int length);
constexpr uint8_t MprConnRecord = 7;
constexpr int MprConnRecordSize = 60;
// A car's damage: {58, player id, 0, 0, 16 four-byte damage records}.
constexpr uint8_t MprDamageRecord = 58;
constexpr int MprDamageRecordSize = 68;
// A race result: {49, 1 on the last result, 0, 0, the 84-byte result row}.
constexpr uint8_t MprResultRecord = 49;
constexpr int MprResultRecordSize = 88;
// Race states of eight slots: {59, first slot, 0, 0, 8 x 16 bytes}.
constexpr uint8_t MprResyncRecord = 59;
constexpr int MprResyncRecordSize = 132;
constexpr int MprResyncSlots = 8;
// Layout objects, 16 to a block: {46, count, last-block flag, 0, 16 x 8}.
constexpr uint8_t MprLayoutRecord = 46;
constexpr int MprLayoutRecordSize = 132;
constexpr int MprLayoutPerBlock = 16;

// The stashes and the lag of the writer (frames).
constexpr int GamePStashSize = 96;
constexpr int PosStashSize = 1024;
constexpr int PosStashLow = 64;
constexpr uint32_t MprWriteLag = 100;
constexpr int MaxMprConnections = 48;

// What the replay code asks of the network layer above race/. Registered at
// start-up; an empty entry does nothing (or answers 0).
struct MprLinkServices {
    // Playback: a game batch of a connection, a reliable packet, a position
    // record (frame, sender), and the end of a frame's records (leavers
    // removed, the race's delayed step).
    void (*dispatchBatch)(int connection, int length, const uint8_t *bytes);
    void (*handleReliable)(const uint8_t *packet, int connection, int length);
    void (*applyPosPacket)(const uint8_t *packet, int frame, int connection);
    void (*endOfFrame)();
    // The join state: a record read back (0 taken, non-zero corrupted), the
    // number of connections, a connection's id, admin byte, name and user
    // name, and the session reset offline.
    int (*joinRecord)(const uint8_t *record, int length);
    int (*connectionCount)();
    void (*connectionRecord)(int connection, uint8_t record[MprConnRecordSize]);
    void (*resetOffline)();
    // The smallest id free over players and connections.
    uint8_t (*nextFreeId)();
    // Bytes 10..19 of the header: the host's first setting byte, the player
    // limit, the allowed cars and the rule flags.
    void (*hostSettings)(uint8_t out[10]);
    // The session's skin names for the end of the file (64 of 20 bytes).
    void (*skinNames)(uint8_t out[1280]);
    // The join state to a joiner's connected socket: a record framed, or
    // with reliable set as a reliable packet.
    void (*sendToSocket)(int socket, const uint8_t *bytes, int n, int reliable);
    // The admin byte of the guest at a connected socket.
    int (*socketAdmin)(int socket);
};
extern MprLinkServices MprLinks;

// --- Recording ---

// The path of a replay name under the folder the command line chose
// ("data\mpr\%s.mpr" or "data\<mprdir>\%s.mpr").
void MprPath(char *out, int size, const char *name);
int MprRecording();
// Starts a recording into "temp_mpr" (kind: the header's recording kind).
void StartMprRecording(int kind);
// Ends the recording (everything stashed written, the end record, the
// results and skin names), or ends a playback: 1 when a recording ended.
int StopMprRecording();
// A join-state record (u8 length and the bytes) while recording.
void MprWriteRaw(const uint8_t *bytes, int length);

// --- The join state ---
// Sent block by block to a joining guest (destination: its connected
// socket), or whole at the head of a recording (destination none: every
// record through MprWriteRaw).
constexpr int JoinDestinationNone = -1;
// The join send step: what the next block holds.
constexpr int JoinStepLayout = 0;   // 16 layout objects
constexpr int JoinStepPlayers = 1;  // one player slot's records
constexpr int JoinStepResults = 2;  // every result
constexpr int JoinStepFinal = 3;    // connections, race states, session record
constexpr int JoinStepDone = 4;
int JoinSendStep();
// Step and index back to the start (a new joiner was admitted).
void ResetJoinSendStep();
// Skips the steps that have nothing to send.
void SetJoinSendStep();
// One block of the current step, then the step moves on.
void SendJoinStateStep(int destination);
// The players' race-state records, eight slots to a record (none without
// players): to the socket framed, or as reliable packets with reliable
// set; to the recording with destination none.
void SendResyncRecords(int destination, int reliable);
// The whole join state written to the recording; a joiner's transfer under
// way keeps its step.
void SendAllJoinState();
// The stashes. Frames are race ticks; written frames are 16-bit.
void StashGamePackets(uint32_t frame, int connection, int length, const uint8_t *bytes);
void StashReliablePacket(uint32_t frame, int connection, int length, const uint8_t *bytes);
void StashPosPacket(uint32_t frame, uint8_t sender, const uint8_t packet[68]);
// Writes the next frame's records.
void MprFlushFrame();
// Pushes everything written so far out to the recording's file, so that a
// copy taken while the recording goes on ("save_mpr") holds it all rather
// than what the file's buffer happened to have passed on. 1 on success, 0
// when nothing is being recorded or the flush failed.
int MprFlushWritten();
// The writer's lag: frames written up to framesDone - MprWriteLag.
void MprFlushLagged(uint32_t framesDone);
// Entries in the stashes (for tests and the debug line).
int GamePStashCount();
int PosStashCount();
uint32_t MprLastWrittenFrame();

// --- Saving ---

// The automatic name of the recorded race.
void NameSavedMpr(char *out, int size);
// The temporary recording kept under a name (then "_2", "_3" ... unless
// overwrite): 1 when saved.
int RenameReplayFile(const char *name, int overwrite);
extern char LastSavedMprName[64];

// --- Playback ---

extern char MprPlaybackName[64];
// Opens the named replay and takes its race settings and track: 1 when open.
int OpenMprForPlayback(MenuPage *page, const char *name);
// The join records up to the session record: 1 when the session stands.
int ReadMprJoinRecords(MenuPage *page);
// The replay's length (frames) measured; the reading position kept.
int32_t MprReadFirstRecord();
// The records of the tick (applied when apply is set): 1 at the end.
int MprPlayUntilTick(uint32_t tick, int apply);
int MprPlaybackOpen();
// The playback ends: the file closed, the playback flag cleared, offline.
void CloseMprPlayback();
uint32_t MprStartTick();
// Called as the playback starts: the session's frame 0 moves on by the time
// the clock ran past the session frame since the join records were read (the
// skins window waiting for an answer or a download), so that the replay
// starts at its first tick instead of running through that time at once.
void MprClockFromStart();
// The replay's own clock texts (local and universal time of the recording
// at the tick played) in the clock font: 0 when no replay plays.
int MprReplayClock(char out[2][8]);
const char *ReadMprSummary(const char *name, ReplaySummary *summary);

// Registers the recorder and player into the session's and race's entries.
void InstallMprReplays();
