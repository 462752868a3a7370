// Playing a single-player replay back, and the summary of a replay file.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "race/session_skins.h"
#include "race/spr_file.h"
#include "race/spr_internal.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/light_scheme.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"

// Plays a replay file back through the simulation and reads the summary of one. OpenSprForPlayback
// comes first and takes the race settings, ReadSprPlayers follows once the track is loaded, and
// SprReadFirstRecord may then measure the length. After that SprPlayUntilTick plays the records of
// a race tick and SprTakeDuePacket hands out the game packets it put aside. These steps share
// Play, where the header of the next record is already read, so the stream stands at that record's
// body. ReadSprSummary works on a stream of its own and leaves Play alone.
char SprPlaybackName[64] = {};

namespace {

// The pending fields hold a record header read ahead of its body. The tick in it has 16 bits, so
// it is compared with the low half of the race tick.
struct Player {
    DataStream stream;
    int open = 0;
    int version = 0;
    int format = 0;
    long fileLength = 0;
    uint8_t hotLap = 0;
    uint8_t config[3] = {};
    int players = 0;
    char trackName[32] = {};
    char path[96] = {};
    uint32_t key[4] = {};
    long firstRecord = 0;
    uint16_t pendingTick = 0;
    uint8_t pendingType = 0;
    uint8_t pendingParam = 0;
    // The race's qualifying minutes as they stood when OpenSprForPlayback replaced them;
    // CloseSprPlayback puts them back.
    uint8_t savedQualifyMinutes = 0;
    // The game packets of the tick just played, for the next frame: {u8
    // length, bytes} one after the other.
    uint8_t due[4096] = {};
    // Bytes written to due and bytes already handed out. A 3-byte and then a 5-byte packet make
    // dueLength 4 + 6 = 10.
    int dueLength = 0;
    int dueRead = 0;
};
Player Play;

// Codes given to endProgram, used only in the hot-lap check mode.
constexpr int HlvcCannotOpen = 2;
constexpr int HlvcLaterVersion = 3;
constexpr int HlvcObsolete = 4;
constexpr int HlvcNotHotLap = 5;
constexpr int HlvcNoTrack = 7;
constexpr int HlvcNoBestLap = 8;
constexpr int HlvcStartPositions = 9;
constexpr int HlvcOutOfSync = 10;

bool HotLapCheckMode()
{
    return StartMode == StartModeHotLapCheck;
}

// A refusal: the message over the page, and in the hot-lap check mode the
// program's end with the refusal's code.
void Refuse(MenuPage *page, const char *text, const char *detail, int code)
{
    // Callers close the file first. The path and track name they pass as detail still hold,
    // because CloseFile leaves them in Play.
    RaceShowDialog(page, text, detail != nullptr ? detail : "");
    if (HotLapCheckMode() && SessionLinks.endProgram != nullptr) {
        SessionLinks.endProgram(code);
    }
}

void CloseFile()
{
    if (Play.open) {
        Play.stream.Close();
        Play.open = 0;
    }
    // Emptied even when no file is open, so packets left from one replay cannot reach the next.
    Play.dueLength = 0;
    Play.dueRead = 0;
}

void ReadHeader()
{
    // Four bytes: tick, type, parameter. The parameter is the body length for packets and the slot
    // index for controls: 300, 254, 2 is a control change of slot 2 at tick 300.
    Play.pendingTick = static_cast<uint16_t>(Play.stream.ReadU16());
    Play.pendingType = static_cast<uint8_t>(Play.stream.ReadU8());
    Play.pendingParam = static_cast<uint8_t>(Play.stream.ReadU8());
}

// Format 12 knew only hot laps, and not in the eight early car models.
bool Format12Obsolete(int format, int hotLap, const uint8_t carBytes[4])
{
    if (format != 12) {
        return false;
    }
    if (!hotLap) {
        return true;
    }
    for (int i = 0; i < 8 && i < CarModelCount; ++i) {
        // Three characters decide; the fourth byte of the car code is not compared.
        if (std::strncmp(CarTable[i].code, reinterpret_cast<const char *>(carBytes), 3) == 0) {
            return true;
        }
    }
    return false;
}

World *TrackWorld()
{
    return CurrentWorld;
}

// One 254 record: entries {u8 count (first only), u8 index, u16 value}.
void PlayControls(int slotIndex, int apply)
{
    RaceObject *race = RaceObjectPtr;
    // The real count comes with the first entry, so one entry is read in any case, and a stored
    // count of 0 is taken as 1. Each entry takes 4 bytes; the first byte of the later ones is
    // ignored.
    int count = 1;
    for (int i = 0; i < count; ++i) {
        const int first = Play.stream.ReadU8();
        const int index = Play.stream.ReadU8();
        const int value = Play.stream.ReadU16();
        if (i == 0) {
            count = std::max(first & 0xff, 1);
        }
        // Tested after the reads: a skipped entry must still be consumed, or the next header would
        // be read from the wrong place.
        if (!apply || race == nullptr || slotIndex >= race->slotCount || index < 0 || index >= 18) {
            continue;
        }
        if (CarObject *car = race->slots[slotIndex].car) {
            car->inputs[index] = static_cast<uint16_t>(value);
        }
    }
}

void PlayPacket(int type, int length, int apply)
{
    // The length comes from one byte, so at most 255 bytes land in the buffer. They are read even
    // without apply, to bring the stream to the next header.
    uint8_t buffer[256] = {};
    Play.stream.ReadBytes(buffer, length);
    if (!apply) {
        return;
    }
    if (type == SprReliablePacket) {
        if (ReplayLinks.handleReliablePacket != nullptr) {
            ReplayLinks.handleReliablePacket(buffer, length);
        }
    } else if (length > 0 && Play.dueLength + 1 + length <= static_cast<int>(sizeof(Play.due))) {
        // Applied where the race applied it: with the next frame's batches,
        // whatever else the replay's own batches hold up.
        Play.due[Play.dueLength] = static_cast<uint8_t>(length);
        // Stored behind its length byte. With 4000 bytes in use a 95-byte packet just fits (4000 +
        // 1 + 95 = 4096); one of 96 goes to RaceQueuePacket instead.
        std::memcpy(Play.due + Play.dueLength + 1, buffer, static_cast<size_t>(length));
        Play.dueLength += 1 + length;
    } else {
        RaceQueuePacket(buffer, length);
    }
}

void PlayStateCheck(int apply)
{
    const uint32_t recorded = Play.stream.ReadU32();
    const RaceObject *race = RaceObjectPtr;
    // After the first mismatch the later checks are read but not compared, so the reaction below
    // happens once.
    if (!apply || race == nullptr || ReplayOutOfSync) {
        return;
    }
    if (recorded != race->StateHash()) {
        if (RaceLinks.resetSoundListener != nullptr) {
            RaceLinks.resetSoundListener();
        }
        ReplayOutOfSync = 1;
        if (HotLapCheckMode() && SessionLinks.endProgram != nullptr) {
            SessionLinks.endProgram(HlvcOutOfSync);
        }
    }
}

}  // namespace

int SprPlaybackOpen()
{
    return Play.open;
}

long SprFirstRecordOffset()
{
    return Play.firstRecord;
}

int OpenSprForPlayback(MenuPage *page, const char *name, int create, int *trackLoading)
{
    if (trackLoading != nullptr) {
        *trackLoading = 0;
    }
    // 1.
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        RaceShowDialog(page, "Still loading track", "");
        return 0;
    }
    // From here on a replay that was open is closed, even if the name proves empty. The refusal
    // during track loading above leaves it open.
    CloseFile();
    if (name == nullptr || name[0] == 0) {
        return 0;
    }
    // ReopenSprPlayback passes this very buffer, which must not be copied onto itself.
    if (name != SprPlaybackName) {
        CopyString(SprPlaybackName, name, sizeof(SprPlaybackName));
    }
    // 2.
    std::snprintf(Play.path, sizeof(Play.path), "data\\spr\\%s.spr", SprPlaybackName);
    int version = 0;
    if (Play.stream.OpenRead(page, Play.path, SprFileId, &version, SprFileVersion, 1) != nullptr) {
        if (HotLapCheckMode() && SessionLinks.endProgram != nullptr) {
            SessionLinks.endProgram(version > SprFileVersion ? HlvcLaterVersion : HlvcCannotOpen);
        }
        return 0;
    }
    Play.open = 1;
    Play.version = version;
    // The header is already consumed, so the position is added to what remains. ReadSprPlayers
    // needs the whole length for the key.
    Play.fileLength = Play.stream.Tell() + static_cast<long>(Play.stream.Remaining());
    Play.stream.SeekTo(8);
    // 3.
    const int format = Play.stream.ReadU8();
    if (format >= 15) {
        CloseFile();
        Refuse(page, "Replay was made with a later version", Play.path, HlvcLaterVersion);
        return 0;
    }
    if (format < SprOldestFormat || version < SprOldestVersion) {
        CloseFile();
        Refuse(page, "Obsolete replay", Play.path, HlvcObsolete);
        return 0;
    }
    Play.format = format;
    // 4. Offsets 9..15.
    uint8_t settings[7];
    // The bytes used are 1 countdown, 2 qualifying minutes, 3 race length, 4 AI level, 5 wind and
    // 6 hot lap.
    Play.stream.ReadBytes(settings, sizeof(settings));
    uint8_t text[16];
    Play.stream.ReadBytes(text, sizeof(text));
    Play.hotLap = settings[6] != 0 ? 1 : 0;
    // 5.
    if (!Play.hotLap && HotLapCheckMode()) {
        CloseFile();
        Refuse(page, "Not a hotlap replay", Play.path, HlvcNotHotLap);
        return 0;
    }
    // The car code is the last four bytes of the text, at file offset 28.
    if (Format12Obsolete(format, Play.hotLap, text + 12)) {
        CloseFile();
        Refuse(page, "Obsolete replay", Play.path, HlvcObsolete);
        return 0;
    }
    // 6.
    Play.stream.ReadBytes(Play.trackName, 32);
    // The field in the file need not end in a zero.
    Play.trackName[31] = 0;
    char skipped[64];
    Play.stream.ReadBytes(skipped, 64);  // player and car name
    Play.stream.ReadBytes(Play.config, 3);
    Play.players = Play.stream.ReadU8();
    // The count later indexes the race's slots and grid positions, so it is bounded before use.
    if (Play.players < 0 || Play.players > MaxRaceSlots) {
        CloseFile();
        Refuse(page, "Not enough start positions", Play.path, HlvcStartPositions);
        return 0;
    }
    // A running session keeps its track. Without one, the track is loaded if the name differs;
    // otherwise only the configuration and light scheme are selected.
    if (GameSessionPtr == nullptr) {
        World *world = TrackWorld();
        if (world == nullptr || std::strncmp(world->trackName, Play.trackName, sizeof(Play.trackName)) != 0) {
            CopyString(MapName, Play.trackName, sizeof(MapName));
            TrackConfig = Play.config[0];
            TrackFlip = Play.config[1];
            TrackLighting = Play.config[2];
            if (LoadRaceTrack() && trackLoading != nullptr) {
                *trackLoading = 1;
            }
        } else {
            SelectConfig(world, Play.config[0], Play.config[1]);
            SelectLightScheme(world, Play.config[2]);
        }
    }
    // 7.
    if (TrackWorld() == nullptr) {
        CloseFile();
        Refuse(page, "Could not open file :", Play.trackName, HlvcNoTrack);
        return 0;
    }
    // Without create the existing race object is reused, and one is made only if there is none.
    RaceObject *race = create || RaceObjectPtr == nullptr ? CreateRaceObject() : RaceObjectPtr;
    CopyString(race->trackName, Play.trackName, sizeof(race->trackName));
    race->config = Play.config[0];
    race->reversed = Play.config[1];
    race->lightScheme = Play.config[2];
    StartCountdown = settings[1];
    Play.savedQualifyMinutes = race->qualifyMinutes;
    race->qualifyMinutes = settings[2];
    race->SetRaceLength(settings[3]);
    // Values from the file are held to the known range: a wind of 7 becomes 2.
    race->aiLevel = static_cast<uint8_t>(std::min<int>(settings[4], SkillLevelCount - 1));
    race->wind = static_cast<uint8_t>(std::min<int>(settings[5], 2));
    race->hotLapMode = Play.hotLap;
    if (format < SprFormat) {
        ReplayFormat = format;
    }
    return 1;
}

int ReadSprPlayers(MenuPage *page, int create)
{
    RaceObject *race = RaceObjectPtr;
    World *world = TrackWorld();
    if (Play.open && world == nullptr) {
        CloseFile();
        Refuse(page, "Could not open file :", Play.trackName, HlvcNoTrack);
        return 0;
    }
    // No message here: while the track still loads the file stays open, and the call can be
    // repeated.
    if (!Play.open || race == nullptr || world == nullptr || WorldIsLoading(world)) {
        return 0;
    }
    // An absolute seek, so it does not matter how long ago the file was opened. The fields before
    // it fill offsets 8 to 131.
    Play.stream.SeekTo(132);
    // 1.
    const uint16_t slotFlags = static_cast<uint16_t>(Play.stream.ReadU16());
    uint8_t lap[18];
    Play.stream.ReadBytes(lap, sizeof(lap));
    if (Play.hotLap && lap[0] == 0 && HotLapCheckMode()) {
        CloseFile();
        Refuse(page, "No HLVC best lap", Play.path, HlvcNoBestLap);
        return 0;
    }
    if (Play.hotLap) {
        RaceBestLap &times = race->hudTimes;
        times = RaceBestLap{};
        times.lapNumber = lap[0];
        // The 18-byte block has room for four times after its two leading bytes: 2 + 4 * 4. The
        // third one starts at byte 10.
        times.lineCount = std::min<int>(lap[1], 4);
        for (int i = 0; i < times.lineCount; ++i) {
            times.lineTimes[i] = static_cast<int32_t>(UnpackLapTime(lap + 2 + 4 * i));
        }
    }
    // 2.
    ResetAiDrivers();
    // OpenSprForPlayback does this only for a track that was already up; one loaded since then
    // gets it here.
    SelectConfig(world, Play.config[0], Play.config[1]);
    HostRuleFlags = Play.stream.ReadU32();
    const uint32_t length = Play.stream.ReadU32();
    (void)length;
    char user[32];
    Play.stream.ReadBytes(user, sizeof(user));
    const uint32_t salt = Play.stream.ReadU32();
    Play.stream.ReadU32();  // the check value
    // Called for the key it fills. The salt, slot flags and lap block must be read before it, and
    // the player records that use the key come after it.
    HotLapCheckValue(Play.key, salt, slotFlags, SprKeyLapTime(lap), static_cast<uint32_t>(Play.fileLength));
    // The replay's skins become the session's, for the skin look-up.
    static_assert(SprSkinNameSize == SkinNameLength, "a replay's skin field holds one session skin name");
    // 48 names of 20 bytes fill offsets 200 to 1159; one skipped word follows, then the seed at
    // 1164.
    char skins[SprSkinNames][SprSkinNameSize] = {};
    Play.stream.ReadBytes(skins, sizeof(skins));
    SetSessionSkinsFromFile(skins, SprSkinNames);
    Play.stream.ReadU32();
    race->seed = Play.stream.ReadU32();
    // 3.
    if (NumStartPositions(world) < Play.players) {
        CloseFile();
        Refuse(page, "Not enough start positions", Play.path, HlvcStartPositions);
        return 0;
    }
    // 4.
    for (int i = 0; i < Play.players; ++i) {
        for (int k = 0; k < 3; ++k) {
            race->gridPositions[i][k] = static_cast<int32_t>(Play.stream.ReadU32());
        }
    }
    // Highest index first, so that closing a gap would not move a slot still to be visited.
    for (int i = race->slotCount - 1; i >= Play.players; --i) {
        race->RemoveSlot(i);
    }
    for (int i = 0; i < Play.players; ++i) {
        PlayerSlot &slot = race->slots[i];
        // slotCount is still the old count here. Slots beyond it may hold old contents and are
        // blanked before ReleaseSlot sees them.
        if (i >= race->slotCount) {
            slot = PlayerSlot{};
        }
        // A car of a session that runs is built again from its record, as
        // the session built it when the race was recorded.
        race->ReleaseSlot(&slot);
        ReadPlayerRecord(&slot, &Play.stream, Play.version, Play.format, 1, Play.key);
        slot.savedSetup = slot.setup;
    }
    race->slotCount = Play.players;
    if (GameSessionPtr != nullptr) {
        for (int i = 0; i < Play.players; ++i) {
            if ((race->slots[i].info.flags & PlayerFlagNoCar) == 0) {
                CreatePlayerCar(&race->slots[i]);
            }
        }
        race->RepointCars();
    }
    race->slotCount = Play.players;
    race->localSlot = -1;
    race->FindLocalSlotIndex();
    // 5.
    if (create) {
        ClearObjectGrid(world);
    }
    if (!ReadLayoutBody(&Play.stream, Play.version, 0, 1, Play.path) || Play.stream.writeError) {
        CloseFile();
        RaceShowDialog(page, "Unexpected end of file", Play.path);
        return 0;
    }
    // The records start right after the layout, so this position is known only once the layout is
    // read. SprReadFirstRecord returns to it.
    Play.firstRecord = Play.stream.Tell();
    ReadHeader();
    return 1;
}

int32_t SprReadFirstRecord()
{
    if (!Play.open) {
        return 0;
    }
    // A replay starts at race tick 0.
    uint32_t tick = 0;
    const uint32_t start = tick;
    // Records come in tick order: jump to each pending record's tick.
    while (SprPlayUntilTick(tick, 0) == 0) {
        // The 16-bit difference survives the wrap: at tick 65530 a record stamped 4 is 10 ahead,
        // which gives 65540, whose low half is 4.
        const uint16_t ahead = static_cast<uint16_t>(Play.pendingTick - static_cast<uint16_t>(tick));
        tick += ahead == 0 ? 1u : ahead;
    }
    // Measuring consumed the records; playback needs the stream and the pending header back at the
    // first one.
    Play.stream.SeekTo(Play.firstRecord);
    ReadHeader();
    return static_cast<int32_t>(tick - start);
}

int SprPlayUntilTick(uint32_t raceTick, int apply)
{
    if (!Play.open) {
        return 1;
    }
    const uint16_t now = static_cast<uint16_t>(raceTick);
    for (;;) {
        if (Play.pendingType == SprEnd) {
            if (Play.pendingParam == 255) {
                if (apply) {
                    RacePrint("Unexpected end of file", RaceMessageWarning);
                }
                return 1;
            }
            // An end stamped 0 ends the replay as soon as the records before it are played; any
            // other waits for its tick. The end record stays pending, so asking again for the same
            // tick gives the same answer.
            return Play.pendingTick == 0 || Play.pendingTick == now ? 1 : 0;
        }
        // Only an exact match plays, so the caller must ask for every tick that has records. A
        // skipped one would hold up all that follow.
        if (Play.pendingTick != now) {
            return 0;
        }
        switch (Play.pendingType) {
        case SprReliablePacket:
        case SprTimedPacket:
            PlayPacket(Play.pendingType, Play.pendingParam, apply);
            break;
        case SprStateCheck:
            PlayStateCheck(apply);
            break;
        case SprControls:
            PlayControls(Play.pendingParam, apply);
            break;
        default:
            if (apply) {
                RacePrint("Unknown SPR packet type", RaceMessageWarning);
            }
            break;
        }
        // Several records may share a tick; the loop goes on until the header belongs to another
        // one.
        ReadHeader();
    }
}

int SprTakeDuePacket(uint8_t *packet)
{
    // Starting again at the front gives the buffer its full room back, so the caller should take
    // packets until it gets 0.
    if (Play.dueRead >= Play.dueLength) {
        Play.dueLength = 0;
        Play.dueRead = 0;
        return 0;
    }
    const int length = Play.due[Play.dueRead];
    std::memcpy(packet, Play.due + Play.dueRead + 1, static_cast<size_t>(length));
    Play.dueRead += 1 + length;
    return length;
}

void CloseSprPlayback(int freeRace)
{
    if (Play.open) {
        CloseFile();
        // Done only when a file was open, so a second call does not write an old value into the
        // race. It comes before the race object may be deleted.
        if (RaceObjectPtr != nullptr) {
            RaceObjectPtr->qualifyMinutes = Play.savedQualifyMinutes;
        }
    }
    if (freeRace) {
        DeleteRaceObject();
    }
}

int ReopenSprPlayback()
{
    MenuPage *page = GameSessionPtr != nullptr ? GameSessionPtr->owner : nullptr;
    // The race object is kept. No loading flag is needed, as a running session does not change its
    // track.
    if (!OpenSprForPlayback(page, SprPlaybackName, 0, nullptr) || !ReadSprPlayers(page, 0)) {
        return 0;
    }
    const int32_t length = SprReadFirstRecord();
    ReplayStartTick = 0;
    // A replay without length leaves the former ReplayLength standing.
    if (length > 0) {
        ReplayLength = length;
    }
    return 1;
}

// --- Summary ---

const char *ReadSprSummary(const char *name, ReplaySummary *summary)
{
    *summary = ReplaySummary{};
    char path[96];
    std::snprintf(path, sizeof(path), "data\\spr\\%s.spr", name != nullptr ? name : "");
    DataStream stream;
    int version = 0;
    const char *error = stream.OpenCheckHeader(path, SprFileId, &version, SprFileVersion);
    if (error != nullptr) {
        summary->status = version > SprFileVersion ? 7 : 6;
        return version > SprFileVersion ? "Replay was made with a later version" : error;
    }
    const int format = stream.ReadU8();
    uint8_t settings[7];
    stream.ReadBytes(settings, sizeof(settings));
    stream.ReadBytes(summary->text, sizeof(summary->text));
    const char *refusal = nullptr;
    if (format >= 15) {
        refusal = "Replay was made with a later version";
    } else if (format < SprOldestFormat || version < SprOldestVersion ||
               Format12Obsolete(format, settings[6], summary->text + 12)) {
        refusal = "Obsolete replay";
    }
    if (refusal != nullptr) {
        stream.Close();
        summary->status = 7;
        return refusal;
    }
    stream.ReadBytes(summary->trackName, 32);
    summary->trackName[31] = 0;
    uint8_t skipped[64];
    stream.ReadBytes(skipped, 64);
    uint8_t config[3];
    stream.ReadBytes(config, 3);
    // The file stores configuration, reversed, light scheme; the summary wants the light scheme
    // first. A stored 2, 1, 0 becomes 0, 2, 1.
    summary->config[0] = config[2];
    summary->config[1] = config[0];
    summary->config[2] = config[1];
    summary->playerCount = static_cast<uint8_t>(stream.ReadU8());
    summary->raceLength = settings[3];
    summary->raceSetting = settings[5];
    summary->hotLap = settings[6];
    // The length follows the slot flags at 132 (2 bytes), the lap block (18) and the host rules
    // (4): 132 + 24 = 156.
    stream.SeekTo(156);
    summary->length = stream.ReadU32();
    stream.Close();
    return nullptr;
}
