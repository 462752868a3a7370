/*
 * Switches a loaded world between its configurations and driving directions, and recomputes what
 * depends on that choice. SelectConfig drives the work: it turns the old path back, moves the
 * 1-based index, turns the new path if allowed, then rebuilds objects and start data, map squares,
 * knowledge and lap timing in that order. A reversal changes the stored path itself, so the
 * world's reversed flag must match the state of the selected path.
 */
#include "world/world_config.h"

#include <cstring>

#include "core/translation_table.h"
#include "world/environment_texture.h"
#include "world/map_squares.h"
#include "world/path.h"
#include "world/solid_object.h"
#include "world/track_knowledge.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_object.h"

namespace {

// The race code's four timing lines: a larger checkpoint number is ignored.
constexpr int MaxCheckpointNumber = 4;

OpenTimedPathHook OpenTimedPath = nullptr;

bool HasConfigs(const World *world)
{
    return world && world->configCount > 0 && world->configs;
}

} // namespace

void SetOpenTimedPathHook(OpenTimedPathHook hook)
{
    OpenTimedPath = hook;
}

void OpenTimedPathSelected()
{
    if (OpenTimedPath) {
        OpenTimedPath();
    }
}

void ReverseConfig(World *world)
{
    if (!world) {
        return;
    }
    // The flag is also cleared when the index lies beyond the count, since there is then no path
    // it could describe.
    if (world->config == 0 || !HasConfigs(world) || world->config > world->configCount) {
        world->reversed = 0;
        return;
    }
    WorldConfig &config = world->configs[world->config - 1];
    if (!(config.path.flags & PathReversible)) {
        return;
    }
    config.path.Reverse(config.lightMapFactor1 * config.lightMapFactor2);
    world->reversed = !world->reversed;
}

void SelectConfig(World *world, int config, int reversed)
{
    if (!HasConfigs(world)) {
        return;
    }
    if (config < 1) {
        config = 1;
    }
    if (config > world->configCount) {
        config = world->configCount;
    }
    // Reduced to 0 or 1 because the next test compares it with the world's flag, which toggles
    // between those values.
    reversed = reversed ? 1 : 0;
    if (config == world->config && reversed == world->reversed) {
        return;
    }
    // Must run before the index moves: ReverseConfig works on the selected configuration, so later
    // the old path would stay turned round in the array and the new one would be turned instead.
    if (world->reversed) {
        ReverseConfig(world);
    }
    world->AllLampsOff();
    world->ClearLampBindings();
    world->config = config;
    if (reversed && (world->configs[config - 1].path.flags & PathReversible)) {
        ReverseConfig(world);
    }
    // Lit objects keep what the load prepared; the configuration changes
    // only which objects take part.
    world->RebuildConfigData(0);
    world->BuildMapSquares();
    if (world->closedKnowledgePath) {
        ReadTrackKnowledge(world);
    }
    SetUpLapTiming(world->currentPath);
    // Cars are lit from the light-map pages of the path with nodes: with the
    // graphics loaded they follow the new path (or direction) at once.
    if (EnvironmentTexture != nullptr) {
        CreateEnvironmentTexture(world);
    }
}

void World::RebuildConfigData(int all)
{
    ResetLampsAndColours();
    CountCheckpoints();
    PrepareObjects(all);
    SetUpStartObjects();
}

void World::ResetLampsAndColours()
{
    // The lamps go off while still bound, because their off colour is written through the bindings
    // that the next call clears.
    AllLampsOff();
    ClearLampBindings();
    colours.Initialise(oldColourFlags);
}

void World::CountCheckpoints()
{
    // This keeps the highest number, not a tally: checkpoints 1 and 3 give 3, a lone 5 is ignored
    // and gives 0.
    timingLineCount = 0;
    for (int i = 0; i < objectCount; ++i) {
        const WorldObject *object = objects[i];
        if (!object || object->GetType() != ObjectSolid || !ConfigMaskHas(object->configMask, config, 0)) {
            continue;
        }
        const int number = static_cast<const SolidObject *>(object)->checkpoint;
        if (number <= MaxCheckpointNumber && number > timingLineCount) {
            timingLineCount = number;
        }
    }
}

void World::PrepareObjects(int all)
{
    for (int i = 0; i < objectCount; ++i) {
        if (objects[i] && (all || !objects[i]->HasLitMesh())) {
            objects[i]->Prepare();
        }
    }
}

const char *World::GetConfigName() const
{
    const int site = FindTrackSite(trackName, nullptr);
    // The site index is tested first because the later terms index the table with it.
    if (site >= 0 && config >= 1 && config <= SiteTable[site].configCount && config <= MaxSiteConfigs &&
        SiteTable[site].configNames[config - 1]) {
        return SiteTable[site].configNames[config - 1];
    }
    return GetFileConfigName();
}

const char *World::GetFileConfigName() const
{
    if (config >= 1 && config <= configCount && configs) {
        return configs[config - 1].name;
    }
    return Tx(Text_3a_unkntype);
}
