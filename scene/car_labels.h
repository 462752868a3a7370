#pragma once

#include <cstdint>

struct Material;
struct PlayerSlot;

// The rear-view mirror quad with its frame, a second framed quad, and the
// name labels that float above the cars (prepared by the scene pass, drawn
// by each car's transparent pass).

// Label limits (metres of view depth times the first detail factor).
constexpr float LabelDistanceLimit = 60.0f;
constexpr float MirrorLabelDistanceLimit = 30.0f;
constexpr uint32_t LabelColour = 0xA0F050;

// The mirror at the top of the screen (the session's mirror-at-top flag).
extern int MirrorAtTop;

// Where the mirror lies (screen units) and which part of its texture shows;
// the frame's thickness across and down, in whole pixels.
struct MirrorPlace {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;   // at (x0, y0) and (x1, y1)
    float frameX, frameY;
};
MirrorPlace GetMirrorPlace(float pitch);

// The mirror texture's quad: placed by the mirror-at-top flag or the pitch
// (radians), its image reversed left to right, in a black frame of whole
// pixels.
void DrawMirror(Material *texture, float pitch);
// The texture's upper half in a quad from (-0.2, 0.38) to (0.2, 0.62),
// framed in grey.
void DrawFramedQuad(Material *texture);
// The label of the slot's car: text, colour, fade and view-space place into
// the car's label fields; the text is cleared when the car gets none.
void DrawCarNameLabels(PlayerSlot *slot, int mirror);
