// The rest of the first part and the tyre contacts of a car's wheels in
// lanes.
#include "vehicle/car_object.h"
#include "vehicle/wheel_lanes.h"

void BeginWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, float gravity,
                     WheelStepLanes4 &step)
{
    StoreWheelLanes(w);
    CarWheel *pass[WheelLanes4::Count];
    const RimData *axles[WheelLanes4::Count];
    float centres[WheelLanes4::Count][3];
    for (int i = 0; i < w.count; i++) {
        pass[i] = w.wheel[i];
        axles[i] = w.axle[i];
        for (int k = 0; k < 3; k++)
            centres[i][k] = step.centre[k][i];
    }
    WheelGeometry geometry[WheelLanes4::Count];
    SuspensionGeometry4(pass, axles, car.orientation, centres, w.count, geometry);
    WheelSubStep subs[WheelLanes4::Count];
    CarWheel *contactWheels[WheelLanes4::Count];
    const RimData *contactAxles[WheelLanes4::Count];
    const TyreContactInput *contactInputs[WheelLanes4::Count];
    int contacts = 0;
    for (int i = 0; i < w.count; i++) {
        WheelSubStep &sub = subs[i];
        sub = WheelSubStep{};
        for (int k = 0; k < 3; k++)
            sub.entry[k] = step.entry[k][i];
        pass[i]->FinishSuspensionBegin(*axles[i], dt, invDt, gravity, true, false, step.stiffness[i], geometry[i], sub);
        if (sub.contact) {
            contactWheels[contacts] = pass[i];
            contactAxles[contacts] = axles[i];
            contactInputs[contacts] = &sub.in;
            contacts++;
        }
    }
    if (contacts > 0)
        StepTyreContacts4(contactWheels, contactAxles, contactInputs, contacts);
    for (int l = 0; l < WheelLanes4::Count; l++) {
        const int i = l < w.count ? l : 0;
        float centre[3];
        float external[3];
        for (int k = 0; k < 3; k++) {
            centre[k] = step.centre[k][i];
            external[k] = step.external[k][i];
        }
        PutStepLane(step, l, subs[i], step.brakeTorque[i], centre, external);
    }
    LoadWheelLanes(car, w);
}
