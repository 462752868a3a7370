#pragma once

#include "scene/human_file.h"

class CarObject;

// The driver clip path "data\move\<name>_<code>[_F].ban": "_F" for a record
// whose type is not 0. Returns snprintf's count.
int DriverClipPath(char *out, int size, const char *name, const char *animationCode, int record);
// Reads the clip file for the record's figure, or (missing or unreadable)
// a one-track clip of the record's rest pose. 0 when the record has no
// pose set.
int ReadDriverClip(AnimClip &clip, const char *path, int record);
// The car services' clip load: a clip instance bound to driver record
// `set`. The steering clip is kept in the car (its raw clip too), posed
// once straight ahead, and null returned; a passenger clip is returned.
DriverClip *LoadCarDriverClip(CarObject *car, int set, const char *name, int steering);
// The car services of the figures and helmets.
void RegisterHumanServices();
