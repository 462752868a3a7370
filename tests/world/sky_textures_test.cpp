/*
 * Drives the loading of sky pictures, the environment texture and the sky depth option against a
 * recording device, so no real graphics are needed. Each test writes raw pictures under data/pic,
 * calls a loader on the fixture's world and then reads the world's four sky handles, its ambient
 * colour, the collected messages or EnvironmentTexture. Pictures must be written before the load
 * that should find them, and a second load on the same world shows what a new picture changes.
 * Tests that set CurrentWorld put it back to null before they end, because TearDown destroys that
 * world.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/recording_device.h"
#include "render/light_maps.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "world/environment_texture.h"
#include "world/light_scheme.h"
#include "world/path.h"
#include "world/sky_textures.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_messages.h"

namespace {

// The shell link is given the addresses of these two sizes, not their values, so they live at
// namespace scope and outlast each fixture.
int SkyTexturesScreenWidth = 800;
int SkyTexturesScreenHeight = 600;
// Filled by the printer lambda in SetUp. That lambda captures nothing, so the list can't be a
// member of the fixture.
std::vector<std::string> Messages;

// A sky picture of one colour in data/pic of the test's folder.
void WriteSkyPicture(const std::string &name, uint8_t r, uint8_t g, uint8_t b)
{
    std::filesystem::create_directories("data/pic");
    // Three bytes a pixel and no header: 64 x 64 x 3 = 12288 bytes in the file.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    FILE *file = std::fopen(("data/pic/" + name + ".raw").c_str(), "wb");
    // A fatal assertion leaves only the function it stands in, so the calling test would go on
    // after a failure here.
    ASSERT_NE(file, nullptr);
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
}

// Starts the renderer for each test and undoes it in TearDown. The world has one light scheme that
// names the picture TSKY, but no picture exists until a test writes one.
class SkyTexturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderShellLink link{};
        link.screenWidth = &SkyTexturesScreenWidth;
        link.screenHeight = &SkyTexturesScreenHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        ASSERT_TRUE(UseGraphicsDevice(&Device));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_EQ(StartGraphics(), 1);
        // Saved after StartGraphics, and put back in TearDown before StopGraphics, so the stop
        // sees the value the start left.
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 1;
        Messages.clear();
        SetWorldMessagePrinter([](const char *text, int) { Messages.emplace_back(text); });
        world = WorldCreate();
        world->lightSchemeCount = 1;
        world->lightSchemes = new LightScheme[1]();
        // These values differ from the pictures' colours, so an ambient colour of 40, 90, 200
        // after a load can only have come from the picture.
        world->lightSchemes[0].ambientColour = {1, 2, 3, 0};
        // The bound of 16 leaves room for 15 characters and the closing zero; "TSKY" takes five
        // bytes.
        std::snprintf(world->lightSchemes[0].skyName, 16, "%s", "TSKY");
        CurrentView = &MainView;
        // Kept because the environment test changes MainView.skyColour, which would otherwise
        // carry over into later tests.
        savedView = MainView;
    }
    void TearDown() override
    {
        // Goes first, while the world and the graphics still exist.
        ReleaseEnvironmentTexture();
        WorldDestroy(world);
        MainView = savedView;
        SetWorldMessagePrinter(nullptr);
        GraphicsEnabled = savedGraphics;
        StopGraphics();
        // Device is a member of the fixture, so its address is withdrawn before the fixture is
        // destroyed.
        UseGraphicsDevice(nullptr);
        SetRenderShellLink(RenderShellLink{});
        std::filesystem::remove_all("data");
    }

    RecordingDevice Device;
    World *world = nullptr;
    int savedGraphics = 0;
    ViewRecord savedView{};
};

}  // namespace

// Loads twice: first with TSKY alone, which fills handles 0 and 1, then with TSKY_E as well, which
// fills 2 and 3.
TEST_F(SkyTexturesTest, SkyPictureFillsHandlesAndGivesTheAmbientColour)
{
    WriteSkyPicture("TSKY", 40, 90, 200);
    LoadSkyTextures(*world);
    ASSERT_NE(world->skyTextures[0], nullptr);
    ASSERT_NE(world->skyTextures[1], nullptr);
    EXPECT_TRUE(HasOwnSkyTexture(*world));
    // Each pixel has the same colour, so the result is exact whether the loader averages the
    // picture or samples it.
    const Colour &ambient = world->lightSchemes[0].ambientColour;
    EXPECT_EQ(ambient.red, 40);
    EXPECT_EQ(ambient.green, 90);
    EXPECT_EQ(ambient.blue, 200);
    // No "_E" picture: its handles stay empty, with the line naming it.
    EXPECT_EQ(world->skyTextures[2], nullptr);
    EXPECT_EQ(world->skyTextures[3], nullptr);
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.back(), "Can't open : TSKY_E");

    WriteSkyPicture("TSKY_E", 10, 10, 10);
    // The earlier "Can't open" line has to go, or the check that the second load reports nothing
    // would fail.
    Messages.clear();
    LoadSkyTextures(*world);
    EXPECT_NE(world->skyTextures[2], nullptr);
    EXPECT_NE(world->skyTextures[3], nullptr);
    EXPECT_TRUE(Messages.empty());
    CurrentWorld = world;
    EXPECT_NE(CurrentWorldSkyMaterial(), nullptr);
    EXPECT_NE(CurrentWorldEnvironmentMaterial(), nullptr);
    CurrentWorld = nullptr;
    EXPECT_EQ(CurrentWorldSkyMaterial(), nullptr);
}

TEST_F(SkyTexturesTest, NothingWithoutSchemesOrSkyName)
{
    WriteSkyPicture("TSKY", 40, 90, 200);
    // An empty name stops the load before a file is tried: no handle is filled and no message is
    // printed, although TSKY.raw exists.
    world->lightSchemes[0].skyName[0] = 0;
    LoadSkyTextures(*world);
    for (Material *handle : world->skyTextures) {
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_TRUE(Messages.empty());
    // Only the first byte was cleared, so putting the 'T' back restores "TSKY". The count of zero
    // is then the one reason left for loading nothing.
    world->lightSchemes[0].skyName[0] = 'T';
    world->lightSchemeCount = 0;
    LoadSkyTextures(*world);
    for (Material *handle : world->skyTextures) {
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(SkyTexturesTest, EnvironmentTextureFlatOrFromTheLightMap)
{
    MainView.skyColour = {100, 240, 255, 0};
    // No path: flat, 8 x 8 of half the ambient light.
    CreateEnvironmentTexture(world);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripWidth, 8);
    EXPECT_EQ(EnvironmentTexture->stripLength, 8);

    // A path whose light map is empty: flat as well.
    Path path;
    path.nodeCount = 2;
    path.nodes = new PathNode[2];
    path.lightMapCount = 1;
    path.lightMaps = new PathLightMap[1]();
    world->pathWithNodes = &path;
    CreateEnvironmentTexture(world);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripWidth, 8);

    // A light map of its own: 16 x 40 words, page 512, block 32.
    path.lightMaps[0].width = 16;
    path.lightMaps[0].height = 40;
    path.lightMaps[0].words = new uint32_t[16 * 40]();
    path.lightMaps[0].items = new PathLightMapItem[16 * 40]();
    // Called while a texture already exists: the new one takes its place without a release in
    // between. The strip follows the map's size, 16 x 40.
    CreateEnvironmentTexture(world);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripWidth, 16);
    EXPECT_EQ(EnvironmentTexture->stripLength, 40);
    EXPECT_EQ(EnvironmentTexture->pageSide, 512);
    EXPECT_EQ(EnvironmentTexture->overlap, 32);
    // `path` is a local of this test, and the world must not point to it when TearDown destroys
    // the world.
    world->pathWithNodes = nullptr;

    ReleaseEnvironmentTexture();
    EXPECT_EQ(EnvironmentTexture, nullptr);
    // A second release, with the pointer already null, must do no harm.
    ReleaseEnvironmentTexture();
}

// Cars are lit from the pages of the path with nodes: a change of
// configuration or direction with the graphics loaded builds them again from
// the new path's map; without pages loaded none are made.
TEST_F(SkyTexturesTest, ConfigurationChangeRebuildsTheLightMapPages)
{
    world->configCount = 2;
    world->configs = new WorldConfig[2];
    for (int c = 0; c < 2; ++c) {
        Path &path = world->configs[c].path;
        path.flags = PathReversible;
        path.nodeCount = 2;
        path.nodes = new PathNode[2];
        path.nodes[1].position[1] = 5 * 65536;
        path.lightMapCount = 1;
        path.lightMaps = new PathLightMap[1]();
        PathLightMap &map = path.lightMaps[0];
        map.width = 24;
        // Heights 6 and 12 for configurations 1 and 2, so stripLength tells which path's map the
        // pages were built from.
        map.height = 6 * (c + 1);
        map.words = new uint32_t[24 * map.height]();
        map.items = new PathLightMapItem[24 * map.height]();
    }
    // No pages loaded: none are made.
    SelectConfig(world, 2, 0);
    EXPECT_EQ(EnvironmentTexture, nullptr);
    CreateEnvironmentTexture(world);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripLength, 12);
    SelectConfig(world, 1, 0);
    EXPECT_EQ(world->pathWithNodes, &world->configs[0].path);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripLength, 6);
    // The direction changes along with the configuration; the length goes from 6 back to 12.
    SelectConfig(world, 2, 1);
    EXPECT_EQ(world->reversed, 1);
    ASSERT_NE(EnvironmentTexture, nullptr);
    EXPECT_EQ(EnvironmentTexture->stripLength, 12);
    ReleaseEnvironmentTexture();
    EXPECT_EQ(EnvironmentTexture, nullptr);
}

TEST_F(SkyTexturesTest, SkyPicturesLoadUncompressedInTheDepthTheSkyOptionAsks)
{
    const int savedSkyRes = SkyRes;
    const int savedCompress = CompressTextures;
    const int savedFullColour = FullColourTextures;
    // Both options are set against what the sky load does: the picture still comes out
    // uncompressed, and later in 32 bits while FullColourTextures stays 0.
    CompressTextures = 1;
    FullColourTextures = 0;
    SkyRes = 1;
    WriteSkyPicture("TSKY", 40, 90, 200);
    LoadSkyTextures(*world);
    ASSERT_NE(world->skyTextures[0], nullptr);
    // Kept to compare after the option changes: handles 0 and 1 share this record, and a reload
    // must fill it again instead of making a new one.
    TextureRecord *record = world->skyTextures[0]->texture;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    // No compressed copy is kept, and the options are back afterwards.
    EXPECT_FALSE(std::filesystem::exists("data/dds/TSKY.dds"));
    EXPECT_EQ(CompressTextures, 1);
    EXPECT_EQ(FullColourTextures, 0);

    // The option changed to 32 bits: the same record, loaded again.
    CurrentWorld = world;
    ChangeSkyRes(2);
    EXPECT_EQ(SkyRes, 2);
    EXPECT_EQ(world->skyTextures[0]->texture, record);
    EXPECT_EQ(world->skyTextures[1]->texture, record);
    EXPECT_NE(record->texture, 0u);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatX8R8G8B8));
    EXPECT_EQ(FullColourTextures, 0);
    ChangeSkyRes(1);
    EXPECT_EQ(record->format, static_cast<uint32_t>(RenderFormatR5G6B5));
    // Values outside the option's range are held to it.
    ChangeSkyRes(7);
    EXPECT_EQ(SkyRes, 2);
    ChangeSkyRes(-3);
    EXPECT_EQ(SkyRes, 0);
    CurrentWorld = nullptr;
    // With no current world there is nothing to reload, but the option is still stored.
    ChangeSkyRes(1);
    EXPECT_EQ(SkyRes, 1);

    SkyRes = savedSkyRes;
    CompressTextures = savedCompress;
    FullColourTextures = savedFullColour;
}

TEST_F(SkyTexturesTest, TheEnvironmentPictureIsTheTracksDefaultTexture)
{
    WriteSkyPicture("TSKY", 40, 90, 200);
    LoadSkyTextures(*world);
    // TSKY alone gives no default texture; it comes from handle 3, which needs TSKY_E.
    EXPECT_EQ(world->defaultTexture, nullptr);
    CurrentWorld = world;
    EXPECT_EQ(CurrentWorldDefaultTexture(), nullptr);

    WriteSkyPicture("TSKY_E", 10, 10, 10);
    LoadSkyTextures(*world);
    ASSERT_NE(world->skyTextures[3], nullptr);
    EXPECT_EQ(world->defaultTexture, world->skyTextures[3]->texture);
    EXPECT_EQ(CurrentWorldDefaultTexture(), world->defaultTexture);

    // Without light schemes there is no picture, and no default texture.
    world->lightSchemeCount = 0;
    LoadSkyTextures(*world);
    EXPECT_EQ(world->defaultTexture, nullptr);
    CurrentWorld = nullptr;
    EXPECT_EQ(CurrentWorldDefaultTexture(), nullptr);
}
