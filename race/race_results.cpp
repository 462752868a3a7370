/*
 * Keeps the race's result table in order and announces what is in it. RecordFinish places a car by
 * laps and time, while ReceiveResult keeps a single improving result per player and places it
 * through InsertResult by race time or best lap. Both fill a row with FillResult. ProcessResults
 * then walks the table and makes each result final once no running car can hold it back, using the
 * flags in the row to avoid announcing it twice. The row order is the finishing order, so row 0 is
 * the leader.
 */
#include <cstdio>
#include <cstring>

#include "race/game_state.h"
#include "core/translation_table.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/lesson_drive.h"
#include "vehicle/car_object.h"
#include "world/layout.h"

namespace {

// Car penalty states and the result flags they give.
constexpr uint8_t PenaltyFlags[7] = {0, ResultDisqualifiedA, ResultDisqualifiedA, ResultDisqualifiedB,
                                      ResultDisqualifiedB, ResultPenalty30, ResultPenalty45};

// Copies the first four bytes of the short name as they lie in memory; memcpy avoids any demand on
// the alignment of the text.
uint32_t CarWord(const CarObject *car)
{
    uint32_t word = 0;
    std::memcpy(&word, car->shortName, sizeof(word));
    return word;
}

// Names are compared over 24 bytes at most, the width of the name field. The result is the slot
// index, or -1 when no local player or local AI has the name.
int LocalSlotNamed(const RaceObject &race, const char *name)
{
    for (int i = 0; i < race.slotCount; ++i) {
        const uint8_t kind = race.slots[i].info.kind;
        if ((kind == KindLocal || kind == KindLocalAi) && std::strncmp(race.slots[i].info.name, name, 24) == 0) {
            return i;
        }
    }
    return -1;
}

// Reads a full 24 bytes whatever the name's length, so the name must come from a field of at least
// that size, such as a slot's or a result's. The added terminator covers a name that fills the
// field.
void PrintNamed(const char *format, const char *name, int kind)
{
    char bounded[25];
    std::memcpy(bounded, name, 24);
    bounded[24] = 0;
    char text[128];
    std::snprintf(text, sizeof(text), format, bounded);
    RacePrint(text, kind);
}

// The slot must have a car. The row is cleared first, so identity and user name stay zero for AI
// players, for connections that are not live and where a link is not set. The time is stored as
// given: any penalty must already be in it.
void FillResult(RaceResult &result, const PlayerSlot &slot, uint8_t flags, uint16_t penalty, uint32_t time,
                int laps)
{
    const CarObject *car = slot.car;
    std::memset(&result, 0, sizeof(result));
    std::memcpy(result.name, slot.info.name, 24);
    std::memcpy(result.name + 24, slot.info.plate, 8);
    result.carWord = CarWord(car);
    result.laps = static_cast<uint16_t>(laps);
    result.playerFlags = slot.info.flags;
    result.flags = flags;
    result.pitStops = car->pitStopCount;
    result.penaltySeconds = penalty;
    result.raceTime = time;
    result.bestLap = car->bestLapTime;
    result.playerId = slot.info.playerId;
    // Places count from 1, so grid index 0 gives 1; a start from the pits is shown as 0.
    result.gridPosition = slot.info.pitStart ? 0 : static_cast<uint8_t>(slot.info.gridIndex + 1);
    result.carByte1 = static_cast<uint8_t>(car->vehicleClass);
    result.carByte2 = car->modelVariant;
    const bool human = slot.info.kind == KindLocal || slot.info.kind == KindRemote;
    if (human && RaceLinks.connectionIsLive != nullptr && RaceLinks.connectionIsLive(slot.info.connection)) {
        if (RaceLinks.connectionIdentity != nullptr) {
            result.identity = RaceLinks.connectionIdentity(slot.info.connection);
        }
        if (RaceLinks.connectionUserName != nullptr) {
            if (const char *user = RaceLinks.connectionUserName(slot.info.connection)) {
                // Copying one byte less than the field leaves the last byte at the zero set by
                // memset, so a long user name is still terminated.
                std::strncpy(result.userName, user, sizeof(result.userName) - 1);
            }
        }
    }
}

}  // namespace

// A race time of 0 means that the result is judged by its best lap. Both comparisons are strict,
// so an equal time is not better and the result already in the table keeps its place.
bool IsBetterResult(uint32_t bestLap, uint32_t raceTime, const RaceResult &result)
{
    if (raceTime == 0) {
        return bestLap < result.bestLap;
    }
    return raceTime < result.raceTime;
}

void FormatPosition(char *out, int size, int n)
{
    // "3a_fnsh_1st" .. "3g_fnsh32nd"; "3a_fnshuncl"
    if (n < 1 || n > 32) {
        // Places outside 1 to 32 read as unclassified, which also keeps the table index below
        // within the row of ordinals.
        std::snprintf(out, static_cast<size_t>(size), "%s", Tx(Text_3a_fnshuncl));
        return;
    }
    // The 32 ordinals stand in a row in the table.
    static_assert(Text_3g_fnsh32nd == Text_3a_fnsh_1st + 31);
    // Place 3 takes the entry two after the first ordinal.
    std::snprintf(out, static_cast<size_t>(size), "%s", Tx(static_cast<TextId>(Text_3a_fnsh_1st + n - 1)));
}

void RaceObject::ClearResults()
{
    resultsDueFrame = 0;
    resultCount = 0;
    orderCount = 0;
    resultsPending = 0;
    std::memset(results, 0, sizeof(results));
}

// Puts the due frame off to 100 network frames from now, but only if some result still waits to be
// made final; otherwise it is left alone.
void RaceObject::ExtendResultsDue()
{
    for (int r = 0; r < resultCount; ++r) {
        if ((results[r].flags & ResultFinal) == 0) {
            resultsDueFrame = RaceNetworkFrame() + 100;
            return;
        }
    }
}

void RaceObject::RecordFinish(int slotIndex, uint32_t time, int laps)
{
    if (resultCount >= MaxRaceResults || slotIndex < 0 || slotIndex >= slotCount) {
        return;
    }
    PlayerSlot &slot = slots[slotIndex];
    CarObject *car = slot.car;
    if (car == nullptr) {
        return;
    }
    // The time at the line is kept without the penalty, because step 5 compares it with other
    // cars' line times, which carry none.
    const uint32_t lineTime = time;

    // 1. Flags from the penalty state.
    uint8_t flags = car->penalty < 7 ? PenaltyFlags[car->penalty] : 0;
    // The penalty is in seconds and race times are in hundredths: state 5 gives 30 seconds, which
    // adds 3000 to the time below.
    uint16_t penalty = car->penalty == 5 ? 30 : (car->penalty == 6 ? 45 : 0);
    // A disqualified car is not also marked for a missed stop.
    if (IsMandatoryPitStop() && (flags & ResultDisqualified) == 0 && car->pitStopCount == 0) {
        flags |= ResultMissedPit;
    }
    if ((flags & ResultDisqualified) != 0) {
        car->SetDisqualifiedText();
    }
    // 2. The penalty time.
    time += static_cast<uint32_t>(penalty) * 100;

    // 3. The place: classified finishers before the first result that is
    // disqualified, has fewer laps, or as many laps and a greater time.
    int at = resultCount;
    if ((flags & ResultDisqualified) == 0) {
        for (int r = 0; r < resultCount; ++r) {
            const RaceResult &other = results[r];
            if ((other.flags & ResultDisqualified) != 0 || other.laps < laps ||
                (other.laps == laps && other.raceTime > time)) {
                at = r;
                break;
            }
        }
    }
    // Rows move down from the end, so that each is copied before it is overwritten.
    for (int r = resultCount; r > at; --r) {
        if (r < MaxRaceResults) {
            results[r] = results[r - 1];
        }
    }
    // 4. The result.
    FillResult(results[at], slot, flags, penalty, time, laps);
    // Set before step 5, where cars that have finished are passed over.
    car->finished = 1;
    car->resultRecorded = 1;
    // Each finish restarts the wait of 100 network frames.
    resultsDueFrame = RaceNetworkFrame() + 100;
    if (LessonResultEntry != nullptr) {
        LessonResultEntry(slotIndex, at);
    }
    // 5. The first finisher brings in every car already past the line.
    ++resultCount;
    // Outside programs hear of the finish with its result counted: the
    // finish report reads the result from the table.
    if (RaceLinks.inSimFinish != nullptr) {
        RaceLinks.inSimFinish(slot.info.playerId);
    }
    // The count was raised before this test, so the nested RecordFinish calls below see at least 2
    // and return here. Only the first finisher goes through the other cars, and the recursion is
    // one level deep.
    if (resultCount != 1) {
        return;
    }
    for (int i = 0; i < slotCount; ++i) {
        CarObject *other = slots[i].car;
        if (i == slotIndex || other == nullptr || other->finished) {
            continue;
        }
        const uint32_t otherTime = static_cast<uint32_t>(other->lineTimes[3]);
        // Only a car whose line time is later than the first finisher's is brought in; one that
        // crossed before him still has to reach the line again.
        if (otherTime > lineTime) {
            other->SetFinishedText();
            RecordFinish(i, otherTime, other->lapsDone);
        }
    }
}

// Compares with each row by time alone, without looking at laps or disqualification as
// RecordFinish does. The caller sees to it that the player has no older row and that the table has
// a free one.
void RaceObject::InsertResult(PlayerSlot *slot, uint32_t bestLap, uint32_t raceTime, int penalty)
{
    if (resultCount >= MaxRaceResults || slot->car == nullptr) {
        return;
    }
    int at = resultCount;
    for (int r = 0; r < resultCount; ++r) {
        if (IsBetterResult(bestLap, raceTime, results[r])) {
            at = r;
            break;
        }
    }
    for (int r = resultCount; r > at; --r) {
        results[r] = results[r - 1];
    }
    RaceResult &result = results[at];
    FillResult(result, *slot, 0, static_cast<uint16_t>(penalty), raceTime, slot->car->lapsDone);
    // FillResult took the best lap from the car; the value passed in replaces it, because that is
    // what the place was decided on.
    result.bestLap = bestLap;
    ++resultCount;
    if (RaceLinks.inSimResult != nullptr) {
        RaceLinks.inSimResult(slot->info.playerId, at);
    }
    // Results judged by best lap make no sound. The last place is tested first, so a lone result
    // gets sound 2 although it is also first. With two results a new leader gets voice 6, and
    // voice 5 needs at least three.
    if (raceTime != 0) {
        if (at == resultCount - 1) {
            RaceSound(2);
        } else if (at == 0 && resultCount > 2) {
            RaceVoice(5);
        } else {
            RaceVoice(6);
        }
    }
}

// A player has one row, found by name. A better result replaces it, a worse or equal one leaves
// the table alone and is reported with place -1. The car's result tick is noted either way.
void RaceObject::ReceiveResult(PlayerSlot *slot, uint32_t bestLap, uint32_t raceTime, int penalty)
{
    CarObject *car = slot->car;
    if (car == nullptr) {
        return;
    }
    int match = -1;
    for (int r = 0; r < resultCount; ++r) {
        if (std::strncmp(results[r].name, slot->info.name, 24) == 0) {
            match = r;
        }
    }
    auto reportUnplaced = [&] {
        if (RaceLinks.inSimResult != nullptr) {
            RaceLinks.inSimResult(slot->info.playerId, -1);
        }
    };
    if (match >= 0) {
        if (IsBetterResult(bestLap, raceTime, results[match])) {
            // The old row is closed up and the freed last row cleared before the new result is
            // inserted, so the player can't be compared with his own old time. With six rows and a
            // match at 4, row 5 moves to 4 and the count drops to 5 before the insertion.
            for (int r = match; r + 1 < resultCount; ++r) {
                results[r] = results[r + 1];
            }
            --resultCount;
            std::memset(&results[resultCount], 0, sizeof(RaceResult));
            InsertResult(slot, bestLap, raceTime, penalty);
        } else {
            reportUnplaced();
        }
    } else if (resultCount >= MaxRaceResults) {
        // In a full table a new player must beat the last row, which is then given up by lowering
        // the count.
        if (IsBetterResult(bestLap, raceTime, results[MaxRaceResults - 1])) {
            --resultCount;
            InsertResult(slot, bestLap, raceTime, penalty);
        } else {
            reportUnplaced();
        }
    } else {
        InsertResult(slot, bestLap, raceTime, penalty);
    }
    car->resultTick = car->stepCount;
}

// The position counts from 0. A firstTime of 0 means that the finish was announced earlier, which
// selects the other wording and keeps the voice silent.
void AnnounceFinish(PlayerSlot *slot, int position, int firstTime)
{
    RaceObject *race = RaceObjectPtr;
    const char *name = slot->info.name;
    if (race != nullptr && race->slotCount == 1) {
        // "3a_x_finish"
        PrintNamed(Tx(Text_3a_x_finish), name, RaceMessageInfo);
    } else if (position == 0) {
        // "3a_x_wonrac"
        PrintNamed(Tx(Text_3a_x_wonrac), name, RaceMessageInfo);
    } else {
        char ordinal[16];
        FormatPosition(ordinal, sizeof(ordinal), position + 1);
        char bounded[25];
        std::memcpy(bounded, name, 24);
        bounded[24] = 0;
        char text[128];
        // "3a_x_finplc", "3g_x_conplc"
        std::snprintf(text, sizeof(text), firstTime ? Tx(Text_3a_x_finplc) : Tx(Text_3g_x_conplc), bounded,
                      ordinal);
        RacePrint(text, RaceMessageInfo);
    }
    if (slot->info.kind == KindLocal && firstTime) {
        // Voice 5 is for winning against others; a player alone in the race gets voice 6 even in
        // first place.
        RaceVoice(position == 0 && race != nullptr && race->slotCount > 1 ? 5 : 6);
    }
    if (CarObject *car = slot->car) {
        char ordinal[16];
        FormatPosition(ordinal, sizeof(ordinal), position + 1);
        // "3a_cpwinner" for the winner
        std::snprintf(car->statusText, sizeof(car->statusText), "%s", position == 0 ? Tx(Text_3a_cpwinner) : ordinal);
    }
}

void RaceObject::ProcessResults()
{
    // Both are cleared first; a result that has to wait sets resultsPending again below.
    resultsDueFrame = 0;
    resultsPending = 0;
    const bool layoutStart = LayoutRouteLines.startOverride != 0;
    bool anyFinal = false;
    for (int r = 0; r < resultCount; ++r) {
        RaceResult &result = results[r];
        if ((result.flags & ResultFinal) != 0) {
            continue;
        }
        const bool disqualified = (result.flags & ResultDisqualified) != 0;
        // In session kind 2, with the layout's own start or after a disqualification, the result
        // does not wait for other cars.
        bool final = RaceKind == 2 || layoutStart || disqualified;
        if (!final) {
            final = true;
            // An unfinished car holds a result back while it has done fewer laps than needed. For
            // a result of 10 laps a car on lap count 9 holds it back; with a 30 or 45 second
            // penalty on the result 9 laps are enough, and only a car on 8 or fewer does.
            const int needed = (result.flags & (ResultPenalty30 | ResultPenalty45)) != 0 ? result.laps - 1 : result.laps;
            for (int i = 0; i < slotCount; ++i) {
                const CarObject *car = slots[i].car;
                if (car != nullptr && !car->finished && car->lapsDone < needed) {
                    final = false;
                    break;
                }
            }
        }
        if (!final) {
            resultsPending = 1;
            // The flag limits this interim message to one per result, however often the table is
            // processed while it waits.
            if ((result.flags & ResultAnnounced) == 0) {
                result.flags |= ResultAnnounced;
                // Laps are counted behind the leading row: 10 against 8 gives 2 and the message
                // with a number, while 1 has its own wording.
                const int behind = results[0].laps - result.laps;
                if (disqualified) {
                    // "3g_x_disqua"
                    PrintNamed(Tx(Text_3g_x_disqua), result.name, RaceMessageInfo);
                } else if (behind <= 0) {
                    // "3a_x_finish"
                    PrintNamed(Tx(Text_3a_x_finish), result.name, RaceMessageInfo);
                } else if (behind == 1) {
                    // "3g_x_fin1be"
                    PrintNamed(Tx(Text_3g_x_fin1be), result.name, RaceMessageInfo);
                } else {
                    char bounded[25];
                    std::memcpy(bounded, result.name, 24);
                    bounded[24] = 0;
                    char text[128];
                    // "3g_x_finxbe"
                    std::snprintf(text, sizeof(text), Tx(Text_3g_x_finxbe), bounded, behind);
                    RacePrint(text, RaceMessageInfo);
                }
                if (LocalSlotNamed(*this, result.name) >= 0) {
                    RaceVoice(6);
                }
            }
            continue;
        }
        // Read before the flags change, because it decides below whether this is the first
        // announcement. Setting the final flag makes later passes skip the row.
        const bool wasAnnounced = (result.flags & ResultAnnounced) != 0;
        result.flags = static_cast<uint8_t>((result.flags & ~ResultAnnounced) | ResultFinal);
        anyFinal = true;
        // The player may have left since finishing, so the slot can be null; the row is still made
        // final and reported.
        PlayerSlot *slot = SlotByName(result.name);
        if (slot != nullptr && slot->car != nullptr) {
            slot->car->resultRecorded = 1;
        }
        if (RaceLinks.inSimResult != nullptr) {
            RaceLinks.inSimResult(result.playerId, r);
        }
        if (!disqualified) {
            if (slot != nullptr) {
                AnnounceFinish(slot, r, wasAnnounced ? 0 : 1);
            }
        } else if (!wasAnnounced) {
            PrintNamed(Tx(Text_3g_x_disqua), result.name, RaceMessageInfo);
        }
        if (RaceLinks.masterLinkUp != nullptr && RaceLinks.masterLinkUp() && !layoutStart &&
            RaceLinks.sendMasterResult != nullptr) {
            RaceLinks.sendMasterResult(r);
        }
    }
    // One sound covers all the results made final in this pass.
    if (anyFinal) {
        RaceSound(2);
    }
}
