// The menus' background pictures while the program closes its pages: with
// the program's window services, the pages that become current on the way
// out load no picture of their own, the entry screen's still loads, and once
// the exit request is taken the pages load theirs again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/window_proc.h"
#include "core/main_window.h"
#include "platform/jpeg_file.h"
#include "render/material.h"
#include "render/standard_textures.h"
#include "render/texture_manager.h"
#include "tests/render/render_fixtures.h"
#include "ui/menu_page.h"

namespace {

MenuPage *KeepPage(MenuPage *page)
{
    return page;
}

class ExitBackgroundTest : public render_test::RecordingRenderTest {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        folder = home / "exit_background_run";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data/pic");
        std::filesystem::current_path(folder);
        std::vector<uint8_t> rgb(64 * 64 * 3, 90);
        for (const char *name : {"entry", "setup", "garage"}) {
            const std::string path = std::string("data/pic/bkg_") + name + ".jpg";
            ASSERT_TRUE(WriteJpegFile(path.c_str(), rgb.data(), 64, 64, 90));
        }
        ASSERT_NO_FATAL_FAILURE(StartRecordingRenderer(640, 480));
        SetTextureLink(TextureLink{});
        ASSERT_EQ(StartGraphics(), 1);
        RegisterWindowServices();
        ExitState = 0;
        ExitValue = 0;
        InitMenuPage(&entry, nullptr, KeepPage, nullptr, nullptr, "entry", 1);
        InitMenuPage(&setup, &entry, KeepPage, nullptr, nullptr, "setup", 1);
        InitMenuPage(&garage, &setup, KeepPage, nullptr, nullptr, "garage", 1);
    }
    void TearDown() override
    {
        ExitState = 0;
        ExitValue = 0;
        CurrentScreen = nullptr;
        SetEntryBackgroundOnly(0);
        SetBackgroundPicture(nullptr);
        render_test::RecordingRenderTest::TearDown();
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
    }
    // The loaded picture's file, or "" for none.
    static std::string Loaded()
    {
        const Material *background = StandardMaterials.background;
        return background != nullptr && background->texture != nullptr ? background->texture->name : "";
    }

    std::filesystem::path home;
    std::filesystem::path folder;
    MenuPage entry{};
    MenuPage setup{};
    MenuPage garage{};
};

TEST_F(ExitBackgroundTest, PagesClosedOnTheWayBackLoadOnlyTheEntryPicture)
{
    SetCurrentScreen(&entry);
    EXPECT_EQ(Loaded(), "bkg_entry.jpg");
    SetCurrentScreen(&setup);
    SetCurrentScreen(&garage);
    EXPECT_EQ(Loaded(), "bkg_garage.jpg");

    // Back to the entry screen: the garage's picture goes at once, and the
    // setup page that shows on the way loads none.
    StartProgramExit(1);
    EXPECT_EQ(Loaded(), "");
    ClosePage(&garage);
    EXPECT_EQ(Loaded(), "");
    EXPECT_EQ(FindTexture("bkg_setup.jpg"), nullptr);
    ClosePage(&setup);
    EXPECT_EQ(Loaded(), "bkg_entry.jpg");

    // The entry screen took the request: the next page shows its own again.
    ExitState = 0;
    ExitValue = 0;
    setup.Active = 1;
    SetCurrentScreen(&setup);
    EXPECT_EQ(Loaded(), "bkg_setup.jpg");
}

}  // namespace
