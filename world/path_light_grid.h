#pragma once

#include <cstdint>

struct PathNode;

// The light grid of a path (one light map per light scheme) is a strip laid
// along the path like the light-map texture made from it: columns across the
// road from the left to the right outer limit of each node, rows along the
// path spread evenly over the spans between nodes (all of them on a closed
// path, which wraps), each cell standing for the middle of its share, as a
// texel does. A grid baked for the track has LightGridColumns columns and
// LightGridRowsPerSpan rows per span: turning a closed path round reverses
// the cells and rotates them by the configuration's two light map factors
// (24 x 6), which puts every cell back on its own place only with that
// layout.
constexpr int LightGridColumns = 24;
constexpr int LightGridRowsPerSpan = 6;

int LightGridRows(int nodeCount, int closed);

// A place in the span from node a to node b: `t`, its projection on the line
// from a to b as a fraction of the span, and `across`, its offset to the
// right of a (along a's right-hand normal) as a fraction of a's outer limits
// from left to right; both clamped to 0..1. A span of no length (the last
// node of an open path) gives t 0.
void LightGridFractions(const PathNode &a, const PathNode &b, const int32_t position[2], float *t, float *across);

// The inverse: the ground place (metres; z on the line between the two
// nodes) whose fractions are t and across.
void LightGridPlace(const PathNode &a, const PathNode &b, float t, float across, double point[3]);

// The grid's row coordinate (cell centres at whole numbers) of fraction t of
// the span after node `node`, for a grid of `rows` rows over `nodeCount`
// nodes, and the fraction along the whole path it stands for.
float LightGridRow(int nodeCount, int rows, int closed, int node, float t, float *along);

// The inverse for whole rows of a baked grid: the span's first node and the
// fraction t of row `row`.
void LightGridRowSpan(int row, int *node, float *t);

// The grid's column coordinate (cell centres at whole numbers) of an across
// fraction, and the across fraction of a whole column.
float LightGridColumn(int columns, float across);
float LightGridAcross(int columns, int column);
