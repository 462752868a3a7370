/*
 * Keeps the race's drivers and their cars in a packed array of slots and answers questions about
 * them. Player records create or update slots, CreatePlayerCar gives a slot its car and possibly a
 * computer driver, and the per-tick methods step those drivers, rank the cars and look for stalled
 * ones. Slots own their car and driver, while a car points back into its slot for setup and
 * colours, so moving slots means repointing the cars. Some changes are made here directly, while
 * others, such as taking out a stalled car, are only queued as packets. Track-dependent code
 * treats a world that is still loading as absent.
 */
#include "race/race_object.h"

#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/checksum.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/ai_driver.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "render/car_skins.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "world/layout.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

RaceObject *RaceObjectPtr = nullptr;

// Levels outside the table take its nearest end, so -1 gives the first name and a too high level
// the last.
const char *SkillLevelName(int level)
{
    static const TextId Names[SkillLevelCount] = {Text_3a_rsk_noob, Text_3a_rsk_lrnr, Text_3a_rsk_okok,
                                                  Text_3a_rsk_quik, Text_3a_rsk_prof};
    return Tx(Names[level < 0 ? 0 : (level >= SkillLevelCount ? SkillLevelCount - 1 : level)]);
}

namespace {

int ClampSkillLevel(int level)
{
    return level < 0 ? 0 : (level >= SkillLevelCount ? SkillLevelCount - 1 : level);
}

bool IsLocalKind(uint8_t kind)
{
    return kind == KindLocal || kind == KindLocalAi;
}

bool IsAiKind(uint8_t kind)
{
    return kind == KindLocalAi || kind == KindRemoteAi;
}

// Null also while the world is still loading, so callers need one test only and do not read start
// positions or paths too early.
const World *LoadedWorld()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr;
}

// The code of a car named by its model name or its code; null when unknown.
const char *CarCodeOf(const char *carName)
{
    int index = FindCarByName(carName);
    if (index < 0) {
        index = FindCarByCode(carName);
    }
    return index >= 0 ? CarTable[index].code : nullptr;
}

// CreatePlayerCar uses this to tell a setup or colour block that was never filled from a real one;
// a single non-zero byte makes it real.
bool IsBlockEmpty(const void *block, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char *SlotName(const PlayerSlot *slot)
{
    return slot->info.name;
}

// Tests against the array's capacity, not slotCount, so an unused slot of the array still gets its
// index. A pointer outside the array gives -1.
int SlotIndexOf(const RaceObject &race, const PlayerSlot *slot)
{
    const ptrdiff_t index = slot - race.slots;
    return index >= 0 && index < MaxRaceSlots ? static_cast<int>(index) : -1;
}

// --- Slots ---

void PlayerSlot::ResetForStart()
{
    std::memset(inputCopy, 0, sizeof(inputCopy));
    inputCopy[0] = 32768;
    inputCopy[14] = 255;
    pendingTick = 0;
    statePending = 0;
}

void PlayerSlot::ClearCarRecord()
{
    skinTime = 0;
    std::memset(&colours, 0, sizeof(colours));
    std::memset(&setup, 0, sizeof(setup));
}

// --- Life of the object ---

RaceObject *RaceObject::Reset()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    raceLength = 5;
    aiLevel = static_cast<uint8_t>(ClampSkillLevel(SkillLevel));
    wind = 1;
    listTimer = 4000;
    return this;
}

// At most one race object is held by RaceObjectPtr: an existing one is deleted first, with its
// cars and drivers, so pointers to its slots are invalid after this call.
RaceObject *CreateRaceObject()
{
    if (RaceObjectPtr != nullptr) {
        DeleteRaceObject();
    }
    RaceObjectPtr = (new RaceObject)->Reset();
    return RaceObjectPtr;
}

void DeleteRaceObject()
{
    if (RaceObjectPtr == nullptr) {
        return;
    }
    // The slots' cars and drivers are plain pointers released here, and RaceObjectPtr stays set
    // until that is done.
    RaceObjectPtr->ClearSlotFlag();
    delete RaceObjectPtr;
    RaceObjectPtr = nullptr;
}

// Besides clearing the no-car flag this deletes every used slot's car and driver. The slots
// themselves, their player records and slotCount stay.
void RaceObject::ClearSlotFlag()
{
    for (int i = 0; i < slotCount; ++i) {
        slots[i].info.flags &= static_cast<uint16_t>(~PlayerFlagNoCar);
        ReleaseSlot(&slots[i]);
    }
}

// The driver was built on the car's pointer, so it goes first and does not outlive the car. Both
// pointers become null, which makes a second call harmless.
void RaceObject::ReleaseSlot(PlayerSlot *slot)
{
    delete slot->ai;
    slot->ai = nullptr;
    delete slot->car;
    slot->car = nullptr;
}

// A car reads its setup and colours through pointers into its slot. After slots have moved in the
// array those pointers would show another player's data, so they are set again for each car.
void RaceObject::RepointCars()
{
    for (int i = 0; i < slotCount; ++i) {
        if (CarObject *car = slots[i].car) {
            car->setup = &slots[i].setup;
            car->colours = &slots[i].colours;
        }
    }
}

// The limit is the track's number of start positions, or 1 without a loaded world, held to the
// array size and offline also to the program's own cap. With 40 positions, 32 slots and an offline
// cap of 20, the race is full at 20.
int RaceObject::IsFull() const
{
    const World *world = LoadedWorld();
    int limit = world != nullptr ? NumStartPositions(world) : 1;
    if (limit > MaxRaceSlots) {
        limit = MaxRaceSlots;
    }
    if (!OnlineFlag && RaceLinks.maxPlayers != nullptr) {
        const int cap = RaceLinks.maxPlayers();
        if (cap < limit) {
            limit = cap;
        }
    }
    return slotCount >= limit;
}

// Appends a zeroed slot holding the record and returns it, or null when the array is full or,
// online, when the connection already has MaxLocalDrivers slots. It does not test IsFull, so
// callers that must respect the track's limit ask that first.
PlayerSlot *RaceObject::AddSlot(const PlayerInfo &info)
{
    // A caller that did not test IsFull must not take a 33rd slot.
    if (slotCount >= MaxRaceSlots || slotCount < 0) {
        return nullptr;
    }
    const int own = RaceOwnConnection();
    if (OnlineFlag) {
        int count = 0;
        for (int i = 0; i < slotCount; ++i) {
            if (slots[i].info.connection == info.connection) {
                ++count;
            }
        }
        if (count >= MaxLocalDrivers) {
            // Each program may refuse the same record, but only the one whose own player it is
            // shows the warning.
            if (info.connection == own) {
                // "3a_max3locl"
                RacePrint(Tx(Text_3a_max3locl), RaceMessageWarning);
            }
            return nullptr;
        }
    }
    const int index = slotCount;
    PlayerSlot *slot = &slots[index];
    std::memset(static_cast<void *>(slot), 0, sizeof(*slot));
    slot->info = info;
    // An own player keeps its kind and becomes the selected slot, computer drivers included.
    if (info.connection == own) {
        localSlot = index;
        ++slotCount;
        return slot;
    }
    // The sender marks its players as local, which is true only in its own program. Here they
    // become the remote kinds, so that the code that looks for local drivers passes over them.
    if (slot->info.kind == KindLocalAi) {
        slot->info.kind = KindRemoteAi;
    } else if (slot->info.kind == KindLocal) {
        slot->info.kind = KindRemote;
    }
    ++slotCount;
    return slot;
}

// Takes a slot out and closes the gap, so each later slot's index drops by one. Slot pointers and
// indices kept elsewhere are stale afterwards; localSlot and the running order are corrected here.
void RaceObject::RemoveSlot(int index)
{
    if (index < 0 || index >= slotCount) {
        return;
    }
    // The id is read before the shift, which puts another player's record at this index.
    const uint8_t id = slots[index].info.playerId;
    if (RaceLinks.inSimPlayerLeft != nullptr) {
        RaceLinks.inSimPlayerLeft(id);
    }
    if (RaceLinks.pushRecentId != nullptr) {
        RaceLinks.pushRecentId(id);
    }
    ReleaseSlot(&slots[index]);
    --slotCount;
    // The raw copy hands the car and driver pointers down with the slot. The last slot is then
    // zeroed rather than released, because its old pointers now belong to the slot before it.
    for (int i = index; i < slotCount; ++i) {
        std::memcpy(static_cast<void *>(&slots[i]), &slots[i + 1], sizeof(PlayerSlot));
    }
    std::memset(static_cast<void *>(&slots[slotCount]), 0, sizeof(PlayerSlot));
    RepointCars();

    if (localSlot > index) {
        --localSlot;
    }
    // Drops the removed slot from the order and renumbers the ones above it. Removing slot 2 from
    // the order 4, 2, 0, 3 leaves 3, 0, 2, and the freed tail entry becomes 0.
    int kept = 0;
    for (int i = 0; i < orderCount; ++i) {
        const uint8_t entry = runningOrder[i];
        if (entry == index) {
            continue;
        }
        runningOrder[kept++] = static_cast<uint8_t>(entry > index ? entry - 1 : entry);
    }
    for (int i = kept; i < orderCount; ++i) {
        runningOrder[i] = 0;
    }
    orderCount = static_cast<uint8_t>(kept);

    if (slotCount == 0) {
        if (RaceLinks.clearEntryVotes != nullptr) {
            RaceLinks.clearEntryVotes();
        }
        localSlot = 0;
    }
    if (localSlot >= 0 && localSlot < slotCount && slots[localSlot].info.kind != KindLocal) {
        listTimer = 4000;
    }
}

// A connection may hold one human, whatever his name, but several computer drivers as long as
// their names differ. Records of other connections are passed over, so equal names on two
// connections do not clash here.
int RaceObject::HasPlayerOf(const PlayerInfo &info) const
{
    for (int i = 0; i < slotCount; ++i) {
        const PlayerInfo &held = slots[i].info;
        if (held.connection != info.connection) {
            continue;
        }
        if (!IsAiKind(info.kind)) {
            if (!IsAiKind(held.kind)) {
                return 1;
            }
        } else if (IsAiKind(held.kind) && std::strncmp(held.name, info.name, sizeof(held.name)) == 0) {
            return 1;
        }
    }
    return 0;
}

// A known player id has its record replaced in place, so its slot, car and index stay. An unknown
// id gets a new slot only if there is room and HasPlayerOf finds no match; otherwise the record is
// dropped without a message.
void RaceObject::ApplyPlayerInfo(const PlayerInfo &info)
{
    int index = -1;
    if (PlayerSlot *slot = SlotByPlayerId(info.playerId, &index)) {
        slot->info = info;
        // The record carries the kind as its sender sees it, so another connection's player is
        // turned into the matching remote kind, as AddSlot does for new ones.
        if (info.connection != RaceOwnConnection()) {
            slot->info.kind = info.kind == KindLocalAi || info.kind == KindRemoteAi ? KindRemoteAi : KindRemote;
        }
        return;
    }
    if (IsFull() || HasPlayerOf(info)) {
        return;
    }
    if (AddSlot(info) != nullptr) {
        listTimer = 4000;
    }
}

// Finds the human by connection, not by player id, so the slot takes over the id of the new
// record. Returns 1 when a slot was updated, with or without a car, and 0 when the connection has
// no human here.
int RaceObject::UpdateHumanPlayer(const PlayerInfo &info)
{
    for (int i = 0; i < slotCount; ++i) {
        PlayerSlot &slot = slots[i];
        if (slot.info.connection != info.connection || IsAiKind(slot.info.kind)) {
            continue;
        }
        // Kind, grid place and pit start belong to the slot's place in this race, so they are
        // saved over the copy of the whole record.
        const uint8_t kind = slot.info.kind;
        const uint8_t grid = slot.info.gridIndex;
        const uint8_t pitStart = slot.info.pitStart;
        slot.info = info;
        slot.info.kind = kind;
        slot.info.gridIndex = grid;
        slot.info.pitStart = pitStart;
        char text[96];
        if (slot.car != nullptr) {
            uint8_t head[16];
            std::memcpy(head, &slot.info, sizeof(head));
            slot.car->SetPlayerInfo(head, 0);
            const int type = RaceLinks.figureType != nullptr ? RaceLinks.figureType(slot.info.figure) : 0;
            // "3a_upc_male", "3a_upc_fmal", "3a_upc_unkn"
            const char *format =
                type == 0 ? Tx(Text_3a_upc_male) : (type == 1 ? Tx(Text_3a_upc_fmal) : Tx(Text_3a_upc_unkn));
            std::snprintf(text, sizeof(text), format, SlotName(&slot));
            RacePrint(text, RaceMessageInfoBeep);
            if (RaceLinks.inSimPlayerUpdated != nullptr) {
                RaceLinks.inSimPlayerUpdated(slot.info.playerId);
            }
        } else {
            // "3a_x_no_car"
            std::snprintf(text, sizeof(text), Tx(Text_3a_x_no_car), SlotName(&slot));
            RacePrint(text, RaceMessageInfo);
        }
        return 1;
    }
    return 0;
}

// A human already in the race is updated; otherwise a slot is added while there is room. On an
// online host a player over the limits still gets his slot, and a packet with his id is queued in
// the same call. In a full race nothing is added or sent.
void RaceObject::HandleNewPlayer(const PlayerInfo &info)
{
    // A human whose connection already drives here has updated his slot:
    // one driver never holds two.
    const bool updated = !IsAiKind(info.kind) && UpdateHumanPlayer(info) != 0;
    if (!updated && !IsFull()) {
        bool refuse = false;
        if (OnlineFlag && RaceOwnConnection() == 0) {
            // Must be asked before AddSlot, because afterwards the new slot itself would match.
            // The count below likewise leaves the newcomer out: with a limit of 2 and two slots
            // held, the third is refused.
            refuse = HasPlayerOf(info);
            // The per-guest limit holds for the guests' connections only.
            if (!refuse && info.connection != 0) {
                int count = 0;
                for (int i = 0; i < slotCount; ++i) {
                    if (slots[i].info.connection == info.connection) {
                        ++count;
                    }
                }
                const int limit =
                    RaceLinks.playersPerConnection != nullptr ? RaceLinks.playersPerConnection() : MaxLocalDrivers;
                refuse = count >= limit;
            }
        }
        if (PlayerSlot *slot = AddSlot(info)) {
            if (refuse) {
                const uint8_t packet[4] = {17, 9, info.playerId, 0};
                RaceQueuePacket(packet, sizeof(packet));
            } else if (info.connection == RaceOwnConnection()) {
                SendPlayerPacket(slot, -1, slot->carName[0] != 0 ? slot->carName : SelectedCarName);
            }
        }
    }
    if (RaceLinks.refreshDisplayFlags != nullptr) {
        RaceLinks.refreshDisplayFlags();
    }
}

// --- Cars ---

void SetUpdatesPath(PlayerSlot *slot)
{
    CarObject *car = slot->car;
    if (car == nullptr) {
        return;
    }
    const World *world = LoadedWorld();
    const bool intro = RaceLinks.introSession != nullptr && RaceLinks.introSession() != 0;
    if (intro || world == nullptr || world->currentPath == nullptr) {
        return;
    }
    const bool own = RaceObjectPtr != nullptr && SlotIndexOf(*RaceObjectPtr, slot) == RaceObjectPtr->FirstLocalSlotIndex();
    if (UpdatePath == 2 || (UpdatePath == 1 && own)) {
        car->updatesPath = 1;
    }
}

// Loads the slot's car and, for a local computer driver outside a replay, creates its AiDriver.
// The slot must not hold a car yet, since the pointer is overwritten without a release. No car
// name means nothing to do, and a failed load leaves the slot without a car.
void CreatePlayerCar(PlayerSlot *slot)
{
    if (slot->carName[0] == 0) {
        return;
    }
    CarObject *car = new CarObject;
    if (MultiplayerReplayPlaying || slot->info.kind == KindRemote || slot->info.kind == KindRemoteAi) {
        car->isRemote = 1;
    }
    CarLoadArguments args;
    args.options = slot->info.flags;
    args.animationIndex = slot->info.figure;
    // An empty block (a slot whose record has not arrived) takes the car's own.
    if (!IsBlockEmpty(&slot->setup, sizeof(slot->setup))) {
        args.setupIndex = -1;
        args.setupIn = &slot->setup;
    }
    if (!IsBlockEmpty(&slot->colours, sizeof(slot->colours))) {
        args.colourIndex = -1;
        args.coloursIn = &slot->colours;
    }
    args.skinTime = slot->skinTime;
    std::memcpy(args.plateText, slot->info.plate, sizeof(args.plateText));
    const char *code = CarCodeOf(slot->carName);
    if (code == nullptr || !LoadCarDataFile(car, code, args)) {
        char text[96];
        // "3a_noldxcar"
        std::snprintf(text, sizeof(text), Tx(Text_3a_noldxcar), SlotName(slot));
        RacePrint(text, RaceMessageWarning);
        delete car;
        // One car that fails to load clears carsOk for the whole race, but only while a session
        // exists.
        if (GameSessionPtr != nullptr && RaceObjectPtr != nullptr) {
            RaceObjectPtr->carsOk = 0;
        }
        return;
    }
    if (GameSessionPtr == nullptr) {
        delete car;
        return;
    }
    slot->car = car;
    // A replay drives a computer driver's car with the aids its record asks
    // for, as in the race it recorded; there is no driver to set them.
    if (!car->isRemote && RaceSingleReplayPlaying() && slot->info.kind == KindLocalAi) {
        uint8_t record[PlayerInfoSize];
        PackPlayerInfo(slot->info, record);
        car->ApplyPlayerOptions(record);
    }
    // Remote cars get neither a driver's view nor an AiDriver here, and neither do cars in a
    // single-player replay.
    if (!car->isRemote && !RaceSingleReplayPlaying()) {
        if (slot->info.kind == KindLocal) {
            if (RaceLinks.loadDriverView != nullptr) {
                RaceLinks.loadDriverView(car);
            }
        } else if (slot->info.kind == KindLocalAi && RaceObjectPtr != nullptr) {
            int level = RaceObjectPtr->aiLevel;
            // In a lesson the level follows the slot instead of the race's setting: slot 0 gets 4,
            // slot 1 gets 2, and slot 2 and later ones get 0.
            if (RaceLessonRunning()) {
                const int index = SlotIndexOf(*RaceObjectPtr, slot);
                level = (2 - index) * 2 > 0 ? (2 - index) * 2 : 0;
            }
            delete slot->ai;
            slot->ai = new AiDriver(car, level);
            // The driver's aids as its player record asks (the clutch).
            uint8_t record[PlayerInfoSize];
            PackPlayerInfo(slot->info, record);
            car->ApplyPlayerOptions(record);
        }
    }
    SetUpdatesPath(slot);
}

// --- Per tick ---

namespace {

void (*aiDriversObserver)(int begin) = nullptr;

}  // namespace

void SetAiDriversObserver(void (*observer)(int begin))
{
    aiDriversObserver = observer;
}

// Steps each local computer driver by one tick of 0.01 s, in slot order, and tells it whether its
// car is the one being viewed. The observer is called before and after the loop, even when no
// driver was stepped.
void RaceObject::RunAiDrivers(const CarObject *viewedCar)
{
    if (aiDriversObserver != nullptr) {
        aiDriversObserver(1);
    }
    for (int i = 0; i < slotCount; ++i) {
        PlayerSlot &slot = slots[i];
        // The driving state: a local car of a running session.
        if (slot.car == nullptr || slot.ai == nullptr || slot.car->isRemote || GameSessionPtr == nullptr) {
            continue;
        }
        slot.ai->Step(0.01f, slot.car == viewedCar ? 1 : 0);
    }
    if (aiDriversObserver != nullptr) {
        aiDriversObserver(0);
    }
}

// Folds the tick and each car's position into one checksum. Cars go in by slot order and empty
// ones are skipped, so two programs get the same value only if their slots are in the same order
// too.
uint32_t RaceObject::StateHash() const
{
    uint32_t crc = tick;
    for (int i = 0; i < slotCount; ++i) {
        if (const CarObject *car = slots[i].car) {
            uint8_t bytes[12];
            const int32_t position[3] = {car->position.x, car->position.y, car->position.z};
            for (int k = 0; k < 3; ++k) {
                // The bytes are laid out lowest first by shifts, so the result does not depend on
                // the machine's byte order.
                const uint32_t v = static_cast<uint32_t>(position[k]);
                bytes[k * 4] = static_cast<uint8_t>(v);
                bytes[k * 4 + 1] = static_cast<uint8_t>(v >> 8);
                bytes[k * 4 + 2] = static_cast<uint8_t>(v >> 16);
                bytes[k * 4 + 3] = static_cast<uint8_t>(v >> 24);
            }
            crc = CrcAddBytes(crc, bytes, sizeof(bytes));
        }
    }
    return crc;
}

// Rebuilds the order from nothing: first the drivers with a final result, in the order of the
// results, then the cars still racing, by timing lines crossed and then by distance past the
// finish line. Without a path, a finish node or a real race the order stays empty.
void RaceObject::UpdateRunningOrder()
{
    orderCount = 0;
    const World *world = LoadedWorld();
    if (world == nullptr || world->currentPath == nullptr || !IsTimedOrLappedRace()) {
        return;
    }
    const Path &path = *world->currentPath;
    const int n = path.nodeCount;
    const int f = path.finishNode;
    if (n <= 0 || f < 0) {
        return;
    }
    const int k = path.splitNodes[0] >= 0 ? path.splitNodes[0] : f;
    // Halfway between the first split and the end of the lap, in nodes from the finish. With 100
    // nodes, the finish at 10 and the split at 40 this is (30 + 100) / 2 = 65; without a split it
    // is half the lap.
    const int h = (((k - f + n) % n) + n) / 2;
    const int lines = world->timingLineCount;

    // Slots without a car count as already ordered, so both passes below leave them out. The mark
    // also keeps a slot from entering twice, which holds orderCount within the array.
    for (int i = 0; i < slotCount; ++i) {
        slots[i].ordered = slots[i].car == nullptr ? 1 : 0;
    }
    for (int r = 0; r < resultCount; ++r) {
        if ((results[r].flags & ResultFinal) == 0) {
            continue;
        }
        int index = -1;
        PlayerSlot *slot = SlotByPlayerId(results[r].playerId, &index);
        if (slot != nullptr && !slot->ordered) {
            runningOrder[orderCount++] = static_cast<uint8_t>(index);
            slot->ordered = 1;
        }
    }
    // Entries before this point are fixed; the insertion below starts its search here, so a car
    // still racing cannot move ahead of a finished one.
    const int finishers = orderCount;
    int32_t keyLines[MaxRaceSlots] = {};
    int32_t keyDistance[MaxRaceSlots] = {};
    for (int i = 0; i < slotCount; ++i) {
        PlayerSlot &slot = slots[i];
        if (slot.ordered) {
            continue;
        }
        const CarObject *car = slot.car;
        int node = car->pathFollower != nullptr ? car->pathFollower->node : -1;
        // A car without a known node is taken to stand on the finish line, which gives it distance
        // 0 and so the last place among cars with equal lines.
        if (node < 0) {
            node = f;
        }
        // Adding n before the remainder keeps the distance from going negative behind the finish:
        // with 100 nodes and the finish at 10, node 12 gives 2 and node 5 gives 95.
        const int d = (node - f + n) % n;
        // Lines crossed: every lap's lines and the ones of the present lap.
        int crossed = car->lapsDone * (lines > 0 ? lines : 1) + (car->nextLine > 0 ? car->nextLine - 1 : 0);
        if (lines == 2 && d > h) {
            --crossed;
        }
        keyLines[i] = crossed;
        keyDistance[i] = d;
        // Looks for the first racing car that is strictly behind and goes in before it, so a full
        // tie leaves the lower slot ahead. With three lines a lap, 4 laps done and nextLine 3, a
        // car has crossed 4 x 3 + 2 = 14 lines.
        int at = orderCount;
        for (int e = finishers; e < orderCount; ++e) {
            const int other = runningOrder[e];
            if (keyLines[other] < crossed || (keyLines[other] == crossed && keyDistance[other] < d)) {
                at = e;
                break;
            }
        }
        for (int e = orderCount; e > at; --e) {
            runningOrder[e] = runningOrder[e - 1];
        }
        runningOrder[at] = static_cast<uint8_t>(i);
        ++orderCount;
        slot.ordered = 1;
    }
}

void RaceObject::SendDistanceUpdates()
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].car != nullptr) {
            slots[i].car->SendDistanceUpdate(&slots[i]);
        }
    }
}

// For each result that is not yet final or disqualified, looks for an unfinished car with no more
// laps than that result that has stopped advancing. The car is not removed here: a packet with its
// player id is queued, and at most one per call.
void RaceObject::RemoveStalledCar(int offline)
{
    // Ticks without a step forwards along the path after which a car is
    // taken out of a race that waits for it.
    constexpr int32_t StallTicks = 800;
    const bool layoutStart = LayoutRouteLines.startOverride != 0;
    if (RaceKind == 2 || layoutStart) {
        return;
    }
    for (int r = 0; r < resultCount; ++r) {
        const RaceResult &result = results[r];
        if ((result.flags & (ResultFinal | ResultDisqualified)) != 0) {
            continue;
        }
        for (int i = 0; i < slotCount; ++i) {
            CarObject *car = slots[i].car;
            if (car == nullptr || car->finished || car->lapsDone > result.laps) {
                continue;
            }
            // Offline the user's own car is the user's to reset or leave.
            if (offline && slots[i].info.kind != KindLocalAi) {
                continue;
            }
            // The unsigned difference read as signed survives a wrap of the tick counter, and an
            // advance tick ahead of the present one counts as not stalled. At 100 ticks a second
            // the limit is 8 seconds.
            if (static_cast<int32_t>(tick - car->lastAdvanceTick) <= StallTicks) {
                continue;
            }
            // A remote car counts only while it is stepped here (its place
            // on the path is then known here); any other car only outside
            // the pit lane.
            const bool remoteStepped = car->isRemote && car->active;
            if (!remoteStepped && car->pitLaneState != 0) {
                continue;
            }
            const uint8_t packet[4] = {17, 9, slots[i].info.playerId, 1};
            if (offline) {
                // The offline packet takes a different queue from the online one, which goes
                // through the link table.
                RaceQueueGamePacketRec(packet, sizeof(packet));
            } else {
                RaceQueuePacket(packet, sizeof(packet));
            }
            return;
        }
    }
}

// --- Hot laps and settings ---

void RaceObject::InvalidateHotLap(int reason)
{
    static const TextId Reasons[5] = {Text_3a_hli_grnd, Text_3a_hli_wall, Text_3a_hli_obje, Text_3a_hli_wron,
                                      Text_3h_hli_spee};
    bool changed = false;
    if (lapValid == 1) {
        lapValid = 2;
        changed = true;
    }
    if (reason != 3 && nextLapValid == 1) {
        nextLapValid = 2;
        changed = true;
    }
    // Prints only when a state really changed, so repeated offences in a lap that is already
    // invalid do not fill the message lines.
    if (changed) {
        char text[64];
        // "3a_htlpinvl" with "3a_hli_grnd", "3a_hli_wall", "3a_hli_obje",
        // "3a_hli_wron", "3h_hli_spee"
        std::snprintf(text, sizeof(text), Tx(Text_3a_htlpinvl),
                      reason >= 0 && reason < 5 ? Tx(Reasons[reason]) : "");
        RacePrint(text, RaceMessageInfoBeep);
    }
}

// The next lap's state moves up to the present lap and is then back at 0, undecided until
// SetNextHotLapValid is called.
void RaceObject::StartNextHotLap()
{
    lapValid = nextLapValid;
    nextLapValid = 0;
}

// Maps 1 to state 1 (valid) and 0 to state 2 (invalid), the values InvalidateHotLap works with.
void RaceObject::SetNextHotLapValid(int flag)
{
    nextLapValid = static_cast<uint32_t>(2 - flag);
}

// The start countdown does not count towards the session. With a 10 second countdown and 15
// minutes the limit is 1000 + 90000 ticks, so tick 91001 is the first one over. The signed 64-bit
// sum goes below zero during the countdown instead of wrapping.
int RaceObject::IsQualifyingOver() const
{
    return static_cast<int64_t>(tick) - static_cast<int64_t>(countdownSeconds) * 100 >
           static_cast<int64_t>(qualifyMinutes) * 6000;
}

// Decodes the length code: 5 gives 5 laps, 101 gives 110 and 190 gives 1000. An hours code gives
// 1, not 0 as GetRaceLaps does.
int RaceObject::LapsToRace() const
{
    if (raceLength > 190) {
        return 1;
    }
    if (raceLength < 101) {
        return raceLength;
    }
    return (raceLength - 90) * 10;
}

// Holds the code to 0..238, which also fits the byte it is stored in. A world with a config above
// 0 but no path takes 1 whatever was asked. The setup's copy receives the corrected value, so the
// two agree.
void RaceObject::SetRaceLength(int code)
{
    const World *world = LoadedWorld();
    int value;
    if (world != nullptr && world->config > 0 && world->currentPath == nullptr) {
        value = 1;
    } else {
        value = code < 0 ? 0 : (code > 238 ? 238 : code);
    }
    raceLength = static_cast<uint8_t>(value);
    if (RaceLinks.setRaceLengthSetting != nullptr) {
        RaceLinks.setRaceLengthSetting(value);
    }
}

void RaceObject::ClearHudTimes()
{
    hudTimes = RaceBestLap{};
}

// Checks the field against the track. More drivers than start positions clears all players and
// ends the check; a layout with its own start counts as one position. Otherwise computer drivers
// are dealt with by queued packets, and local humans only get a warning.
void RaceObject::CheckTyresForTrack()
{
    const World *world = LoadedWorld();
    if (world == nullptr) {
        return;
    }
    const int positions = LayoutRouteLines.startOverride != 0 ? 1 : NumStartPositions(world);
    if (slotCount > positions) {
        if (RaceLinks.clearRacePlayers != nullptr) {
            RaceLinks.clearRacePlayers();
        }
        return;
    }
    const bool rallycross = world->IsConfigValueLow() != 0;
    bool queued = false;
    const char *warning = nullptr;
    for (int i = 0; i < slotCount; ++i) {
        PlayerSlot &slot = slots[i];
        if (slot.info.kind == KindLocalAi) {
            // A computer driver gets one packet at most: the one for a car unfit for rallycross
            // comes before the one sent when AiUsePlySetup is off.
            if (rallycross && !CanAiDriveOnRallycross(slot.carName)) {
                const uint8_t packet[4] = {11, 0, slot.info.playerId, 0};
                RaceQueuePacket(packet, sizeof(packet));
                queued = true;
            } else if (!AiUsePlySetup) {
                const uint8_t packet[4] = {86, slot.info.playerId, 0, 0};
                RaceQueuePacket(packet, sizeof(packet));
                queued = true;
            }
        } else if (slot.info.kind == KindLocal) {
            const int rallyAxles = CountRallyTyreAxles(slot.setup);
            const bool rallyTyres = rallyAxles > 0;
            const bool allRally = rallyAxles == 2;
            // Rally tyres on one axle pass on both surfaces: rallycross warns only when no axle
            // has them, and other tracks only when both do.
            if (rallycross && !rallyTyres) {
                // "3a_w_rd_rly"
                warning = Tx(Text_3a_w_rd_rly);
            } else if (!rallycross && allRally) {
                // "3a_w_rly_rd"
                warning = Tx(Text_3a_w_rly_rd);
            } else {
                warning = nullptr;
            }
        }
    }
    if (warning != nullptr) {
        RacePrint(warning, RaceMessageInfoBeep);
    }
    if (queued) {
        RaceFlushBatch();
    }
}

// --- Look-ups ---

PlayerSlot *RaceObject::FirstLocalSlot(int *index)
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.kind == KindLocal) {
            *index = i;
            return &slots[i];
        }
    }
    *index = slotCount;
    return nullptr;
}

int RaceObject::FirstLocalSlotIndex() const
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.kind == KindLocal) {
            return i;
        }
    }
    return -1;
}

// With several local humans the last one is selected, while FirstLocalSlotIndex finds the first.
// localSlot becomes -1 without any.
void RaceObject::FindLocalSlotIndex()
{
    listTimer = 0;
    localSlot = -1;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.kind == KindLocal) {
            localSlot = i;
        }
    }
}

int RaceObject::HasLocalSlot() const
{
    return FirstLocalSlotIndex() >= 0 ? 1 : 0;
}

// Counts computer drivers of this program's connection too, unlike HasLocalSlot, which asks for a
// human.
int RaceObject::HasSlotOfConnection() const
{
    const int own = RaceOwnConnection();
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.connection == own) {
            return 1;
        }
    }
    return 0;
}

// The index pointer may be null here; when given it is written in both cases, with -1 for an
// unknown id.
PlayerSlot *RaceObject::SlotByPlayerId(int playerId, int *index)
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.playerId == playerId) {
            if (index != nullptr) {
                *index = i;
            }
            return &slots[i];
        }
    }
    if (index != nullptr) {
        *index = -1;
    }
    return nullptr;
}

int RaceObject::SlotIndexById(int playerId) const
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.playerId == playerId) {
            return i;
        }
    }
    return -1;
}

// A connection may hold several slots, so the connection number alone is not enough: the slot must
// also carry the connection's own name. Null results from a number out of range, a nameless
// connection or no match.
PlayerSlot *RaceObject::SlotByConnection(int connection)
{
    if (connection < 0 || connection >= RaceConnectionCount()) {
        return nullptr;
    }
    const char *name = RaceConnectionName(connection);
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.connection == connection && std::strncmp(slots[i].info.name, name, 24) == 0) {
            return &slots[i];
        }
    }
    return nullptr;
}

// An exact comparison of up to 24 characters, colour codes and case included. FindSlotByName is
// the forgiving one.
PlayerSlot *RaceObject::SlotByName(const char *name)
{
    for (int i = 0; i < slotCount; ++i) {
        if (std::strncmp(slots[i].info.name, name, 24) == 0) {
            return &slots[i];
        }
    }
    return nullptr;
}

namespace {

// The name without colour codes, for comparing without regard to case.
void PlainName(char out[32], const char *name)
{
    // A slot's name field or a caller's text: at most 24 characters of it.
    char bounded[25];
    // A name field of 24 characters may have no terminating zero, so the length is bounded and the
    // zero added in the extra byte before the text is handled as a string.
    const size_t length = strnlen(name, 24);
    std::memcpy(bounded, name, length);
    bounded[length] = 0;
    StripColourCodes(out, bounded, 32);
}

bool SameNameFolded(const char *a, const char *b)
{
    char plainA[32];
    char plainB[32];
    PlainName(plainA, a);
    PlainName(plainB, b);
    return EqualsNoCase(plainA, plainB) != 0;
}

}  // namespace

// Answers only when the name is unambiguous: a second match, ignoring colour codes and case, gives
// null just like no match. Without includeRemote only this program's humans and computer drivers
// are searched.
PlayerSlot *RaceObject::FindSlotByName(const char *name, int includeRemote)
{
    PlayerSlot *found = nullptr;
    for (int i = 0; i < slotCount; ++i) {
        if (!includeRemote && !IsLocalKind(slots[i].info.kind)) {
            continue;
        }
        if (SameNameFolded(slots[i].info.name, name)) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &slots[i];
        }
    }
    return found;
}

int RaceObject::IsNameUsedElsewhere(const char *name, int connection) const
{
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].info.connection != connection && SameNameFolded(slots[i].info.name, name)) {
            return 1;
        }
    }
    return 0;
}

// Within the given connection, a slot carrying the connection's own name does not block that name;
// its other slots do. Slots of other connections always count. If the connection has no name, none
// of its slots is excused.
int RaceObject::IsNameTaken(const char *name, int connection) const
{
    const char *own = RaceConnectionName(connection);
    for (int i = 0; i < slotCount; ++i) {
        const PlayerInfo &info = slots[i].info;
        if (info.connection != connection) {
            continue;
        }
        const bool notOwnName = own == nullptr || !SameNameFolded(info.name, own);
        if (notOwnName && SameNameFolded(info.name, name)) {
            return 1;
        }
    }
    return IsNameUsedElsewhere(name, connection);
}

int RaceObject::ListSkins(SkinListEntry list[64]) const
{
    return ListSlotSkins(slots, slotCount, list);
}

// Collects the car skins and custom helmets in use, each name once, and returns how many there
// are. An entry that repeats keeps the value of its first slot, and names beyond the 64th are left
// out.
int ListSlotSkins(const PlayerSlot *slots, int slotCount, SkinListEntry list[64])
{
    int count = 0;
    auto add = [&](const char *name, uint32_t value) {
        for (int e = 0; e < count; ++e) {
            if (std::strncmp(list[e].name, name, sizeof(list[e].name)) == 0) {
                return;
            }
        }
        if (count < 64) {
            list[count].value = value;
            CopyString(list[count].name, name, sizeof(list[count].name));
            ++count;
        }
    };
    for (int i = 0; i < slotCount; ++i) {
        const PlayerSlot &slot = slots[i];
        if (slot.carName[0] != 0) {
            char name[SkinNameLength];
            FormatCarSkinName(name, CarCodeOf(slot.carName), slot.colours.skin);
            add(name, slot.skinTime);
        }
        if (slot.info.customHelmet) {
            // The helmet field is copied as 16 raw bytes, so the 17th supplies the terminating
            // zero when the name fills it.
            char helmet[17];
            std::memcpy(helmet, slot.info.helmet, 16);
            helmet[16] = 0;
            char name[SkinNameLength];
            FormatCarSkinName(name, "HEL", helmet);
            add(name, slot.info.customHelmet);
        }
    }
    return count;
}
