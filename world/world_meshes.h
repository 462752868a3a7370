#pragma once

#include <cstdint>
#include <vector>

#include "render/strip_mesh.h"

struct SolidLink;

// The strip builder's materials of a row of links: one per link, filled
// from the current world's track colours (a surface the world lacks gets a
// plain grey).
struct StripMaterialSet {
    int count = 0;
    StripMaterial materials[StripMaxSections] = {};
    char names[StripMaxSections][17] = {};
    std::vector<uint8_t> patterns[StripMaxSections];

    void Fill(const SolidLink *links, int linkCount);
};
