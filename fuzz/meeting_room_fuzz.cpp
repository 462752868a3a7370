// The meeting room as the host list screen runs it: the user-name cache
// (data\misc\usr.bin) loaded from the first part of the input, then master
// packets of the room in any order and mode, every history line and the
// host details formatted, the cache saved and loaded again.
//
// Input: u16 file length (little-endian) and that many file bytes, then
// records of [control][n][n bytes]: each a master packet of n bytes handed
// to the room in mode (control & 3) (0 list only, 1 room, 2 host details,
// 3 room).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "net/meeting_room.h"
#include "net/user_cache.h"

namespace {

bool DropPacket(const uint8_t *, int)
{
    return true;
}

const char *NoHost(uint32_t, uint16_t)
{
    return nullptr;
}

const int Modes[4] = {RoomModeListOnly, RoomModeRoom, RoomModeHostDetails, RoomModeRoom};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    if (size < 2) {
        return 0;
    }
    size_t fileLength = static_cast<size_t>(data[0] | data[1] << 8);
    if (fileLength > size - 2) {
        fileLength = size - 2;
    }
    FuzzWriteFile(UserCacheFilePath, data + 2, fileLength);
    LoadUserCache();
    if (UserNames.count > UserNames.capacity) {
        __builtin_trap();
    }
    SetRoomPacketSender(DropPacket);
    SetRoomHostLookup(NoHost);

    auto room = std::make_unique<MeetingRoom>();
    ResetMeetingRoom(*room);
    size_t at = 2 + fileLength;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        // The framing hands over exactly the packet's bytes.
        auto packet = std::make_unique<uint8_t[]>(static_cast<size_t>(record.available) + 1);
        std::memcpy(packet.get(), record.bytes, static_cast<size_t>(record.available));
        RoomPacketEffects effects;
        HandleRoomPacket(*room, Modes[record.control & 3], packet.get(), record.available, &effects);
        if (room->userCount < 0 || room->userCount > RoomUserCount || room->details.entryCount < 0 ||
            room->details.entryCount > RoomDetailCount) {
            __builtin_trap();
        }
    }
    char text[200];
    for (const RoomLine &line : room->lines) {
        FormatRoomHistoryLine(line, text, sizeof(text));
        if (std::strlen(text) >= sizeof(text)) {
            __builtin_trap();
        }
    }
    FormatHostLine(*room);

    SaveUserCache();
    const int count = UserNames.count;
    LoadUserCache();
    if (UserNames.count != count) {
        __builtin_trap();
    }
    FreeUserCache();
    SetRoomPacketSender(nullptr);
    SetRoomHostLookup(nullptr);
    FuzzRemoveFile(UserCacheFilePath);
    return 0;
}
