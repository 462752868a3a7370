// The skins-in-use answers the program registers for the skin purge: every
// race slot's car or names, and the driven car of the session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "app/texture_services.h"
#include "core/car_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/material_textures.h"
#include "render/standard_textures.h"
#include "vehicle/car_object.h"

namespace {

class SkinsInUseTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTextureServices(); }
    void TearDown() override
    {
        GameSessionPtr = nullptr;
        DeleteRaceObject();
        SetTextureLink(TextureLink{});
    }
};

TEST_F(SkinsInUseTest, SlotsAndTheDrivenCarKeepTheirSkins)
{
    const std::string code = CarTable[0].code;
    const std::string other = CarTable[1].code;
    // No race object and no session: only the built-in helmet.
    EXPECT_EQ(IsSkinInUse("HEL_DEFAULT"), 1);
    EXPECT_EQ(IsSkinInUse((code + "_RED").c_str()), 0);

    RaceObject *race = CreateRaceObject();
    ASSERT_NE(race, nullptr);
    race->slotCount = 2;
    // Slot 0 with a car drawing "<code>_RED" and a driver wearing "STRIPES".
    PlayerSlot &withCar = race->slots[0];
    withCar.car = new CarObject;
    std::snprintf(withCar.car->skinTextureName, sizeof(withCar.car->skinTextureName), "%s_RED", code.c_str());
    const uint8_t helmet[16] = {'S', 'T', 'R', 'I', 'P', 'E', 'S'};
    withCar.car->SetPlayerInfo(helmet, 0);
    // Slot 1 without a car: its names only.
    PlayerSlot &named = race->slots[1];
    named.car = nullptr;
    std::snprintf(named.carName, sizeof(named.carName), "%s", CarTable[1].name);
    std::snprintf(named.colours.skin, sizeof(named.colours.skin), "%s", "BLUE");
    std::snprintf(named.info.helmet, sizeof(named.info.helmet), "%s", "DOTS");

    struct Case {
        std::string name;
        int inUse;
    } cases[] = {
        {code + "_RED", 1},   {code + "_red", 1},    {code + "_BLUE", 0},  {"HEL_STRIPES", 1},
        {other + "_BLUE", 1}, {code + "_GREEN", 0},  {"HEL_DOTS", 1},      {"hel_dots", 1},
        {"HEL_PLAIN", 0},     {other + "_RED", 0},   {"HELXDEFAULT", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsSkinInUse(c.name.c_str()), c.inUse) << c.name;
    }

    // The session's driven car counts too, also with no slots.
    race->slotCount = 0;
    EXPECT_EQ(IsSkinInUse((code + "_RED").c_str()), 0);
    GameSession session;
    CarObject driven;
    std::snprintf(driven.skinTextureName, sizeof(driven.skinTextureName), "%s_GOLD", other.c_str());
    session.drivenCar = &driven;
    GameSessionPtr = &session;
    EXPECT_EQ(IsSkinInUse((other + "_GOLD").c_str()), 1);
    EXPECT_EQ(IsSkinInUse((other + "_SILVER").c_str()), 0);
    GameSessionPtr = nullptr;
    race->slotCount = 2;
}

}  // namespace
