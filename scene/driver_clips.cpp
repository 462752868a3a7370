// The car's driver clips: "steer" and "sit" read from data\move for the
// car's animation code, and the car services that hand them to the car.

#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "render/standard_textures.h"
#include "scene/helmet.h"
#include "scene/driver_clips.h"
#include "vehicle/body_parts.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"

namespace {

// A deep copy of a clip's tracks into an empty clip.
void CopyClip(const AnimClip &from, AnimClip &to, int jointCount)
{
    // The target is emptied first, so a source without tracks passes on just its flags and value.
    to.Free();
    to.flags = from.flags;
    to.value = from.value;
    if (from.trackCount == 0 || from.tracks == nullptr) {
        return;
    }
    to.tracks = new AnimTrack[from.trackCount];
    for (int t = 0; t < from.trackCount; ++t) {
        // Each track gets a key array of its own, so the two clips share no keys. With no joints
        // the array still has one element, and nothing is copied into it.
        FixTransform *keys = new FixTransform[jointCount > 0 ? jointCount : 1];
        if (jointCount > 0) {
            std::memcpy(keys, from.tracks[t].keys, jointCount * sizeof(FixTransform));
        }
        to.tracks[t].Init(keys);
        to.tracks[t].value = from.tracks[t].value;
    }
    to.trackCount = from.trackCount;
}

int FiguresLoaded()
{
    return Humans.loaded ? 1 : 0;
}

int AnimationSetCount()
{
    return Humans.loaded ? Humans.recordCount : 0;
}

int PassengerAnimationSet(int invertedLowerBit)
{
    const int set = Humans.FindFirstOfType(static_cast<uint32_t>(invertedLowerBit));
    // A found index at or past recordCount falls back to record 0.
    return set < Humans.recordCount ? set : 0;
}

void FreeClip(DriverClip *clip)
{
    delete clip;
}

DriverClip *LoadClip(CarObject *car, int set, const char *name, int steering)
{
    return LoadCarDriverClip(car, set, name, steering);
}

}  // namespace

int DriverClipPath(char *out, int size, const char *name, const char *animationCode, int record)
{
    // Eight bytes are read whatever the code's length, so the source must have that many; the
    // added zero ends a code that fills all eight. Name "steer" with code "ABC" and a record of
    // type 1 gives data\move\steer_ABC_F.ban.
    char code[9];
    std::memcpy(code, animationCode, 8);
    code[8] = 0;
    return std::snprintf(out, static_cast<size_t>(size), "data\\move\\%s_%s%s.ban", name, code,
                         Humans.GetRecordType(record) != 0 ? "_F" : "");
}

int ReadDriverClip(AnimClip &clip, const char *path, int record)
{
    // Freed before the pose set is looked up, so a return of 0 does not leave the old clip in
    // place.
    clip.Free();
    const BodyPartSet *set = Humans.PoseSetOf(record);
    if (set == nullptr) {
        return 0;
    }
    if (FileExists(path) && clip.Load(path, nullptr, set->count)) {
        return 1;
    }
    return clip.InitFromPose(*set);
}

// Null has two meanings here: the figures are not loaded or the set is out of range, or a steering
// clip was stored in the car instead of returned.
DriverClip *LoadCarDriverClip(CarObject *car, int set, const char *name, int steering)
{
    if (!Humans.loaded || set < 0 || set >= Humans.recordCount) {
        return nullptr;
    }
    DriverClip *instance = new DriverClip;
    instance->record = set;
    instance->figure.SetRecord(HumanFigureInterface(), set);
    const int joints = static_cast<int>(instance->figure.jointCount);

    // A raw steering clip already kept in the car is reused without reading the file; a passenger
    // clip is read on each call.
    DriverClip *raw = steering ? car->rawSteeringClip : nullptr;
    if (raw == nullptr) {
        raw = new DriverClip;
        raw->record = set;
        char path[96];
        DriverClipPath(path, sizeof(path), name, car->animationName, set);
        ReadDriverClip(raw->clip, path, set);
        if (steering) {
            car->rawSteeringClip = raw;
        }
    }
    // The instance works on its own copy, which lets the raw passenger clip be deleted below while
    // the raw steering clip stays with the car.
    CopyClip(raw->clip, instance->clip, joints);
    instance->figure.CopyKeys(HumanFigureInterface(),
                              instance->clip.trackCount > 0 ? instance->clip.tracks[0].keys : nullptr);
    if (!steering) {
        delete raw;
        return instance;
    }
    car->steeringClip = instance;
    // Posed once for the straight-ahead wheel until the car is drawn.
    float eye[3];
    // Without a setup the car is posed with a maximum lock of 1.0.
    PoseDriverClip(*instance, car->setup != nullptr ? car->setup->maxLock : 1.0f, 0.0f, eye);
    return nullptr;
}

void RegisterHumanServices()
{
    CarServices.humanFiguresLoaded = FiguresLoaded;
    CarServices.animationSetCount = AnimationSetCount;
    CarServices.passengerAnimationSet = PassengerAnimationSet;
    CarServices.loadDriverClip = LoadClip;
    CarServices.freeDriverClip = FreeClip;
    CarServices.setHelmetSkin = SetCarHelmetSkin;
    CarServices.refreshHelmetSkins = RefreshCarHelmetSkins;
    // The helmet's texture slots follow the track's default texture.
    TextureLinks.refreshHelmetMaterials = [](TextureRecord *) { RefreshHelmetTextures(); };
}
