// The restarter's reader of kzv_restart.bin: any bytes. A file it takes
// must hold exactly its count of 48-byte entries, each naming once a plain
// file inside the program folder with its name ended in its field; the
// staged path of every name fits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/update_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<RestartEntry> entries;
    const char *refusal = ReadRestartEntries(data, size, &entries);
    if (refusal != nullptr) {
        if (!entries.empty()) {
            std::abort();
        }
        return 0;
    }
    if (size != 4 + entries.size() * sizeof(RestartEntry)) {
        std::abort();
    }
    uint32_t count = 0;
    std::memcpy(&count, data, 4);
    if (count != entries.size()) {
        std::abort();
    }
    for (const RestartEntry &entry : entries) {
        const size_t length = strnlen(entry.fileName, sizeof(entry.fileName));
        if (length == 0 || length >= sizeof(entry.fileName) || entry.fileName[0] == '/' || entry.fileName[0] == '\\' ||
            std::strstr(entry.fileName, "..") != nullptr || std::strchr(entry.fileName, ':') != nullptr) {
            std::abort();
        }
        char staged[64];
        if (!StagedUpdatePath(entry.fileName, staged, sizeof(staged))) {
            std::abort();
        }
    }
    return 0;
}
