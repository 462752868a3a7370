// The driver figure in the car, its helmet, and the passengers.

#include <cmath>

#include "render/model_node.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/driver_clips.h"
#include "scene/helmet.h"
#include "scene/human_file.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "world/human_system.h"

namespace {

constexpr int32_t FigureSphere = 2 * 65536;   // a figure is culled as a sphere of 2 m about its root
constexpr int HeadTurnLevels = 2;             // the head turns at the two most detailed levels

int32_t ToFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

// The level of a driver record at the distance, -1 beyond its last.
int FigureLevel(int record, int32_t d1)
{
    if (record < 0 || record >= Humans.recordCount || Humans.records == nullptr) {
        return -1;
    }
    const DriverRecord &r = Humans.records[record];
    for (int level = 0; level < r.levelCount && level < DriverLevelCount; ++level) {
        if (d1 <= r.levelDistances[level]) {
            return r.drawables[level] != nullptr ? level : -1;
        }
    }
    return -1;
}

// A turn about the key's own z (yaw) and x (pitch) axes, applied to key k.
void TurnKey(FixTransform &key, float yaw, float pitch)
{
    const float cy = std::cos(yaw);
    const float sy = std::sin(yaw);
    const float cp = std::cos(pitch);
    const float sp = std::sin(pitch);
    // R = Rz(yaw) x Rx(pitch), then key = key x R.
    const float r[9] = {cy, -sy * cp, sy * sp, sy, cy * cp, -cy * sp, 0.0f, sp, cp};
    FixTransform turn;
    for (int i = 0; i < 9; ++i) {
        turn.matrix.m[i] = ToFix(r[i]);
    }
    turn.position = {0, 0, 0};
    FixTransform out;
    key.Compose(turn, out);
    key = out;
}

// One seated figure at a car-space seat.
void DrawSeated(CarObject &car, DriverClip &clip, const float seat[3], int32_t d1, int far, int helmet, int turnHead)
{
    DriverFigure &figure = clip.figure;
    if (figure.keys == nullptr || figure.jointCount == 0) {
        return;
    }
    FixTransform seatToCar;
    seatToCar.matrix = FixIdentityMatrix;
    seatToCar.position = {ToFix(seat[0]), ToFix(seat[1]), ToFix(seat[2])};
    FixTransform seatToView;
    car.drawTransform.Compose(seatToCar, seatToView);
    if (ClassifySphereInView(seatToView.position, FigureSphere) == ViewOutside) {
        return;
    }
    const int level = FigureLevel(clip.record, d1);
    if (level < 0) {
        return;
    }
    const FixTransform savedHead = figure.keys[0];
    if (turnHead && level < HeadTurnLevels && (car.headYaw != 0.0f || car.headPitch != 0.0f)) {
        TurnKey(figure.keys[0], car.headYaw, car.headPitch);
    }
    if (!far) {
        ModelNode *node = Humans.records[clip.record].drawables[level];
        node->DrawSkinned(seatToView, figure.keys, static_cast<int>(figure.jointCount));
    }
    if (helmet && HelmetModelCount > 0) {
        const int helmetLevel = level < HelmetModelCount ? level : HelmetModelCount - 1;
        ModelNode *model = HelmetModels[helmetLevel];
        if (model != nullptr) {
            DrawHelmetOnHead(model, seatToView, figure.keys[0]);
        }
    }
    figure.keys[0] = savedHead;
}

}  // namespace

int CarObject::PoseDriver(float eye[3])
{
    eye[0] = driverEye[0];
    eye[1] = driverEye[1];
    eye[2] = driverEye[2];
    if (steeringClip == nullptr) {
        return 0;
    }
    const float lock = setup != nullptr ? static_cast<float>(setup->maxLock) : 1.0f;
    float posed[3];
    if (PoseDriverClip(*steeringClip, lock, steerAngle, posed) == 0) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        eye[i] = driverSeat[i] + posed[i];
    }
    return 1;
}

void CarObject::DrawDriverFigures(int32_t d1, int far, int ownHelmetHidden)
{
    if (animationIndex < 0 || !Humans.loaded) {
        return;
    }
    // The clips are loaded on demand: after the car was made, after its
    // figure changed, or after a graphics reload freed them.
    LoadDriverAnimations(this);
    float eye[3];
    if (PoseDriver(eye) != 0 && steeringClip != nullptr) {
        DrawSeated(*this, *steeringClip, driverSeat, d1, far, !ownHelmetHidden, 1);
    }
    for (int i = 0; i < CarPassengerSeats; ++i) {
        if (passengerClips[i] != nullptr) {
            DrawSeated(*this, *passengerClips[i], passengerSeats[i], d1, far, 1, 0);
        }
    }
}
