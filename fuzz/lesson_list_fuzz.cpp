// The lesson list data\training\lessons.lll as the Select Lesson screen reads
// it, with a text file for its first entry's name: at most 256 entries, no
// more than the file holds, names and titles ended inside their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "race/lesson_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    FuzzWriteFile(LessonListPath, data, size);
    static const uint8_t text[] = "@A title from the text file\nObjective\n\\\n";
    // The first entry's name is the 32 bytes after the count.
    char name[LessonNameSize] = {};
    if (size >= 12 + LessonNameSize) {
        std::memcpy(name, data + 12, LessonNameSize - 1);
    }
    char path[96] = {};
    const bool plain = name[0] != 0 && std::strpbrk(name, "\\/:.") == nullptr;
    if (plain) {
        std::snprintf(path, sizeof(path), "data\\training\\%s.txt", name);
        FuzzWriteFile(path, text, sizeof(text) - 1);
    }
    LessonList list;
    list.Init();
    ReadLessonList(&list, nullptr);
    const size_t room = size > 12 ? (size - 12) / LessonListEntrySize : 0;
    if (list.count < 0 || list.count > MaxLessons || static_cast<size_t>(list.count) > room) {
        __builtin_trap();
    }
    for (int i = 0; i < list.count; ++i) {
        if (std::strlen(list.entries[i].name) >= LessonNameSize ||
            std::strlen(list.entries[i].title) >= LessonTitleSize) {
            __builtin_trap();
        }
    }
    list.Free();
    if (plain) {
        FuzzRemoveFile(path);
    }
    FuzzRemoveFile(LessonListPath);
    return 0;
}
