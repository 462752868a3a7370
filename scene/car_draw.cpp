/*
 * Draws one car in two stages. PlaceForDraw works out the car-to-view transform, culling, detail
 * level, world matrix and shadow, and keeps them in the car's placed fields; DrawPlaced then
 * lights the car, collects parts in two global queues and draws them around the body. What has to
 * wait for blending (the alpha object, name label and brake discs) is left as marks on the car,
 * which DrawTransparentPass consumes later. A light grid sampler supplies local sun values that
 * stand in for the view's during one draw. The preview runs the same path with temporary view
 * globals and puts them back afterwards.
 */
#include "scene/car_draw.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "core/card_config.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/session_keys.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/model_node.h"
#include "render/render_object.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"
#include "world/environment_texture.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/path_light_grid.h"
#include "world/world.h"

int CarNormalRendering = 1;
float ViewedCarSpeed = 0.0f;
CarDrawServices CarDrawLinks = {};
ViewRecord CarPreviewView;

CarQueueEntry CarMeshQueue[CarMeshQueueSize];
int CarMeshQueueCount = 0;
CarQueueEntry CarOverlayQueue[CarOverlayQueueSize];
int CarOverlayQueueCount = 0;

namespace {

constexpr float FixToMetres = 1.0f / 65536.0f;
constexpr int32_t OneMetre = 65536;
constexpr uint32_t DataFlagFarDetail = 0x1;
constexpr uint32_t DataFlagNoWheelsInside = 0x20;
constexpr uint32_t DataFlagLinkRods = 0x200;
constexpr int32_t LinkRodDistance = 1835008;   // 28 m
// Cockpit parts of the car model by their object kind.
constexpr int CockpitSteeringWheel = 2;
constexpr int CockpitFixed = 3;
constexpr int CockpitMirror = 10;
// A cockpit part is drawn while it covers more than this share (16.16) of
// the distance.
constexpr int64_t CockpitMinimumSize = 768;
// The steering wheel's turn from lock to lock, over the front wheels' lock.
constexpr float SteeringWheelTurn = 4.712389f;   // 270 degrees each way

int32_t ToFix(float value)
{
    // Rounds to nearest, so 1.5 becomes 98304. The result has 16 integer bits: inputs must stay
    // below 32768 in magnitude or they do not fit.
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

// Row-vector matrix of a car-space frame (rotation rows first, columns the
// axes) at a world position.
void MakeFloatMatrix(float out[16], const float rotation[9], const float position[3])
{
    for (int k = 0; k < 3; ++k) {
        // Column k of the rotation becomes row k of the output, because a row vector is multiplied
        // from the left and each row is then the image of one car axis.
        out[k * 4 + 0] = rotation[k];
        out[k * 4 + 1] = rotation[3 + k];
        out[k * 4 + 2] = rotation[6 + k];
        out[k * 4 + 3] = 0.0f;
    }
    out[12] = position[0];
    out[13] = position[1];
    out[14] = position[2];
    out[15] = 1.0f;
}

// A queued mesh gets the sky's added pass like the body and the wheels: its
// first pass is only the sun through the light texture, black on faces away
// from the sun. The pass leaves blending as blendAlreadyOn says it found it.
void DrawQueueEntry(CarObject &car, const CarQueueEntry &entry, int blendAlreadyOn)
{
    SetWorldMatrix(entry.matrix);
    // The constants come from the car's projector, so LightFromSun must have filled it for this
    // draw before any queue is drawn.
    UseVertexConstantSource(&car.projector);
    entry.mesh->SetPartVisible(entry.level, 0);
    entry.mesh->DrawWithAddPass(blendAlreadyOn);
}

// The render-state rules every way out of a car draw keeps.
void RestoreCarStates()
{
    // DrawTransparentPass switches blending on without choosing a destination factor, so it relies
    // on the one left here.
    SetRenderStateCached(RsAlphaBlendEnable, 0);
    SetRenderStateCached(RsDestBlend, BlendInvSrcAlpha);
    SetRenderStateCached(RsZFunc, CmpLessEqual);
}

// The number of the car model's detail thresholds and the list (16.16).
int DetailThresholds(const CarObject &car, const int32_t **list)
{
    const Object3D *body = car.bodyObject;
    // A car without a body object or without thresholds reports 0, which PlaceForDraw takes as
    // level 0 at every distance.
    if (body == nullptr || body->lodCount == 0) {
        *list = nullptr;
        return 0;
    }
    *list = body->lodDistances;
    return body->lodCount < MaxObjectLods ? body->lodCount : MaxObjectLods;
}

// The lighting of step 7 from the view's sun: ambient from the ground light,
// sun colour and direction; the light map's placement neutral.
void LightFromSun(CarObject &car)
{
    ProjectorConstantSource &p = car.projector;
    const ViewRecord &view = *CurrentView;
    for (int c = 0; c < 3; ++c) {
        p.skyColour[c] = static_cast<float>(GroundLight[c]) / 256.0f;
        // A view level of 200 scales to 255 and is halved to 127, giving 127 / 128 = 0.99, or 127
        // / 256 = 0.50 with Modulate2xOn. The clamp at 255 is reached from a view level of about
        // 400.
        int level = static_cast<int>(std::lround(static_cast<float>(view.sunLight[c]) * 255.0f / 200.0f)) >> 1;
        if (level > 255) {
            level = 255;
        }
        p.sunColour[c] = static_cast<float>(level) / (Modulate2xOn ? 256.0f : 128.0f);
    }
    p.skyColour[3] = 1.0f;
    p.sunColour[3] = 1.0f;
    p.sunDirection[0] = static_cast<float>(view.sunDir.x) * FixToMetres;
    p.sunDirection[1] = static_cast<float>(view.sunDir.y) * FixToMetres;
    p.sunDirection[2] = static_cast<float>(view.sunDir.z) * FixToMetres;
    p.uOffset = 0.5f;
    p.stripFraction = 0.5f;
    p.xScale = 1.0f;
    p.yScale = 1.0f;
    // Elements 1 and 4 are the world x and y of the car's own y axis. The heading is 0 when that
    // axis points along world +y and grows anticlockwise: an axis along -x gives atan2(1, 0), a
    // quarter turn.
    const float heading = std::atan2(-car.orientation[1], car.orientation[4]);
    p.headingSine = std::sin(heading);
    p.headingCosine = std::cos(heading);
    // The world's environment texture: the path's light map, or the flat
    // one of the ambient light.
    p.lightMap = EnvironmentTexture;
}

// The lighting of step 7 from the light grid of the current scheme where
// the car stands, when the track has one there: the sun direction and
// colour from the grid's cells, the grid's light level (x 2) standing in
// for the view's sun light until the car's draw ends.
int LightFromGrid(CarObject &car)
{
    const World *world = CurrentWorld;
    const PathFollower *follower = car.pathFollower;
    // Each return of 0 comes before anything is written, so the values LightFromSun stored stay in
    // force. The upper bound of the node is checked by SampleCarLightGrid.
    if (world == nullptr || world->pathWithNodes == nullptr || follower == nullptr || follower->node < 0) {
        return 0;
    }
    CarGridLight light;
    if (!SampleCarLightGrid(*world->pathWithNodes, world->lightSchemeIndex, follower->node, car.position, &light)) {
        return 0;
    }
    ProjectorConstantSource &p = car.projector;
    for (int c = 0; c < 3; ++c) {
        p.sunColour[c] = light.colour[c] / (Modulate2xOn ? 256.0f : 128.0f);
        p.sunDirection[c] = light.direction[c];
        // This overwrites the shared view record. DrawPlaced saves the three values before the
        // lighting and puts them back after its last queue, otherwise the next car would be lit by
        // this car's cell.
        CurrentView->sunLight[c] = static_cast<int32_t>(std::lround(light.level[c])) * 2;
    }
    p.uOffset = light.across;
    p.stripFraction = light.along;
    return 1;
}

// The cockpit parts of the most detailed model node, queued on the
// render-object path: the steering wheel turned by the steering, fixed
// parts, and mirror housings moved by the view's mirror offsets.
void DrawCockpitParts(CarObject &car, int pass, int32_t d1, int far)
{
    ModelNode *node = car.modelNodes[0];
    if (node == nullptr) {
        return;
    }
    // The wheel is left out in pass 2 when InternalShow is above 1, and in pass 3 once the
    // caller's far test holds. The fixed parts and mirrors are not affected.
    const int hideWheel = (pass == 2 && InternalShow > 1) || (pass == 3 && far);
    for (int i = 0; i < node->childCount; ++i) {
        ModelNode *part = node->children[i];
        if (part == nullptr) {
            continue;
        }
        const int kind = part->kind;
        if (kind != CockpitSteeringWheel && kind != CockpitFixed && kind != CockpitMirror) {
            continue;
        }
        // The product needs 64 bits. A part of radius 0.15 m (9830) gives 983 at 10 m and is
        // drawn, but 756 at 13 m and is skipped; the limit lies at about 85 times the radius.
        if (static_cast<int64_t>(part->radius) * 65536 / (d1 > 0 ? d1 : 1) <= CockpitMinimumSize) {
            continue;
        }
        if (kind == CockpitSteeringWheel && hideWheel) {
            continue;
        }
        // The part's frame in car space: its rotation, turned about its own
        // y axis (the column) for the steering wheel.
        float rotation[9];
        for (int k = 0; k < 9; ++k) {
            rotation[k] = static_cast<float>(part->rotation.m[k]) * FixToMetres;
        }
        if (kind == CockpitSteeringWheel) {
            // maxLock is in degrees and is turned into radians to match steerAngle. Without a
            // setup or a positive lock, 0.5 rad is used, which also keeps the division below from
            // meeting zero. Half the lock turns the wheel by 135 degrees.
            const float lock = car.setup != nullptr && car.setup->maxLock > 0
                                   ? static_cast<float>(car.setup->maxLock) * 0.017453292f
                                   : 0.5f;
            const float a = car.steerAngle / lock * SteeringWheelTurn;
            const float c = std::cos(a);
            const float s = std::sin(a);
            float turned[9];
            // The result goes to a second array because both new columns need both old ones.
            for (int r = 0; r < 3; ++r) {
                // Columns 0 and 2 turn about column 1.
                turned[r * 3 + 0] = rotation[r * 3 + 0] * c - rotation[r * 3 + 2] * s;
                turned[r * 3 + 1] = rotation[r * 3 + 1];
                turned[r * 3 + 2] = rotation[r * 3 + 0] * s + rotation[r * 3 + 2] * c;
            }
            std::memcpy(rotation, turned, sizeof rotation);
        }
        float place[3] = {static_cast<float>(part->position[0]) * FixToMetres,
                          static_cast<float>(part->position[1]) * FixToMetres,
                          static_cast<float>(part->position[2]) * FixToMetres};
        float local[16];
        MakeFloatMatrix(local, rotation, place);
        float world[16];
        // Row-vector order: the part's own frame is applied first, then the car's. PlaceForDraw
        // must already have built the car's world matrix.
        MultiplyMatrix(world, local, car.worldMatrix);
        RenderObject *mesh = part->GetRenderObject();
        if (mesh != nullptr && CarNormalRendering) {
            // Nothing is drawn yet. The entry waits for DrawCarMeshQueue in step 14 of DrawPlaced,
            // and the matrix may be a local because the queue copies it.
            QueueCarMesh(mesh, 0, 0, world);
        } else {
            // Without a render object, or with normal rendering off, the part is drawn at once
            // through its model node, which takes a fixed-point transform straight to view space
            // instead of a world matrix.
            FixTransform partToCar;
            for (int k = 0; k < 9; ++k) {
                partToCar.matrix.m[k] = ToFix(rotation[k]);
            }
            partToCar.position = {part->position[0], part->position[1], part->position[2]};
            FixTransform toView;
            car.drawTransform.Compose(partToCar, toView);
            part->Draw(1, toView, 0);
        }
    }
}

// The lamps of step 14: every lit group's render object at the level with
// additive blending.
void DrawLamps(CarObject &car, int level)
{
    // Blending is switched on by the first lit lamp only, so a car with no lamp lit changes no
    // state. The lamps set no matrix or constants themselves and use those DrawPlaced set for the
    // body.
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        RenderObject *lamp = car.materials[i].lampObject;
        if (car.lampStates[i] == 0 || lamp == nullptr) {
            continue;
        }
        if (!any) {
            SetRenderStateCached(RsAlphaBlendEnable, 1);
            SetRenderStateCached(RsDestBlend, BlendOne);
            any = true;
        }
        lamp->SetPartVisible(level, 0);
        lamp->DrawVisible();
    }
    if (any) {
        SetRenderStateCached(RsDestBlend, BlendInvSrcAlpha);
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
}

}  // namespace

int SampleCarLightGrid(const Path &path, int scheme, int node, const FixVector &position, CarGridLight *out)
{
    const int nodes = path.nodeCount;
    if (path.nodes == nullptr || nodes < 2 || node < 0 || node >= nodes || path.lightMaps == nullptr || scheme < 0 ||
        scheme >= path.lightMapCount) {
        return 0;
    }
    const PathLightMap &map = path.lightMaps[scheme];
    if (map.width == 0 || map.height == 0 || map.items == nullptr || map.words == nullptr) {
        return 0;
    }
    const bool closed = (path.flags & PathClosedLoop) != 0;
    // The last node's span leads back to node 0 on a closed path; on an open one it ends at the
    // node itself. With 10 nodes, node 9 pairs with 0 or with 9.
    const int nextNode = node + 1 < nodes ? node + 1 : closed ? 0 : node;
    // Along the span: the car's place projected on the line between the
    // two nodes; across: its offset to the right of the first node.
    float t, across;
    const int32_t place[2] = {position.x, position.y};
    LightGridFractions(path.nodes[node], path.nodes[nextNode], place, &t, &across);

    const int columns = static_cast<int>(map.width);
    const int rows = static_cast<int>(map.height);
    // Cell centres at whole coordinates: clamped at the sides and at the
    // ends of an open path, wrapping round a closed one.
    float column = LightGridColumn(columns, across);
    // With 8 columns, 5.25 blends columns 5 and 6 at a fraction of 0.25. At the limit of 7 both
    // indices are 7 and the fraction is 0, so no cell beyond the row is read.
    column = column < 0.0f ? 0.0f : column > static_cast<float>(columns - 1) ? static_cast<float>(columns - 1) : column;
    const int c0 = static_cast<int>(column);
    const int c1 = c0 + 1 < columns ? c0 + 1 : c0;
    const float fx = column - static_cast<float>(c0);
    float along;
    float row = LightGridRow(nodes, rows, closed, node, t, &along);
    int r0, r1;
    float fy;
    if (closed) {
        // Floor and the double remainder handle a row before the start. With 16 rows, -0.25 gives
        // whole = -1 and fy = 0.75, so r0 = 15 and r1 = 0; a plain cast and remainder would give a
        // wrong row or a negative index.
        const float whole = std::floor(row);
        fy = row - whole;
        r0 = ((static_cast<int>(whole) % rows) + rows) % rows;
        r1 = (r0 + 1) % rows;
    } else {
        row = row < 0.0f ? 0.0f : row > static_cast<float>(rows - 1) ? static_cast<float>(rows - 1) : row;
        r0 = static_cast<int>(row);
        fy = row - static_cast<float>(r0);
        r1 = r0 + 1 < rows ? r0 + 1 : r0;
    }
    // Cells are stored row by row. The order here must match the weights below, which sum to 1: fx
    // = 0.25 and fy = 0.75 give 0.1875, 0.0625, 0.5625 and 0.1875.
    const size_t cells[4] = {static_cast<size_t>(r0) * columns + c0, static_cast<size_t>(r0) * columns + c1,
                             static_cast<size_t>(r1) * columns + c0, static_cast<size_t>(r1) * columns + c1};
    const float weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    CarGridLight light{};
    for (int k = 0; k < 4; ++k) {
        const uint8_t *item = map.items[cells[k]].bytes;
        const uint32_t word = map.words[cells[k]];
        for (int c = 0; c < 3; ++c) {
            // Direction bytes are centred on 127: 0 means -1, 127 means 0 and 254 means 1.
            // Blending shortens the vector, hence the division by its length below.
            normal[c] += weights[k] * (static_cast<float>(item[c]) - 127.0f) / 127.0f;
            light.colour[c] += weights[k] * static_cast<float>(item[4 + c]);
            // Bytes R, G, B, A in memory.
            light.level[c] += weights[k] * static_cast<float>((word >> (8 * c)) & 0xFFu);
        }
    }
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Opposite directions can also cancel to zero here. The negated test sends a length that is
    // not a number to the same fallback.
    if (!(length > 0.0f)) {
        // Cells without a direction: straight down from above.
        normal[0] = 0.0f;
        normal[1] = 0.0f;
        normal[2] = 1.0f;
    } else {
        for (float &v : normal) {
            v /= length;
        }
    }
    for (int c = 0; c < 3; ++c) {
        light.direction[c] = normal[c];
    }
    light.across = across;
    light.along = along;
    *out = light;
    return 1;
}

// --- Queues ---------------------------------------------------------------------------

void ClearCarQueues()
{
    // Only the counts are reset; old entries stay in the arrays until overwritten. The mesh
    // pointers are not owned, so a queued mesh must live until its queue has been drawn.
    CarMeshQueueCount = 0;
    CarOverlayQueueCount = 0;
}

int QueueCarMesh(RenderObject *mesh, int level, int translucent, const float matrix[16])
{
    if (mesh == nullptr || CarMeshQueueCount >= CarMeshQueueSize) {
        return 0;
    }
    CarQueueEntry &e = CarMeshQueue[CarMeshQueueCount++];
    e.level = level;
    e.flag = translucent;
    e.mesh = mesh;
    std::memcpy(e.matrix, matrix, sizeof e.matrix);
    return 1;
}

int QueueCarOverlay(RenderObject *mesh, int level, int mirrored, const float matrix[16])
{
    if (mesh == nullptr || CarOverlayQueueCount >= CarOverlayQueueSize) {
        return 0;
    }
    CarQueueEntry &e = CarOverlayQueue[CarOverlayQueueCount++];
    e.level = level;
    e.flag = mirrored;
    e.mesh = mesh;
    std::memcpy(e.matrix, matrix, sizeof e.matrix);
    return 1;
}

// Entries are drawn in the order they were queued, with no sorting. The queue is not emptied here:
// DrawPlaced clears both queues before it fills them for the next car.
void DrawCarMeshQueue(CarObject &car)
{
    for (int i = 0; i < CarMeshQueueCount; ++i) {
        const CarQueueEntry &e = CarMeshQueue[i];
        if (e.flag) {
            SetRenderStateCached(RsAlphaBlendEnable, 1);
        }
        DrawQueueEntry(car, e, e.flag);
        if (e.flag) {
            SetRenderStateCached(RsAlphaBlendEnable, 0);
        }
    }
}

void DrawCarOverlayQueue(CarObject &car)
{
    for (int i = 0; i < CarOverlayQueueCount; ++i) {
        const CarQueueEntry &e = CarOverlayQueue[i];
        if (e.flag) {
            // A mirrored matrix reverses the winding of the triangles, so the culled side has to
            // change with it. The second flip restores the mode for the next entry.
            FlipCullMode();
        }
        DrawQueueEntry(car, e, 0);
        if (e.flag) {
            FlipCullMode();
        }
    }
}

// --- The car's drawing -------------------------------------------------------------------

void CarObject::SetupDrawTransform(FixTransform *out)
{
    FixTransform carToWorld;
    for (int k = 0; k < 9; ++k) {
        carToWorld.matrix.m[k] = ToFix(orientation[k]);
    }
    carToWorld.position = position;
    // The result holds only for the ViewMatrix of this moment, so the view must be built before a
    // car is placed. Culling, wheels and brake discs all use this transform.
    ViewMatrix.Compose(carToWorld, *out);
    UpdateHemisphereLight();
}

void CarObject::GetLampStates(uint8_t out[8]) const
{
    std::memset(out, 0, 8);
    // For class 10, lamp 0 shows a speed limit and is lit only while cycleCounter is below 100.
    // For other classes it follows the brake, from 5 percent of its travel.
    if (vehicleClass == 10) {
        out[0] = speedLimit != 0 && cycleCounter < 100 ? 1 : 0;
    } else {
        out[0] = brake >= 0.05f ? 1 : 0;
    }
    out[1] = headlight != 0 ? 1 : 0;
    out[2] = (headlight & 2) != 0 ? 1 : 0;
    // The indicators are lit only in the part of the cycle below 500. Both bits set lights both
    // lamps together. Entries 5 and 6 are not set here and stay 0.
    if (cycleCounter < 500) {
        out[3] = (indicator & 1) != 0 ? 1 : 0;
        out[4] = (indicator & 2) != 0 ? 1 : 0;
    }
    out[7] = reverseLamp == 0 && gear == 0 ? 1 : 0;
}

void CarObject::Draw(int pass, int32_t *distance, int plane, int band)
{
    (void)plane;
    (void)band;
    if (PlaceForDraw(pass, distance)) {
        DrawPlaced();
    }
}

// Returns 1 only when the car is to be drawn, and DrawPlaced may run only after that. A return of
// 0 can still have changed the car: the shadows are reset and, past the sphere test, the distance,
// detail state, level and seen flag are updated.
int CarObject::PlaceForDraw(int pass, int32_t *distance)
{
    // 1.
    sunShadow = 0;
    lightShadow = 0;
    SetupDrawTransform(&drawTransform);
    const FixVector centre = drawTransform.position;
    // 2.
    if (pass >= 2 && CarNormalRendering &&
        ClassifySphereInView(centre, ToFix(radius > 0.0f ? radius : 2.0f)) == ViewOutside) {
        // This comes before the distance is measured, so a culled car leaves the caller's distance
        // untouched. A car without a radius is tested as a 2 m sphere.
        return 0;
    }
    // 3.
    if (ForceDisplayFlag) {
        // Changed after the sphere test, which therefore still used the caller's pass. As pass 1
        // the car skips the body in step 14, and a pass of 0 is no longer dropped below.
        pass = 1;
    }
    // 4.
    int32_t d1 = OneMetre;
    int32_t d2 = OneMetre;
    int level = 0;
    int beyond = 0;
    int32_t eyeDistance = 0;
    const int32_t *thresholds = nullptr;
    const int thresholdCount = DetailThresholds(*this, &thresholds);
    if (pass == 2 || pass == 4) {
        detailState = 4;
    } else {
        const float vx = static_cast<float>(centre.x) * FixToMetres;
        const float vy = static_cast<float>(centre.y) * FixToMetres;
        const float vz = static_cast<float>(centre.z) * FixToMetres;
        const float length = std::sqrt(vx * vx + vy * vy + vz * vz);
        const int32_t d = ToFix(length);
        eyeDistance = d;
        if (distance != nullptr) {
            *distance = d;
        }
        // The viewing direction against the car's axes (view-space axes are
        // the columns of the car-to-view matrix).
        for (int k = 0; k < 3; ++k) {
            const float ax = static_cast<float>(drawTransform.matrix.m[k]) * FixToMetres;
            const float ay = static_cast<float>(drawTransform.matrix.m[3 + k]) * FixToMetres;
            const float az = static_cast<float>(drawTransform.matrix.m[6 + k]) * FixToMetres;
            viewCosines[k] = length > 0.0f ? (ax * vx + ay * vy + az * vz) / length : 0.0f;
        }
        // Two scaled distances are used: d1 picks the geometry level, while d2, scaled by the
        // zoom, sets detailState and the online seen test. Neither goes below 1 m, so later
        // divisions by d1 are well defined.
        const int32_t scaled1 = static_cast<int32_t>(std::lround(LodDistanceFactor * static_cast<float>(d)));
        const int32_t scaled2 = static_cast<int32_t>(ViewZoomFactor * static_cast<float>(d));
        d1 = scaled1 > OneMetre ? scaled1 : OneMetre;
        d2 = scaled2 > OneMetre ? scaled2 : OneMetre;
        int below = 0;
        for (int i = 0; i < thresholdCount; ++i) {
            below += thresholds[i] < d2 ? 1 : 0;
        }
        // With thresholds at 10, 30 and 80 m, a d2 of 25 m has one threshold below it and gives
        // state 2. A d1 of 25 m stops at the 30 m threshold, level 1; a d1 of 90 m passes all
        // three and the car is beyond range.
        detailState = below == 0 ? 4 : below == 1 ? 2 : 1;
        level = thresholdCount;
        for (int i = 0; i < thresholdCount; ++i) {
            if (thresholds[i] >= d1) {
                level = i;
                break;
            }
        }
        beyond = thresholdCount > 0 && level >= thresholdCount;
    }
    detailLevel = level;
    // 5. Before the level test can end the call: distant cars must still be
    // updated.
    if (OnlineFlag && seenFlag == 0) {
        int seen = pass == 2 || pass == 4;
        if (!seen) {
            const GameSession *session = GameSessionPtr;
            // The speed difference in m/s is taken off the distance as metres, so a car moving
            // much faster or slower than the viewed one counts as seen from further away. At 120 m
            // with a difference of 30 m/s it is judged as 90 m, inside an MpDrawDist of 100.
            const float difference = std::fabs(ViewedCarSpeed - speed);
            seen = MpSpeedupOpt == 0 || (session != nullptr && IsFreeOrFixedView(*session)) ||
                   static_cast<int64_t>(d2) - std::lround(difference * 65536.0f) <
                       std::lround(MpDrawDist * 65536.0f);
        }
        if (seen) {
            seenFlag = 1;
        }
    }
    // Pass 0 serves to refresh the distance, levels and seen flag without drawing.
    if (beyond || pass == 0) {
        return 0;
    }
    // 6.
    if (drawable == 0) {
        return 0;
    }
    // The render objects, lamps and wheel models are made on the first draw.
    if (CarNormalRendering && (solidObject == nullptr || renderPartsBuilt == 0)) {
        RebuildRenderParts();
    }
    // 9.
    const float place[3] = {static_cast<float>(position.x) * FixToMetres, static_cast<float>(position.y) * FixToMetres,
                            static_cast<float>(position.z) * FixToMetres};
    MakeFloatMatrix(worldMatrix, orientation, place);
    // 8. The shadow (its casters take the world matrix above).
    PlaceCarShadow(*this, pass, !(pass == 4 && (dataFlags & 0x20u) != 0));
    // DrawPlaced reads these instead of taking arguments. The pass kept is the one in force after
    // ForceDisplayFlag, not necessarily the caller's.
    placedPass = pass;
    placedD1 = d1;
    placedEyeDistance = eyeDistance;
    placedLevel = level;
    placedThresholdCount = thresholdCount;
    return 1;
}

void CarObject::DrawPlaced()
{
    const int pass = placedPass;
    const int32_t d1 = placedD1;
    const int32_t eyeDistance = placedEyeDistance;
    const int level = placedLevel;
    const int thresholdCount = placedThresholdCount;
    // 7.
    const int32_t savedSunLight[3] = {CurrentView->sunLight[0], CurrentView->sunLight[1], CurrentView->sunLight[2]};
    // The order matters: the view's sun fills every projector value first, then the grid replaces
    // only the sun colour, sun direction and placement where it has a cell. The view's sun light
    // was copied just above because the grid overwrites it.
    LightFromSun(*this);
    LightFromGrid(*this);
    GetLampStates(lampStates);
    const float upCosine = viewCosines[2];
    if (pass > 1 && (dataFlags & DataFlagLinkRods) != 0 && d1 < LinkRodDistance && level == 0) {
        DrawLinkRods(0, d1, upCosine);
    }
    // 10.
    ClearCarQueues();
    // 11.
    const float c = std::fabs(upCosine);
    // The limit grows as the car is seen more from above or below: 12 m when the up cosine is 0
    // and 24 m when it is 1. Only cars with this data flag can be far.
    const int far = (dataFlags & DataFlagFarDetail) != 0 &&
                    static_cast<int64_t>(d1) >= 4 * ToFix(3.0f * c + 3.0f);
    if (!(pass == 3 && level != 0) && pass >= 1) {
        DrawCockpitParts(*this, pass, d1, far);
    }
    // 12.
    if (pass == 3 || pass == 1 || (pass == 2 && InternalShow < 1) || pass == 4) {
        DrawDriverFigures(d1, far, pass == 2 && InternalShow == 0);
    }
    // 13.
    const int lowest = thresholdCount > 1 && level == thresholdCount - 1;
    // Lowest needs at least two thresholds, so a car with a single detail level keeps its wheels
    // in pass 3 at any drawn distance.
    const int noWheels = (pass == 2 || pass == 4) && (dataFlags & DataFlagNoWheelsInside) != 0;
    if (!noWheels && !(pass == 3 && lowest)) {
        // The first wheel's radius is passed for the wheels, or 0.3 m without any. The spare wheel
        // has its own radius when that is positive and otherwise shares this one.
        const float r = wheelCount > 0 && wheels != nullptr ? wheels[0].radius : 0.3f;
        DrawRollingWheels(drawTransform, eyeDistance, CarNormalRendering, r, spareWheel[3] > 0.0f ? spareWheel[3] : r);
    }
    // 14.
    if (pass > 1) {
        if (!CarNormalRendering || solidObject == nullptr) {
            ModelNode *node = level < CarLodCount ? modelNodes[level] : nullptr;
            if (node != nullptr) {
                node->Draw(1, drawTransform, 0);
            }
        } else {
            DrawCarMeshQueue(*this);
            // Each queue entry set its own world matrix, so the car's must be set again before the
            // body. The lamps drawn after it depend on this too.
            SetWorldMatrix(worldMatrix);
            UseVertexConstantSource(&projector);
            solidObject->SetPartVisible(level, 0);
            // Lit by the sun, then the hemisphere added for the skins that
            // ask for it.
            solidObject->DrawWithAddPass(0);
            if (alphaObject != nullptr) {
                // Leaves a request for DrawTransparentPass, which draws the alpha object at this
                // level and then sets it back to -1.
                alphaLevel = level;
            }
            DrawLamps(*this, level);
        }
    }
    // 15.
    DrawCarOverlayQueue(*this);
    // The matrix and constants belong to this car; later drawing must not inherit them.
    ResetWorldMatrix();
    UseDefaultVertexConstants();
    for (int k = 0; k < 3; ++k) {
        CurrentView->sunLight[k] = savedSunLight[k];
    }
    if (ForceDisplayFlag) {
        DrawWheels();
    }
    RestoreCarStates();
}

// Uses the world matrix, projector and drawTransform left by the car's last draw, so it must run
// after that draw and with the same view. Level, label and disc marks are cleared once used, so a
// second call without a new draw repeats nothing.
void CarObject::DrawTransparentPass(int alpha)
{
    if (alpha) {
        SetRenderStateCached(RsAlphaBlendEnable, 1);
    }
    // 2.
    if (alphaLevel >= 0 && alphaObject != nullptr) {
        SetWorldMatrix(worldMatrix);
        UseVertexConstantSource(&projector);
        alphaObject->SetPartVisible(alphaLevel, 0);
        alphaObject->DrawVisible();
        ResetWorldMatrix();
        UseDefaultVertexConstants();
    }
    alphaLevel = -1;
    // 3.
    if (nameTextState[0] != 0) {
        const char *text = reinterpret_cast<const char *>(nameTextState);
        // The label's position is already in view space, so the device's view matrix is removed
        // for the text and put back from ViewDeviceMatrix.
        ResetViewMatrix();
        DrawVectorText(text, labelPosition[0], labelPosition[1], labelPosition[2], 0.3f, 0.45f, labelColour,
                       labelMirror, static_cast<int>(labelCodePage));
        SetViewMatrix(ViewDeviceMatrix);
        nameTextState[0] = 0;
    }
    // 4.
    bool anyDisc = false;
    // Looks for a marked wheel first, so a car without discs to show starts no batch and changes
    // no depth state. MaxCarWheels bounds the index into the flags.
    for (int i = 0; i < wheelCount && i < MaxCarWheels; ++i) {
        anyDisc = anyDisc || brakeDiscFlags[i] != 0;
    }
    if (anyDisc && wheels != nullptr) {
        SetRenderStateCached(RsZFunc, CmpLess);
        Material *disc = discType != 0 ? StandardMaterials.discDrilled : StandardMaterials.discSolid;
        ResetViewMatrix();
        BeginWorldBatch(disc, 0, 0);
        for (int i = 0; i < wheelCount && i < MaxCarWheels; ++i) {
            if (brakeDiscFlags[i] == 0) {
                continue;
            }
            // A square of the rim's radius about the wheel centre across
            // the axle, in view space.
            const CarWheel &w = wheels[i];
            // Half the side of the square: a 0.3 m wheel gives 0.18, a square 0.36 m wide.
            const float r = w.radius * 0.6f;
            const float corners[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
            uint16_t index[4];
            for (int k = 0; k < 4; ++k) {
                // A flag of 1 takes the corners in order and any other non-zero value in reverse,
                // which turns the winding round so that the square faces the other way.
                const int corner = brakeDiscFlags[i] == 1 ? k : 3 - k;
                const FixVector local = {ToFix(w.centre[0]), ToFix(w.centre[1] + corners[corner][0]),
                                         ToFix(w.centre[2] + corners[corner][1])};
                FixVector v;
                drawTransform.Apply(local, v);
                const float depth = GaragePreview ? GaragePreviewDepth : 0.0f;
                index[k] = AddWorldVertex(static_cast<float>(v.x) * FixToMetres, static_cast<float>(v.y) * FixToMetres,
                                          static_cast<float>(v.z) * FixToMetres + depth, k == 1 || k == 2 ? 1.0f : 0.0f,
                                          k >= 2 ? 1.0f : 0.0f, 0xFFFFFFFFu);
            }
            AddWorldQuad(index[0], index[1], index[2], index[3]);
            brakeDiscFlags[i] = 0;
        }
        FlushWorldBatch();
        SetViewMatrix(ViewDeviceMatrix);
        SetRenderStateCached(RsZFunc, CmpLessEqual);
    }
    // 5.
    if (alpha) {
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    }
}

void DrawCarPreview(CarObject *car, float x0, float y0, float x1, float y1, float turn, float distance, float zoom)
{
    if (car == nullptr || DedicatedMode != DedicatedNone) {
        return;
    }
    World *savedWorld = CurrentWorld;
    ViewRecord *savedView = CurrentView;
    const FixTransform savedMatrix = ViewMatrix;
    float savedDeviceMatrix[16];
    std::memcpy(savedDeviceMatrix, ViewDeviceMatrix, sizeof savedDeviceMatrix);
    // With no current world LightFromGrid returns at once, so the preview car is lit by the view's
    // sun alone.
    CurrentWorld = nullptr;
    // A copy of the main view, so the camera and sun set below leave MainView itself unchanged.
    CarPreviewView = MainView;
    CurrentView = &CarPreviewView;
    ViewRecord &view = CarPreviewView;
    view.groundColour = MainView.groundColour;
    // back = RotationZX(turn, 6 degrees) x (0, 1, 0); sun 60 degrees up.
    const float pitch = 1092.0f / 65536.0f * 6.2831853f;
    // Angles count 65536 to a turn: 1092 is about 6 degrees and 10922 about 60.
    const float sunPitch = 10922.0f / 65536.0f * 6.2831853f;
    // The sun stands 45 degrees round from the camera and turns with it, so the light stays put
    // for the viewer while the car appears to rotate.
    const float sunTurn = turn + 0.7853982f;
    const float back[3] = {-std::sin(turn) * std::cos(pitch), std::cos(turn) * std::cos(pitch), std::sin(pitch)};
    view.back = {ToFix(back[0]), ToFix(back[1]), ToFix(back[2])};
    view.sunDir = {ToFix(-std::sin(sunTurn) * std::cos(sunPitch)), ToFix(std::cos(sunTurn) * std::cos(sunPitch)),
                   ToFix(std::sin(sunPitch))};
    // The back vector points from the car to the eye. With turn 0 and a distance of 5 m, the eye
    // is 4.97 m along +y and 0.52 m above the car's position.
    view.eye = {car->position.x + ToFix(back[0] * distance), car->position.y + ToFix(back[1] * distance),
                car->position.z + ToFix(back[2] * distance)};
    view.roll = 0;
    BuildViewMatrix();
    int width = 0;
    int height = 0;
    GetRenderClientSize(&width, &height);
    // Maps -1..1 to pixels: -0.5 in a window 1000 wide gives 250.
    const int px0 = static_cast<int>((x0 + 1.0f) * 0.5f * static_cast<float>(width));
    const int py0 = static_cast<int>((y0 + 1.0f) * 0.5f * static_cast<float>(height));
    const int px1 = static_cast<int>((x1 + 1.0f) * 0.5f * static_cast<float>(width));
    const int py1 = static_cast<int>((y1 + 1.0f) * 0.5f * static_cast<float>(height));
    SetViewWindow(px0, py0, px1, py1, 0.0f, 0.0f, zoom > 0.0f ? zoom : 1.0f, 1.0f);
    // The view matrix and window must be set by now, since this call culls and places the car
    // against them. The null distance is allowed because PlaceForDraw checks it before writing.
    car->Draw(3, nullptr, 0, 0);
    car->DrawTransparentPass(1);
    CurrentWorld = savedWorld;
    CurrentView = savedView;
    ViewMatrix = savedMatrix;
    std::memcpy(ViewDeviceMatrix, savedDeviceMatrix, sizeof savedDeviceMatrix);
    // Restoring the array does not reach the device by itself, so the matrix is set again.
    SetViewMatrix(ViewDeviceMatrix);
}
