/*
 * Tabulates tyre force against slip as 64 evenly spaced samples per curve. BuildTyreCurves feeds
 * each global curve's shape to BuildTyreCurve, which fits two cubics meeting at peakSlip and
 * samples them. The curves hold only zeros until that has run.
 */
#include "vehicle/tyre_curves.h"

#include "vehicle/hermite.h"

TyreCurve FirmLongitudinalCurve;
TyreCurve FirmLateralCurve;
TyreCurve LooseLongitudinalCurve;
TyreCurve LooseLateralCurve;

namespace {

float CubicValue(const float c[4], float t)
{
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

}  // namespace

void BuildTyreCurve(TyreCurve &curve, float startSlope, float peakSlip, float peakSlopeFactor,
                    float peakValue, float range, float endValue)
{
    curve.peakSlip = peakSlip;
    curve.range = range;
    curve.peakScale = startSlope * peakSlip;
    curve.step = range / 64.0f;

    float rising[4];
    float falling[4];
    // Hermite slopes are per unit of t, so peakSlopeFactor is multiplied by each half's width;
    // both halves then meet with the same slope per unit of slip.
    SetHermiteCoeffsF(rising, 0.0f, peakValue, startSlope, peakSlip * peakSlopeFactor);
    SetHermiteCoeffsF(falling, peakValue, endValue, (range - peakSlip) * peakSlopeFactor, 0.0f);
    for (int j = 0; j < TyreCurveSamples; j++) {
        // Slip 0 is not stored; the last sample lands on range, where t is 1.
        const float x = static_cast<float>(j + 1) * curve.step;
        if (x < peakSlip)
            curve.samples[j] = CubicValue(rising, x / peakSlip);
        else
            curve.samples[j] = CubicValue(falling, (x - peakSlip) / (range - peakSlip));
    }
}

void BuildTyreCurves()
{
    // Firm peak 1.8 / 1.5 of slip, lateral peaks 0.95 of the longitudinal,
    // loose peak 4.0 / 1.5, each range twice the peak. Each call builds the
    // curve it names.
    BuildTyreCurve(FirmLongitudinalCurve, 1.5f, 1.2f, 0.0f, 1.15f, 2.4f, 0.95f);
    BuildTyreCurve(LooseLongitudinalCurve, 1.5f, 2.6666667f, 0.15f, 0.85f, 5.3333335f, 1.0f);
    // Keeps the firm longitudinal range, so both steps are 2.4 / 64 = 0.0375 and one division can
    // serve both.
    BuildTyreCurve(FirmLateralCurve, 1.5f, 1.14f, 0.0f, 0.95f, 2.4f, 0.95f);
    BuildTyreCurve(LooseLateralCurve, 1.5f, 2.6666667f, 0.2f, 0.9f, 5.3333335f, 1.1f);
}
