// The world's draw on the OpenGL device (a real window; Xvfb and Mesa's
// software driver under tools/with_display.sh), the pictures taken the way a
// user's screenshot is (SaveBackBuffer into a BMP file): the default site
// seen from above its start straight, and a panel seen from its back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/card_config.h"
#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "platform/file_system.h"
#include "platform/graphics_device.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/screenshot.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "tests/model_pictures/picture_shell.h"
#include "tools/default_textures.h"
#include "tools/default_track.h"
#include "tools/standard_pictures.h"
#include "vehicle/contact_probe.h"
#include "world/map_squares.h"
#include "world/panel_object.h"
#include "world/track_colours.h"
#include "world/sphere_grid.h"
#include "world/track_sites.h"
#include "world/tree_object.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_draw.h"
#include "world/world_loader.h"

namespace world_picture {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr uint32_t ClearColour = 0x4060A0;



struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows from the top
    const uint8_t *At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Shot ReadBmp(const char *path)
{
    Shot shot;
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return shot;
    }
    uint8_t header[54] = {};
    if (std::fread(header, 1, sizeof header, file) == sizeof header && header[0] == 'B' && header[28] == 24) {
        shot.width = header[18] | header[19] << 8;
        shot.height = header[22] | header[23] << 8;
        const size_t row = (static_cast<size_t>(shot.width) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> bytes(row * static_cast<size_t>(shot.height));
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
            for (int y = 0; y < shot.height; ++y) {
                const uint8_t *from = &bytes[row * static_cast<size_t>(shot.height - 1 - y)];
                for (int x = 0; x < shot.width; ++x) {
                    uint8_t *to = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
                    to[0] = from[x * 3 + 2];
                    to[1] = from[x * 3 + 1];
                    to[2] = from[x * 3];
                }
            }
        }
    }
    std::fclose(file);
    return shot;
}

Shot TakeShot(const char *name)
{
    PlatformMakeDirectory("data");
    PlatformMakeDirectory("data\\shots");
    const std::string path = std::string("data\\shots\\") + name + ".bmp";
    if (SaveBackBuffer(path.c_str()) != 0) {
        return Shot{};
    }
    return ReadBmp((std::string("data/shots/") + name + ".bmp").c_str());
}

// The average colour of a generated picture (data/pic/<name>.raw).
bool PictureAverage(const char *name, float out[3])
{
    const std::string path = std::string("data/pic/") + name + ".raw";
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(DefaultTextureSide) * DefaultTextureSide * 3);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    double sums[3] = {};
    for (size_t i = 0; i < bytes.size(); ++i) {
        sums[i % 3] += bytes[i];
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<float>(sums[c] / (bytes.size() / 3));
    }
    return read;
}

// The mean of the 5 x 5 pixels round (x, y).
void AreaMean(const Shot &shot, int x, int y, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                out[c] += shot.At(px, py)[c];
            }
            ++n;
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] /= static_cast<float>(n > 0 ? n : 1);
    }
}

// The largest difference between the two colours' shares of their sums:
// how far apart their hues are whatever the light's strength.
float HueDistance(const float a[3], const float b[3])
{
    const float sa = a[0] + a[1] + a[2] + 1e-3f;
    const float sb = b[0] + b[1] + b[2] + 1e-3f;
    float most = 0.0f;
    for (int c = 0; c < 3; ++c) {
        most = std::fmax(most, std::fabs(a[c] / sa - b[c] / sb));
    }
    return most;
}

class WorldPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == 0) {
            GTEST_SKIP() << "no display";
        }
        BuildTrigTables();
        InitIdentityTransform();
        picture_shell::Connect(true);
        ASSERT_TRUE(UseGraphicsDevice(nullptr));
        ASSERT_EQ(StartRenderer(1, -1, 0), 0);
        ASSERT_TRUE(PlatformCreateWindow(false, PlatformRect{100, 80, 100 + Width, 80 + Height}));
        const uint32_t start = PlatformTimeMs();
        for (PlatformEvent event; PlatformTimeMs() - start < 300;) {
            while (PlatformPollEvent(&event)) {
            }
            PlatformSleepMs(10);
        }
        picture_shell::Shell.screenWidth = Width;
        picture_shell::Shell.screenHeight = Height;
        // The shell's screen, as the program's view geometry leaves it.
        ::ScreenWidth = Width;
        ::ScreenHeight = Height;
        ViewCentreLeft = 0;
        ViewCentreRight = Width;
        // The track and the pictures its surfaces name.
        ASSERT_EQ(WriteDefaultTrack("."), nullptr);
        ASSERT_EQ(WriteDefaultTextures("."), nullptr);
        ASSERT_EQ(StartGraphics(), 1);
        started = true;
        ASSERT_EQ(RenderDevice.BackBufferWidth, Width);
    }

    void TearDown() override
    {
        WorldDrawLinks = {};
        if (world != nullptr) {
            WorldDestroy(world);
            world = nullptr;
            CurrentWorld = nullptr;
        }
        if (started) {
            StopGraphics();
        }
        PlatformStopVideo();
        SetRenderShellLink(RenderShellLink{});
        ClearDisplayModeStack();
    }

    // The default site, loaded with its graphics built.
    void LoadDefaultSite()
    {
        const TrackSite &row = SiteTable[DefaultTrackSite];
        world = WorldCreate();
        ASSERT_TRUE(WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0));
        for (int step = 0; !WorldLoadStep(world); ++step) {
            ASSERT_LT(step, 1000000);
        }
        ASSERT_GT(world->objectCount, 0);
        ASSERT_EQ(world->graphicsState, 0);
        CurrentWorld = world;
    }

    // The eye and the direction it looks in (world, 16.16 and a unit vector).
    static void Look(const FixVector &eye, float dx, float dy, float dz)
    {
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        MainView.eye = eye;
        MainView.back = {static_cast<int32_t>(std::lround(-dx / length * 65536.0f)),
                         static_cast<int32_t>(std::lround(-dy / length * 65536.0f)),
                         static_cast<int32_t>(std::lround(-dz / length * 65536.0f))};
        CurrentView = &MainView;
        BuildViewMatrix();
        SetViewWindow(0, 0, Width, Height, 0.0f, 0.0f, 2.0f, 1.0f);
    }

    void DrawWorldFrame()
    {
        BeginRenderScene();
        ClearFrame(0xFF000000u | ClearColour, ClearTarget | ClearZBuffer);
        ClearAlphaList();
        world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
        EndRenderScene();
    }

    World *world = nullptr;
    bool started = false;
};

// The surface under the world point (x, y), or null; its height in *z.
const TrackColour *SurfaceAt(int32_t x, int32_t y, int32_t *z)
{
    ContactProbe probe;
    probe.Clear();
    const FixVector point = {x, y, -50 * 65536};
    if (!SolidContactQuery(point, {0, 0, -100 * 65536}, probe)) {
        return nullptr;
    }
    *z = probe.hitPoint.z;
    return probe.surface;
}

TEST_F(WorldPictureTest, FromAboveTheStartStraightRoadGrassAndKerbShowTheirTextures)
{
    LoadDefaultSite();
    int32_t slot[3] = {};
    float heading = 0.0f;
    GetStartPosition(world, slot, heading, 0, 0, 0, nullptr);
    const float fx = -std::sin(heading), fy = std::cos(heading);   // along the track
    const float sx = fy, sy = -fx;                                  // across it, to the right

    // Across the track through the slot: the middle of the widest run of
    // each surface.
    struct Run {
        const char *name;
        int best = 0, current = 0, bestEnd = 0;
        int32_t z = 0;
    };
    Run runs[] = {{"road"}, {"kerb"}, {"grass"}};
    int32_t heights[241] = {};
    const TrackColour *previous = nullptr;
    for (int i = 0; i <= 240; ++i) {
        const float across = -30.0f + 0.25f * static_cast<float>(i);
        const int32_t x = slot[0] + static_cast<int32_t>(std::lround((sx * across + fx * 15.0f) * 65536.0f));
        const int32_t y = slot[1] + static_cast<int32_t>(std::lround((sy * across + fy * 15.0f) * 65536.0f));
        int32_t z = 0;
        const TrackColour *surface = SurfaceAt(x, y, &z);
        heights[i] = z;
        for (Run &run : runs) {
            const bool here = surface != nullptr && std::strncmp(surface->name, run.name, 16) == 0;
            run.current = here ? (surface == previous || run.current == 0 ? run.current + 1 : 1) : 0;
            if (run.current > run.best) {
                run.best = run.current;
                run.bestEnd = i;
            }
        }
        previous = surface;
    }

    // The eye 25 m above the slot, 10 m back, looking 15 m ahead and down.
    const FixVector eye = {slot[0] - static_cast<int32_t>(std::lround(fx * 10.0f * 65536.0f)),
                           slot[1] - static_cast<int32_t>(std::lround(fy * 10.0f * 65536.0f)), slot[2] + 25 * 65536};
    Look(eye, fx * 25.0f, fy * 25.0f, -25.0f);
    DrawWorldFrame();
    const Shot shot = TakeShot("straight");
    ASSERT_EQ(shot.width, Width);

    for (Run &run : runs) {
        SCOPED_TRACE(run.name);
        ASSERT_GE(run.best, 3) << "no " << run.name << " across the straight";
        const int middle = run.bestEnd - run.best / 2;
        const float across = -30.0f + 0.25f * static_cast<float>(middle);
        const FixVector point = {slot[0] + static_cast<int32_t>(std::lround((sx * across + fx * 15.0f) * 65536.0f)),
                                 slot[1] + static_cast<int32_t>(std::lround((sy * across + fy * 15.0f) * 65536.0f)),
                                 heights[middle]};
        float px = 0.0f, py = 0.0f;
        ASSERT_TRUE(ProjectToScreen(point, &px, &py));
        const int x = static_cast<int>((px + 1.0f) * 0.5f * Width);
        const int y = static_cast<int>((py + 1.0f) * 0.5f * Height);
        ASSERT_TRUE(x >= 2 && y >= 2 && x < Width - 2 && y < Height - 2) << x << ", " << y;
        float seen[3];
        AreaMean(shot, x, y, seen);
        const TrackColour *record = nullptr;
        for (int i = 0; i < world->colours.count; ++i) {
            if (std::strncmp(world->colours.records[i].name, run.name, 16) == 0) {
                record = &world->colours.records[i];
            }
        }
        ASSERT_NE(record, nullptr);
        float texture[3];
        ASSERT_TRUE(PictureAverage(run.name, texture));
        // The texture's average under the surface's lit colour.
        const float expected[3] = {texture[0] * record->lit.red / 255.0f, texture[1] * record->lit.green / 255.0f,
                                   texture[2] * record->lit.blue / 255.0f};
        const std::string text = std::to_string(seen[0]) + " " + std::to_string(seen[1]) + " " +
                                 std::to_string(seen[2]) + " expected " + std::to_string(expected[0]) + " " +
                                 std::to_string(expected[1]) + " " + std::to_string(expected[2]);
        if (std::string(run.name) == "kerb") {
            // Red and white blocks along the kerb: over 6 m of it (more
            // than one solid) both colours show, and nothing else.
            int reds = 0, whites = 0;
            for (int k = 0; k <= 12; ++k) {
                const float along = 12.0f + 0.5f * static_cast<float>(k);
                const FixVector at = {
                    slot[0] + static_cast<int32_t>(std::lround((sx * across + fx * along) * 65536.0f)),
                    slot[1] + static_cast<int32_t>(std::lround((sy * across + fy * along) * 65536.0f)),
                    heights[middle]};
                float kx = 0.0f, ky = 0.0f;
                ASSERT_TRUE(ProjectToScreen(at, &kx, &ky));
                // The kerb is a few pixels wide here: the pixel itself.
                const uint8_t *block = shot.At(static_cast<int>((kx + 1.0f) * 0.5f * Width),
                                               static_cast<int>((ky + 1.0f) * 0.5f * Height));
                const bool red = block[0] > block[1] + 30 && block[0] > block[2] + 30;
                const bool white = block[0] > 150 && block[1] > 150 && block[2] > 150;
                reds += red ? 1 : 0;
                whites += white ? 1 : 0;
            }
            EXPECT_GE(reds, 2) << text;
            EXPECT_GE(whites, 2) << text;
            continue;
        }
        EXPECT_LT(HueDistance(seen, expected), 0.06f) << text;
        const float sum = seen[0] + seen[1] + seen[2];
        const float wanted = expected[0] + expected[1] + expected[2];
        EXPECT_GT(sum, wanted * 0.4f) << text;
        EXPECT_LT(sum, wanted * 2.0f) << text;
    }
}

// The default site's board beside the main straight, seen from the road and
// from behind: both sides show the yellow of its surface.
TEST_F(WorldPictureTest, TheDefaultSitesBoardShowsFromBothSides)
{
    LoadDefaultSite();
    const PanelObject *board = nullptr;
    for (int i = 0; i < world->objectCount; ++i) {
        if (world->objects[i]->GetType() == ObjectPanel && static_cast<PanelObject *>(world->objects[i])->faceCount) {
            board = static_cast<PanelObject *>(world->objects[i]);
        }
    }
    ASSERT_NE(board, nullptr);
    for (int side : {1, -1}) {
        SCOPED_TRACE(side);
        Look({board->positionX + side * 12 * 65536, board->positionY, int32_t(2.5 * 65536)}, -float(side), 0.0f,
             0.0f);
        DrawWorldFrame();
        const Shot shot = TakeShot(side > 0 ? "board_front" : "board_back");
        ASSERT_EQ(shot.width, Width);
        float seen[3];
        AreaMean(shot, Width / 2, Height / 2, seen);
        EXPECT_GT(seen[0], seen[2] + 30.0f) << seen[0] << " " << seen[1] << " " << seen[2];
        EXPECT_GT(seen[1], seen[2] + 20.0f) << seen[0] << " " << seen[1] << " " << seen[2];
    }
}

TEST_F(WorldPictureTest, PanelSeenFromItsBackLeavesThePixelsBehindIt)
{
    LoadDefaultSite();
    int32_t slot[3] = {};
    float heading = 0.0f;
    GetStartPosition(world, slot, heading, 0, 0, 0, nullptr);
    const float fx = -std::sin(heading), fy = std::cos(heading);
    const FixVector eye = {slot[0], slot[1], slot[2] + 2 * 65536};
    Look(eye, fx, fy, -0.05f);

    // Without the panel.
    DrawWorldFrame();
    const Shot without = TakeShot("no_panel");
    ASSERT_EQ(without.width, Width);

    // A textured wall panel 8 m ahead, across the view, its faces all
    // turned away from the eye; then the same panel turned round.
    auto *panel = new PanelObject(slot[0] + static_cast<int32_t>(std::lround(fx * 8.0f * 65536.0f)),
                                  slot[1] + static_cast<int32_t>(std::lround(fy * 8.0f * 65536.0f)));
    panel->configMask = 0xFFFFFFFFu;
    panel->vertexCount = 4;
    panel->vertices = new PanelVertex[4]();
    const int32_t lateral[4] = {-3 * 65536, 3 * 65536, 3 * 65536, -3 * 65536};
    const int32_t height[4] = {slot[2] - 65536, slot[2] - 65536, slot[2] + 5 * 65536, slot[2] + 5 * 65536};
    for (int i = 0; i < 4; ++i) {
        panel->vertices[i].lateral = lateral[i];
        panel->vertices[i].height = height[i];
    }
    panel->faceCount = 2;
    panel->faces = new PanelFace[2]{{{2, 1, 0}, 0}, {{0, 3, 2}, 0}};
    for (int i = 0; i < world->colours.count; ++i) {
        if (std::strncmp(world->colours.records[i].name, "wall", 16) == 0) {
            panel->surface = static_cast<uint16_t>(i);
        }
    }
    panel->flags = PanelTextured;
    // The lateral axis across the view: the front faces the eye.
    panel->heading = heading;
    panel->Prepare();
    ASSERT_EQ(panel->flags & PanelFrontFaces, 0);
    ASSERT_NE(panel->flags & PanelBackFaces, 0);
    world->objects[world->objectCount++] = panel;

    DrawWorldFrame();
    const Shot back = TakeShot("panel_back");
    ASSERT_EQ(back.width, Width);
    int changed = 0;
    for (size_t i = 0; i < back.rgb.size(); ++i) {
        changed += back.rgb[i] != without.rgb[i] ? 1 : 0;
    }
    EXPECT_EQ(changed, 0);

    // Turned round, its faces look at the eye and cover the middle.
    panel->heading = heading + 3.14159265f;
    panel->Prepare();
    DrawWorldFrame();
    const Shot front = TakeShot("panel_front");
    ASSERT_EQ(front.width, Width);
    const uint8_t *middle = front.At(Width / 2, Height / 2);
    const uint8_t *before = without.At(Width / 2, Height / 2);
    EXPECT_NE(std::memcmp(middle, before, 3), 0);
}

// A tree's leaf cards are cut out by the alpha test in a shaded colour that
// the texture stage doubles: they must stand against the sky as green, with
// the colour halving of that stage on.
TEST_F(WorldPictureTest, TheDefaultSitesTreesShowTheirLeavesAgainstTheSky)
{
    const uint32_t savedModulate = Modulate2xOn;
    Modulate2xOn = 1;
    ASSERT_EQ(WriteStandardPictures("."), nullptr);
    ASSERT_EQ(LoadStandardTextures(), 1);
    BuildSphereGrid();
    LoadDefaultSite();
    int32_t slot[3] = {};
    float heading = 0.0f;
    GetStartPosition(world, slot, heading, 0, 0, 0, nullptr);
    const float fx = -std::sin(heading), fy = std::cos(heading);
    Look({slot[0], slot[1], slot[2] + 2 * 65536}, fx, fy, 0.0f);
    // A tree 15 m ahead standing at the eye's height: its crown is seen
    // against the clear colour above the horizon.
    auto *tree = new TreeObject(slot[0] + static_cast<int32_t>(std::lround(fx * 15.0f * 65536.0f)),
                                slot[1] + static_cast<int32_t>(std::lround(fy * 15.0f * 65536.0f)));
    tree->leafCount = 16;
    tree->seed = 5;
    tree->trunkLength = 2.5f;
    tree->leafSize = tree->leafHeight = 2.0f;
    tree->baseHeight = static_cast<float>(slot[2]) / 65536.0f + 2.0f;
    tree->Prepare();
    world->objects[world->objectCount++] = tree;
    DrawWorldFrame();
    const Shot shot = TakeShot("tree");
    Modulate2xOn = savedModulate;
    ASSERT_EQ(shot.width, Width);
    int green = 0;
    for (int y = 0; y < Height / 2 - 2; ++y) {
        for (int x = 0; x < Width; ++x) {
            const uint8_t *p = shot.At(x, y);
            green += p[1] > p[0] + 20 && p[1] > p[2] + 20 ? 1 : 0;
        }
    }
    EXPECT_GT(green, 400) << "green pixels above the horizon";
}

}  // namespace world_picture
