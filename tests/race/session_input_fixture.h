/*
 * Puts the program's globals and service entries into a known state before each test of the
 * session's input, and puts the saved ones back afterwards. SetUp saves first, then clears, then
 * installs entries that record their calls; a test sends keys through Press and reads the records
 * and the globals. The records are static because lambdas without captures cannot reach a member
 * of the test object, so SetUp has to empty them for every test. TearDown restores this layer
 * before the race fixture below it takes down its own.
 */
#pragma once

// A game session over the race fixture with the session's input links
// faked: centre messages, pages opened, and the state the keys switch
// saved and restored around each test.

#include <string>
#include <vector>

#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_keys.h"
#include "race/session_links.h"
#include "tests/race/race_fixture.h"

class SessionInputTest : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        savedInput = SessionInput;
        savedSessionLinks = SessionLinks;
        for (int i = 0; i < ButtonFunctionCount; ++i) {
            // With -1 in both fields no key code matches a driving control, so a key reaches the
            // session unless the test binds it itself.
            savedBindings[i] = KeyBindingTable[i];
            KeyBindingTable[i] = {-1, -1};
        }
        // Has to run before the assignments further down; later, it would save the test's own
        // values and TearDown would hand them on.
        saved = Globals();
        centre.clear();
        opened.clear();
        cursor.clear();
        filter = 0;
        history = 0;
        optionsOpen = 0;
        SessionInput = SessionInputServices{};
        SessionInput.centreMessage = [](const char *text, int) { centre.emplace_back(text); };
        SessionInput.openGameMenu = [](MenuPage *, int variant) { opened.push_back("menu " + std::to_string(variant)); };
        SessionInput.openOptions = [](MenuPage *) { opened.emplace_back("options"); };
        SessionInput.openMessageEntry = [](MenuPage *, const char *initial) {
            opened.push_back(std::string("message ") + (initial != nullptr ? initial : ""));
        };
        SessionInput.optionsOpen = [] { return optionsOpen; };
        // The session gets the address of the static, so a test reads straight from filter what a
        // key wrote.
        SessionInput.messageFilter = &filter;
        SessionInput.showMessageHistory = &history;
        SessionLinks = SessionLinkServices{};
        SessionLinks.showCursor = [](int show) { cursor.push_back(show); };
        HudListMode = 0;
        PendingRaceControl = 0;
        LessonState = 0;
        LastRaceControlTime = 0;
        NamesMode = 0;
        HudShown = 1;
        ShowMouse = 0;
        FfStrength = 100.0f;
        SeekActive = 0;
        Paused = 0;
        ViewMode = 3;
        HostRuleFlags = 0;
        KeyState[VkShiftKey] = 0;
        ShiftHeld = 0;
        // LastRaceControlTime is 0, so at 5000 a test's first race-control request is well past
        // the 1000 that must lie between two of them.
        GameClock = 5000;
        OnlineFlag = 0;
        DedicatedMode = DedicatedNone;
        MultiplayerReplayPlaying = 0;
        ControlType = 0;
        SteerKb = 1;
        PedalAxesMode = 0;
        GameSpeed = 1.0f;
        PointerHiddenFlag = 0;
        session = new GameSession;
        session->active = 1;
        GameSessionPtr = session;
    }

    void TearDown() override
    {
        // A test may have replaced the pointer, so only one that still names this session is
        // cleared, and before the delete so that it never dangles.
        if (GameSessionPtr == session) {
            GameSessionPtr = nullptr;
        }
        delete session;
        SessionInput = savedInput;
        SessionLinks = savedSessionLinks;
        for (int i = 0; i < ButtonFunctionCount; ++i) {
            KeyBindingTable[i] = savedBindings[i];
        }
        Restore(saved);
        RaceFixture::TearDown();
    }

    static constexpr int VkShiftKey = 16;

    // A key, with Shift held or not.
    int Press(int code, int shift = 0)
    {
        KeyState[VkShiftKey] = shift ? 1 : 0;
        const int taken = SessionKey(*session, code);
        // Shift is let go after the call, so it never carries over into the next press. ShiftHeld
        // is a separate global that Press leaves alone.
        KeyState[VkShiftKey] = 0;
        return taken;
    }

    // A slot with a car, viewed and driven when asked.
    CarObject *Car(const char *name, uint8_t id, uint8_t kind = KindLocalAi)
    {
        PlayerSlot *slot = race->AddSlot(Info(name, kind, id));
        slot->car = new CarObject;
        return slot->car;
    }

    struct SavedGlobals {
        int namesMode, hudShown, showMouse, online, dedicated, mprPlaying, controlType, steerKb;
        float ffStrength, gameSpeed;
        uint32_t viewMode, clock, paused, seek, pedalAxes, pointerHidden;
        uint8_t horn, shifter, autoGears;
        int infoDisplay;
    };
    static SavedGlobals Globals()
    {
        // The values are matched to the fields of SavedGlobals by position alone. Two neighbours
        // of the same type swapped here would still compile and be restored into each other's
        // globals.
        return {NamesMode, HudShown, ShowMouse, OnlineFlag, DedicatedMode, MultiplayerReplayPlaying, ControlType,
                SteerKb, FfStrength, GameSpeed, ViewMode, GameClock, Paused, SeekActive, PedalAxesMode,
                PointerHiddenFlag, HornType, ShifterMode, MouseAutoGears, InfoDisplay};
    }
    static void Restore(const SavedGlobals &g)
    {
        NamesMode = g.namesMode;
        HudShown = g.hudShown;
        ShowMouse = g.showMouse;
        OnlineFlag = g.online;
        DedicatedMode = g.dedicated;
        MultiplayerReplayPlaying = g.mprPlaying;
        ControlType = g.controlType;
        SteerKb = g.steerKb;
        FfStrength = g.ffStrength;
        GameSpeed = g.gameSpeed;
        ViewMode = g.viewMode;
        GameClock = g.clock;
        Paused = g.paused;
        SeekActive = g.seek;
        PedalAxesMode = g.pedalAxes;
        PointerHiddenFlag = g.pointerHidden;
        HornType = g.horn;
        ShifterMode = g.shifter;
        MouseAutoGears = g.autoGears;
        InfoDisplay = g.infoDisplay;
        // These have no field in SavedGlobals: they go back to zero, whatever they held before the
        // test.
        HudListMode = 0;
        PendingRaceControl = 0;
        LessonState = 0;
        LastRaceControlTime = 0;
        KeyState[VkShiftKey] = 0;
    }

    GameSession *session = nullptr;
    SessionInputServices savedInput{};
    SessionLinkServices savedSessionLinks{};
    KeyBinding savedBindings[ButtonFunctionCount]{};
    SavedGlobals saved{};
    static inline std::vector<std::string> centre;
    static inline std::vector<std::string> opened;
    static inline std::vector<int> cursor;
    static inline uint32_t filter = 0;
    static inline int history = 0;
    static inline int optionsOpen = 0;
};
