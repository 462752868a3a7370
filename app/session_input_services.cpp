/*
 * Fills the link tables through which the session's keys, replay bar and pit panel reach pages,
 * dialogs, the HUD, the views, sound and the network. RegisterSessionInputServices does the
 * wiring; most functions above it are thin adapters that convert arguments and results, or first
 * check that an owner page, session, world or race exists. They work on shared globals such as
 * GameSessionPtr, ViewMode, CarViews and SprPlaybackName, read when a link is called rather than
 * when it is registered. The links therefore need to be filled once, before the session uses them.
 */
#include "app/session_input_services.h"

#include <cstdint>
#include <cstdio>

#include "audio/music_player.h"
#include "audio/sound_output.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/chat_limits.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/track_change.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/session_input_links.h"
#include "race/session_keys.h"
#include "race/session_links.h"
#include "race/session_pointer.h"
#include "race/spr_file.h"
#include "scene/custom_views.h"
#include "scene/hud.h"
#include "scene/race_panels.h"
#include "scene/replay_bar.h"
#include "scene/view_geometry.h"
#include "screens/game_menu.h"
#include "screens/replays_screen.h"
#include "screens/layout_editor.h"
#include "screens/options_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "world/world.h"

namespace {

// The link's second argument is ignored; the text alone reaches the HUD.
void SessionInputCentreMessage(const char *text, int)
{
    ShowHudMessage(text, nullptr);
}

int SessionInputChatAllowed()
{
    return CanSendChatNow() ? 1 : 0;
}

// The text entry's answer carries the session's callback as its value.
void SessionInputTextAnswer(MenuPage *parent, const char *text, intptr_t value)
{
    // The cast must name exactly the signature that SessionInputOpenTextEntry packed into the
    // integer, because calling through another function type is undefined. A null callback simply
    // drops the answer.
    const auto answer = reinterpret_cast<void (*)(MenuPage *, const char *)>(value);
    if (answer != nullptr) {
        answer(parent, text);
    }
}

// The dialog calls back one function with an integer value, so the caller's answer function
// travels as that integer and SessionInputTextAnswer turns it back into a pointer. Without an
// owner page no dialog opens and the answer is not called.
void SessionInputOpenTextEntry(MenuPage *owner, const char *prompt, int maxLength, const char *initial,
                               void (*answer)(MenuPage *owner, const char *text))
{
    if (owner == nullptr) {
        return;
    }
    // The starting text (a replay's name) is a suggestion to edit, not a
    // fixed start: the cursor stands at its end and all of it can change.
    OpenTextInputDialog(owner, SessionInputTextAnswer, prompt, maxLength, reinterpret_cast<intptr_t>(answer), initial,
                        0, 0, nullptr);
}

void SessionInputOpenMessageEntry(MenuPage *owner, const char *initial)
{
    if (owner != nullptr) {
        OpenMessageEntryDialog(owner, initial);
    }
}

int SessionInputItems(MenuPage *owner, const MouseEvent &event)
{
    if (owner == nullptr) {
        return 0;
    }
    // The item code gets a local copy, so whatever it changes in the event never reaches the
    // caller's const reference.
    MouseEvent copy = event;
    return HandleItemInput(owner, &copy);
}

// The view code reads the session's mode through its own copy.
void SessionInputApplyViewGeometry()
{
    // The copy has to be refreshed before the call, or the geometry would be worked out for the
    // previous view mode.
    SessionViewMode = ViewMode;
    ApplyViewGeometry();
}

// Returns the pointer that GetViewFovRange gives and lets it fill the two limits. That function
// also hands out a screen angle, which is dropped here.
float *SessionInputFieldOfView(float *minimum, float *maximum)
{
    SessionViewMode = ViewMode;
    float screenAngle = 0.0f;
    return GetViewFovRange(minimum, maximum, &screenAngle);
}

// View mode 4 keeps its mirror setting in CarViews, while the other modes share MirrorInternal.
// SessionInputSetMirrorOption makes the same split, so a change to one must be made in both.
int SessionInputMirrorOption(int viewMode)
{
    return viewMode == 4 ? static_cast<int>(CarViews.mirrorMode) : MirrorInternal;
}

void SessionInputSetMirrorOption(int viewMode, int value)
{
    if (viewMode == 4) {
        CarViews.mirrorMode = static_cast<uint32_t>(value);
    } else {
        MirrorInternal = value;
    }
}

// Setting the mirror option does not raise this flag, so a caller that wants the custom view
// marked as changed must call this as well.
void SessionInputMarkCustomViewChanged()
{
    CarViews.changed = 1;
}

void SessionInputClearMessageLines()
{
    ClearMessageLines();
}

void SessionInputRestartInputs()
{
    RequestInputRestart();
}

void SessionInputCentrePointer()
{
    PlaceMouseCursor();
}

void SessionInputRestoreWorldGraphics()
{
    if (CurrentWorld != nullptr) {
        CurrentWorld->ApplyLightScheme(1);
    }
}

// The text entry "Name of next lap data file" over the session's owner.
void SessionInputOpenLapFileEntry()
{
    // The session must exist because its owner is the dialog's parent; a null owner is caught
    // inside SessionInputOpenTextEntry. The field starts empty with a maximum length of 48, and
    // NameNextLapFile receives the text.
    if (GameSessionPtr != nullptr) {
        SessionInputOpenTextEntry(GameSessionPtr->owner, Tx(Text_3a_namenldf), 48, "", NameNextLapFile);
    }
}

// The replays: the single-player recording ends and is kept under the name
// typed (or its default name), which becomes the replay to play. It is opened
// at once, so the replays page selects it next.
int SessionInputSaveSprAs(const char *name)
{
    // Recording ends before the save is tried, so it stays stopped even when the save fails. In
    // that case the playback name and the replay to open keep their old values.
    StopSprRecording();
    if (!SaveSprAs(name, 0)) {
        return 0;
    }
    // The name comes from LastSavedSprName and not from the argument, so playback follows the name
    // the save recorded, which can differ from the one passed in.
    std::snprintf(SprPlaybackName, sizeof(SprPlaybackName), "%s", LastSavedSprName);
    SetReplayToOpen(0, LastSavedSprName);
    return 1;
}

// Ends the recording as SessionInputSaveSprAs does, but under a generated name that is also copied
// to the caller. A name longer than size - 1 characters is cut and still terminated. On failure
// the buffer is left untouched. The size must not be negative, since the cast to size_t would turn
// it into a huge one.
int SessionInputEndSprDefault(char *name, int size)
{
    StopSprRecording();
    if (!MakeDefaultSprName()) {
        return 0;
    }
    std::snprintf(SprPlaybackName, sizeof(SprPlaybackName), "%s", LastSavedSprName);
    SetReplayToOpen(0, LastSavedSprName);
    std::snprintf(name, static_cast<size_t>(size), "%s", LastSavedSprName);
    return 1;
}

int SessionInputSaveMprAs(const char *name)
{
    // The recording is stopped before its file is renamed; the result of the rename goes straight
    // back to the caller.
    StopMprRecording();
    return RenameReplayFile(name, 0);
}

const char *SessionInputMprName()
{
    // The buffer is static so that the returned pointer outlives the call. The next call
    // overwrites it, so a caller that keeps the name must copy it.
    static char name[64];
    NameSavedMpr(name, sizeof(name));
    return name;
}

int SessionInputLiveOnline()
{
    // Playing a multiplayer replay does not count as live, even with OnlineFlag set.
    return OnlineFlag && !MultiplayerReplayPlaying ? 1 : 0;
}

int SessionInputLiveOnlineHost()
{
    return IsOnlineHost() ? 1 : 0;
}

int SessionInputSpectate()
{
    return RequestLocalSpectate();
}

void SessionInputRefreshTextures()
{
    // Raises a request only; no texture is reloaded during this call.
    TextureRefreshRequest = 1;
}

void SessionInputStopMusic()
{
    StopMusic(1);
}

// The replay bar's items call back with the click code and the button.
void SessionInputReplayBarButton(MenuPage *owner, intptr_t click, intptr_t button)
{
    // The item callback carries both values as pointer-sized integers. They are narrowed here, so
    // only the low 32 bits of the click code count.
    ReplayBarButton(owner, static_cast<uint32_t>(click), static_cast<int>(button));
}

// The bar stays drawn over a hidden HUD while the session keys wait for a
// race-control request.
int SessionInputReplayBarKeyCapture()
{
    return PendingRaceControl != 0 ? 1 : 0;
}

int SessionInputReplayBarDragging()
{
    return ReplayBarDragging;
}

int SessionInputBeginReplayBarDrag(const MouseEvent &)
{
    return BeginReplayBarDrag();
}

void SessionInputEndReplayBarDrag(const MouseEvent &)
{
    EndReplayBarDrag();
}

// The in-race panels change the car the player drives.
int SessionInputPitPanelKey(int code)
{
    // The driven car is looked up at each key press, so the key goes to the car driven at that
    // moment. Without a session the answer is 0.
    GameSession *session = GameSessionPtr;
    return session != nullptr ? PitPanelOnKey(session->drivenCar, code) : 0;
}

int SessionInputLiveSettingsKey(int code)
{
    GameSession *session = GameSessionPtr;
    return session != nullptr ? LiveSettingsOnKey(session->drivenCar, code) : 0;
}

// The pit panel's race texts: the qualifying text while a race is
// configured, and the race length.
int PitPanelRaceTextsOfRace(char *qualify, int qualifySize, char *length, int lengthSize)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    // The length text is written before the configured check, so a result of 0 can still come with
    // a filled length buffer while the qualifying buffer is untouched. Without a race neither
    // buffer is written.
    FormatRaceLengthText(length, lengthSize, race->raceLength);
    if (!IsRaceConfigured()) {
        return 0;
    }
    FormatQualifyText(qualify, qualifySize, race->qualifyMinutes);
    return 1;
}

}  // namespace

// Functions whose signatures already fit are linked directly, the others through the adapters
// above. The assignments do not depend on each other, so their order is free.
void RegisterSessionInputServices()
{
    SessionInput.pitPanelKey = SessionInputPitPanelKey;
    SessionInput.liveSettingsKey = SessionInputLiveSettingsKey;
    PitPanelRaceTexts = PitPanelRaceTextsOfRace;
    ReplayBarLinks.buttonCallback = SessionInputReplayBarButton;
    ReplayBarLinks.keyCapture = SessionInputReplayBarKeyCapture;
    SessionInput.replayBarDragging = SessionInputReplayBarDragging;
    SessionInput.beginReplayBarDrag = SessionInputBeginReplayBarDrag;
    SessionInput.endReplayBarDrag = SessionInputEndReplayBarDrag;
    SessionInput.sprRecording = SprRecordingActive;
    SessionInput.mprRecording = MprRecording;
    SessionInput.saveSprAs = SessionInputSaveSprAs;
    SessionInput.endSprDefault = SessionInputEndSprDefault;
    SessionInput.saveMprAs = SessionInputSaveMprAs;
    SessionInput.mprName = SessionInputMprName;
    SessionInput.liveOnline = SessionInputLiveOnline;
    SessionInput.liveOnlineHost = SessionInputLiveOnlineHost;
    SessionInput.sendVoteAction = SendVoteAction;
    SessionInput.voteWaiting = IsAnyGameVote;
    SessionInput.voteTimerRunning = IsVoteRunning;
    SessionInput.endVoteTimer = EndVoteTimer;
    SessionInput.joinRace = TryJoinRace;
    SessionInput.enterPits = RequestEnterPits;
    SessionInput.spectate = SessionInputSpectate;
    SessionInput.openGameMenu = OpenGameMenu;
    SessionInput.openOptions = OpenOptionsScreen;
    SessionInput.openLayoutEditor = OpenLayoutEditorScreen;
    SessionInput.closeLayoutEditor = CloseLayoutEditorScreen;
    SessionInput.optionsOpen = OptionsScreenOpen;
    SessionInput.stopMusic = SessionInputStopMusic;
    SessionInput.reloadSound = RestartSound;
    SessionInput.refreshTextures = SessionInputRefreshTextures;
    // This entry sits in SessionLinks, the table that RegisterSessionServices also fills, and not
    // in SessionInput.
    SessionLinks.openLapFileEntry = SessionInputOpenLapFileEntry;
    SessionInput.centreMessage = SessionInputCentreMessage;
    SessionInput.clearMessageLines = SessionInputClearMessageLines;
    SessionInput.chatAllowed = SessionInputChatAllowed;
    SessionInput.openTextEntry = SessionInputOpenTextEntry;
    SessionInput.openMessageEntry = SessionInputOpenMessageEntry;
    SessionInput.handleItemInput = SessionInputItems;
    SessionInput.applyViewGeometry = SessionInputApplyViewGeometry;
    SessionInput.fieldOfView = SessionInputFieldOfView;
    SessionInput.mirrorOption = SessionInputMirrorOption;
    SessionInput.setMirrorOption = SessionInputSetMirrorOption;
    SessionInput.markCustomViewChanged = SessionInputMarkCustomViewChanged;
    SessionInput.restartInputs = SessionInputRestartInputs;
    SessionInput.centrePointer = SessionInputCentrePointer;
    SessionInput.restoreWorldGraphics = SessionInputRestoreWorldGraphics;
    // These two entries hold addresses, so the session sees the current values instead of copies
    // taken at start-up.
    SessionInput.messageFilter = &MessageFilter;
    SessionInput.showMessageHistory = &ShowMessageHistory;
}
