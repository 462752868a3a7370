// The driver pose clip files data\move\*.ban ("QZANIM"), read for a figure
// of 31 bodies, and of a few bodies so that extra keys are skipped.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scene/human_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = FuzzWriteFile("data\\move\\steer_fuzz.ban", data, size);
    for (int joints : {31, 3}) {
        AnimClip clip;
        clip.Load(path, nullptr, joints);
        clip.Free();
    }
    FuzzRemoveFile(path);
    return 0;
}
