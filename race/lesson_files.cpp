/*
 * Reads and writes the lesson files and the lesson list, and finds the text file that belongs to a
 * lesson. The readers and writers go through DataStream field by field, so the order and width of
 * the fields in each pair must stay the same. A lesson is read into a local header and handed over
 * only when it is complete. The list is read in two passes: first the entries, then a title for
 * each from its text file.
 */
#include "race/lesson_files.h"

#include <cstdlib>
#include <cstring>

#include "core/car_table.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/file_system.h"

namespace {

// A fixed text field of the file: read whole, ended at its last byte.
void ReadLessonField(DataStream &stream, char *out, int size)
{
    // The last byte is overwritten whatever it held, so a field filled to the brim loses its final
    // character.
    stream.ReadBytes(out, size);
    out[size - 1] = 0;
}

// A car field holding the two-letter body code of exactly one car model
// names that model.
void ExpandLessonCarCode(char *car)
{
    // A code shared by two models is ambiguous and stays as it is, as does a text that matches no
    // code. The buffer must have room for LessonNameSize bytes, since the full name replaces the
    // code in place.
    int found = -1;
    for (int i = 0; i < CarModelCount; ++i) {
        if (EqualsNoCase(car, CarTable[i].bodyCode)) {
            if (found >= 0) {
                return;
            }
            found = i;
        }
    }
    if (found >= 0) {
        CopyString(car, CarTable[found].name, LessonNameSize);
    }
}

// The title of a lesson from its text file's "@" line (the rest of the
// line, at most 47 characters); 0 when there is none.
int ReadLessonTitle(const char *name, const char *sisterLanguage, char *title)
{
    FILE *file = OpenLessonText(name, sisterLanguage);
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    int found = 0;
    if (std::fgets(line, sizeof(line), file) != nullptr && line[0] == '@') {
        // The line end is cut off first, so that it does not become part of the title. A bare "@"
        // leaves an empty title and counts as none.
        line[std::strcspn(line, "\r\n")] = 0;
        CopyString(title, line + 1, LessonTitleSize);
        found = title[0] != 0;
    }
    std::fclose(file);
    return found;
}

}  // namespace

void LessonList::Init()
{
    // This only forgets the array and does not release it, so a filled list has to go through
    // Free.
    count = 0;
    entries = nullptr;
}

void LessonList::Free()
{
    // Freeing an empty list is harmless, as free accepts null. The reset afterwards prevents a
    // second release of the same array.
    std::free(entries);
    Init();
}

int ReadLessonFile(LessonHeader *header, const char *name, MenuPage *)
{
    char path[96];
    std::snprintf(path, sizeof(path), "data\\training\\%s.lsn", name);
    DataStream stream;
    int version = 0;
    // No page: the reader shows nothing.
    if (stream.OpenRead(nullptr, path, LessonFileId, &version, LessonFileVersion, 0) != nullptr) {
        return 0;
    }
    // Only the exact version is accepted; older and newer files are refused alike.
    if (version != LessonFileVersion) {
        stream.Close();
        return 0;
    }
    LessonHeader read;
    read.type = static_cast<uint8_t>(stream.ReadU8());
    read.config = static_cast<uint8_t>(stream.ReadU8());
    read.minimumStop = static_cast<uint8_t>(stream.ReadU8());
    read.count = static_cast<uint8_t>(stream.ReadU8());
    // A count of 0 in the file is taken as 1.
    if (read.count == 0) {
        read.count = 1;
    }
    read.firstTime = static_cast<int32_t>(stream.ReadU32());
    read.secondTime = static_cast<int32_t>(stream.ReadU32());
    read.timeLimit = static_cast<int32_t>(stream.ReadU32());
    read.stopLimit = static_cast<int32_t>(stream.ReadU32());
    read.minimumSpeed = stream.ReadFloatClamped(0.0f, 1000.0f);
    ReadLessonField(stream, read.car, sizeof(read.car));
    ReadLessonField(stream, read.track, sizeof(read.track));
    ReadLessonField(stream, read.layout, sizeof(read.layout));
    ReadLessonField(stream, read.picture, sizeof(read.picture));
    // One check after the last field covers all the reads above. A file that ends early is
    // rejected as a whole and the caller's header stays untouched.
    const bool cut = stream.overrun;
    stream.Close();
    if (cut) {
        return 0;
    }
    // Whatever times the file states for a free drive are replaced, and StepLessonTimer then
    // measures the drive against this fixed limit.
    if (read.type == LessonFreeDrive) {
        read.firstTime = 0;
        read.secondTime = 0;
        read.timeLimit = FreeDriveTimeLimit;
    }
    ExpandLessonCarCode(read.car);
    *header = read;
    return 1;
}

void ReadLessonListEntry(LessonListEntry *entry, DataStream *stream)
{
    // The title is not stored in the list file, so it stays empty here until ReadLessonList fills
    // it in.
    std::memset(entry, 0, sizeof(*entry));
    ReadLessonField(*stream, entry->name, sizeof(entry->name));
    entry->difficulty = static_cast<uint8_t>(stream->ReadU8());
    entry->category = static_cast<uint8_t>(stream->ReadU8());
    entry->spare[0] = static_cast<uint8_t>(stream->ReadU8());
    entry->spare[1] = static_cast<uint8_t>(stream->ReadU8());
}

void ReadLessonList(LessonList *list, const char *sisterLanguage)
{
    // The old entries go first, so any failure below leaves an empty list and not a stale one.
    list->Free();
    DataStream stream;
    int version = 0;
    if (stream.OpenRead(nullptr, LessonListPath, LessonListFileId, &version, LessonListVersion, 0) != nullptr) {
        return;
    }
    const uint32_t stated = stream.ReadU32();
    // The results table holds 256 lessons, and a count is believed only as
    // far as the file holds whole entries.
    const int64_t held = stream.overrun ? 0 : stream.Remaining() / LessonListEntrySize;
    // The count is widened to 64 bits so that a huge stated number cannot turn negative. A stated
    // 300 becomes 256 when the file holds 500 entries, and 40 when it holds 40.
    int64_t count = stated;
    count = count > MaxLessons ? MaxLessons : count;
    count = count > held ? held : count;
    if (count <= 0) {
        stream.Close();
        return;
    }
    auto *entries = static_cast<LessonListEntry *>(std::calloc(static_cast<size_t>(count), sizeof(LessonListEntry)));
    if (entries == nullptr) {
        stream.Close();
        return;
    }
    for (int i = 0; i < count; ++i) {
        ReadLessonListEntry(&entries[i], &stream);
    }
    stream.Close();
    for (int i = 0; i < count; ++i) {
        LessonListEntry &entry = entries[i];
        // A lesson without a usable title is listed under its file name, so it still shows up.
        if (entry.name[0] == 0 || !ReadLessonTitle(entry.name, sisterLanguage, entry.title)) {
            CopyString(entry.title, entry.name, LessonTitleSize);
        }
    }
    list->entries = entries;
    list->count = static_cast<int>(count);
}

FILE *OpenLessonText(const char *name, const char *sisterLanguage)
{
    char path[128];
    // The current language is tried first, then the sister language, and last the file without a
    // language suffix. The caller must close the file it gets, and null means that none of them
    // could be opened.
    const char *languages[2] = {LanguageName, sisterLanguage};
    for (const char *language : languages) {
        if (language == nullptr || language[0] == 0) {
            continue;
        }
        std::snprintf(path, sizeof(path), "data\\training\\%s_%s.txt", name, language);
        if (FILE *file = PlatformOpenFile(path, "rb")) {
            return file;
        }
    }
    std::snprintf(path, sizeof(path), "data\\training\\%s.txt", name);
    return PlatformOpenFile(path, "rb");
}

// Returns null on success or an error text. The version is the caller's choice, but ReadLessonFile
// accepts only LessonFileVersion.
const char *WriteLessonFile(const char *path, const LessonHeader &header, int version)
{
    DataStream stream;
    if (const char *error = stream.OpenWrite(nullptr, path, LessonFileId, version)) {
        return error;
    }
    stream.WriteU8(header.type);
    stream.WriteU8(header.config);
    stream.WriteU8(header.minimumStop);
    stream.WriteU8(header.count);
    stream.WriteU32(static_cast<uint32_t>(header.firstTime));
    stream.WriteU32(static_cast<uint32_t>(header.secondTime));
    stream.WriteU32(static_cast<uint32_t>(header.timeLimit));
    stream.WriteU32(static_cast<uint32_t>(header.stopLimit));
    uint32_t speed = 0;
    // The bits of the float are copied unchanged into an integer, because the value is written as
    // 32 raw bits and a cast would round it.
    std::memcpy(&speed, &header.minimumSpeed, sizeof(speed));
    stream.WriteU32(speed);
    stream.WriteBytes(header.car, sizeof(header.car));
    stream.WriteBytes(header.track, sizeof(header.track));
    stream.WriteBytes(header.layout, sizeof(header.layout));
    stream.WriteBytes(header.picture, sizeof(header.picture));
    // A failure while writing is reported only here, so the result of Close must not be ignored.
    return stream.Close() != 0 ? "the lesson file could not be written" : nullptr;
}

const char *WriteLessonList(const char *path, const LessonListEntry *entries, int count, int version)
{
    DataStream stream;
    if (const char *error = stream.OpenWrite(nullptr, path, LessonListFileId, version)) {
        return error;
    }
    // The count goes in front of the entries, where ReadLessonList expects it. It is not limited
    // here, but the reader takes at most MaxLessons entries.
    stream.WriteU32(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        // The title is left out, as it is looked up again from the text file on reading.
        stream.WriteBytes(entries[i].name, sizeof(entries[i].name));
        stream.WriteU8(entries[i].difficulty);
        stream.WriteU8(entries[i].category);
        stream.WriteU8(entries[i].spare[0]);
        stream.WriteU8(entries[i].spare[1]);
    }
    return stream.Close() != 0 ? "the lesson list could not be written" : nullptr;
}
