/*
 * Works out how much sun and open sky reaches each cell along a road and turns that into one light
 * map per light. Shapes are added to the scene first, Prepare then sorts them into a grid over the
 * ground, and only after that can rays be followed through it. The bake goes span by span: it
 * traces the sky coarsely and the sun cell by cell, and keeps both in a cache under the span's
 * geometry. The light's colours come in last, when the cached shares are encoded into bytes.
 */
#include "tools/light_map_bake.h"

#include <algorithm>
#include <cmath>

#include "render/object_file.h"
#include "world/path.h"
#include "world/path_light_grid.h"

namespace {

constexpr float CellSide = 8.0f;          // metres, the search grid
constexpr float Epsilon = 1e-6f;
constexpr float CarHeight = 0.5f;         // the cells' height above the road
constexpr float EdgeInset = 0.25f;        // metres kept inside the walls when tracing
constexpr float SunReach = 200.0f;        // a stand 10 m tall shades this far at a 3 degree sun
constexpr float SkyReach = 150.0f;
constexpr int SkyRays = 24;
constexpr int SkyRow = 2;                 // the row of a span the sky is traced on
constexpr int SkyColumns = 2;             // columns sharing one trace of the sky
constexpr int SunRays = 4;
constexpr float SunSpread = 0.3f;         // metres between the sun rays' starts: a soft edge
constexpr float SkyFill = 0.35f;          // the sun share left in full shade under an open sky
constexpr float MinimumFill = 0.1f;       // never black

void Subtract(const float a[3], const float b[3], float out[3])
{
    for (int k = 0; k < 3; ++k) {
        out[k] = a[k] - b[k];
    }
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero instead of being divided by zero; the sun tracing relies on this.
void Normalise(float v[3])
{
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) {
        for (int k = 0; k < 3; ++k) {
            v[k] /= length;
        }
    }
}

// A fixed set of directions over the sky, spread evenly by cosine weight
// (a Fibonacci spiral): the same set every run.
struct SkyDirections {
    float d[SkyRays][3];
    SkyDirections()
    {
        // The golden angle in radians, about 137.5 degrees. Turning by it at each step keeps the
        // directions from lining up in spokes.
        const float golden = 2.39996323f;
        for (int k = 0; k < SkyRays; ++k) {
            // The half step keeps u strictly between 0 and 1, so no direction is level: the first
            // has u = 0.021 and z = 0.99, the last u = 0.979 and z = 0.14. As r squared is u and z
            // squared is 1 - u, each vector has unit length.
            const float u = (static_cast<float>(k) + 0.5f) / static_cast<float>(SkyRays);
            const float r = std::sqrt(u);
            const float phi = golden * static_cast<float>(k);
            d[k][0] = r * std::cos(phi);
            d[k][1] = r * std::sin(phi);
            d[k][2] = std::sqrt(1.0f - u);
        }
    }
};

const SkyDirections &Sky()
{
    static const SkyDirections directions;
    return directions;
}

// Only place, direction and outer limits are set here. A grid function that reads more of a node
// needs it added here.
PathNode ToPathNode(const PathNodeFields &fields)
{
    PathNode node;
    for (int k = 0; k < 3; ++k) {
        node.position[k] = fields.position[k];
        node.direction[k] = fields.direction[k];
    }
    node.outerLeft = fields.outerLeft;
    node.outerRight = fields.outerRight;
    return node;
}

// Where a cell is traced from: its place half a car's height up, a little
// inside the walls, which stand on the outer limits.
void TracePlace(const PathNode &a, const PathNode &b, float t, float across, double origin[3])
{
    const float width = a.outerRight - a.outerLeft;
    // The inset as a share of the width: 10 m gives 0.025, so across stays within 0.025..0.975. A
    // road of 0.5 m or less gets none, which keeps the lower clamp limit below the upper one.
    const float inset = width > 2.0f * EdgeInset ? EdgeInset / width : 0.0f;
    LightGridPlace(a, b, t, std::clamp(across, inset, 1.0f - inset), origin);
    origin[2] += CarHeight;
}

// The share of the sky seen from a place and the mean direction of the open
// sky.
void TraceSky(const LightMapScene &scene, const double origin[3], LightMapBakeCache::Cell &cell)
{
    float bent[3] = {0.0f, 0.0f, 0.0f};
    float open = 0.0f;
    for (const auto &direction : Sky().d) {
        // The directions are already spread by cosine weight, so a plain mean gives the weighted
        // share: 18 open rays of 24 make 0.75. A crown on the way adds a part of a ray.
        const float seen = scene.Transmission(origin, direction, SkyReach);
        open += seen;
        for (int k = 0; k < 3; ++k) {
            bent[k] += seen * direction[k];
        }
    }
    cell.sky = open / static_cast<float>(SkyRays);
    // With hardly any sky open the sum has no useful direction, so straight up is used and the
    // result is still a unit vector.
    if (Dot(bent, bent) > Epsilon) {
        Normalise(bent);
    } else {
        bent[2] = 1.0f;
    }
    std::copy(bent, bent + 3, cell.bent);
}

// The share of each light's sun seen from a place.
void TraceSun(const LightMapScene &scene, const double origin[3], const BakeLight *lights, int lightCount,
              LightMapBakeCache::Cell &cell)
{
    // Fills the first lightCount entries only; the caller has already cut the count to the size of
    // the cell's array.
    for (int l = 0; l < lightCount; ++l) {
        const float *sun = lights[l].sunDirection;
        // Starts spread across the sun's path (horizontally and up) for a
        // soft edge.
        float side[3] = {-sun[1], sun[0], 0.0f};
        // With the sun straight overhead this is a zero vector and stays so. The four rays then
        // start at only two places, one above the other.
        Normalise(side);
        float seen = 0.0f;
        for (int r = 0; r < SunRays; ++r) {
            // Bit 0 of r picks the side and bit 1 the height, each 0.15 m from the place, so the
            // four starts form the corners of a square. Without crowns the share moves in
            // quarters: one blocked ray gives 0.75.
            const float s = (r & 1 ? 0.5f : -0.5f) * SunSpread;
            const float u = (r & 2 ? 0.5f : -0.5f) * SunSpread;
            const double start[3] = {origin[0] + s * side[0], origin[1] + s * side[1], origin[2] + u};
            seen += scene.Transmission(start, sun, SunReach);
        }
        cell.sun[l] = seen / static_cast<float>(SunRays);
    }
}

// Rounds and then holds the value within 0..255, so that -3 gives 0 and 300 gives 255 instead of
// wrapping.
uint8_t Byte(float value)
{
    const long v = std::lround(value);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The cell's map entries for one light.
void Encode(const LightMapBakeCache::Cell &cell, int light, const BakeLight &l, uint32_t *word,
            PathLightMapItem *item)
{
    const float sun = cell.sun[light];
    // Four clear rays average to exactly 1, so no margin is needed. An open cell skips the mixing
    // below and keeps the sun's own values.
    const bool open = sun >= 1.0f;
    const float fill = std::max(MinimumFill, SkyFill * cell.sky);
    // The shaded part still gets the fill. With sun 0.5 and sky 0.8 the fill is 0.28 and the share
    // 0.5 + 0.5 x 0.28 = 0.64; with neither sun nor sky it is 0.1.
    const float share = open ? 1.0f : sun + (1.0f - sun) * fill;
    float direction[3];
    for (int k = 0; k < 3; ++k) {
        // The more shade, the further the light turns from the sun toward the open sky. The mix is
        // shorter than a unit vector, hence the normalising after it.
        direction[k] = open ? l.sunDirection[k] : sun * l.sunDirection[k] + (1.0f - sun) * cell.bent[k];
    }
    Normalise(direction);
    // The top byte starts full, and the loop puts the three colours into the bytes below it.
    uint32_t w = 0xff000000u;
    for (int c = 0; c < 3; ++c) {
        // The car's sun colour without a map (scene/car_draw.cpp LightFromSun).
        int level = static_cast<int>(std::lround(static_cast<float>(l.sunLight[c]) * 255.0f / 200.0f)) >> 1;
        level = std::min(level, 255);
        // Each part of the direction maps from -1..1 to 0..254, with 127 for zero.
        item->bytes[c] = Byte(127.0f + 127.0f * direction[c]);
        item->bytes[4 + c] = open ? static_cast<uint8_t>(level) : Byte(static_cast<float>(level) * share);
        // Bytes R, G, B, A in memory; x 2 it stands in for the sun light.
        const uint32_t half = open ? static_cast<uint32_t>(std::min(l.sunLight[c] / 2, 255))
                                   : Byte(static_cast<float>(l.sunLight[c]) * share * 0.5f);
        w |= half << (8 * c);
    }
    item->bytes[3] = 0;
    item->bytes[7] = 0;
    *word = w;
}

}  // namespace

// Kept as one corner and the two edges from it, the form the ray test uses. The order of the
// corners does not matter, since that test accepts hits from both sides. A triangle added after
// Prepare is not in the grid until Prepare runs again.
void LightMapScene::AddTriangle(const float a[3], const float b[3], const float c[3])
{
    Triangle t;
    std::copy(a, a + 3, t.a);
    Subtract(b, a, t.e1);
    Subtract(c, a, t.e2);
    triangles.push_back(t);
}

void LightMapScene::AddWall(const float a[3], const float b[3], float height)
{
    const float at[3] = {a[0], a[1], a[2] + height};
    const float bt[3] = {b[0], b[1], b[2] + height};
    // The two triangles share the diagonal from a's foot to b's top, so the wall has no gap.
    AddTriangle(a, b, bt);
    AddTriangle(a, bt, at);
}

void LightMapScene::AddObject(const Object3D &object, float x, float y, float z, float heading)
{
    const float c = std::cos(heading);
    const float s = std::sin(heading);
    for (int i = 0; i < object.triangleCount; ++i) {
        const ObjectTriangle &triangle = object.triangles[i];
        if (triangle.lod != 0) {
            continue;
        }
        float corners[3][3];
        for (int k = 0; k < 3; ++k) {
            const ObjectPoint &p = object.points[triangle.corners[k]];
            const float px = static_cast<float>(p.x) / 65536.0f;
            const float py = static_cast<float>(p.y) / 65536.0f;
            corners[k][0] = x + px * c - py * s;
            corners[k][1] = y + px * s + py * c;
            // Only the heading turns the object; height is just shifted, so any pitch or roll
            // stored in it has no effect here.
            corners[k][2] = z + static_cast<float>(p.z) / 65536.0f;
        }
        AddTriangle(corners[0], corners[1], corners[2]);
    }
}

void LightMapScene::AddCrown(const float centre[3], float radius, float transmission)
{
    Crown crown;
    std::copy(centre, centre + 3, crown.centre);
    crown.radius = radius;
    crown.transmission = transmission;
    crowns.push_back(crown);
}

// Rebuilds the whole grid from the two lists, so it can run again after more shapes are added. An
// item is listed in each cell its box touches, even where the shape itself misses the cell; that
// costs extra tests but loses no hits. The lists of all cells are then joined into one array.
void LightMapScene::Prepare()
{
    // Bounds in x, y of every item, item by item.
    struct Box {
        float x0, y0, x1, y1, z1;
        int32_t item;
    };
    std::vector<Box> boxes;
    // Starting at 0, top may lie above a scene that is wholly below z 0. That only lets rays run
    // further than needed.
    top = 0.0f;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const Triangle &t = triangles[i];
        Box box{t.a[0], t.a[1], t.a[0], t.a[1], t.a[2], static_cast<int32_t>(i)};
        for (const float *e : {t.e1, t.e2}) {
            box.x0 = std::min(box.x0, t.a[0] + e[0]);
            box.y0 = std::min(box.y0, t.a[1] + e[1]);
            box.x1 = std::max(box.x1, t.a[0] + e[0]);
            box.y1 = std::max(box.y1, t.a[1] + e[1]);
            box.z1 = std::max(box.z1, t.a[2] + e[2]);
        }
        top = std::max(top, box.z1);
        boxes.push_back(box);
    }
    for (size_t i = 0; i < crowns.size(); ++i) {
        const Crown &c = crowns[i];
        boxes.push_back(Box{c.centre[0] - c.radius, c.centre[1] - c.radius, c.centre[0] + c.radius,
                            c.centre[1] + c.radius, c.centre[2] + c.radius, -1 - static_cast<int32_t>(i)});
        top = std::max(top, c.centre[2] + c.radius);
    }
    // Zero columns mark an empty scene, which Transmission takes as open everywhere. The old cell
    // arrays are then not read.
    if (boxes.empty()) {
        columns = rows = 0;
        return;
    }
    float maxX = boxes[0].x1, maxY = boxes[0].y1;
    minX = boxes[0].x0;
    minY = boxes[0].y0;
    for (const Box &b : boxes) {
        minX = std::min(minX, b.x0);
        minY = std::min(minY, b.y0);
        maxX = std::max(maxX, b.x1);
        maxY = std::max(maxY, b.y1);
    }
    // The extra one gives the far edge a cell: 16 m divided by 8 is 2, so an item ending there
    // needs column 2 and the grid must have 3.
    columns = static_cast<int>((maxX - minX) / CellSide) + 1;
    rows = static_cast<int>((maxY - minY) / CellSide) + 1;
    std::vector<std::vector<int32_t>> cells(static_cast<size_t>(columns) * rows);
    // A cell that lists nothing keeps this very low top.
    cellTop.assign(cells.size(), -1e30f);
    for (const Box &b : boxes) {
        const int c0 = static_cast<int>((b.x0 - minX) / CellSide), c1 = static_cast<int>((b.x1 - minX) / CellSide);
        const int r0 = static_cast<int>((b.y0 - minY) / CellSide), r1 = static_cast<int>((b.y1 - minY) / CellSide);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const size_t cell = static_cast<size_t>(r) * columns + c;
                cells[cell].push_back(b.item);
                cellTop[cell] = std::max(cellTop[cell], b.z1);
            }
        }
    }
    // One entry more than there are cells, so that a cell's list ends where the next begins, even
    // for the last. Cells with 2, 0 and 3 items give 0, 2, 2, 5.
    cellStart.assign(cells.size() + 1, 0);
    cellItems.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
        cellStart[i] = static_cast<uint32_t>(cellItems.size());
        cellItems.insert(cellItems.end(), cells[i].begin(), cells[i].end());
    }
    cellStart[cells.size()] = static_cast<uint32_t>(cellItems.size());
}

// Follows the ray from cell to cell and tests what each lists. One triangle in the way ends the
// trace with 0, while each crown crossed multiplies the light by its own share, so two crowns of
// 0.5 leave 0.25. The direction must have unit length, because distances along it are taken as
// metres and the crown test leaves out the term for its length.
float LightMapScene::Transmission(const double origin[3], const float direction[3], float length) const
{
    if (columns == 0) {
        return 1.0f;
    }
    // Relative to the grid's corner, in floats.
    const float o[3] = {static_cast<float>(origin[0] - minX), static_cast<float>(origin[1] - minY),
                        static_cast<float>(origin[2])};
    const float *d = direction;
    // Above everything the ray cannot be blocked any more.
    float end = length;
    if (d[2] > Epsilon) {
        // With top at 12 m, a start at 2 m and a rise of 0.5 per metre, nothing can block after 20
        // m. A start above top makes end negative, and the ray counts as open.
        end = std::min(end, (top - o[2]) / d[2]);
    }
    if (end <= 0.0f) {
        return 1.0f;
    }
    float light = 1.0f;
    // A crown is listed in each cell its box touches but may dim the ray only once. The first 64
    // are remembered as bits; higher ones go into a vector, which takes no memory until one turns
    // up.
    uint64_t crownsSeen = 0;
    std::vector<int32_t> manyCrowns;
    // The Moller-Trumbore test: u and v place the hit along the two edges, and along is its
    // distance on the ray.
    auto hitTriangle = [&](const Triangle &t) {
        float p[3];
        Cross(d, t.e2, p);
        const float det = Dot(t.e1, p);
        // A ray nearly level with the triangle's plane, or a triangle almost without area, counts
        // as a miss; this also keeps the division below in bounds.
        if (det > -Epsilon && det < Epsilon) {
            return false;
        }
        const float inv = 1.0f / det;
        const float s[3] = {o[0] - (t.a[0] - minX), o[1] - (t.a[1] - minY), o[2] - t.a[2]};
        const float u = Dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) {
            return false;
        }
        float q[3];
        Cross(s, t.e1, q);
        const float v = Dot(d, q) * inv;
        if (v < 0.0f || u + v > 1.0f) {
            return false;
        }
        const float along = Dot(t.e2, q) * inv;
        // Hits in the first centimetre are left out, so that a surface the ray starts on does not
        // shade it.
        return along > 0.01f && along < end;
    };
    auto crossCrown = [&](int index) {
        if (index < 64) {
            if ((crownsSeen >> index) & 1u) {
                return;
            }
            crownsSeen |= uint64_t{1} << index;
        } else {
            if (std::find(manyCrowns.begin(), manyCrowns.end(), index) != manyCrowns.end()) {
                return;
            }
            manyCrowns.push_back(index);
        }
        const Crown &c = crowns[static_cast<size_t>(index)];
        const float s[3] = {o[0] - (c.centre[0] - minX), o[1] - (c.centre[1] - minY), o[2] - c.centre[2]};
        const float b = Dot(s, d);
        // The ray enters the sphere at -b - root and leaves it at -b + root. A crown of radius 3 m
        // straight ahead at 10 m has b = -10 and disc = 9, so it is crossed from 7 to 13 m. A ray
        // that just touches it is not dimmed.
        const float disc = b * b - (Dot(s, s) - c.radius * c.radius);
        if (disc <= 0.0f) {
            return;
        }
        const float root = std::sqrt(disc);
        // A start inside the crown counts as well: the near distance is then negative but the far
        // one is not.
        if (-b + root > 0.0f && -b - root < end) {
            light *= c.transmission;
        }
    };
    // Walks the cells the ray's ground track crosses (2D DDA).
    int cx = static_cast<int>(std::floor(o[0] / CellSide));
    int cy = static_cast<int>(std::floor(o[1] / CellSide));
    const int stepX = d[0] > 0.0f ? 1 : -1;
    const int stepY = d[1] > 0.0f ? 1 : -1;
    const float big = 1e30f;
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]);
    // Distance along the ray to the first border in x. From 3 m with a direction part of 0.5 that
    // is (8 - 3) / 0.5 = 10 m, and later borders follow every 16 m. An axis the ray hardly moves
    // along gets a distance beyond any end.
    float nextX = ax > Epsilon ? ((static_cast<float>(cx + (stepX > 0 ? 1 : 0)) * CellSide) - o[0]) / d[0] : big;
    float nextY = ay > Epsilon ? ((static_cast<float>(cy + (stepY > 0 ? 1 : 0)) * CellSide) - o[1]) / d[1] : big;
    const float deltaX = ax > Epsilon ? CellSide / ax : big;
    const float deltaY = ay > Epsilon ? CellSide / ay : big;
    float entered = 0.0f;
    // A ray that starts outside the grid steps on through empty space as long as it may still
    // enter.
    while (entered < end) {
        if (cx >= 0 && cy >= 0 && cx < columns && cy < rows) {
            const size_t cell = static_cast<size_t>(cy) * columns + cx;
            // A rising ray that enters a cell above all it holds passes.
            const bool over = d[2] >= 0.0f && o[2] + d[2] * entered > cellTop[cell];
            for (uint32_t i = over ? cellStart[cell + 1] : cellStart[cell]; i < cellStart[cell + 1]; ++i) {
                const int32_t item = cellItems[i];
                if (item >= 0) {
                    // The hit may lie in a later cell. That is no matter, since any triangle
                    // before end blocks the ray and the nearest one is not needed.
                    if (hitTriangle(triangles[static_cast<size_t>(item)])) {
                        return 0.0f;
                    }
                } else {
                    crossCrown(-1 - item);
                }
            }
        } else if ((cx < 0 && stepX < 0) || (cy < 0 && stepY < 0) || (cx >= columns && stepX > 0) ||
                   (cy >= rows && stepY > 0)) {
            break;   // left the grid for good
        }
        // The nearer border is crossed first. For a vertical ray both are at 1e30, so entered
        // passes end and the loop stops after its one cell.
        if (nextX < nextY) {
            entered = nextX;
            nextX += deltaX;
            cx += stepX;
        } else {
            entered = nextY;
            nextY += deltaY;
            cy += stepY;
        }
    }
    return light;
}

// Returns one map per light, filled row by row along the path. Prepare must have run on the scene.
// The cache key holds neither scene nor lights, so one cache may serve several paths but only with
// the same scene and the same lights in the same order.
std::vector<PathLightMapFields> BakePathLightMaps(const LightMapScene &scene, const std::vector<PathNodeFields> &nodes,
                                                  int closed, const BakeLight *lights, int lightCount,
                                                  LightMapBakeCache &cache)
{
    const int n = static_cast<int>(nodes.size());
    const int height = LightGridRows(n, closed);
    // Lights beyond the size of a cell's array are dropped, so fewer maps than asked for may come
    // back.
    lightCount = std::min(lightCount, static_cast<int>(sizeof LightMapBakeCache::Cell::sun / sizeof(float)));
    std::vector<PathLightMapFields> maps(static_cast<size_t>(lightCount));
    // A path without rows still gets its maps, but with no words or items in them.
    if (height == 0) {
        return maps;
    }
    const size_t size = static_cast<size_t>(height) * LightGridColumns;
    for (PathLightMapFields &map : maps) {
        map.width = LightGridColumns;
        map.height = static_cast<uint32_t>(height);
        map.words.resize(size);
        map.items.resize(size);
    }
    // A loop has one more span, from the last node back to the first: five nodes make five spans
    // closed and four open. The remainder below gives that last span its end node.
    const int spans = closed ? n : n - 1;
    for (int i = 0; i < spans; ++i) {
        const PathNode a = ToPathNode(nodes[static_cast<size_t>(i)]);
        const PathNode b = ToPathNode(nodes[static_cast<size_t>((i + 1) % n)]);
        // A span is known by both its nodes' places and a's frame.
        std::vector<int32_t> key(a.position, a.position + 3);
        key.insert(key.end(), b.position, b.position + 3);
        for (const float value : {a.direction[0], a.direction[1], a.outerLeft, a.outerRight}) {
            // Rounded to 1/65536, so that keys compare as whole numbers.
            key.push_back(static_cast<int32_t>(std::lround(value * 65536.0f)));
        }
        // The lookup adds an empty entry for a new span, and empty is what marks it as not yet
        // traced.
        std::vector<LightMapBakeCache::Cell> &cells = cache.spans[key];
        const int spanRows = LightGridRowsPerSpan;
        if (cells.empty()) {
            cells.resize(static_cast<size_t>(spanRows) * LightGridColumns);
            // The sky changes slowly: traced once for each pair of columns
            // in the middle of the span.
            int node;
            float t;
            LightGridRowSpan(i * LightGridRowsPerSpan + SkyRow, &node, &t);
            for (int c = 0; c < LightGridColumns; c += SkyColumns) {
                double origin[3];
                TracePlace(a, b, t, LightGridAcross(LightGridColumns, c), origin);
                LightMapBakeCache::Cell sky{};
                TraceSky(scene, origin, sky);
                for (int j = 0; j < spanRows; ++j) {
                    for (int k = c; k < c + SkyColumns && k < LightGridColumns; ++k) {
                        // This copies the whole cell and so sets its sun shares to zero. The sky
                        // must therefore be spread over the span before the sun is traced.
                        cells[static_cast<size_t>(j) * LightGridColumns + k] = sky;
                    }
                }
            }
            for (int j = 0; j < spanRows; ++j) {
                LightGridRowSpan(i * LightGridRowsPerSpan + j, &node, &t);
                for (int c = 0; c < LightGridColumns; ++c) {
                    double origin[3];
                    TracePlace(a, b, t, LightGridAcross(LightGridColumns, c), origin);
                    TraceSun(scene, origin, lights, lightCount, cells[static_cast<size_t>(j) * LightGridColumns + c]);
                }
            }
        }

        // Runs for cached spans too, since the cache holds only what a cell sees and not the
        // encoded bytes.
        for (int j = 0; j < spanRows; ++j) {
            for (int c = 0; c < LightGridColumns; ++c) {
                // The cache counts rows from the start of the span, the map from the start of the
                // path.
                const size_t at = static_cast<size_t>(i * LightGridRowsPerSpan + j) * LightGridColumns + c;
                const LightMapBakeCache::Cell &cell = cells[static_cast<size_t>(j) * LightGridColumns + c];
                for (int l = 0; l < lightCount; ++l) {
                    Encode(cell, l, lights[l], &maps[static_cast<size_t>(l)].words[at],
                           &maps[static_cast<size_t>(l)].items[at]);
                }
            }
        }
    }
    return maps;
}
