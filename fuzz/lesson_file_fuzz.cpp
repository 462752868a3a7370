// A lesson's description data\training\<name>.lsn as the lesson reads it
// before it starts: every text field ends inside its field.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "race/lesson_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    FuzzWriteFile("data\\training\\fuzz.lsn", data, size);
    LessonHeader header;
    if (ReadLessonFile(&header, "fuzz", nullptr)) {
        if (std::strlen(header.car) >= sizeof(header.car) || std::strlen(header.track) >= sizeof(header.track) ||
            std::strlen(header.layout) >= sizeof(header.layout) ||
            std::strlen(header.picture) >= sizeof(header.picture) || header.count == 0 ||
            !(header.minimumSpeed >= 0.0f)) {
            __builtin_trap();
        }
    }
    FuzzRemoveFile("data\\training\\fuzz.lsn");
    return 0;
}
