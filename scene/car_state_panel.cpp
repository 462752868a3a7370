/*
 * Draws one axle of a car as a front-view diagram with text figures. The panel picks one wheel for
 * each side, finds the scale and the axle's height over the ground, and keeps them in a PanelFrame
 * that turns metres across and up into screen positions. Each wheel is copied and its suspension
 * geometry updated before joints, axes or contact points are read from it. Lines and marks go
 * between BeginPanelGeometry and EndPanelGeometry, and the text follows. The shorter overload
 * supplies the viewed car and a fixed panel size.
 */
#include "scene/car_state_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "scene/hud.h"
#include "scene/tyre_readouts.h"
#include "ui/interface_draw.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"
#include "world/map_squares.h"

namespace {

constexpr float PanelDegrees = 57.2957795f;

uint32_t PanelRgb(int r, int g, int b)
{
    return 0xff000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

// Car-frame points (across, up) to the screen.
struct PanelFrame {
    float ox, oy;     // the axle centre on the screen
    float k, ky;      // scales: across, up (negative: up is smaller y)
    float zc;         // the axle centre's height in the car frame
    float sx(float across) const { return ox + across * k; }
    // The axle centre's height is taken off before scaling, so a point at zc lands on oy. With zc
    // 0.3 and ky -0.5, a point at 0.5 lies 0.1 above it on the screen.
    float sy(float up) const { return oy + (up - zc) * ky; }
};

// The lower arm's outer joint for the wheel's present travel (arm types).
void PanelLowerJoint(const CarWheel &w, const RimData &axle, float out[2])
{
    const float length = axle.firstArmLength - w.lowerArmDamage;
    const float s = w.compression + w.travelDamage;
    // Travel is treated as an arc at the arm's end, so dividing by the length gives the angle to
    // add: 0.04 of travel on a 0.4 arm adds 0.1 radians. A zero length keeps the rest angle and
    // avoids the division.
    const float phi = length != 0.0f ? s / length + w.firstArmAngle : w.firstArmAngle;
    // The side mirrors the arm across the car; the height takes no sign from it.
    out[0] = w.firstArmPivot[0] + w.side * length * std::cos(phi);
    out[1] = w.firstArmPivot[2] + length * std::sin(phi);
}

// Align 0 starts the text at x, 1 centres it on x, and other values end it there. The width is
// measured only when it is needed.
void PanelText(const char *text, float x, float y, float size, int align)
{
    float left = x;
    if (align != 0) {
        const float width = MeasureCodedText(text, size, 0);
        left = align == 1 ? x - width * 0.5f : x - width;
    }
    HudDrawShadowed(text, left, y, size, 0xffffffffu, 0);
}

// An unknown type gives an empty string rather than null, so the title can still be formatted with
// it.
const char *PanelSuspensionName(int type)
{
    switch (type) {
    case 0:
        return Tx(Text_3g_susrigid);
    case 1:
    case 5:
        return Tx(Text_3g_sustrail);
    case 2:
        return Tx(Text_3g_susffork);
    case 3:
        return Tx(Text_3g_susmacph);
    case 4:
        return Tx(Text_3g_susdwish);
    default:
        return "";
    }
}

}  // namespace

// Copies 64 bytes. The two records must not overlap, and both must be valid for the full 16 words.
void CopyRecord16(uint32_t *to, const uint32_t *from)
{
    std::memcpy(to, from, 16 * sizeof(uint32_t));
}

void CopyVector3(float *to, const float *from)
{
    std::memcpy(to, from, 3 * sizeof(float));
}

float CarStatePanelScale(const CarObject &car, float width)
{
    // The floor of 0.5 keeps a very small or zero half width from blowing up the scale. A half
    // width of 0.9 in a panel 0.9 wide gives 0.4 per metre, so the car fills 80 % of the width.
    const float half = car.halfWidth > 0.5f ? car.halfWidth : 0.5f;
    return width * 0.4f / half;
}

// Expects a wheel whose suspension geometry is already up to date, as the panel passes it. It
// changes neither the car nor the wheel.
PanelFigures WheelPanelFigures(const CarObject &car, const CarWheel &w)
{
    PanelFigures f{};
    const float side = w.side < 0.0f ? -1.0f : 1.0f;
    // Rounding can push a unit vector's component just past 1, where asin would return NaN.
    const float az = std::clamp(w.axleDirection[2], -1.0f, 1.0f);
    // The side factor gives wheels that lean as mirror images the same sign. An upward part of
    // 0.05 is about 2.9 degrees on side 1 and -2.9 on side -1.
    f.camber = std::asin(az) * PanelDegrees * side;
    const float ax = std::fabs(w.steerAxis[0]);
    // Taking the size of the sideways part makes left and right wheels read alike: 0.2 across and
    // 0.98 up give about 11.5 degrees.
    f.inclination = std::atan2(ax, w.steerAxis[2]) * PanelDegrees;
    f.caster = car.axleCaster[w.axleIndex < 2 ? w.axleIndex : 0] * PanelDegrees;
    f.contactX = w.centre[0] + w.contactOffset[0];
    const float contactZ = w.centre[2] + w.contactOffset[2];
    // Where the steering axis through the wheel centre meets the ground.
    if (std::fabs(w.steerAxis[2]) > 1e-6f) {
        const float t = (contactZ - w.centre[2]) / w.steerAxis[2];
        const float groundX = w.centre[0] + t * w.steerAxis[0];
        // Positive when the contact point lies outboard of the axis. On side 1, contact at 0.75
        // and the axis meeting the ground at 0.73 give 0.02.
        f.scrub = (f.contactX - groundX) * side;
    }
    return f;
}

void DrawTyreProfile(const RimData &axle, float side, float lineWidth, float xScale, float yScale, float originX,
                     float originY, const float wheelAxis[2], const float wheelUp[2])
{
    ProfilePoint lines[11][2];
    TyreProfileLines(axle, lines);
    // Each pass keeps the offset and flips only the radius, which draws the section on both sides
    // of the wheel centre along wheelUp, 22 lines in all.
    for (int mirror = -1; mirror <= 1; mirror += 2) {
        for (int i = 0; i < 11; ++i) {
            float px[2];
            float py[2];
            for (int e = 0; e < 2; ++e) {
                const ProfilePoint &p = lines[i][e];
                const float across = wheelAxis[0] * p.offset * side + wheelUp[0] * p.radius * mirror;
                const float up = wheelAxis[1] * p.offset * side + wheelUp[1] * p.radius * mirror;
                px[e] = originX + across * xScale;
                py[e] = originY + up * yScale;
            }
            // The rim flanges and the tread's edges stand out in black.
            const uint32_t colour = i >= 9 || i == 3 || i == 5 ? PanelRgb(0, 0, 0) : PanelRgb(208, 208, 208);
            DrawScreenLine(lineWidth, WidthOverHeight, px[0], py[0], px[1], py[1], colour);
            DrawCircle2D(6, px[0], py[0], lineWidth, colour, 1);
            DrawCircle2D(6, px[1], py[1], lineWidth, colour, 1);
        }
    }
}

void DrawForceMark(const CarWheel &wheel, float side, float xScale, float yScale, float originX, float originY,
                   const float direction[2])
{
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Without a length there is no direction to normalise; the negated test stops NaN as well.
    if (!(length > 0.0f)) {
        return;
    }
    const float dx = direction[0] / length;
    const float dy = direction[1] / length;
    // The origin is the screen place of the car frame's zero point, not the wheel centre, because
    // the contact point is added here in full.
    const float cx = originX + (wheel.centre[0] + wheel.contactOffset[0]) * xScale;
    const float cy = originY + (wheel.centre[2] + wheel.contactOffset[2]) * yScale;
    // For a radius of 0.3 the tip lies 0.15 ahead of the contact point, the base 0.125 behind it,
    // and each base corner 0.0375 to the side.
    const float reach = wheel.radius > 0.0f ? wheel.radius * 0.5f : 0.15f;
    const float half = reach * 0.25f;
    const float tipX = cx + dx * reach * xScale;
    const float tipY = cy + dy * reach * yScale;
    const float backX = cx - dx * reach / 1.2f * xScale;
    const float backY = cy - dy * reach / 1.2f * yScale;
    // A force pointing outboard or straight up or down gets the greenish grey, one pointing
    // inboard the reddish grey.
    const uint32_t colour = dx * side >= 0.0f ? PanelRgb(112, 128, 112) : PanelRgb(128, 112, 112);
    // The third corner lies midway between the second and fourth, so the quad looks like a
    // triangle. The sideways step is taken in metres before scaling, which keeps the base square
    // to the direction there.
    DrawScreenQuad(tipX, tipY, backX - dy * half * xScale, backY + dx * half * yScale, backX, backY,
                   backX + dy * half * xScale, backY - dx * half * yScale, colour);
}

void DrawCarStatePanel(const CarObject &car, int axleIndex, float x, float y, float width, float height)
{
    // 1. Background.
    DrawButtonFaceBlended(&MessageColours[ColourGrey], 0, x, y, x + width, y + height, 1, 0);
    // Any other index leaves just the background and must not reach the two-axle lookups below.
    if (axleIndex < 0 || axleIndex > 1) {
        return;
    }
    const RimData &axle = car.axles[axleIndex];
    // A remote car still gets its links and tyre outlines, but no force marks, force line, side
    // figures or track width.
    const int local = car.isRemote == 0;
    // 2. Scale and the axle centre over the ground.
    PanelFrame frame{};
    frame.k = CarStatePanelScale(car, width);
    frame.ky = -frame.k * WidthOverHeight;
    const float line = width * 0.006f;
    const float thin = width * 0.004f;
    const float joint = width * 0.012f;
    // Index of the first wheel met on each side, or -1 for none. Further wheels on the same side
    // are ignored and do not count in the average height.
    int found[2] = {-1, -1};
    float zSum = 0.0f;
    int zCount = 0;
    for (int i = 0; car.wheels != nullptr && i < car.wheelCount; ++i) {
        const CarWheel &w = car.wheels[i];
        if (static_cast<int>(w.axleIndex) != axleIndex) {
            continue;
        }
        const int slot = w.side < 0.0f ? 0 : 1;
        if (found[slot] < 0) {
            found[slot] = i;
            zSum += w.centre[2];
            ++zCount;
        }
    }
    frame.zc = zCount > 0 ? zSum / static_cast<float>(zCount) : 0.0f;
    float above = axle.outerRadius > 0.0f ? axle.outerRadius : 0.3f;
    {
        const float *o = car.orientation;
        const float ay = car.axlePositions[axleIndex];
        // Turns the axle centre into world directions. Its across part is zero, so the
        // orientation's first column drops out.
        const float wx = o[1] * ay + o[2] * frame.zc;
        const float wy = o[4] * ay + o[5] * frame.zc;
        const float wz = o[7] * ay + o[8] * frame.zc;
        const int32_t px = car.position.x + static_cast<int32_t>(wx * 65536.0f);
        const int32_t py = car.position.y + static_cast<int32_t>(wy * 65536.0f);
        const int32_t pz = car.position.z + static_cast<int32_t>(wz * 65536.0f);
        const int32_t ground = ProbeSolidBelow(px, py, pz, 0);
        if (ground != 0) {
            const float h = static_cast<float>(pz - ground) / 65536.0f;
            // Only a height between 0 and 5 m is believed. Otherwise the tyre radius, or 0.3
            // without one, stands in, so a bad probe or a car high in the air cannot throw the
            // diagram out of the panel.
            if (std::isfinite(h) && h > 0.0f && h < 5.0f) {
                above = h;
            }
        }
    }
    frame.ox = x + width * 0.5f;
    // Puts the ground at 90 % of the panel's height. With height 0.68, above 0.3 and ky -0.5, the
    // axle centre lies at y + 0.462.
    frame.oy = y + height * 0.9f + above * frame.ky;
    // 3. Each side, the wheel of side -1 first.
    float contacts[2] = {0.0f, 0.0f};
    int drawn = 0;
    BeginPanelGeometry();
    for (int slot = 0; slot < 2; ++slot) {
        if (found[slot] < 0) {
            continue;
        }
        CarWheel w = car.wheels[found[slot]];
        // Must come before the joints, axes and contact offsets are used below; it works on the
        // local copy.
        w.UpdateSuspensionGeometry(axle);
        const float side = w.side < 0.0f ? -1.0f : 1.0f;
        // 3.1 Links.
        if (w.suspensionType == 3 || w.suspensionType == 4) {
            float j1[2];
            PanelLowerJoint(w, axle, j1);
            const float u = axle.uprightLength;
            // The upright's upper end is found from the lower joint by going its length along the
            // steering axis, so it follows both travel and steering.
            const float top[2] = {j1[0] + u * w.steerAxis[0], j1[1] + u * w.steerAxis[2]};
            const float pivot[2] = {w.firstArmPivot[0], w.firstArmPivot[2]};
            const uint32_t red = PanelRgb(255, 0, 0);
            const uint32_t yellow = PanelRgb(255, 255, 0);
            const uint32_t blue = PanelRgb(0, 0, 255);
            const uint32_t black = PanelRgb(0, 0, 0);
            if (w.suspensionType == 3) {
                DrawScreenLine(line, WidthOverHeight, frame.sx(top[0]), frame.sy(top[1]), frame.sx(w.strutTop[0]),
                               frame.sy(w.strutTop[2]), red);
                DrawScreenLine(line, WidthOverHeight, frame.sx(pivot[0]), frame.sy(pivot[1]), frame.sx(j1[0]),
                               frame.sy(j1[1]), yellow);
                DrawScreenLine(line, WidthOverHeight, frame.sx(j1[0]), frame.sy(j1[1]), frame.sx(top[0]),
                               frame.sy(top[1]), blue);
                // j1 is a non-const array; without the cast the braced list would mix two pointer
                // types and not compile.
                for (const float *p : {pivot, static_cast<const float *>(j1)}) {
                    DrawCircle2D(12, frame.sx(p[0]), frame.sy(p[1]), joint, black, 1);
                }
                DrawCircle2D(12, frame.sx(w.strutTop[0]), frame.sy(w.strutTop[2]), joint, black, 1);
            } else {
                const float upper[2] = {w.secondArmPivot[0], w.secondArmPivot[2]};
                DrawScreenLine(line, WidthOverHeight, frame.sx(upper[0]), frame.sy(upper[1]), frame.sx(top[0]),
                               frame.sy(top[1]), red);
                // The two lower arm lines lie one over the other seen from the front.
                DrawScreenLine(line, WidthOverHeight, frame.sx(pivot[0]), frame.sy(pivot[1]), frame.sx(j1[0]),
                               frame.sy(j1[1]), yellow);
                DrawScreenLine(thin, WidthOverHeight, frame.sx(pivot[0]), frame.sy(pivot[1]), frame.sx(j1[0]),
                               frame.sy(j1[1]), yellow);
                DrawScreenLine(line, WidthOverHeight, frame.sx(j1[0]), frame.sy(j1[1]), frame.sx(top[0]),
                               frame.sy(top[1]), blue);
                const float centre[2] = {w.centre[0], w.centre[2]};
                for (const float *p : {pivot, static_cast<const float *>(j1), upper, static_cast<const float *>(top),
                                       static_cast<const float *>(centre)}) {
                    DrawCircle2D(12, frame.sx(p[0]), frame.sy(p[1]), joint, black, 1);
                }
            }
        }
        // 3.2 The axis line.
        if (axle.hubOffset != 0.0f) {
            const float reach = axle.hubOffset * side;
            DrawScreenLine(thin, WidthOverHeight, frame.sx(w.centre[0]), frame.sy(w.centre[2]),
                           frame.sx(w.centre[0] + w.axleDirection[0] * reach),
                           frame.sy(w.centre[2] + w.axleDirection[2] * reach), PanelRgb(0, 0, 255));
        }
        const float originX = frame.ox;
        // This equals sy(0), the screen height of the car frame's zero, which DrawForceMark needs
        // as its origin.
        const float originY = frame.oy - frame.zc * frame.ky;
        // 3.3 Force mark.
        const float *o = car.orientation;
        // Multiplying by the transposed orientation brings the world force into the car frame. The
        // forward part is left out because the view is from the front.
        const float force[2] = {o[0] * w.contactForce[0] + o[3] * w.contactForce[1] + o[6] * w.contactForce[2],
                                o[2] * w.contactForce[0] + o[5] * w.contactForce[1] + o[8] * w.contactForce[2]};
        if (local) {
            DrawForceMark(w, side, frame.k, frame.ky, originX, originY, force);
        }
        // 3.4 Profile.
        const int hasAxis = w.axleDirection[0] != 0.0f || w.axleDirection[2] != 0.0f;
        const float axis[2] = {hasAxis ? w.axleDirection[0] * side : 1.0f, hasAxis ? w.axleDirection[2] : 0.0f};
        const float up[2] = {-axis[1] * side, axis[0] * side};
        DrawTyreProfile(axle, side, thin, frame.k, frame.ky, frame.sx(w.centre[0]), frame.sy(w.centre[2]), axis, up);
        // 3.5 Contact force line.
        const float forceLength = std::sqrt(force[0] * force[0] + force[1] * force[1]);
        if (local && forceLength > 0.0f) {
            const float cx = w.centre[0] + w.contactOffset[0];
            const float cz = w.centre[2] + w.contactOffset[2];
            // The line shows direction only: it is half the wheel radius long however strong the
            // force is.
            const float reach = 0.5f * (w.radius > 0.0f ? w.radius : 0.3f);
            DrawScreenLine(thin, WidthOverHeight, frame.sx(cx), frame.sy(cz),
                           frame.sx(cx + force[0] / forceLength * reach), frame.sy(cz + force[1] / forceLength * reach),
                           PanelRgb(0, 128, 128));
        }
        if (local) {
            // Filled in drawing order rather than by slot, so both entries are valid only when
            // drawn reaches 2.
            contacts[drawn] = WheelPanelFigures(car, w).contactX;
            ++drawn;
        }
    }
    EndPanelGeometry();
    // 3.7 Figures.
    const float size = width * 0.02f;
    const float step = height * 0.04f;
    for (int slot = 0; slot < 2 && local; ++slot) {
        if (found[slot] < 0) {
            continue;
        }
        // The copy made for drawing ended with its loop, so the wheel is copied and updated again
        // before its figures are read.
        CarWheel w = car.wheels[found[slot]];
        w.UpdateSuspensionGeometry(axle);
        const PanelFigures f = WheelPanelFigures(car, w);
        char text[4][48];
        // The translated texts serve as formats, so each must take exactly one floating-point
        // value. Longer results are cut to 47 characters.
        std::snprintf(text[0], sizeof(text[0]), Tx(Text_3g_live_cmb), f.camber);
        std::snprintf(text[1], sizeof(text[1]), Tx(Text_3g_live_inc), f.inclination);
        std::snprintf(text[2], sizeof(text[2]), Tx(Text_3g_live_cst), f.caster);
        std::snprintf(text[3], sizeof(text[3]), Tx(Text_3g_live_scr), f.scrub);
        for (int line = 0; line < 4; ++line) {
            const float ty = y + height * 0.02f + step * static_cast<float>(line);
            // Side -1 is lined up with the left edge and the other side ends at the right edge,
            // leaving the middle to the title and track width.
            PanelText(text[line], slot == 0 ? x + width * 0.01f : x + width * 0.99f, ty, size, slot == 0 ? 0 : 2);
        }
    }
    // 4. Title.
    char title[96];
    // This translated format must take two strings, the axle's name first and then the
    // suspension's.
    std::snprintf(title, sizeof(title), Tx(Text_3h_s_coln_s), Tx(axleIndex == 1 ? Text_3g_capsfrnt : Text_3g_capsrear),
                  PanelSuspensionName(axle.suspensionType));
    PanelText(title, x + width * 0.5f, y + height * 0.02f, size, 1);
    // 5. Track width.
    if (drawn == 2) {
        char track[48];
        std::snprintf(track, sizeof(track), Tx(Text_3g_live_trk), std::fabs(contacts[1] - contacts[0]));
        PanelText(track, x + width * 0.5f, y + height * 0.02f + step * 2.0f, size, 1);
    }
}

// The head-up display's two panels of the viewed car (argument 1 the front
// axle at the top).
void DrawCarStatePanel(int first, float x, float y)
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    // The six arguments select the full overload, so this is not a call to itself.
    DrawCarStatePanel(*session->viewedCar, first != 0 ? 1 : 0, x, y, 0.9f, 0.68f);
}
