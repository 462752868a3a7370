// The session's keys, driven by virtual-key codes and the program's own
// codes, with fake pages, messages and packets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "race/session_links.h"
#include "race/session_pointer.h"
#include "race/session_views.h"
#include "tests/race/session_input_fixture.h"

namespace {

using SessionKeysTest = SessionInputTest;

// The expected form of a four-byte packet: the first byte is its type, 17 for a race request and
// 64 for the message filter, the second its value, and the last two are zero.
std::vector<uint8_t> KeysPacket(uint8_t a, uint8_t b)
{
    return {a, b, 0, 0};
}

TEST_F(SessionKeysTest, ASeekTakesOnlyEscAndXAndAWaitingRequestTakesNothing)
{
    // During a seek these keys return 0, not taken, and the view, the pause and the names must
    // stay as SetUp left them.
    SeekActive = 1;
    for (int code : {int('V'), int('P'), 9, int(' '), int('N')}) {
        EXPECT_EQ(Press(code), 0) << code;
    }
    EXPECT_EQ(ViewMode, 3u);
    EXPECT_EQ(Paused, 0u);
    EXPECT_EQ(NamesMode, 0);
    // A seek that ends tells a waiting outside program how (10: cancelled).
    static std::vector<int> notices;
    // The vector is static so that the lambda can reach it without a capture; it would keep its
    // entries if the test ran again in the same process, hence the clear.
    notices.clear();
    const auto savedNotice = SessionLinks.inSimReplayNotice;
    SessionLinks.inSimReplayNotice = [](int code) { notices.push_back(code); };
    EXPECT_EQ(Press('X'), 1);
    EXPECT_EQ(SeekActive, 0u);
    SeekActive = 1;
    EXPECT_EQ(Press(27), 1);
    EXPECT_EQ(SeekActive, 0u);
    SessionLinks.inSimReplayNotice = savedNotice;
    // One notice for each way out of the seek, X first and then Esc, both with the same code.
    EXPECT_EQ(notices, std::vector<int>({10, 10}));

    // A request still waiting blocks the keys silently: V returns 0 and not even the refusal sound
    // is played.
    PendingRaceControl = RaceControlRestart;
    EXPECT_EQ(Press('V'), 0);
    EXPECT_EQ(ViewMode, 3u);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(SessionKeysTest, KeysOfTheDrivingControlsAreLeftToThemWithoutShift)
{
    // Keyboard steering: every function from Steer Left is the controls'.
    KeyBindingTable[FunctionSteerLeft].key = 'Q';
    SteerKb = 1;
    race->raceLength = 3;
    race->qualifyMinutes = 10;
    EXPECT_EQ(Press('Q'), 0);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(packets.empty());
    // With Shift the key is the session's: a qualifying vote.
    EXPECT_EQ(Press('Q', 1), 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], KeysPacket(17, 2));
    // Mouse steering leaves the steering keys to the session: refused.
    SteerKb = 0;
    // The return value only says that the session took the key. It is 1 here although the key is
    // refused, which shows in sound 3 alone.
    EXPECT_EQ(Press('Q'), 1);
    EXPECT_EQ(sounds, std::vector<int>{3});
    // The first function each way of driving keeps.
    struct Case {
        int controlType, steerKb;
        uint32_t pedals;
        int first;
    };
    // Bindings from the returned index upwards belong to the driving controls. Keyboard steering,
    // SteerKb 1 or 2, keeps them all from 0, and SteerKb 0 starts at 4. With a controller the
    // start is 6, or 4 when PedalAxesMode is 2.
    const Case cases[] = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 4}, {1, 0, 0, 6}, {1, 0, 2, 4}};
    for (const Case &c : cases) {
        ControlType = c.controlType;
        SteerKb = c.steerKb;
        PedalAxesMode = c.pedals;
        EXPECT_EQ(FirstDrivingFunction(), c.first) << c.controlType << " " << c.steerKb << " " << c.pedals;
    }
}

TEST_F(SessionKeysTest, TheRestartVoteKeyIsLimitedByTheGameClockAlsoWhilePaused)
{
    // Traced on the clock: the request at 5000 is sent, the press at 5400 is taken but sends
    // nothing, 5999 is still too soon and 6000 sends again. The limit counts from the last request
    // sent, so refused presses do not push it back.
    EXPECT_EQ(Press('R', 1), 1);
    GameClock += 400;
    EXPECT_EQ(Press('R', 1), 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], KeysPacket(17, 1));
    // Paused: the game clock stands, so a second press is still too soon.
    Paused = 1;
    GameClock += 599;
    Press('R', 1);
    EXPECT_EQ(packets.size(), 1u);
    GameClock += 1;
    Press('R', 1);
    EXPECT_EQ(packets.size(), 2u);
    // While a guest is being admitted the request waits.
    RaceLinks.guestJoining = [] { return 1; };
    // Moves past the time limit, so that only the joining guest can hold the request back. It is
    // kept in PendingRaceControl and no third packet is queued.
    GameClock += 1000;
    Press('X', 1);
    EXPECT_EQ(PendingRaceControl, RaceControlEnd);
    EXPECT_EQ(packets.size(), 2u);
}

TEST_F(SessionKeysTest, NamesStepWithTheFullHudAndAlternateOnADedicatedHost)
{
    struct Step {
        int hudShown;
        uint32_t list;
        int dedicated;
        int namesBefore, namesAfter, hudAfter;
        const char *text;
    };
    // With the full display the names go 0, 1, 2, 0, and on a dedicated host 0, 1, 0. From a
    // hidden display, names mode 2 goes to 1 instead of 0 and the display comes back. The last row
    // starts with a list open, which N has to close.
    const Step steps[] = {
        {1, 0, 0, 0, 1, 1, "connection list"}, {1, 0, 0, 1, 2, 1, "names over cars"},
        {1, 0, 0, 2, 0, 1, "names off"},       {1, 0, 1, 0, 1, 1, "connection list"},
        {1, 0, 1, 1, 0, 1, "names off"},       {0, 0, 0, 2, 1, 1, "connection list"},
        {1, 2, 0, 0, 1, 1, "connection list"},
    };
    for (const Step &s : steps) {
        HudShown = s.hudShown;
        HudListMode = s.list;
        DedicatedMode = s.dedicated ? DedicatedWithGraphics : DedicatedNone;
        NamesMode = s.namesBefore;
        centre.clear();
        Press('N');
        EXPECT_EQ(NamesMode, s.namesAfter) << s.namesBefore;
        EXPECT_EQ(HudShown, s.hudAfter);
        EXPECT_EQ(HudListMode, 0u);
        ASSERT_EQ(centre.size(), 1u);
        EXPECT_EQ(centre[0], s.text);
    }
}

TEST_F(SessionKeysTest, PageKeysScrollTheListInStepsOfFourWithinItsRange)
{
    struct Case {
        int code;
        uint8_t before, after;
    };
    // A step that would leave 0..23 is dropped whole, not cut short: page up from 3 stays at 3,
    // and page down from 20 stays at 20 because 24 is out of range, while 19 still reaches 23.
    const Case cases[] = {{KeyCodePageUp, 0, 0},    {KeyCodePageUp, 3, 3},    {KeyCodePageUp, 4, 0},
                          {KeyCodePageUp, 23, 19},  {KeyCodePageDown, 19, 23}, {KeyCodePageDown, 20, 20},
                          {KeyCodePageDown, 0, 4}};
    for (const Case &c : cases) {
        race->listScroll = c.before;
        // The key counts as taken even when the list cannot move.
        EXPECT_EQ(Press(c.code), 1);
        EXPECT_EQ(race->listScroll, c.after) << c.code << " from " << int(c.before);
    }
}

TEST_F(SessionKeysTest, RefusalsGearModesForceStrengthAndTheMessageFilter)
{
    // '1' during a lesson is refused.
    LessonState = 1;
    Press('1');
    EXPECT_EQ(sounds, std::vector<int>{3});
    LessonState = 0;

    // Shift+G: the shift mode with a controller, the auto-gear flag without.
    ControlType = 1;
    ShifterMode = 0;
    // From mode 0, three presses go once round the modes and end on auto. Clearing the messages in
    // each round makes centre[0] the text of that press.
    for (const char *mode : {"sequential", "shifter", "auto"}) {
        centre.clear();
        Press('G', 1);
        ASSERT_EQ(centre.size(), 1u);
        EXPECT_EQ(centre[0], std::string("SHIFT + G : Gear shift mode - ") + mode);
    }
    ControlType = 0;
    MouseAutoGears = 0;
    centre.clear();
    Press('G', 1);
    Press('G', 1);
    EXPECT_EQ(centre, (std::vector<std::string>{"SHIFT + G : Auto gear shift - On", "SHIFT + G : Auto gear shift - Off"}));

    // '-' and Shift+'-': filters 1 and 2, each toggling back to 0, each
    // queued as {64, filter, 0, 0}.
    packets.clear();
    // 189 is the minus of the main keys and 109 that of the number pad. Filter 2 is switched on
    // with one and off with the other, so both must act on the same setting.
    Press(189);
    EXPECT_EQ(filter, 1u);
    Press(189);
    EXPECT_EQ(filter, 0u);
    Press(109, 1);
    EXPECT_EQ(filter, 2u);
    Press(189, 1);
    EXPECT_EQ(filter, 0u);
    EXPECT_EQ(packets, (std::vector<std::vector<uint8_t>>{KeysPacket(64, 1), KeysPacket(64, 0), KeysPacket(64, 2),
                                                           KeysPacket(64, 0)}));
    // Only a lower bound: each of the four packets needs a flush, and further ones do no harm.
    EXPECT_GE(flushes, 4);

    // ',' and '.' move the force strength by 5 within 0..200.
    FfStrength = 3.0f;
    // 3 - 5 would be -2 and is held at 0; further down 198 + 5 would be 203 and is held at 200,
    // and the message shows the held value.
    Press(188);
    EXPECT_EQ(FfStrength, 0.0f);
    FfStrength = 198.0f;
    centre.clear();
    Press(190);
    EXPECT_EQ(FfStrength, 200.0f);
    EXPECT_EQ(centre, std::vector<std::string>{"force 200%"});
}

TEST_F(SessionKeysTest, FunctionKeysChangeTheReplaySpeedOrQueueTheRequest)
{
    Press(KeyCodeF2);
    Press(KeyCodeF3);
    EXPECT_EQ(packets, (std::vector<std::vector<uint8_t>>{KeysPacket(17, 5), KeysPacket(17, 6)}));
    packets.clear();
    MultiplayerReplayPlaying = 1;
    // While a multiplayer replay plays, the keys change the speed here and queue nothing: 1 is
    // halved to 0.5, then doubled to 1 and to 2.
    Press(KeyCodeF2);
    EXPECT_EQ(GameSpeed, 0.5f);
    Press(KeyCodeF3);
    Press(KeyCodeF3);
    EXPECT_EQ(GameSpeed, 2.0f);
    EXPECT_TRUE(packets.empty());
}

TEST_F(SessionKeysTest, KeysOfPagesNotYetRegisteredDoNothing)
{
    SessionInput.openOptions = nullptr;
    SessionInput.openGameMenu = nullptr;
    SessionInput.openMessageEntry = nullptr;
    // A key whose page entry is null is still taken, with no refusal sound, and Shift+U must not
    // leave the free view switched on.
    EXPECT_EQ(Press('O', 1), 1);
    EXPECT_EQ(Press(27), 1);
    EXPECT_EQ(Press('U', 1), 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(sounds.empty());
    EXPECT_EQ(session->freeView, 0);
}

TEST_F(SessionKeysTest, IntroReplayAndLessonBranches)
{
    // An intro ends on Esc or Space; other keys do nothing.
    session->isIntro = 1;
    Press('T');
    EXPECT_EQ(session->active, 1u);
    Press(' ');
    EXPECT_EQ(session->active, 0u);
    session->active = 1;
    Press(27);
    EXPECT_EQ(session->active, 0u);
    session->isIntro = 0;
    session->active = 1;

    // A replay: Space pauses; paused, '.' steps one tick, 100 with Shift.
    session->controlsFrozen = 1;
    ReplayStartTick = 0;
    ReplayLength = 100000;
    race->tick = 500;
    Press(' ');
    EXPECT_EQ(Paused, 1u);
    Press(190);
    EXPECT_EQ(SeekTarget, 501);
    EXPECT_EQ(SeekActive, 1u);
    // A running seek takes only Esc and X, so the seek begun by the first step must be ended by
    // hand before '.' can act again.
    SeekActive = 0;
    Paused = 1;
    Press(190, 1);
    // 500 + 100: the step counts from the race's tick, which no frame has moved, and not from the
    // earlier target of 501.
    EXPECT_EQ(SeekTarget, 600);
    SeekActive = 0;
    session->controlsFrozen = 0;

    // A lesson: Esc opens the lesson's menu, 'T' the message entry.
    session->isLesson = 1;
    Press(27);
    Press('T');
    EXPECT_EQ(opened, (std::vector<std::string>{"menu 2", "message "}));
    EXPECT_EQ(session->driveUnderChild, 1);
}

TEST_F(SessionKeysTest, ForcedCockpitViewKeys)
{
    HostRuleFlags = 0x100;
    CarObject *own = Car("own", 1, KindLocal);
    CarObject *other = Car("other", 2);
    session->drivenCar = own;
    session->viewedCar = own;
    // The rule binds only the view of the player's own driven car: mode 0 is refused there and
    // leaves 3 in place, but is accepted once another car is viewed.
    SelectView(0);
    EXPECT_EQ(ViewMode, 3u);
    session->viewedCar = other;
    SelectView(0);
    EXPECT_EQ(ViewMode, 0u);
    EXPECT_EQ(DefaultView(), 3);

    session->viewedCar = own;
    ViewMode = 1;
    // Without the rule V goes from 3 to 4. With it the round is 1, 2, 3 and back to 1, passing
    // over 4 and 0.
    const uint32_t expected[] = {2, 3, 1};
    for (uint32_t mode : expected) {
        Press('V');
        EXPECT_EQ(ViewMode, mode);
    }
    // Backwards from 1 the forbidden 0 becomes 3.
    Press('V', 1);
    EXPECT_EQ(ViewMode, 3u);

    centre.clear();
    Press('4');
    EXPECT_EQ(centre, std::vector<std::string>{"Force cockpit view : racing line display is not available"});
    EXPECT_EQ(RacingLineView, 0u);
    HostRuleFlags = 0;
    Press('4');
    EXPECT_EQ(RacingLineView, 1u);
    Press('4');
    EXPECT_EQ(RacingLineView, 0u);

    // F switches the force display, which a forced cockpit view keeps off.
    for (uint32_t on : {1u, 0u}) {
        Press('F');
        EXPECT_EQ(ForceDisplayFlag, on);
    }
    HostRuleFlags = 0x100;
    // The display is set on by hand, as if it had been on before the rule came. The first press
    // turns it off and the second must not bring it back.
    ForceDisplayFlag = 1;
    for (int press = 0; press < 2; ++press) {
        Press('F');
        EXPECT_EQ(ForceDisplayFlag, 0u);
    }
    HostRuleFlags = 0;
}

TEST_F(SessionKeysTest, TheOptionsPageForwardsOnlyItsKeys)
{
    Car("a", 1, KindLocal);
    CarObject *b = Car("b", 2);
    session->viewedCar = race->slots[0].car;
    ViewMode = 3;
    ForwardSessionKey(9);
    EXPECT_EQ(session->viewedCar, race->slots[0].car) << "no options page open";

    optionsOpen = 1;
    ForwardSessionKey(9);
    EXPECT_EQ(session->viewedCar, b);
    ForwardSessionKey(KeyCodeHome);
    EXPECT_EQ(session->viewedCar, race->slots[0].car);
    ForwardSessionKey('V');
    EXPECT_EQ(ViewMode, 4u);
    // 'M' only with Shift; 'P' only without.
    ShiftHeld = 0;
    int mirror = 0;
    static int *mirrorValue;
    // The lambdas cannot capture the local mirror, so they reach it through a static pointer,
    // which has to be set anew on every run of the test.
    mirrorValue = &mirror;
    SessionInput.mirrorOption = [](int) { return *mirrorValue; };
    SessionInput.setMirrorOption = [](int, int value) { *mirrorValue = value; };
    ForwardSessionKey('M');
    EXPECT_EQ(mirror, 0);
    // The forwarded keys are tested with ShiftHeld and not with the KeyState entry that Press
    // sets.
    ShiftHeld = 1;
    ForwardSessionKey('M');
    EXPECT_EQ(mirror, 1);
    ForwardSessionKey('P');
    EXPECT_EQ(Paused, 0u);
    ShiftHeld = 0;
    ForwardSessionKey('P');
    EXPECT_EQ(Paused, 1u);
    // Other keys stay with the page.
    const size_t before = packets.size();
    ForwardSessionKey(KeyCodeF2 + 100);
    ForwardSessionKey('R');
    EXPECT_EQ(packets.size(), before);
    // F2 is on the page's list of forwarded keys. With no multiplayer replay playing it queues its
    // request, which gives exactly one more packet.
    ForwardSessionKey(KeyCodeF2);
    EXPECT_EQ(packets.size(), before + 1);
    Paused = 0;
}

TEST_F(SessionKeysTest, HudShownStepsDownAndARaceControlKeyEndsALessonDrive)
{
    // Each row is the display before, after, and whether the controls are frozen. Live, the key
    // switches between 1 and 0; frozen, 0 goes to 2 and 2 to 1.
    const int steps[][3] = {{1, 0, 0}, {0, 1, 0}, {2, 1, 1}, {0, 2, 1}};
    for (const auto &s : steps) {
        HudShown = s[0];
        session->controlsFrozen = static_cast<uint8_t>(s[2]);
        history = 1;
        Press('F', 1);
        EXPECT_EQ(HudShown, s[1]) << s[0];
        // The message history stays open only if the display ends at 1. It is set to 1 before each
        // press so that its closing can be seen.
        EXPECT_EQ(history, s[1] == 1 ? 1 : 0);
    }
    session->controlsFrozen = 0;
    // A race-control key in a lesson ends the lesson's drive.
    LessonState = 1;
    StartCountdown = 6;
    session->tickCounter = 10;
    Press('R', 1);
    // The key is used up by moving the lesson from state 1 to 2, so no restart request is queued.
    EXPECT_EQ(LessonState, 2u);
    EXPECT_TRUE(packets.empty());
}

}  // namespace
