// Recording a single-player replay and keeping it under a name.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/checksum.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "platform/file_system.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/spr_file.h"
#include "race/spr_internal.h"
#include "race/version_text.h"
#include "world/layout.h"
#include "world/track_code.h"
#include "world/world.h"

// StartSprRecording refuses to record while this differs from SprFormat, the one format written
// here.
int ReplayFormat = SprFormat;
// Set by SaveSprAs after a successful rename: the bare name, including any added number, without
// folder or extension.
char LastSavedSprName[64] = {};
ReplayLinkServices ReplayLinks = {};

namespace {

// State of the single recording. The stream belongs to it and is reused by the next recording; the
// record functions below write only while active is nonzero.
struct Recorder {
    DataStream stream;
    int active = 0;
    int players = 0;       // the players written at the start
    // StopSprRecording subtracts this from the closing tick to get the replay's length.
    uint32_t startTick = 0;
    // The players' slots as their records were written at the start. The
    // race may reorder its slots while it runs; the set-ups written at the
    // end belong to the records in the file's order.
    PlayerSlot records[MaxRaceSlots] = {};
    // The race tick of the last record written: a replay plays its records
    // in the file's order, so no record may carry an earlier tick.
    uint32_t lastTick = 0;
};
Recorder Rec;

// Four bytes go before each record's data. Only the low 16 bits of the tick are stored, so tick
// 70000 is written as 4464.
void WriteRecordHeader(DataStream &stream, uint32_t tick, int type, int parameter)
{
    stream.WriteU16(static_cast<int>(tick & 0xffffu));
    stream.WriteU8(type);
    stream.WriteU8(parameter);
}

// A record of the recording in the file, at that race tick.
void WriteRecordHeader(uint32_t tick, int type, int parameter)
{
    // Going through this overload keeps the full 32-bit tick in lastTick, which SprRecordTimedText
    // needs to avoid stepping behind a record already written.
    WriteRecordHeader(Rec.stream, tick, type, parameter);
    Rec.lastTick = tick;
}

// The four fixed starting values of the key's words.
constexpr uint32_t KeyStarts[4] = {0x6b7a7631u, 0x2f9e43d5u, 0x91c2a7e8u, 0x5d03b96fu};

}  // namespace

// --- Shared with the player ---

void MakeSprLapBlock(const RaceObject &race, uint8_t block[18])
{
    const RaceBestLap &times = race.hudTimes;
    // The clamp to 0..4 keeps the block in bounds: two leading bytes plus four packed times of
    // four bytes are exactly 18.
    const int lines = times.lineCount < 0 ? 0 : times.lineCount > 4 ? 4 : times.lineCount;
    std::memset(block, 0, 18);
    // A hot lap keeps the lap number, held at 255 when larger, then the number of lines, then each
    // line's time from offset 2.
    if (race.hotLapMode) {
        block[0] = static_cast<uint8_t>(times.lapNumber < 0 ? 0 : times.lapNumber > 255 ? 255 : times.lapNumber);
        block[1] = static_cast<uint8_t>(lines);
        for (int i = 0; i < lines; ++i) {
            PackLapTime(block + 2 + 4 * i, static_cast<uint32_t>(times.lineTimes[i]));
        }
    } else if (times.lapNumber > 0 && lines > 0) {
        // Outside hot lap mode only the last line's time is kept, as a single entry, and byte 0
        // stays 0. Without a lap or a line the whole block stays zero.
        block[1] = 1;
        PackLapTime(block + 2, static_cast<uint32_t>(times.lineTimes[lines - 1]));
    }
}

// Splits a time into minutes, seconds and hundredths. 8345 gives 1, 23 and 45: 8345 / 6000 is 1,
// 83 % 60 is 23 and 8345 % 100 is 45. Minutes stop at 255, so longer times do not survive the
// round trip.
void PackLapTime(uint8_t out[4], uint32_t hundredths)
{
    const uint32_t minutes = hundredths / 6000u;
    out[0] = static_cast<uint8_t>(minutes > 255 ? 255 : minutes);
    out[1] = static_cast<uint8_t>(hundredths / 100u % 60u);
    out[2] = static_cast<uint8_t>(hundredths % 100u);
    out[3] = 0;
}

// Reverses PackLapTime for times under 256 minutes and ignores the fourth byte: 1, 23, 45 gives
// 6000 + 2300 + 45 = 8345.
uint32_t UnpackLapTime(const uint8_t in[4])
{
    return in[0] * 6000u + in[1] * 100u + in[2];
}

// Takes the last line's time, or 0 when the block holds none. The count is clamped again because
// the block may hold any byte there; with 4 lines the read starts at offset 14 and ends with the
// block.
uint32_t SprKeyLapTime(const uint8_t block[18])
{
    const int lines = block[1] > 4 ? 4 : block[1];
    return lines > 0 ? UnpackLapTime(block + 2 + 4 * (lines - 1)) : 0;
}

// Accepts either a car's name or its code, trying the name first. The result is null when neither
// is in the table, so callers must test it.
const char *SprCarCode(const char *carName)
{
    int index = FindCarByName(carName);
    if (index < 0) {
        index = FindCarByCode(carName);
    }
    return index >= 0 ? CarTable[index].code : nullptr;
}

const PlayerSlot *FirstLocalSlot(const PlayerSlot *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        if (slots[i].info.kind == KindLocal) {
            return &slots[i];
        }
    }
    return nullptr;
}

// Without a local player the answer is PlayerFlagNoCar rather than 0, so the caller gets a usable
// flag word either way.
uint16_t LocalSlotFlags(const PlayerSlot *slots, int count)
{
    const PlayerSlot *local = FirstLocalSlot(slots, count);
    return local != nullptr ? local->info.flags : PlayerFlagNoCar;
}

// Derives four key words and a check value from the same four inputs. Each key word is the CRC of
// one 16-byte record begun from a different start value; the check then runs over the key words
// and the file length. The caller gets the key through the array and needs it for the player
// records.
uint32_t HotLapCheckValue(uint32_t key[4], uint32_t salt, uint16_t slotFlags, uint32_t lapTime, uint32_t fileLength)
{
    uint8_t record[16];
    const uint32_t words[4] = {salt, slotFlags, lapTime, fileLength};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) {
            // Bytes are laid out lowest first by shifting, so the record is the same on any host:
            // 0x12345678 becomes 78 56 34 12.
            record[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        }
    }
    for (int i = 0; i < 4; ++i) {
        key[i] = CrcAddBytes(KeyStarts[i], record, sizeof(record));
    }
    uint32_t check = CrcAddBytes(0xffffffffu, key, 0);
    for (int i = 0; i < 4; ++i) {
        check = CrcAddU32(check, key[i]);
    }
    return CrcAddU32(check, fileLength);
}

// Runs twice per recording: at the start with final 0 to hold the place, and at the stop with
// final 1 to write over it. Both passes must produce the same number of bytes, because the layout
// records follow directly in the file.
void WriteHotLapCheckBlock(const RaceObject &race, DataStream &stream, int final, uint16_t slotFlags,
                           uint32_t lapTime, uint32_t fileLength, int players, PlayerSlot *records)
{
    uint32_t key[4] = {};
    if (final) {
        // The salt goes into the file in front of the check value, so that a reader can repeat the
        // calculation. This call also fills key, which WritePlayerRecord receives further down.
        const uint32_t salt = StepFrameRandom() & 0xffffu;
        stream.WriteU32(salt);
        stream.WriteU32(HotLapCheckValue(key, salt, slotFlags, lapTime, fileLength));
    } else {
        // Lap time and file length are not known yet at the start, so two zero words take the
        // place of salt and check value.
        stream.WriteU32(0);
        stream.WriteU32(0);
    }
    SkinListEntry skins[64];
    const int count = ListSlotSkins(records, players, skins);
    // A fixed number of names is written whatever the count; unused entries are zeros, which keeps
    // the block's size independent of the skins found.
    for (int i = 0; i < SprSkinNames; ++i) {
        char name[SprSkinNameSize] = {};
        if (i < count) {
            std::memcpy(name, skins[i].name, sizeof(name));
        }
        stream.WriteBytes(name, sizeof(name));
    }
    stream.WriteU32(0);
    stream.WriteU32(race.seed);
    for (int i = 0; i < players; ++i) {
        for (int k = 0; k < 3; ++k) {
            stream.WriteU32(static_cast<uint32_t>(race.gridPositions[i][k]));
        }
    }
    for (int i = 0; i < players; ++i) {
        WritePlayerRecord(&records[i], &stream, final ? 1 : 2, final ? key : nullptr);
    }
}

// --- Recording ---

namespace {

void WriteFixedHeader(DataStream &stream, const RaceObject &race)
{
    // The slot limit of the build stands in when no maxPlayers service is connected.
    const int maxPlayers = RaceLinks.maxPlayers != nullptr ? RaceLinks.maxPlayers() : MaxRaceSlots;
    stream.WriteU8(SprFormat);
    stream.WriteU8(maxPlayers);
    stream.WriteU8(race.countdownSeconds);
    // Qualifying minutes are kept only for RaceKind 2; otherwise the byte is 0.
    stream.WriteU8(RaceKind == 2 ? race.qualifyMinutes : 0);
    stream.WriteU8(race.raceLength);
    stream.WriteU8(race.aiLevel);
    stream.WriteU8(race.wind);
    stream.WriteU8(race.hotLapMode ? 1 : 0);
    stream.WriteString(VersionText, 8);
    char code[8] = {};
    // Uses the loaded world's track when the race has no track name, the same choice as for the
    // full name below.
    GetTrackCode(code, sizeof(code), race.trackName[0] != 0 || CurrentWorld == nullptr ? race.trackName
                                                                                     : CurrentWorld->trackName);
    stream.WriteBytes(code, 4);
    uint8_t car[4] = {};
    // The car code is filled in for hot laps only, from slot 0. At most three characters are
    // copied, so the fourth byte stays 0.
    if (race.hotLapMode && race.slotCount > 0) {
        if (const char *code = SprCarCode(race.slots[0].carName)) {
            std::memcpy(car, code, std::min<size_t>(3, std::strlen(code)));
        }
    }
    stream.WriteBytes(car, 4);
    // A race set up without a track name records the loaded track's.
    const char *track = race.trackName;
    if (track[0] == 0 && CurrentWorld != nullptr) {
        track = CurrentWorld->trackName;
    }
    stream.WriteString(track, 32);
}

// Offsets 64..191: the local driver as the recording started, whether or
// not still in the race.
void WritePlayerBlock(DataStream &stream, const RaceObject &race, int players, const PlayerSlot *records,
                      uint32_t length)
{
    // Name and car come from the copies kept at the start, while the configuration and lap times
    // come from the race as it stands now. With no local player both text fields are zeros.
    const PlayerSlot *local = FirstLocalSlot(records, players);
    char name[32] = {};
    char car[32] = {};
    if (local != nullptr) {
        StripColourCodes(name, local->info.name, 31);
        CopyString(car, local->carName, sizeof(car));
    }
    stream.WriteBytes(name, 32);
    stream.WriteBytes(car, 32);
    stream.WriteU8(static_cast<int>(race.config));
    stream.WriteU8(static_cast<int>(race.reversed));
    stream.WriteU8(static_cast<int>(race.lightScheme));
    stream.WriteU8(players);
    stream.WriteU16(LocalSlotFlags(records, players));
    uint8_t lap[18];
    MakeSprLapBlock(race, lap);
    stream.WriteBytes(lap, sizeof(lap));
    stream.WriteU32(HostRuleFlags);
    stream.WriteU32(length);
    const int own = RaceOwnConnection();
    const char *user = RaceLinks.connectionUserName != nullptr ? RaceLinks.connectionUserName(own) : nullptr;
    // A missing service or user name is written as an empty text, so the field is still there.
    stream.WriteString(user != nullptr ? user : "", 32);
}

uint32_t CurrentTick()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0;
}

}  // namespace

int SprRecordingActive()
{
    return Rec.active;
}

// Opens the temporary file and writes its opening part: fixed header, room for the player block, a
// provisional check block and the layout. A recording already running is closed without its end
// record or final blocks.
void StartSprRecording()
{
    if (Rec.active) {
        Rec.stream.Close();
        Rec.active = 0;
    }
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    // The format is tested first, so with another format the temporary file is not opened at all.
    // OpenWrite reports failure with a non-null result.
    if (ReplayFormat != SprFormat || Rec.stream.OpenWrite(nullptr, TempSprPath, SprFileId, SprFileVersion) != nullptr) {
        RacePrint("Could not create SPR file", RaceMessageWarning);
        return;
    }
    Rec.players = race->slotCount;
    Rec.startTick = race->tick;
    Rec.lastTick = race->tick;
    WriteFixedHeader(Rec.stream, *race);
    // Holds the place of WritePlayerBlock, whose fields add up to 32 + 32 + 4 + 2 + 18 + 4 + 4 +
    // 32 = 128 bytes. A change to that block's size must be made here too, or it would run into
    // the check block.
    Rec.stream.WriteZeros(128);
    WriteHotLapCheckBlock(*race, Rec.stream, 0, 0, 0, 0, Rec.players, race->slots);
    // Taken after the check block is written, so the copies match the slots as that write left
    // them. The slot count must not exceed MaxRaceSlots, the size of the array.
    std::copy(race->slots, race->slots + Rec.players, Rec.records);
    WriteLayoutRecords(&Rec.stream, 0);
    // Set last, so that no race record can land between the opening blocks.
    Rec.active = 1;
}

// Writes the end record, then goes back to fill in the blocks reserved at the start. Returns 1
// when the temporary file is complete and can be given a name by SaveSprAs, 0 when nothing was
// recording or the close failed. An open playback is closed in either case.
int StopSprRecording()
{
    if (SprPlaybackOpen()) {
        CloseSprPlayback(0);
    }
    if (!Rec.active) {
        return 0;
    }
    // Cleared before the end record is written, so the record functions can add nothing after it.
    Rec.active = 0;
    DataStream &stream = Rec.stream;
    const RaceObject *race = RaceObjectPtr;
    const uint32_t tick = CurrentTick();
    // Without a race object the tick is 0 and this difference means nothing, but it is used only
    // in the branch that has a race.
    const uint32_t length = tick - Rec.startTick;
    WriteRecordHeader(stream, tick, SprEnd, 0);
    // Measured after the end record and before seeking back. Rewriting the reserved blocks does
    // not lengthen the file, so this is the final length that goes into the check value.
    const long fileLength = stream.Tell();
    // The blocks are written from the records kept at the start: a driver
    // who has left the race since (a false start's spectator, a car taken
    // out) is still one of the replay's players.
    if (race != nullptr && fileLength > 0) {
        uint8_t lap[18];
        MakeSprLapBlock(*race, lap);
        const uint32_t lapTime = SprKeyLapTime(lap);
        // One seek is enough: the player block's 128 bytes end where the check block begins.
        stream.SeekTo(SprPlayerBlockOffset);
        WritePlayerBlock(stream, *race, Rec.players, Rec.records, length);
        WriteHotLapCheckBlock(*race, stream, 1, LocalSlotFlags(Rec.records, Rec.players), lapTime,
                              static_cast<uint32_t>(fileLength), Rec.players, Rec.records);
    }
    if (stream.Close() != 0) {
        RacePrint("Could not create SPR file", RaceMessageWarning);
        return 0;
    }
    return 1;
}

void SprRecordControls(int slot, const uint8_t *record, int length)
{
    // The slot becomes the header's one-byte parameter, hence the limit of 255. The two leading
    // bytes of the record must be present before its count is read.
    if (!Rec.active || record == nullptr || length < 2 || slot < 0 || slot > 255) {
        return;
    }
    // The count in the record is trusted only as far as the length allows: a count of 5 in 11
    // bytes gives (11 - 2) / 4 = 2 entries.
    const int count = std::min<int>(record[1], (length - 2) / 4);
    if (count <= 0) {
        return;
    }
    WriteRecordHeader(CurrentTick(), SprControls, slot);
    for (int i = 0; i < count; ++i) {
        const uint8_t *entry = record + 2 + 4 * i;
        // Only the first entry carries the count, the rest carry 0. Each entry is four bytes in
        // both forms; the source's second byte is not recorded.
        Rec.stream.WriteU8(i == 0 ? count : 0);
        Rec.stream.WriteU8(entry[0]);
        Rec.stream.WriteU8(entry[2]);
        Rec.stream.WriteU8(entry[3]);
    }
}

void SprRecordStateCheck(uint32_t hash)
{
    if (!Rec.active) {
        return;
    }
    WriteRecordHeader(CurrentTick(), SprStateCheck, 0);
    Rec.stream.WriteU32(hash);
}

void SprRecordTimedText(const uint8_t *packet, int length, int tickOffset)
{
    if (!Rec.active || packet == nullptr || length <= 0) {
        return;
    }
    // The length is stored in the one-byte header parameter, so longer packets are cut to 255
    // bytes.
    length = std::min(length, 255);
    // A packet applied before the tick was recorded for the tick before,
    // unless a record of the tick is already written.
    const uint32_t tick = CurrentTick();
    // At tick 500 with the last record at 497, an offset of 1 gives 499 and an offset of 5 is held
    // to 497. With a record already at 500 the packet stays at 500. The comparison with lastTick
    // also stops the unsigned subtraction from wrapping.
    const uint32_t back =
        tickOffset > 0 && tick >= Rec.lastTick ? std::min(static_cast<uint32_t>(tickOffset), tick - Rec.lastTick) : 0;
    WriteRecordHeader(tick - back, SprTimedPacket, length);
    Rec.stream.WriteBytes(packet, length);
}

// Unlike timed packets, these are stamped with the current tick and never moved back.
void SprRecordText(const uint8_t *packet, int length)
{
    if (!Rec.active || packet == nullptr || length <= 0) {
        return;
    }
    length = std::min(length, 255);
    WriteRecordHeader(CurrentTick(), SprReliablePacket, length);
    Rec.stream.WriteBytes(packet, length);
}

// --- Saving ---

const char *RenameErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "Not found";
    case EACCES:
        return "Access denied";
    case EINVAL:
        return "Invalid characters";
    default:
        return "Unknown error";
    }
}

namespace {

// data\spr\<name>.spr; characters a file name may not hold are left out.
void SprPath(char *out, int size, const char *name)
{
    char plain[160];
    CopyString(plain, name, sizeof(plain));
    StripFileNameChars(plain);
    std::snprintf(out, static_cast<size_t>(size), "data\\spr\\%s.spr", plain);
}

void RenameFailed(const char *why)
{
    char text[128];
    std::snprintf(text, sizeof(text), "Could not rename SPR - %s", why);
    RacePrint(text, RaceMessageWarning);
}

}  // namespace

// Gives the finished temporary file its lasting name by renaming it, so each recording can be
// saved this way once. Returns 1 on success; failures of the rename or an overlong name are also
// shown as a race message.
int SaveSprAs(const char *name, int overwrite)
{
    if (name == nullptr || name[0] == 0) {
        return 0;
    }
    char chosen[96];
    char path[192];
    CopyString(chosen, name, sizeof(chosen));
    SprPath(path, sizeof(path), chosen);
    if (!overwrite) {
        // Tries name_2, name_3 and so on until a free path turns up. The base is cut to 80
        // characters so that an underscore and five digits still fit in the buffer.
        for (int n = 2; FileExists(path) && n < 100000; ++n) {
            std::snprintf(chosen, sizeof(chosen), "%.80s_%d", name, n);
            SprPath(path, sizeof(path), chosen);
        }
    }
    // Checked after numbering, so a name that fits by itself can still be refused once its suffix
    // is added.
    if (std::strlen(chosen) > static_cast<size_t>(SprMaxNameLength)) {
        RenameFailed("Name is too long");
        return 0;
    }
    // The old file goes first, leaving the target name free for the rename.
    if (overwrite && FileExists(path)) {
        PlatformRemoveFile(path);
    }
    const int error = PlatformRenameFileError(TempSprPath, path);
    if (error != 0) {
        RenameFailed(RenameErrorText(error));
        return 0;
    }
    CopyString(LastSavedSprName, chosen, sizeof(LastSavedSprName));
    // During a lesson the replay is saved just the same, only without the message.
    if (!RaceLessonRunning()) {
        char text[128];
        std::snprintf(text, sizeof(text), "Saved SP replay - %s", chosen);
        RacePrint(text, RaceMessageInfo);
    }
    return 1;
}

// Joins the parts without separators, padding seconds and hundredths but not minutes: 8345 with
// prefix "_" becomes "_12345", and 60507 becomes "_100507".
void FormatReplayTime(char *out, int size, const char *prefix, uint32_t hundredths)
{
    const uint32_t minutes = hundredths / 6000u;
    const uint32_t seconds = hundredths / 100u % 60u;
    const uint32_t hundreds = hundredths % 100u;
    std::snprintf(out, static_cast<size_t>(size), "%s%d%s%d%s%d", prefix, static_cast<int>(minutes),
                  seconds < 10 ? "0" : "", static_cast<int>(seconds), hundreds < 10 ? "0" : "",
                  static_cast<int>(hundreds));
}

// Builds driver_track_car_time and saves under it, for example Driver_TRK_CAR_12345. The car and
// time parts are left out when unknown, and without a local player the track code alone is used.
int MakeDefaultSprName()
{
    const RaceObject *race = RaceObjectPtr;
    char code[8] = {};
    GetTrackCode(code, sizeof(code), race != nullptr ? race->trackName : "");
    char name[96] = {};
    const int local = race != nullptr ? race->FirstLocalSlotIndex() : -1;
    if (local < 0) {
        CopyString(name, code, sizeof(name));
        return SaveSprAs(name, 0);
    }
    const PlayerSlot &slot = race->slots[local];
    const char *driver = slot.info.name;
    // A hot lap prefers the name in PlayerName to the one in the slot, when it is set.
    if (race->hotLapMode && PlayerName.name[0] != 0) {
        driver = PlayerName.name;
    }
    char plain[32] = {};
    StripColourCodes(plain, driver, 24);
    plain[24] = 0;
    StripFileNameChars(plain);
    std::snprintf(name, sizeof(name), "%s_%s", plain, code);
    if (const char *car = SprCarCode(slot.carName)) {
        const size_t used = std::strlen(name);
        std::snprintf(name + used, sizeof(name) - used, "_%s", car);
    }
    const RaceBestLap &times = race->hudTimes;
    // The time is the last line's, as in the file's lap block; a count outside 1..4 leaves it out
    // of the name.
    if (times.lapNumber > 0 && times.lineCount > 0 && times.lineCount <= 4) {
        const size_t used = std::strlen(name);
        FormatReplayTime(name + used, static_cast<int>(sizeof(name) - used), "_",
                         static_cast<uint32_t>(times.lineTimes[times.lineCount - 1]));
    }
    // Never overwrites, so a second replay with the same name gets _2.
    return SaveSprAs(name, 0);
}
