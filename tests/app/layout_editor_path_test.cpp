// The free view and the layout editor as a person uses them, in process on
// the real window, in one run: the race of the default grid, Shift+U, "Place
// objects :" on, a cone type, O and S with the pointer over the road, "Save
// layout" with a typed name, "Clear all", "Load layout", a wider field of
// view with the 7 key, Esc, and the window closed. Keys and the pointer go
// through the window procedure; the pictures come from the screenshot
// function.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/window_proc.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/view.h"
#include "scene/camera_motion.h"
#include "screens/layout_editor.h"
#include "screens/main_menu.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/item_text.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "world/layout.h"
#include "world/duplicator_object.h"
#include "world/layout_packets.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Picture;

std::string EditorPathPageName(const MenuPage *page)
{
    if (page != nullptr && page == LayoutEditorPtr) {
        return "free view";
    }
    return page != nullptr && page->Background != nullptr ? page->Background : "none";
}

void EditorPathKey(PlatformEventKind kind, int key)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    MainWindowProc(event);
}

void EditorPathPress(int key)
{
    EditorPathKey(PlatformEventKeyDown, key);
    EditorPathKey(PlatformEventKeyUp, key);
}

void EditorPathType(const char *text)
{
    for (const char *c = text; *c != 0; ++c) {
        PlatformEvent event{};
        event.kind = PlatformEventChar;
        event.key = static_cast<unsigned char>(*c);
        MainWindowProc(event);
    }
}

void EditorPathPointer(float u, float v)
{
    PlatformEvent event{};
    event.kind = PlatformEventMouseMove;
    event.x = static_cast<int>((u + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = static_cast<int>((v + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    MainWindowProc(event);
}

bool InFreeView()
{
    return LayoutEditorPtr != nullptr && CurrentScreen == LayoutEditorPtr && LayoutEditorPtr->Child == nullptr &&
           InterfaceItemCount > 0 && !path_run::Current.clickPending;
}

// The distance line of a finished measure.
const InterfaceItem *DistanceText()
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item_text::KeepsText(item) && std::strncmp(static_cast<const char *>(item.Text.p), "dist : ", 7) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// The camera at rest: the glide that brings the eye onto the ground has
// ended (game time passes slowly on the fake clock).
bool CameraAtRest()
{
    const MotionProfile &z = CameraMotion[MotionEyeZ];
    return std::fabs(z.value - z.target) < 0.005f && z.elapsed >= z.duration;
}

// The editor's text entry open and current.
bool InDialog()
{
    return LayoutEditorPtr != nullptr && LayoutEditorPtr->Child != nullptr &&
           CurrentScreen == LayoutEditorPtr->Child && InterfaceItemCount > 0 && !path_run::Current.clickPending;
}

// The toggle or slider standing in the row of the label.
const InterfaceItem *EditorRowValue(const char *label)
{
    const InterfaceItem *text = item_text::Find(label);
    for (int i = 0; text != nullptr && i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (&item != text && item.y0 == text->y0 && item.x0 >= text->x1 - 0.001f) {
            return &item;
        }
    }
    return nullptr;
}

int LayoutObjects()
{
    return CurrentWorld != nullptr ? CurrentWorld->layoutObjectCount : 0;
}

// The centre of the i-th layout object's marker square (screen units), or
// false.
bool LayoutObjectOnScreen(int i, float *u, float *v)
{
    int seen = 0;
    for (int k = 0; k < InterfaceItemCount; ++k) {
        const InterfaceItem &item = InterfaceItems[k];
        if (item.Callback == LayoutEditorSelectObject && seen++ == i) {
            *u = 0.5f * (item.x0 + item.x1);
            *v = 0.5f * (item.y0 + item.y1);
            return true;
        }
    }
    return false;
}

// The marker squares: yellow (selected) or orange.
bool IsMarkerSquare(int r, int g, int b)
{
    return r > 220 && g > 130 && b < 90 && !(g > 200 && r < 200);
}

bool IsStartArrow(int r, int g, int b)
{
    return g > 190 && r > 70 && r < 140 && b < 100;
}

bool IsRoadGrey(int r, int g, int b)
{
    return r > 25 && r < 150 && std::abs(r - g) < 20 && std::abs(g - b) < 25;
}

bool IsRowText(int r, int g, int b)
{
    return r > 150 && g > 150 && b > 150;
}

struct EditorPathSeen {
    std::string file;
    std::vector<uint8_t> saved;
    float marker[2][2] = {};     // screen places of the two objects
    int placedOnScreen[2] = {};
    float fovBefore = 0.0f;
    float fovAfter = 0.0f;
    const uint8_t *plane = nullptr;
    int editorClosed = 0;
    int coneType = -1;
    double measured = 0.0;
    std::string distanceText;
};

EditorPathSeen Seen;

class LayoutEditorPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("layout_editor_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        path_run::Current.pageName = EditorPathPageName;
        path_run::Current.passLimitPerStep = 1500;
        path_run::Current.passLimitTotal = 9000;
        path_run::Current.onFailure = [] {
            std::fprintf(stderr, "editor %p child %p loaded %d name '%s' objects %d screen %s\n",
                         static_cast<void *>(LayoutEditorPtr),
                         LayoutEditorPtr != nullptr ? static_cast<void *>(LayoutEditorPtr->Child) : nullptr,
                         LayoutLoaded, LayoutName, LayoutObjects(), EditorPathPageName(CurrentScreen).c_str());
            RequestQuit();
        };
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nEditor FOV 60\n"
                                    "Screen Flags 0\n";
        Seen = EditorPathSeen{};
    }

    void TearDown() override
    {
        StartRaceOnEntry = 0;
        path_run::Fixture::TearDown();
    }

    static Picture Shot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

TEST_F(LayoutEditorPathTest, PlaceSaveClearAndLoadALayoutInTheFreeView)
{
    StartRaceOnEntry = 1;
    int waited = 0;
    path_run::RunProgramPath({
        {"race", [] { return GameSessionPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->tick > 150; },
         [] {
             EditorPathKey(PlatformEventKeyDown, VkShift);
             EditorPathPress('U');
             EditorPathKey(PlatformEventKeyUp, VkShift);
         }},
        {"free view",
         [] { return InFreeView() && CameraAtRest() && item_text::Find("Place objects :") != nullptr; },
         [] {
             Seen.plane = FreeViewVisibilityPlane;
             path_run::Shot();
         }},
        {"place objects on", [] { return InFreeView(); },
         [] { path_run::Click(EditorRowValue("Place objects :"), "Place objects toggle"); }},
        {"cone type", [] { return InFreeView() && item_text::Find("cone") != nullptr; },
         [] { path_run::Click(item_text::Find("cone"), "cone"); }},
        {"pointer on the road", [] { return InFreeView() && LayoutEditorPtr->selectedType >= 0; },
         [] {
             Seen.coneType = LayoutEditorPtr->selectedType;
             EditorPathPointer(0.0f, 0.45f);
         }},
        {"preview", [] { return InFreeView() && CameraAtRest(); }, [] { path_run::Shot(); }},
        {"O down", [] { return InFreeView() && CameraAtRest(); }, [] { EditorPathKey(PlatformEventKeyDown, 'O'); }},
        {"O up", [] { return true; }, [] { EditorPathKey(PlatformEventKeyUp, 'O'); }},
        {"cone placed", [] { return InFreeView() && LayoutObjects() == 1; },
         [] {
             Seen.placedOnScreen[0] = LayoutObjectOnScreen(0, &Seen.marker[0][0], &Seen.marker[0][1]);
             path_run::Shot();
             EditorPathPointer(-0.3f, 0.55f);
         }},
        {"S down", [&waited] { return InFreeView() && CameraAtRest() && ++waited > 3; },
         [] { EditorPathKey(PlatformEventKeyDown, 'S'); }},
        {"S up", [] { return true; }, [] { EditorPathKey(PlatformEventKeyUp, 'S'); }},
        {"start placed", [] { return InFreeView() && LayoutObjects() == 2 && LayoutHasStartPoint(); },
         [] {
             Seen.placedOnScreen[1] = LayoutObjectOnScreen(1, &Seen.marker[1][0], &Seen.marker[1][1]);
             path_run::Shot();
         }},
        {"save layout", [] { return InFreeView() && item_text::Find("Save layout") != nullptr; },
         [] { path_run::Click(item_text::Find("Save layout"), "Save layout"); }},
        {"name", [] { return InDialog(); }, [] { EditorPathType("kerbs"); }},
        {"name enter", [] { return InDialog(); }, [] { EditorPathType("\r"); }},
        {"saved", [] { return InFreeView() && LayoutLoaded == 1 && LayoutName[0] != 0; },
         [] {
             char path[256];
             MakeLayoutPath(path, sizeof path, LayoutName);
             for (char *c = path; *c != 0; ++c) {
                 *c = *c == '\\' ? '/' : *c;
             }
             Seen.file = path;
             std::ifstream in(path, std::ios::binary);
             Seen.saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
         }},
        {"clear all", [] { return InFreeView() && item_text::Find("Clear all") != nullptr; },
         [] { path_run::Click(item_text::Find("Clear all"), "Clear all"); }},
        {"yes", [] { return item_text::Find("yes") != nullptr && !path_run::Current.clickPending; },
         [] { path_run::Click(item_text::Find("yes"), "yes"); }},
        {"cleared", [] { return InFreeView() && LayoutObjects() == 0; }, [] { path_run::Shot(); }},
        {"load layout", [] { return InFreeView() && item_text::Find("Load layout") != nullptr; },
         [] { path_run::Click(item_text::Find("Load layout"), "Load layout"); }},
        {"load name", [] { return InDialog(); }, [] { EditorPathType("kerbs"); }},
        {"load name enter", [] { return InDialog(); }, [] { EditorPathType("\r"); }},
        {"loaded", [] { return InFreeView() && LayoutObjects() == 2 && LayoutRecordsToSend == 0; },
         [] { path_run::Shot(); }},
        {"measure", [] { return InFreeView(); }, [] { EditorPathPress('D'); }},
        {"measure end", [] { return InFreeView() && LayoutEditorPtr->measureState != 0; },
         [] { EditorPathPointer(0.3f, 0.45f); }},
        {"distance",
         [] {
             return InFreeView() && LayoutEditorPtr->measureState == 2 && DistanceText() != nullptr &&
                    std::strcmp(static_cast<const char *>(DistanceText()->Text.p), "dist : 0.00 m") != 0;
         },
         [] {
             const LayoutEditorScreen &page = *LayoutEditorPtr;
             const double dx = (page.measure[1].x - page.measure[0].x) / 65536.0;
             const double dy = (page.measure[1].y - page.measure[0].y) / 65536.0;
             const double dz = (page.measure[1].z - page.measure[0].z) / 65536.0;
             Seen.measured = std::sqrt(dx * dx + dy * dy + dz * dz);
             Seen.distanceText = static_cast<const char *>(DistanceText()->Text.p);
             EditorPathPress('D');
         }},
        {"7 down", [] { return InFreeView() && LayoutEditorPtr->measureState == 0; },
         [] {
             Seen.fovBefore = EditorFov;
             EditorPathKey(PlatformEventKeyDown, '7');
         }},
        {"wider", [] { return EditorFov > Seen.fovBefore + 5.0f; },
         [] {
             EditorPathKey(PlatformEventKeyUp, '7');
             Seen.fovAfter = EditorFov;
         }},
        {"esc", [] { return InFreeView(); }, [] { EditorPathPress(VkEscape); }},
        {"closed", [] { return LayoutEditorPtr == nullptr; },
         [] {
             Seen.editorClosed = FreeViewMode == 2 && FreeViewVisibilityPlane == nullptr;
             path_run::CloseWindow();
         }},
    });

    // The free view had a visibility plane from its path follower.
    EXPECT_NE(Seen.plane, nullptr);
    EXPECT_EQ(Seen.editorClosed, 1);

    // The saved file: the cone (flags 0, its type) and the start position
    // (flags 128, type 0) as the last two records.
    ASSERT_GE(Seen.saved.size(), 16u) << Seen.file;
    const uint8_t *records = Seen.saved.data() + Seen.saved.size() - 16;
    EXPECT_EQ(records[5], 0);
    EXPECT_EQ(records[6], Seen.coneType);
    EXPECT_EQ(records[8 + 5], 128);
    EXPECT_EQ(records[8 + 6], 0);

    // At exit the settings keep the wider field of view and "Place objects".
    std::ifstream cfg("cfg.txt");
    const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
    EXPECT_GT(Seen.fovAfter, 65.0f);
    EXPECT_NE(text.find("Editor FOV "), std::string::npos);
    const size_t flags = text.find("Screen Flags ");
    ASSERT_NE(flags, std::string::npos);
    EXPECT_NE(std::stoul(text.substr(flags + 13)) & 0x20u, 0u) << text.substr(flags, 24);
    const size_t fovAt = text.find("Editor FOV ");
    EXPECT_GT(std::stof(text.substr(fovAt + 11)), 65.0f);

    // The measure between two ground points, shown in centimetres.
    char distance[48];
    std::snprintf(distance, sizeof distance, "dist : %.2f m", Seen.measured);
    EXPECT_GT(Seen.measured, 1.0);
    EXPECT_EQ(Seen.distanceText, distance);

    // Pictures: 1 the free view, 2 the cone type at the pointer, 3 the cone,
    // 4 the start arrow, 5 cleared, 6 loaded.
    const Picture view = Shot(1);
    const Picture preview = Shot(2);
    const Picture cone = Shot(3);
    const Picture start = Shot(4);
    const Picture cleared = Shot(5);
    const Picture loaded = Shot(6);
    // The previewed cone stands above the pointer where the cleared layout
    // shows the bare road (the camera has not moved in between).
    int changed = 0;
    for (int y = preview.ToY(0.15f); y < preview.ToY(0.45f); ++y) {
        for (int x = preview.ToX(-0.04f); x < preview.ToX(0.04f); ++x) {
            const uint8_t *a = preview.At(x, y);
            const uint8_t *b = cleared.At(x, y);
            changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 40 ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 100);
    // Both the previewed cone and the placed one are orange.
    EXPECT_GT(preview.Count(-0.04f, 0.15f, 0.04f, 0.45f, picture_test::IsConeOrange), 100);
    EXPECT_GT(cone.Count(-0.04f, 0.15f, 0.04f, 0.45f, picture_test::IsConeOrange), 100);
    // The option rows' text at the bottom right; the road's grey where the
    // start position went later (its square stands where the record's
    // ground point projects; the camera has not moved since).
    EXPECT_GT(view.Count(0.2f, 0.5f, 1.0f, 1.0f, IsRowText), 200);
    EXPECT_GT(view.Count(Seen.marker[1][0] - 0.01f, Seen.marker[1][1] - 0.01f, Seen.marker[1][0] + 0.01f,
                         Seen.marker[1][1] + 0.01f, IsRoadGrey),
              20);
    // A marker square over each placed object; none after "Clear all".
    ASSERT_TRUE(Seen.placedOnScreen[0]);
    ASSERT_TRUE(Seen.placedOnScreen[1]);
    auto squareAt = [](const Picture &shot, const float at[2]) {
        return shot.Count(at[0] - 0.03f, at[1] - 0.04f, at[0] + 0.03f, at[1] + 0.04f, IsMarkerSquare);
    };
    EXPECT_GT(squareAt(cone, Seen.marker[0]), 10);
    EXPECT_GT(squareAt(start, Seen.marker[1]), 10);
    EXPECT_EQ(squareAt(cleared, Seen.marker[0]) + squareAt(cleared, Seen.marker[1]), 0);
    EXPECT_GT(squareAt(loaded, Seen.marker[0]), 10);
    EXPECT_GT(squareAt(loaded, Seen.marker[1]), 10);
    // The start arrow's green, gone with the layout and back with it.
    EXPECT_GT(start.Count(-1.0f, -1.0f, 1.0f, 1.0f, IsStartArrow), cone.Count(-1.0f, -1.0f, 1.0f, 1.0f, IsStartArrow) + 20);
    EXPECT_GT(loaded.Count(-1.0f, -1.0f, 1.0f, 1.0f, IsStartArrow), cleared.Count(-1.0f, -1.0f, 1.0f, 1.0f, IsStartArrow) + 20);
}

}  // namespace
