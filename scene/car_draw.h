#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class CarObject;
struct RenderObject;
struct PlayerSlot;
struct ViewRecord;

// The drawing of cars: CarObject::Draw and its helpers (the member
// functions are declared with the car, vehicle/car_object.h), the two queues
// every car's draw shares, the lit tubes of the link rods, the force arrows
// and the turn-table preview. See docs/car_drawing.md.

// --- Switches the session, the garage and the views set ---------------------------

// The force display, while on every car drawn in pass 1 (wheels, cockpit,
// driver and force arrows, no body), is ForceDisplayFlag of
// race/session_keys.h.

// Cleared by the garage's plan view: no sphere culling, bodies through their
// model nodes instead of their render objects.
extern int CarNormalRendering;
// The viewed car's speed (m/s) in the cockpit and custom views, 0 in the
// others; the session frame stores it before the scene draws.
extern float ViewedCarSpeed;

// Tread segments of a wheel drawn near (every wheel kind).
constexpr int CarTreadSegments = 24;

// --- The shared queues ----------------------------------------------------------------

constexpr int CarMeshQueueSize = 64;
constexpr int CarOverlayQueueSize = 16;

// A render object to draw at a level with its own world matrix (copied).
struct CarQueueEntry {
    int32_t level;
    int32_t flag;        // translucent (mesh queue) or mirrored (overlay queue)
    RenderObject *mesh;
    float matrix[16];
};

extern CarQueueEntry CarMeshQueue[CarMeshQueueSize];
extern int CarMeshQueueCount;
extern CarQueueEntry CarOverlayQueue[CarOverlayQueueSize];
extern int CarOverlayQueueCount;

// The light of the track's light grid where a car stands: the sun
// direction (unit), the sun colour bytes and the light level bytes that
// stand in for the view's sun light, and the car's fractions across the
// road and along the path.
struct CarGridLight {
    float direction[3];
    float colour[3];
    float level[3];
    float across;
    float along;
};

struct Path;
// Samples light map `scheme` of the path for a car at `position` (16.16)
// in the span starting at `node`: the map's columns run across the road
// from the left to the right outer limit, its rows along the path spread
// evenly over the nodes (wrapping on a closed path); the four cells around
// the car blend bilinearly, clamped at the edges. Returns 0 (out untouched)
// when the path has no such map or the node is not one of its nodes.
int SampleCarLightGrid(const Path &path, int scheme, int node, const FixVector &position, CarGridLight *out);

void ClearCarQueues();

// --- Shadows (scene/shadow_selection.cpp) ---------------------------------------------
// Where the car's shadow falls this frame: with "Shadow Mode " on, a pass of
// 3 or more and the car near enough, the sun shadow at the ground under the
// car, the light shadow while it stands on the ground, and the lit track
// objects that take them (the ones it touched and those around the
// shadow). Otherwise no receivers.
void PlaceCarShadow(CarObject &car, int pass, int nearEnough);
// 1 when queued; 0 when the queue is full (the entry is dropped) or the
// mesh is null.
int QueueCarMesh(RenderObject *mesh, int level, int translucent, const float matrix[16]);
int QueueCarOverlay(RenderObject *mesh, int level, int mirrored, const float matrix[16]);
// Each entry with its matrix and the car's vertex constants: mesh entries
// with alpha blending around the translucent ones, overlay entries with the
// cull mode flipped around the mirrored ones.
void DrawCarMeshQueue(CarObject &car);
void DrawCarOverlayQueue(CarObject &car);

// --- Shapes -----------------------------------------------------------------------------

// The 16.16 octagon tables of the tubes: sin and cos of k x 2 pi / 8 for
// k = 1..8 and the flat tube's normals (0.5 sin, 2 cos) scaled to unit
// length. Filled by InitOctagonTables.
extern int32_t TubeOctagonSin[8];
extern int32_t TubeOctagonCos[8];
extern int32_t TubeNormalSin[8];
extern int32_t TubeNormalCos[8];
void FillTubeOctagonTables();

// An eight-sided tube between two view-space points (metres) into the world
// batch (begun by the caller): round, or flat (an ellipse of half the radius
// across by twice the radius). Colour 0 lights every ring vertex with the
// view's highlight. Returns 0 (nothing drawn) for a tube shorter than
// 1/256 m, a flat tube whose long half-axis is below 1/256 m, or a point
// that is not finite; else 1.
int DrawLitCylinder(const float p0[3], const float p1[3], float radius, int flat, uint32_t colour);
// A filled disc of 8 triangles facing the eye at a view-space point.
void DrawFacingDisc(const float centre[3], float radius, uint32_t colour);
// One untextured triangle of world points (16.16) into the world batch,
// drawn at once.
void DrawWorldTriangle(const FixVector &a, const FixVector &b, const FixVector &c, uint32_t colour);
// An arrow of 24 sides from a car-space point (metres) along a car-space
// vector; its length is |vector| / scale; shaft and head colours ARGB.
void DrawForceArrow(const FixTransform &toView, const float point[3], const float vector[3], float scale,
                    uint32_t shaftColour, uint32_t headColour);

// The garage's turn-table preview: the car alone in the screen rectangle
// (-1..1 units), turned by `turn` (radians) and seen from `distance`
// metres with the zoom (2 tan(fov / 2)). Nothing on a dedicated host.
// The view record the preview draws with (kept after the draw).
extern ViewRecord CarPreviewView;
void DrawCarPreview(CarObject *car, float x0, float y0, float x1, float y1, float turn, float distance,
                    float zoom);

// --- What the scene asks of the network and input layers --------------------------------------------

struct CarDrawServices {
    // The connection's user name of a slot (null: none), shown while Ctrl
    // and Shift are both held.
    const char *(*connectionUserName)(const PlayerSlot *slot);
    // The translated "LAG (%.2f)" pattern and the language's code page
    // (empty: the pattern as it stands, code page 0).
    const char *(*lagPattern)(int *codePage);
    // 1 while online with the network debug display on.
    int (*netDebugShown)();
};
extern CarDrawServices CarDrawLinks;
