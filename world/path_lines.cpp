/*
 * Builds a ribbon along the path from the three driving-line points stored in each node and draws
 * it through the shared world batch. Each node adds one row of three vertices, and neighbouring
 * rows are joined by two quads that reuse their indices. Those indices hold only until the batch
 * is flushed, so a ribbon that spans several batches must add its joining row again.
 */
#include "world/path_lines.h"

#include "core/fixed_math.h"
#include "render/geometry_batch.h"
#include "render/standard_textures.h"
#include "world/path.h"

namespace {

struct NodeVertices {
    uint16_t index[3];
};

NodeVertices AddNodeVertices(const PathNode &node)
{
    static const float u[3] = {0.0f, 0.5f, 1.0f};
    NodeVertices out = {};
    for (int k = 0; k < 3; ++k) {
        const DrivingLine &line = node.lines[k];
        out.index[k] = AddWorldVertex(static_cast<float>(line.point[0]) * FixToFloat,
                                      static_cast<float>(line.point[1]) * FixToFloat,
                                      static_cast<float>(line.point[2]) * FixToFloat, u[k], 0.5f, line.colour);
    }
    return out;
}

void JoinNodes(const NodeVertices &a, const NodeVertices &b)
{
    AddWorldQuad(a.index[0], b.index[0], b.index[1], a.index[1]);
    AddWorldQuad(a.index[1], b.index[1], b.index[2], a.index[2]);
}

int32_t ClampNode(int32_t node, int32_t count)
{
    return node < 0 ? 0 : (node >= count ? count - 1 : node);
}

}  // namespace

void DrawPathLines(const Path *path, int32_t firstNode, int32_t lastNode)
{
    if (path == nullptr || path->nodes == nullptr || path->nodeCount <= 0) {
        return;
    }
    const int32_t count = path->nodeCount;
    const int32_t first = ClampNode(firstNode, count);
    const int32_t last = ClampNode(lastNode, count);
    // Node pairs to join: both 0 is once round, back to the first node.
    int32_t pairs = last - first;
    // This tests the arguments as passed, not the clamped ones: -3 to 0 also clamps to 0 and 0,
    // but joins no pairs.
    if (firstNode == 0 && lastNode == 0) {
        pairs = count;
    } else if (pairs < 0) {
        // The range crosses the end of the path: with 100 nodes, 95 to 5 gives -90 + 100 = 10
        // pairs.
        pairs += count;
    }
    BeginWorldBatch(StandardMaterials.racingLine, 0, 0);
    const NodeVertices firstVertices = AddNodeVertices(path->nodes[first]);
    NodeVertices before = firstVertices;
    // Once round, the last pair may reuse the first row's vertices, but only while their batch is
    // still open; after a flush the first node is added afresh.
    bool firstInBatch = true;
    int32_t node = first;
    for (int32_t i = 0; i < pairs; ++i) {
        node = node + 1 == count ? 0 : node + 1;
        // A long path fills the batch: it is drawn and the walk goes on in a
        // new one from the last node's vertices.
        if (WorldBatch.vertexCount + 6 > WorldBatch.VertexCapacity() ||
            WorldBatch.triangleCount * 3 + 12 > WorldBatch.IndexCapacity()) {
            FlushWorldBatch();
            BeginWorldBatch(StandardMaterials.racingLine, 0, 0);
            before = AddNodeVertices(path->nodes[node == 0 ? count - 1 : node - 1]);
            firstInBatch = false;
        }
        const NodeVertices current =
            (node == first && firstInBatch) ? firstVertices : AddNodeVertices(path->nodes[node]);
        JoinNodes(before, current);
        before = current;
    }
    FlushWorldBatch();
}
