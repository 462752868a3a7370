#pragma once
// The constants of a wheel's sub-step, and the arm damage rule, in one place
// for the scalar pass and the pass in lanes, which must use the same values
// to the bit. (A struct rather than names of their own: the files of a unity
// batch share one unnamed namespace.)
struct WheelStepConstants {
    static constexpr float Pi = 3.14159265f;
    // One atmosphere: 14.7 psi, a psi being (9.81 / 2.204623) / 0.0254^2 Pa.
    static constexpr float Psi = (9.81f / 2.204623f) / (0.0254f * 0.0254f);
    static constexpr float Atmosphere = 14.7f * Psi;
    // Wheel rotation is kept within +-32 pi by turns of 64 pi.
    static constexpr float RotationLimit = 32.0f * Pi;
    static constexpr float RotationWrap = 64.0f * Pi;
    // Every wheel's brake holds at least this much (N m), pedal released or not.
    static constexpr float BrakeDrag = 0.1f;
    static constexpr float MaxTravelSpeed = 16.0f;        // m/s
    static constexpr float LightTravelFactor = 0.333f;
    // Between the tyre's sidewall height and the rim's edge (m).
    static constexpr float RimClearance = 0.02f;
    static constexpr float MaxSidePenetrationSpeed = 4.0f;  // m/s
    static constexpr float ToeDamageGain = Pi / 3.0f;
    static constexpr float ToeDamageLimit = Pi / 8.0f;
    static constexpr float ArmDamageLimit = 0.333f;       // of the arm's length
    static constexpr float TravelDamageLimit = 0.03f;     // of the tyre's radius
    // Below this |N x D| the axle stands on the ground normal and no rolling
    // direction exists.
    static constexpr float MinRollCross = 1e-6f;

    // An arm shortened by lateral overload: its damage grows by `amount`, up
    // to a third of its length; the state becomes 2 (bent) or 3 (at the cap).
    template <class State> static void ShortenArm(float &damage, State &state, float amount, float length)
    {
        const float cap = ArmDamageLimit * length;
        damage += amount;
        if (damage > cap) {
            damage = cap;
            state = 3;
        } else {
            state = 2;
        }
    }
};
