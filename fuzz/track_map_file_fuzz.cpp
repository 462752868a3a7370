// A track screen map file (data\smx\<code><n>.pth): read from memory and
// from a file; every accepted path has its start node among its nodes.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "world/track_map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    TrackMapPath path;
    if (ReadTrackMapImage(data, size, &path)) {
        if (path.startNode < 0 || static_cast<size_t>(path.startNode) >= path.nodes.size()) {
            std::abort();
        }
        TrackMapBounds bounds;
        GrowTrackMapBounds(&bounds, path);
        const TrackMapTransform t = MakeTrackMapTransform(bounds, 4.0f / 3.0f);
        float x = 0.0f, y = 0.0f;
        t.ToScreen(static_cast<float>(path.nodes[0].x), static_cast<float>(path.nodes[0].y), &x, &y);
        TrackMapArrowAngle(path.nodes[static_cast<size_t>(path.startNode)], 1);
    }
    const char *file = FuzzWriteFile("data\\smx\\FZ1.pth", data, size);
    ReadTrackMapFile(file, &path);
    FuzzRemoveFile(file);
    return 0;
}
