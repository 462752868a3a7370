/*
 * Loads, reshapes and measures the chain of track cross-sections that makes up a path. Path::Read
 * fills the node arrays, lists and light maps from a stream through size-checked helpers, and on
 * damage empties the path through FreeAll. Path::Reverse turns that data round in place, and
 * PathNode::Interpolate makes new nodes between two others. SetUpLapTiming works on a loaded path:
 * with path knowledge it probes the ground under the nodes through QueryGround, then derives
 * distances, centre and radius. It reads CurrentWorld, so the configuration and reversed state
 * must be set first, and its results go stale when the path is reversed.
 */
#include "world/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/colour.h"
#include "core/data_stream.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "vehicle/fix_convert.h"
#include "vehicle/surface_table.h"
#include "world/map_squares.h"
#include "world/solid_object.h"
#include "world/track_colours.h"
#include "world/world.h"
#include "world/world_messages.h"

namespace {

// Flags and spare take 4 bytes, position and direction 12 each and the four lateral limits 16, 44
// in all. The sum must follow the reads in PathNode::Read, because the size checks made before
// reading rest on it.
constexpr int NodeFixedBytes = 44;            // flags to outer right limit
constexpr int ListEntryBytes = 4;
constexpr int32_t OneMetre = 65536;
constexpr int32_t LineLift = 2048;            // 1/32 m above the ground
constexpr float LapRadiusMargin = 20.0f;      // metres
constexpr float LapRadiusMinimum = 384.0f;    // metres
constexpr float DefaultLineOffsets[3] = {-1.0f, 0.0f, 1.0f};

// The smallest record a node can have: fixed part, optional band data, the
// value and three empty lists.
int MinimumNodeBytes(int withBandData)
{
    // Without band data this gives 44 + 4 + 12 = 60 bytes, with it 188.
    return NodeFixedBytes + (withBandData ? PathBandBytes : 0) + 4 + 3 * 4;
}

// The ids later index the visibility planes, so one id at or above the plane size rejects the
// whole list. The list is emptied before the error return, leaving the caller nothing of it to
// free.
int ReadCheckedList(IdList &list, DataStream *stream)
{
    if (list.Read(stream) != 0) {
        return 1;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.entries[i].id >= VisibilityPlaneSize) {
            list.Free();
            return 1;
        }
    }
    return 0;
}

// PathNode has no destructor, so the lists must go before the array or their memory would leak.
// Pointer and count are references and end up cleared, which makes a second call do nothing.
void FreeNodeArray(PathNode *&nodes, int32_t &count)
{
    for (int i = 0; i < count; ++i) {
        nodes[i].FreeLists();
    }
    delete[] nodes;
    nodes = nullptr;
    count = 0;
}

// Reads count node records into a fresh zeroed array. 0, or non-zero when
// the data is damaged (the array is then freed).
int ReadNodeArray(DataStream *stream, int version, int count, int withBandData, PathNode *&nodes, int32_t &nodeCount)
{
    nodes = nullptr;
    nodeCount = 0;
    if (count == 0) {
        return 0;
    }
    // Tested before allocating, so a damaged count cannot ask for more nodes than the data could
    // hold: 1000 nodes without band data need at least 60000 bytes left. The product is formed in
    // 64 bits.
    if (static_cast<int64_t>(count) * MinimumNodeBytes(withBandData) > stream->Remaining()) {
        return 1;
    }
    nodes = new PathNode[count]();
    // Set before the first record is read, so that a failure part way lets FreeNodeArray walk the
    // whole array. Nodes not reached yet are zeroed and hold empty lists.
    nodeCount = count;
    for (int i = 0; i < count; ++i) {
        if (nodes[i].Read(stream, version, withBandData) != 0) {
            FreeNodeArray(nodes, nodeCount);
            return 1;
        }
    }
    return 0;
}

void ReverseBits(IdList &list)
{
    list.ReverseFlagBits();
}

// Reverses, then rotates left. With rotation 2, 0 1 2 3 4 becomes 4 3 2 1 0 and then 2 1 0 4 3;
// the same call again gives back 0 1 2 3 4. The empty case must leave early because the rotation
// is taken modulo count.
template <typename T>
void ReverseAndRotate(T *items, uint64_t count, uint64_t rotation)
{
    if (count == 0) {
        return;
    }
    std::reverse(items, items + count);
    std::rotate(items, items + rotation % count, items + count);
}

bool IsRoadSurface(const TrackColour *surface)
{
    // A probe can report no surface, which counts as NoSurfaceKind. The range test comes before
    // the table lookup, so a kind outside the table is simply not road.
    const int kind = surface ? surface->surfaceKind : NoSurfaceKind;
    return kind >= 0 && kind < SurfaceKindCount && SurfaceTable[kind].onRoad != 0;
}

// A vertical probe from `above` over the point down to `below` under it.
int ProbeDown(const int32_t point[3], int32_t above, int32_t below, ContactProbe &record)
{
    record.Clear();
    // The query takes the end of the ray and its vector, not its start. With above at 1 m and
    // below at 2 m, the end lies 2 m under the point and the vector is 3 m downward.
    const FixVector end = {point[0], point[1], WrapSub(point[2], below)};
    const FixVector ray = {0, 0, -(above + below)};
    return SolidContactQuery(end, ray, record);
}

} // namespace

// ---------------------------------------------------------------- PathNode

PathNode::PathNode(const PathNode &a, const PathNode &b, float t, int full)
{
    Interpolate(a, b, t, full);
}

void PathNode::FreeLists()
{
    for (IdList &list : deltas) {
        list.Free();
    }
}

int PathNode::Read(DataStream *stream, int /*version*/, int withBandData)
{
    // Covers the fixed part, value and three list sizes in one test. Longer lists can still run
    // past the data, which the overrun test at the end catches.
    if (stream->Remaining() < MinimumNodeBytes(withBandData)) {
        return 1;
    }
    flags = static_cast<uint8_t>(stream->ReadU8());
    stream->ReadBytes(spare, 3);
    for (int32_t &p : position) {
        p = static_cast<int32_t>(stream->ReadU32());
    }
    for (float &d : direction) {
        d = stream->ReadFloat();
    }
    leftEdge = stream->ReadFloat();
    rightEdge = stream->ReadFloat();
    outerLeft = stream->ReadFloat();
    outerRight = stream->ReadFloat();
    // The limits are range-checked before use because they are later scaled to 16.16. The tests
    // ask for values inside the bounds, so a value that is not a number fails as well.
    bool sound = IsSoundPathLateral(leftEdge) && IsSoundPathLateral(rightEdge) && IsSoundPathLateral(outerLeft) &&
                 IsSoundPathLateral(outerRight);
    for (const float d : direction) {
        sound = sound && d >= -PathMaxDirection && d <= PathMaxDirection;
    }
    if (!sound) {
        return 1;
    }
    if (withBandData) {
        stream->ReadBytes(band, PathBandBytes);
    }
    value = stream->ReadU32();
    for (int k = 0; k < 3; ++k) {
        // Line offsets are not part of the record and start at 1 m left, centre and 1 m right.
        lines[k].offset = DefaultLineOffsets[k];
        if (ReadCheckedList(deltas[k], stream) != 0) {
            // Lists already read for this node are released too, so a failure at the third list
            // does not strand the first two.
            FreeLists();
            return 1;
        }
    }
    return stream->overrun ? 1 : 0;
}

PathPlace InterpolatePathPlace(const PathNode &a, const PathNode &b, float t)
{
    PathPlace place;
    for (int k = 0; k < 3; ++k) {
        // Two 32-bit positions can differ by more than 32 bits hold, hence the 64-bit difference.
        // From 0 to 65536 at t 0.25 the result is 16384, a quarter of a metre.
        const int64_t span = static_cast<int64_t>(b.position[k]) - a.position[k];
        place.position[k] = WrapAdd(a.position[k], RoundToInt(static_cast<float>(span) * t));
        place.direction[k] = a.direction[k] + (b.direction[k] - a.direction[k]) * t;
    }
    place.leftEdge = a.leftEdge + (b.leftEdge - a.leftEdge) * t;
    place.rightEdge = a.rightEdge + (b.rightEdge - a.rightEdge) * t;
    place.outerLeft = a.outerLeft + (b.outerLeft - a.outerLeft) * t;
    place.outerRight = a.outerRight + (b.outerRight - a.outerRight) * t;
    const float dx = static_cast<float>(static_cast<int64_t>(b.position[0]) - a.position[0]);
    const float dy = static_cast<float>(static_cast<int64_t>(b.position[1]) - a.position[1]);
    // Projects the plan vector from a to b on the blended direction, then scales to metres times
    // 5. Nodes 10 m apart along direction (1, 0) give 5 x 655360 / 65536 = 50. The value uses the
    // full span, so t affects it only through the direction.
    place.span = 5.0f * (dx * place.direction[0] + dy * place.direction[1]) / 65536.0f;
    return place;
}

float PathNode::Interpolate(const PathNode &a, const PathNode &b, float t, int full)
{
    // The lists must be freed before the assignment below overwrites their pointers. That
    // assignment also clears the node before a and b are read, so neither may be this node itself.
    FreeLists();
    *this = PathNode();
    const PathPlace place = InterpolatePathPlace(a, b, t);
    for (int k = 0; k < 3; ++k) {
        position[k] = place.position[k];
        direction[k] = place.direction[k];
    }
    leftEdge = place.leftEdge;
    rightEdge = place.rightEdge;
    outerLeft = place.outerLeft;
    outerRight = place.outerRight;
    // Without full, the line offsets, value and band bytes stay zero. The delta lists stay empty
    // either way.
    if (full) {
        for (int k = 0; k < 3; ++k) {
            lines[k].offset = DefaultLineOffsets[k];
        }
        value = 0xFFFFFFFFu;
        for (int i = 0; i < PathBandBytes; ++i) {
            const float from = a.band[i];
            // Bytes 100 and 200 at t 0.25 give 125. The result fits a byte as long as t lies
            // within 0 to 1.
            band[i] = static_cast<uint8_t>(RoundToInt(from + (static_cast<float>(b.band[i]) - from) * t));
        }
    }
    return place.span;
}

void PathNode::GetLateralPoint(int32_t point[3], float margin, float offset) const
{
    // With limits -6 and 6 and margin 0.5, offsets are held to -4.5 to 4.5, so a request for 8 m
    // becomes 4.5. If the limits are so close that low exceeds high, an offset under low takes low
    // and any other takes high.
    const float low = outerLeft + 1.0f + margin;
    const float high = outerRight - (1.0f + margin);
    if (offset < low) {
        offset = low;
    } else if (offset > high) {
        offset = high;
    }
    // Moves along the right-hand normal (dir.y, -dir.x): for direction (0, 1), a positive offset
    // raises x and leaves y alone.
    point[0] = WrapAdd(position[0], MetresToFix(offset * direction[1]));
    point[1] = WrapAdd(position[1], MetresToFix(-offset * direction[0]));
    point[2] = position[2];
}

int PathNode::QueryGround(int *onRoad)
{
    int timingValue = 0;
    ContactProbe record;
    // The ground under the node is probed only when the caller passes onRoad; with null the
    // returned timing value is 0. When the probe hits nothing, onRoad keeps the value 1.
    if (onRoad) {
        *onRoad = 1;
        if (ProbeDown(position, OneMetre, 2 * OneMetre, record)) {
            timingValue = static_cast<int>(record.tag);
            if (!IsRoadSurface(record.surface)) {
                *onRoad = 0;
            }
        }
    }
    if (GraphicsEnabled) {
        // Lines spread wider than 2 m fade in proportion: a width of 4 m halves each weight, while
        // 2 m or less leaves it whole. A width of zero divides to infinity, which the minimum
        // turns into 1.
        const float width = lines[2].offset - lines[0].offset;
        for (DrivingLine &line : lines) {
            const int32_t offset = MetresToFix(line.offset);
            line.point[0] = WrapAdd(position[0], RoundToInt(static_cast<float>(offset) * direction[1]));
            line.point[1] = WrapAdd(position[1], RoundToInt(static_cast<float>(offset) * -direction[0]));
            line.point[2] = position[2];
            float alpha = line.weight * std::min(2.0f / width, 1.0f);
            alpha = std::clamp(alpha, 0.0f, 1.0f);
            // Only the top byte, alpha, is filled; the colour bytes below it stay zero.
            line.colour = static_cast<uint32_t>(RoundToInt(alpha * RubberDark * 255.0f)) << 24;
            if (CurrentWorld) {
                // Starts 2 m above and ends 4 m below the node's height, a longer reach than the
                // timing probe, since a line point lies off to the side where the ground may be
                // higher or lower.
                if (ProbeDown(line.point, 2 * OneMetre, 4 * OneMetre, record)) {
                    line.point[2] = record.hitPoint.z + LineLift;
                    // A line point off the road, or with no ground found, gets alpha 0 and so does
                    // not show.
                    if (!IsRoadSurface(record.surface)) {
                        line.colour = 0;
                    }
                } else {
                    line.colour = 0;
                }
            }
        }
    }
    return timingValue;
}

// -------------------------------------------------------------------- Path

Path::~Path()
{
    FreeAll();
}

void Path::FreeNodes()
{
    FreeNodeArray(nodes, nodeCount);
}

void Path::FreeSecondNodes()
{
    FreeNodeArray(secondNodes, secondNodeCount);
}

// Also serves a half-read path: light map entries are created zeroed, so deleting the arrays of an
// entry never filled is harmless. Flags and lap timing results are left as they are.
void Path::FreeAll()
{
    FreeNodes();
    FreeSecondNodes();
    for (IdList &list : baseLists) {
        list.Free();
    }
    for (int i = 0; i < lightMapCount; ++i) {
        delete[] lightMaps[i].words;
        delete[] lightMaps[i].items;
    }
    delete[] lightMaps;
    lightMaps = nullptr;
    lightMapCount = 0;
}

int Path::Read(DataStream *stream, int version)
{
    // Reading into a path that already holds data releases the old contents first.
    FreeAll();
    flags = stream->ReadU32();
    // This word is read only to move the stream on.
    stream->ReadU32();
    const int count = stream->ReadU16() & 0xFFFF;
    const int secondCount = stream->ReadU16() & 0xFFFF;
    const int withBand = (flags & PathHasBandData) != 0;
    int damaged = stream->overrun;
    if (!damaged) {
        damaged = ReadNodeArray(stream, version, count, withBand, nodes, nodeCount);
    }
    if (!damaged) {
        // Only the main nodes are smoothed, with limits of neighbours brought to within 1 m.
        SmoothOuterLimits(nodes, nodeCount, 1.0f);
        damaged = ReadNodeArray(stream, version, secondCount, 0, secondNodes, secondNodeCount);
    }
    for (int k = 0; k < 3 && !damaged; ++k) {
        damaged = ReadCheckedList(baseLists[k], stream);
    }
    if (!damaged) {
        const uint32_t mapCount = stream->ReadU32();
        // Each light map needs at least its two size words.
        if (static_cast<int64_t>(mapCount) * 8 > stream->Remaining()) {
            damaged = 1;
        } else if (mapCount > 0) {
            // Zeroed and counted before the maps are filled, so that FreeAll can release whatever
            // was allocated if a later map turns out damaged.
            lightMaps = new PathLightMap[mapCount]();
            lightMapCount = static_cast<int32_t>(mapCount);
            for (uint32_t i = 0; i < mapCount && !damaged; ++i) {
                PathLightMap &map = lightMaps[i];
                const uint32_t width = stream->ReadU32();
                const uint32_t height = stream->ReadU32();
                const uint64_t size = static_cast<uint64_t>(width) * height;
                if (size * (4 + sizeof(PathLightMapItem)) > static_cast<uint64_t>(std::max<int64_t>(stream->Remaining(), 0))) {
                    damaged = 1;
                    break;
                }
                map.width = width;
                map.height = height;
                // A map with a zero side keeps null arrays but records its width and height.
                // Path::Reverse skips it by the same size test.
                if (size > 0) {
                    map.words = new uint32_t[size];
                    map.items = new PathLightMapItem[size];
                    stream->ReadBlock(map.words, static_cast<int>(size * 4));
                    stream->ReadBlock(map.items, static_cast<int>(size * sizeof(PathLightMapItem)));
                }
            }
        }
    }
    // Block reads report running out of data only through the overrun flag, so it is tested once
    // more before the path counts as good.
    if (damaged || stream->overrun) {
        FreeAll();
        return 1;
    }
    return 0;
}

// Distances, finish and split nodes are not recomputed here; SetUpLapTiming has to do that once
// the world's reversed flag agrees with the new direction.
void Path::Reverse(int rotation)
{
    ReversePathNodes(nodes, nodeCount);
    ReversePathNodes(secondNodes, secondNodeCount);
    for (IdList &list : baseLists) {
        ReverseBits(list);
    }
    // A negative rotation counts as none; cast straight to unsigned it would become a huge shift.
    const uint64_t k = rotation > 0 ? static_cast<uint64_t>(rotation) : 0;
    for (int i = 0; i < lightMapCount; ++i) {
        PathLightMap &map = lightMaps[i];
        const uint64_t size = static_cast<uint64_t>(map.width) * map.height;
        if (size == 0) {
            continue;
        }
        ReverseAndRotate(map.words, size, k);
        ReverseAndRotate(map.items, size, k);
    }
}

// -------------------------------------------------------------- Algorithms

void SmoothOuterLimits(PathNode *nodes, int count, float step)
{
    // Repeats whole passes until nothing moves. A tight node spreads forward within one pass but
    // backward by only one node per pass, so a single pass is not enough. Limits only move inward,
    // and the tightest node is not moved as long as step is well above 0.001.
    if (count < 1) {
        return;
    }
    bool changed = true;
    while (changed) {
        changed = false;
        // Running from 1 to count rather than from 0 keeps i - 1 from going negative before the
        // modulo.
        for (int i = 1; i <= count; ++i) {
            const PathNode &node = nodes[i % count];
            const float low = node.outerLeft - step;
            const float high = node.outerRight + step;
            const int neighbours[2] = {(i - 1) % count, (i + 1) % count};
            for (int j : neighbours) {
                PathNode &other = nodes[j];
                // With step 1, a node at -5 beside one at -9 gives low = -6, and the neighbour
                // moves to -5.999. The extra 0.001 keeps rounding from triggering the same
                // correction again.
                if (other.outerLeft < low) {
                    other.outerLeft = low + 0.001f;
                    changed = true;
                }
                if (other.outerRight > high) {
                    other.outerRight = high - 0.001f;
                    changed = true;
                }
            }
        }
    }
}

void ReversePathNodes(PathNode *nodes, int count)
{
    if (count < 1) {
        return;
    }
    std::reverse(nodes, nodes + count);
    for (int i = 0; i < count; ++i) {
        PathNode &node = nodes[i];
        for (float &d : node.direction) {
            d = -d;
        }
        // Right becomes left when travel turns round, so the sides swap and change sign: edges -4
        // and 6 become -6 and 4.
        const float left = node.leftEdge;
        node.leftEdge = -node.rightEdge;
        node.rightEdge = -left;
        const float outer = node.outerLeft;
        node.outerLeft = -node.outerRight;
        node.outerRight = -outer;
        // A separate buffer is needed because each group is read again from the opposite end.
        // Group 0 takes group 7 with its two halves exchanged, group 1 takes group 6, and so on,
        // so mirroring twice restores the bytes.
        uint8_t band[PathBandBytes];
        for (int group = 0; group < 8; ++group) {
            const uint8_t *from = node.band + (7 - group) * 16;
            std::memcpy(band + group * 16, from + 8, 8);
            std::memcpy(band + group * 16 + 8, from, 8);
        }
        std::memcpy(node.band, band, PathBandBytes);
        for (IdList &list : node.deltas) {
            list.ReverseFlagBits();
        }
    }
}

void SetUpLapTiming(Path *path)
{
    World *world = CurrentWorld;
    const bool knowledge = world && world->knowledgePath;
    // Starts at 0 where the probes below will add up the share, and at a full 1 where there is no
    // path knowledge to measure it.
    path->onRoadShare = knowledge ? 0.0f : 1.0f;
    path->finishNode = -1;
    for (int32_t &split : path->splitNodes) {
        split = -1;
    }
    const int n = path->nodeCount;
    if (n < 1) {
        path->centre[0] = path->centre[1] = path->centre[2] = 0;
        path->radius = 0;
        return;
    }
    const int timingLines = world ? world->timingLineCount : 0;
    if (knowledge) {
        // Set for the duration of the probes and cleared after the loop. Configuration 2 uses bit
        // 2 forward and bit 18 reversed.
        CheckpointConfigBit = 1u << (world->config + (world->reversed ? 16 : 0));
        int previous = 0;
        for (int i = 0; i < n; ++i) {
            int onRoad = 0;
            const int v = path->nodes[i].QueryGround(&onRoad);
            if (onRoad) {
                path->onRoadShare += 1.0f / static_cast<float>(n);
            }
            // A run of nodes on one timing line counts at its first node.
            if (v != 0 && v != previous) {
                if (v == 1) {
                    path->finishNode = i;
                } else if (v <= 1 + PathMaxSplits) {
                    // Timing values above 4 name no split and are ignored.
                    const int split = world->reversed ? timingLines + 1 - v : v - 1;
                    // Rejects negative values and, when reversed, values above the number of
                    // timing lines, both of which would index outside splitNodes. If two runs name
                    // the same split, the later one stands.
                    if (split >= 1 && split <= PathMaxSplits) {
                        path->splitNodes[split - 1] = i;
                    }
                }
            }
            previous = v;
        }
        CheckpointConfigBit = 0;
    }

    int32_t minX = path->nodes[0].position[0], maxX = minX;
    int32_t minY = path->nodes[0].position[1], maxY = minY;
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, path->nodes[i].position[0]);
        maxX = std::max(maxX, path->nodes[i].position[0]);
        minY = std::min(minY, path->nodes[i].position[1]);
        maxY = std::max(maxY, path->nodes[i].position[1]);
    }

    if (knowledge && timingLines >= 1) {
        const int32_t lines[1 + PathMaxSplits] = {path->finishNode, path->splitNodes[0], path->splitNodes[1],
                                                  path->splitNodes[2]};
        bool missing = false;
        // The finish counts as the first timing line, so 3 lines check the finish and two splits.
        // A missing node is only reported; the steps below still run.
        for (int k = 0; k < timingLines && k < 1 + PathMaxSplits; ++k) {
            if (lines[k] == -1) {
                WorldPrintMessageArg("Checkpoint %d path node not found", k + 1, ColourSalmon);
                missing = true;
            }
        }
        if (missing) {
            WorldPrintMessage("Lap timing error", ColourSalmon);
        }
    }

    auto distanceBetween = [path](int a, int b) {
        const int32_t *p = path->nodes[a].position;
        const int32_t *q = path->nodes[b].position;
        return FixDistance3D(FixVector{p[0], p[1], p[2]}, FixVector{q[0], q[1], q[2]});
    };
    if (!(path->flags & PathClosedLoop)) {
        path->nodes[0].distance = 0.0f;
        for (int i = 1; i < n; ++i) {
            path->nodes[i].distance = path->nodes[i - 1].distance + distanceBetween(i - 1, i);
        }
    } else {
        // Without a finish node, the lap is measured from node 0.
        const int start = path->finishNode < 1 ? 0 : path->finishNode;
        float total = 0.0f;
        // The last step returns to the start, so the start node holds the full lap length, not 0.
        // Four nodes 10 m apart with finish node 1 give node 2 = 10, node 3 = 20, node 0 = 30 and
        // node 1 = 40.
        for (int step = 1; step <= n; ++step) {
            const int from = (start + step - 1) % n;
            const int to = (start + step) % n;
            total += distanceBetween(from, to);
            path->nodes[to].distance = total;
        }
    }

    path->centre[0] = static_cast<int32_t>((static_cast<int64_t>(minX) + maxX) / 2);
    path->centre[1] = static_cast<int32_t>((static_cast<int64_t>(minY) + maxY) / 2);
    path->centre[2] = 0;
    const float halfWidth = FixToMetres(static_cast<int32_t>((static_cast<int64_t>(maxX) - minX) / 2));
    const float halfHeight = FixToMetres(static_cast<int32_t>((static_cast<int64_t>(maxY) - minY) / 2));
    const float halfDiagonal = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    // Half extents of 300 m and 400 m give a half diagonal of 500 m and a radius of 520 m; a path
    // with a half diagonal of 100 m gets the minimum, 384 m.
    path->radius = MetresToFix(std::max(halfDiagonal + LapRadiusMargin, LapRadiusMinimum));
}
