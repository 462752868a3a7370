/*
 * Runs the InSim server: one TCP listener and one UDP socket on the same port, and a fixed table
 * of guest slots. InSimPoll, called once a frame, reads the sockets and hands complete packets to
 * InSimDispatchPacket, which checks them and calls the handler registered for the type. Answers go
 * back through InSimSend and GuestSend, aimed by InSimReplyGuest. A handler or a failed send may
 * close a guest, or stop InSim, in the middle of a loop, so callers compare InSimRunNumber, the
 * socket or the state before going on.
 */
#include "insim/insim_transport.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "insim/insim_events.h"
#include "insim/insim_packets.h"
#include "insim/outside_outputs.h"
#include "net/net_session.h"
#include "platform/timer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

InSimGuest InSimGuests[InSimGuestCount];
uint32_t InSimActiveFlag = 0;
// The guest InSimSend writes to; null means all guests past their init packet.
InSimGuest *InSimReplyGuest = nullptr;
// While set, a packet with ReqI 0 may go to a single guest, as keep-alives and interval reports
// do.
uint32_t InSimIntervalSend = 0;
char InSimPortText[InSimPortTextSize];
NetSocket InSimListenSocket = NoNetSocket;
NetSocket InSimUdpSocket = NoNetSocket;
NetAddress InSimTcpAddress;
NetAddress InSimUdpAddress;
// The state last seen by the poll, kept to notice changes.
uint8_t InSimStatePacket[InSimStateSize];
uint32_t InSimStateCountdown = 0;
// Set when a guest with a prefix arrives or leaves; InSimPoll sends the prefixes once at its end,
// however many guests changed.
uint32_t InSimPrefixesChanged = 0;
// Read once per poll, so time-outs and receive times within one frame all use the same moment.
uint32_t InSimPollTime = 0;
// InSimCloseGuest leaves the name here, because the slot it came from is already reset when the
// message is printed.
char InSimClosedName[InSimNameSize];

namespace {

constexpr int InSimNormalColour = ColourLightGrey;
constexpr int InSimWarningColour = ColourSalmon;
constexpr int InSimLightColour = ColourWhite;

uint32_t (*InSimClock)() = nullptr;

// Counts the starts and stops: a poll or a cutter that sees it change
// under a handler stops touching the sockets and slots it had looked at.
uint32_t InSimRunNumber = 0;

InSimHandler InSimHandlers[InSimTypeCount];
InSimHandler InSimTinyHandlers[InSimTinyTypeCount];

// "<prefix> <text>", cut to a message line's 127 characters.
void PrintInSimLine(const char *prefix, const char *text, int colour)
{
    char line[MessageTextSize];
    // snprintf returns the length it wanted, which may exceed the buffer, so it is checked before
    // it serves as an offset. With "InSim :" the text starts at offset 8.
    const int at = std::snprintf(line, sizeof(line), "%s ", prefix);
    if (at >= 0 && at < MessageTextSize - 1) {
        CopyString(line + at, text, MessageTextSize - at);
    }
    InSimPrintLine(line, colour);
}

uint32_t InSimNow()
{
    return InSimClock ? InSimClock() : PlatformTimeMs();
}

uint16_t ReadU16(const uint8_t *bytes)
{
    // Low byte first: E8 03 reads as 1000.
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The guest's slot closes and its name goes under the prefix.
void CloseGuestWithError(InSimGuest *guest, const char *prefix)
{
    // Closing comes first because it fills InSimClosedName. The guest pointer refers to a free
    // slot afterwards.
    InSimCloseGuest(guest);
    InSimReportError(prefix, InSimClosedName);
}

void CloseGuestWithNotice(InSimGuest *guest, const char *prefix)
{
    InSimCloseGuest(guest);
    InSimReport(prefix, InSimClosedName);
}

void CloseInSimSockets()
{
    NetSocketService &net = NetSockets();
    // Each socket is tested and then marked as gone, so this also serves a start that failed with
    // only one of them open.
    if (InSimListenSocket != NoNetSocket) {
        net.Close(InSimListenSocket);
        InSimListenSocket = NoNetSocket;
    }
    if (InSimUdpSocket != NoNetSocket) {
        net.Close(InSimUdpSocket);
        InSimUdpSocket = NoNetSocket;
    }
}

// A failed start: the reason, both sockets closed, the user slot given back.
int FailInSimStart(const char *prefix, const char *text)
{
    // InSimStop cannot do this clean-up: the active flag is still 0 during a start, and it would
    // return at once.
    InSimReportError(prefix, text);
    CloseInSimSockets();
    WinsockRelease(WinsockUserInSim);
    return 0;
}

bool IsGuestState(const InSimGuest &guest)
{
    // A TCP connection that still waits for its init packet is not counted, so it gets no
    // broadcasts.
    return guest.state == InSimUdpGuest || guest.state == InSimTcpGuest;
}

// The slot a datagram from `from` belongs to: its UDP guest's, else the
// first free one (where anything but an init packet is refused), else none.
InSimGuest *RouteDatagram(NetAddress from)
{
    for (InSimGuest &guest : InSimGuests) {
        if (guest.state == InSimUdpGuest && guest.peer == from) {
            return &guest;
        }
    }
    // No state changes here. The slot becomes a guest only when InSimDispatchPacket sees an init
    // packet, so a refused datagram leaves it free for the next sender.
    for (InSimGuest &guest : InSimGuests) {
        if (guest.state == InSimFree) {
            return &guest;
        }
    }
    return nullptr;
}

// Step 3 of the poll: the datagrams waiting on the UDP socket, at most a
// poll's share. false when a handler stopped or restarted InSim.
bool ReceiveInSimDatagrams(uint32_t run)
{
    uint8_t datagram[InSimMaxDatagram];
    for (int k = 0; k < InSimDatagramsPerPoll; ++k) {
        NetAddress from;
        bool truncated = false;
        const NetIoResult got = NetSockets().ReceiveFrom(InSimUdpSocket, datagram, InSimMaxDatagram, &from, &truncated);
        // Nothing more is waiting. The other failures below use up one of the poll's tries, so a
        // socket that keeps failing cannot hold the frame here.
        if (got.error == NetError::WouldBlock || got.error == NetError::Intr) {
            return true;
        }
        if (got.error != NetError::None || got.bytes < 1) {
            InSimReportError("InSim - UDP :", "no slots available");
            continue;
        }
        if (truncated) {
            // Longer than any packet: refused whole, never cut and handled.
            InSimReportError("InSim :", "received a packet with invalid size");
            continue;
        }
        InSimGuest *guest = RouteDatagram(from);
        if (!guest) {
            continue;
        }
        InSimDispatchPacket(guest, got.bytes, datagram, &from);
        // The active flag alone would miss a stop followed by a new start, after which the sockets
        // are different ones; the run number shows it.
        if (InSimRunNumber != run || !InSimActiveFlag) {
            return false;
        }
    }
    return true;
}

// Step 4 of the poll: one waiting connection into the first free slot.
void AcceptInSimGuest()
{
    NetSocketService &net = NetSockets();
    NetAddress peer;
    NetError error = NetError::None;
    const NetSocket accepted = net.Accept(InSimListenSocket, &peer, &error);
    if (accepted == NoNetSocket) {
        if (error != NetError::WouldBlock && error != NetError::Intr) {
            InSimReportError("InSim - TCP :", "accept failed");
        }
        return;
    }
    InSimGuest *slot = nullptr;
    for (InSimGuest &guest : InSimGuests) {
        if (guest.state == InSimFree) {
            slot = &guest;
            break;
        }
    }
    // The connection is accepted before a slot is looked for, so with a full table it is closed at
    // once rather than left in the listen queue.
    if (!slot) {
        net.Close(accepted);
        InSimReportError("InSim - TCP :", "no slots available");
        return;
    }
    if (!net.SetNoDelay(accepted)) {
        InSimReportError("InSim - TCP :", "could not set TCP_NODELAY");
    }
    *slot = InSimGuest{};
    slot->peer = peer;
    slot->socket = accepted;
    slot->state = InSimTcpWaiting;
    // The time-out for the init packet counts from here. The slot has no entry in this poll's
    // socket look, so its first bytes are read on the next poll at the earliest.
    slot->lastReceive = InSimPollTime;
}

void HandleTinyNone(InSimGuest *, const uint8_t *, int)
{
}

void HandleTinyVersion(InSimGuest *guest, const uint8_t *packet, int)
{
    // The scope aims InSimSend at this guest, and the request's ReqI is echoed because a reply to
    // one guest needs a non-zero one.
    const InSimReplyScope reply(guest);
    InSimSendVersion(packet[2]);
}

void HandleTinyClose(InSimGuest *guest, const uint8_t *, int)
{
    CloseGuestWithNotice(guest, "InSimClose :");
}

void HandleTinyPing(InSimGuest *guest, const uint8_t *packet, int)
{
    const InSimReplyScope reply(guest);
    InSimSendTiny(packet[2], TINY_REPLY);
}

void HandleTiny(InSimGuest *guest, const uint8_t *packet, int length)
{
    // Byte 3 can be read because InSimDispatchPacket lets through only lengths that are multiples
    // of 4, at least 4.
    const int subtype = packet[3];
    const InSimHandler handler = subtype < InSimTinyTypeCount ? InSimTinyHandlers[subtype] : nullptr;
    if (!handler) {
        InSimPrintLine("Unknown IS_TINY", InSimWarningColour);
        return;
    }
    handler(guest, packet, length);
}

// Runs during static initialisation and sets the handlers this file supplies. Types without an
// entry stay null, and InSimDispatchPacket reports them as unknown, until SetInSimHandler fills
// them.
[[maybe_unused]] const bool InSimTableSet = [] {
    for (InSimGuest &guest : InSimGuests) {
        guest.socket = NoNetSocket;
    }
    InSimHandlers[IS_TINY] = HandleTiny;
    InSimHandlers[IS_BTN] = InSimHandleButton;
    InSimHandlers[ISP_BFN] = InSimHandleButtonFunction;
    InSimTinyHandlers[TINY_NONE] = HandleTinyNone;
    InSimTinyHandlers[TINY_VER] = HandleTinyVersion;
    InSimTinyHandlers[TINY_CLOSE] = HandleTinyClose;
    InSimTinyHandlers[TINY_PING] = HandleTinyPing;
    return true;
}();

}  // namespace

// --- Starting and stopping ---

void SetInSimClock(uint32_t (*clock)())
{
    InSimClock = clock;
}

int InSimActive()
{
    return static_cast<int>(InSimActiveFlag);
}

int InSimStart()
{
    // A start while running is a restart: the old guests and sockets go first, which also frees
    // the port for the bind below.
    InSimStop();
    if (!WinsockAcquire(WinsockUserInSim)) {
        InSimReportError("InSim - TCP :", "WSAStartup failed");
        return 0;
    }
    const int port = ParsePort(InSimPortText);
    const NetAddress address = GameBindAddress(port);
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;

    InSimListenSocket = net.OpenTcp(&error);
    if (InSimListenSocket == NoNetSocket) {
        return FailInSimStart("InSim - TCP :", "could not create socket");
    }
    // Port 0 would bind wherever the system likes: no guest could find it.
    if (port == 0 || !net.Bind(InSimListenSocket, address, true, &error)) {
        return FailInSimStart("InSim - TCP :", "bind failed");
    }
    if (!net.Listen(InSimListenSocket, 5, &error)) {
        return FailInSimStart("InSim - TCP :", "listen failed");
    }
    InSimUdpSocket = net.OpenUdp(&error);
    if (InSimUdpSocket == NoNetSocket) {
        return FailInSimStart("InSim - UDP :", "could not create socket");
    }
    if (!net.Bind(InSimUdpSocket, address, false, &error)) {
        return FailInSimStart("InSim - UDP :", "bind failed");
    }
    // The requested address stands unless LocalAddress replaces it with the one the socket really
    // has.
    InSimTcpAddress = address;
    InSimUdpAddress = address;
    net.LocalAddress(InSimListenSocket, &InSimTcpAddress);
    net.LocalAddress(InSimUdpSocket, &InSimUdpAddress);

    ++InSimRunNumber;
    InSimPollTime = InSimNow();
    for (InSimGuest &guest : InSimGuests) {
        guest = InSimGuest{};
    }
    // Taken as the baseline, so the first poll sends a state packet only if something changes
    // after the start.
    FillStatePacket(InSimStatePacket);
    InSimStateCountdown = 0;
    InSimReplyGuest = nullptr;
    InSimIntervalSend = 0;
    InSimActiveFlag = 1;
    return 1;
}

void InSimStop()
{
    // Makes a second call harmless, so the Winsock user slot is released once per successful
    // start.
    if (!InSimActiveFlag) {
        return;
    }
    // The per-slot close handles free slots too. It can set InSimPrefixesChanged, which is why
    // that flag is cleared further down and not before this loop.
    for (InSimGuest &guest : InSimGuests) {
        InSimCloseGuest(&guest);
    }
    CloseInSimSockets();
    WinsockRelease(WinsockUserInSim);
    ++InSimRunNumber;
    InSimTimeStop = 0;
    CloseInSimOutputs();
    InSimStateCountdown = 0;
    InSimActiveFlag = 0;
    InSimPrefixesChanged = 0;
    InSimReplyGuest = nullptr;
    InSimIntervalSend = 0;
}

// --- The frame's poll ---

void InSimPoll()
{
    if (!InSimActiveFlag) {
        return;
    }
    const uint32_t run = InSimRunNumber;
    InSimPollTime = InSimNow();

    // The state packet goes out on the first poll on which it stayed the same.
    uint8_t state[InSimStateSize];
    FillStatePacket(state);
    // A burst of changes goes out as one packet. If the state differs on polls 5 and 6 and is the
    // same on 7, poll 7 sends it, and poll 8 sends nothing because the countdown is back at 0.
    if (std::memcmp(state, InSimStatePacket, InSimStateSize) != 0) {
        std::memcpy(InSimStatePacket, state, InSimStateSize);
        InSimStateCountdown = 1;
    } else if (InSimStateCountdown == 1) {
        InSimStateCountdown = 0;
        InSimSend(InSimStatePacket, 0);
    }

    // One look at every socket: the listener, the UDP socket, the TCP guests.
    NetPollEntry entries[2 + InSimGuestCount];
    int slotOfEntry[2 + InSimGuestCount];
    int count = 0;
    // The listener is entry 0 and the UDP socket entry 1; the code below relies on both places.
    // TCP guests follow from 2, with slotOfEntry leading back to their slots.
    entries[count++].socket = InSimListenSocket;
    entries[count++].socket = InSimUdpSocket;
    for (int i = 0; i < InSimGuestCount; ++i) {
        if (InSimGuests[i].socket != NoNetSocket) {
            slotOfEntry[count] = i;
            entries[count++].socket = InSimGuests[i].socket;
        }
    }
    NetSockets().Poll(entries, count);

    const NetPollEntry &udp = entries[1];
    // Without its UDP socket the server does not limp on: the whole of InSim stops, guests
    // included. The listener is treated the same way below.
    if (udp.failed || udp.closed) {
        InSimReportError("InSim - UDP :", "WSAEnumNetworkEvents failed");
        InSimStop();
        return;
    }
    if (udp.readable && !ReceiveInSimDatagrams(run)) {
        return;
    }
    const NetPollEntry &listener = entries[0];
    if (listener.failed || listener.closed) {
        InSimReportError("InSim - TCP :", "WSAEnumNetworkEvents failed");
        InSimStop();
        return;
    }
    if (listener.acceptable) {
        AcceptInSimGuest();
    }

    const NetPollEntry *entryOfSlot[InSimGuestCount] = {};
    for (int e = 2; e < count; ++e) {
        const int slot = slotOfEntry[e];
        // A slot whose socket changed since the look (closed by a handler)
        // has no readiness this frame.
        if (InSimGuests[slot].socket == entries[e].socket) {
            entryOfSlot[slot] = &entries[e];
        }
    }
    for (int i = 0; i < InSimGuestCount; ++i) {
        InSimGuest &guest = InSimGuests[i];
        if (guest.state == InSimFree) {
            continue;
        }
        const NetPollEntry *entry = entryOfSlot[i];
        // Checked a second time because servicing an earlier guest in this loop may have closed
        // this one.
        if (entry && entry->socket != guest.socket) {
            entry = nullptr;
        }
        InSimServiceGuest(&guest, entry);
        // A handler stopped or restarted InSim, so the entries describe sockets of an earlier run
        // and the remaining slots must be left alone.
        if (InSimRunNumber != run || !InSimActiveFlag) {
            return;
        }
    }

    if (InSimPrefixesChanged) {
        // Cleared before the test, so a change noted while not hosting online is dropped, not kept
        // for later.
        InSimPrefixesChanged = 0;
        if (IsHost && OnlineFlag && !MultiplayerReplayPlaying) {
            SendInSimPrefixes();
        }
    }
}

void InSimServiceGuest(InSimGuest *guest, const NetPollEntry *entry)
{
    // Unsigned subtraction keeps the time-outs right when the millisecond clock wraps: a last
    // receive at 4294967290 and now at 10 gives 16.
    const uint32_t now = InSimPollTime;
    if (guest->state == InSimTcpWaiting) {
        // The first bytes of a guest that came while this program was busy
        // (a long frame: a race start loading its cars, a session catching
        // up its ticks) are read before the time-out counts, so an init
        // packet sent in time is not refused for the program's slowness.
        // Bytes already read and not taken keep the time-out.
        const bool waiting = entry != nullptr && entry->socket == guest->socket && entry->readable &&
                             guest->receiveCount == 0;
        if (!waiting && now - guest->lastReceive > InSimInitTimeoutMs) {
            InSimCloseGuest(guest);
            InSimReportError("InSim - TCP :", "did not receive InSimInit packet");
            return;
        }
    } else if (IsGuestState(*guest)) {
        if (now - guest->lastReceive > InSimGuestTimeoutMs) {
            CloseGuestWithError(guest, "InSim timeout :");
            return;
        }
        if (now - guest->lastKeepAlive >= InSimKeepAliveMs) {
            {
                // Ends with its own block, so InSimReplyGuest no longer points at the guest when
                // the code goes on. The 1 permits ReqI 0 to a single guest.
                const InSimReplyScope keepAlive(guest, 1);
                InSimSendTiny(0, TINY_NONE);
            }
            // The keep-alive may have failed and closed the guest; a freed slot must stay in its
            // reset state.
            if (guest->state != InSimFree) {
                guest->lastKeepAlive = now;
            }
        }
    }
    // UDP guests end here: they have no socket of their own, and their packets came in through
    // ReceiveInSimDatagrams.
    if (guest->socket == NoNetSocket || !entry) {
        return;
    }
    // Kept to tell whether the slot still holds the same connection after the handlers have run.
    const NetSocket socket = guest->socket;
    if (entry->failed) {
        CloseGuestWithError(guest, "InSim guest error :");
        return;
    }
    // Data that came with the peer's close is read before the close counts.
    if (entry->readable) {
        // With a full buffer the read is skipped, since a receive of zero bytes would look like
        // the peer closing.
        const int room = InSimReceiveBufferSize - static_cast<int>(guest->receiveCount);
        if (room > 0) {
            const uint32_t run = InSimRunNumber;
            const InSimReadResult result = InSimReadGuest(guest, room);
            if (InSimRunNumber != run || guest->socket != socket) {
                return;  // a handler closed the guest or stopped InSim
            }
            if (result == InSimReadResult::Failed) {
                CloseGuestWithError(guest, "InSim read error :");
                return;
            }
            if (result == InSimReadResult::Closed) {
                CloseGuestWithNotice(guest, "InSim guest closed :");
                return;
            }
        }
    }
    if (entry->closed) {
        CloseGuestWithNotice(guest, "InSim guest closed :");
    }
}

InSimReadResult InSimReadGuest(InSimGuest *guest, int room)
{
    const int free = InSimReceiveBufferSize - static_cast<int>(guest->receiveCount);
    if (room > free) {
        room = free;
    }
    if (room <= 0) {
        return InSimReadResult::NoData;
    }
    // New bytes go behind an unfinished packet left by an earlier read.
    const NetIoResult got = NetSockets().Receive(guest->socket, guest->receiveBuffer + guest->receiveCount, room);
    if (got.error == NetError::WouldBlock || got.error == NetError::Intr) {
        return InSimReadResult::NoData;
    }
    if (got.error != NetError::None) {
        return InSimReadResult::Failed;
    }
    // On a TCP stream, a read of zero bytes without an error means the peer has closed its side.
    if (got.bytes < 1) {
        return InSimReadResult::Closed;
    }
    guest->receiveCount += static_cast<uint32_t>(got.bytes);

    const uint32_t run = InSimRunNumber;
    const NetSocket socket = guest->socket;
    // Cuts the stream into packets by their first byte, the size. With 10 bytes holding packets of
    // 4 and 8, the first is handled and the other 6 bytes move to the front until the last 2
    // arrive.
    while (guest->receiveCount > 0) {
        const uint32_t size = guest->receiveBuffer[0];
        // A size of 0 would never advance the buffer, so the stream counts as broken and the
        // caller closes the guest.
        if (size == 0) {
            return InSimReadResult::Failed;
        }
        if (guest->receiveCount < size) {
            break;
        }
        // The handler reads directly from receiveBuffer, and InSimCloseGuest resets that buffer. A
        // handler that closes its guest must take what it needs from the packet first.
        InSimDispatchPacket(guest, static_cast<int>(size), guest->receiveBuffer, nullptr);
        // A guest that was closed, or still waits for its init packet, keeps
        // whatever is left unconsumed.
        if (InSimRunNumber != run || guest->socket != socket || guest->state != InSimTcpGuest) {
            break;
        }
        guest->receiveCount -= size;
        std::memmove(guest->receiveBuffer, guest->receiveBuffer + size, guest->receiveCount);
    }
    return InSimReadResult::Data;
}

// --- Checks and the init packet ---

void InSimDispatchPacket(InSimGuest *guest, int length, const uint8_t *bytes, const NetAddress *from)
{
    // Four bytes is the smallest length that passes, so the type, ReqI and byte 3 can be read from
    // here on.
    if (length < 1 || length % 4 != 0) {
        InSimReportError("InSim :", "received a packet with invalid size");
        return;
    }
    // Matters for datagrams, whose length comes from the socket. For TCP the length was taken from
    // this very byte.
    if (bytes[0] != length) {
        InSimReportError("InSim :", "first byte in packet does not match size");
        return;
    }
    const int type = bytes[1];
    if (length == InSimInitSize && type == IS_ISI) {
        if (guest->state == InSimUdpGuest) {
            InSimReportError("InSim - UDP :", "already received ISI");
            return;
        }
        if (guest->state == InSimTcpGuest) {
            InSimReportError("InSim - TCP :", "already received ISI");
            return;
        }
        // The old state tells the transport: only a datagram reaches a free slot, and only an
        // accepted connection is waiting. It is set before InSimHandleInit, which chooses its
        // messages by it; a refused init closes the slot again.
        guest->state = guest->state == InSimFree ? InSimUdpGuest : InSimTcpGuest;
        InSimHandleInit(guest, bytes, from);
        return;
    }
    if (guest->state == InSimFree || guest->state == InSimTcpWaiting) {
        // For TCP this drops the connection. For a datagram routed to a free slot it merely resets
        // a slot that was already free.
        InSimCloseGuest(guest);
        InSimReportError("InSim :", "packet received before ISI packet");
        return;
    }
    // Any packet after the init keeps the guest alive, even one refused by the checks below.
    guest->lastReceive = InSimPollTime;

    const InSimHandler handler = InSimHandlerOf(type);
    if (type < IS_TINY || type >= InSimTypeCount || !handler) {
        char text[MessageTextSize];
        std::snprintf(text, sizeof(text), "unknown packet (%d bytes) - %s", length, guest->name);
        InSimReportError("InSim :", text);
        return;
    }
    // Fixed-size and variable-size packets share this check, so a handler can count on at least
    // minSize bytes being there.
    const InSimTypeInfo *info = InSimTypeOf(type);
    if (length < info->minSize || length > info->maxSize) {
        InSimReportError(info->name, "- wrong size");
        return;
    }
    if (bytes[2] == 0 && InSimPacketNeedsReqI(bytes)) {
        char text[MessageTextSize];
        std::snprintf(text, sizeof(text), "%s with no ReqI - %s", InSimPacketName(bytes), guest->name);
        InSimReportError("InSim :", text);
        return;
    }
    handler(guest, bytes, length);
}

void InSimHandleInit(InSimGuest *guest, const uint8_t *packet, const NetAddress *from)
{
    // The password is compared within its 16 bytes only: a field without a
    // zero matches nothing (a string compare would run on into the name).
    if (GameAdmin[0] != 0) {
        const char *given = reinterpret_cast<const char *>(packet + InSimInitAdminAt);
        const bool ended = std::memchr(given, 0, InSimTextFieldSize) != nullptr;
        if (!ended || std::strncmp(given, GameAdmin, InSimTextFieldSize) != 0) {
            InSimCloseGuest(guest);
            InSimReportError("InSim :", "password does not match your multiplayer admin password");
            return;
        }
    }
    // Null for TCP, where AcceptInSimGuest has already stored the peer.
    if (from) {
        guest->peer = *from;
    }
    guest->udpPort = ReadU16(packet + InSimInitUdpPortAt);
    guest->flags = ReadU16(packet + InSimInitFlagsAt);
    guest->prefix = packet[InSimInitPrefixAt];
    const uint32_t intervalMs = ReadU16(packet + InSimInitIntervalAt);
    if (intervalMs != 0) {
        // Milliseconds become hundredths, held between 5 and 800: 1000 gives 100, 20 gives 2 and
        // is raised to 5, and 10000 gives 1000 and is cut to 800. A request of 0 leaves the
        // interval at 0, which means no reports.
        uint32_t hundredths = intervalMs / 10;
        hundredths = hundredths < 5 ? 5 : hundredths > 800 ? 800 : hundredths;
        guest->interval = hundredths;
    }
    if (guest->prefix != 0) {
        InSimPrefixesChanged = 1;
    }
    // The copy below reads up to a zero, so one must lie within the field.
    if (packet[InSimInitNameAt + InSimTextFieldSize - 1] != 0) {
        InSimCloseGuest(guest);
        InSimReportError("InSim :", "guest name must end with zero");
        return;
    }
    const char *name = reinterpret_cast<const char *>(packet + InSimInitNameAt);
    CopyString(guest->name, name[0] != 0 ? name : "UNNAMED", InSimNameSize);

    const bool udp = guest->state == InSimUdpGuest;
    if (!udp && guest->state != InSimTcpGuest) {
        InSimCloseGuest(guest);
        InSimReportError("InSim :", "ERROR");
        return;
    }
    const char *prefix = udp ? "InSim - UDP :" : "InSim - TCP :";
    if (guest->udpPort != 0) {
        char text[MessageTextSize];
        std::snprintf(text, sizeof(text), udp ? "%s (port %d)" : "%s (UDP port %d)", guest->name, guest->udpPort);
        InSimReport(prefix, text);
    } else {
        InSimReport(prefix, guest->name);
    }
    // Both timers start now; from here InSimServiceGuest applies the guest time-out and
    // keep-alives instead of the init time-out.
    guest->lastReceive = InSimPollTime;
    guest->lastKeepAlive = InSimPollTime;
    if (packet[2] != 0) {
        const InSimReplyScope reply(guest);
        InSimSendVersion(packet[2]);
    }
}

// --- Sending ---

void InSimSend(const uint8_t *packet, int viaUdp)
{
    // ReqI marks a packet as an answer, so it must be 0 when sent to all and non-zero when sent to
    // one, interval sends excepted. A packet that breaks this is reported and not sent.
    if (!InSimReplyGuest) {
        if (packet[2] != 0) {
            InSimReportError("InSim :", "sending to all but ReqI is set");
            return;
        }
        // A guest that closes during its send leaves the others untouched.
        for (InSimGuest &guest : InSimGuests) {
            if (IsGuestState(guest)) {
                GuestSend(&guest, packet, viaUdp);
            }
        }
        return;
    }
    if (packet[2] == 0 && !InSimIntervalSend) {
        InSimReportError("InSim :", "sending to one but ReqI is not set");
        return;
    }
    GuestSend(InSimReplyGuest, packet, viaUdp);
}

void InSimSendToGuest(const uint8_t *packet, int slot)
{
    if (slot < 0 || slot >= InSimGuestCount || !IsGuestState(InSimGuests[slot])) {
        return;
    }
    InSimReplyTo(&InSimGuests[slot], packet);
}

void InSimReplyTo(InSimGuest *guest, const uint8_t *packet)
{
    // InSimSend's ReqI rule applies here too, so the packet should carry the ReqI of the request
    // it answers.
    const InSimReplyScope reply(guest);
    InSimSend(packet, 0);
}

void InSimSendToRemoteGuests(const uint8_t *packet)
{
    // Goes to GuestSend directly, past InSimSend, so neither the reply guest nor the ReqI check
    // plays a part.
    for (InSimGuest &guest : InSimGuests) {
        if (IsGuestState(guest) && !(guest.flags & InSimFlagLocal)) {
            GuestSend(&guest, packet, 0);
        }
    }
}

void InSimSendToLocalGuests(const uint8_t *packet)
{
    for (InSimGuest &guest : InSimGuests) {
        if (IsGuestState(guest) && (guest.flags & InSimFlagLocal)) {
            GuestSend(&guest, packet, 0);
        }
    }
}

void GuestSend(InSimGuest *guest, const uint8_t *packet, int viaUdp)
{
    // InSim reads as inactive for the whole send, so a message line printed about this send finds
    // it off, and InSimStop called from inside would do nothing. The old value is put back on the
    // last line; an early return in between would leave InSim switched off.
    const uint32_t active = InSimActiveFlag;
    InSimActiveFlag = 0;
    const int n = packet[0];
    const bool byUdp = guest->state == InSimUdpGuest ||
                       (guest->state == InSimTcpGuest && guest->udpPort != 0 && viaUdp);
    if (guest->state != InSimUdpGuest && guest->state != InSimTcpGuest) {
        InSimReportError("GuestSend :", "wrong mode");
    } else if (byUdp) {
        NetAddress to = guest->peer;
        // A port named in the init packet wins over the sender's own: a guest writing from port
        // 50000 that asked for 30000 is answered on 30000. For a TCP guest the peer's host is used
        // with that port.
        if (guest->udpPort != 0) {
            to.port = guest->udpPort;
        }
        if (InSimUdpSocket != NoNetSocket) {
            NetSockets().SendTo(InSimUdpSocket, to, packet, n);  // errors are ignored
        }
    } else {
        NetIoResult result;
        bool sendThis = true;
        // Earlier bytes still wait for this guest, so they must go first. If they do not all go
        // out, this packet is queued behind them, which keeps the order; a full store or a
        // reported socket error closes the guest.
        if (guest->store) {
            if (SendEmergencyStore(guest->socket, &guest->store, &result)) {
                char text[MessageTextSize];
                std::snprintf(text, sizeof(text), "INSIM : Cleared emergency store %s", guest->name);
                InSimPrintLine(text, InSimLightColour);
            } else {
                sendThis = false;
                const bool full = AppendEmergencyStore(&guest->store, packet, n);
                if (ReportWsaError(result, &guest->lastError, false, "INSIM ERROR :") || full) {
                    CloseGuestWithError(guest, "InSim closed :");
                }
            }
        }
        // A part that went out keeps its rest first in the store, so the
        // guest's stream stays whole.
        if (sendThis && !SendFrameOrStore(guest->socket, &guest->store, packet, n, false, &result) &&
            ReportWsaError(result, &guest->lastError, false, "INSIM ERROR :")) {
            CloseGuestWithError(guest, "InSim closed :");
        }
    }
    InSimActiveFlag = active;
}

// --- Interval reports ---

void InSimTick()
{
    if (!InSimActiveFlag || !RaceObjectPtr) {
        return;
    }
    const uint32_t tick = RaceObjectPtr->tick;
    for (InSimGuest &guest : InSimGuests) {
        // Works on the race tick, not the clock: an interval of 5 reports on ticks 0, 5, 10 and so
        // on. Slots still waiting for their init packet have interval 0 and are skipped.
        if (guest.state == InSimFree || guest.interval == 0 || tick % guest.interval != 0) {
            continue;
        }
        const InSimReplyScope report(&guest, 1);
        if (guest.flags & InSimFlagNodeLap) {
            InSimSendNodeLap(0);
        }
        // Tested again because sending the node and lap packet may have closed the guest.
        if (guest.state != InSimFree && (guest.flags & InSimFlagCarInfo)) {
            InSimSendCarInfo(0);
        }
    }
}

// --- Closing ---

void InSimCloseGuest(InSimGuest *guest)
{
    // Accepts a slot in any state; InSimStop runs it over all of them. The steps before the reset
    // need the slot's socket, name, prefix, state and store, so the reset has to stay last.
    if (guest->socket != NoNetSocket) {
        NetSockets().Close(guest->socket);
    }
    CopyString(InSimClosedName, guest->name, InSimNameSize);
    if (guest->prefix != 0) {
        InSimPrefixesChanged = 1;
    }
    if (IsGuestState(*guest)) {
        InSimDeleteGuestButtons(guest);
    }
    // A deferred answer never reaches the next guest in this slot.
    InSimForgetGuestRequests(InSimSlotOf(guest));
    // Emptied entry by entry, since the reset below overwrites the slot's pointer to it.
    while (guest->store) {
        PopEmergencyStore(&guest->store);
    }
    *guest = InSimGuest{};
}

int InSimSlotOf(const InSimGuest *guest)
{
    // Valid only for a pointer into InSimGuests; a copy of a guest would give a meaningless
    // number.
    return static_cast<int>(guest - InSimGuests);
}

// --- Message lines ---

void InSimPrintLine(const char *text, int colour)
{
    // The same guard as in GuestSend: InSim reads as inactive while the line is added.
    const uint32_t active = InSimActiveFlag;
    InSimActiveFlag = 0;
    AddMessageLine(text, &MessageColours[colour], MessageTargetSystem, 0);
    InSimActiveFlag = active;
}

void InSimReportError(const char *prefix, const char *text)
{
    PrintInSimLine(prefix, text, InSimWarningColour);
}

void InSimReport(const char *prefix, const char *text)
{
    PrintInSimLine(prefix, text, InSimNormalColour);
}

int CheckInSimText(const uint8_t *field, int length, const char *packetName)
{
    // Returns 1 when the text is refused, after reporting why, and 0 when it can be used. The
    // length must be at least 1, and a zero in the last byte ensures string functions stop within
    // the field.
    if (field[0] == 0) {
        InSimReportError(packetName, "- first byte must not be zero");
        return 1;
    }
    if (field[length - 1] != 0) {
        InSimReportError(packetName, "- last byte must be zero");
        return 1;
    }
    return 0;
}

void FormatInSimStatus()
{
    if (!InSimActiveFlag) {
        InSimReport("InSim :", "not initialised");
        return;
    }
    int udp = 0;
    int tcp = 0;
    // Connections without an init packet are left out. One UDP and two TCP guests give " - 1 UDP
    // and 2 TCP" after the port; with no guests the port stands alone.
    for (const InSimGuest &guest : InSimGuests) {
        udp += guest.state == InSimUdpGuest ? 1 : 0;
        tcp += guest.state == InSimTcpGuest ? 1 : 0;
    }
    char text[MessageTextSize];
    int at = std::snprintf(text, sizeof(text), "InSim : port %s", InSimPortText);
    if (udp > 0 && tcp > 0) {
        std::snprintf(text + at, sizeof(text) - at, " - %d UDP and %d TCP", udp, tcp);
    } else if (udp > 0) {
        std::snprintf(text + at, sizeof(text) - at, " - %d UDP", udp);
    } else if (tcp > 0) {
        std::snprintf(text + at, sizeof(text) - at, " - %d TCP", tcp);
    }
    InSimPrintLine(text, InSimNormalColour);
}

// --- Handlers ---

void SetInSimHandler(int type, InSimHandler handler)
{
    // A type outside the table is ignored without a message. Setting a type again replaces its
    // handler, and null makes it unknown to InSimDispatchPacket.
    if (type >= 0 && type < InSimTypeCount) {
        InSimHandlers[type] = handler;
    }
}

InSimHandler InSimHandlerOf(int type)
{
    return type >= 0 && type < InSimTypeCount ? InSimHandlers[type] : nullptr;
}

void SetInSimTinyHandler(int subtype, InSimHandler handler)
{
    // As for packet types; a subtype left null is answered with the "Unknown IS_TINY" line in
    // HandleTiny.
    if (subtype >= 0 && subtype < InSimTinyTypeCount) {
        InSimTinyHandlers[subtype] = handler;
    }
}
