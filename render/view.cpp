/*
 * Turns the current view record into what drawing needs: a fixed-point world-to-view matrix, the
 * device's projection and view matrix, and four side planes for culling. BuildViewMatrix has to
 * run first, because SetViewWindow uses its rotation to bring the light directions into view space
 * and to fill the float device matrix. ProjectToScreen then depends on that rotation and on the
 * half scale, and ClassifySphereInView on the planes, so a change of eye, direction or window
 * means repeating both steps in that order. The record is reached through CurrentView, which
 * InitViewRecord points at the record it fills.
 */
#include "render/view.h"

#include <cmath>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "render/lit_colours.h"
#include "render/model_node.h"
#include "render/render_device.h"
#include "render/render_object.h"

ViewRecord MainView{};
ViewRecord *CurrentView = &MainView;

FixTransform ViewMatrix = {{{65536, 0, 0, 0, 65536, 0, 0, 0, 65536}}, {0, 0, 0}};
FixVector ViewPlanes[ViewPlaneCount] = {};
int32_t OrthoViewSize = 0;
int ViewTopRow = 0;
int ViewBottomRow = 0;
float ViewDeviceMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int ViewCentreLeft = 0;
int ViewCentreRight = 0;
float ViewWidthFraction = 1.0f;
float ViewHeightFraction = 1.0f;
float ViewCentreXFraction = 0.0f;
float ViewCentreYFraction = 0.0f;
float ViewZoomFactor = 1.0f;
float LodDistanceFactor = 1.0f;

namespace {

// At 65536 units per turn this is 326.25 degrees, and the pitch below is 16.875 degrees.
constexpr uint16_t DefaultViewHeading = 59392;
constexpr uint16_t DefaultViewPitch = 3072;
constexpr int32_t FullSunLight = 255;
constexpr int32_t One = 65536;
constexpr float NearPlaneMetres = 0.25f;
constexpr float FarPlaneMetres = 4096.0f + 64.0f;
constexpr float OrthoFarMetres = 1024.0f;
constexpr float OrthoPullBackMetres = 128.0f;

// Nearest integer (halves to even), held inside the int range; NaN gives 0.
int RoundToInt(float value)
{
    // The comparison is negated so that NaN lands here too and, not being below zero, returns 0.
    // The limit is the largest float below 2 to the 31st, so whatever passes both tests fits an
    // int.
    if (!(value > -2147483520.0f)) {
        return value < 0.0f ? INT32_MIN : 0;
    }
    if (value > 2147483520.0f) {
        return INT32_MAX;
    }
    return static_cast<int>(std::lrint(value));
}

int32_t FixProduct(int32_t a, int32_t b)
{
    // The product is formed in 64 bits before the shift: 0.5 x 0.5 is 32768 x 32768 >> 16 = 16384,
    // which is 0.25.
    return static_cast<int32_t>(static_cast<int64_t>(a) * b >> 16);
}

// Kept in 64 bits: a centre far to the side of a unit normal passes the
// 32-bit range.
int64_t PlaneDistance(const FixVector &n, const FixVector &c)
{
    // The planes pass through the eye, the origin of view space, so the dot product alone is the
    // signed distance, positive on the inner side.
    return (static_cast<int64_t>(n.x) * c.x + static_cast<int64_t>(n.y) * c.y + static_cast<int64_t>(n.z) * c.z) >>
           16;
}

// A slope of the view volume's side: scale x span / size (16.16), 1.0 for an
// empty window.
int32_t PlaneSlope(int32_t scale, int span, int size)
{
    if (size == 0) {
        return One;
    }
    // A scale of 2.0 (131072) with the centre 320 pixels from the edge of a 640-pixel window gives
    // 65536, a side plane at 45 degrees.
    return static_cast<int32_t>(static_cast<int64_t>(scale) * span / size);
}

}  // namespace

float ComputeLodDistanceFactor(int graphicsEnabled, float mainLod)
{
    if (!graphicsEnabled || !(mainLod > 0.0f)) {
        return 1.0f;
    }
    // A setting of 1.0 gives 0.533, and 2.0 gives 0.267: a larger setting makes objects count as
    // nearer.
    return 1024.0f / (1920.0f * mainLod);
}

void InitViewRecord(ViewRecord *record, const FixVector &eye, const FixVector &back, int32_t scale,
                    const FixVector &sunDirection)
{
    if (!record) {
        return;
    }
    *record = ViewRecord{};
    // The record has already been cleared here, so eye, back and sunDirection must not refer to
    // fields of this same record.
    record->eye = eye;
    record->back = back;
    record->scaleX = scale;
    NormaliseFixVectorOrUp(sunDirection, record->sunDir);
    SetColourBytes(&record->sunColour, 255, 255, 255);
    for (int32_t &level : record->sunLight) {
        level = FullSunLight;
    }
    record->shadowSin = 0.0f;
    record->shadowCos = 0.0f;
    record->shadowLength = 1.0f;
    record->heading = DefaultViewHeading;
    record->pitch = DefaultViewPitch;
    // Only the pointer is kept, so the record must outlive its time as the current view.
    CurrentView = record;
}

void SetViewLightsFromSettings()
{
    ViewRecord &view = *CurrentView;
    view.sunColour = SunColour;
    view.sunLight[0] = view.sunColour.red;
    view.sunLight[1] = view.sunColour.green;
    view.sunLight[2] = view.sunColour.blue;
    // The sky colour is not fetched from the settings like the sun's; the record must already hold
    // it.
    view.skyLight[0] = view.skyColour.red;
    view.skyLight[1] = view.skyColour.green;
    view.skyLight[2] = view.skyColour.blue;
    UpdateHemisphereLight();
}

void BuildViewMatrix()
{
    const ViewRecord &view = *CurrentView;
    const FixVector &b = view.back;
    const FixVector &eye = view.eye;
    const int32_t h = CalcLength2D(b.x, b.y);
    int32_t bx;
    int32_t by;
    if (h != 0) {
        // Dividing by the horizontal length makes (bx, by) a unit direction, whatever the tilt of
        // back.
        bx = static_cast<int32_t>((static_cast<int64_t>(b.x) << 16) / h);
        by = static_cast<int32_t>((static_cast<int64_t>(b.y) << 16) / h);
    } else {
        // Straight up or down: the horizontal direction comes from the
        // heading, which keeps rows 0 and 1 a basis (a glide between two
        // directions can pass through the vertical).
        bx = -SinTable[view.heading];
        by = CosTable[view.heading];
    }
    FixMatrix &m = ViewMatrix.matrix;
    // Row 0 is right, row 1 up and row 2 forward (minus back). For back = (0, -1, 0), h is 1 and
    // (bx, by) is (0, -1), so the rows are (1, 0, 0), (0, 0, 1) and (0, 1, 0): a level view along
    // +y.
    m.m[0] = -by;
    m.m[1] = bx;
    m.m[2] = 0;
    m.m[3] = -FixProduct(bx, b.z);
    m.m[4] = -FixProduct(by, b.z);
    m.m[5] = h;
    m.m[6] = -FixProduct(bx, h);
    m.m[7] = -FixProduct(by, h);
    m.m[8] = -b.z;

    // The position is minus the rotation applied to the eye. The part of the eye along (bx, by)
    // occurs in both the y and z rows, so it is worked out once.
    const int32_t along = static_cast<int32_t>(
        (static_cast<int64_t>(eye.y) * by + static_cast<int64_t>(eye.x) * bx) >> 16);
    FixVector &t = ViewMatrix.position;
    t.x = static_cast<int32_t>((-static_cast<int64_t>(eye.y) * bx + static_cast<int64_t>(eye.x) * by) >> 16);
    t.y = FixProduct(along, b.z) - FixProduct(eye.z, h);
    t.z = FixProduct(along, h) + FixProduct(eye.z, b.z);

    if (view.roll != 0) {
        FixMatrix rollMatrix;
        FixRotationZ(rollMatrix, view.roll);
        // The matrix m is an operand and the destination at once, so the multiply must tolerate
        // that overlap.
        MultiplyFixMatrix(rollMatrix, m, m);
    }
}

int SetViewWindow(int x0, int y0, int x1, int y1, float offsetX, float offsetY, float scale, float nearScale)
{
    ViewRecord &view = *CurrentView;
    const int w = x1 - x0;
    const int h = y1 - y0;

    ViewTopRow = y0;
    ViewBottomRow = y1;
    SetViewportRect(x0, y0, w, h);
    if (OrthoViewSize == 0) {
        SetPerspective(scale, NearPlaneMetres / nearScale, FarPlaneMetres, offsetX, offsetY);
    } else {
        SetPerspective(2.0f, 0.0f, OrthoFarMetres, offsetX, offsetY);
        SetProjection(static_cast<float>(OrthoViewSize) / 65536.0f);
    }
    // The preview lens: under the garage's preview value every view-space
    // draw stands GaragePreviewDepth deeper (the model nodes' preview path,
    // the wheels, the rods), and the device view matrix below puts the
    // render objects there too; the lens shows them where they stood. The
    // orthographic camera's pull-back moves into the lens.
    if (GaragePreview) {
        ShiftProjectionDepth(GaragePreviewDepth - (OrthoViewSize != 0 ? OrthoPullBackMetres : 0.0f));
    }

    // An offset of 0 puts the centre in the middle of the window; 0.5 on a 640-pixel width puts it
    // at 1.5 x 0.5 x 640 = 480 pixels from x0.
    view.centreX = RoundToInt((offsetX + 1.0f) * 0.5f * static_cast<float>(w)) + x0;
    view.centreY = RoundToInt((offsetY + 1.0f) * 0.5f * static_cast<float>(h)) + y0;
    if (w != 0) {
        view.scaleX = RoundToInt(scale * 65536.0f);
        // The vertical scale follows the window's shape: 2.0 in a 640 x 480 window becomes 1.5. A
        // zero width takes the other branch, which avoids the division.
        view.scaleY = static_cast<int32_t>(static_cast<int64_t>(view.scaleX) * h / w);
    } else {
        view.scaleX = 2 * One;
        view.scaleY = 2 * One;
    }
    view.halfScale = scale * 0.5f;

    // Directions take the rotation without the translation. They go stale if BuildViewMatrix runs
    // again without a new call of this function.
    TransformFixVector(ViewMatrix.matrix, view.sunDir, view.sunDirView);
    TransformFixVector(ViewMatrix.matrix, FixUnitZ, view.upView);

    // If either side of the window is empty, both sizes become 0 and PlaneSlope returns 1.0 for
    // all four planes.
    const int wSlope = w != 0 && h != 0 ? w : 0;
    const int hSlope = w != 0 && h != 0 ? h : 0;
    // A point is inside the left plane when x + slope x z is not negative. The span runs from the
    // projection centre to that edge, so a shifted centre gives the left and right planes
    // different slopes.
    ViewPlanes[ViewPlaneLeft] = {One, 0, PlaneSlope(view.scaleX, view.centreX - x0, wSlope)};
    ViewPlanes[ViewPlaneRight] = {-One, 0, PlaneSlope(view.scaleX, x1 - view.centreX, wSlope)};
    // Pixel rows grow downwards while view y grows upwards, so the bottom plane is measured to y1.
    ViewPlanes[ViewPlaneBottom] = {0, One, PlaneSlope(view.scaleY, y1 - view.centreY, hSlope)};
    ViewPlanes[ViewPlaneTop] = {0, -One, PlaneSlope(view.scaleY, view.centreY - y0, hSlope)};
    for (FixVector &plane : ViewPlanes) {
        // Unit length is what lets ClassifySphereInView compare a plane distance directly with a
        // radius.
        NormaliseFixVector(plane);
    }

    // Rows of the fixed-point matrix become the columns of the float one,
    // after a translation by minus the eye (the orthographic camera stands
    // 128 m back so that its 0..1024 m depth range holds the scene).
    const FixMatrix &m = ViewMatrix.matrix;
    float rotation[9];
    for (int i = 0; i < 9; ++i) {
        rotation[i] = static_cast<float>(m.m[i]) / 65536.0f;
    }
    float eye[3] = {-static_cast<float>(view.eye.x) / 65536.0f, -static_cast<float>(view.eye.y) / 65536.0f,
                    -static_cast<float>(view.eye.z) / 65536.0f};
    // The eye is negated here, so adding 128 m of the forward row moves the camera backwards. In
    // the preview the pull-back is already part of the projection shift and would otherwise count
    // twice.
    if (OrthoViewSize != 0 && !GaragePreview) {
        for (int i = 0; i < 3; ++i) {
            eye[i] += OrthoPullBackMetres * rotation[6 + i];
        }
    }
    float *d = ViewDeviceMatrix;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            d[row * 4 + col] = rotation[col * 3 + row];
        }
        d[row * 4 + 3] = 0.0f;
    }
    for (int col = 0; col < 3; ++col) {
        // The translation is worked out from the float eye, which may include the pull-back;
        // ViewMatrix.position is not used.
        d[12 + col] = eye[0] * rotation[col * 3] + eye[1] * rotation[col * 3 + 1] + eye[2] * rotation[col * 3 + 2];
    }
    d[15] = 1.0f;
    if (GaragePreview) {
        d[14] += GaragePreviewDepth;
    }
    SetViewMatrix(ViewDeviceMatrix);
    ResetWorldMatrix();
    return 0;
}

int SetViewWindowFromSettings(float scale)
{
    const float width = static_cast<float>(ScreenWidth);
    const float height = static_cast<float>(ScreenHeight);
    // On a 1920-pixel screen a width fraction of one third with centre 0 gives 960 - 320 = 640,
    // and a right edge of 1280.
    const float left = width * 0.5f * (1.0f + ViewCentreXFraction) - width * ViewWidthFraction * 0.5f;
    const float right = left + width * ViewWidthFraction;
    const float top = height * 0.5f * (1.0f + ViewCentreYFraction) - height * ViewHeightFraction * 0.5f;
    const float bottom = top + height * ViewHeightFraction;
    int x0 = RoundToInt(left);
    int x1 = RoundToInt(right);
    int y0 = RoundToInt(top);
    int y1 = RoundToInt(bottom);
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > ScreenWidth ? ScreenWidth : x1;
    y1 = y1 > ScreenHeight ? ScreenHeight : y1;
    // The offsets are 0, so the projection centre is the middle of the clipped rectangle. The
    // scale doubles as the near scale: 2.0 brings the near plane to 0.125 m, and it must not be 0.
    return SetViewWindow(x0, y0, x1, y1, 0.0f, 0.0f, scale, scale);
}

bool ProjectToScreen(const FixVector &point, float *x, float *y)
{
    const ViewRecord &view = *CurrentView;
    const FixVector relative = {WrapSub(point.x, view.eye.x), WrapSub(point.y, view.eye.y),
                                WrapSub(point.z, view.eye.z)};
    FixVector v;
    TransformFixVector(ViewMatrix.matrix, relative, v);
    // Besides dropping points behind the eye, the near limit keeps the depth division below away
    // from zero.
    if (v.z < ViewNearLimit || ScreenWidth <= 0 || ScreenHeight <= 0) {
        return false;
    }
    // A point 10 m ahead and 5 m to the right with a half scale of 1.0 gives sx = 0.5, halfway to
    // the right edge of the centre screen.
    const float k = 1.0f / (static_cast<float>(v.z) / 65536.0f * view.halfScale);
    float sx = static_cast<float>(v.x) / 65536.0f * k;
    float sy = -static_cast<float>(v.y) / 65536.0f * k * static_cast<float>(ScreenWidth) /
               static_cast<float>(ScreenHeight);
    // This range is that of the centre screen, so the test has to come before the mapping to the
    // whole back buffer.
    if (!(sx >= -1.0f && sx < 1.0f)) {
        return false;
    }
    const float screenWidth = static_cast<float>(ScreenWidth);
    const float left = static_cast<float>(ViewCentreLeft);
    const float right = static_cast<float>(ViewCentreRight);
    // With a 3000-pixel back buffer and a centre screen from 1000 to 2000, sx = 0.5 becomes 0 +
    // 0.5 / 3 = 0.167. The y below shrinks by the same ratio to keep the proportions.
    sx = (left + right) / screenWidth - 1.0f + sx * (right - left) / screenWidth;
    sy = sy * (right - left) / screenWidth;
    *x = sx;
    *y = sy;
    // By now x and y have been written even if this is false; the earlier exits leave them
    // untouched.
    return sy >= -1.0f && sy < 1.0f;
}

int ClassifySphereInView(const FixVector &centre, int32_t radius)
{
    const int64_t r = radius;
    // The sums are made in 64 bits so that a large radius cannot overflow them.
    if (static_cast<int64_t>(centre.z) + r < ViewNearLimit) {
        return ViewOutside;
    }
    // Bits start set and are cleared as limits are passed; 62 is 63 without the near bit. A sphere
    // of 1 m radius 10 m ahead on the axis of a wide view goes from 62 to 60 after the far test
    // and to 0 after the sides.
    int mask = static_cast<int64_t>(centre.z) - r <= ViewNearLimit ? 63 : 62;
    if (centre.z > ViewFarLimit) {
        return ViewOutside;
    }
    // The far bit is dropped once the centre is within the limit, so a sphere reaching across the
    // far limit is not reported as straddling it.
    mask -= 2;
    // Each side plane: wholly outside rejects, wholly inside clears its bit.
    struct Side {
        int plane;
        int bit;
    };
    static constexpr Side Sides[] = {
        {ViewPlaneLeft, 4}, {ViewPlaneRight, 8}, {ViewPlaneBottom, 32}, {ViewPlaneTop, 16}};
    for (const Side &side : Sides) {
        const int64_t d = PlaneDistance(ViewPlanes[side.plane], centre);
        if (d < -r) {
            return ViewOutside;
        }
        if (d > r) {
            mask &= ~side.bit;
        }
    }
    return mask;
}
