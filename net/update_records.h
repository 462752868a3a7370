#pragma once

#include <cstdint>

#include "core/update_files.h"

// The program's update records: the file and mirror records the master
// server sends with an update offer, the report records sent back after the
// downloads, and the restart data file kzv_restart.bin handed to the
// restarter (docs/update_records.md). Words are little-endian. Main thread
// only.

// A file to download (136 bytes, "AUI" and a zero). The first record of a
// list also carries the list's counts.
struct UpdateFileRecord {
    uint8_t tag[4];
    uint8_t unused0[5];
    uint8_t fileCount;      // the number of file records (first record)
    uint8_t mirrorCount;    // the number of mirror records to ask for
    uint8_t restart;        // 1: the file goes into kzv_restart.bin
    uint8_t unused1[8];
    char description[60];   // shown in the file list
    char fileName[40];      // relative path, on the server and here
    uint8_t restarterField[8];
    uint32_t size;          // bytes
    uint32_t check;         // CrcOfBlock of the file
};
static_assert(sizeof(UpdateFileRecord) == 136, "a file record is 136 bytes");

// A download mirror (144 bytes, "MIR" and a zero).
struct UpdateMirrorRecord {
    uint8_t tag[4];
    char prefix[80];        // "server/path/": the file name is appended
    char webAddress[40];    // shown in the mirror list
    char country[20];       // shown in the mirror list
};
static_assert(sizeof(UpdateMirrorRecord) == 144, "a mirror record is 144 bytes");

// One download attempt, reported to the master (128 bytes, "URP" and a
// zero).
struct UpdateReportRecord {
    char tag[4];
    char prefix[80];        // the address prefix used
    char fileName[40];
    uint8_t result;         // the downloader's result (255 for 0), or '#'
    uint8_t unused[3];
};
static_assert(sizeof(UpdateReportRecord) == 128, "a report record is 128 bytes");

constexpr int UpdateFileRecordSize = 136;
constexpr int UpdateMirrorRecordSize = 144;
constexpr int UpdateReportRecordSize = 128;
constexpr int UpdateMirrorLimit = 25;
// Attempts reported per file: the chosen mirror, then the default server.
constexpr int UpdateReportsPerFile = 2;
// The result byte of a file found already present and correct.
constexpr uint8_t UpdateReportAlreadyCorrect = '#';
// A result code that stands for "already present and correct".
constexpr int UpdateResultAlreadyCorrect = -1;
// A result code that stands for "downloaded": its report's result byte
// stays 0.
constexpr int UpdateResultDownloaded = -2;

constexpr const char *DefaultUpdateWebAddress = "www.kzv.invalid";
constexpr const char *DefaultUpdateCountry = "England";
// The default server's address prefix, "<server>/": the update server
// (net/downloader.h `UpdateServer`: under ".invalid", or KZV_UPDATE_SERVER's
// "address:port" when it is well formed).
const char *DefaultUpdatePrefix();

// The update offer as the master link builds it and the update screen uses
// it.
struct UpdateLists {
    UpdateFileRecord *files = nullptr;
    int fileCapacity = 0;       // the first record's count
    int fileCount = 0;
    int fileRecordsSeen = 0;    // taken or refused
    UpdateMirrorRecord mirrors[UpdateMirrorLimit] = {};
    int mirrorCount = 0;
    int mirrorRecordsSeen = 0;  // taken or refused
    int expectedMirrors = -1;   // -1 while not yet known
    uint32_t totalSize = 0;
    uint32_t finishedBytes = 0;
    uint32_t lastRecordTime = 0;
    UpdateReportRecord *reports = nullptr;
    int reportCapacity = 0;
    int reportCount = 0;
    int reportsSent = 0;
    RestartEntry *restart = nullptr;
    int restartCapacity = 0;
    int restartCount = 0;
};
extern UpdateLists UpdateOffer;

// The update-finished (report) state shared by the update screen and the
// master link: 0 idle; 1 the downloads are done and wait to be reported; 2
// the report link is open and each "SUT" takes the next report.
constexpr int UpdateReportIdle = 0;
constexpr int UpdateReportWanted = 1;
constexpr int UpdateReportSending = 2;
extern int UpdateReportState;

// A file name from the master may name only a file inside the program's
// folder: core's IsPlainRelativeName, the rule the restarter checks again.
bool IsSafeUpdateFileName(const char *name, int size);

// A received file record that may be used: its tag, its ended file name
// that passes IsSafeUpdateFileName. (Its display text is ended when
// stored.)
bool IsUsableUpdateFileRecord(const uint8_t *bytes, int size);
bool IsUsableUpdateMirrorRecord(const uint8_t *bytes, int size);

// The first file record: a list for its count (byte 9) with the record as
// its first entry; the total size is its size; the byte counters and the
// mirrors cleared; the record time stamped. False (nothing changed) when a
// list exists, the count is 0 or the record is not usable.
bool BeginUpdateFileList(const uint8_t *bytes, int size, uint32_t now);
// The next file record, while fewer than the count have come: its size
// adds to the total. False when it was not taken (no list, full, not
// usable: the list then lacks that file).
bool AddUpdateFileRecord(const uint8_t *bytes, int size, uint32_t now);
// The next mirror, up to 25; stamps the record time. False when not taken.
bool AddUpdateMirror(const uint8_t *bytes, int size, uint32_t now);
// The default mirror (the default update server, the built-in web address,
// "England"), added as the update screen does when the files name no
// mirrors.
bool AddDefaultUpdateMirror(uint32_t now);
// Frees the report and restart lists and clears their counters.
void FreeUpdateLists();
// Frees the file list and clears the mirrors and the counters as the update
// screen does when it closes (the report and restart lists stay).
void ClearUpdateFileList();
// The last non-zero mirror-count byte of the file records (0 when none).
int ExpectedUpdateMirrors();

// The master link's handling of the offer's records (the host list's
// link): what the caller does next.
struct UpdateOfferStep {
    bool openScreen = false;  // the first file record began the list: open the update screen
    bool askFile = false;     // send the 4-byte request "AUI"
    bool askMirror = false;   // send the 4-byte request "MIR"
};
// An "AUI" record: the first (no list yet) begins the list and asks for
// the next while the count is 2 or more; a later one is added and the next
// asked for while fewer than the count have come.
UpdateOfferStep TakeUpdateFileRecord(const uint8_t *bytes, int size, uint32_t now);
// A "MIR" record (only while a file list exists): added, and the next asked
// for while fewer than the expected mirrors have come.
UpdateOfferStep TakeUpdateMirrorRecord(const uint8_t *bytes, int size, uint32_t now);

// A report of one download attempt (at most two per file listed): result
// 0 is sent as 255, UpdateResultAlreadyCorrect as '#', UpdateResultDownloaded
// as 0. False when the list is full.
bool AddUpdateReport(const char *prefix, const char *fileName, int result);
// The next report to send, or null after the last; each call moves on.
const UpdateReportRecord *NextUpdateReport();

// A downloaded file's restart entry: only a record with byte 11 set adds
// one. False when none was added.
bool AddRestartEntry(const UpdateFileRecord &record);
// Writes the restart data file: u32 entry count, then the 48-byte entries,
// no header. False when it could not be written whole.
bool WriteRestartFile(const char *path);
