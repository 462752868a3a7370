// The host list screen's received bytes: the master server's packets in
// every state and meeting-room mode, the hosts' UDP query answers and their
// TCP check replies. The first input byte picks the state (low nibble) and
// the mode; then records of [control][n][n bytes]: control % 3 is the way
// (0 master, 1 a UDP answer from one of the listed hosts, 2 a TCP reply on
// one of the four check links). The lists must never pass their capacity.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/host_list.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "screens/host_list_screen.h"

namespace {

bool DropRoomPacket(const uint8_t *, int)
{
    return true;
}

void CheckLists()
{
    const HostRecords &list = HostList;
    if (list.listedCount < 0 || list.listedCount > list.capacity || list.fullCount < 0 ||
        list.fullCount > list.capacity || list.shownCount < 0 || list.shownCount > list.capacity) {
        std::abort();
    }
    for (int i = 0; i < list.shownCount; ++i) {
        if (strnlen(list.shown[i].name, HostNameSize) >= HostNameSize ||
            strnlen(list.shown[i].track, HostTrackTextSize) >= HostTrackTextSize ||
            strnlen(list.shown[i].version, HostVersionTextSize) >= HostVersionTextSize) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    GraphicsEnabled = 0;
    SetRoomPacketSender(DropRoomPacket);
    static const int Modes[] = {0, 1, 3, 0};
    MeetingRoomMode = Modes[(data[0] >> 4) & 3];

    HostListScreen *screen = new HostListScreen();
    HostListScreenPtr = screen;
    ResetMeetingRoom(screen->room);
    screen->state = data[0] & 15;
    // Four listed hosts, each with a query and a check outstanding.
    constexpr int Hosts = 4;
    AddHostRecord(Hosts);
    HostList.listedCount = Hosts;
    for (int i = 0; i < Hosts; ++i) {
        HostList.listed[i].ip = 0x0a000001u + static_cast<uint32_t>(i);
        HostList.listed[i].port = static_cast<uint16_t>(63392 + i);
        HostList.listed[i].state = static_cast<uint8_t>(HostNameAsked + (i & 1));
        HostQuerySlot &query = screen->querySlots[i];
        query.state = static_cast<uint8_t>(1 + (i & 1));
        query.hostIndex = static_cast<uint16_t>(i);
        query.queryId = static_cast<uint16_t>(i + 1);
        HostCheckSlot &check = screen->checkSlots[i];
        check.state = CheckSlotConnected;
        check.hostIndex = static_cast<uint16_t>(i);
    }

    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        const int host = (record.control >> 2) & 3;
        switch (record.control % 3) {
        case 0:
            HandleMeetingPacket(0, record.available, record.bytes);
            break;
        case 1:
            TakeHostQueryReply(screen, record.bytes, record.available,
                               NetAddress{0x0a000001u + static_cast<uint32_t>(host), 0}, 5000);
            break;
        default:
            HandleHostQueryReply(host, record.available, record.bytes);
            break;
        }
        CheckLists();
    }

    HostListScreenPtr = nullptr;
    delete screen;
    ClearHostRecords();
    SetRoomPacketSender(nullptr);
    MeetingRoomMode = 0;
    return 0;
}
