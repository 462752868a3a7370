#pragma once

// The scene's driving view until the full scene pass lands: the cockpit eye
// of the viewed car, one render of the 3D window and the world drawn into
// it. The program registers these as the session's drawing entries.

struct GameSession;
class CarObject;

// The eye 1.1 m above the viewed car along its up axis, looking along its
// nose; the view matrix rows are the car's x, z and y axes. In the mirror
// the eye looks backwards. Nothing without a viewed car.
void SetupCockpitView(GameSession *session, int mirror);
// One render of the whole 3D window (SetViewWindowFromSettings), then
// DrawSceneShadows.
void DrawDrivingViewSegments(GameSession *session);
// The draw list emptied, the cars of every slot drawn (DrawSlotCars), then
// the world drawn: no shadow casters, no plane, band 0, no knowledge, node
// window 0..0, no car.
void DrawSceneShadows(int mirror, float fieldOfView);
// Every slot's car in slot order with pass 3; the viewed car in the cockpit
// view (3) with pass 2 and its transparent pass as the world's last
// (AlphaPassCar), and not at all in the mirror. Cars with transparent items
// go to the draw list; labels are prepared while "Show Names " is on.
void DrawSlotCars(GameSession *session, int mirror);
// The world's entry for a car's transparent pass (alpha blending on).
void DrawCarTransparentPassOf(CarObject *car);

// 2 tan(fov / 2) of the driving view when the session has none of its own
// (a 90 degree field of view).
constexpr float DefaultDrivingViewScale = 2.0f;
