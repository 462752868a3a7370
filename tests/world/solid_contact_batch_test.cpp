// A body's points against one solid go to the world in batches: the batch
// works out the points' places on the solid and the link boxes four points
// at a time and runs the whole test for the rest. Every probe must come out
// with the bytes a Contact call of its own gives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/fixed_math.h"
#include "tools/default_track.h"
#include "vehicle/world_query.h"
#include "world/panel_object.h"
#include "world/solid_object.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_loader.h"
#include "world/world_messages.h"

namespace solid_batch_test {

int32_t Fix(float metres)
{
    return static_cast<int32_t>(std::lround(metres * 65536.0f));
}

void IgnoreMessage(const char *, int) {}

// Runs `probes` through the batch (in batches of the sizes the list gives,
// over and over) and each probe's copy through Contact, and compares every
// byte. Counts the probes that hit and those the link boxes pass over.
struct Counts {
    int hits = 0, boxed = 0, compared = 0;
};
void CompareBatchWithCalls(SolidObject *solid, const std::vector<ContactProbe> &probes,
                          const std::vector<int> &batchSizes, bool throughQuery, const char *what, Counts &counts)
{
    std::vector<ContactProbe> batched = probes, single = probes;
    std::vector<ContactProbe *> pointers(probes.size());
    for (size_t i = 0; i < probes.size(); i++) {
        pointers[i] = &batched[i];
    }
    size_t done = 0;
    for (size_t k = 0; done < probes.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(batchSizes[k % batchSizes.size()], probes.size() - done));
        if (throughQuery) {
            CurrentWorldQuery()->ContactEach(solid, &pointers[done], n);
        } else {
            solid->ContactEach(&pointers[done], n);
        }
        done += n;
    }
    for (size_t i = 0; i < probes.size(); i++) {
        const FixVector endPoint = single[i].endPoint, segment = single[i].segment;
        counts.boxed += solid->BoxesPassOver(endPoint, segment, nullptr);
        counts.hits += solid->Contact(endPoint, segment, single[i], nullptr, nullptr, nullptr);
        counts.compared++;
        EXPECT_EQ(std::memcmp(&batched[i], &single[i], sizeof(ContactProbe)), 0)
            << what << ": probe " << i << " end " << endPoint.x << " " << endPoint.y << " " << endPoint.z
            << " segment " << segment.x << " " << segment.y << " " << segment.z;
        if (std::memcmp(&batched[i], &single[i], sizeof(ContactProbe)) != 0) {
            break;
        }
    }
}

// A probe record as a body leaves it before the collision pass: its own end
// and segment, the rest of the record what an earlier tick left (here bytes
// of no meaning), and a fraction of none, of some earlier hit or below none.
ContactProbe MakeProbe(const FixVector &endPoint, const FixVector &segment, int32_t fraction)
{
    ContactProbe probe;
    std::memset(&probe, 0x5A, sizeof probe);
    probe.endPoint = endPoint;
    probe.segment = segment;
    probe.fraction = fraction;
    return probe;
}

// The default track's solids, with a car's hull points placed over them as
// the race places them: eight corners and the sills of a body 4.2 m long and
// 1.8 m wide at some heading, its centre 0.2 to 0.9 m above the surface, each
// point's segment from the centre to the point, some points dipping into
// the surface; every batch size from one to beyond a chunk.
class SolidContactBatchTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildTrigTables();
        SetWorldMessagePrinter(IgnoreMessage);
        ASSERT_EQ(WriteDefaultTrack("."), nullptr);
        const TrackSite &row = SiteTable[DefaultTrackSite];
        world = WorldCreate();
        ASSERT_EQ(WorldOpen(world, row.name, row.code, 0, 0, 1, 0, 0), 1);
        int steps = 0;
        while (!WorldLoadStep(world) && ++steps < 200000) {
        }
        CurrentWorld = world;
        SelectConfig(world, 1, 0);
    }
    void TearDown() override
    {
        WorldDestroy(world);
        CurrentWorld = nullptr;
        SetWorldMessagePrinter(nullptr);
    }
    World *world = nullptr;
};

TEST_F(SolidContactBatchTrackTest, HullPointsOverTheTracksSolidsGiveTheBytesOfOneCallEach)
{
    std::mt19937 random(130);
    const auto uniform = [&random](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    const std::vector<int> sizes = {1, 2, 3, 4, 5, 7, 8, 11, 16, 17, 23, 32, 37};
    int solids = 0;
    Counts counts;
    for (int o = 0; o < world->objectCount; o++) {
        WorldObject *object = world->objects[o];
        if (!object || object->GetType() != ObjectSolid || !object->IsSolid()) {
            continue;
        }
        auto *solid = static_cast<SolidObject *>(object);
        if (solid->contactLinkCount == 0 || solid->curveCount == 0) {
            continue;
        }
        std::vector<ContactProbe> probes;
        for (int body = 0; body < 24; body++) {
            // A place on the surface (t a little beyond both ends too), and
            // beside it across.
            const int32_t t = static_cast<int32_t>(uniform(-0.08f, 1.08f) * 65536.0f);
            FixVector surface;
            solid->EvaluateCurve(solid->curves[random() % solid->curveCount], t, surface);
            const float heading = uniform(-3.14f, 3.14f);
            const float c = std::cos(heading), s = std::sin(heading);
            const float lift = uniform(0.2f, 0.9f);
            const FixVector centre = {surface.x + Fix(uniform(-1.5f, 1.5f)), surface.y + Fix(uniform(-1.5f, 1.5f)),
                                      surface.z + Fix(lift)};
            const float velocity[3] = {uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f), uniform(-0.05f, 0.02f)};
            const float corners[][3] = {{-0.9f, -2.1f, -0.25f}, {0.9f, -2.1f, -0.25f}, {-0.9f, 2.1f, -0.25f},
                                        {0.9f, 2.1f, -0.25f},   {-0.8f, -1.5f, 0.6f},  {0.8f, -1.5f, 0.6f},
                                        {-0.8f, 1.2f, 0.6f},    {0.8f, 1.2f, 0.6f},    {-0.95f, 0.0f, -0.3f},
                                        {0.95f, 0.0f, -0.3f},   {0.0f, -2.2f, 0.0f},   {0.0f, 2.2f, -0.1f}};
            for (const auto &local : corners) {
                const float x = local[0] * c - local[1] * s, y = local[0] * s + local[1] * c;
                const float z = local[2] - (random() % 3 == 0 ? uniform(0.0f, lift) : 0.0f);
                const FixVector segment = {Fix(x + velocity[0]), Fix(y + velocity[1]), Fix(z + velocity[2])};
                const FixVector endPoint = {centre.x + segment.x, centre.y + segment.y, centre.z + segment.z};
                const int32_t fraction = random() % 5 == 0 ? Fix(uniform(0.0f, 1.0f)) : (random() % 7 == 0 ? -1 : 0);
                probes.push_back(MakeProbe(endPoint, segment, fraction));
            }
        }
        CompareBatchWithCalls(solid, probes, sizes, solids % 2 == 1, "track solid", counts);
        solids++;
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(solids, 10);
    // A fair share of the points touch the surface, as under a car, and the
    // boxes pass over a fair share of the rest.
    EXPECT_GT(counts.hits, counts.compared / 20) << counts.compared;
    EXPECT_GT(counts.boxed, counts.compared / 5) << counts.compared;
}

// Solids of every shape the tests of the bound use, with probes the batch
// must also get right: beyond the end lines, far across, with quadratics
// of no root, with the strip's ends parallel (the linear case) and not.
TEST(SolidContactBatchTest, RandomSolidsAndOddProbesGiveTheBytesOfOneCallEach)
{
    BuildTrigTables();
    CurrentWorld = WorldCreate();
    CurrentWorld->colours.count = 2;
    CurrentWorld->colours.records = new TrackColour[2]();
    std::mt19937 random(1300);
    const auto uniform = [&random](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    const auto panel = [](float x, float y, float heading, const std::vector<std::array<float, 2>> &vertices) {
        auto *p = new PanelObject(Fix(x), Fix(y));
        p->heading = heading;
        p->vertexCount = static_cast<uint8_t>(vertices.size());
        p->vertices = new PanelVertex[vertices.size() + 1]();
        for (size_t i = 0; i < vertices.size(); i++) {
            p->vertices[i].lateral = Fix(vertices[i][0]);
            p->vertices[i].height = Fix(vertices[i][1]);
        }
        p->Prepare();
        return p;
    };
    const std::vector<int> sizes = {5, 1, 4, 9, 16, 33, 2, 3};
    Counts counts;
    for (int solidIndex = 0; solidIndex < 40; solidIndex++) {
        const int vertices = 2 + static_cast<int>(random() % 4);
        std::vector<std::array<float, 2>> a, b;
        float lateral = uniform(-8, -2);
        for (int v = 0; v < vertices; v++) {
            const float height = uniform(-0.5f, 1.5f) * (random() % 3 == 0 ? 2.0f : 0.2f);
            a.push_back({lateral, height});
            b.push_back({-lateral, height + uniform(-0.3f, 0.3f)});
            lateral += random() % 4 == 0 ? 0.001f : uniform(0.5f, 6.0f);
        }
        const float length = uniform(2, 40);
        const float heading = uniform(-3.1f, 3.1f);
        const float x = uniform(-50, 50), y = uniform(-50, 50);
        // Every third solid with ends exactly parallel: no square term.
        const float twist = solidIndex % 3 == 0 ? 0.0f : uniform(-0.5f, 0.5f);
        WorldObject *objects[2] = {panel(x, y, heading, a),
                                   panel(x - length * std::sin(heading), y + length * std::cos(heading),
                                         heading + 3.14159265f + twist, b)};
        // The record as the loader reads it: curves, then links.
        auto *solid = new SolidObject();
        solid->indexA = 0;
        solid->indexB = 1;
        solid->flags = SolidCollides;
        solid->curveCount = static_cast<uint8_t>(vertices);
        solid->curves = new SolidCurve[vertices]();
        for (int v = 0; v < vertices; v++) {
            SolidCurve &curve = solid->curves[v];
            curve.kind = static_cast<uint8_t>(random() % 2);
            curve.vertexA = curve.vertexB = static_cast<uint8_t>(v);
            curve.slopeA = uniform(-0.6f, 0.6f);
            curve.angleA = uniform(-0.8f, 0.8f);
            curve.slopeB = uniform(-0.6f, 0.6f);
            curve.angleB = uniform(-0.8f, 0.8f);
        }
        solid->linkCount = static_cast<uint8_t>(vertices - 1);
        solid->links = new SolidLink[vertices]();
        for (int v = 0; v + 1 < vertices; v++) {
            const bool flip = random() % 2;
            solid->links[v].collide = 1;
            solid->links[v].surface = static_cast<uint8_t>(random() % 2);
            solid->links[v].curveA = static_cast<uint8_t>(flip ? v + 1 : v);
            solid->links[v].curveB = static_cast<uint8_t>(flip ? v : v + 1);
        }
        solid->ListContactLinks();
        ASSERT_EQ(solid->ResolvePanels(objects, 2, 2), SolidResolveOk);
        solid->Prepare();
        std::vector<ContactProbe> probes;
        for (int probeIndex = 0; probeIndex < 300; probeIndex++) {
            const int32_t t = static_cast<int32_t>(uniform(-0.3f, 1.3f) * 65536.0f);
            FixVector surface;
            solid->EvaluateCurve(solid->curves[random() % vertices], t, surface);
            const float reach = random() % 4 == 0 ? uniform(0.001f, 0.05f) : uniform(0.05f, 3.0f);
            const float up = uniform(-1, 1), side = uniform(-1, 1), along = uniform(-1, 1);
            const float norm = std::sqrt(up * up + side * side + along * along) + 1e-6f;
            const FixVector segment = {Fix(reach * side / norm), Fix(reach * along / norm), Fix(reach * up / norm)};
            // Near the surface, a little off it, or far away (beyond 64
            // widths across, where the boxes leave it to the whole test).
            const int kind = static_cast<int>(random() % 6);
            const float spread = kind < 2 ? 0.02f : kind < 5 ? 1.5f : 900.0f;
            const FixVector endPoint = {surface.x + Fix(uniform(-spread, spread)),
                                        surface.y + Fix(uniform(-spread, spread)),
                                        surface.z + Fix(uniform(-spread, spread) * (kind == 5 ? 0.01f : 1.0f))};
            probes.push_back(MakeProbe(endPoint, segment, random() % 4 == 0 ? Fix(0.5f) : 0));
        }
        CompareBatchWithCalls(solid, probes, sizes, false, "random solid", counts);
        solid->Release();
        delete solid;
        for (WorldObject *object : objects) {
            object->Release();
            delete object;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    WorldDestroy(CurrentWorld);
    CurrentWorld = nullptr;
    EXPECT_GT(counts.hits, counts.compared / 40) << counts.compared;
    EXPECT_GT(counts.boxed, counts.compared / 20) << counts.compared;
}

} // namespace solid_batch_test
