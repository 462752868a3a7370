#include "world/skid_marks.h"

#include <cmath>
#include <cstring>

#include "core/fixed_math.h"
#include "platform/graphics_device.h"
#include "render/geometry_batch.h"
#include "render/standard_textures.h"
#include "render/state_cache.h"

SkidSegment SkidRing[SkidRingSize];
int32_t SkidWriteIndex = 0;
int32_t SkidRingWrapped = 0;

namespace {

constexpr int SkidQuadsPerBatch = 2048;
constexpr int SkidMaxBatches = 4;
constexpr uint8_t NotDrawn = 0xff;

bool IsRingIndex(int32_t index)
{
    return index >= 0 && index < SkidRingSize;
}

uint8_t MarkAlpha(float intensity)
{
    // Not-a-number counts as no darkness.
    if (!(intensity > 0.0f)) {
        return 0;
    }
    if (intensity >= 1.0f) {
        return 255;
    }
    return static_cast<uint8_t>(std::lround(static_cast<double>(intensity) * 255.0));
}

uint16_t AddSkidVertex(const int32_t point[3], float u, uint32_t colour)
{
    return AddWorldVertex(static_cast<float>(point[0]) * FixToFloat, static_cast<float>(point[1]) * FixToFloat,
                          static_cast<float>(point[2]) * FixToFloat, u, 0.5f, colour);
}

void StoreEnds(SkidSegment &segment, const int32_t a[3], const int32_t b[3], uint16_t node)
{
    std::memcpy(segment.pointA, a, sizeof(segment.pointA));
    std::memcpy(segment.pointB, b, sizeof(segment.pointB));
    segment.node = node;
}

}  // namespace

void ClearSkidMarks()
{
    SkidWriteIndex = 0;
    SkidRingWrapped = 0;
    // Links left from the last race would otherwise let a new segment cut a
    // mark of this race that happens to sit in the old successor's slot.
    for (SkidSegment &segment : SkidRing) {
        segment.previous = -1;
        segment.next = -1;
    }
}

int32_t AddSkidMark(const int32_t a[3], const int32_t b[3], float intensity, int32_t previous, uint16_t node)
{
    // A stored index from before a restart, or any other stray value, starts
    // a new mark.
    int32_t link = -1;
    uint8_t counter = 0;
    if (IsRingIndex(previous)) {
        counter = static_cast<uint8_t>(SkidRing[previous].counter + 1);
        if (counter >= 3) {
            if (counter == 9) {
                counter = 1;
            }
            SkidSegment &segment = SkidRing[previous];
            StoreEnds(segment, a, b, node);
            if (IsRingIndex(segment.previous)) {
                SkidRing[segment.previous].next = previous;
                segment.alpha = MarkAlpha(intensity);
            } else {
                segment.previous = -1;
                segment.alpha = 0;
            }
            segment.counter = counter;
            return previous;
        }
        link = previous;
    }
    const int32_t index = SkidWriteIndex;
    SkidSegment &segment = SkidRing[index];
    // The slot's old occupant leaves its chain: its successor becomes the
    // faded start of what is left of that mark.
    if (IsRingIndex(segment.next) && segment.next != index) {
        SkidSegment &successor = SkidRing[segment.next];
        if (successor.previous == index) {
            successor.previous = -1;
            successor.alpha = 0;
        }
    }
    if (link == index) {
        // The mark's last segment was itself overwritten: start afresh.
        link = -1;
        counter = 0;
    }
    StoreEnds(segment, a, b, node);
    if (link >= 0) {
        segment.previous = link;
        SkidRing[link].next = index;
        segment.alpha = MarkAlpha(intensity);
    } else {
        segment.previous = -1;
        segment.alpha = 0;
    }
    segment.counter = counter;
    segment.next = -1;
    segment.batchStamp = NotDrawn;
    if (++SkidWriteIndex >= SkidRingSize) {
        SkidWriteIndex = 0;
        SkidRingWrapped = 1;
    }
    return index;
}

void ClearSkidSegmentAlpha(int32_t segment)
{
    if (IsRingIndex(segment)) {
        SkidRing[segment].alpha = 0;
    }
}

namespace {

void DrawSkidRing(int32_t low, int32_t high)
{
    int32_t start = 0;
    int32_t count = SkidWriteIndex;
    int32_t faded = 0;
    if (SkidRingWrapped) {
        start = SkidWriteIndex;
        count = SkidRingSize;
        faded = SkidFadeCount;
    } else if (count > SkidRingSize - SkidFadeCount) {
        faded = count - (SkidRingSize - SkidFadeCount);
    }
    if (count <= 0) {
        return;
    }
    if (low == 0 && high == 0) {
        low = -1;
        high = SkidRingSize;
    }
    const bool plainRange = low < high;
    // The fade factor is (fadeBase + i) / 512 for the i-th faded segment.
    const int32_t fadeBase = SkidFadeCount - faded;

    uint8_t batch = 0;
    int quads = 0;
    BeginWorldBatch(StandardMaterials.racingLine, 0, 0);
    int32_t index = start;
    for (int32_t i = 0; i < count; ++i, index = index + 1 == SkidRingSize ? 0 : index + 1) {
        SkidSegment &segment = SkidRing[index];
        const int32_t node = segment.node;
        const bool inRange = plainRange ? (low <= node && node < high) : (node >= low || node < high);
        if (!inRange) {
            segment.batchStamp = NotDrawn;
            continue;
        }
        // Segments that start a mark add vertices without a quad; a batch
        // that would run out of room ends early like a full one.
        if (WorldBatch.vertexCount + 4 > WorldBatch.VertexCapacity()) {
            quads = 0;
            FlushWorldBatch();
            if (++batch >= SkidMaxBatches) {
                return;
            }
            BeginWorldBatch(StandardMaterials.racingLine, 0, 0);
        }
        uint32_t alpha = segment.alpha;
        if (i < faded) {
            alpha = alpha * static_cast<uint32_t>(fadeBase + i) / SkidFadeCount;
        }
        const uint32_t colour = alpha << 24;
        segment.vertexIndex = AddSkidVertex(segment.pointA, 0.0f, colour);
        AddSkidVertex(segment.pointB, 1.0f, colour);
        segment.batchStamp = batch;
        if (!IsRingIndex(segment.previous)) {
            continue;
        }
        const SkidSegment &before = SkidRing[segment.previous];
        uint16_t beforeA = before.vertexIndex;
        if (before.batchStamp != batch) {
            const uint32_t beforeColour = static_cast<uint32_t>(before.alpha) << 24;
            beforeA = AddSkidVertex(before.pointA, 0.0f, beforeColour);
            AddSkidVertex(before.pointB, 1.0f, beforeColour);
        }
        AddWorldQuad(static_cast<uint16_t>(beforeA + 1), beforeA, segment.vertexIndex,
                     static_cast<uint16_t>(segment.vertexIndex + 1));
        if (++quads == SkidQuadsPerBatch) {
            quads = 0;
            FlushWorldBatch();
            if (++batch >= SkidMaxBatches) {
                return;
            }
            BeginWorldBatch(StandardMaterials.racingLine, 0, 0);
        }
    }
    FlushWorldBatch();
}

}  // namespace

void DrawSkidMarks(int32_t low, int32_t high)
{
    // A mark's two edges swap sides when the car slides backwards, turning
    // its quads over: the marks are drawn whichever way they face.
    const uint32_t cull = WantedRenderState(RsCullMode);
    SetRenderStateCached(RsCullMode, CullNone);
    DrawSkidRing(low, high);
    SetRenderStateCached(RsCullMode, cull);
}
