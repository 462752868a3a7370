/*
 * Fetches the list of hosts from the master server, checks each listed host over UDP or TCP and
 * shows those that answered, to be joined with a click. Update runs once a frame: it takes the
 * time, runs a child page and otherwise steps the state machine and draws. The states go from
 * connecting through the header and entries to the UDP check, the TCP check and the shown list.
 * Packets arrive through handlers that find the screen by HostListScreenPtr. The same master link
 * also carries the meeting room, host details and update offers.
 */
#include "screens/host_list_screen.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/connect_thread.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/host_query.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/socket_layer.h"
#include "net/update_records.h"
#include "net/user_cache.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "scene/human_file.h"
#include "screens/connect_screen.h"
#include "screens/screen_pattern.h"
#include "screens/update_screen.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "ui/text_box.h"

// HandleMeetingPacket and HandleHostQueryReply are given no screen and use this one. It is set
// when the screen opens and cleared before the screen is deleted.
HostListScreen *HostListScreenPtr = nullptr;
// When set, it takes the update packets in place of HandleUpdateOfferPacket.
void (*HostListUpdatePacketHook)(HostListScreen *screen, int size, const uint8_t *bytes) = nullptr;
// Opens the child page for an offered update. If it is null or returns null, the update lists just
// received are dropped.
MenuPage *(*HostListUpdateScreenOpener)(MenuPage *parent) = CreateUpdateScreen;

namespace {

uint32_t (*HostListClock)() = nullptr;

// The most datagrams read in one frame; whatever is left stays in the socket for the next.
constexpr int HostQueryDatagramsPerFrame = 64;
// The header packet is 8 bytes: the value 20, a zero, then the host count as 16 bits, low byte
// first.
constexpr int ListHeaderBytes = 8;
constexpr uint8_t ListHeaderByte = 20;
// One host in an entries packet: 4 bytes of address, 2 of port, 1 of flags and a last byte that is
// not read.
constexpr int ListEntryBytes = 8;
constexpr int ListRefusalSize = 32;
constexpr int ListMinMeetingSize = 4;
constexpr int ListMaxMeetingSize = 240;
constexpr int ListUnknownErrorResult = 13;
// Byte 1 tells the kinds of datagram apart: 2 in our query, 1 in an answer made of text, 3 in an
// answer with details.
constexpr uint8_t ListQueryMarker = 2;
constexpr uint8_t ListTextAnswer = 1;
constexpr uint8_t ListDetailsAnswer = 3;
constexpr int ListMaxGuests = 48;
// An exclusive bound: a guest count of 48 is accepted and 49 is refused.
constexpr int ListGuestsLimit = 49;

// One number carries both the kind of button and the index: 103 is the name of shown host 3 and
// 100003 its info button. The kinds stay apart as long as a row index is below 99900.
enum HostListButton : int {
    ListButtonClose = 0,
    ListButtonRefresh = 1,
    ListButtonSortBase = 10,
    ListButtonRowBase = 100,
    ListButtonInfoBase = 100000,
};

HostListScreen *AsHostList(MenuPage *page)
{
    return static_cast<HostListScreen *>(page);
}

// Every timeout that reads stamp counts from the entry into the state, so states are changed
// through here and not by writing the field.
void ListEnterState(HostListScreen *screen, int state)
{
    screen->state = state;
    screen->stamp = screen->now;
}

// A failure shown over the screen, which then closes.
void ListFailAndClose(HostListScreen *screen, const char *text)
{
    ShowTextBox(screen, text);
    // Update looks at this flag only while the page has no child. From now on HandleMeetingPacket
    // ignores further packets, so a second failure cannot follow the first.
    screen->closeScreen = 1;
}

void ListDebugLine(const char *text, int colour = ColourLightGrey)
{
    PrintNetDebug(text, &MessageColours[colour]);
}

// The master's u32 IPv4 fields hold the address bytes in network order.
uint32_t ReadListedIp(const uint8_t *bytes)
{
    // The first byte becomes the highest: 1, 2, 3, 4 gives 0x01020304.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// The size counts the closing zero: 36 bytes into a field of 32 are cut to 31 and a zero. The
// source needs no zero of its own.
void ListCopyText(char *out, int size, const uint8_t *bytes, int n)
{
    const int length = n < size - 1 ? n : size - 1;
    std::memcpy(out, bytes, static_cast<size_t>(length));
    out[length] = 0;
}

bool ListHasZero(const uint8_t *bytes, int n)
{
    return std::memchr(bytes, 0, static_cast<size_t>(n)) != nullptr;
}

// Null for an index outside the list or when no list is held; callers test for it, since a slot
// stores an index and not a pointer.
HostRecord *ListedHost(HostListScreen *, int index)
{
    if (HostList.listed == nullptr || index < 0 || index >= HostList.listedCount) {
        return nullptr;
    }
    return &HostList.listed[index];
}

// A host that answered fully: the full list and, through the filters, the
// shown list (the scroll position follows an entry that lands above it).
void AddAnsweredHost(HostListScreen *screen, const HostRecord &record)
{
    // The full list takes the host whether or not the filters let it through, and LookUpListedHost
    // searches that list.
    SetHostRecordAt(record);
    if (PassesHostFilters(record)) {
        const int index = InsertHostSorted(record);
        // With scroll at 5, an entry put in at 2 moves the scroll to 6, so the same host stays in
        // the top row. An entry at 5 or below it leaves the scroll alone.
        if (index >= 0 && index < screen->scroll) {
            ++screen->scroll;
        }
    }
}

// A host that answered with a text: grouped by it.
void AddTextHost(const HostRecord &record)
{
    HostRecord copy = record;
    // This state marks the name field as holding a text instead of a host name: the row is drawn
    // without buttons, and joining, details and the name look-up all refuse it.
    copy.state = HostNoAnswer;
    SetHostRecordAt(copy);
    AppendHostRecord(copy);
}

// Raises the count and marks the record. Callers that set HostFailed themselves pass null, or
// overwrite the state afterwards.
void CountNoReply(HostRecord *record)
{
    if (record != nullptr) {
        record->state = HostNoAnswer;
    }
    ++HostList.noReply;
}

// --- The master link --------------------------------------------------------------

void TakeListHeader(HostListScreen *screen, const uint8_t *bytes)
{
    // A header is expected only as the answer to a list request; at any other time it ends the
    // screen.
    if (screen->state != HostListWaitReply) {
        ListFailAndClose(screen, "Unexpected server packet");
        return;
    }
    const int count = ReadLe16(bytes + 2);
    AddHostRecord(count);
    screen->hostCount = 0;
    // With no hosts announced no entries will follow, so both checks are skipped and the empty
    // list is shown.
    if (count == 0) {
        ListEnterState(screen, HostListChecked);
        return;
    }
    ListEnterState(screen, HostListWaitHosts);
}

void TakeListEntries(HostListScreen *screen, const uint8_t *bytes, int size)
{
    if (screen->state != HostListWaitHosts) {
        ListFailAndClose(screen, "Unexpected server packet");
        return;
    }
    // Stops at the end of the packet or when the announced number of hosts is held. With 25
    // announced, a packet of 20 is taken whole, and of a following packet of 10 the first 5.
    for (int at = 0; at + ListEntryBytes <= size && HostList.listedCount < HostList.capacity; at += ListEntryBytes) {
        HostRecord &record = HostList.listed[HostList.listedCount++];
        record = {};
        record.ip = ReadListedIp(bytes + at);
        record.port = ReadLe16(bytes + at + 4);
        record.hostFlags = bytes[at + 6];
    }
    // Each packet restarts the wait, so HostMasterTimeout limits the gap between packets and not
    // the whole transfer.
    screen->stamp = screen->now;
    if (HostList.listedCount >= HostList.capacity) {
        screen->hostCount = HostList.listedCount;
        ListEnterState(screen, HostListReceived);
    }
}

void TakeListRefusal(HostListScreen *screen, const uint8_t *bytes)
{
    char text[ListRefusalSize];
    std::memcpy(text, bytes, ListRefusalSize);
    // The packet may fill all 32 bytes, so the last one is given up for the closing zero.
    text[ListRefusalSize - 1] = 0;
    ListFailAndClose(screen, TranslateResultText(text));
}

void ApplyRoomEffects(HostListScreen *screen, const RoomPacketEffects &effects)
{
    if (effects.listReady) {
        if (screen->refreshPending) {
            // A pending refresh uses up one ready sign without changing the state; the next one
            // shows the list.
            screen->refreshPending = 0;
        } else {
            ListEnterState(screen, HostListShown);
        }
    }
    if (effects.closeLinkNextFrame) {
        // This runs inside the packet handler that PollMasterLink calls, so the link is left open
        // here and closed at the start of the next Update.
        screen->closeLinkNextFrame = 1;
    }
    if (effects.notice) {
        // The precision stops the read inside noticeText even when it has no closing zero.
        std::snprintf(screen->notice, sizeof(screen->notice), "%.*s", static_cast<int>(sizeof(effects.noticeText) - 1),
                      effects.noticeText);
    }
    // The request ShowHostDetails left behind when it had to open the link first. The flag is
    // cleared before sending, so it goes out once.
    if (effects.sendPendingDetails && screen->detailsPending) {
        screen->detailsPending = 0;
        SendHostDetailsRequest(screen->detailsIp, screen->detailsPort);
    }
    if (effects.closeScreen) {
        char text[sizeof(effects.closeText)];
        std::memcpy(text, effects.closeText, sizeof(text));
        text[sizeof(text) - 1] = 0;
        ListFailAndClose(screen, text);
    }
}

bool IsListUpdatePacket(const uint8_t *bytes, int size)
{
    // Size and tag must agree, and the byte after the three letters must be zero: "MIR" in a
    // packet of 136 bytes is not an update packet.
    const char *tag = size == 4 ? "SUT" : size == 136 ? "AUI" : size == 144 ? "MIR" : nullptr;
    return tag != nullptr && std::memcmp(bytes, tag, 3) == 0 && bytes[3] == 0;
}

const char *LookUpListedHost(uint32_t ipv4, uint16_t port)
{
    for (int i = 0; i < HostList.fullCount; ++i) {
        const HostRecord &record = HostList.full[i];
        // A record without an answer is passed over, because its name may hold the host's refusal
        // text. The pointer returned leads into the full list itself.
        if (record.ip == ipv4 && record.port == port && record.state != HostNoAnswer) {
            return record.name;
        }
    }
    return nullptr;
}

// --- The UDP check ----------------------------------------------------------------

void SendListQuery(HostListScreen *screen, int slot, uint16_t parts, uint32_t now)
{
    HostQuerySlot &query = screen->querySlots[slot];
    const HostRecord *record = ListedHost(screen, query.hostIndex);
    // The id and time are set even when nothing can be sent. The slot then looks like a query
    // without an answer, and PollHostListSockets frees it at the timeout.
    query.queryId = screen->nextQueryId++;
    query.sendTime = now;
    if (record == nullptr || screen->udpSocket == NoNetSocket) {
        return;
    }
    // Byte 0 is the length of the datagram, the same rule TakeHostQueryReply demands of an answer.
    // The id at offset 2 is what pairs the answer with its slot.
    uint8_t bytes[HostQueryBytes] = {HostQueryBytes, ListQueryMarker};
    WriteLe16(bytes + 2, query.queryId);
    WriteLe16(bytes + 4, parts);
    WriteLe16(bytes + 6, NetProtocolWord);
    std::memcpy(bytes + 8, NetVersionStamp, sizeof(NetVersionStamp));
    NetSockets().SendTo(screen->udpSocket, NetAddress{record->ip, record->port}, bytes, sizeof(bytes));
}

// Moves nextHost past the host it returns and past those it skips. The skipped ones are not lost:
// the TCP check starts again from 0 and takes exactly the hosts without this flag.
int NextUdpHost(HostListScreen *screen)
{
    while (screen->nextHost < HostList.listedCount) {
        const int index = screen->nextHost++;
        if (HostList.listed[index].hostFlags & HostFlagAnswersUdp) {
            return index;
        }
    }
    return -1;
}

// Looks ahead without moving nextHost, so asking does not use up a host.
bool UdpHostLeft(const HostListScreen *screen)
{
    for (int i = screen->nextHost; i < HostList.listedCount; ++i) {
        if (HostList.listed[i].hostFlags & HostFlagAnswersUdp) {
            return true;
        }
    }
    return false;
}

// The parts of a details answer, read in order, each inside the datagram.
// false for an answer the check does not take.
bool ReadDetailsAnswer(HostRecord *record, const uint8_t *bytes, int n)
{
    // The parts have no offsets of their own: each starts where the present ones before it end, so
    // the order of the tests below is the format. An answer with name and counts has its counts at
    // the header size plus HostNameSize. Parts read before a failure stay in the record.
    const uint16_t parts = ReadLe16(bytes + 4);
    if ((parts & HostQueryAllParts) == 0) {
        return false;
    }
    int at = HostQueryAnswerHeaderSize;
    if (parts & HostQueryName) {
        if (at + HostNameSize > n) {
            return false;
        }
        // A name without a zero is not taken, but its bytes are still stepped over so that the
        // next part is read from the right place.
        if (ListHasZero(bytes + at, HostNameSize)) {
            ListCopyText(record->name, HostNameSize, bytes + at, HostNameSize);
        }
        at += HostNameSize;
    }
    if (parts & HostQueryStamp) {
        if (at + 4 > n) {
            return false;
        }
        FormatHostVersion(record->version, bytes[at + 2], bytes[at + 3]);
        // The two bytes make one number that can be compared: 6 and 20 give 6 * 256 + 20 = 1556.
        record->versionKey = static_cast<uint16_t>(bytes[at + 2] * 256 + bytes[at + 3]);
        at += 4;
    }
    if (parts & HostQueryRules) {
        if (at + 8 > n) {
            return false;
        }
        record->allowedCars = ReadLe32(bytes + at);
        record->ruleFlags = ReadLe32(bytes + at + 4);
        at += 8;
    }
    if (parts & HostQueryCounts) {
        if (at + 8 > n) {
            return false;
        }
        const uint8_t *counts = bytes + at;
        const int maxGuests = counts[0];
        const int freeAdmin = counts[1];
        const int guests = counts[2];
        // After this test the free admin slots are fewer than the guest slots, so the limit drawn
        // in the row, the difference of the two, is at least 1.
        if (guests >= ListGuestsLimit || maxGuests < 1 || maxGuests > ListMaxGuests || freeAdmin >= maxGuests) {
            return false;
        }
        record->maxGuests = static_cast<uint8_t>(maxGuests);
        record->freeAdminSlots = static_cast<uint8_t>(freeAdmin);
        record->guests = static_cast<uint8_t>(guests);
        FormatHostTrack(record->track, static_cast<char>(counts[4]), static_cast<char>(counts[5]), counts[6],
                        counts[7]);
        at += 8;
    }
    if (parts & HostQueryCars) {
        if (at + 4 > n) {
            return false;
        }
        record->maxCars = bytes[at];
        record->playersInRace = bytes[at + 1];
        // The part is 4 bytes long although two of them are used.
        at += 4;
    }
    return true;
}

// --- The TCP check ----------------------------------------------------------------

int FindCheckSocket(int slot, const HostRecord &record)
{
    // The acquire load keeps the reads of SocketTable below from being moved ahead of the read of
    // the count.
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < SocketTableSize; ++i) {
        const SocketRecord &socket = SocketTable[i];
        // Slot and peer must both match, so a socket left from another host that used the same
        // slot is not taken for this one.
        if (socket.socket != NoNetSocket && socket.connIndex == slot && socket.peer.ip == record.ip &&
            socket.peer.port == record.port) {
            return i;
        }
    }
    return -1;
}

// Closes the sockets of one check slot; with no record, those of any peer. The loop runs
// downwards, so a removal that moves later entries forward cannot make it miss one.
void CloseCheckSocket(int slot, const HostRecord *record)
{
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = count - 1; i >= 0; --i) {
        const SocketRecord &socket = SocketTable[i];
        if (socket.connIndex == slot &&
            (record == nullptr || (socket.peer.ip == record->ip && socket.peer.port == record->port))) {
            RemoveConnectedSocket(i);
        }
    }
}

// stepTime serves two purposes: the start of the next ping measurement and the start of the
// timeout. A state set without it would spoil both.
void SetCheckState(HostCheckSlot &slot, HostRecord *record, uint8_t state, uint32_t now)
{
    record->previousState = record->state;
    record->state = state;
    slot.stepTime = now;
}

// The counterpart of NextUdpHost for the hosts without the UDP flag, using the same nextHost.
int NextTcpHost(HostListScreen *screen)
{
    while (screen->nextHost < HostList.listedCount) {
        const int index = screen->nextHost++;
        if ((HostList.listed[index].hostFlags & HostFlagAnswersUdp) == 0) {
            return index;
        }
    }
    return -1;
}

void StartHostCheck(HostListScreen *screen, int slotIndex)
{
    HostCheckSlot &slot = screen->checkSlots[slotIndex];
    // The thread slot is looked for first, because NextTcpHost uses up a host: taken in the other
    // order, a host would be skipped whenever no thread is free.
    const int threadSlot = GetFreePingSlot(screen);
    if (threadSlot < 0) {
        return;
    }
    const int index = NextTcpHost(screen);
    if (index < 0) {
        return;
    }
    HostRecord *record = &HostList.listed[index];
    char address[16];
    char port[8];
    FormatDottedIp(record->ip, address);
    std::snprintf(port, sizeof(port), "%u", record->port);
    slot = {};
    slot.hostIndex = static_cast<uint16_t>(index);
    slot.threadSlot = static_cast<int8_t>(threadSlot);
    slot.startTime = screen->now;
    // The slot index goes along with the thread; FindCheckSocket later compares the socket's
    // connIndex with it. A thread that does not start counts the host as one without a reply and
    // leaves the slot free.
    if (!StartConnectThread(threadSlot, address, port, static_cast<uint16_t>(slotIndex), 0, 0)) {
        record->state = HostFailed;
        CountNoReply(nullptr);
        slot = {};
        return;
    }
    SetCheckState(slot, record, HostCheckStarted, screen->now);
    // From here GetFreePingSlot treats the thread slot as taken, even after the thread itself has
    // ended.
    slot.state = CheckSlotConnecting;
}

// The socket is closed while the slot still belongs to this host; clearing first would let a new
// check start beside the old connection.
void FreeCheckSlot(HostCheckSlot &slot, int slotIndex, const HostRecord *record)
{
    CloseCheckSocket(slotIndex, record);
    slot = {};
}

void StepConnectingSlot(HostListScreen *screen, int slotIndex)
{
    HostCheckSlot &slot = screen->checkSlots[slotIndex];
    HostRecord *record = ListedHost(screen, slot.hostIndex);
    if (record == nullptr) {
        slot = {};
        return;
    }
    ConnectThreadSlot thread;
    {
        // The thread's state and result are copied together under the lock, so the decisions below
        // rest on one moment and the lock is not held while sending.
        std::lock_guard<std::mutex> lock(NetLock);
        thread = ConnectThreadSlots[slot.threadSlot];
    }
    // State 0 means the thread is done, and result 2 that it connected. The socket it made must
    // then be in the table under this slot.
    if (thread.state == 0 && thread.result == 2) {
        const int socketIndex = FindCheckSocket(slotIndex, *record);
        if (socketIndex < 0) {
            ListDebugLine("Could not find host (2)");
            record->state = HostFailed;
            CountNoReply(nullptr);
            slot = {};
            return;
        }
        SendNameRequest(socketIndex, StepSendName);
        // Restarts stepTime as the name request goes out, so the reply time measured in
        // HandleHostQueryReply is the first ping.
        SetCheckState(slot, record, HostNameAsked, screen->now);
        slot.state = CheckSlotConnected;
        return;
    }
    if (thread.state == 0) {
        // The thread gave up (its error is set) or was cancelled.
        record->state = HostFailed;
        CountNoReply(nullptr);
        slot = {};
        return;
    }
    // Unsigned subtraction also holds when the clock wraps: now 5 and start 0xFFFFFFFB give 10.
    if (screen->now - slot.startTime > HostCheckTimeout) {
        ListDebugLine("Connect timed out", ColourLightYellow);
        // The check slot is freed at once, but its thread slot can stay busy until the thread has
        // ended; GetFreePingSlot passes over it and the shown list reports it as closing.
        CancelConnectThread(slot.threadSlot);
        record->state = HostFailed;
        CountNoReply(nullptr);
        slot = {};
    }
}

void StepConnectedSlot(HostListScreen *screen, int slotIndex)
{
    HostCheckSlot &slot = screen->checkSlots[slotIndex];
    HostRecord *record = ListedHost(screen, slot.hostIndex);
    if (record == nullptr) {
        FreeCheckSlot(slot, slotIndex, nullptr);
        return;
    }
    // HandleHostQueryReply only sets the record's state. The lists are filled and the socket
    // closed here, after PollSockets has returned.
    switch (record->state) {
    case HostComplete:
        AddAnsweredHost(screen, *record);
        FreeCheckSlot(slot, slotIndex, record);
        return;
    case HostRefused:
        AddTextHost(*record);
        FreeCheckSlot(slot, slotIndex, record);
        return;
    case HostNameAsked:
    case HostNameAnswered:
        // A reply is still due: the host fails when its socket has gone or when the current step,
        // not the whole check, has taken too long.
        if (FindCheckSocket(slotIndex, *record) < 0 || screen->now - slot.stepTime > HostCheckTimeout) {
            CountNoReply(record);
            // CountNoReply has just written HostNoAnswer; the final state is HostFailed.
            record->state = HostFailed;
            FreeCheckSlot(slot, slotIndex, record);
        }
        return;
    default:
        // Reached for the failures that HandleHostQueryReply records, such as a reply out of turn.
        // They are counted here, once, as the slot is freed.
        CountNoReply(record);
        record->state = HostFailed;
        FreeCheckSlot(slot, slotIndex, record);
        return;
    }
}

// --- The users on one host -----------------------------------------------------------

// The info button of a listed host: in the room the master is asked for
// that host's users (at most once a second); otherwise the link opens in the
// host details mode and asks once the room is ready.
void ShowHostDetails(HostListScreen *screen, int index)
{
    if (index < 0 || index >= HostList.shownCount || HostList.shown[index].state == HostNoAnswer) {
        return;
    }
    const HostRecord &record = HostList.shown[index];
    if (IsMeetingRoomOpen(screen)) {
        // The Details button of the room uses the same time stamp, so the two together keep to one
        // request a second.
        if (screen->now - screen->lastDetailsAsk < 1000) {
            return;
        }
        screen->lastDetailsAsk = screen->now;
        screen->detailsIp = record.ip;
        screen->detailsPort = record.port;
        std::snprintf(screen->room.details.hostName, sizeof(screen->room.details.hostName), "%.*s", HostNameSize,
                      record.name);
        SendHostDetailsRequest(record.ip, record.port);
        return;
    }
    // The link is in use for something other than an open room, such as a list request under way,
    // so the click does nothing.
    if (MasterLinkUp) {
        return;
    }
    // Opening resets the room and its details, so the host name is written after it.
    // ApplyRoomEffects sends the request once the room signals that it can be asked.
    OpenMeetingRoom(screen, RoomModeHostDetails);
    screen->detailsPending = 1;
    screen->detailsIp = record.ip;
    screen->detailsPort = record.port;
    std::snprintf(screen->room.details.hostName, sizeof(screen->room.details.hostName), "%.*s", HostNameSize,
                  record.name);
}

// --- Drawing -----------------------------------------------------------------------

void HostListButtonPressed(MenuPage *page, intptr_t value, intptr_t id)
{
    HostListScreenPage::OnButton(page, value, id);
}

// One tag fits in the row, so the first that applies wins: a host with a password and the cruise
// rule shows "private".
const char *HostRowTag(const HostRecord &record)
{
    if (record.hostFlags & HostFlagPassword) {
        return "private";
    }
    if (record.hostFlags & HostFlagModified) {
        return "modified";
    }
    if (record.ruleFlags & HostRuleCruise) {
        return "cruise";
    }
    if (record.ruleFlags & HostRuleCanReset) {
        return "can reset";
    }
    return "";
}

void FormatListStatus(HostListScreen *screen)
{
    if (screen->state == HostListUdpCheck || screen->state == HostListTcpCheck) {
        // nextHost starts again from 0 for the TCP check, so the number shown does too. It counts
        // the hosts passed, including those that belong to the other check.
        const int checked = screen->nextHost < screen->hostCount ? screen->nextHost : screen->hostCount;
        std::snprintf(screen->status, sizeof(screen->status),
                      "%s host %d of %d - Can join %d - [No reply %d] - [Wrong version %d]",
                      screen->stopCheck ? "Waiting" : "Checking", checked, screen->hostCount, HostList.canJoin,
                      HostList.noReply, HostList.wrongVersion);
    } else {
        std::snprintf(screen->status, sizeof(screen->status), "Can join %d - [No reply %d] - [Wrong version %d] %s",
                      HostList.canJoin, HostList.noReply, HostList.wrongVersion,
                      HostList.canJoin > 0 ? "- CLICK name to join" : "");
    }
}

// Counts threads of checks that were given up as well, since their slots stay busy until they end.
int BusyConnectThreads()
{
    std::lock_guard<std::mutex> lock(NetLock);
    int busy = 0;
    for (const ConnectThreadSlot &slot : ConnectThreadSlots) {
        busy += slot.state != 0 ? 1 : 0;
    }
    return busy;
}

void AddListText(HostListScreen *screen, float x0, float y0, float x1, float y1, const char *text, int align,
             const Colour *colour)
{
    (void)screen;
    // 0 centres, 2 sets to the right, other values to the left. The item has no page and no
    // callback, so it takes no clicks.
    const int kind = align == 0 ? ItemTextCentre : align == 2 ? ItemTextRight : ItemTextLeft;
    AddItemLatin(nullptr, x0, y0, x1, y1, 0, text, 0, 1, kind, colour, nullptr);
}

void AddHostRows(HostListScreen *screen, float top)
{
    static const char *const Heads[] = {"Ver", "Name", "Ping", "Track", "Players"};
    // Five columns need six edges: column c runs from HeadX[c] to just short of HeadX[c + 1], and
    // the last value closes "Players".
    static const float HeadX[] = {-0.95f, -0.85f, -0.35f, -0.2f, 0.35f, 0.55f};
    const float rowHeight = 0.045f;
    for (int c = 0; c < 5; ++c) {
        AddItem(screen, HeadX[c], top, HeadX[c + 1] - 0.01f, top + rowHeight, ListButtonSortBase + c, Heads[c], 0, 1,
                ItemButton, HostSortColumn == c ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected,
                HostListButtonPressed);
    }
    float y = top + rowHeight + 0.01f;
    screen->rowsShown = HostListRowsMax;
    // OnKey moves the scroll without looking at the ends, so it is put right here before use: with
    // 30 hosts 45 becomes 29, and below 0 becomes 0. An empty list gives 0.
    if (screen->scroll > HostList.shownCount - 1) {
        screen->scroll = HostList.shownCount > 0 ? HostList.shownCount - 1 : 0;
    }
    if (screen->scroll < 0) {
        screen->scroll = 0;
    }
    for (int row = 0; row < HostListRowsMax && screen->scroll + row < HostList.shownCount; ++row) {
        const int index = screen->scroll + row;
        const HostRecord &record = HostList.shown[index];
        // The row texts are written into buffers of the screen, so they outlive this call.
        char (*texts)[48] = screen->rowTexts[row];
        std::snprintf(texts[0], 48, "%d", index + 1);
        AddListText(screen, -1.0f, y, -0.955f, y + rowHeight, texts[0], 2, &InterfaceColours.textUnselected);
        if (record.state == HostNoAnswer) {
            // For such a record the name holds the text the host sent, which goes through the
            // translation; an empty one is shown as "No reply" with the port.
            std::snprintf(texts[1], 48, "%s [%d]", record.name[0] != 0 ? TranslateResultText(record.name) : "No reply",
                          record.port);
            AddListText(screen, HeadX[1], y, HeadX[3], y + rowHeight, texts[1], 1, &InterfaceColours.textUnselected);
            AddListText(screen, HeadX[3], y, HeadX[5], y + rowHeight, "Wrong version", 1, &InterfaceColours.textUnselected);
            y += rowHeight;
            continue;
        }
        std::snprintf(texts[1], 48, "%s", record.name);
        AddListText(screen, HeadX[0], y, HeadX[1] - 0.01f, y + rowHeight, record.version, 1,
                &InterfaceColours.textUnselected);
        // The id carries the index in the shown list and not the row on the screen, so OnButton
        // needs no scroll position.
        AddItemLatin(screen, HeadX[1], y, HeadX[2] - 0.12f, y + rowHeight, ListButtonRowBase + index, texts[1], 0, 1,
                     ItemButton, &InterfaceColours.textSelected, HostListButtonPressed);
        AddListText(screen, HeadX[2] - 0.12f, y, HeadX[2] - 0.01f, y + rowHeight, HostRowTag(record), 1,
                &InterfaceColours.textUnselected);
        std::snprintf(texts[2], 48, "%d ms", record.ping);
        AddListText(screen, HeadX[2], y, HeadX[3] - 0.01f, y + rowHeight, texts[2], 1, &InterfaceColours.textUnselected);
        AddListText(screen, HeadX[3], y, HeadX[4] - 0.01f, y + rowHeight, record.track, 1, &InterfaceColours.textUnselected);
        std::snprintf(texts[3], 48, "%d/%d", record.playersInRace, record.maxCars);
        AddListText(screen, HeadX[4], y, HeadX[5] - 0.01f, y + rowHeight, texts[3], 1, &InterfaceColours.textUnselected);
        // Slots kept free for admins are taken off the limit: 32 guest slots with 2 of them kept
        // show as 30.
        std::snprintf(texts[4], 48, "%d/%d", record.guests, record.maxGuests - record.freeAdminSlots);
        AddListText(screen, HeadX[5], y, 0.75f, y + rowHeight, texts[4], 1, &InterfaceColours.textUnselected);
        std::snprintf(texts[5], 48, "%08X", record.ruleFlags);
        AddListText(screen, 0.75f, y, 0.92f, y + rowHeight, texts[5], 1, &InterfaceColours.textUnselected);
        AddItem(screen, 0.92f, y, 0.99f, y + rowHeight, ListButtonInfoBase + index, "info", 0, 0, ItemButton,
                &InterfaceColours.textSelected, HostListButtonPressed);
        y += rowHeight;
    }
}

// The users racing on one host: the title, then the lines in columns.
void AddDetailsItems(HostListScreen *screen, float top)
{
    MeetingRoom &room = screen->room;
    FormatHostLine(room);
    const float lineHeight = 0.04f;
    AddItemLatin(nullptr, -0.95f, top, 0.95f, top + lineHeight, 0, room.details.title, 0, 1, ItemTextLeft,
                 &InterfaceColours.textUnselected, nullptr);
    // At least 1, since it divides below and pageCount can be 0.
    const int perColumn = room.details.pageCount > 0 ? room.details.pageCount : 1;
    const int count = room.details.entryCount < RoomDetailCount ? room.details.entryCount : RoomDetailCount;
    const float columnWidth = 1.9f / RoomDetailColumns;
    for (int i = 0; i < count; ++i) {
        // The entries fill one column after the other: with 20 a column, entry 25 goes to column 1
        // and, the title taking row 0, to row 1 + 5 = 6.
        const float x = -0.95f + columnWidth * static_cast<float>(i / perColumn);
        const float y = top + lineHeight * static_cast<float>(1 + i % perColumn);
        AddItemLatin(nullptr, x, y, x + columnWidth, y + lineHeight, 0, room.details.lines[i], 0, 1, ItemTextLeft,
                     &InterfaceColours.textUnselected, nullptr);
    }
}

void AddRoomItems(HostListScreen *screen, float top)
{
    const float lineHeight = 0.04f;
    const int shownLines = 12;
    float y = top;
    // The last 12 of the kept lines, from the top down.
    for (int i = RoomLineCount - shownLines; i < RoomLineCount; ++i) {
        char *text = screen->roomTexts[i];
        FormatRoomHistoryLine(screen->room.lines[i], text, static_cast<int>(sizeof(screen->roomTexts[i])));
        AddListText(screen, -0.95f, y, 0.45f, y + lineHeight, text, 1, &InterfaceColours.textUnselected);
        y += lineHeight;
    }
    y = top;
    const int users = screen->room.userCount < RoomUserCount ? screen->room.userCount : RoomUserCount;
    for (int i = 0; i < users; ++i) {
        const RoomUser &user = screen->room.users[i];
        // The id is the user's index, and a click starts a message that begins with that user's
        // name.
        AddItemLatin(screen, 0.5f, y, 0.95f, y + lineHeight, i, user.name[0] != 0 ? user.name : "?", 0, 1, ItemButton,
                     &InterfaceColours.textSelected, [](MenuPage *page, intptr_t, intptr_t index) {
                         AddRoomStatusLine(AsHostList(page), static_cast<int>(index));
                     });
        y += lineHeight;
    }
    static const char *const RoomButtons[] = {"Leave", "Find", "Sound", "Details"};
    for (int i = 0; i < 4; ++i) {
        // The ids 0 to 3 are those FindHostByName switches on. They overlap the ids of the close
        // and refresh buttons, but the callback keeps them apart.
        AddItem(screen, -0.95f + 0.25f * i, 0.8f, -0.75f + 0.25f * i, 0.85f, i, RoomButtons[i], 0, 0, ItemButton,
                &InterfaceColours.textSelected, FindHostByName);
    }
}

// --- The state steps ---------------------------------------------------------------

void StepHostListState(HostListScreen *screen)
{
    switch (screen->state) {
    case HostListConnect:
        if (!StartNetworking(false, screen)) {
            screen->closeScreen = 1;
            return;
        }
        // The mode decides what the master is asked for, so MeetingRoomMode has to be set before
        // this state is entered.
        if (!StartMasterConnectThread(IsRoomMode(MeetingRoomMode) ? MasterRequestMeetingRoom : MasterRequestHostList)) {
            ListFailAndClose(screen, "Could not create master thread");
            return;
        }
        ListEnterState(screen, HostListConnecting);
        return;
    case HostListConnecting:
        // A true result means that the attempt failed. While neither branch applies, the state
        // stays and the connection is tested again next frame.
        if (ConnectToMaster(screen)) {
            screen->closeScreen = 1;
        } else if (MasterLinkUp) {
            ListEnterState(screen, HostListWaitReply);
        }
        return;
    case HostListWaitReply:
    case HostListWaitHosts: {
        // The packet handler can change the state during the poll. The timeout counts only when it
        // did not, because the old wait is then still the current one.
        const int state = screen->state;
        if (!PollMasterLink(HandleMeetingPacket)) {
            // The handler may already have shown a failure of its own; a second text over it is
            // avoided.
            if (!screen->closeScreen) {
                ListFailAndClose(screen, "Error while waiting for reply");
            }
        } else if (screen->state == state && !screen->closeScreen && screen->now - screen->stamp > HostMasterTimeout) {
            ListFailAndClose(screen, "No reply from master server");
        }
        return;
    }
    case HostListReceived: {
        // A plain list needs the master no longer, but a room goes on using the same link.
        if (!IsRoomMode(MeetingRoomMode)) {
            CloseMasterLink();
        }
        HostList.fullCount = 0;
        HostList.shownCount = 0;
        HostList.canJoin = 0;
        HostList.noReply = 0;
        HostList.wrongVersion = 0;
        // Slots left from an earlier check would point by index into a list that has since been
        // replaced.
        for (HostQuerySlot &slot : screen->querySlots) {
            slot = {};
        }
        for (HostCheckSlot &slot : screen->checkSlots) {
            slot = {};
        }
        NetError error = NetError::None;
        screen->udpSocket = NetSockets().OpenUdp(&error);
        if (screen->udpSocket != NoNetSocket && !NetSockets().Bind(screen->udpSocket, NetAddress{}, false, &error)) {
            NetSockets().Close(screen->udpSocket);
            // Without a bound socket the UDP check has nothing to wait for and PollHostListSockets
            // moves straight on to the TCP check.
            screen->udpSocket = NoNetSocket;
        }
        screen->nextHost = 0;
        screen->scroll = 0;
        ListEnterState(screen, HostListUdpCheck);
        return;
    }
    case HostListUdpCheck:
        PollHostListSockets(screen);
        return;
    case HostListTcpCheck:
        UpdateHostList(screen);
        return;
    case HostListChecked:
        if (!IsRoomMode(MeetingRoomMode)) {
            CloseMasterLink();
        }
        ListEnterState(screen, HostListShown);
        return;
    case HostListShown:
        if (IsRoomMode(MeetingRoomMode) && MasterLinkUp) {
            // Errors are reported as a message and the screen stays open, unlike a failure while
            // the list is being fetched.
            PollMeetingLink(screen, true);
            UpdateRoomPresence(MeetingRoomMode, screen->lineHandedOver != 0, screen->now, screen->typingStamp);
        }
        UpdateHostListTyping(screen);
        return;
    case HostListJoin:
        ListEnterState(screen, HostListShown);
        if (!IsRoomMode(MeetingRoomMode) || !MasterLinkUp) {
            JoinSelectedHost(screen, screen->joinIndex);
        }
        return;
    default:
        ListEnterState(screen, HostListShown);
        return;
    }
}

// Can be called again after the socket is closed: the end of the UDP check and OnClose both come
// here.
void CloseListUdpSocket(HostListScreen *screen)
{
    if (screen->udpSocket != NoNetSocket) {
        NetSockets().Close(screen->udpSocket);
        screen->udpSocket = NoNetSocket;
    }
}

MenuPage *LeaveHostList(HostListScreen *screen)
{
    // The connect threads are cancelled and the UDP socket closed before networking as a whole is
    // stopped.
    HostListScreenPage::OnClose(screen);
    SaveUserCache();
    StopNetworking();
    ResetSessionAsHost();
    SetRoomHostLookup(nullptr);
    // The pointer is given up before the delete, as the packet handlers use it, but left alone if
    // another screen has taken it over.
    if (HostListScreenPtr == screen) {
        HostListScreenPtr = nullptr;
    }
    delete screen;
    return nullptr;
}

// Only stores the line. UpdateHostListTyping sends it later, when the pace of the room allows; an
// empty line is not passed on.
void TakeRoomTypedLine(MenuPage *page, const char *text, intptr_t)
{
    HostListScreen *screen = AsHostList(page);
    if (text == nullptr || text[0] == 0) {
        return;
    }
    std::snprintf(screen->typedLine, sizeof(screen->typedLine), "%s", text);
    screen->lineHandedOver = 1;
}

}  // namespace

// Replaces the clock behind all the timeouts and pings of this screen; null goes back to the
// platform's timer.
void SetHostListClock(uint32_t (*clock)())
{
    HostListClock = clock;
}

uint32_t HostListWallTime()
{
    return HostListClock != nullptr ? HostListClock() : PlatformTimeMs();
}

MenuPage *OpenHostListScreen(MenuPage *parent)
{
    HostListScreen *screen = CreateScreen<HostListScreen>(parent, HostListScreenPage::Update,
                                                          HostListScreenPage::OnKey, DefaultPageInput, "hostlist");
    HostListScreenPtr = screen;
    // The time is set first, since the stamps that follow start from it and a zero would make the
    // first timeout look long past.
    screen->now = HostListWallTime();
    screen->stamp = screen->now;
    screen->typingStamp = screen->now;
    MeetingRoomMode = RoomModeListOnly;
    ResetMeetingRoom(screen->room);
    SetRoomHostLookup(LookUpListedHost);
    // Records held from an earlier visit are shown at once, without asking the master again.
    screen->state = HostList.capacity > 0 ? HostListShown : HostListConnect;
    LoadUserCache();
    StartNetworking(false, screen);
    return screen;
}

namespace HostListScreenPage {

// An inactive page is deleted here and null returned, so the caller must go on with the result and
// not with its old pointer. While a child is open neither the state steps nor the drawing run,
// apart from the link work an update screen needs.
MenuPage *Update(MenuPage *page)
{
    HostListScreen *screen = AsHostList(page);
    if (!page->Active) {
        return LeaveHostList(screen);
    }
    screen->now = HostListWallTime();
    if (screen->closeLinkNextFrame) {
        screen->closeLinkNextFrame = 0;
        CloseMasterLink();
    }
    RunChildPage(page);
    if (page->Child == nullptr) {
        screen->childUsesLink = 0;
    } else if (screen->childUsesLink) {
        if (MasterLinkUp) {
            // The state machine stands still under a child, so the master's packets for the update
            // are read here.
            PollMasterLink(HandleMeetingPacket);
        }
        StepUpdateReports(screen);
    }
    const int noDraw = PageHasChild(page);
    if (page->Child != nullptr || !page->Active) {
        return page;
    }
    // Reached only without a child, so a failure text opened as a child has been dismissed by now.
    if (screen->closeScreen) {
        ClosePage(page);
        return page;
    }
    StepHostListState(screen);
    // The step may have closed the page or opened a child, such as the connect screen, so both are
    // tested again before drawing.
    if (!page->Active || page->Child != nullptr || noDraw) {
        return page;
    }
    OnDraw(screen);
    return page;
}

void OnDraw(HostListScreen *screen)
{
    BeginRows(IsRoomMode(MeetingRoomMode) ? "Meeting Room" : "List of Hosts", 5, 1);
    const Colour *text = &InterfaceColours.textUnselected;
    switch (screen->state) {
    case HostListConnect:
    case HostListConnecting:
        AddListText(screen, -0.7f, -0.05f, 0.7f, 0.05f, "Connecting to master server", 0, text);
        break;
    case HostListWaitReply:
        AddListText(screen, -0.7f, -0.05f, 0.7f, 0.05f, "Waiting for reply from master server", 0, text);
        break;
    case HostListWaitHosts:
        AddListText(screen, -0.7f, -0.05f, 0.7f, 0.05f, "Waiting for list of hosts", 0, text);
        break;
    case HostListUdpCheck:
    case HostListTcpCheck:
        FormatListStatus(screen);
        AddListText(screen, -0.95f, -0.85f, 0.95f, -0.8f, screen->status, 0, text);
        AddListText(screen, -0.95f, 0.85f, 0.95f, 0.9f,
                screen->stopCheck ? "Stopping host check" : "Press SPACE to stop host check", 0, text);
        AddHostRows(screen, -0.75f);
        break;
    case HostListShown: {
        // As long as connects are still ending the rows are not drawn, so no host can be clicked
        // yet.
        const int closing = BusyConnectThreads();
        if (closing > 0) {
            std::snprintf(screen->status, sizeof(screen->status),
                          closing == 1 ? "Closing 1 connect" : "Closing %d connects", closing);
            AddListText(screen, -0.7f, -0.05f, 0.7f, 0.05f, screen->status, 0, text);
            break;
        }
        // Tested before the room modes in general, so that this mode gets the user list of one
        // host and not the chat.
        if (MeetingRoomMode == RoomModeHostDetails && MasterLinkUp) {
            AddDetailsItems(screen, -0.75f);
        } else if (IsRoomMode(MeetingRoomMode) && MasterLinkUp) {
            AddRoomItems(screen, -0.75f);
        } else {
            FormatListStatus(screen);
            AddListText(screen, -0.95f, -0.85f, 0.95f, -0.8f, screen->status, 0, text);
            AddHostRows(screen, -0.75f);
        }
        if (screen->notice[0] != 0) {
            AddListText(screen, -0.95f, 0.72f, 0.95f, 0.77f, screen->notice, 0, text);
        }
        AddForwardButton(screen, ListButtonRefresh, HostListButtonPressed, "refresh");
        break;
    }
    default:
        break;
    }
    AddBackButton(screen, ListButtonClose, HostListButtonPressed);
}

void OnKey(MenuPage *page, int code)
{
    HostListScreen *screen = AsHostList(page);
    if (HostList.shownCount > 0) {
        switch (code) {
        case VkPrior:
            // May pass either end; AddHostRows brings the scroll back. Before the first drawing
            // rowsShown can be 0, and the step is then 1.
            screen->scroll -= screen->rowsShown > 0 ? screen->rowsShown : 1;
            return;
        case VkNext:
            screen->scroll += screen->rowsShown > 0 ? screen->rowsShown : 1;
            return;
        case VkHome:
            screen->scroll = 0;
            return;
        case VkEnd:
            screen->scroll = HostList.shownCount - 1;
            return;
        default:
            break;
        }
    }
    // 13 is the Enter key. Both keys open the message box, and without an open room they fall
    // through to the tests below.
    if (IsMeetingRoomOpen(screen) && (code == 'T' || code == 13)) {
        OpenTextInput(page, TakeRoomTypedLine, "Message", RoomTextSize - 1, 0, nullptr, 0, 0, nullptr);
        return;
    }
    const bool checking = screen->state == HostListUdpCheck || screen->state == HostListTcpCheck;
    if (code == VkEscape) {
        if (checking) {
            // During a check Escape stops it and does not leave the screen. Queries already out
            // are still waited for, then the list is shown and Escape closes.
            screen->stopCheck = 1;
        } else if (screen->state == HostListShown || screen->state <= HostListWaitHosts) {
            ClosePage(page);
        }
    } else if (code == ' ' && checking) {
        screen->stopCheck = 1;
    } else if (code == 'H') {
        ShowMessageHistory = ShowMessageHistory ? 0 : 1;
    }
}

void OnButton(MenuPage *page, intptr_t, intptr_t id)
{
    HostListScreen *screen = AsHostList(page);
    if (id == ListButtonClose) {
        // OnClose ends the threads at the moment of the click; LeaveHostList calls it once more
        // when the page is taken down, and finds the slots cleared.
        OnClose(page);
        ClosePage(page);
    } else if (id == ListButtonRefresh) {
        RefreshHostList(screen);
    } else if (id >= ListButtonSortBase && id < ListButtonSortBase + 5) {
        // The five heads have ids 10 to 14, which become columns 0 to 4.
        SetHostSortColumn(static_cast<int>(id - ListButtonSortBase));
    } else if (id >= ListButtonInfoBase) {
        ShowHostDetails(screen, static_cast<int>(id - ListButtonInfoBase));
    } else if (id >= ListButtonRowBase) {
        const int index = static_cast<int>(id - ListButtonRowBase);
        if (!IsMeetingRoomOpen(screen)) {
            // In an open room JoinSelectedHost stores the index itself, after it has checked it.
            screen->joinIndex = index;
        }
        JoinSelectedHost(screen, index);
    }
}

void OnClose(MenuPage *page)
{
    HostListScreen *screen = AsHostList(page);
    screen->closing = 1;
    for (HostCheckSlot &slot : screen->checkSlots) {
        // threadSlot has a meaning only while the slot is connecting, so just those cancel by it.
        if (slot.state == CheckSlotConnecting) {
            CancelConnectThread(slot.threadSlot);
        }
        slot = {};
    }
    // Also reaches threads whose check slot was freed earlier, as after a connect timeout.
    for (int k = 0; k < ConnectThreadSlotCount; ++k) {
        CancelConnectThread(k);
    }
    CloseListUdpSocket(screen);
}

}  // namespace HostListScreenPage

void RefreshHostList(HostListScreen *screen)
{
    ClearHostRecords();
    screen->hostCount = 0;
    screen->scroll = 0;
    screen->stopCheck = 0;
    // Without a link the states start from the beginning and the request follows from there. With
    // one, only the wait for the header is entered again.
    if (MasterLinkUp == 0) {
        ListEnterState(screen, HostListConnect);
        return;
    }
    // The room's link stays open: the list request goes out on it.
    uint8_t request[MasterRegistrationSize];
    BuildMasterRegistration(request, MasterRequestHostList, static_cast<uint16_t>(StepFrameRandom()));
    if (!SendToMaster(request, MasterRegistrationSize)) {
        // The open link turned out not to work, so a new one is made.
        ListEnterState(screen, HostListConnect);
        return;
    }
    ListEnterState(screen, HostListWaitReply);
}

void JoinSelectedHost(HostListScreen *screen, int index)
{
    if (index < 0 || index >= HostList.shownCount || HostList.shown[index].state == HostNoAnswer) {
        return;
    }
    const HostRecord &record = HostList.shown[index];
    // In the room the master is told of the move first, and the join itself is left to a later
    // step. Outside it the connect screen opens at once.
    if (IsRoomMode(MeetingRoomMode) && MasterLinkUp) {
        const DriverRecord *figure = nullptr;
        const int figureIndex = Humans.FindWorldFigure(&figure);
        SendGoingToJoin(static_cast<int>(Humans.GetRecordType(figureIndex)), record.ip, record.port);
        screen->joinIndex = index;
        ListEnterState(screen, HostListJoin);
        return;
    }
    FormatDottedIp(record.ip, screen->joinAddress);
    // The name is bounded by its field size, so it need not end in a zero.
    std::snprintf(screen->joinName, sizeof(screen->joinName), "%.*s", HostNameSize, record.name);
    std::snprintf(screen->joinPort, sizeof(screen->joinPort), "%u", record.port);
    const uint32_t flags = record.ruleFlags;
    OpenChildPage(screen, OpenConnectScreen(screen, screen->joinAddress, screen->joinName, screen->joinPort,
                                            ConnectModeJoin, &flags));
}

// Sorts the master's packets by size and first bytes: header, entries, update packets, room
// packets, then a refusal text. The order counts, since a packet of 32 bytes is a refusal only if
// the room did not take it. A packet nobody takes closes the screen.
void HandleMeetingPacket(int, int size, const uint8_t *bytes)
{
    HostListScreen *screen = HostListScreenPtr;
    if (screen == nullptr || bytes == nullptr || screen->closeScreen) {
        return;
    }
    if (size < ListMinMeetingSize || size > ListMaxMeetingSize) {
        ListFailAndClose(screen, "Unexpected size packet");
        return;
    }
    if (size == ListHeaderBytes && bytes[0] == ListHeaderByte && bytes[1] == 0) {
        TakeListHeader(screen, bytes);
        return;
    }
    // Entries come 10, 20 or 30 at a time, 8 bytes each. These sizes belong to the list whatever
    // the packet holds.
    if (size == 80 || size == 160 || size == 240) {
        TakeListEntries(screen, bytes, size);
        return;
    }
    if (size == 136 || size == 144 || IsListUpdatePacket(bytes, size)) {
        // A packet of one of these two sizes without the right tag is dropped and does not close
        // the screen as an unexpected size would.
        if (IsListUpdatePacket(bytes, size)) {
            if (HostListUpdatePacketHook != nullptr) {
                HostListUpdatePacketHook(screen, size, bytes);
            } else {
                HandleUpdateOfferPacket(screen, size, bytes);
            }
        }
        return;
    }
    RoomPacketEffects effects = {};
    if (HandleRoomPacket(screen->room, MeetingRoomMode, bytes, size, &effects)) {
        ApplyRoomEffects(screen, effects);
        return;
    }
    if (size == ListRefusalSize) {
        TakeListRefusal(screen, bytes);
        return;
    }
    ListFailAndClose(screen, "Unexpected size packet");
}

// --- The update offer and the download reports ---------------------------------

namespace {

// The request has the form of the master's own "SUT": three letters and a zero. The tag must have
// at least three characters.
void SendUpdateRequest(const char *tag)
{
    const uint8_t request[4] = {static_cast<uint8_t>(tag[0]), static_cast<uint8_t>(tag[1]),
                                static_cast<uint8_t>(tag[2]), 0};
    SendToMaster(request, sizeof(request));
}

}  // namespace

void HandleUpdateOfferPacket(HostListScreen *screen, int size, const uint8_t *bytes)
{
    if (screen == nullptr || bytes == nullptr || !IsListUpdatePacket(bytes, size)) {
        return;
    }
    if (size == UpdateFileRecordSize) {
        const UpdateOfferStep step = TakeUpdateFileRecord(bytes, size, screen->now);
        if (step.openScreen) {
            // The screen opens before the next record is asked for. If that fails, nothing would
            // use the lists, so they are freed and no request is sent.
            MenuPage *child = HostListUpdateScreenOpener != nullptr ? HostListUpdateScreenOpener(screen) : nullptr;
            if (child == nullptr) {
                ClearUpdateFileList();
                FreeUpdateLists();
                return;
            }
            OpenChildPage(screen, child);
            // Tells Update to go on polling the link under the child. The state moves to the shown
            // list, so no wait for the master runs out once the child is gone.
            screen->childUsesLink = 1;
            ListEnterState(screen, HostListShown);
        }
        if (step.askFile) {
            SendUpdateRequest("AUI");
        }
        return;
    }
    if (size == UpdateMirrorRecordSize) {
        if (TakeUpdateMirrorRecord(bytes, size, screen->now).askMirror) {
            SendUpdateRequest("MIR");
        }
        return;
    }
    // "SUT": the master wants the next report.
    if (UpdateReportState != UpdateReportSending) {
        return;
    }
    const UpdateReportRecord *report = NextUpdateReport();
    if (report == nullptr) {
        // No report is left, so the exchange is over. The link is closed by the next Update,
        // because this code runs inside the link's own packet handler.
        screen->closeLinkNextFrame = 1;
        FreeUpdateLists();
        UpdateReportState = UpdateReportIdle;
        return;
    }
    // One report for each "SUT": the master sets the pace, and the next call fetches the next one.
    SendToMaster(reinterpret_cast<const uint8_t *>(report), UpdateReportRecordSize);
}

// Opens the link when reports are wanted and gives up on an error or after UpdateReportTimeout.
// The reports themselves go out from HandleUpdateOfferPacket. A failed start drops back to idle
// and is not tried again.
void StepUpdateReports(HostListScreen *screen)
{
    if (UpdateReportState == UpdateReportWanted) {
        if (StartMasterConnectThread(MasterRequestDownloadReports)) {
            screen->reportStart = screen->now;
            UpdateReportState = UpdateReportSending;
        } else {
            UpdateReportState = UpdateReportIdle;
        }
        return;
    }
    if (UpdateReportState != UpdateReportSending) {
        return;
    }
    if (MasterLinkError != 0) {
        UpdateReportState = UpdateReportIdle;
    } else if (screen->now - screen->reportStart > UpdateReportTimeout) {
        CloseMasterLink();
        UpdateReportState = UpdateReportIdle;
    }
}

// --- The UDP check ----------------------------------------------------------------

void SendHostPingQuery(HostListScreen *screen, int slot, uint32_t now)
{
    const int index = NextUdpHost(screen);
    if (index < 0) {
        return;
    }
    HostQuerySlot &query = screen->querySlots[slot];
    // Clears what the slot's last host left, firstReply included. The state is set before sending,
    // because an answer is matched only to slots that are not free.
    query = {};
    query.hostIndex = static_cast<uint16_t>(index);
    query.state = QuerySlotPing;
    SendListQuery(screen, slot, HostPingParts, now);
}

// The second question to the same host, in the same slot. It gets a new id and send time, so a
// repeated answer to the first one matches nothing and the timeout starts afresh.
void SendHostNameQuery(HostListScreen *screen, int slot, uint32_t now)
{
    screen->querySlots[slot].state = QuerySlotDetails;
    SendListQuery(screen, slot, HostDetailsParts, now);
}

void PollHostListSockets(HostListScreen *screen)
{
    const uint32_t now = screen->now;
    // Anyone may send to this socket: a flood is read a bounded amount at a
    // time, the rest next frame.
    for (int read = 0; read < HostQueryDatagramsPerFrame && ReceiveHostQueryReply(screen, now); ++read) {
    }
    bool started = false;
    bool outstanding = false;
    for (int s = 0; s < HostQuerySlotCount; ++s) {
        HostQuerySlot &slot = screen->querySlots[s];
        if (slot.state == QuerySlotFree) {
            // At most one new host is asked in a frame, which spreads the queries out. A requested
            // stop keeps new ones from starting.
            if (!started && !screen->stopCheck && screen->udpSocket != NoNetSocket && UdpHostLeft(screen)) {
                SendHostPingQuery(screen, s, now);
                started = true;
                outstanding = true;
            }
            continue;
        }
        if (now - slot.sendTime > HostQueryTimeout) {
            CountNoReply(ListedHost(screen, slot.hostIndex));
            slot = {};
            continue;
        }
        outstanding = true;
    }
    // The check ends when no slot waits for an answer and none may be started. After a stop the
    // queries still out are thus answered or timed out first.
    if (!outstanding && (screen->stopCheck || screen->udpSocket == NoNetSocket || !UdpHostLeft(screen))) {
        CloseListUdpSocket(screen);
        // The TCP check walks the same list from the start.
        screen->nextHost = 0;
        ListEnterState(screen, HostListTcpCheck);
    }
}

// True means that a datagram was read, even one that was dropped, so the caller's loop goes on to
// the next; false means that nothing more can be had now.
bool ReceiveHostQueryReply(HostListScreen *screen, uint32_t now)
{
    if (screen->udpSocket == NoNetSocket) {
        return false;
    }
    uint8_t bytes[256];
    NetAddress from;
    bool truncated = false;
    const NetIoResult got = NetSockets().ReceiveFrom(screen->udpSocket, bytes, sizeof(bytes), &from, &truncated);
    if (got.error != NetError::None) {
        return false;
    }
    // An answer gives its own length in one byte, so one that did not fit into 256 bytes could not
    // be valid anyway.
    if (!truncated) {
        TakeHostQueryReply(screen, bytes, got.bytes, from, now);
    }
    return true;
}

void TakeHostQueryReply(HostListScreen *screen, const uint8_t *bytes, int n, NetAddress from, uint32_t now)
{
    // The length must be a multiple of 4 and equal to byte 0, which makes 252 the longest answer
    // accepted.
    if (bytes == nullptr || n < 4 || n % 4 != 0 || bytes[0] != n) {
        return;
    }
    const uint16_t queryId = ReadLe16(bytes + 2);
    int s = 0;
    HostRecord *record = nullptr;
    for (; s < HostQuerySlotCount; ++s) {
        const HostQuerySlot &slot = screen->querySlots[s];
        if (slot.state != QuerySlotFree && slot.queryId == queryId) {
            record = ListedHost(screen, slot.hostIndex);
            // The id alone is not enough: the answer must also come from the address that was
            // asked.
            if (record != nullptr && record->ip == from.ip) {
                break;
            }
        }
    }
    // After a full search record may still hold a host whose id fitted and whose address did not,
    // so s is what tells whether a match was found.
    if (s == HostQuerySlotCount || record == nullptr) {
        return;
    }
    HostQuerySlot &slot = screen->querySlots[s];
    const uint32_t replyTime = now - slot.sendTime;
    if (bytes[1] == ListTextAnswer) {
        // A text without a closing zero is not shown; a general error text takes its place.
        if (ListHasZero(bytes + 4, n - 4)) {
            ListCopyText(record->name, HostNameSize, bytes + 4, n - 4);
        } else {
            std::snprintf(record->name, HostNameSize, "%s", ResultTextEnglish(ListUnknownErrorResult));
        }
        record->state = HostNoAnswer;
        AddTextHost(*record);
        slot = {};
        return;
    }
    if (bytes[1] != ListDetailsAnswer || n < HostQueryAnswerHeaderSize || !ReadDetailsAnswer(record, bytes, n)) {
        // A damaged answer is treated like none and frees the slot at once, without waiting for
        // the timeout.
        CountNoReply(record);
        slot = {};
        return;
    }
    if (slot.state == QuerySlotPing) {
        // The first answer gives only a time. The second question follows, and the host is not
        // listed until that is answered too.
        slot.firstReply = replyTime;
        SendHostNameQuery(screen, s, now);
        return;
    }
    // The shorter of the two round trips is kept: 80 ms and then 62 ms give 62. The field has 16
    // bits, so longer times stop at 65535.
    const uint32_t ping = replyTime < slot.firstReply ? replyTime : slot.firstReply;
    record->ping = static_cast<uint16_t>(ping > 0xffff ? 0xffff : ping);
    record->state = HostComplete;
    AddAnsweredHost(screen, *record);
    slot = {};
}

// --- The TCP check ----------------------------------------------------------------

int GetFreePingSlot(HostListScreen *screen)
{
    std::lock_guard<std::mutex> lock(NetLock);
    for (int k = 0; k < ConnectThreadSlotCount; ++k) {
        if (ConnectThreadSlots[k].state != 0) {
            continue;
        }
        bool held = false;
        for (const HostCheckSlot &slot : screen->checkSlots) {
            // A finished thread has state 0 too, but its result has not been read until
            // StepConnectingSlot has seen it. Clearing that slot for a new thread would lose the
            // result.
            held = held || (slot.state == CheckSlotConnecting && slot.threadSlot == k);
        }
        if (!held) {
            ConnectThreadSlots[k] = {};
            return k;
        }
    }
    return -1;
}

// The sockets are polled first, so replies set the records' states before the slots are stepped. A
// slot freed in this frame takes its next host in the following one.
void UpdateHostList(HostListScreen *screen)
{
    PollSockets(screen, HandleHostQueryReply);
    bool busy = false;
    for (int s = 0; s < HostCheckSlotCount; ++s) {
        HostCheckSlot &slot = screen->checkSlots[s];
        if (slot.state == CheckSlotFree && !screen->stopCheck && screen->nextHost < HostList.listedCount) {
            StartHostCheck(screen, s);
        } else if (slot.state == CheckSlotConnecting) {
            StepConnectingSlot(screen, s);
        } else if (slot.state == CheckSlotConnected) {
            StepConnectedSlot(screen, s);
        }
        busy = busy || slot.state != CheckSlotFree;
    }
    bool hostLeft = false;
    for (int i = screen->nextHost; i < HostList.listedCount && !hostLeft; ++i) {
        hostLeft = (HostList.listed[i].hostFlags & HostFlagAnswersUdp) == 0;
    }
    // With hosts left but no thread slot free, nothing is busy and yet the check is not over; the
    // next frame tries again. After a stop, the checks under way are still finished.
    if (!busy && (screen->stopCheck || !hostLeft)) {
        ListEnterState(screen, HostListShown);
    }
}

void HandleHostQueryReply(int slotIndex, int size, const uint8_t *bytes)
{
    HostListScreen *screen = HostListScreenPtr;
    if (screen == nullptr || bytes == nullptr || slotIndex < 0 || slotIndex >= HostCheckSlotCount) {
        return;
    }
    HostCheckSlot &slot = screen->checkSlots[slotIndex];
    // A reply counts only for a slot that is past its connect; for others it is dropped.
    HostRecord *record = slot.state == CheckSlotConnected ? ListedHost(screen, slot.hostIndex) : nullptr;
    if (record == nullptr) {
        return;
    }
    // Worked out before SetCheckState, which restarts stepTime for the next step.
    const uint32_t replyTime = screen->now - slot.stepTime;
    switch (size) {
    case HostNameReplySize:
        // The two replies must come in order: the name after the first request, the rest after the
        // second. One out of turn fails the host.
        if (record->state != HostNameAsked) {
            ListDebugLine("Unexpected NameReply");
            SetCheckState(slot, record, HostFailed, screen->now);
            return;
        }
        if (bytes[35] != 0 || bytes[0] >= ListGuestsLimit || bytes[1] < 1 || bytes[1] > ListMaxGuests) {
            ListDebugLine("Corrupted NameReply");
            SetCheckState(slot, record, HostFailed, screen->now);
            return;
        }
        record->guests = bytes[0];
        record->maxGuests = bytes[1];
        record->ruleFlags = ReadLe16(bytes + 2);
        ListCopyText(record->name, HostNameSize, bytes + 4, HostNameSize);
        record->ping = static_cast<uint16_t>(replyTime > 0xffff ? 0xffff : replyTime);
        // Also starts the clock for the second ping, whose request goes out just below.
        SetCheckState(slot, record, HostNameAnswered, screen->now);
        PrintNetDebugF("Got first ping %d", record->ping, &MessageColours[ColourLightGrey]);
        {
            const int socketIndex = FindCheckSocket(slotIndex, *record);
            if (socketIndex < 0) {
                ListDebugLine("Could not find host (1)");
                SetCheckState(slot, record, HostFailed, screen->now);
                return;
            }
            SendNameRequest(socketIndex, StepSendPing);
        }
        return;
    case HostPingReplySize:
        if (record->state != HostNameAnswered) {
            ListDebugLine("Unexpected PingReply");
            SetCheckState(slot, record, HostFailed, screen->now);
            return;
        }
        PrintNetDebugF("Got second ping %d", static_cast<int>(replyTime > 0xffff ? 0xffff : replyTime),
                       &MessageColours[ColourLightGrey]);
        if (bytes[4] != 0) {
            FormatHostVersion(record->version, bytes[4], bytes[5]);
            record->versionKey = static_cast<uint16_t>(bytes[4] * 256 + bytes[5]);
        }
        record->freeAdminSlots = bytes[6];
        {
            // The track's configuration is sent as a character: '3' gives 3, and anything but a
            // digit gives 0.
            const int config = bytes[2] >= '0' && bytes[2] <= '9' ? bytes[2] - '0' : 0;
            FormatHostTrack(record->track, static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), config,
                            bytes[3] == 'R' ? 1 : 0);
        }
        record->allowedCars = ReadLe32(bytes + 8);
        // The lower of the two pings stays, as in the UDP check. Being below a 16 bit value, the
        // new time fits without a limit.
        if (replyTime < record->ping) {
            record->ping = static_cast<uint16_t>(replyTime);
        }
        SetCheckState(slot, record, HostComplete, screen->now);
        return;
    case ListRefusalSize:
        // The refusal text is stored as the name; StepConnectedSlot then lists it as a text.
        ListCopyText(record->name, HostNameSize, bytes, ListRefusalSize);
        SetCheckState(slot, record, HostRefused, screen->now);
        return;
    default:
        ListDebugLine("Unexpected size packet");
        SetCheckState(slot, record, HostFailed, screen->now);
        return;
    }
}

// --- The meeting room ---------------------------------------------------------------

void OpenMeetingRoom(HostListScreen *screen, int mode)
{
    if (MasterLinkUp) {
        return;
    }
    // Set before any connecting, because the connect step reads it to choose its request.
    MeetingRoomMode = mode;
    ShowMessageHistory = 0;
    ResetMeetingRoom(screen->room);
    if (!IsRoomMode(mode)) {
        return;
    }
    if (screen->state == HostListShown) {
        // The records held stay: the room's ready sign shows them again.
        screen->refreshPending = 0;
        ListEnterState(screen, HostListConnect);
    } else if (!StartMasterConnectThread(MasterRequestMeetingRoom)) {
        // Outside the shown list the state stays as it is and just the link is opened.
        ListFailAndClose(screen, "Could not create master thread");
    }
}

bool IsMeetingRoomOpen(const HostListScreen *screen)
{
    // The link is up while the list is being fetched too, so the state must also be past the last
    // waiting one. This relies on the order of the HostListState values.
    return MasterLinkUp != 0 && IsRoomMode(MeetingRoomMode) && screen->state > HostListWaitHosts;
}

bool PollMeetingLink(HostListScreen *screen, bool showErrors)
{
    (void)screen;
    if (!PollMasterLink(HandleMeetingPacket)) {
        if (showErrors) {
            PrintMessage("Master server closed the connection", &MessageColours[ColourSalmon]);
        }
        return false;
    }
    return true;
}

void AddRoomStatusLine(HostListScreen *screen, int index)
{
    // Both bounds are needed: userCount can be larger than the number of users held in the array.
    if (!IsMeetingRoomOpen(screen) || index < 0 || index >= screen->room.userCount || index >= RoomUserCount) {
        return;
    }
    char initial[RoomTextSize];
    // For a user named "ace" the box starts with "^3ace^7 - ^8", and the message is typed after
    // it.
    std::snprintf(initial, sizeof(initial), "^3%.*s^7 - ^8", RoomNameSize, screen->room.users[index].name);
    OpenTextInput(screen, TakeRoomTypedLine, "Message", RoomTextSize - 1, 0, initial, 0, 0, nullptr);
}

// The callback of the four room buttons; the id is the button's place in RoomButtons.
void FindHostByName(MenuPage *page, intptr_t, intptr_t id)
{
    HostListScreen *screen = AsHostList(page);
    switch (id) {
    case 0:
        CloseMasterLink();
        // With the link closed and this mode set, OnDraw goes back to the rows of hosts, which
        // were kept.
        MeetingRoomMode = RoomModeListOnly;
        return;
    case 1:
        OpenTextInput(page, TakeRoomTypedLine, "Message", RoomTextSize - 1, 0, "/find ", 0, 0, nullptr);
        return;
    case 2: {
        RoomSoundsMuted = RoomSoundsMuted ? 0 : 1;
        char line[RoomTextSize];
        std::snprintf(line, sizeof(line), "%s : %s", "Sound", RoomSoundsMuted ? "off" : "on");
        // Goes into this screen's own chat lines and is not sent to the others.
        AddRoomChatLine(screen->room, 0, RoomLineUntranslated, line);
        return;
    }
    case 3:
        // Asks again about the host last chosen, so nothing happens before one has been chosen.
        if (screen->room.details.hostName[0] != 0 && screen->now - screen->lastDetailsAsk >= 1000) {
            screen->lastDetailsAsk = screen->now;
            SendHostDetailsRequest(screen->detailsIp, screen->detailsPort);
        }
        return;
    default:
        return;
    }
}

void UpdateHostListTyping(HostListScreen *screen)
{
    // A line that may not go yet stays handed over and is tried again in each frame of the shown
    // list.
    if (!screen->lineHandedOver || !RoomLineMayGo(screen->now, screen->typingStamp)) {
        return;
    }
    screen->lineHandedOver = 0;
    screen->typingStamp = screen->now;
    // These two are commands for this program and are run here instead of being sent to the room.
    if (std::strcmp(screen->typedLine, "/exit") == 0 || std::strcmp(screen->typedLine, "/entry") == 0) {
        ExecuteCommand(CommandSourceLocal, screen->typedLine, 0);
    } else if (IsMeetingRoomOpen(screen)) {
        SendRoomChatLine(screen->typedLine);
    }
    // The line is cleared in every case, so one typed just before the room closed is not sent
    // later.
    screen->typedLine[0] = 0;
}
