#pragma once

#include <cstdint>

// The hosts the master server lists, as the host list screen checks and
// shows them. The master's entries (address, port, host flags) arrive first;
// each host is then asked directly, and a host that answered goes into the
// full list (in the order the answers came) and, through the filters and
// the sort column, into the shown list. Hosts that answered with a text (a
// host of another version) are grouped by that text in the shown list, each
// group counted.

constexpr int HostNameSize = 32;
constexpr int HostVersionTextSize = 4;
constexpr int HostTrackTextSize = 48;

// Record states.
constexpr uint8_t HostNoAnswer = 0;       // no answer yet, or answered with a text
constexpr uint8_t HostCheckStarted = 1;   // TCP check connecting
constexpr uint8_t HostNameAsked = 2;
constexpr uint8_t HostNameAnswered = 3;
constexpr uint8_t HostComplete = 4;
constexpr uint8_t HostFailed = 5;
constexpr uint8_t HostRefused = 6;        // refused with a text on the TCP check

// Host flags from the master.
constexpr uint8_t HostFlagPassword = 1;
constexpr uint8_t HostFlagModified = 4;
constexpr uint8_t HostFlagAnswersUdp = 8;

// Rule flags shown as tags.
constexpr uint32_t HostRuleCanReset = 128;
constexpr uint32_t HostRuleCruise = 512;

// The filter word's bits.
constexpr uint32_t FilterHidePrivate = 1u << 2;
constexpr uint32_t FilterHidePublic = 1u << 3;
constexpr uint32_t FilterHideEmpty = 1u << 4;
constexpr uint32_t FilterV1Only = 1u << 5;
constexpr uint32_t FilterHideNoUdp = 1u << 8;

// One listed host: 112 bytes.
struct HostRecord {
    char name[HostNameSize];              // host name, or the text a host answered with
    char version[HostVersionTextSize];    // "Z28", or the letter alone
    char track[HostTrackTextSize];
    uint32_t allowedCars;
    uint32_t ruleFlags;
    uint32_t ip;                          // host byte order (127.0.0.1 is 0x7f000001)
    uint8_t state;
    uint8_t previousState;
    uint16_t ping;                        // ms
    uint16_t port;                        // a grouped entry of the shown list: its count
    uint16_t versionKey;                  // version letter x 256 + number
    uint8_t hostFlags;
    uint8_t guests;
    uint8_t maxGuests;
    uint8_t freeAdminSlots;
    uint8_t maxCars;
    uint8_t playersInRace;
    uint8_t spare[2];
};
static_assert(sizeof(HostRecord) == 112, "a host record is 112 bytes");

struct HostRecords {
    HostRecord *listed = nullptr;   // the master's entries, in its order, checked one by one
    HostRecord *full = nullptr;     // every host that answered, in the order of the answers
    HostRecord *shown = nullptr;    // sorted and filtered, grouped texts first
    int capacity = 0;
    int listedCount = 0;
    int fullCount = 0;
    int shownCount = 0;
    int canJoin = 0;
    int noReply = 0;
    int wrongVersion = 0;
    // The filter words as they were when the list was asked for.
    uint32_t filterCopy[5] = {};
};
extern HostRecords HostList;

// Sort column: 0 version, 1 name, 2 ping, 3 track, 4 players.
extern int HostSortColumn;

// Frees every list; harmless when there is none.
void ClearHostRecords();
// The three lists for count records (none for 0), empty, and a copy of the
// current filter words.
void AddHostRecord(int count);
// Appends a copy to the full list (nothing when full).
void SetHostRecordAt(const HostRecord &record);
// Inserts a copy into the shown list behind every valid record that does
// not sort after it (equal records keep their arrival order) and counts it
// as joinable: its index, or -1 when the list is full.
int InsertHostSorted(const HostRecord &record);
// A host that answered with a text (or not at all): counted as of another
// version; grouped with an entry of the same text, whose count grows, else
// a new entry with count 1 at the front of the shown list.
void AppendHostRecord(const HostRecord &record);
// The shown list again from the full list, through the filters.
void RebuildHostList();
// < 0 when a sorts before b in the current sort column, 0 when equal.
int CompareHostRecords(const HostRecord &a, const HostRecord &b);
// The filters of the current filter words.
bool PassesHostFilters(const HostRecord &record);
// The name without colour codes does not begin with "V1".
bool IsNonV1Host(const HostRecord &record);
// The filter words differ from the copy the list was asked with.
bool HostFiltersChanged();

// The filter toggles: a bit moves between "must" (first click), "must not"
// (second) and neither (third); then the list is rebuilt.
void ToggleHostFilter(uint32_t *must, uint32_t *mustNot, uint32_t bit);
// Toggles a bit of the filter word and rebuilds.
void ToggleHostKindFilter(uint32_t bit);
// Sets the sort column and rebuilds.
void SetHostSortColumn(int column);

// Texts of a record's fields.
// "%c%d" of the letter and number (number at most 99), or the letter alone.
void FormatHostVersion(char out[HostVersionTextSize], uint8_t letter, uint8_t number);
// "^L<site> <configuration>" (with the translated "REV" for a reversed
// track) for a known site, else "<two letters><configuration>[R]".
void FormatHostTrack(char out[HostTrackTextSize], char letter0, char letter1, int config, int reversed);
