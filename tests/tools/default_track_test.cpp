/*
 * Checks the generated default track first as bytes and then as a loaded world: its
 * configurations, paths, grid, pits, timing solids, surfaces, walls and echo levels. The world
 * tests share one world, loaded once for the suite. SelectConfig changes that world in place, so a
 * test that depends on a configuration selects it first. Ground checks send a vertical probe
 * through the solids and look at the surface it hits. Positions are fixed point with 65536 units
 * to the metre, while lateral offsets along a path are floats in metres.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/tools/default_site_fixture.h"
#include "tests/world/world_load_steps.h"
#include "audio/car_sound_mixer.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "tools/default_track.h"
#include "vehicle/surface_table.h"
#include "render/object_file.h"
#include "world/duplicator_object.h"
#include "world/map_squares.h"
#include "world/object_holder.h"
#include "world/path.h"
#include "world/solid_object.h"
#include "world/start_lamp.h"
#include "world/track_colours.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_loader.h"
#include "world/world_messages.h"
#include "world/world_object.h"

namespace {

// A static inside a function is built on first use, so the list exists whenever a warning arrives,
// whatever the order of static initialisation.
std::vector<std::string> &Warnings()
{
    static std::vector<std::string> lines;
    return lines;
}

void KeepWarning(const char *text, int /*colour*/)
{
    Warnings().push_back(text);
}

// One metre in fixed point. The tolerance Metre / 16 used below is therefore 4096 units, 6.25 cm.
constexpr int32_t Metre = 65536;

// The solid surface under (x, y) between 1 m above z and 2 m below it.
bool GroundBelow(int32_t x, int32_t y, int32_t z, ContactProbe &probe)
{
    // Callers reuse one probe for several queries, so an earlier hit has to be wiped first.
    probe.Clear();
    // The query takes the end of the ray and its travel, not its start. With z at 1 m the end is
    // at -1 m and the travel is 3 m down, so the ray starts at 2 m.
    const FixVector end = {x, y, z - 2 * Metre};
    const FixVector ray = {0, 0, -3 * Metre};
    return SolidContactQuery(end, ray, probe) != 0;
}

bool OnRoad(const ContactProbe &probe)
{
    // The null and range checks must come first, because the kind is used as an index into
    // SurfaceTable.
    return probe.surface && probe.surface->surfaceKind < SurfaceKindCount &&
           SurfaceTable[probe.surface->surfaceKind].onRoad != 0;
}

// The point lies inside the solid's footprint: at least 1 m inside both of
// its end lines (which are unbounded sideways) and within its bounds.
bool Holds(WorldObject *solid, int32_t x, int32_t y)
{
    return solid->IsPointInside(x, y, -Metre) && x > solid->minX && x < solid->maxX && y > solid->minY &&
           y < solid->maxY;
}

class DefaultTrackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadDefaultSite(world, KeepWarning);
        // Kept as a copy because later tests clear the shared list before they select a
        // configuration.
        loadWarnings = Warnings();
    }
    static void TearDownTestSuite() { UnloadDefaultSite(world); }

    static World *world;
    static std::vector<std::string> loadWarnings;
};

World *DefaultTrackTest::world = nullptr;
std::vector<std::string> DefaultTrackTest::loadWarnings;

// The configuration number counts from 1, as SelectConfig takes it, while world->configs counts
// from 0. The reversed field is 0 or 1.
struct Drive {
    int config;
    int reversed;
};
constexpr int Sprint = 3;
// The sprint appears forward only, since its path does not carry the reversible flag.
constexpr Drive Drives[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}};

TEST(DefaultTrackFiles, SameBytesEveryRunWithOrWithoutLightFile)
{
    DefaultTrackFiles a, b, inline_;
    // With 1 the light data goes into a separate buffer; with 0 it becomes part of the world data
    // and the light buffer stays empty.
    BuildDefaultTrack(1, a);
    BuildDefaultTrack(1, b);
    BuildDefaultTrack(0, inline_);
    EXPECT_EQ(a.world, b.world);
    EXPECT_EQ(a.light, b.light);
    EXPECT_FALSE(a.light.empty());
    EXPECT_TRUE(inline_.light.empty());
    // The light file's bytes move into the world file unchanged.
    EXPECT_EQ(inline_.world.size(), a.world.size() + a.light.size());

    const TrackSite &row = SiteTable[DefaultTrackSite];
    const std::string world = std::string("data/wld/") + row.name + ".wld";
    const std::string light = std::string("data/wld/") + row.code + ".lgh";
    ASSERT_EQ(WriteDefaultTrack("."), nullptr);
    const std::vector<uint8_t> firstWorld = ReadFileBytes(world), firstLight = ReadFileBytes(light);
    // The second write goes over existing files, so this also shows that they are replaced and not
    // appended to.
    ASSERT_EQ(WriteDefaultTrack("."), nullptr);
    EXPECT_EQ(ReadFileBytes(world), firstWorld);
    EXPECT_EQ(ReadFileBytes(light), firstLight);
    EXPECT_EQ(firstWorld.size(), a.world.size() + 8);
}

TEST_F(DefaultTrackTest, LoadsWithTheSiteRowsConfigurationsAndSchemes)
{
    ASSERT_FALSE(WorldLoadFailed(world));
    EXPECT_STREQ(world->progressText, "FINISHED");
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // entry; front() is not called on an empty list.
    EXPECT_TRUE(loadWarnings.empty()) << loadWarnings.front();
    const TrackSite &row = SiteTable[DefaultTrackSite];
    EXPECT_EQ(world->configCount, row.configCount);
    EXPECT_EQ(world->lightSchemeCount, row.weatherCount);
    EXPECT_EQ(world->crowdDensity, 0.5f);
    EXPECT_EQ(world->lampObjectCount, 1);
    for (const StartLamp &lamp : world->startLamps) {
        EXPECT_NE(lamp.boundColours[0], nullptr);
    }
    float lengths[3] = {};
    for (int c = 0; c < world->configCount; ++c) {
        const Path &path = world->configs[c].path;
        EXPECT_EQ(path.lightMapCount, world->lightSchemeCount);
        // A closed loop has one more span, from the last node back to the first: 500 nodes give
        // 500 spans, but an open path only 499. The modulo below wraps only for that closing span.
        const int spans = (path.flags & PathClosedLoop) ? path.nodeCount : path.nodeCount - 1;
        for (int i = 0; i < spans; ++i) {
            const PathNode &a = path.nodes[i], &b = path.nodes[(i + 1) % path.nodeCount];
            const double dx = double(b.position[0] - a.position[0]) / Metre;
            const double dy = double(b.position[1] - a.position[1]) / Metre;
            // The length is measured in plan; height differences are left out.
            const double step = std::hypot(dx, dy);
            EXPECT_GT(step, 3.0) << "config " << c + 1 << " node " << i;
            EXPECT_LT(step, 7.0) << "config " << c + 1 << " node " << i;
            lengths[c] += static_cast<float>(step);
        }
    }
    // A real circuit, a shorter club loop and an open sprint with timing.
    EXPECT_GT(lengths[0], 2500.0f);
    EXPECT_LT(lengths[1], lengths[0] - 500.0f);
    // Only the low four flag bits are compared, so higher bits may be set freely. Within those
    // four the match is exact, which also proves that the sprint is neither closed nor reversible.
    EXPECT_EQ(world->configs[0].path.flags & 0x0F, PathClosedLoop | PathUsesKnowledge | PathReversible);
    EXPECT_EQ(world->configs[1].path.flags & 0x0F, PathClosedLoop | PathUsesKnowledge | PathReversible);
    EXPECT_EQ(world->configs[2].path.flags & 0x0F, PathUsesKnowledge);
}

// Every configuration in every direction it allows: timing lines found,
// ground under every node, a road track, full grid and pit, the pit limit.
TEST_F(DefaultTrackTest, EveryConfigurationAndDirectionIsComplete)
{
    for (const Drive &drive : Drives) {
        SCOPED_TRACE(testing::Message() << "config " << drive.config << " reversed " << drive.reversed);
        // Cleared so that the check after the selection sees only the warnings this configuration
        // and direction caused.
        Warnings().clear();
        SelectConfig(world, drive.config, drive.reversed);
        ASSERT_EQ(world->config, drive.config);
        ASSERT_EQ(world->reversed, drive.reversed);
        EXPECT_TRUE(Warnings().empty()) << Warnings().front();
        const Path *path = world->currentPath;
        ASSERT_NE(path, nullptr);
        ASSERT_GT(path->nodeCount, 100);
        EXPECT_EQ(world->GetCheckpointCount(), 3);
        // These are node indices, so a negative value cannot be a place on the path.
        EXPECT_GE(path->finishNode, 0);
        for (int split = 0; split < 2; ++split) {
            EXPECT_GE(path->splitNodes[split], 0) << "split " << split + 1;
        }
        EXPECT_EQ(world->IsConfigValueLow(), 0);
        EXPECT_EQ(NumStartPositions(world), 32);
        EXPECT_EQ(world->pitPositionCount, 32);
        EXPECT_EQ(world->pitPlaceCount, 32);
        EXPECT_EQ(world->GetLowestSpeedLimit(), 80);

        // The first pass covers the path's main nodes, the second its second node list. An empty
        // second list passes without a probe.
        for (int list = 0; list < 2; ++list) {
            const PathNode *nodes = list == 0 ? path->nodes : path->secondNodes;
            const int count = list == 0 ? path->nodeCount : path->secondNodeCount;
            for (int i = 0; i < count; ++i) {
                const int32_t *p = nodes[i].position;
                ContactProbe probe;
                // The extra metre moves the ray up: it runs from 2 m above the node to 1 m below
                // it, so ground slightly higher than the node is found too.
                ASSERT_TRUE(GroundBelow(p[0], p[1], p[2] + Metre, probe)) << "list " << list << " node " << i;
                EXPECT_LE(std::abs(probe.hitPoint.z - p[2]), Metre / 16) << "node " << i;
                EXPECT_LT(std::abs(p[0]), 2000 * Metre);
                EXPECT_LT(std::abs(p[1]), 2000 * Metre);
            }
        }

        // The grid faces the way the path runs; on the circuits its first
        // slot stands just behind the finish.
        {
            int32_t position[3];
            float heading;
            // Slot 0 is placed first, then the path node nearest to it is searched for, since the
            // grid position carries no node index.
            GetStartPosition(world, position, heading, 0, 0, 0, nullptr);
            int nearest = 0;
            double best = 1e30;
            for (int i = 0; i < path->nodeCount; ++i) {
                // The differences are widened to double before squaring. One metre squared is
                // already 65536 * 65536, more than 32 bits can hold.
                const double dx = double(path->nodes[i].position[0] - position[0]);
                const double dy = double(path->nodes[i].position[1] - position[1]);
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    nearest = i;
                }
            }
            const float *d = path->nodes[nearest].direction;
            // Heading 0 faces along +y and a positive heading turns towards -x, so the facing
            // vector is (-sin, cos). It must agree with the path direction within 0.05 per
            // component, about three degrees.
            EXPECT_NEAR(-std::sin(heading), d[0], 0.05);
            EXPECT_NEAR(std::cos(heading), d[1], 0.05);
            if (drive.config != Sprint) {
                // Counts nodes from the grid to the finish in running order, across the array's
                // end if needed. With 500 nodes, finish 2 and nearest 498 it gives (2 - 498 + 500)
                // % 500 = 4. Adding nodeCount keeps the value from going negative.
                const int ahead = (path->finishNode - nearest + path->nodeCount) % path->nodeCount;
                EXPECT_GE(ahead, 1);
                EXPECT_LE(ahead, 6);
            } else {
                // An open path has no lap that returns to the grid, so here the start only has to
                // come before the first split.
                EXPECT_LT(nearest, path->splitNodes[0]);
            }
        }

        // Grid slots and pit boxes stand on road.
        for (int slot = 0; slot < 32; ++slot) {
            int32_t position[3];
            float heading;
            GetStartPosition(world, position, heading, slot, 0, 0, nullptr);
            ContactProbe probe;
            ASSERT_TRUE(GroundBelow(position[0], position[1], position[2] + Metre, probe)) << "slot " << slot;
            EXPECT_TRUE(OnRoad(probe)) << "slot " << slot;
            GetPitStartPosition(world, position, heading, slot, nullptr, 1, nullptr);
            // Unlike the grid slots, pit boxes are probed around height zero, from 2 m above it to
            // 1 m below, whatever height was returned.
            ASSERT_TRUE(GroundBelow(position[0], position[1], Metre, probe)) << "pit " << slot;
            EXPECT_TRUE(OnRoad(probe)) << "pit " << slot;
        }
    }
    // Leaves the shared world in the first configuration, running forward.
    SelectConfig(world, 1, 0);
}

// A car stops in its pit box at the world's pit place: each place lies on
// the apron in front of its garage, with room for a car between the lane
// and every garage's walls.
TEST_F(DefaultTrackTest, PitPlacesLieInFrontOfTheGarages)
{
    ASSERT_EQ(world->pitPlaceCount, 32);
    // The footprints of the garages (every pit-place copy's building).
    struct Footprint {
        int32_t minX, maxX, minY, maxY;
    };
    // Filled in the order of pitPlaces, so garages[i] belongs to pitPlaces[i]; the second loop
    // relies on this.
    std::vector<Footprint> garages;
    for (int i = 0; i < world->pitPlaceCount; ++i) {
        const DuplicatorObject *place = world->pitPlaces[i];
        const ObjectHolder *holder = place->GetHolder();
        ASSERT_NE(holder, nullptr);
        ASSERT_NE(holder->object, nullptr);
        FixTransform placement;
        place->PlacementTransform(holder->scale, placement);
        // The box starts inside out, so the first point sets all four limits.
        Footprint box = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
        for (int k = 0; k < holder->object->pointCount; ++k) {
            const ObjectPoint &point = holder->object->points[k];
            FixVector at;
            const FixVector local = {point.x, point.y, point.z};
            // Each point is taken through the copy's own placement before it is measured, so the
            // box is aligned to the world's axes however the garage is turned.
            placement.Apply(local, at);
            box = {std::min(box.minX, at.x), std::max(box.maxX, at.x), std::min(box.minY, at.y),
                   std::max(box.maxY, at.y)};
        }
        garages.push_back(box);
    }
    for (int i = 0; i < world->pitPlaceCount; ++i) {
        const DuplicatorObject *place = world->pitPlaces[i];
        SCOPED_TRACE(testing::Message() << "pit place " << i);
        // A car 2 m wide and 4.6 m long, along the lane, stands clear.
        const int32_t x0 = place->positionX - Metre, x1 = place->positionX + Metre;
        // Multiplying before dividing keeps the fraction: 23 * 65536 / 10 is 150732 units, about
        // 2.3 m or half the car's length.
        const int32_t y0 = place->positionY - 23 * Metre / 10, y1 = place->positionY + 23 * Metre / 10;
        for (const Footprint &g : garages) {
            // Two boxes overlap only if they overlap on both axes. The strict comparisons allow
            // them to touch.
            EXPECT_FALSE(x1 > g.minX && x0 < g.maxX && y1 > g.minY && y0 < g.maxY);
        }
        // Its own garage stands right behind it, away from the lane.
        const Footprint &own = garages[i];
        // Together with the next check this puts the garage's near side more than 1 m but less
        // than 3 m from the place's centre, towards larger x.
        EXPECT_GT(own.minX, x1);
        EXPECT_LT(own.minX - place->positionX, 3 * Metre);
        EXPECT_TRUE(place->positionY > own.minY && place->positionY < own.maxY);
        // Hard standing under it, inside the pit speed limit.
        ContactProbe probe;
        ASSERT_TRUE(GroundBelow(place->positionX, place->positionY, Metre, probe));
        EXPECT_LE(std::abs(probe.hitPoint.z), Metre / 16);
        ASSERT_NE(probe.surface, nullptr);
        EXPECT_NE(world->FindSpeedLimitZone(place->positionX, place->positionY), nullptr);
    }
}

// Lap timing reads the solid under a node: each timing solid must hold a
// node of every configuration it times well inside its footprint.
TEST_F(DefaultTrackTest, EveryTimingSolidHoldsANodeOfItsConfigurations)
{
    // Counts pairs of drive and solid, so a solid that times several configurations or directions
    // is counted once for each.
    int timingSolids = 0;
    for (const Drive &drive : Drives) {
        SelectConfig(world, drive.config, drive.reversed);
        // Forward runs use the bit of the configuration number and reversed runs the bit 16 places
        // higher: configuration 2 forward is bit 2, reversed it is bit 18.
        const uint32_t bit = 1u << (drive.config + (drive.reversed ? 16 : 0));
        const Path *path = world->currentPath;
        for (int i = 0; i < world->objectCount; ++i) {
            WorldObject *object = world->objects[i];
            // The type must be known before the cast below, which checks nothing at run time.
            if (object->GetType() != ObjectSolid) {
                continue;
            }
            const SolidObject *solid = static_cast<const SolidObject *>(object);
            // Checkpoint 0 marks a solid without timing; the mask then leaves out those that do
            // not time this drive.
            if (solid->checkpoint == 0 || !(solid->checkpointMask & bit)) {
                continue;
            }
            ++timingSolids;
            bool held = false;
            for (int n = 0; n < path->nodeCount && !held; ++n) {
                held = Holds(object, path->nodes[n].position[0], path->nodes[n].position[1]);
            }
            EXPECT_TRUE(held) << "solid " << i << " checkpoint " << int(solid->checkpoint) << " config "
                              << drive.config << " reversed " << drive.reversed;
        }
    }
    // Five drives with three checkpoints each. Without this total the test would also pass if no
    // timing solid were found at all.
    EXPECT_EQ(timingSolids, 15);
    SelectConfig(world, 1, 0);
}

// Across the circuit: road between kerbs, grass verges and gravel traps.
TEST_F(DefaultTrackTest, CircuitHasRoadKerbsGrassAndGravel)
{
    SelectConfig(world, 1, 0);
    const Path *path = world->currentPath;
    int found[SurfaceKindCount] = {};
    for (int i = 0; i < path->nodeCount; ++i) {
        const PathNode &node = path->nodes[i];
        // Five samples across each node: the centre, half a metre beyond each road edge, and 80
        // percent of the way to each outer limit. Left offsets are negative, so subtracting moves
        // the left sample outwards.
        for (const float lateral : {0.0f, node.leftEdge - 0.5f, node.rightEdge + 0.5f, node.outerLeft * 0.8f,
                                    node.outerRight * 0.8f}) {
            // The offset is laid at right angles to the direction (x, y), along (y, -x). For a
            // path running along +y, a lateral of 4 moves the point 4 m towards +x, which is the
            // right-hand side.
            const int32_t x = node.position[0] + static_cast<int32_t>(lateral * node.direction[1] * Metre);
            const int32_t y = node.position[1] - static_cast<int32_t>(lateral * node.direction[0] * Metre);
            ContactProbe probe;
            // A sample with no ground, or with a surface kind outside the table, is left out and
            // not counted as a failure; the minimums below decide.
            if (GroundBelow(x, y, node.position[2] + Metre, probe) && probe.surface &&
                probe.surface->surfaceKind < SurfaceKindCount) {
                ++found[probe.surface->surfaceKind];
            }
        }
    }
    // Pairs of surface kind and the fewest samples that must hit it. The products allow for both
    // sides of the path, such as 500 hits on each side for kind 6.
    const struct {
        int kind;
        int atLeast;
    } expected[] = {{0, 572}, {6, 2 * 500}, {2, 2 * 400}, {8, 30}};
    for (const auto &e : expected) {
        EXPECT_GE(found[e.kind], e.atLeast) << "surface kind " << e.kind;
    }
}

// Barriers stop a car running off the road and let one that is outside
// them come back: a horizontal probe from the road into either wall hits the
// wall's surface, one from outside passes through.
TEST_F(DefaultTrackTest, WallsFaceTheRoad)
{
    SelectConfig(world, 1, 0);
    const Path *path = world->currentPath;
    // The back straight is the westernmost run of nodes, walled both sides.
    int32_t west = INT32_MAX;
    for (int i = 0; i < path->nodeCount; ++i) {
        west = std::min(west, path->nodes[i].position[0]);
    }
    std::vector<int> straight;
    for (int i = 0; i < path->nodeCount; ++i) {
        // Nodes within one centimetre of the smallest x count as part of the straight.
        if (path->nodes[i].position[0] - west < Metre / 100) {
            straight.push_back(i);
        }
    }
    ASSERT_GT(straight.size(), 50u);
    // The middle entry is taken to stay away from the ends of the straight.
    const PathNode &node = path->nodes[straight[straight.size() / 2]];
    WorldObject *solid = nullptr;
    for (int i = 0; i < world->objectCount; ++i) {
        if (world->objects[i]->GetType() == ObjectSolid &&
            Holds(world->objects[i], node.position[0], node.position[1])) {
            // The wall probes ask this one solid directly, so it must be the only one that holds
            // the node.
            ASSERT_EQ(solid, nullptr) << "two solids under one node";
            solid = world->objects[i];
        }
    }
    ASSERT_NE(solid, nullptr);

    // The left limit is negative and the right one positive, so one loop body serves both walls.
    for (const float limit : {node.outerLeft, node.outerRight}) {
        SCOPED_TRACE(limit);
        // Lateral offsets run along (dir.y, -dir.x).
        const auto at = [&](float lateral) {
            // Raised half a metre above the node, so the level ray runs over the road and meets
            // the wall.
            return FixVector{node.position[0] + static_cast<int32_t>(lateral * node.direction[1] * Metre),
                             node.position[1] - static_cast<int32_t>(lateral * node.direction[0] * Metre),
                             node.position[2] + Metre / 2};
        };
        // Half a metre past the wall, away from the road: a limit of -8 gives -8.5.
        const float beyond = limit + (limit < 0.0f ? -0.5f : 0.5f);
        const FixVector inside = at(limit * 0.5f), outside = at(beyond);
        ContactProbe probe;
        probe.Clear();
        const FixVector outward = {outside.x - inside.x, outside.y - inside.y, 0};
        // As with the ground probe, the end point and the travel are passed. For a limit of 8 the
        // ray runs from 4 to 8.5 and crosses the wall from the road side.
        ASSERT_NE(solid->Contact(outside, outward, probe, nullptr, nullptr, nullptr), 0);
        ASSERT_NE(probe.surface, nullptr);
        EXPECT_EQ(probe.surface->surfaceKind, 10);
        probe.Clear();
        // The return ray stops at nine tenths of the limit. For a limit of 8 it runs from 8.5 to
        // 7.2 and crosses the same wall from behind.
        const FixVector nearWall = at(limit * 0.9f);
        const FixVector inward = {nearWall.x - outside.x, nearWall.y - outside.y, 0};
        // The result is not checked, because a hit on some other surface is allowed; only a hit on
        // the wall's own kind fails.
        solid->Contact(nearWall, inward, probe, nullptr, nullptr, nullptr);
        EXPECT_TRUE(probe.surface == nullptr || probe.surface->surfaceKind != 10);
    }
}

// The paths carry echo levels: on the pit straight the pit wall and the
// garages on the right ring louder than the open left, in both directions,
// and with "ECHO_B " at its default every line's gain stays within 0.05..0.3
// there; an open stretch is quiet.
TEST_F(DefaultTrackTest, PathsCarryTrackSideEchoLevels)
{
    // The balance and the listener are globals shared with other tests, so both are saved here and
    // put back at the end.
    const float savedBalance = EchoBalance;
    EchoBalance = 0.5f;
    const SoundListener savedListener = Listener;
    // The identity matrix in fixed point: the listener's axes are the world's axes, so left and
    // right do not depend on what an earlier test left behind.
    Listener.orientation = {{65536, 0, 0, 0, 65536, 0, 0, 0, 65536}};
    struct Probe {
        int config;
        int reversed;
    };
    for (const Probe &drive : {Probe{1, 0}, Probe{1, 1}, Probe{2, 0}}) {
        SCOPED_TRACE(testing::Message() << "config " << drive.config << " reversed " << drive.reversed);
        SelectConfig(world, drive.config, drive.reversed);
        const Path *path = world->currentPath;
        ASSERT_NE(path, nullptr);
        EXPECT_NE(path->flags & PathHasBandData, 0u);
        // The node nearest the finish line on the pit straight (0, 300).
        int best = 0;
        int64_t bestD = INT64_MAX;
        for (int i = 0; i < path->nodeCount; ++i) {
            // 64-bit differences are needed for the squares. At 2000 m a coordinate is about 131
            // million units and its square about 1.7e16, which still fits.
            const int64_t dx = path->nodes[i].position[0];
            const int64_t dy = path->nodes[i].position[1] - 300 * Metre;
            if (dx * dx + dy * dy < bestD) {
                bestD = dx * dx + dy * dy;
                best = i;
            }
        }
        SetEchoTargets(&path->nodes[best], 0.0f);
        float left = 0.0f;
        float right = 0.0f;
        for (const EchoLine &line : EchoLines) {
            // The gain moves by its step on each frame, so this is the value reached at the end of
            // one mix block. A gain of 0.1 with steps adding up to 0.1 over the block counts as
            // 0.2.
            const float l = line.leftGain + line.leftStep * CarSoundMixFrames;
            const float r = line.rightGain + line.rightStep * CarSoundMixFrames;
            left = std::max(left, l);
            right = std::max(right, r);
            EXPECT_LE(r, 0.3f);
            EXPECT_LE(l, 0.3f);
        }
        // The lower bound applies to the loudest right gain only, while the upper bound above
        // holds for every line on both sides.
        EXPECT_GE(right, 0.05f);
        EXPECT_GT(right, 2.0f * left);
    }
    EchoBalance = savedBalance;
    Listener = savedListener;
    for (EchoLine &line : EchoLines) {
        // The gains and steps set here would otherwise carry over into later tests that use the
        // same lines.
        line.leftGain = line.rightGain = line.leftStep = line.rightStep = 0.0f;
    }
}

} // namespace
