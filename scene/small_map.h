#pragma once

#include <cstdint>

class CarObject;
struct Path;

// The small map: the path's outline as a ribbon of the font's solid glyph,
// with one arrow per car coloured by its relation to the viewed car. The
// head-up display draws it in a corner; a screen may draw it alone.

constexpr int MapMarkerColourCount = 7;
// 0 the viewed car, 1 a human ahead, 2 a human behind, 3 an AI ahead, 4 an AI
// behind, 5 more than a lap behind, 6 more than a lap ahead.
extern uint32_t MapMarkerColours[MapMarkerColourCount];
// The light and the dark outline.
extern uint32_t MapPathColours[2];
// Squared pick radius of a marker around the mouse (screen units).
extern float MapPickRadius2;
// The car whose marker the mouse picked in the last drawing (null none).
extern CarObject *MapPickedCar;

constexpr uint32_t MapLapStartColour = 0xffffff80u;
constexpr uint32_t MapSplitColour = 0xffe0e0e0u;
constexpr float MapMarkerSize = 0.012f;

// Takes the map colours from the interface colours.
void RefreshMapColours();

// Draws the map of `path` with its top-left corner at (x, y) and half-width
// `size`; matrix is a 3x3 row-major orientation (null: north-up at 288 m
// around the origin). viewedIndex is the viewed car's running-order index
// (-1 none); pick tests the markers against the mouse. Returns the car
// picked, or null.
CarObject *DrawSmallMap(const Path *path, const float *matrix, float x, float y, float size, uint32_t colour,
                        int nodeStep, CarObject *viewedCar, int viewedIndex, int pick);

// The node's colour: the lap start and the split nodes stand out.
uint32_t GetMapMarkerColour(uint32_t colour, const int32_t marked[4], int node);

// What DrawSmallMap needs of the map transform, for tests and the marker.
struct MapTransform {
    float c, s;           // rotation
    float sx, sy;         // scales (screen units per 16.16 unit)
    float cx, cy;         // screen centre
    int32_t centre[2];    // map centre, 16.16
    float size;
};
// 0 when the map draws nothing for this path and matrix.
int MapTransformOf(const Path *path, const float *matrix, float x, float y, float size, MapTransform *out);
void MapPointToScreen(const MapTransform &t, double px, double py, float *sx, float *sy);
// The transform of the last map the head-up display drew (MapLastDrawn set).
extern MapTransform MapLastTransform;
extern int MapLastDrawn;

// The marker colour index of `car` against the viewed car (the running
// order walked from the last place to the first by DrawSmallMap).
int MapCarColourIndex(const Path *path, const CarObject *car, int carIndex, int isAi, const CarObject *viewed,
                      int viewedIndex);

// One car's arrow; with pickable, a marker nearer the mouse than the best so
// far becomes MapPickedCar (bestDistance2 kept by the caller).
void DrawMapMarker(const MapTransform &t, CarObject *car, uint32_t colour, int pickable, float *bestDistance2);
