// The last part of a car's wheels' sub-step in lanes.
#include "vehicle/car_object.h"
#include "vehicle/wheel_lanes.h"

void EndWheelLanes(CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step)
{
    StoreWheelLanes(w);
    for (int i = 0; i < w.count; i++) {
        CarWheel &wheel = *w.wheel[i];
        WheelSubStep sub;
        float brake;
        float centre[3];
        float external[3];
        TakeStepLane(step, i, dt, invDt, static_cast<int>(wheel.surfaceType), sub, brake, centre, external);
        float steer = 0.0f;
        wheel.EndSuspensionStep(*w.axle[i], car.orientation, centre, brake, &steer, dt, invDt, &car, external, sub);
        step.steerTerm[i] = steer;
        for (int k = 0; k < 3; k++)
            step.external[k][i] = external[k];
    }
    LoadWheelLanes(car, w);
}
