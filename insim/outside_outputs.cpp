/*
 * Sends UDP packets about the viewed car to outside programs: motion data for OutSim, dashboard
 * values for OutGauge. Each output has one static sender holding its socket, its packet buffer and
 * the race tick of its last send. Nothing goes out until a connect has succeeded. After that
 * SendOutSimOutGauge gathers the game state, and SendOutputsOfFrame tests delay and mode for each
 * output, then fills and sends its packet. The two outputs share the connect, close and send
 * helpers but have separate settings, so either can run alone.
 */
#include "insim/outside_outputs.h"

#include <cmath>
#include <cstring>

#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "insim/insim_fields.h"
#include "insim/insim_transport.h"
#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "scene/dashboards.h"
#include "vehicle/car_object.h"

namespace {

// One output's socket and packet. The packet keeps its ID bytes from the
// connect; a fill writes everything before them.
struct OutputSender {
    const char *connectPrefix;
    int winsockUser;
    NetSocket socket = NoNetSocket;
    int open = 0;
    uint32_t lastSendTick = 0;
    uint32_t id = 0;
    int baseSize;
    uint8_t packet[OutGaugeIdPacketSize] = {};

    // ID 0 means no ID: the four bytes after the base packet stay in the buffer but are not sent.
    int Size() const { return id != 0 ? baseSize + 4 : baseSize; }
};

// The initialisers are positional, so a change in the order of OutputSender's fields must be
// repeated here and in the next sender.
OutputSender OutSimSender = {"OutSim::UDPConnect :", WinsockUserOutSim, NoNetSocket, 0, 0, 0, OutSimPacketSize, {}};
OutputSender OutGaugeSender = {"OutGauge::UDPConnect :", WinsockUserOutGauge, NoNetSocket, 0, 0, 0,
                               OutGaugePacketSize, {}};

// Can be called in any state, including after a connect that stopped halfway: the socket and the
// Winsock use are each given up only if held. The socket goes first, while Winsock is still held.
void CloseSender(OutputSender &sender)
{
    if (sender.socket != NoNetSocket) {
        NetSockets().Close(sender.socket);
        sender.socket = NoNetSocket;
    }
    if (WinsockUsers[sender.winsockUser]) {
        WinsockRelease(sender.winsockUser);
    }
    sender.open = 0;
}

int FailConnect(OutputSender &sender, const char *text)
{
    InSimReportError(sender.connectPrefix, text);
    CloseSender(sender);
    return 0;
}

// The settings are read as they stand: an ID outside 0..65535 is cut to
// its range, as on every read of a setting.
int ConnectSender(OutputSender &sender, const char *ipText, const char *portText, int idSetting)
{
    // A reconnect starts from a closed sender, so the old socket is not leaked; if the new connect
    // fails, the output stays closed.
    CloseSender(sender);
    if (!WinsockAcquire(sender.winsockUser)) {
        return FailConnect(sender, "WSAStartup failed");
    }
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    sender.socket = net.OpenUdp(&error);
    if (sender.socket == NoNetSocket) {
        return FailConnect(sender, "could not create socket");
    }
    NetAddress address;
    address.port = static_cast<uint16_t>(ParsePort(portText));
    // An unreadable IP text ends here before any connect is tried. Connecting a UDP socket only
    // fixes its destination, so success does not show that a program is listening.
    if (!ParseDottedIp(ipText, &address.ip) || !net.ConnectUdp(sender.socket, address, &error)) {
        return FailConnect(sender, "connect failed");
    }
    sender.open = 1;
    sender.lastSendTick = 0;
    sender.id = static_cast<uint32_t>(idSetting < 0 ? 0 : (idSetting > 65535 ? 65535 : idSetting));
    PutU32(sender.packet + sender.baseSize, sender.id);
    return 1;
}

// A send that fails (the receiver not listening, a full buffer) is lost:
// the next one goes as usual.
void SendPacket(const OutputSender &sender)
{
    if (sender.open && sender.socket != NoNetSocket) {
        NetSockets().Send(sender.socket, sender.packet, sender.Size());
    }
}

// Copies the float's bit pattern rather than converting its value: 1.0f goes out as 0x3F800000.
void PutF32(uint8_t *at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(at, bits);
}

void PutVector(uint8_t *at, const float v[3])
{
    PutF32(at, v[0]);
    PutF32(at + 4, v[1]);
    PutF32(at + 8, v[2]);
}

// The delay settings are hundredths (race ticks), 1..100 on every read.
uint32_t DelayTicks(int setting)
{
    return static_cast<uint32_t>(setting < 1 ? 1 : (setting > 100 ? 100 : setting));
}

// With a last send at tick 250 and a delay of 10, the next packet is due from tick 260. A race
// tick that falls below the last send would hold the output back until it caught up, hence
// ResetOutputSendTicks.
bool DelayPassed(const OutputSender &sender, uint32_t raceTick, int delaySetting)
{
    return raceTick >= sender.lastSendTick + DelayTicks(delaySetting);
}

// View modes below 3 send only in mode 3. Online, the viewed car must be the driven one, and a
// null driven car matches nothing; the game state is not looked at. Offline, state 2 sends in the
// modes that got this far, state 3 only from mode 2 up.
bool OutSimWanted(const CarObject &viewedCar, const OutputFrameState &state)
{
    if (OutSimMode != 3 && state.viewMode < 3) {
        return false;
    }
    if (state.online) {
        return &viewedCar == state.drivenCar;
    }
    return state.gameState == 2 || (state.gameState == 3 && OutSimMode >= 2);
}

bool OutGaugeWanted(const OutputFrameState &state)
{
    return !state.replayPlaying || OutGaugeMode >= 2;
}

}  // namespace

// --- OutSim ---

namespace OutSim {

int UDPConnect()
{
    return ConnectSender(OutSimSender, OutSimIp, OutSimPort, OutSimId);
}

void Close()
{
    CloseSender(OutSimSender);
}

int IsOpen()
{
    return OutSimSender.open;
}

void Fill(const CarObject &car, uint32_t raceTick)
{
    uint8_t *p = OutSimSender.packet;
    // Hundredths of a second become milliseconds: tick 250 is sent as 2500.
    PutU32(p, raceTick * 10u);
    PutVector(p + 4, car.angularVelocity);
    const OutSimAngles angles = ExtractOutSimAngles(car.orientation);
    PutF32(p + 16, angles.heading);
    PutF32(p + 20, angles.pitch);
    PutF32(p + 24, angles.roll);
    PutVector(p + 28, car.acceleration);
    PutVector(p + 40, car.velocity);
    PutI32(p + 52, car.position.x);
    PutI32(p + 56, car.position.y);
    PutI32(p + 60, car.position.z);
}

void Send()
{
    SendPacket(OutSimSender);
}

const uint8_t *PacketBytes()
{
    return OutSimSender.packet;
}

int PacketSize()
{
    return OutSimSender.Size();
}

}  // namespace OutSim

// Takes heading, pitch and roll out of the matrix in turn, undoing each found angle before reading
// the next. When both inputs of an atan2 are near zero the angle is undefined, so it and the later
// ones keep their initial values.
OutSimAngles ExtractOutSimAngles(const float m[9])
{
    constexpr float Small = 0.001f;
    OutSimAngles angles;
    if (std::fabs(m[1]) <= Small && std::fabs(m[4]) <= Small) {
        return angles;
    }
    angles.heading = std::atan2(-m[1], m[4]);
    const float c = std::cos(-angles.heading);
    const float s = std::sin(-angles.heading);
    // This is the length of the pair m[1], m[4], so it is not negative and pitch stays within a
    // quarter turn either way. For m[1] = -1, m[4] = 0: heading is pi/2, s is -1, c is 0 and f is
    // 1.
    const float f = s * m[1] + c * m[4];
    if (std::fabs(m[7]) <= Small && std::fabs(f) <= Small) {
        return angles;
    }
    angles.pitch = std::atan2(m[7], f);
    const float cp = std::cos(-angles.pitch);
    const float sp = std::sin(-angles.pitch);
    const float a = m[8] * cp + (s * m[2] + c * m[5]) * sp;
    const float b = c * m[2] - s * m[5];
    if (std::fabs(b) <= Small && std::fabs(a) <= Small) {
        return angles;
    }
    angles.roll = std::atan2(b, a);
    return angles;
}

// --- OutGauge ---

namespace OutGauge {

int UDPConnect()
{
    return ConnectSender(OutGaugeSender, OutGaugeIp, OutGaugePort, OutGaugeId);
}

void Close()
{
    CloseSender(OutGaugeSender);
}

int IsOpen()
{
    return OutGaugeSender.open;
}

// The dashboard as the instruments read it (speedometer speed, the smoothed
// engine speed, the lights fitted); the turbo pressure is the engine's
// smoothed manifold pressure.
void Fill(const CarObject &car, uint32_t raceTick)
{
    InstrumentCar values;
    ReadInstrumentCar(car, &values);
    uint8_t *p = OutGaugeSender.packet;
    // Clears the base packet but not the ID after it. Fields not written below, and those skipped
    // for a remote car, therefore go out as zero instead of keeping the previous car's values.
    std::memset(p, 0, OutGaugePacketSize);
    PutU32(p, raceTick * 10u);
    std::memcpy(p + 4, values.modelCode, sizeof(values.modelCode));
    const bool turbo = (values.engineFlags & 1u) != 0;
    uint16_t flags = 0;
    if (turbo) {
        flags |= OutGaugeTurbo;
    }
    if (SpeedUnitKmh) {
        flags |= OutGaugeKmh;
    }
    if (PressureUnitBar) {
        flags |= OutGaugeBar;
    }
    PutU16(p + 8, flags);
    p[10] = values.gearIndex;
    PutF32(p + 12, values.displaySpeed);
    PutF32(p + 16, values.engineDisplaySpeed * OutGaugeRpmPerRadian);
    PutF32(p + 20, turbo ? car.engine.smoothedManifold : 0.0f);
    PutU32(p + 40, values.lightsFitted);
    // The mask keeps a light from being reported as lit when the car does not have it fitted.
    PutU32(p + 44, values.lightsFitted & GetDashLightFlags(values));
    PutF32(p + 48, values.throttle);
    PutF32(p + 52, values.brake);
    PutF32(p + 56, values.clutch);
    // A car driven by another program: its fuel and texts are not known here.
    if (values.remote) {
        return;
    }
    // Fuel is sent as a fraction of the tank, 30 of 60 giving 0.5; a tank size of zero gives 0
    // rather than a division by zero.
    PutF32(p + 28, values.tankSize > 0.0f ? values.fuel / values.tankSize : 0.0f);
    // The fuel line fills the 16 bytes to the last when it shows the laps
    // left: no terminator in the packet then.
    char line[17];
    FormatFuelLine(values, line, sizeof(line));
    std::memcpy(p + 60, line, 16);
    const char *second = InfoDisplay == 4 ? "Pit Instructions" : values.liveLine;
    // Shorter texts are padded by the zeros from the clear above; a text of 16 characters or more
    // is cut and has no terminator.
    for (int i = 0; i < 16 && second[i] != 0; ++i) {
        p[76 + i] = static_cast<uint8_t>(second[i]);
    }
}

void Send()
{
    SendPacket(OutGaugeSender);
}

const uint8_t *PacketBytes()
{
    return OutGaugeSender.packet;
}

int PacketSize()
{
    return OutGaugeSender.Size();
}

}  // namespace OutGauge

// --- The session's sends ---

void SendOutputsOfFrame(const CarObject &viewedCar, const OutputFrameState &state)
{
    // The last send tick moves only when a packet is sent, so an output refused by its mode sends
    // at once when wanted again. Missed intervals are not made up: one packet per call at most.
    if (OutSimSender.open && DelayPassed(OutSimSender, state.raceTick, OutSimDelay) &&
        OutSimWanted(viewedCar, state)) {
        OutSim::Fill(viewedCar, state.raceTick);
        OutSim::Send();
        OutSimSender.lastSendTick = state.raceTick;
    }
    if (OutGaugeSender.open && DelayPassed(OutGaugeSender, state.raceTick, OutGaugeDelay) && OutGaugeWanted(state)) {
        OutGauge::Fill(viewedCar, state.raceTick);
        OutGauge::Send();
        OutGaugeSender.lastSendTick = state.raceTick;
    }
}

void SendOutSimOutGauge(CarObject *viewedCar)
{
    if (viewedCar == nullptr || RaceObjectPtr == nullptr || (!OutSimSender.open && !OutGaugeSender.open)) {
        return;
    }
    OutputFrameState state;
    state.raceTick = RaceObjectPtr->tick;
    state.online = OnlineFlag != 0 ? 1 : 0;
    state.gameState = GameState;
    state.replayPlaying = GameState == 3 || MultiplayerReplayPlaying != 0 ? 1 : 0;
    state.viewMode = ViewMode;
    state.drivenCar = GameSessionPtr != nullptr ? GameSessionPtr->drivenCar : nullptr;
    SendOutputsOfFrame(*viewedCar, state);
}

// The arguments choose which outputs to open, and mode 0 keeps an output off regardless. A failed
// connect has already been reported and leaves that output closed.
void OpenOutSimOutGauge(int outSim, int outGauge)
{
    if (outSim && OutSimMode != 0) {
        OutSim::UDPConnect();
    }
    if (outGauge && OutGaugeMode != 0) {
        OutGauge::UDPConnect();
    }
}

void CloseOutSimOutGauge()
{
    OutSim::Close();
    OutGauge::Close();
}

void ResetOutputSendTicks()
{
    OutSimSender.lastSendTick = 0;
    OutGaugeSender.lastSendTick = 0;
}

// Ends only outputs in mode 3; those in other modes keep their sockets. Setting the mode to 0
// stops a later OpenOutSimOutGauge from opening them again.
void CloseInSimOutputs()
{
    if (OutSimMode == 3) {
        OutSim::Close();
        OutSimMode = 0;
    }
    if (OutGaugeMode == 3) {
        OutGauge::Close();
        OutGaugeMode = 0;
    }
}
