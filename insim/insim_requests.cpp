/*
 * Carries out what InSim guests ask of the program, from state queries to keys, camera, chat, race
 * order, replays and screenshots. RegisterInSimRequests ties each handler to its packet type or
 * IS_TINY subtype; a handler reads its fields at fixed offsets and then answers, changes game
 * state or queues work. Answers given at once are sent inside an InSimReplyScope, which directs
 * them to the asking guest. Replay loads, some seeks and screenshots finish later, so their guest
 * and request id are stored first and the notify functions answer them.
 */
#include "insim/insim_requests.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "audio/sound_output.h"
#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/config_file.h"
#include "core/file_handover.h"
#include "core/game_clock.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_events.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "insim/outside_outputs.h"
#include "net/chat_limits.h"
#include "net/conn_frames.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_frame.h"
#include "race/session_views.h"
#include "race/spr_file.h"
#include "render/render_device.h"
#include "vehicle/car_race_services.h"
#include "ui/message_lines.h"
#include "world/world.h"

namespace {

constexpr int WarningColour = ColourSalmon;
constexpr float Pi = 3.14159265358979f;

// Builds the value byte by byte, so the field needs no alignment and the result doesn't depend on
// the machine's byte order.
uint32_t ReadU32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t ReadU16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

float ReadF32(const uint8_t *bytes)
{
    const uint32_t word = ReadU32(bytes);
    float value = 0.0f;
    // Copies the bit pattern without converting it. Infinities and NaN come through unchanged, so
    // the caller has to test for them.
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

bool IsDedicated()
{
    return DedicatedMode != DedicatedNone;
}

bool IsOnlineHostNotInReplay()
{
    return IsHost && OnlineFlag && !MultiplayerReplayPlaying;
}

// A text field as a string: CheckInSimText has seen its last byte zero.
const char *TextAt(const uint8_t *packet, int at)
{
    return reinterpret_cast<const char *>(packet + at);
}

// --- IS_TINY ---

// A request answered by one builder with the request's ReqI; with
// needsRace, only while a race object exists.
template <void (*Reply)(int reqI), bool needsRace = false>
void TinyReply(InSimGuest *guest, const uint8_t *packet, int)
{
    // Builders registered with needsRace may count on a race object. Without one the request is
    // dropped with no answer.
    if (needsRace && !RaceObjectPtr) {
        return;
    }
    // While this object lives, what the builder passes to InSimSend goes to the asking guest, so
    // it must be created before the call.
    const InSimReplyScope reply(guest);
    Reply(packet[2]);
}

// The stored state packet with the request's ReqI for its send, 0 again
// after it, so the next event goes out as an event.
void TinyState(InSimGuest *guest, const uint8_t *packet, int)
{
    InSimStatePacket[2] = packet[2];
    InSimReplyTo(guest, InSimStatePacket);
    InSimStatePacket[2] = 0;
}

void TinyGetTime(InSimGuest *guest, const uint8_t *packet, int)
{
    const InSimReplyScope reply(guest);
    // Without a race the guest still gets an answer, with a time of 0.
    InSimSendSmall(packet[2], SMALL_RTP, RaceObjectPtr ? RaceObjectPtr->tick : 0);
}

void TinyConnections(InSimGuest *guest, const uint8_t *packet, int)
{
    const InSimReplyScope reply(guest);
    // The guest's state is tested again before each packet, so the list stops once the slot has
    // become free partway through.
    for (int i = 0; i < ConnCount && guest->state != InSimFree; ++i) {
        InSimSendNewConnection(packet[2], i);
    }
}

void TinyPlayers(InSimGuest *guest, const uint8_t *packet, int)
{
    const RaceObject *race = RaceObjectPtr;
    if (!race) {
        return;
    }
    const InSimReplyScope reply(guest);
    // The count is capped at the array size before it serves as a loop bound.
    const int slots = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
    for (int i = 0; i < slots && guest->state != InSimFree; ++i) {
        // The builder takes a player id, not a slot index, so the id is read from the slot.
        InSimSendNewPlayer(packet[2], race->slots[i].info.playerId);
    }
}

void TinyResults(InSimGuest *guest, const uint8_t *packet, int)
{
    const RaceObject *race = RaceObjectPtr;
    if (!race) {
        return;
    }
    const InSimReplyScope reply(guest);
    const int count = race->resultCount < MaxRaceResults ? race->resultCount : MaxRaceResults;
    for (int r = 0; r < count && guest->state != InSimFree; ++r) {
        // r is both the index of the result and the place passed to the builder, counted from 0.
        InSimSendResult(packet[2], race->results[r].playerId, r);
    }
}

bool IsReplayPlaying()
{
    // The session is part of the test because InSimHandleReplay seeks through GameSessionPtr once
    // this has returned true.
    return GameSessionPtr != nullptr && (GameState == 3 || MultiplayerReplayPlaying);
}

void TinyReplayInfo(InSimGuest *guest, const uint8_t *packet, int)
{
    const InSimReplyScope reply(guest);
    InSimReplyReplayInfo(packet[2], IsReplayPlaying() ? InSimReplayDone : InSimReplayNonePlaying);
}

// The cancel-vote request goes into the game packets; only the host of an
// online race with a vote in progress can cancel it.
void TinyCancelVote(InSimGuest *, const uint8_t *, int)
{
    if (!IsOnlineHostNotInReplay() || VoteAction == 0) {
        return;
    }
    // The vote isn't touched here: the request is queued with the game packets and takes effect
    // when they are processed.
    const uint8_t request[4] = {MP_REQUEST, 8, 0, 0};
    RaceQueueGamePacket(request, sizeof(request));
}

// --- IS_SMALL ---

// The settings of one of the two telemetry outputs.
struct OutputSettings {
    // The members point at the live settings, so one routine serves both outputs and its writes
    // take effect directly.
    const char *prefix;
    int *mode;
    int *delay;
    char *ip;
    // The buffer sizes travel with the pointers because a char pointer doesn't carry its length,
    // and snprintf needs it as a limit.
    int ipSize;
    char *port;
    int portSize;
    int (*connect)();
    void (*close)();
    int (*isOpen)();
};

const OutputSettings OutSimOutput = {"OutSim :", &OutSimMode, &OutSimDelay, OutSimIp, sizeof(OutSimIp),
                                     OutSimPort, sizeof(OutSimPort), OutSim::UDPConnect, OutSim::Close,
                                     OutSim::IsOpen};
const OutputSettings OutGaugeOutput = {"OutGauge :", &OutGaugeMode, &OutGaugeDelay, OutGaugeIp,
                                       sizeof(OutGaugeIp), OutGaugePort, sizeof(OutGaugePort),
                                       OutGauge::UDPConnect, OutGauge::Close, OutGauge::IsOpen};

void StartOrStopOutput(const OutputSettings &output, const InSimGuest *guest, uint32_t value)
{
    // Modes 1 and 2 come from cfg.txt and belong to the user: a guest can neither redirect nor
    // close such an output. An output started by a guest has mode 3.
    if (*output.mode == 1 || *output.mode == 2) {
        InSimReportError(output.prefix, "already enabled by cfg.txt");
        return;
    }
    // A value of 0 is the request to close. A dedicated host takes this path whatever the value,
    // so no output is started there.
    if (IsDedicated() || value == 0) {
        InSimReport(output.prefix, "closed");
        output.close();
        *output.mode = 0;
        return;
    }
    // The output is sent to the guest's own address at its UDP port, so without a port there is no
    // destination.
    if (guest->udpPort == 0) {
        InSimReportError(output.prefix, "UDPPort was not specified");
        return;
    }
    InSimReport(output.prefix, "enabled");
    // The value becomes signed before it is limited to 1..100: 250 gives 100, and 0x80000000 turns
    // negative and gives 1.
    const int32_t rate = static_cast<int32_t>(value);
    *output.delay = rate < 1 ? 1 : rate > 100 ? 100 : rate;
    // With the output already open just the delay changes; the address and port stay as they were.
    if (output.isOpen()) {
        return;
    }
    // The first part of the address sits in the highest byte: 0x7F000001 is written as 127.0.0.1.
    const uint32_t ip = guest->peer.ip;
    std::snprintf(output.ip, static_cast<size_t>(output.ipSize), "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255,
                  (ip >> 8) & 255, ip & 255);
    std::snprintf(output.port, static_cast<size_t>(output.portSize), "%d", guest->udpPort);
    if (*output.mode == 0) {
        *output.mode = 3;
    }
    // The connection is opened right away in these two states. In the others the mode, address and
    // port are merely stored.
    if (GameState == 2 || GameState == 3) {
        output.connect();
    }
}

}  // namespace

void InSimHandleSmall(InSimGuest *guest, const uint8_t *packet, int)
{
    const uint32_t value = ReadU32(packet + 4);
    switch (packet[3]) {
    case SMALL_NONE:
        return;
    case SMALL_SSP:
        StartOrStopOutput(OutSimOutput, guest, value);
        return;
    case SMALL_SSG:
        StartOrStopOutput(OutGaugeOutput, guest, value);
        return;
    case SMALL_TMS:
        // Time can be stopped offline or in a multiplayer replay. In a live online session the
        // request is ignored, since the clock is shared with others.
        if (!OnlineFlag || MultiplayerReplayPlaying) {
            InSimTimeStop = value != 0 ? 1 : 0;
        }
        return;
    case SMALL_STP:
        // A step counts only while time is stopped; otherwise it is dropped without a message.
        if (InSimTimeStop) {
            AddPendingClockStep(value);
        }
        return;
    case SMALL_NLI:
        if (value == 0) {
            guest->interval = 0;
        } else {
            // The guest gives milliseconds and the slot keeps hundredths of a second, limited to
            // 5..800: 1000 becomes 100, 20 becomes 2 and is raised to 5, and 10000 becomes 1000
            // and is cut to 800. Zero is handled above so that it isn't raised to 5.
            const uint32_t hundredths = value / 10;
            guest->interval = hundredths < 5 ? 5 : hundredths > 800 ? 800 : hundredths;
        }
        return;
    default:
        InSimPrintLine("Unknown IS_SMALL", WarningColour);
        return;
    }
}

// --- Keys, flags, views, camera, screen mode ---

void InSimHandleKey(InSimGuest *, const uint8_t *packet, int)
{
    // Bit 0 of the flags is shift and bit 1 is ctrl, so a value of 3 holds both.
    const int shift = packet[5] & 1;
    const int ctrl = (packet[5] >> 1) & 1;
    if (GraphicsEnabled) {
        SimulateKeyPress(ctrl, shift, 0, packet[4]);
        return;
    }
    // Without graphics the key goes straight to the console. The modifier globals take the guest's
    // values for that one call and are then put back, so keys really held down aren't lost.
    const int realCtrl = CtrlHeld;
    const int realShift = ShiftHeld;
    CtrlHeld = ctrl;
    ShiftHeld = shift;
    ConsoleOnKey(packet[4]);
    CtrlHeld = realCtrl;
    ShiftHeld = realShift;
}

void InSimHandleStateFlag(InSimGuest *, const uint8_t *packet, int)
{
    // Any non-zero byte counts as on, so the settings below receive exactly 0 or 1.
    const int on = packet[6] != 0 ? 1 : 0;
    switch (ReadU16(packet + 4)) {
    case InSimStateFollowCar:
        // Changes this one bit and leaves the other screen flags as they are.
        ScreenFlags = on ? ScreenFlags | 0x400u : ScreenFlags & ~0x400u;
        return;
    case InSimStateHideEditor:
        ScreenFlags = on ? ScreenFlags | 0x8u : ScreenFlags & ~0x8u;
        return;
    case InSimStateHud:
        HudShown = on;
        return;
    case InSimStateSpeedup:
        // cfg.txt keeps the user's own value, remembered the first time.
        if (MpSpeedupChoice == -1) {
            MpSpeedupChoice = MpSpeedupOpt;
        }
        MpSpeedupOpt = on;
        return;
    case InSimStateSoundOff:
        // Sound is started or stopped only when its state differs from the wish, so a repeated
        // request does nothing.
        if (on && SoundState != 0) {
            StopDirectSound();
        } else if (!on && SoundState == 0) {
            InitDirectSound();
        }
        return;
    default:
        InSimPrintLine("Unknown IS_SFP", WarningColour);
        return;
    }
}

// Kinds 5..254 are no view of the session: SelectView leaves them.
void InSimHandleViewCar(InSimGuest *, const uint8_t *packet, int)
{
    if (!RaceObjectPtr) {
        return;
    }
    // 255 leaves the car as it is, and likewise the view below. The car is chosen first, so the
    // view is then selected with that car in place.
    if (packet[4] < 255) {
        ViewCarOfPlayer(packet[4]);
    }
    if (packet[5] < 255) {
        SelectView(packet[5]);
    }
}

// Stores the request first and then applies as much as the present session allows: car and view,
// then free view, a reset, or a custom view. The order matters because the transition time depends
// on what the earlier steps changed.
void InSimHandleCameraPosition(InSimGuest *, const uint8_t *packet, int)
{
    if (IsDedicated()) {
        return;
    }
    // A field of view that is no number would pass any clamp.
    float fov = ReadF32(packet + 24);
    if (!std::isfinite(fov)) {
        return;
    }
    fov = fov < 10.0f ? 10.0f : fov > 120.0f ? 120.0f : fov;
    InSimCameraRequest request = {};
    for (int k = 0; k < 3; ++k) {
        // The three coordinates are signed 32-bit values at bytes 4, 8 and 12.
        request.position[k] = static_cast<int32_t>(ReadU32(packet + 4 + 4 * k));
    }
    request.heading = ReadU16(packet + 16);
    request.pitch = ReadU16(packet + 18);
    request.roll = ReadU16(packet + 20);
    request.viewPlayer = packet[22];
    request.inGameCamera = packet[23];
    request.fov = fov;
    request.time = ReadU16(packet + 28);
    request.flags = ReadU16(packet + 30);
    // The whole stored request is replaced below, so a pending mark from an earlier one is carried
    // over; otherwise it would be lost before being used.
    request.pending = InSimPendingCamera.pending;
    InSimPendingCamera = request;

    GameSession *session = GameSessionPtr;
    if (!session) {
        return;
    }
    // These are read before the car and view calls, as the comparisons further down need the state
    // from before this request.
    const CarObject *viewedBefore = session->viewedCar;
    const uint32_t modeBefore = ViewMode;
    const uint32_t customBefore = session->customViewSet;
    if (request.viewPlayer < 255) {
        ViewCarOfPlayer(request.viewPlayer);
    }
    if (request.inGameCamera < 255) {
        SelectView(request.inGameCamera);
    }
    if (request.flags & InSimStateFreeView) {
        InSimPendingCamera.pending = 1;
        // If free view still has to be opened, the stored time is set to 0, so the camera takes
        // its place without a transition.
        if (!session->freeView) {
            InSimPendingCamera.time = 0;
            OpenLayoutEditor();
        }
        return;
    }
    uint32_t time = request.time;
    if (session->freeView) {
        LeaveFreeView();
        // After leaving free view, or after a change of car or view mode, the old camera is no
        // useful starting point, so the move happens at once.
        time = 0;
    } else if (ViewMode != modeBefore || session->viewedCar != viewedBefore) {
        time = 0;
    }
    // View modes below 3 take no custom view, so the request ends here, with car and view already
    // applied.
    if (ViewMode < 3) {
        return;
    }
    // A request without the custom view flag puts the view back to its normal form; its position
    // and angles are not applied.
    if (!(request.flags & InSimStateCustomView)) {
        ResetCustomView();
        return;
    }
    // Needed only for a timed move that starts from a view not yet customised. With a time of 0
    // the new values are simply set.
    if (!customBefore && time != 0) {
        ApplyCustomView();
    }
    // Positions have 65536 units to the metre and angles 65536 units to a full turn: 98304 becomes
    // 1.5 m, and a heading of 16384 becomes a quarter turn. The time goes from milliseconds to
    // seconds, so 500 becomes 0.5.
    constexpr float Metres = 1.0f / 65536.0f;
    constexpr float Radians = Pi / 32768.0f;
    SetCustomView(static_cast<float>(request.position[0]) * Metres, static_cast<float>(request.position[1]) * Metres,
                  static_cast<float>(request.position[2]) * Metres, static_cast<float>(request.heading) * Radians,
                  static_cast<float>(request.pitch) * Radians, static_cast<float>(request.roll) * Radians,
                  static_cast<float>(time) * 0.001f);
}

void InSimHandleScreenMode(InSimGuest *, const uint8_t *packet, int)
{
    // A request made while the world is loading is dropped and not kept for later.
    if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
        return;
    }
    const int32_t bits = static_cast<int32_t>(ReadU32(packet + 4));
    const int32_t refresh = static_cast<int32_t>(ReadU32(packet + 8));
    const int32_t width = static_cast<int32_t>(ReadU32(packet + 12));
    const int32_t height = static_cast<int32_t>(ReadU32(packet + 16));
    // A size of 0 by 0 asks for windowed mode. With StartWindowed set there is nothing to request.
    if (width == 0 && height == 0) {
        if (!StartWindowed) {
            WindowModeRequest = 1;
        }
        return;
    }
    int found = -1;
    if (const AdapterRecord *adapter = GetCurrentDisplayMode()) {
        const uint32_t count = adapter->modeCount < MaxDisplayModes ? adapter->modeCount : MaxDisplayModes;
        for (uint32_t i = 0; i < count; ++i) {
            const DisplayModeEntry &mode = adapter->modes[i];
            // Colour depth and size must match exactly, while the refresh rate is an upper limit.
            // The search runs to the end, so the last match wins: for rates listed as 60, 75 and
            // 100, a request for 80 gives the 75 entry.
            if (mode.skip == 0 && (mode.is16Bit ? 16 : 32) == bits && mode.refreshRate <= refresh &&
                static_cast<int32_t>(mode.width) == width && static_cast<int32_t>(mode.height) == height) {
                found = static_cast<int>(i);
            }
        }
    }
    if (found < 0) {
        InSimReport("InSim :", "unavailable screen mode");
        return;
    }
    // The request is the index into the adapter's mode list, not the size itself.
    RequestScreenMode(found);
}

// --- Text into the game ---

namespace {

// The text goes to the command interpreter as the outside program's: a
// command when it starts with "/", else a chat line. The chat rate is looked
// at once: chat and "me" meet their check inside the interpreter, the few
// other checked commands here.
void RunGuestText(const char *text)
{
    if (!CheckChatRate(text, 1)) {
        return;
    }
    ExecuteCommand(CommandSourceOutside, text, 0);
}

void HandleMessageType(InSimGuest *, const uint8_t *packet, int)
{
    // A non-zero result means the text was refused. The check must come before TextAt, which
    // relies on a closing zero within the 64 bytes.
    if (CheckInSimText(packet + 4, 64, "IS_MST")) {
        return;
    }
    RunGuestText(TextAt(packet, 4));
}

void HandleMessageExtended(InSimGuest *, const uint8_t *packet, int)
{
    // Refused before the text is looked at, because RunGuestText would run a line starting with
    // "/" as a command.
    if (packet[4] == '/') {
        InSimReportError("IS_MSX", "- for commands use IS_MST");
        return;
    }
    if (CheckInSimText(packet + 4, 96, "IS_MSX")) {
        return;
    }
    RunGuestText(TextAt(packet, 4));
}

void HandleMessageToConnection(InSimGuest *, const uint8_t *packet, int)
{
    if (!IsOnlineHostNotInReplay()) {
        InSimReportError("IS_MTC", "- only for multiplayer hosts");
        return;
    }
    if (CheckInSimText(packet + 8, 64, "IS_MTC")) {
        return;
    }
    int index = -1;
    // A non-zero player id in byte 5 takes precedence and is turned into its connection through
    // the race slots. Otherwise byte 4 names the connection directly.
    if (packet[5] != 0) {
        if (const RaceObject *race = RaceObjectPtr) {
            const int slots = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
            for (int i = 0; i < slots; ++i) {
                if (race->slots[i].info.playerId == packet[5]) {
                    index = race->slots[i].info.connection;
                }
            }
        }
    } else {
        index = FindAnyConnByUcid(packet[4]);
    }
    // Still -1 when no slot has the player id, when there is no race to search, or when the
    // look-up by connection id fails.
    if (index < 0) {
        InSimReportError("IS_MTC", "- could not find destination");
        return;
    }
    // Connection 0 is this program itself: the line is shown here and nothing goes over the
    // network.
    if (index == 0) {
        AddMessageLine(TextAt(packet, 8), &MessageColours[ColourWhite], MessageTargetSystem);
        PlayInterfaceSound(SoundSystemMessage);
        return;
    }
    // The index may come from a race slot, so it is checked against the current connections before
    // a socket is looked up.
    if (index >= ConnCount) {
        return;
    }
    uint8_t message[68] = {MP_MESSAGE, 0, 0, 0};
    // The checked 64 bytes are copied whole, closing zero and padding included, behind the 4-byte
    // header.
    std::memcpy(message + 4, packet + 8, 64);
    SendReliable(FindSocketForConn(index, "IS_MTC"), message, sizeof(message));
}

void HandleMessageLocal(InSimGuest *, const uint8_t *packet, int)
{
    if (CheckInSimText(packet + 4, 128, "IS_MSL")) {
        return;
    }
    PrintLatinMessage(TextAt(packet, 4), &MessageColours[ColourLightGrey]);
    const int sound = packet[3];
    // A sound number outside this range still shows the message, just silently.
    if (sound >= SoundMessage && sound <= SoundError) {
        PlayInterfaceSound(sound);
    }
}

bool Listed(const uint8_t *ids, int count, uint8_t id)
{
    for (int k = 0; k < count; ++k) {
        if (ids[k] == id) {
            return true;
        }
    }
    return false;
}

// The players named first, in the given order; the rest after them in their
// current order. The order applies with the game packet.
void HandleRaceOrder(InSimGuest *, const uint8_t *packet, int)
{
    // Offline the program is its own host.
    if (OnlineFlag && !HasAdminRights()) {
        InSimReportError("IS_REO", "- only for hosts and admins");
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    const int count = packet[3];
    // At most 32 ids fit, since the packet has 36 bytes with 4 of them for the header. With fewer
    // than two slots there is nothing to reorder.
    if (MultiplayerReplayPlaying || GameState == 3 || !race || race->slotCount < 2 || count == 0 || count > 32) {
        return;
    }
    const int slots = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
    uint8_t order[RaceOrderPacketSize] = {MP_RACE_ORDER};
    uint8_t *ids = order + 4;
    int listed = 0;
    for (int k = 0; k < count; ++k) {
        const uint8_t id = packet[4 + k];
        // Ids without a slot and repeated ids are left out, so each player appears once in the new
        // order.
        if (race->SlotIndexById(id) >= 0 && !Listed(ids, listed, id)) {
            ids[listed++] = id;
        }
    }
    // Adds the players the guest didn't name. With slots 5, 7, 9, 11 and a request of 9, 5, 9,
    // 200, where 200 is unknown, the loop above gives 9, 5 and this one completes it to 9, 5, 7,
    // 11.
    for (int i = 0; i < slots && listed < 32; ++i) {
        if (!Listed(ids, listed, race->slots[i].info.playerId)) {
            ids[listed++] = race->slots[i].info.playerId;
        }
    }
    // Byte 1 holds the number of ids written, 4 in the example above, not the count the guest
    // sent.
    order[1] = static_cast<uint8_t>(listed);
    RaceQueueGamePacketRec(order, RaceOrderPacketSize);
    // Flushing after queueing sends the order on its way now instead of leaving it in the batch.
    RaceFlushBatch();
}

}  // namespace

// --- Replays ---

namespace {

// The replay load a guest asked for, between the queue and its session.
enum ReplayLoadState { LoadNone, LoadQueued, LoadTaken };
// Goes to LoadQueued when a request is accepted and to LoadTaken when the session collects it, or
// back to LoadNone if opening fails. The functions that use the values below do so only in
// LoadQueued, so old values left in them do no harm.
ReplayLoadState ReplayLoad = LoadNone;
// In ticks from the start of the replay, or -1 when the guest asked for position 0.
int32_t ReplayLoadPosition = 0;
int ReplayLoadPause = 0;
int ReplayLoadStaysAtEnd = 0;
// "Replay Skins " for the queued replay's start: 2 when the request's
// option bit 1 asks for missing skins to be fetched without asking, else 0.
int ReplayLoadSkins = 0;

void ReplyReplay(InSimGuest *guest, int reqI, int error)
{
    const InSimReplyScope reply(guest);
    InSimReplyReplayInfo(reqI, error);
}

// The answer comes later: the guest's slot and ReqI are kept for it.
void DeferReplayAnswer(const InSimGuest *guest, int reqI)
{
    InSimReplayConnection = InSimSlotOf(guest);
    InSimReplayReqI = static_cast<uint8_t>(reqI);
}

// A replay name stays a file name inside its folder.
bool IsSafeReplayName(const char *name)
{
    for (const char *p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Refuses control characters, path separators, colons and two dots in a row: "race.1"
        // passes and "a..b" does not. Reading p[1] stays within the string, as it is at most the
        // closing zero.
        if (c < 32 || c == '/' || c == '\\' || c == ':' || (c == '.' && p[1] == '.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Ends in one of three ways: an answer at once, a seek in the replay now playing, or a queued
// load. A queued load, and a seek that can't finish right away, leave the guest in the store for
// InSimNotifyReplay.
void InSimHandleReplay(InSimGuest *guest, const uint8_t *packet, int)
{
    const int reqI = packet[2];
    if (IsDedicated()) {
        ReplyReplay(guest, reqI, InSimReplayDedicated);
        return;
    }
    const int kind = packet[4];
    const int paused = packet[5];
    const int options = packet[6];
    const uint32_t position = ReadU32(packet + 8);
    char name[InSimReplayNameSize] = {};
    // Copies one byte less than the buffer holds, so the zero set at its creation always ends the
    // name, even before the last packet byte has been checked.
    std::memcpy(name, packet + 16, InSimReplayNameSize - 1);
    int playingKind = MultiplayerReplayPlaying ? 1 : 0;
    const char *playingName = playingKind ? MprPlaybackName : SprPlaybackName;
    int askedKind = kind;
    if (name[0] == 0) {
        if (!IsReplayPlaying()) {
            ReplyReplay(guest, reqI, InSimReplayNonePlaying);
            return;
        }
        // An empty name means the replay now playing, so its kind replaces the one in the packet.
        // The packet's own kind byte must still pass the check below.
        askedKind = playingKind;
        CopyString(name, playingName, sizeof(name));
    }
    if (packet[79] != 0 || kind > 1 || paused > 1 || packet[7] != 0 || !IsSafeReplayName(name)) {
        ReplyReplay(guest, reqI, InSimReplayInvalid);
        return;
    }
    // Kind and name must both match for this to count as the same replay. The name is compared
    // without regard to case.
    if (IsReplayPlaying() && askedKind == playingKind && EqualsNoCase(name, playingName)) {
        // A negative length is caught first, since the cast would turn it into a huge number that
        // lets any position through.
        if (ReplayLength < 0 || position > static_cast<uint32_t>(ReplayLength)) {
            ReplyReplay(guest, reqI, InSimReplayBeyondEnd);
            return;
        }
        // The guest counts from the replay's start and the seek wants a tick, so the start tick is
        // added here; FillReplayInfo takes it off again. Code 0 means the answer comes later, 1
        // means the seek is done, and any other code is passed on as the error.
        const int code = GameSessionPtr->SeekReplay(static_cast<int32_t>(position) + ReplayStartTick, paused);
        if (code == 0) {
            DeferReplayAnswer(guest, reqI);
            return;
        }
        ReplyReplay(guest, reqI, code == 1 ? InSimReplayDone : code);
        return;
    }
    // Another replay: the entry screen opens it. One playing now would have
    // to end first, and its end answers the request that follows; a guest
    // stops it and asks again.
    if (!CanAcceptExternalFile() || GameSessionPtr != nullptr) {
        ReplyReplay(guest, reqI, InSimReplayCannotLoad);
        return;
    }
    ReplaySummary summary = {};
    // The summary is read before anything is queued, so a file that can't be read, or a position
    // past its end, is answered at once and leaves the pending file alone.
    const char *failure = askedKind ? ReadMprSummary(name, &summary) : ReadSprSummary(name, &summary);
    if (failure != nullptr) {
        // The reader's own status tells the guest more, so the general code is used only when that
        // status is 0.
        ReplyReplay(guest, reqI, summary.status != 0 ? summary.status : InSimReplayCannotLoad);
        return;
    }
    if (position > summary.length) {
        ReplyReplay(guest, reqI, InSimReplayBeyondEnd);
        return;
    }
    PendingFileType = askedKind ? PendingFileMpr : PendingFileSpr;
    CopyString(PendingFileName, name, PendingFileNameSize);
    ReplayLoad = LoadQueued;
    ReplayLoadPosition = position == 0 ? -1 : static_cast<int32_t>(position);
    ReplayLoadPause = paused;
    // Bit 0 of the options keeps the session open at the end of the replay and bit 1 concerns
    // skins, so a value of 3 asks for both.
    ReplayLoadStaysAtEnd = options & 1;
    ReplayLoadSkins = (options & 2) != 0 ? 2 : 0;
    // No reply goes out here; the guest is answered when the load has succeeded or failed.
    DeferReplayAnswer(guest, reqI);
}

int InSimTakeReplayRequest(int32_t *position, int *pause)
{
    // Hands over a request once: the state moves on to LoadTaken, so a second call returns 0 and
    // leaves the output arguments unchanged.
    if (ReplayLoad != LoadQueued) {
        return 0;
    }
    ReplayLoad = LoadTaken;
    *position = ReplayLoadPosition;
    *pause = ReplayLoadPause;
    if (GameSessionPtr != nullptr) {
        // The session's flag has the opposite sense of the guest's option: staying at the end
        // clears it.
        GameSessionPtr->endAtReplayEnd = ReplayLoadStaysAtEnd ? 0 : 1;
    }
    return 1;
}

int InSimQueuedReplaySkins()
{
    // -1 says that no guest load is queued, which differs from 0, a queued load without the skin
    // option.
    return ReplayLoad == LoadQueued ? ReplayLoadSkins : -1;
}

void InSimReplayOpenFailed()
{
    // Applies only while the load is still queued. Returning to LoadNone keeps a later session
    // from picking up the failed request.
    if (ReplayLoad == LoadQueued) {
        ReplayLoad = LoadNone;
        InSimNotifyReplay(InSimReplayNotStarted);
    }
}

// --- Screenshots ---

void InSimHandleScreenshot(InSimGuest *guest, const uint8_t *packet, int)
{
    const int reqI = packet[2];
    int error = 0;
    if (IsDedicated()) {
        error = 1;
    } else if (ReadU32(packet + 4) != 0 || packet[39] != 0) {
        error = 2;
    }
    if (error != 0) {
        const InSimReplyScope reply(guest);
        InSimReplyScreenshot(reqI, error);
        return;
    }
    // The render side checks the name when it saves (error 3).
    CopyString(InSimShotName, TextAt(packet, 8), InSimShotNameLength);
    // Name, slot and ReqI are stored before ScreenshotRequest is set, so they are ready when
    // InSimNotifyScreenshot is called.
    InSimShotConnection = InSimSlotOf(guest);
    InSimShotReqI = static_cast<uint8_t>(reqI);
    ScreenshotRequest = 1;
}

// --- The table ---

void RegisterInSimRequests()
{
    // Subtypes missing from this list, such as TINY_VER, TINY_CLOSE and TINY_PING, get no handler
    // here. A new request needs its line in this function as well as its table entry.
    SetInSimTinyHandler(TINY_VTC, TinyCancelVote);
    SetInSimTinyHandler(TINY_SCP, TinyReply<InSimSendCameraPosition>);
    SetInSimTinyHandler(TINY_SST, TinyState);
    SetInSimTinyHandler(TINY_GTH, TinyGetTime);
    SetInSimTinyHandler(TINY_ISM, TinyReply<InSimSendMultiplayerInfo>);
    SetInSimTinyHandler(TINY_NCN, TinyConnections);
    SetInSimTinyHandler(TINY_NPL, TinyPlayers);
    SetInSimTinyHandler(TINY_RES, TinyResults);
    SetInSimTinyHandler(TINY_NLP, TinyReply<InSimSendNodeLap>);
    SetInSimTinyHandler(TINY_MCI, TinyReply<InSimSendCarInfo>);
    // The true argument makes this request, and TINY_RST after it, depend on a race object; the
    // other TinyReply entries call their builder either way.
    SetInSimTinyHandler(TINY_REO, TinyReply<InSimSendRaceOrder, true>);
    SetInSimTinyHandler(TINY_RST, TinyReply<InSimSendRaceStart, true>);
    SetInSimTinyHandler(TINY_AXI, TinyReply<InSimSendLayoutInfo>);
    SetInSimTinyHandler(TINY_RIP, TinyReplayInfo);
    SetInSimHandler(IS_SMALL, InSimHandleSmall);
    SetInSimHandler(IS_SCH, InSimHandleKey);
    SetInSimHandler(IS_SFP, InSimHandleStateFlag);
    SetInSimHandler(IS_SCC, InSimHandleViewCar);
    SetInSimHandler(IS_CPP, InSimHandleCameraPosition);
    SetInSimHandler(IS_MOD, InSimHandleScreenMode);
    SetInSimHandler(IS_MST, HandleMessageType);
    SetInSimHandler(IS_MTC, HandleMessageToConnection);
    SetInSimHandler(IS_MSX, HandleMessageExtended);
    SetInSimHandler(IS_MSL, HandleMessageLocal);
    SetInSimHandler(IS_REO, HandleRaceOrder);
    SetInSimHandler(IS_RIP, InSimHandleReplay);
    SetInSimHandler(IS_SSH, InSimHandleScreenshot);
}
