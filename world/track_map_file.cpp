/*
 * Reads and writes the node list of a track map and works out where it goes on the screen.
 * ReadTrackMapFile loads the bytes and leaves every check to ReadTrackMapImage, which also
 * measures the lap. For drawing, GrowTrackMapBounds collects the extent of the paths,
 * MakeTrackMapTransform turns it into a scale and offset, and ToScreen applies them to a point.
 * Node positions are 16.16 metres throughout.
 */
#include "world/track_map_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "platform/file_system.h"

namespace {

constexpr int TrackMapHeaderBytes = 8;
constexpr float TrackMapUnitsPerMetre = 65536.0f;
// The map is drawn 0.2 screen units high per 288 m.
constexpr float TrackMapUnitsPer288m = 18874368.0f;
constexpr float TrackMapLeftEdge = -0.7f;
constexpr float TrackMapTop = 0.1f;
constexpr float TrackMapLeftMinimum = 600.0f * TrackMapUnitsPerMetre;

float TrackMapNodeDistance(const TrackMapNode &a, const TrackMapNode &b)
{
    // Subtracted as doubles, because the difference of two 32-bit positions may not fit in 32
    // bits.
    const double dx = (static_cast<double>(b.x) - a.x) / TrackMapUnitsPerMetre;
    const double dy = (static_cast<double>(b.y) - a.y) / TrackMapUnitsPerMetre;
    const double dz = (static_cast<double>(b.z) - a.z) / TrackMapUnitsPerMetre;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace

bool ReadTrackMapImage(const uint8_t *data, size_t size, TrackMapPath *out)
{
    *out = TrackMapPath{};
    // At least 16 bytes are needed, the header and two words, and the size is tested before memcmp
    // touches the data.
    if (data == nullptr || size < TrackMapHeaderBytes + 8 ||
        std::memcmp(data, TrackMapFileId, 6) != 0) {
        return false;
    }
    DataStream stream;
    int version = 0;
    stream.OpenMemory(data, size, &version);
    if (version < 1 || version > TrackMapFileVersion) {
        return false;
    }
    const uint32_t count = stream.ReadU32();
    const uint32_t start = stream.ReadU32();
    // The count is checked against what the file holds before anything is
    // allocated; a start node outside the nodes would point the arrow at
    // nothing.
    if (count == 0 || static_cast<uint64_t>(count) * TrackMapNodeBytes > static_cast<uint64_t>(stream.Remaining()) ||
        start >= count) {
        return false;
    }
    out->nodes.resize(count);
    for (TrackMapNode &node : out->nodes) {
        node.x = static_cast<int32_t>(stream.ReadU32());
        node.y = static_cast<int32_t>(stream.ReadU32());
        node.z = static_cast<int32_t>(stream.ReadU32());
        node.dirX = stream.ReadFloat();
        node.dirY = stream.ReadFloat();
        node.dirZ = stream.ReadFloat();
        node.spare[0] = stream.ReadFloat();
        node.spare[1] = stream.ReadFloat();
        node.left = stream.ReadFloat();
        node.right = stream.ReadFloat();
        // The node keeps its position, so the shape of the map survives. It gets a direction along
        // +y, which TrackMapArrowAngle turns into 0, and no width.
        if (!std::isfinite(node.dirX) || !std::isfinite(node.dirY) || !std::isfinite(node.left) ||
            !std::isfinite(node.right)) {
            node.dirX = 0.0f;
            node.dirY = 1.0f;
            node.left = 0.0f;
            node.right = 0.0f;
        }
    }
    if (stream.overrun) {
        *out = TrackMapPath{};
        return false;
    }
    out->startNode = static_cast<int32_t>(start);
    float length = 0.0f;
    for (size_t i = 0; i < out->nodes.size(); ++i) {
        // The modulo joins the last node to the first: four nodes at the corners of a 100 m square
        // give 400, a single node 0.
        length += TrackMapNodeDistance(out->nodes[i], out->nodes[(i + 1) % out->nodes.size()]);
    }
    out->length = length;
    return true;
}

bool ReadTrackMapFile(const char *path, TrackMapPath *out)
{
    *out = TrackMapPath{};
    FILE *file = path != nullptr ? PlatformOpenFile(path, "rb") : nullptr;
    if (file == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got = 0;
    // A read error ends the loop just like the end of the file; ReadTrackMapImage then judges the
    // bytes by their number.
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return ReadTrackMapImage(bytes.data(), bytes.size(), out);
}

// The fields must go out in the order ReadTrackMapImage reads them, three integers and seven
// floats. Count and start node are not checked here, but the reader refuses a count of 0 or a
// start not below the count.
int WriteTrackMapFile(const char *path, const TrackMapNode *nodes, int count, int startNode)
{
    DataStream stream;
    if (stream.OpenWrite(nullptr, path, TrackMapFileId, TrackMapFileVersion) != nullptr) {
        return 1;
    }
    stream.WriteU32(static_cast<uint32_t>(count));
    stream.WriteU32(static_cast<uint32_t>(startNode));
    for (int i = 0; i < count; ++i) {
        const TrackMapNode &node = nodes[i];
        stream.WriteU32(static_cast<uint32_t>(node.x));
        stream.WriteU32(static_cast<uint32_t>(node.y));
        stream.WriteU32(static_cast<uint32_t>(node.z));
        const float floats[7] = {node.dirX, node.dirY, node.dirZ, node.spare[0], node.spare[1], node.left, node.right};
        for (float f : floats) {
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof(bits));
            stream.WriteU32(bits);
        }
    }
    return stream.Close();
}

// Only ever widens, so several paths can share one set of bounds; whatever the bounds hold at the
// first call counts as part of the extent.
void GrowTrackMapBounds(TrackMapBounds *bounds, const TrackMapPath &path)
{
    for (const TrackMapNode &node : path.nodes) {
        bounds->minX = std::min(bounds->minX, node.x);
        bounds->maxX = std::max(bounds->maxX, node.x);
        bounds->minY = std::min(bounds->minY, node.y);
        bounds->maxY = std::max(bounds->maxY, node.y);
    }
}

TrackMapTransform MakeTrackMapTransform(const TrackMapBounds &bounds, float widthOverHeight)
{
    TrackMapTransform t{};
    t.aspect = widthOverHeight > 0.0f ? widthOverHeight : 1.0f;
    // With an aspect of 2, 288 m becomes 0.1 across; ToScreen multiplies y by the aspect again,
    // which gives 0.2 high.
    t.scale = 0.2f / (t.aspect * TrackMapUnitsPer288m);
    t.centreX = 0.5f * (static_cast<float>(bounds.minX) + static_cast<float>(bounds.maxX));
    t.centreY = 0.5f * (static_cast<float>(bounds.minY) + static_cast<float>(bounds.maxY));
    // The centre cancels out in ToScreen. A minX of -800 m lands exactly on the left edge, -0.7;
    // one of -300 m meets the 600 m minimum and lands 300 m to the right of it.
    const float left = std::max(std::fabs(static_cast<float>(bounds.minX)), TrackMapLeftMinimum);
    t.offsetX = (left + t.centreX) * t.scale + TrackMapLeftEdge;
    return t;
}

// A larger y gives a smaller screen y, and centreY lands on TrackMapTop.
void TrackMapTransform::ToScreen(float x, float y, float *sx, float *sy) const
{
    *sx = (x - centreX) * scale + offsetX;
    *sy = -(y - centreY) * scale * aspect + TrackMapTop;
}

// Zero points along +y and the angle grows towards -x: direction (-1, 0) gives a quarter turn.
// Reversing adds half a turn without wrapping, so the result can exceed pi.
float TrackMapArrowAngle(const TrackMapNode &node, int reversed)
{
    float angle = std::atan2(-node.dirX, node.dirY);
    if (reversed) {
        angle += 3.14159265f;
    }
    return angle;
}
