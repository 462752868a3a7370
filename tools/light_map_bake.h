#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "tools/world_path_writer.h"

struct Object3D;

// The light of one light scheme as the bake uses it: the direction toward
// the sun (unit) and the view's sun light of the scheme (colour x intensity).
struct BakeLight {
    float sunDirection[3];
    int32_t sunLight[3];
};

// What casts shade on the track: opaque triangles (walls, buildings, the
// stand, the gantry) and tree crowns, spheres that let part of the light
// through. Metres, z up.
class LightMapScene {
public:
    void AddTriangle(const float a[3], const float b[3], const float c[3]);
    // A vertical wall on the line from a to b (their z its foot), `height`
    // tall.
    void AddWall(const float a[3], const float b[3], float height);
    // The triangles of the object's most detailed level (not its children),
    // placed at (x, y, z) turned by `heading` (its local +y toward
    // (-sin, cos)).
    void AddObject(const Object3D &object, float x, float y, float z, float heading);
    void AddCrown(const float centre[3], float radius, float transmission);
    // Sorts everything into the search grid; call once after the last Add.
    void Prepare();
    // The share of light that comes along the ray from `origin` in the unit
    // direction `direction` within `length` metres: 0 blocked, 1 open.
    float Transmission(const double origin[3], const float direction[3], float length) const;

private:
    struct Triangle {
        float a[3], e1[3], e2[3];
    };
    struct Crown {
        float centre[3];
        float radius;
        float transmission;
    };
    std::vector<Triangle> triangles;
    std::vector<Crown> crowns;
    // A grid over x, y of cells listing what overlaps them: triangle index,
    // or -1 - crown index.
    float minX = 0.0f, minY = 0.0f, top = 0.0f;
    int columns = 0, rows = 0;
    std::vector<uint32_t> cellStart;
    std::vector<float> cellTop;           // the highest point of what each cell lists
    std::vector<int32_t> cellItems;
};

// Work shared between paths over the same spans (the configurations of a
// track run over the same road): what each span's cells see, by span.
class LightMapBakeCache {
public:
    struct Cell {
        float sky;        // share of the sky seen, 0..1
        float bent[3];    // mean direction of the open sky (unit)
        float sun[8];     // share of the sun seen, per light (8 at most)
    };
    std::map<std::vector<int32_t>, std::vector<Cell>> spans;
};

// The light maps of a path whose nodes are `nodes` (closed: a loop), one per
// light, in the path record's form: LightGridColumns across the road,
// LightGridRows(nodes, closed) along, each cell baked at its place on the
// road (world/path_light_grid.h), half a car's height above it. An open cell
// gives exactly the view's sun: item colour bytes min(round(sun light x 255
// / 200) >> 1, 255), item normal the sun direction, the word half the sun
// light. A shaded cell keeps a share of that, never less than the sky it
// sees lets through, turned toward the open sky.
std::vector<PathLightMapFields> BakePathLightMaps(const LightMapScene &scene, const std::vector<PathNodeFields> &nodes,
                                                  int closed, const BakeLight *lights, int lightCount,
                                                  LightMapBakeCache &cache);
