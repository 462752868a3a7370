/*
 * Writes the car body objects to a run folder once, reads every file back and checks the results
 * for content, shape, size and the names a car needs. The suite set-up fills the shared static
 * bodies, and the tests only read them, so their order does not matter. Most geometry checks go
 * through one path: BuiltTriangles unfolds the mirrored half of a level into explicit corners, and
 * Position turns each corner into coordinates. LevelExtent builds on both to give a level's
 * bounding box.
 */
#include "tools/body_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/car_table.h"
#include "core/text_utils.h"
#include "render/object_file.h"
#include "tools/car_params.h"

namespace {

constexpr const char *RunFolder = "body_objects_run";

// The path is relative to the working directory and has to match the layout WriteBodyObjects
// creates under the run folder. The index must be below BodyCodeCount.
std::string BodyPath(int index)
{
    return std::string(RunFolder) + "/data/veh/" + BodyCodes[index] + ".vob";
}

// Each body as the program reads it from the generated data folder.
class BodyObjectsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Every object is initialised even when writing
    // failed, because the tear-down frees all of them regardless.
    static void SetUpTestSuite()
    {
        writeError = WriteBodyObjects(RunFolder);
        for (int i = 0; i < BodyCodeCount; ++i) {
            InitObject3D(&bodies[i]);
            // After a failed write the && stops before the read, so old files left in the folder
            // cannot pass as fresh ones.
            loaded[i] = writeError == nullptr &&
                        ReadObjectFile(&bodies[i], nullptr, BodyPath(i).c_str(), 0, nullptr) == 1;
        }
    }
    static void TearDownTestSuite()
    {
        for (Object3D &body : bodies) {
            FreeObject3D(&body);
        }
    }
    // A fatal failure here makes GoogleTest skip the test body, so the tests can index any body
    // without checking that it was loaded.
    void SetUp() override
    {
        ASSERT_EQ(writeError, nullptr) << writeError;
        for (int i = 0; i < BodyCodeCount; ++i) {
            ASSERT_TRUE(loaded[i]) << BodyCodes[i];
        }
    }

    // Null means the write succeeded; otherwise it is the message to print.
    static const char *writeError;
    static Object3D bodies[BodyCodeCount];
    static bool loaded[BodyCodeCount];
};

const char *BodyObjectsTest::writeError = nullptr;
Object3D BodyObjectsTest::bodies[BodyCodeCount];
bool BodyObjectsTest::loaded[BodyCodeCount];

// A point index alone cannot tell a mirrored point from its twin, as both share one stored entry.
// The side completes the identity, and the ordering lets corners serve as keys in the edge map and
// the point set.
struct Corner {
    int point;
    int side;  // 1: the mirrored twin
    bool operator<(const Corner &o) const { return std::tie(point, side) < std::tie(o.point, o.side); }
    bool operator==(const Corner &o) const { return point == o.point && side == o.side; }
};

// The triangles of one level as built: mirrored triangles twice (the twin
// with opposite winding), corners resolved to a point and a side.
std::vector<std::array<Corner, 3>> BuiltTriangles(const Object3D &o, int level)
{
    // The stored twin bit is combined with flip by exclusive or: a corner already on the twin side
    // (1) goes back to side 0 when its triangle is mirrored (1 ^ 1 = 0).
    auto corner = [&](uint16_t c, int flip) {
        const int point = c & CornerIndexMask;
        const int side = ((c & CornerTwin) ? 1 : 0) ^ flip;
        // A point that is not mirrored has no twin, so its side is forced to 0. Both halves then
        // name the same corner along the seam, and without that their edges would not match up in
        // the closed-surface test.
        return Corner{point, IsMirroredPoint(o.points[point]) ? side : 0};
    };
    std::vector<std::array<Corner, 3>> out;
    for (int i = 0; i < o.triangleCount; ++i) {
        const ObjectTriangle &t = o.triangles[i];
        if (t.lod != level) {
            continue;
        }
        out.push_back({corner(t.corners[0], 0), corner(t.corners[1], 0), corner(t.corners[2], 0)});
        if (t.flags & TriangleMirrored) {
            // Reflection reverses the winding, so the last two corners swap places: 0, 1, 2
            // becomes 0, 2, 1 and the twin still faces outward.
            out.push_back({corner(t.corners[0], 1), corner(t.corners[2], 1), corner(t.corners[1], 1)});
        }
    }
    return out;
}

// Coordinates are stored as 16.16 fixed point, and the twin side negates x: a stored x of 98304
// gives 1.5, or -1.5 for the twin.
void Position(const Object3D &o, const Corner &c, double out[3])
{
    const ObjectPoint &p = o.points[c.point];
    out[0] = (c.side ? -p.x : p.x) / 65536.0;
    out[1] = p.y / 65536.0;
    out[2] = p.z / 65536.0;
}

struct Extent {
    // The bounds start inverted so that the first corner replaces both. A level without triangles
    // keeps them and reports a size of -2e9.
    double min[3] = {1e9, 1e9, 1e9};
    double max[3] = {-1e9, -1e9, -1e9};
    double Size(int axis) const { return max[axis] - min[axis]; }
};

// Goes by the triangles and not the point array, so points used only by another level do not count
// and the mirrored half does.
Extent LevelExtent(const Object3D &o, int level)
{
    Extent e;
    for (const auto &triangle : BuiltTriangles(o, level)) {
        for (const Corner &c : triangle) {
            double p[3];
            Position(o, c, p);
            for (int a = 0; a < 3; ++a) {
                e.min[a] = std::min(e.min[a], p[a]);
                e.max[a] = std::max(e.max[a], p[a]);
            }
        }
    }
    return e;
}

bool HasMaterial(const Object3D &o, const char *name)
{
    for (uint32_t i = 0; i < o.materialCount; ++i) {
        if (EqualsNoCase(o.materials[i].name, name)) {
            return true;
        }
    }
    return false;
}

TEST_F(BodyObjectsTest, FilesHoldExactlyWhatWasBuilt)
{
    for (int i = 0; i < BodyCodeCount; ++i) {
        Object3D built;
        ASSERT_EQ(BuildBodyObject(i, &built), 1);
        const Object3D &read = bodies[i];
        EXPECT_STREQ(read.name, BodyCodes[i]);
        // The counts are fatal checks because the loop and the memcmp below read that many entries
        // from both objects.
        ASSERT_EQ(read.pointCount, built.pointCount) << BodyCodes[i];
        ASSERT_EQ(read.triangleCount, built.triangleCount) << BodyCodes[i];
        for (int p = 0; p < built.pointCount; ++p) {
            const ObjectPoint &a = read.points[p];
            const ObjectPoint &b = built.points[p];
            ASSERT_TRUE(a.flags == b.flags && a.x == b.x && a.y == b.y && a.z == b.z) << BodyCodes[i] << " " << p;
        }
        EXPECT_EQ(std::memcmp(read.triangles, built.triangles, sizeof(ObjectTriangle) * built.triangleCount), 0);
        ASSERT_EQ(read.materialCount, built.materialCount);
        for (uint32_t m = 0; m < built.materialCount; ++m) {
            EXPECT_STREQ(read.materials[m].name, built.materials[m].name);
            EXPECT_EQ(read.materials[m].texture, built.materials[m].texture);
        }
        ASSERT_EQ(read.mappingCount, built.mappingCount);
        EXPECT_EQ(std::memcmp(read.mappings, built.mappings, sizeof(ObjectMapping) * built.mappingCount), 0);
        ASSERT_EQ(read.surfaces.height, built.surfaces.height);
        // Each surface row takes 16 bytes, so a height of 4 compares 64 bytes.
        EXPECT_EQ(std::memcmp(read.surfaces.cells, built.surfaces.cells, 16u * built.surfaces.height), 0);
        FreeObject3D(&built);
    }
    // The first index past the table must be refused with 0.
    Object3D none;
    EXPECT_EQ(BuildBodyObject(BodyCodeCount, &none), 0);
}

// Every level is a set of closed surfaces wound outward: each edge is met
// once in each direction, and the enclosed volume is positive.
TEST_F(BodyObjectsTest, LevelsAreClosedAndWoundOutward)
{
    for (int i = 0; i < BodyCodeCount; ++i) {
        const Object3D &o = bodies[i];
        ASSERT_EQ(o.lodCount, 2);
        for (int level = 0; level < o.lodCount; ++level) {
            const auto triangles = BuiltTriangles(o, level);
            ASSERT_FALSE(triangles.empty());
            std::map<std::pair<Corner, Corner>, int> edges;
            double volume = 0.0;
            for (const auto &t : triangles) {
                for (int k = 0; k < 3; ++k) {
                    // Edges are keyed with their direction. Triangle A, B, C adds AB, BC and CA,
                    // and the neighbour across the first edge must add BA.
                    ++edges[{t[k], t[(k + 1) % 3]}];
                }
                double a[3], b[3], c[3];
                Position(o, t[0], a);
                Position(o, t[1], b);
                Position(o, t[2], c);
                // Adds the signed volume of the tetrahedron between the origin and the triangle, a
                // · (b × c) / 6. Corners at 1 on the x, y and z axes in that order give +1/6, and
                // swapping two of them gives -1/6. Over a closed surface the sum is the enclosed
                // volume.
                volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
            }
            int open = 0;
            for (const auto &[edge, count] : edges) {
                const auto back = edges.find({edge.second, edge.first});
                // Catches a hole (no edge back), a neighbour wound the wrong way (the same
                // direction twice) and more than two triangles meeting at an edge.
                if (count != 1 || back == edges.end() || back->second != 1) {
                    ++open;
                }
            }
            EXPECT_EQ(open, 0) << BodyCodes[i] << " level " << level;
            const Extent e = LevelExtent(o, level);
            // Asks for 5% of the bounding box rather than just above zero, so a nearly flat shape
            // fails as well as one turned inside out. A box of 4.0 x 1.7 x 1.4 needs more than
            // 0.476.
            EXPECT_GT(volume, 0.05 * e.Size(0) * e.Size(1) * e.Size(2)) << BodyCodes[i] << " level " << level;
        }
    }
}

TEST_F(BodyObjectsTest, SizesFitEachKindAndDiffer)
{
    // Length and height over everything drawn; width over the hull (no
    // mirrors, wings or hoops).
    struct Range {
        double low, high;
    };
    // One row per body in the order of BodyCodes; the loop indexes both tables together and stops
    // at the first code that differs. A new body needs its row here.
    const struct {
        const char *code;
        Range length, width, height;
    } kinds[] = {
        {"ZH", {3.5, 4.1}, {1.55, 1.80}, {1.30, 1.50}},  // hatch
        {"KT", {3.5, 4.1}, {1.55, 1.80}, {1.30, 1.50}},  // hatch
        {"VX", {4.1, 4.9}, {1.65, 1.95}, {1.20, 1.40}},  // coupe
        {"MR", {4.1, 4.9}, {1.65, 1.95}, {1.20, 1.40}},  // coupe
        {"FN", {3.5, 4.1}, {1.55, 1.80}, {1.30, 1.50}},  // hatch
        {"OR", {3.5, 4.2}, {1.55, 1.80}, {0.90, 1.20}},  // open two-seater, a wind deflector on the cowl
        {"QB", {3.0, 3.6}, {1.00, 1.50}, {1.40, 1.70}},  // buggy under a cage
        {"BV", {4.1, 4.9}, {1.65, 1.95}, {1.20, 1.40}},  // coupe
        {"LS", {3.5, 4.2}, {1.55, 1.80}, {1.00, 1.20}},  // open two-seater
        {"FM", {4.2, 5.0}, {0.60, 1.00}, {0.85, 1.05}},  // formula car
        {"BP", {4.4, 4.9}, {1.80, 2.00}, {0.95, 1.15}},  // prototype
        {"GT", {4.4, 4.8}, {1.85, 2.05}, {1.15, 1.35}},  // GT racer
        {"SR", {3.6, 4.2}, {0.50, 0.90}, {0.85, 1.05}},  // single-seater
    };
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < BodyCodeCount; ++i) {
        ASSERT_STREQ(kinds[i].code, BodyCodes[i]);
        const Extent detail = LevelExtent(bodies[i], 0);
        const Extent hull = LevelExtent(bodies[i], 1);
        // Height is the top above the ground at z = 0, not the box size: a body spanning 0.2 to
        // 1.4 is 1.4 high.
        const double length = detail.Size(1), width = hull.Size(0), height = detail.max[2];
        EXPECT_TRUE(length >= kinds[i].length.low && length <= kinds[i].length.high) << BodyCodes[i] << " " << length;
        EXPECT_TRUE(width >= kinds[i].width.low && width <= kinds[i].width.high) << BodyCodes[i] << " " << width;
        EXPECT_TRUE(height >= kinds[i].height.low && height <= kinds[i].height.high) << BodyCodes[i] << " " << height;
        // The origin lies between the axles on the ground: the body reaches
        // both ways along y and never below the ground.
        EXPECT_LT(detail.min[1], -1.0);
        EXPECT_GT(detail.max[1], 1.0);
        EXPECT_GE(detail.min[2], 0.0);
        EXPECT_NEAR(detail.min[0], -detail.max[0], 1e-6);
        // Sizes are cut to whole hundredths (4.237 becomes 423), so two bodies must differ in at
        // least one of these figures to count as distinct. The width here is that of the detailed
        // level, with everything that sticks out.
        seen.insert({static_cast<int>(length * 100), static_cast<int>(detail.Size(0) * 100),
                     static_cast<int>(height * 100)});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(BodyCodeCount));
}

// What the car loader looks for: a coarsest level within the collision-hull
// limits, the part name, the paint materials with the car's skin, the lamp
// groups and the plates.
TEST_F(BodyObjectsTest, CarriesWhatTheCarLoaderLooksFor)
{
    for (int i = 0; i < BodyCodeCount; ++i) {
        const Object3D &o = bodies[i];
        const std::string code = BodyCodes[i];
        // A corner shared by several triangles counts once, but a mirrored point counts once for
        // each side.
        std::set<Corner> points;
        const auto hull = BuiltTriangles(o, o.lodCount - 1);
        for (const auto &t : hull) {
            points.insert(t.begin(), t.end());
        }
        EXPECT_LE(points.size(), 24u) << code;
        // This limit is tighter than the one on points: a single closed shell without holes has 2
        // x points - 4 triangles, so 24 points would already give 44.
        EXPECT_LE(hull.size(), 42u) << code;
        EXPECT_STREQ(o.partNames[0], "main");

        EXPECT_TRUE(HasMaterial(o, "bodyM1")) << code;
        bool skin = false;
        for (uint32_t t = 0; t < o.textureCount; ++t) {
            skin |= (o.textures[t].flags & TextureCarSpecific) != 0;
        }
        EXPECT_TRUE(skin) << code;

        // The two flags decide which lamps are expected. For GT both are false, so it needs
        // l_head, l_brk and l_rfog but no l_rind, l_rev or plate; QB needs only l_head and l_brk.
        const bool road = code != "QB" && code != "FM" && code != "SR" && code != "BP" && code != "GT";
        const bool singleSeater = code == "FM" || code == "SR";
        EXPECT_EQ(HasMaterial(o, "l_head"), !singleSeater) << code;
        EXPECT_EQ(HasMaterial(o, "l_brk"), !singleSeater) << code;
        EXPECT_EQ(HasMaterial(o, "l_rind"), road) << code;
        EXPECT_EQ(HasMaterial(o, "l_rev"), road) << code;
        EXPECT_EQ(HasMaterial(o, "l_rfog"), !road && code != "QB") << code;
        EXPECT_EQ(HasMaterial(o, "plate"), road) << code;
        for (uint32_t m = 0; m < o.materialCount; ++m) {
            if (std::strcmp(o.materials[m].name, "plate") == 0) {
                EXPECT_STREQ(o.textures[o.materials[m].texture].name, "s_plate");
            }
        }
    }
}

// A closed body's cabin has an inside that the driver sees: a fixed cockpit
// part whose dashboard top, dashboard face and door linings all face the
// driver's eye, and which stays inside the shell (outside, the body hides
// it). Open cockpits show the body itself and get none.
TEST_F(BodyObjectsTest, ClosedBodiesHaveACabinFacingTheDriver)
{
    const std::set<std::string> closed = {"ZH", "KT", "VX", "MR", "FN", "BV", "GT"};
    for (int i = 0; i < BodyCodeCount; ++i) {
        const Object3D &o = bodies[i];
        const std::string code = BodyCodes[i];
        const Object3D *cabin = nullptr;
        for (int c = 0; c < o.childCount; ++c) {
            if (std::strcmp(o.children[c].name, "cabin") == 0) {
                cabin = &o.children[c];
            }
        }
        // Checks both directions: a closed body without a cabin fails, and so does an open one
        // that has it.
        ASSERT_EQ(cabin != nullptr, closed.count(code) == 1) << code;
        if (cabin == nullptr) {
            continue;
        }
        EXPECT_EQ(cabin->kind, 3) << code;
        float seat[3];
        ASSERT_TRUE(DriverSeatOfBody(i, seat)) << code;
        // The eye is taken 0.6 above the seat position.
        const double eye[3] = {seat[0], seat[1], seat[2] + 0.6};
        const Extent shell = LevelExtent(o, 0);
        int facing = 0;
        for (const auto &t : BuiltTriangles(*cabin, 0)) {
            double a[3], b[3], c[3];
            Position(*cabin, t[0], a);
            Position(*cabin, t[1], b);
            Position(*cabin, t[2], c);
            const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product of two edges gives the side the triangle faces. It is left
            // unnormalised because only the sign is used below.
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            // Counts the triangle when the eye lies in front of its plane. Corners (0,0,0),
            // (1,0,0), (0,1,0) give the normal (0,0,1), so an eye at z = 0.6 counts; one seen
            // exactly edge-on does not.
            facing += n[0] * (eye[0] - a[0]) + n[1] * (eye[1] - a[1]) + n[2] * (eye[2] - a[2]) > 0.0 ? 1 : 0;
            for (const double *p : {a, b, c}) {
                for (int axis = 0; axis < 3; ++axis) {
                    // The comparison is strict against the bounding box of the detailed level, so
                    // a cabin corner level with the body's outermost point already fails.
                    EXPECT_GT(p[axis], shell.min[axis]) << code << " axis " << axis;
                    EXPECT_LT(p[axis], shell.max[axis]) << code << " axis " << axis;
                }
            }
        }
        // The dashboard's top and face and both linings, two triangles each,
        // and at least the seat back's face.
        EXPECT_GE(facing, 8 + 2) << code;
    }
}

}  // namespace
