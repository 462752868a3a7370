/*
 * Draws a closed path as a ribbon of screen quads and puts one coloured arrow on it per car.
 * MapTransformOf first turns path, matrix and screen position into a transform, and
 * MapPointToScreen then places the ribbon's vertices and the arrows with it. The ribbon is flushed
 * before the arrows are added. While drawing, each pickable arrow is measured against the mouse
 * and the nearest is left in MapPickedCar, from which the head-up display's overload changes the
 * viewed car.
 */
#include "scene/small_map.h"

#include <cmath>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/geometry_batch.h"
#include "scene/hud.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/text_draw.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/world.h"

uint32_t MapMarkerColours[MapMarkerColourCount] = {};
uint32_t MapPathColours[2] = {};
float MapPickRadius2 = 0.012f * 0.012f;
CarObject *MapPickedCar = nullptr;
MapTransform MapLastTransform = {};
int MapLastDrawn = 0;

namespace {

float SmallMapInterfaceScale()
{
    return HudLinks.interfaceScale != nullptr ? HudLinks.interfaceScale() : 1.0f;
}

// 288 m in 16.16: the extent of a map drawn without an orientation.
constexpr double SmallMapPlainExtent = 18874368.0;

// A quad of the ribbon wound the way the screen batch's faces show
// (clockwise on the screen, y down), whichever way the path runs.
void AddMapRibbonQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float (&pa)[2], const float (&pb)[2],
                      const float (&pc)[2])
{
    // The sign of this cross product tells which way the first three corners turn. The corners
    // must come in order around the quad; swapping b and d then reverses the winding without
    // changing the shape.
    const float cross = (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]);
    if (cross >= 0.0f) {
        AddScreenQuad(a, b, c, d);
    } else {
        AddScreenQuad(a, d, c, b);
    }
}

}  // namespace

void RefreshMapColours()
{
    const InterfaceColourSet &set = InterfaceColours;
    MapPathColours[0] = PackOpaqueColour(set.smallMapLight);
    MapPathColours[1] = PackOpaqueColour(set.smallMapDark);
    // The order here must follow the indices returned by MapCarColourIndex: 0 own car, 1 and 2
    // humans, 3 and 4 AI, 5 a lap behind, 6 a lap ahead.
    const InterfaceColour *markers[MapMarkerColourCount] = {&set.ownCar,   &set.carAhead,     &set.carBehind,
                                                            &set.aiAhead,  &set.aiBehind,     &set.carLapBehind,
                                                            &set.carLapAhead};
    for (int i = 0; i < MapMarkerColourCount; ++i) {
        MapMarkerColours[i] = PackOpaqueColour(*markers[i]);
    }
}

uint32_t GetMapMarkerColour(uint32_t colour, const int32_t marked[4], int node)
{
    // The finish node is tested first, so it keeps its own colour when a split lies on the same
    // node. A negative entry matches nothing, since DrawSmallMap passes nodes counted from 0.
    if (node == marked[0]) {
        return MapLapStartColour;
    }
    if (node == marked[1] || node == marked[2] || node == marked[3]) {
        return MapSplitColour;
    }
    return colour;
}

// Only a path with nodes and with both flags set gives a transform. The caller must check the
// result before reading `out`, which is left unset or partly written on a return of 0.
int MapTransformOf(const Path *path, const float *matrix, float x, float y, float size, MapTransform *out)
{
    if (path == nullptr || path->nodeCount <= 0 || path->nodes == nullptr ||
        (path->flags & (PathClosedLoop | PathUsesKnowledge)) != (PathClosedLoop | PathUsesKnowledge)) {
        return 0;
    }
    float c = 1.0f;
    float s = 0.0f;
    if (matrix != nullptr) {
        c = matrix[4];
        s = matrix[1];
        // A car that pitches or rolls shortens these two elements, so they are scaled back to a
        // pure rotation in the plane. The negated test also rejects NaN, and a length near zero
        // has no heading to take.
        const float length = std::sqrt(c * c + s * s);
        if (!(length >= 0.0001f)) {
            return 0;
        }
        c /= length;
        s /= length;
    }
    const float scale = SmallMapInterfaceScale();
    double extent;
    if (matrix == nullptr) {
        extent = static_cast<double>(scale) * SmallMapPlainExtent;
        out->centre[0] = 0;
        out->centre[1] = 0;
    } else {
        // With a matrix the map is fitted to the path: a point one path radius from the centre
        // lands `size` away from the map's centre horizontally.
        extent = static_cast<double>(path->radius);
        out->centre[0] = path->centre[0];
        out->centre[1] = path->centre[1];
    }
    if (!(extent > 0.0)) {
        return 0;
    }
    out->c = c;
    out->s = s;
    out->sx = static_cast<float>(size / extent);
    // The minus turns the world's y up into the screen's y down. The interface scale stretches the
    // vertical so that equal distances look equal both ways.
    out->sy = static_cast<float>(-(size * scale) / extent);
    out->cx = x + size;
    out->cy = y + scale * size;
    out->size = size;
    return 1;
}

void MapPointToScreen(const MapTransform &t, double px, double py, float *sx, float *sy)
{
    // The centre is taken off before the rotation, so the map turns about its own centre and not
    // about the world's origin.
    const double x = px - t.centre[0];
    const double y = py - t.centre[1];
    *sx = static_cast<float>((x * t.c - y * t.s) * t.sx + t.cx);
    *sy = static_cast<float>((x * t.s + y * t.c) * t.sy + t.cy);
}

int MapCarColourIndex(const Path *path, const CarObject *car, int carIndex, int isAi, const CarObject *viewed,
                      int viewedIndex)
{
    const int n = path->nodeCount;
    const int start = path->finishNode;
    const int split = path->splitNodes[0] >= 0 ? path->splitNodes[0] : start;
    // Nodes from the finish to the first split, going round the loop. The second addition and
    // remainder are needed because % keeps the sign: with n 100, start 90 and split 20, -70
    // becomes 30.
    const int64_t d = ((split - start) % n + n) % n;
    auto progress = [&](const CarObject *c) {
        // A car without a valid node counts as standing at the finish node.
        const int node = c->progressNode >= 0 && c->progressNode < n ? c->progressNode : start;
        const int64_t along = ((node - start) % n + n) % n;
        int64_t laps = c->lapsDone;
        // A car with nextLine 2 that is still past the midpoint between the first split and the
        // finish counts one lap less. With n 100, d 30 and 3 laps, node 95 after the finish is
        // beyond 65 and gives 295 instead of 395.
        if (c->nextLine == 2 && along > (d + n) / 2) {
            laps -= 1;
        }
        return laps * n + along;
    };
    const int64_t own = progress(viewed);
    const int64_t other = progress(car);
    // The running order decides between ahead and behind, and progress only whether a full lap
    // lies between. A car in the pit lane takes this branch whatever its place. Exactly one lap
    // does not count: with n 100 and own 250, 350 is still 1 or 3, while 351 gives 6.
    if (carIndex < viewedIndex || car->pitLaneState != 0) {
        if (other > own + n) {
            return 6;
        }
        return isAi ? 3 : 1;
    }
    if (other < own - n) {
        return 5;
    }
    return isAi ? 4 : 2;
}

void DrawMapMarker(const MapTransform &t, CarObject *car, uint32_t colour, int pickable, float *bestDistance2)
{
    float x;
    float y;
    MapPointToScreen(t, car->position.x, car->position.y, &x, &y);
    // The car's heading (counter-clockwise from north) turned with the map;
    // the glyph turns clockwise on the screen, the arrow up when unturned.
    const float heading = std::atan2(-car->orientation[1], car->orientation[4]) + std::atan2(t.s, t.c);
    DrawRotatedGlyph(GlyphMapArrow, x, y, MapMarkerSize, colour, -1.5707963f - heading, 1);
    // The vertical distance is divided by the interface scale so that the pick area is round on
    // the screen. bestDistance2 shrinks with each hit, so the nearest marker wins, and of two
    // equally near the one drawn first.
    if (pickable && bestDistance2 != nullptr) {
        const float dx = x - MouseFracX;
        const float dy = (y - MouseFracY) / SmallMapInterfaceScale();
        const float d2 = dx * dx + dy * dy;
        if (d2 < MapPickRadius2 && d2 < *bestDistance2) {
            *bestDistance2 = d2;
            MapPickedCar = car;
        }
    }
}

CarObject *DrawSmallMap(const Path *path, const float *matrix, float x, float y, float size, uint32_t colour,
                        int nodeStep, CarObject *viewedCar, int viewedIndex, int pick)
{
    // Cleared before the early returns, so a map that draws nothing cannot leave the previous pick
    // standing.
    MapPickedCar = nullptr;
    MapTransform t;
    if (!MapTransformOf(path, matrix, x, y, size, &t)) {
        return nullptr;
    }
    const int n = path->nodeCount;
    const int step = nodeStep >= 1 ? nodeStep : 1;
    // The ribbon's half-width: 20 m x sqrt(extent in units of 1024 m).
    const double root = matrix != nullptr ? std::sqrt(static_cast<double>(path->radius) * (1.0 / 67108864.0)) : 1.0;
    // 1310720 is 20 m in 16.16. A path radius of 256 m gives a root of 0.5 and so a half-width of
    // 10 m; the ribbon thins more slowly than the map shrinks.
    const double w = std::round(root * 1310720.0);
    const int splits = path->splitNodes[0] >= 0 || path->splitNodes[1] >= 0 || path->splitNodes[2] >= 0;
    const int32_t marked[4] = {path->finishNode, path->splitNodes[0], path->splitNodes[1], path->splitNodes[2]};
    const FontGlyph &cell = FontGlyphs[GlyphSolidBlock];
    const float vMiddle = (cell.v0 + cell.v1) * 0.5f;

    BeginGlyphDraw(GlyphSolidBlock, 1);
    uint16_t first[2] = {NoBatchVertex, NoBatchVertex};
    uint16_t last[2] = {NoBatchVertex, NoBatchVertex};
    float firstAt[2][2] = {};
    float lastAt[2][2] = {};
    for (int i = 0; i < n; i += step) {
        const PathNode &node = path->nodes[i];
        // The side direction is the right-hand normal of the path direction.
        const double sideX = node.direction[1];
        const double sideY = -node.direction[0];
        const double middle = static_cast<double>(node.leftEdge + node.rightEdge) * 21823.0 / 65536.0 * 65536.0;
        // The finish and the splits are coloured only when every node is drawn, because a larger
        // step could jump over them.
        const uint32_t c = splits && step == 1 ? GetMapMarkerColour(colour, marked, i) : colour;
        uint16_t v[2];
        float at[2][2];
        for (int k = 0; k < 2; ++k) {
            const double lateral = middle + (k == 0 ? -w : w);
            float sx;
            float sy;
            MapPointToScreen(t, node.position[0] + sideX * lateral, node.position[1] + sideY * lateral, &sx, &sy);
            v[k] = AddScreenVertex(sx, sy, k == 0 ? cell.u0 : cell.u1, vMiddle, c);
            at[k][0] = sx;
            at[k][1] = sy;
        }
        // The first pair of vertices has nothing to join yet; it is kept to close the loop at the
        // end. Later pairs are joined to the one before, in order around the quad.
        if (i == 0) {
            first[0] = v[0];
            first[1] = v[1];
            std::memcpy(firstAt, at, sizeof(at));
        } else {
            AddMapRibbonQuad(last[0], last[1], v[1], v[0], lastAt[0], lastAt[1], at[1]);
        }
        last[0] = v[0];
        last[1] = v[1];
        std::memcpy(lastAt, at, sizeof(at));
    }
    // Joins the last node drawn to node 0. With 10 nodes and a step of 4 the loop draws 0, 4 and
    // 8, and this quad spans the rest.
    if ((path->flags & PathClosedLoop) != 0 && n > 1) {
        AddMapRibbonQuad(last[0], last[1], first[1], first[0], lastAt[0], lastAt[1], firstAt[1]);
    }
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr || viewedCar == nullptr) {
        EndGlyphDraw(1);
        return nullptr;
    }
    // The ribbon goes out before the glyph changes, so the arrows are drawn after it.
    FlushScreenBatch();
    BeginGlyphDraw(GlyphMapArrow, 1);
    float best = MapPickRadius2;
    // Without a running order or a usable finish node no progress can be compared. The colour then
    // depends on lapsDone alone: an AI with no lap done gets 4, with one or more 3.
    if (race->orderCount == 0 || path->finishNode < 0 || path->finishNode >= n) {
        for (int s = 0; s < race->slotCount && s < MaxRaceSlots; ++s) {
            CarObject *car = race->slots[s].car;
            if (car == nullptr || car == viewedCar) {
                continue;
            }
            const int ai = race->slots[s].info.kind == KindLocalAi || race->slots[s].info.kind == KindRemoteAi;
            const int index = (ai ? 3 : 1) + (car->lapsDone == 0 ? 1 : 0);
            DrawMapMarker(t, car, MapMarkerColours[index], pick, &best);
        }
    } else {
        // Walking from the last place to the first draws the leaders over those behind them. The
        // position i, not the slot, is what MapCarColourIndex compares with viewedIndex.
        for (int i = race->orderCount - 1; i >= 0; --i) {
            const int s = race->runningOrder[i];
            if (s >= MaxRaceSlots) {
                continue;
            }
            CarObject *car = race->slots[s].car;
            if (car == nullptr || car == viewedCar) {
                continue;
            }
            const int ai = race->slots[s].info.kind == KindLocalAi || race->slots[s].info.kind == KindRemoteAi;
            const int index = MapCarColourIndex(path, car, i, ai, viewedCar, viewedIndex);
            DrawMapMarker(t, car, MapMarkerColours[index], pick, &best);
        }
    }
    // The viewed car was skipped above and comes last, on top of the others. It cannot be picked,
    // so no best distance is needed.
    DrawMapMarker(t, viewedCar, MapMarkerColours[0], 0, nullptr);
    EndGlyphDraw(1);
    return MapPickedCar;
}

// The head-up display's map: the current path, north-up by the world's map
// orientation (the identity) or turned with the car, picking with a click
// the interface did not take.
void DrawSmallMap(CarObject *car, int /*mode*/, float x, float y, float size, uint32_t colour)
{
    // An identity, not a null matrix, keeps the map fitted to the path's radius; null would switch
    // to the fixed 288 m extent around the origin.
    static const float Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    RefreshMapColours();
    const Path *path = CurrentWorld != nullptr ? CurrentWorld->currentPath : nullptr;
    const float *matrix = (ScreenFlags & 0x40000) != 0 ? car->orientation : Identity;
    // The click is the map's to use in this frame, picked or not.
    const int pick = HudClick != 0;
    HudClick = 0;
    // DrawSmallMap keeps its transform to itself, so the same one is worked out here for later
    // readers. MapLastTransform is valid only while MapLastDrawn is not 0.
    MapLastDrawn = MapTransformOf(path, matrix, x, y, size, &MapLastTransform);
    CarObject *picked = DrawSmallMap(path, matrix, x, y, size, colour, 4, car, ViewedRunningIndex, pick);
    // The view changes only once the whole map is drawn, so every marker in this frame was
    // coloured against the same car.
    if (picked != nullptr && GameSessionPtr != nullptr) {
        SetViewCar(*GameSessionPtr, picked);
    }
}
