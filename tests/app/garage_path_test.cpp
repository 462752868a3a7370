// The garage as a person meets it, in process on the real window and OpenGL
// device: from the entry page through the lobby's "Garage" to the turning
// car, the cars screen, a new set-up typed in, new colours from a skin and
// back to the lobby; the window's close button from the garage; and the
// garage as the first-run sequence's third page. Each step waits for the
// page it leads to; the program's own screenshots are looked at by probes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "render/material.h"
#include "render/material_textures.h"
#include "render/model_node.h"
#include "render/render_device.h"
#include "render/screenshot.h"
#include "render/car_skins.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "screens/cars_screen.h"
#include "screens/first_run.h"
#include "screens/garage_screen.h"
#include "screens/options_driver.h"
#include "screens/game_menu.h"
#include "screens/setup_pages.h"
#include "screens/setup_screen.h"
#include "screens/skin_page.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "ui/dialogs.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "core/controls.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/interface_colours.h"
#include "vehicle/car_object.h"
#include "vehicle/setup_file.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Picture;

std::string GaragePathPage(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    if (IsFirstRunScreen(page)) {
        return "first run";
    }
    if (page == CarsScreenPtr) {
        return "cars";
    }
    if (page == TextInputDialog()) {
        return "text input";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

const InterfaceItem *GaragePathItem(const char *text)
{
    return item_text::Find(text);
}

void GaragePathEvent(PlatformEventKind kind, int key)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    MainWindowProc(event);
}

void GaragePathType(const char *text)
{
    for (const char *c = text; *c != 0; ++c) {
        GaragePathEvent(PlatformEventChar, static_cast<unsigned char>(*c));
    }
}

std::string GaragePathPageName(const MenuPage *page)
{
    return GaragePathPage(page);
}

void GaragePathClose()
{
    path_run::CloseWindow();
}

void GaragePathClick(const char *text)
{
    path_run::Click(GaragePathItem(text), text);
}

void GaragePathShot()
{
    path_run::Shot();
}

// The lowest item of the text: the "Susp" row's choice under the others'.
void GaragePathClickLowest(const char *text)
{
    const InterfaceItem *lowest = nullptr;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item_text::KeepsText(item) && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0 &&
            (lowest == nullptr || item.y0 > lowest->y0)) {
            lowest = &item;
        }
    }
    path_run::Click(lowest, text);
}

bool GaragePathOn(const char *name)
{
    return GaragePathPage(CurrentScreen) == name && InterfaceItemCount > 0;
}

class GaragePathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("garage_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        path_run::Current.pageName = GaragePathPageName;
        path_run::Current.onFailure = path_run::CloseWindow;
    }

    int RunPath(std::vector<path_run::Step> steps)
    {
        const int code = path_run::RunProgramPath(std::move(steps));
        EXPECT_EQ(path_run::Current.next, path_run::Current.steps.size());
        const std::vector<std::string> lines = program_test::LogLines();
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), "EXIT");
        }
        return code;
    }

    static std::string Joined()
    {
        return path_run::Pages();
    }

    static Picture ReadShot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

// The middle of the screen, where the turn-table car stands: what differs
// from the background picture's plain grey-blue.
bool GarageCarPixel(int r, int g, int b)
{
    const int high = std::max(r, std::max(g, b));
    const int low = std::min(r, std::min(g, b));
    return high - low > 40 || high < 40;
}

int GarageSilhouetteDifference(const Picture &a, const Picture &b)
{
    int differ = 0;
    for (int y = a.ToY(-0.5f); y < a.ToY(0.6f); ++y) {
        for (int x = a.ToX(-0.6f); x < a.ToX(0.6f); ++x) {
            const uint8_t *p = a.At(x, y);
            const uint8_t *q = b.At(x, y);
            differ += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    }
    return differ;
}

TEST_F(GaragePathTest, FromTheLobbyToTheTurningCarOtherCarNewFilesAndBack)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    // The car of the grid's third position: not the default car.
    static std::string otherCar;
    otherCar = CarTable[CarsDisplayOrder[2]].name;
    static std::string otherCode;
    otherCode = CarTable[CarsDisplayOrder[2]].code;
    static int shotWaits = 0;
    const int code = RunPath({
        {"entry", [] { return GaragePathOn("entry") && GaragePathItem("Single player") != nullptr; },
         [] { GaragePathClick("Single player"); }},
        {"setup", [] { return GaragePathOn("setup") && GaragePathItem("Garage") != nullptr; },
         [] { GaragePathClick("Garage"); }},
        {"garage", [] { return GaragePathOn("garage") && GarageCar != nullptr && GaragePathItem("Car") != nullptr; },
         [] { GaragePathShot(); }},
        {"turn", [] { return true; }, [] { GaragePathClick("\x8b"); }},
        {"turning", [] { return GarageScreenPtr != nullptr && GarageScreenPtr->turnState == 1 && ++shotWaits > 30; },
         [] { GaragePathShot(); }},
        {"suspension", [] { return true; }, [] { GaragePathClickLowest("On"); }},
        {"plan views", [] { return OrthoViewSize != 0 && ++shotWaits > 40; }, [] { GaragePathShot(); }},
        {"suspension off", [] { return true; }, [] { GaragePathClickLowest("Off"); }},
        {"car", [] { return OrthoViewSize == 0 && GaragePathItem("Car") != nullptr; }, [] { GaragePathClick("Car"); }},
        {"cars", [] { return GaragePathOn("cars") && GaragePathItem(otherCar.c_str()) != nullptr; },
         [] { GaragePathShot(); }},
        {"other car", [] { return true; }, [] { GaragePathClick(otherCar.c_str()); }},
        {"garage again",
         [] {
             return GaragePathOn("garage") && GarageCar != nullptr &&
                    std::strcmp(GarageScreenPtr->code, otherCode.c_str()) == 0 &&
                    GaragePathItem("New setup") != nullptr;
         },
         [] { GaragePathClick("New setup"); }},
        {"name box", [] { return GaragePathOn("text input"); },
         [] {
             GaragePathType("fast");
             GaragePathEvent(PlatformEventKeyDown, VkReturn);
             GaragePathEvent(PlatformEventChar, 13);
             GaragePathEvent(PlatformEventKeyUp, VkReturn);
         }},
        {"set-up written", [] { return GaragePathOn("garage") && GaragePathItem("New colours") != nullptr; },
         [] { GaragePathClick("New colours"); }},
        {"skins", [] { return CurrentScreen != nullptr && CurrentScreen->Parent == GarageScreenPtr &&
                              CurrentScreen != GarageScreenPtr && InterfaceItemCount > 3; },
         [] { GaragePathShot(); }},
        {"a skin", [] { return true; },
         [] {
             const FileChoicePage *page = static_cast<const FileChoicePage *>(CurrentScreen);
             ASSERT_GT(page->files.Count, 0);
             std::string shown = page->files.Entries[0].Name;
             if (page->files.Entries[0].FromSecond) {
                 shown += " *";
             }
             GaragePathClick(shown.c_str());
         }},
        {"colours written", [] { return GaragePathOn("garage") && SetupIndex == -1 && ColoursIndex == -1; },
         [] { GaragePathClick("OK"); }},
        {"lobby", [] { return GaragePathOn("setup") && GarageScreenPtr == nullptr; }, [] { GaragePathShot(); }},
        {"leave", [] { return true; }, [] { GaragePathClose(); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    EXPECT_EQ(SelectedCarName, otherCar);
    const std::string setup = "data/setups/" + otherCode + "_fast.set";
    EXPECT_TRUE(fs::exists(setup)) << setup;
    EXPECT_EQ(std::string(SetupName), "fast");
    bool colours = false;
    for (const auto &entry : fs::directory_iterator("data/colours")) {
        colours = colours || entry.path().filename().string().rfind(otherCode + "_", 0) == 0;
    }
    EXPECT_TRUE(colours);

    // The car stands in the middle and has turned between the two shots.
    const Picture first = ReadShot(1);
    const Picture turned = ReadShot(2);
    ASSERT_GT(first.width, 0);
    ASSERT_EQ(first.width, turned.width);
    EXPECT_GT(first.Count(-0.5f, -0.4f, 0.5f, 0.5f, GarageCarPixel), first.width * first.height / 60);
    EXPECT_GT(GarageSilhouetteDifference(first, turned), first.width * first.height / 200);
    // The cars screen: each position's picture cell (the atlas's dark ground
    // and its car) above the name row.
    // The plan views: the car from the front high in the left half, from
    // the side below it.
    const Picture plans = ReadShot(3);
    ASSERT_EQ(plans.width, first.width);
    EXPECT_GT(plans.Count(-1.0f, -0.9f, -0.2f, -0.3f, GarageCarPixel), 400);
    EXPECT_GT(plans.Count(-1.0f, -0.25f, -0.2f, 0.4f, GarageCarPixel), 400);
    const Picture cars = ReadShot(4);
    ASSERT_EQ(cars.width, first.width);
    for (int position = 0; position < 20; ++position) {
        const float x = CarsColumnX(position % 5);
        const float y = CarsRowY(position / 5);
        EXPECT_GT(cars.Count(x - 0.18f, y - 0.25f, x + 0.18f, y - 0.1f,
                             [](int r, int g, int b) { return r > 30 || g > 30 || b > 30; }),
                  100)
            << position;
    }
    // The set-up column's rows at the right.
    EXPECT_GT(first.Count(0.75f, -0.95f, 0.95f, -0.5f, [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; }),
              20);
}

TEST_F(GaragePathTest, TheCloseButtonInTheGarageEndsTheProgramInOrder)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    const int code = RunPath({
        {"entry", [] { return GaragePathOn("entry") && GaragePathItem("Single player") != nullptr; },
         [] { GaragePathClick("Single player"); }},
        {"setup", [] { return GaragePathOn("setup") && GaragePathItem("Garage") != nullptr; },
         [] { GaragePathClick("Garage"); }},
        {"garage", [] { return GaragePathOn("garage") && GarageCar != nullptr; }, [] { GaragePathClose(); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GarageScreenPtr, nullptr);
    EXPECT_EQ(GarageCar, nullptr);
}

// The turn-table car drawn by the program's own preview drawing on a plain
// ground, saved with its screenshot function: without the model nodes'
// preview value (the lens of any other view), with it as the garage draws,
// and with it but no wheels.
constexpr uint32_t LensGround = 0x203040;
constexpr float LensTurn = 0.7f;  // a front three-quarter view: four wheels in sight

void GarageLensShot(int preview, bool wheels, const char *path)
{
    CarObject *car = GarageCar;
    ASSERT_NE(car, nullptr);
    const int savedWheels = car->wheelCount;
    if (!wheels) {
        car->wheelCount = 0;
    }
    BeginRenderScene();
    ClearFrame(0xFF000000u | LensGround, ClearTarget | ClearZBuffer);
    GaragePreview = preview;
    DrawCarPreview(car, -1.0f, -1.0f, 1.0f, 1.0f, LensTurn, 7.0f, 1.0f);
    GaragePreview = 0;
    EXPECT_EQ(SaveBackBuffer(path), 0) << path;
    EndRenderScene();
    car->wheelCount = savedWheels;
}

// What the car covers: every pixel off the plain ground.
std::vector<uint8_t> LensMask(const Picture &shot)
{
    std::vector<uint8_t> mask(static_cast<size_t>(shot.width) * shot.height, 0);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t *p = shot.At(x, y);
            const int off = std::abs(p[0] - 0x20) + std::abs(p[1] - 0x30) + std::abs(p[2] - 0x40);
            mask[static_cast<size_t>(y) * shot.width + x] = off > 24 ? 1 : 0;
        }
    }
    return mask;
}

TEST_F(GaragePathTest, TheTurnTableShowsTheWholeCarThroughThePreviewLens)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    static int framesInGarage = 0;
    framesInGarage = 0;
    static int previewAfter = -1;
    const int code = RunPath({
        {"entry", [] { return GaragePathOn("entry") && GaragePathItem("Single player") != nullptr; },
         [] { GaragePathClick("Single player"); }},
        {"setup", [] { return GaragePathOn("setup") && GaragePathItem("Garage") != nullptr; },
         [] { GaragePathClick("Garage"); }},
        {"garage", [] { return GaragePathOn("garage") && GarageCar != nullptr && ++framesInGarage > 5; },
         [] {
             PlatformMakeDirectory("data\\shots");
             GarageLensShot(0, true, "data\\shots\\lens_plain.bmp");
             GarageLensShot(1, true, "data\\shots\\lens_preview.bmp");
             GarageLensShot(1, false, "data\\shots\\lens_no_wheels.bmp");
             previewAfter = GaragePreview;
         }},
        {"leave", [] { return true; }, [] { GaragePathClose(); }},
    });
    EXPECT_EQ(code, 0);
    // The garage's own frames leave the value as they found it.
    EXPECT_EQ(previewAfter, 0);
    EXPECT_EQ(GaragePreview, 0);

    Picture plain;
    Picture preview;
    Picture noWheels;
    ASSERT_TRUE(picture_test::ReadBmp("data/shots/lens_plain.bmp", &plain));
    ASSERT_TRUE(picture_test::ReadBmp("data/shots/lens_preview.bmp", &preview));
    ASSERT_TRUE(picture_test::ReadBmp("data/shots/lens_no_wheels.bmp", &noWheels));
    ASSERT_GT(plain.width, 0);
    ASSERT_EQ(preview.width, plain.width);
    ASSERT_EQ(noWheels.width, plain.width);
    const std::vector<uint8_t> a = LensMask(plain);
    const std::vector<uint8_t> b = LensMask(preview);
    const std::vector<uint8_t> c = LensMask(noWheels);
    int area = 0;
    int unmatched = 0;
    int wheelOnly = 0;
    int colourOff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        area += a[i];
        unmatched += a[i] != b[i] ? 1 : 0;
        wheelOnly += b[i] && !c[i] ? 1 : 0;
        if (a[i] && b[i]) {
            const uint8_t *p = &plain.rgb[i * 3];
            const uint8_t *q = &preview.rgb[i * 3];
            colourOff += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48 ? 1 : 0;
        }
    }
    // The car fills a good part of the screen, and the preview lens shows
    // it on the pixels of the plain one, in the same colours (the windows'
    // reflection too), within its edges; only the rims differ a little, lit
    // on the processor in the preview.
    EXPECT_GT(area, plain.width * plain.height / 20);
    EXPECT_LT(unmatched, area / 50) << "of " << area;
    EXPECT_LT(colourOff, area / 50) << "of " << area;
    // The wheels are part of it: without them the preview lacks their
    // share of the car (the tyres below the body, about 4 % of it).
    EXPECT_GT(wheelOnly, area / 40) << "of " << area;
}

TEST_F(GaragePathTest, TheFirstRunSequenceShowsTheGarageInFirstRunMode)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\n";
    static int garageFirstRun = -1;
    static bool carButton = true;
    garageFirstRun = -1;
    const int code = RunPath({
        // The driver page comes first (it is named "garage" in first-run mode).
        {"driver page", [] { return OpenDriverPage != nullptr && GaragePathItem("next") != nullptr; },
         [] { GaragePathClick("next"); }},
        {"agreement", [] { return GaragePathItem("agree") != nullptr; }, [] { GaragePathClick("agree"); }},
        {"garage", [] { return GaragePathOn("garage") && GarageScreenPtr != nullptr && GarageCar != nullptr; },
         [] {
             garageFirstRun = static_cast<int>(GarageScreenPtr->firstRun);
             carButton = GaragePathItem("Car") != nullptr || GaragePathItem("New setup") != nullptr;
         }},
        {"next", [] { return GaragePathItem("next") != nullptr; }, [] { GaragePathClick("next"); }},
        {"past the garage", [] { return GarageScreenPtr == nullptr && CurrentScreen != nullptr; },
         [] { GaragePathClose(); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    EXPECT_EQ(garageFirstRun, 1);
    EXPECT_FALSE(carButton);
}

// The item after the label that starts with the given text, of the kind.
const InterfaceItem *GarageRowItem(const char *label, int kind)
{
    const size_t n = std::strlen(label);
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (!item_text::KeepsText(item) || std::strncmp(static_cast<const char *>(item.Text.p), label, n) != 0) {
            continue;
        }
        for (int j = i + 1; j < InterfaceItemCount; ++j) {
            if (InterfaceItems[j].Kind == kind) {
                return &InterfaceItems[j];
            }
        }
    }
    return nullptr;
}

const InterfaceItem *GaragePageButton(const char *prefix)
{
    const size_t n = std::strlen(prefix);
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemButton && item.Callback == SelectSetupPage && item.Text.p != nullptr &&
            std::strncmp(static_cast<const char *>(item.Text.p), prefix, n) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// A choice item by the text it points at.
const InterfaceItem *GarageChoiceItem(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        const char *const *shown = static_cast<const char *const *>(item.Text.p);
        if (item.Kind == ItemChoice && shown != nullptr && *shown != nullptr && std::strcmp(*shown, text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// The first body colour's red component and its swatch.
const InterfaceItem *GarageColourItem(int kind)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Kind == ItemColourBox && i + 1 < InterfaceItemCount &&
            InterfaceItems[i + 1].Kind == ItemColourComponent) {
            return &InterfaceItems[kind == ItemColourBox ? i : i + 1];
        }
    }
    return nullptr;
}

// What the textures look like after a colour edit was applied to the
// garage's car: the live device textures, the loaded skins, and the textures
// the car's model draws with that are no longer loaded.
struct GarageTextureCounts {
    int live = 0;
    int skins = 0;
    int freedInUse = 0;
};

GarageTextureCounts GarageCountTextures()
{
    GarageTextureCounts counts;
    std::set<const TextureRecord *> loaded;
    for (const auto &item : TextureMap) {
        const TextureRecord *record = item.second;
        if (record->texture != 0) {
            ++counts.live;
            loaded.insert(record);
        }
    }
    SkinInUseEntry skins[MaxSkinsInUse];
    counts.skins = BuildSkinsInUseList(skins);
    const auto drawable = [&loaded](const TextureRecord *texture) {
        return texture == nullptr || texture == PlaceholderTexture || loaded.count(texture) != 0;
    };
    for (const ModelNode *node : GarageCar->modelNodes) {
        if (node == nullptr) {
            continue;
        }
        for (int i = 0; i < node->listCount; ++i) {
            const Material *material = node->lists[i].material;
            if (material != nullptr && !(drawable(material->texture) && drawable(material->secondTexture))) {
                ++counts.freedInUse;
            }
        }
    }
    return counts;
}

// A drag over an item: 0 press at its centre, 1 move 40 pixels left, 2 let go.
void GarageDrag(const InterfaceItem &item, int phase)
{
    PlatformEvent event{};
    event.x = static_cast<int>((0.5f * (item.x0 + item.x1) + 1.0f) * 0.5f * static_cast<float>(ScreenWidth)) -
              (phase == 0 ? 0 : 40);
    event.y = static_cast<int>((0.5f * (item.y0 + item.y1) + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    event.kind = PlatformEventMouseMove;
    event.buttons = phase == 2 ? 0 : PlatformMouseLeft;
    MainWindowProc(event);
    if (phase != 1) {
        event.kind = phase == 0 ? PlatformEventButtonDown : PlatformEventButtonUp;
        event.button = PlatformMouseLeft;
        MainWindowProc(event);
    }
}

void GaragePathKey(int key)
{
    GaragePathEvent(PlatformEventKeyDown, key);
    GaragePathEvent(PlatformEventKeyUp, key);
}

bool GarageSalmon(int r, int g, int b)
{
    return r > 200 && g > 100 && g < 180 && b > 80 && b < 160;
}

bool GarageLightGrey(int r, int g, int b)
{
    return r > 160 && g > 160 && b > 160 && std::abs(r - g) < 20 && std::abs(g - b) < 20;
}

struct GarageRaceRun {
    float brakeBefore = 0.0f;
    float brakeAfter = 0.0f;
    uint8_t fuelPitBefore = 0;
    uint32_t keyTime = 0;
    uint32_t appliedAfter = 0;
    Colour swatchBefore{};
    Colour swatchAfter{};
    InterfaceItem swatch{};
    InterfaceItem red{};
    InterfaceItem brakesButton{};
    InterfaceItem infoButton{};
    InterfaceItem psiChoice{};
    Colour selectedText{};
    std::vector<GarageTextureCounts> textures;
    float panelTop = 0.0f;
    float fuelRowY = 0.0f;
    std::string code;
};
GarageRaceRun GarageRace;

// A colour edit as the colour components make it: the first body colour's
// red, the page's change callback.
void GarageEditBodyRed(uint8_t red)
{
    GarageScreenPtr->colours.body[0].red = red;
    GarageColoursChanged(GarageScreenPtr, 0, 0);
    ASSERT_NE(GarageScreenPtr->skinFrames, 0u);
}

// Once the edit's rebuild has run: the textures counted.
bool GarageEditApplied()
{
    if (GarageScreenPtr->skinFrames != 0) {
        return false;
    }
    GarageRace.textures.push_back(GarageCountTextures());
    return true;
}

bool GarageFuelApplied()
{
    RaceObject *race = RaceObjectPtr;
    int index = 0;
    PlayerSlot *slot = race != nullptr ? race->FirstLocalSlot(&index) : nullptr;
    return slot != nullptr && slot->info.fuel[1] == DefaultPitStrategy.fuelPit;
}

// From the lobby to the garage's set-up pages: a new set-up, one plus click
// each on the brakes and the controller wheel, the tyres, a colour changed;
// back to the lobby and into the race, where F12's pit panel changes the
// fuel to add (salmon until its packet has gone out) and F11 shows the live
// settings; the race ended from Esc's menu. The set-up file, the controls
// file and cfg.txt keep what was changed.
TEST_F(GaragePathTest, TheSetupPagesEditTheCarAndThePitPanelTheStrategyDuringTheRace)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nControl Type 1\n";
    GarageRace = GarageRaceRun{};
    path_run::Current.passLimitPerStep = 1500;
    path_run::Current.passLimitTotal = 12000;
    const int code = RunPath({
        {"entry", [] { return GaragePathOn("entry") && GaragePathItem("Single player") != nullptr; },
         [] { GaragePathClick("Single player"); }},
        {"setup", [] { return GaragePathOn("setup") && GaragePathItem("Garage") != nullptr; },
         [] { GaragePathClick("Garage"); }},
        {"garage", [] { return GaragePathOn("garage") && GarageCar != nullptr && GaragePathItem("New setup") != nullptr; },
         [] { GaragePathClick("New setup"); }},
        {"name box", [] { return GaragePathOn("text input"); },
         [] {
             GaragePathType("pages");
             GaragePathEvent(PlatformEventKeyDown, VkReturn);
             GaragePathEvent(PlatformEventChar, 13);
             GaragePathEvent(PlatformEventKeyUp, VkReturn);
         }},
        {"new set-up", [] { return GaragePathOn("garage") && std::strcmp(SetupName, "pages") == 0 &&
                                   GaragePageButton("Brakes") != nullptr; },
         [] {
             GarageRace.code = GarageScreenPtr->code;
             path_run::Click(GaragePageButton("Brakes"), "Brakes");
         }},
        {"brakes page", [] { return SetupPageIndex == 2 && GarageRowItem("Maximum Per Wheel", ItemFloatPlus) != nullptr; },
         [] {
             GarageRace.brakeBefore = GarageCar->setup->brakeTorque;
             GarageRace.brakesButton = *GaragePageButton("Brakes");
             GarageRace.infoButton = *GaragePageButton("Info");
             GarageRace.selectedText = InterfaceColours.textSelected;
             GaragePathShot();
         }},
        {"brake plus", [] { return true; },
         [] { path_run::Click(GarageRowItem("Maximum Per Wheel", ItemFloatPlus), "brake plus"); }},
        {"steering", [] { return !path_run::Current.clickPending && GaragePageButton("Steering") != nullptr; },
         [] {
             GarageRace.brakeAfter = GarageCar->setup->brakeTorque;
             path_run::Click(GaragePageButton("Steering"), "Steering");
         }},
        {"steering page", [] { return SetupPageIndex == 4 && GarageRowItem("Controller wheel turns", ItemFloatPlus) != nullptr; },
         [] { path_run::Click(GarageRowItem("Controller wheel turns", ItemFloatPlus), "wheel plus"); }},
        {"tyres", [] { return !path_run::Current.clickPending && GaragePageButton("Tyres") != nullptr; },
         [] { path_run::Click(GaragePageButton("Tyres"), "Tyres"); }},
        {"tyres page", [] { return SetupPageIndex == 6 && !path_run::Current.clickPending; },
         [] {
             ASSERT_NE(GarageChoiceItem("[psi]"), nullptr);
             GarageRace.psiChoice = *GarageChoiceItem("[psi]");
             GaragePathShot();
         }},
        // Colours of its own (built-in ones are not edited): a new colours
        // file from the first skin.
        {"new colours", [] { return GaragePathItem("New colours") != nullptr; },
         [] { GaragePathClick("New colours"); }},
        {"skins", [] { return CurrentScreen != nullptr && CurrentScreen->Parent == GarageScreenPtr &&
                              CurrentScreen != GarageScreenPtr && InterfaceItemCount > 3; },
         [] {
             const FileChoicePage *page = static_cast<const FileChoicePage *>(CurrentScreen);
             ASSERT_GT(page->files.Count, 0);
             std::string shown = page->files.Entries[0].Name;
             if (page->files.Entries[0].FromSecond) {
                 shown += " *";
             }
             GaragePathClick(shown.c_str());
         }},
        {"colours", [] { return GaragePathOn("garage") && ColoursIndex == -1 && GaragePageButton("Colours") != nullptr; },
         [] { path_run::Click(GaragePageButton("Colours"), "Colours"); }},
        {"colours page", [] { return SetupPageIndex == 1 && GarageColourItem(ItemColourBox) != nullptr; },
         [] {
             const InterfaceItem *box = GarageColourItem(ItemColourBox);
             GarageRace.swatchBefore = *box->Colour;
             GarageRace.swatch = *box;
             GaragePathShot();
         }},
        // The red component is dragged to the left.
        {"red", [] { return GarageColourItem(ItemColourComponent) != nullptr; },
         [] {
             GarageRace.red = *GarageColourItem(ItemColourComponent);
             GarageDrag(GarageRace.red, 0);
         }},
        {"red drag", [] { return true; }, [] { GarageDrag(GarageRace.red, 1); }},
        {"red let go", [] { return true; }, [] { GarageDrag(GarageRace.red, 2); }},
        {"red changed", [] { return GarageColourItem(ItemColourBox) != nullptr; },
         [] {
             GarageRace.swatchAfter = *GarageColourItem(ItemColourBox)->Colour;
             GaragePathShot();
         }},
        // More edits of the body colour, each applied to the car's skin once
        // its rebuild frames have passed.
        {"edit 1", [] { return GarageScreenPtr->skinFrames == 0; }, [] { GarageEditBodyRed(90); }},
        {"edit 2", [] { return GarageEditApplied(); }, [] { GarageEditBodyRed(60); }},
        {"edit 3", [] { return GarageEditApplied(); }, [] { GarageEditBodyRed(30); }},
        {"edit 4", [] { return GarageEditApplied(); }, [] { GarageEditBodyRed(120); }},
        {"edits applied", [] { return GarageEditApplied(); }, [] {}},
        {"ok", [] { return GaragePathItem("OK") != nullptr; }, [] { GaragePathClick("OK"); }},
        {"lobby", [] { return GaragePathOn("setup") && GarageScreenPtr == nullptr && GaragePathItem("GO") != nullptr; },
         [] { GaragePathClick("GO"); }},
        {"racing", [] {
             return GameSessionPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->tick > 100 &&
                    GameSessionPtr->drivenCar != nullptr;
         },
         [] {
             GarageRace.fuelPitBefore = DefaultPitStrategy.fuelPit;
             GaragePathKey(VkF12);
         }},
        {"pit panel", [] { return InfoDisplay == 4; }, [] { GaragePathShot(); }},
        {"fuel right", [] { return true; },
         [] {
             GaragePathKey(VkRight);
             GarageRace.keyTime = program_test::FakeNowMs;
         }},
        {"salmon", [] { return !GarageFuelApplied(); }, [] { GaragePathShot(); }},
        {"applied", [] { return GarageFuelApplied(); },
         [] {
             GarageRace.appliedAfter = program_test::FakeNowMs - GarageRace.keyTime;
             GaragePathShot();
         }},
        {"live panel", [] { return true; }, [] { GaragePathKey(VkF11); }},
        {"live shown", [] { return InfoDisplay == 3; }, [] { GaragePathShot(); }},
        {"escape", [] { return true; }, [] { GaragePathKey(VkEscape); }},
        {"menu", [] { return IsGameMenu(CurrentScreen) && GaragePathItem("end race") != nullptr; },
         [] { GaragePathClick("end race"); }},
        {"lobby again", [] { return GameSessionPtr == nullptr && GaragePathOn("setup"); }, [] { GaragePathClose(); }},
    });
    EXPECT_EQ(code, 0);
    std::printf("pages: %s\n", Joined().c_str());
    ASSERT_EQ(path_run::Current.shots, 8);
    // The brakes row's plus stepped to the next whole N m; the set-up file
    // has it.
    EXPECT_EQ(GarageRace.brakeAfter, std::round(GarageRace.brakeBefore) + 1.0f);
    CarSetup saved{};
    const std::string setupFile = "data/setups/" + GarageRace.code + "_pages.set";
    ASSERT_NE(ReadSetupFile(&saved, setupFile.c_str()), 0) << setupFile;
    EXPECT_FLOAT_EQ(saved.brakeTorque, GarageRace.brakeAfter);
    // The controller wheel's plus went into the controls file.
    WheelTurn = 0.0f;
    ReadControlsFile();
    EXPECT_FLOAT_EQ(WheelTurn, 280.0f);
    // The pit panel's fuel to add reached the race a second after the key,
    // and cfg.txt.
    EXPECT_EQ(DefaultPitStrategy.fuelPit, GarageRace.fuelPitBefore + 1);
    EXPECT_GE(GarageRace.appliedAfter, 1000u);
    EXPECT_LE(GarageRace.appliedAfter, 3000u);
    std::ifstream cfg("cfg.txt");
    const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Fuel Pit " + std::to_string(GarageRace.fuelPitBefore + 1) + "\n"), std::string::npos);
    // The colour's red component changed.
    EXPECT_LT(GarageRace.swatchAfter.red, GarageRace.swatchBefore.red);
    // Each colour edit put the car's skin together again: as many textures
    // and skins loaded as after the first edit, and none the car draws with
    // freed.
    ASSERT_EQ(GarageRace.textures.size(), 4u);
    for (size_t i = 0; i < GarageRace.textures.size(); ++i) {
        const GarageTextureCounts &counts = GarageRace.textures[i];
        SCOPED_TRACE("edit " + std::to_string(i + 1));
        EXPECT_GT(counts.skins, 0);
        EXPECT_EQ(counts.live, GarageRace.textures[0].live);
        EXPECT_EQ(counts.skins, GarageRace.textures[0].skins);
        EXPECT_EQ(counts.freedInUse, 0);
    }

    // The brakes page: its row labels, and its page button's text in "Text
    // Selected" while the Info button has none of it.
    const Colour selected = GarageRace.selectedText;
    const auto selectedText = [selected](int r, int g, int b) {
        return std::abs(r - selected.red) < 40 && std::abs(g - selected.green) < 40 && std::abs(b - selected.blue) < 40;
    };
    const auto light = [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; };
    const auto inside = [](const Picture &shot, const InterfaceItem &item, auto test) {
        return shot.Count(item.x0, item.y0, item.x1, item.y1, test);
    };
    const Picture brakes = ReadShot(1);
    ASSERT_GT(brakes.width, 0);
    EXPECT_GT(brakes.Count(-0.65f, 0.5f, -0.2f, 0.6f, light), 80);
    EXPECT_GT(inside(brakes, GarageRace.brakesButton, selectedText), 8);
    EXPECT_EQ(inside(brakes, GarageRace.infoButton, selectedText), 0);
    // The tyres page: the pressure unit's choice reads "[psi]".
    const Picture tyres = ReadShot(2);
    EXPECT_GT(inside(tyres, GarageRace.psiChoice, light), 10);
    // The body colour's swatch lost red after the drag.
    const auto meanRed = [](const Picture &shot) {
        const InterfaceItem &box = GarageRace.swatch;
        long sum = 0;
        int n = 0;
        for (int y = shot.ToY(box.y0) + 3; y < shot.ToY(box.y1) - 3; ++y) {
            for (int x = shot.ToX(box.x0) + 3; x < shot.ToX(box.x1) - 3; ++x) {
                sum += shot.At(x, y)[0];
                ++n;
            }
        }
        return n > 0 ? static_cast<int>(sum / n) : -1;
    };
    const int redBefore = meanRed(ReadShot(3));
    const int redAfter = meanRed(ReadShot(4));
    EXPECT_GT(redBefore, 100);
    EXPECT_LT(redAfter, redBefore - 30);
    // The pit panel: a dark face at the bottom right with light grey rows.
    const Picture panel = ReadShot(5);
    const auto dark = [](int r, int g, int b) { return r < 70 && g < 70 && b < 80; };
    const int panelPixels = (panel.ToX(1.0f) - panel.ToX(0.4f)) * (panel.ToY(1.0f) - panel.ToY(0.3f));
    EXPECT_GT(panel.Count(0.4f, 0.3f, 1.0f, 1.0f, dark), panelPixels / 2);
    EXPECT_GT(panel.Count(0.38f, 0.3f, 0.98f, 1.0f, GarageLightGrey), 300);
    // The fuel row salmon after the key, no longer once its packet went out.
    EXPECT_GT(ReadShot(6).Count(0.38f, 0.0f, 0.8f, 1.0f, GarageSalmon), 30);
    EXPECT_LT(ReadShot(7).Count(0.38f, 0.0f, 0.8f, 1.0f, GarageSalmon), 5);
    // The live settings of a car that offers none: one line, its handicaps.
    const Picture live = ReadShot(8);
    const auto lightBlue = [](int r, int g, int b) { return b > 190 && b > r + 40 && b > g + 40; };
    EXPECT_GT(live.Count(0.38f, 0.9f, 0.98f, 1.0f, lightBlue), 20);
    EXPECT_EQ(live.Count(0.38f, 0.0f, 0.98f, 0.85f, lightBlue), 0);
}

}  // namespace
