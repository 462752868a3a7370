#pragma once

#include <cstdint>

// The tyre marks on the road: one ring of segments shared by every wheel of
// every car. Each wheel feeds a chain of segments linked through previous
// and next; a quad is drawn between a segment and its previous one. The
// oldest segments fade in as the ring fills, so overwriting never makes a
// mark vanish abruptly.
constexpr int SkidRingSize = 8192;
constexpr int SkidFadeCount = 512;

struct SkidSegment {
    int32_t pointA[3];          // one edge of the mark at this end, 16.16 world
    int32_t pointB[3];          // the other edge
    int32_t previous;           // ring index of the segment this one continues, -1 none
    int32_t next;               // ring index of the segment continuing this one, -1 none
    uint16_t node;              // path node at which it was laid (culling key)
    uint8_t alpha;              // darkness of this end, 0..255
    uint8_t batchStamp;         // draw batch of its last vertices, 0xff when none
    uint16_t vertexIndex;       // point A's vertex in that batch (B follows)
    uint8_t counter;            // calls taken by this segment, 0..8
};
// Links are ring indices rather than pointers so that a segment keeps its
// 40 bytes on every platform.
static_assert(sizeof(SkidSegment) == 40, "a skid segment is 40 bytes");

extern SkidSegment SkidRing[SkidRingSize];
extern int32_t SkidWriteIndex;
extern int32_t SkidRingWrapped;

// Empties the ring (race start).
void ClearSkidMarks();
// Extends a wheel's mark to the edge points a and b. previous is the index
// the last call returned, or anything outside 0..8191 (-1) for a new mark.
// Returns the index to pass next time.
int32_t AddSkidMark(const int32_t a[3], const int32_t b[3], float intensity, int32_t previous, uint16_t node);
// The end of a mark: the segment's alpha becomes 0. An index outside
// 0..8191 is ignored.
void ClearSkidSegmentAlpha(int32_t segment);
// Draws the segments laid on path nodes low <= node < high (wrapping round
// the path's end when low is not below high); both 0 draws all.
void DrawSkidMarks(int32_t low, int32_t high);
