// The on-screen instruments of the head-up display: rev counter, speed,
// gear, warning icons, boost and fuel at the bottom of the screen, the pedal
// bars and the steering indicator.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "race/session_frame.h"
#include "scene/dashboards.h"
#include "scene/dial_gauges.h"
#include "scene/hud.h"
#include "ui/font.h"
#include "vehicle/car_object.h"

namespace {

// Draws the instruments from an InstrumentCar, a set of values that the entry points at the end
// read from the car on each call. The dials are shared gauge objects that keep their settings
// between draws, so each one is given its place, angles and scale again before Draw. The rev
// counter is placed before the gear glyph, which takes its position from it. RoundGauge works in
// two steps: FillRoundGauge stores the angles, and DrawRoundGauge shows what was stored.
float HudDashScale()
{
    return HudLinks.interfaceScale != nullptr ? HudLinks.interfaceScale() : 1.0f;
}

// The HUD's dials keep the angles of their set-up, whatever a dashboard's
// layout left in them.
void HudDialAngles(DialGauge *gauge)
{
    gauge->StartAngle = 3.14159265f * -0.667f;
    gauge->Sweep = 3.14159265f * -1.333f;
}

// The needle is switched on together with the place because the shared gauge keeps whatever state
// its last user left.
void HudDialPlace(DialGauge *gauge, float x, float y, float rx, float ry)
{
    gauge->CentreX = x;
    gauge->CentreY = y;
    gauge->RadiusX = rx;
    gauge->RadiusY = ry;
    gauge->NeedleOn = 1;
}

// One row of icons centred on x: only fitted lights take a place.
void HudIconRow(const InstrumentCar &car, const int *lights, int count, float centre, float y, float s,
                uint32_t mask)
{
    int fitted = 0;
    for (int i = 0; i < count; ++i) {
        fitted += (car.lightsFitted >> lights[i]) & 1u;
    }
    // The first icon sits half the row's width left of the centre: three fitted lights land at
    // centre - 0.04, centre and centre + 0.04.
    float x = centre - 0.04f * static_cast<float>(fitted - 1) * 0.5f;
    for (int i = 0; i < count; ++i) {
        const int light = lights[i];
        if (((car.lightsFitted >> light) & 1u) == 0) {
            continue;
        }
        const int textIndex = light >= 5 && light <= 7 ? 2 : 1;
        // A light may have fewer texts than the index asks for; the count test then skips the
        // drawing instead of reading past its list.
        if (((mask >> light) & 1u) != 0 && static_cast<uint32_t>(textIndex) < DashLightTexts[light].count) {
            const char *text = DashLightTexts[light].texts[textIndex];
            const float w = InstrumentMeasure(text, 0.03f, SymbolCodePage);
            InstrumentText(text, x - w * 0.5f, y, 0.03f, s * 0.04f, DashLightColours[light], SymbolCodePage);
        }
        // A fitted light that is off still takes its place, so the other icons do not move when
        // one goes on or off.
        x += 0.04f;
    }
}

}  // namespace

// Answers 2 when the speed is drawn as a readout and 1 when it is a dial. The null-car entry below
// adds 0 for nothing drawn.
int DrawHudDashboard(const InstrumentCar &car, float y)
{
    const float s = HudDashScale();
    constexpr uint32_t Opaque = 0xff000000u;
    const bool firstLayout = HudShown == 1 || (ScreenFlags & 0x20000u) == 0;
    // The two main dials mirror each other about the screen centre: 0.61 puts them at -0.19 and
    // 0.19, and -0.04 puts them at -0.84 and 0.84.
    const float x0 = firstLayout ? 0.61f : -0.04f;
    const float speedFactor = SpeedUnitKmh ? 3.6f : 2.237f;
    const uint32_t mask = GetDashLightFlags(car);
    // This comes before the glyph is measured and drawn beside the rev counter further down.
    SetGearGlyph(car);
    int result = 1;
    // The readout is used for dash types other than 1 and 2, and for cars whose first three model
    // code characters are in the list. The list is searched only when the type alone does not
    // decide.
    if ((car.dashType != 1 && car.dashType != 2) || [&] {
            for (const char *code : DigitalSpeedCars) {
                if (std::strncmp(car.modelCode, code, 3) == 0) {
                    return true;
                }
            }
            return false;
        }()) {
        HudDialPlace(&SpeedGauge, firstLayout ? 0.27f : 0.83f, y - s * 0.15f, 0.07f, s * 0.105f);
        // The readout is given the speed unconverted, while the dial below is given it in the
        // chosen unit.
        SpeedGauge.Value = car.displaySpeed;
        DrawSpeedReadout(0, Opaque);
        result = 2;
    } else {
        HudDialPlace(&SpeedGauge, 0.8f - x0, y - s * 0.15f, 0.11f, s * 0.11f);
        HudDialAngles(&SpeedGauge);
        // The scale ends on a whole ten: a full-scale speed of 70 m/s is 252 km/h and gives 250,
        // or 156.6 mph and gives 150.
        SpeedGauge.Range = static_cast<int32_t>(std::floor(speedFactor * car.fullScaleSpeed / 10.0f)) * 10;
        SpeedGauge.Step = 5;
        SpeedGauge.Style = 1;
        SpeedGauge.Value = speedFactor * car.displaySpeed;
        SpeedGauge.Draw(2.0f, 1.0f, 0, Opaque, 0);
    }
    // Rev counter and the gear beside its centre.
    HudDialPlace(&RevGauge, x0 - 0.8f, y - s * 0.15f, 0.11f, s * 0.11f);
    HudDialAngles(&RevGauge);
    {
        // The factor turns radians per second into thousands of revolutions a minute. At 800 rad/s
        // k is 7.64, the step 1, the red starts at half-thousand mark 15 and the range is 9. Above
        // 2000 rad/s the step is 2 and the red mark counts whole thousands.
        const float k = car.maxSpeed * 0.009549305f;
        RevGauge.Step = car.maxSpeed > 2000.0f ? 2 : 1;
        RevGauge.RedFrom = RevGauge.Step == 2 ? static_cast<int32_t>(std::floor(k)) : static_cast<int32_t>(std::floor(2.0f * k));
        RevGauge.Range = static_cast<int32_t>(std::lround(k)) + RevGauge.Step;
    }
    RevGauge.Style = 2;
    RevGauge.Value = car.engineDisplaySpeed * 0.009549297f;
    RevGauge.Draw(2.0f, 1.0f, 0, Opaque, 0);
    const float gw = InstrumentMeasure(GearGlyph, 0.07f, SymbolCodePage);
    InstrumentText(GearGlyph, RevGauge.CentreX + 0.055f - gw * 0.5f, RevGauge.CentreY - s * 0.05f, 0.07f, s * 0.1f,
                   ClockTextPacked(), SymbolCodePage);
    // Icons.
    static const int RowOne[] = {5, 8, 0, 9, 4};
    static const int RowTwo[] = {10, 3, 2, 7, 1, 6};
    HudIconRow(car, RowOne, 5, x0 - 0.8f, y - s * 0.19f, s, mask);
    HudIconRow(car, RowTwo, 6, 0.8f - x0, y - s * 0.19f, s, mask);
    // Boost.
    if (car.engineFlags & 1u) {
        const float k = PressureUnitBar ? 10.0f : 14.7f;
        HudDialPlace(&BoostGauge, x0 - 0.63f, y - s * 0.07f, 0.045f, s * 0.045f);
        HudDialAngles(&BoostGauge);
        BoostGauge.Range = static_cast<int32_t>(std::lround(k * car.boostScale));
        BoostGauge.Step = 1;
        BoostGauge.Style = PressureUnitBar ? 4 : 1;
        // Below-zero boost rests at 0. The bar scale counts tenths, so a boost of 0.8 gives 8
        // there and 11.76 in psi.
        BoostGauge.Value = std::max(0.0f, k * car.boost);
        BoostGauge.Draw(3.0f, 2.0f, 0, Opaque, 0);
    }
    // Fuel.
    HudDialPlace(&FuelGauge, x0 - 0.61f, y - s * 0.16f, 0.06f, s * 0.06f);
    FuelGauge.StartAngle = 2.0954f;
    FuelGauge.Sweep = -1.04615f;
    FuelGauge.Range = 10;
    FuelGauge.Step = 1;
    FuelGauge.Style = 6;
    // The dial runs from 0 to 10 tenths of the tank: 30 in a tank of 60 gives 5. A remote car or a
    // tank size of 0 gives -1, which also avoids dividing by zero.
    FuelGauge.Value = !car.remote && car.tankSize > 0.0f ? 10.0f * car.fuel / car.tankSize : -1.0f;
    FuelGauge.Draw(2.0f, 2.0f, 0, Opaque, 0);
    return result;
}

// --- The HUD's entries ------------------------------------------------------------------------------------

int DrawHudDashboard(CarObject *car, float bottom)
{
    if (car == nullptr) {
        return 0;
    }
    InstrumentCar values;
    ReadInstrumentCar(*car, &values);
    return DrawHudDashboard(values, bottom);
}

void DrawPedalBars(CarObject *car, float x, float bottom)
{
    if (car == nullptr) {
        return;
    }
    InstrumentCar values;
    ReadInstrumentCar(*car, &values);
    DrawPedalBars(values.handbrake, values.clutch, values.brake, values.throttle, x, bottom);
}

void FillRoundGauge(CarObject *car)
{
    if (car == nullptr) {
        // With no car the last stored angles stay in RoundGauge, and DrawRoundGauge would show
        // those.
        return;
    }
    InstrumentCar values;
    ReadInstrumentCar(*car, &values);
    RoundGauge.asked = values.steerAsked;
    RoundGauge.wheels = values.wheelAngle;
    RoundGauge.fullScale = values.steerLock;
}

void DrawRoundGauge(float bottom)
{
    DrawRoundGauge(RoundGauge, bottom);
}
