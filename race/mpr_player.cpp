// Playing a multiplayer replay back through the packet handlers, and the
// summary of a replay file.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/car_handicaps.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/position_packets.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "race/session_skins.h"
#include "race/spr_file.h"
#include "world/light_scheme.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

// Reads a recorded session from disk and feeds it to the handlers registered in MprLinks.
// OpenMprForPlayback checks the header, brings up the track and creates the race object;
// ReadMprJoinRecords then replays the join state and takes the start tick; from there
// MprPlayUntilTick hands out the frame records tick by tick. These calls need that order, because
// they share the one Play object and its stream position. ReadMprSummary works on a stream of its
// own and leaves a running playback alone.
char MprPlaybackName[64] = {};

namespace {

struct Player {
    DataStream stream;
    int open = 0;
    char path[96] = {};
    char trackName[32] = {};
    uint8_t config[3] = {};
    // An index here is the file offset less 8: settings[0] is the format, and the rule flags at
    // offsets 16..19 are settings[8..11].
    uint8_t settings[12] = {};   // offsets 8..19
    uint8_t raceLength = 0;
    uint8_t countdown = 0;
    uint8_t qualifyMinutes = 0;
    uint8_t wind = 0;
    uint32_t startTick = 0;
    uint32_t timeStamp = 0;      // seconds since 1970 at the recording's start
    // Stream position of the first frame header, kept so that measuring the length can return to
    // it.
    long firstRecord = 0;
    // The three pending fields hold the header of the next record, read ahead so that its frame
    // can be compared with the tick; meanwhile the stream stands at that record's body.
    uint16_t pendingFrame = 0;
    uint8_t pendingType = 0;
    uint8_t pendingConn = 0;
};
Player *Play = new Player();

void Warn(const char *text)
{
    RacePrint(text, RaceMessageWarning);
}

// Call it only when the stream stands at the start of a record, that is after the whole body of
// the one before.
void ReadFrameHeader()
{
    Play->pendingFrame = static_cast<uint16_t>(Play->stream.ReadU16());
    Play->pendingType = static_cast<uint8_t>(Play->stream.ReadU8());
    Play->pendingConn = static_cast<uint8_t>(Play->stream.ReadU8());
}

// Without a registered entry the count is 0, so every batch record is then refused as corrupted.
int ConnectionCount()
{
    return MprLinks.connectionCount != nullptr ? MprLinks.connectionCount() : 0;
}

// A damaged frame record: the playback ends rather than reading on.
int Corrupted()
{
    Warn("Corrupted file");
    // An end record at frame 0 is put in place of the next one: later calls skip the record loop
    // and report the end at once, whatever their tick.
    Play->pendingType = MprEnd;
    Play->pendingConn = 0;
    Play->pendingFrame = 0;
    return 1;
}

}  // namespace

int MprPlaybackOpen()
{
    return Play->open;
}

uint32_t MprStartTick()
{
    return Play->startTick;
}

void MprClockFromStart()
{
    // The clock only moves on; frame 0 follows it, as a paused replay's does.
    const uint32_t due = InitTime + SessionFrameCount * 10u;
    // Example: InitTime 1000 and session frame 50 make 1500 due; with the clock at 1800, InitTime
    // becomes 1300, and frame 50 is due exactly now. The signed difference leaves InitTime alone
    // when the clock is behind.
    if (static_cast<int32_t>(GameClock - due) > 0) {
        InitTime += GameClock - due;
    }
}

void CloseMprPlayback()
{
    if (Play->open) {
        Play->stream.Close();
        Play->open = 0;
    }
    // The flag is tested apart from the file: a replay that was opened but whose join records were
    // never read is just closed, without touching OnlineFlag or the handicaps.
    if (MultiplayerReplayPlaying) {
        MultiplayerReplayPlaying = 0;
        OnlineFlag = 0;
        // The recorded handicaps end with the replay.
        ClearRaceHandicaps();
    }
}

// Gives 1 with the stream at the first join record, the world present and a race object carrying
// the replay's track. Each refusal after the file was opened closes it again. While a track is
// loading the call returns before it touches a replay that is already open.
int OpenMprForPlayback(MenuPage *page, const char *name)
{
    // 1.
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        RaceShowDialog(page, "Still loading track", "");
        return 0;
    }
    if (Play->open) {
        Play->stream.Close();
        Play->open = 0;
    }
    if (name == nullptr || name[0] == 0) {
        return 0;
    }
    // Reopening passes MprPlaybackName itself, and the buffer must not be copied onto itself.
    if (name != MprPlaybackName) {
        CopyString(MprPlaybackName, name, sizeof(MprPlaybackName));
    }
    MprPath(Play->path, sizeof(Play->path), MprPlaybackName);
    int version = 0;
    if (Play->stream.OpenRead(page, Play->path, MprFileId, &version, MprFileVersion, 1) != nullptr) {
        return 0;
    }
    Play->open = 1;
    Play->stream.SeekTo(8);
    Play->stream.ReadBytes(Play->settings, 12);
    const int format = Play->settings[0];
    if (format > MprFormat) {
        Play->stream.Close();
        Play->open = 0;
        RaceShowDialog(page, "Replay was made with a later version", Play->path);
        return 0;
    }
    // Older files are not converted: the format and the file version must both have reached the
    // current number.
    if (format < MprFormat || version < MprFileVersion) {
        Play->stream.Close();
        Play->open = 0;
        RaceShowDialog(page, "Obsolete replay", Play->path);
        return 0;
    }
    // The header block: offsets 20..3919.
    Play->raceLength = static_cast<uint8_t>(Play->stream.ReadU8());
    Play->stream.ReadU8();  // skill level
    Play->wind = static_cast<uint8_t>(std::min(Play->stream.ReadU8(), 2));
    Play->stream.ReadU8();  // players at the start
    uint8_t text[16];
    Play->stream.ReadBytes(text, sizeof(text));
    // The 16 bytes are the version text (8), the track code (4) and the start time, low byte
    // first: 1, 2, 0, 0 gives 513. The top byte is cast before its shift so that it cannot run
    // into the sign bit.
    Play->timeStamp = static_cast<uint32_t>(text[12] | text[13] << 8 | text[14] << 16) |
                      static_cast<uint32_t>(text[15]) << 24;
    Play->stream.ReadBytes(Play->trackName, 32);
    // A name that fills all 32 bytes has no terminator in the file.
    Play->trackName[31] = 0;
    Play->stream.ReadBytes(Play->config, 3);
    // The replay's skins become the session's, for the skin look-up.
    char skins[SessionSkinLimit][SkinNameLength] = {};
    Play->stream.SeekTo(MprSkinNamesOffset);
    Play->stream.ReadBytes(skins, sizeof(skins));
    SetSessionSkinsFromFile(skins, SessionSkinLimit);
    Play->stream.SeekTo(MprHeaderEnd);
    // Only without a session is the track brought up here; otherwise the current world is taken as
    // it stands.
    if (GameSessionPtr == nullptr) {
        World *world = CurrentWorld;
        if (world == nullptr || std::strncmp(world->trackName, Play->trackName, sizeof(Play->trackName)) != 0) {
            // LoadRaceTrack takes no arguments, so the globals that name the track and its
            // configuration are set first.
            CopyString(MapName, Play->trackName, sizeof(MapName));
            TrackConfig = Play->config[0];
            TrackFlip = Play->config[1];
            TrackLighting = Play->config[2];
            LoadRaceTrack();
        } else {
            // The right track is already loaded, so choosing its configuration and lighting spares
            // a full load.
            SelectConfig(world, Play->config[0], Play->config[1]);
            SelectLightScheme(world, Play->config[2]);
        }
    }
    if (CurrentWorld == nullptr) {
        Play->stream.Close();
        Play->open = 0;
        RaceShowDialog(page, "Could not open file :", Play->trackName);
        return 0;
    }
    RaceObject *race = CreateRaceObject();
    CopyString(race->trackName, Play->trackName, sizeof(race->trackName));
    race->config = Play->config[0];
    race->reversed = Play->config[1];
    race->lightScheme = Play->config[2];
    // The session settings start from zero here; the session record among the join records
    // supplies them through ApplySessionRecordSettings.
    race->countdownSeconds = 0;
    race->qualifyMinutes = 0;
    race->raceLength = 0;
    race->wind = 0;
    return 1;
}

void ApplySessionRecordSettings(const uint8_t *record, int length)
{
    RaceObject *race = RaceObjectPtr;
    // Bytes 2..7 are read without further checks, hence the minimum of 8.
    if (race == nullptr || length < 8) {
        return;
    }
    race->countdownSeconds = record[2];
    race->qualifyMinutes = record[3];
    race->raceLength = record[4];
    // Values out of range are treated differently: a wind of 7 becomes 2, whereas a race kind of 7
    // becomes 0.
    race->wind = static_cast<uint8_t>(std::min<int>(record[5], 2));
    RaceKind = record[6] <= 2 ? record[6] : 0;
    PositionPacketRate = ClampPositionRate(record[7]);
    // A shorter record carries no handicaps block, and RaceHandicaps then keeps its contents.
    if (length >= MprSessionRecordSize) {
        std::memcpy(&RaceHandicaps, record + MprSessionHandicapsAt, HandicapBlockSize);
    }
}

// Hands each length-prefixed record to joinRecord until the session record has gone through, then
// sets the clock and reads the first frame header. On a failure inside the loop the playback is
// closed, which also takes back the flags set here.
int ReadMprJoinRecords(MenuPage *page)
{
    if (!Play->open || RaceObjectPtr == nullptr) {
        return 0;
    }
    if (MprLinks.resetOffline != nullptr) {
        MprLinks.resetOffline();
    }
    // Set before the first record is handed on, so that CloseMprPlayback sees it on the failure
    // paths and puts the session offline.
    MultiplayerReplayPlaying = 1;
    // The recorded host's rule flags (offsets 16..19): the replayed batches'
    // packets meet the sender rules as they did when recorded.
    HostRuleFlags = static_cast<uint32_t>(Play->settings[8] | Play->settings[9] << 8 | Play->settings[10] << 16) |
                    static_cast<uint32_t>(Play->settings[11]) << 24;
    DataStream &stream = Play->stream;
    for (;;) {
        const int length = stream.ReadU8();
        uint8_t record[256] = {};
        // The recorder writes no record shorter than 4 bytes; at the other end, a one-byte length
        // cannot exceed 255 and so fits the buffer.
        if (length < 4) {
            CloseMprPlayback();
            RaceShowDialog(page, "Corrupted file", Play->path);
            return 0;
        }
        stream.ReadBytes(record, length);
        if (MprLinks.joinRecord != nullptr && MprLinks.joinRecord(record, length) != 0) {
            CloseMprPlayback();
            RaceShowDialog(page, "Corrupted file", Play->path);
            return 0;
        }
        if (record[0] != MprSessionRecord) {
            continue;
        }
        // The session stands: online, from the recorded start tick.
        RaceObject *race = RaceObjectPtr;
        // The pointer is fetched again because the record handlers have run since the check at the
        // top.
        if (race == nullptr) {
            CloseMprPlayback();
            return 0;
        }
        OnlineFlag = 1;
        ApplySessionRecordSettings(record, length);
        StartCountdown = race->countdownSeconds;
        // The start tick has no length byte: the recorder writes it directly behind the session
        // record.
        Play->startTick = stream.ReadU32();
        race->tick = Play->startTick;
        SessionFrameCount = Play->startTick;
        const uint32_t clock = Play->startTick * 10u;
        // A frame lasts 10 clock units, so start tick 500 needs a clock of at least InitTime +
        // 5000. The clock is only moved forward; one already past that point is dealt with by
        // MprClockFromStart.
        if (GameClock < InitTime + clock) {
            GameClock = InitTime + clock;
        }
        // Must be taken before the header is read, as the measuring run reads that header again.
        Play->firstRecord = stream.Tell();
        ReadFrameHeader();
        return 1;
    }
}

// Walks the whole file with apply off, jumping from one recorded frame to the next, and returns
// the ticks between the start and the end. A file that breaks off or holds a bad record is
// measured up to that point.
int32_t MprReadFirstRecord()
{
    if (!Play->open) {
        return 0;
    }
    uint32_t tick = Play->startTick;
    for (int guard = 0; MprPlayUntilTick(tick, 0) == 0 && guard < (1 << 26); ++guard) {
        // The file holds 16-bit frames, so the step is a 16-bit difference: from tick 65530 to
        // frame 4 it is 10, giving tick 65540. The 1 keeps the walk moving should the two be
        // equal.
        const uint16_t ahead = static_cast<uint16_t>(Play->pendingFrame - static_cast<uint16_t>(tick));
        tick += ahead == 0 ? 1u : ahead;
    }
    const int32_t length = static_cast<int32_t>(tick - Play->startTick);
    // Position and pending header are restored together; otherwise playback would start with the
    // end record still pending.
    Play->stream.SeekTo(Play->firstRecord);
    ReadFrameHeader();
    return length;
}

// Takes the records whose frame equals the low 16 bits of the tick. A caller may pass over a tick
// only if it has no records, since a record left behind would block those after it.
int MprPlayUntilTick(uint32_t tick, int apply)
{
    if (!Play->open) {
        return 1;
    }
    const uint16_t now = static_cast<uint16_t>(tick);
    DataStream &stream = Play->stream;
    while (Play->pendingType != MprEnd && Play->pendingFrame == now) {
        const int type = Play->pendingType;
        const int connection = Play->pendingConn;
        if (type == MprBatch || type == MprReliable) {
            const int length = stream.ReadU16();
            // A batch may be a single byte, a reliable packet has at least 4; 256 is the size of
            // the buffer below.
            const int low = type == MprBatch ? 1 : 4;
            if (length < low || length > 256) {
                return Corrupted();
            }
            if (type == MprBatch && connection >= ConnectionCount()) {
                return Corrupted();
            }
            uint8_t data[256];
            stream.ReadBytes(data, length);
            if (apply && type == MprBatch && MprLinks.dispatchBatch != nullptr) {
                MprLinks.dispatchBatch(connection, length, data);
            } else if (apply && type == MprReliable && MprLinks.handleReliable != nullptr) {
                MprLinks.handleReliable(data, connection, length);
            }
        } else if (type == MprPosition) {
            // A position record has no length field; its body is 68 bytes.
            uint8_t packet[68];
            stream.ReadBytes(packet, sizeof(packet));
            if (apply && MprLinks.applyPosPacket != nullptr) {
                // The handler gets the full tick, as the frame in the file has lost its upper
                // bits.
                MprLinks.applyPosPacket(packet, static_cast<int>(tick), 0);
            }
        } else if (apply) {
            Warn("Unknown MPR packet type");
            return Corrupted();
        } else {
            // While measuring, an unknown type ends the count without a warning; the caller then
            // moves the stream back anyway.
            return 1;
        }
        ReadFrameHeader();
    }
    // Runs for a tick without any records too, so the handlers' work per frame goes on through
    // gaps in the file.
    if (apply && MprLinks.endOfFrame != nullptr) {
        MprLinks.endOfFrame();
    }
    if (Play->pendingType == MprEnd) {
        // The recorder writes its end record with connection 0, so 255 here means that the data
        // stopped without one.
        if (Play->pendingConn == 255) {
            Warn("Unexpected end of file");
            return 1;
        }
        // The end record waits for its own frame: until that tick the replay goes on with empty
        // frames.
        return Play->pendingFrame == 0 || Play->pendingFrame == now ? 1 : 0;
    }
    return 0;
}

const char *ReadMprSummary(const char *name, ReplaySummary *summary)
{
    *summary = ReplaySummary{};
    char path[96];
    MprPath(path, sizeof(path), name != nullptr ? name : "");
    DataStream stream;
    int version = 0;
    const char *error = stream.OpenCheckHeader(path, MprFileId, &version, MprFileVersion);
    if (error != nullptr) {
        // Status 7 stands for a version that does not fit, 6 for any other failure to open the
        // file.
        summary->status = version > MprFileVersion ? 7 : 6;
        return version > MprFileVersion ? "Replay was made with a later version" : error;
    }
    uint8_t settings[12];
    stream.ReadBytes(settings, sizeof(settings));
    const char *refusal = nullptr;
    if (settings[0] > MprFormat) {
        refusal = "Replay was made with a later version";
    } else if (settings[0] < MprFormat || version < MprFileVersion) {
        refusal = "Obsolete replay";
    }
    if (refusal != nullptr) {
        stream.Close();
        summary->status = 7;
        return refusal;
    }
    summary->raceLength = static_cast<uint8_t>(stream.ReadU8());
    stream.ReadU8();
    summary->raceSetting = static_cast<uint8_t>(stream.ReadU8());
    summary->playerCount = static_cast<uint8_t>(stream.ReadU8());
    stream.ReadBytes(summary->text, sizeof(summary->text));
    stream.ReadBytes(summary->trackName, 32);
    summary->trackName[31] = 0;
    uint8_t config[3];
    stream.ReadBytes(config, 3);
    // The order changes: the file holds configuration, direction and lighting, the summary
    // lighting first. Bytes 3, 1, 2 become 2, 3, 1.
    summary->config[0] = config[2];
    summary->config[1] = config[0];
    summary->config[2] = config[1];
    // The row count and the length are still zero in a recording that was never ended, as
    // StopMprRecording fills them in.
    summary->resultRows = static_cast<uint8_t>(stream.ReadU8());
    summary->length = stream.ReadU32();
    stream.Close();
    return nullptr;
}

int MprReplayClock(char out[2][8])
{
    if (!Play->open || RaceObjectPtr == nullptr) {
        return 0;
    }
    // The recording's own time: its start plus the race ticks played since.
    const uint32_t played = (RaceObjectPtr->tick - Play->startTick) / 100u;
    const std::time_t at = static_cast<std::time_t>(Play->timeStamp) + static_cast<std::time_t>(played);
    std::tm local{};
    std::tm utc{};
    if (localtime_r(&at, &local) == nullptr || gmtime_r(&at, &utc) == nullptr) {
        return 0;
    }
    if (EditorOptions & 0x80) {
        // Hour 0 and hour 12 both show as 12, hour 13 as 1. The option affects the local time
        // only; the universal time below stays in 24 hours.
        const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        std::snprintf(out[0], 8, "%d:%.2d", hour, local.tm_min);
    } else {
        std::snprintf(out[0], 8, "%.2d:%.2d", local.tm_hour, local.tm_min);
    }
    std::snprintf(out[1], 8, "%.2d:%.2d", utc.tm_hour, utc.tm_min);
    // Into the clock font.
    for (int k = 0; k < 2; ++k) {
        // Each character moves up by 112, so '0' (48) becomes 160; the terminator is left as it
        // is.
        for (char *p = out[k]; *p != 0; ++p) {
            *p = static_cast<char>(static_cast<unsigned char>(*p) + 112);
        }
    }
    return 1;
}
