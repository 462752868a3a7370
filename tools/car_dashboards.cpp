#include "tools/car_dashboards.h"

#include <cstring>

#include "core/car_table.h"
#include "vehicle/car_data_file.h"

namespace {

// Dial dashboards for the road cars, the rev bar, digital and shift-light
// dashboards for the racing cars.
constexpr uint8_t DashTypes[CarModelCount] = {1, 1, 1, 2, 2, 1, 2, 1, 2, 1, 3, 6, 3, 6, 5, 4, 4, 5, 3, 4};

// Dash flags by car: bit 0 gear over an unlit 8 (type 3), bit 2 a lamp row
// instead of the rev arc (type 3), bit 3 the rev counter in fifths, bit 8
// the second static gauge, bit 9 the pressure gauge.
constexpr uint32_t DashFlags[CarModelCount] = {0, 0x8, 0, 0x100, 0x300, 0x8, 0, 0x20, 0x100, 0,
                                               0x1, 0, 0x4, 0, 0, 0, 0, 0, 0, 0};

// Offsets in the block (after the 4-byte flags word).
constexpr int StyleAt = 4;
constexpr int LightsAt = 16;
constexpr int GearAt = 64;
constexpr int PlaceAAt = 68;
constexpr int PlaceBAt = 72;
constexpr int PlaceCAt = 76;
constexpr int GaugesAt = 80;

// The eight gauge layouts of the dial dashboards: x, y (0.01 less 1),
// start (x pi/36), sweep (x -pi/36), radius (x 0.005).
constexpr uint8_t DialLayouts[8][5] = {
    {145, 95, 45, 54, 60},   // speedometer
    {55, 95, 45, 54, 60},    // rev counter
    {100, 105, 45, 54, 20},  // boost
    {100, 30, 18, 72, 20},   // clock
    {25, 160, 24, 12, 20},   // static A
    {175, 160, 24, 12, 20},  // fuel
    {55, 168, 24, 12, 14},   // static B
    {145, 168, 24, 12, 14},  // pressure
};

void PutPlace(std::vector<uint8_t> &b, int at, uint8_t x, uint8_t y, uint8_t w, uint8_t h)
{
    b[at] = x;
    b[at + 1] = y;
    b[at + 2] = w;
    b[at + 3] = h;
}

}  // namespace

int DefaultDashType(int car)
{
    return car >= 0 && car < CarModelCount ? DashTypes[car] : 0;
}

std::vector<uint8_t> BuildDashboardBlock(int car, int vehicleClass, uint32_t dataFlags)
{
    std::vector<uint8_t> b(MaxDashboardBytes, 0);
    if (car < 0 || car >= CarModelCount) {
        return b;
    }
    const int type = DashTypes[car];
    const uint32_t flags = DashFlags[car];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(flags >> (8 * i));
    }
    if (type == 1 || type == 2) {
        b[StyleAt] = static_cast<uint8_t>(1 + car % 3);   // display kind
        b[StyleAt + 4] = 40;   // panel colour
        b[StyleAt + 5] = 60;
        b[StyleAt + 6] = 30;
        b[StyleAt + 8] = 170;  // text colour
        b[StyleAt + 9] = 220;
        b[StyleAt + 10] = 150;
        PutPlace(b, GearAt, 93, 55, 14, 25);
        PutPlace(b, PlaceAAt, 27, 5, 10, 10);    // the black box, 1/32 units
        PutPlace(b, PlaceBAt, 21, 46, 22, 10);   // the display panel, 1/32 units
        for (int g = 0; g < 8; ++g) {
            std::memcpy(&b[GaugesAt + 8 * g], DialLayouts[g], 5);
        }
    } else if (type == 3) {
        if (flags & 0x4) {
            const uint8_t row[5] = {100, 20, 9, 12, 8};   // centre, count, spacing, size
            std::memcpy(&b[StyleAt], row, sizeof(row));
        } else {
            // Centre, start, sweep, radii, inner factors, number radius and size.
            const uint8_t arc[10] = {100, 130, 30, 24, 90, 90, 85, 60, 70, 8};
            std::memcpy(&b[StyleAt], arc, sizeof(arc));
        }
        PutPlace(b, GearAt, 90, 65, 20, 30);
        PutPlace(b, PlaceAAt, 145, 85, 10, 15);   // speed
        PutPlace(b, PlaceBAt, 40, 110, 80, 8);    // text lines
        PutPlace(b, PlaceCAt, 55, 85, 8, 12);     // boost
    }
    // The light records: only lights the car is fitted with whatever its
    // aids (the handbrake, the stall pair, and in the normal driving state
    // the headlights and the indicators; the shift light and the limiter by
    // the car data flags).
    const bool normal = vehicleClass != 4 && vehicleClass != 10 && vehicleClass != 11;
    bool placed[12] = {};
    placed[2] = placed[9] = true;
    // Dial and rev-bar dashboards with the pressure gauge have no stall lamp 8.
    placed[8] = !(type <= 3 && (flags & 0x200u) != 0);
    placed[1] = placed[7] = normal;
    placed[0] = (dataFlags & 0x40000u) != 0;
    placed[3] = (dataFlags & (1u << 30)) != 0;
    const uint8_t row = type == 3 ? 160 : 185;
    for (int light = 0; light < 12; ++light) {
        if (!placed[light]) {
            continue;
        }
        uint8_t *r = &b[LightsAt + 4 * light];
        r[0] = static_cast<uint8_t>(25 + 15 * light);
        r[1] = row;
        r[2] = 5;
        r[3] = light == 9 ? 0 : 1;   // the stall pair: one lamp, one icon
    }
    return b;
}
