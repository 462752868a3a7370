#include "app/session_services.h"

#include "audio/car_sound_buffer.h"
#include "audio/car_sound_mixer.h"
#include "audio/music_player.h"
#include "audio/sound_links.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "insim/insim.h"
#include "insim/insim_requests.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "scene/camera_motion.h"
#include "scene/hud.h"
#include "render/view.h"
#include "scene/sky.h"
#include "world/light_scheme.h"
#include "world/skid_marks.h"
#include "world/world.h"
#include "world/sprites.h"
#include "world/sphere_grid.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "scene/view_geometry.h"
#include "ui/menu_page.h"
#include "net/join_requests.h"
#include "screens/connect_screen.h"
#include "screens/connection_actions.h"
#include "screens/connections_panel.h"
#include "screens/layout_editor.h"
#include "screens/main_menu.h"
#include "screens/multiplayer_screen.h"
#include "screens/start_host_screen.h"

namespace {

// A page opened over the session (the in-game menu) runs inside the
// session's frame, which keeps its place in the frame's order.
int RunSessionChildPage(MenuPage *owner)
{
    if (owner == nullptr || owner->Child == nullptr) {
        return 0;
    }
    RunChildPage(owner);
    return owner->Child != nullptr ? 1 : 0;
}

void StopMusicAtStart()
{
    StopMusic(1);
}

void ShowCursor(int show)
{
    PlatformShowCursor(show != 0);
}

int ViewGeometryOfScreen()
{
    return ViewGeometryIndex;
}

// The hot-lap check start mode ends the program with the replay's result
// (the first code given is kept).
void EndProgram(int code)
{
    ExitProgram(code);
}

// The frame's clear to the sky: the world's sky material (handle 1), the
// scheme's sun heading as the sky heading, a dome of 4096 m, the view's
// ambient colour and the lit ground colour for the band. The mirror's pass
// draws into a target that has begun already.
void ClearFrameToSky(int mirror)
{
    const World *world = CurrentWorld;
    Material *sky = world != nullptr ? world->skyTextures[0] : nullptr;
    float heading = 0.0f;
    if (world != nullptr && world->lightSchemes != nullptr && world->lightSchemeIndex >= 0 &&
        world->lightSchemeIndex < world->lightSchemeCount) {
        heading = world->lightSchemes[world->lightSchemeIndex].sunHeading;
    }
    const float heightFactor = 1.0f;
    ClearToSky(sky, heading, 4096.0f, 4096.0f * heightFactor, CurrentView->skyColour, CurrentView->groundColour,
               mirror ? 0 : 1);
}

// The trees' shared sway in the world's wind, once per drawn frame; none
// while the trees are off ("No Trees " 2).
void SwayTrees()
{
    const World *world = CurrentWorld;
    if (world != nullptr && (NoTrees & 6) == 0) {
        SwaySphereGrid(GameClockStep, world->wind.velocity);
    }
}

void ClearSpritesAndSkidMarks()
{
    ClearSprites();
    ClearSkidMarks();
}

}  // namespace

void RegisterSessionServices()
{
    SessionLinks.stopCarSoundBuffer = StopCarSoundBuffer;
    SessionLinks.runChildPage = RunSessionChildPage;
    SessionLinks.stopMusic = StopMusicAtStart;
    SessionLinks.showCursor = ShowCursor;
    SessionLinks.advanceFreeCamera = AdvanceCameraMotion;
    SessionLinks.editorCameraStep = LayoutEditorTickCamera;
    SessionLinks.editorFollowCar = LayoutEditorFollowCar;
    SessionLinks.clearCarCameraOption = LayoutEditorClearCarCameraOption;
    SessionLinks.editorScreenSwitch = LayoutEditorOnScreenSwitch;
    SessionLinks.editorPauseChanged = LayoutEditorPauseChanged;
    SessionLinks.viewGeometryIndex = ViewGeometryOfScreen;
    SessionLinks.clearSpritesAndMarks = ClearSpritesAndSkidMarks;
    SessionLinks.clearToSky = ClearFrameToSky;
    SessionLinks.swaySphereGrid = SwayTrees;
    SessionLinks.endProgram = EndProgram;
    // The connection rows' and the connections panel's actions.
    RegisterConnectionActions();
    SessionLinks.inSimActive = InSimActive;
    SessionLinks.inSimTick = InSimTick;
    SessionLinks.inSimReplayRequest = InSimTakeReplayRequest;
    SessionLinks.drawConnectionList = DrawSessionConnectionsPanel;
    // The host's own "options" cell opens the host options page.
    ConnectionActions.hostOptions = OpenHostOptions;
    // The entry screen's "Multiplayer", also the start to host or to join
    // and the host's restart.
    EntryScreens.multiplayer = OpenMultiplayerScreen;
    // The join code's texts that end a join show over the connect screen.
    JoinScreenLinks.showConnectMessage = ShowConnectMessage;
}
