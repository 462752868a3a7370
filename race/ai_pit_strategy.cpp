// The computer driver's pit and fuel plans: the decision at the last split
// of a lap to come in (penalty, service, fuel, the must-pit rule), the end
// of a run at the lap line, the car's condition and the fuel a car needs
// for a race.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/float_math.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "race/ai_driver.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_setup.h"
#include "world/duplicator_object.h"
#include "world/path.h"
#include "world/world.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr uint8_t PlayerPercentsPacket = 56;
// The AI's strategy bytes after the fuel: tyres renewed from 30 % wear,
// repair at the stop.
constexpr uint8_t AiTyreLimit = 30;
constexpr uint8_t AiRepair = 1;
// Practice: half a tank.
constexpr int PracticeFuel = 50;

bool PositiveFinite(float v)
{
    return v > 0.0f && std::isfinite(v);
}

// Rounds to the nearest whole number, halves to even (the FPU's way).
double Nearest(double v)
{
    return std::nearbyint(v);
}

// The mean tread thickness of a wheel over its segments and sections (m).
float MeanTread(const CarWheel &wheel)
{
    float sum = 0.0f;
    for (const TreadSegment &segment : wheel.tread) {
        for (const TreadSection &section : segment.sections) {
            sum += section.thickness;
        }
    }
    return sum / 48.0f;
}

}  // namespace

int AiDriver::OwnSlot() const
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return -1;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        if (race->slots[i].ai == this) {
            return i;
        }
    }
    return -1;
}

int AiDriver::CheckCarCondition(float *factor)
{
    float score = 0.0f;
    int service = 0;
    const CarObject *c = car;
    const int wheels = c != nullptr ? c->wheelCount : 0;
    for (int i = 0; i < wheels; ++i) {
        const CarWheel &wheel = c->wheels[i];
        const int axle = static_cast<int>(wheel.axleIndex & 1);
        // The axle's tread depth: 0.03 x the tyre radius when new.
        const float tread = 0.03f * wheel.radius;
        if (tread > 0.0f) {
            // A new tyre's mean comes out a rounding above the nominal
            // depth: no loss, not a negative one.
            const float loss = std::fmax(0.0f, tread - MeanTread(wheel));
            if (loss > 0.0f) {
                const float term = loss / tread;
                score += term * term * term;
            }
        }
        // The damage values against their limits: spring travel at most
        // 0.03 x radius, the arms at most a third of the radius.
        const float travelLimit = 0.03f * wheel.radius;
        const float armLimit = 0.333f * wheel.radius;
        if (travelLimit != 0.0f) {
            score += wheel.travelDamage / (0.333f * travelLimit);
        }
        if (armLimit != 0.0f) {
            score += wheel.upperArmDamage / (0.333f * armLimit);
            score += wheel.lowerArmDamage / (0.333f * armLimit);
        }
        // Misalignment: the toe against the set-up's.
        const float setupToe =
            c->setup != nullptr ? (static_cast<float>(c->setup->axles[axle].toe) - 9.0f) * (Pi / 1800.0f) : 0.0f;
        const float misalignment = std::fabs(wheel.toe - setupToe);
        score += std::fmax(0.0f, misalignment - 0.005f * Pi) / (0.125f * Pi);
        if (wheel.flat != 0) {
            score += 2.0f;
            service = 1;
        } else if (wheel.IsWorn(70)) {
            service = 1;
        }
    }
    if (std::isnan(score)) {
        // A damaged figure that is not a number counts as a wreck.
        score = 2.0f;
    }
    if (factor != nullptr) {
        *factor = 1.0f - std::fmin(0.5f, score / 4.0f);
    }
    return service || score >= 1.0f ? 1 : 0;
}

float AiDriver::CheckCarCondition()
{
    float factor = 1.0f;
    CheckCarCondition(&factor);
    return factor;
}

void AiDriver::DecidePitStop(int split)
{
    const World *world = CurrentWorld;
    if (mode != AiRacing || hasPitLine == 0 || pitPlan != 0 || split < 1 || world == nullptr ||
        split != world->GetCheckpointCount() || car == nullptr) {
        return;
    }
    const CarObject &c = *car;
    // 1.
    pitBox = 0;
    // 2. A drive-through first.
    if (c.penalty == 1 || c.penalty == 2) {
        pitPlan = 1;
        return;
    }
    // 3. Not on the last lap, and only with pit boxes.
    const int laps = GetRaceLaps();
    if ((laps != 0 && static_cast<int>(c.lapsDone) >= laps - 1) || world->pitPlaceCount <= 0) {
        return;
    }
    // 4. A stop-go.
    if (c.penalty == 3 || c.penalty == 4) {
        pitPlan = 2;
        return;
    }
    // 5. Service.
    if (CheckCarCondition(nullptr)) {
        pitPlan = 3;
        pitLap = static_cast<uint16_t>(c.lapsDone + 1);
        return;
    }
    // 6. Fuel for the rest of this lap and one more, with 10 % to spare.
    float use = line.fuelPerLap;
    if (c.fuelLapCount > 0) {
        use = std::fmax(use, c.fuelLapTotal / static_cast<float>(c.fuelLapCount));
    }
    const Path *path = world->currentPath;
    const int index = split - 2;
    if (path != nullptr && path->nodeCount > 0 && index >= 0 && index < PathMaxSplits && path->finishNode >= 0 &&
        path->splitNodes[index] >= 0 && use > 0.0f) {
        const int count = path->nodeCount;
        const int rest = ((count - path->splitNodes[index] + path->finishNode) % count + count) % count;
        const float f = static_cast<float>(rest) * 1.1f / static_cast<float>(count) + 1.0f;
        if (f > c.fuel / use) {
            pitPlan = 3;
            pitLap = static_cast<uint16_t>(c.lapsDone + 1);
            return;
        }
    }
    // 7. The must-pit rule: in by the leader's fourth last lap, unless the
    // car has stopped already. The pitted flag is set only by a stop after
    // the car's first timed lap, but the result counts every stop: a car
    // that came in on its first lap (for damage) would stop again for
    // nothing.
    if (laps != 0 && IsMandatoryPitStop() && c.pitted == 0 && c.pitStopCount == 0) {
        int done = c.lapsDone;
        const RaceObject *race = RaceObjectPtr;
        if (race != nullptr && race->resultCount != 0 && race->orderCount > 0) {
            const int first = race->runningOrder[0];
            if (first >= 0 && first < race->slotCount && race->slots[first].car != nullptr) {
                done = std::max(done, static_cast<int>(race->slots[first].car->lapsDone));
            }
        }
        if (laps - done < 4) {
            pitPlan = 3;
            pitLap = static_cast<uint16_t>(c.lapsDone + 1);
        }
    }
}

void AiDriver::TargetPitBox()
{
    const World *world = CurrentWorld;
    if (car == nullptr || world == nullptr) {
        return;
    }
    const CarObject &c = *car;
    const Path *path = world->currentPath;
    const int closed = path != nullptr && (path->flags & PathClosedLoop) != 0;
    if (mode == AiRacing) {
        if (c.finished == 0) {
            if (RaceKind != 2) {
                return;
            }
            if (static_cast<int>(c.lapsDone) < static_cast<int>(pitLap) + (closed ? 3 : 1)) {
                return;
            }
        }
        if (!closed) {
            SetMode(AiPullingOff);
            return;
        }
        SetMode(AiToPitBox);
        const int slot = OwnSlot();
        const RaceObject *race = RaceObjectPtr;
        const int grid = slot >= 0 && race != nullptr ? race->slots[slot].info.gridIndex : -1;
        if (hasPitLine && world->speedZoneCount > 0 && grid >= 0 && grid < MaxPositionObjects &&
            world->pitPositions[grid] != nullptr) {
            int32_t position[3] = {};
            float heading = 0.0f;
            GetPitStartPosition(world, position, heading, grid, nullptr, 1, nullptr);
            boxTarget[0] = position[0];
            boxTarget[1] = position[1];
            boxTarget[2] = position[2];
            boxDir[0] = -FloatSin(heading + Pi);
            boxDir[1] = FloatCos(heading + Pi);
            boxDir[2] = 0.0f;
            pitPlan = 4;
        }
    } else if (mode == AiToPitBox) {
        const uint32_t x = StepFrameRandom();
        // A driver on its way to its own pit place stops there by itself;
        // a pit lane that crosses the lap line before the place must not
        // start the wait that ends in pulling off short of it.
        if (pitPlan != 4) {
            countdown = (x >> 2) / 10 + 100;
        }
    }
}

int EstimateLapFuel(const AiKnowledge &k, int qualifying, int *stints)
{
    // 1.
    const World *world = CurrentWorld;
    const Path *path = world ? world->currentPath : nullptr;
    if (path == nullptr || path->nodeCount <= 0) {
        return 0;
    }
    const RaceObject *race = RaceObjectPtr;
    const int code = race != nullptr ? race->raceLength : 0;
    if (code == 0) {
        return PracticeFuel;
    }
    // A file with no lap time or tank cannot be divided by: one full tank.
    if (!PositiveFinite(k.lapTime) || !PositiveFinite(k.tankSize) || !std::isfinite(k.fuelPerLap)) {
        if (stints != nullptr) {
            *stints = 1;
        }
        return 100;
    }
    const int closed = (path->flags & PathClosedLoop) != 0;
    // 2. Laps.
    int laps;
    if (qualifying) {
        laps = closed ? 3 : 1;
    } else if (code >= 191) {
        const double hours = HoursFromCode(code);
        const double estimate = Nearest(hours * 3600.0 / k.lapTime - 0.499999);
        laps = estimate < 0.0 ? 0 : (estimate > 1.0e6 ? 1000000 : static_cast<int>(estimate));
    } else {
        laps = LapsFromCode(code);
    }
    // 3. Stints at least.
    const int boxes = world->pitPlaceCount > 0;
    const int least = !qualifying && boxes && code >= 2 && (HostRuleFlags & RuleMustPit) != 0 ? 2 : 1;
    if (least > laps) {
        return 1;
    }
    // 4. The first stint count whose fuel fits the tank.
    for (int n = least; n <= laps; ++n) {
        const double share = static_cast<double>(laps / n + 1) * k.fuelPerLap * 1.05 * 100.0 / k.tankSize;
        const double p = Nearest(share + 0.5);
        if (p < 101.0) {
            if (stints != nullptr) {
                *stints = n;
            }
            return p < 0.0 ? 0 : static_cast<int>(p);
        }
        if (!boxes) {
            break;
        }
    }
    if (!boxes) {
        if (stints != nullptr) {
            *stints = 1;
        }
        return 100;
    }
    return 1;
}

void AiDriver::ReportLapFuel(PlayerSlot *slot, int qualifying)
{
    if (slot == nullptr) {
        return;
    }
    // 1.
    if (line.nodes == nullptr && (car == nullptr || !LoadKnowledge())) {
        return;
    }
    // 2.
    int stints = 1;
    const int p = EstimateLapFuel(line, qualifying, &stints);
    const uint8_t percent = static_cast<uint8_t>(p < 0 ? 0 : (p > 255 ? 255 : p));
    // 3.
    const uint8_t plan[4] = {percent, percent, AiTyreLimit, AiRepair};
    if (std::memcmp(slot->info.fuel, plan, sizeof plan) != 0) {
        const uint8_t packet[8] = {PlayerPercentsPacket, slot->info.playerId, 0, 0, plan[0], plan[1], plan[2], plan[3]};
        // Sent by a restart just before the new race starts: its recording
        // keeps it, since a replay has no computer drivers to send it.
        RaceQueueGamePacketRec(packet, sizeof packet);
    }
    // 4.
    const double lapShare =
        line.tankSize > 0.0f ? static_cast<double>(line.fuelPerLap) * 100.0 / static_cast<double>(line.tankSize) : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "%s : lap fuel %.1f%% - total %d%% (%d stint%s)", slot->info.name, lapShare, p,
                  stints, PluralSuffix(stints));
    RacePrint(text, RaceMessageInfo);
}

void InstallAiPitServices()
{
    RaceServices.aiDecidePitStop = [](PlayerSlot *slot, int line) {
        // The driver does not drive while a replay plays.
        if (slot != nullptr && slot->ai != nullptr && GameState != 3) {
            slot->ai->DecidePitStop(line);
        }
    };
    RaceServices.aiTargetPitBox = [](PlayerSlot *slot) {
        if (slot != nullptr && slot->ai != nullptr && GameState != 3) {
            slot->ai->TargetPitBox();
        }
    };
}
