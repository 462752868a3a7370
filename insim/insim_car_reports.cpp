/*
 * Reports the cars of the running race to InSim guests and converts their motion into the integer
 * units of the packets. Both senders get the race from one gate that yields null when there is
 * nothing to report, walk the slots up to MaxRaceSlots and pass the result to InSimSend. IS_NLP is
 * one packet of varying size, while IS_MCI is split over several. Nothing is kept between calls.
 */
#include <cmath>

#include "insim/insim_events.h"
#include "insim/insim_fields.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "world/world.h"

// The interval reports IS_NLP and IS_MCI. They run many times a frame in a
// stepped race, so they only read the cars. The angles are reports, never
// fed back into the simulation.

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr int NodeLapBytes = 6;
// The 4 header bytes plus 32 entries of 6.
constexpr int MaxNodeLapSize = 196;

// The race, when it has players, a race kind and a loaded world.
const RaceObject *ReportedRace()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount <= 0 || RaceKind == 0 || CurrentWorld == nullptr) {
        return nullptr;
    }
    return race;
}

uint32_t CarNode(const CarObject &car)
{
    // Without the clamp a node of -1 would read as 65535 once cut to 16 bits.
    return car.progressNode > 0 ? static_cast<uint32_t>(car.progressNode) : 0u;
}

// Radians to 65536 per turn, rounded, wrapping as u16.
uint16_t WrappedAngle(float radians)
{
    // Half a turn is 32768, so -Pi/2 gives -16384. The unsigned casts keep the low 16 bits, which
    // makes it 49152, the same angle counted as three quarters of a turn.
    const long turns = std::lround(radians * 32768.0f / Pi);
    return static_cast<uint16_t>(static_cast<uint32_t>(turns));
}

}  // namespace

uint16_t InSimCarSpeed(float vx, float vy, float vz)
{
    // 100 m/s gives 32768. The cap takes effect near 200 m/s, where the value would no longer fit
    // in 16 bits.
    const float value = std::nearbyint(std::sqrt(vx * vx + vy * vy + vz * vz) * 327.68f);
    return static_cast<uint16_t>(value > 65535.0f ? 65535.0f : value);
}

uint16_t InSimCarDirection(float vx, float vy)
{
    // Motion along +y is 0 and the angle grows towards -x: velocity (-1, 0) gives Pi/2, sent as
    // 16384.
    return WrappedAngle(std::atan2(-vx, vy));
}

uint16_t InSimCarHeading(const float orientation[9])
{
    return WrappedAngle(std::atan2(-orientation[1], orientation[4]));
}

int16_t InSimCarTurnRate(float angularVelocityZ)
{
    // Pi rad/s is 8192 units. The sign is kept, and the clamp is reached close to 4 Pi rad/s.
    float value = std::nearbyint(angularVelocityZ * 8192.0f / Pi);
    value = value < -32767.0f ? -32767.0f : (value > 32767.0f ? 32767.0f : value);
    return static_cast<int16_t>(value);
}

int InSimNodeLapSize(int players)
{
    const int size = InSimHeaderSize + NodeLapBytes * players;
    // The remainder can only be 0 or 2, so two padding bytes are enough: one player needs 10 and
    // gets 12, two need exactly 16.
    return size % 4 != 0 ? size + 2 : size;
}

void InSimSendNodeLap(int reqI)
{
    const RaceObject *race = ReportedRace();
    if (race == nullptr || !InSimHasGuests()) {
        return;
    }
    const int count = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
    uint8_t packet[MaxNodeLapSize];
    const int size = InSimNodeLapSize(count);
    InSimPacketHeader(packet, size, IS_NLP, reqI);
    packet[3] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const PlayerSlot &slot = race->slots[i];
        uint8_t *at = packet + InSimHeaderSize + NodeLapBytes * i;
        at[4] = slot.info.playerId;
        // A slot without a car reports only its player id.
        if (slot.car != nullptr) {
            PutU16(at, CarNode(*slot.car));
            PutU16(at + 2, slot.car->lapsDone + 1u);
            at[5] = static_cast<uint8_t>(InSimRunningPosition(*race, i));
        }
    }
    InSimSend(packet, static_cast<int>(InSimIntervalSend));
}

void InSimSendCarInfo(int reqI)
{
    const RaceObject *race = ReportedRace();
    if (race == nullptr || !InSimHasGuests()) {
        return;
    }
    const int count = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
    // Twenty players go out as packets of 8, 8 and 4 cars.
    for (int first = 0; first < count; first += InSimCarsPerInfo) {
        const int cars = count - first < InSimCarsPerInfo ? count - first : InSimCarsPerInfo;
        uint8_t packet[InSimHeaderSize + InSimCarInfoCarSize * InSimCarsPerInfo];
        InSimPacketHeader(packet, InSimHeaderSize + InSimCarInfoCarSize * cars, IS_MCI, reqI);
        packet[3] = static_cast<uint8_t>(cars);
        for (int k = 0; k < cars; ++k) {
            const int i = first + k;
            const PlayerSlot &slot = race->slots[i];
            uint8_t *at = packet + InSimHeaderSize + InSimCarInfoCarSize * k;
            at[4] = slot.info.playerId;
            uint8_t info = 0;
            // The bits 64 and 128 mark the ends of the whole set, not of each packet, so a guest
            // can tell when it has every car. A lone car gets both. They don't depend on the slot
            // having a car.
            if (i == 0) {
                info |= 64;
            }
            if (i == count - 1) {
                info |= 128;
            }
            const CarObject *car = slot.car;
            if (car != nullptr) {
                PutU16(at, CarNode(*car));
                PutU16(at + 2, car->lapsDone + 1u);
                at[5] = static_cast<uint8_t>(InSimRunningPosition(*race, i));
                // The blue and yellow flag bits, and 32 while a remote car's
                // position is extrapolated.
                info |= car->switchBits & 3u;
                if (car->remotePhase == 1) {
                    info |= 32;
                }
                PutI32(at + 8, car->position.x);
                PutI32(at + 12, car->position.y);
                PutI32(at + 16, car->position.z);
                PutU16(at + 20, InSimCarSpeed(car->velocity[0], car->velocity[1], car->velocity[2]));
                PutU16(at + 22, InSimCarDirection(car->velocity[0], car->velocity[1]));
                PutU16(at + 24, InSimCarHeading(car->orientation));
                PutU16(at + 26, static_cast<uint16_t>(InSimCarTurnRate(car->angularVelocity[2])));
            }
            at[6] = info;
        }
        InSimSend(packet, static_cast<int>(InSimIntervalSend));
    }
}
