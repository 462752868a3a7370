/*
 * Keeps the host's bans and applies them to guests. Name bans live in a file that is read into one
 * shared list, changed there and written back whole, so a caller loads before it adds or removes,
 * or it would write back a stale list. Expiry is worked out from the set time and the length
 * whenever the list is loaded, checked or added to. Guests without a user name are banned by
 * address in a separate table held only in memory. A drop marks the guest's connection and sends
 * it the reason, and the closing itself happens elsewhere.
 */
#include "net/ban_list.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/host_supervision.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/socket_layer.h"
#include "race/race_links.h"
#include "vehicle/car_network_services.h"

// The working copy of the file. A successful load replaces it, so a change that was not saved is
// lost at the next load.
BanListState BanList = {};

namespace {

BanWallClock BanClock = nullptr;

// FILETIME of 1970-01-01 UTC, in seconds.
constexpr uint64_t FileTimeUnixOffset = 11644473600ull;
constexpr uint64_t FileTimeUnitsPerSecond = 10000000ull;
constexpr uint64_t FileTimeUnitsPerHour = 3600ull * FileTimeUnitsPerSecond;

// The master report of a ban: the banned user's master user id.
constexpr int MasterReportBan = 3;

void CopyBanName(char *out, const char *name)
{
    // The whole field is cleared first because SaveBanList writes all 24 bytes. Without that, the
    // tail of a longer name held earlier in the slot would reach the file.
    std::memset(out, 0, BanNameSize);
    std::strncpy(out, name != nullptr ? name : "", BanNameSize - 1);
}

// A 24-byte name field of a record (not always zero-terminated) as text.
std::array<char, BanNameSize + 1> BoundedBanName(const char (&field)[BanNameSize])
{
    // One byte longer than the field and zeroed, so a name that fills all 24 bytes still ends in a
    // zero.
    std::array<char, BanNameSize + 1> text = {};
    std::memcpy(text.data(), field, BanNameSize);
    return text;
}

void ReportCorruptBanFile()
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3g_filecorr), BanFilePath);
    RacePrint(text, RaceMessageInfo);
}

}  // namespace

void SetBanWallClock(BanWallClock clock)
{
    BanClock = clock;
}

uint64_t GetSystemFileTime()
{
    // The fake clock, when set, drives both kinds of ban, since both take their time from here. A
    // clock of 0 gives 116444736000000000, and a time before 1601 gives 0 instead of wrapping to a
    // huge value.
    const std::time_t now = BanClock != nullptr ? BanClock() : std::time(nullptr);
    const int64_t seconds = static_cast<int64_t>(now) + static_cast<int64_t>(FileTimeUnixOffset);
    return seconds > 0 ? static_cast<uint64_t>(seconds) * FileTimeUnitsPerSecond : 0;
}

void LoadBanList()
{
    if (!FileExists(BanFilePath)) {
        return;
    }
    DataStream stream;
    int version = 0;
    // A non-null result means the open failed. The list in memory then stays as it was, as it does
    // with a missing file.
    if (stream.OpenRead(nullptr, BanFilePath, BanFileId, &version, BanFileVersion, 0) != nullptr) {
        return;
    }
    const uint32_t zero = stream.ReadU32();
    const uint32_t count = stream.ReadU32();
    // The records the file holds after its header words: a count beyond them
    // (or beyond the list) is a damaged file, not a shorter list.
    const size_t held = static_cast<size_t>(stream.end - stream.cursor) / BanRecordSize;
    // Checked before any record is read, so a damaged count can neither overrun the list nor read
    // past the data. With 80 bytes left the file holds 2 records, and a count of 3 is refused.
    if (stream.overrun || zero != 0 || count > static_cast<uint32_t>(BanListCapacity) || count > held) {
        stream.Close();
        BanList.count = 0;
        ReportCorruptBanFile();
        return;
    }
    BanList.count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        BanRecord &record = BanList.records[BanList.count++];
        stream.ReadBytes(record.name, BanNameSize);
        // The file's bytes may fill the whole field, while the comparisons need a terminated name.
        record.name[BanNameSize - 1] = 0;
        const uint32_t low = stream.ReadU32();
        const uint32_t high = stream.ReadU32();
        record.setTime = static_cast<uint64_t>(high) << 32 | low;
        record.hours = stream.ReadU32();
        // Read only to move on: 24 name bytes, 8 of time, 4 of hours and these 4 make the 40 of
        // BanRecordSize.
        stream.ReadU32();  // reserved
    }
    stream.Close();
    DropExpiredBans();
}

void SaveBanList()
{
    DataStream stream;
    if (stream.OpenWrite(nullptr, BanFilePath, BanFileId, BanFileVersion) != nullptr) {
        return;
    }
    stream.WriteU32(0);
    // The layout must stay in step with LoadBanList: a zero word, the count, then 40 bytes for
    // each record with the low half of the time first.
    stream.WriteU32(static_cast<uint32_t>(BanList.count));
    for (int i = 0; i < BanList.count; ++i) {
        const BanRecord &record = BanList.records[i];
        stream.WriteBytes(record.name, BanNameSize);
        stream.WriteU32(static_cast<uint32_t>(record.setTime));
        stream.WriteU32(static_cast<uint32_t>(record.setTime >> 32));
        stream.WriteU32(record.hours);
        stream.WriteZeros(4);
    }
    stream.Close();
}

void DropExpiredBans()
{
    const uint64_t now = GetSystemFileTime();
    int kept = 0;
    for (int i = 0; i < BanList.count; ++i) {
        const BanRecord &record = BanList.records[i];
        const uint64_t length = static_cast<uint64_t>(record.hours) * FileTimeUnitsPerHour;
        // The first test keeps a ban whose set time lies ahead of the clock, where the unsigned
        // subtraction would wrap and make it look long expired. A 12-hour ban lasts 432000000000
        // units and still holds at exactly that age.
        const bool expired = now > record.setTime && now - record.setTime > length;
        if (!expired) {
            // Compacts in place and keeps the order. `kept` never passes `i`, so no record is
            // overwritten before it has been looked at.
            BanList.records[kept++] = record;
        }
    }
    BanList.count = kept;
}

void AddBan(const char *name, int days)
{
    // A guest of a local network may have no user name: a ban of the empty
    // name would turn away every such guest.
    if (name == nullptr || name[0] == 0) {
        return;
    }
    // 3 days become 72 hours; 0 or a negative number gives the short ban of 12.
    const uint32_t hours = days > 0 ? static_cast<uint32_t>(days) * 24u : 12u;
    DropExpiredBans();
    const uint64_t now = GetSystemFileTime();
    for (int i = 0; i < BanList.count; ++i) {
        BanRecord &record = BanList.records[i];
        if (EqualsNoCase(record.name, name)) {
            // A renewal takes the new length even when it is shorter, and the record keeps its
            // place in the list.
            record.setTime = now;
            record.hours = hours;
            SaveBanList();
            return;
        }
    }
    // Expired bans have already gone by now, so a running ban is pushed out only when 400 of them
    // are held.
    if (BanList.count >= BanListCapacity) {
        RemoveBanAt(0);
    }
    BanRecord &record = BanList.records[BanList.count++];
    CopyBanName(record.name, name);
    record.setTime = now;
    record.hours = hours;
    SaveBanList();
}

void RemoveBanAt(int i)
{
    // Changes only the list in memory; saving is left to the caller.
    if (i < 0 || i >= BanList.count) {
        return;
    }
    for (int k = i; k + 1 < BanList.count; ++k) {
        BanList.records[k] = BanList.records[k + 1];
    }
    --BanList.count;
}

void UnbanUser(const char *name)
{
    name = name != nullptr ? name : "";
    LoadBanList();
    // Runs backwards because a removal moves the later records down: going forwards, the record
    // after a removed one would be skipped.
    for (int i = BanList.count - 1; i >= 0; --i) {
        if (EqualsNoCase(BanList.records[i].name, name)) {
            RemoveBanAt(i);
        }
    }
    SaveBanList();
}

bool IsUserBanned(const char *name)
{
    // An empty name is nobody's: a ban of it that an older list holds
    // matches no guest.
    if (name == nullptr || name[0] == 0) {
        return false;
    }
    LoadBanList();
    DropExpiredBans();
    for (int i = 0; i < BanList.count; ++i) {
        if (EqualsNoCase(BanList.records[i].name, name)) {
            return true;
        }
    }
    return false;
}

void ImposeShortBan(const char *name)
{
    if (name == nullptr || name[0] == 0) {
        return;
    }
    // The load must come before AddBan, which saves the whole list and would otherwise drop bans
    // that another host has written since.
    LoadBanList();
    AddBan(name, 0);
    ReportBanToMaster(name);
}

namespace {

// Bans of guests without a user name, by their address: for as long as
// this program runs, 12 hours each.
constexpr int AddressBanCapacity = 64;
constexpr uint64_t AddressBanHours = 12;

struct AddressBan {
    char ipText[sizeof(SocketRecord::ipText)];
    uint64_t setTime;
};

AddressBan AddressBans[AddressBanCapacity] = {};
int AddressBanCount = 0;

bool AddressBanExpired(const AddressBan &ban, uint64_t now)
{
    return now - ban.setTime > AddressBanHours * FileTimeUnitsPerHour;
}

void ImposeAddressBan(const char *ipText)
{
    const uint64_t now = GetSystemFileTime();
    int kept = 0;
    for (int i = 0; i < AddressBanCount; ++i) {
        // Leaves out expired bans and any earlier ban of the same address. The new one goes to the
        // end, so the table stays in the order the bans were imposed and entry 0 is the one to
        // give up when all 64 are in use.
        if (!AddressBanExpired(AddressBans[i], now) && std::strcmp(AddressBans[i].ipText, ipText) != 0) {
            AddressBans[kept++] = AddressBans[i];
        }
    }
    AddressBanCount = kept;
    if (AddressBanCount == AddressBanCapacity) {
        std::memmove(AddressBans, AddressBans + 1, sizeof(AddressBan) * (AddressBanCapacity - 1));
        --AddressBanCount;
    }
    AddressBan &ban = AddressBans[AddressBanCount++];
    CopyString(ban.ipText, ipText, static_cast<int>(sizeof(ban.ipText)));
    ban.setTime = now;
}

// The ban's own text: which ban was imposed, with its time.
void FormatBanText(char *text, int size, bool byAddress, int days)
{
    // Address bans have a fixed length, so `days` plays no part in their text.
    if (byAddress) {
        CopyString(text, Tx(Text_3a_banip12h), size);
    } else if (days <= 0) {
        CopyString(text, Tx(Text_3a_banun12h), size);
    } else if (days == 1) {
        CopyString(text, Tx(Text_3b_banusr1d), size);
    } else {
        std::snprintf(text, static_cast<size_t>(size), Tx(Text_3b_banusrxd), days);
    }
}

// The dropped guest hears why before its link closes: a message whose kind
// byte is the link's end reason, so that it reports no lost connection.
void TellGuestWhy(int socket, uint8_t reason, const char *text)
{
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, reason, 0, 0};
    CopyString(reinterpret_cast<char *>(packet + MessageTextAt), text, MessagePacketSize - MessageTextAt);
    SendReliable(socket, packet, sizeof(packet));
}

// The guest connection of a connected socket, or -1 (the host's own
// connection 0 is never one).
int GuestConnOfSocket(int socket)
{
    // The index is used unchecked: callers keep it below SocketTableSize.
    const int connection = SocketTable[socket].connIndex;
    return connection > 0 && connection < ConnCount && connection < ConnTableSize ? connection : -1;
}

}  // namespace

bool IsAddressBanned(const char *ipText)
{
    if (ipText == nullptr || ipText[0] == 0) {
        return false;
    }
    const uint64_t now = GetSystemFileTime();
    for (int i = 0; i < AddressBanCount; ++i) {
        // Expired entries are only passed over here; ImposeAddressBan removes them.
        if (!AddressBanExpired(AddressBans[i], now) && std::strcmp(AddressBans[i].ipText, ipText) == 0) {
            return true;
        }
    }
    return false;
}

void ClearAddressBans()
{
    AddressBanCount = 0;
}

int CountGuestsNamed(const char *name)
{
    name = name != nullptr ? name : "";
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    int count = 0;
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        if (GuestConnOfSocket(i) >= 0 && EqualsNoCase(BoundedBanName(SocketTable[i].userName).data(), name)) {
            ++count;
        }
    }
    return count;
}

void BanUser(const char *name, bool ban, int days, int socket)
{
    name = name != nullptr ? name : "";
    char banText[96] = {};
    if (ban && name[0] != 0) {
        LoadBanList();
        AddBan(name, days);
        FormatBanText(banText, sizeof(banText), false, days);
        RacePrint(banText, RaceMessageInfoBeep);
        ReportBanToMaster(name);
    }
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    // The ban above stands without a connected guest. A socket of -1 bans the name and drops
    // nobody.
    if (socket < 0 || socket >= connected) {
        return;
    }
    // The first record with the name settles the search, whether or not it serves a guest
    // connection.
    for (int i = socket; i < connected && i < SocketTableSize; ++i) {
        const SocketRecord &record = SocketTable[i];
        if (!EqualsNoCase(BoundedBanName(record.userName).data(), name)) {
            continue;
        }
        // Connection 0 is the host's own: never dropped by name.
        const int connection = GuestConnOfSocket(i);
        if (connection < 0) {
            return;
        }
        Conn &conn = ConnTable[connection];
        conn.leaving = ban ? LeaveBanned : LeaveKicked;
        // A guest without a user name is banned by its address.
        if (ban && name[0] == 0 && record.ipText[0] != 0) {
            ImposeAddressBan(record.ipText);
            FormatBanText(banText, sizeof(banText), true, days);
            RacePrint(banText, RaceMessageInfoBeep);
        }
        char connName[sizeof(conn.name) + 1];
        CopyString(connName, conn.name, sizeof(connName));
        char text[MessagePacketSize];
        std::snprintf(text, sizeof(text), Tx(ban ? Text_3g_x_banned : Text_3g_x_kicked), connName);
        const uint8_t reason = ban ? LinkEndBanned : LinkEndKicked;
        TellGuestWhy(i, reason, text);
        // Empty after a plain kick, or when no ban could be imposed. Otherwise it holds the text
        // of the name ban or of the address ban.
        if (ban && banText[0] != 0) {
            TellGuestWhy(i, reason, banText);
        }
        return;
    }
}

void ReportBanToMaster(const char *name)
{
    name = name != nullptr ? name : "";
    int connection = -1;
    for (int c = 1; c < ConnCount && c < ConnTableSize; ++c) {
        if (EqualsNoCase(BoundedBanName(ConnTable[c].userName).data(), name)) {
            // No break, so the last match wins: with the name on connections 2 and 5, the id of 5
            // is reported.
            connection = c;
        }
    }
    if (connection < 0 || ConnTable[connection].masterUserId == 0 || !MasterLinkUp) {
        return;
    }
    uint8_t report[4];
    WriteLe32(report, ConnTable[connection].masterUserId);
    SendMasterTyped(report, MasterReportBan, sizeof(report), connection);
}

void RegisterBanList()
{
    CarNetwork.imposeShortBan = [](int connection) {
        if (connection >= 0 && connection < ConnCount && connection < ConnTableSize) {
            // The extra zeroed byte ends a name that fills its field. An empty name goes no
            // further than ImposeShortBan.
            char name[sizeof(Conn::userName) + 1] = {};
            std::memcpy(name, ConnTable[connection].userName, sizeof(Conn::userName));
            ImposeShortBan(name);
        }
    };
}
