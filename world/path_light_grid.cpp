/*
 * Maps ground positions beside a path to cells of its light map and back. A position is first
 * reduced to two fractions of one span, along and across, which the row and column functions scale
 * to grid coordinates. In the other direction a whole row and column give back the fractions, and
 * from these the ground point is rebuilt. Nothing is stored between calls, so the caller must pass
 * the same nodes and counts both ways.
 */
#include "world/path_light_grid.h"

#include "world/path.h"

namespace {

constexpr double FixScale = 1.0 / 65536.0;
constexpr float FixToGridMetres = 1.0f / 65536.0f;

}  // namespace

int LightGridRows(int nodeCount, int closed)
{
    if (nodeCount < 2) {
        return 0;
    }
    // A closed path has one more span, from the last node back to the first: 5 nodes give 24 rows
    // open and 30 closed.
    return LightGridRowsPerSpan * (closed ? nodeCount : nodeCount - 1);
}

void LightGridFractions(const PathNode &a, const PathNode &b, const int32_t position[2], float *t, float *across)
{
    // The subtraction is done on the integers, because a float holds only 24 significant bits and
    // large coordinates converted first would lose their low bits.
    const float dx = static_cast<float>(position[0] - a.position[0]) * FixToGridMetres;
    const float dy = static_cast<float>(position[1] - a.position[1]) * FixToGridMetres;
    const float sx = static_cast<float>(b.position[0] - a.position[0]) * FixToGridMetres;
    const float sy = static_cast<float>(b.position[1] - a.position[1]) * FixToGridMetres;
    const float span = sx * sx + sy * sy;
    float along = span > 0.0f ? (dx * sx + dy * sy) / span : 0.0f;
    along = along < 0.0f ? 0.0f : along > 1.0f ? 1.0f : along;
    const float lateral = dx * a.direction[1] - dy * a.direction[0];
    const float width = a.outerRight - a.outerLeft;
    float side = width > 0.0f ? (lateral - a.outerLeft) / width : 0.5f;
    side = side < 0.0f ? 0.0f : side > 1.0f ? 1.0f : side;
    *t = along;
    *across = side;
}

void LightGridPlace(const PathNode &a, const PathNode &b, float t, float across, double point[3])
{
    const double d0 = a.direction[0];
    const double d1 = a.direction[1];
    const double sx = static_cast<double>(b.position[0] - a.position[0]) * FixScale;
    const double sy = static_cast<double>(b.position[1] - a.position[1]) * FixScale;
    const double span = sx * sx + sy * sy;
    const double lateral = a.outerLeft + static_cast<double>(across) * (a.outerRight - a.outerLeft);
    // Two conditions fix the place: its projection on the span is t of it,
    // its offset along a's right-hand normal (d1, -d0) is the lateral.
    const double det = -(sx * d0 + sy * d1);
    double dx, dy;
    // The determinant vanishes when the span runs at right angles to a's direction. Both
    // conditions then measure the same axis, so the fallback uses the lateral offset alone.
    if (span > 0.0 && (det > 1e-6 || det < -1e-6)) {
        // With a at the origin, direction (0, 1), b 10 m ahead, t 0.5 and lateral 2: along is 50,
        // det is -10, and the place is (2, 5).
        const double along = t * span;
        dx = (-along * d0 - sy * lateral) / det;
        dy = (sx * lateral - d1 * along) / det;
    } else {
        const double length = d0 * d0 + d1 * d1;
        dx = length > 0.0 ? lateral * d1 / length : 0.0;
        dy = length > 0.0 ? -lateral * d0 / length : 0.0;
    }
    point[0] = static_cast<double>(a.position[0]) * FixScale + dx;
    point[1] = static_cast<double>(a.position[1]) * FixScale + dy;
    const double za = static_cast<double>(a.position[2]) * FixScale;
    const double zb = static_cast<double>(b.position[2]) * FixScale;
    point[2] = za + (span > 0.0 ? static_cast<double>(t) : 0.0) * (zb - za);
}

float LightGridRow(int nodeCount, int rows, int closed, int node, float t, float *along)
{
    const float fraction = (static_cast<float>(node) + t) / static_cast<float>(closed ? nodeCount : nodeCount - 1);
    if (along != nullptr) {
        *along = fraction;
    }
    // For 10 nodes closed and 60 rows, node 2 with t 0.25 gives 0.225 * 60 - 0.5 = 13;
    // LightGridRowSpan turns row 13 back into node 2, t 0.25.
    return fraction * static_cast<float>(rows) - 0.5f;
}

void LightGridRowSpan(int row, int *node, float *t)
{
    *node = row / LightGridRowsPerSpan;
    *t = (static_cast<float>(row % LightGridRowsPerSpan) + 0.5f) / static_cast<float>(LightGridRowsPerSpan);
}

float LightGridColumn(int columns, float across)
{
    return across * static_cast<float>(columns) - 0.5f;
}

float LightGridAcross(int columns, int column)
{
    return (static_cast<float>(column) + 0.5f) / static_cast<float>(columns);
}
