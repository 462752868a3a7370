/*
 * Drives a race session through single ticks, whole frames, entry and exit, and checks which
 * outside entries it calls, in what order and with what state. The tests put small lambdas into
 * the SessionLinks and RaceLinks tables; these write names or snapshots into static lists, which
 * are then compared with the expected sequences. The session is reached both through the fixture's
 * pointer and through the global GameSessionPtr, so a test that ends or replaces it must keep the
 * two in agreement. Much of the remaining state is global as well: it has to be set before a call
 * and put back afterwards, or it leaks into the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/track_ir.h"
#include "platform/dynamic_library.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_keys.h"
#include "race/session_links.h"
#include "render/standard_textures.h"
#include "render/screen_modes.h"
#include "tests/race/empty_world_query.h"
#include "tests/race/race_fixture.h"

namespace {

// A session over a race object whose session entries write what they see
// into one call list.
class SessionPassTest : public RaceFixture {
public:
    // Public so that the free function InstallSceneSpies can reach the protected list. It is
    // static because the spies capture nothing and so have no fixture object to write to.
    static void Record(const char *what) { calls.emplace_back(what); }

protected:
    // The globals are saved before any of them is changed, and the link table is then emptied, so
    // an entry works only if the test installs it. GameState 2 stands for a live race here; the
    // replay tests change it to 3.
    void SetUp() override
    {
        RaceFixture::SetUp();
        savedLinks = SessionLinks;
        SessionLinks = SessionLinkServices{};
        calls.clear();
        savedState = GameState;
        savedGraphics = GraphicsEnabled;
        savedNoDraw = NoDrawFlag;
        savedMirror = MirrorInternal;
        savedScreenFlags = ScreenFlags;
        savedViewMode = ViewMode;
        GameState = 2;
        ReplayOutOfSync = 0;
        Paused = 0;
        session = new GameSession;
        session->active = 1;
        GameSessionPtr = session;
    }
    // The session is deleted only while GameSessionPtr still names it, so a test that calls
    // LeaveSession on it sets the pointer back first. Tests that delete the session themselves
    // leave both pointers null; the comparison then holds and deleting null does nothing.
    void TearDown() override
    {
        // The tick test hands over a query object from its own stack, so the pointer has to be
        // dropped here before anything else can use it.
        SetWorldQuery(nullptr);
        if (GameSessionPtr == session) {
            GameSessionPtr = nullptr;
            delete session;
        }
        // Takes back the display mode that the drawing tests put on the stack with
        // ReplaceDisplayMode.
        ClearDisplayModeStack();
        SessionLinks = savedLinks;
        GameState = savedState;
        GraphicsEnabled = savedGraphics;
        NoDrawFlag = savedNoDraw;
        MirrorInternal = savedMirror;
        ScreenFlags = savedScreenFlags;
        ViewMode = savedViewMode;
        // These three are set to zero, not restored, so every test of this fixture leaves them at
        // the same known value.
        FrameBegun = 0;
        ReplayOutOfSync = 0;
        Paused = 0;
        RaceFixture::TearDown();
    }

    // No tick is due in the next frame.
    static void NoTickDue() { GameClock = InitTime + SessionFrameCount * 10u; }

    // Owned by the fixture unless the test deletes it and sets this to null.
    GameSession *session = nullptr;
    // One list shared by all tests of the fixture, so SetUp clears it and tests with several steps
    // clear it again between them.
    static inline std::vector<std::string> calls;

private:
    SessionLinkServices savedLinks{};
    int savedState = 0;
    int savedGraphics = 0;
    int savedNoDraw = 0;
    int savedMirror = 0;
    uint32_t savedScreenFlags = 0;
    uint32_t savedViewMode = 0;
};

// What the tick's spies see of the race at their call.
struct TickView {
    // The pointers are borrowed. The body lives on the stack of the tick test, so the view may be
    // read only while that test runs.
    RaceObject *race;
    World *world;
    RigidBody *body;
};
// At namespace scope because the spies capture nothing and can only reach static storage.
TickView Seen{};

// The physics mark is read from the body's vertical velocity: it starts at rest, and the first
// step makes it fall. The mark therefore stays at 1 in later ticks, and only the first tick can
// show on which side of the physics step a call lies.
std::string Snapshot(const char *what)
{
    // l: the lights' clock moved this tick; p: the physics stepped; t: the
    // race tick.
    return std::string(what) + " l" + std::to_string(Seen.world->startLightClock) + " p" +
           (Seen.body->velocity[2] < 0.0f ? "1" : "0") + " t" + std::to_string(Seen.race->tick);
}

// Each spy stores a snapshot of the world at its call, so the list proves both the order of the
// calls and which state changes came between them.
TEST_F(SessionPassTest, ATickRunsItsStepsInTheirOrder)
{
    World *track = MakeWorld();
    EmptyWorld query;
    query.loaded = true;
    SetWorldQuery(&query);
    PlayerSlot *slot = AddWithCar("me", 1);
    RigidBody body(1, 1, nullptr);
    body.mass = 1.0f;
    body.position = {0, 0, 10 * 65536};
    body.ResetState();
    ASSERT_EQ(session->physics.AddBody(&body), 1);
    Seen = TickView{race, track, &body};
    // State checks fall on ticks that are multiples of 256. Starting at 256 puts one into the
    // first tick and none into the second, which runs as 257.
    race->tick = 256;
    track->startLightClock = 0;
    session->freeView = 1;

    SessionLinks.sprRecording = [] { return 1; };
    // Byte 1 of the record is the number of changed words. Words 3 and 7 differ from the copy, so
    // the first tick gives a count of 2 in a record of 10 bytes.
    SessionLinks.sprRecordControls = [](int, const uint8_t *record, int length) {
        calls.push_back(Snapshot("controls") + " n" + std::to_string(record[1]) + "/" + std::to_string(length));
    };
    SessionLinks.sprRecordStateCheck = [](uint32_t) { calls.push_back(Snapshot("check")); };
    RaceLinks.updateSprites = [] { calls.push_back(Snapshot("sprites")); };
    // Reports whether the car's inputs had already been copied into the slot, which is how the
    // place of that copy within the tick becomes visible.
    SessionLinks.advanceFreeCamera = [](float) {
        // The input words were copied after the physics step.
        const PlayerSlot &s = Seen.race->slots[0];
        const bool copied = s.inputCopy[3] == s.car->inputs[3];
        calls.push_back(Snapshot("camera") + (copied ? " copied" : " not copied"));
    };
    SessionLinks.editorCameraStep = [] { calls.push_back(Snapshot("editor")); };

    // Two input words changed since the last tick.
    std::memcpy(slot->inputCopy, slot->car->inputs, sizeof(slot->inputCopy));
    slot->car->inputs[3] = 1234;
    slot->car->inputs[7] = 9;
    // A rounding mode other than the default is set on purpose, so that the check after the tick
    // shows that the tick itself sets rounding to nearest.
    std::fesetround(FE_DOWNWARD);
    EXPECT_EQ(SessionTick(*session, 2, 1), 0u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // The lights' clock has moved by 10 before the first call. The physics mark turns from 0 to 1
    // between the sprites and the camera, and the race tick still reads 256 in all the calls, so
    // it is counted up last.
    const std::vector<std::string> order = {
        "controls l10 p0 t256 n2/10", "check l10 p0 t256", "sprites l10 p0 t256",
        "camera l10 p1 t256 copied",  "editor l10 p1 t256",
    };
    EXPECT_EQ(calls, order);
    EXPECT_EQ(race->tick, 257u);
    EXPECT_EQ(session->tickCounter, 1u);

    // Nothing changed: no control record, and no state check off the 256s.
    calls.clear();
    // The first tick copied the input words, so the comparison finds no difference now and no
    // control record is made.
    SessionTick(*session, 2, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"sprites l20 p1 t257", "camera l20 p1 t257 copied",
                                               "editor l20 p1 t257"}));

    // Out of sync: the tick stops after the AI and the controls.
    calls.clear();
    ReplayOutOfSync = 1;
    // A changed word would give a control record if the tick got as far as recording; the empty
    // list shows that it does not.
    slot->car->inputs[3] = 1;
    EXPECT_EQ(SessionTick(*session, 2, 1), 0u);
    EXPECT_TRUE(calls.empty());
    // The race tick still counts up, from 257 to 258, although the lights' clock stays at 20.
    EXPECT_EQ(race->tick, 258u);
    EXPECT_EQ(track->startLightClock, 20u);
}

TEST_F(SessionPassTest, AReplayPlaysUpToTheTickAndItsEndLoopsOrEnds)
{
    GameState = 3;
    race->tick = 40;
    ReplayStartTick = 10;
    ReplayLength = 5;
    // Static so that the lambda can read it without a capture. It is assigned separately because a
    // static initializer would run only once if the test were repeated in one process.
    static int endAt;
    endAt = 1000;
    // An answer of 1 means that the records have ended. With the limit at 1000 the tick at 40 goes
    // on normally; with 0 the end is reported at once.
    SessionLinks.sprPlayUntilTick = [](uint32_t tick, int) { return tick >= static_cast<uint32_t>(endAt) ? 1 : 0; };
    EXPECT_EQ(SessionTick(*session, 2, 1), 0u);
    // The length grows with what has been played: the tick goes from 40 to 41, and 41 less the
    // start at 10 gives 31, replacing the 5 set before.
    EXPECT_EQ(ReplayLength, 31);

    // The end: played again, or the session ends when asked to.
    endAt = 0;
    // A result of 1 tells the caller that the replay has ended. By default this only asks for a
    // rewind and the session stays active.
    EXPECT_EQ(SessionTick(*session, 2, 1), 1u);
    EXPECT_EQ(session->rewindRequest, 1);
    EXPECT_EQ(session->active, 1u);
    session->endAtReplayEnd = 1;
    const uint32_t tick = race->tick;
    EXPECT_EQ(SessionTick(*session, 2, 1), 1u);
    EXPECT_EQ(session->active, 0u);
    // The tick that meets the end is still counted.
    EXPECT_EQ(race->tick, tick + 1);
    // TearDown does not reset the replay's start and length, so the test does it here.
    ReplayStartTick = 0;
    ReplayLength = 0;
}

// The result code says why a seek did or did not start, and the two seek globals must stay
// untouched unless it is 0.
TEST_F(SessionPassTest, SeekingClampsToTheReplayAndHoldsALongSeek)
{
    GameState = 3;
    race->tick = 100;
    ReplayStartTick = 0;
    ReplayLength = 1000;
    struct Case {
        const char *what;
        int32_t target;
        int outOfSync;
        int code;
        uint32_t seekActive;
        int32_t seekTarget;
    };
    // With the race at tick 100, a target of 100 leaves nothing to do. The target 5000 is cut to
    // 1000, the end of a replay that starts at 0 and is 1000 long, and is still far enough ahead
    // to run as a seek over later frames.
    const Case cases[] = {
        {"the current tick", 100, 0, 1, 0, 0},
        {"out of sync, ahead", 150, 1, 11, 0, 0},
        {"ahead, past the end", 5000, 0, 0, 1, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SeekActive = 0;
        SeekTarget = 0;
        ReplayOutOfSync = c.outOfSync;
        EXPECT_EQ(session->SeekReplay(c.target, 0), c.code);
        EXPECT_EQ(SeekActive, c.seekActive);
        EXPECT_EQ(SeekTarget, c.seekTarget);
    }
    // This depends on the last case being the one that starts a seek.
    EXPECT_EQ(session->displayHeld, 1);
    SeekActive = 0;
    SeekTarget = 0;
    ReplayOutOfSync = 0;
    // The seek looks at the global pointer, not just at the object it is called on: with no
    // current session it answers 9. The pointer is set back afterwards so that TearDown deletes
    // the session.
    GameSessionPtr = nullptr;
    EXPECT_EQ(session->SeekReplay(5, 0), 9);
    GameSessionPtr = session;
    ReplayLength = 0;
}

// Every scene entry writes its name into the call list.
void InstallSceneSpies()
{
    SessionLinks.swaySphereGrid = [] { SessionPassTest::Record("sway"); };
    // The frame tests expect no call of this entry, so recording it makes a stray one show up as a
    // difference.
    SessionLinks.setupDashGauges = [] { SessionPassTest::Record("dash gauges"); };
    // Together with the 1 from beginMirrorTarget this lets the mirror's picture be drawn into a
    // target of its own.
    SessionLinks.mirrorTargetPresent = [] { return 1; };
    SessionLinks.beginMirrorTarget = [] {
        SessionPassTest::Record("mirror target");
        return 1;
    };
    SessionLinks.endMirrorTarget = [] { SessionPassTest::Record("mirror target end"); };
    // The mirror's picture and the main view share this entry, as they do the cockpit and shadow
    // entries. The flag goes into the recorded name, so a mixed-up pass is noticed.
    SessionLinks.clearToSky = [](int mirror) { SessionPassTest::Record(mirror ? "sky mirror" : "sky"); };
    SessionLinks.setupCockpitView = [](GameSession *, int mirror) {
        SessionPassTest::Record(mirror ? "cockpit mirror" : "cockpit");
    };
    SessionLinks.drawSceneShadows = [](int mirror, float) {
        SessionPassTest::Record(mirror ? "shadows mirror" : "shadows");
    };
    SessionLinks.drawDrivingViewSegments = [](GameSession *) { SessionPassTest::Record("driving view"); };
    SessionLinks.buildViewMatrix = [](int) { SessionPassTest::Record("view matrix"); };
    SessionLinks.drawDashboard = [](CarObject *) { SessionPassTest::Record("dashboard"); };
    SessionLinks.drawMirror = [](float) { SessionPassTest::Record("mirror quad"); };
    SessionLinks.drawFramedQuad = [] { SessionPassTest::Record("dashboard quad"); };
    SessionLinks.drawConnectionList = [] { SessionPassTest::Record("connections"); };
    SessionLinks.drawFrameRateReadout = [](CarObject *) { SessionPassTest::Record("frame rate"); };
    SessionLinks.drawSystemCaption = [] { SessionPassTest::Record("caption"); };
    SessionLinks.drawReplayBar = [] { SessionPassTest::Record("replay bar"); };
    SessionLinks.drawHud = [](CarObject *, CarObject *, MenuPage *, int) { SessionPassTest::Record("hud"); };
    SessionLinks.drawEditorOverlay = [] { SessionPassTest::Record("editor overlay"); };
    SessionLinks.trackCameraView = [](GameSession *) { SessionPassTest::Record("track camera"); };
    SessionLinks.instrumentsOption = [](int) { return 1; };
}

// One session is taken through several frames, so the flags left by one step carry into the next
// unless they are set again.
TEST_F(SessionPassTest, AFrameCallsTheSceneEntriesInOrderAndNoneWithoutGraphics)
{
    MakeWorld();
    PlayerSlot *slot = AddWithCar("me", 1);
    session->viewedCar = slot->car;
    InstallSceneSpies();
    MirrorInternal = 2;
    ScreenFlags = 0;
    NamesMode = 0;

    // The cockpit view with a mirror and the instruments.
    GraphicsEnabled = 1;
    NoDrawFlag = 0;
    FrameBegun = 0;
    ReplaceDisplayMode(DisplayModeOwnScene);
    ViewMode = 3;
    // The clock is worked out from the current frame count, so this is called anew before each
    // frame. Without a due tick, only the drawing part can add to the list.
    NoTickDue();
    SessionFrame(*session);
    // The mirror's picture is finished before the main view is set up, because both move the same
    // eye. The quads that show the mirror and the dashboard come after the world, and the head-up
    // display comes last.
    const std::vector<std::string> cockpit = {
        "sway",          "mirror target", "sky mirror", "cockpit mirror", "shadows mirror", "mirror target end",
        "dashboard",     "cockpit",       "sky",        "driving view",   "mirror quad",    "dashboard quad",
        "hud",
    };
    EXPECT_EQ(calls, cockpit);

    // A fixed camera: the track camera's step, its own view matrix and the
    // scene with shadows.
    calls.clear();
    // Cleared by hand so that the next frame draws its scene again; a frame that counts as begun
    // would skip it.
    FrameBegun = 0;
    ViewMode = 2;
    NoTickDue();
    SessionFrame(*session);
    // No mirror entry appears although MirrorInternal is still 2: in this view the mirror's
    // picture is not made.
    EXPECT_EQ(calls, (std::vector<std::string>{"sway", "track camera", "sky", "view matrix", "shadows", "hud"}));

    // A frame begun already draws no scene: the caption only.
    calls.clear();
    FrameBegun = 1;
    NoTickDue();
    SessionFrame(*session);
    EXPECT_EQ(calls, (std::vector<std::string>{"sway", "caption"}));

    // A screen covering everything with its own picture: no caption either.
    calls.clear();
    // Switched off again right after the frame, before the comparison, so the later steps do not
    // run with it.
    SetNoBackground(1);
    NoTickDue();
    SessionFrame(*session);
    SetNoBackground(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"sway"}));

    // Without a sky clear the scene still begins the frame itself, so that
    // the end of the pass does not clear what the scene and the HUD drew:
    // here, with no device, the frame cannot begin and nothing is drawn.
    calls.clear();
    SessionLinks.clearToSky = nullptr;
    FrameBegun = 0;
    ViewMode = 2;
    NoTickDue();
    SessionFrame(*session);
    EXPECT_EQ(calls, (std::vector<std::string>{"sway", "track camera"}));
    // The failed begin leaves this flag set, which would stop the drawing of later frames, so it
    // is cleared before the next step.
    EXPECT_NE(NoDrawFlag, 0);
    NoDrawFlag = 0;

    // Without graphics nothing is drawn.
    calls.clear();
    GraphicsEnabled = 0;
    FrameBegun = 0;
    ViewMode = 3;
    NoTickDue();
    SessionFrame(*session);
    // Not even the sway step runs, unlike in the frames above that draw no scene.
    EXPECT_TRUE(calls.empty());
}

// A page open over the race (the in-game menu, a text dialog) keeps the
// view the player chose: the eye is set up for the view after the mirror's
// picture moved it to the mirror, and a track camera still follows.
TEST_F(SessionPassTest, APageOpenOverTheRaceKeepsTheChosenViewsCamera)
{
    MakeWorld();
    PlayerSlot *slot = AddWithCar("me", 1);
    session->viewedCar = slot->car;
    InstallSceneSpies();
    // Together with runChildPage this makes the session believe that a page is open and gives it
    // something to run.
    RaceLinks.ownerHasChild = [] { return 1; };
    SessionLinks.runChildPage = [](MenuPage *) {
        SessionPassTest::Record("child page");
        return 1;
    };
    MirrorInternal = 2;
    ScreenFlags = 0;
    NamesMode = 0;
    GraphicsEnabled = 1;
    NoDrawFlag = 0;
    ReplaceDisplayMode(DisplayModeOwnScene);
    struct Case {
        uint32_t viewMode;
        std::vector<std::string> calls;
    };
    // The page runs after the mirror and the dashboard have been made but before the main view's
    // camera is set. The entry after it must therefore be the cockpit or the track camera, or the
    // page would change what the player looks through.
    const Case cases[] = {
        {3, {"sway", "mirror target", "sky mirror", "cockpit mirror", "shadows mirror", "mirror target end",
             "dashboard", "child page", "cockpit", "sky", "driving view", "mirror quad", "dashboard quad", "hud"}},
        {2, {"sway", "child page", "track camera", "sky", "view matrix", "shadows", "hud"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewMode);
        calls.clear();
        FrameBegun = 0;
        ViewMode = c.viewMode;
        NoTickDue();
        SessionFrame(*session);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(SessionPassTest, AnEndedLessonDriveReducesTheHudForTheFrameOnly)
{
    MakeWorld();
    PlayerSlot *slot = AddWithCar("me", 1);
    session->viewedCar = slot->car;
    InstallSceneSpies();
    // The value is taken at the moment the head-up display is drawn, because the session puts
    // HudShown back before the frame returns.
    static int shownAtHud;
    SessionLinks.drawHud = [](CarObject *, CarObject *, MenuPage *, int) { shownAtHud = HudShown; };
    GraphicsEnabled = 1;
    NoDrawFlag = 0;
    ReplaceDisplayMode(DisplayModeOwnScene);
    ViewMode = 2;
    const uint32_t savedLesson = LessonState;
    for (const uint32_t lesson : {1u, 2u}) {
        SCOPED_TRACE(lesson);
        LessonState = lesson;
        HudShown = 1;
        // Neither expected value is -1, so a frame that never draws the head-up display fails the
        // test.
        shownAtHud = -1;
        FrameBegun = 0;
        NoTickDue();
        SessionFrame(*session);
        // Lesson state 1 leaves the display full; state 2 reduces it to 0 while it is drawn, and
        // the next check finds the 1 restored.
        EXPECT_EQ(shownAtHud, lesson > 1 ? 0 : 1);
        EXPECT_EQ(HudShown, 1);
    }
    LessonState = savedLesson;
}

TEST_F(SessionPassTest, TheConnectionListShowsByNamesModeOrWhileTheDisplayIsHeldLiveOnline)
{
    MakeWorld();
    static int listDrawn;
    SessionLinks.drawConnectionList = [] { ++listDrawn; };
    // The connection list is drawn even with graphics off, so the test needs no scene entries.
    GraphicsEnabled = 0;
    const int savedNames = NamesMode;
    const int savedOnline = OnlineFlag;
    const int savedReplay = MultiplayerReplayPlaying;
    struct Case {
        const char *what;
        int namesMode, online, replay, held, hudShown, list;
        bool drawn;
    };
    // The row held live online is the model for the held cases: the rows for offline, multiplayer
    // replay and reduced display each change one of its values and lose the list. The last row
    // does the same to names mode 1 by opening a head-up list.
    const Case cases[] = {
        {"names mode 1", 1, 0, 0, 0, 1, 0, true},
        {"names over cars", 2, 0, 0, 0, 1, 0, false},
        {"held offline", 2, 0, 0, 1, 1, 0, false},
        {"held live online", 2, 1, 0, 1, 1, 0, true},
        {"held in a multiplayer replay", 2, 1, 1, 1, 1, 0, false},
        {"held, reduced head-up display", 2, 1, 0, 1, 0, 0, false},
        {"names mode 1 under a head-up list", 1, 0, 0, 0, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NamesMode = c.namesMode;
        OnlineFlag = c.online;
        MultiplayerReplayPlaying = c.replay;
        session->displayHeld = static_cast<uint8_t>(c.held);
        session->tickCounter = 0;
        HudShown = c.hudShown;
        HudListMode = static_cast<uint32_t>(c.list);
        listDrawn = 0;
        NoTickDue();
        SessionFrame(*session);
        EXPECT_EQ(listDrawn, c.drawn ? 1 : 0);
    }
    // These globals outlive the fixture, so they go back to their usual values here.
    HudListMode = 0;
    HudShown = 1;
    session->displayHeld = 0;
    NamesMode = savedNames;
    OnlineFlag = savedOnline;
    MultiplayerReplayPlaying = savedReplay;
}

}  // namespace

namespace {

// Returns the whole log without the stamp at the start of each line, so that texts can be compared
// exactly. A line shorter than the stamp is kept as it is, and a log that does not exist gives an
// empty list.
std::vector<std::string> LogTail()
{
    std::vector<std::string> lines;
    std::ifstream in("deb.log");
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line.size() >= LogStampLength ? line.substr(LogStampLength) : line);
    }
    return lines;
}

// Compares complete lines, so part of a message does not count as a match.
bool Logged(const std::vector<std::string> &lines, const std::string &wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Runs two complete sessions, a normal one and an intro, and compares the calls on the way in and
// on the way out.
TEST_F(SessionPassTest, EntryAndExitOpenAndCloseWhatTheSessionUses)
{
    // The session made by the fixture is not used here.
    GameSessionPtr = nullptr;
    delete session;
    // With this and GameSessionPtr both null, TearDown has nothing to delete if the sessions made
    // here are gone.
    session = nullptr;
    SessionLinks.logoExists = [] { return 1; };
    SessionLinks.freeLogo = [] { SessionPassTest::Record("free logo"); };
    SessionLinks.loadLogo = [] { SessionPassTest::Record("load logo"); };
    SessionLinks.stopMusic = [] { SessionPassTest::Record("stop music"); };
    SessionLinks.setMusicContext = [](int c) { SessionPassTest::Record(c ? "game music" : "menu music"); };
    SessionLinks.setupDashGauges = [] { SessionPassTest::Record("dash gauges"); };
    SessionLinks.openOutSimOutGauge = [](int outSim, int outGauge) {
        SessionPassTest::Record(outSim && outGauge ? "open outsim outgauge" : "open outgauge");
    };
    SessionLinks.closeOutSimOutGauge = [] { SessionPassTest::Record("close outsim outgauge"); };
    RaceLinks.resetSoundListener = [] { SessionPassTest::Record("reset listener"); };
    SessionLinks.inSimTiny = [](int subtype) { SessionPassTest::Record(("insim tiny " + std::to_string(subtype)).c_str()); };
    SessionLinks.inSimReplayNotice = [](int code) {
        SessionPassTest::Record(("insim replay " + std::to_string(code)).c_str());
    };
    GraphicsEnabled = 0;
    NamesMode = 1;
    // Set once before the loop, so the check at the end shows that the request was used up.
    PlayOnceRequest = 1;

    struct Case {
        int kind;
        int hudShown;
        std::vector<std::string> entry;
    };
    // An intro neither stops the music nor opens the OutSim and OutGauge outputs, and it starts
    // with the head-up display off.
    const Case cases[] = {
        {SessionNormal, 1, {"free logo", "stop music", "dash gauges", "game music", "open outsim outgauge"}},
        {SessionIntro, 0, {"free logo", "dash gauges", "game music"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The log is started afresh for each session, so a line found later belongs to this one.
        DeleteDebugLog();
        // Leaving a session can take the race object with it, so the second case may need a new
        // one.
        if (RaceObjectPtr == nullptr) {
            race = CreateRaceObject();
        }
        calls.clear();
        GameSession *entered = EnterSession(nullptr, c.kind, 0);
        EXPECT_EQ(calls, c.entry);
        EXPECT_EQ(HudShown, c.hudShown);
        EXPECT_EQ(NamesMode, 2);
        EXPECT_EQ(entered->logoRemoved, 1u);
        calls.clear();
        // This only asks for the end; the leaving itself happens in the next frame, which runs
        // without a due tick so that no race step mixes into the calls.
        EndGameSession();
        NoTickDue();
        SessionFrame(*entered);
        EXPECT_EQ(GameSessionPtr, nullptr);
        EXPECT_EQ(HudShown, 1);
        // The sound is dealt with first and the notice to InSim comes last. The music is stopped
        // on the way out of a normal session only, as on the way in.
        std::vector<std::string> exit = {"reset listener", "menu music"};
        if (c.kind != SessionIntro) {
            exit.push_back("stop music");
        }
        for (const char *step : {"insim tiny 11", "close outsim outgauge", "load logo", "insim replay 10"}) {
            exit.push_back(step);
        }
        EXPECT_EQ(calls, exit);
        const std::vector<std::string> lines = LogTail();
        EXPECT_TRUE(Logged(lines, "Exit : set up logo"));
        // Entry changes this to 2, so it goes back to 1 to let the next case see the change again.
        NamesMode = 1;
    }
    // The first session took the play-once request.
    EXPECT_EQ(PlayOnceRequest, 0u);
    // The fixture's pointer may still name an object that went with a session, so it takes over
    // the current one, which may be null.
    race = RaceObjectPtr;
    NamesMode = 0;
}

// A replay an outside program asked for is answered as its session starts:
// at once when there is nothing to seek (or the seek cannot start), else
// when the seek ends; never left unanswered.
TEST_F(SessionPassTest, AReplayRequestIsAnsweredAsItsSessionStartsUnlessItsSeekRuns)
{
    GameSessionPtr = nullptr;
    delete session;
    session = nullptr;
    static std::vector<int> answers;
    static int32_t askedPosition = 0;
    SessionLinks.inSimReplayNotice = [](int code) { answers.push_back(code); };
    // The 1 says that a request is waiting; its position comes from the current case.
    SessionLinks.inSimReplayRequest = [](int32_t *position, int *pause) {
        *position = askedPosition;
        *pause = 0;
        return 1;
    };
    GraphicsEnabled = 0;
    struct Case {
        const char *what;
        int gameState;
        int32_t replayLength;
        int32_t position;  // -1: from the start
        std::vector<int> answered;
        uint32_t seeking;
    };
    // An empty list of answers means that the reply is still owed, and only the case with a
    // running seek may show that. A live race is refused with 9, while a start without a seek is
    // answered with 0.
    const Case cases[] = {
        {"a race, not a replay", 2, 1000, -1, {9}, 0},
        {"the replay from its start", 3, 1000, -1, {0}, 0},
        {"a later position: answered when the seek ends", 3, 1000, 500, {}, 1},
        // The file's header gave a length its records do not reach: the
        // position is clamped to the start, where the replay stands.
        {"a replay whose records end at its start", 3, 0, 500, {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (RaceObjectPtr == nullptr) {
            race = CreateRaceObject();
        }
        GameState = c.gameState;
        ReplayStartTick = 0;
        ReplayLength = c.replayLength;
        askedPosition = c.position;
        answers.clear();
        GameSession *entered = EnterSession(nullptr, SessionNormal, 0);
        EXPECT_EQ(answers, c.answered);
        EXPECT_EQ(SeekActive, c.seeking);
        EXPECT_EQ(SeekTarget, c.seeking ? c.position : 0);
        EndGameSession();
        NoTickDue();
        SessionFrame(*entered);
        EXPECT_EQ(GameSessionPtr, nullptr);
        // Leaving in the middle of a seek must not leave it active for the next session.
        EXPECT_EQ(SeekActive, 0u);
    }
    race = RaceObjectPtr;
    ReplayLength = 0;
}

// The head tracker's client: the fake library of the tests.
class HeadTrackerSessionTest : public SessionPassTest {
protected:
    using SetFunction = void (*)(int, int);
    using SeenFunction = int (*)(int);

    // Points the client at the fake library through the environment, then opens the same library a
    // second time. Both handles share one loaded copy, so what the test sets through its own
    // functions is what the client sees.
    void SetUp() override
    {
        SessionPassTest::SetUp();
        DeleteDebugLog();
        setenv(TrackIRLibraryVariable, KZV_FAKE_TRACKER_LIBRARY, 1);
        library = PlatformOpenLibrary(KZV_FAKE_TRACKER_LIBRARY);
        ASSERT_NE(library, nullptr);
        set = reinterpret_cast<SetFunction>(PlatformLibrarySymbol(library, "FakeTrackerSet"));
        seen = reinterpret_cast<SeenFunction>(PlatformLibrarySymbol(library, "FakeTrackerSeen"));
        ASSERT_NE(set, nullptr);
        ASSERT_NE(seen, nullptr);
        // The settings live in the library and could carry over from an earlier test, so they
        // start at 0.
        for (int i = 0; i < 6; ++i) {
            set(i, 0);
        }
        TrackIRState = LoadTrackIRClient();
        ASSERT_EQ(TrackIRState, 0);
        HeadTrackerStartedBySession = 0;
    }
    // The order matters: the settings are cleared while the library is still open, the client lets
    // go next, and the test's own handle is closed only after the last call through set.
    void TearDown() override
    {
        for (int i = 0; i < 6; ++i) {
            set(i, 0);
        }
        UnloadTrackIRClient();
        TrackIRState = 2;
        HeadTrackerStartedBySession = 0;
        unsetenv(TrackIRLibraryVariable);
        PlatformCloseLibrary(library);
        SessionPassTest::TearDown();
    }

    // Owned by the fixture. The two function pointers below lead into this library and are dead
    // once it is closed.
    void *library = nullptr;
    SetFunction set = nullptr;
    SeenFunction seen = nullptr;
};

// Covers a stop that works, a stop that fails and a start that fails, using the fake library's
// settings 5 and 4 to choose the results.
TEST_F(HeadTrackerSessionTest, LeavingStopsTheTransmissionAndLetsTheClientGoOnlyWhenThatFails)
{
    struct Case {
        const char *what;
        int stopResult;
        bool logged;
        bool stillLoaded;
    };
    const Case cases[] = {
        {"stopped", 0, false, true},
        {"cannot stop", 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteDebugLog();
        // The client may have been let go in the case before, so it is loaded again; the state is
        // set to 0 only when that worked.
        if (LoadTrackIRClient() == 0) {
            TrackIRState = 0;
        }
        set(5, c.stopResult);
        // The count of stops runs on through the test, so each case compares against its own
        // starting value.
        const int stopsBefore = seen(3);
        StartHeadTrackerForSession();
        EXPECT_EQ(HeadTrackerStartedBySession, 1);
        StartHeadTrackerForSession();  // started already: nothing
        session->active = 0;
        LeaveSession(*session);
        // Two starts lead to a single stop, because the second start did nothing.
        EXPECT_EQ(seen(3), stopsBefore + 1);
        EXPECT_EQ(HeadTrackerStartedBySession, 0);
        EXPECT_EQ(Logged(LogTail(), "TrackIR : could not stop"), c.logged);
        // An unloaded client answers 1 to everything.
        EXPECT_EQ(StopTrackIRTransmission() == 0, c.stillLoaded);
        // The session was left but not deleted; setting the pointer and the active flag back makes
        // it usable for the next case and lets TearDown delete it.
        GameSessionPtr = session;
        session->active = 1;
    }

    // A transmission that cannot start lets the client go at once.
    DeleteDebugLog();
    // The failed stop above let the client go, so it has to be loaded again before a failing start
    // can be tested.
    ASSERT_EQ(LoadTrackIRClient(), 0);
    TrackIRState = 0;
    set(4, 1);
    StartHeadTrackerForSession();
    EXPECT_EQ(HeadTrackerStartedBySession, 0);
    EXPECT_TRUE(Logged(LogTail(), "TrackIR : could not start"));
    // Leaving stops nothing the session did not start.
    const int stops = seen(3);
    LeaveSession(*session);
    EXPECT_EQ(seen(3), stops);
    GameSessionPtr = session;
}

}  // namespace

namespace {

// Keeps copies of the bytes and of the caller's name, so a sent packet can be examined after the
// call that sent it has returned.
struct Sent {
    int connection;
    std::vector<uint8_t> packet;
    std::string caller;
};
// Outside the test because the sending spy captures nothing; it is cleared before each case.
std::vector<Sent> ReliableSent;

// The restart rules are tried with a guest's vote on connection 1. The second half shows that a
// request to clear car texts goes by player number, not by connection.
TEST_F(SessionPassTest, TheOnlineHostRefusesAnEarlyRestartAndClearsCarTexts)
{
    static int votes[4];
    // The votes are static and keep their values between runs in one process.
    for (int &v : votes) {
        v = 0;
    }
    RaceLinks.connectionVote = [](int c) { return votes[c]; };
    RaceLinks.setConnectionVote = [](int c, int v) { votes[c] = v; };
    RaceLinks.connectionCount = [] { return 3; };
    RaceLinks.isHost = [] { return 1; };
    ReliableSent.clear();
    SessionLinks.sendReliable = [](int c, const uint8_t *p, int n, const char *caller) {
        ReliableSent.push_back({c, std::vector<uint8_t>(p, p + n), caller});
    };
    const CommandLineValues savedSettings = CommandLineSettings;
    OnlineFlag = 1;
    RaceKind = 1;
    PlayerSlot *host = AddWithCar("host", 1);
    PlayerSlot *guest = AddWithCar("guest", 2);
    guest->info.connection = 1;
    // The countdown moves the start of the race to tick 1000, as 10 seconds at 100 ticks each; the
    // cases add their times to that.
    race->countdownSeconds = 10;

    struct Case {
        const char *what;
        int minimum, afterEnd;
        uint32_t tick;
        int results;
        int refusal;  // 0: the vote stands
    };
    // Before anyone finishes, the time since the start counts: 3000 ticks are 30 s, too early for
    // a setting of 300 s but enough for 20 s. After a finish the winner's 5000 ticks are taken
    // off: 6000 leaves 10 s, below the 30 s wait, and 9000 leaves 40 s. The wait is then over, but
    // the cars are still unfinished, so refusal 56 takes the place of 55.
    const Case cases[] = {
        {"30 s after the start, setting 300 s", 300, 30, 1000 + 3000, 0, 55},
        {"after the setting", 20, 30, 1000 + 3000, 0, 0},
        {"10 s after the winner, setting 30 s", 0, 30, 1000 + 6000, 1, 55},
        {"after the winner's wait, cars on the grid", 0, 30, 1000 + 9000, 1, 56},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        votes[1] = 0;
        packets.clear();
        ReliableSent.clear();
        CommandLineSettings.restartMinimum = c.minimum;
        CommandLineSettings.restartAfterEnd = c.afterEnd;
        race->tick = c.tick;
        race->resultCount = c.results;
        race->results[0].raceTime = 5000;
        // Both cars stand still, unfinished and without a penalty, so that only the times and the
        // result count differ between the cases.
        for (PlayerSlot *slot : {host, guest}) {
            slot->car->speed = 0.0f;
            slot->car->progress[0] = 1.0f;
            slot->car->finished = 0;
            slot->car->penalty = 0;
        }
        const uint8_t vote[4] = {17, RequestVoteRestart, 0, 0};
        HandleRaceRequest(*session, 1, vote);
        // The vote is stored even when it is refused; it goes only when the cancellation is
        // handled.
        EXPECT_EQ(votes[1], 2);
        if (c.refusal == 0) {
            EXPECT_TRUE(packets.empty());
            EXPECT_TRUE(ReliableSent.empty());
            continue;
        }
        ASSERT_EQ(packets.size(), 1u);
        // The cancellation goes out as a race packet, while the reason is sent reliably to the
        // voter alone.
        EXPECT_EQ(packets[0], (std::vector<uint8_t>{17, RequestVotesCancelled, 0, 0}));
        ASSERT_EQ(ReliableSent.size(), 1u);
        EXPECT_EQ(ReliableSent[0].connection, 1);
        EXPECT_EQ(ReliableSent[0].caller, "CANCEL");
        // Four bytes of header and 64 bytes of text make 68; the text is read from byte 4 on.
        ASSERT_EQ(ReliableSent[0].packet.size(), 68u);
        EXPECT_EQ(ReliableSent[0].packet[0], 43);
        const std::string text(reinterpret_cast<const char *>(ReliableSent[0].packet.data() + 4));
        EXPECT_EQ(text, c.refusal == 55 ? "Too early to restart race" : "Some people are still racing");
        // The cancellation, once dispatched, clears every vote.
        static int cleared;
        cleared = 0;
        RaceLinks.clearGameVotes = [] { ++cleared; };
        // Feeds the host's own packet back in, as if it had been dispatched, to show that this is
        // the step that clears the votes.
        HandleRaceRequest(*session, 0, packets[0].data());
        EXPECT_EQ(cleared, 1);
    }
    // Offline the rules never apply.
    OnlineFlag = 0;
    votes[1] = 0;
    packets.clear();
    race->resultCount = 0;
    const uint8_t vote[4] = {17, RequestVoteRestart, 0, 0};
    HandleRaceRequest(*session, 1, vote);
    EXPECT_TRUE(packets.empty());
    race->resultCount = 0;

    // Clearing the car text: one player's, then every car's.
    std::snprintf(host->car->raceControlText, 64, "PIT NOW");
    std::snprintf(guest->car->raceControlText, 64, "SLOW");
    // Byte 2 holds the player number: 2 is the guest, so the host's text stays. In the request
    // after it, 0 stands for all cars.
    const uint8_t one[4] = {17, RequestClearCarText, 2, 0};
    HandleRaceRequest(*session, 0, one);
    EXPECT_STREQ(host->car->raceControlText, "PIT NOW");
    EXPECT_STREQ(guest->car->raceControlText, "");
    const uint8_t all[4] = {17, RequestClearCarText, 0, 0};
    HandleRaceRequest(*session, 0, all);
    EXPECT_STREQ(host->car->raceControlText, "");
    // Puts back the settings that the cases overwrote.
    CommandLineSettings = savedSettings;
}

}  // namespace

namespace {

// Leaves the same session twice, first with no frame begun and then with one begun, and reads from
// the log whether the background was drawn.
TEST_F(SessionPassTest, LeavingDrawsTheBackgroundOnlyWhenNoFrameBegan)
{
    GraphicsEnabled = 1;
    for (int begun : {0, 1}) {
        SCOPED_TRACE(begun);
        DeleteDebugLog();
        NoDrawFlag = 0;
        FrameBegun = begun;
        // Cleared before each round, so the 1 found afterwards must come from this call of
        // LeaveSession.
        TextureRefreshRequest = 0;
        LeaveSession(*session);
        EXPECT_EQ(TextureRefreshRequest, 1);
        EXPECT_EQ(Logged(LogTail(), "Exit : draw background"), begun == 0);
        // After leaving, the frame counts as begun in both cases, whether LeaveSession had to
        // begin it or found it so.
        EXPECT_EQ(FrameBegun, 1);
        GameSessionPtr = session;
    }
    // Not among the values that TearDown restores, so the request is withdrawn here.
    TextureRefreshRequest = 0;
}

}  // namespace
