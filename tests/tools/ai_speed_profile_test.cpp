#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tests/tools/default_site_fixture.h"
#include "tools/default_track.h"
#include "tools/knowledge_files.h"
#include "vehicle/car_data_loader.h"
#include "world/path.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_loader.h"
#include "world/world_messages.h"
#include "world/zone_object.h"

namespace {

// A generated car on the default site.
class AiSpeedProfileTest : public DefaultSiteFixture<GeneratedCarsFixture> {
protected:
    void SetUp() override
    {
        GeneratedCarsFixture::SetUp();
        CarLoadArguments args;
        ASSERT_EQ(LoadCarDataFile(&car, CarTable[0].code, args), 1) << (CarDataLoadError ? CarDataLoadError : "");
    }

    // The circuit's configuration 1 selected and k a centre line built on
    // its path, with the car's figures; false when the line does not build.
    bool BuildCentreLine(AiKnowledge &k)
    {
        SelectConfig(world, 1, 0);
        const Path &path = *world->currentPath;
        CentreLine(k, path);
        if (k.Build(path, car.halfWidth) != 1) {
            return false;
        }
        k.car = &car;
        EstimateCarCapability(k);
        return true;
    }

    CarObject car;
};

}  // namespace

TEST_F(AiSpeedProfileTest, CapabilityFiguresOfAGeneratedCar)
{
    AiKnowledge k;
    k.car = &car;
    EstimateCarCapability(k);
    EXPECT_EQ(k.tankSize, car.tankSize);
    EXPECT_GT(k.EffectiveMass(), car.mass);
    EXPECT_GT(k.maxBrakeDecel, 5.0f);
    EXPECT_LT(k.maxBrakeDecel, 40.0f);
    EXPECT_GT(k.rearRoll, 0.0f);
    EXPECT_GT(k.frontRoll, 0.0f);
    // Recorded figures of car 0 (changed only on purpose). A road car: its
    // body lifts a little (negative down-force).
    EXPECT_EQ(k.EffectiveMass(), 923.595032f);
    EXPECT_EQ(k.maxBrakeDecel, 16.404932f);
    EXPECT_EQ(k.rearDownforce, -0.000157955059f);
    EXPECT_EQ(k.frontDownforce, -0.000152856592f);
    EXPECT_EQ(k.rearRoll, 62000.0f);
    EXPECT_EQ(k.frontRoll, 68000.0f);
    k.car = nullptr;
}

TEST_F(AiSpeedProfileTest, ProfileOfTheCircuitIsFiniteAndReachesTopSpeed)
{
    AiKnowledge k;
    ASSERT_TRUE(BuildCentreLine(k));
    for (int full : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "full " << full);
        k.ComputeSpeedProfile(full, 1.0f, -1, 1, nullptr);
        float fastest = 0.0f;
        float slowest = 1e9f;
        int braking = 0;
        for (uint32_t i = 0; i < k.nodeCount; ++i) {
            const KnowledgeNode &n = k.nodes[i];
            ASSERT_TRUE(std::isfinite(n.maxSpeed) && n.maxSpeed > 0.0f) << i;
            ASSERT_TRUE(std::isfinite(n.frontGrip) && std::isfinite(n.rearGrip)) << i;
            fastest = std::max(fastest, n.maxSpeed);
            slowest = std::min(slowest, n.maxSpeed);
            braking += n.brakeLevel > 0;
        }
        EXPECT_LE(fastest, car.topSpeedEstimate);
        EXPECT_GT(fastest, 0.5f * car.topSpeedEstimate);
        EXPECT_LT(slowest, 25.0f);   // the hairpins
        EXPECT_GT(slowest, 5.0f);
        EXPECT_GT(braking, 0);
        double sum = 0.0;
        unsigned levels = 0;
        for (uint32_t i = 0; i < k.nodeCount; ++i) {
            sum += k.nodes[i].maxSpeed;
            levels = levels * 31u + k.nodes[i].brakeLevel * 256u + k.nodes[i].throttleLevel;
        }
        // The recorded profile of car 0 on configuration 1 (changed only on
        // purpose): the node tables drive the AI, whose inputs replays record.
        struct Golden {
            double sum;
            unsigned levels;
            float node0, node100, node300;
        };
        const Golden golden[2] = {{26881.7605, 3075667968u, 23.5776958f, 54.4120178f, 54.4120178f},
                                  {18453.5273, 503925710u, 15.4315004f, 40.8391457f, 24.6114006f}};
        EXPECT_NEAR(sum, golden[full].sum, 1e-3);
        EXPECT_EQ(levels, golden[full].levels);
        EXPECT_EQ(k.nodes[0].maxSpeed, golden[full].node0);
        EXPECT_EQ(k.nodes[100].maxSpeed, golden[full].node100);
        EXPECT_EQ(k.nodes[300].maxSpeed, golden[full].node300);
    }
    k.car = nullptr;
    k.Clear();
}

// Pass 1 rules on single nodes of a built line.
TEST_F(AiSpeedProfileTest, CorneringSpeedsStraightsEndsAndGripFactor)
{
    AiKnowledge k;
    ASSERT_TRUE(BuildCentreLine(k));
    // No down-force and a flat line: cornering speed goes with sqrt(grip).
    k.rearDownforce = 0.0f;
    k.frontDownforce = 0.0f;
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        k.nodes[i].vertCurvature = 0.0f;
    }
    // Open, no end node: both ends stop.
    k.ComputeSpeedProfile(0, 1.0f, -1, 0, nullptr);
    EXPECT_EQ(k.nodes[0].maxSpeed, 1.0f);
    EXPECT_EQ(k.nodes[k.nodeCount - 1].maxSpeed, 1.0f);

    // Pass 1 alone (the node table's own cornering speeds): compare the
    // first pass of two grip factors on a tight node, away from braking.
    std::vector<float> full(k.nodeCount);
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    int tight = -1;
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        full[i] = k.nodes[i].maxSpeed;
        if (tight < 0 || full[i] < full[tight]) {
            tight = static_cast<int>(i);
        }
    }
    k.ComputeSpeedProfile(0, 0.6f, -1, 1, nullptr);
    EXPECT_NEAR(k.nodes[tight].maxSpeed / full[tight], std::sqrt(0.6f), 1e-3f);
    // A straight node gets the top speed in pass 1.
    k.nodes[tight].curvature = 0.0f;
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    int straight = 0;
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        straight += k.nodes[i].curvature == 0.0f && k.nodes[i].maxSpeed == car.topSpeedEstimate;
    }
    EXPECT_GT(straight, 0);
    k.car = nullptr;
    k.Clear();
}

// The cornering speeds four nodes at a time in lanes give every node the
// bits of the one-node form: the circuit's own nodes under several grip
// factors, down-forces and top speeds, and nodes made to reach the top speed
// in each of the eight passes, to never reach it, or to give no number.
TEST_F(AiSpeedProfileTest, CorneringSpeedsInLanesGiveTheOneNodeBits)
{
    AiKnowledge k;
    ASSERT_TRUE(BuildCentreLine(k));
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    const int circuit = static_cast<int>(k.nodeCount);
    std::vector<KnowledgeNode> nodes(k.nodes, k.nodes + circuit);
    // Odd nodes after the circuit's: a corner whose speed passes the top in
    // the pass given by its grip, one that never settles, a crest, no grip,
    // no curvature, one whose figures are not numbers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 64; ++i) {
        KnowledgeNode n = nodes[(i * 37) % circuit];
        n.curvature = (i % 2 ? 1.0f : -1.0f) * (0.002f + 0.003f * static_cast<float>(i % 9));
        n.rearGrip = n.frontGrip = 0.3f + 0.15f * static_cast<float>(i % 13);
        switch (i % 8) {
        case 1: n.vertCurvature = -0.02f; break;
        case 2: n.vertCurvature = 0.5f; n.rearGrip = 4.0f; break;
        case 3: n.curvature = 0.0f; break;
        case 4: n.frontGrip = 0.0f; break;
        case 5: n.rearGrip = i % 16 == 5 ? nan : inf; break;
        case 6: n.bankFactor = i % 16 == 6 ? -1.0f : 1e-30f; break;
        case 7: n.curvature = i % 16 == 7 ? nan : 1e-7f; break;
        default: break;
        }
        nodes.push_back(n);
    }
    k.AllocNodes(static_cast<int>(nodes.size()));
    struct Case {
        float f, top, rearDown, frontDown;
    };
    const float down = k.rearDownforce;
    const Case cases[] = {{1.0f, car.topSpeedEstimate, k.rearDownforce, k.frontDownforce},
                          {0.6f, car.topSpeedEstimate, k.rearDownforce, k.frontDownforce},
                          {0.93f, 30.0f, 0.002f, 0.0015f},
                          {1.0f, 90.0f, 0.01f, 0.01f},
                          {0.8f, 0.0f, down, down},
                          {1.0f, 1e-20f, down, down},
                          {1.0f, nan, down, down}};
    int open = 0;
    int passedTop = 0;
    for (const Case &c : cases) {
        k.rearDownforce = c.rearDown;
        k.frontDownforce = c.frontDown;
        // Every start and length, so that each node is met in each lane
        // and in short last groups.
        for (int first : {0, 1, 2, 3}) {
            const int count = static_cast<int>(nodes.size()) - first - (first % 3);
            std::copy(nodes.begin(), nodes.end(), k.nodes);
            k.CorneringSpeeds(c.f, c.top, first, first + count);
            for (int i = first; i < first + count; ++i) {
                const float want = k.CorneringSpeed(nodes[i], c.f, c.top);
                uint32_t got = 0;
                uint32_t expected = 0;
                std::memcpy(&got, &k.nodes[i].maxSpeed, 4);
                std::memcpy(&expected, &want, 4);
                ASSERT_EQ(got, expected) << "node " << i << " f " << c.f << " top " << c.top << " first " << first;
                const float top2 = c.top * c.top;
                const float lateral = k.LateralGrip(nodes[i], c.f, 0.0f);
                if (top2 > 0.0f && !(lateral / top2 >= std::fabs(nodes[i].curvature))) {
                    ++open;
                    passedTop += want == c.top;
                }
            }
        }
    }
    // The lanes ran, and both of their ends were met.
    EXPECT_GT(open, 1000);
    EXPECT_GT(passedTop, 10);
    EXPECT_GT(open - passedTop, 1000);
    k.car = nullptr;
    k.Clear();
}

// The braking limits of two, three and four nodes at once give each node the
// bits of the one-node form, whichever lane a node is in and whatever its
// neighbours: the circuit's nodes at several speeds, and nodes whose
// capacity the cornering uses up at the start or within a pass.
TEST_F(AiSpeedProfileTest, BrakingLimitsSideBySideGiveTheOneNodeBits)
{
    AiKnowledge k;
    ASSERT_TRUE(BuildCentreLine(k));
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    std::vector<KnowledgeNode> nodes(k.nodes, k.nodes + k.nodeCount);
    std::vector<float> speeds2;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const float v = nodes[i].maxSpeed * (0.5f + 0.125f * static_cast<float>(i % 7));
        speeds2.push_back(v * v);
    }
    // Corners taken too fast: the capacity gone before the passes, or
    // within them as the load moves forwards.
    KnowledgeNode odd = nodes[0];
    odd.curvature = 0.05f;
    for (float scale : {0.9f, 0.99f, 1.0f, 1.01f, 2.0f}) {
        const float v2 = k.LateralGrip(odd, 1.0f, 0.0f) / odd.curvature * scale;
        for (int flag : {0, 1}) {
            odd.surfaceFlag = static_cast<uint8_t>(flag);
            nodes.push_back(odd);
            speeds2.push_back(v2);
        }
    }
    int zero = 0;
    const int total = static_cast<int>(nodes.size());
    for (float f : {1.0f, 0.7f}) {
        for (int n = 2; n <= 4; ++n) {
            for (int i = 0; i < total; ++i) {
                const KnowledgeNode *which[4];
                float v2[4];
                float got[4];
                for (int l = 0; l < n; ++l) {
                    const int at = (i + l * 131) % total;
                    which[l] = &nodes[at];
                    v2[l] = speeds2[at];
                }
                k.MaxBrakingDecels(n, which, f, v2, got);
                for (int l = 0; l < n; ++l) {
                    const float want = k.MaxBrakingDecel(*which[l], f, v2[l]);
                    uint32_t a = 0;
                    uint32_t b = 0;
                    std::memcpy(&a, &got[l], 4);
                    std::memcpy(&b, &want, 4);
                    ASSERT_EQ(a, b) << "n " << n << " node " << (i + l * 131) % total << " lane " << l;
                    zero += want == 0.0f;
                }
            }
        }
    }
    EXPECT_GT(zero, 8);
    k.car = nullptr;
    k.Clear();
}

// The braking pass cut into parts that run side by side leaves the whole
// node table with the bytes of the one chain: closed and open lines, the
// fuller model, several grip factors, parts cut at corners and cut evenly
// (whose first nodes the part before often lowers, so that they run again),
// and a pit-lane line that ends at the main line's speed.
TEST_F(AiSpeedProfileTest, BrakingPassInPartsGivesTheOneChainBytes)
{
    AiDriver driver(&car, 0);
    AiKnowledge &k = driver.line;
    ASSERT_TRUE(BuildCentreLine(k));
    const Path &path = *world->currentPath;
    const size_t bytes = k.nodeCount * sizeof(KnowledgeNode);
    std::vector<unsigned char> chain(bytes);
    int compared = 0;
    for (int full : {0, 1}) {
        for (int closed : {1, 0}) {
            for (float f : {1.0f, 0.83f, 0.6f}) {
                k.ComputeSpeedProfile(full, f, -1, closed, nullptr, 1);
                std::memcpy(chain.data(), k.nodes, bytes);
                for (int parts : {2, 3, 4, -2, -3, -4}) {
                    k.ComputeSpeedProfile(full, f, -1, closed, nullptr, parts);
                    ASSERT_EQ(std::memcmp(chain.data(), k.nodes, bytes), 0)
                        << "full " << full << " closed " << closed << " f " << f << " parts " << parts;
                    ++compared;
                }
            }
        }
    }
    // A line of many short corners: every even cut falls in a braking zone.
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        k.nodes[i].curvature = (i % 23 < 3 ? 0.06f : 0.001f) * (i % 46 < 23 ? 1.0f : -1.0f);
    }
    for (int parts : {2, 3, 4, -2, -3, -4}) {
        k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr, 1);
        std::memcpy(chain.data(), k.nodes, bytes);
        k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr, parts);
        ASSERT_EQ(std::memcmp(chain.data(), k.nodes, bytes), 0) << "short corners, parts " << parts;
        ++compared;
    }
    CentreLine(k, path);
    ASSERT_EQ(k.Build(path, car.halfWidth), 1);
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    ASSERT_EQ(driver.BuildKnowledge(), 1);
    AiKnowledge &pit = driver.pitLine;
    pit.car = &car;
    EstimateCarCapability(pit);
    const size_t pitBytes = pit.nodeCount * sizeof(KnowledgeNode);
    std::vector<unsigned char> pitChain(pitBytes);
    pit.ComputeSpeedProfile(0, 0.8f, driver.pitExitNode, 0, k.nodes, 1);
    std::memcpy(pitChain.data(), pit.nodes, pitBytes);
    for (int parts : {2, 4, -3}) {
        pit.ComputeSpeedProfile(0, 0.8f, driver.pitExitNode, 0, k.nodes, parts);
        ASSERT_EQ(std::memcmp(pitChain.data(), pit.nodes, pitBytes), 0) << "pit line, parts " << parts;
        ++compared;
    }
    EXPECT_EQ(compared, 6 * 12 + 6 + 3);
    k.car = nullptr;
    pit.car = nullptr;
    driver.car = nullptr;
}

TEST_F(AiSpeedProfileTest, BrakingLimits)
{
    AiKnowledge k;
    k.car = &car;
    EstimateCarCapability(k);
    KnowledgeNode node = {};
    node.frontGrip = node.rearGrip = 1.2f;
    node.bankFactor = 1.0f;
    for (float f : {0.6f, 0.8f, 1.0f}) {
        for (float v : {5.0f, 20.0f, 60.0f}) {
            EXPECT_LE(k.MaxBrakingDecel(node, f, v * v), f * k.maxBrakeDecel);
        }
    }
    // The whole capacity used sideways leaves nothing for braking.
    node.curvature = 0.1f;
    const float v2 = k.LateralGrip(node, 1.0f, 0.0f) / node.curvature * 2.0f;
    EXPECT_EQ(k.MaxBrakingDecel(node, 1.0f, v2), 0.0f);
    k.car = nullptr;
}

// On a closed loop whose slowest corner is just after the start the braking
// pass goes on past the start node.
TEST_F(AiSpeedProfileTest, ClosedBrakingRunsPastTheStart)
{
    AiKnowledge k;
    k.car = &car;
    EstimateCarCapability(k);
    k.AllocNodes(40);
    for (uint32_t i = 0; i < 40; ++i) {
        KnowledgeNode &n = k.nodes[i];
        n.bankFactor = 1.0f;
        n.distance = 5.0f;
        n.dir[1] = 1.0f;
        n.normal[2] = 1.0f;
    }
    // A tight corner at nodes 1..2, the rest straight.
    k.nodes[1].curvature = 0.05f;
    k.nodes[2].curvature = 0.04f;
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    // Node 1 is the slowest: the passes start there, and braking for it
    // reaches the nodes before the start (39, 38, ...).
    EXPECT_LT(k.nodes[0].maxSpeed, car.topSpeedEstimate);
    EXPECT_LT(k.nodes[39].maxSpeed, car.topSpeedEstimate);
    EXPECT_LT(k.nodes[39].maxSpeed, k.nodes[30].maxSpeed + 1e-3f);
    EXPECT_GT(k.nodes[39].brakeLevel, 0);
    k.car = nullptr;
    k.Clear();
}

// The pit-lane line's profile keeps the lane's speed limit.
TEST_F(AiSpeedProfileTest, PitLineProfileKeepsTheSpeedLimit)
{
    AiDriver driver(&car, 0);
    ASSERT_TRUE(BuildCentreLine(driver.line));
    driver.line.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    ASSERT_EQ(driver.BuildKnowledge(), 1);
    driver.pitLine.car = &car;
    EstimateCarCapability(driver.pitLine);
    driver.pitLine.ComputeSpeedProfile(0, 1.0f, driver.pitExitNode, 0, driver.line.nodes);
    const float limit = (static_cast<float>(world->GetLowestSpeedLimit()) - 1.0f) * 0.2777778f;
    int limited = 0;
    const KnowledgeNode *nodes = driver.pitLine.nodes;
    for (uint32_t i = 0; i < driver.pitLine.nodeCount; ++i) {
        ASSERT_TRUE(std::isfinite(nodes[i].maxSpeed)) << i;
        if (world->FindSpeedLimitZone(nodes[i].linePoint[0], nodes[i].linePoint[1])) {
            ++limited;
            EXPECT_LE(nodes[i].maxSpeed, limit) << i;
            if (i > 0) {
                EXPECT_LE(nodes[i - 1].maxSpeed, limit) << i;
            }
        }
    }
    EXPECT_GT(limited, 50);
    EXPECT_EQ(nodes[driver.pitLine.nodeCount - 1].maxSpeed, driver.line.nodes[driver.pitExitNode].maxSpeed);
    driver.line.car = nullptr;
    driver.pitLine.car = nullptr;
    driver.car = nullptr;
}

// The shipped knowledge file of a car on configuration 1, read through the
// program's own file name: its line stays on the road, its straights reach
// the car's top speed and its slowest corners are the hairpins' speeds.
TEST_F(AiSpeedProfileTest, GeneratedFileLoadsBuildsAndProfiles)
{
    ASSERT_EQ(WriteKnowledgeFiles("."), nullptr);
    SelectConfig(world, 1, 0);
    const Path &path = *world->currentPath;
    AiKnowledge k;
    char name[64];
    std::snprintf(name, sizeof name, "data\\knw\\KE1_%s.knw", CarTable[0].code);
    ASSERT_EQ(k.Load(name, path.nodeCount), 1);
    ASSERT_EQ(k.Build(path, car.halfWidth), 1);
    EXPECT_GT(k.lapTime, 30.0f);
    EXPECT_GT(k.fuelPerLap, 0.0f);
    EXPECT_EQ(k.tankSize, car.tankSize);
    EXPECT_EQ(k.MatchSettings(*car.setup), 1);
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        EXPECT_GE(k.nodes[i].offset, path.nodes[i].leftEdge + 0.9f + car.halfWidth) << i;
        EXPECT_LE(k.nodes[i].offset, path.nodes[i].rightEdge - 0.9f - car.halfWidth) << i;
    }
    k.car = &car;
    EstimateCarCapability(k);
    k.ComputeSpeedProfile(0, 1.0f, -1, 1, nullptr);
    float fastest = 0.0f;
    float slowest = 1e9f;
    for (uint32_t i = 0; i < k.nodeCount; ++i) {
        fastest = std::max(fastest, k.nodes[i].maxSpeed);
        slowest = std::min(slowest, k.nodes[i].maxSpeed);
    }
    EXPECT_EQ(fastest, car.topSpeedEstimate);
    // A 20 to 25 m hairpin at about 1 g: 14 to 20 m/s, wider on the line.
    EXPECT_GT(slowest, 10.0f);
    EXPECT_LT(slowest, 30.0f);
    k.car = nullptr;
    k.Clear();
}
