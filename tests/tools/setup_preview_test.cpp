// The lobby's turning car over the generated cars: which car it shows, the
// skins it reads ahead, and what its draw leaves behind on the recording
// device.

#include "screens/setup_preview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "platform/recording_device.h"
#include "race/race_object.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "screens/options_screen.h"
#include "screens/setup_lobby.h"
#include "tests/tools/generated_cars_fixture.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// One call of the preview's skin loader: the texture name it was given and the value SkinMode held
// during that call.
struct SkinLoad {
    std::string name;
    int source;
};
// At namespace scope because the loader hook is a plain function pointer and cannot capture a
// fixture. It outlives each test, so SetUp and each skin case clear it before counting.
std::vector<SkinLoad> PreviewSkinLoads;

// Takes the place of SetupPreviewSkinLoader. SkinMode has to be read inside the call, since
// PreloadSkin leaves it at 0 by the time it returns. No material is made, so the skin files need
// no real image in them.
Material *RecordSkinLoad(const char *name)
{
    PreviewSkinLoads.push_back({name, SkinMode});
    return nullptr;
}

// Runs the lobby preview on a recording device with a race that has no local slot and an otherwise
// bare world. Much of the state is global, so SetUp gives it known values and TearDown undoes what
// would outlast the test. Tests move time on through Frame alone.
class SetupPreviewTest : public GeneratedCarsFixture {
protected:
    void SetUp() override
    {
        GeneratedCarsFixture::SetUp();
        // A failed ASSERT in the base's SetUp returns only from that function, so without this
        // check the set-up would go on without its cars.
        if (HasFatalFailure()) {
            return;
        }
        RenderShellLink link{};
        // The link keeps pointers to this fixture's members, so TearDown must replace it before
        // the fixture is gone.
        link.screenWidth = &screenWidth;
        link.screenHeight = &screenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&device));
        // The two calls report success differently: StartRenderer with 0, StartGraphics with 1.
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        BeginRenderScene();
        savedAspect = ScreenAspect;
        ScreenAspect = 0.75f;
        CopyString(SelectedCarName, CarTable[0].name, sizeof(SelectedCarName));
        SetupIndex = 0;
        ColoursIndex = 0;
        WindowInactive = 0;
        OptionsCurrentTab = 0;
        FrameElapsed = 0;
        LodDistanceFactor = 0.5f;
        SetupPreview.reload = 1;
        SetupPreview.heading = 0;
        race = CreateRaceObject();
        race->localSlot = -1;
        world = WorldCreate();
        // The world only borrows this path, which is a member of the fixture; TearDown detaches it
        // before destroying the world.
        world->currentPath = &path;
        CurrentWorld = world;
        savedLoader = SetupPreviewSkinLoader;
        SetupPreviewSkinLoader = RecordSkinLoad;
        PreviewSkinLoads.clear();
    }
    void TearDown() override
    {
        // The preview's car goes first, while the race, the world and the graphics it was built
        // with still exist.
        RemovePreviewCar();
        SetupPreviewSkinLoader = savedLoader;
        DeleteRaceObject();
        // Still null when an assertion stopped SetUp before the world was created.
        if (world != nullptr) {
            world->currentPath = nullptr;
            WorldDestroy(world);
        }
        CurrentWorld = nullptr;
        ScreenAspect = savedAspect;
        FrameElapsed = 0;
        StopGraphics();
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
        // Only the skin test makes these folders; remove_all does nothing for a path that does not
        // exist.
        fs::remove_all("data/skins");
        fs::remove_all("data/skins_x");
        fs::remove_all("data/skins_y");
    }

    // Adds a computer driver with the default skin. The player id is the slot count before the
    // call plus one, so the first driver gets 1 and the second 2. The race owns the returned slot.
    PlayerSlot *AddAi(const char *name, const char *car)
    {
        PlayerInfo info{};
        CopyString(info.name, name, sizeof(info.name));
        info.kind = KindLocalAi;
        info.playerId = static_cast<uint8_t>(race->slotCount + 1);
        PlayerSlot *slot = race->AddSlot(info);
        CopyString(slot->carName, car, sizeof(slot->carName));
        CopyString(slot->colours.skin, "DEFAULT", sizeof(slot->colours.skin));
        return slot;
    }
    // One lobby frame of the preview after FrameElapsed ms.
    void Frame(int ms)
    {
        FrameElapsed = ms;
        BeginInterfaceFrame();
        AddSetupLobbyItems(&page, 0);
    }

    MenuPage page{};
    RaceObject *race = nullptr;
    World *world = nullptr;
    Path path{};
    RecordingDevice device;
    int screenWidth = 800;
    int screenHeight = 600;
    float savedAspect = 1.0f;
    Material *(*savedLoader)(const char *) = nullptr;
};

TEST_F(SetupPreviewTest, ASelectedSlotShowsItsCarFor4000MsThenTheLocalCar)
{
    // The driver's car differs from SelectedCarName, which is CarTable[0], so the name shown tells
    // which of the two the preview chose.
    AddAi("AI 1", CarTable[1].name);
    Frame(0);
    ASSERT_NE(SetupPreview.car, nullptr);
    EXPECT_STREQ(SetupPreview.carName, CarTable[0].name);
    // Nothing changed: the next frames keep the car.
    const CarObject *local = SetupPreview.car;
    Frame(10);
    Frame(10);
    EXPECT_EQ(SetupPreview.car, local);
    // A skin name from outside that could leave its folder shows the
    // default skin.
    CopyString(race->slots[0].colours.skin, "..\\x", sizeof(race->slots[0].colours.skin));
    SelectGridSlot(&page, 0);
    Frame(10);
    ASSERT_NE(SetupPreview.car, nullptr);
    EXPECT_STREQ(SetupPreview.carName, CarTable[1].name);
    EXPECT_STREQ(SetupPreview.carColours.skin, "DEFAULT");
    // The same car again: no reload.
    const CarObject *shown = SetupPreview.car;
    // With the 10 ms frame above this makes 3990 ms, just short of the limit; the next 10 ms reach
    // 4000 and drop the selection.
    Frame(3980);
    EXPECT_EQ(SetupPreview.car, shown);
    Frame(10);
    EXPECT_EQ(SelectedGridSlot(), -1);
    ASSERT_NE(SetupPreview.car, nullptr);
    EXPECT_STREQ(SetupPreview.carName, CarTable[0].name);
    // A car the table does not know never reaches a file path.
    CopyString(race->slots[0].carName, "..\\..\\x", sizeof(race->slots[0].carName));
    SelectGridSlot(&page, 0);
    Frame(10);
    EXPECT_EQ(SetupPreview.car, nullptr);
}

TEST_F(SetupPreviewTest, TheDrawTurnsTheCarAndPutsBackWorldViewAndDetail)
{
    Frame(0);
    ASSERT_NE(SetupPreview.car, nullptr);
    // The map square against the right edge, half as wide as the preview is
    // high over the aspect.
    struct Case {
        int width, height;
        float size;
    };
    // At 800x600 the size is 0.2625 and mapX 0.475; at 1600x900 they are 0.196875 and 0.60625.
    for (const Case c : {Case{800, 600, 0.7f * 0.5f * 0.75f}, Case{1600, 900, 0.7f * 0.5f * 0.5625f}}) {
        ScreenAspect = static_cast<float>(c.height) / static_cast<float>(c.width);
        Frame(0);
        EXPECT_NEAR(SetupPreview.mapSize, c.size, 1e-5f) << c.width;
        EXPECT_NEAR(SetupPreview.mapX, 1.0f - 2.0f * c.size, 1e-5f) << c.width;
        EXPECT_NEAR(SetupPreview.mapY, LobbyLayout.previewTop, 1e-6f);
    }
    ScreenAspect = 0.75f;
    // The car is drawn at the most detailed level with no world current;
    // world, view and detail are as before afterwards.
    const ViewRecord *view = CurrentView;
    Frame(0);
    EXPECT_FLOAT_EQ(SetupPreview.drawLodFactor, 0.1f);
    EXPECT_EQ(SetupPreview.drawnWithWorld, 0);
    EXPECT_FLOAT_EQ(LodDistanceFactor, 0.5f);
    EXPECT_EQ(CurrentWorld, world);
    EXPECT_EQ(CurrentView, view);
    // One turn in 16,384 ms; none while the window is inactive.
    const uint16_t start = SetupPreview.heading;
    // The heading gains 4 units per ms: 16 frames of 1024 ms add 65,536, which wraps a 16-bit
    // heading back to its start.
    for (int i = 0; i < 16; ++i) {
        Frame(1024);
    }
    EXPECT_EQ(SetupPreview.heading, start);
    Frame(100);
    // The sum is computed as an int, so the cast is needed to wrap it as the heading itself wraps.
    EXPECT_EQ(SetupPreview.heading, static_cast<uint16_t>(start + 400));
    WindowInactive = 1;
    Frame(100);
    EXPECT_EQ(SetupPreview.heading, static_cast<uint16_t>(start + 400));
    WindowInactive = 0;
    // With the Options screen open neither map nor car.
    OptionsCurrentTab = 6;
    // Earlier frames left 0.1 here; cleared first, it stays 0 only if no car is drawn.
    SetupPreview.drawLodFactor = 0.0f;
    Frame(0);
    EXPECT_EQ(SetupPreview.mapSize, 0.0f);
    EXPECT_EQ(SetupPreview.drawLodFactor, 0.0f);
}

TEST_F(SetupPreviewTest, SkinsLoadFromTheirFolderWithTheSourceWordOneAFrame)
{
    const std::string code = CarTable[0].code;
    fs::create_directories("data/skins");
    fs::create_directories("data/skins_x");
    fs::create_directories("data/skins_y");
    // One byte is enough, as only the file's presence counts here. Each temporary stream closes at
    // the end of its statement, so the files are complete before the first lookup.
    std::ofstream("data/skins/" + code + "_LOCAL.jpg") << "x";
    std::ofstream("data/skins_x/" + code + "_GOT.dds") << "x";
    std::ofstream("data/skins_y/" + code + "_BIG.dds") << "x";
    std::ofstream("data/skins_y/HEL_HAT.dds") << "x";
    struct Case {
        const char *code, *skin;
        int large;
        const char *texture;
        int source;
    };
    // These strings must outlive the cases, which hold pointers into them.
    const std::string local = code + "_LOCAL", got = code + "_GOT", big = code + "_BIG", none = code + "_DEFAULT";
    // Sources 1, 2 and 3 stand for data/skins, data/skins_x and data/skins_y. A skin that is not
    // found, or whose name holds a path character, gives the default name with source 1, though no
    // such file was written.
    const Case cases[] = {
        {code.c_str(), "LOCAL", 0, local.c_str(), 1},
        {code.c_str(), "GOT", 0, got.c_str(), 2},
        {code.c_str(), "GOT", 2, none.c_str(), 1},   // the large folder has no copy
        {code.c_str(), "BIG", 2, big.c_str(), 3},
        {code.c_str(), "MISSING", 0, none.c_str(), 1},
        {code.c_str(), "..\\GOT", 0, none.c_str(), 1},
        {code.c_str(), "a:b", 0, none.c_str(), 1},
        {"HEL", "HAT", 2, "HEL_HAT", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.skin);
        // Helmets and cars have separate settings. The one that does not apply is set to 0, so a
        // lookup that reads the wrong setting fails the large-folder cases.
        AutoGetSkins = std::strcmp(c.code, "HEL") == 0 ? 0 : c.large;
        HelmetSkins = std::strcmp(c.code, "HEL") == 0 ? c.large : 0;
        PreviewSkinLoads.clear();
        EXPECT_EQ(PreloadSkin(c.code, c.skin), c.source);
        ASSERT_EQ(PreviewSkinLoads.size(), 1u);
        EXPECT_EQ(PreviewSkinLoads[0].name, c.texture);
        EXPECT_EQ(PreviewSkinLoads[0].source, c.source);
        EXPECT_EQ(SkinMode, 0);
    }
    // The last case leaves HelmetSkins at 2, which would let the grid part below find HEL_HAT in
    // the large folder.
    AutoGetSkins = 0;
    HelmetSkins = 0;
    // The grid: every car skin first, then the helmets, one a frame.
    PlayerSlot *a = AddAi("AI 1", CarTable[0].name);
    // Same car and skin as the first driver, yet two loads are expected: the read-ahead goes by
    // slot, not by texture.
    PlayerSlot *b = AddAi("AI 2", CarTable[0].name);
    CopyString(a->info.helmet, "HAT", sizeof(a->info.helmet));
    PreviewSkinLoads.clear();
    // One call more than there are skins to read, to show that a call with nothing left loads
    // nothing.
    for (int i = 0; i < 4; ++i) {
        PreloadNextSkin();
    }
    ASSERT_EQ(PreviewSkinLoads.size(), 3u);
    EXPECT_EQ(PreviewSkinLoads[0].name, none);
    EXPECT_EQ(PreviewSkinLoads[1].name, none);
    EXPECT_EQ(PreviewSkinLoads[2].name, "HEL_DEFAULT");
    // Of the two low flag bits only the car skin's is set, as this driver was given no helmet.
    EXPECT_EQ(b->slotFlags & 3, 1);
    ResetPreviewSkinFlags();
    EXPECT_EQ(a->slotFlags & 3, 0);
}

}  // namespace
