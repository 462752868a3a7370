// Level 0 of every 3D object of the default data set built into model nodes
// and render objects (null render backend): nothing dropped, and the
// material pass restarts at most once per mapping.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "render/material.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/render_object.h"
#include "tests/tools/generated_cars_fixture.h"
#include "tests/world/world_load_steps.h"
#include "platform/jpeg_file.h"
#include "tools/body_objects.h"
#include "tools/default_skins.h"
#include "tools/default_track.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/rim_data.h"
#include "world/object_holder.h"
#include "world/track_sites.h"
#include "world/world.h"
#include "world/world_config.h"
#include "world/world_loader.h"

namespace {

constexpr int32_t M = 65536;

Material OneMaterial;
Material *AnyTexture(const char *, int, int, int, uint8_t *)
{
    return &OneMaterial;
}

// Triangles of a level with their mirrored twins, over the whole tree.
int LevelTriangles(const Object3D *object, int level, bool children)
{
    int count = 0;
    for (int t = 0; t < object->triangleCount; t++) {
        if (object->triangles[t].lod == level)
            count += 1 + (object->triangles[t].flags & TriangleMirrored);
    }
    if (children) {
        for (int c = 0; c < object->childCount; c++) {
            const Object3D *child = &object->children[c];
            const int childLevel = level < child->lodCount ? level : child->lodCount - 1;
            count += LevelTriangles(child, childLevel, true) * (1 + (child->flags & ObjectMirroredChild));
        }
    }
    return count;
}

int NodeTriangles(const ModelNode *node)
{
    int count = node->triangleCount;
    for (int c = 0; c < node->childCount; c++)
        count += NodeTriangles(node->children[c]);
    return count;
}

int ObjectMappings(const Object3D *object)
{
    int count = static_cast<int>(object->mappingCount);
    for (int c = 0; c < object->childCount; c++)
        count += ObjectMappings(&object->children[c]) * (1 + (object->children[c].flags & ObjectMirroredChild));
    return count;
}

// Builds level 0 (children too when asked) and its render object, and checks
// the counts.
void ExpectWholeBuild(Object3D *object, const std::string &what, bool children)
{
    SCOPED_TRACE(what);
    LastBuildRestarts = 0;
    LoadObjectTextures(object, 0, 0, 0, AllObjectParts);
    ModelNode *node = CreateModelNode();
    BuildModelFromObject(object, node, 0, children ? BuildChildren : BuildNoChildren, 0, M, M, AllObjectParts);
    EXPECT_EQ(NodeTriangles(node), LevelTriangles(object, 0, children));
    EXPECT_LE(LastBuildRestarts, ObjectMappings(object));
    int listed = 0;
    for (int l = 0; l < node->listCount; l++)
        listed += static_cast<int>(node->lists[l].triangleCount);
    EXPECT_EQ(listed, node->triangleCount);
    if (node->triangleCount > 0) {
        RenderObject *render = node->GetRenderObject();
        ASSERT_NE(render, nullptr);
        int vertices = 0;
        int triangles = 0;
        for (int p = 0; p < render->partCount; p++) {
            vertices += render->parts[p].ItemVertexCount(0);
            triangles += render->parts[p].ItemTriangleCount(0);
        }
        EXPECT_EQ(vertices, node->vertexCount);
        EXPECT_EQ(triangles, node->triangleCount);
    }
    DeleteModelNode(node);
}

class DefaultModelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BuildTrigTables();
        InitIdentityTransform();
    }
    void SetUp() override { SetObjectTextureLookup(AnyTexture); }
    void TearDown() override
    {
        SetObjectTextureLookup(nullptr);
        DeleteAllRenderObjects();
    }
};

TEST_F(DefaultModelsTest, EveryBodyBuildsWhole)
{
    for (int b = 0; b < BodyCodeCount; b++) {
        Object3D body;
        InitObject3D(&body);
        ASSERT_EQ(BuildBodyObject(b, &body), 1);
        ExpectWholeBuild(&body, BodyCodes[b], true);
        FreeObject3D(&body);
    }
}

// Each side of every car as its built body maps the car's generated skin.
// Seen from outside, the skin must run left to right across each side, with
// the car's length on the right side and against it on the left, or the door
// number reads mirrored there; and the side marker lamp that the skin paints
// at a side's front corner must land in the front half of the car.
TEST_F(DefaultModelsTest, BothSidesOfEveryCarReadTheirSkinTheRightWayRound)
{
    ASSERT_EQ(WriteDefaultSkins("."), nullptr);
    for (int car = 0; car < CarModelCount; car++) {
        SCOPED_TRACE(CarTable[car].code);
        int b = 0;
        while (b < BodyCodeCount && std::strcmp(BodyCodes[b], CarTable[car].bodyCode) != 0)
            b++;
        ASSERT_LT(b, BodyCodeCount);
        JpegImage skin;
        ASSERT_TRUE(ReadJpegFile((std::string("data/skins/") + CarTable[car].code + "_DEFAULT.jpg").c_str(), &skin));
        Object3D body;
        InitObject3D(&body);
        ASSERT_EQ(BuildBodyObject(b, &body), 1);
        LoadObjectTextures(&body, 0, 0, 0, AllObjectParts);
        ModelNode *node = CreateModelNode();
        BuildModelFromObject(&body, node, 0, BuildNoChildren, 0, M, M, AllObjectParts);
        for (int side = 0; side < 2; side++) {
            SCOPED_TRACE(side == 0 ? "right" : "left");
            // The painted vertices of the side that face sideways: u against
            // y by least squares, and their texture box.
            double n = 0, sy = 0, su = 0, syy = 0, syu = 0;
            float u0 = 1e9f, u1 = -1e9f, v0 = 1e9f, v1 = -1e9f;
            for (int i = 0; i < node->vertexCount; i++) {
                const ModelVertex &vertex = node->vertices[i];
                const bool paint =
                    vertex.surface != nullptr && std::memcmp(vertex.surface->bytes + 4, "bodyM1", 7) == 0;
                if (!paint || (vertex.flags & ModelVertexMirrored) != side ||
                    std::abs(vertex.normal[0]) < M * 7 / 10 || (vertex.position[0] > 0) != (side == 0))
                    continue;
                const double y = vertex.position[1] / static_cast<double>(M);
                n += 1;
                sy += y;
                su += vertex.u;
                syy += y * y;
                syu += y * vertex.u;
                u0 = std::min(u0, vertex.u), u1 = std::max(u1, vertex.u);
                v0 = std::min(v0, vertex.v), v1 = std::max(v1, vertex.v);
            }
            ASSERT_GT(n, 8);
            const double slope = (n * syu - sy * su) / (n * syy - sy * sy);
            const double offset = (su - slope * sy) / n;
            if (side == 0)
                EXPECT_GT(slope, 0.05) << "u must grow toward the front on the right side";
            else
                EXPECT_LT(slope, -0.05) << "u must grow toward the rear on the left side";
            // The amber lamp in the part of the skin the side shows.
            double lampU = 0;
            int lamp = 0;
            for (int y = static_cast<int>(v0 * skin.height); y < static_cast<int>(v1 * skin.height); y++) {
                for (int x = static_cast<int>(u0 * skin.width); x < static_cast<int>(u1 * skin.width); x++) {
                    const uint8_t *p = &skin.pixels[(static_cast<size_t>(y) * skin.width + x) * 3];
                    if (std::abs(p[0] - 240) < 40 && std::abs(p[1] - 140) < 40 && p[2] < 70) {
                        lampU += (x + 0.5) / skin.width;
                        lamp++;
                    }
                }
            }
            ASSERT_GT(lamp, 4);
            const double lampY = (lampU / lamp - offset) / slope;
            EXPECT_GT(lampY, 0.0) << "the side marker lamp lies in the rear half";
        }
        DeleteModelNode(node);
        FreeObject3D(&body);
    }
}

TEST_F(DefaultModelsTest, EveryPlacedObjectOfTheDefaultSiteBuildsWhole)
{
    ASSERT_EQ(WriteDefaultTrack("."), nullptr);
    ASSERT_EQ(WriteDefaultLayout("."), nullptr);
    const TrackSite &row = SiteTable[DefaultTrackSite];
    World *world = WorldCreate();
    ASSERT_EQ(WorldOpen(world, row.name, row.code, 0, 0, DefaultLayoutConfig, 0, 0), 1);
    int steps = 0;
    while (!WorldLoadStep(world) && ++steps < 100000) {
    }
    ASSERT_FALSE(WorldLoadFailed(world));
    int built = 0;
    for (int i = 0; i < world->duplicatorCount; i++) {
        ObjectHolder &holder = world->duplicators[i];
        if (holder.kind != HolderObject3D || holder.GetObject() == nullptr)
            continue;
        ExpectWholeBuild(holder.GetObject(), holder.GetName(), false);
        // The holder's own build, at its scale.
        holder.BuildModel();
        ASSERT_NE(holder.model, nullptr);
        EXPECT_EQ(holder.model->triangleCount, LevelTriangles(holder.GetObject(), 0, false));
        holder.FreeModel();
        built++;
    }
    EXPECT_GT(built, 0);
    WorldDestroy(world);
}

// The wheel object of every generated car: the rim object as the car data
// holds it, and, when it has points, repeated about the axle as the car's
// hub node is built from it (the repeat count of its rim bytes). The
// generated cars carry empty rim objects today (their wheels are the tyre
// cross-sections), which must build into empty nodes.
class DefaultWheelModelsTest : public GeneratedCarsFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(writeError, nullptr) << writeError;
        InitIdentityTransform();
        SetObjectTextureLookup(AnyTexture);
    }
    void TearDown() override
    {
        SetObjectTextureLookup(nullptr);
        DeleteAllRenderObjects();
    }
};

TEST_F(DefaultWheelModelsTest, EveryCarsWheelObjectBuildsWhole)
{
    for (int index = 0; index < CarModelCount; ++index) {
        const std::string code = CarTable[index].code;
        CarObject car;
        ASSERT_EQ(LoadCarDataFile(&car, CarTable[index].code, CarLoadArguments()), 1) << code;
        ExpectWholeBuild(&car.rimObject, code + " wheel", true);
        if (car.rimObject.pointCount == 0)
            continue;
        const int n = RimRepeatCount(car.rimBytes[0]);
        ASSERT_EQ(RepeatObjectAroundAxis(&car.rimObject, n), 1) << code;
        ExpectWholeBuild(&car.rimObject, code + " wheel repeated", true);
        FreeRepeatedCopies(&car.rimObject, n);
    }
}

}  // namespace
