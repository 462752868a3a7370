// The parts of one car's wheel pass in four lanes (the baseline build): the
// templates of wheel_lanes_parts.h for one car, its values in every lane.
#include "vehicle/wheel_lanes_parts.h"

#include "vehicle/physics_world.h"

namespace {

using F4 = FloatLanes4;

// Four lanes hold a single car, so the array has one entry. The anti-lock release, wing share and
// solid-axle flag are picked per lane from w, whose count and axleIndex must already be set.
[[gnu::always_inline]] inline void FillOneCar(const CarObject &car, const WheelLanes4 &w, CarValueLanes<F4> &c)
{
    const CarObject *const cars[1] = {&car};
    FillCarValueLanes<F4>(cars, w, c);
}

}  // namespace

void PrepareWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step)
{
    CarValueLanes<F4> c;
    FillOneCar(car, w, c);
    PrepareWheelLanesOf(c, w, dt, gravity, step);
}

// Needs the centre and stiffness that PrepareWheelLanes left in step. On false, s has not been
// filled and must not be stepped.
bool BeginWheelContactLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step,
                            ContactLanes<F4> &s)
{
    CarValueLanes<F4> c;
    FillOneCar(car, w, c);
    return BeginContactLanesOf(c, w, dt, invDt, step, s);
}

void EndWheelContactLanes(WheelLanes4 &w, const WheelStepLanes4 &step, const ContactLanes<F4> &s)
{
    EndContactLanesOf(w, step, s);
}

void BeginWheelLanes(const CarObject &car, WheelLanes4 &w, float dt, float invDt, float /*gravity: light mode only*/,
                     WheelStepLanes4 &step)
{
    ContactLanes<F4> s;
    // With no contact due, the begin part has already cleared the wheels' contact state, so there
    // is nothing to write back.
    if (!BeginWheelContactLanes(car, w, dt, invDt, step, s))
        return;
    StepContactLanes4(s, ExtrapolatingRemoteCar);
    EndWheelContactLanes(w, step, s);
}

void EndWheelLanes(CarObject &car, WheelLanes4 &w, float dt, float invDt, WheelStepLanes4 &step)
{
    CarValueLanes<F4> c;
    FillOneCar(car, w, c);
    EndWheelLanesOf(c, w, dt, invDt, step);
}

// The caller steps the contacts between this and EndWheelPartsLanes4. dt must not be zero, as it
// is inverted here.
bool BeginWheelPartsLanes4(const CarObject &car, WheelLanes4 &w, float dt, float gravity, WheelStepLanes4 &step,
                           ContactLanes<F4> &contact)
{
    CarValueLanes<F4> c;
    FillOneCar(car, w, c);
    PrepareWheelLanesOf(c, w, dt, gravity, step);
    return BeginContactLanesOf(c, w, dt, 1.0f / dt, step, contact);
}

void EndWheelPartsLanes4(const CarObject &car, WheelLanes4 &w, float dt, WheelStepLanes4 &step,
                         const ContactLanes<F4> &contact, bool due)
{
    CarValueLanes<F4> c;
    FillOneCar(car, w, c);
    // Goes first because the closing part reads the contact's force, torque and normal force.
    if (due)
        EndContactLanesOf(w, step, contact);
    // Runs even without a contact, since springs and rotation still advance.
    EndWheelLanesOf(c, w, dt, 1.0f / dt, step);
}
