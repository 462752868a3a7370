/*
 * Remembers one password per host in a list that is kept in a file, with a checksum of the host's
 * name or address as the key. Recalling overwrites HostPassword with the remembered entry, and
 * storing takes the password from that same buffer, changes the list and saves it. Both derive the
 * key from the current server settings, so those must be set before either is called.
 */
#include "net/stored_passwords.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/checksum.h"
#include "core/command_line.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/race_links.h"

StoredPasswordList StoredPasswords;
char HostPassword[StoredPasswordLength];

namespace {

// Grows or shrinks the array to count records (count 0 frees it).
void ResizeStoredPasswords(int count)
{
    // Zero is handled apart because realloc with size 0 gives no dependable result.
    if (count <= 0) {
        std::free(StoredPasswords.records);
        StoredPasswords.records = nullptr;
        StoredPasswords.count = 0;
        return;
    }
    void *grown = std::realloc(StoredPasswords.records, static_cast<size_t>(count) * sizeof(StoredPasswordRecord));
    // A failed realloc leaves the old array valid, so pointer and count stay untouched; callers
    // detect failure by the unchanged count. On success the array may have moved, which ends the
    // life of record pointers taken earlier.
    if (grown == nullptr) {
        return;
    }
    StoredPasswords.records = static_cast<StoredPasswordRecord *>(grown);
    StoredPasswords.count = count;
}

void ReportCorruptPasswordFile()
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3g_filecorr), StoredPasswordFilePath);
    RacePrint(text, RaceMessageWarning);
}

}  // namespace

// Callers treat a key of 0 as no key. Colour codes are stripped and letters raised, so "My Host"
// and "MY HOST" find the same record.
uint32_t GetStoredPasswordKey()
{
    char name[sizeof(ServerName) + sizeof(ServerPort) + 2];
    if (AddressName == 1) {
        StripColourCodes(name, ServerName, static_cast<int>(sizeof(name)) - 1);
        name[sizeof(name) - 1] = 0;
        // The unsigned cast matters: toupper is undefined for negative char values.
        for (char *c = name; *c != 0; ++c) {
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
    } else {
        std::snprintf(name, sizeof(name), "%s:%s", ServerIp, ServerPort);
    }
    return CrcAddString(0, name);
}

StoredPasswordRecord *FindStoredPassword(uint32_t key)
{
    for (int i = 0; i < StoredPasswords.count; ++i) {
        if (StoredPasswords.records[i].key == key) {
            return &StoredPasswords.records[i];
        }
    }
    return nullptr;
}

void RecallStoredPassword()
{
    // Cleared first, so a host without a record leaves an empty password, not the previous host's.
    std::memset(HostPassword, 0, sizeof(HostPassword));
    const uint32_t key = GetStoredPasswordKey();
    if (StoredPasswords.count == 0 || key == 0) {
        return;
    }
    if (const StoredPasswordRecord *record = FindStoredPassword(key)) {
        CopyString(HostPassword, record->password, sizeof(HostPassword));
    }
}

// With a record present, a filled HostPassword replaces its password and an empty one deletes it.
// Without a record a new one is appended.
void StorePassword()
{
    const uint32_t key = GetStoredPasswordKey();
    if (key == 0) {
        return;
    }
    HostPassword[sizeof(HostPassword) - 1] = 0;
    StoredPasswordRecord *record = FindStoredPassword(key);
    if (record != nullptr && HostPassword[0] != 0) {
        CopyString(record->password, HostPassword, sizeof(record->password));
    } else if (record != nullptr) {
        // Closes the gap before shrinking: with 4 records and index 1, the 2 behind it move down
        // and the count becomes 3.
        const int index = static_cast<int>(record - StoredPasswords.records);
        std::memmove(record, record + 1, static_cast<size_t>(StoredPasswords.count - index - 1) * sizeof(*record));
        ResizeStoredPasswords(StoredPasswords.count - 1);
    } else {
        const int count = StoredPasswords.count;
        ResizeStoredPasswords(count + 1);
        // The array did not grow, so there is no slot to write to; the file is left as it was.
        if (StoredPasswords.count != count + 1) {
            return;
        }
        StoredPasswordRecord &added = StoredPasswords.records[count];
        added.key = key;
        CopyString(added.password, HostPassword, sizeof(added.password));
    }
    SaveStoredPasswords();
}

// A password from the command line wins over the remembered one and is stored for this host at
// once.
void TakeStartJoinPassword()
{
    if (CommandLineSettings.joinPassword[0] == 0) {
        RecallStoredPassword();
        return;
    }
    CopyString(HostPassword, CommandLineSettings.joinPassword, sizeof(HostPassword));
    StorePassword();
}

void SaveStoredPasswords()
{
    DataStream stream;
    if (stream.OpenWrite(nullptr, StoredPasswordFilePath, StoredPasswordFileId, StoredPasswordFileVersion) != nullptr) {
        return;
    }
    // LoadStoredPasswords reads the same order: the count, then key and fixed-length password per
    // record.
    stream.WriteU32(static_cast<uint32_t>(StoredPasswords.count));
    for (int i = 0; i < StoredPasswords.count; ++i) {
        stream.WriteU32(StoredPasswords.records[i].key);
        stream.WriteBytes(StoredPasswords.records[i].password, StoredPasswordLength);
    }
    stream.Close();
}

void LoadStoredPasswords()
{
    // Emptied up front, so a missing or unopenable file leaves no old entries behind.
    ClearStoredPasswords();
    if (!FileExists(StoredPasswordFilePath)) {
        return;
    }
    DataStream stream;
    int version = 0;
    if (stream.OpenRead(nullptr, StoredPasswordFilePath, StoredPasswordFileId, &version, StoredPasswordFileVersion,
                        0) != nullptr) {
        return;
    }
    const uint32_t count = stream.ReadU32();
    // A count beyond the records the file holds is a damaged file, not a
    // shorter list: nothing is allocated for it.
    const int64_t remaining = stream.Remaining();
    // Dividing the remaining bytes avoids the overflow that multiplying a huge count could cause,
    // and it bounds the count before the cast to int.
    if (stream.overrun || remaining < 0 || count > static_cast<uint64_t>(remaining) / StoredPasswordRecordSize) {
        stream.Close();
        ReportCorruptPasswordFile();
        return;
    }
    ResizeStoredPasswords(static_cast<int>(count));
    for (int i = 0; i < StoredPasswords.count; ++i) {
        StoredPasswordRecord &record = StoredPasswords.records[i];
        record.key = stream.ReadU32();
        stream.ReadBytes(record.password, StoredPasswordLength);
        // Ends the text even if the stored bytes fill the whole field.
        record.password[StoredPasswordLength - 1] = 0;
    }
    stream.Close();
}

void ClearStoredPasswords()
{
    ResizeStoredPasswords(0);
}

void RecallStoredPasswordCb(MenuPage *, intptr_t, intptr_t)
{
    RecallStoredPassword();
}

void StorePasswordCb(MenuPage *, intptr_t, intptr_t)
{
    StorePassword();
}
