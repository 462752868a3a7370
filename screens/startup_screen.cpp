/*
 * Carries the program from launch to its first menu page with a state table stepped once a frame.
 * StartupScreen builds the page, starts the skin conversion and the track load, and blacks out the
 * background. RunStartupScreen then steps the load, the state table and the drawing in that order,
 * so a load that ends in a frame also lets the table move on in it. The page borrows the globals
 * LoadSliceMs and BackgroundColour and puts them back. Once the page is inactive, the next pass
 * deletes it and returns the page that follows.
 */
#include "screens/startup_screen.h"

#include <cstdio>
#include <cstring>

#include "audio/music_player.h"
#include "audio/sound_output.h"
#include "core/colour.h"
#include "core/debug_log.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "platform/window.h"
#include "race/session_frame.h"
#include "render/render_device.h"
#include "render/screen_modes.h"
#include "render/skin_conversion.h"
#include "screens/first_run.h"
#include "screens/main_menu.h"
#include "screens/screen_pattern.h"
#include "screens/title_logo.h"
#include "ui/message_lines.h"
#include "ui/text_draw.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_loader.h"

namespace {

// "Load track when starting :" is "[no]" while this bit of "Editor Options "
// is set.
constexpr uint32_t NoStartTrackBit = 4;
constexpr uint32_t ProgressGrey = 0xFF949494u;  // (148, 148, 148)
constexpr uint32_t LogoWhite = 0xFFFFFFFFu;

struct StartupScreenPage : MenuPage {
    // The count from StartSkinConversion; it stays 0 when LocalSkinsDds is off, and the skin state
    // is then passed over.
    int skinCount = 0;
    int stateTimer = 0;
    int state = StartupLoading;
    int noTrack = 0;
    // The background from before the screen turned it black, put back just before the page is
    // deleted.
    Colour savedBackground{};
    int loading = 0;  // the track's load runs
    // The text logged last. LogProgress compares against it, since it is called again in frames
    // where the text has not changed.
    char lastProgress[64] = {};
};

// Each new loading text goes to the log once.
void LogProgress(StartupScreenPage *screen)
{
    // There is no world in a no-track start or after a failed load, so the pointer is tested
    // before the text is read.
    if (CurrentWorld && std::strcmp(CurrentWorld->progressText, screen->lastProgress) != 0) {
        std::snprintf(screen->lastProgress, sizeof screen->lastProgress, "%s", CurrentWorld->progressText);
        LogPrintf("track : %s", screen->lastProgress);
    }
}

// The track chosen last, loaded while the screen shows; nothing with the
// no-track flag. A track that does not open leaves no world.
void LoadStartupReplay(StartupScreenPage *screen)
{
    // Set even without a track: loading is then 0, and the first StepStartup leaves the state at
    // once.
    screen->state = StartupLoading;
    if (screen->noTrack) {
        return;
    }
    if (LoadRaceTrack()) {
        screen->loading = 1;
        // Stays in force until StepStartup leaves the loading state, which puts the default back.
        LoadSliceMs = IntroLoadSliceMs;
        LogProgress(screen);
    }
}

// A dedicated host passes over the sound and its state.
void SoundStep(StartupScreenPage *screen)
{
    screen->stateTimer = 0;
    if (DedicatedMode != DedicatedNone) {
        screen->state = StartupReady;
        return;
    }
    screen->state = StartupSound;
    // Without graphics the sound state is still entered and costs one frame, but StartSound is not
    // called.
    if (GraphicsEnabled) {
        LogLine("init sound");
        StartSound();
    }
}

// One step of the state table a frame.
void StepStartup(StartupScreenPage *screen)
{
    // With no track, no skins and no dedicated host the states run 2, 4, 5, 7: three frames move
    // between them and the fourth closes the page.
    switch (screen->state) {
    case StartupLoading:
        if (screen->loading) {
            return;
        }
        screen->stateTimer = 0;
        LoadSliceMs = DefaultLoadSliceMs;
        if (screen->skinCount > 0) {
            screen->state = StartupSkins;
        } else {
            SoundStep(screen);
        }
        return;
    case StartupSkins:
        // A non-zero result keeps this state for another frame. A non-zero ExitState is tested
        // first, so an exit converts no further skins.
        if (ExitState == 0 && ConvertNextSkin(0) != 0) {
            return;
        }
        SoundStep(screen);
        return;
    case StartupSound:
        screen->stateTimer = 0;
        screen->state = StartupReady;
        return;
    case StartupReady:
        screen->state = StartupLeaving;
        return;
    // StartupLeaving ends up here. The world may be null, but the page closes either way.
    default:
        if (CurrentWorld) {
            ClearObjectGrid(CurrentWorld);
        }
        ClosePage(screen);
        return;
    }
}

void DrawStartup(const StartupScreenPage *screen)
{
    // Without graphics (or a device) nothing is drawn, and nothing may stop
    // the track's load from drawing its preload frames later.
    if (!GraphicsEnabled || DedicatedMode != DedicatedNone || RenderDevice.Device == nullptr) {
        return;
    }
    if (!FrameBegun) {
        DrawBackgroundScreen();
    }
    if (NoDrawFlag) {
        return;
    }
    const int withTrack = !screen->noTrack;
    // Drawing follows StepStartup, so this tests the state just entered. A no-track start has no
    // logo, and start modes other than the normal one lose it once loading and skins are done.
    const bool logo = ((screen->state == StartupLoading || screen->state == StartupSkins) && withTrack) ||
                      ((screen->state == StartupSound || screen->state == StartupReady) && withTrack &&
                       StartMode == StartModeNormal);
    if (logo) {
        DrawTitleLogo(LogoWhite, LogoCentre, TitleLineAndAddress);
    }
    char line[96] = {};
    StartupProgressText(screen, line, sizeof line);
    if (line[0]) {
        // The text size is 0.575 of the line's box, the same ratio as the title lines: 0.02 x
        // 0.575 = 0.0115.
        DrawTextOneColour(line, -1.0f, 0.95f, 0.02f * 0.575f, 0.02f, ProgressGrey, CursorNone, 0);
    }
}

MenuPage *RunStartupScreen(MenuPage *page)
{
    StartupScreenPage *screen = static_cast<StartupScreenPage *>(page);
    // This pass ends the page's life: the parent and the saved background are read from it before
    // the delete.
    if (!page->Active) {
        StopMusic(1);
        ReadRadioFile();
        LoadSliceMs = DefaultLoadSliceMs;
        // The first-run page needs all three: a non-zero WelcomeZ, graphics enabled and
        // StartRaceOnEntry not set.
        MenuPage *next = WelcomeZ == 0 || !GraphicsEnabled || StartRaceOnEntry ? MainMenuScreen(page->Parent)
                                                                                 : FirstRunScreen(page->Parent);
        PlatformShowCursor(true);
        BackgroundColour = screen->savedBackground;
        delete screen;
        return next;
    }
    UpdateMusic(1);
    // A non-zero result means the load has ended, not that it worked; a missing world afterwards
    // marks the failure.
    if (screen->loading && StepRaceTrackLoad()) {
        screen->loading = 0;
        LogProgress(screen);
        if (!CurrentWorld) {
            LogLine("track : load failed");
        }
    } else {
        LogProgress(screen);
    }
    screen->stateTimer += FrameElapsed;
    StepStartup(screen);
    DrawStartup(screen);
    return page;
}

// H shows the message history; nothing else.
void StartupScreenKey(MenuPage *, int code)
{
    if (code == 'H') {
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
    }
}

int StartupScreenInput(MenuPage *, MouseEvent *)
{
    return 0;
}

}  // namespace

int StartupNoTrack(int pendingKind, int startMode, uint32_t editorOptions, int welcome)
{
    // Example: editorOptions 4 in a normal start gives 1 when welcome is 0, and 0 when welcome is
    // 1. A host start sets skip too, but the next line turns it back to 0.
    const bool skip = pendingKind != 0 || startMode != StartModeNormal || (editorOptions & NoStartTrackBit) != 0;
    return skip && welcome == 0 && startMode != StartModeHost ? 1 : 0;
}

void StartupProgressText(const MenuPage *page, char *line, int size)
{
    // Emptied first, so a caller can test the first character to learn whether there is a line.
    line[0] = 0;
    if (StartupScreenState(page) == StartupSkins) {
        const SkinConversionState skins = GetSkinConversionState();
        std::snprintf(line, static_cast<size_t>(size), "Converting skin %d of %d : %s", skins.index, skins.count,
                      skins.name ? skins.name : "");
    } else if (IsStartupScreen(page) && static_cast<const StartupScreenPage *>(page)->loading && CurrentWorld) {
        std::snprintf(line, static_cast<size_t>(size), "%s", CurrentWorld->progressText);
    }
}

int StartupScreenState(const MenuPage *page)
{
    // The Run pointer serves as the type tag that makes the cast valid; a null page also gives 0.
    return page && page->Run == RunStartupScreen ? static_cast<const StartupScreenPage *>(page)->state : 0;
}

int IsStartupScreen(const MenuPage *page)
{
    return page && page->Run == RunStartupScreen ? 1 : 0;
}

MenuPage *StartupScreen(MenuPage *parent)
{
    StartupScreenPage *screen =
        CreateScreen<StartupScreenPage>(parent, RunStartupScreen, StartupScreenKey, StartupScreenInput, nullptr);
    if (LocalSkinsDds) {
        screen->skinCount = StartSkinConversion(0);
    }
    screen->noTrack = StartupNoTrack(PendingFileType, StartMode, EditorOptions, WelcomeZ);
    // A first run or a host start loads the track even when a file was handed over, and that
    // pending file is then dropped.
    if (!screen->noTrack) {
        PendingFileType = 0;
    }
    ResetSessionAsHost();
    // Must come before the background is set to black, or the old colour would be lost.
    screen->savedBackground = BackgroundColour;
    SetColourBytes(&BackgroundColour, 0, 0, 0);
    LoadStartupReplay(screen);
    // The cursor stays hidden until the pass that deletes the page shows it again.
    PlatformShowCursor(false);
    if (StartWindowed == 0) {
        PlaceMouseCursor();
    }
    return screen;
}
