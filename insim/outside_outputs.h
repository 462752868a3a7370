#pragma once

#include <cstdint>

class CarObject;

// The two telemetry outputs: OutSim (the viewed car's motion) and OutGauge
// (its dashboard), each one UDP datagram every few race ticks on a socket
// connected to the address and port of its settings ("OutSim Mode " ..
// "OutGauge ID "). Nothing is ever received. Modes: 0 off, 1 on while
// driving, 2 also during replay playback, 3 started by an InSim guest
// (never saved). Everything runs on the game thread, between ticks.

// OutSim: time, angular velocity, heading, pitch, roll, acceleration,
// velocity, 16.16 position; the ID appended when it is not 0.
constexpr int OutSimPacketSize = 64;
constexpr int OutSimIdPacketSize = 68;
// OutGauge: time, car code, flags, gear, speed, rpm, turbo, fuel, lights,
// pedals and two 16-byte display texts; the ID appended when it is not 0.
constexpr int OutGaugePacketSize = 92;
constexpr int OutGaugeIdPacketSize = 96;

// OutGauge's flags word.
constexpr uint16_t OutGaugeTurbo = 0x2000;
constexpr uint16_t OutGaugeKmh = 0x4000;
constexpr uint16_t OutGaugeBar = 0x8000;

// The engine's angular speed (rad/s) to revolutions per minute.
constexpr float OutGaugeRpmPerRadian = 9.55414f;

namespace OutSim {
// Opens the socket to "OutSim IP " and "OutSim Port " (closing first): 1
// open, 0 not (the reason printed under "OutSim::UDPConnect :").
int UDPConnect();
void Close();
int IsOpen();
// The packet from the car at the race tick; only reads the car.
void Fill(const CarObject &car, uint32_t raceTick);
// The packet filled last, on the socket; a failed send is ignored.
void Send();
// The packet as it stands and its size on the wire.
const uint8_t *PacketBytes();
int PacketSize();
}  // namespace OutSim

namespace OutGauge {
// As OutSim, with "OutGauge IP " and "OutGauge Port ", under
// "OutGauge::UDPConnect :".
int UDPConnect();
void Close();
int IsOpen();
void Fill(const CarObject &car, uint32_t raceTick);
void Send();
const uint8_t *PacketBytes();
int PacketSize();
}  // namespace OutGauge

// Heading, pitch and roll (radians) of an orientation matrix, its nine
// floats in storage order. A matrix whose heading or pitch cannot be told
// (the car on its side, or on its nose) leaves the rest at 0.
struct OutSimAngles {
    float heading = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
};
OutSimAngles ExtractOutSimAngles(const float m[9]);

// What the send rules read of the session in one frame.
struct OutputFrameState {
    uint32_t raceTick = 0;
    int online = 0;         // an online session (a multiplayer replay counts)
    int gameState = 0;      // 2 racing, 3 single-player replay playback
    int replayPlaying = 0;  // a single-player or multiplayer replay plays
    uint32_t viewMode = 0;  // 3 cockpit, 4 custom
    const CarObject *drivenCar = nullptr;
};

// One frame's sends for the viewed car, each output at most once, when it
// is open and its delay has passed since its last send:
// - OutSim when its mode is 3 or the view is the cockpit or custom one;
//   offline while racing, or in replay playback with mode 2 or more;
//   online only for the car this program drives;
// - OutGauge unless a replay plays and its mode is 0 or 1.
void SendOutputsOfFrame(const CarObject &viewedCar, const OutputFrameState &state);

// The session's entries (race/session_links.h): the frame's sends read the
// state from the session's globals; at entry the outputs whose mode is not
// 0 open (OutSim only when `outSim` allows it); at leaving both close; at a
// race start the last-send ticks go back to 0.
void SendOutSimOutGauge(CarObject *viewedCar);
void OpenOutSimOutGauge(int outSim, int outGauge);
void CloseOutSimOutGauge();
void ResetOutputSendTicks();

// The outputs a guest started (mode 3) end with InSim: closed, mode 0.
void CloseInSimOutputs();
