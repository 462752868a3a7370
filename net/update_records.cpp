/*
 * Builds, hands out and frees the one global update offer, UpdateOffer. The first file record
 * allocates the file list and fixes its capacity; later file and mirror records are checked,
 * copied in and counted, and the returned step tells the caller what to request next. Download
 * attempts collect as reports that are handed out one at a time, and restart entries collect until
 * they are written to a file. Both of those lists take their first capacity from the file list but
 * are freed separately, so they can outlive it.
 */
#include "net/update_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/downloader.h"
#include "net/join_messages.h"

UpdateLists UpdateOffer;
int UpdateReportState = UpdateReportIdle;

namespace {

// Byte positions for reading a record before it is copied into its struct. They must follow the
// struct layouts: the file count is at 4 + 5 = 9, the file name at 20 + 60 = 80.
constexpr int FileCountOffset = 9;
constexpr int FileNameOffset = 80;
constexpr int FileNameSize = 40;
constexpr int FileSizeOffset = 128;
constexpr int MirrorPrefixOffset = 4;
constexpr int MirrorPrefixSize = 80;
constexpr int FileCheckOffset = 132;

bool HasTag(const uint8_t *bytes, const char *tag)
{
    return std::memcmp(bytes, tag, 3) == 0 && bytes[3] == 0;
}

bool IsEnded(const char *text, int size)
{
    return std::memchr(text, 0, static_cast<size_t>(size)) != nullptr;
}

// Taking the array by reference supplies its size; a text that fills all N bytes loses its last
// character.
template <size_t N>
void EndText(char (&text)[N])
{
    text[N - 1] = 0;
}

// A received file record as stored: the display text ended, the words read
// little-endian.
UpdateFileRecord TakeFileRecord(const uint8_t *bytes)
{
    UpdateFileRecord record;
    // Copies 136 bytes without a check, so callers pass the record through
    // IsUsableUpdateFileRecord first.
    std::memcpy(&record, bytes, sizeof(record));
    EndText(record.description);
    record.size = ReadLe32(bytes + FileSizeOffset);
    record.check = ReadLe32(bytes + FileCheckOffset);
    return record;
}

void CopyText(char *out, int size, const char *text)
{
    std::memset(out, 0, static_cast<size_t>(size));
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // namespace

const char *DefaultUpdatePrefix()
{
    // Each call rewrites this one buffer, so a caller that keeps the text must copy it. Its size
    // is that of a mirror's prefix field.
    static char prefix[80];
    std::snprintf(prefix, sizeof(prefix), "%s/", UpdateServer());
    return prefix;
}

bool IsSafeUpdateFileName(const char *name, int size)
{
    return IsPlainRelativeName(name, size);
}

bool IsUsableUpdateFileRecord(const uint8_t *bytes, int size)
{
    // The size is tested before the tag and the name, which are read at fixed offsets.
    if (bytes == nullptr || size != UpdateFileRecordSize || !HasTag(bytes, "AUI")) {
        return false;
    }
    return IsSafeUpdateFileName(reinterpret_cast<const char *>(bytes + FileNameOffset), FileNameSize);
}

bool IsUsableUpdateMirrorRecord(const uint8_t *bytes, int size)
{
    if (bytes == nullptr || size != UpdateMirrorRecordSize || !HasTag(bytes, "MIR")) {
        return false;
    }
    const char *prefix = reinterpret_cast<const char *>(bytes + MirrorPrefixOffset);
    // The prefix must end within its field because AddUpdateMirror stores it as received and ends
    // only the other two texts.
    return IsEnded(prefix, MirrorPrefixSize) && prefix[0] != 0;
}

bool BeginUpdateFileList(const uint8_t *bytes, int size, uint32_t now)
{
    // An existing list is never replaced: ClearUpdateFileList has to come first. The count byte is
    // read last, when the size is known to cover it.
    if (UpdateOffer.files != nullptr || !IsUsableUpdateFileRecord(bytes, size) || bytes[FileCountOffset] == 0) {
        return false;
    }
    const int count = bytes[FileCountOffset];
    // The count comes from one byte, so at most 255 * 136 = 34680 bytes are allocated, all zeroed.
    UpdateOffer.files = new UpdateFileRecord[count]();
    UpdateOffer.fileCapacity = count;
    UpdateOffer.files[0] = TakeFileRecord(bytes);
    UpdateOffer.fileCount = 1;
    UpdateOffer.fileRecordsSeen = 1;
    UpdateOffer.mirrorRecordsSeen = 0;
    UpdateOffer.totalSize = UpdateOffer.files[0].size;
    UpdateOffer.finishedBytes = 0;
    UpdateOffer.mirrorCount = 0;
    UpdateOffer.expectedMirrors = -1;
    UpdateOffer.lastRecordTime = now;
    return true;
}

bool AddUpdateFileRecord(const uint8_t *bytes, int size, uint32_t now)
{
    if (UpdateOffer.files == nullptr || UpdateOffer.fileCount >= UpdateOffer.fileCapacity ||
        !IsUsableUpdateFileRecord(bytes, size)) {
        return false;
    }
    // The count moves only after the checks, so a refused record leaves no gap among the entries.
    UpdateFileRecord &record = UpdateOffer.files[UpdateOffer.fileCount++];
    record = TakeFileRecord(bytes);
    UpdateOffer.totalSize += record.size;
    UpdateOffer.lastRecordTime = now;
    return true;
}

bool AddUpdateMirror(const uint8_t *bytes, int size, uint32_t now)
{
    if (UpdateOffer.mirrorCount >= UpdateMirrorLimit || !IsUsableUpdateMirrorRecord(bytes, size)) {
        return false;
    }
    UpdateMirrorRecord &mirror = UpdateOffer.mirrors[UpdateOffer.mirrorCount++];
    std::memcpy(&mirror, bytes, sizeof(mirror));
    EndText(mirror.webAddress);
    EndText(mirror.country);
    UpdateOffer.lastRecordTime = now;
    return true;
}

bool AddDefaultUpdateMirror(uint32_t now)
{
    if (UpdateOffer.mirrorCount >= UpdateMirrorLimit) {
        return false;
    }
    UpdateMirrorRecord &mirror = UpdateOffer.mirrors[UpdateOffer.mirrorCount++];
    // The slot may still hold a mirror of an earlier offer, as ClearUpdateFileList resets the
    // count but not the entries.
    mirror = {};
    std::memcpy(mirror.tag, "MIR", 4);
    CopyText(mirror.prefix, sizeof(mirror.prefix), DefaultUpdatePrefix());
    CopyText(mirror.webAddress, sizeof(mirror.webAddress), DefaultUpdateWebAddress);
    CopyText(mirror.country, sizeof(mirror.country), DefaultUpdateCountry);
    UpdateOffer.lastRecordTime = now;
    return true;
}

void FreeUpdateLists()
{
    delete[] UpdateOffer.reports;
    // With the pointer null, a repeated call does no harm and the next AddUpdateReport allocates a
    // list sized for the file list of that time.
    UpdateOffer.reports = nullptr;
    UpdateOffer.reportCapacity = 0;
    UpdateOffer.reportCount = 0;
    UpdateOffer.reportsSent = 0;
    delete[] UpdateOffer.restart;
    UpdateOffer.restart = nullptr;
    UpdateOffer.restartCapacity = 0;
    UpdateOffer.restartCount = 0;
}

void ClearUpdateFileList()
{
    delete[] UpdateOffer.files;
    // A null list is what lets the next file record begin a new offer; until then mirror records
    // are ignored.
    UpdateOffer.files = nullptr;
    UpdateOffer.fileCapacity = 0;
    UpdateOffer.fileCount = 0;
    UpdateOffer.fileRecordsSeen = 0;
    UpdateOffer.mirrorRecordsSeen = 0;
    UpdateOffer.mirrorCount = 0;
    UpdateOffer.expectedMirrors = -1;
    UpdateOffer.totalSize = 0;
    UpdateOffer.finishedBytes = 0;
}

// A later record overrides an earlier one: mirror counts of 3, 0, 5 give 5, and 3, 0, 0 give 3.
// The result is only returned; expectedMirrors is left as it was.
int ExpectedUpdateMirrors()
{
    int expected = 0;
    for (int i = 0; i < UpdateOffer.fileCount; ++i) {
        if (UpdateOffer.files[i].mirrorCount != 0) {
            expected = UpdateOffer.files[i].mirrorCount;
        }
    }
    return expected;
}

// With a count of 3, the first record opens the screen and asks, the second asks again (2 < 3) and
// the third does not. If the second is refused the requests run the same way, but fileCount ends
// at 2. A refused first record starts nothing and asks for nothing.
UpdateOfferStep TakeUpdateFileRecord(const uint8_t *bytes, int size, uint32_t now)
{
    UpdateOfferStep step;
    if (UpdateOffer.files == nullptr) {
        if (BeginUpdateFileList(bytes, size, now)) {
            step.openScreen = true;
            step.askFile = UpdateOffer.fileCapacity >= 2;
        }
        return step;
    }
    // A refused record still counts towards the requests: the master sends
    // the next one and the list lacks the refused file.
    AddUpdateFileRecord(bytes, size, now);
    ++UpdateOffer.fileRecordsSeen;
    step.askFile = UpdateOffer.fileRecordsSeen < UpdateOffer.fileCapacity;
    return step;
}

UpdateOfferStep TakeUpdateMirrorRecord(const uint8_t *bytes, int size, uint32_t now)
{
    UpdateOfferStep step;
    if (UpdateOffer.files == nullptr) {
        return step;
    }
    AddUpdateMirror(bytes, size, now);
    ++UpdateOffer.mirrorRecordsSeen;
    // Refused mirrors count as seen too, so bad records cannot keep the requests going. While
    // expectedMirrors is -1 this is false, and an expected count of 40 still stops once 25 are
    // stored.
    step.askMirror = UpdateOffer.mirrorRecordsSeen < UpdateOffer.expectedMirrors &&
                     UpdateOffer.mirrorCount < UpdateMirrorLimit;
    return step;
}

bool AddUpdateReport(const char *prefix, const char *fileName, int result)
{
    if (UpdateOffer.reports == nullptr) {
        // Fixed at the first report and not grown later: 3 files give room for 6 reports, no file
        // list for 2.
        const int capacity = UpdateReportsPerFile * (UpdateOffer.fileCapacity > 0 ? UpdateOffer.fileCapacity : 1);
        UpdateOffer.reports = new UpdateReportRecord[capacity]();
        UpdateOffer.reportCapacity = capacity;
        UpdateOffer.reportCount = 0;
        UpdateOffer.reportsSent = 0;
    }
    if (UpdateOffer.reportCount >= UpdateOffer.reportCapacity) {
        return false;
    }
    UpdateReportRecord &report = UpdateOffer.reports[UpdateOffer.reportCount++];
    report = {};
    std::memcpy(report.tag, "URP", 4);
    CopyText(report.prefix, sizeof(report.prefix), prefix != nullptr ? prefix : "");
    CopyText(report.fileName, sizeof(report.fileName), fileName != nullptr ? fileName : "");
    // The two negative codes are tested before the cast, which would turn -1 into 255 and -2 into
    // 254. A plain 0 becomes 255 to stay distinct from a downloaded file's 0.
    report.result = result == UpdateResultAlreadyCorrect ? UpdateReportAlreadyCorrect
                    : result == UpdateResultDownloaded   ? 0
                    : result == 0                        ? 255
                                                         : static_cast<uint8_t>(result);
    return true;
}

const UpdateReportRecord *NextUpdateReport()
{
    if (UpdateOffer.reports == nullptr || UpdateOffer.reportsSent >= UpdateOffer.reportCount) {
        return nullptr;
    }
    // Points into the report list, so it holds until FreeUpdateLists. The report counts as sent
    // once handed out, whatever becomes of it.
    return &UpdateOffer.reports[UpdateOffer.reportsSent++];
}

bool AddRestartEntry(const UpdateFileRecord &record)
{
    if (record.restart == 0) {
        return false;
    }
    if (UpdateOffer.restartCount >= UpdateOffer.restartCapacity) {
        // Starts at the file count, or at 4 without a file list, and then doubles: 4, 8, 16.
        const int capacity = UpdateOffer.restartCapacity > 0 ? UpdateOffer.restartCapacity * 2
                             : UpdateOffer.fileCapacity > 0  ? UpdateOffer.fileCapacity
                                                             : 4;
        RestartEntry *grown = new RestartEntry[capacity]();
        // On the first growth the old list is null and there is nothing to copy.
        if (UpdateOffer.restartCount > 0) {
            std::memcpy(grown, UpdateOffer.restart, sizeof(RestartEntry) * static_cast<size_t>(UpdateOffer.restartCount));
        }
        delete[] UpdateOffer.restart;
        UpdateOffer.restart = grown;
        UpdateOffer.restartCapacity = capacity;
    }
    RestartEntry &entry = UpdateOffer.restart[UpdateOffer.restartCount++];
    std::memcpy(entry.fileName, record.fileName, sizeof(entry.fileName));
    std::memcpy(entry.restarterField, record.restarterField, sizeof(entry.restarterField));
    return true;
}

bool WriteRestartFile(const char *path)
{
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    uint8_t count[4];
    const uint32_t n = static_cast<uint32_t>(UpdateOffer.restartCount);
    WriteLe32(count, n);
    bool ok = std::fwrite(count, 1, sizeof(count), file) == sizeof(count);
    // With no entries the file is just the four zero bytes of the count.
    if (ok && n > 0) {
        ok = std::fwrite(UpdateOffer.restart, sizeof(RestartEntry), n, file) == n;
    }
    // fclose stands first so that the file is closed even after a failed write; its own failure
    // counts too, since buffered bytes may not have been written.
    return std::fclose(file) == 0 && ok;
}
