// The race driven end to end by a script, in process on the real window:
// the default data, a 640 x 480 window and a grid written by the test (two
// computer drivers ahead of the player, two behind), on a clock that moves
// 10 ms per pass of the main loop (200 ms while nothing is read: the start
// lights' wait, the car standing) and a fixed wall time. The controls are
// the default bindings pressed through the window's procedure (the left
// mouse button accelerates, the right one brakes, "S" takes first gear),
// the shots are taken with Ctrl+S. Shots:
// 1. the cockpit on the grid while the red lamps are lit;
// 2. the cockpit after full throttle from the green and a locked-wheel
//    stop, the game paused;
// 3. the follow view after "/view fol", still paused; then the same frame
//    with "Shadow Mode " 0 and with "No Rubber " 2 (the A/B pairs: both
//    settings only change what is drawn, so one paused frame serves both).
// A second run stops at shot 1: the cars stand bit for bit where they stood
// in the first, and the shot's signature matches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/car_table.h"
#include "core/command_interpreter.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/view.h"
#include "scene/car_labels.h"
#include "screens/main_menu.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tests/build_paths.h"
#include "tools/default_grid.h"
#include "vehicle/car_object.h"
#include "world/shared_random.h"
#include "world/start_lights.h"
#include "world/world.h"
#include "world/world_loader.h"

namespace {

const std::string DriveReferenceDir = build_paths::AppTestData();

constexpr int DriveWidth = 640;
constexpr int DriveHeight = 480;
constexpr int DriveSlots = 5;
constexpr int DrivePlayerSlot = 2;
// The grid's cars by slot: red and blue ahead, the player's white car,
// navy and yellow behind. The grid stands in two staggered columns: the car
// of slot 3 stands beside the player's column, outside the mirror's field;
// the car of slot 4 stands right behind, in it.
const char *const DriveCars[DriveSlots] = {"ZHR", "FAR", "ZHA", "VXT", "KST"};
constexpr int DriveBehindSlot = 4;
// Ticks (10 ms) of full throttle from the green, then the brake until the
// car stands.
constexpr uint32_t DriveThrottleTicks = 300;
constexpr uint32_t DriveBrakeTickLimit = 800;
constexpr uint32_t DriveStandTicks = 300;
constexpr int DrivePassLimit = 12000;
// Passes between a change and its shot, and after a shot.
constexpr int DriveSettlePasses = 4;
constexpr int DriveShots = 5;

// Signature: the mean colour of a 32 x 24 block grid.
constexpr int SignatureColumns = 32;
constexpr int SignatureRows = 24;

struct DriveCarState {
    FixVector position;
    float orientation[9];
    float speed;
};

struct DriveProjection {
    int on = 0;
    float x = 0.0f;
    float y = 0.0f;
};

struct DriveWatch {
    int stopAfterFirstShot = 0;
    int held = 0;   // the mouse buttons the script holds
    uint32_t nowMs = 0;
    int passes = 0;
    int phase = 0;
    int wait = 0;
    int shots = 0;
    int stopSent = 0;
    uint32_t greenTick = 0;
    uint32_t brakeTick = 0;
    uint32_t stopTick = 0;
    int savedShadowMode = 0;
    int savedNoRubber = 0;
    DriveCarState states[DriveSlots] = {};
    DriveProjection ahead[2];         // shot 1: the centres of slots 0 and 1
    // Shot 3: each car's screen box around the ground it and its shadow
    // cover (x0 > x1: not in the picture), and the road 2.5 m and 3.5 m
    // behind the player's car.
    float carBox[DriveSlots][4] = {};
    float stopBox[DriveSlots][4] = {};   // shot 2
    DriveProjection trail[2];
    DriveProjection horizon;          // shot 1
    MirrorPlace mirror{};
    Colour fog{};
    float stoppedSpeed = -1.0f;
};

DriveWatch Drive;

uint32_t DriveTime()
{
    return Drive.nowMs;
}

std::time_t DriveWallTime()
{
    return 1733684394;
}

void DriveStop()
{
    Drive.stopSent = 1;
    std::raise(SIGTERM);
}

void DriveEvent(PlatformEventKind kind, int key, int button = 0)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    event.button = button;
    event.x = DriveWidth / 2;
    event.y = DriveHeight / 2;
    event.buttons = kind == PlatformEventButtonDown ? button : (kind == PlatformEventMouseMove ? Drive.held : 0);
    MainWindowProc(event);
}

void DrivePress(int key)
{
    DriveEvent(PlatformEventKeyDown, key);
    DriveEvent(PlatformEventKeyUp, key);
}

// Ctrl+S, as a user takes a shot.
void DriveShot()
{
    DriveEvent(PlatformEventKeyDown, VkControl);
    DrivePress('S');
    DriveEvent(PlatformEventKeyUp, VkControl);
    ++Drive.shots;
}

FixVector DrivePoint(const CarObject &car, float right, float forward, float up)
{
    const float *o = car.orientation;
    auto fix = [](float metres) { return static_cast<int32_t>(std::lround(metres * 65536.0f)); };
    return {car.position.x + fix(o[0] * right + o[1] * forward + o[2] * up),
            car.position.y + fix(o[3] * right + o[4] * forward + o[5] * up),
            car.position.z + fix(o[6] * right + o[7] * forward + o[8] * up)};
}

DriveProjection DriveProject(const FixVector &point)
{
    DriveProjection p;
    p.on = ProjectToScreen(point, &p.x, &p.y) ? 1 : 0;
    return p;
}

CarObject *DriveCar(int slot)
{
    const RaceObject *race = RaceObjectPtr;
    return race != nullptr && slot < race->slotCount ? race->slots[slot].car : nullptr;
}

void DriveRecordGrid()
{
    for (int i = 0; i < DriveSlots; ++i) {
        const CarObject *car = DriveCar(i);
        if (car != nullptr) {
            Drive.states[i].position = car->position;
            std::memcpy(Drive.states[i].orientation, car->orientation, sizeof car->orientation);
            Drive.states[i].speed = car->speed;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (const CarObject *car = DriveCar(i)) {
            Drive.ahead[i] = DriveProject(DrivePoint(*car, 0.0f, 0.0f, 0.5f));
        }
    }
    const CarObject &own = *DriveCar(DrivePlayerSlot);
    Drive.horizon = DriveProject(DrivePoint(own, 0.0f, 2000.0f, 1.0f));
    Drive.mirror = GetMirrorPlace(GameSessionPtr->cockpitPitch);
    Drive.fog = CurrentView->fogColour;
}

// Each car's screen box in the view just drawn.
void DriveRecordCarBoxes(float boxes[DriveSlots][4])
{
    for (int i = 0; i < DriveSlots; ++i) {
        float *box = boxes[i];
        box[0] = box[1] = 1.0f;
        box[2] = box[3] = -1.0f;
        const CarObject *car = DriveCar(i);
        if (car == nullptr) {
            continue;
        }
        const float ground = car->wheelCount > 0 ? car->wheels[0].position[2] - car->wheels[0].radius : 0.0f;
        for (float right = -2.5f; right <= 2.51f; right += 1.25f) {
            for (float forward = -4.0f; forward <= 4.01f; forward += 2.0f) {
                for (float up : {ground, 1.5f}) {
                    const DriveProjection p = DriveProject(DrivePoint(*car, right, forward, up));
                    if (p.on) {
                        box[0] = std::fmin(box[0], p.x);
                        box[1] = std::fmin(box[1], p.y);
                        box[2] = std::fmax(box[2], p.x);
                        box[3] = std::fmax(box[3], p.y);
                    }
                }
            }
        }
    }
}

void DriveRecordFollow()
{
    DriveRecordCarBoxes(Drive.carBox);
    const CarObject &own = *DriveCar(DrivePlayerSlot);
    const float ground = own.wheelCount > 0 ? own.wheels[0].position[2] - own.wheels[0].radius : 0.0f;
    Drive.trail[0] = DriveProject(DrivePoint(own, 0.0f, -2.5f, ground));
    Drive.trail[1] = DriveProject(DrivePoint(own, 0.0f, -3.5f, ground));
}

// The clock's step for a pass: 10 ms; 200 ms while the start lights wait
// and while the car stands on the brake, up to a second before the next
// lamp or the pause. The script reads nothing then, and in that second the
// race catches up with the clock, so every step of the script comes on the
// same tick, with the cars where they stood, as at 10 ms a pass.
uint32_t DriveStepMs()
{
    const RaceObject *race = RaceObjectPtr;
    if (race != nullptr && Drive.phase == 5 && Drive.stopTick != 0 &&
        race->tick + 100 < Drive.stopTick + DriveStandTicks) {
        return 200;
    }
    return real_clock_run::LightsWaitStepMs(10);
}

// Once per pass of the main loop: the clock moves on and the script takes
// its next step.
void DriveSleep(int)
{
    Drive.nowMs += DriveStepMs();
    if (Drive.stopSent) {
        return;
    }
    if (++Drive.passes > DrivePassLimit) {
        DriveStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    GameSession *session = GameSessionPtr;
    const World *world = CurrentWorld;
    if (race == nullptr || session == nullptr || world == nullptr || race->slotCount < DriveSlots ||
        DriveCar(DrivePlayerSlot) == nullptr || session->viewedCar == nullptr) {
        return;
    }
    if (Drive.wait > 0) {
        --Drive.wait;
        return;
    }
    const CarObject &own = *DriveCar(DrivePlayerSlot);
    if (Drive.held != 0) {
        // The held buttons, reported again with the pointer where it is.
        DriveEvent(PlatformEventMouseMove, 0);
    }
    switch (Drive.phase) {
    case 0:
        // The pointer in the middle of the window: the mouse steers straight.
        DriveEvent(PlatformEventMouseMove, 0);
        ++Drive.phase;
        return;
    case 1:
        // Shot 1 once two red lamps are lit.
        if (world->startLightState < 2 || world->startLightState >= StartLightsGreen) {
            return;
        }
        DriveRecordGrid();
        DriveShot();
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 2:
        if (Drive.stopAfterFirstShot) {
            DriveStop();
            return;
        }
        if (world->startLightState != StartLightsGreen) {
            return;
        }
        // Into first gear (the automatic gears take over from there) and
        // full throttle.
        Drive.greenTick = race->tick;
        DriveEvent(PlatformEventKeyDown, 'S');
        DriveEvent(PlatformEventButtonDown, 0, PlatformMouseLeft);
        Drive.held = PlatformMouseLeft;
        ++Drive.phase;
        return;
    case 3:
        if (race->tick < Drive.greenTick + 5) {
            return;
        }
        DriveEvent(PlatformEventKeyUp, 'S');
        ++Drive.phase;
        return;
    case 4:
        if (race->tick < Drive.greenTick + DriveThrottleTicks) {
            return;
        }
        DriveEvent(PlatformEventButtonUp, 0, PlatformMouseLeft);
        DriveEvent(PlatformEventButtonDown, 0, PlatformMouseRight);
        Drive.held = PlatformMouseRight;
        Drive.brakeTick = race->tick;
        ++Drive.phase;
        return;
    case 5:
        if (Drive.stopTick == 0 &&
            (std::fabs(own.speed) > 0.05f && race->tick < Drive.brakeTick + DriveBrakeTickLimit)) {
            return;
        }
        if (Drive.stopTick == 0) {
            Drive.stopTick = race->tick;
            Drive.stoppedSpeed = own.speed;
        }
        // Standing on the brake while the field drives away.
        if (race->tick < Drive.stopTick + DriveStandTicks) {
            return;
        }
        DrivePress('P');
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 6:
        DriveRecordCarBoxes(Drive.stopBox);
        DriveShot();
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 7:
        ExecuteCommand(CommandSourceLocal, "/view fol", 0);
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 8:
        Drive.savedShadowMode = ShadowMode;
        Drive.savedNoRubber = NoRubber;
        ShadowMode = 2;
        NoRubber = 0;
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 9:
        DriveRecordFollow();
        DriveShot();
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 10:
        ShadowMode = 0;
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 11:
        DriveShot();
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 12:
        ShadowMode = 2;
        NoRubber = 2;
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    case 13:
        DriveShot();
        Drive.wait = DriveSettlePasses;
        ++Drive.phase;
        return;
    default:
        ShadowMode = Drive.savedShadowMode;
        NoRubber = Drive.savedNoRubber;
        DriveEvent(PlatformEventButtonUp, 0, PlatformMouseRight);
        Drive.held = 0;
        DriveStop();
        return;
    }
}

bool DriveWriteGrid()
{
    DefaultDriverNames();
    StartGridEntry entries[DriveSlots];
    for (int i = 0; i < DriveSlots; ++i) {
        const bool player = i == DrivePlayerSlot;
        entries[i] = {player ? "Driver" : AiDriverNames[i].name, player, ""};
        for (const CarModelInfo &model : CarTable) {
            if (std::strcmp(model.code, DriveCars[i]) == 0) {
                entries[i].car = model.name;
            }
        }
    }
    return WriteStartGrid(entries, DriveSlots, 3, 2);
}

// One run in the folder (the current one): 0 is a clean exit.
int DriveRun(int stopAfterFirstShot)
{
    program_test::ResetShellForRun();
    // The shared random numbers as a fresh process starts them.
    SharedRandom = 0;
    Drive = DriveWatch{};
    Drive.stopAfterFirstShot = stopAfterFirstShot;
    Drive.nowMs = 5000;
    std::filesystem::remove_all("data/shots");
    SetLoadClock(DriveTime);
    ProgramServices services{};
    services.timeMs = DriveTime;
    // Focus losses (other test programs' windows on the display) are
    // dropped, or the held buttons would be let go.
    real_clock_run::WatchSleep = DriveSleep;
    services.sleepMs = real_clock_run::SleepKeepingFocus;
    services.wallTime = DriveWallTime;
    SetProgramServices(services);
    StartRaceOnEntry = 1;
    char name[] = "kzv";
    char *argv[] = {name, nullptr};
    const int code = RunProgram(1, argv);
    StartRaceOnEntry = 0;
    SetProgramServices(ProgramServices{});
    SetLoadClock(nullptr);
    return code;
}

// ---- Pictures ----

struct DriveMean {
    double r = 0.0, g = 0.0, b = 0.0;
};

std::vector<uint8_t> DriveSignature(const picture_test::Picture &shot)
{
    std::vector<uint8_t> out(static_cast<size_t>(SignatureColumns) * SignatureRows * 3);
    for (int by = 0; by < SignatureRows; ++by) {
        for (int bx = 0; bx < SignatureColumns; ++bx) {
            const int x0 = bx * shot.width / SignatureColumns, x1 = (bx + 1) * shot.width / SignatureColumns;
            const int y0 = by * shot.height / SignatureRows, y1 = (by + 1) * shot.height / SignatureRows;
            long sum[3] = {};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += shot.At(x, y)[c];
                    }
                }
            }
            const long n = static_cast<long>(x1 - x0) * (y1 - y0);
            for (int c = 0; c < 3; ++c) {
                out[(static_cast<size_t>(by) * SignatureColumns + bx) * 3 + c] = static_cast<uint8_t>(sum[c] / n);
            }
        }
    }
    return out;
}

double DriveBlockDistance(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t block)
{
    double d = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double e = static_cast<double>(a[block * 3 + c]) - static_cast<double>(b[block * 3 + c]);
        d += e * e;
    }
    return std::sqrt(d);
}

// Nearly all blocks within a small colour distance, none far off.
void ExpectSignaturesMatch(const std::vector<uint8_t> &shot, const std::vector<uint8_t> &reference,
                           const std::string &what, const std::vector<bool> &skip = {})
{
    ASSERT_EQ(shot.size(), reference.size()) << what;
    size_t blocks = 0;
    size_t near = 0;
    double worst = 0.0;
    for (size_t i = 0; i < shot.size() / 3; ++i) {
        if (i < skip.size() && skip[i]) {
            continue;
        }
        ++blocks;
        const double d = DriveBlockDistance(shot, reference, i);
        near += d <= 16.0 ? 1 : 0;
        worst = std::max(worst, d);
    }
    EXPECT_GE(near * 100, blocks * 97) << what << ": " << blocks - near << " blocks off";
    // Where other cars may stand elsewhere, a block of the reference's car
    // may meet this shot's road: no bound on the worst block there.
    if (skip.empty()) {
        EXPECT_LT(worst, 120.0) << what;
    }
}

// The reference signature at tests/app/data/<name> (text: one block's
// "r g b" per line); KZV_RECORD_REFERENCE=1 writes it anew.
void ExpectMatchesSignatureFile(const picture_test::Picture &shot, const std::string &name,
                                const std::vector<bool> &skip = {})
{
    const std::string path = DriveReferenceDir + "/" + name;
    const std::vector<uint8_t> signature = DriveSignature(shot);
    if (std::getenv("KZV_RECORD_REFERENCE") != nullptr) {
        std::ofstream out(path);
        out << SignatureColumns << " " << SignatureRows << "\n";
        for (size_t i = 0; i < signature.size(); i += 3) {
            out << int{signature[i]} << " " << int{signature[i + 1]} << " " << int{signature[i + 2]} << "\n";
        }
    }
    std::ifstream in(path);
    int columns = 0, rows = 0;
    in >> columns >> rows;
    ASSERT_TRUE(in && columns == SignatureColumns && rows == SignatureRows) << "no reference " << path;
    std::vector<uint8_t> reference;
    for (int v = 0; in >> v;) {
        reference.push_back(static_cast<uint8_t>(v));
    }
    ExpectSignaturesMatch(signature, reference, name, skip);
}

DriveMean DriveMeanOf(const picture_test::Picture &shot, int x0, int y0, int x1, int y1)
{
    DriveMean m;
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
            const uint8_t *p = shot.At(x, y);
            m.r += p[0];
            m.g += p[1];
            m.b += p[2];
            ++n;
        }
    }
    if (n > 0) {
        m.r /= static_cast<double>(n);
        m.g /= static_cast<double>(n);
        m.b /= static_cast<double>(n);
    }
    return m;
}

// Hue in degrees, and whether the colour is saturated enough to have one.
double DriveHue(double r, double g, double b, bool *saturated)
{
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    *saturated = hi > 40.0 && hi - lo > 0.35 * hi;
    if (hi - lo < 1e-6) {
        return 0.0;
    }
    double h = 0.0;
    if (hi == r) {
        h = std::fmod((g - b) / (hi - lo), 6.0);
    } else if (hi == g) {
        h = (b - r) / (hi - lo) + 2.0;
    } else {
        h = (r - g) / (hi - lo) + 4.0;
    }
    h *= 60.0;
    return h < 0.0 ? h + 360.0 : h;
}

double DriveHueApart(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// The hue of a car's default skin (its base colour).
double DriveSkinHue(const char *car)
{
    struct SkinBase {
        const char *car;
        double r, g, b;
    };
    const SkinBase bases[] = {{"ZHR", 190, 20, 25}, {"FAR", 20, 60, 180}, {"VXT", 20, 35, 90}, {"KST", 245, 200, 20}};
    for (const SkinBase &s : bases) {
        if (std::strcmp(s.car, car) == 0) {
            bool saturated = false;
            return DriveHue(s.r, s.g, s.b, &saturated);
        }
    }
    return -1.0;
}

// Pixels in the box whose hue lies within 25 degrees of hue.
int DriveCountHue(const picture_test::Picture &shot, int x0, int y0, int x1, int y1, double hue)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
            const uint8_t *p = shot.At(x, y);
            bool saturated = false;
            const double h = DriveHue(p[0], p[1], p[2], &saturated);
            n += saturated && DriveHueApart(h, hue) < 25.0 ? 1 : 0;
        }
    }
    return n;
}

// The follow view's sky between the HUD's top-left line and its timing
// block: nothing there lies near a car or on the road.
bool DriveInSkyBand(int x, int y)
{
    return x >= DriveWidth * 3 / 10 && x < DriveWidth * 6 / 10 && y >= DriveHeight / 12 && y < DriveHeight / 4;
}

int DriveLuminance(const picture_test::Picture &shot, int x, int y)
{
    const uint8_t *p = shot.At(x, y);
    return p[0] + p[1] + p[2];
}

class DrivingScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!real_clock_run::DisplayAvailable()) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("driving_script_run", &folder));
        std::filesystem::current_path(folder);
        std::filesystem::remove("data/grids/cfg.rac");
        // The mirror shown on the screen.
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 0 0 " << DriveWidth << " " << DriveHeight
                                 << "\nMirror Internal 2\nWelcome Z 0\n";
        ASSERT_TRUE(DriveWriteGrid());
    }
    void TearDown() override
    {
        if (!folder.empty()) {
            std::filesystem::current_path(folder.parent_path());
        }
    }
    std::filesystem::path folder;
};

TEST_F(DrivingScript, GridStopAndFollowViewShotsWithTheirSignaturesAndAbPairs)
{
    const int code = DriveRun(0);
    const DriveWatch first = Drive;
    picture_test::Picture shots[DriveShots];
    const char *const suffixes[DriveShots] = {"_grid.bmp", "_stop.bmp", "_follow.bmp", "_noshadow.bmp",
                                              "_norubber.bmp"};
    bool read = true;
    for (int i = 0; i < DriveShots; ++i) {
        read = picture_test::ReadShot(i + 1, &shots[i], suffixes[i]) && read;
    }
    EXPECT_EQ(code, 0);
    ASSERT_GE(first.phase, 14) << "the script stopped in step " << first.phase << " after " << first.passes
                               << " passes";
    ASSERT_TRUE(read) << "a screenshot is missing";
    for (const picture_test::Picture &shot : shots) {
        ASSERT_EQ(shot.width, DriveWidth);
        ASSERT_EQ(shot.height, DriveHeight);
    }
    EXPECT_LT(std::fabs(first.stoppedSpeed), 0.05f) << "the car did not stop";

    // Reference signatures.
    ExpectMatchesSignatureFile(shots[0], "driving_script_grid.sig");
    // The computer drivers' cars do not stand in the same places from one
    // process to the next once they drive: their blocks are left out of the
    // later shots (the mirror's too in the cockpit).
    const auto aiBlocks = [](const float (*boxes)[4], const MirrorPlace *mirror) {
        std::vector<bool> skip(static_cast<size_t>(SignatureColumns) * SignatureRows, false);
        for (int by = 0; by < SignatureRows; ++by) {
            for (int bx = 0; bx < SignatureColumns; ++bx) {
                const float u0 = -1.0f + 2.0f * bx / SignatureColumns, u1 = u0 + 2.0f / SignatureColumns;
                const float v0 = -1.0f + 2.0f * by / SignatureRows, v1 = v0 + 2.0f / SignatureRows;
                bool covered = mirror != nullptr && u1 >= mirror->x0 && u0 <= mirror->x1 && v1 >= mirror->y0 &&
                               v0 <= mirror->y1;
                for (int i = 0; i < DriveSlots && !covered; ++i) {
                    const float *box = boxes[i];
                    covered = i != DrivePlayerSlot && box[0] <= box[2] && u1 >= box[0] && u0 <= box[2] &&
                              v1 >= box[1] && v0 <= box[3];
                }
                skip[static_cast<size_t>(by) * SignatureColumns + bx] = covered;
            }
        }
        return skip;
    };
    ExpectMatchesSignatureFile(shots[1], "driving_script_stop.sig", aiBlocks(first.stopBox, &first.mirror));
    ExpectMatchesSignatureFile(shots[2], "driving_script_follow.sig", aiBlocks(first.carBox, nullptr));

    const picture_test::Picture &grid = shots[0];
    // The sky above the horizon: the sky picture's blue, not the fog colour.
    ASSERT_TRUE(first.horizon.on);
    const int horizonRow = grid.ToY(first.horizon.y);
    const DriveMean sky = DriveMeanOf(grid, DriveWidth / 2, horizonRow * 2 / 5, DriveWidth * 3 / 4, horizonRow - 10);
    const Colour fog = first.fog;
    EXPECT_GT(sky.b, sky.r + 30.0) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(std::fabs(sky.r - fog.red) + std::fabs(sky.g - fog.green) + std::fabs(sky.b - fog.blue), 45.0);

    // The cars ahead that stand in the picture (the one in the player's
    // column; the other column's car stands beside the view on the grid)
    // carry their skins' hues at their centres.
    int carsSeen = 0;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(DriveCars[i]);
        const int x = grid.ToX(first.ahead[i].x);
        const int y = grid.ToY(first.ahead[i].y);
        if (!first.ahead[i].on || x < 4 || x >= DriveWidth - 4 || y < 4 || y >= DriveHeight - 4) {
            continue;
        }
        ++carsSeen;
        EXPECT_GE(DriveCountHue(grid, x - 3, y - 3, x + 4, y + 4, DriveSkinHue(DriveCars[i])), 20);
    }
    EXPECT_GE(carsSeen, 1);

    // The mirror: framed in black, the yellow car right behind in it, and
    // never the player's own white car (whose body would fill the mirror
    // from 0.6 m behind the driver's head).
    const MirrorPlace &m = first.mirror;
    const int mx0 = grid.ToX(m.x0), mx1 = grid.ToX(m.x1), my0 = grid.ToY(m.y0), my1 = grid.ToY(m.y1);
    ASSERT_TRUE(mx0 >= 0 && mx1 <= DriveWidth && my0 >= 0 && my1 <= DriveHeight && mx1 - mx0 > 20);
    EXPECT_LT(DriveLuminance(grid, (mx0 + mx1) / 2, my0), 30);
    int leftFrame = 3 * 255;
    for (int x = std::max(0, mx0 - 2); x <= mx0 + 2; ++x) {
        leftFrame = std::min(leftFrame, DriveLuminance(grid, x, (my0 + my1) / 2));
    }
    EXPECT_LT(leftFrame, 30);
    EXPECT_GE(DriveCountHue(grid, mx0 + 2, my0 + 2, mx1 - 2, my1 - 2, DriveSkinHue(DriveCars[DriveBehindSlot])), 10)
        << "the car behind is not in the mirror";
    int white = 0;
    for (int y = my0 + 2; y < my1 - 2; ++y) {
        for (int x = mx0 + 2; x < mx1 - 2; ++x) {
            const uint8_t *p = grid.At(x, y);
            const int lo = std::min({p[0], p[1], p[2]});
            const int hi = std::max({p[0], p[1], p[2]});
            white += lo > 200 && hi - lo < 25 ? 1 : 0;
        }
    }
    EXPECT_LT(white * 20, (mx1 - mx0 - 4) * (my1 - my0 - 4)) << "white fills the mirror: the player's own car";

    // The start lights (top left) hold lit red lamps.
    const int red = grid.Count(-1.0f, -1.0f, -0.4f, -0.6f, [](int r, int g, int b) { return r > 170 && g < 90 && b < 90; });
    EXPECT_GE(red, 10) << "no lit red lamp";

    // A/B: shadows darken only near the car; the marks only the road behind it.
    const picture_test::Picture &shadows = shots[2];
    const picture_test::Picture &plain = shots[3];
    const picture_test::Picture &noMarks = shots[4];
    const auto nearACar = [&](int x, int y) {
        for (const float *box : first.carBox) {
            if (box[0] <= box[2] && x >= shadows.ToX(box[0]) - 30 && x < shadows.ToX(box[2]) + 30 &&
                y >= shadows.ToY(box[1]) - 30 && y < shadows.ToY(box[3]) + 30) {
                return true;
            }
        }
        return false;
    };
    int darker = 0, changedAway = 0, away = 0;
    for (int y = 0; y < DriveHeight; ++y) {
        for (int x = 0; x < DriveWidth; ++x) {
            const int d = DriveLuminance(plain, x, y) - DriveLuminance(shadows, x, y);
            if (nearACar(x, y)) {
                darker += d > 12 ? 1 : 0;
            } else if (DriveInSkyBand(x, y)) {
                ++away;
                changedAway += std::abs(d) > 12 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(darker, 30) << "no shadow near the cars";
    ASSERT_GT(away, 5000);
    EXPECT_EQ(changedAway, 0) << "shadows changed the sky";

    ASSERT_TRUE(first.trail[0].on) << "the road behind the car is not in the picture";
    // From 2.5 m behind the car down to 3.5 m, or the picture's bottom.
    const int tx = shadows.ToX(first.trail[0].x);
    const int ty0 = shadows.ToY(first.trail[0].y);
    const int ty1 = first.trail[1].on ? std::min(DriveHeight - 1, shadows.ToY(first.trail[1].y)) : DriveHeight - 1;
    long marked = 0, unmarked = 0;
    for (int y = ty0; y <= ty1; ++y) {
        for (int x = tx - 60; x <= tx + 60; ++x) {
            if (x >= 0 && x < DriveWidth && y >= 0 && y < DriveHeight) {
                marked += DriveLuminance(shadows, x, y);
                unmarked += DriveLuminance(noMarks, x, y);
            }
        }
    }
    EXPECT_LT(marked, unmarked) << "no tyre marks behind the stopped car";
    int markChangedAbove = 0;
    for (int y = 0; y < DriveHeight; ++y) {
        for (int x = 0; x < DriveWidth; ++x) {
            if (DriveInSkyBand(x, y)) {
                markChangedAbove += std::abs(DriveLuminance(noMarks, x, y) - DriveLuminance(shadows, x, y)) > 12 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(markChangedAbove, 0) << "the marks changed the sky";

    // A second run to shot 1: the same cars, bit for bit, and the same
    // picture.
    const int again = DriveRun(1);
    // The shots' numbers go on from the first run's.
    picture_test::Picture second;
    bool secondRead = false;
    for (int number = 1; number <= 2 * DriveShots && !secondRead; ++number) {
        secondRead = picture_test::ReadShot(number, &second, "_grid2.bmp");
    }
    EXPECT_EQ(again, 0);
    ASSERT_TRUE(secondRead);
    for (int i = 0; i < DriveSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&Drive.states[i], &first.states[i], sizeof(DriveCarState)), 0);
    }
    ExpectSignaturesMatch(DriveSignature(second), DriveSignature(grid), "second run's grid shot");
}

}  // namespace
