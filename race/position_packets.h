#pragma once

#include <cstdint>

class CarObject;
struct RaceObject;

// Position records: the 68-byte state of a car driven here, sent to the
// other programs of an online race and stored in multiplayer replays. The
// receiving car reads it with CarObject::ApplyRemoteState; this is the one
// packer of it. Field pairs are listed in docs/remote_cars.md.

constexpr int PositionRecordSize = 68;
// The packed-direction scale: a unit vector nearly fills the signed 32-bit
// range.
constexpr float PositionDirectionScale = 2143289344.0f;
// The position-packet rate (packets per second) is held to this range
// wherever it is taken, whatever a session record or replay says.
constexpr int MinPositionRate = 3;
constexpr int MaxPositionRate = 12;

// The rate of the session (set by the host, 6 by default) and its clamp.
extern int PositionPacketRate;
int ClampPositionRate(int rate);
// m = 100 / rate: the shortest interval (ticks) between two records of a car.
int PositionPacketInterval();

// Three signed 10-bit fields: x in bits 22..31, y in 12..21, z in 2..11;
// 0 for a zero magnitude.
uint32_t PackPositionDirection(const float v[3], float magnitude);
// The three flag bytes (record bytes 8..10) of the car.
void PositionFlagBytes(const CarObject &car, uint8_t out[3]);
// The record of the car: frame, player id, controls, flags, pose, motion,
// engine and wheels.
void PackPositionRecord(const CarObject &car, uint16_t frame, uint8_t playerId, uint8_t out[PositionRecordSize]);

// One pass over the race's cars driven here: each whose flags changed or
// whose interval ran out is sent (and stashed while a multiplayer replay is
// recorded). Only live online, racing, start allowed and race tick >= 100.
void SendPositionPackets();

// The stored records of remote cars whose tick has come are applied
// (CarObject::ApplyRemoteState), as the session frame does before a tick.
void ApplyPendingPositions(RaceObject &race);
