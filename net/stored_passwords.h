#pragma once

#include <cstdint>

struct MenuPage;

// The game passwords the guest typed for the hosts it joined, so that the
// connect screen fills the password field by itself the next time the same
// host is chosen. In memory a list of 20-byte records, on disk
// data\misc\ssp.bin: the data-file header ("KZVSSP", version 0), u32 count,
// then the records as in memory (u32 key, 16 password bytes).

constexpr int StoredPasswordLength = 16;   // with its zero: at most 15 characters
constexpr int StoredPasswordRecordSize = 20;
constexpr const char *StoredPasswordFilePath = "data\\misc\\ssp.bin";
constexpr const char *StoredPasswordFileId = "KZVSSP";
constexpr int StoredPasswordFileVersion = 0;

struct StoredPasswordRecord {
    uint32_t key;                          // GetStoredPasswordKey of the host
    char password[StoredPasswordLength];   // zero-terminated, zero-padded
};
static_assert(sizeof(StoredPasswordRecord) == StoredPasswordRecordSize);

// The list: a heap array and its count (no array when empty).
struct StoredPasswordList {
    StoredPasswordRecord *records = nullptr;
    int count = 0;
};
extern StoredPasswordList StoredPasswords;

// "host_pw": the password given for the join target (typed in the connect
// screen's field, recalled from the list, or the command line's join
// password in start mode 3). Always zero-terminated.
extern char HostPassword[StoredPasswordLength];

// The key of the current join target: the CRC (CrcAddString from 0) of
// "host_nm" without colour codes in upper case when "ip_name" is 1, else of
// "host_ip:host_port". 0 (an empty name) is never stored or looked up.
uint32_t GetStoredPasswordKey();
// The record of key, or null.
StoredPasswordRecord *FindStoredPassword(uint32_t key);
// HostPassword := the stored password of the join target, or empty.
void RecallStoredPassword();
// Keeps HostPassword for the join target and saves the list: a stored
// record takes a non-empty password and is removed by an empty one; a host
// without a record gets one (also with an empty password).
void StorePassword();
// The password of a join the program was started for (start mode 3): the
// command line's join password, when one was given, becomes HostPassword and
// is stored for the join target; else the stored one is recalled. The list
// is the loaded one (LoadStoredPasswords).
void TakeStartJoinPassword();
// Writes the list to ssp.bin; nothing when the file cannot be made.
void SaveStoredPasswords();
// Replaces the list with the file's. A missing file or a wrong header leaves
// the list empty; a count the file cannot hold prints "File is corrupted :"
// with the path and leaves it empty. Each password is ended within its field.
void LoadStoredPasswords();
// Frees the list.
void ClearStoredPasswords();

// The connect screen's field change callbacks: the host name, address or
// port changed (recall), the password changed (store).
void RecallStoredPasswordCb(MenuPage *owner, intptr_t a, intptr_t b);
void StorePasswordCb(MenuPage *owner, intptr_t a, intptr_t b);
