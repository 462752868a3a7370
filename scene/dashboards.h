#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/dial_gauges.h"

class CarObject;
struct TextureRecord;

// The car's instruments: painted every drawn frame into the shared clock
// render target (which the cockpit model shows through its clock texture
// names) by dash type 1..6, and laid out on the screen by the head-up
// display. Dash types: 1 and 2 dials, 3 a segmented rev bar, 4 and 5
// digital, 6 shift lights.

// The eight gauges, set up when a session is entered and rewritten field by
// field in every frame.
extern DialGauge SpeedGauge;
extern DialGauge RevGauge;
extern DialGauge BoostGauge;
extern DialGauge ClockGauge;
extern DialGauge StaticGaugeA;
extern DialGauge FuelGauge;
extern DialGauge StaticGaugeB;
extern DialGauge PressureGauge;
void SetupDashGauges();

// The car's dash data: the flags word, then the 140 layout bytes.
constexpr int DashDataBytes = 140;
constexpr int DashLightCount = 12;
constexpr int DashLightRecordsAt = 12;
constexpr int DashGearPlaceAt = 60;
constexpr int DashPlaceAAt = 64;
constexpr int DashPlaceBAt = 68;
constexpr int DashPlaceCAt = 72;
constexpr int DashGaugeLayoutsAt = 76;
constexpr int DashGaugeLayoutBytes = 8;

// The three car models whose dial dashboards show the speed digitally.
extern const char *const DigitalSpeedCars[3];

// What the instruments read of a car, gathered in one record
// (ReadInstrumentCar) so that the drawers and the light mask can be tried on
// any values.
struct InstrumentCar {
    uint32_t stateWord;         // bit 0x40000: a shift light is fitted
    int remote;                 // simulated elsewhere
    char modelCode[4];
    uint8_t dashType;
    uint32_t dashFlags;
    uint8_t dashData[DashDataBytes];
    uint8_t gearIndex;          // 0 reverse, 1 neutral, 2 first ...
    int32_t gearCount;          // gear positions, reverse and neutral included
    float displaySpeed;         // m/s
    float fullScaleSpeed;       // m/s
    float pressureValue;
    uint32_t lightsFitted;
    int64_t distance;           // 1/65536 m
    float fuel;
    float tankSize;
    int32_t fuelLapCount;
    float fuelUsedInLaps;
    float throttle, brake, clutch, handbrake;
    uint8_t tcSwitch;
    float tcFactor;
    uint32_t tcState;
    uint8_t pitLimiter;
    uint8_t absFitted;
    uint32_t absState;
    uint8_t headlights;
    uint16_t flashInput;
    uint8_t indicators;         // 1 left, 2 right
    int32_t flashCycle;         // ms of the 1000 ms cycle
    int changeUp;               // the automatic gear choice says change up
    // Engine.
    uint32_t engineFlags;       // bit 0 turbo
    float idleSpeed, maxSpeed, shiftSpeedA, shiftSpeedB;
    float engineSpeed, engineDisplaySpeed;   // rad/s
    float boostScale, boost;
    uint32_t running;
    // Race progress: the last line time (s), timed, the next line.
    float lastLineTime;
    int lapTimed;
    int nextLine;
    // Steering: the asked angle, the front wheels' angle, the lock (rad).
    float steerAsked, wheelAngle, steerLock;
    // The selected live setting's line (empty when the selection is no
    // live-setting row).
    char liveLine[24];
};
void ReadInstrumentCar(const CarObject &car, InstrumentCar *out);

// The gear's one-character text, raised into the lit digits.
extern char GearGlyph[2];
void SetGearGlyph(const InstrumentCar &car);

struct DashLightText {
    uint32_t count;
    const char *texts[4];
};
extern const DashLightText DashLightTexts[DashLightCount];
extern const uint32_t DashLightColours[DashLightCount];
constexpr uint32_t DashLightDark = 0xff181818u;
uint32_t GetDashLightFlags(const InstrumentCar &car);
uint32_t GetDashLightFlags(const CarObject &car);

void ApplyGaugeLayout(DialGauge *gauge, const uint8_t *layout);

// Paints the car's dashboard into the clock target. The texture for dash
// types 4, 5 and 6, else null; null also when nothing was drawn.
TextureRecord *DrawDashboard(const InstrumentCar &car, float frameRate);
TextureRecord *DrawDashboard(CarObject *car, float frameRate);

// The on-screen instruments at the bottom y: 2 when the speed was shown
// digitally, else 1.
int DrawHudDashboard(const InstrumentCar &car, float y);

// "Fuel %.1f%%" and, with counted laps, the laps the fuel lasts ending at
// column 16.
void FormatFuelLine(const InstrumentCar &car, char *buffer, size_t size);
void FormatFuelLine(const CarObject &car, char *buffer, size_t size);
// At most 16 characters, each in a cell of the pitch: a glyph at least as
// wide as the reference width is squeezed to it, a narrower one centred.
void DrawDashTextLine(const char *text, float x, float y, float size, float height, float pitch, float referenceWidth,
                      uint32_t colour);
void DrawSpeedReadout(int halve, uint32_t alpha);
void DrawBoostReadout(int halve, uint32_t alpha);
void DrawDashLights(const InstrumentCar &car, const uint8_t *records, uint32_t dashFlags, uint32_t lightMask);

// The read-out texts, formatted in ASCII (before raising into the digits).
// The digital speed "%04d" of tenths with the point moved in (999.9 at
// most); the lap clock "%2d.%02d"; the 12-hour or 24-hour local time.
void FormatDigitalSpeed(float speed, float factor, char *out, size_t size);
void FormatLapClock(float seconds, char *out, size_t size);
void FormatLocalTime(int hour, int minute, int twelveHour, char *out, size_t size);
// Lamps lit by the shift-light dash at an engine speed in rpm (all nine with
// light 0 lit).
int ShiftLampsLit(float rpm, int light0);


// The dashboard result of the frame, for the car drawing.
extern TextureRecord *DashboardTexture;
// 1 once a dashboard was painted into the clock target; the driving view
// shows the target on the viewed car's dash panel in the frame it was
// painted and clears the flag.
extern int DashboardPainted;
// The session frame's entry: the viewed car's dashboard at the frame rate.
void DrawViewedCarDashboard(CarObject *car);
