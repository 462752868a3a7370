#pragma once

#include <cstdint>

// The scene pass: what the camera sees, once per screen segment of the
// driving view and once for the mirror. Sky, fog, every car in slot order
// with its name label, the racing line, the shadow textures of the nearest
// cars, then the world with its transparent pass.

struct GameSession;
struct TextureRecord;
class CarObject;

// The mirror's half field of view: its band is twice as wide as tall at a
// scale of 1.0 (atan 0.5).
constexpr float MirrorHalfAngle = 0.4636476f;
// Path nodes of the skid marks' and path lines' window around the viewed car.
constexpr int SceneNodeWindow = 36;
constexpr int MirrorNodeWindow = 18;
// At most this many cars cast shadows in one pass.
constexpr int MaxSceneShadowCars = 32;
// Cars one pass can draw (the race's slots).
constexpr int ScenePassMaxCars = 32;

// What the scene pass keeps between passes and frames.
struct ScenePassState {
    // The mirror was painted into its target this frame: the viewed car's
    // own mirror shows it in the driving view.
    int mirrorPainted;
    // The car code the racing line was built for ("" none).
    char racingLineCar[4];
    // The shadow-error warning was printed.
    int shadowWarned;
    // The last pass's figures (the benchmark reads them).
    int lastCasterCount;
    int lastSunCasterCount;
    int firstNode;
    int lastNode;
    // The cars the last pass drew, in drawing order: their slot and the
    // draw pass each was given; whether it gave them name labels.
    int drawnCount;
    int8_t drawnSlot[ScenePassMaxCars];
    int8_t drawnPass[ScenePassMaxCars];
    int labelsShown;
    // The detail factors the last pass drew its cars with (second, first).
    float lastZoom;
    float lastLod;
    // The mirror target's own texture while a pass lends its material
    // plain black (the shadow render selects the target again by it).
    TextureRecord *mirrorTexture;
};
extern ScenePassState ScenePass;

// The node window of the viewed car's path: K nodes, the car at node i, f
// the view's forward row against the node's direction and s the sine of the
// half angle. Looking along the path it starts at i and reaches n nodes
// ahead; looking back it ends at i + 1; otherwise both ways. A path of no
// more nodes than the window gives 0..0 (the whole path); the ends always
// lie in 0..K - 1.
void ComputeSceneNodeWindow(int nodeCount, int node, float f, float s, int window, int *first, int *last);

// The second detail factor the cars are drawn with: the factor divided by
// the session's dynamic detail factor, at most 10.
float DynamicDetailDistanceFactor(float factor, float dynamic);

// Renders the driving view once per view segment (the window rows below
// the mirror strip when it is shown at the top), each with its own window,
// near scale and half angle; the view matrix and the detail factors come
// back afterwards.
void DrawDrivingViewSegments(GameSession *session);
// One scene pass into the current window; halfAngle is half the window's
// horizontal field of view (the mirror's when 0 in the mirror pass).
void DrawSceneShadows(int mirror, float halfAngle);
// The same with the flags of the pass given: the mirror and dashboard
// images painted this frame, the free view and the sky.
void DrawScenePass(GameSession *session, int mirror, int mirrorImage, int dashboardImage, int freeView, int sky,
                   float halfAngle);

// Chooses the shadow casters of the pass (the nearest 32 cars with a sun or
// light shadow; the viewed car not in the mirror) and renders their
// textures. *sunCount takes the sun casters; returns every caster. With a
// mirror target the render goes back to it afterwards without clearing.
int SelectShadowCasters(GameSession *session, int *sunCount, int mirrorTarget);

// The world's entry for a car's transparent pass (alpha blending on).
void DrawCarTransparentPassOf(CarObject *car);
