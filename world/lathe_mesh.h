#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class ObjectRecordList;
class ObjectMeshPart;
struct LightingRecord;
struct MeshSlot;
struct ModelNode;

// Builders of lathe meshes: the profile turned about the vertical axis in
// the level's segment count of rings, through the strip mesh builder.

// Two normals (16.16, length 65536) per link, for the ring at angle with
// sine s and cosine c, turned by the placement rotation.
void ComputeLatheLinkNormals(const ObjectRecordList &lathe, FixVector *normals, const FixTransform &placement,
                             float s, float c);
// Builds the lathe's mesh for one level placed by `placement`. Mode 0 puts
// the result in *meshOut (replacing nothing: the caller frees an old one);
// lists may be null (no lighting). Returns the rows given to the builder
// (the first ring and one per segment).
int BuildLatheMesh(const ObjectRecordList &lathe, const FixTransform &placement, int mode, const MeshSlot &level,
                   const LightingRecord *lists, ObjectMeshPart **meshOut, float lightingValue);
// The lathe's unlit model at the origin, scaled.
void BuildLatheModel(const ObjectRecordList &lathe, ModelNode *model, const MeshSlot &level, float scale);
