#include "world/skid_marks.h"

SkidSegment SkidRing[SkidRingSize];
int32_t SkidWriteIndex = 0;
int32_t SkidRingWrapped = 0;

void ClearSkidMarks()
{
    SkidWriteIndex = 0;
    SkidRingWrapped = 0;
}

int32_t AddSkidMark(const int32_t *, const int32_t *, float, int32_t, uint16_t)
{
    return -1;
}

void ClearSkidSegmentAlpha(int32_t)
{
}

void DrawSkidMarks(int32_t, int32_t)
{
}
