/*
 * Moves rigid bodies, held as hulls of points and triangular faces, through one tick. PreStep
 * takes over the impulses received, predicts the pose at the end of the tick and lays a probe per
 * point; Collide fills the probes with hits and turns them into contacts; Step then integrates
 * twenty sub-steps against contact springs and folds the motion into position. Collide reads the
 * predicted hulls of other bodies, so the whole set needs PreStep before the first Collide.
 * Positions are 16.16 metres; velocities and offsets are floats. Contact forces reach the other
 * body as impulses for its next PreStep.
 */
#include "vehicle/rigid_body.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/float_math.h"
#include "core/float_matrix.h"
#include "core/float_trig_kernels.h"
#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "vehicle/lane_trig.h"
#include "vehicle/lane_types.h"
#include "vehicle/physics_world.h"
#include "vehicle/race_hooks.h"
#include "vehicle/world_query.h"
#include "vehicle/vector3.h"

namespace {

// Candidate lists of one query hold at most this many objects; further ones
// are dropped.
constexpr int MaxCandidates = 64;

// The faces whose normals one body collision converts to 16.16 once; a body
// with more has them converted for each segment.
constexpr int MaxConvertedNormals = 256;

// Squared speed below which a movable object comes to rest (0.02 m/s).
constexpr float RestSpeedSquared = 0.0004f;

// The 16.16 dot rule: signed 64-bit products summed (wrapping), shifted right
// arithmetically by 16, the low 32 bits kept.
int32_t FixDot(const FixVector &a, const FixVector &b) {
    // Summing as uint64_t makes an overflow wrap, where a signed sum would be undefined. For 1.5
    // times 2.0 the product is 98304 * 131072 = 12884901888, and the shift leaves 196608, which is
    // 3.0.
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a.x) * b.x) +
                         static_cast<uint64_t>(static_cast<int64_t>(a.y) * b.y) +
                         static_cast<uint64_t>(static_cast<int64_t>(a.z) * b.z);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(sum) >> 16)));
}

// One component of a 16.16 cross product: (a1 b2 - a2 b1) >> 16, low 32 bits.
int32_t FixCrossPart(int32_t a1, int32_t b2, int32_t a2, int32_t b1) {
    // The arguments come in the order of the formula: the x part of e x v takes e.y, v.z, e.z,
    // v.y. Unsigned subtraction lets the difference wrap, as in FixDot.
    const uint64_t diff = static_cast<uint64_t>(static_cast<int64_t>(a1) * b2) -
                          static_cast<uint64_t>(static_cast<int64_t>(a2) * b1);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(diff) >> 16)));
}

// Subtracting in integers keeps the full 1/65536 m step however far the points lie from the
// origin; converting both to float first would lose it.
FixVector FixSub(const FixVector &a, const FixVector &b) {
    return {WrapSub(a.x, b.x), WrapSub(a.y, b.y), WrapSub(a.z, b.z)};
}

FixVector FixAdd(const FixVector &a, const FixVector &b) {
    return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y), WrapAdd(a.z, b.z)};
}

// Float metres to 16.16, per axis.
FixVector ToFix(const float v[3]) {
    return {MetresToFix(v[0]), MetresToFix(v[1]), MetresToFix(v[2])};
}

// transpose(m) x v.
// Angular velocity in the world frame: orientation x inverseInertia x
// transpose(orientation) x angularMomentum.
void AngularVelocity(const float orientation[9], const float inverseInertia[9], const float momentum[3],
                     float out[3]) {
    // The inverse inertia is constant in the body's own axes, so the momentum is turned into them,
    // multiplied there and turned back. Using the transpose as the inverse holds only while
    // orientation is a pure rotation.
    float local[3];
    MatTVec3(orientation, momentum, local);
    float turned[3];
    MatVec3(inverseInertia, local, turned);
    MatVec3(orientation, turned, out);
}

// Appends object to list unless it is already there or the list is full.
template <typename T>
void AddCandidate(T *list[], int &count, T *object) {
    // An object may be listed in several grid cells. Without this search it would be handled once
    // per cell, and CollideWithObstacles would push the body away from it more than once.
    for (int i = 0; i < count; i++) {
        if (list[i] == object)
            return;
    }
    if (count < MaxCandidates)
        list[count++] = object;
}

// Whether the open square centre +/- r overlaps the box (minX..maxX, minY..maxY).
bool SquareOverlaps(int32_t x, int32_t y, int32_t r, int64_t minX, int64_t maxX, int64_t minY, int64_t maxY) {
    // Widened first, because centre plus radius can pass the int32 range near its ends. The
    // comparisons are strict: centre 0 with radius 100 does not overlap a box that starts at 100.
    const int64_t cx = x;
    const int64_t cy = y;
    const int64_t rr = r;
    return cx + rr > minX && cx - rr < maxX && cy + rr > minY && cy - rr < maxY;
}

}  // namespace

// Resets the contact history but leaves local alone, since that is hull geometry. With phase 0,
// the next hit in FinishContacts serves as its own predecessor, so nothing is blended in from
// before the reset.
void CollisionPoint::Clear() {
    Zero3(force);
    Zero3(anchor);
    lastDepth = 0.0f;
    phase = 0;
    sliding = 0;
    contactKind = 0;
    probe.Clear();
    Zero3(previousContact);
    Zero3(contact);
    Zero3(stepContact);
    previousGrip = 0.0f;
    grip = 0.0f;
    stepGrip = 0.0f;
    Zero3(previousNormal);
    Zero3(contactNormal);
    Zero3(stepNormal);
}

// The body starts without geometry, inactive and with mass 0. Collide passes over it until
// ResetState sets active, and PreStep and Step divide by mass, so a mass must be set before they
// handle a moving or touched body.
RigidBody::RigidBody(uint8_t dynamic_, uint8_t moving_, DuplicatorObject *owner_)
    : dynamic(dynamic_), moving(moving_), touched(0), active(0), settleCount(0), radius(0.0f), mass(0.0f),
      maxY(0.0f), minY(0.0f), maxX(0.0f), minX(0.0f), maxZ(0.0f), centreOfMass{}, inertia{}, inverseInertia{},
      position{0, 0, 0}, orientation{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, stepOffset{},
      velocity{}, angularMomentum{}, predictedPosition{0, 0, 0},
      predictedOrientation{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, force{}, torque{}, impulse{},
      angularImpulse{}, stiffness(0.0f), friction(0.0f), damping(0.0f), pointCount(0), points(nullptr),
      faceCount(0), faces(nullptr), owner(owner_) {
}

// FinishContacts looks for the answer 1 when it decides whether a contact concerns the lesson car,
// so a plain body does not count there.
int RigidBody::GetType() const {
    return 0;
}

// Tests chosen parts of the hull against one object. Points above the centre of mass follow upper;
// the others follow lowerFront when local y is positive and lowerRear otherwise, y = 0 included. A
// zero flag leaves its group untested, and Collide passes 1, 1, 1 to test the whole hull.
void RigidBody::CollideWithObject(WorldObject *object, uint8_t upper, uint8_t lowerFront, uint8_t lowerRear) {
    WorldQuery *world = CurrentWorldQuery();
    if (world == nullptr)
        return;
    // Each point's call touches only its own probe: the points go to the
    // world in batches, which it may answer side by side.
    constexpr int Batch = 32;
    ContactProbe *probes[Batch];
    int count = 0;
    for (int i = 0; i < pointCount; i++) {
        CollisionPoint &point = points[i];
        uint8_t flag;
        if (point.local[2] > centreOfMass[2])
            flag = upper;
        else
            flag = point.local[1] > 0.0f ? lowerFront : lowerRear;
        if (flag == 0)
            continue;
        probes[count++] = &point.probe;
        if (count == Batch) {
            world->ContactEach(object, probes, count);
            count = 0;
        }
    }
    // The partly filled last batch: 70 selected points go out as 32, 32 and these 6.
    if (count > 0)
        world->ContactEach(object, probes, count);
}

// Tests this body's points against the other body's faces. The opposite pairing, its points
// against these faces, comes from the other body's own Collide. separation runs from this body to
// the other, both at their predicted positions.
void RigidBody::CollideWithBody(RigidBody *other, const FixVector &separation) {
    // The other body's normals in 16.16 once, for all the segments below.
    FixVector normals[MaxConvertedNormals];
    const FixVector *converted = nullptr;
    bool convertedYet = false;
    for (int i = 0; i < pointCount; i++) {
        ContactProbe &probe = points[i].probe;
        // The segment runs from the centre of mass out to the point, so a positive dot product
        // picks the points on the side facing the other body. The far side is skipped without
        // looking at a face.
        if (FixDot(probe.segment, separation) > 0) {
            // A separate flag is needed because FaceNormals may answer null for a body with too
            // many faces. Testing the pointer instead would ask again for each segment. The
            // conversion waits until a segment needs it.
            if (!convertedYet) {
                converted = other->FaceNormals(normals, MaxConvertedNormals);
                convertedYet = true;
            }
            const FixVector endPoint = probe.endPoint;
            const FixVector segment = probe.segment;
            other->IntersectSegment(endPoint, segment, probe, converted);
        }
    }
}

void RigidBody::CollideWithGround() {
    for (int i = 0; i < pointCount; i++)
        ProbeGroundPlane(points[i].probe);
}

// Turns the hit left in each probe into the contact that Step blends towards, and tells the race
// code about the contacts it cares for. It must follow the collision tests of the tick, as a probe
// keeps just its best hit so far.
void RigidBody::FinishContacts() {
    WorldQuery *world = CurrentWorldQuery();
    int wallContacts = 0;
    for (int i = 0; i < pointCount; i++) {
        CollisionPoint &point = points[i];
        const ContactProbe &probe = point.probe;
        // fraction is the share of the segment, in 65536ths, that lies beyond the surface; 0 means
        // nothing was hit. Setting contactKind to 0 makes PointContactForce release the point.
        if (probe.fraction < 1) {
            point.contactKind = 0;
            continue;
        }
        // A point that was already pressing keeps its last contact as the start of the blend, so
        // this copy has to come before contact is overwritten below.
        if (point.phase != 0) {
            Copy3(point.previousContact, point.contact);
            Copy3(point.previousNormal, point.contactNormal);
        }
        // Stored relative to position, which still holds the start of the tick because PostStep
        // has not run yet. PointContactForce measures the point in the same frame, with stepOffset
        // as the movement since then.
        point.contact[0] = FixToMetres(WrapSub(probe.hitPoint.x, position.x));
        point.contact[1] = FixToMetres(WrapSub(probe.hitPoint.y, position.y));
        point.contact[2] = FixToMetres(WrapSub(probe.hitPoint.z, position.z));
        Copy3(point.contactNormal, probe.normal);
        // A new contact has no earlier place to blend from. Making both ends equal keeps it still
        // through the twenty sub-steps instead of sliding in from an old spot.
        if (point.phase == 0) {
            Copy3(point.previousContact, point.contact);
            Copy3(point.previousNormal, point.contactNormal);
        }
        // After Clear the old grip is 0, so friction fades in over the first tick of contact: at
        // sub-step 10 Step blends 0.5 * 0 + 0.5 * 1 = 0.5.
        point.previousGrip = point.grip;
        point.grip = 1.0f;

        RigidBody *other = probe.otherBody;
        // touched lets a resting body take part: Step then builds up its velocity although moving
        // is 0, and PreStep does not skip it. Two bodies that both stand still do not wake each
        // other.
        if (other != nullptr && (moving || other->moving)) {
            if (dynamic)
                touched = 1;
            if (other->dynamic) {
                // The contact is reported when the watched car is on either side of it, as the
                // body that was hit or as the car whose query is running.
                CarObject *lessonCar = RaceLessonContactCar();
                if (CollidingCar != nullptr && lessonCar != nullptr && other->GetType() == 1 &&
                    (other == lessonCar || CollidingCar == lessonCar))
                    RaceReportCarContact();
                other->touched = 1;
            }
            point.contactKind = 1;
        } else if (probe.surface != nullptr) {
            // The kind becomes 1 or 2 according to the surface's low flag bit; without a world it
            // is 1. The mask keeps other bits out of the result.
            int flag = 0;
            int kind = 0;
            if (world != nullptr) {
                flag = world->GetSurfaceFlagBit0(probe.surface) & 1;
                kind = world->GetSurfaceKind(probe.surface);
            }
            point.contactKind = static_cast<uint8_t>(1 + flag);
            if (kind == 6 || kind == 10 || kind == 11)
                wallContacts++;
        } else {
            // Hits on the ground plane end here, since ProbeGroundPlane records neither a surface
            // nor a body.
            point.contactKind = 1;
        }
    }
    // The lap is lost only when at least three points press on such surfaces in the same tick; one
    // or two brushing points are let pass.
    if (wallContacts >= 3 && RaceHotLapMode() != 0)
        RaceInvalidateHotLap(1);
}

// Runs twenty sub-steps of dt / 20, which is 0.5 ms for a tick of 0.01 s. A sub-step moves the
// pose with the current velocity, evaluates the contact springs at that new pose and then updates
// the velocity. Taking the forces from the old pose would feed energy into stiff springs. After
// the loop, movable track objects are put to rest or set going.
void RigidBody::Step(float dt, float gravity) {
    const float h = 0.05f * dt;
    float wind[3] = {0.0f, 0.0f, 0.0f};
    WorldQuery *world = LoadedWorldQuery();
    if (world != nullptr)
        world->GetWind(wind);
    float drag[3];
    {
        // Drag grows with the square of the speed through the air and is held constant for the
        // tick. Without wind, a velocity of (3, 4, 0) has speed 5 and gives a drag of (-15, -20,
        // 0).
        const float air[3] = {velocity[0] - wind[0], velocity[1] - wind[1], velocity[2] - wind[2]};
        const float airSpeed = std::sqrt(Dot3(air, air));
        for (int k = 0; k < 3; k++)
            drag[k] = -airSpeed * air[k];
    }

    for (int i = 0; i < 20; i++) {
        // Weights of the previous and the new contact: 1 and 0 at the first sub-step, 0.75 and
        // 0.25 at i = 5, 0.05 and 0.95 at the last. The new contact gets full weight at the start
        // of the next tick, when it has become the previous one.
        const float wr = static_cast<float>(20 - i) / 20.0f;
        const float we = static_cast<float>(i) / 20.0f;
        if (moving) {
            float w[3];
            Integrate(h, w);
        }
        for (int p = 0; p < pointCount; p++) {
            CollisionPoint &point = points[p];
            if (point.contactKind == 0)
                continue;
            for (int k = 0; k < 3; k++) {
                point.stepNormal[k] = wr * point.previousNormal[k] + we * point.contactNormal[k];
                point.stepContact[k] = wr * point.previousContact[k] + we * point.contact[k];
            }
            point.stepGrip = wr * point.previousGrip + we * point.grip;
        }
        // Only the last sub-step places the anchors of points without a contact. The next tick may
        // start a contact there, and its friction spring is measured from that anchor.
        ComputeContactForces(h, i == 19);
        // A body that neither moves nor was touched keeps its velocity. Its contact forces were
        // still evaluated above, because they may push the other body.
        if (!moving && !touched)
            continue;

        float f[3] = {drag[0], drag[1], drag[2]};
        float t[3] = {0.0f, 0.0f, 0.0f};
        for (int p = 0; p < pointCount; p++) {
            const CollisionPoint &point = points[p];
            if (point.phase == 0)
                continue;
            for (int k = 0; k < 3; k++)
                f[k] += point.force[k];
            // anchor counts from where position was at the start of the tick, so the movement
            // since then is taken off. The arm, and with it the torque t, refers to the body's
            // present origin.
            const float arm[3] = {point.anchor[0] - stepOffset[0], point.anchor[1] - stepOffset[1],
                                  point.anchor[2] - stepOffset[2]};
            float turn[3];
            Cross3(arm, point.force, turn);
            for (int k = 0; k < 3; k++)
                t[k] += turn[k];
        }
        // The weight is added to the upward z force, so a downward pull needs a negative gravity.
        const float weight = gravity * mass;
        f[2] += weight;
        float c[3];
        MatVec3(orientation, centreOfMass, c);
        {
            // The weight acts at the centre of mass. Its torque about the origin is added here and
            // cancels again when c x f is subtracted below, so gravity alone does not turn the
            // body.
            const float down[3] = {0.0f, 0.0f, weight};
            float turn[3];
            Cross3(c, down, turn);
            for (int k = 0; k < 3; k++)
                t[k] += turn[k];
        }
        for (int k = 0; k < 3; k++)
            velocity[k] += f[k] * h / mass;
        // Moves the torque from the origin to the centre of mass, about which angularMomentum is
        // kept. Drag entered f without a torque of its own, so it acts at the body's origin.
        float cf[3];
        Cross3(c, f, cf);
        for (int k = 0; k < 3; k++)
            angularMomentum[k] += (t[k] - cf[k]) * h;
    }

    // Bodies without a track object skip the rest logic below; nothing here puts them to sleep.
    if (owner == nullptr) {
        if (moving)
            PostStep();
        return;
    }

    // A movable track object: it stops below 0.02 m/s and is knocked above it.
    WorldQuery *current = CurrentWorldQuery();
    const float s = Dot3(velocity, velocity);
    if (moving && s <= RestSpeedSquared) {
        // PreStep returns early for a resting body, so the predicted orientation is brought in
        // line here; it would otherwise keep the last prediction.
        std::memcpy(predictedOrientation, orientation, sizeof(orientation));
        moving = 0;
        // The object is entered in the world's grid when it comes to rest, and the branch below
        // takes it out again when it is knocked.
        if (current != nullptr)
            current->GridAddObject(owner);
    } else if (!moving && s > RestSpeedSquared) {
        // The object was touched, and the loop gave it more than 0.02 m/s while its pose stood
        // still. Integrate moves it from the next tick on.
        moving = 1;
        if (current != nullptr && current->IsStartOverride())
            RaceReportObjectHit(position, radius);
        if (RaceHotLapMode() != 0)
            RaceInvalidateHotLap(2);
        if (current != nullptr) {
            current->SetKnocked(owner, 1);
            current->GridRemoveObject(owner);
        }
    }
    if (moving) {
        PostStep();
        return;
    }
    // At rest (also when it has just stopped: its last stepOffset is not folded).
    Zero3(velocity);
    // Clearing these with the velocity keeps pushes too weak to pass the threshold from adding up
    // over many ticks until the object creeps away.
    Zero3(angularMomentum);
    Zero3(impulse);
    Zero3(angularImpulse);
}

// Prepares the tick: it applies the momentum received, predicts where the hull will be after dt
// and lays the probes and face normals there. The real pose is left as it is; Step moves it later.
void RigidBody::PreStep(float dt) {
    // A resting body keeps its last probe end points, which other bodies still read as its hull.
    // References to what it hit are dropped, so that a contact from an earlier tick does not push
    // a body again.
    if (!moving && !touched) {
        for (int i = 0; i < pointCount; i++) {
            points[i].probe.surface = nullptr;
            points[i].probe.otherBody = nullptr;
        }
        return;
    }
    // Cleared before the collision tests, which raise it again for this tick. If one body's
    // PreStep ran after another body's FinishContacts, the flag just raised would be lost and the
    // push ignored.
    touched = 0;
    // This adds to impulse and angularImpulse, so it has to run before they are turned into
    // velocity below.
    if (moving && LoadedWorldQuery() != nullptr)
        CollideWithObstacles(dt);

    // Momentum handed over by other bodies' contacts and by obstacles.
    {
        // angularImpulse is taken about the body's origin. Subtracting c x impulse refers it to
        // the centre of mass, as angularMomentum requires.
        float c[3];
        MatVec3(orientation, centreOfMass, c);
        for (int k = 0; k < 3; k++)
            velocity[k] += impulse[k] / mass;
        float ci[3];
        Cross3(c, impulse, ci);
        for (int k = 0; k < 3; k++)
            angularMomentum[k] += angularImpulse[k] - ci[k];
        // Emptied once applied, so that a push counts a single time. What other bodies add during
        // Step waits here for the next tick.
        Zero3(impulse);
        Zero3(angularImpulse);
    }

    // At 10 m/s and a dt of 0.01 s this adds 65536 * 0.01 * 10, about 6554 units or 0.1 m.
    predictedPosition.x = WrapAdd(position.x, RoundToInt(65536.0f * dt * velocity[0]));
    predictedPosition.y = WrapAdd(position.y, RoundToInt(65536.0f * dt * velocity[1]));
    predictedPosition.z = WrapAdd(position.z, RoundToInt(65536.0f * dt * velocity[2]));

    float w[3];
    AngularVelocity(orientation, inverseInertia, angularMomentum, w);
    const float wLength = std::sqrt(Dot3(w, w));
    const float theta = wLength * dt;
    // For so small an angle the prediction keeps the orientation. The test also keeps a zero
    // wLength out of the divisions below.
    if (theta <= 1e-5f) {
        std::memcpy(predictedOrientation, orientation, sizeof(orientation));
    } else {
        float turn[9];
        SetFloatAxisRotation(turn, w[0] / wLength, w[1] / wLength, w[2] / wLength, theta);
        MultiplyFloatMatrix(turn, orientation, predictedOrientation);
        // The matrix turns the hull about its origin, but a free body turns about its centre of
        // mass. The shift puts that centre back: a centre at (0, 1, 0) turned by 90 degrees about
        // z lands at (-1, 0, 0), so the body moves by (1, 1, 0).
        float oldCentre[3], newCentre[3];
        MatVec3(orientation, centreOfMass, oldCentre);
        MatVec3(predictedOrientation, centreOfMass, newCentre);
        const float shift[3] = {oldCentre[0] - newCentre[0], oldCentre[1] - newCentre[1],
                                oldCentre[2] - newCentre[2]};
        predictedPosition = FixAdd(predictedPosition, ToFix(shift));
    }

    float centre[3];
    MatVec3(predictedOrientation, centreOfMass, centre);
    const FixVector cp = ToFix(centre);
    // Offsets of the new tick count from position, into which PostStep has folded the previous
    // ones.
    Zero3(stepOffset);

    for (int i = 0; i < pointCount; i++) {
        CollisionPoint &point = points[i];
        float q[3];
        MatVec3(predictedOrientation, point.local, q);
        const FixVector qf = ToFix(q);
        // Clearing drops the last tick's hit, so that new hits compete from fraction 0. The probe
        // then runs from the predicted centre of mass, endPoint minus segment, out to the
        // predicted point.
        point.probe.Clear();
        point.probe.endPoint = FixAdd(predictedPosition, qf);
        point.probe.segment = FixSub(qf, cp);
    }
    // The normals must match the end points just placed, because IntersectSegment combines both
    // when another body tests against these faces.
    for (int i = 0; i < faceCount; i++)
        MatVec3(predictedOrientation, faces[i].localNormal, faces[i].worldNormal);
}

// Round obstacles (trees, posts): pushes the body out of the circles of the
// objects with a reach radius near it. Probes the hull as the previous
// tick's prediction left it.
void RigidBody::CollideWithObstacles(float dt) {
    // The caller has already checked that a world is loaded, so there is no null test here. The
    // pushes are collected in impulse and angularImpulse, which PreStep applies right afterwards.
    WorldQuery *world = LoadedWorldQuery();
    const int32_t r = MetresToFix(radius);
    int i0, i1, j0, j1;
    if (!world->GetGridRange(i0, i1, j0, j1, position.x, position.y, r))
        return;
    WorldObject *obstacles[MaxCandidates];
    int count = 0;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const WorldObjectList list = world->GetRadiusList(i, j);
            for (int n = 0; n < list.count; n++) {
                WorldObject *object = list.objects[n];
                int32_t ox, oy;
                world->GetPosition(object, ox, oy);
                // The reach is in hundredths of a metre, and 655 is close to 65536 / 100: a reach
                // of 50 becomes 32750, a little under half a metre. This serves the rough square
                // test; the exact test below uses the float value.
                const int64_t b = static_cast<int64_t>(world->GetReachRadius(object)) * 655;
                if (SquareOverlaps(position.x, position.y, r, ox - b, ox + b, oy - b, oy + b))
                    AddCandidate(obstacles, count, object);
            }
        }
    }

    float c0[3];
    MatVec3(orientation, centreOfMass, c0);
    const FixVector c = FixAdd(position, ToFix(c0));
    for (int n = 0; n < count; n++) {
        WorldObject *object = obstacles[n];
        int32_t ox, oy;
        world->GetPosition(object, ox, oy);
        const float h = static_cast<float>(world->GetReachRadius(object)) * 0.01f;
        const float reach = h + radius;
        const float d[2] = {FixToMetres(WrapSub(c.x, ox)), FixToMetres(WrapSub(c.y, oy))};
        const float d2 = d[0] * d[0] + d[1] * d[1];
        // Within 1 cm of the obstacle's centre the direction away from it is not well defined, so
        // no push is made.
        if (!(d2 > 0.0001f))
            continue;
        const float dLength = std::sqrt(d2);
        const float u[3] = {d[0] / dLength, d[1] / dLength, 0.0f};

        ContactProbe scratch;
        scratch.Clear();
        // u points from the obstacle to the body, so the segment approaches the centre of mass
        // from the obstacle's side and finds the hull face turned towards it. No hit means that
        // nothing can be measured.
        const FixVector segment = {MetresToFix(reach * u[0]), MetresToFix(reach * u[1]), 0};
        IntersectSegment(c, segment, scratch);
        if (scratch.fraction == 0)
            continue;
        // Distance from the centre of mass to the hull surface in the direction of the obstacle.
        const float ext = FixToMetres(scratch.fraction) * reach;
        const float *n3 = scratch.normal;
        const float cosine = n3[0] * u[0] + n3[1] * u[1];
        if (cosine >= 0.0f)
            continue;
        const float minusCos = -cosine;
        // Overlap along the line of centres. With h = 0.3, a face met head on, ext = 1.0 and
        // centres 1.2 apart, it is 0.3 + 1.0 - 1.2 = 0.1. A slanted face enlarges the obstacle's
        // share, and the floor of 0.5 limits that to twice h.
        const float depth = h / (minusCos > 0.5f ? minusCos : 0.5f) + ext - dLength;
        if (depth <= 0.0f)
            continue;
        // Negative while the body moves towards the obstacle. The damping term then pushes it
        // away, and it slows the body when it moves off.
        const float approach = u[0] * velocity[0] + u[1] * velocity[1];
        float j[3];
        for (int k = 0; k < 3; k++)
            j[k] = stiffness * depth * dt * n3[k] + damping * approach * dt * u[k];
        const float arm[3] = {FixToMetres(WrapSub(scratch.hitPoint.x, position.x)),
                              FixToMetres(WrapSub(scratch.hitPoint.y, position.y)),
                              FixToMetres(WrapSub(scratch.hitPoint.z, position.z))};
        float turn[3];
        Cross3(arm, j, turn);
        for (int k = 0; k < 3; k++) {
            // j is built along the hull's outward normal, towards the obstacle, so the body
            // receives its opposite.
            impulse[k] -= j[k];
            angularImpulse[k] -= turn[k];
        }
    }
}

// Moves the tick's offset into the fixed-point position. anchor and contact are relative to
// position and shift the other way, which keeps them at the same place in the world for the next
// tick. stepOffset itself stays set until PreStep, so a second call would move the body twice.
void RigidBody::PostStep() {
    position.x = WrapAdd(position.x, RoundToInt(stepOffset[0] * 65536.0f));
    position.y = WrapAdd(position.y, RoundToInt(stepOffset[1] * 65536.0f));
    position.z = WrapAdd(position.z, RoundToInt(stepOffset[2] * 65536.0f));
    for (int i = 0; i < pointCount; i++) {
        for (int k = 0; k < 3; k++) {
            points[i].anchor[k] -= stepOffset[k];
            points[i].contact[k] -= stepOffset[k];
        }
    }
}

// Makes the body active, without motion or contact history. The position, the orientation and
// moving stay as they are, so the pose has to be set first: the face normals are derived from it
// here.
void RigidBody::ResetState() {
    touched = 0;
    active = 1;
    settleCount = 0;
    Zero3(velocity);
    Zero3(angularMomentum);
    Zero3(force);
    Zero3(torque);
    Zero3(impulse);
    Zero3(angularImpulse);
    Zero3(stepOffset);
    for (int i = 0; i < pointCount; i++)
        points[i].Clear();
    for (int i = 0; i < faceCount; i++)
        MatVec3(orientation, faces[i].localNormal, faces[i].worldNormal);
}

// The limits start at 0, so the box contains the body's origin even when the points do not
// surround it: y values from 0.5 to 2 give minY 0 and maxY 2. MayTouch relies on the x and y
// limits.
void RigidBody::ComputeBounds() {
    maxY = 0.0f;
    minY = 0.0f;
    maxX = 0.0f;
    minX = 0.0f;
    maxZ = 0.0f;
    for (int i = 0; i < pointCount; i++) {
        const float *p = points[i].local;
        if (p[1] > maxY)
            maxY = p[1];
        if (p[1] < minY)
            minY = p[1];
        if (p[0] > maxX)
            maxX = p[0];
        if (p[0] < minX)
            minX = p[0];
        if (p[2] > maxZ)
            maxZ = p[2];
    }
}

// Treats the hull as a thin shell whose triangles weigh density per unit of area, and derives
// mass, centre of mass, inertia, its inverse and radius. Results stay in locals until the checks
// have passed, so a return of 0 leaves the body as it was.
int RigidBody::ComputeMassFromPoints(float density) {
    float totalMass = 0.0f;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    for (int f = 0; f < faceCount; f++) {
        const CollisionFace &face = faces[f];
        const float *a = face.corners[0]->local;
        const float *b = face.corners[1]->local;
        const float *c = face.corners[2]->local;
        const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3];
        Cross3(ab, ac, n);
        // The cross product of two edges is twice the area: corners (0,0,0), (1,0,0) and (0,1,0)
        // give area 0.5, and with density 10 a mass of 5.
        const float area = std::sqrt(Dot3(n, n)) / 2.0f;
        const float m = area * density;
        totalMass += m;
        for (int k = 0; k < 3; k++)
            centre[k] += m * ((a[k] + b[k] + c[k]) / 3.0f);
    }
    // Rejects a hull without faces or area before the division below. Written in this form, the
    // test also fails for NaN.
    if (!(totalMass > 0.0f && std::isfinite(totalMass)))
        return 0;
    for (int k = 0; k < 3; k++)
        centre[k] /= totalMass;

    // The second pass sums the inertia about the body's origin; it is moved to the centre of mass
    // after the loop.
    float tensor[9] = {};
    for (int f = 0; f < faceCount; f++) {
        const CollisionFace &face = faces[f];
        const float *corner[3] = {face.corners[0]->local, face.corners[1]->local, face.corners[2]->local};
        const float ab[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]};
        const float ac[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]};
        float n[3];
        Cross3(ab, ac, n);
        const float area = std::sqrt(Dot3(n, n)) / 2.0f;
        const float m = area * density;
        float g[3];
        for (int k = 0; k < 3; k++)
            g[k] = (corner[0][k] + corner[1][k] + corner[2][k]) / 3.0f;

        // The face's mass at its centroid.
        const float g2 = Dot3(g, g);
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++)
                tensor[a * 3 + b] += m * ((a == b ? g2 : 0.0f) - g[a] * g[b]);
        }

        // Spread of a uniform lamina about its centroid.
        float d[3][3];
        for (int k = 0; k < 3; k++) {
            for (int a = 0; a < 3; a++)
                d[k][a] = corner[k][a] - g[a];
        }
        float s[9];
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++) {
                float same = 0.0f;
                float cross = 0.0f;
                for (int k = 0; k < 3; k++) {
                    for (int l = 0; l < 3; l++) {
                        if (k == l)
                            same += d[k][a] * d[l][b];
                        else
                            cross += d[k][a] * d[l][b];
                    }
                }
                // The three deviations add up to zero, so cross equals -same and the bracket is
                // 1.5 * same. The result is m / 12 * same, the second moment of a uniform triangle
                // about its centroid.
                s[a * 3 + b] = (m / 18.0f) * (same - 0.5f * cross);
            }
        }
        // Turns second moments into inertia: the x axis takes the spread in y and z, and so on,
        // while the off-diagonal parts are subtracted.
        tensor[0] += s[4] + s[8];
        tensor[4] += s[0] + s[8];
        tensor[8] += s[0] + s[4];
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++) {
                if (a != b)
                    tensor[a * 3 + b] -= s[a * 3 + b];
            }
        }
    }

    // Shift to the centre of mass.
    const float c2 = Dot3(centre, centre);
    // Parallel axis rule: the total mass placed at the centre is taken away, which leaves the
    // inertia about the centre of mass that AngularVelocity needs.
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++)
            tensor[a * 3 + b] -= totalMass * ((a == b ? c2 : 0.0f) - centre[a] * centre[b]);
    }

    // A zero, negative or non-finite determinant means that the tensor has no usable inverse.
    const float det = tensor[0] * (tensor[4] * tensor[8] - tensor[5] * tensor[7]) -
                      tensor[1] * (tensor[3] * tensor[8] - tensor[5] * tensor[6]) +
                      tensor[2] * (tensor[3] * tensor[7] - tensor[4] * tensor[6]);
    if (!(det > 0.0f && std::isfinite(det)))
        return 0;
    float inverse[9];
    InvertFloatMatrix(inverse, tensor);
    // A tiny positive determinant passes the test above and can still overflow the elements of the
    // inverse.
    for (int k = 0; k < 9; k++) {
        if (!std::isfinite(inverse[k]))
            return 0;
    }

    mass = totalMass;
    Copy3(centreOfMass, centre);
    std::memcpy(inertia, tensor, sizeof(inertia));
    std::memcpy(inverseInertia, inverse, sizeof(inverseInertia));
    // The radius is measured from the body's origin, not from its centre of mass, because Collide
    // compares distances between predicted positions.
    float largest = 0.0f;
    for (int i = 0; i < pointCount; i++) {
        const float length = std::sqrt(Dot3(points[i].local, points[i].local));
        if (length > largest)
            largest = length;
    }
    radius = largest;
    return 1;
}

// Collects the hits of this tick from solids, ground and other bodies in the probes, then closes
// with FinishContacts. It works on the predicted pose, so PreStep must have run for this body and
// for those it may meet.
void RigidBody::Collide(float dt, int lastTickOfFrame) {
    (void)dt;
    if (!active)
        return;
    WorldQuery *world = LoadedWorldQuery();
    // Without a loaded world there is just the plane at z = 0, and contacts between bodies are not
    // tested either.
    if (world == nullptr) {
        CollideWithGround();
        FinishContacts();
        return;
    }

    const int32_t r = MetresToFix(radius);
    WorldObject *solids[MaxCandidates];
    int count = 0;
    int i0, i1, j0, j1;
    if (world->GetGridRange(i0, i1, j0, j1, predictedPosition.x, predictedPosition.y, r)) {
        for (int j = j0; j <= j1; j++) {
            for (int i = i0; i <= i1; i++) {
                const WorldObjectList list = world->GetSolidList(i, j);
                for (int n = 0; n < list.count; n++) {
                    WorldObject *object = list.objects[n];
                    const WorldObjectBounds b = world->GetBounds(object);
                    if (SquareOverlaps(predictedPosition.x, predictedPosition.y, r, b.minX, b.maxX, b.minY, b.maxY))
                        AddCandidate(solids, count, object);
                }
            }
        }
    }

    CarObject *car = CollidingCar;
    // The car's near objects are gathered on the last tick of a frame. The reset comes before the
    // count test, so a car with no solid around it starts afresh too.
    if (lastTickOfFrame != 0 && car != nullptr)
        car->ResetDrawState();

    // The flat plane stands in only where no solid's bounds overlap the body's square.
    if (count == 0) {
        CollideWithGround();
    } else {
        for (int n = 0; n < count; n++) {
            WorldObject *object = solids[n];
            if (world->IsPointInside(object, predictedPosition.x, predictedPosition.y, r) != 0) {
                CollideWithObject(object, 1, 1, 1);
                if (lastTickOfFrame != 0 && car != nullptr)
                    car->AddNearObject(object);
            }
        }
    }

    PhysicsWorld *physics = CurrentPhysicsWorld;
    if (ExtrapolatingRemoteCar == 0 && physics != nullptr) {
        for (int n = 0; n < physics->bodyCount; n++) {
            RigidBody *b = physics->bodies[n];
            // Pairs in which neither body moves are skipped, so objects resting against each other
            // cost no face tests.
            if (b == this || !b->active || !(moving || b->moving))
                continue;
            const FixVector s = FixSub(b->predictedPosition, predictedPosition);
            const float sm[3] = {FixToMetres(s.x), FixToMetres(s.y), FixToMetres(s.z)};
            const float distance = std::sqrt(Dot3(sm, sm));
            // The cheap sphere test comes first. MayTouch is then asked in both directions,
            // because a gap may show against one body's box and not against the other's.
            if (distance < radius + b->radius && MayTouch(*b) && b->MayTouch(*this))
                CollideWithBody(b, s);
        }
    }
    // Last, after the solids and the other bodies had their chance to put a better hit in the
    // probes.
    FinishContacts();
}

// Looks for one side of this body's x/y box that has the other hull completely beyond it. An
// answer of 1 means that no such side was found, not that the hulls touch; height is not
// considered.
int RigidBody::MayTouch(const RigidBody &other) const {
    // Sides of the bounds box: 1 y above, 2 y below, 4 x above, 8 x below.
    const float *o = orientation;
    // Multiplies by the transpose of orientation, which turns a world difference into this body's
    // axes; the local z is not needed.
    auto local = [o](const FixVector &d, float &lx, float &ly) {
        const float x = FixToMetres(d.x);
        const float y = FixToMetres(d.y);
        const float z = FixToMetres(d.z);
        lx = o[0] * x + o[3] * y + o[6] * z;
        ly = o[1] * x + o[4] * y + o[7] * z;
    };
    float lx, ly;
    local(FixSub(other.predictedPosition, predictedPosition), lx, ly);
    int sides = 0;
    if (ly > maxY)
        sides |= 1;
    if (ly < minY)
        sides |= 2;
    if (lx > maxX)
        sides |= 4;
    if (lx < minX)
        sides |= 8;
    // The other origin lies within the box, so no side can separate the two and the points need
    // not be visited.
    if (sides == 0)
        return 1;
    // Each point clears the sides it does not lie beyond. With maxY = 2 and the other origin at y
    // = 3, side 1 is set; a point at 1.5 clears it and the answer is 1, while points that all lie
    // at 2 or more leave it set and give 0.
    for (int i = 0; i < other.pointCount; i++) {
        local(FixSub(other.points[i].probe.endPoint, predictedPosition), lx, ly);
        if (!(ly >= maxY))
            sides &= ~1;
        if (!(ly <= minY))
            sides &= ~2;
        if (!(lx >= maxX))
            sides &= ~4;
        if (!(lx <= minX))
            sides &= ~8;
        if (sides == 0)
            return 1;
    }
    return 0;
}

// For a single segment, where converting the face normals beforehand would not pay.
void RigidBody::IntersectSegment(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe) {
    IntersectSegment(endPoint, segment, probe, nullptr);
}

// The result has the order of faces, so IntersectSegment can use the same index. Null when they do
// not fit tells it to convert on the way. The values hold until the face normals are next turned.
const FixVector *RigidBody::FaceNormals(FixVector *out, int capacity) const {
    if (faceCount > capacity)
        return nullptr;
    for (int f = 0; f < faceCount; f++)
        out[f] = ToFix(faces[f].worldNormal);
    return out;
}

// Finds where a segment enters this hull. The segment ends at endPoint and starts at endPoint -
// segment; the fraction counts back from the end, so the largest one belongs to the surface met
// first. A hit already in the probe stays unless a face here beats it.
void RigidBody::IntersectSegment(const FixVector &endPoint, const FixVector &segment, ContactProbe &probe,
                                 const FixVector *faceNormals) {
    for (int f = 0; f < faceCount; f++) {
        const CollisionFace &face = faces[f];
        const FixVector n = faceNormals != nullptr ? faceNormals[f] : ToFix(face.worldNormal);
        // Advance of the segment along the face normal. It must be clearly negative: this drops
        // faces seen from behind and, with the margin of 64 units or about 1 mm, nearly parallel
        // ones, and keeps the divisor below away from zero.
        const int32_t dn = FixDot(segment, n);
        if (!(dn < -64))
            continue;
        const FixVector &c0 = face.corners[0]->probe.endPoint;
        // Signed distance of the end point from the face's plane. A negative value puts the end
        // behind the face, and being greater than dn puts the start in front, so the segment
        // crosses the plane.
        const int32_t h = FixDot(FixSub(endPoint, c0), n);
        if (!(h < 0 && h > dn))
            continue;
        // An end 0.25 m behind the plane (h = -16384) on a segment that advances 1 m (dn = -65536)
        // gives 16384, a quarter. Since h lies between dn and 0, the result stays below 65536 and
        // fits the 32-bit fraction.
        const int64_t t = static_cast<int64_t>(h) * 65536 / dn;
        if (!(t > probe.fraction))
            continue;
        const FixVector hit = {
            WrapSub(endPoint.x, static_cast<int32_t>((t * segment.x) >> 16)),
            WrapSub(endPoint.y, static_cast<int32_t>((t * segment.y) >> 16)),
            WrapSub(endPoint.z, static_cast<int32_t>((t * segment.z) >> 16)),
        };
        // The hit is inside when it lies on the inner side of the three edges. This needs corners
        // that run counter-clockwise seen from outside; a hit exactly on an edge counts as
        // outside.
        bool inside = true;
        for (int k = 0; k < 3 && inside; k++) {
            const FixVector &from = face.corners[k]->probe.endPoint;
            const FixVector &to = face.corners[(k + 1) % 3]->probe.endPoint;
            const FixVector e = FixSub(to, from);
            const FixVector v = FixSub(hit, from);
            const FixVector ev = {FixCrossPart(e.y, v.z, e.z, v.y), FixCrossPart(e.z, v.x, e.x, v.z),
                                  FixCrossPart(e.x, v.y, e.y, v.x)};
            if (!(FixDot(ev, n) > 0))
                inside = false;
        }
        if (!inside)
            continue;
        // Replaces the earlier hit completely, including a surface of the world, so that
        // FinishContacts sees either a surface or a body.
        Copy3(probe.normal, face.worldNormal);
        probe.hitPoint = hit;
        probe.surface = nullptr;
        probe.otherBody = this;
        probe.fraction = static_cast<int32_t>(t);
    }
}

// Answers whether the body is within r metres of the point or could be in about a second. At 30 m,
// with radius 2, r = 5 and a closing speed of 25 m/s, the sum is 30 - 2 - 5 - 25 = -2 and the
// answer is 1; standing still it is 23 and the answer 0.
int RigidBody::IsNearPoint(int32_t x, int32_t y, int r) const {
    const float d[2] = {FixToMetres(WrapSub(x, position.x)), FixToMetres(WrapSub(y, position.y))};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (distance > 80.0f)
        return 0;
    if (distance < 1.0f)
        return 1;
    // The product of distance and closing speed; dividing by distance below leaves the speed. A
    // body moving away counts as standing, so its motion does not add to the gap.
    float approach = d[0] * velocity[0] + d[1] * velocity[1];
    if (approach < 0.0f)
        approach = 0.0f;
    return distance - radius - static_cast<float>(r) - approach / distance < 0.0f ? 1 : 0;
}

// Advances the pose by one sub-step and hands back the angular velocity used, taken at the
// orientation before the turn. IntegrateQuad repeats these operations in the same order, so a
// change here has to be made there too.
void RigidBody::Integrate(float h, float angularVelocity[3]) {
    for (int k = 0; k < 3; k++)
        stepOffset[k] += h * velocity[k];
    float w[3];
    AngularVelocity(orientation, inverseInertia, angularMomentum, w);
    Copy3(angularVelocity, w);
    const float wLength = std::sqrt(Dot3(w, w));
    const float theta = wLength * h;
    // Any turn at all: a sub-step is short (0.5 ms for a car), and an angle
    // floor here would leave every slow rotation (below 0.02 rad/s for a car)
    // unintegrated, so that the contact torques could never bring the body
    // to rest.
    if (wLength > 0.0f) {
        float turn[9];
        SetFloatAxisRotation(turn, w[0] / wLength, w[1] / wLength, w[2] / wLength, theta);
        float oldCentre[3];
        MatVec3(orientation, centreOfMass, oldCentre);
        // The result overwrites one of its own factors, which is why oldCentre has to be computed
        // before this line.
        MultiplyFloatMatrix(turn, orientation, orientation);
        float newCentre[3];
        MatVec3(orientation, centreOfMass, newCentre);
        // As in PreStep, the origin is shifted so that the turn leaves the centre of mass in
        // place.
        for (int k = 0; k < 3; k++)
            stepOffset[k] += oldCentre[k] - newCentre[k];
    }
}

// Computes one point's spring force for a sub-step: a damped spring along the contact normal, and
// a friction spring from the surface to the anchor where the point stuck. It updates the anchor
// and phase and passes the reaction to the other body.
void RigidBody::PointContactForce(CollisionPoint &point, float h, bool placeFreeAnchor) {
    point.sliding = 0;
    // A point without a contact only has its anchor placed where it is,
    // and that anchor is read by nobody before the last sub-step's.
    if (point.contactKind == 0 && !placeFreeAnchor) {
        point.lastDepth = 0.0f;
        Zero3(point.force);
        point.phase = 0;
        return;
    }
    float p[3];
    MatVec3(orientation, point.local, p);
    for (int k = 0; k < 3; k++)
        p[k] += stepOffset[k];

    if (point.contactKind != 0) {
        const float gap[3] = {point.stepContact[0] - p[0], point.stepContact[1] - p[1],
                              point.stepContact[2] - p[2]};
        // Positive when the point has sunk behind the contact plane. A point with a contact but no
        // depth is released at the end of the method.
        const float depth = Dot3(gap, point.stepNormal);
        if (depth > 0.0f) {
            float k = stiffness;
            float c = damping;
            // Between two bodies the softer spring and the weaker damping apply, so the result
            // does not depend on which of them owns the point.
            RigidBody *other = point.probe.otherBody;
            if (other != nullptr) {
                if (other->stiffness < k)
                    k = other->stiffness;
                if (other->damping < c)
                    c = other->damping;
            }
            float s[3];
            // s is the point lifted back onto the contact plane. The friction spring pulls from
            // there to the anchor, so it grows as the point creeps away from where it stuck.
            for (int a = 0; a < 3; a++)
                s[a] = p[a] + depth * point.stepNormal[a];
            float f[3];
            for (int a = 0; a < 3; a++)
                f[a] = k * (point.anchor[a] - s[a]);
            // The limit tames the jump at first touch, when lastDepth is 0: a depth of 0.01 m
            // after 0.5 ms would count as 20 m/s and is held at 4.
            float rate = (depth - point.lastDepth) / h;
            if (rate > 4.0f)
                rate = 4.0f;
            if (rate < -4.0f)
                rate = -4.0f;
            const bool grew = depth > point.lastDepth;
            point.lastDepth = depth;
            const float normalForce = c * rate + k * depth;
            for (int a = 0; a < 3; a++)
                point.force[a] = normalForce * point.stepNormal[a];
            const float maxFriction = point.stepGrip * friction * normalForce;
            const float max2 = maxFriction * maxFriction;
            // With a friction limit under 0.01 the contact counts as frictionless, and the anchor
            // follows the point so that no tension builds up.
            if (max2 < 0.0001f) {
                Copy3(point.anchor, s);
                Zero3(f);
            } else {
                const float f2 = Dot3(f, f);
                // Past the limit the point slides. With k = 1000, a pull of 50 and a limit of 30,
                // the force is scaled to 30 and the anchor dragged to 0.03 m from s, where the
                // spring yields exactly that force.
                if (f2 > max2) {
                    const float fLength = std::sqrt(f2);
                    for (int a = 0; a < 3; a++)
                        f[a] = f[a] * maxFriction / fLength;
                    for (int a = 0; a < 3; a++)
                        point.anchor[a] = s[a] + f[a] / k;
                    point.sliding = 1;
                }
            }
            for (int a = 0; a < 3; a++)
                point.force[a] += f[a];
            if (other != nullptr) {
                // The reaction is gathered as force times time and waits for the other body's next
                // PreStep. The arm starts at that body's predicted position, so the turn is about
                // its origin, as PreStep expects.
                const float hf[3] = {h * point.force[0], h * point.force[1], h * point.force[2]};
                const float r[3] = {FixToMetres(WrapSub(point.probe.endPoint.x, other->predictedPosition.x)),
                                    FixToMetres(WrapSub(point.probe.endPoint.y, other->predictedPosition.y)),
                                    FixToMetres(WrapSub(point.probe.endPoint.z, other->predictedPosition.z))};
                float turn[3];
                Cross3(r, hf, turn);
                for (int a = 0; a < 3; a++) {
                    other->impulse[a] -= hf[a];
                    other->angularImpulse[a] -= turn[a];
                }
            }
            // Phase 1 means that the depth is growing, 2 that it has stopped growing. A free point
            // has lastDepth 0, so a first touch counts as growth and enters phase 1.
            if (grew)
                point.phase = 1;
            else if (point.phase == 1)
                point.phase = 2;
            return;
        }
    }
    // No contact pressure: the anchor goes along with the point, so that a later contact starts
    // with its friction spring near rest.
    point.lastDepth = 0.0f;
    Zero3(point.force);
    Copy3(point.anchor, p);
    point.phase = 0;
}

void RigidBody::ComputeContactForces(float h, bool placeFreeAnchors) {
    for (int i = 0; i < pointCount; i++)
        PointContactForce(points[i], h, placeFreeAnchors);
}

// Handles just the listed points, whose indices must be below pointCount. Points left out keep
// their force and phase, and free anchors are not placed.
void RigidBody::ComputeContactForces(float h, const int32_t *indices, int count) {
    for (int n = 0; n < count; n++)
        PointContactForce(points[indices[n]], h, false);
}

// For arrays this body owns. Clearing the pointers afterwards makes a second call harmless.
void RigidBody::FreeGeometry() {
    delete[] points;
    delete[] faces;
    ClearGeometry();
}

// Lets go of the arrays without deleting them, so they must be freed already or belong to someone
// else.
void RigidBody::ClearGeometry() {
    pointCount = 0;
    points = nullptr;
    faceCount = 0;
    faces = nullptr;
}

// Intersects a probe with the plane z = 0 under the rule of IntersectSegment: the end below, the
// start above, the larger fraction kept. An end 0.1 m deep (-6554) on a segment falling 0.5 m
// (-32768) gives 13108, or 0.2.
void ProbeGroundPlane(ContactProbe &probe) {
    const int32_t endZ = probe.endPoint.z;
    const int32_t segmentZ = probe.segment.z;
    if (!(segmentZ < -64 && endZ < 0 && endZ > segmentZ))
        return;
    const int64_t t = static_cast<int64_t>(endZ) * 65536 / segmentZ;
    if (!(t > probe.fraction))
        return;
    probe.normal[0] = 0.0f;
    probe.normal[1] = 0.0f;
    probe.normal[2] = 1.0f;
    // The hit is placed straight above the end point, not where the slanted segment crosses the
    // plane, so the contact does not pull the point sideways.
    probe.hitPoint = {probe.endPoint.x, probe.endPoint.y, 0};
    probe.surface = nullptr;
    probe.otherBody = nullptr;
    probe.fraction = static_cast<int32_t>(t);
}

// The per-sub-step state IntegrateQuad reads is one run of floats in each
// body: the orientation, the step offset, the velocity and the angular
// momentum (18 floats), of which the first twelve are written back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RigidBody, stepOffset) == offsetof(RigidBody, orientation) + 9 * sizeof(float));
// A field inserted between these members stops the build here instead of shifting what the loads
// below read.
static_assert(offsetof(RigidBody, velocity) == offsetof(RigidBody, orientation) + 12 * sizeof(float));
static_assert(offsetof(RigidBody, angularMomentum) == offsetof(RigidBody, orientation) + 15 * sizeof(float));
#pragma GCC diagnostic pop

// Copies values that stay constant over the sub-steps, one lane per body. It has to be repeated
// when a body's mass data changes, and IntegrateQuad must get the bodies in the same order.
void LayOutBodyQuad(const RigidBody *const bodies[4], BodyQuadLanes &out) {
    for (int n = 0; n < 4; n++) {
        for (int k = 0; k < 9; k++)
            out.inverseInertia[k][n] = bodies[n]->inverseInertia[k];
        for (int k = 0; k < 3; k++)
            out.centreOfMass[k][n] = bodies[n]->centreOfMass[k];
    }
}

// Integrate's operations in its order, each on four lanes: every lane
// rounds as the scalar call does. The turn's sine and cosine are those of
// FloatSinCos: x and 1 below its tiny bound, its series in doubles on the
// lanes that need them (LaneSinCosHalf), the scalar call for angles beyond
// the series' range. Built for AVX-512 as the group of four's pass, for its
// thirty-two registers; the values are named one by one, not held in
// arrays, which GCC would keep on the stack and copy.
[[KZV_LANES16, gnu::flatten]] void IntegrateQuad(RigidBody *const bodies[4], const BodyQuadLanes &fixed,
                                                 const float h[4], float *const angularVelocity[4]) {
    using F = FloatLanes4;
    using I = IntLanes4;
    using K = FloatTrigKernels;
    float *const p0 = bodies[0]->orientation;
    float *const p1 = bodies[1]->orientation;
    float *const p2 = bodies[2]->orientation;
    float *const p3 = bodies[3]->orientation;
    // Four bodies' runs, transposed four floats at a time.
    __m128 o0 = _mm_loadu_ps(p0), o1 = _mm_loadu_ps(p1), o2 = _mm_loadu_ps(p2), o3 = _mm_loadu_ps(p3);
    // After the transpose a register holds one matrix element for the four bodies, with body n in
    // lane n.
    _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
    __m128 o4 = _mm_loadu_ps(p0 + 4), o5 = _mm_loadu_ps(p1 + 4), o6 = _mm_loadu_ps(p2 + 4), o7 = _mm_loadu_ps(p3 + 4);
    _MM_TRANSPOSE4_PS(o4, o5, o6, o7);
    // Floats 8 to 11 of the run: the last orientation element, followed by the three of
    // stepOffset.
    __m128 o8 = _mm_loadu_ps(p0 + 8), s0 = _mm_loadu_ps(p1 + 8), s1 = _mm_loadu_ps(p2 + 8), s2 = _mm_loadu_ps(p3 + 8);
    _MM_TRANSPOSE4_PS(o8, s0, s1, s2);
    __m128 v0 = _mm_loadu_ps(p0 + 12), v1 = _mm_loadu_ps(p1 + 12), v2 = _mm_loadu_ps(p2 + 12),
           l0 = _mm_loadu_ps(p3 + 12);
    _MM_TRANSPOSE4_PS(v0, v1, v2, l0);
    // The last two floats, y and z of the angular momentum, are loaded in pairs, as a load of four
    // would read beyond the 18 floats of the run. The shuffles then gather the y values and the z
    // values.
    const __m128 m01 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p0 + 16))),
                                    reinterpret_cast<const __m64 *>(p1 + 16));
    const __m128 m23 = _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p2 + 16))),
                                    reinterpret_cast<const __m64 *>(p3 + 16));
    const F l1 = _mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0));
    const F l2 = _mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1));
    // Each h by itself: the array was just written a float at a time, and a
    // load of all four would wait for those stores to reach the cache.
    const F step = _mm_set_ps(h[3], h[2], h[1], h[0]);

    F offset0 = F(s0) + step * F(v0);
    F offset1 = F(s1) + step * F(v1);
    F offset2 = F(s2) + step * F(v2);
    const F a0 = o0, a1 = o1, a2 = o2, a3 = o3, a4 = o4, a5 = o5, a6 = o6, a7 = o7, a8 = o8;
    const F L0 = l0;
    // AngularVelocity.
    const F local0 = a0 * L0 + a3 * l1 + a6 * l2;
    const F local1 = a1 * L0 + a4 * l1 + a7 * l2;
    const F local2 = a2 * L0 + a5 * l1 + a8 * l2;
    const float (*inv)[4] = fixed.inverseInertia;
    const F turned0 = F(_mm_load_ps(inv[0])) * local0 + F(_mm_load_ps(inv[1])) * local1 + F(_mm_load_ps(inv[2])) * local2;
    const F turned1 = F(_mm_load_ps(inv[3])) * local0 + F(_mm_load_ps(inv[4])) * local1 + F(_mm_load_ps(inv[5])) * local2;
    const F turned2 = F(_mm_load_ps(inv[6])) * local0 + F(_mm_load_ps(inv[7])) * local1 + F(_mm_load_ps(inv[8])) * local2;
    const F w0 = a0 * turned0 + a1 * turned1 + a2 * turned2;
    const F w1 = a3 * turned0 + a4 * turned1 + a5 * turned2;
    const F w2 = a6 * turned0 + a7 * turned1 + a8 * turned2;
    const F wLength = _mm_sqrt_ps(w0 * w0 + w1 * w1 + w2 * w2);
    const F theta = wLength * step;
    const I turning = wLength > 0.0f;

    F r0 = a0, r1 = a1, r2 = a2, r3 = a3, r4 = a4, r5 = a5, r6 = a6, r7 = a7, r8 = a8;
    // When none of the four bodies turns, the whole rotation is skipped and only the offsets
    // change.
    if (_mm_movemask_ps(reinterpret_cast<__m128>(turning)) != 0) {
        // Lanes without a turn divide by one; their results are not taken.
        const F length = turning ? wLength : F{} + 1.0f;
        const F x = w0 / length;
        const F y = w1 / length;
        const F z = w2 / length;
        const I bits = reinterpret_cast<I>(theta);
        // With the sign bit cleared, the bit patterns of floats sort like their values, so the
        // angle limits can be compared as integers.
        const I absBits = bits & 0x7fffffff;
        const I series = turning & (absBits >= static_cast<int32_t>(K::TinyArgumentBits));
        F s = theta;
        F c = F{} + 1.0f;
        if (_mm_movemask_ps(reinterpret_cast<__m128>(series)) != 0) {
            const I inRange = series & (absBits < static_cast<int32_t>(K::LargeArgumentBits));
            if (_mm_movemask_ps(reinterpret_cast<__m128>(inRange)) != 0) {
                const F sign = reinterpret_cast<F>(bits & static_cast<int32_t>(0x80000000u));
                const F ax = reinterpret_cast<F>(absBits);
                F ls;
                F lc;
                LaneSinCosHalf(ax, sign, ls, lc);
                s = inRange ? ls : s;
                c = inRange ? lc : c;
            }
            const int beyond = _mm_movemask_ps(reinterpret_cast<__m128>(series & ~inRange));
            if (beyond != 0) {
                alignas(16) float angle[4];
                alignas(16) float sine[4];
                alignas(16) float cosine[4];
                // s and c are stored first, so that lanes not handled by the scalar call come back
                // unchanged in the reload.
                _mm_store_ps(angle, theta);
                _mm_store_ps(sine, s);
                _mm_store_ps(cosine, c);
                for (int n = 0; n < 4; n++) {
                    if ((beyond >> n) & 1)
                        FloatSinCos(angle[n], &sine[n], &cosine[n]);
                }
                s = _mm_load_ps(sine);
                c = _mm_load_ps(cosine);
            }
        }
        // SetFloatAxisRotationCosSin.
        const F t = 1.0f - c;
        const F t0 = c + x * x * t, t1 = x * y * t - z * s, t2 = x * z * t + y * s;
        const F t3 = x * y * t + z * s, t4 = c + y * y * t, t5 = y * z * t - x * s;
        const F t6 = x * z * t - y * s, t7 = y * z * t + x * s, t8 = c + z * z * t;
        const F c0 = _mm_load_ps(fixed.centreOfMass[0]);
        const F c1 = _mm_load_ps(fixed.centreOfMass[1]);
        const F c2 = _mm_load_ps(fixed.centreOfMass[2]);
        const F old0 = a0 * c0 + a1 * c1 + a2 * c2;
        const F old1 = a3 * c0 + a4 * c1 + a5 * c2;
        const F old2 = a6 * c0 + a7 * c1 + a8 * c2;
        // MultiplyFloatMatrix(turn, orientation).
        const F n0 = t0 * a0 + t1 * a3 + t2 * a6;
        const F n1 = t0 * a1 + t1 * a4 + t2 * a7;
        const F n2 = t0 * a2 + t1 * a5 + t2 * a8;
        const F n3 = t3 * a0 + t4 * a3 + t5 * a6;
        const F n4 = t3 * a1 + t4 * a4 + t5 * a7;
        const F n5 = t3 * a2 + t4 * a5 + t5 * a8;
        const F n6 = t6 * a0 + t7 * a3 + t8 * a6;
        const F n7 = t6 * a1 + t7 * a4 + t8 * a7;
        const F n8 = t6 * a2 + t7 * a5 + t8 * a8;
        const F new0 = n0 * c0 + n1 * c1 + n2 * c2;
        const F new1 = n3 * c0 + n4 * c1 + n5 * c2;
        const F new2 = n6 * c0 + n7 * c1 + n8 * c2;
        // Lanes without a turn keep their old bits, just as the scalar version leaves the
        // orientation alone.
        r0 = turning ? n0 : a0;
        r1 = turning ? n1 : a1;
        r2 = turning ? n2 : a2;
        r3 = turning ? n3 : a3;
        r4 = turning ? n4 : a4;
        r5 = turning ? n5 : a5;
        r6 = turning ? n6 : a6;
        r7 = turning ? n7 : a7;
        r8 = turning ? n8 : a8;
        // The difference is formed before it is added, as in Integrate; another grouping could
        // round differently.
        offset0 = turning ? offset0 + (old0 - new0) : offset0;
        offset1 = turning ? offset1 + (old1 - new1) : offset1;
        offset2 = turning ? offset2 + (old2 - new2) : offset2;
    }

    // Back to the bodies, four floats at a time.
    const auto storeRows = [p0, p1, p2, p3](int at, __m128 q0, __m128 q1, __m128 q2, __m128 q3) {
        // The same transpose undoes the one made on loading and gives each body its four
        // neighbouring floats again.
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        _mm_storeu_ps(p0 + at, q0);
        _mm_storeu_ps(p1 + at, q1);
        _mm_storeu_ps(p2 + at, q2);
        _mm_storeu_ps(p3 + at, q3);
    };
    storeRows(0, r0, r1, r2, r3);
    storeRows(4, r4, r5, r6, r7);
    // Writing stops after stepOffset; velocity and angular momentum are inputs here and stay
    // untouched.
    storeRows(8, r8, offset0, offset1, offset2);
    // The second w2 merely fills the fourth row. Each result is written as two floats and then
    // one, because an output has room for three.
    __m128 q0 = w0, q1 = w1, q2 = w2, q3 = w2;
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    _mm_storel_pi(reinterpret_cast<__m64 *>(angularVelocity[0]), q0);
    _mm_store_ss(angularVelocity[0] + 2, _mm_movehl_ps(q0, q0));
    _mm_storel_pi(reinterpret_cast<__m64 *>(angularVelocity[1]), q1);
    _mm_store_ss(angularVelocity[1] + 2, _mm_movehl_ps(q1, q1));
    _mm_storel_pi(reinterpret_cast<__m64 *>(angularVelocity[2]), q2);
    _mm_store_ss(angularVelocity[2] + 2, _mm_movehl_ps(q2, q2));
    _mm_storel_pi(reinterpret_cast<__m64 *>(angularVelocity[3]), q3);
    _mm_store_ss(angularVelocity[3] + 2, _mm_movehl_ps(q3, q3));
}
