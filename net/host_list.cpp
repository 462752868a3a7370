/*
 * Holds the host records in three arrays of one shared capacity and derives the shown array from
 * the full one. AddHostRecord must come first: it allocates the arrays and copies the filter
 * words. Answers are then appended to the full array and placed in the shown one. A change of
 * filter or sort column writes a global setting and rebuilds the shown array from the full one, so
 * a record that was only put into the shown array is lost at the next rebuild. Grouped texts stay
 * in front of the sorted joinable records, and the insertion search relies on that.
 */
#include "net/host_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "world/track_sites.h"

HostRecords HostList;
int HostSortColumn = 2;

namespace {

// Deleting a null pointer does nothing, so this also works before the first allocation. Pointers,
// capacity and counts are reset together because the adding functions test them before they write.
void FreeLists()
{
    delete[] HostList.listed;
    delete[] HostList.full;
    delete[] HostList.shown;
    HostList.listed = nullptr;
    HostList.full = nullptr;
    HostList.shown = nullptr;
    HostList.capacity = 0;
    HostList.listedCount = 0;
    HostList.fullCount = 0;
    HostList.shownCount = 0;
}

// HostFiltersChanged compares these words as raw bytes, so the copy kept with the list and the
// current one must both be filled here, in one order.
void CopyFilterWords(uint32_t out[5])
{
    out[0] = RulesY;
    out[1] = RulesN;
    out[2] = FlagsY;
    out[3] = FlagsN;
    out[4] = MpFilter;
}

// The name without colour codes, ended.
void PlainName(char out[HostNameSize + 1], const char *name)
{
    // A name may fill all 32 bytes without a terminator. The zeroed buffer of 33 bytes ends it
    // before the colour codes are stripped.
    char ended[HostNameSize + 1] = {};
    std::memcpy(ended, name, HostNameSize);
    StripColourCodes(out, ended, HostNameSize);
    out[HostNameSize] = 0;
}

// Bytes go through unsigned char because tolower is undefined for negative values. The loop ends
// at the first difference or at the common end: "ab" against "abc" gives 0 - 'c', so the shorter
// name sorts first.
int CompareNoCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
}

int Descending(int a, int b)
{
    return a > b ? -1 : a < b ? 1 : 0;
}

int Ascending(int a, int b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// The compare is bounded because a text may fill its field unterminated. Case and colour codes
// count here, unlike in the name sort.
bool SameText(const char *a, const char *b)
{
    return std::strncmp(a, b, HostNameSize) == 0;
}

// Valid shown records are the joinable ones; the grouped texts are not.
bool IsValidShown(const HostRecord &record)
{
    return record.state != HostNoAnswer;
}

}  // namespace

void ClearHostRecords()
{
    FreeLists();
    HostList.canJoin = 0;
    HostList.noReply = 0;
    HostList.wrongVersion = 0;
}

void AddHostRecord(int count)
{
    ClearHostRecords();
    // Copied before the count is tested, so HostFiltersChanged has a valid reference for an empty
    // list too.
    CopyFilterWords(HostList.filterCopy);
    if (count <= 0) {
        return;
    }
    // The parentheses zero the records, which makes their starting state HostNoAnswer.
    HostList.listed = new HostRecord[count]();
    HostList.full = new HostRecord[count]();
    HostList.shown = new HostRecord[count]();
    HostList.capacity = count;
}

void SetHostRecordAt(const HostRecord &record)
{
    if (HostList.full == nullptr || HostList.fullCount >= HostList.capacity) {
        return;
    }
    HostList.full[HostList.fullCount++] = record;
}

// Neither the filters nor the record's state is tested here; the caller decides whether the record
// belongs in the shown list.
int InsertHostSorted(const HostRecord &record)
{
    if (HostList.shown == nullptr || HostList.shownCount >= HostList.capacity) {
        return -1;
    }
    // The grouped texts stand in front; among the valid records the new one
    // goes behind every record that does not sort after it.
    int low = 0;
    // Groups must be skipped first: they are not in sort order, and the binary search below needs
    // a sorted range.
    while (low < HostList.shownCount && !IsValidShown(HostList.shown[low])) {
        ++low;
    }
    int high = HostList.shownCount;
    // Finds the first record that sorts after the new one. With pings 10, 20, 20, 30 and a new 20,
    // low goes from 0 to 3, high drops to 3, and the record lands at index 3, behind its equals.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (CompareHostRecords(HostList.shown[middle], record) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const int at = low;
    // The ranges overlap, hence memmove. The capacity test above leaves room for the last record
    // to move up by one.
    std::memmove(&HostList.shown[at + 1], &HostList.shown[at],
                 static_cast<size_t>(HostList.shownCount - at) * sizeof(HostRecord));
    HostList.shown[at] = record;
    ++HostList.shownCount;
    ++HostList.canJoin;
    return at;
}

void AppendHostRecord(const HostRecord &record)
{
    // Counted before any test, so the total includes hosts whose text finds no list or no room.
    ++HostList.wrongVersion;
    if (HostList.shown == nullptr) {
        return;
    }
    for (int i = 0; i < HostList.shownCount; ++i) {
        HostRecord &entry = HostList.shown[i];
        if (!IsValidShown(entry) && SameText(entry.name, record.name)) {
            // The group's count is 16 bits wide and stops at 65535 instead of wrapping to 0.
            if (entry.port < 0xffff) {
                ++entry.port;
            }
            return;
        }
    }
    if (HostList.shownCount >= HostList.capacity) {
        return;
    }
    std::memmove(&HostList.shown[1], &HostList.shown[0], static_cast<size_t>(HostList.shownCount) * sizeof(HostRecord));
    HostList.shown[0] = record;
    // The state is forced so that IsValidShown recognises the entry as a group, whatever state the
    // caller passed.
    HostList.shown[0].state = HostNoAnswer;
    HostList.shown[0].port = 1;
    ++HostList.shownCount;
}

void RebuildHostList()
{
    // The no-reply count is not kept in the lists (a host that never
    // answered is in neither): it stays as it is.
    HostList.shownCount = 0;
    // Both counters are reset because the passes below count every record again.
    HostList.canJoin = 0;
    HostList.wrongVersion = 0;
    if (HostList.full == nullptr) {
        return;
    }
    // The same order as inserting each record in turn (equal records in
    // arrival order), by one stable sort: a click on a filter or a column
    // head rebuilds a list of thousands at once.
    std::vector<int> order;
    // Indices are sorted instead of whole records, so the sort moves an int, not 112 bytes.
    order.reserve(static_cast<size_t>(HostList.fullCount));
    for (int i = 0; i < HostList.fullCount; ++i) {
        const HostRecord &record = HostList.full[i];
        if (record.state == HostNoAnswer) {
            // Groups enter the shown list during this pass, before any joinable record is written,
            // which keeps them in front.
            AppendHostRecord(record);
        } else if (PassesHostFilters(record)) {
            order.push_back(i);
        }
    }
    if (HostSortColumn == 1) {
        // Names compare without colour codes and letter case: made once.
        std::vector<std::array<char, HostNameSize + 1>> keys(static_cast<size_t>(HostList.fullCount));
        for (int i : order) {
            char *key = keys[static_cast<size_t>(i)].data();
            PlainName(key, HostList.full[i].name);
            for (char *c = key; *c != 0; ++c) {
                *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
            }
        }
        std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
            return std::strcmp(keys[static_cast<size_t>(a)].data(), keys[static_cast<size_t>(b)].data()) < 0;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [](int a, int b) {
            return CompareHostRecords(HostList.full[a], HostList.full[b]) < 0;
        });
    }
    for (int i : order) {
        // Each full record yields at most one shown entry, so this bound only guards the array.
        if (HostList.shownCount >= HostList.capacity) {
            break;
        }
        HostList.shown[HostList.shownCount++] = HostList.full[i];
        ++HostList.canJoin;
    }
}

// Ping, name and track sort upwards; version, players and guests sort downwards, so the larger
// value comes first.
int CompareHostRecords(const HostRecord &a, const HostRecord &b)
{
    switch (HostSortColumn) {
    case 0:
        return Descending(a.versionKey, b.versionKey);
    case 1: {
        char nameA[HostNameSize + 1];
        char nameB[HostNameSize + 1];
        PlainName(nameA, a.name);
        PlainName(nameB, b.name);
        return CompareNoCase(nameA, nameB);
    }
    case 2:
        return Ascending(a.ping, b.ping);
    case 3: {
        const int order = std::strncmp(a.track, b.track, HostTrackTextSize);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    // Equal player counts are settled by the larger car limit: 12 of 20 sorts before 12 of 16.
    case 4: {
        const int players = Descending(a.playersInRace, b.playersInRace);
        return players != 0 ? players : Descending(a.maxCars, b.maxCars);
    }
    // Every column value outside 0 to 4 sorts by guests, then by the guest limit.
    default: {
        const int guests = Descending(a.guests, b.guests);
        return guests != 0 ? guests : Descending(a.maxGuests, b.maxGuests);
    }
    }
}

bool IsNonV1Host(const HostRecord &record)
{
    char plain[HostNameSize + 1];
    PlainName(plain, record.name);
    // Only a capital V matches: a name beginning "v1" counts as non-V1.
    return !(plain[0] == 'V' && plain[1] == '1');
}

bool PassesHostFilters(const HostRecord &record)
{
    // All required bits must be present and no excluded one. With RulesY 6, allowed cars 7 pass (7
    // & 6 is 6), while 5 fail (5 & 6 is 4).
    if ((record.allowedCars & RulesY) != RulesY || (record.allowedCars & RulesN) != 0) {
        return false;
    }
    if ((record.ruleFlags & FlagsY) != FlagsY || (record.ruleFlags & FlagsN) != 0) {
        return false;
    }
    const bool isPrivate = (record.hostFlags & HostFlagPassword) != 0;
    if ((MpFilter & FilterHidePrivate) && isPrivate) {
        return false;
    }
    // With both this bit and FilterHidePrivate set, no host passes.
    if ((MpFilter & FilterHidePublic) && !isPrivate) {
        return false;
    }
    if ((MpFilter & FilterHideEmpty) && record.guests == 0) {
        return false;
    }
    if ((MpFilter & FilterV1Only) && IsNonV1Host(record)) {
        return false;
    }
    if ((MpFilter & FilterHideNoUdp) && (record.hostFlags & HostFlagAnswersUdp) == 0) {
        return false;
    }
    return true;
}

// A rebuild does not renew the copy, so this stays true until the filters return to their old
// values or a new list is begun.
bool HostFiltersChanged()
{
    uint32_t now[5];
    CopyFilterWords(now);
    return std::memcmp(now, HostList.filterCopy, sizeof(now)) != 0;
}

void ToggleHostFilter(uint32_t *must, uint32_t *mustNot, uint32_t bit)
{
    if (must == nullptr || mustNot == nullptr) {
        return;
    }
    // The "must" word is tested first, so a bit set in only one word steps through the three
    // states in a fixed cycle.
    if (*must & bit) {
        *must &= ~bit;
        *mustNot |= bit;
    } else if (*mustNot & bit) {
        *mustNot &= ~bit;
    } else {
        *must |= bit;
    }
    RebuildHostList();
}

void ToggleHostKindFilter(uint32_t bit)
{
    MpFilter ^= bit;
    RebuildHostList();
}

void SetHostSortColumn(int column)
{
    HostSortColumn = column;
    RebuildHostList();
}

void FormatHostVersion(char out[HostVersionTextSize], uint8_t letter, uint8_t number)
{
    std::memset(out, 0, HostVersionTextSize);
    // Letter, two digits and the terminator fill the 4 bytes exactly, as in "Z28"; a third digit
    // would not fit.
    if (number <= 99) {
        std::snprintf(out, HostVersionTextSize, "%c%d", letter, number);
    } else {
        out[0] = static_cast<char>(letter);
    }
}

void FormatHostTrack(char out[HostTrackTextSize], char letter0, char letter1, int config, int reversed)
{
    std::memset(out, 0, HostTrackTextSize);
    const char code[3] = {letter0, letter1, 0};
    const int site = FindTrackSiteByCode(code);
    // Configurations count from 1, so configuration 1 reads configNames[0]. An unknown site, a
    // number out of range or a missing name falls through to the raw form.
    if (site >= 0 && config >= 1 && config <= SiteTable[site].configCount &&
        SiteTable[site].configNames[config - 1] != nullptr) {
        const TrackSite &row = SiteTable[site];
        if (reversed) {
            std::snprintf(out, HostTrackTextSize, "^L%s %s %s", row.name, row.configNames[config - 1],
                          Tx(Text_3g_cfg_reve));
        } else {
            std::snprintf(out, HostTrackTextSize, "^L%s %s", row.name, row.configNames[config - 1]);
        }
        return;
    }
    // Unprintable letters become '?', so the text can be displayed. Letters B and L with
    // configuration 2, reversed, give "BL2R".
    const char safe0 = std::isprint(static_cast<unsigned char>(letter0)) ? letter0 : '?';
    const char safe1 = std::isprint(static_cast<unsigned char>(letter1)) ? letter1 : '?';
    std::snprintf(out, HostTrackTextSize, "%c%c%d%s", safe0, safe1, config, reversed ? "R" : "");
}
