/*
 * Moves the players of a race between their slots and the byte layouts used for packets, streams
 * and grid files. A slot is first given its player info, then a car record with colours and
 * set-up, built from the car's data, the user's files or the AI choices. For a packet the set-up
 * part is enciphered with a key made from the slot's info, so both ends must hold the same info
 * before the record is exchanged. SendNextPlayerPacket handles one local car at a time and takes a
 * set-up of all zeros as a record that has not arrived yet. Several functions read the global
 * set-up and colour choices.
 */
#include "race/player_record.h"

#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/checksum.h"
#include "core/data_stream.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/tea_cipher.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/ai_driver.h"
#include "race/driver_names.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/car_skins.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_file_choice.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "world/world.h"
#include "world/world_config.h"

namespace {

// TEA works on 8-byte blocks, so the set-up size has to be a multiple of 8.
constexpr int SetupBlocks = SetupBlockSize / 8;

// Numbers go out low byte first whatever the machine's own order is.
void PutU16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t *p)
{
    // Each byte is widened before its shift, so a high top byte cannot run into the sign of an
    // int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

const char *CarCodeOf(const char *carName)
{
    // Accepts a car's full name or its code, the name first. The result points into CarTable and
    // is null for an unknown car, which callers use as their test for one.
    int index = FindCarByName(carName);
    if (index < 0) {
        index = FindCarByCode(carName);
    }
    return index >= 0 ? CarTable[index].code : nullptr;
}

const World *LoadedWorld()
{
    // A world that is still loading counts as none, so its track data is not read half filled.
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr;
}

// A text field of n bytes written as it is held, ended or not.
void WriteField(DataStream *stream, const char *text, int n)
{
    stream->WriteBytes(text, n);
}

// 15 blocks of 8 bytes.
void CipherBlock(uint8_t *block, const uint32_t key[4], bool encipher)
{
    // The key words are laid out low byte first, so the cipher sees the same 16 bytes on any
    // machine. The blocks are then worked on in place, one after another.
    uint8_t keyBytes[16];
    for (int i = 0; i < 4; ++i) {
        PutU32(keyBytes + 4 * i, key[i]);
    }
    for (int b = 0; b < SetupBlocks; ++b) {
        if (encipher) {
            TeaEncipher(block + 8 * b, block + 8 * b, keyBytes);
        } else {
            TeaDecipher(block + 8 * b, block + 8 * b, keyBytes);
        }
    }
}

int OwnConnectionByte()
{
    return RaceOwnConnection();
}

// The name this program's connection goes by.
const char *OwnConnectionName()
{
    // The player's own name stands in when the connection has no name.
    const char *name = RaceConnectionName(RaceOwnConnection());
    return name != nullptr ? name : PlayerName.name;
}

void FillHelmet(PlayerInfo *info)
{
    // The helmet skin is the player's default skin; it is a custom one when
    // it is not the default.
    CopyString(info->helmet, PlayerDefaultSkin, sizeof(info->helmet));
    // The helmet counts as custom only with the helmet skin setting on and a name that differs
    // from DefaultPlayerSkin.
    info->customHelmet = HelmetSkins != 0 && std::strcmp(info->helmet, DefaultPlayerSkin) != 0 ? 1 : 0;
}

}  // namespace

// --- Player info ---

void PackPlayerInfo(const PlayerInfo &info, uint8_t out[64])
{
    // Fields are copied one by one to fixed offsets, so the 64-byte layout does not depend on
    // padding in PlayerInfo. UnpackPlayerInfo has to mirror any change here.
    std::memcpy(out, info.name, 24);
    std::memcpy(out + 24, info.plate, 8);
    out[32] = info.connection;
    out[33] = info.kind;
    PutU16(out + 34, info.flags);
    out[36] = info.figure;
    out[37] = info.playerId;
    out[38] = info.gridIndex;
    out[39] = info.pitStart;
    std::memcpy(out + 40, info.fuel, 4);
    PutU32(out + 44, info.customHelmet);
    std::memcpy(out + 48, info.helmet, 16);
}

void UnpackPlayerInfo(PlayerInfo *info, const uint8_t in[64])
{
    std::memcpy(info->name, in, 24);
    // An incoming name may fill its whole field, so the last byte is forced to zero, as for the
    // helmet below. The plate keeps its 8 bytes as they are and may have no end mark.
    info->name[23] = 0;
    std::memcpy(info->plate, in + 24, 8);
    info->connection = in[32];
    info->kind = in[33];
    info->flags = static_cast<uint16_t>(in[34] | in[35] << 8);
    info->figure = in[36];
    info->playerId = in[37];
    info->gridIndex = in[38];
    info->pitStart = in[39];
    std::memcpy(info->fuel, in + 40, 4);
    info->customHelmet = GetU32(in + 44);
    std::memcpy(info->helmet, in + 48, 16);
    info->helmet[15] = 0;
}

// --- Car record ---

void PackCarRecord(const PlayerSlot &slot, uint8_t out[204])
{
    // The layout is skin time 4, car name 32, skin 16, body colours 16, rim colours 16 and set-up
    // 120 bytes, 204 together. The state checksum uses the offsets 36 and 84 directly, so they
    // must move together.
    PutU32(out, slot.skinTime);
    std::memcpy(out + 4, slot.carName, 32);
    std::memcpy(out + 36, slot.colours.skin, 16);
    for (int i = 0; i < 4; ++i) {
        std::memcpy(out + 52 + 4 * i, &slot.colours.body[i], 4);
        std::memcpy(out + 68 + 4 * i, &slot.colours.rim[i], 4);
    }
    // The set-up is copied as raw memory, so the layout of CarSetup is itself part of the record
    // format.
    std::memcpy(out + 84, &slot.setup, SetupBlockSize);
}

void UnpackCarRecord(PlayerSlot *slot, const uint8_t in[204])
{
    slot->skinTime = GetU32(in);
    std::memcpy(slot->carName, in + 4, 32);
    // Text from a record is cut to its field so that later string calls stop inside it.
    slot->carName[31] = 0;
    std::memcpy(slot->colours.skin, in + 36, 16);
    slot->colours.skin[15] = 0;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(&slot->colours.body[i], in + 52 + 4 * i, 4);
        std::memcpy(&slot->colours.rim[i], in + 68 + 4 * i, 4);
    }
    std::memcpy(&slot->setup, in + 84, SetupBlockSize);
}

// --- Cipher ---

void MakePlayerRecordKey(const PlayerSlot *slot, uint32_t key[4], uint32_t word)
{
    // The key is the first 16 bytes of the name, each group of four XORed with one of the check
    // word, the flags, the player id and the figure. If any of these changes between enciphering
    // and deciphering, the set-up comes out as noise.
    const uint8_t *name = reinterpret_cast<const uint8_t *>(slot->info.name);
    const uint32_t mix[4] = {word, slot->info.flags, slot->info.playerId, slot->info.figure};
    for (int i = 0; i < 4; ++i) {
        key[i] = GetU32(name + 4 * i) ^ mix[i];
    }
}

void EncipherPlayerRecord(const PlayerSlot *slot, uint8_t *record)
{
    uint32_t key[4];
    // The check word is read from bytes 4..7 of the record, which the cipher leaves as they are.
    // It must be in place before this call, and the receiver finds it there to build the same key.
    MakePlayerRecordKey(slot, key, GetU32(record + 4));
    CipherBlock(record + PlayerRecordSetupOffset, key, true);
}

void DecipherPlayerRecord(const PlayerSlot *slot, uint8_t *record)
{
    uint32_t key[4];
    MakePlayerRecordKey(slot, key, GetU32(record + 4));
    CipherBlock(record + PlayerRecordSetupOffset, key, false);
}

// --- The 260-byte record ---

void WritePlayerRecord(PlayerSlot *slot, DataStream *stream, int mode, const uint32_t key[4])
{
    // Mode 1 fills in what mode 2 left out: it goes to the set-up's place and writes the set-up
    // and colours over it. The set-up comes from savedSetup, so a mode 2 write must have come
    // first.
    if (mode == 1) {
        stream->Seek(PlayerRecordSetupOffset);
        uint8_t block[SetupBlockSize];
        // The cipher works on a copy, so savedSetup stays readable for another write with a
        // different key.
        std::memcpy(block, &slot->savedSetup, SetupBlockSize);
        if (key != nullptr) {
            CipherBlock(block, key, true);
        }
        stream->WriteBytes(block, SetupBlockSize);
        WriteColourRecord(slot->colours, stream);
        return;
    }
    const PlayerInfo &info = slot->info;
    // The fields before the set-up take 24 + 8 + 8 + 16 + 4 + 32 = 92 bytes. With 120 for the
    // set-up and 48 for the colours this makes 260, and ReadPlayerRecord takes them in the same
    // order.
    WriteField(stream, info.name, 24);
    WriteField(stream, info.plate, 8);
    stream->WriteU8(info.connection);
    stream->WriteU8(info.kind);
    stream->WriteU16(info.flags);
    stream->WriteU8(info.figure);
    stream->WriteU8(info.playerId);
    stream->WriteU8(info.gridIndex);
    stream->WriteU8(info.pitStart);
    stream->WriteString(info.helmet, 16);
    stream->WriteBytes(info.fuel, 4);
    stream->WriteString(slot->carName, 32);
    if (mode == 2) {
        // The set-up is set aside for the later mode 1 write, and zeros hold its place so the
        // colours still land at their offset.
        slot->savedSetup = slot->setup;
        stream->WriteZeros(SetupBlockSize);
    } else {
        stream->WriteBytes(&slot->setup, SetupBlockSize);
    }
    WriteColourRecord(slot->colours, stream);
}

void ReadPlayerRecord(PlayerSlot *slot, DataStream *stream, int version, int format, int enciphered,
                      const uint32_t key[4])
{
    (void)format;  // formats 12..14 share this layout
    PlayerInfo &info = slot->info;
    stream->ReadBytes(info.name, 24);
    info.name[23] = 0;
    stream->ReadBytes(info.plate, 8);
    info.connection = static_cast<uint8_t>(stream->ReadU8());
    info.kind = static_cast<uint8_t>(stream->ReadU8());
    info.flags = static_cast<uint16_t>(stream->ReadU16());
    info.figure = static_cast<uint8_t>(stream->ReadU8());
    info.playerId = static_cast<uint8_t>(stream->ReadU8());
    info.gridIndex = static_cast<uint8_t>(stream->ReadU8());
    info.pitStart = static_cast<uint8_t>(stream->ReadU8());
    stream->ReadBytes(info.helmet, 16);
    info.helmet[15] = 0;
    stream->ReadBytes(info.fuel, 4);
    stream->ReadBytes(slot->carName, 32);
    slot->carName[31] = 0;
    // The set-up is read into a local block first, so it is deciphered before it reaches the slot.
    // Without a key the bytes are taken as they are, even when enciphered is set.
    uint8_t block[SetupBlockSize];
    stream->ReadBytes(block, SetupBlockSize);
    if (enciphered && key != nullptr) {
        CipherBlock(block, key, false);
    }
    std::memcpy(&slot->setup, block, SetupBlockSize);
    ReadColourRecord(&slot->colours, stream, version);
}

// --- The grid file ---

int WriteRaceFile(const RaceObject *race, const char *name)
{
    char path[96];
    std::snprintf(path, sizeof(path), "data\\grids\\%s.rac", name);
    DataStream stream;
    // OpenWrite gives null on success, so any other result means there is no file to write.
    if (stream.OpenWrite(nullptr, path, RaceFileId, RaceFileVersion) != nullptr) {
        return 0;
    }
    stream.WriteU8(race->qualifyMinutes);
    stream.WriteU8(race->countdownSeconds);
    // These two bytes hold nothing, and the reader steps over them. They keep the settings at 8
    // bytes, the amount it skips when the settings are not taken.
    stream.WriteU8(0);
    stream.WriteU8(0);
    stream.WriteU8(race->raceLength);
    stream.WriteU8(race->aiLevel);
    stream.WriteU8(race->wind);
    stream.WriteU8(race->hotLapMode);
    stream.WriteString(race->trackName, 32);
    stream.WriteU8(static_cast<int>(race->config));
    stream.WriteU8(static_cast<int>(race->reversed));
    stream.WriteU8(static_cast<int>(race->lightScheme));
    stream.WriteU8(race->slotCount);
    stream.WriteU8(0);
    stream.WriteU8(0);
    stream.WriteU8(0);
    // The record format follows the slot count and three empty bytes, so a reader knows both
    // before it meets the first record.
    stream.WriteU8(PlayerRecordFormat);
    for (int i = 0; i < race->slotCount; ++i) {
        // The cast is harmless in mode 0, where WritePlayerRecord only reads the slot; mode 2
        // would change it.
        WritePlayerRecord(const_cast<PlayerSlot *>(&race->slots[i]), &stream, 0, nullptr);
    }
    // The result of closing decides success, after the records have been written.
    return stream.Close() == 0 ? 1 : 0;
}

int ReadRaceFile(RaceObject *race, const char *name, MenuPage *owner, int takeSettings)
{
    char path[96];
    std::snprintf(path, sizeof(path), "data\\grids\\%s.rac", name);
    DataStream stream;
    int version = 0;
    if (stream.OpenRead(owner, path, RaceFileId, &version, RaceFileVersion, 0) != nullptr) {
        return 0;
    }
    // 1. Version and track.
    const World *world = LoadedWorld();
    // The records need a loaded track to apply to, so a file of a good version is still refused
    // without one. The dialog names the missing track only when the version is good.
    if (version < RaceFileOldestVersion || world == nullptr) {
        stream.Close();
        RaceShowDialog(owner, "Race load :", world == nullptr && version >= RaceFileOldestVersion ? Tx(Text_3a_no_track)
                                                                                                   : "wrong version");
        return 0;
    }
    // 2. The race settings, clamped when taken.
    if (takeSettings) {
        race->qualifyMinutes = static_cast<uint8_t>(stream.ReadU8());
        race->countdownSeconds = static_cast<uint8_t>(stream.ReadU8());
        stream.ReadU8();
        stream.ReadU8();
        // Length, level and wind are read into locals first, because the values must leave the
        // stream in file order before they are checked. A level above the top skill becomes
        // SkillLevelCount - 1.
        const int length = stream.ReadU8();
        const int level = stream.ReadU8();
        const int wind = stream.ReadU8();
        race->hotLapMode = stream.ReadU8() != 0 ? 1 : 0;
        race->SetRaceLength(length);
        race->aiLevel = static_cast<uint8_t>(level < 0 ? 0 : (level > SkillLevelCount - 1 ? SkillLevelCount - 1 : level));
        race->wind = static_cast<uint8_t>(wind < 0 ? 0 : (wind > 2 ? 2 : wind));
    } else {
        uint8_t skipped[8];
        // The 8 settings bytes are stepped over so that the track name is read from the right
        // place.
        stream.ReadBytes(skipped, sizeof(skipped));
    }
    // 3. The loaded track replaces the file's.
    char fileTrack[32];
    // The file's track name is read just to move past it; the three bytes skipped below are its
    // configuration, direction and light scheme.
    stream.ReadBytes(fileTrack, sizeof(fileTrack));
    CopyString(race->trackName, world->trackName, sizeof(race->trackName));
    race->config = static_cast<uint32_t>(world->config);
    race->reversed = static_cast<uint32_t>(world->reversed);
    race->lightScheme = static_cast<uint32_t>(world->lightSchemeIndex);
    uint8_t skipped[3];
    stream.ReadBytes(skipped, 3);
    const int count = stream.ReadU8();
    race->localSlot = -1;
    race->listTimer = 0;
    stream.ReadBytes(skipped, 3);
    const int format = stream.ReadU8();
    // 4. The format, and a player count the slots can hold.
    if (format < PlayerRecordOldestFormat || format > PlayerRecordFormat || count < 0 || count > MaxRaceSlots ||
        stream.overrun) {
        // A refused count or format leaves the race with no slots, but the track fields set above
        // stay changed.
        stream.Close();
        race->slotCount = 0;
        RaceShowDialog(owner, "Race load :", "wrong version");
        return 0;
    }
    // 5. The configuration in use.
    SelectConfig(CurrentWorld, world->config, world->reversed);
    // 6. The records.
    race->ClearSlotFlag();
    race->slotCount = 0;
    const char *ownName = OwnConnectionName();
    for (int r = 0; r < count; ++r) {
        // A file cut short ends the list here, and the complete records before the cut are kept.
        if (stream.Remaining() < PlayerRecordSize) {
            break;
        }
        // Slots are filled without gaps: the index is the number accepted so far, not r. If the
        // second of three records is dropped, the third goes into slot 1.
        PlayerSlot *slot = &race->slots[race->slotCount];
        std::memset(static_cast<void *>(slot), 0, sizeof(*slot));
        ReadPlayerRecord(slot, &stream, version, format, 0, nullptr);
        const bool known = CarCodeOf(slot->carName) != nullptr;
        const bool ai = slot->info.kind == KindLocalAi || slot->info.kind == KindRemoteAi;
        // A car this program does not know is dropped, and so is an AI driver with the same name
        // as this connection.
        if (!known || (ai && ownName != nullptr && std::strncmp(slot->info.name, ownName, 24) == 0)) {
            std::memset(static_cast<void *>(slot), 0, sizeof(*slot));
            continue;
        }
        if (slot->info.kind == KindLocal || slot->info.kind == KindLocalAi) {
            // The stored connection belongs to the session that saved the file, so local cars take
            // the current one.
            slot->info.connection = static_cast<uint8_t>(OwnConnectionByte());
        }
        if (slot->info.kind == KindLocal) {
            // FillPlayerInfo clears the whole info, so the id, grid place, pit start and fuel from
            // the file are set aside and put back after it. The name, plate and flags are then
            // those of the present player.
            const uint8_t id = slot->info.playerId;
            const uint8_t grid = slot->info.gridIndex;
            const uint8_t pitStart = slot->info.pitStart;
            // The grid keeps the local driver's strategy: it becomes the
            // settings' when the file is applied.
            uint8_t fuel[sizeof(slot->info.fuel)];
            std::memcpy(fuel, slot->info.fuel, sizeof(fuel));
            FillPlayerInfo(&slot->info, slot->carName);
            std::memcpy(slot->info.fuel, fuel, sizeof(fuel));
            slot->info.playerId = id;
            slot->info.gridIndex = grid;
            slot->info.pitStart = pitStart;
        }
        ++race->slotCount;
    }
    stream.Close();
    // 7.
    race->carsOk = 1;
    return 1;
}

// --- Car-info packets ---

void SendPlayerPacket(PlayerSlot *slot, int aiNameIndex, const char *carName)
{
    uint8_t packet[CarInfoPacketSize] = {};
    packet[0] = CarInfoPacketType;
    packet[1] = slot->info.playerId;
    // The record is built on a copy: the slot takes it when the packet comes
    // back through the game packets.
    PlayerSlot scratch;
    std::memset(static_cast<void *>(&scratch), 0, sizeof(scratch));
    scratch.info = slot->info;
    // Any kind other than the local player takes the AI route, where the name index picks colours
    // and set-up.
    if (slot->info.kind != KindLocal) {
        FillAiCarRecord(&scratch, aiNameIndex, carName);
    } else {
        LoadCarRecord(&scratch, carName);
    }
    PackCarRecord(scratch, packet + CarInfoRecordOffset);
    // The check word keys the set-up's cipher: it goes in first.
    if (RaceLinks.carCheckWord != nullptr) {
        PutU32(packet + 4, RaceLinks.carCheckWord(scratch.carName));
    }
    // The key comes from the slot's info, which must match the info the receiver holds for this
    // player id. The cipher reaches the set-up through the packet offsets, so the record has to be
    // packed before this call.
    EncipherPlayerRecord(slot, packet);
    // Marks the record as under way. SendNextPlayerPacket then waits until the slot's set-up is no
    // longer all zeros.
    slot->packetSent = 1;
    RaceQueuePacket(packet, sizeof(packet));
    RaceFlushBatch();
}

void SendNextPlayerPacket()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    auto isLocal = [](const PlayerSlot &slot) {
        return slot.info.kind == KindLocal || slot.info.kind == KindLocalAi;
    };
    // A set-up of 120 zero bytes means the slot has not received its record yet.
    auto setupEmpty = [](const PlayerSlot &slot) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&slot.setup);
        for (int i = 0; i < SetupBlockSize; ++i) {
            if (bytes[i] != 0) {
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        // One record is in flight at a time: while a local slot has been sent but is still empty,
        // nothing more goes out.
        if (isLocal(slot) && slot.packetSent && setupEmpty(slot)) {
            return;  // a record is on its way
        }
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        if (!isLocal(slot) || slot.packetSent || !setupEmpty(slot)) {
            continue;
        }
        // Without room for the packet nothing is marked as sent, so a later call tries the same
        // slot again.
        if (RaceLinks.hasRingRoom != nullptr && !RaceLinks.hasRingRoom(CarInfoPacketSize)) {
            return;
        }
        if (slot.info.kind == KindLocal) {
            SendPlayerPacket(&slot, -1, SelectedCarName);
        } else {
            // An AI's colours follow from its driver name. A slot without a car name gets the
            // player's selected car.
            SendPlayerPacket(&slot, FindDriverName(slot.info.name),
                             slot.carName[0] != 0 ? slot.carName : SelectedCarName);
        }
        return;
    }
}

void FillJoinPlayerRecord(PlayerSlot *slot, uint8_t record[CarInfoPacketSize])
{
    // Bytes 4..7 are not written here, yet they go into the key, so the caller must have put the
    // check word there first.
    record[0] = CarInfoPacketType;
    record[1] = slot->info.playerId;
    PackCarRecord(*slot, record + CarInfoRecordOffset);
    EncipherPlayerRecord(slot, record);
}

void SetPlayerSlotRecord(PlayerSlot *slot, uint8_t record[CarInfoPacketSize])
{
    // Deciphers in the caller's buffer and then unpacks, so the record is changed by the call. The
    // slot's info must already be filled in, because the key is made from it.
    DecipherPlayerRecord(slot, record);
    UnpackCarRecord(slot, record + CarInfoRecordOffset);
    // Clears the lowest slot flag and keeps the others.
    slot->slotFlags &= static_cast<uint8_t>(~1u);
    slot->carName[31] = 0;
}

// --- State check ---

void AddSlotToStateChecksum(const PlayerSlot *slot, uint32_t crc[3])
{
    // The name may fill all 24 bytes without an end mark, so the copy has one more byte to end it.
    char name[25];
    std::memcpy(name, slot->info.name, 24);
    name[24] = 0;
    // The three sums are kept apart so that a mismatch shows which part differs: crc[0] the player
    // and car, crc[1] the colours, crc[2] the set-up. Kind, plate, pit start, fuel, helmet and
    // skin time are in none of them.
    crc[0] = CrcAddString(crc[0], name);
    crc[0] = CrcAddByte(crc[0], slot->info.connection);
    crc[0] = CrcAddU16(crc[0], slot->info.flags);
    crc[0] = CrcAddByte(crc[0], slot->info.figure);
    crc[0] = CrcAddByte(crc[0], slot->info.playerId);
    crc[0] = CrcAddByte(crc[0], slot->info.gridIndex);
    // The whole field is summed, including any bytes after the end of the text, so those must
    // agree between programs too.
    crc[0] = CrcAddBytes(crc[0], slot->carName, 32);
    uint8_t record[204];
    PackCarRecord(*slot, record);
    // Bytes 36..83 of the packed record are the skin name and the body and rim colours, 16 bytes
    // each.
    crc[1] = CrcAddBytes(crc[1], record + 36, 48);
    crc[2] = CrcAddBytes(crc[2], record + 84, SetupBlockSize);
}

// --- Player infos ---

void FillPlayerInfo(PlayerInfo *info, const char *carName)
{
    // This also clears the player id, grid place and pit start, so a caller that needs them must
    // save them first, as ReadRaceFile does.
    std::memset(info, 0, sizeof(*info));
    info->kind = KindLocal;
    int controlType = GetCarControlTypeByName(carName != nullptr && carName[0] != 0 ? carName : SelectedCarName);
    // A car without a usable control type is treated as type 1.
    if (controlType <= 0) {
        controlType = 1;
    }
    uint16_t flags = ComputeControlFlags(controlType);
    if (ControlType == 0) {
        // Mouse, keyboard or stabilised keyboard steering.
        flags |= static_cast<uint16_t>(SteerKb == 2 ? 0x1000 : (SteerKb == 1 ? 0x800 : 0x400));
    }
    info->flags = flags;
    info->connection = static_cast<uint8_t>(OwnConnectionByte());
    CopyString(info->name, PlayerName.name, sizeof(info->name));
    std::memcpy(info->plate, PlayerName.tag, sizeof(info->plate));
    info->figure = static_cast<uint8_t>(DriverAnimationSetting);
    FillHelmet(info);
    info->fuel[0] = DefaultPitStrategy.fuelStart;
    info->fuel[1] = DefaultPitStrategy.fuelPit;
    info->fuel[2] = DefaultPitStrategy.tyreLimit;
    info->fuel[3] = DefaultPitStrategy.strategy;
}

int FillAiPlayerInfo(PlayerInfo *info, const char *name, int figureType, const char *knowledgeName)
{
    std::memset(info, 0, sizeof(*info));
    info->kind = KindLocalAi;
    info->flags = 512;
    info->connection = static_cast<uint8_t>(OwnConnectionByte());
    CopyString(info->name, name, sizeof(info->name));
    info->figure = static_cast<uint8_t>(RaceLinks.figureOfType != nullptr ? RaceLinks.figureOfType(figureType) : 0);
    FillHelmet(info);
    const World *world = LoadedWorld();
    // Knowledge is needed only for a race on a loaded track with a configuration above 0.
    // Otherwise the fuel bytes stay 0 and the call still succeeds.
    if (knowledgeName != nullptr && GameState == 2 && world != nullptr && world->config > 0) {
        if (!LoadAiKnowledgeForCar(knowledgeName)) {
            char text[96];
            std::snprintf(text, sizeof(text), "Could not load AI path info : %s", knowledgeName);
            RacePrint(text, RaceMessageWarning);
            // The name, kind and helmet are already filled in at this point; only the fuel plan is
            // missing when 0 is returned.
            return 0;
        }
        const int fuel = EstimateLapFuel(knowledgeName, RaceKind == 2);
        // The estimate is held to 0..100 before it goes into a byte, so 130 becomes 100 and a
        // negative result 0. The same amount is used for the start and the pit stop.
        const uint8_t start = static_cast<uint8_t>(fuel < 0 ? 0 : (fuel > 100 ? 100 : fuel));
        info->fuel[0] = start;
        info->fuel[1] = start;
        info->fuel[2] = 30;
        info->fuel[3] = 1;
    }
    return 1;
}

void LoadCarRecord(PlayerSlot *slot, const char *carName)
{
    CopyString(slot->carName, carName, sizeof(slot->carName));
    std::memset(&slot->colours, 0, sizeof(slot->colours));
    std::memset(&slot->setup, 0, sizeof(slot->setup));
    slot->skinTime = 0;
    const char *code = CarCodeOf(carName);
    // An unknown car keeps its name with zeroed colours and set-up, which the sending code reads
    // as an empty slot.
    if (code == nullptr) {
        return;
    }
    // The car's own set-up and colour tables, from its data.
    if (CarObject *car = CreateCarFromFile(code)) {
        if (car->setupCount > 0 && car->setupTable != nullptr) {
            // The choice wraps round the car's table: index 5 with 3 set-ups takes number 2. A
            // choice of -1 takes the first one, which remains if the user's file cannot be read.
            const int index = SetupIndex >= 0 ? SetupIndex % car->setupCount : 0;
            slot->setup = car->setupTable[index].setup;
        }
        if (car->colourCount > 0 && car->colourTable != nullptr) {
            const int index = ColoursIndex >= 0 ? ColoursIndex % car->colourCount : 0;
            slot->colours = car->colourTable[index];
        }
        // The car object exists only to reach its tables. The chosen entries have been copied by
        // value, so nothing in the slot refers to it.
        delete car;
    }
    // A file of the user's own replaces them when it reads.
    if (SetupIndex == -1) {
        CarSetup chosen;
        // The choice is tested again after the load, so the file's set-up is used only if the
        // index is still -1 then. The colours below follow the same rule.
        if (LoadCarSetupFile(&chosen, code) == 0 && SetupIndex == -1) {
            slot->setup = chosen;
        }
    }
    if (ColoursIndex == -1) {
        CarColours chosen;
        if (LoadCarColourFile(&chosen, code) == 0 && ColoursIndex == -1) {
            slot->colours = chosen;
        }
    }
    // The default skin keeps a time of 0; a named one records the time of its file.
    if (std::strcmp(slot->colours.skin, "DEFAULT") != 0) {
        slot->skinTime = CarSkinFileTime(code, slot->colours.skin);
    }
}

void FillAiCarRecord(PlayerSlot *slot, int aiNameIndex, const char *carName)
{
    // LoadCarRecord takes its choices from these globals, so they are set for the AI and put back
    // at the end. A return added in between would leave the player with the AI's choices.
    const int savedSetupIndex = SetupIndex;
    const int savedColoursIndex = ColoursIndex;
    char savedSetupName[sizeof(SetupName)];
    char savedColoursName[sizeof(ColoursName)];
    std::memcpy(savedSetupName, SetupName, sizeof(SetupName));
    std::memcpy(savedColoursName, ColoursName, sizeof(ColoursName));

    // 1. The set-up choice.
    const bool sameCar = EqualsNoCase(carName, SelectedCarName) != 0;
    // The player's own set-up or colours are shared only when the AI drives the same car and the
    // matching option is on.
    const bool keepSetup = sameCar && AiUsePlySetup != 0;
    const bool keepColours = sameCar && AiUsePlyColours != 0;
    const World *world = LoadedWorld();
    if (!keepSetup) {
        const bool rallycross = world != nullptr && world->config > 0 && world->IsConfigValueLow() != 0;
        SetupIndex = rallycross ? 1 : 0;
    }
    // 2. The colours: the AI's own file, else the variant of its index.
    const char *code = CarCodeOf(carName);
    // An index outside the driver table gives an empty name, which the length test below turns
    // into no file of its own.
    const char *aiName = aiNameIndex >= 0 && aiNameIndex < AiDriverCount ? AiDriverNames[aiNameIndex].name : "";
    const size_t nameLength = std::strlen(aiName);
    bool ownFile = false;
    if (code != nullptr && nameLength >= 1 && nameLength <= 16) {
        char path[96];
        std::snprintf(path, sizeof(path), "data\\colours\\%s_%s.col", code, aiName);
        ownFile = FileExists(path) != 0;
    }
    if (ownFile) {
        // An index of -1 tells LoadCarRecord to read the colour file named in ColoursName. This
        // comes before the shared colours, so an AI with its own file keeps it.
        ColoursIndex = -1;
        CopyString(ColoursName, aiName, sizeof(ColoursName));
    } else if (!keepColours) {
        // The index may exceed the number of colour variants, since LoadCarRecord wraps it: driver
        // 25 with 10 variants gets number 5.
        ColoursIndex = aiNameIndex >= 0 ? aiNameIndex : 0;
    }
    // 3.
    LoadCarRecord(slot, carName);
    // 4. The AI's knowledge adapts its set-up.
    if (!keepSetup && world != nullptr && world->config > 0 && !CopyAiSettingsForCar(carName, &slot->setup)) {
        // A failure here only prints a warning, and the slot goes on with the set-up loaded above.
        char text[96];
        std::snprintf(text, sizeof(text), "Could not load AI path info : %s", carName);
        RacePrint(text, RaceMessageWarning);
    }

    SetupIndex = savedSetupIndex;
    ColoursIndex = savedColoursIndex;
    std::memcpy(SetupName, savedSetupName, sizeof(SetupName));
    std::memcpy(ColoursName, savedColoursName, sizeof(ColoursName));
}
