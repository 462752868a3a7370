// The session's keys: race commands (votes, join, pits, spectate), replay
// controls, view and display switches, message entry and the in-game pages.
// A key that changes the race goes through a packet, a vote or a request,
// never straight to the race object.

#include "race/session_keys.h"

#include <algorithm>
#include <cstdio>

#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_pointer.h"
#include "race/session_views.h"
#include "vehicle/car_object.h"

// Turns one key press into one session action and reports whether the key was used. SessionKey
// runs a chain in which the first match wins: the first table, then the intro, replay and lesson
// rules, then the keys bound to driving, and last the second table, which refuses what it doesn't
// know. A return of 0 leaves the key to the caller. Race requests pass through RequestRaceControl,
// which limits their rate and can park one in PendingRaceControl; while one is parked SessionKey
// takes no keys. Actions owned by other parts are called through SessionInput links, tested for
// null before use.
uint32_t HudListMode = 0;
uint32_t PendingRaceControl = 0;
uint32_t LessonState = 0;
uint32_t ForceDisplayFlag = 0;
// 0 means that no limited request has been made yet, so RequestRaceControl never stores 0 here.
uint32_t LastRaceControlTime = 0;

namespace {

// These are Windows virtual key codes. Letters and top-row digits have codes equal to their
// upper-case characters, so the tables below compare them with plain character literals.
constexpr int KeyComma = 188;
constexpr int KeyMinus = 189;
constexpr int KeyPeriod = 190;
constexpr int KeySlash = 191;
constexpr int KeyNumpad0 = 96;
constexpr int KeyNumpadMinus = 109;
constexpr int KeyNumpadDivide = 111;

void KeysMessage(const char *text)
{
    if (SessionInput.centreMessage != nullptr) {
        SessionInput.centreMessage(text, 4000);
    }
}

void KeysRefuse()
{
    RaceSound(3);
}

// Matches the top row and the number pad: for digit 7 the codes are 55 and 103. It holds for
// digits 0 to 9 only.
int KeysIsDigit(int code, int digit)
{
    return code == '0' + digit || code == KeyNumpad0 + digit;
}

int KeysLessonRunning()
{
    return LessonState != 0 ? 1 : 0;
}

// A link that isn't set counts as not live. OnlineFlag is a separate test, and KeysSaveReplay
// needs both.
int KeysLiveOnline()
{
    return SessionInput.liveOnline != nullptr && SessionInput.liveOnline() ? 1 : 0;
}

int KeysDedicated()
{
    return DedicatedMode != DedicatedNone ? 1 : 0;
}

int KeysForceCockpit()
{
    return (HostRuleFlags & 0x100u) != 0 ? 1 : 0;
}

// Only queues the packet, with the last two of its four bytes 0. A caller that wants it out at
// once must also call RaceFlushBatch, as the message filter key does.
void KeysSendPacket(uint8_t a, uint8_t b)
{
    const uint8_t packet[4] = {a, b, 0, 0};
    RaceQueuePacket(packet, 4);
}

void KeysOpenMenu(GameSession &session, int variant)
{
    if (SessionInput.openGameMenu != nullptr) {
        SessionInput.openGameMenu(session.owner, variant);
    }
}

void KeysOpenMessageEntry(GameSession &session, const char *initial)
{
    if (SessionInput.openMessageEntry != nullptr) {
        SessionInput.openMessageEntry(session.owner, initial);
    }
    // SessionFrame treats a car under an open page as not driven and cuts its steering force,
    // unless this flag is set. It clears the flag again on the first frame that starts without a
    // page.
    session.driveUnderChild = 1;
}

// A head-up list (1 or 2) shown, or closed when already shown.
void KeysToggleHudList(uint32_t list)
{
    // A list that is selected while the display is hidden or at 2 isn't visible, so the same key
    // then shows it instead of closing it.
    if (HudListMode == list && HudShown == 1) {
        HudListMode = 0;
    } else {
        HudListMode = list;
        HudShown = 1;
    }
}

// An open list is closed first and a hidden display is brought back first; both land on mode 1.
// Only a display already shown steps the mode, 0 to 1 to 2 to 0. A dedicated host has no step to
// 2: any mode but 0 goes to 0, including the 2 that EnterSession leaves.
void KeysNames()
{
    if (HudListMode != 0) {
        HudListMode = 0;
        NamesMode = 1;
    } else if (HudShown == 1) {
        if (KeysDedicated()) {
            NamesMode = NamesMode == 0 ? 1 : 0;
        } else {
            NamesMode = (NamesMode + 1) % 3;
        }
    } else {
        HudShown = 1;
        NamesMode = 1;
    }
    static const TextId texts[3] = {Text_3a_namesoff, Text_3a_connlist, Text_3a_namesovr};
    // The clamp keeps the index inside the three texts even if the mode was set out of range
    // elsewhere.
    KeysMessage(Tx(texts[std::clamp(NamesMode, 0, 2)]));
}

// In a replay the display steps 0, 2, 1, 0; otherwise it just switches between 0 and 1. Here
// controlsFrozen is what marks a replay.
void KeysHudShown(GameSession &session)
{
    const int replay = session.controlsFrozen ? 1 : 0;
    const int before = HudShown;
    if (HudShown == 0) {
        HudShown = replay ? 2 : 1;
    } else {
        HudShown = HudShown - 1;
    }
    // Coming down from 2 in a replay sets the pointer time, and DrawSessionFrame draws the replay
    // bar while that time is above 0.
    if (replay && before == 2 && HudShown < 2) {
        session.pointerShowTime = 1500;
    }
    if (HudShown == 2 && SessionInput.clearMessageLines != nullptr) {
        SessionInput.clearMessageLines();
    }
    if ((HudShown == 0 || HudShown == 2) && SessionInput.showMessageHistory != nullptr) {
        *SessionInput.showMessageHistory = 0;
    }
}

void KeysMirror(GameSession &session)
{
    (void)session;
    if (ViewMode != 3 && ViewMode != 4) {
        KeysRefuse();
        return;
    }
    const int mode = static_cast<int>(ViewMode);
    // Each of the two views has its own option, stepped through 0 to 3: from 3, (3 + 1) % 4 gives
    // 0. Without a link to read it the old value counts as 0, so the text shows option 1.
    const int value = ((SessionInput.mirrorOption != nullptr ? SessionInput.mirrorOption(mode) : 0) + 1) % 4;
    if (SessionInput.setMirrorOption != nullptr) {
        SessionInput.setMirrorOption(mode, value);
    }
    if (mode == 4 && SessionInput.markCustomViewChanged != nullptr) {
        SessionInput.markCustomViewChanged();
    }
    static const TextId names[4] = {Text_3a_smalloff, Text_3a_smalreal, Text_3a_smalvrtl, Text_3a_smallall};
    char text[96];
    std::snprintf(text, sizeof(text), "%s %s", "mirror :", Tx(names[value]));
    KeysMessage(text);
    if (SessionInput.refreshTextures != nullptr) {
        SessionInput.refreshTextures();
    }
}

void KeysRacingLine()
{
    // Switching off is tested before the refusals, so the line can still be turned off when a host
    // rule or hot lap mode now forbids turning it on.
    if (RacingLineView) {
        RacingLineView = 0;
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    char text[128];
    if (KeysForceCockpit()) {
        std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3h_fcockpit), "racing line display is not available");
        KeysMessage(text);
    } else if (race != nullptr && race->hotLapMode) {
        std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3a_hlselect), "racing line display is not available");
        KeysMessage(text);
    } else {
        RacingLineView = 1;
    }
}

// A controller (ControlType 1) steps through three shifter modes, 2 going back to 0; the other
// control types only toggle automatic gears. The player flags are sent after the change so that
// they carry the new setting.
void KeysGearShift()
{
    char text[128];
    if (ControlType == 1) {
        ShifterMode = static_cast<uint8_t>((ShifterMode + 1) % 3);
        static const TextId modes[3] = {Text_3a_shftauto, Text_3a_shftsequ, Text_3a_shftshft};
        // The translated text is itself the format string, so every translation must take exactly
        // one string argument.
        std::snprintf(text, sizeof(text), Tx(Text_3g_shgsmode), Tx(modes[ShifterMode % 3]));
    } else {
        MouseAutoGears = MouseAutoGears ? 0 : 1;
        std::snprintf(text, sizeof(text), Tx(Text_3a_shgautos), Tx(MouseAutoGears ? Text_3a_on_buttn : Text_3a_off_butt));
    }
    KeysMessage(text);
    if (SessionInput.sendPlayerFlags != nullptr) {
        SessionInput.sendPlayerFlags();
    }
}

// Online, or with OnlineFlag set, the key saves the multiplayer recording and never reaches the
// single-player branch. When nothing is being recorded, either branch shows a message instead of
// opening the name entry.
void KeysSaveReplay(GameSession &session)
{
    if (KeysLiveOnline() || OnlineFlag) {
        if (SessionInput.mprRecording != nullptr && SessionInput.mprRecording()) {
            if (SessionInput.openTextEntry != nullptr) {
                const char *name = SessionInput.mprName != nullptr ? SessionInput.mprName() : "";
                SessionInput.openTextEntry(session.owner, Tx(Text_3a_namemprs), 32, name, SaveMprAsEntered);
            }
        } else {
            KeysMessage(Tx(Text_3a_replnotr));
        }
        return;
    }
    if (KeysLessonRunning()) {
        KeysRefuse();
        return;
    }
    if (SessionInput.sprRecording != nullptr && SessionInput.sprRecording()) {
        // Ticks are 10 ms, so the first 5 seconds of a session can't be saved. A press at tick 500
        // or earlier does nothing and gives no message.
        if (session.tickCounter > 500 && SessionInput.openTextEntry != nullptr) {
            SessionInput.openTextEntry(session.owner, Tx(Text_3a_namesprs), 32, "", SaveSprAsEntered);
        }
    } else {
        KeysMessage(Tx(Text_3a_replnotr));
    }
}

// The first table: 1 when the key was one of its keys.
int KeysFirstTable(GameSession &session, int code, int shift)
{
    RaceObject *race = RaceObjectPtr;
    // A return of 0 hands the key back to SessionKey, which may still give it to driving or to the
    // second table. A key whose action is refused returns 1, so nothing else acts on it.
    switch (code) {
    case 'N':
        if (shift) {
            if (SessionInput.toggleSoundOnOff != nullptr) {
                SessionInput.toggleSoundOnOff();
            }
        } else {
            KeysNames();
        }
        return 1;
    case 9:
        session.PickViewCar(shift);
        return 1;
    case 27:
        // Esc closes an open list before it does anything else; the next Esc finds no list and
        // goes on to leave the intro or open a menu.
        if (HudListMode != 0) {
            HudListMode = 0;
            return 1;
        }
        return 0;
    case '1':
    case KeyNumpad0 + 1:
        if (KeysLessonRunning()) {
            KeysRefuse();
        } else if (KeysLiveOnline()) {
            if (SessionInput.sendVoteAction != nullptr) {
                SessionInput.sendVoteAction();
            }
        } else {
            session.RewindReplay();
        }
        return 1;
    case '4':
    case KeyNumpad0 + 4:
        KeysRacingLine();
        return 1;
    case 'A':
    case 'L':
        if (!shift || KeysDedicated()) {
            return 0;
        }
        KeysToggleHudList(code == 'A' ? 2 : 1);
        return 1;
    case 'B':
    case 'I':
    case 'C':
    case 'K':
    case 'W':
    case 'Z':
    case 'J':
    case 'S':
    case 'U':
    case 'M':
        // Without Shift these letters are passed on, so that they can be bound to driving
        // functions. With Shift they leave this switch for the one below.
        if (!shift) {
            return 0;
        }
        break;
    case 'F':
        if (shift) {
            KeysHudShown(session);
        } else {
            // While the host forces the cockpit view the key can only switch the display off.
            ForceDisplayFlag = KeysForceCockpit() ? 0 : (ForceDisplayFlag ? 0 : 1);
        }
        return 1;
    case 'H':
        if (shift) {
            // Stored as 0 to 4 but shown as 1 to 5: from 4 the type wraps to 0 and the text says
            // 1.
            HornType = static_cast<uint8_t>((HornType + 1) % 5);
            char text[64];
            std::snprintf(text, sizeof(text), Tx(Text_3a_hrntypev), HornType + 1);
            KeysMessage(text);
        } else if (SessionInput.showMessageHistory != nullptr) {
            *SessionInput.showMessageHistory = *SessionInput.showMessageHistory ? 0 : 1;
        }
        return 1;
    case 'P':
        if (!shift) {
            if (KeysLiveOnline()) {
                KeysRefuse();
            } else {
                TogglePause();
            }
        } else if (KeysLessonRunning() || session.controlsFrozen || session.freeView) {
            KeysRefuse();
        } else {
            RequestRaceControl(RaceControlPits, 1);
        }
        return 1;
    case 'V':
        CycleViewMode(session, shift);
        return 1;
    case KeyCodePageUp:
        if (race == nullptr) {
            return 0;
        }
        // The scroll position is an unsigned byte, so taking 4 from 3 or less would wrap to a huge
        // value.
        if (race->listScroll >= 4) {
            race->listScroll = static_cast<uint8_t>(race->listScroll - 4);
        }
        return 1;
    case KeyCodePageDown:
        if (race == nullptr) {
            return 0;
        }
        // From 0 in steps of 4 the last position is 20: 16 passes the test and becomes 20, and 20
        // no longer passes.
        if (race->listScroll <= 19) {
            race->listScroll = static_cast<uint8_t>(race->listScroll + 4);
        }
        return 1;
    case KeyCodeHome:
        if (race == nullptr) {
            return 0;
        }
        // Looks for the first local player who has a car. If there is none the view stays as it
        // is, but the key still counts as used.
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].info.kind == KindLocal && race->slots[i].car != nullptr) {
                SetViewCar(session, race->slots[i].car);
                break;
            }
        }
        return 1;
    case KeyCodeF1:
        SelectDefaultView();
        return 1;
    case KeyCodeF2:
    case KeyCodeF3:
        // Replay speed changes directly for a multiplayer replay, while otherwise the change is
        // queued as a packet. Live online the key is used up without effect.
        if (MultiplayerReplayPlaying) {
            if (code == KeyCodeF2) {
                HalveReplaySpeed();
            } else {
                DoubleReplaySpeed();
            }
        } else if (!KeysLiveOnline()) {
            KeysSendPacket(17, code == KeyCodeF2 ? 5 : 6);
        }
        return 1;
    default:
        return 0;
    }
    // The Shift letters.
    switch (code) {
    case 'B':
        if (SessionInput.clearLocalButtons != nullptr) {
            SessionInput.clearLocalButtons();
        }
        break;
    case 'I':
        if (SessionInput.clearHostButtons != nullptr) {
            SessionInput.clearHostButtons();
        }
        break;
    case 'C':
        if (SessionInput.restartInputs != nullptr) {
            SessionInput.restartInputs();
        }
        KeysMessage(Tx(Text_3a_reinicnt));
        break;
    case 'K':
        if (SessionInput.stopMusic != nullptr) {
            SessionInput.stopMusic();
        }
        break;
    case 'W':
        if (SessionInput.reloadSound != nullptr) {
            SessionInput.reloadSound();
        }
        break;
    case 'Z':
        ShowMouse = ShowMouse ? 0 : 1;
        KeysMessage(Tx(ShowMouse ? Text_3h_showmous : Text_3h_hidemous));
        break;
    case 'J':
        if (LocalPlayerInRace()) {
            KeysRefuse();
        } else {
            RequestRaceControl(RaceControlJoin, 1);
        }
        break;
    case 'S':
        if (KeysLessonRunning() || session.controlsFrozen) {
            KeysRefuse();
        } else {
            RequestRaceControl(RaceControlSpectate, 1);
        }
        break;
    case 'U':
        if (session.isIntro || KeysLessonRunning()) {
            KeysRefuse();
        } else {
            OpenLayoutEditor();
        }
        break;
    case 'M':
        KeysMirror(session);
        break;
    default:
        break;
    }
    return 1;
}

// The key is bound to a driving function that the controls keep.
int KeysBoundToDriving(int code)
{
    // The loop relies on the numeric order of the functions, with the driving ones ending at
    // FunctionZoomOut. Functions below the start aren't used by the current controls, so their
    // keys stay free: with mouse steering the keyboard steering keys can serve as session keys.
    for (int f = FirstDrivingFunction(); f <= FunctionZoomOut; ++f) {
        if (KeyBindingTable[f].key == code) {
            return 1;
        }
    }
    return 0;
}

// The second table.
void KeysSecondTable(GameSession &session, int code, int shift)
{
    CarObject *driven = session.drivenCar;
    // Enter and the arrows work the panels of the player's own car, so it must be both driven and
    // viewed. The pit panel comes before the live settings; with neither open the key is used up
    // silently.
    if (code == 13 || code == KeyCodeUp || code == KeyCodeDown || code == KeyCodeRight || code == KeyCodeLeft) {
        if (driven == nullptr || session.viewedCar != driven || session.controlsFrozen) {
            KeysRefuse();
            return;
        }
        if (InfoDisplay == 4) {
            if (SessionInput.pitPanelKey != nullptr) {
                SessionInput.pitPanelKey(code);
            }
        } else if (InfoDisplay == 3 ||
                   IsDashboardShown() || (SessionInput.outGaugeOpen != nullptr && SessionInput.outGaugeOpen())) {
            if (SessionInput.liveSettingsKey != nullptr) {
                SessionInput.liveSettingsKey(code);
            }
        }
        return;
    }
    // The order decides what one Esc does. A pending join is cancelled first. Anyone but a live
    // host then ends the lesson drive or gets the menu. A live host first deals with a waiting
    // vote, then with a running vote timer, and gets the menu only when there is neither.
    if (code == 27) {
        if (SessionInput.joinPending != nullptr && SessionInput.joinPending()) {
            if (SessionInput.cancelJoin != nullptr) {
                SessionInput.cancelJoin();
            }
            KeysMessage(Tx(Text_3a_cancaujo));
        } else if (!(SessionInput.liveOnlineHost != nullptr && SessionInput.liveOnlineHost())) {
            if (KeysLessonRunning()) {
                LessonDriveEnd(session);
            } else {
                KeysOpenMenu(session, session.controlsFrozen ? 1 : 0);
            }
        } else if (SessionInput.voteWaiting != nullptr && SessionInput.voteWaiting()) {
            KeysSendPacket(17, 8);
        } else if (!(SessionInput.voteTimerRunning != nullptr && SessionInput.voteTimerRunning())) {
            KeysOpenMenu(session, 0);
        } else if (SessionInput.endVoteTimer != nullptr) {
            SessionInput.endVoteTimer();
        }
        return;
    }
    // The position in this list gives the signal: 0 sets 1, 7 sets 2, 8 sets 3 and 9 sets 4. Digit
    // 3 uses the other field, and 1 and 4 never get here because the first table takes them.
    static const int signalDigits[4] = {0, 7, 8, 9};
    for (int i = 0; i < 4; ++i) {
        if (KeysIsDigit(code, signalDigits[i])) {
            if (driven != nullptr) {
                session.keySignalB = static_cast<uint8_t>(i + 1);
            } else {
                KeysRefuse();
            }
            return;
        }
    }
    if (KeysIsDigit(code, 3)) {
        if (driven != nullptr) {
            session.keySignalA = 1;
        } else {
            KeysRefuse();
        }
        return;
    }
    if (KeysIsDigit(code, 2)) {
        KeysSaveReplay(session);
        return;
    }
    if (code == 'G' && shift && !session.controlsFrozen && !KeysLessonRunning()) {
        KeysGearShift();
        return;
    }
    if (code == 'O' && shift && !KeysLessonRunning()) {
        if (SessionInput.openOptions != nullptr) {
            SessionInput.openOptions(session.owner);
        }
        return;
    }
    if (shift && (code == 'Q' || code == 'R' || code == 'X')) {
        RaceControlKey(session, code == 'Q' ? RaceControlQualify : code == 'R' ? RaceControlRestart : RaceControlEnd);
        return;
    }
    if (code == 'T' && !KeysLessonRunning() && !session.controlsFrozen) {
        KeysOpenMessageEntry(session, nullptr);
        return;
    }
    if (code == KeyMinus || code == KeyNumpadMinus) {
        if (SessionInput.chatAllowed != nullptr && !SessionInput.chatAllowed()) {
            KeysRefuse();
            return;
        }
        uint32_t *filter = SessionInput.messageFilter;
        const uint32_t v = shift ? 2 : 1;
        // Pressing the same key again turns its filter off: with 2 stored, Shift and minus gives
        // 0, while plain minus changes it to 1.
        const uint32_t now = filter != nullptr && *filter == v ? 0 : v;
        if (filter != nullptr) {
            *filter = now;
        }
        KeysSendPacket(64, static_cast<uint8_t>(now));
        // Flushes the batch now, so the new filter value doesn't wait for a later flush.
        RaceFlushBatch();
        return;
    }
    if ((code == KeySlash || code == KeyNumpadDivide) && !KeysLessonRunning()) {
        KeysOpenMessageEntry(session, "/");
        return;
    }
    if (code == KeyComma || code == KeyPeriod) {
        // Steps of 5 are held within 0 to 200, so 198 goes up to 200 and 3 goes down to 0.
        FfStrength = std::clamp(FfStrength + (code == KeyComma ? -5.0f : 5.0f), 0.0f, 200.0f);
        ShowForceStrength();
        return;
    }
    // Anything not claimed above gets the refusal sound, and SessionKey still reports the key as
    // used.
    KeysRefuse();
}

}  // namespace

int FirstDrivingFunction()
{
    if (ControlType == 1) {
        return PedalAxesMode == 2 ? FunctionAccelerate : FunctionShiftUp;
    }
    return SteerKb != 0 ? FunctionSteerLeft : FunctionAccelerate;
}

int SessionKey(GameSession &session, int code)
{
    if (PendingRaceControl != 0) {
        return 0;
    }
    // During a replay seek only Esc and X do anything: they end it with code 10. The other keys
    // are left unused.
    if (SeekActive) {
        if (code == 27 || code == 'X') {
            EndSeek(session, 10);
            return 1;
        }
        return 0;
    }
    const int shift = SessionShiftHeld();
    // Runs ahead of the intro, replay and lesson rules, so view and display keys work in those
    // sessions too.
    if (KeysFirstTable(session, code, shift)) {
        return 1;
    }
    // 1. An intro: Esc or Space leaves.
    if (session.isIntro) {
        if (code == 27 || code == ' ') {
            EndGameSession();
        }
        return 1;
    }
    // 2. A replay: pause and single steps.
    if (session.controlsFrozen) {
        if (code == ' ') {
            TogglePause();
            return 1;
        }
        // Comma and period step only while the replay is paused. While it runs they go on and,
        // outside a lesson, can reach the force strength setting.
        if (Paused && (code == KeyComma || code == KeyPeriod) && RaceObjectPtr != nullptr) {
            const int32_t step = shift ? 100 : 1;
            // The tick is made signed so that a step back near the start goes below zero instead
            // of wrapping: tick 40 with Shift and comma asks for -60.
            const int32_t now = static_cast<int32_t>(RaceObjectPtr->tick);
            session.SeekReplay(code == KeyComma ? now - step : now + step, 1);
            return 1;
        }
    }
    // 3. A lesson.
    if (session.isLesson) {
        if (code == 27) {
            KeysOpenMenu(session, MultiplayerReplayPlaying ? 3 : 2);
        } else if (code == 'O' && shift) {
            if (SessionInput.openOptions != nullptr) {
                SessionInput.openOptions(session.owner);
            }
        } else if (code == 'X' && shift) {
            EndGameSession();
        } else if (code == KeySlash || code == KeyNumpadDivide) {
            KeysOpenMessageEntry(session, "/");
        } else if (code == 'T') {
            KeysOpenMessageEntry(session, nullptr);
        }
        return 1;
    }
    // 4. The driving controls keep their keys unless Shift is held.
    if (!shift && KeysBoundToDriving(code)) {
        return 0;
    }
    // 5.
    KeysSecondTable(session, code, shift);
    return 1;
}

void ForwardSessionKey(int code)
{
    GameSession *session = GameSessionPtr;
    // A missing optionsOpen link counts as a closed page, so nothing is forwarded then.
    if (session == nullptr || SessionInput.optionsOpen == nullptr || !SessionInput.optionsOpen() ||
        PendingRaceControl != 0 || SeekActive || session->freeView) {
        return;
    }
    const int shift = SessionShiftHeld();
    switch (code) {
    case 9:
    case 'F':
    case 'N':
    case 'V':
    case KeyCodeHome:
    case KeyCodeF1:
    case KeyCodeF2:
    case KeyCodeF3:
        break;
    case 'M':
        if (!shift) {
            return;
        }
        break;
    // Plain P pauses, but with Shift it would send the car to the pits, which must not happen from
    // the options page. M is the reverse: only its Shift form, the mirror option, passes.
    case 'P':
        if (shift) {
            return;
        }
        break;
    default:
        return;
    }
    SessionKey(*session, code);
}

void RequestRaceControl(uint32_t request, int limited)
{
    if (limited) {
        // The difference is unsigned, so it stays right when the clock wraps. After a request at
        // 5000, one at 5999 is dropped and one at 6000 passes.
        if (LastRaceControlTime != 0 && GameClock - LastRaceControlTime < 1000) {
            return;
        }
        // A clock of 0 is stored as 1, since 0 would read as no earlier request. The time is
        // stamped before the guest test, so a request that has to wait uses up the limit as well.
        LastRaceControlTime = GameClock != 0 ? GameClock : 1;
    }
    if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
        // There is one waiting place, and a later request overwrites the one in it.
        PendingRaceControl = request;
        return;
    }
    // Must be cleared once the request runs, because SessionKey and ForwardSessionKey ignore keys
    // while it is set.
    PendingRaceControl = 0;
    switch (request) {
    case RaceControlJoin:
        if (SessionInput.joinRace != nullptr) {
            SessionInput.joinRace();
        }
        break;
    case RaceControlPits:
        if (SessionInput.enterPits != nullptr) {
            SessionInput.enterPits();
        }
        break;
    case RaceControlSpectate:
        if (SessionInput.spectate != nullptr) {
            SessionInput.spectate();
        }
        break;
    case RaceControlRestart:
        VoteRestart();
        break;
    case RaceControlQualify:
        VoteQualify();
        break;
    case RaceControlEnd:
        VoteEndRace();
        break;
    default:
        break;
    }
}

void RaceControlKey(GameSession &session, uint32_t request)
{
    // During a lesson drive the request itself is dropped: whichever of the three keys was
    // pressed, the drive ends.
    if (KeysLessonRunning()) {
        LessonDriveEnd(session);
        return;
    }
    // Only an online guest needs a local driver in the race to ask for this. Offline players and
    // the host skip the test, and a missing isHost link counts as a guest.
    if (OnlineFlag && !(RaceLinks.isHost != nullptr && RaceLinks.isHost()) && !LocalPlayerInRace()) {
        RacePrint(Tx(Text_3a_novtnolo), RaceMessageInfoBeep);
        return;
    }
    RequestRaceControl(request, 1);
}

void ShowForceStrength()
{
    char text[64];
    // The translation is the format here too, and it must take one floating-point value, because
    // the strength is passed as a float.
    std::snprintf(text, sizeof(text), Tx(Text_3a_frcvalpc), FfStrength);
    KeysMessage(text);
}
