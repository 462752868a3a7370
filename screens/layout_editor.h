#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "core/motion_profile.h"
#include "ui/menu_page.h"
#include "world/layout.h"

class CarObject;
class PathFollower;
struct InSimCameraRequest;

// The free view over a running session, and the layout editor inside it.
// The screen draws no scene of its own: the session keeps drawing the world
// from the view record that this screen steers each frame. With edit rights
// and "Place objects" on, the keys and the mouse add, move and delete layout
// objects, timing objects and circles; every change goes out as a game
// packet, so the editor never changes the world's objects itself.

// Object kinds (the buttons across the top).
enum EditorObjectKind { EditorKindChalk = 0, EditorKindCones = 1, EditorKindTyres = 2, EditorKindObjects = 3,
                        EditorKindCircles = 4, EditorKindCount = 5 };

// Route index of a record made at the mouse: 0 object, 1 start, 2 finish,
// 3..5 the checkpoints, 6 a circle.
constexpr int EditorRouteCircle = 6;

// The edit keys' latches, in this order.
enum EditorLatch { LatchMove, LatchAdd, LatchDelete, LatchStart, LatchFinish, LatchCheck1, LatchCheck2, LatchCheck3,
                   EditorLatchCount };

struct LayoutEditorScreen : MenuPage {
    // The first follows the eye for the ground step and the path's limits,
    // the second keeps the object visibility planes over the eye. Null in a
    // screen made without the constructor (tests of the pure rules).
    PathFollower *followers[2] = {};
    uint32_t editRights = 0;
    int32_t selectedType = -1;      // kinds 0..3: holder index; kind 4: 0 restricted area, 1 route checker
    int32_t selectedObject = -1;    // world object index, or circle index in kind 4
    uint32_t marshallStyle = 0;
    float heading = 0.0f;           // of new objects, radians -pi..pi
    float checkWidth = 6.0f;        // metres 2..30
    uint32_t objectKind = EditorKindCones;
    int32_t savedHudMode = 0;
    float roll = 0.0f;              // radians -pi/2..pi/2
    float modeHeight[2] = {2.6f, 30.0f};
    uint16_t modePitch[2] = {2185, 15474};
    uint8_t latches[EditorLatchCount] = {};
    uint32_t cameraMoved = 0;
    uint32_t movedSincePause = 0;
    uint8_t followerReset = 0;      // both followers placed at the eye again
    // Following a car: the car (compared, never read: the session's viewed
    // car is the one read), its anchor last tick and the offset the arrows
    // and the mouse add to the eye (16.16).
    const CarObject *followedCar = nullptr;
    FixVector carAnchor = {};
    FixVector carOffset = {};
    char followTexts[2][96] = {};
    MotionProfile fovProfile = {};
    MotionProfile heightProfile = {};
    uint32_t lastVoteCancel = 0;
    uint32_t inSimMoveEnd = 0;      // game clock when a timed camera move ends; 0 none
    uint32_t measureState = 0;      // 0 none, 1 first point, 2 both
    FixVector measure[2] = {};
    char lapsText[16] = {};
    char objectsText[32] = {};
    char routeIndexText[32] = {};
};

// The one editor, or null.
extern LayoutEditorScreen *LayoutEditorPtr;
// The eye's height above the surface in modes 0 and 1 (metres).
extern float EditorHeight;
// Move speeds (metres per second): walking, walking after a car, flying,
// flying after a car. The option rows change them.
extern float EditorMoveSpeeds[4];

// Created over the session's page and made current (the caller opens it as
// the child); OpenLayoutEditorScreen does both and is the session's entry.
MenuPage *CreateLayoutEditorScreen(MenuPage *parent);
void OpenLayoutEditorScreen(MenuPage *owner);
// Closes the editor's page without the questions of its own exit: a request
// from outside (InSim) that ends the free view.
void CloseLayoutEditorScreen();
MenuPage *RunLayoutEditor(MenuPage *page);
void LayoutEditorKey(MenuPage *page, int code);
int LayoutEditorMouse(MenuPage *page, MouseEvent *event);
// The session's hook each 0.01 s tick: the glide's values into the view
// unless the camera moved this frame.
void LayoutEditorTickCamera();
// The session's hook each tick while "Follow car" is on and the game runs:
// the eye keeps its place beside the viewed car (none: it stays), then the
// ground step and the glide's new target.
void LayoutEditorFollowCar(CarObject *car);
// The session set its viewed car (or restarted the race): no car followed.
void LayoutEditorClearCarCameraOption();
// A replay seek ended: following a car, the followers are placed at the eye
// again on the next step (the car, and the eye with it, jumped).
void LayoutEditorOnScreenSwitch();
// Pause switched: paused, the moves so far are forgotten; running again
// after a move, the glide restarts at the view.
void LayoutEditorPauseChanged();
// The anchor of a followed car: its position plus its velocity over half
// the view smoothing time (16.16).
FixVector EditorCarAnchor(const CarObject &car);
// A camera request of an InSim guest: the view's angles, roll, field of
// view (one that is not a finite number leaves "Editor FOV " as it was),
// the follow option, the eye, the editor height measured under the new eye,
// and a jump or a timed glide; the mode from the request's flags.
void LayoutEditorCameraRequest(LayoutEditorScreen *page, const InSimCameraRequest &request);
// The field of view and editor height in use: a timed camera move's own
// values while it runs, else the settings.
float LayoutEditorFovInUse(const LayoutEditorScreen *page);
float LayoutEditorHeightInUse(const LayoutEditorScreen *page);
// Esc and X: the exit rule (refused while loading, asks about unsaved
// changes, cancels a replay-bar drag instead).
void LayoutEditorRequestExit(LayoutEditorScreen *page);

// --- Pure rules (tested on their own) ---

// 0 chalk, 1 cone, 2 tyre by name prefix (any case), else 3.
int ObjectKindFromName(const char *name);
// The record for a point: 1, or 0 when the point lies outside what a record
// can hold (x or y beyond +-2048 m, height outside -32..31.75 m).
int MakeLayoutRecordAt(const FixVector &point, int route, int type, int circleMode, int style, float width,
                       float heading, LayoutRecord *record);
// Field of view after the zoom keys 4, 5, 6, 7 (bits 0..3 of keys) held for
// dt seconds; within 10..120 degrees.
float ZoomEditorFov(float fov, int keys, float dt);
// Roll after the roll keys (left, right held) for dt seconds.
float StepEditorRoll(float roll, int left, int right, float dt);
// The object visibility plane for an eye this high above the surface: 0, 1,
// or -1 for none (every object drawn).
int EditorVisibilityPlane(float height);
// The lateral band 0..7 of a position between the left and right limits.
int EditorVisibilityBand(float lateral, float left, float right);
// The new height for the height keys held for dt seconds (up wins).
float StepEditorHeight(float height, int up, int down, int mode, float dt);

// Where a follower found the eye on the path: the lateral position and the
// road edges across the interpolated node (metres), the node's height (16.16)
// and the flags of the follower's node.
struct EditorPathPlace {
    float lateral = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    int32_t height = 0;
    uint8_t nodeFlags = 0;
};
// Steps the follower's node while the eye passes the node planes (XORing in
// each passed node's visibility changes when applyDeltas), keeps the eye 2 m
// inside the ends of an open path and, with keepInside, 1 m inside the
// lateral limits. 0 when the follower has no place on a path.
int TrackEditorFollower(PathFollower *follower, FixVector *eye, int applyDeltas, int keepInside,
                        EditorPathPlace *place);
// Both followers reset and placed at the eye; when the first finds no place
// and the world has a path, the eye moves to the path's first node. The
// second follower's plane 1 becomes the world's visibility plane.
void PlaceEditorFollowers(LayoutEditorScreen *page);
// Moves the point onto the highest solid surface between `above` over it
// and `below` under it (16.16); 0, leaving it, when there is none.
int DropEditorPointToSurface(FixVector *point, int32_t above, int32_t below);
// The ground point under the pointer: the pick plane at the eye height less
// the editor height (0 outside modes 0 and 1), dropped onto the surface.
int LayoutEditorPickGround(FixVector *point);
// The free camera onto the highest solid surface under the eye near the
// path's height, and the visibility plane by the editor height.
void EditorGroundStep(LayoutEditorScreen *page);

// --- Editing (the placement side) ---
void LayoutEditorPlaceObject(LayoutEditorScreen *page);
int LayoutEditorMakeRecordAtMouse(LayoutEditorScreen *page, LayoutRecord *record, int route);
void LayoutEditorAddRouteObject(LayoutEditorScreen *page, int route);
void LayoutEditorSelectObject(MenuPage *page, intptr_t unused, intptr_t index);
void LayoutEditorSelectCircle(MenuPage *page, intptr_t unused, intptr_t index);
void LayoutEditorStepLaps(MenuPage *page, intptr_t unused, intptr_t up);
void LayoutEditorClearAllConfirmed(MenuPage *page, uint32_t a, uint32_t b);
void LayoutEditorLoadAnswer(MenuPage *page, const char *name, intptr_t value);
void LayoutEditorSaveAnswer(MenuPage *page, const char *name, intptr_t value);
int LayoutEditorEditRouteIndex(LayoutEditorScreen *page, int index);
void LayoutEditorAddControls(LayoutEditorScreen *page);
// From y upwards in the right column.
void LayoutEditorAddLayoutControls(LayoutEditorScreen *page, float y);
void LayoutEditorAddMarkerSquares(LayoutEditorScreen *page);
void LayoutEditorHeldKeys(LayoutEditorScreen *page, float dt);
// The markers over the layout's timing objects and circles, and the circle
// or timing object that O or M would make at the mouse; the world's drawing
// calls it after the opaque scenery.
void LayoutEditorDrawMarkers();
