// The local driver's changes published to the race: refusals that queue
// nothing, the packets of each change, and their handlers applying them to
// the own connection's slot a frame later.
#include "net/player_changes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/player_file.h"
#include "core/settings.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "world/world.h"

namespace {

std::vector<std::string> changePrints;
int changeGuestJoining = 0;

class PlayerChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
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

}  // namespace
