#pragma once

#include <cstdint>

#include "core/colour.h"

struct Material;
struct RenderObject;

// The background of the 3D view: a textured dome and a coloured band along
// the horizon, drawn around the eye before everything else. Both are built
// on the first frame that wants a sky and kept until ClearSkyModels.

extern RenderObject *SkyModel;      // "SKY%d"
extern RenderObject *HorizonModel;  // "HOR%d"
// Numbers the objects' names, so a rebuilt pair never reuses a name.
extern int32_t SkyModelSerial;
// Identity but for the translation, which DrawSkyModel sets to the eye.
extern float SkyMatrix[16];

// What the last ClearToSky answered: 1 when the scene pass that follows is
// to draw the sky (DrawSkyModel).
extern int SkyDrawFlag;

// Dome rings and vertices per ring.
constexpr int SkyRingCount = 16;
constexpr int SkyRingVertices = 64;

// Begins the frame when asked (nothing at all, returning 0, when the pass has
// begun it already), then clears it. Returns 1 when the sky is to be drawn;
// with "Sky Res " 0 the frame is cleared to the view's fog colour instead and
// 0 returned, as for a skipped frame. heading is in radians; a null sky
// material takes the default material.
int ClearToSky(Material *sky, float heading, float radius, float height, Colour clearColour, Colour horizonColour,
               int beginFrame);
// Builds both objects. heading: 65536 per turn; radius and height in metres.
void BuildSkyModels(Material *sky, uint16_t heading, float radius, float height, Colour horizonColour);
// Draws the dome and the band around the eye with depth writes off and the
// depth test always passing, then restores both.
void DrawSkyModel();
// Forgets both objects (the graphics reload released them); the next frame
// builds them again under the next serial number.
void ClearSkyModels();
