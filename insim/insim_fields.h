#pragma once

// Field writers and look-ups shared by the builders of outgoing packets
// (private to insim/).

#include <cstdint>
#include <cstring>

struct RaceObject;
struct PlayerSlot;
struct RaceResult;

inline void PutU16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline void PutI32(uint8_t *at, int32_t value)
{
    PutU32(at, static_cast<uint32_t>(value));
}

// A text into a zero-padded field of `size` bytes; the last byte stays 0.
void PutText(uint8_t *at, const char *text, int size);

// 1 while any guest is admitted: builders do no work without one.
int InSimHasGuests();

// The race's slot of a player id, or null (no race, or no such player).
PlayerSlot *InSimSlotOfPlayer(int playerId);
// The slot's position in the running order (1-based), 0 when not in it.
int InSimRunningPosition(const RaceObject &race, int slotIndex);
// The six bytes of the track code (site, configuration, "R").
void PutTrackCode(uint8_t *at, const RaceObject &race);
