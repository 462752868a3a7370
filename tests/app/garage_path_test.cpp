// The garage as a person meets it, in process on the real window and OpenGL
// device: from the entry page through the lobby's "Garage" to the turning
// car, the cars screen, a new set-up typed in, new colours from a skin and
// back to the lobby; the window's close button from the garage; and the
// garage as the first-run sequence's third page. Each step waits for the
// page it leads to; the program's own screenshots are looked at by probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "render/render_device.h"
#include "render/view.h"
#include "screens/cars_screen.h"
#include "screens/first_run.h"
#include "screens/garage_screen.h"
#include "screens/options_driver.h"
#include "screens/setup_screen.h"
#include "screens/skin_page.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "ui/dialogs.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"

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

}  // namespace
