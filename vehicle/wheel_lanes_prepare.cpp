// The preparation of a car's wheels in lanes.
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/wheel_lanes.h"

void PrepareWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step)
{
    StoreWheelLanes(w);
    const CarSetup &set = SetupInUse(car);
    const float p = static_cast<float>(set.parallelSteer) / 100.0f;
    const bool carriesAero = WheelsCarryAero(car);
    for (int l = 0; l < WheelLanes4::Count; l++) {
        const int i = l < w.count ? l : 0;
        CarWheel wheel = *w.wheel[i];
        const int a = wheel.axleIndex == 1 ? 1 : 0;
        float brake;
        float centre[3];
        float external[3];
        PrepareCarWheel(car, wheel, i, a, *w.axle[i], set, p, dt, false, carriesAero, brake, centre, external);
        WheelSubStep sub{};
        const float Kt = wheel.BeginSuspensionLoads(*w.axle[i], gravity, external, sub);
        if (l < w.count)
            *w.wheel[i] = wheel;
        PutStepLane(step, l, sub, brake, centre, external);
        step.stiffness[l] = Kt;
    }
    LoadWheelLanes(car, w);
}
