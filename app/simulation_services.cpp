/*
 * Connects the vehicle and world libraries to messages, sound, rendering and the session by
 * filling hook tables such as RaceServices, CarServices and TyreMarks. Questions about the world
 * are answered from CurrentWorld at the time of the call, and a world that is missing or still
 * loading gives a neutral answer such as null, 0 or 255. The sink functions turn the vehicle
 * code's vectors into the plain arrays that the world code takes. RegisterSimulationServices
 * installs all of this and then calls the registration functions of the other service groups,
 * while the two smaller functions install just the world or path questions.
 */
#include "app/simulation_services.h"
#include "app/graphics_reload.h"

#include "app/car_sound_services.h"
#include "app/music_services.h"
#include "app/race_object_services.h"
#include "app/hud_services.h"
#include "app/lesson_services.h"
#include "app/instrument_services.h"
#include "app/replay_services.h"
#include "app/session_input_services.h"
#include "app/session_services.h"
#include "app/world_draw_services.h"

#include "audio/car_engine_sound.h"
#include "audio/interface_sound.h"
#include "audio/sound_links.h"
#include "audio/sound_output.h"
#include "core/colour.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "render/material_textures.h"
#include "render/model_node.h"
#include "render/number_plates.h"
#include "scene/driver_clips.h"
#include "scene/hud.h"
#include "scene/rim_models.h"
#include "render/standard_textures.h"
#include "scene/wheel_octagons.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"
#include "vehicle/car_data_recording.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/race_hooks.h"
#include "vehicle/tyre_mark_sink.h"
#include "world/duplicator_object.h"
#include "world/layout.h"
#include "world/map_squares.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/skid_marks.h"
#include "world/sprites.h"
#include "world/world.h"
#include "world/world_messages.h"
#include "world/zone_object.h"

namespace {

void PrintWorldMessage(const char *text, int colour)
{
    // The colour indexes MessageColours, so anything outside 0 to MessageColourCount - 1 is
    // replaced: -1, for example, prints in light grey instead of reading before the table.
    if (colour < 0 || colour >= MessageColourCount) {
        colour = ColourLightGrey;
    }
    PrintMessage(text, &MessageColours[colour]);
}

void PrintVehicleWarning(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void PrintVehicleInfo(const char *text)
{
    PrintMessage(text, &MessageColours[ColourLightGrey]);
}

int GameSessionExists()
{
    return GameSessionPtr != nullptr;
}

int LoadedWorldLowestSpeedLimit()
{
    // The null test must come first, as it keeps WorldIsLoading from being handed a null world.
    // Until loading ends the answer is 255.
    if (CurrentWorld == nullptr || WorldIsLoading(CurrentWorld)) {
        return 255;
    }
    return CurrentWorld->GetLowestSpeedLimit();
}

// The pit lane's view of the loaded world: speed-limit zones, pit places
// and the path.
const World *LoadedWorld()
{
    // Returns null both for no world and for one still loading, so the functions below need a
    // single null test to stay away from half-loaded data.
    return CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld) ? CurrentWorld : nullptr;
}

const ZoneObject *LoadedWorldSpeedLimitZone(int32_t x, int32_t y)
{
    const World *world = LoadedWorld();
    return world != nullptr ? world->FindSpeedLimitZone(x, y) : nullptr;
}

int ZoneSpeedLimit(const ZoneObject *zone)
{
    // The zone must not be null. LoadedWorldSpeedLimitZone can return null, so its result has to
    // be tested before it is passed here.
    return zone->speedLimit;
}

int LoadedWorldPitPlaceCount()
{
    const World *world = LoadedWorld();
    return world != nullptr ? world->pitPlaceCount : 0;
}

int LoadedWorldPitPlace(int index, int32_t *x, int32_t *y)
{
    const World *world = LoadedWorld();
    // The index must lie within both the world's count and the array's capacity, and only then is
    // the slot read, which may itself be null. On a result of 0 the caller's x and y are left
    // unwritten.
    if (world == nullptr || index < 0 || index >= world->pitPlaceCount || index >= MaxPositionObjects ||
        world->pitPlaces[index] == nullptr) {
        return 0;
    }
    int32_t position[3];
    float heading = 0.0f;
    // The place reports three coordinates and a heading, of which only x and y are passed on.
    world->pitPlaces[index]->GetPosition(position, heading);
    *x = position[0];
    *y = position[1];
    return 1;
}

int LoadedWorldPathNodeCount()
{
    const World *world = LoadedWorld();
    return world != nullptr && world->currentPath != nullptr ? world->currentPath->nodeCount : 0;
}

int LoadedWorldPathIsClosed()
{
    const World *world = LoadedWorld();
    return world != nullptr && world->currentPath != nullptr && (world->currentPath->flags & PathClosedLoop) != 0;
}

// The cross-section at fraction t between path node `node` and the node
// after it.
int LoadedWorldPathSection(int node, float t, PathSection *out)
{
    const World *world = LoadedWorld();
    if (world == nullptr || world->currentPath == nullptr) {
        return 0;
    }
    const Path &path = *world->currentPath;
    // This check also guarantees at least one node, so the remainder taken below never divides by
    // zero.
    if (node < 0 || node >= path.nodeCount) {
        return 0;
    }
    // The following node wraps round: in a path of 100 nodes, node 99 is paired with node 0. The
    // wrap does not look at PathClosedLoop, so a caller that cares about the join asks
    // LoadedWorldPathIsClosed.
    const PathNode section(path.nodes[node], path.nodes[(node + 1) % path.nodeCount], t, 0);
    for (int k = 0; k < 3; ++k) {
        out->position[k] = section.position[k];
        out->direction[k] = section.direction[k];
    }
    out->leftEdge = section.leftEdge;
    out->rightEdge = section.rightEdge;
    out->outerLeft = section.outerLeft;
    out->outerRight = section.outerRight;
    return 1;
}

int CurrentGameState()
{
    // A function is linked instead of the value, so the vehicle code sees the state at the time it
    // asks and not the one at registration.
    return GameState;
}

int SessionIsOnline()
{
    return OnlineFlag != 0;
}

// The cars' simple wheel meshes, in the add-pass white material.
RenderObject *BuildCarWheelMesh(float tyreWidth, float radius)
{
    // The material is read when a mesh is built, not when the hook is set, so registration may
    // come before the standard materials are ready.
    return BuildWheelOctagonMesh(tyreWidth, radius, StandardMaterials.addPassWhite);
}

// The local arrays live only for the duration of the call. The index or code that AddSkidMark
// returns goes back to the vehicle code unchanged.
int32_t SinkSkidMark(const FixVector &left, const FixVector &right, float intensity, int32_t segment,
                     uint16_t node)
{
    const int32_t a[3] = {left.x, left.y, left.z};
    const int32_t b[3] = {right.x, right.y, right.z};
    return AddSkidMark(a, b, intensity, segment, node);
}

void SinkSprite(const FixVector &position, const FixVector &velocity, int32_t startSize, int32_t endSize,
                const uint8_t colour[4], int32_t lifetime)
{
    const int32_t p[3] = {position.x, position.y, position.z};
    const int32_t v[3] = {velocity.x, velocity.y, velocity.z};
    AddSprite(p, v, startSize, endSize, colour, lifetime);
}

}  // namespace

// Ends by installing the path questions too, so a caller of this function need not call
// RegisterWorldPathServices.
void RegisterWorldRaceServices()
{
    RaceServices.lowestSpeedLimit = LoadedWorldLowestSpeedLimit;
    RaceServices.findSpeedLimitZone = LoadedWorldSpeedLimitZone;
    RaceServices.zoneSpeedLimit = ZoneSpeedLimit;
    RaceServices.pitPlaceCount = LoadedWorldPitPlaceCount;
    RaceServices.pitPlacePosition = LoadedWorldPitPlace;
    RegisterWorldPathServices();
}

void RegisterWorldPathServices()
{
    RaceServices.pathNodeCount = LoadedWorldPathNodeCount;
    RaceServices.pathIsClosed = LoadedWorldPathIsClosed;
    RaceServices.pathSection = LoadedWorldPathSection;
}

// Fills the simulation's own hooks first and then runs each service group's registration. It must
// run before a world or car exists, because both can call these hooks as soon as they are created.
void RegisterSimulationServices()
{
    SetWorldMessagePrinter(PrintWorldMessage);
    VehicleRaceHooks.printWarning = PrintVehicleWarning;
    RaceServices.printMessage = PrintWorldMessage;
    CarRecording.printInfo = PrintVehicleInfo;
    RegisterCarDataRecorder();
    RegisterPathFollowerFactory();
    // The cars' tyre marks and smoke go to the world's ring and sprite list,
    // with or without graphics.
    TyreMarks.addSkidMark = SinkSkidMark;
    // The signature already fits, so the world's function is linked without an adapter.
    TyreMarks.clearSegmentAlpha = ClearSkidSegmentAlpha;
    TyreMarks.addSprite = SinkSprite;
    SetSessionExistsCheck(GameSessionExists);
    RegisterWorldRaceServices();
    RaceServices.gameState = CurrentGameState;
    RaceServices.isOnline = SessionIsOnline;
    RaceServices.playInterfaceSound = PlayInterfaceSound;
    CarServices.getNumberPlate = GetNumberPlate;
    CarServices.releaseNumberPlate = ReleaseNumberPlate;
    CarServices.createModelNode = CreateModelNode;
    CarServices.deleteModelNode = DeleteModelNode;
    CarServices.defaultTrackTexture = GetTrackDefaultTexture;
    CarServices.buildRimMeshes = BuildRimMeshes;
    CarServices.buildTyreMesh = BuildTyreMesh;
    CarServices.buildWheelOctagonMesh = BuildCarWheelMesh;
    RegisterHumanServices();
    // Layouts: the refusal sound and the lesson flag. Game packets stay with
    // the local hand-off until the network session exists; there is no
    // InSim link or race setup yet to tell.
    LayoutServices layout = GetLayoutServices();
    layout.playInterfaceSound = PlayInterfaceSound;
    layout.lessonActive = RaceLessonActive;
    // The local structure is a copy, so the two changes take effect only once it is set back.
    // Starting from the current services keeps the entries not named here as they were.
    SetLayoutServices(layout);
    // Sound: the world's loop sound, and the sound layer's file texts in a
    // box over their page.
    RegisterLoopSoundHooks();
    RegisterGraphicsReload();
    SetSoundTextLink({nullptr, ShowTextBox2});
    // The car sound fades out over the last ticks of a race vote's countdown.
    // Interface sounds keep quiet while a seek runs and while the HUD shows
    // nothing.
    SetSoundSessionLink({[] { return static_cast<int>(SeekActive); }, [] { return HudShown; },
                         [] { return static_cast<int>(VoteCountdown); }, nullptr});
    RegisterCarEngineSound();
    RegisterRaceObjectServices();
    // SessionLinks is filled in two parts: this call sets most of its entries here, and the next
    // one adds the lap file entry.
    RegisterSessionServices();
    RegisterSessionInputServices();
    RegisterReplayServices();
    RegisterHudServices();
    RegisterInstrumentServices();
    RegisterWorldDrawServices();
    // The cars heard in the session: the mixer's slots, view and listener.
    RegisterCarSoundServices();
    RegisterMusicServices();
    RegisterLessonServices();
}
