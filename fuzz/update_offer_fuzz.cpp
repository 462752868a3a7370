// The update offer's records as the host list's master link takes them: the
// "AUI" file records and the "MIR" mirror records in any order and size,
// then the reports and the restart entries of what was listed. Input:
// records of [control][n][n bytes]: control % 3 is the kind (0 a file
// record, 1 a mirror record, 2 the lists cleared); control bit 2 puts the
// right tag on the record, bits 3-7 are the mirror count the list expects.
// The lists must stay within their counts and hold only ended texts and
// file names inside the program's folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "net/update_records.h"

namespace {

void CheckEnded(const char *text, size_t size)
{
    if (strnlen(text, size) >= size) {
        std::abort();
    }
}

void CheckUpdateLists()
{
    const UpdateLists &lists = UpdateOffer;
    if (lists.fileCount < 0 || lists.fileCount > lists.fileCapacity || lists.mirrorCount < 0 ||
        lists.mirrorCount > UpdateMirrorLimit || (lists.files == nullptr && lists.fileCount != 0)) {
        std::abort();
    }
    for (int i = 0; i < lists.fileCount; ++i) {
        const UpdateFileRecord &file = lists.files[i];
        CheckEnded(file.description, sizeof(file.description));
        CheckEnded(file.fileName, sizeof(file.fileName));
        if (!IsSafeUpdateFileName(file.fileName, sizeof(file.fileName))) {
            std::abort();
        }
    }
    for (int i = 0; i < lists.mirrorCount; ++i) {
        const UpdateMirrorRecord &mirror = lists.mirrors[i];
        CheckEnded(mirror.prefix, sizeof(mirror.prefix));
        CheckEnded(mirror.webAddress, sizeof(mirror.webAddress));
        CheckEnded(mirror.country, sizeof(mirror.country));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    size_t at = 0;
    FuzzRecord record;
    uint32_t now = 0;
    while (NextFuzzRecord(data, size, at, record)) {
        const int kind = record.control % 3;
        if (kind == 2) {
            ClearUpdateFileList();
            continue;
        }
        // Exactly the record's bytes, so that a read past them is caught.
        const size_t n = static_cast<size_t>(record.available);
        auto bytes = std::make_unique<uint8_t[]>(n > 0 ? n : 1);
        if (n > 0) {
            std::memcpy(bytes.get(), record.bytes, n);
        }
        if ((record.control & 4) != 0 && n >= 4) {
            std::memcpy(bytes.get(), kind == 0 ? "AUI" : "MIR", 4);
        }
        now += 10;
        if (kind == 0) {
            TakeUpdateFileRecord(bytes.get(), record.available, now);
        } else {
            UpdateOffer.expectedMirrors = record.control >> 3;
            TakeUpdateMirrorRecord(bytes.get(), record.available, now);
        }
        CheckUpdateLists();
    }
    // What the update screen does with the lists: reports and restart
    // entries of every listed file.
    for (int i = 0; i < UpdateOffer.fileCount; ++i) {
        AddUpdateReport(UpdateOffer.mirrorCount > 0 ? UpdateOffer.mirrors[0].prefix : DefaultUpdatePrefix(),
                        UpdateOffer.files[i].fileName, i);
        AddRestartEntry(UpdateOffer.files[i]);
    }
    if (UpdateOffer.reportCount > UpdateOffer.reportCapacity || UpdateOffer.restartCount > UpdateOffer.restartCapacity) {
        std::abort();
    }
    while (NextUpdateReport() != nullptr) {
    }
    ClearUpdateFileList();
    FreeUpdateLists();
    return 0;
}
