/*
 * Writes holder records with a test writer, reads them back through ObjectHolder::Read and checks
 * the fields, the models built from them and the refusal of damaged bytes. A HolderFields
 * describes one record and merely points at its Object3D, so the Box that owns the object must
 * outlive it. After a good read the holder has either a 3D object or a lathe, depending on its
 * kind, and keeps it until Free; BuildModel needs a holder that has been read. A refused record
 * leaves both pointers null, so those holders are dropped without a call to Free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/fixed_math.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "tests/world/world_scene.h"
#include "world/panel_object.h"
#include "world/track_colours.h"

namespace {

// A 3D object for holders, freed with the fixture.
struct Box {
    Object3D object;
    explicit Box(int levels = 2)
    {
        InitObject3D(&object);
        BuildBoxObject(object, "gantry", 4.0f, 0.5f, 6.0f, levels, 3);
        // Surfaces 1 and 2 get the names that the read-back test looks for; surface 0 stays as it
        // was built.
        SetObjectSurface(object, 0, 1, "l_red1", 255, 20, 20);
        SetObjectSurface(object, 0, 2, "l_green", 20, 255, 20);
    }
    ~Box() { FreeObject3D(&object); }
};

HolderFields GantryFields(const Object3D &object)
{
    HolderFields fields;
    fields.kind = HolderObject3D;
    fields.flags1 = 0x11;
    // HolderExtraFloats makes the record carry seven floats, of which the holder keeps the five
    // set below. These five all differ, so a reader that mixes up two of them fails the
    // comparison.
    fields.flags2 = HolderUnsortedAlpha | HolderExtraFloats;
    fields.flags3 = 0x33;
    fields.scale = 1.5f;
    fields.stiffness = 1000.0f;
    fields.friction = 0.5f;
    fields.damping = 20.0f;
    fields.density = 3.0f;
    fields.movable = HolderStatic;
    fields.placeable = 1;
    fields.pitPlace = 0;
    fields.spare = 9;
    // Only the address is stored: a change made to the object later still shows in the written
    // record, which the damage cases rely on.
    fields.object = &object;
    return fields;
}

HolderFields ConeFields()
{
    HolderFields fields;
    fields.kind = HolderLathe;
    fields.movable = HolderMovable;
    fields.pitPlace = 1;
    fields.lathe.name = "cone";
    fields.lathe.segments = 8;
    // With three profile points, the valid link ends are 0 to 2. In a link the first number is the
    // surface and the last two are curveA and curveB.
    fields.lathe.points = {{0.0f, 0.7f}, {0.15f, 0.0f}, {0.2f, 0.0f}};
    // The second link names one point twice: the long link form.
    fields.lathe.links = {{4, 1, 1, 0, 0, 1}, {5, 1, 0, 0, 2, 2}};
    return fields;
}

// Reads one holder from the writer's bytes, then checks that the record was
// consumed exactly (a marker byte follows it).
int ReadBack(WorldWriter &out, ObjectHolder &holder, bool &exact)
{
    // The marker goes into the caller's own writer, so each writer can serve one call only.
    out.U8(0xA5);
    DataStream stream;
    out.Open(stream, 251);
    const int result = holder.Read(&stream, 251);
    // The left side runs first and takes one byte, after which none may remain. A read that
    // stopped short would meet a byte of the record here, and one that ran over would already have
    // swallowed the marker.
    exact = stream.ReadU8() == 0xA5 && stream.Remaining() == 0;
    return result;
}

} // namespace

TEST(ObjectHolder, WrittenHoldersReadBackWhole)
{
    BuildTrigTables();
    Box box;
    {
        WorldWriter out;
        WriteObjectHolder(out, GantryFields(box.object));
        ObjectHolder holder;
        bool exact = false;
        ASSERT_EQ(ReadBack(out, holder, exact), HolderReadOk);
        EXPECT_TRUE(exact) << "seven floats read, five kept";
        EXPECT_EQ(holder.kind, HolderObject3D);
        EXPECT_EQ(holder.flags1, 0x11);
        EXPECT_EQ(holder.flags2, HolderUnsortedAlpha | HolderExtraFloats);
        EXPECT_EQ(holder.flags3, 0x33);
        EXPECT_FLOAT_EQ(holder.scale, 1.5f);
        EXPECT_FLOAT_EQ(holder.stiffness, 1000.0f);
        EXPECT_FLOAT_EQ(holder.friction, 0.5f);
        EXPECT_FLOAT_EQ(holder.damping, 20.0f);
        EXPECT_FLOAT_EQ(holder.density, 3.0f);
        EXPECT_EQ(holder.placeable, 1);
        EXPECT_EQ(holder.spare, 9);
        const Object3D *object = holder.GetObject();
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(holder.GetName(), "gantry");
        EXPECT_EQ(object->lodCount, 2);
        // Both detail levels share the 8 corners of the box, while each has its own 12 triangles,
        // two for each of the 6 sides.
        EXPECT_EQ(object->pointCount, 8);
        EXPECT_EQ(object->triangleCount, 24);
        // The name of a surface starts at byte 4 of its cell.
        EXPECT_STREQ(reinterpret_cast<const char *>(object->surfaces.cells[1].bytes + 4), "l_red1");
        EXPECT_STREQ(reinterpret_cast<const char *>(object->surfaces.cells[2].bytes + 4), "l_green");
        holder.Free();
        EXPECT_EQ(holder.object, nullptr);
    }
    {
        WorldWriter out;
        WriteObjectHolder(out, ConeFields());
        ObjectHolder holder;
        bool exact = false;
        ASSERT_EQ(ReadBack(out, holder, exact), HolderReadOk);
        EXPECT_TRUE(exact);
        EXPECT_EQ(holder.GetObject(), nullptr);
        ASSERT_NE(holder.lathe, nullptr);
        EXPECT_STREQ(holder.GetName(), "cone");
        EXPECT_EQ(holder.movable, HolderMovable);
        EXPECT_EQ(holder.pitPlace, 1);
        EXPECT_EQ(holder.lathe->segments, 8);
        ASSERT_EQ(holder.lathe->count, 3u);
        // a is the first number of a profile point and b the second, so this is the 0.15 of the
        // middle point.
        EXPECT_FLOAT_EQ(holder.lathe->pairs[1].a, 0.15f);
        ASSERT_EQ(holder.lathe->linkCount, 2u);
        EXPECT_EQ(holder.lathe->links[1].surface, 5);
        EXPECT_EQ(holder.lathe->links[1].curveA, 2);
        EXPECT_EQ(holder.lathe->links[1].curveB, 2);
        holder.Free();
    }
}

// The model of a kind-0 holder is level 0 of the root at the holder's scale;
// freeing it (and then the holder) leaves nothing, and a lathe holder gets
// an empty node until the world's graphics phase builds it.
TEST(ObjectHolder, BuildModelScalesLevelZeroAndFreesIt)
{
    BuildTrigTables();
    Box box;
    WorldWriter out;
    WriteObjectHolder(out, GantryFields(box.object));
    ObjectHolder holder;
    bool exact = false;
    ASSERT_EQ(ReadBack(out, holder, exact), HolderReadOk);
    holder.BuildModel();
    ASSERT_NE(holder.model, nullptr);
    const ModelNode &node = *holder.model;
    EXPECT_EQ(node.childCount, 0);
    ASSERT_GT(node.triangleCount, 0);
    // The triangles of both levels lie in one array and are told apart by lod, so 12 of the 24
    // must reach the model.
    int levelZero = 0;
    for (int t = 0; t < holder.object->triangleCount; t++)
        levelZero += holder.object->triangles[t].lod == 0;
    EXPECT_EQ(node.triangleCount, levelZero);
    // Every vertex is an object point times 1.5 (98304 in 16.16).
    for (int v = 0; v < node.vertexCount; v++) {
        bool found = false;
        // The order of the model's vertices is left open, so each one is looked up among all the
        // object's points.
        for (int p = 0; p < holder.object->pointCount && !found; p++) {
            const ObjectPoint &point = holder.object->points[p];
            // The product is taken in 64 bits because it soon passes 32: for 2 m, 131072 * 98304
            // >> 16 = 196608, which is 3 m. The expected value is cut by the shift, not rounded,
            // and must match exactly.
            found = node.vertices[v].position[0] == static_cast<int32_t>(int64_t{point.x} * 98304 >> 16) &&
                    node.vertices[v].position[1] == static_cast<int32_t>(int64_t{point.y} * 98304 >> 16) &&
                    node.vertices[v].position[2] == static_cast<int32_t>(int64_t{point.z} * 98304 >> 16);
        }
        EXPECT_TRUE(found) << "vertex " << v;
    }
    // Built again, the first model is freed, not leaked.
    holder.BuildModel();
    holder.FreeModel();
    EXPECT_EQ(holder.model, nullptr);
    // Built once more so that Free meets a model it has to release itself, without a FreeModel
    // before it.
    holder.BuildModel();
    holder.Free();
    EXPECT_EQ(holder.model, nullptr);

    WorldWriter coneOut;
    WriteObjectHolder(coneOut, ConeFields());
    ObjectHolder cone;
    ASSERT_EQ(ReadBack(coneOut, cone, exact), HolderReadOk);
    EXPECT_EQ(cone.GetObject(), nullptr);
    EXPECT_EQ(cone.GetLatheObject(), cone.lathe);
    cone.BuildModel();
    ASSERT_NE(cone.model, nullptr);
    EXPECT_GT(cone.model->triangleCount, 0) << "a lathe holder's model is its turned profile";
    cone.Free();
    EXPECT_EQ(cone.model, nullptr);
}

TEST(ObjectHolder, DamagedRecordsAreRefusedAndHoldNothing)
{
    BuildTrigTables();
    // damage gets the object as well as the fields, because some faults lie in the geometry that
    // the fields point to. The indices are the first bad ones: the box has points 0 to 7, so
    // corner 8 is refused, and the cone has profile points 0 to 2, so curveB = 3 is.
    struct Case {
        const char *name;
        std::function<void(Object3D &, HolderFields &)> damage;
        int error;
    } cases[] = {
        {"kind 2", [](Object3D &, HolderFields &f) { f.kind = 2; }, HolderBadKind},
        {"no detail level", [](Object3D &o, HolderFields &) { o.lodCount = 0; }, HolderBadObject},
        {"five detail levels", [](Object3D &o, HolderFields &) { o.lodCount = 5; }, HolderBadObject},
        {"corner beyond the points", [](Object3D &o, HolderFields &) { o.triangles[3].corners[1] = 8; },
         HolderBadObject},
        {"lathe link beyond the profile",
         [](Object3D &, HolderFields &f) {
             f = ConeFields();
             f.lathe.links[0].curveB = 3;
         },
         HolderBadObject},
    };
    for (const Case &c : cases) {
        Box box;
        HolderFields fields = GantryFields(box.object);
        c.damage(box.object, fields);
        WorldWriter out;
        WriteObjectHolder(out, fields);
        ObjectHolder holder;
        bool exact = false;
        EXPECT_EQ(ReadBack(out, holder, exact), c.error) << c.name;
        EXPECT_EQ(holder.object, nullptr) << c.name;
        EXPECT_EQ(holder.lathe, nullptr) << c.name;
        // Two cases changed the level count of the box itself. It is put back before the Box
        // destructor hands the object to FreeObject3D.
        box.object.lodCount = 2;
    }

    // Every cut of either kind of record, counts then reaching past the end.
    Box box;
    // The list holds copies of the fields, but the gantry's copy still points at box, which
    // therefore has to live through the whole loop.
    for (const HolderFields &fields : {GantryFields(box.object), ConeFields()}) {
        WorldWriter whole;
        WriteObjectHolder(whole, fields);
        // The length stops one byte short of the whole record, so each stream lacks at least the
        // last byte; length 0 is an empty stream. Which error comes back is left open, only
        // failure and null pointers are required.
        for (size_t length = 0; length < whole.bytes.size(); ++length) {
            WorldWriter out;
            out.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(length));
            DataStream stream;
            out.Open(stream, 251);
            ObjectHolder holder;
            EXPECT_NE(holder.Read(&stream, 251), HolderReadOk) << fields.kind << " cut at " << length;
            EXPECT_EQ(holder.object, nullptr);
            EXPECT_EQ(holder.lathe, nullptr);
        }
    }
}

TEST(ObjectHolder, MarkUsedCountsPanelsAndLatheLinks)
{
    TestWorld scene;
    ColourSet &set = scene.world->colours;
    set.count = 6;
    set.records = new TrackColour[6]();
    set.records[0].flags = ColourUsed;   // cleared: nothing names it
    scene.MakeHolders(2);
    MakeConeHolder(scene.Holder(0), HolderMovable);
    // No copy of the cone is placed in the scene: the links of a holder count as use by
    // themselves.
    scene.Holder(0).lathe->links[0].surface = 3;
    MakeBoxHolder(scene.Holder(1), "box", HolderStatic);   // 3D objects name no track colour
    auto *panel = scene.Add(new PanelObject(0, 0));
    panel->surface = 5;
    auto *stray = scene.Add(new PanelObject(0, 0));
    stray->surface = 40;   // beyond the set: ignored

    // Both arrays are passed because colours are named in two places, by panels among the objects
    // and by lathe links in the duplicators.
    set.MarkUsed(scene.world->objects, scene.world->objectCount, scene.world->duplicators,
                 scene.world->duplicatorCount);
    for (int i = 0; i < set.count; ++i) {
        EXPECT_EQ((set.records[i].flags & ColourUsed) != 0, i == 3 || i == 5) << i;
    }
}
