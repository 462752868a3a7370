#pragma once
// The first part's geometry of a wheel (ComputeGeometry in
// car_suspension.cpp) in lanes, one wheel a lane, term by term as there: the
// same operations in the same order, so every lane holds the scalar bits.
// Change both together. The branches (the tread's edge, the lean past 60
// degrees) are blends; the contact values of a lane that will not use them
// (no tyre hit, no stiffness, crossLength below the least rolling cross) may
// hold anything, an infinity or a not-a-number among them.
#include "vehicle/tyre_contact_lanes.h"

// What ComputeGeometry leaves in WheelGeometry, one wheel a lane.
template <class F> struct GeometryLanes {
    F P[3];          // the unloaded tyre's bottom, world
    F D[3];          // the tilted axle, world
    F T1[3];         // N x D, divided by crossLength
    F T2[3];         // T1 x N
    F crossLength;   // |N x D|
    F dn;            // D . N
    F C[3];          // the crown's lowest point
    F gapNormal;     // (Q - C) . N
};

// The wheel's values the geometry reads, one wheel a lane.
template <class F> struct GeometryInput {
    F steerAxis[3];
    F steerCos;          // the steer angle's cosine and sine (steerTrig)
    F steerSin;
    F contactOffset[3];
    F centre[3];         // the wheel centre, world orientation
    F outerRadius;
    F latDeflection;
    F axleDirection0;    // axleDirection[0] and [2]; [1] is 0
    F axleDirection2;
    F treadWidth;
    F normal[3];         // the tyre probe's stepNormal
    F position[3];       // the tyre probe's stepPosition
    F crownRadius;
};

// carMatrix is the car's orientation, rows first: floats (one car in the
// lanes) or lanes (each lane its car's).
template <class F, class M>
[[gnu::always_inline]] inline void WheelGeometryInLanes(const M carMatrix[9], const GeometryInput<F> &in,
                                                        GeometryLanes<F> &g)
{
    const F x = in.steerAxis[0];
    const F y = in.steerAxis[1];
    const F z = in.steerAxis[2];
    const F c = in.steerCos;
    const F s = in.steerSin;

    // SetFloatAxisRotationCosSin.
    const F t = 1.0f - c;
    const F xyt = x * y * t;
    const F xzt = x * z * t;
    const F yzt = y * z * t;
    F steer[9];
    steer[0] = c + x * x * t;
    steer[1] = xyt - z * s;
    steer[2] = xzt + y * s;
    steer[3] = xyt + z * s;
    steer[4] = c + y * y * t;
    steer[5] = yzt - x * s;
    steer[6] = xzt - y * s;
    steer[7] = yzt + x * s;
    steer[8] = c + z * z * t;

    // MatMul(carMatrix, steer).
    F frame[9];
    KZV_UNROLLED
    for (int r = 0; r < 3; r++) {
        KZV_UNROLLED
        for (int col = 0; col < 3; col++)
            frame[r * 3 + col] = carMatrix[r * 3] * steer[col] + carMatrix[r * 3 + 1] * steer[3 + col] +
                                 carMatrix[r * 3 + 2] * steer[6 + col];
    }
    auto matVec = [&frame](const F v[3], F o[3]) {
        KZV_UNROLLED
        for (int r = 0; r < 3; r++)
            o[r] = frame[r * 3] * v[0] + frame[r * 3 + 1] * v[1] + frame[r * 3 + 2] * v[2];
    };
    F *P = g.P;
    matVec(in.contactOffset, P);
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        P[i] += in.centre[i];

    const F R = in.outerRadius;
    const F sinBeta = in.latDeflection / (2.0f * R);
    const F cosBeta = LaneSqrt(LaneMax(F{} + 0.0f, 1.0f - sinBeta * sinBeta));
    const F a0 = in.axleDirection0;
    const F a2 = in.axleDirection2;
    const F tilted[3] = {cosBeta * a0 - sinBeta * a2, F{} + 0.0f, sinBeta * a0 + cosBeta * a2};
    F *D = g.D;
    matVec(tilted, D);

    const F h = 0.5f * in.treadWidth;
    const F *N = in.normal;
    const F *Q = in.position;
    auto cross = [](const F a[3], const F b[3], F o[3]) {
        o[0] = a[1] * b[2] - a[2] * b[1];
        o[1] = a[2] * b[0] - a[0] * b[2];
        o[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto dot = [](const F a[3], const F b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    F *T1 = g.T1;
    cross(N, D, T1);
    const F crossLength = LaneSqrt(dot(T1, T1));
    g.crossLength = crossLength;
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        T1[i] /= crossLength;
    F *T2 = g.T2;
    cross(T1, N, T2);
    const F dn = dot(D, N);
    g.dn = dn;

    const F cosLean = LaneSqrt(LaneMax(F{} + 0.0f, 1.0f - dn * dn));
    const F crown = in.crownRadius;
    F V[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++)
        V[i] = (-dn * T2[i] + (cosLean - 1.0f) * N[i]) * crown;
    const F across = LaneAbs(dot(T2, V));
    const auto beyondEdge = across > h;
    const F edgeScale = h / across;
    for (F &v : V)
        v = LanePick<F>(beyondEdge, v * edgeScale, v);
    const F lean = LaneAbs(dn);
    const auto leaning = lean > 0.866f;
    const F leanScale = (1.0f - lean) * 7.4626865f;
    for (F &v : V)
        v = LanePick<F>(leaning, v * leanScale, v);
    F gap[3];
    KZV_UNROLLED
    for (int i = 0; i < 3; i++) {
        g.C[i] = P[i] + V[i];
        gap[i] = Q[i] - g.C[i];
    }
    g.gapNormal = dot(gap, N);
}
