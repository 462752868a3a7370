// The human figures file data\hmn\hmn.hmn (character models, body parts and
// pose clips).
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scene/human_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = FuzzWriteFile("data\\hmn\\hmn.hmn", data, size);
    Humans.Free();
    // A file that reads is built as a program without graphics builds it:
    // pose sets and driver records.
    if (Humans.ReadFile(path, nullptr)) {
        Humans.BuildDrawables(0);
    }
    Humans.Free();
    FuzzRemoveFile(path);
    return 0;
}
