#include "screens/setup_screen.h"

#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/car_table.h"
#include "core/debug_log.h"
#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "insim/insim_events.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_controls.h"
#include "net/host_supervision.h"
#include "net/kick_votes.h"
#include "net/lag_monitor.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/race_setup_packets.h"
#include "net/reliable_packets.h"
#include "net/session_bookkeeping.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "platform/keys.h"
#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "render/standard_textures.h"
#include "screens/main_menu.h"
#include "screens/options_screen.h"
#include "screens/track_screen.h"
#include "screens/setup_lobby.h"
#include "screens/setup_preview.h"
#include "ui/dialogs.h"
#include "ui/ui_services.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/text_box.h"
#include "world/layout.h"
#include "world/path.h"
#include "world/track_sites.h"
#include "world/world.h"

MenuPage *SetupScreenPtr = nullptr;
SetupChildScreens SetupChildren = {nullptr, TrackScreenFromLobby, OptionsScreenFromParent};

namespace {

// The game clock (ms) from which the offline lobby moves its clock back.
constexpr uint32_t RebaseClock = 61000;
constexpr int OfflineCarLimit = 20;

// The start-up race gives its ready vote once the grid is complete.
int AutoReady = 0;

struct SetupScreenPage : MenuPage {
    uint8_t onlineAtOpen = 0;
    uint8_t closeWhenOffline = 0;
    // The grid is the user's "cfg" grid, saved again on leaving: offline
    // with a track, not hot lapping. A lobby opened without a track never
    // read it, and its lone driver must not replace it.
    uint8_t savesGrid = 0;
    // Enter: 0 none, 1 join race, 2 ready, 3 cancel.
    uint8_t enterAction = 0;
    // The game clock when a leaving guest last said goodbye.
    uint32_t byeTime = 0;
};

// A guest leaving online repeats its goodbye this often (ms of game clock)
// until the host lets it go.
constexpr uint32_t ByeRepeatMs = 4000;

bool GuestConnectingNow()
{
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() != 0;
}

// Offline, or a guest whose link to the host has ended: nothing more to
// wait for (the page's leaving takes the program offline).
bool SessionOver()
{
    return !OnlineFlag || (!IsHost && SessionClosed);
}

// The yes of the lobby's own "Leave online host?" / "End online host?".
void LeaveOnlineAnswer(MenuPage *page, uint32_t, uint32_t)
{
    SetupScreenChoice(page, 1);
}

// A host restart waits for the pages to close.
bool HostRestartPending()
{
    return HostRestartState > 0;
}

const World *LoadedWorld()
{
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr;
}

int OwnReady()
{
    return ConnTable[OwnConnIndex].ready;
}

void QueueAndFlush(const uint8_t *packet, int n)
{
    QueueGamePacket(packet, n);
    FlushGameBatch(1);
}

// The Enter key does what the lobby's action button would: join while the
// local driver is not on the grid, cancel while ready, else ready.
uint8_t EnterActionNow()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    if (!race->HasLocalSlot()) {
        return 1;
    }
    if (OwnReady()) {
        return 3;
    }
    return race->slotCount > 0 ? 2 : 0;
}

void LeaveSetupScreen(SetupScreenPage *page)
{
    AutoReady = 0;
    LogLine("Race setup : leave");
    RaceObject *race = RaceObjectPtr;
    if (race != nullptr) {
        if (const World *world = LoadedWorld()) {
            race->config = static_cast<uint32_t>(world->config);
            race->reversed = static_cast<uint32_t>(world->reversed);
            race->lightScheme = static_cast<uint32_t>(world->lightSchemeIndex);
        } else {
            race->config = 0;
            race->reversed = 0;
            race->lightScheme = 0;
        }
        race->hotLapMode = 0;
        if (page->savesGrid) {
            WriteRaceFile(race, "cfg");
        }
    }
    HotLappingFlag = 0;
    // The lobby is the online session's last page: leaving it ends the
    // session here, whether the host is still there or was lost, so the
    // pages behind it (and the next lobby) find this program alone.
    LeaveOnlineSession();
    RemovePreviewCar();
    DeleteRaceObject();
    SetupScreenPtr = nullptr;
    // The title picture this screen let go comes back for the pages behind it.
    if (RenderTexturesOn()) {
        StandardMaterials.picture = LoadFixedAlphaTexture(TitlePictureName);
    }
    delete page;
}

// After the frame's items: the world's next load slice, the host told when
// a changed track has loaded here, the host's announcement once every
// program has it, and the lag bars.
void StepSetupTrack()
{
    const bool wasLoading = WorldIsLoading(CurrentWorld);
    if (CurrentWorld != nullptr && CurrentWorld->loadState != 0) {
        StepRaceTrackLoad();
    }
    const bool loading = WorldIsLoading(CurrentWorld);
    if (TrackChangingFlag && wasLoading && !loading) {
        const uint8_t loaded[4] = {MP_GUEST_TRACK_LOADED, 0, 0, 0};
        SendReliableToHost(loaded, sizeof(loaded));
    }
    if (!loading && OnlineFlag && ConnCount == 1 && LayoutRecordsToSend == 0) {
        TrackChangingFlag = 0;
    }
    if (TrackLoadingState == 1 && AllGuestsLoaded()) {
        TrackLoadedFromSetup();
    }
    // Online with the full HUD: the connections' lag bars, on the menu
    // background when nothing began the frame.
    if (OnlineFlag && HudShown == 1 && GraphicsEnabled) {
        DrawBackgroundScreen();
        if (!NoDrawFlag) {
            DrawConnectionLags();
        }
    }
}

// The program's exit and a host restart, while no race runs and no child is
// open. Offline the page closes. Online a guest says goodbye and stays until
// the host lets it go (the session then goes offline and the page closes),
// saying it again every 4,000 ms of game clock; a host's guests were
// removed when the exit began, and the page closes.
void StepSetupLeaving(SetupScreenPage *page)
{
    if (HostRestartPending()) {
        if (CurrentWorld == nullptr || !WorldIsLoading(CurrentWorld)) {
            if (HostRestartState == 1 && GraphicsEnabled) {
                HostRestartState = 0;
            }
            ClosePage(page);
        }
        return;
    }
    if (ExitState == 1) {
        if (!OnlineFlag) {
            SetupScreenChoice(page, 1);
            ExitState = 2;
        } else if (IsHost || SessionOver()) {
            ClosePage(page);
        } else if (!GuestConnectingNow()) {
            ExitState = 2;
            SendBye();
            page->byeTime = GameClock;
        }
    } else if (ExitState == 2) {
        if (!OnlineFlag) {
            SetupScreenChoice(page, 1);
        } else if (IsHost || SessionOver()) {
            ClosePage(page);
        } else if (!GuestConnectingNow() && GameClock - page->byeTime >= ByeRepeatMs) {
            SendBye();
            page->byeTime = GameClock;
        }
    }
}

// The race start's settings from the setup page (the skill level, the
// race lengths, the wind, hot lapping and the track), the preview let go,
// and the race state.
void TakeRaceStartSettings(RaceObject *race)
{
    race->aiLevel = static_cast<uint8_t>(SkillLevel < 0 ? 0 : (SkillLevel > SkillLevelCount - 1 ? SkillLevelCount - 1
                                                                                               : SkillLevel));
    race->qualifyMinutes = static_cast<uint8_t>(SetupQualifyMinutes);
    race->raceLength = static_cast<uint8_t>(SetupRaceLength);
    race->wind = static_cast<uint8_t>(SetupWind);
    race->hotLapMode = HotLappingFlag ? 1 : 0;
    CopyString(race->trackName, MapName, sizeof(race->trackName));
    RemovePreviewCar();
    GameState = 2;
}

// Online, a race the host started while this program's world still loaded
// at the start check: entered once the world and the cars are ready, as a
// program joining a race already under way.
void StepOnlineStart(SetupScreenPage *page)
{
    RaceObject *race = RaceObjectPtr;
    if (!OnlineFlag || RaceKind == 0 || race == nullptr || LoadedWorld() == nullptr || !race->carsOk) {
        return;
    }
    SyncTrackSettings();
    if (CurrentWorld == nullptr || WorldIsLoading(CurrentWorld)) {
        return;
    }
    TakeRaceStartSettings(race);
    LogLine("Race setup : joining the race under way");
    EnterSession(page, SessionNormal, 1);
    // The wind and the world's random seed went out when the race started,
    // before this program could take them: it asks the host for them. The
    // host holds its state checks back from a joiner's admission in a race
    // until it has sent them again.
    if (!IsHost) {
        const uint8_t request[4] = {MP_REQ_WORLD_STATE, 0, 0, 0};
        SendReliableToHost(request, static_cast<int>(sizeof(request)));
    }
}

MenuPage *RunSetupScreen(MenuPage *base)
{
    SetupScreenPage *page = static_cast<SetupScreenPage *>(base);
    if (!page->Active) {
        LeaveSetupScreen(page);
        return nullptr;
    }
    if (GameSessionPtr == nullptr && page->Child == nullptr) {
        StepSetupLeaving(page);
        if (!page->Active) {
            return page;
        }
    }
    // The lobby's frames while no race runs.
    if (GameState == 1 && RaceKind == 0 && GameSessionPtr == nullptr && !HostRestartPending()) {
        RunLobbyFrames();
        SendNextPlayerPacket();
        if (AutoReady && RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > 0 && !IsGridIncomplete()) {
            AutoReady = 0;
            LogLine("Race setup : ready");
            SetupReady();
        }
    }
    if (GameSessionPtr == nullptr) {
        StepOnlineStart(page);
    }
    if (GameSessionPtr != nullptr) {
        // A race may start once the track's files are read, while the
        // track's graphics are still being built in slices: the scene draws
        // nothing of the world (no road, no car, no sky) until they are done,
        // so they go on being built under the race as in the lobby. The
        // file stages never run under a race.
        if (CurrentWorld != nullptr && CurrentWorld->loadState == LoadStateGraphics) {
            StepRaceTrackLoad();
        }
        // A program exit ends the race through the session's end vote.
        SessionFrame(*GameSessionPtr);
        if (GameSessionPtr == nullptr && RaceObjectPtr != nullptr) {
            LogPrintf("Race setup : race ended at tick %u", RaceObjectPtr->tick);
        }
        return page;
    }
    page->enterAction = 0;
    // A guest whose host said why it ended the link sees why here, once. A
    // guest asked whether to leave just before that has no host left to
    // leave: the box that says why takes the question's place.
    char linkEnd[160];
    const bool askedToLeave = MessageBoxAsks(page, LeaveOnlineAnswer);
    if (!IsHost && (page->Child == nullptr || askedToLeave) &&
        TakeLinkEndText(linkEnd, static_cast<int>(sizeof(linkEnd)))) {
        if (askedToLeave) {
            MessageBoxAnswerPressed(MessageBoxDialog(), 0, 1);
        }
        ShowTextBox(page, linkEnd);
        return page;
    }
    if (page->Child != nullptr) {
        RunChildPage(page);
        StepSetupTrack();
        return page;
    }
    page->enterAction = EnterActionNow();
    if (ExitState == 0 && !HostRestartPending() && !page->closeWhenOffline) {
        AddSetupLobbyItems(page, HotLappingFlag);
    }
    StepSetupTrack();
    // With no child open this screen shows every InSim button itself.
    InSimShowsAllButtons = 1;
    BuildInSimButtonItems(page, 1);
    // A close asked for online: once the session is offline.
    if (page->closeWhenOffline && SessionOver()) {
        ClosePage(page);
    }
    return page;
}

void SetupScreenKey(MenuPage *base, int code)
{
    SetupScreenPage *page = static_cast<SetupScreenPage *>(base);
    if (GameSessionPtr != nullptr) {
        SessionKey(*GameSessionPtr, code);
        return;
    }
    if (page->Child != nullptr || HostRestartPending()) {
        return;
    }
    switch (code) {
    case VkReturn:
        switch (EnterActionNow()) {
        case 1:
            SetupJoinRace();
            break;
        case 2:
            SetupReady();
            break;
        case 3:
            SetupCancelReady();
            break;
        default:
            break;
        }
        break;
    case VkEscape:
    case 'Q':
    case 'X':
        // Offline the page closes; online the user is asked first.
        SetupScreenChoice(page, OnlineFlag ? 0 : 1);
        break;
    case '1':
    case VkNumpad0 + 1:
        // A vote: not while a multiplayer replay plays.
        if (OnlineFlag && !MultiplayerReplayPlaying) {
            SendVoteAction();
        }
        break;
    case 'H':
    case 'T':
    case 111:
    case 191:
        DefaultPageKey(page, code);
        break;
    default:
        if (ShiftHeld && code == 'N') {
            ToggleSoundOnOff();
        } else if (ShiftHeld && code == 'W') {
            ReinitialiseSound();
        } else if (ShiftHeld && code == 'O') {
            SetupScreenChoice(page, 4);
        } else if (ShiftHeld && code == 'P') {
            if (!OwnReady() && DedicatedMode == DedicatedNone) {
                SetupScreenChoice(page, 2);
            }
        } else if (ShiftHeld && code == 'B') {
            ClearLocalButtons();
        } else if (ShiftHeld && code == 'I') {
            ClearHostButtons();
        } else {
            PlayInterfaceSound(SoundInvalidKey);
        }
        break;
    }
}

int SetupScreenInput(MenuPage *page, MouseEvent *event)
{
    if (GameSessionPtr != nullptr && event != nullptr) {
        SessionMouse(*GameSessionPtr, *event);
        return 1;
    }
    if (HostRestartPending()) {
        return 0;
    }
    return HandleItemInput(page, event);
}

// --- The world's race-setup entries ---

int GetRaceLapSetting()
{
    return SetupRaceLength;
}

void SetRaceLapSetting(int laps)
{
    SetupRaceLength = laps < 0 ? 0 : (laps > 238 ? 238 : laps);
}

void ClearQualifying()
{
    SetupQualifyMinutes = 0;
    if (RaceObjectPtr != nullptr) {
        RaceObjectPtr->qualifyMinutes = 0;
    }
}

void ClearRaceStartFlag()
{
    RaceKind = 0;
}

int OfflineCarLimitNow()
{
    return RaceCarLimit;
}

void SetRaceLengthSetting(int code)
{
    SetupRaceLength = code;
}

void ClearEntryVotesLink()
{
    ClearEntryVotes();
}

int SetupSessionRunning()
{
    return GameSessionPtr != nullptr ? 1 : 0;
}

void SetupRaceTrackName(const char *name)
{
    if (RaceObjectPtr != nullptr) {
        CopyString(RaceObjectPtr->trackName, name, sizeof(RaceObjectPtr->trackName));
    }
}

int SetupHotLapping()
{
    return HotLappingFlag;
}

// The start check of the ready votes.
void StartCheck()
{
    if (SetupScreenPtr != nullptr && GameSessionPtr == nullptr) {
        StartRaceFromSetup();
    }
}

}  // namespace

// --- The page ---

MenuPage *SetupScreen(MenuPage *parent)
{
    SetupScreenPage *page = new SetupScreenPage();
    InitMenuPage(page, parent, RunSetupScreen, SetupScreenKey, SetupScreenInput, "setup", 1);
    SetupScreenPtr = page;
    SetCurrentScreen(page);
    // No title logo is drawn while this screen lives: its picture is freed
    // here, and the standard set does not load it again until the screen
    // has gone (SetupScreenHoldsTitlePicture).
    DeleteMaterial(&StandardMaterials.picture);
    page->onlineAtOpen = OnlineFlag ? 1 : 0;
    if (OnlineFlag) {
        IsCurrentCarAllowed();
        // A host announces its loaded track to the guests. Offline the grid
        // file already matches the track: announcing it would make the
        // computer drivers send their car records again while the "cfg"
        // race starts.
        if (IsHost && LoadedWorld() != nullptr) {
            TrackLoadedFromSetup();
        }
        return page;
    }
    RaceCarLimit = OfflineCarLimit;
    SetHostCarRules(0xfffff, 0);
    UpdateRuleFlagsFromOptions();
    ResetSessionAsHost();
    RaceObject *race = CreateRaceObject();
    // No car has failed to load in a new race.
    race->carsOk = 1;
    if (World *world = CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr) {
        const int configs = world->configCount > 0 ? world->configCount : 1;
        TrackConfig = TrackConfig < 1 ? 1 : (TrackConfig > configs ? configs : TrackConfig);
        TrackFlip = TrackFlip != 0 ? 1 : 0;
        // Hot lapping: the driver alone on an empty grid. The "cfg" grid
        // is there from the second visit on: its absence is no error to
        // report.
        // The hot-lapping grid (the driver alone, no race settings) is no
        // grid to come back to.
        page->savesGrid = HotLappingFlag ? 0 : 1;
        if (HotLappingFlag) {
            if (IsCurrentCarAllowed()) {
                RequestLocalJoin();
            }
        } else if (FileExists("data\\grids\\cfg.rac") && ReadRaceFile(race, "cfg", page, 1)) {
            ApplyRaceFileSettings();
        } else {
            if (world->currentPath != nullptr) {
                SetupRaceLength = 3;
            }
            if (IsCurrentCarAllowed()) {
                RequestLocalJoin();
            }
        }
        // The race options of the command line ("/laps=50") win over the
        // grid's on the first visit.
        if (!HotLappingFlag) {
            TakeCommandLineRaceSetupOnce();
        }
    } else if (IsCurrentCarAllowed()) {
        RequestLocalJoin();
    }
    CopyString(race->trackName, MapName, sizeof(race->trackName));
    race->config = static_cast<uint32_t>(TrackConfig);
    race->reversed = static_cast<uint32_t>(TrackFlip);
    race->lightScheme = static_cast<uint32_t>(TrackLighting);
    // A hot lap is a timed lap alone: no qualifying, no race length, no wind.
    if (HotLappingFlag) {
        SetupQualifyMinutes = 0;
        SetupRaceLength = 0;
        SetupWind = 0;
    }
    race->qualifyMinutes = static_cast<uint8_t>(SetupQualifyMinutes);
    race->raceLength = static_cast<uint8_t>(SetupRaceLength);
    race->wind = static_cast<uint8_t>(SetupWind);
    return page;
}

int SetupScreenHoldsTitlePicture()
{
    return SetupScreenPtr != nullptr ? 1 : 0;
}

const char *OpenSetupFromMenu()
{
    if (!IsMainMenuIdle()) {
        return Tx(Text_3g_comentry);
    }
    OpenChildPage(MainMenuPage, SetupScreen(MainMenuPage));
    return nullptr;
}

int StartRaceAtStartup()
{
    if (DedicatedMode != DedicatedNone || !FileExists("data\\grids\\cfg.rac") || OpenSetupFromMenu() != nullptr) {
        return 0;
    }
    LogLine("Race setup : cfg grid");
    AutoReady = 1;
    return 1;
}

int IsSetupScreenIdle()
{
    return SetupScreenPtr != nullptr && SetupScreenPtr->Active && SetupScreenPtr->Child == nullptr &&
                   GameSessionPtr == nullptr
               ? 1
               : 0;
}

// --- Start of the race ---

int IsGridIncomplete()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        if (slot.info.kind != KindLocal && slot.info.kind != KindLocalAi) {
            continue;
        }
        const uint8_t *setup = reinterpret_cast<const uint8_t *>(&slot.setup);
        bool empty = true;
        for (size_t b = 0; b < sizeof(slot.setup) && empty; ++b) {
            empty = setup[b] == 0;
        }
        // Sent and not yet back, or never sent and without its record.
        if (slot.packetSent == 1 || (slot.packetSent == 0 && empty) || slot.carName[0] == 0) {
            return 1;
        }
    }
    return 0;
}

static void AddAiDriver(int index);

const char *AiCannotDriveReason(const Path *line, int forStart)
{
    // A configuration has an AI line when its path has nodes and a finish
    // node; practice and qualifying also need its pit-lane nodes, without
    // which the drivers could not end their runs.
    if (line == nullptr || line->nodeCount <= 0 || line->finishNode < 0) {
        return Tx(Text_3h_ainodriv);
    }
    if (!forStart) {
        return nullptr;
    }
    if (SetupQualifyMinutes != 0 || SetupRaceLength == 0) {
        bool pitLane = false;
        for (int i = 0; i < line->secondNodeCount && !pitLane; ++i) {
            pitLane = (line->secondNodes[i].flags & 8) != 0;
        }
        if (!pitLane) {
            return Tx(Text_3h_ainodriv);
        }
    }
    if (SetupWind != 0) {
        return "AI drivers can't yet drive in windy conditions";
    }
    return nullptr;
}

int SetupAiDriver(MenuPage *)
{
    const World *world = LoadedWorld();
    if (world == nullptr) {
        return 0;
    }
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 1;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        if (slot.info.kind != KindLocalAi) {
            continue;
        }
        if (const char *reason = AiCannotDriveReason(world->currentPath, 1)) {
            RacePrint(reason, RaceMessageInfoBeep);
            return 0;
        }
        char fileName[64];
        char code[4];
        if (!MakeKnowledgeFileNameForCar(fileName, sizeof(fileName), code, slot.carName)) {
            return 0;
        }
        AiKnowledge knowledge;
        if (!knowledge.Load(fileName, world->currentPath->nodeCount)) {
            char text[128];
            // "3a_cnocolon"
            std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3a_cnocolon), fileName);
            RacePrint(text, RaceMessageWarning);
            return 0;
        }
        if (AiUsePlySetup == 0 && !knowledge.MatchSettings(slot.setup)) {
            char text[128];
            std::snprintf(text, sizeof(text), "ERROR : AI driver settings do not match - %.24s", slot.info.name);
            RacePrint(text, RaceMessageWarning);
            knowledge.Clear();
            return 0;
        }
        // The fuel plan.
        int stints = 1;
        int fuel = EstimateLapFuel(knowledge, SetupQualifyMinutes != 0, &stints);
        fuel = fuel < 0 ? 0 : (fuel > 255 ? 255 : fuel);
        const uint8_t plan[4] = {static_cast<uint8_t>(fuel), static_cast<uint8_t>(fuel), 30, 1};
        if (std::memcmp(slot.info.fuel, plan, sizeof(plan)) != 0) {
            // Queued with the ready vote that follows, in the same batch.
            const uint8_t packet[8] = {MP_PLAYER_PERCENTS, slot.info.playerId, 0, 0, plan[0], plan[1], plan[2], plan[3]};
            QueueGamePacket(packet, sizeof(packet));
        }
        const float lapFuel = knowledge.tankSize > 0.0f ? knowledge.fuelPerLap * 100.0f / knowledge.tankSize : 0.0f;
        char line[192];
        if (AiUsePlySetup == 0) {
            const int hundredths = static_cast<int>(knowledge.lapTime * 100.0f + 0.5f);
            char lap[24];
            std::snprintf(lap, sizeof(lap), "%d:%02d.%02d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
            const float finalDrive = static_cast<float>(knowledge.settingsWord) * 7.0f / 65535.0f + 0.5f;
            std::snprintf(line, sizeof(line),
                          "^L%.24s : R %d\xb0 - F %d\xb0 - fdr %.3f - max %.1f m/s - lap %s - lap fuel %.1f%% - "
                          "total %d%% (%d stint%s)",
                          slot.info.name, knowledge.settings[0], knowledge.settings[1], finalDrive, knowledge.fileValue,
                          lap, lapFuel, fuel, stints, stints > 1 ? "s" : "");
        } else {
            std::snprintf(line, sizeof(line), "%.24s : lap fuel %.1f%% - total %d%% (%d stint%s)", slot.info.name,
                          lapFuel, fuel, stints, stints > 1 ? "s" : "");
        }
        RacePrint(line, RaceMessageInfo);
        knowledge.Clear();
    }
    return 1;
}

void SetupAddAi()
{
    if (SetupScreenPtr == nullptr || RaceObjectPtr == nullptr) {
        return;
    }
    RaceObject *race = RaceObjectPtr;
    if (LayoutHasFinish() && race->slotCount > 0) {
        // "3a_ac_onest"
        RacePrint(Tx(Text_3a_ac_onest), RaceMessageInfoBeep);
        return;
    }
    if (GameState == 2) {
        // "3a_araceinp"
        RacePrint(Tx(Text_3a_araceinp), RaceMessageInfoBeep);
        return;
    }
    if (!IsCurrentCarAllowed()) {
        const uint8_t packet[4] = {MP_TO_PITS, 0, 0, 0};
        QueueAndFlush(packet, sizeof(packet));
        return;
    }
    if (RefuseWhileBusy(Tx(Text_3a_addaidrv)) || race->slotCount >= RaceCarLimit) {
        return;
    }
    int index = 0;
    if (!FindFreeAiName(&index)) {
        return;
    }
    AddAiDriver(index);
}

void SetupReady()
{
    if (SetupScreenPtr == nullptr) {
        return;
    }
    if (RefuseWhileBusy(Tx(Text_3a_setready)) || IsGridIncomplete() || !SetupAiDriver(SetupScreenPtr)) {
        return;
    }
    const uint8_t packet[4] = {MP_ENTRY_VOTE, 1, 0, 0};
    QueueAndFlush(packet, sizeof(packet));
}

void SetupCancelReady()
{
    if (SetupScreenPtr == nullptr || RefuseWhileBusy(Tx(Text_3a_setready))) {
        return;
    }
    const uint8_t packet[4] = {MP_ENTRY_VOTE, 0, 0, 0};
    QueueAndFlush(packet, sizeof(packet));
}

void SetupJoinRace()
{
    if (SetupScreenPtr == nullptr || RaceObjectPtr == nullptr) {
        return;
    }
    RaceObject *race = RaceObjectPtr;
    if (LayoutHasFinish() && race->slotCount > 0) {
        // "3a_ac_onest"
        RacePrint(Tx(Text_3a_ac_onest), RaceMessageInfoBeep);
        return;
    }
    if (GameState == 2) {
        // "3a_araceinp"
        RacePrint(Tx(Text_3a_araceinp), RaceMessageInfoBeep);
        return;
    }
    if (!IsCurrentCarAllowed()) {
        const uint8_t packet[4] = {MP_TO_PITS, 0, 0, 0};
        QueueAndFlush(packet, sizeof(packet));
        return;
    }
    if (RefuseWhileBusy(Tx(Text_3a_joinrace))) {
        return;
    }
    if (race->slotCount < RaceCarLimit) {
        RequestLocalJoin();
    } else {
        RacePrint(Tx(Text_3a_racefull), RaceMessageInfoBeep);
    }
}

void StartRaceFromSetup()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount == 0) {
        return;
    }
    for (int c = 0; c < ConnCount; ++c) {
        if (ConnTable[c].ready) {
            continue;
        }
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].info.connection == c) {
                return;
            }
        }
    }
    RaceKind = IsRaceConfigured() ? 2 : 1;
    ClearEntryVotes();
    if (LoadedWorld() == nullptr) {
        RaceKind = 1;
        return;
    }
    TakeRaceStartSettings(race);
    EnterSession(SetupScreenPtr, SessionNormal, 0);
    int cars = 0;
    for (int i = 0; i < race->slotCount; ++i) {
        cars += race->slots[i].car != nullptr ? 1 : 0;
    }
    LogPrintf("Race setup : race started - %d drivers, %d cars, countdown %d s", race->slotCount, cars,
              race->countdownSeconds);
}

void RemoveGridDriver(const PlayerSlot *slot)
{
    if (slot == nullptr) {
        return;
    }
    if (GameState == 2) {
        RacePrint(Tx(Text_3a_araceinp), RaceMessageInfoBeep);
        return;
    }
    if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
        // "3a_no_x_plc" with "3a_remvplyr"
        char text[96];
        std::snprintf(text, sizeof(text), Tx(Text_3a_no_x_plc), Tx(Text_3a_remvplyr));
        RacePrint(text, RaceMessageInfoBeep);
        return;
    }
    const uint8_t packet[4] = {MP_REMOVE_PLAYER, 0, slot->info.playerId, 0};
    QueueAndFlush(packet, sizeof(packet));
}

void SpectateLocalDrivers()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        if (race->slots[i].info.kind == KindLocal) {
            RemoveGridDriver(&race->slots[i]);
        }
    }
}

void UpdateRuleFlagsFromOptions()
{
    // Hot lapping has no pit stop rule and no car reset.
    HostRuleFlags = 0x23 | (HotLappingFlag ? 0u : (MpFlags & 0xc0));
}

void ApplyRaceFileSettings()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        // Every player of the grid has joined the race.
        InSimSendNewPlayer(0, slot.info.playerId);
        if (slot.info.kind != KindLocal) {
            continue;
        }
        char name[sizeof(SelectedCarName)];
        std::memcpy(name, slot.carName, sizeof(name));
        name[sizeof(name) - 1] = 0;
        CopyString(SelectedCarName, name, sizeof(SelectedCarName));
        DefaultPitStrategy.fuelStart = slot.info.fuel[0];
        DefaultPitStrategy.fuelPit = slot.info.fuel[1];
        DefaultPitStrategy.tyreLimit = slot.info.fuel[2];
        DefaultPitStrategy.strategy = slot.info.fuel[3];
    }
    SetupQualifyMinutes = race->qualifyMinutes;
    SetupRaceLength = race->raceLength;
    SetupWind = race->wind;
}

// The session frames of the lobby. Online: the network step, then the
// frames every connection has sent, each followed by the lag report, and
// the stall count. Offline: as many as the game clock asks for, each after
// the flush the own ring needs; alone, without sockets, the clock moves back
// now and then to keep the counters small.
void RunLobbyFrames()
{
    if (OnlineFlag) {
        UpdateSessionClock();
        UpdateNetSession(0);
        while (SessionFramesBehind() && AllConnsCaughtUp() && GameState == 1) {
            RunSessionFrame();
            if (RaceLinks.sendPeriodicStatus != nullptr) {
                RaceLinks.sendPeriodicStatus();
            }
        }
        CountSessionStall();
        return;
    }
    if (ConnCount == 1 && ConnectedSocketCount == 0 && ConnectingSocketCount == 0 && GameClock >= RebaseClock) {
        RebaseLobbyClock();
    }
    for (;;) {
        const uint32_t due = GameClock > InitTime ? (GameClock - InitTime) / 10 : 0;
        if (static_cast<int32_t>(SessionFrameCount - due) >= 0 || GameState != 1) {
            break;
        }
        ++ClockFrame;
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(1);
        }
        RunSessionFrame();
    }
}

void RebaseLobbyClock()
{
    uint32_t s = ClockFrame - static_cast<uint32_t>(RunLag);
    const uint32_t marks[] = {SessionFrameCount, OwnFrameMark, ConnTable[OwnConnIndex].framesStored, LastFlushedFrame};
    for (uint32_t mark : marks) {
        if (mark < s) {
            s = mark;
        }
    }
    s -= s % 100;
    if (s == 0) {
        return;
    }
    const uint32_t d = InitTime - InitTime % 100 + s * 10;
    InitTime %= 100;
    GameClock -= d;
    CountDownConsoleTimers(d);
    SessionFrameCount -= s;
    OwnFrameMark -= s;
    ConnTable[OwnConnIndex].framesStored -= s;
    LastFlushedFrame -= s;
    // The clock frame moves with the others, so that the own ring is still
    // read frame for frame.
    ClockFrame -= s;
    RaceFrameBase = 0;
}

// A computer driver of this connection joins: refused when a local driver
// here already has its name.
static void AddAiDriver(int index)
{
    const RaceObject *race = RaceObjectPtr;
    const char *name = AiDriverNames[index].name;
    for (int i = 0; race != nullptr && i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        if (slot.info.kind == KindLocal && slot.info.connection == OwnConnIndex && EqualsNoCase(slot.info.name, name)) {
            // "3a_nosamenm"
            RaceShowDialog(SetupScreenPtr, "", Tx(Text_3a_nosamenm));
            return;
        }
    }
    RequestAiJoin(index);
}

// --- Commands ---

const char *RaceSetupCommand(SessionCommand command, const char *argument, int value)
{
    static char text[96];
    RaceObject *race = RaceObjectPtr;
    switch (command) {
    case SessionSinglePlayer:
        return OpenSetupFromMenu();
    case SessionJoin:
        if (race == nullptr || race->slotCount >= RaceCarLimit) {
            return Tx(Text_3a_racefull);
        }
        if (SelectedCarName[0] == 0) {
            return Tx(Text_3a_nocarsel);
        }
        if (LocalDriverInRace()) {
            return Tx(Text_3g_drv_alrd);
        }
        if (IsSetupScreenIdle()) {
            SetupJoinRace();
        } else {
            TryJoinRace();
        }
        return nullptr;
    case SessionAi: {
        if (!IsSetupScreenIdle()) {
            return Tx(Text_3g_comsetup);
        }
        if (argument == nullptr || argument[0] == 0) {
            SetupAddAi();
            return nullptr;
        }
        // A named driver: one of the 20 names, not in the race.
        for (int i = 0; i < AiDriverCount; ++i) {
            if (AiDriverNames[i].name[0] != 0 && EqualsNoCase(AiDriverNames[i].name, argument) &&
                (race == nullptr || race->FindSlotByName(AiDriverNames[i].name, 1) == nullptr)) {
                if (race == nullptr || GameState == 2 || RefuseWhileBusy(Tx(Text_3a_addaidrv))) {
                    return nullptr;
                }
                AddAiDriver(i);
                return nullptr;
            }
        }
        return Tx(Text_3g_unknwnai);
    }
    case SessionLeave:
        // A guest leaves its host; the host and an offline program have no
        // host to leave.
        if (!OnlineFlag || IsHost) {
            return Tx(Text_3g_comguest);
        }
        if (race != nullptr) {
            LeaveHost();
        }
        return nullptr;
    case SessionReady:
    case SessionCancel:
        if (!IsSetupScreenIdle()) {
            return Tx(Text_3g_comsetup);
        }
        if (command == SessionReady) {
            SetupReady();
        } else {
            SetupCancelReady();
        }
        return nullptr;
    case SessionClear: {
        if (!IsSetupScreenIdle()) {
            return Tx(Text_3g_comsetup);
        }
        const uint8_t packet[4] = {MP_REMOVE_PLAYER, 2, 0, 0};
        QueueGamePacket(packet, sizeof(packet));
        return nullptr;
    }
    case SessionSelectCar: {
        if (LocalDriverInRace()) {
            return Tx(Text_3g_drv_alrd);
        }
        if (value < 0 || value >= CarModelCount || EqualsNoCase(CarTable[value].name, SelectedCarName)) {
            return nullptr;
        }
        if (((AllowedCarsMask >> value) & 1u) == 0) {
            std::snprintf(text, sizeof(text), Tx(Text_3g_host_dis), CarTable[value].name);
            return text;
        }
        CopyString(SelectedCarName, CarTable[value].name, sizeof(SelectedCarName));
        SetupIndex = 0;
        ColoursIndex = 0;
        SetupName[0] = 0;
        ColoursName[0] = 0;
        return nullptr;
    }
    case SessionSpectate: {
        if (race == nullptr) {
            return nullptr;
        }
        if (argument == nullptr || argument[0] == 0) {
            if (!LocalDriverInRace()) {
                return Tx(Text_3g_drv_noin);
            }
            if (GameSessionPtr != nullptr) {
                RequestLocalSpectate();
            } else {
                SpectateLocalDrivers();
            }
            return nullptr;
        }
        PlayerSlot *slot = race->FindSlotByName(argument, 1);
        if (slot == nullptr) {
            return "";  // not a driver: the line goes on as chat
        }
        if (GameSessionPtr != nullptr) {
            const uint8_t packet[4] = {MP_REQUEST, RequestSpectate, slot->info.playerId, 0};
            QueueAndFlush(packet, sizeof(packet));
        } else {
            RemoveGridDriver(slot);
        }
        return nullptr;
    }
    default:
        // The other commands come with their own subsystems.
        return nullptr;
    }
}

void SetupScreenChoice(MenuPage *page, int choice)
{
    if (page == nullptr || page->Child != nullptr) {
        return;
    }
    switch (choice) {
    case 0:
        // Offline, or a guest whose host is gone: nothing to ask about.
        if (SessionOver()) {
            if (OnlineFlag) {
                ClosePage(page);
            } else {
                SetupScreenChoice(page, 1);
            }
            break;
        }
        if (GuestConnectingNow()) {
            // "3a_leavgame"
            RefuseWhileGuestConnecting(Tx(Text_3a_leavgame), -1);
            break;
        }
        // "3a_endonlin" / "3a_levonlin": yes leaves (choice 1).
        OpenMessageBox(page, LeaveOnlineAnswer, Tx(IsHost ? Text_3a_endonlin : Text_3a_levonlin), nullptr, 0, 0,
                       MessageBoxYesNo);
        break;
    case 1:
        if (!OnlineFlag) {
            if (!IsTrackChanging()) {
                ClosePage(page);
            }
            break;
        }
        if (IsHost) {
            LeaveOnlineSession();
            RecreateRaceObject(false, false);
        } else {
            if (GuestConnectingNow()) {
                RefuseWhileGuestConnecting(Tx(Text_3a_leavgame), -1);
                break;
            }
            if (SessionClosed) {
                // The host is gone already: nothing to say goodbye to.
                ClosePage(page);
                break;
            }
            SendBye();
        }
        // The page closes on the first frame that finds the session offline.
        if (page == SetupScreenPtr) {
            static_cast<SetupScreenPage *>(page)->closeWhenOffline = 1;
        }
        break;
    case 2: {
        if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
            // "3g_waitplyc"
            RacePrint("Please wait - a guest is connecting", RaceMessageInfoBeep);
            return;
        }
        RaceObject *race = RaceObjectPtr;
        if (race != nullptr) {
            int index = -1;
            const PlayerSlot *slot = race->FirstLocalSlot(&index);
            if (slot != nullptr &&
                PlayerTagDiffers(slot->info.name, reinterpret_cast<const char *>(&PlayerName)) != 0) {
                const uint8_t leave[4] = {MP_REMOVE_PLAYER, 0, slot->info.playerId, 0};
                QueueGamePacket(leave, sizeof(leave));
            }
        }
        const uint8_t packet[4] = {MP_TO_PITS, 0, 0, 0};
        QueueAndFlush(packet, sizeof(packet));
        break;
    }
    case 3:
        if (SetupChildren.trackScreen != nullptr) {
            OpenChildPage(page, SetupChildren.trackScreen(page));
        }
        break;
    case 4:
        if (SetupChildren.options != nullptr) {
            OptionsTab = 6;
            RemovePreviewCar();
            OpenChildPage(page, SetupChildren.options(page));
        }
        break;
    default:
        break;
    }
}

void OpenGarageFromSetup()
{
    MenuPage *page = SetupScreenPtr;
    if (page == nullptr || page->Child != nullptr || GameSessionPtr != nullptr || SetupChildren.garage == nullptr) {
        return;
    }
    RemovePreviewCar();
    OpenChildPage(page, SetupChildren.garage(page));
}

void RegisterSetupScreen()
{
    SetupHooks.openGarage = OpenGarageFromSetup;
    UiLink.toggleSoundOnOff = ToggleSoundOnOff;
    SetupHooks.startCheck = StartCheck;
    SetRaceTrackHooks({SetupSessionRunning, SetupRaceTrackName});
    TrackHooks.hotLapping = SetupHotLapping;
    RaceLinks.maxPlayers = OfflineCarLimitNow;
    RaceLinks.setRaceLengthSetting = SetRaceLengthSetting;
    RaceLinks.clearRacePlayers = ClearRacePlayers;
    RaceLinks.clearEntryVotes = ClearEntryVotesLink;
    LayoutServices layout = GetLayoutServices();
    layout.getRaceLapSetting = GetRaceLapSetting;
    layout.setRaceLapSetting = SetRaceLapSetting;
    layout.clearQualifying = ClearQualifying;
    layout.clearRaceStartFlag = ClearRaceStartFlag;
    SetLayoutServices(layout);
}
