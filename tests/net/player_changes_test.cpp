// The local driver's changes published to the race: refusals that queue
// nothing, the packets of each change, and their handlers applying them to
// the own connection's slot a frame later.
#include "net/player_changes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/car_handicaps.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "vehicle/car_model_fixture.h"
#include "vehicle/car_object.h"
#include "world/world.h"

namespace {

std::vector<std::string> changePrints;
int changeGuestJoining = 0;
// The IS_REN reports: connection and name.
std::vector<std::pair<int, std::string>> changeRenames;
int changeFigureCount = -1;

class PlayerChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        savedPlayerLinks = PlayerPacketLinks;
        savedCarServices = CarServices;
        savedName = PlayerName;
        savedFigure = DriverAnimationSetting;
        savedSide = SwapSide;
        std::memcpy(savedSkin, PlayerDefaultSkin, sizeof(savedSkin));
        IsHost = 1;
        changePrints.clear();
        changeGuestJoining = 0;
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { changePrints.emplace_back(text); };
        RaceLinks.guestJoining = [] { return changeGuestJoining; };
        RaceLinks.queueGamePacket = QueueGamePacket;
        changeRenames.clear();
        changeFigureCount = -1;
        PlayerPacketLinks = PlayerPacketLinkSet{};
        PlayerPacketLinks.inSimRename = [](int c, const char *name) { changeRenames.emplace_back(c, name); };
        PlayerPacketLinks.figureCount = [] { return changeFigureCount; };
        RegisterRaceSetupPackets();
        RegisterPlayerChangePackets();
        ResetSessionAsHost();
        world = WorldCreate();
        world->startPositionCount = 4;
        CurrentWorld = world;
        race = CreateRaceObject();
        std::memset(&PlayerName, 0, sizeof(PlayerName));
        std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Anna");
        std::memcpy(ConnTable[OwnConnIndex].name, &PlayerName, sizeof(PlayerName));
        GameState = 1;
    }
    void TearDown() override
    {
        DeleteRaceObject();
        CurrentWorld = nullptr;
        WorldDestroy(world);
        for (int type = 0; type <= MaxGamePacketType; ++type) {
            SetGamePacketHandler(type, nullptr);
        }
        SetReliablePacketHandler(MP_TEXT, nullptr);
        SetReliablePacketHandler(MP_REQ_JOIN, nullptr);
        RaceLinks = savedLinks;
        PlayerPacketLinks = savedPlayerLinks;
        CarServices = savedCarServices;
        PlayerName = savedName;
        DriverAnimationSetting = savedFigure;
        SwapSide = savedSide;
        std::memcpy(PlayerDefaultSkin, savedSkin, sizeof(savedSkin));
        ResetSession(0, 0);
    }
    PlayerSlot *Add(const char *name, uint8_t id, uint8_t kind)
    {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.kind = kind;
        info.playerId = id;
        info.connection = static_cast<uint8_t>(OwnConnIndex);
        info.figure = static_cast<uint8_t>(DriverAnimationSetting);
        PlayerSlot *slot = race->AddSlot(info);
        UpdatePlayerFlags(slot);
        return slot;
    }
    // The types of the packets waiting in the outgoing batch.
    static std::vector<int> QueuedTypes()
    {
        std::vector<int> types;
        for (int at = GameBatchHeaderSize; at < GameBatchOut[0];) {
            const int length = GameBatchOut[at];
            types.push_back(GameBatchOut[at + 1]);
            at += length + 1;
        }
        return types;
    }
    static void NextFrame()
    {
        FlushGameBatch(1);
        ++ClockFrame;
        RunSessionFrame();
    }
    static bool Printed(const char *text)
    {
        for (const std::string &line : changePrints) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    RaceObject *race = nullptr;
    World *world = nullptr;
    RaceLinkServices savedLinks{};
    PlayerPacketLinkSet savedPlayerLinks{};
    CarObjectServices savedCarServices{};
    PlayerNameRecord savedName{};
    uint32_t savedFigure = 0;
    uint8_t savedSide = 0;
    char savedSkin[PlayerSkinSize] = {};
};

TEST_F(PlayerChangesTest, RefusalsQueueNothing)
{
    Add("Anna", 3, KindLocal);
    Add("Bob", 4, KindLocalAi);
    const PlayerNameRecord previous = PlayerName;
    const int figure = static_cast<int>(DriverAnimationSetting);

    // A computer driver of the race holds the new name (any letter case).
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "BOB");
    EXPECT_EQ(SendPlayerChanges(nullptr, previous, 0, figure, 0, SwapSide), 0);
    EXPECT_TRUE(QueuedTypes().empty());
    EXPECT_TRUE(Printed("Can't have the same name as another driver"));

    // While a guest connects nothing goes, not even an unchanged name.
    PlayerName = previous;
    changeGuestJoining = 1;
    DriverAnimationSetting = static_cast<uint32_t>(figure + 1);
    EXPECT_EQ(SendPlayerChanges(nullptr, previous, 0, figure, 0, SwapSide), 0);
    EXPECT_TRUE(QueuedTypes().empty());
    EXPECT_TRUE(Printed("Please wait - a guest is connecting"));
}

TEST_F(PlayerChangesTest, EachChangeQueuesItsPacketAndTheHandlersApplyIt)
{
    PlayerSlot *slot = Add("Anna", 3, KindLocal);
    const PlayerNameRecord previous = PlayerName;
    const int figure = static_cast<int>(DriverAnimationSetting);

    // A changed figure alone: one packet, and its handler sets the slot.
    DriverAnimationSetting = static_cast<uint32_t>(figure + 2);
    EXPECT_EQ(SendPlayerChanges(nullptr, previous, 0, figure, 0, SwapSide), 1);
    EXPECT_EQ(QueuedTypes(), std::vector<int>({MP_PLAYER_CAR_BYTE}));
    NextFrame();
    EXPECT_EQ(slot->info.figure, figure + 2);

    // Name and plate, helmet and side together.
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Anne");
    std::memcpy(PlayerName.tag, "KZ 12345", PlayerTagSize);
    std::snprintf(PlayerDefaultSkin, PlayerSkinSize, "%s", "Stripes");
    const int side = SwapSide;
    SwapSide = static_cast<uint8_t>(side == 0 ? 1 : 0);
    EXPECT_EQ(SendPlayerChanges(nullptr, previous, 0, figure + 2, 1, side), 1);
    EXPECT_EQ(QueuedTypes(), std::vector<int>({MP_DRIVER_NAME, MP_PLAYER_SKIN, MP_SWAP_SIDE}));
    NextFrame();
    EXPECT_STREQ(SlotName(slot), "Anne");
    EXPECT_EQ(std::memcmp(slot->info.plate, "KZ 12345", PlayerTagSize), 0);
    EXPECT_EQ(std::strncmp(ConnTable[OwnConnIndex].name, "Anne", 5), 0);
    EXPECT_EQ(std::strncmp(slot->info.helmet, "Stripes", 8), 0);
    // Without a car the side is a player flag.
    EXPECT_EQ(slot->info.flags & 1, SwapSide);
    EXPECT_TRUE(Printed("Anna^8 renamed to Anne"));
}

TEST_F(PlayerChangesTest, AHandledNameHeldByAnotherDriverRestoresTheLocalName)
{
    Add("Anna", 3, KindLocal);
    Add("Bob", 4, KindLocalAi);
    // A rename that reaches the handler although the name is taken (sent
    // before the computer driver joined): the settings show the old name.
    uint8_t packet[36] = {MP_DRIVER_NAME, 0, 0, 0};
    std::snprintf(reinterpret_cast<char *>(packet + 4), 24, "%s", "Bob");
    std::snprintf(PlayerName.name, sizeof(PlayerName.name), "%s", "Bob");
    HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
    EXPECT_STREQ(PlayerName.name, "Anna");
    EXPECT_TRUE(Printed("Can't have the same name as another driver"));
}

// A name record from connection c: name and plate (8 bytes, not ended).
std::vector<uint8_t> DriverNameRecord(const char *name, const char *plate)
{
    std::vector<uint8_t> packet(36, 0);
    packet[0] = MP_DRIVER_NAME;
    std::snprintf(reinterpret_cast<char *>(packet.data() + 4), 24, "%s", name);
    std::memcpy(packet.data() + 28, plate, std::strlen(plate));
    return packet;
}

// A changed plate is part of the car's skin: the car takes it, its skins
// are released and its set-up applied again (the plate drawn anew). InSim
// hears of every change once, and of no record that changes nothing; the
// connections' name order follows.
TEST_F(PlayerChangesTest, ANameRecordRedrawsAChangedPlateAndTellsInSimOnce)
{
    ConnCount = 3;
    std::snprintf(ConnTable[1].name, sizeof(ConnTable[1].name), "%s", "Bob");
    std::snprintf(ConnTable[2].name, sizeof(ConnTable[2].name), "%s", "Zed");
    BuildNameOrder();
    RaceLinks.connectionName = [](int c) -> const char * { return ConnTable[c].name; };
    PlayerSlot *slot = Add("Zed", 5, KindRemote);
    slot->info.connection = 2;
    CarObject *car = new CarObject;
    slot->car = car;
    car->skinTextureCount = 2;
    static std::vector<std::string> plates;
    plates.clear();
    CarServices.getNumberPlate = [](const char text[8]) {
        plates.emplace_back(text, 8);
        return 1;
    };
    struct Step {
        const char *what;
        const char *name;
        const char *plate;
        int renamed;   // IS_REN so far
        int redrawn;   // plates drawn so far
        bool released;  // the car's skins
    };
    const Step steps[] = {
        {"a new plate", "Zed", "KZ 00001", 1, 1, true},
        {"the same record", "Zed", "KZ 00001", 1, 1, false},
        {"a new name only", "Abe", "KZ 00001", 2, 1, false},
        {"both", "Zoe", "KZ 00002", 3, 2, true},
    };
    for (const Step &step : steps) {
        car->skinTextureCount = 2;
        const std::vector<uint8_t> packet = DriverNameRecord(step.name, step.plate);
        HandleGamePacket(2, packet.data(), static_cast<int>(packet.size()));
        EXPECT_EQ(static_cast<int>(changeRenames.size()), step.renamed) << step.what;
        EXPECT_EQ(static_cast<int>(plates.size()), step.redrawn) << step.what;
        EXPECT_EQ(std::memcmp(car->plateText, step.plate, 8), 0) << step.what;
        EXPECT_STREQ(SlotName(slot), step.name) << step.what;
        EXPECT_EQ(car->skinTextureCount, step.released ? 0 : 2) << step.what;
    }
    EXPECT_EQ(changeRenames[0].first, 2);
    EXPECT_EQ(changeRenames[1].second, "Abe");
    EXPECT_EQ(plates.back(), "KZ 00002");
    // "Zoe" sorts after "Bob", "Abe" before.
    EXPECT_EQ(NameOrder[1], 1);
    EXPECT_EQ(NameOrder[2], 2);
    const std::vector<uint8_t> rename = DriverNameRecord("Abe", "KZ 00002");
    HandleGamePacket(2, rename.data(), static_cast<int>(rename.size()));
    EXPECT_EQ(NameOrder[1], 2);
}

// A figure the human system does not have is ignored; a program without the
// human system takes any.
TEST_F(PlayerChangesTest, AnUnknownFigureIsIgnored)
{
    PlayerSlot *slot = Add("Anna", 3, KindLocal);
    slot->info.figure = 2;
    struct Case {
        int figures;  // -1: no human system
        uint8_t figure;
        uint8_t held;
    };
    const Case cases[] = {{40, 39, 39}, {40, 40, 2}, {40, 255, 2}, {0, 0, 2}, {-1, 200, 200}};
    for (const Case &c : cases) {
        slot->info.figure = 2;
        changeFigureCount = c.figures;
        const uint8_t packet[4] = {MP_PLAYER_CAR_BYTE, 3, c.figure, 0};
        HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
        EXPECT_EQ(slot->info.figure, c.held) << c.figures << " " << int(c.figure);
    }
}

// The host's handicaps replace the race's, and every car of the race takes
// its model's pair at once: mass and intake restriction.
TEST_F(PlayerChangesTest, HandicapsReachEveryCar)
{
    ModelCar cars[2];
    const char *codes[2] = {CarTable[0].code, CarTable[2].code};
    for (int k = 0; k < 2; ++k) {
        cars[k].car.SetUpModel(0);
        std::snprintf(cars[k].car.shortName, sizeof(cars[k].car.shortName), "%s", codes[k]);
        cars[k].car.bodyMass = 1000.0f;
        Add(k == 0 ? "Anna" : "Bob", static_cast<uint8_t>(3 + k), KindRemote)->car = &cars[k].car;
    }
    // A car without its set-up yet is passed over.
    PlayerSlot *bare = Add("Cid", 6, KindRemote);
    bare->car = new CarObject;
    const int savedDebug = NetworkDebug;
    NetworkDebug = 0;

    uint8_t packet[60] = {MP_HANDICAPS};
    packet[4 + 2 * 2] = 30;      // model 2: 30 kg
    packet[4 + 2 * 2 + 1] = 15;  // and 15 % restriction
    HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
    EXPECT_EQ(std::memcmp(&RaceHandicaps, packet + 4, HandicapBlockSize), 0);
    EXPECT_EQ(cars[0].car.appliedBallast, 0);
    EXPECT_EQ(cars[0].car.appliedRestriction, 0);
    EXPECT_EQ(cars[1].car.appliedBallast, 30);
    EXPECT_EQ(cars[1].car.appliedRestriction, 15);

    // A restriction beyond the set-up's limit counts as the limit (at
    // 100 % or more the engine would have no torque, or less than none).
    packet[4 + 2 * 2 + 1] = 200;
    HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
    EXPECT_EQ(cars[1].car.appliedRestriction, MaxRaceRestriction);

    // Lifted again.
    std::memset(packet + 4, 0, HandicapBlockSize);
    HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
    EXPECT_EQ(cars[1].car.appliedBallast, 0);
    EXPECT_EQ(cars[1].car.appliedRestriction, 0);

    NetworkDebug = savedDebug;
    ClearRaceHandicaps();
    for (int i = 0; i < race->slotCount; ++i) {
        if (race->slots[i].car == &cars[0].car || race->slots[i].car == &cars[1].car) {
            race->slots[i].car = nullptr;
        }
    }
}

// A dent reported by the program that drives the car: a car driven
// elsewhere takes it and reshapes; this program's own car has its own.
TEST_F(PlayerChangesTest, ADentReachesACarDrivenElsewhereOnly)
{
    PlayerSlot *own = Add("Anna", 3, KindLocal);
    PlayerSlot *remote = Add("Bob", 4, KindRemote);
    for (PlayerSlot *slot : {own, remote}) {
        slot->car = new CarObject;
        slot->car->pointCount = 8;
        slot->car->isRemote = slot == remote ? 1 : 0;
    }
    for (uint8_t id : {3, 4}) {
        const uint8_t packet[8] = {MP_GAME_57, id, 0, 0, 5, 120, 0x12, 0x34};
        HandleGamePacket(OwnConnIndex, packet, sizeof(packet));
    }
    EXPECT_EQ(own->car->damageCount, 0);
    EXPECT_EQ(own->car->shapeRefreshPending, 0u);
    ASSERT_EQ(remote->car->damageCount, 1);
    EXPECT_EQ(remote->car->damageRecords[0][1], 120);
    EXPECT_EQ(remote->car->shapeRefreshPending, 1u);
    // A point the car does not have is no dent.
    remote->car->shapeRefreshPending = 0;
    const uint8_t outside[8] = {MP_GAME_57, 4, 0, 0, 8, 120, 0, 0};
    HandleGamePacket(OwnConnIndex, outside, sizeof(outside));
    EXPECT_EQ(remote->car->damageCount, 1);
    EXPECT_EQ(remote->car->shapeRefreshPending, 0u);
}

// The race's refresh of the connections' display flags: each human slot's
// connection shows the control type of its flags; computer drivers and
// slots of connections beyond the table change nothing.
TEST_F(PlayerChangesTest, EachDriversConnectionShowsItsControlType)
{
    ConnCount = 6;
    struct Case {
        uint8_t connection;
        uint8_t kind;
        uint16_t flags;
        const char *shown;  // null: none set
    };
    const Case cases[] = {
        {1, KindRemote, 0x400 | 0x800, "M"}, {2, KindRemote, 0x800 | 0x1000, "Kn"},
        {3, KindRemote, 0x1000, "Ks"},       {4, KindRemote, 0x8, "W"},
        {5, KindRemote, 0, "W"},             {0, KindLocalAi, 0x400, nullptr},
        {9, KindRemote, 0x400, nullptr},
    };
    for (const Case &c : cases) {
        PlayerSlot *slot = Add("Driver", static_cast<uint8_t>(10 + c.connection), c.kind);
        slot->info.connection = c.connection;
        slot->info.flags = c.flags;
        ConnTable[c.connection].controlText = nullptr;
    }
    ASSERT_NE(RaceLinks.refreshDisplayFlags, nullptr);
    RaceLinks.refreshDisplayFlags();
    for (const Case &c : cases) {
        if (c.shown != nullptr) {
            ASSERT_NE(ConnTable[c.connection].controlText, nullptr) << int(c.connection);
            EXPECT_STREQ(ConnTable[c.connection].controlText, c.shown) << int(c.connection);
        } else {
            EXPECT_EQ(ConnTable[c.connection].controlText, nullptr) << int(c.connection);
        }
    }
}

}  // namespace
