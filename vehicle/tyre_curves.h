#pragma once

#include "vehicle/fix_convert.h"

// The shape of a tyre's force against its slip, sampled so that a value costs
// one division and one interpolation. The value rises from 0 to a peak at
// peakSlip and falls (or rises) to an end value at range; both halves are
// cubic Hermite segments.
constexpr int TyreCurveSamples = 64;

struct TyreCurve {
    float peakSlip;
    float range;
    float peakScale;                   // start slope x peak slip
    float step;                        // range / 64
    float samples[TyreCurveSamples];   // sample j is the value at slip (j + 1) x step

    // Linear from 0 up to the first sample, interpolated between samples,
    // the last sample beyond the range.
    float Value(float x) const { return ValueAtStep(x / step); }

    // Value's second half, for a caller that already holds j = x / step
    // (two curves of the same step share the division).
    float ValueAtStep(float j) const
    {
        if (j <= 1.0f)
            return j * samples[0];
        // Also catches a slip that is not a number, before it reaches the
        // integer conversion.
        if (!(j < static_cast<float>(TyreCurveSamples)))
            return samples[TyreCurveSamples - 1];
        // The floor, as the curves have always taken it: a value a millionth
        // below an integer already counts as that integer.
        const int i = RoundToInt(j - 0.499999f);
        if (i >= TyreCurveSamples)
            return samples[TyreCurveSamples - 1];
        return samples[i - 1] + (samples[i] - samples[i - 1]) * (j - static_cast<float>(i));
    }
};

// Builds one curve: the rising half from 0 to peakValue with slopes
// startSlope and peakSlip x peakSlopeFactor, the falling half from peakValue
// to endValue with slopes (range - peakSlip) x peakSlopeFactor and 0.
void BuildTyreCurve(TyreCurve &curve, float startSlope, float peakSlip, float peakSlopeFactor,
                    float peakValue, float range, float endValue);

// The four curves the tyre model reads: longitudinal and lateral, on firm
// and on loose surfaces. Built once at start-up by BuildTyreCurves.
extern TyreCurve FirmLongitudinalCurve;
extern TyreCurve FirmLateralCurve;
extern TyreCurve LooseLongitudinalCurve;
extern TyreCurve LooseLateralCurve;

void BuildTyreCurves();
