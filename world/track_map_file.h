#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The track screen's map of a configuration: data\smx\<code><n>.pth, a data
// file with the id "KZVPTH": u32 node count, u32 start node, then the nodes
// of 40 bytes each (i32 x, y, z in 16.16; f32 direction x, y, z; two f32 not
// used here; f32 left and right extent in metres). The nodes form a closed
// loop.

constexpr const char *TrackMapFileId = "KZVPTH";
constexpr int TrackMapFileVersion = 1;
constexpr int TrackMapNodeBytes = 40;

struct TrackMapNode {
    int32_t x, y, z;        // 16.16
    float dirX, dirY, dirZ; // the driving direction
    float spare[2];
    float left, right;      // extents in metres
};
static_assert(sizeof(TrackMapNode) == TrackMapNodeBytes, "map nodes are 40 bytes");

// One configuration's map: empty (no nodes) when its file is missing or
// refused.
struct TrackMapPath {
    int32_t startNode = 0;
    float length = 0.0f;  // metres around the closed loop
    std::vector<TrackMapNode> nodes;
};

// The bounds of a site's maps (16.16), growing from 0.
struct TrackMapBounds {
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Reads one map file. A count whose nodes do not fit in the file, or a start
// node not below the count, makes the file count as missing (false, the path
// empty).
bool ReadTrackMapFile(const char *path, TrackMapPath *out);
// The same over a file image in memory (header included).
bool ReadTrackMapImage(const uint8_t *data, size_t size, TrackMapPath *out);
// Writes a map file (the data generator and tests): 0 on success.
int WriteTrackMapFile(const char *path, const TrackMapNode *nodes, int count, int startNode);
// The bounds grown to include every node of the path.
void GrowTrackMapBounds(TrackMapBounds *bounds, const TrackMapPath &path);

// The map's place on the screen: screen x and y of a point (16.16) for the
// bounds and the screen's width over height.
struct TrackMapTransform {
    float scale;    // screen units per 16.16 unit across
    float aspect;   // width over height
    float centreX, centreY;
    float offsetX;
    void ToScreen(float x, float y, float *sx, float *sy) const;
};
TrackMapTransform MakeTrackMapTransform(const TrackMapBounds &bounds, float widthOverHeight);
// The start arrow's angle for a node's direction (turned by pi when the
// configuration is driven reversed).
float TrackMapArrowAngle(const TrackMapNode &node, int reversed);
