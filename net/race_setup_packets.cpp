/*
 * Handles race entry and set-up: joining, car info, leaving, pits, votes, race settings and chat,
 * plus the local requests that start them. A join goes as a reliable MP_REQ_JOIN to the host,
 * which refuses it or gives the player an id and queues MP_NEW_PLAYER; every program then adds the
 * player in OnNewPlayer, and the car follows by MP_CAR_INFO and ApplyCarInfo. GameState selects
 * the path through most handlers: 1 is the grid before the race, 2 the running race. The race
 * settings are held twice, in the Setup values and in the race object, and the handlers write
 * both.
 */
#include "net/race_setup_packets.h"

#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/car_table.h"
#include "core/colour.h"
#include "core/command_line.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_commands.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "net/position_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_session.h"
#include "race/driver_names.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "render/car_skins.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/start_lights.h"
#include "world/world.h"

// The Setup values outlive the race object, so they hold the settings while there is none; the
// setting handlers keep the two in step.
int SetupQualifyMinutes = 0;
int SetupRaceLength = 3;
int SetupWind = 0;
// An upper limit only: the host also counts the track's start positions, and the smaller number
// decides.
int RaceCarLimit = MaxRaceSlots;

namespace {

// Set at start-up, cleared by the offline setup page's first opening.
bool CommandLineRaceSetupPending = false;

// A negative value means that the option was not given, so the setting it would replace stays as
// it is.
void ApplyCommandLineRaceSetup()
{
    if (CommandLineSettings.qualifyMinutes >= 0) {
        SetupQualifyMinutes = CommandLineSettings.qualifyMinutes;
    }
    if (CommandLineSettings.raceLengthCode >= 0) {
        SetupRaceLength = CommandLineSettings.raceLengthCode;
    }
    if (CommandLineSettings.wind >= 0) {
        SetupWind = CommandLineSettings.wind;
    }
}

}  // namespace

void TakeCommandLineRaceSetup()
{
    ApplyCommandLineRaceSetup();
    // Arms the second application, made by TakeCommandLineRaceSetupOnce, in case other settings
    // have been loaded over the values in between.
    CommandLineRaceSetupPending = true;
}

void TakeCommandLineRaceSetupOnce()
{
    if (CommandLineRaceSetupPending) {
        // Cleared before the values are applied, so later calls leave alone what the user has set
        // since.
        CommandLineRaceSetupPending = false;
        ApplyCommandLineRaceSetup();
    }
}
int ConnectionLimit = 16;
// One bit per car, by its index in the car table: 0xfffff sets bits 0 to 19 and so allows the
// first twenty.
uint32_t AllowedCarsMask = 0xfffff;
// CheckGuestCar tests this mask and not AllowedCarsMask, so a car packet sent just before a change
// of the rules does not cost the guest its connection.
uint32_t AllowedCarsSinceStart = 0xfffff;
// While this is nonzero, OnEntryVote records votes but leaves out the start check.
int JoinInProgress = 0;
RaceSetupHooks SetupHooks = {};

namespace {

// The next computer driver name is chosen from here (the "ai" command's).
int AiNameIndex = 0;

// A world still loading is treated as no world, so callers never read its half-built data.
const World *LoadedWorld()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr;
}

int StartPositions()
{
    const World *world = LoadedWorld();
    // Without a loaded world the answer is 1, which lets a single player onto the grid.
    return world != nullptr ? NumStartPositions(world) : 1;
}

// Result texts a guest's join request is refused with.
constexpr int JoinRefusedLoading = 1;
constexpr int JoinRefusedNameUsed = 34;
constexpr int JoinRefusedRaceFull = 35;
constexpr int JoinRefusedMidRace = 36;

bool GuestConnecting()
{
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

bool TrackChanging()
{
    return IsTrackChanging();
}

const char *ConnName(int c)
{
    // An index outside the table gives an empty string, never a null pointer, so callers can print
    // or compare the result directly.
    return c >= 0 && c < ConnTableSize ? ConnTable[c].name : "";
}

bool IsOwnConnection(int c)
{
    return c == OwnConnIndex;
}

void Flush()
{
    FlushGameBatch(1);
}

void QueueAndFlush(const uint8_t *packet, int n)
{
    QueueGamePacket(packet, n);
    Flush();
}

void PrintCantWhileConnecting(const char *action)
{
    RefuseWhileGuestConnecting(action, -1);
}

// The race and the first local player's slot (nullptr where there is none)
// of a request the local side sends; nullptr, with the reason printed where
// a guest is connecting, while no request can go.
RaceObject *RaceForLocalRequest(const char *action, PlayerSlot **slot)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        // On either null return *slot has not been written; callers set it to nullptr first. A
        // valid race with a null slot means that no local driver is in it.
        return nullptr;
    }
    if (GuestConnecting()) {
        PrintCantWhileConnecting(action);
        return nullptr;
    }
    int index = -1;
    *slot = race->FirstLocalSlot(&index);
    return race;
}

void SendSpectateRequest(const PlayerSlot &slot)
{
    // RequestSpectate is the subtype in byte 1, and the player id goes in byte 2.
    const uint8_t packet[4] = {MP_REQUEST, RequestSpectate, slot.info.playerId, 0};
    QueueAndFlush(packet, sizeof(packet));
}

PlayerSlot *SlotOfId(int id, int *index = nullptr)
{
    RaceObject *race = RaceObjectPtr;
    // SlotByPlayerId is handed an index to fill in, so a scratch one serves callers that do not
    // ask for it.
    int scratch = -1;
    return race != nullptr ? race->SlotByPlayerId(id, index != nullptr ? index : &scratch) : nullptr;
}

bool IsConnIndex(int c)
{
    // Tested against both the count in use and the table size, so the result can index ConnTable
    // directly.
    return c >= 0 && c < ConnCount && c < ConnTableSize;
}

// One skin name of a connection for the master server, when it is a skin
// (not "DEFAULT") that passes the skin-name check and differs from the one
// last reported: reported kept in a 20-byte field of the connection.
void ReportSkinToMaster(char (&reported)[20], const char *code, const char *field)
{
    constexpr size_t longest = MaxSkinNameLength;
    char skin[longest + 1];
    // Looking one byte past the longest allowed name tells a name that fits exactly from one that
    // is too long, without reading further.
    const size_t length = strnlen(field, longest + 1);
    if (length > longest || !IsSafeSkinFileName(field) || std::strcmp(field, "DEFAULT") == 0) {
        return;
    }
    std::memcpy(skin, field, length);
    skin[length] = 0;
    char name[SkinNameLength];
    FormatCarSkinName(name, code, skin);
    if (std::strncmp(name, reported, sizeof(reported)) == 0) {
        return;
    }
    // Remembered before it is sent, so a driver who leaves the pits again with the same skin
    // causes no second report.
    std::memcpy(reported, name, sizeof(reported));
    SendMasterSkinReport(name);
}

void ReportSkinsToMaster(Conn &conn, const char *carCode, const uint8_t *packet, const PlayerSlot &slot)
{
    // The car-info record's skin field: record bytes 36..51.
    char carSkin[MaxSkinNameLength + 1];
    // The field may be filled to its last byte without an end, so it is copied into a buffer one
    // byte longer and closed there.
    std::memcpy(carSkin, packet + CarInfoRecordOffset + 36, MaxSkinNameLength);
    carSkin[MaxSkinNameLength] = 0;
    ReportSkinToMaster(conn.reportedCarSkin, carCode, carSkin);
    char helmet[sizeof(slot.info.helmet) + 1];
    std::memcpy(helmet, slot.info.helmet, sizeof(slot.info.helmet));
    helmet[sizeof(slot.info.helmet)] = 0;
    // The helmet goes through the same check with "HEL" in the place of the car code and has its
    // own remembered name, so car and helmet changes are told apart.
    ReportSkinToMaster(conn.reportedHelmetSkin, "HEL", helmet);
}

// A guest's car info on an online host: its car must be allowed since the
// start and, for the cars whose data the host checks, carry the check word
// of the host's data under that guest's key.
void CheckGuestCar(int c, int model, const uint8_t *packet)
{
    const int socket = FindSocketForConn(c, "CAR INFO");
    // Without a socket for the connection there is no guest whose key could be used, so nothing is
    // checked.
    if (socket < 0) {
        return;
    }
    TextId refusal = TextCount;
    // The range test comes first because the mask has 32 bits and a larger or negative shift is
    // undefined. With a mask of 0xfffff, model 19 passes and model 20 is refused.
    if (model < 0 || model >= 32 || ((AllowedCarsSinceStart >> model) & 1u) == 0) {
        refusal = Text_3a_unkcdisc;
    } else {
        int size = 0;
        // The word is put together with the low byte first, whatever the machine's byte order:
        // bytes 78 56 34 12 give 0x12345678.
        const uint32_t word = static_cast<uint32_t>(packet[4]) | static_cast<uint32_t>(packet[5]) << 8 |
                              static_cast<uint32_t>(packet[6]) << 16 | static_cast<uint32_t>(packet[7]) << 24;
        // A car without a data block on this host has nothing to compare with and passes. The key
        // is the requestWord of this guest's own socket, so the right word differs from guest to
        // guest.
        if (GetCarDataBlock(model, &size) != nullptr && CarCheckWord(model, SocketTable[socket].requestWord) != word) {
            refusal = Text_3a_modcdisc;
        }
    }
    if (refusal == TextCount) {
        return;
    }
    // "3a_unkcdisc" / "3a_modcdisc"
    RacePrint(Tx(refusal), RaceMessageInfo);
    // Only marks the connection: the removal happens elsewhere, so the current batch can finish
    // with the table unchanged.
    ConnTable[c].leaving = LeaveKicked;
}

// --- Game packets ---

void OnNewPlayer(int, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    uint8_t record[PlayerInfoSize];
    std::memcpy(record, packet + 4, sizeof(record));
    // Bytes 23 and 63 close text fields of the record before it is unpacked, so no later string
    // read runs on past them.
    record[23] = 0;
    record[63] = 0;
    PlayerInfo info;
    UnpackPlayerInfo(&info, record);
    // The owner may have left between the queueing of the packet and this call; a player without a
    // connection is not added.
    if (info.connection >= ConnCount) {
        return;
    }
    if (GameState == 1) {
        race->ApplyPlayerInfo(info);
    } else if (GameState == 2) {
        // Recording stops before the player is added, as the change makes the rest of the race
        // unlike its recorded start.
        StopReplayRecording();
        race->HandleNewPlayer(info);
    }
    // The connection's control letters follow its driver's flags.
    SetConnPlayerFlags(SlotOfId(info.playerId));
}

void OnCarInfo(int c, const uint8_t *packet, int length)
{
    uint8_t copy[CarInfoPacketSize];
    // A local copy is made because the packet is const, while bytes 43 and 59 have to be zeroed
    // and ApplyCarInfo takes a writable packet; no more than the buffer holds is copied.
    std::memcpy(copy, packet, static_cast<size_t>(length < CarInfoPacketSize ? length : CarInfoPacketSize));
    copy[43] = 0;
    copy[59] = 0;
    PlayerSlot *slot = SlotOfId(copy[1]);
    if (slot == nullptr) {
        // No key in the table yet.
        RacePrint("Could not add car info - unknown id", RaceMessageWarning);
        return;
    }
    ApplyCarInfo(slot, copy, c);
}

void OnRemovePlayer(int c, const uint8_t *packet, int)
{
    // Players are taken off this way only before the race; in a running race the packet does
    // nothing.
    if (GameState != 1) {
        return;
    }
    // Host: the master server hears that a human player left the grid.
    int index = -1;
    // The slot is looked up before RemoveFromGrid, since its connection and kind are gone
    // afterwards. Only subtype 0, a single removal, is reported, and computer drivers are not.
    const PlayerSlot *removed =
        packet[1] == 0 && RaceObjectPtr != nullptr ? RaceObjectPtr->SlotByPlayerId(packet[2], &index) : nullptr;
    if (removed != nullptr && removed->info.kind < KindLocalAi) {
        SendConnMasterReport(removed->info.connection, MasterReportLeftRace);
    }
    RemoveFromGrid(packet, c);
    if (SetupHooks.startCheck != nullptr) {
        // The grid is one driver shorter, so those who remain may now satisfy the start condition.
        SetupHooks.startCheck();
    }
}

void OnEntryVote(int c, const uint8_t *packet, int)
{
    if (GameState != 1 || c < 0 || c >= ConnCount) {
        return;
    }
    ConnTable[c].ready = packet[1] != 0 ? 1 : 0;
    // The vote itself is always kept; only the start check waits while a guest is joining, so the
    // race does not start under the joiner.
    if (!JoinInProgress && SetupHooks.startCheck != nullptr) {
        SetupHooks.startCheck();
    }
}

void OnBlockMessages(int c, const uint8_t *packet, int)
{
    // The precision of 32 bounds the name to its field, and the "^8" after it ends the colours the
    // name may have set.
    char text[96];
    // No key in the table yet.
    std::snprintf(text, sizeof(text), packet[1] != 0 ? "%.32s^8 blocked messages" : "%.32s^8 unblocked messages",
                  ConnName(c));
    RacePrint(text, RaceMessageInfo);
}

void OnPlayerFlags(int, const uint8_t *packet, int)
{
    PlayerSlot *slot = SlotOfId(packet[1]);
    if (slot == nullptr) {
        return;
    }
    // Low byte first, as SendPlayerFlagsIfChanged packs it.
    const uint16_t word = static_cast<uint16_t>(packet[2] | (packet[3] << 8));
    // Bits inside 0xdd27 survive and those outside it (0x22d8) are replaced by the packet's. Flags
    // 0x0011 with word 0x0008 become 0x0009: bit 0 stays, bit 4 goes and bit 3 comes.
    slot->info.flags = static_cast<uint16_t>((slot->info.flags & 0xdd27) | word);
    if (slot->car != nullptr) {
        // The car reads its options from the packed record form, so the slot's updated info is
        // packed again for it.
        uint8_t record[PlayerInfoSize];
        PackPlayerInfo(slot->info, record);
        slot->car->ApplyPlayerOptions(record);
    }
    SetConnPlayerFlags(slot);
    if (RaceLinks.inSimPlayerUpdated != nullptr) {
        RaceLinks.inSimPlayerUpdated(slot->info.playerId);
    }
}

// Horn (A) and flash (B) of a car driven elsewhere.
void OnCarSetting(int c, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    // The local car already has these inputs from its own controls, so the packet coming back is
    // ignored.
    if (race == nullptr || IsOwnConnection(c)) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        // Computer drivers share the connection of their owner; the first human slot with a car is
        // the one meant, and the search ends there.
        if (slot.info.connection != c || slot.info.kind >= KindLocalAi || slot.car == nullptr) {
            continue;
        }
        if (packet[0] == MP_PLAYER_CAR_SETTING_A) {
            // The value is limited to 0 to 5 here and to 0 or 1 for the flash, so the car's inputs
            // stay in range whatever the packet says.
            slot.car->inputs[9] = packet[1] > 5 ? 5 : packet[1];
        } else {
            slot.car->inputs[10] = packet[1] > 1 ? 1 : packet[1];
        }
        return;
    }
}

void OnPlayerPercents(int, const uint8_t *packet, int)
{
    PlayerSlot *slot = SlotOfId(packet[1]);
    if (slot == nullptr) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // Each of the four values is a percentage and is cut to 100: a byte of 130 is stored as
        // 100.
        slot->info.fuel[i] = packet[4 + i] > 100 ? 100 : packet[4 + i];
    }
}

void OnGame86(int, const uint8_t *packet, int)
{
    if (PlayerSlot *slot = SlotOfId(packet[1])) {
        slot->ClearCarRecord();
    }
}

void OnToPits(int c, const uint8_t *, int)
{
    RaceObject *race = RaceObjectPtr;
    if (GuestConnecting()) {
        // Every program drops the request, but only the one that made it shows why.
        if (IsOwnConnection(c)) {
            PrintCantWhileConnecting("pit");
        }
        return;
    }
    if (GameState == 2 && race != nullptr && IsStartAllowed()) {
        for (int i = 0; i < race->slotCount; ++i) {
            PlayerSlot &slot = race->slots[i];
            // One connection can have several slots; its human driver goes to the pits and its
            // computer drivers race on.
            if (slot.info.connection != c || slot.info.kind >= KindLocalAi) {
                continue;
            }
            if (slot.car != nullptr) {
                char text[96];
                // "3a_x_pitted"
                std::snprintf(text, sizeof(text), Tx(Text_3a_x_pitted), SlotName(&slot));
                RacePrint(text, RaceMessageInfo);
                // The distance is sent while the car still exists, and the recording stopped
                // before RemovePlayerCar takes it away.
                slot.car->SendDistanceUpdate(&slot);
                StopReplayRecording();
                if (GameSessionPtr != nullptr) {
                    GameSessionPtr->RemovePlayerCar(&slot);
                }
            }
            // Set for a driver without a car as well, so the flag is right whether or not there
            // was one to remove.
            slot.info.flags |= PlayerFlagNoCar;
        }
        // Host: the master server hears of the pit stop.
        SendConnMasterReport(c, MasterReportToPits);
    } else if (GameState == 1 && c >= 0 && c < ConnCount) {
        // On the grid, going to the pits takes back the connection's vote to start.
        ConnTable[c].ready = 0;
    }
    // The garage opens whichever branch ran above, even when there was no car to remove, but only
    // on the program that asked.
    if (IsOwnConnection(c) && SetupHooks.openGarage != nullptr) {
        SetupHooks.openGarage();
    }
}

void OnQualifyMinutes(int, const uint8_t *packet, int)
{
    StopReplayRecording();
    // Cut to 60 minutes: a byte of 90 gives 60 in both the set-up value and the race.
    const int minutes = packet[1] > 60 ? 60 : packet[1];
    SetupQualifyMinutes = minutes;
    if (RaceObjectPtr != nullptr) {
        RaceObjectPtr->qualifyMinutes = static_cast<uint8_t>(minutes);
    }
}

void OnRaceLength(int, const uint8_t *packet, int)
{
    StopReplayRecording();
    // A 16-bit code, low byte in byte 2: bytes 0x2c and 0x01 make 300.
    const int code = packet[2] | (packet[3] << 8);
    if (RaceObjectPtr != nullptr && LoadedWorld() != nullptr) {
        RaceObjectPtr->SetRaceLength(code);
        // Read back from the race and not taken from the packet, so the set-up value shows what
        // SetRaceLength settled on. Without a loaded world neither of them changes.
        SetupRaceLength = RaceObjectPtr->raceLength;
    }
}

void OnWind(int, const uint8_t *packet, int)
{
    StopReplayRecording();
    // The range is 0 to 2, and larger values become 2.
    const int wind = packet[1] > 2 ? 2 : packet[1];
    SetupWind = wind;
    if (RaceObjectPtr != nullptr) {
        RaceObjectPtr->wind = static_cast<uint8_t>(wind);
    }
}

void OnRaceResetLaps(int, const uint8_t *packet, int)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    // Turns a qualifying set-up into a race: results go first, qualifying is switched off in both
    // places, and then the laps are set, 190 at most.
    race->ClearResults();
    race->qualifyMinutes = 0;
    SetupQualifyMinutes = 0;
    race->SetRaceLength(packet[1] > 190 ? 190 : packet[1]);
    SetupRaceLength = race->raceLength;
}

// --- Reliable packets ---

// A chat line shown as the connection's (its name, the "/me" form, the
// chat filter), with the message sound unless every line is blocked.
void ShowChatLine(const uint8_t *packet, int c)
{
    PrintPlayerChat(packet, c);
    // Filter value 2 is the one that blocks every line, so no sound is played for text that was
    // not shown.
    if (MessageFilter != 2) {
        PlayInterfaceSound(SoundMessage);
    }
}

// Host: a guest's chat to every other connected program, as the relay frame
// {2, the sender's ucid, 1, the text packet}.
void RelayChatLine(int c, const uint8_t *packet, int length)
{
    uint8_t frame[4 + 100];
    // The frame has room for 100 bytes of packet. The sender must be in the table because its ucid
    // is read below.
    if (length < 1 || length > 100 || !IsConnIndex(c)) {
        return;
    }
    // The length byte counts what follows it: three header bytes and the packet. A packet of 64
    // bytes gives 67, in a frame of 68 bytes.
    frame[0] = static_cast<uint8_t>(length + 3);
    frame[1] = MP_FORWARD;
    frame[2] = ConnTable[c].ucid;
    frame[3] = MP_RELIABLE;
    std::memcpy(frame + 4, packet, static_cast<size_t>(length));
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        // The sender is skipped, as it already has its own line.
        if (SocketTable[i].connIndex != c) {
            SendRawToSocket(i, frame, false);
        }
    }
}

// Host: why a guest's command was refused, back to that guest.
void SendCommandRefusal(int c)
{
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    // HostCommandReply is shared text that the last command left behind, so this has to follow the
    // refused HandleHostCommand directly.
    CopyString(reinterpret_cast<char *>(packet + MessageTextAt), HostCommandReply, MessagePacketSize - MessageTextAt);
    SendReliable(FindSocketForConn(c, "CMD ERROR"), packet, sizeof(packet));
}

// A chat line (the dispatcher checked its form: the text is ended). On a
// guest and in a replay it is shown; on an online host a "/" line may be an
// admin command, and chat is shown and goes on to the other programs
// unless it is meant for an InSim guest.
void OnText(int c, const uint8_t *packet, int length)
{
    // Four header bytes come before the text and the last byte must be zero; everything below
    // reads the text as a C string.
    if (length < 8 || packet[length - 1] != 0) {
        return;
    }
    if (!IsHost || !OnlineFlag || ReliableFromReplay()) {
        ShowChatLine(packet, c);
        return;
    }
    const char *text = reinterpret_cast<const char *>(packet + 4);
    if (text[0] == '/') {
        // Two results end here: done shows nothing, refused answers the guest. A "/" line with any
        // other result falls through and is shown as chat.
        const int result = HandleHostCommand(text, c);
        if (result == HostCommandDone) {
            return;
        }
        if (result == HostCommandRefused) {
            SendCommandRefusal(c);
            return;
        }
    }
    ShowChatLine(packet, c);
    if (!IsInSimPrefixText(text)) {
        RelayChatLine(c, packet, length);
    }
}

int PlayersOfConnection(const RaceObject &race, int c)
{
    int count = 0;
    for (int i = 0; i < race.slotCount && i < MaxRaceSlots; ++i) {
        // Computer drivers count too, since every slot owned by the connection takes up one of its
        // places.
        count += race.slots[i].info.connection == c ? 1 : 0;
    }
    return count;
}

// A race runs that nobody may join: mid-race joins are off, a timed or
// lapped race has gone green without a layout start of its own, no result
// is in and more than one car is racing.
bool MidRaceJoinBarred(const RaceObject &race)
{
    const World *world = LoadedWorld();
    // Each condition here is a reason to let the guest in; the car count below matters only when
    // none applies.
    if ((HostRuleFlags & RuleMidRaceJoin) != 0 || GameState != 2 || RaceKind != 1 || race.raceLength == 0 ||
        race.resultCount != 0 || LayoutRouteLines.startOverride != 0 || world == nullptr ||
        world->startLightState != StartLightsGreen) {
        return false;
    }
    int cars = 0;
    for (int i = 0; i < race.slotCount && i < MaxRaceSlots; ++i) {
        cars += race.slots[i].car != nullptr ? 1 : 0;
    }
    // A car racing alone bars nobody: it takes two for the race to be closed.
    return cars > 1;
}

// Host: a guest's join request refused with a message to the guest; false
// when it stands.
bool RefuseGuestJoin(int c, RaceObject &race, const PlayerInfo &info)
{
    uint8_t reply[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    char *text = reinterpret_cast<char *>(reply + MessageTextAt);
    constexpr int textSize = MessagePacketSize - MessageTextAt;
    // The smaller limit wins: with 32 start positions and a RaceCarLimit of 20, the 21st player is
    // refused.
    int limit = StartPositions();
    if (RaceCarLimit < limit) {
        limit = RaceCarLimit;
    }
    // The first reason that applies is the one the guest is told, so the order matters: a track
    // change hides all the others.
    if (TrackChanging()) {
        CopyString(text, ResultTextEnglish(JoinRefusedLoading), textSize);
    } else if (MidRaceJoinBarred(race)) {
        CopyString(text, ResultTextEnglish(JoinRefusedMidRace), textSize);
    } else if (PlayersOfConnection(race, c) >= CarsPerGuest) {
        // "3a_maxgcarx", in the host's language
        std::snprintf(text, textSize, Tx(Text_3a_maxgcarx), CarsPerGuest);
        // This text is translated, so its code page goes along in byte 3; the English result texts
        // leave that byte at zero.
        reply[3] = static_cast<uint8_t>(LanguageCodePage);
    } else if (race.slotCount >= limit || race.slotCount >= MaxRaceSlots) {
        CopyString(text, ResultTextEnglish(JoinRefusedRaceFull), textSize);
    } else if (race.FindSlotByName(info.name, 1) != nullptr) {
        CopyString(text, ResultTextEnglish(JoinRefusedNameUsed), textSize);
    } else {
        return false;
    }
    SendReliable(FindSocketForConn(c, "REQ JOIN"), reply, sizeof(reply));
    return true;
}

// The host turns a join request into the new player with a fresh id, or
// refuses it: its own request on its own screen, a guest's with a message
// to the guest. While a guest is connecting the request is dropped: from
// the host's admission of the guest on, not only once MP_GUEST_CONNECTING
// has run (a batch later). A driver taken in between would join after the
// joiner was sent its player records, and the joiner would race without it.
void OnRequestJoin(int c, const uint8_t *packet, int length)
{
    RaceObject *race = RaceObjectPtr;
    // The length must match exactly, because the whole player record is copied from the packet
    // below.
    if (!IsHost || race == nullptr || length != 4 + PlayerInfoSize) {
        return;
    }
    if (GuestConnecting() || JoinerState >= JoinerAdmittedState) {
        return;
    }
    // Offline, every request counts as local, and so does the host's own online; these get their
    // refusals on this screen.
    const bool fromGuest = OnlineFlag && c != OwnConnIndex;
    // Without a socket the guest could not be answered, so its request is dropped before anything
    // is decided.
    if (fromGuest && (!IsConnIndex(c) || FindSocketForConn(c, "REQ JOIN") < 0)) {
        return;
    }
    uint8_t record[PlayerInfoSize];
    std::memcpy(record, packet + 4, sizeof(record));
    record[23] = 0;
    record[63] = 0;
    // The player drives for the connection that asked, whatever the record
    // names: no connection makes players for another.
    record[32] = static_cast<uint8_t>(c);
    PlayerInfo info;
    UnpackPlayerInfo(&info, record);
    if (fromGuest) {
        if (RefuseGuestJoin(c, *race, info)) {
            return;
        }
    } else {
        if (OnlineFlag && TrackChanging()) {
            // "3a_loadtrak"
            RacePrint(Tx(Text_3a_loadtrak), RaceMessageInfoBeep);
            return;
        }
        int limit = StartPositions();
        if (RaceCarLimit < limit) {
            limit = RaceCarLimit;
        }
        // The checks match a guest's, with one more: online, nobody joins before the world is
        // loaded.
        if (race->slotCount >= limit || race->slotCount >= MaxRaceSlots ||
            (OnlineFlag && LoadedWorld() == nullptr)) {
            RacePrint(Tx(Text_3a_racefull), RaceMessageInfoBeep);
            return;
        }
        if (race->FindSlotByName(info.name, 1) != nullptr) {
            RacePrint(Tx(Text_3a_nameused), RaceMessageInfoBeep);
            return;
        }
    }
    // The id is assigned only once nothing can refuse the request any more. The slot itself
    // appears when MP_NEW_PLAYER runs, on the host as on the guests.
    info.playerId = NextFreePlayerId();
    uint8_t out[4 + PlayerInfoSize] = {MP_NEW_PLAYER, 0, 0, 0};
    PackPlayerInfo(info, out + 4);
    // Flushed at once, so the new player does not wait for the next batch; when the packet could
    // not be queued, there is nothing to send.
    if (QueueGamePacketChecked(out, sizeof(out))) {
        Flush();
    }
}

}  // namespace

void RegisterRaceSetupPackets()
{
    SetGamePacketHandler(MP_NEW_PLAYER, OnNewPlayer);
    SetGamePacketHandler(MP_CAR_INFO, OnCarInfo);
    SetGamePacketHandler(MP_REMOVE_PLAYER, OnRemovePlayer);
    SetGamePacketHandler(MP_ENTRY_VOTE, OnEntryVote);
    SetGamePacketHandler(MP_TO_PITS, OnToPits);
    SetGamePacketHandler(MP_PLAYER_FLAGS, OnPlayerFlags);
    SetGamePacketHandler(MP_QUALIFY_MINUTES, OnQualifyMinutes);
    SetGamePacketHandler(MP_RACE_LENGTH, OnRaceLength);
    SetGamePacketHandler(MP_WIND, OnWind);
    // Both types share one handler, which tells horn from flash by the packet's first byte.
    SetGamePacketHandler(MP_PLAYER_CAR_SETTING_A, OnCarSetting);
    SetGamePacketHandler(MP_PLAYER_CAR_SETTING_B, OnCarSetting);
    SetGamePacketHandler(MP_RACE_RESET_LAPS, OnRaceResetLaps);
    SetGamePacketHandler(MP_PLAYER_PERCENTS, OnPlayerPercents);
    SetGamePacketHandler(MP_BLOCK_MESSAGES, OnBlockMessages);
    SetGamePacketHandler(MP_GAME_86, OnGame86);
    // Chat and join requests come by the reliable path and are not part of the game batches.
    SetReliablePacketHandler(MP_TEXT, OnText);
    SetReliablePacketHandler(MP_REQ_JOIN, OnRequestJoin);
}

// --- Operations ---

void ApplyCarInfo(PlayerSlot *slot, uint8_t *packet, int c)
{
    // Runs on every program for each car info. The steps build on each other: the record goes into
    // the slot, the car is made from the slot, and only then come the messages, the checks and the
    // InSim report.
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || slot == nullptr) {
        return;
    }
    // 1. The record has arrived.
    if (slot->packetSent == 1) {
        slot->packetSent = 2;
    }
    // 2.
    char carName[33];
    std::memcpy(carName, packet + CarInfoRecordOffset + 4, 32);
    // The name may fill all 32 bytes, so it is closed in a buffer of 33 before the lookup.
    carName[32] = 0;
    const int model = FindCarByName(carName);
    // Only a host with its master link up reports, and only a car it knows from a connection in
    // the table; the array reads below rely on this.
    const bool reportToMaster = IsHost && MasterLinkUp && model >= 0 && IsConnIndex(c);
    // 3. The skins a human player's connection uses.
    if (reportToMaster && slot->info.kind < KindLocalAi) {
        ReportSkinsToMaster(ConnTable[c], CarTable[model].code, packet, *slot);
    }
    // 4, 5.
    if (GameState == 1) {
        // The record must be in the slot before CreatePlayerCar, which makes the car from it.
        SetPlayerSlotRecord(slot, packet);
        CreatePlayerCar(slot);
        if (reportToMaster) {
            ReportCarToMaster(c, model);
        }
    } else if (GameState == 2) {
        char text[128];
        // A driver who already has a car keeps it: the new record is not stored, and the checks
        // and reports below are left out.
        if (slot->car != nullptr) {
            // "3a_x_alredy"
            std::snprintf(text, sizeof(text), Tx(Text_3a_x_alredy), SlotName(slot));
            RacePrint(text, RaceMessageInfo);
            return;
        }
        // "3a_x_lftpot"
        std::snprintf(text, sizeof(text), Tx(Text_3a_x_lftpot), SlotName(slot));
        SetPlayerSlotRecord(slot, packet);
        if (GameSessionPtr != nullptr) {
            GameSessionPtr->AddPlayerCar(slot);
        }
        if (slot->car != nullptr) {
            const char *code = GetCarCodeByName(slot->carName);
            const size_t used = std::strlen(text);
            // The car code is added only when the car was really made; otherwise the message goes
            // out without it.
            std::snprintf(text + used, sizeof(text) - used, " (%s)", code != nullptr ? code : "");
            if (reportToMaster) {
                ReportCarToMaster(c, model);
            }
        }
        // Online, nobody joins a timed or lapped race in its first 12
        // seconds: the host takes the player out again at once. A car that
        // joins during the start countdown has its grid place and stays.
        const int32_t sinceStart = static_cast<int32_t>(race->tick) - static_cast<int32_t>(race->countdownSeconds) * 100;
        // One second is 100 ticks. With a countdown of 3 seconds, tick 1499 gives 1199 and the
        // player is removed, while tick 1500 gives 1200 and he stays. During the countdown the
        // value is negative.
        if (IsOnlineHost() && IsTimedOrLappedRace() && sinceStart >= 0 && sinceStart < 1200) {
            // The removal is queued as a packet and not done here, so every program takes the
            // player out at the same point.
            const uint8_t removal[4] = {MP_REQUEST, RequestRemovePlayer, slot->info.playerId, 0};
            QueueAndFlush(removal, sizeof(removal));
        }
        RacePrint(text, RaceMessageInfo);
    } else {
        return;
    }
    if (slot->info.kind == KindLocal && SetupHooks.closeGarageIfJoined != nullptr) {
        SetupHooks.closeGarageIfJoined();
    }
    // 6. Tyres that do not suit the track.
    const World *world = LoadedWorld();
    if (world != nullptr && slot->info.kind != KindRemote) {
        // One warning needs no rally axle at all and the other needs both; a car with rally tyres
        // on one axle gets neither.
        const int rallyAxles = CountRallyTyreAxles(slot->setup);
        if (world->IsConfigValueLow() && rallyAxles == 0) {
            // "3a_w_rd_rly"
            RacePrint(Tx(Text_3a_w_rd_rly), RaceMessageInfoBeep);
        } else if (!world->IsConfigValueLow() && rallyAxles == 2) {
            // "3a_w_rly_rd"
            RacePrint(Tx(Text_3a_w_rly_rd), RaceMessageInfoBeep);
        }
    }
    // 7. A guest's car must be one this host allows, built from the same
    // data; the host's supervision drops a guest that fails.
    if (IsOnlineHost() && IsConnIndex(c) && c != OwnConnIndex) {
        // The host's own cars are exempt: there is no guest key for them and nobody to drop.
        CheckGuestCar(c, model, packet);
    }
    // 8. The player has joined the race (a player of the join state once its
    // connection is known: ReadJoinRecord).
    if (RaceLinks.inSimNewPlayer != nullptr && !JoinRecordPlayerPending) {
        RaceLinks.inSimNewPlayer(slot->info.playerId);
    }
}

// Byte 1 selects the operation: 0 removes the player in byte 2, 1 swaps the players in bytes 2 and
// 3, 2 clears the grid; other values do nothing.
void RemoveFromGrid(const uint8_t packet[4], int c)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    switch (packet[1]) {
    case 0: {
        int index = -1;
        PlayerSlot *slot = race->SlotByPlayerId(packet[2], &index);
        if (slot == nullptr) {
            return;
        }
        // The message names who removed whom, so it is left out when drivers take themselves off.
        if (slot->info.connection != c) {
            char text[128];
            // "3h_xremovex"
            char remover[33];
            std::snprintf(remover, sizeof(remover), "%s", ConnName(c));
            std::snprintf(text, sizeof(text), Tx(Text_3h_xremovex), remover, SlotName(slot));
            RacePrint(text, RaceMessageInfo);
        }
        // Done after the message, which still needs the slot's name.
        race->RemoveSlot(index);
        break;
    }
    case 1: {
        int a = -1;
        int b = -1;
        // Both players must exist and be different; otherwise the order stays as it was.
        if (race->SlotByPlayerId(packet[2], &a) == nullptr || race->SlotByPlayerId(packet[3], &b) == nullptr ||
            a == b) {
            return;
        }
        PlayerSlot held;
        // The slots are exchanged as raw bytes, so nothing is created or released on the way.
        std::memcpy(static_cast<void *>(&held), &race->slots[a], sizeof(PlayerSlot));
        std::memcpy(static_cast<void *>(&race->slots[a]), &race->slots[b], sizeof(PlayerSlot));
        std::memcpy(static_cast<void *>(&race->slots[b]), &held, sizeof(PlayerSlot));
        // A swapped car still refers to the place its slot had, so the cars are pointed at their
        // slots again, and the local player's index is found anew in case it was one of the two.
        race->RepointCars();
        race->FindLocalSlotIndex();
        break;
    }
    case 2:
        ClearRacePlayers();
        break;
    default:
        break;
    }
}

void ClearRacePlayers()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        // Each slot is released before it is zeroed, since zeroing wipes the pointers that the
        // release needs.
        race->ReleaseSlot(&race->slots[i]);
        std::memset(static_cast<void *>(&race->slots[i]), 0, sizeof(PlayerSlot));
    }
    race->slotCount = 0;
    race->orderCount = 0;
    race->localSlot = 0;
    // The choice of computer driver names starts over with the empty grid.
    AiNameIndex = 0;
    if (SessionLinks.inSimTiny != nullptr) {
        SessionLinks.inSimTiny(InSimTinyPlayersCleared);
    }
}

uint16_t DerivedPlayerFlags(const PlayerSlot *slot)
{
    PlayerInfo info;
    // The flags are built from the present settings, for the slot's car when it has one; without a
    // slot or a car name no car is passed.
    FillPlayerInfo(&info, slot != nullptr && slot->carName[0] != 0 ? slot->carName : nullptr);
    return static_cast<uint16_t>(info.flags & PlayerFlagsSentMask);
}

void SendPlayerFlagsIfChanged(PlayerSlot *slot, int)
{
    if (slot == nullptr) {
        return;
    }
    const uint16_t flags = DerivedPlayerFlags(slot);
    // Only the bits of PlayerFlagsSentMask are compared; the others belong to the slot's state and
    // must not trigger a packet.
    if (flags == (slot->info.flags & PlayerFlagsSentMask)) {
        return;
    }
    const uint8_t packet[4] = {MP_PLAYER_FLAGS, slot->info.playerId, static_cast<uint8_t>(flags & 0xff),
                               static_cast<uint8_t>(flags >> 8)};
    // The slot is not changed here: OnPlayerFlags sets the flags when the packet comes through the
    // ring, as on the other programs.
    QueueGamePacketRec(packet, sizeof(packet));
}

void UpdatePlayerFlags(PlayerSlot *slot)
{
    if (slot != nullptr) {
        // Writes the derived bits straight into the slot and sends nothing, unlike
        // SendPlayerFlagsIfChanged; the bits outside the mask are kept.
        slot->info.flags = static_cast<uint16_t>((slot->info.flags & ~PlayerFlagsSentMask) | DerivedPlayerFlags(slot));
    }
}

void SetHostCarRules(uint32_t mask, uint32_t flags)
{
    AllowedCarsMask = mask;
    HostRuleFlags = flags;
}

void ClearEntryVotes()
{
    // Goes over the whole table and not only the connections in use, so no old vote waits in an
    // entry that is taken later.
    for (int i = 0; i < ConnTableSize; ++i) {
        ConnTable[i].ready = 0;
    }
}

int IsRaceConfigured()
{
    const RaceObject *race = RaceObjectPtr;
    const World *world = LoadedWorld();
    const int minutes = race != nullptr ? race->qualifyMinutes : SetupQualifyMinutes;
    return minutes != 0 && SetupRaceLength != 0 && world != nullptr && world->currentPath != nullptr ? 1 : 0;
}

// Returns 1 when the action has to wait, with the reason already shown; a connecting guest is
// named before a track change.
int RefuseWhileBusy(const char *action)
{
    if (GuestConnecting()) {
        PrintCantWhileConnecting(action);
        return 1;
    }
    if (TrackChanging()) {
        RefuseWhileJoining(action, -1);
        return 1;
    }
    return 0;
}

int LocalDriverInRace()
{
    const RaceObject *race = RaceObjectPtr;
    return race != nullptr && race->HasLocalSlot() ? 1 : 0;
}

// Has a side effect: a selected car that is unknown or not allowed is deselected, so the next
// garage visit starts without it.
int IsCurrentCarAllowed()
{
    // A dedicated host has no driver, so it is never allowed a car and its selection is left
    // alone.
    if (DedicatedMode != DedicatedNone) {
        return 0;
    }
    const int car = FindCarByName(SelectedCarName);
    if (car >= 0 && car < 32 && (AllowedCarsMask >> car) & 1u) {
        return 1;
    }
    SelectedCarName[0] = 0;
    return 0;
}

int IsCarNearLayoutStart()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || LayoutRouteLines.startOverride == 0) {
        return 0;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        const CarObject *car = race->slots[i].car;
        if (car == nullptr) {
            continue;
        }
        // The differences are 64 bits wide because their squares do not fit in 32: the reach alone
        // squared is 154618822656. Height is not considered.
        const int64_t dx = static_cast<int64_t>(car->position.x) - LayoutRouteLines.startPosition[0];
        const int64_t dy = static_cast<int64_t>(car->position.y) - LayoutRouteLines.startPosition[1];
        const int64_t reach = 0x60000;
        if (dx * dx + dy * dy < reach * reach) {
            return 1;
        }
    }
    return 0;
}

// Returns the text with the seconds left before joining opens, or nullptr when no such wait
// applies. The buffer is static, so the next call overwrites the text.
const char *FormatCountdownText(const char *text)
{
    static char buffer[64];
    const RaceObject *race = RaceObjectPtr;
    const World *world = LoadedWorld();
    if (GameSessionPtr == nullptr || world == nullptr || race == nullptr || world->startLightState != StartLightsGreen ||
        LayoutRouteLines.startOverride != 0 || !IsTimedOrLappedRace() || !OnlineFlag || GameState == 3 ||
        MultiplayerReplayPlaying) {
        return nullptr;
    }
    const int elapsed = static_cast<int>(race->tick) - static_cast<int>(race->countdownSeconds) * 100;
    if (elapsed >= 1200) {
        return nullptr;
    }
    // Whole seconds are taken off 12: 550 ticks after the start show 7, 1199 show 1, and the
    // countdown itself shows 12.
    std::snprintf(buffer, sizeof(buffer), "%s (%d)", text, 12 - (elapsed > 0 ? elapsed : 0) / 100);
    return buffer;
}

// Checks on this side what can be told at once and then asks the host. A return of 1 means the
// request was sent, not that the player is in; the host can still refuse it.
int RequestLocalJoin()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || LoadedWorld() == nullptr) {
        return 0;
    }
    if (OnlineFlag && IsHost) {
        // The host's computer drivers are counted as well, since they belong to its connection.
        int own = 0;
        for (int i = 0; i < race->slotCount; ++i) {
            own += race->slots[i].info.connection == OwnConnIndex ? 1 : 0;
        }
        if (own >= CarsPerHost) {
            char text[64];
            // "3a_maxhcarx"
            std::snprintf(text, sizeof(text), Tx(Text_3a_maxhcarx), CarsPerHost);
            RacePrint(text, RaceMessageInfoBeep);
            return 0;
        }
    }
    if (race->slotCount >= StartPositions() || race->slotCount >= RaceCarLimit) {
        RacePrint(Tx(Text_3a_racefull), RaceMessageInfoBeep);
        return 0;
    }
    // Asked before the record is built, so that a full ring is reported to the user and no request
    // is lost.
    if (WouldOverflowOwnRing(4 + PlayerInfoSize)) {
        // "3h_waitbuff"
        RacePrint(Tx(Text_3h_waitbuff), RaceMessageInfoBeep);
        return 0;
    }
    PlayerInfo info;
    FillPlayerInfo(&info, nullptr);
    uint8_t packet[4 + PlayerInfoSize] = {MP_REQ_JOIN, 0, 0, 0};
    PackPlayerInfo(info, packet + 4);
    // The host sends its own join the same way, so OnRequestJoin is the one place that admits
    // players.
    SendReliableToHost(packet, sizeof(packet));
    return 1;
}

// Follows RequestLocalJoin, with the computer driver's name and the selected car added to the
// checks.
int RequestAiJoin(int aiIndex)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || aiIndex < 0 || aiIndex >= AiDriverCount) {
        return 0;
    }
    if (OnlineFlag && IsHost) {
        int own = 0;
        for (int i = 0; i < race->slotCount; ++i) {
            own += race->slots[i].info.connection == OwnConnIndex ? 1 : 0;
        }
        if (own >= CarsPerHost) {
            char text[64];
            // "3a_maxhcarx"
            std::snprintf(text, sizeof(text), Tx(Text_3a_maxhcarx), CarsPerHost);
            RacePrint(text, RaceMessageInfoBeep);
            return 0;
        }
    }
    if (race->slotCount >= StartPositions() || race->slotCount >= RaceCarLimit) {
        RacePrint(Tx(Text_3a_racefull), RaceMessageInfoBeep);
        return 0;
    }
    const World *world = LoadedWorld();
    // Applies only on a track configuration with the low value; there a car that computer drivers
    // cannot handle is refused by name.
    if (world != nullptr && world->config > 0 && world->IsConfigValueLow() != 0 &&
        !CanAiDriveOnRallycross(SelectedCarName)) {
        char text[96];
        // "3h_ainoxral"
        std::snprintf(text, sizeof(text), Tx(Text_3h_ainoxral), SelectedCarName);
        RacePrint(text, RaceMessageWarning);
        return 0;
    }
    if (WouldOverflowOwnRing(4 + PlayerInfoSize)) {
        // "3h_waitbuff"
        RacePrint(Tx(Text_3h_waitbuff), RaceMessageInfoBeep);
        return 0;
    }
    const char *name = AiDriverNames[aiIndex].name;
    // The local driver's name is reserved even while he is not on the grid, both as the connection
    // has it and as it stands in the settings.
    if (EqualsNoCase(name, ConnName(OwnConnIndex)) || EqualsNoCase(name, PlayerName.name)) {
        RacePrint(Tx(Text_3a_nameused), RaceMessageInfoBeep);
        return 0;
    }
    PlayerInfo info;
    if (!FillAiPlayerInfo(&info, name, 0, SelectedCarName)) {
        return 0;
    }
    uint8_t packet[4 + PlayerInfoSize] = {MP_REQ_JOIN, 0, 0, 0};
    PackPlayerInfo(info, packet + 4);
    SendReliableToHost(packet, sizeof(packet));
    return 1;
}

// Goes round the list from the name after the last one chosen, so repeated calls give different
// drivers. When every name is taken it returns 0 and leaves *aiIndex unwritten.
int FindFreeAiName(int *aiIndex)
{
    RaceObject *race = RaceObjectPtr;
    for (int tried = 0; tried < AiDriverCount; ++tried) {
        // Stepped before use: after ClearRacePlayers the first name tried is number 1, and number
        // 0 comes last.
        AiNameIndex = (AiNameIndex + 1) % AiDriverCount;
        const char *name = AiDriverNames[AiNameIndex].name;
        if (name[0] == 0 || EqualsNoCase(name, PlayerName.name) || EqualsNoCase(name, ConnName(OwnConnIndex))) {
            continue;
        }
        if (race != nullptr && race->FindSlotByName(name, 1) != nullptr) {
            continue;
        }
        *aiIndex = AiNameIndex;
        return 1;
    }
    return 0;
}

// The join button's path: the checks run in order, the first that fails ends the attempt, and
// RequestLocalJoin makes its own checks after them.
int TryJoinRace()
{
    // Cleared on every attempt, successful or not, so a pending rejoin is tried once.
    RejoinPending = 0;
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    if (LocalDriverInRace()) {
        RacePrint(Tx(Text_3g_drv_alrd), RaceMessageInfoBeep);
        return 0;
    }
    if (!IsCurrentCarAllowed()) {
        // Without an allowed car the driver is sent to the garage to choose one, and the join has
        // to be asked for again.
        RequestEnterPits();
        return 0;
    }
    if (IsCarNearLayoutStart()) {
        RacePrint(Tx(Text_3a_autojblk), RaceMessageInfoBeep);
        return 0;
    }
    if (GuestConnecting()) {
        PrintCantWhileConnecting(Tx(Text_3g_join_btn));
        return 0;
    }
    if (StartWaitFlag != 0 && GameSessionPtr != nullptr) {
        RacePrint(Tx(Text_3h_falsesta), RaceMessageInfoBeep);
        return 0;
    }
    if (race->slotCount >= RaceCarLimit) {
        RacePrint(Tx(Text_3a_racefull), RaceMessageInfoBeep);
        return 0;
    }
    if (FormatCountdownText(Tx(Text_3g_join_btn)) != nullptr) {
        // Refused without a message, since the countdown text itself tells how long to wait.
        return 0;
    }
    return RequestLocalJoin();
}

int RequestLocalSpectate()
{
    PlayerSlot *slot = nullptr;
    if (RaceForLocalRequest(Tx(Text_3g_spec_btn), &slot) == nullptr) {
        return 0;
    }
    // No local driver is no error: there is nothing to send, and the result is still 1.
    if (slot != nullptr) {
        SendSpectateRequest(*slot);
    }
    return 1;
}

int RequestEnterPits()
{
    PlayerSlot *slot = nullptr;
    if (RaceForLocalRequest("enter pits", &slot) == nullptr) {
        return 0;
    }
    // A car whose slot carries another plate than the local player's is left by spectating, not by
    // going to the pits.
    if (slot != nullptr && slot->car != nullptr &&
        std::memcmp(slot->info.plate, PlayerName.tag, sizeof(slot->info.plate)) != 0) {
        SendSpectateRequest(*slot);
        return 1;
    }
    // The packet names no player: OnToPits takes the human drivers of the sending connection, so
    // it also works without a local slot and then only opens the garage.
    const uint8_t packet[4] = {MP_TO_PITS, 0, 0, 0};
    QueueAndFlush(packet, sizeof(packet));
    return 1;
}
