#pragma once

#include <cstdint>

struct Path;

// Lays the path's three coloured driving lines on the road for the nodes
// first..last, wrapping round the path's end; both 0 draws the path once
// round. Drawn by the world's effect pass with the racing-line texture.
void DrawPathLines(const Path *path, int32_t firstNode, int32_t lastNode);
