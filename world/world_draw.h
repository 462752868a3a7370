#pragma once

#include <cstdint>

class CarObject;
class LitMeshObject;
struct AiKnowledge;
struct DrawNode;

// What the world's drawing asks of the layers above it: the racing-line
// knowledge of a computer driver and the transparent pass of a car, and the
// race's wind and tick for the moving scenery. The program registers the
// entries at start-up; an empty entry draws nothing (or answers 0).
struct WorldDrawServices {
    // The knowledge's racing line from node first to node last.
    void (*drawAiKnowledge)(const AiKnowledge *knowledge, int first, int last);
    // The car's transparent parts (windows, lights), drawn after the scenery.
    void (*drawCarTransparentPass)(CarObject *car);
    // The race's wind setting (0 none, 1 low, 2 high); no race: 0.
    int (*raceWindSetting)();
    // The race tick (0.01 s) that turns rotors and blows flags; no race: 0.
    uint32_t (*raceTick)();
    // The layout editor's markers over the layout objects and circles, drawn
    // after the opaque scenery; empty while no editor is open.
    void (*drawLayoutMarkers)();
};

extern WorldDrawServices WorldDrawLinks;

// The object visibility plane and lateral band 0..7 that the free view hands
// to the world's drawing (a plane of its path follower over the eye); null
// draws every object. Cleared whenever the free view closes.
extern const uint8_t *FreeViewVisibilityPlane;
extern int FreeViewVisibilityBand;

// The car whose transparent pass ends the world's alpha pass; set by the
// scene, cleared by ClearAlphaList.
extern CarObject *AlphaPassCar;
// 1 while flags and trees stand still for this frame ("No Flags " & 6, or a
// windless race).
extern int StillFlagsAndTrees;
// "No Trees " & 6 while the world draws; 0 outside World::Draw.
extern int NoTreesCopy;
// Set once "MAX ALPHA OBS" was printed; cleared by a frame whose draw list
// had nodes and room left.
extern int MaxAlphaWarned;
// While set, a full draw list warns no one (previews and thumbnails).
extern int AlphaWarningsQuiet;

// Set by the first tree drawn in a frame once it has turned the sphere grid
// into view space; World::Draw clears it.
extern int SphereGridTransformedThisFrame;

// The kinds of draw-list node the world files.
constexpr uint32_t AlphaNodeObject = 0;
constexpr uint32_t AlphaNodeCar = 1;

// Empties the draw list and forgets the deferred car.
void ClearAlphaList();
// A node for the object keyed by distance (16.16) in the sorted list, or in
// the unsorted list by depth; a node for a car keyed by depth in the sorted
// list. Null when the list is full.
DrawNode *NewAlphaNodeByDistance(LitMeshObject *object, int32_t distance);
DrawNode *NewAlphaNodeByDepth(LitMeshObject *object, int32_t depth);
DrawNode *NewAlphaCarNode(CarObject *car, int32_t depth);
// Draws the tree under the node, farther nodes before nearer ones: a car
// node through its transparent pass, an object node at its distance.
void DrawAlphaTree(DrawNode *node, int casters);
