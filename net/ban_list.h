#pragma once

#include <cstdint>
#include <ctime>

// The host's banned user names, each with the time it was set and its length
// in hours, kept in data\misc\bans.ban. The list is read from the file again
// before every check and change, so several hosts on one machine share it.

constexpr int BanListCapacity = 400;
constexpr int BanRecordSize = 40;
constexpr int BanNameSize = 24;
constexpr int BanFileVersion = 246;
constexpr const char *BanFilePath = "data\\misc\\bans.ban";
constexpr const char *BanFileId = "KZVBAN";

struct BanRecord {
    char name[BanNameSize];  // zero-terminated, at most 23 characters
    uint64_t setTime;        // FILETIME: 100 ns units since 1601-01-01 UTC
    uint32_t hours;
};

struct BanListState {
    BanRecord records[BanListCapacity];
    int count;
};

extern BanListState BanList;

// The wall clock the bans are timed by (seconds since 1970); the program
// sets its own (a test's fake one in the program tests). Null: the system's.
using BanWallClock = std::time_t (*)();
void SetBanWallClock(BanWallClock clock);

// The current UTC time as a FILETIME.
uint64_t GetSystemFileTime();

// Reads the file into BanList. A missing file leaves the list as it is; a
// first word other than 0, or a count the file cannot hold, prints "File is
// corrupted :" with the path and empties the list. Expired bans are dropped.
void LoadBanList();
// Writes BanList; nothing when the file cannot be made.
void SaveBanList();
// Removes every ban whose hours have passed.
void DropExpiredBans();
// Bans `name` for `days` (0: 12 hours): renews a ban of the same name (any
// case), else appends one, pushing out the first when 400 are held; saves.
// An empty name is never banned.
void AddBan(const char *name, int days);
// Removes record i (0-based), moving the later ones down.
void RemoveBanAt(int i);
// Removes every ban of `name` (any case) from the file's list and saves.
void UnbanUser(const char *name);
// Whether the file holds a ban of `name` (any case) that has not expired;
// never for an empty name.
bool IsUserBanned(const char *name);
// A 12-hour ban of a non-empty user name (the wrong-way rule's).
void ImposeShortBan(const char *name);

// The leave reasons of a guest the host drops by name.
constexpr uint8_t LeaveKicked = 3;
constexpr uint8_t LeaveBanned = 4;

// An admin's, a vote's or the ban list's drop of a user. With ban set and a
// name that is not empty: bans `name` for `days` (AddBan), prints which ban
// it was and tells the master server (ReportBanToMaster). Then, banned or
// only kicked: when `socket` is a connected socket index, the first
// connected socket from it on whose user name is `name` (any case) and that
// serves a guest connection gets that connection's leaving set to
// LeaveBanned or LeaveKicked; the host's supervision drops and announces
// it. That guest is told why first (MP_MESSAGE of kind LinkEndKicked or
// LinkEndBanned: "<name> was kicked", or "<name> was banned" and the ban's
// text). A guest without a user name is banned by its address instead
// (IsAddressBanned), for 12 hours.
void BanUser(const char *name, bool ban, int days, int socket);
// The number of connected guests whose user name is `name` (any case): the
// admin commands drop by name only when exactly one matches.
int CountGuestsNamed(const char *name);
// Whether the guest at that dotted address was banned by its address in
// the last 12 hours (this program's run only; no file keeps these).
bool IsAddressBanned(const char *ipText);
void ClearAddressBans();
// Tells the master server of a ban of `name` for the last guest connection
// with that user name that has a master user id, while the master link is
// up (report type 3 with the id). It drops nobody.
void ReportBanToMaster(const char *name);

// Registers the car rules' ban of a connection's user name.
void RegisterBanList();
