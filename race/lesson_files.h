#pragma once

#include <cstdint>
#include <cstdio>

struct MenuPage;

// Training lessons on disk, all in data\training\: the list lessons.lll
// ("KZVLLL") names the lessons in their order; per lesson a description
// <name>.lsn ("KZVLSN"), an optional layout <name>.lyt, a picture <name>.jpg
// and a text <name>_<language>.txt or <name>.txt. The readers print nothing:
// a missing list gives no lessons, a missing description refuses the lesson.

constexpr const char *LessonListPath = "data\\training\\lessons.lll";
constexpr const char *LessonListFileId = "KZVLLL";
constexpr int LessonListVersion = 3;            // this version and earlier ones are read
constexpr const char *LessonFileId = "KZVLSN";
constexpr int LessonFileVersion = 3;            // exactly this version is read
constexpr int LessonListEntrySize = 36;
constexpr int LessonFileSize = 144;             // header included
// Results are kept per list index in the player file's 256 bytes.
constexpr int MaxLessons = 256;
constexpr int LessonNameSize = 32;
constexpr int LessonTitleSize = 48;
constexpr int LessonPictureSize = 16;

// Lesson types.
constexpr int LessonTimed = 0;       // finish within the limit; standard by time
constexpr int LessonStopping = 1;    // checkpoint speed, then stop within the stop limit
constexpr int LessonRace = 2;        // three computer drivers; standard by position
constexpr int LessonFreeDrive = 3;   // no pass or fail

// A free drive's three times, as the reader gives them (hundredths).
constexpr int32_t FreeDriveTimeLimit = 360000;

// The description of one lesson. Text fields are always terminated.
struct LessonHeader {
    uint8_t type = 0;
    uint8_t config = 0;           // track configuration number
    uint8_t minimumStop = 0;      // seconds; 0: no pit stop asked
    uint8_t count = 1;            // 0 in the file reads as 1
    int32_t firstTime = 0;        // hundredths: the best standard
    int32_t secondTime = 0;
    int32_t timeLimit = 0;
    int32_t stopLimit = 0;        // a stopping lesson's limit
    float minimumSpeed = 0.0f;    // m/s at the checkpoint (stopping lesson)
    char car[LessonNameSize] = {};
    char track[LessonNameSize] = {};
    char layout[LessonNameSize] = {};   // empty: no layout
    char picture[LessonPictureSize] = {};
};

struct LessonListEntry {
    char name[LessonNameSize];    // base name of the lesson's files
    uint8_t difficulty;           // 0 easy, 1 medium, 2 hard, 3 shown empty
    uint8_t category;
    uint8_t spare[2];
    char title[LessonTitleSize];  // from the text file, else the name
};

struct LessonList {
    int count = 0;
    LessonListEntry *entries = nullptr;

    void Init();
    void Free();
};

// Reads data\training\<name>.lsn into the header: 1 when read, 0 when the
// file is missing, of another version or cut short. The page is unused:
// failures are silent.
int ReadLessonFile(LessonHeader *header, const char *name, MenuPage *page);
// Reads the list file: at most 256 entries and no more than the file holds;
// a missing or unreadable list gives an empty list. Titles come from each
// lesson's text file (see OpenLessonText) when its first line is "@Title".
void ReadLessonList(LessonList *list, const char *sisterLanguage);
// One 36-byte entry from the stream (the title is left empty).
struct DataStream;
void ReadLessonListEntry(LessonListEntry *entry, DataStream *stream);
// The lesson's text file: <name>_<language>.txt with the loaded language,
// then with its sister language, then <name>.txt; null when none opens.
FILE *OpenLessonText(const char *name, const char *sisterLanguage);

// The writers of the two formats (the generator's and the tests'): the
// header's fields as they stand, the entries' 36 bytes. 0, or the error text.
const char *WriteLessonFile(const char *path, const LessonHeader &header, int version);
const char *WriteLessonList(const char *path, const LessonListEntry *entries, int count, int version);
