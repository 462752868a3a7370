// The head-up display over a fake race, session and car, with a recording
// sink for its texts and the text batch's rectangles for its panels.
#include "scene/hud.h"
#include "ui/menu_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/graphics_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/state_cache.h"
#include "ui/message_lines.h"
#include "ui/text_batch.h"
#include "vehicle/car_object.h"
#include "world/world.h"
#include "world/zone_object.h"
#include "core/player_file.h"
#include "ui/interface_colours.h"

namespace {

// Copy of one item the HUD handed to its sink. The fields mean different things by kind: 2 is the
// main caption, 3 the line under it, 4 a start lamp with its index in codePage, 5 a filled panel
// with its height in size, and 6 the clutch heat bar with its length in size.
struct Drawn {
    int kind;
    std::string text;
    float x, y, size;
    uint32_t colour;
    int codePage;
};

// The record of what was drawn, in drawing order. Draw empties it first; a test that calls
// DrawHudCaption, DrawSystemCaption or DrawTimingLines itself has to clear it before the call, or
// items of the previous case would still be found.
std::vector<Drawn> Items;

void Record(const HudDrawnItem &item)
{
    // Panels and lamps may come without a text, and a std::string must not be built from a null
    // pointer, so null is stored as an empty string. The text is copied so that it can still be
    // read after the draw has returned.
    Items.push_back({item.kind, item.text != nullptr ? item.text : "", item.x, item.y, item.size, item.colour,
                     item.codePage});
}

// The link lambdas in SetUp capture nothing, so the values they answer with have to live outside
// the fixture. A test changes the answer by assigning here.
int OptionsTab = 0;
int Lesson = 0;

// Puts the HUD's globals into one known state for each test and restores the saved ones
// afterwards. The starting state is a three-lap race one second after its start, with one car, HUD
// and frame rate on, and nothing paused, so a test changes just the values its case is about.
class HudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Items.clear();
        SetHudTextSink(Record);
        OptionsTab = 0;
        Lesson = 0;
        HudLinks = {};
        HudLinks.optionsTab = [] { return OptionsTab; };
        HudLinks.lessonMode = [] { return Lesson; };
        // The order of this list is the index order TearDown reads back, from 0 for ShowFps to 10
        // for ShowResults. A global added here needs its line there at the same position. The two
        // flag words are unsigned, hence the casts to int here and back again there.
        saved = {ShowFps,   HudShown,  HudBandsOn, StartLights, static_cast<int>(ScreenFlags),
                 static_cast<int>(EditorOptions), CtrlHeld, ShiftHeld, RaceKind, InfoDisplay, ShowResults};
        ShowFps = 1;
        HudShown = 1;
        HudBandsOn = 0;
        StartLights = 1;
        ScreenFlags = 0;
        EditorOptions = 0;
        CtrlHeld = 0;
        ShiftHeld = 0;
        RaceKind = 1;
        InfoDisplay = 0;
        ShowResults = 0;
        FrameRate = 50.0f;
        // The time one pass takes off a running HUD message: after one Draw a message of 4000 has
        // 3980 left.
        HudFrameMs = 20;
        Paused = 0;
        GameClock = 0;
        // While this is 0, ShowHudMessage sends its text to the message lines instead of the HUD
        // line. Draw has to run once before a test can expect a HUD message.
        HudDrawnThisPass = 0;
        HudMessage = {};
        HudQueuedMessage = {};
        InitHudState();
        ClearMessageLines();
        TextBatches[0].rectCount = 0;
        SelectTextBatch(0);
        race = CreateRaceObject();
        // With 0 here the system caption would read "car error" and take the caption's place.
        race->carsOk = 1;
        race->raceLength = 3;
        race->countdownSeconds = 6;
        // Ticks run at 100 a second, as 1000 ticks print as 0:10.00 in the timing rows. Tick 100
        // lies inside the start light period, which ends at 800 for a countdown of 6, so a plain
        // Draw shows the lamps.
        race->tick = 100;
        car = std::make_unique<CarObject>();
        // The car starts with nothing to report: no penalty, no laps, no times. Captions and
        // timing rows then come from what the test itself sets.
        car->penalty = 0;
        car->statusText[0] = 0;
        car->wrongWayCount = 0;
        car->countdown = 0;
        car->lastTime = 0;
        car->nextLine = 0;
        car->lapsDone = 0;
        car->bestLapTime = 0;
        car->lapLineCrossed = 0;
        car->lapStartTick = 0;
        car->raceStartTick = 0;
        car->finished = 0;
        car->lastStopTick = 0;
        car->resultTick = 0;
        HudCarLinks = {};
    }
    // Runs even when an ASSERT has left the test early, so sink, links and saved globals do not
    // reach the next test. The car is released before the race object, the reverse of SetUp.
    void TearDown() override
    {
        car.reset();
        DeleteRaceObject();
        SetHudTextSink(nullptr);
        HudLinks = {};
        HudCarLinks = {};
        ShowFps = saved[0];
        HudShown = saved[1];
        HudBandsOn = saved[2];
        StartLights = saved[3];
        ScreenFlags = static_cast<uint32_t>(saved[4]);
        EditorOptions = static_cast<uint32_t>(saved[5]);
        CtrlHeld = saved[6];
        ShiftHeld = saved[7];
        RaceKind = saved[8];
        InfoDisplay = saved[9];
        ShowResults = saved[10];
        TextBatches[0].rectCount = 0;
        ClearMessageLines();
    }

    // Draws one whole HUD pass and leaves just that pass in Items. The fixture's car is passed for
    // both car arguments; the first of them is the viewed car. The optional callback is run by
    // DrawHud in the middle of its work.
    void Draw(void (*replayBar)() = nullptr)
    {
        Items.clear();
        TextBatches[0].rectCount = 0;
        MessageTop = -1.0f;  // as the main loop sets it each pass
        DrawHud(car.get(), car.get(), 0, nullptr, replayBar);
    }
    // Returns copies in drawing order, so the result stays usable after the next Draw, and index 0
    // is the first item of that kind drawn.
    std::vector<Drawn> OfKind(int kind) const
    {
        std::vector<Drawn> out;
        for (const Drawn &d : Items) {
            if (d.kind == kind) {
                out.push_back(d);
            }
        }
        return out;
    }
    // Finds the first item whose text matches exactly, or null. The pointer leads into Items and
    // is dead after the next Draw or Items.clear(), so a test has to look at it before drawing
    // again.
    const Drawn *Find(const std::string &text) const
    {
        for (const Drawn &d : Items) {
            if (d.text == text) {
                return &d;
            }
        }
        return nullptr;
    }
    // The first main caption drawn, or null when there is none. The pointer has the same short
    // life as the one from Find.
    const Drawn *Caption() const
    {
        for (const Drawn &d : Items) {
            if (d.kind == 2) {
                return &d;
            }
        }
        return nullptr;
    }

    std::vector<int> saved;
    RaceObject *race = nullptr;
    std::unique_ptr<CarObject> car;
};

int ReplayBarCalls = 0;
uint32_t DepthInReplayBar = 0;
void CountingReplayBar()
{
    ++ReplayBarCalls;
    // The callback is called while DrawHud is still at work, so it can see a render state that has
    // been set back by the time DrawHud returns.
    DepthInReplayBar = WantedRenderState(RsZFunc);
}

// HudShown 2 has to leave DrawHud before anything is drawn, the replay bar included. The second
// half checks that values DrawHud changes for one frame are back when it returns; otherwise the
// player's own settings would drift with each pass.
TEST_F(HudTest, HudShownTwoDrawsNothingAndEveryPathRestoresTheFrameChanges)
{
    HudShown = 2;
    ReplayBarCalls = 0;
    Draw(CountingReplayBar);
    EXPECT_TRUE(Items.empty());
    EXPECT_EQ(TextBatches[0].rectCount, 0);
    EXPECT_EQ(ReplayBarCalls, 0);
    EXPECT_EQ(HudShown, 2);
    // Because the flag stays 0, a message shown in such a pass goes to the message lines and is
    // not lost on a HUD line nobody sees.
    EXPECT_EQ(HudDrawnThisPass, 0);

    // The options screen's third tab shows the frame rate at the right for
    // this frame only; a special panel reduces the HUD for this frame only.
    HudShown = 1;
    OptionsTab = 3;
    HudSpecialPanel = 1;
    Draw(CountingReplayBar);
    EXPECT_EQ(ShowFps, 1);
    EXPECT_EQ(HudShown, 1);
    // One call in total: the pass with HudShown 2 made none, the reduced pass made one. The replay
    // bar therefore belongs to the reduced HUD as well.
    EXPECT_EQ(ReplayBarCalls, 1);
}

// Written by the panel link below. It captures nothing, so what it was given has to be kept at
// namespace scope.
CarObject *SoundPanelCar = nullptr;
MenuPage *SoundPanelOwner = nullptr;
int SoundPanelCalls = 0;
int SoundPanelChildOpen = 0;

// The engine sound panel needs HudSpecialPanel 2 and a closed child page together. The other rows
// break one of the two conditions and expect no call.
TEST_F(HudTest, TheEngineSoundPanelIsDrawnForTheViewedCarWhileNoChildPageIsOpen)
{
    HudLinks.soundEditorPanel = [](CarObject *viewed, MenuPage *owner) {
        ++SoundPanelCalls;
        SoundPanelCar = viewed;
        SoundPanelOwner = owner;
    };
    HudLinks.childPageOpen = [](MenuPage *) { return SoundPanelChildOpen; };
    MenuPage owner;
    SoundPanelCalls = 0;
    SoundPanelChildOpen = 0;
    const struct {
        uint32_t panel;
        int childOpen;
        int calls;
    } cases[] = {{2, 0, 1}, {2, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (const auto &c : cases) {
        HudSpecialPanel = c.panel;
        SoundPanelChildOpen = c.childOpen;
        // Reset for each row, so that the expected number is the calls of a single DrawHud and not
        // a running total.
        SoundPanelCalls = 0;
        DrawHud(car.get(), car.get(), 0, &owner, nullptr);
        EXPECT_EQ(SoundPanelCalls, c.calls) << c.panel << " " << c.childOpen;
    }
    HudSpecialPanel = 2;
    SoundPanelChildOpen = 0;
    // The second car is null here, so the car that reaches the panel can only be the first
    // argument, the viewed one.
    DrawHud(car.get(), nullptr, 0, &owner, nullptr);
    EXPECT_EQ(SoundPanelCar, car.get());
    EXPECT_EQ(SoundPanelOwner, &owner);
    HudSpecialPanel = 0;
}

// The instruments must not be hidden by depth values of the scene, so the test passes always while
// they draw. The replay bar callback samples that state, and the check after Draw sees that
// less-equal is back for what is drawn next.
TEST_F(HudTest, DepthTestIsAlwaysWhileTheInstrumentsDrawAndLessEqualAfter)
{
    DepthInReplayBar = 0;
    Draw(CountingReplayBar);
    EXPECT_EQ(DepthInReplayBar, static_cast<uint32_t>(CmpAlways));
    EXPECT_EQ(WantedRenderState(RsZFunc), static_cast<uint32_t>(CmpLessEqual));
}

// One row per case: the race tick, race length, kind, "Start Lights ", the
// track's light state, bands; whether the lights show, the panels' top and
// the lamp levels (red 0..2, green 3).
struct LightCase {
    uint32_t tick;
    uint8_t length;
    int kind;
    int setting;
    int bands;
    bool shown;
    // Read only in rows that show the lights; the others leave the loop body before it is
    // compared.
    float top;
};

TEST_F(HudTest, StartLightsShowOnlyDuringTheStartOfARaceWithALength)
{
    // For a countdown of 6 the lights last (6 * 5 + 10) * 20 = 800 ticks: 799 still shows them,
    // 800 does not. That is the six seconds of countdown and two more. The remaining rows each
    // change one condition of the first row.
    const LightCase cases[] = {
        {100, 3, 1, 1, 0, true, -0.9f},
        {(6 * 5 + 10) * 20 - 1, 3, 1, 1, 0, true, -0.9f},
        {(6 * 5 + 10) * 20, 3, 1, 1, 0, false, 0.0f},
        {100, 0, 1, 1, 0, false, 0.0f},   // practice
        {100, 3, 2, 1, 0, false, 0.0f},   // qualifying
        {100, 3, 1, 0, 0, false, 0.0f},   // lights off
        {100, 3, 1, 1, 1, true, -0.7f},   // screen bands: the HUD spans -0.75..0.75
    };
    for (const LightCase &c : cases) {
        race->tick = c.tick;
        race->raceLength = c.length;
        RaceKind = c.kind;
        StartLights = c.setting;
        HudBandsOn = c.bands;
        Draw();
        const std::vector<Drawn> panels = OfKind(5);
        SCOPED_TRACE(c.tick);
        if (!c.shown) {
            EXPECT_TRUE(panels.empty());
            continue;
        }
        // The checks below index into the list, so a wrong count has to end the test here. With
        // four lamps a panel is (4 * 0.045 + 0.015) * 0.75 = 0.14625 high.
        ASSERT_EQ(panels.size(), 3u);
        EXPECT_FLOAT_EQ(panels[0].x, -0.9f);
        EXPECT_FLOAT_EQ(panels[1].x, -0.85f);
        EXPECT_FLOAT_EQ(panels[0].y, c.top);
        // All four lamps count without a track record present.
        EXPECT_FLOAT_EQ(panels[0].size, (4 * 0.045f + 0.015f) * 0.75f);
        // Three panels with four lamps each.
        EXPECT_EQ(OfKind(4).size(), 12u);
    }
}

TEST_F(HudTest, LampsBelowTheStateAreLitAndStateFourLightsOnlyTheGreen)
{
    // Without a loaded track the state is 0; the lamp levels follow the
    // state through the world when one is loaded, so the rule is checked on
    // the colours the HUD makes for each state.
    Draw();
    const std::vector<Drawn> lamps = OfKind(4);
    ASSERT_EQ(lamps.size(), 12u);
    // The first four lamps are those of the first panel, 0 to 2 red and 3 green. An unlit lamp
    // keeps a dim 60 in its own colour, where a lit one has 255.
    for (int i = 0; i < 4; ++i) {
        const uint32_t dim = i == 3 ? PackRgb(0, 60, 0) : PackRgb(60, 0, 0);
        EXPECT_EQ(lamps[i].colour, dim) << i;
        EXPECT_EQ(lamps[i].codePage, i);   // the lamp's index
    }
    // The three black panels are drawn first, the lamps over them.
    ASSERT_GE(Items.size(), 15u);
    // Counts the panels that come before the first lamp. All three have to, because a panel drawn
    // later would cover lamps already drawn.
    int panels = 0;
    for (const Drawn &d : Items) {
        if (d.kind == 4) {
            break;
        }
        panels += d.kind == 5;
    }
    EXPECT_EQ(panels, 3);
    EXPECT_EQ(OfKind(5)[0].colour, 0xff000000u);
}

// States 1 to 3 light that many red lamps from the first on. State 4 is not one more step: it puts
// the reds out and lights the green alone. The state is read from CurrentWorld, so a fresh world
// stands in for the length of the test.
TEST_F(HudTest, LampLevelsFollowTheTracksStartLightState)
{
    World *savedWorld = CurrentWorld;
    World *world = WorldCreate();
    CurrentWorld = world;
    // state, then the lit flags of lamps 0..3
    const int cases[][5] = {
        {0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 1, 1, 0, 0}, {3, 1, 1, 1, 0}, {4, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        world->startLightState = c[0];
        Draw();
        const std::vector<Drawn> lamps = OfKind(4);
        ASSERT_EQ(lamps.size(), 12u);
        for (int i = 0; i < 4; ++i) {
            const int level = c[1 + i] ? 255 : 60;
            const uint32_t expected = i == 3 ? PackRgb(0, level, 0) : PackRgb(level, 0, 0);
            EXPECT_EQ(lamps[i].colour, expected) << "state " << c[0] << " lamp " << i;
            // Lamps come in fours per panel, so 8 to 11 are those of the third panel, which has to
            // agree with the first.
            EXPECT_EQ(lamps[8 + i].colour, expected) << "third panel";
        }
    }
    // With one lamp record bound only one lamp row is drawn in each panel.
    uint32_t word = 0;
    // A record counts as bound once it holds a colour pointer. With no record bound the HUD draws
    // all four lamps, as in the loop above; with one bound it draws one lamp in each of the three
    // panels, and the height shrinks to (0.045 + 0.015) * 0.75 = 0.045.
    world->startLamps[0].boundColours[0] = &word;
    Draw();
    EXPECT_EQ(OfKind(4).size(), 3u);
    EXPECT_FLOAT_EQ(OfKind(5)[0].size, (0.045f + 0.015f) * 0.75f);
    // The pointer leads to a local of this test, so it is taken out before the world is destroyed.
    world->startLamps[0].boundColours[0] = nullptr;
    WorldDestroy(world);
    CurrentWorld = savedWorld;
}

// The message lines share the lamps' corner: lines printed as the race
// starts (the computer drivers' plans after a restart) push the lamps down
// below the last line, never past the HUD's bottom; without lines they stand
// where they always do.
TEST_F(HudTest, StartLightsStandBelowTheMessageLines)
{
    const Colour grey{200, 200, 200, 0};
    struct Case {
        int lines;
        int bands;
    };
    // From no lines, where the lamps keep their usual place, up to twenty, where the lines may
    // leave no room and the HUD's bottom sets the limit. The bands row narrows the HUD at both
    // ends.
    for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{4, 0}, Case{4, 1}, Case{20, 0}}) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, bands " << c.bands);
        ClearMessageLines();
        for (int i = 0; i < c.lines; ++i) {
            char text[32];
            std::snprintf(text, sizeof(text), "AI %d : lap fuel 1.5%%", i + 1);
            PrintMessage(text, &grey);
        }
        HudBandsOn = c.bands;
        Draw();
        const std::vector<Drawn> panels = OfKind(5);
        ASSERT_EQ(panels.size(), 3u);
        const float usual = c.bands ? -0.7f : -0.9f;
        const float bottom = c.bands ? 0.75f : 1.0f;
        // Draw sets MessageTop to -1 before each pass, so this is read after Draw and gives the
        // end of the lines in the pass just drawn.
        const float linesEnd = MessageTop + static_cast<float>(c.lines) * MessageSize;
        EXPECT_GE(panels[0].y, usual - 1e-6f);
        EXPECT_LE(panels[0].y + panels[0].size, bottom + 1e-6f);
        // Being below the lines is asked for only while the panel stands clear of the bottom. Once
        // it has been pushed against the bottom, staying on the HUD comes first and the lines may
        // overlap it.
        if (panels[0].y + panels[0].size < bottom - 1e-6f) {
            EXPECT_GE(panels[0].y, linesEnd) << "the lamps under the lines ending at " << linesEnd;
        }
        if (c.lines == 0) {
            EXPECT_FLOAT_EQ(panels[0].y, usual);
        }
    }
    ClearMessageLines();
}

TEST_F(HudTest, StartLightsTwoWithResultsMoveBelowTheTimingLines)
{
    StartLights = 2;
    race->resultCount = 1;
    Draw();
    const std::vector<Drawn> panels = OfKind(5);
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_FLOAT_EQ(panels[0].x, 0.76f);
    // Comes to -0.83, the same least height that the TimingLines test asks of DrawTimingLines'
    // return value. The lamps share the right side with the timing rows here and must not start
    // above them.
    EXPECT_GE(panels[0].y, 0.02f - 1.0f + 0.15f);
}

// ShowHudMessage chooses between two places by HudDrawnThisPass: the HUD line when the HUD was
// drawn, else the message lines. The test goes through both, then checks the times the messages
// get and how long texts are cut.
TEST_F(HudTest, MessagesGoToTheHudLineOnlyInAPassWhereItWasDrawn)
{
    const Colour green{0, 255, 0, 0};
    ShowHudMessage("not drawn", &green);
    EXPECT_EQ(MessageLineCount, 1);
    EXPECT_EQ(HudMessage.remaining, 0);

    Draw();
    ASSERT_EQ(HudDrawnThisPass, 1);
    ShowHudMessage("four seconds", &green);
    EXPECT_EQ(HudMessage.remaining, 4000);
    // Still the one line from before the draw: a message goes to one of the two places, not to
    // both.
    EXPECT_EQ(MessageLineCount, 1);
    Draw();
    const Drawn *line = Find("four seconds");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, PackRgb(255, 255, 255));   // the colour is not used
    EXPECT_FLOAT_EQ(line->x, -0.98f);
    EXPECT_FLOAT_EQ(line->y, -0.99f);
    EXPECT_EQ(HudMessage.remaining, 4000 - 20);

    ShowHudMessageShort("one second", &green);
    // A new message replaces the one still running, time included: 3980 were left and the short
    // one sets 1000.
    EXPECT_EQ(HudMessage.remaining, 1000);

    // A long text is cut to the message's size.
    const std::string longText(300, 'x');
    ShowHudMessage(longText.c_str(), &green);
    // One less than the buffer size, which leaves room for the terminating zero. The queued
    // message and the title keep the same rule, and a null title clears the title.
    EXPECT_EQ(std::strlen(HudMessage.text), static_cast<size_t>(HudMessageSize - 1));
    QueueHudMessage(longText.c_str());
    EXPECT_EQ(std::strlen(HudQueuedMessage.text), static_cast<size_t>(HudMessageSize - 1));
    SetHudTitle(longText.c_str());
    EXPECT_EQ(std::strlen(HudTitle), static_cast<size_t>(HudTitleSize - 1));
    SetHudTitle(nullptr);
    EXPECT_EQ(HudTitle[0], 0);
}

TEST_F(HudTest, AQueuedMessageReplacesAnEndingOneInRedForEightSeconds)
{
    Draw();
    const Colour white{255, 255, 255, 0};
    ShowHudMessageShort("ending", &white);
    QueueHudMessage("queued");
    // As long as the short message's whole time, so it runs out within this one Draw. The queued
    // text has to take over in the same pass, without an empty frame between them.
    HudFrameMs = 1000;
    Draw();
    const Drawn *line = Find("queued");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->colour, PackRgb(255, 0, 0));
    // The full time, although this pass lasted 1000: the frame that ended the old message is not
    // charged to the new one.
    EXPECT_EQ(HudMessage.remaining, 8000);
    EXPECT_EQ(HudMessage.elapsed, 1);
    // The queue is emptied when its text is taken, or the same message would start again after its
    // eight seconds.
    EXPECT_EQ(HudQueuedMessage.text[0], 0);
    EXPECT_EQ(Find("ending"), nullptr);
}

// ShowFps picks the place: 0 none, 1 left at -0.88, 2 right at 0.98. The editor bit 0x100 picks
// the clock over the frame rate, and holding Ctrl and Shift swaps the choice, so bit and keys
// together give the frame rate again.
TEST_F(HudTest, TopLeftLineFollowsShowFpsAndTheClockSwap)
{
    struct Case {
        int showFps;
        uint32_t editor;
        int ctrlShift;
        bool clock;   // else the frame rate; showFps 0 draws nothing
        float right;
    };
    const Case cases[] = {
        {0, 0, 0, false, 0.0f},
        {1, 0, 0, false, -0.88f},
        {2, 0, 0, false, 0.98f},
        {1, 0x100, 0, true, -0.88f},
        {1, 0x100, 1, false, -0.88f},
        {1, 0, 1, true, -0.88f},
    };
    for (const Case &c : cases) {
        ShowFps = c.showFps;
        EditorOptions = c.editor;
        CtrlHeld = ShiftHeld = c.ctrlShift;
        Draw();
        SCOPED_TRACE(c.showFps * 100 + static_cast<int>(c.editor) + c.ctrlShift);
        const Drawn *line = nullptr;
        for (const Drawn &d : Items) {
            // The line is found by code page, kind and height because its text is the thing under
            // test. Comparing the float exactly works as the same constant is stored unchanged.
            if (d.codePage == 10 && d.kind == 1 && d.y == -0.99f) {
                line = &d;
            }
        }
        if (c.showFps == 0) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_FLOAT_EQ(line->x, c.right);
        // The frame rate "50.0" raised into the digit glyphs.
        const std::string rate = {char('5' + 0x70), char('0' + 0x70), char('.' + 0x70), char('0' + 0x70)};
        // Checks just that the text is, or is not, the frame rate. What the clock reads is the
        // next test's matter.
        EXPECT_EQ(line->text == rate, !c.clock);
        EXPECT_EQ(line->colour, PackRgb(255, 255, 255));
    }
    // With screen bands the line is dimmed, and stays at the top.
    ShowFps = 1;
    EditorOptions = 0;
    CtrlHeld = ShiftHeld = 0;
    HudBandsOn = 1;
    Draw();
    bool found = false;
    for (const Drawn &d : Items) {
        if (d.codePage == 10 && d.kind == 1 && d.y == -0.99f) {
            EXPECT_EQ(d.colour, PackRgb(160, 160, 160));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// The clock in the top-left line is the multiplayer replay's own time while
// one plays back and the recording can tell it, else the local time.
TEST_F(HudTest, TheClockShowsTheMultiplayerReplaysTimeDuringItsPlayback)
{
    const int savedPlaying = MultiplayerReplayPlaying;
    const int savedHour = LocalHour;
    const int savedMinute = LocalMinute;
    LocalHour = 9;
    LocalMinute = 5;
    EditorOptions = 0x100;
    // Static so that the link lambda can read it without a capture.
    static int answer;
    struct Case {
        int playing;
        bool link;
        int answer;
        const char *shown;
    };
    const Case cases[] = {
        {1, true, 1, "17:42"},
        {1, true, 0, "09:05"},   // the recording has no time to give
        {1, false, 0, "09:05"},  // no replay clock in this program
        {0, true, 1, "09:05"},   // not a multiplayer replay
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.playing << c.link << c.answer);
        MultiplayerReplayPlaying = c.playing;
        answer = c.answer;
        // Cleared for each row, so a row without a link does not inherit the lambda of the row
        // before.
        HudLinks.mprReplayClock = nullptr;
        if (c.link) {
            HudLinks.mprReplayClock = [](char out[2][8]) {
                // The link has to hand over its digits already raised by 0x70, as the HUD's own
                // clock text is. Five characters and the terminating zero fit the eight bytes.
                std::snprintf(out[0], 8, "%c%c%c%c%c", '1' + 0x70, '7' + 0x70, ':' + 0x70, '4' + 0x70, '2' + 0x70);
                std::snprintf(out[1], 8, "x");
                return answer;
            };
        }
        Draw();
        std::string shown;
        for (const Drawn &d : Items) {
            if (d.codePage == 10 && d.kind == 1 && d.y == -0.99f) {
                for (const char ch : d.text) {
                    // Raised digits lie above 127 and may be negative as plain char. Going through
                    // unsigned char keeps the arithmetic right: '1' is 0x31, raised 0xa1, and 0xa1
                    // - 0x70 is 0x31 again.
                    shown += static_cast<char>(static_cast<unsigned char>(ch) - 0x70);
                }
            }
        }
        EXPECT_EQ(shown, c.shown);
    }
    MultiplayerReplayPlaying = savedPlaying;
    LocalHour = savedHour;
    LocalMinute = savedMinute;
}

// The first rule that applies wins, in this order: the options tab or a reduced HUD suppresses the
// caption, then exiting, a pending action, a replay out of sync, the pause, and a car error.
// Several rows set more than one condition to pin this order.
TEST_F(HudTest, SystemCaptionPriority)
{
    struct Case {
        int hudShown;
        uint32_t editor;
        int tab;
        int exiting;
        int pending;
        uint32_t paused;
        uint32_t clock;
        uint8_t carsOk;
        // What DrawSystemCaption returns. It is 1 when a rule has taken the caption's place, even
        // if nothing is drawn, as in the dark half of the blink or on the options tab. The single
        // 0 is the row where no rule applies.
        int result;
        const char *caption;   // null: none drawn
        int outOfSync = 0;     // a single-player replay found out of sync
    };
    const Case cases[] = {
        {1, 0, 2, 1, 0, 0, 0, 1, 1, nullptr},           // options tab: suppressed
        {0, 0, 0, 1, 0, 0, 0, 1, 1, nullptr},           // reduced HUD
        {0, 0x8000, 0, 1, 0, 0, 0, 1, 1, "exiting..."}, // reduced HUD keeping captions
        {1, 0, 0, 1, 3, 1, 1024, 1, 1, "exiting..."},
        {1, 0, 0, 0, 3, 1, 1024, 1, 1, "spectate"},
        {1, 0, 0, 0, 9, 0, 0, 1, 1, "OK"},              // an unknown action code
        {1, 0, 0, 0, 0, 1, 1024, 1, 1, "PAUSED"},
        {1, 0, 0, 0, 0, 1, 2048, 1, 1, nullptr},        // the other half of the blink
        {1, 0, 0, 0, 0, 1, 3072, 1, 1, "PAUSED"},
        // A replay out of sync stands still and says so, blinking, over the
        // pause; an action asked for still comes first.
        {1, 0, 0, 0, 0, 1, 1024, 1, 1, "Replay is out of sync", 1},
        {1, 0, 0, 0, 0, 0, 1024, 0, 1, "Replay is out of sync", 1},
        {1, 0, 0, 0, 0, 0, 2048, 1, 1, nullptr, 1},
        {1, 0, 0, 0, 3, 0, 1024, 1, 1, "spectate", 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 1, "car error"},
        {1, 0, 0, 0, 0, 0, 0, 1, 0, nullptr},
    };
    // ExitState is not among the values the fixture saves, so the test keeps and restores it
    // itself.
    const int savedExit = ExitState;
    for (const Case &c : cases) {
        HudShown = c.hudShown;
        EditorOptions = c.editor;
        OptionsTab = c.tab;
        ExitState = c.exiting;
        HudPendingAction = c.pending;
        Paused = c.paused;
        GameClock = c.clock;
        race->carsOk = c.carsOk;
        ReplayOutOfSync = c.outOfSync;
        Items.clear();
        SCOPED_TRACE(c.caption != nullptr ? c.caption : "none");
        // Called directly and not through Draw, so only the system caption can be in Items and no
        // other HUD part disturbs the check.
        EXPECT_EQ(DrawSystemCaption(0xffffffffu), c.result);
        const Drawn *caption = Caption();
        if (c.caption == nullptr) {
            EXPECT_EQ(caption, nullptr);
        } else {
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text, c.caption);
        }
    }
    ExitState = savedExit;
    Paused = 0;
    ReplayOutOfSync = 0;
}

TEST_F(HudTest, VoteCaptionNamesTheSessionAndItsSecondsLeft)
{
    struct Case {
        int kind, restarts;
        int32_t ticks;
        const char *text;   // null: no vote caption, the next rule holds
    };
    // Static because the voteKind lambda captures nothing; the loop copies each row into it before
    // drawing.
    static Case current{};
    // The seconds are the whole seconds left plus one, so the count never reads 0: 0 and 99 ticks
    // give 1, 100 gives 2, 250 gives 3, 1000 gives 11. The restarts flag changes the wording of
    // kind 2 from STARTS to RESTARTS.
    const Case cases[] = {
        {1, 0, 0, "Race RESTARTS : 1"},
        {2, 0, 250, "Race STARTS : 3"},
        {2, 1, 99, "Race RESTARTS : 1"},
        {3, 0, 1000, "Qualifying STARTS : 11"},
        {4, 0, 100, "Race ENDS : 2"},
        {0, 0, 100, nullptr},
        {77, 0, 100, nullptr},   // a kind from another program this one does not know
    };
    HudLinks.voteKind = [](int32_t *ticks, int *restarts) {
        *ticks = current.ticks;
        *restarts = current.restarts;
        return current.kind;
    };
    for (const Case &c : cases) {
        current = c;
        Items.clear();
        const int drawn = DrawSystemCaption(0xffffffffu);
        SCOPED_TRACE(c.kind);
        if (c.text == nullptr) {
            EXPECT_EQ(drawn, 0);
            EXPECT_EQ(Caption(), nullptr);
        } else {
            EXPECT_EQ(drawn, 1);
            ASSERT_NE(Caption(), nullptr);
            EXPECT_EQ(Caption()->text, c.text);
        }
    }
}

// Goes through the caption rules of the viewed car one after another. Each part takes away the
// condition it used before the next begins, because a rule still in force could take the caption
// from the one being tested.
TEST_F(HudTest, HudCaptionsOfTheViewedCar)
{
    race->tick = 5000;   // past the race description
    // A retired car in a lesson with a title shows "RETIRED".
    Lesson = 1;
    SetHudTitle("Lesson title");
    // The lesson title is set as well, so this also shows that retirement ranks above it. With the
    // link removed the title appears.
    HudCarLinks.retired = [](const CarObject *) { return 1; };
    Items.clear();
    DrawHudCaption(car.get());
    ASSERT_NE(Caption(), nullptr);
    EXPECT_EQ(Caption()->text, "RETIRED");
    HudCarLinks.retired = nullptr;
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption()->text, "Lesson title");
    SetHudTitle("");
    Lesson = 0;

    // The yellow flag holds 100 ticks after the car last saw a stopped or
    // slow car ahead.
    HudCarLinks.yellowFlag = [](const CarObject *) { return 1; };
    Items.clear();
    // This one draw with the link in place starts the hold at 100. The link is then removed, so
    // whatever shows afterwards comes from the hold alone.
    DrawHudCaption(car.get());
    HudCarLinks.yellowFlag = nullptr;
    EXPECT_EQ(YellowFlagHold, 100);
    // 99 counts bring the hold from 100 to 1 and the flag is still shown. The one further count
    // below brings it to 0 and the caption is gone.
    for (int i = 0; i < 99; ++i) {
        CountHudHolds();
    }
    Items.clear();
    DrawHudCaption(car.get());
    ASSERT_NE(Caption(), nullptr);
    EXPECT_EQ(Caption()->text, "YELLOW FLAG");
    EXPECT_EQ(Caption()->colour, HudColourYellow);
    CountHudHolds();
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption(), nullptr);

    // Penalties: a value from another program outside 1..6 draws nothing.
    const std::pair<int, const char *> penalties[] = {
        {1, "DRIVE-THROUGH PENALTY"}, {4, "STOP-GO PENALTY"}, {6, "45 SECOND TIME PENALTY"}, {7, nullptr},
        {255, nullptr}};
    for (const auto &[penalty, text] : penalties) {
        car->penalty = static_cast<uint8_t>(penalty);
        Items.clear();
        DrawHudCaption(car.get());
        if (text == nullptr) {
            EXPECT_EQ(Caption(), nullptr);
        } else {
            ASSERT_NE(Caption(), nullptr);
            EXPECT_EQ(Caption()->text, text);
        }
    }
    // Penalty 3 has the same caption as 4. The reason goes on the second line, kind 3, and does
    // not alter the main caption.
    car->penalty = 3;
    HudCarLinks.penaltyReason = [](const CarObject *) { return 2; };
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption()->text, "STOP-GO PENALTY");
    ASSERT_FALSE(OfKind(3).empty());
    EXPECT_EQ(OfKind(3)[0].text, "WRONG WAY");
    // With a dialog open the second line is not drawn, the main caption is.
    const int savedEntry = TextEntryActive;
    TextEntryActive = 1;
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_NE(Caption(), nullptr);
    EXPECT_TRUE(OfKind(3).empty());
    TextEntryActive = savedEntry;
    HudCarLinks.penaltyReason = nullptr;
    car->penalty = 0;

    // Wrong way with a consequence out of range shows the plain warning.
    static int consequence = 2;
    // The link returns whether the car is going the wrong way and writes the consequence through
    // its pointer. 2 adds "- BAN"; 9 names none, so the warning stands without a suffix and no
    // text is looked up for it.
    HudCarLinks.wrongWay = [](const CarObject *, int *c) {
        *c = consequence;
        return 1;
    };
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption()->text, "WARNING : WRONG WAY - BAN");
    EXPECT_EQ(Caption()->colour, PackRgb(255, 0, 0));
    consequence = 9;
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption()->text, "WARNING : WRONG WAY");
}

// The player's own car standing untouched: the tick after 4000 idle ticks
// its idle check stops the engine, and the caption says so with the key the
// ignition is bound to. Nothing for another car, an empty tank or a replay.
TEST_F(HudTest, TheDrivenCarsEngineStoppedByTheIdleCheckNamesTheIgnitionKey)
{
    race->tick = 5000;   // past the race description
    // A session on the stack takes the global's place for this test. The old pointer is put back
    // at the end, before this object goes out of scope.
    GameSession session;
    GameSession *savedSession = GameSessionPtr;
    GameSessionPtr = &session;
    session.drivenCar = car.get();
    const KeyBinding savedIgnition = KeyBindingTable[FunctionIgnition];
    KeyBindingTable[FunctionIgnition].key = 'I';
    // From here on the car is set up for the idle check to act: engine running, fuel in the tank,
    // standing still, and the last input at tick 1000.
    car->engine.running = 1;
    car->fuel = 20.0f;
    car->vehicleClass = 0;
    car->gear = 1;
    car->stopped = 1;
    car->lastInputTick = 1000;
    // The limit is exclusive. With the last input at 1000, step counts 4999 and 5000 leave the
    // engine running, and 5001, which is 4001 idle ticks, stops it. The check runs before the
    // caption is drawn, so the caption shows in the same round.
    for (uint32_t idle = 3999; idle <= 4001; ++idle) {
        SCOPED_TRACE(idle);
        car->stepCount = 1000 + idle;
        car->IdleAfterStopCheck();
        Items.clear();
        DrawHudCaption(car.get());
        if (idle <= 4000) {
            EXPECT_EQ(Caption(), nullptr);
            continue;
        }
        ASSERT_NE(Caption(), nullptr);
        EXPECT_EQ(Caption()->text, "ENGINE STOPPED");
        ASSERT_EQ(OfKind(3).size(), 1u);
        EXPECT_EQ(OfKind(3)[0].text, "Press I (Ignition) to start the engine");
    }
    // The rows below count on a stopped engine. If it were still running, the quiet cases would
    // pass for the wrong reason.
    ASSERT_EQ(car->engine.running, 0u);

    // The key the player bound, or the control's name without a key.
    struct KeyCase {
        int16_t key;
        const char *line;
    };
    // Key -1 stands for no key bound: the control's name moves to where the key stood and the
    // brackets go.
    const KeyCase keys[] = {{'K', "Press K (Ignition) to start the engine"},
                            {-1, "Press Ignition to start the engine"}};
    for (const KeyCase &k : keys) {
        KeyBindingTable[FunctionIgnition].key = k.key;
        Items.clear();
        DrawHudCaption(car.get());
        ASSERT_EQ(OfKind(3).size(), 1u);
        EXPECT_EQ(OfKind(3)[0].text, k.line);
    }

    // No caption where the ignition cannot help.
    CarObject other;
    struct QuietCase {
        const char *what;
        CarObject *driven;
        float fuel;
        int gameState;
    };
    // The engine stays stopped throughout, and each row breaks one condition while keeping the
    // other two, so the missing caption can be put down to that one.
    const QuietCase quiet[] = {
        {"another car driven", &other, 20.0f, 2},
        {"empty tank", car.get(), 0.0f, 2},
        {"replay", car.get(), 20.0f, 3},
    };
    const int savedState = GameState;
    for (const QuietCase &q : quiet) {
        SCOPED_TRACE(q.what);
        session.drivenCar = q.driven;
        car->fuel = q.fuel;
        GameState = q.gameState;
        Items.clear();
        DrawHudCaption(car.get());
        EXPECT_EQ(Caption(), nullptr);
    }
    GameState = savedState;
    session.drivenCar = nullptr;
    KeyBindingTable[FunctionIgnition] = savedIgnition;
    GameSessionPtr = savedSession;
}

TEST_F(HudTest, PitLaneHintPicksItsArrowAndShowsTheLowestLimit)
{
    race->tick = 5000;
    World *savedWorld = CurrentWorld;
    World *world = WorldCreate();
    CurrentWorld = world;
    // Both zones are locals of the test. They are taken out of the world's list again before
    // WorldDestroy, so the world does not hold their addresses while it is torn down.
    ZoneObject slow(0, 0);
    ZoneObject fast(0, 0);
    slow.speedLimit = 60;
    fast.speedLimit = 80;
    // The higher limit stands first on purpose: a HUD that took the first zone instead of the
    // lowest limit would show 80.
    world->speedZones[0] = &fast;
    world->speedZones[1] = &slow;
    world->speedZoneCount = 2;
    const uint32_t savedUnit = SpeedUnitKmh;
    static float cross = 0.0f;
    HudCarLinks.pitLaneHint = [](const CarObject *, float *c) {
        *c = cross;
        return 1;
    };
    struct Case {
        float cross;
        uint32_t kmh;
        const char *arrow;   // null: none
        const char *limit;
    };
    // The sideways value's sign picks the arrow, and its size decides whether there is one: 0.8
    // draws it, 0.7 does not. The limit is drawn in either case, so hint and arrow are separate
    // decisions.
    const Case cases[] = {
        {0.8f, 1, "\x8b", "60 km/h"},
        {-0.8f, 1, "\x9b", "60 km/h"},
        {0.7f, 1, nullptr, "60 km/h"},
        {0.8f, 0, "\x8b", "37 mph"},   // 60 x 0.6213889 = 37.28
    };
    for (const Case &c : cases) {
        cross = c.cross;
        SpeedUnitKmh = c.kmh;
        Items.clear();
        DrawHudCaption(car.get());
        SCOPED_TRACE(c.limit);
        if (c.arrow == nullptr) {
            EXPECT_EQ(Caption(), nullptr);
        } else {
            ASSERT_NE(Caption(), nullptr);
            EXPECT_EQ(Caption()->text, c.arrow);
            EXPECT_EQ(Caption()->codePage, 0);
        }
        ASSERT_EQ(OfKind(3).size(), 1u);
        EXPECT_EQ(OfKind(3)[0].text, c.limit);
    }
    // Without a limit only the arrow shows.
    world->speedZoneCount = 0;
    cross = 0.8f;
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_TRUE(OfKind(3).empty());
    SpeedUnitKmh = savedUnit;
    world->speedZones[0] = world->speedZones[1] = nullptr;
    WorldDestroy(world);
    CurrentWorld = savedWorld;
}

TEST_F(HudTest, EarlyInTheSessionTheCaptionDescribesTheRace)
{
    const int savedOnline = OnlineFlag;
    OnlineFlag = 0;
    struct Case {
        int kind;
        uint8_t length;
        uint8_t minutes;
        uint8_t hotLap;
        uint8_t ai;
        const char *caption;
    };
    // Lengths above 190 are hours: 192 gives 2 and 191 gives 1. Smaller ones are laps, and 0 is
    // practice. Qualifying takes its minutes instead of the race length, hot lapping goes without
    // the skill name, and a value of 1 uses the singular.
    const Case cases[] = {
        {1, 3, 0, 0, 2, " : 3 laps (OK)"},
        {1, 1, 0, 0, 0, " : 1 lap (NEWBIE)"},
        {1, 0, 0, 0, 4, " : practice (PRO)"},
        {1, 192, 0, 0, 1, " : 2 hours (LEARNER)"},
        {1, 191, 0, 0, 9, " : 1 hour"},   // a skill level out of range names none
        {2, 3, 12, 0, 0, " : 12 mins qualifying (NEWBIE)"},
        {2, 3, 1, 0, 0, " : 1 min qualifying (NEWBIE)"},
        {1, 3, 0, 1, 0, " : hot lapping"},
    };
    for (const Case &c : cases) {
        RaceKind = c.kind;
        race->raceLength = c.length;
        race->qualifyMinutes = c.minutes;
        race->hotLapMode = c.hotLap;
        race->aiLevel = c.ai;
        race->tick = 100;   // before the first 3 s
        Items.clear();
        DrawHudCaption(car.get());
        ASSERT_NE(Caption(), nullptr) << c.caption;
        EXPECT_EQ(Caption()->text, c.caption);
    }
    // Past 5 s the description gives way.
    race->hotLapMode = 0;
    race->tick = 500;
    Items.clear();
    DrawHudCaption(car.get());
    EXPECT_EQ(Caption(), nullptr);
    OnlineFlag = savedOnline;
}

TEST_F(HudTest, ReadyCountdownAndGoInSingleCarMode)
{
    race->hotLapMode = 1;
    race->countdownSeconds = 6;
    struct Case {
        uint32_t tick;
        const char *caption;
    };
    // The countdown of 6 ends at tick 600. Before that the number is the whole seconds left plus
    // one: at 300 it is 3 + 1 = 4, at 599 it is 0 + 1 = 1. GO holds for 200 ticks, up to 799.
    const Case cases[] = {{300, "Ready : 4"}, {599, "Ready : 1"}, {600, "GO"}, {799, "GO"}, {800, nullptr}};
    for (const Case &c : cases) {
        race->tick = c.tick;
        Items.clear();
        DrawHudCaption(car.get());
        SCOPED_TRACE(c.tick);
        if (c.caption == nullptr) {
            EXPECT_EQ(Caption(), nullptr);
        } else {
            ASSERT_NE(Caption(), nullptr);
            EXPECT_EQ(Caption()->text, c.caption);
        }
    }
}

TEST_F(HudTest, TimingLines)
{
    race->tick = 2000;
    // Before the first timed lap only the lap counter (and the position).
    car->nextLine = 2;
    car->lapsDone = 0;
    car->lapStartTick = 1000;
    RaceKind = 0;
    race->raceLength = 3;
    Items.clear();
    float y = DrawTimingLines(car.get(), 1.0f);
    EXPECT_GE(y, 0.02f - 1.0f + 0.15f);
    // The race is lapped, so the running lap time shows with its label.
    EXPECT_NE(Find("time"), nullptr);
    EXPECT_EQ(Find("best"), nullptr);
    const Drawn *counter = Find("1/3");
    ASSERT_NE(counter, nullptr);
    EXPECT_FLOAT_EQ(counter->size, 0.0675f);

    // A best lap of 0 or 360000 counts as none.
    for (uint32_t best : {0u, 360000u}) {
        car->bestLapTime = best;
        Items.clear();
        DrawTimingLines(car.get(), 1.0f);
        EXPECT_EQ(Find("best"), nullptr) << best;
    }
    // 9000 hundredths are 90 seconds, printed as 1:30.00 below.
    car->bestLapTime = 9000;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    const Drawn *best = Find("best");
    ASSERT_NE(best, nullptr);
    // Labels sit 0.02 left of the leftmost value.
    const Drawn *value = Find("1:30.00");
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->x, 0.98f);
    EXPECT_EQ(value->codePage, 10);

    // Qualifying time left turns orange at zero, with the rows below.
    RaceKind = 2;
    // One minute is 6000 ticks, and with no countdown tick 7000 is 1000 past the end. The time
    // left stays at 0:00.00 and does not go negative.
    race->qualifyMinutes = 1;
    race->countdownSeconds = 0;
    race->tick = 7000;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    const Drawn *left = Find("0:00.00");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->colour, PackRgb(255, 150, 20));
    ASSERT_NE(Find("best"), nullptr);
    EXPECT_EQ(Find("best")->colour, PackRgb(255, 150, 20));
}

// The counter is the laps done plus one, held at the race length: with 3 laps, 2 done gives 3/3,
// and 3 or 4 done still give 3/3. Practice has no length to stop at or to print, so 5 done gives
// "6".
TEST_F(HudTest, TheLapCounterCountsTheLapDrivenAndStopsAtTheRacesLaps)
{
    race->tick = 2000;
    RaceKind = 0;
    car->nextLine = 2;
    car->lapStartTick = 1000;
    struct Case {
        int raceLength;
        int lapsDone;
        const char *counter;
    };
    // Race length 3 is a 3-lap race, 0 is practice (no lap count).
    static constexpr Case Cases[] = {
        {3, 0, "1/3"}, {3, 2, "3/3"}, {3, 3, "3/3"}, {3, 4, "3/3"},
        {1, 0, "1/1"}, {1, 1, "1/1"}, {0, 0, "1"},   {0, 5, "6"},
    };
    for (const Case &c : Cases) {
        race->raceLength = c.raceLength;
        car->lapsDone = static_cast<uint16_t>(c.lapsDone);
        Items.clear();
        DrawTimingLines(car.get(), 1.0f);
        const Drawn *counter = nullptr;
        for (const Drawn &d : Items) {
            // The position text has the counter's size too, but is drawn in yellow, so the colour
            // tells the two apart.
            if (d.size == 0.0675f && d.colour != HudColourYellow) {
                counter = &d;
            }
        }
        ASSERT_NE(counter, nullptr) << c.raceLength << " " << c.lapsDone;
        EXPECT_EQ(counter->text, c.counter) << c.raceLength << " laps, " << c.lapsDone << " done";
    }
}

TEST_F(HudTest, TimingLinesTakeTheCarsTimedLapPenaltyAndOwnPositionText)
{
    race->tick = 2000;
    // With no race length the lap time row depends on the lapTimed link: it is absent while there
    // is no link, and present once the link answers 1.
    race->raceLength = 0;   // practice: the rows need a timed lap of the car
    RaceKind = 0;
    car->nextLine = 2;
    car->lapStartTick = 1000;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    EXPECT_EQ(Find("time"), nullptr);
    static int timed = 0;
    HudCarLinks.lapTimed = [](const CarObject *) { return timed; };
    timed = 1;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    ASSERT_NE(Find("time"), nullptr);
    // The lap began at tick 1000 and the race stands at 2000, so 1000 hundredths have passed.
    EXPECT_NE(Find("0:10.00"), nullptr);

    // A penalty time: its own red row, labelled.
    car->penaltyTime = 3000;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    const Drawn *penalty = Find("penalty");
    ASSERT_NE(penalty, nullptr);
    EXPECT_EQ(penalty->colour, PackRgb(255, 40, 40));
    const Drawn *value = Find("0:30.00");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->colour, PackRgb(255, 40, 40));
    EXPECT_FLOAT_EQ(value->y, penalty->y);
    // y grows downwards, so the penalty row lies below the running lap time.
    EXPECT_GT(value->y, Find("0:10.00")->y);

    // The position: the car's own text when it has one, else the ordinal of
    // its place in the running order.
    ViewedRunningIndex = 1;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    ASSERT_NE(Find("2nd"), nullptr);
    // The running index counts from 0, so index 1 is second place.
    EXPECT_EQ(Find("2nd")->colour, HudColourYellow);
    // The car's own text replaces the ordinal altogether and brings its own code page through the
    // pointer. Size and place on the HUD stay those of the position.
    HudCarLinks.positionText = [](const CarObject *, int *codePage) {
        *codePage = 0;
        return "P7";
    };
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    EXPECT_EQ(Find("2nd"), nullptr);
    const Drawn *own = Find("P7");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->codePage, 0);
    EXPECT_FLOAT_EQ(own->size, 0.0675f);
    ViewedRunningIndex = -1;
}

TEST_F(HudTest, InformationPanelsOneAndTwoDrawTheBodyValuesAndClutchHeat)
{
    car->wheelCount = 4;
    car->acceleration[0] = 0.0f;
    car->acceleration[1] = 0.0f;
    car->acceleration[2] = 0.0f;
    // Entries 0, 4 and 8 are the diagonal of a 3 by 3 matrix, which makes this the identity. The
    // car's axes are then the world's, and each acceleration component goes to its read-out
    // unmixed.
    for (int i = 0; i < 9; ++i) {
        car->orientation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
    car->acceleration[0] = -9.81f * 1.5f;   // 1.5 g to the left
    car->acceleration[1] = 9.81f * 20.0f;   // beyond the read-out: 9.99
    car->engine.clutchHeat = 0.5f;
    // The start light panels are of kind 5 as well. At this tick they are gone, so the two boxes
    // counted below are the information panel's own.
    race->tick = 100000;   // the start lights are long out
    struct Case {
        int panel, wheels, pedals, dashboardBit;
        bool drawn;
        float rightEnd;
    };
    // The right end depends on the pedal bit 0x80: 1.0 - 0.12 - 0.14 = 0.74 without the pedals,
    // 0.92 - 0.12 - 0.14 = 0.66 with them. Panel 3 and a car with two wheels draw neither boxes
    // nor the clutch label.
    const Case cases[] = {
        {1, 4, 0, 0, true, 1.0f - 0.12f - 0.14f},
        {2, 4, 1, 0, true, 0.92f - 0.12f - 0.14f},
        {3, 4, 0, 0, false, 0.0f},
        {1, 2, 0, 0, false, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        InfoDisplay = c.panel;
        car->wheelCount = c.wheels;
        ScreenFlags = c.pedals ? 0x80u : 0u;
        Draw();
        const std::vector<Drawn> boxes = OfKind(5);
        const Drawn *label = Find("CT");
        if (!c.drawn) {
            EXPECT_EQ(label, nullptr);
            continue;
        }
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(boxes.size(), 2u);
        // A box is 0.1 wide and x is its left edge, so the right box runs from 0.64 to 0.74 in the
        // first row. The left box begins at -0.74, its mirror image.
        EXPECT_NEAR(boxes[0].x + 0.1f, c.rightEnd, 1e-5f);   // the right box
        EXPECT_NEAR(boxes[1].x, -c.rightEnd, 1e-5f);         // its mirror
        EXPECT_NEAR(boxes[0].y, 0.9f, 1e-5f);
        ASSERT_NE(Find("1.50"), nullptr);
        EXPECT_EQ(Find("1.50")->colour, 0xffc0c000u);
        EXPECT_NE(Find("\x7e"), nullptr);
        EXPECT_NE(Find("9.99"), nullptr);
        EXPECT_NE(Find("\x7d"), nullptr);
        const std::vector<Drawn> bars = OfKind(6);
        ASSERT_EQ(bars.size(), 1u);
        // The bar's length is the clutch heat itself, and its colour follows the heat too: one
        // colour at 0.5 and another at 0.1, checked after the loop.
        EXPECT_FLOAT_EQ(bars[0].size, 0.5f);
        EXPECT_EQ(bars[0].colour, 0xffff0000u);
    }
    car->engine.clutchHeat = 0.1f;
    InfoDisplay = 1;
    car->wheelCount = 4;
    Draw();
    ASSERT_EQ(OfKind(6).size(), 1u);
    EXPECT_EQ(OfKind(6)[0].colour, 0xffff8000u);
    car->wheelCount = 0;
}

TEST_F(HudTest, HotLapCheckLine)
{
    struct Case {
        uint32_t single, lap, next;
        const char *text;
    };
    // No valid lap yet reads "start lap". With a valid one, nextLapValid 2 adds the invalid next
    // lap, and hotLapSingle 2 adds the modified mark.
    const Case cases[] = {
        {1, 0, 0, "HLVC : start lap"},
        {1, 1, 2, "HLVC : Lap-OK Next-invalid"},
        {2, 1, 0, "HLVC : Lap-OK [modified]"},
    };
    for (const Case &c : cases) {
        race->hotLapSingle = c.single;
        race->lapValid = c.lap;
        race->nextLapValid = c.next;
        Items.clear();
        DrawTimingLines(car.get(), 1.0f);
        const Drawn *line = Find(c.text);
        ASSERT_NE(line, nullptr) << c.text;
        EXPECT_EQ(line->colour, HudColourYellow);
    }
    // With a stored lap selected its time and number follow.
    race->hotLapSingle = 1;
    race->lapValid = 1;
    race->nextLapValid = 0;
    race->hudTimes.lineCount = 3;
    race->hudTimes.lapNumber = 2;
    // The time comes from the last of the lineCount entries, here index 2 of 3. 8123 hundredths
    // are 81.23 seconds, printed as 1:21.23.
    race->hudTimes.lineTimes[2] = 8123;
    Items.clear();
    DrawTimingLines(car.get(), 1.0f);
    EXPECT_NE(Find("HLVC : Lap-OK [1:21.23 lap 2]"), nullptr);
    race->hudTimes = RaceBestLap{};
}

}  // namespace

namespace {

// Which setting counts depends on the view. View 3 follows ClocksInternal and needs 2, view 4
// follows the custom value and needs 2 whatever ClocksInternal says, and view 1 needs freeOrFixed
// even with ClocksExternal at 1. These tests run without the fixture, so each saves the globals it
// changes.
TEST(HudGating, OnScreenDashboardByViewMode)
{
    const int savedInternal = ClocksInternal;
    const int savedExternal = ClocksExternal;
    struct Case {
        uint32_t view;
        int freeOrFixed, internal, external, custom, wanted;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 0}, {3, 0, 2, 0, 0, 1}, {3, 0, 1, 0, 0, 0},
        {4, 0, 0, 0, 2, 1}, {4, 0, 2, 0, 1, 0}, {1, 1, 0, 1, 0, 1}, {2, 1, 2, 0, 0, 0},
        {1, 0, 2, 1, 0, 0},
    };
    for (const Case &c : cases) {
        ClocksInternal = c.internal;
        ClocksExternal = c.external;
        EXPECT_EQ(HudDashboardWanted(c.view, c.freeOrFixed, c.custom), c.wanted)
            << c.view << " " << c.freeOrFixed << " " << c.internal << " " << c.external << " " << c.custom;
    }
    ClocksInternal = savedInternal;
    ClocksExternal = savedExternal;
}

TEST(HudGating, ResultsBoardOrRunningOrderAndTheMap)
{
    const int savedResults = ShowResults;
    const int savedMap = ShowMap;
    struct Case {
        int mode, hasResults, viewed, driven, over;
        int32_t stopped, timing;
        int board;
    };
    // Mode 1 hides the board only while the player watches the own car in a running race. It comes
    // back once the car has stood for 600 ticks, or for the 600 ticks after a timing event. A
    // negative count means no such event: -1 for timing does not count as a fresh one, though it
    // is below 600.
    const Case cases[] = {
        {1, 0, 1, 1, 0, -1, -1, 0},   // no results
        {0, 1, 0, 0, 0, -1, -1, 0},   // board off
        {2, 1, 1, 1, 0, -1, -1, 1},   // always
        {1, 1, 0, 1, 0, -1, -1, 1},   // no viewed car
        {1, 1, 1, 0, 0, -1, -1, 1},   // viewing another car
        {1, 1, 1, 1, 1, -1, -1, 1},   // race over
        {1, 1, 1, 1, 0, 599, -1, 0},
        {1, 1, 1, 1, 0, 600, -1, 1},  // stopped 600 ticks ago
        {1, 1, 1, 1, 0, -1, 599, 1},  // a fresh timing event
        {1, 1, 1, 1, 0, -1, 600, 0},
    };
    for (const Case &c : cases) {
        ShowResults = c.mode;
        const int board = HudResultsBoardShows(c.hasResults, c.viewed, c.driven, c.over, c.stopped, c.timing);
        EXPECT_EQ(board, c.board) << c.mode << c.hasResults << c.viewed << c.driven << c.over << " " << c.stopped
                                  << " " << c.timing;
        // "Show Map " 2 gives way to the board; 1 stays.
        ShowMap = 2;
        // The map is asked after the board, with the board's answer, so that the two do not share
        // the screen in map mode 2.
        EXPECT_EQ(HudMapMode(board), board ? 0 : 2);
        ShowMap = 1;
        EXPECT_EQ(HudMapMode(board), 1);
    }
    ShowResults = savedResults;
    ShowMap = savedMap;
}

TEST(HudGating, SmallMapColourByViewModeRoofAndSessionMode)
{
    const uint32_t light = SmallMapLightPacked;
    const uint32_t dark = SmallMapDarkPacked;
    // Two values that differ from each other show which of the pair was returned, whatever the
    // player's real colours are.
    SmallMapLightPacked = 0xff111111u;
    SmallMapDarkPacked = 0xff222222u;
    struct Case {
        uint32_t view;
        int openRoof;
        uint32_t sessionMode;
        uint32_t colour;
    };
    // View 0 takes the light colour, and views 1 and 2 the dark one. View 3 turns light with an
    // open roof. View 4 is dark only with a closed roof and session mode 3 or 4.
    const Case cases[] = {
        {0, 0, 0, 0xff111111u}, {1, 1, 0, 0xff222222u}, {2, 0, 0, 0xff222222u}, {3, 0, 0, 0xff222222u},
        {3, 1, 0, 0xff111111u}, {4, 0, 3, 0xff222222u}, {4, 0, 4, 0xff222222u}, {4, 0, 2, 0xff111111u},
        {4, 1, 3, 0xff111111u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HudMapColour(c.view, c.openRoof, c.sessionMode), c.colour) << c.view << c.openRoof << c.sessionMode;
    }
    SmallMapLightPacked = light;
    SmallMapDarkPacked = dark;
}

TEST(HudGating, InformationPanelsNeverDuringReplayPlaybackForThreeAndFour)
{
    const int saved = InfoDisplay;
    // Indexed by InfoDisplay; the second column is the panel allowed during replay playback, where
    // 3 and 4 fall away. The last row is a setting beyond the four panels and shows nothing in
    // either case.
    const int expected[6][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {0, 0}};
    for (int n = 0; n <= 5; ++n) {
        InfoDisplay = n;
        EXPECT_EQ(HudInfoPanel(0), n <= 4 ? n : 0) << n;
        EXPECT_EQ(HudInfoPanel(1), expected[n][1]) << n;
    }
    InfoDisplay = saved;
}

}  // namespace
