/*
 * Renders one small flat-shaded side view per car into a single shared image and saves it as a
 * JPEG. For each car the parameters give the body index and paint, the body object gives the
 * triangles and the layout gives the length, wheelbase and wheel radius. A recursive walk projects
 * the triangles in software and a depth buffer keeps the nearest surface; painted discs then stand
 * in for the wheels, so they must follow the body. All drawing is clipped to the car's own cell,
 * which lets the cars share one canvas without spilling into each other.
 */
#include "tools/car_pictures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "platform/jpeg_file.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_params.h"

namespace {

// With the 1024 by 512 atlas a cell is 256 by 64 pixels.
constexpr int CarPictureCellWidth = CarPicturesWidth / 4;
constexpr int CarPictureCellHeight = CarPicturesHeight / 8;
// The screen shows the cell's middle band stretched to twice the width of
// its height: the car is drawn half as high per metre as it is long.
constexpr float CarPictureBand = 0.8f;

// Both buffers run row by row from the top: pixel `at` has its depth at `depth[at]` and its three
// colour bytes from `rgb[at * 3]`. Depth is the car-frame x in metres, so a smaller value is
// nearer to the viewer on the left side.
struct CarPictureCanvas {
    std::vector<uint8_t> rgb;
    std::vector<float> depth;
};

struct CarPicturePoint {
    float x, y, depth;
};

// Fills one triangle in a flat colour, testing each pixel centre by its barycentric weights. The
// cell bounds x1 and y1 are exclusive.
void FillCarPictureTriangle(CarPictureCanvas &canvas, const CarPicturePoint p[3], const uint8_t colour[3],
                            int x0, int y0, int x1, int y1)
{
    const int minX = std::max(x0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
    const int maxX = std::min(x1 - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
    const int minY = std::max(y0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
    const int maxY = std::min(y1 - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    // A triangle seen edge-on covers no area, and the weights below divide by it.
    if (std::fabs(area) < 1e-6f) {
        return;
    }
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            // Dividing by the signed area makes the weights positive inside for either winding, so
            // mirrored triangles fill as well.
            const float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
            const float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
            const float w2 = 1.0f - w0 - w1;
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) {
                continue;
            }
            const float d = w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth;
            const size_t at = static_cast<size_t>(y) * CarPicturesWidth + static_cast<size_t>(x);
            // On equal depth the surface drawn first stays.
            if (d >= canvas.depth[at]) {
                continue;
            }
            canvas.depth[at] = d;
            for (int k = 0; k < 3; ++k) {
                canvas.rgb[at * 3 + static_cast<size_t>(k)] = colour[k];
            }
        }
    }
}

// The body's triangles seen from its left side (-x), lit from the front
// above, in the body colour; children (wheels, markers) are drawn too.
void DrawCarPictureObject(CarPictureCanvas &canvas, const Object3D &object, const float offset[3], float scale,
                          float centreX, float baseY, const uint8_t body[3], int cell[4])
{
    // Object coordinates are 16.16 fixed point: 65536 is one metre.
    const float toMetres = 1.0f / 65536.0f;
    for (int t = 0; t < object.triangleCount; ++t) {
        const ObjectTriangle &triangle = object.triangles[t];
        if (triangle.lod != 0) {
            continue;
        }
        float world[3][3];
        CarPicturePoint p[3];
        bool inTable = true;
        for (int k = 0; k < 3; ++k) {
            // The mask removes flag bits such as CornerTwin before the index is compared. All
            // three corners are checked before any point is read, and one bad index drops the
            // whole triangle.
            inTable = inTable && (triangle.corners[k] & CornerIndexMask) < object.pointCount;
        }
        if (!inTable) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            // A twin corner is the point mirrored at x = 0.
            const ObjectPoint &point = object.points[triangle.corners[k] & CornerIndexMask];
            // The mirroring comes before the offset, so it is about the object's own x = 0: a twin
            // of x = 0.2 in a child at 0.7 lands at 0.5, not at -0.9.
            const float side = (triangle.corners[k] & CornerTwin) != 0 ? -1.0f : 1.0f;
            world[k][0] = side * static_cast<float>(point.x) * toMetres + offset[0];
            world[k][1] = static_cast<float>(point.y) * toMetres + offset[1];
            world[k][2] = static_cast<float>(point.z) * toMetres + offset[2];
            p[k].x = centreX + world[k][1] * scale;
            // Rows count downwards, so height is subtracted from the ground line; the half is the
            // vertical squeeze that the screen's stretch undoes.
            p[k].y = baseY - world[k][2] * scale * 0.5f;
            p[k].depth = world[k][0];
        }
        const float a[3] = {world[1][0] - world[0][0], world[1][1] - world[0][1], world[1][2] - world[0][2]};
        const float b[3] = {world[2][0] - world[0][0], world[2][1] - world[0][1], world[2][2] - world[0][2]};
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length <= 0.0f) {
            continue;
        }
        // Lit from the viewer's side, the front and above; both faces shade.
        const float light = std::fabs(-0.6f * n[0] + 0.3f * n[1] + 0.74f * n[2]) / length;
        // The light direction is about one unit long, so the shade runs from 0.45 to about 1.
        const float shade = 0.45f + 0.55f * light;
        uint8_t colour[3];
        for (int k = 0; k < 3; ++k) {
            // The cap must come before the cast: paint of 200 at full shade gives 300 and is held
            // at 255, while at the darkest shade it gives 135.
            colour[k] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(body[k]) * 1.5f * shade));
        }
        FillCarPictureTriangle(canvas, p, colour, cell[0], cell[1], cell[2], cell[3]);
    }
    for (int c = 0; c < object.childCount; ++c) {
        const Object3D &child = object.children[c];
        // The aerodynamic markers are no part of the shape.
        if (child.kind >= BodyChildRearWing && child.kind <= BodyChildBody) {
            // Skipping here leaves out the marker's own children too. The range test needs the
            // marker kinds to stay consecutive, with no drawable kind between them.
            continue;
        }
        const float childOffset[3] = {offset[0] + static_cast<float>(child.x) * toMetres,
                                      offset[1] + static_cast<float>(child.y) * toMetres,
                                      offset[2] + static_cast<float>(child.z) * toMetres};
        DrawCarPictureObject(canvas, child, childOffset, scale, centreX, baseY, body, cell);
    }
}

// Paints a disc at each axle, half a wheelbase either side of the origin. There is no depth test,
// so the discs cover whatever the body left there.
void DrawCarPictureWheels(CarPictureCanvas &canvas, const BodyLayout &layout, float scale, float centreX,
                          float baseY, int cell[4])
{
    const float axles[2] = {-0.5f * layout.wheelbase, 0.5f * layout.wheelbase};
    for (float axle : axles) {
        const float cx = centreX + axle * scale;
        // The centre is one squeezed radius above the ground line, so the ellipse just touches it.
        const float cy = baseY - layout.wheelRadius * scale * 0.5f;
        const float rx = layout.wheelRadius * scale;
        const float ry = rx * 0.5f;
        for (int y = std::max(cell[1], static_cast<int>(cy - ry)); y < std::min(cell[3], static_cast<int>(cy + ry) + 1);
             ++y) {
            for (int x = std::max(cell[0], static_cast<int>(cx - rx)); x < std::min(cell[2], static_cast<int>(cx + rx) + 1);
                 ++x) {
                const float u = (static_cast<float>(x) + 0.5f - cx) / rx;
                const float v = (static_cast<float>(y) + 0.5f - cy) / ry;
                const float r = u * u + v * v;
                if (r > 1.0f) {
                    continue;
                }
                const size_t at = static_cast<size_t>(y) * CarPicturesWidth + static_cast<size_t>(x);
                // r is the squared distance from the centre, so the light hub reaches to about
                // 0.55 of the radius.
                const uint8_t grey = r < 0.3f ? 150 : 24;
                canvas.rgb[at * 3] = canvas.rgb[at * 3 + 1] = canvas.rgb[at * 3 + 2] = grey;
                canvas.depth[at] = -100.0f;
            }
        }
    }
}

}  // namespace

// Stops at the first car that fails, before anything is written to disk. The returned messages are
// string literals, so the caller must not free them.
const char *WriteCarPictures(const char *runFolder)
{
    CarPictureCanvas canvas;
    // A dark blue-grey ground, so that a black car shows.
    canvas.rgb.resize(static_cast<size_t>(CarPicturesWidth) * CarPicturesHeight * 3);
    for (size_t i = 0; i < canvas.rgb.size(); i += 3) {
        canvas.rgb[i] = 56;
        canvas.rgb[i + 1] = 60;
        canvas.rgb[i + 2] = 72;
    }
    canvas.depth.assign(static_cast<size_t>(CarPicturesWidth) * CarPicturesHeight, 1e9f);
    for (int car = 0; car < CarModelCount; ++car) {
        CarParams params{};
        if (!BuildCarParams(car, &params)) {
            return "a car's parameters could not be built";
        }
        Object3D body;
        // Initialised before building, so that the failure path can free the object as well.
        InitObject3D(&body);
        BodyLayout layout{};
        if (!BuildBodyObject(params.bodyIndex, &body) || !GetBodyLayout(params.bodyIndex, &layout)) {
            FreeObject3D(&body);
            return "a car's body could not be built";
        }
        // Car 6 goes to column 2, row 1: x from 512 to 767, y from 64 to 127.
        const int column = car & 3;
        const int row = car >> 2;
        int cell[4] = {column * CarPictureCellWidth, row * CarPictureCellHeight, (column + 1) * CarPictureCellWidth,
                       (row + 1) * CarPictureCellHeight};
        const float bandHeight = CarPictureBand * CarPictureCellHeight;
        const float length = layout.length > 1.0f ? layout.length : 4.0f;
        // Each car is scaled to its own length, so short and long cars fill their cells about
        // equally. A 4.4 m car gets 217.6 / 5.0 = 43.5 pixels per metre and is about 191 pixels
        // long.
        const float scale = 0.85f * static_cast<float>(CarPictureCellWidth) / (length + 0.6f);
        const float centreX = static_cast<float>(cell[0]) + 0.5f * CarPictureCellWidth;
        // The ground line is 53.5 pixels below the cell's top, about 4 above the lower edge of the
        // visible band at 57.6.
        const float baseY = static_cast<float>(cell[1]) + 0.5f * CarPictureCellHeight + 0.42f * bandHeight;
        const Colour &paint = params.colourCount > 0 ? params.colours[0].body[0] : Colour{120, 120, 120, 0};
        const uint8_t colour[3] = {paint.red, paint.green, paint.blue};
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        DrawCarPictureObject(canvas, body, origin, scale, centreX, baseY, colour, cell);
        DrawCarPictureWheels(canvas, layout, scale, centreX, baseY, cell);
        FreeObject3D(&body);
    }
    const std::filesystem::path pic = std::filesystem::path(runFolder) / "data" / "pic";
    std::error_code error;
    // This overload reports through `error` instead of throwing. The code is not examined, so a
    // folder that could not be made shows up as the failed write below.
    std::filesystem::create_directories(pic, error);
    const std::string path = (pic / "x_CARS.jpg").string();
    if (!WriteJpegFile(path.c_str(), canvas.rgb.data(), CarPicturesWidth, CarPicturesHeight, 90)) {
        return "data/pic/x_CARS.jpg could not be written";
    }
    return nullptr;
}
