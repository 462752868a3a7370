// Position records of the cars driven here: packing, the send cadence, and
// the stored records of remote cars applied at their tick.

#include "race/position_packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "vehicle/car_object.h"
#include "vehicle/car_state_record.h"

int PositionPacketRate = 6;

namespace {

constexpr float ThousandPi = 3141.5927f;
constexpr float SecondEngineRange = 15707.963f;
// Floor applied to both magnitudes, so a car at rest does not give the direction a zero divisor.
constexpr float MinPackedSpeed = 0.01f;
constexpr int32_t ResetAccumulator = 0x8000;  // 128 ticks
static_assert(PositionRecordSize == sizeof(CarStateRecord), "a position record is a car state record");
constexpr uint32_t FirstSendTick = 100;

// The limits are compared as floats before the cast, because converting a float outside the
// integer range is undefined. NaN fails the comparison with itself and becomes 0.
int32_t RoundClamped(float x, int32_t lo, int32_t hi)
{
    if (!(x == x)) {
        return 0;
    }
    const float r = std::nearbyint(x);
    if (r <= static_cast<float>(lo)) {
        return lo;
    }
    if (r >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int32_t>(r);
}

// round(n x v) as a signed 32-bit word (clamped where a rounding of a unit
// component would pass the range).
uint32_t ScaledWord(float n, float v)
{
    const double x = std::nearbyint(static_cast<double>(n) * static_cast<double>(v));
    // Double holds both 32-bit limits exactly; as a float the upper one would round up to
    // 2147483648 and the cast could overflow.
    const double clamped = std::clamp(x, -2147483648.0, 2147483647.0);
    return static_cast<uint32_t>(static_cast<int32_t>(clamped));
}

float Length3(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Low byte first, whatever the machine's order. Higher bits are dropped, so a negative value
// leaves its 16-bit two's complement: -2 gives FE FF.
void PutU16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v)
{
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

void PutFloat(uint8_t *p, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    PutU32(p, v);
}

}  // namespace

int ClampPositionRate(int rate)
{
    return std::clamp(rate, MinPositionRate, MaxPositionRate);
}

int PositionPacketInterval()
{
    // Rate 6 gives 100 / 6 = 16 ticks, 12 gives 8 and 3 gives 33; the clamp also keeps a zero rate
    // out of the division.
    return 100 / ClampPositionRate(PositionPacketRate);
}

// Scales each component to a signed 32-bit word and keeps its top ten bits. A component equal to
// the magnitude gives 0x7FC00000, field 511; half of it gives 0x3FE00000, which the mask cuts down
// to 255.
uint32_t PackPositionDirection(const float v[3], float magnitude)
{
    if (!(magnitude > 0.0f)) {
        return 0;
    }
    const float n = PositionDirectionScale / magnitude;
    const uint32_t x = ScaledWord(n, v[0]);
    const uint32_t y = ScaledWord(n, v[1]);
    const uint32_t z = ScaledWord(n, v[2]);
    // Arithmetic shifts keep each field's sign.
    const uint32_t ys = static_cast<uint32_t>(static_cast<int32_t>(y) >> 10);
    // The top ten bits of z move from 22..31 to 2..11. The masks strip the sign copies above y and
    // z, so the sum cannot carry from one field into another.
    const uint32_t zs = static_cast<uint32_t>(static_cast<int32_t>(z) >> 20);
    return (x & 0xFFC00000u) + (ys & 0x003FF000u) + (zs & 0x00000FFCu);
}

void PositionFlagBytes(const CarObject &car, uint8_t out[3])
{
    out[0] = static_cast<uint8_t>((car.gear & 15) | ((car.indicator & 3) << 4) | (car.nextLine == 0 ? 0x40 : 0) |
                                  (car.stopped != 0 && car.pitLaneState != 4 ? 0x80 : 0));
    out[1] = static_cast<uint8_t>((car.inputs[15] & 7) | (car.tcOff ? 0x80 : 0));
    out[2] = static_cast<uint8_t>((car.announcePending & 1) | ((car.headlight & 1) << 1) |
                                  (car.engine.running ? 4 : 0) | (car.speedLimit != 0 ? 8 : 0) |
                                  ((car.inputs[11] >> 14) << 4) | ((car.inputs[12] >> 14) << 6));
}

void PackPositionRecord(const CarObject &car, uint16_t frame, uint8_t playerId, uint8_t out[PositionRecordSize])
{
    // Bytes 3 and 11 and the fields of absent wheels are not written below, so clearing first
    // gives them a fixed value.
    std::memset(out, 0, PositionRecordSize);
    PutU16(out, frame);
    out[2] = playerId;
    PutU16(out + 4, car.inputs[0]);
    // While speedLimit is set, the engine's throttle replaces the high byte of the control: 0.5
    // becomes 127.5, rounded to 128.
    out[6] = car.speedLimit != 0 ? static_cast<uint8_t>(RoundClamped(car.engine.throttle * 255.0f, 0, 255))
                                 : static_cast<uint8_t>(car.inputs[1] >> 8);
    out[7] = static_cast<uint8_t>(car.inputs[2] >> 8);
    PositionFlagBytes(car, out + 8);
    PutU32(out + 12, static_cast<uint32_t>(car.position.x));
    PutU32(out + 16, static_cast<uint32_t>(car.position.y));
    PutU32(out + 20, static_cast<uint32_t>(car.position.z));
    // The first two columns of the orientation: m00, m10, m20, m01, m11, m21.
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row) {
            // The matrix is stored by rows but sent by columns: row 2 of column 1 is read from
            // orientation[7] and written at byte 34. For a rotation the third column is the cross
            // product of these two.
            const int32_t v = RoundClamped(car.orientation[3 * row + column] * 32767.0f, -32767, 32767);
            PutU16(out + 24 + 2 * (3 * column + row), static_cast<uint32_t>(v));
        }
    }
    const float speed = std::max(Length3(car.velocity), MinPackedSpeed);
    PutFloat(out + 36, speed);
    PutU32(out + 40, PackPositionDirection(car.velocity, speed));
    const float spin = std::max(Length3(car.angularMomentum), MinPackedSpeed);
    PutFloat(out + 44, spin);
    PutU32(out + 48, PackPositionDirection(car.angularMomentum, spin));
    PutU16(out + 52, static_cast<uint32_t>(RoundClamped(car.engine.speed * 65535.0f / ThousandPi, 0, 65535)));
    PutU16(out + 54,
           static_cast<uint32_t>(RoundClamped(car.engine.turboSpeed * 65535.0f / SecondEngineRange, 0, 65535)));
    for (int i = 0; i < 4 && i < car.wheelCount; ++i) {
        const CarWheel &wheel = car.wheels[i];
        const int32_t w = RoundClamped(wheel.angularVelocity * 32767.0f / ThousandPi, -32767, 32767);
        PutU16(out + 56 + 2 * i, static_cast<uint32_t>(w));
        out[64 + i] = wheel.maxTravel > 0.0f
                          ? static_cast<uint8_t>(RoundClamped(wheel.compression * 255.0f / wheel.maxTravel, 0, 255))
                          : 0;
    }
}

void SendPositionPackets()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || !OnlineFlag || MultiplayerReplayPlaying || GameState != 2 || race->tick < FirstSendTick ||
        !IsStartAllowed()) {
        return;
    }
    const uint32_t t = race->tick;
    const int m = PositionPacketInterval();
    const int own = RaceOwnConnection();
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        CarObject *car = slot.car;
        if (car == nullptr || slot.info.connection != own) {
            continue;
        }
        // 1. A change of the flags lets the next record go early.
        uint8_t flags[3];
        // Clearing the credit only shortens the wait to m ticks; a changed flag still cannot go
        // sooner than that after the last record.
        PositionFlagBytes(*car, flags);
        if (std::memcmp(flags, car->positionFlags, 3) != 0) {
            car->inputCredit = 0;
        }
        // 2. The car's own step spends the credit as its controls move away
        // from the record last sent (CarObject::TrackInputChanges): a car
        // that steers, brakes or lifts is sent again after m ticks.
        const int32_t interval = std::max(car->inputCredit >> 8, m);
        // The credit counts 1/256 ticks, so an unspent 0x8000 waits 128 ticks. The signed
        // difference stays right when the tick counter wraps: after a send at 990 with interval
        // 16, t = 1000 gives -6 and waits, t = 1006 gives 0 and sends.
        if (static_cast<int32_t>(t - (car->positionSendTick + static_cast<uint32_t>(interval))) < 0) {
            continue;
        }
        // 3, 4.
        uint8_t record[PositionRecordSize];
        PackPositionRecord(*car, static_cast<uint16_t>(ClockFrame), slot.info.playerId, record);
        if (RaceLinks.sendPositionRecord != nullptr) {
            RaceLinks.sendPositionRecord(record, PositionRecordSize);
        }
        // 5.
        car->positionSendTick = t;
        std::memcpy(&car->lastRemoteRecord, record, PositionRecordSize);
        std::memcpy(car->positionFlags, flags, 3);
        car->inputCredit = ResetAccumulator;
        car->inputChange = 0;
        // 6.
        if (MprRecording()) {
            StashPosPacket(t, static_cast<uint8_t>(own), record);
        }
    }
}

void ApplyPendingPositions(RaceObject &race)
{
    for (int i = 0; i < race.slotCount; ++i) {
        PlayerSlot &slot = race.slots[i];
        // A record stamped 500 stays pending at tick 498 (difference -2) and is taken from tick
        // 500 on.
        if (!slot.statePending || static_cast<int32_t>(race.tick - static_cast<uint32_t>(slot.pendingTick)) < 0) {
            continue;
        }
        // Cleared before the car is checked, so a record for a slot without a remote car is
        // dropped, not tried again on the next pass.
        slot.statePending = 0;
        if (slot.car != nullptr && slot.car->isRemote) {
            CarStateRecord record;
            std::memcpy(&record, slot.pendingState, sizeof(record));
            slot.car->ApplyRemoteState(&record, static_cast<uint32_t>(slot.pendingTick));
        }
    }
}
