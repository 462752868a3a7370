// The motion of the car's tick: 20 sub-steps in which the steering, clutch,
// engine, body pose, wheels and body contacts advance together, or one light
// step for a distant remote car. Semi-implicit: each sub-step moves the pose
// with the previous velocities, computes the forces at the new pose and only
// then changes the velocity and angular momentum.
#include "vehicle/car_motion.h"
#include "vehicle/car_object.h"
#include "vehicle/physics_world.h"
#include "vehicle/vector3.h"
#include "vehicle/wheel_lanes.h"

namespace {

// Litres of fuel per joule of combustion work (1.75 / 30 000 000).
constexpr float FuelPerJoule = 3.3333333e-08f;
// The roll stabiliser of class 0: fades out at this speed (m/s).
constexpr float StabiliserSpeed = 4.0f;

void Blend(float out[3], float a, const float start[3], float b, const float end[3]) {
    for (int k = 0; k < 3; k++)
        out[k] = a * start[k] + b * end[k];
}

void BlendProbe(WheelProbe &probe, float a, float b) {
    Blend(probe.stepPosition, a, probe.previousPosition, b, probe.currentPosition);
    probe.stepSurface = a * probe.previousSurface + b * probe.currentSurface;
    Blend(probe.stepNormal, a, probe.previousNormal, b, probe.currentNormal);
}

void TakeProbeEnd(WheelProbe &probe) {
    for (int k = 0; k < 3; k++) {
        probe.stepPosition[k] = probe.currentPosition[k];
        probe.stepNormal[k] = probe.currentNormal[k];
    }
    probe.stepSurface = probe.currentSurface;
}

}  // namespace

// Sums the wheels', the contacts' and the sprung weight's forces on the body
// (torques about the body origin), then changes velocity and angular
// momentum over h. `torque` comes in holding the engine and aerodynamic
// torques.
// With `lanes` the wheels' values come from lanes base .. base + 3.
template <class L = WheelLanes4>
static void ApplyForces(CarObject &car, float h, float gravity, const float aeroForce[3],
                        const TouchingPoints *touching, const L *lanes = nullptr, int base = 0) {
    float m = car.mass;
    for (int k = 0; k < 3; k++)
        car.force[k] = aeroForce[k];
    for (int i = 0; i < car.wheelCount; i++) {
        float point[3];
        float contactForce[3];
        if (lanes != nullptr) {
            m -= lanes->unsprungMass[base + i];
            for (int k = 0; k < 3; k++) {
                point[k] = lanes->contactPoint[k][base + i];
                contactForce[k] = lanes->contactForce[k][base + i];
            }
        } else {
            const CarWheel &wheel = car.wheels[i];
            m -= wheel.unsprungMass;
            for (int k = 0; k < 3; k++) {
                point[k] = wheel.contactPoint[k];
                contactForce[k] = wheel.contactForce[k];
            }
        }
        const float arm[3] = {point[0] - car.stepOffset[0], point[1] - car.stepOffset[1],
                              point[2] - car.stepOffset[2]};
        float turn[3];
        Cross3(arm, contactForce, turn);
        for (int k = 0; k < 3; k++) {
            car.force[k] += contactForce[k];
            car.torque[k] += turn[k];
        }
    }
    // A point without a contact has phase 0 from the tick's first sub-step
    // on: the listed points hold every one with another.
    const bool listed = touching != nullptr && touching->listed;
    const int count = listed ? touching->count : car.pointCount;
    for (int n = 0; n < count; n++) {
        const CollisionPoint &point = car.points[listed ? touching->index[n] : n];
        if (point.phase == 0)
            continue;
        const float arm[3] = {point.anchor[0] - car.stepOffset[0], point.anchor[1] - car.stepOffset[1],
                              point.anchor[2] - car.stepOffset[2]};
        float turn[3];
        Cross3(arm, point.force, turn);
        for (int k = 0; k < 3; k++) {
            car.force[k] += point.force[k];
            car.torque[k] += turn[k];
        }
    }
    // The sprung weight acts at the sprung centre; the unsprung mass rests on
    // the wheels, whose own weight the suspension carries.
    const float weight = m * gravity;
    car.force[2] += weight;
    float c[3];
    MatVec3(car.orientation, car.sprungCentre, c);
    car.torque[0] += c[1] * weight;
    car.torque[1] -= c[0] * weight;

    const float step = h / car.mass;
    for (int k = 0; k < 3; k++)
        car.velocity[k] += step * car.force[k];
    // About the centre of mass: the sums above are about the body origin.
    float g[3];
    MatVec3(car.orientation, car.centreOfMass, g);
    float shift[3];
    Cross3(car.force, g, shift);
    for (int k = 0; k < 3; k++)
        car.angularMomentum[k] += h * (car.torque[k] + shift[k]);
    for (int k = 0; k < 3; k++)
        car.smoothedForce[k] = 0.9f * car.smoothedForce[k] + 0.1f * car.force[k];
}

// The sub-step up to the wheel pass: steering, traction cut, clutch, engine,
// torques, the class-0 stabiliser and the body's pose.
static void SubStepPowertrain(CarMotion &m);
// The same without the body's pose (RigidBody::Integrate).
static void SubStepPowertrainParts(CarMotion &m);

static void SubStepFront(CarMotion &m) {
    m.car->steerAngle += m.inc;
    m.car->UpdateSteering(m.h);
    SubStepPowertrain(m);
}

// The part of SubStepFront after the steering.
static void SubStepPowertrain(CarMotion &m) {
    SubStepPowertrainParts(m);
    m.car->Integrate(m.h, m.car->angularVelocity);
}

static void SubStepPowertrainParts(CarMotion &m) {
    CarObject &car = *m.car;
    const float h = m.h;
    if (car.tractionArmed) {
        if (m.quad != nullptr) {
            car.ApplyTractionCutFrom(FastestUndrivenLanes(*m.quad, m.wideBase));
        } else if (m.wide != nullptr) {
            car.ApplyTractionCutFrom(FastestUndrivenLanes(*m.wide, m.wideBase));
        } else if (m.inLanes) {
            car.ApplyTractionCutFrom(FastestUndrivenLanes(m.lanes, 0));
        } else {
            car.ApplyTractionCut();
        }
    }
    car.engine.StepClutch();
    const float reaction = car.engine.Step(h, &car.enginePower, &car.limiterFactor);
    for (int j = 0; j < 3; j++)
        car.torque[j] = reaction * m.crank[j];
    m.fuelUsed += h * car.enginePower * 1.75f * FuelPerJoule;
    for (int j = 0; j < 3; j++)
        car.torque[j] += m.aeroTorque[j];

    if (car.vehicleClass == 0) {
        const float *o = car.orientation;
        const float xz = o[6];
        if (car.speed < StabiliserSpeed && (xz < 0.5f && xz > -0.5f)) {
            const float Y[3] = {o[1], o[4], o[7]};
            const float rollRate = car.angularVelocity[0] * Y[0] + car.angularVelocity[1] * Y[1] +
                                   car.angularVelocity[2] * Y[2];
            const float s = (1.0f - car.speed * 0.25f) * (xz * 2500.0f - rollRate * 500.0f);
            for (int j = 0; j < 3; j++)
                car.torque[j] += s * Y[j];
        }
    }
}

// The sub-step after the wheel pass: the hull points' blend, their forces
// and the force sums.
static void SubStepBack(CarMotion &m, int k, int r, float a, float b) {
    CarObject &car = *m.car;
    const TouchingPoints &touching = m.touching;
    const int count = touching.listed ? touching.count : car.pointCount;
    for (int n = 0; n < count; n++) {
        CollisionPoint &point = car.points[touching.listed ? touching.index[n] : n];
        if (point.contactKind == 0)
            continue;
        Blend(point.stepContact, a, point.previousContact, b, point.contact);
        point.stepGrip = a * point.previousGrip + b * point.grip;
        Blend(point.stepNormal, a, point.previousNormal, b, point.contactNormal);
    }
    // The first sub-step clears the free points' forces, depths and phases,
    // which then stay; the last places their anchors.
    if (touching.listed && k > 0 && r > 1)
        car.ComputeContactForces(m.h, touching.index, touching.count);
    else
        car.ComputeContactForces(m.h, r == 1);
    if (m.quad != nullptr)
        ApplyForces(car, m.h, m.gravity, m.aeroForce, &touching, m.quad, m.wideBase);
    else if (m.wide != nullptr)
        ApplyForces(car, m.h, m.gravity, m.aeroForce, &touching, m.wide, m.wideBase);
    else
        ApplyForces(car, m.h, m.gravity, m.aeroForce, &touching, m.inLanes ? &m.lanes : nullptr);
}

// One sub-step with the scalar wheel pass.
static void SubStep(CarMotion &m, int k) {
    CarObject &car = *m.car;
    const int r = CarSubSteps - k;
    SubStepFront(m);
    const float a = static_cast<float>(r) * 0.05f;
    const float b = static_cast<float>(k) * 0.05f;
    for (int i = 0; i < car.wheelCount; i++) {
        CarWheel &wheel = car.wheels[i];
        if (wheel.tyreHit)
            BlendProbe(wheel.tyreProbe, a, b);
        if (wheel.sideHit != 0)
            BlendProbe(wheel.sideProbe, a, b);
    }
    car.StepWheels(m.h, false, m.gravity);
    SubStepBack(m, k, r, a, b);
}

bool BeginMotionSubStep(CarMotion &m, int k) {
    const int r = CarSubSteps - k;
    SubStepFront(m);
    BlendProbeLanes(m.lanes, static_cast<float>(r) * 0.05f, static_cast<float>(k) * 0.05f);
    return BeginWheelsInLanes(*m.car, m.lanes, m.h, m.gravity, m.step, m.contact);
}

void EndMotionSubStep(CarMotion &m, int k, bool due) {
    const int r = CarSubSteps - k;
    EndWheelsInLanes(*m.car, m.lanes, m.h, m.step, m.contact, due);
    SubStepBack(m, k, r, static_cast<float>(r) * 0.05f, static_cast<float>(k) * 0.05f);
}

void MotionSubStepFrontPair(CarMotion &a, CarMotion &b) {
    a.car->steerAngle += a.inc;
    a.car->StepSteeringRack(a.h);
    b.car->steerAngle += b.inc;
    b.car->StepSteeringRack(b.h);
    CarObject::UpdateTurnGeometryPair(*a.car, *b.car);
    SubStepPowertrain(a);
    SubStepPowertrain(b);
}

void MotionSubStepFrontQuad(CarMotion m[4], const BodyQuadLanes &bodies) {
    CarObject *const cars[4] = {m[0].car, m[1].car, m[2].car, m[3].car};
    for (int n = 0; n < 4; n++) {
        cars[n]->steerAngle += m[n].inc;
        cars[n]->StepSteeringRack(m[n].h);
    }
    CarObject::UpdateTurnGeometryQuad(cars);
    // Each car's powertrain reads only its own car, none of what the others'
    // integration writes: the four integrations may follow all four.
    for (int n = 0; n < 4; n++)
        SubStepPowertrainParts(m[n]);
    RigidBody *const bodies4[4] = {cars[0], cars[1], cars[2], cars[3]};
    const float h[4] = {m[0].h, m[1].h, m[2].h, m[3].h};
    float *const angularVelocity[4] = {cars[0]->angularVelocity, cars[1]->angularVelocity, cars[2]->angularVelocity,
                                       cars[3]->angularVelocity};
    IntegrateQuad(bodies4, bodies, h, angularVelocity);
}

void MotionSubStepBack(CarMotion &m, int k) {
    const int r = CarSubSteps - k;
    SubStepBack(m, k, r, static_cast<float>(r) * 0.05f, static_cast<float>(k) * 0.05f);
}

static void SingleStep(CarObject &car, float dt, float gravity, const float aeroForce[3], const float aeroTorque[3]) {
    car.steerAngle = car.steerNext;
    car.steerTorque = 0.0f;
    car.sideSteerTorque[0] = car.sideSteerTorque[1] = 0.0f;
    car.steerRate = (car.steerNext - car.steerPrev) / dt;
    car.UpdateSteeringGeometry();
    for (int k = 0; k < 3; k++)
        car.torque[k] = aeroTorque[k];
    if (car.tractionArmed)
        car.ApplyTractionCut();
    car.engine.StepClutch();
    if (car.gear == 1 || car.engine.clutchPedal >= 0.5f) {
        car.engine.Step(dt, &car.enginePower, &car.limiterFactor);
        car.engine.gearboxAngle = car.engine.crankAngle;
    } else {
        car.engine.StepEngaged(dt, &car.enginePower, &car.limiterFactor);
    }
    car.Integrate(dt, car.angularVelocity);
    for (int i = 0; i < car.wheelCount; i++) {
        CarWheel &wheel = car.wheels[i];
        if (wheel.tyreHit)
            TakeProbeEnd(wheel.tyreProbe);
        if (wheel.sideHit != 0)
            TakeProbeEnd(wheel.sideProbe);
    }
    car.StepWheels(dt, true, gravity);
    for (int p = 0; p < car.pointCount; p++) {
        CollisionPoint &point = car.points[p];
        if (point.contactKind == 0)
            continue;
        for (int k = 0; k < 3; k++) {
            point.stepContact[k] = point.contact[k];
            point.stepNormal[k] = point.contactNormal[k];
        }
        point.stepGrip = point.grip;
    }
    car.ComputeContactForces(dt);
    ApplyForces(car, dt, gravity, aeroForce, nullptr);
    car.engine.smoothedManifold = car.engine.manifold > 0.0f ? car.engine.manifold : 0.0f;
}

void BeginCarMotion(CarObject &car, CarMotion &m, float dt, float gravity, const float aeroForce[3],
                    const float aeroTorque[3], PlayerSlot *slot, WheelLanes8 *wide, int base, WheelLanes16 *quad) {
    m.car = &car;
    m.slot = slot;
    m.h = 0.05f * dt;
    m.gravity = gravity;
    m.fuelUsed = 0.0f;
    for (int k = 0; k < 3; k++) {
        m.aeroForce[k] = aeroForce[k];
        m.aeroTorque[k] = aeroTorque[k];
    }
    m.inc = (car.steerNext - car.steerPrev) * 0.05f;
    car.steerAngle = car.steerPrev;
    car.steerRate = m.inc / m.h;
    car.steerTorque = 0.0f;
    car.sideSteerTorque[0] = car.sideSteerTorque[1] = 0.0f;
    // Taken once: the crank axis turns with the body only by the little of
    // one tick.
    MatVec3(car.orientation, car.crankAxis, m.crank);

    TouchingPoints &touching = m.touching;
    touching.count = 0;
    touching.listed = true;
    for (int p = 0; p < car.pointCount && touching.listed; p++) {
        if (car.points[p].contactKind == 0)
            continue;
        if (touching.count < MaxListedPoints)
            touching.index[touching.count++] = p;
        else
            touching.listed = false;
    }

    // The wheels stay in lanes through the sub-steps where the pass in lanes
    // serves the car.
    m.inLanes = WheelLanesServe(car);
    m.wide = m.inLanes ? wide : nullptr;
    m.quad = m.inLanes ? quad : nullptr;
    m.wideBase = base;
    if (m.quad != nullptr)
        LoadWheelLanes(car, *m.quad, base);
    else if (m.wide != nullptr)
        LoadWheelLanes(car, *m.wide, base);
    else if (m.inLanes)
        LoadWheelLanes(car, m.lanes);
}

void RunMotionSubSteps(CarMotion &m) {
    if (m.inLanes) {
        for (int k = 0; k < CarSubSteps; k++) {
            const bool due = BeginMotionSubStep(m, k);
            if (due)
                StepContactLanes4(m.contact, ExtrapolatingRemoteCar);
            EndMotionSubStep(m, k, due);
        }
    } else {
        for (int k = 0; k < CarSubSteps; k++)
            SubStep(m, k);
    }
}

void EndCarMotion(CarMotion &m) {
    CarObject &car = *m.car;
    if (m.quad != nullptr)
        StoreWheelLanes(*m.quad, m.wideBase);
    else if (m.wide != nullptr)
        StoreWheelLanes(*m.wide, m.wideBase);
    else if (m.inLanes)
        StoreWheelLanes(m.lanes);
    if (m.slot != nullptr)
        car.AccumulateDamage(m.slot);
    car.fuel = car.fuel - m.fuelUsed > 0.0f ? car.fuel - m.fuelUsed : 0.0f;
    car.tickFuel = m.fuelUsed;
    car.engine.smoothedManifold = 0.95f * car.engine.smoothedManifold + 0.05f * car.engine.manifold;
    car.steerTorque = car.steerTorque * 0.05f;
    car.sideSteerTorque[0] *= 0.05f;
    car.sideSteerTorque[1] *= 0.05f;
}

void CarObject::IntegrateTick(float dt, float gravity, const float aeroForce[3], const float aeroTorque[3],
                              PlayerSlot *slot) {
    if (singleStep) {
        SingleStep(*this, dt, gravity, aeroForce, aeroTorque);
        return;
    }
    CarMotion m;
    BeginCarMotion(*this, m, dt, gravity, aeroForce, aeroTorque, slot);
    RunMotionSubSteps(m);
    EndCarMotion(m);
}
