#pragma once

#include <cstdint>

class CarObject;
struct GameSession;

// Which car the session shows and through which camera. The camera motion,
// the follow copy, the view geometry and the drawing of each view are the
// view code's; this decides the mode, the viewed car, the custom-view
// values, the look angle, the field-of-view keys and where the chase,
// overhead and track cameras stand.

// 1 when the host forces the cockpit view and the mode is 0 or 4.
int IsViewForbidden(int mode);
// The default view selected (SetViewMode with DefaultView).
void SelectDefaultView();
// The viewed car, null without a session.
CarObject *GetViewCar();
// The car of that player becomes the viewed car (a race, graphics, not a
// dedicated host).
void ViewCarOfPlayer(uint8_t playerId);
// With a session, a race and a car: SetViewCar.
void SetViewCarIfAny(CarObject *car);
// The free view follows no car (the layout editor's follow-car option off):
// first thing whenever the session sets its viewed car, and at every race
// (re)start.
void ClearCarCameraOption();
// The next view mode (backwards: the previous), skipping the forbidden ones
// on the driven car.
void CycleViewMode(GameSession &session, int backwards);

// The viewed car's camera state copied into the follow copy; in mode 0 the
// eye 1 m behind the car.
void ResetViewCamera(GameSession &session);
// The session's view byte of the driven car: the view mode when it is
// viewed, else 255; a change restarts its view step counter at -6.
void UpdateDrivenCarView(GameSession &session);

// The custom view: three offsets (metres) and three angles (heading, pitch,
// roll; radians). Only in view modes 3 and 4: otherwise the values read as
// zeros and the setters do nothing. A value that is not finite changes
// nothing; heading is held to -pi..pi, pitch and roll to -pi/2..pi/2. A blend
// time above 0 moves the values over that many seconds.
void GetCustomView(float out[6]);
void SetCustomView(float x, float y, float z, float heading, float pitch, float roll, float blendTime);
void ApplyCustomView();
void ResetCustomView();
int IsCustomViewSet();

// Stores value held to minimum..maximum in *fov, shows "FOV %.0f°" with the
// display value for 4 s and applies the view geometry: 1 when a limit was
// hit.
int SetFieldOfView(float *fov, float value, float minimum, float maximum, float display);

// Opens the layout editor at the present view (its gates: a session, not a
// dedicated host, graphics, not an intro, the scene shown).
void OpenLayoutEditor();
// Leaves the free view: the editor's page closes, and the session's next
// frame finds no child and clears its free view.
void LeaveFreeView();
// A sound for an event of the viewed car: 4 for kind 3, else 3.
void NotifyViewedCarEvent(const CarObject *car, int kind);

// The chase and overhead cameras' heights and distances (metres).
constexpr float OverheadHeight = 60.0f;
constexpr float OverheadDistance = 10.0f;
