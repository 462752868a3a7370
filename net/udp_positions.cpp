// The session's UDP socket: position records between the host and its
// guests, the guest's contact datagrams and the host's relay of every
// guest's positions to the others.

#include <cstring>

#include "core/colour.h"
#include "core/shell_globals.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/position_packets.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"

UdpPosEntry UdpPosQueue[UdpPosQueueSize];
int UdpPosQueueCount = 0;

namespace {

constexpr int UdpBufferSize = 256;
constexpr int ContactDatagramSize = 4;
constexpr int HostQuerySize = 12;
// Positions older than this (in frames) are not worth applying.
constexpr int HostAgeLimit = 50;
constexpr int GuestAgeLimit = 100;
// JoinerState once the guest was told to come in: its UDP contact is awaited.
constexpr int JoinerAwaitingContact = 1;
// A guest in contact keeps its path through the host's router open.
constexpr uint32_t GuestKeepAliveMs = 2000;

uint8_t UdpReceiveBuffer[UdpBufferSize];

// The record's frame as a signed 16-bit distance back from the clock frame:
// a record from frame 65535 is one frame old at frame 65536.
int PacketAge(const uint8_t *packet)
{
    const uint16_t frame = static_cast<uint16_t>(packet[0] | packet[1] << 8);
    return static_cast<int16_t>(static_cast<uint16_t>(ClockFrame - frame));
}

// The race frame of a record of that age.
int PacketFrame(int age)
{
    return static_cast<int>(ClockFrame - RaceFrameBase - static_cast<uint32_t>(age));
}

// Established records that still carry traffic.
bool CarriesTraffic(const SocketRecord &record)
{
    return record.closing == 0 && record.socket != NoNetSocket;
}

// A datagram counts for a connection only when it comes from that
// connection's machine and names one of its players: guests behind one
// address (one machine, one router) cannot speak for each other.
bool CountsFor(const SocketRecord &record, const uint8_t *packet, NetAddress from)
{
    if (record.peer.ip != from.ip || RaceObjectPtr == nullptr) {
        return false;
    }
    int index = -1;
    const PlayerSlot *slot = RaceObjectPtr->SlotByPlayerId(packet[2], &index);
    return slot != nullptr && slot->info.connection == record.connIndex;
}

// The established record the datagram counts for, or -1. A port not seen
// before is learnt only when one established connection alone has the
// sender's address.
int FindSender(const uint8_t *packet, NetAddress from)
{
    const int established = GetEstablishedSocketCount();
    for (int i = 0; i < established; ++i) {
        const SocketRecord &record = SocketTable[i];
        if (CarriesTraffic(record) && record.udpAddress == from) {
            return CountsFor(record, packet, from) ? i : -1;
        }
    }
    int sharing = 0;
    int found = -1;
    for (int i = 0; i < established; ++i) {
        const SocketRecord &record = SocketTable[i];
        if (CarriesTraffic(record) && record.peer.ip == from.ip) {
            ++sharing;
            found = i;
        }
    }
    if (sharing == 0) {
        return -1;
    }
    if (sharing != 1 || !CountsFor(SocketTable[found], packet, from)) {
        PrintNetDebug2("No guest found", "for packet with unknown ephemeral port", &MessageColours[ColourSalmon]);
        return -1;
    }
    PrintNetDebug2("Found guest", "for packet with unknown ephemeral port", &MessageColours[ColourLightGrey]);
    SocketTable[found].udpAddress = from;
    return found;
}

// The queue entry of the record's player: its own, a new one, or null when
// the queue is full of others.
UdpPosEntry *QueueEntryFor(const uint8_t *packet)
{
    for (int q = 0; q < UdpPosQueueCount; ++q) {
        if (UdpPosQueue[q].packet[2] == packet[2]) {
            return &UdpPosQueue[q];
        }
    }
    return UdpPosQueueCount < UdpPosQueueSize ? &UdpPosQueue[UdpPosQueueCount] : nullptr;
}

// Host: position records to established socket i, in a timing frame when
// that guest asked for them over TCP.
void SendPositions(int i, const uint8_t *bytes, int n)
{
    if (SocketTable[i].positionsOverTcp) {
        SendTimingFrame(i, bytes, n);
    } else {
        SocketTable[i].SendUdp(i, bytes, n);
    }
}

// Position records on a guest, from a datagram or a timing frame.
void ApplyGuestPositions(const uint8_t *bytes, int n, int minAge)
{
    const int count = CountPosPackets(n);
    for (int k = 0; k < count; ++k) {
        const uint8_t *packet = bytes + k * PositionRecordSize;
        const int age = PacketAge(packet);
        if (age >= minAge && age < GuestAgeLimit) {
            ApplyPosPacket(packet, PacketFrame(age), 0, "UDP");
        }
    }
}

}  // namespace

int CountPosPackets(int n)
{
    switch (n) {
    case PositionRecordSize:
        return 1;
    case 2 * PositionRecordSize:
        return 2;
    case 3 * PositionRecordSize:
        return 3;
    default:
        return 0;
    }
}

void ReceiveHostUdp(const uint8_t *bytes, int n, bool truncated, NetAddress from)
{
    if (truncated || bytes == nullptr) {
        return;
    }
    if (n == ContactDatagramSize) {
        if (JoinerState == JoinerAwaitingContact && std::memcmp(bytes, GameCodeText, ContactDatagramSize) == 0 &&
            SocketLinks.sendScrutineering != nullptr) {
            SocketLinks.sendScrutineering(from);
        }
    } else if (n == HostQuerySize) {
        if (bytes[0] == HostQuerySize && bytes[1] == 2 && SocketLinks.answerHostQuery != nullptr) {
            SocketLinks.answerHostQuery(from, bytes, n);
        }
    } else if (n == PositionRecordSize && GameState == 2) {
        ReceiveGuestPosPacket(bytes, from);
    }
}

void ReceiveGuestPosPacket(const uint8_t *packet, NetAddress from)
{
    const int sender = FindSender(packet, from);
    if (sender < 0) {
        return;
    }
    const int age = PacketAge(packet);
    if (age >= HostAgeLimit) {
        return;
    }
    UdpPosEntry *entry = QueueEntryFor(packet);
    const int frame = PacketFrame(age);
    if (entry == nullptr || !ApplyPosPacket(packet, frame, SocketTable[sender].connIndex, "UDP")) {
        return;
    }
    if (entry == &UdpPosQueue[UdpPosQueueCount]) {
        ++UdpPosQueueCount;
    }
    entry->frame = static_cast<uint32_t>(frame);
    entry->socketIndex = static_cast<uint32_t>(sender);
    std::memcpy(entry->packet, packet, PositionRecordSize);
}

void FlushUdpPositionQueue()
{
    uint8_t datagram[UdpPosQueueSize * PositionRecordSize];
    // The count is read anew: a failed send may end an admission.
    for (int i = 0; i < GetEstablishedSocketCount(); ++i) {
        if (!CarriesTraffic(SocketTable[i])) {
            continue;
        }
        int n = 0;
        for (int q = 0; q < UdpPosQueueCount; ++q) {
            if (UdpPosQueue[q].socketIndex != static_cast<uint32_t>(i)) {
                std::memcpy(datagram + n, UdpPosQueue[q].packet, PositionRecordSize);
                n += PositionRecordSize;
            }
        }
        if (n != 0) {
            SendPositions(i, datagram, n);
        }
    }
    UdpPosQueueCount = 0;
}

void SendPositionsToGuests(const uint8_t *bytes, int n)
{
    if (bytes == nullptr || CountPosPackets(n) == 0) {
        return;
    }
    for (int i = 0; i < GetEstablishedSocketCount(); ++i) {
        if (CarriesTraffic(SocketTable[i])) {
            SendPositions(i, bytes, n);
        }
    }
}

void ReceiveGuestUdp(const uint8_t *bytes, int n, bool truncated)
{
    if (truncated || bytes == nullptr) {
        return;
    }
    if (n == ContactDatagramSize) {
        GuestUdpContact = 1;
    } else if (GameState == 2) {
        // Newer records than the clock frame are taken too: the host's
        // clock may run ahead.
        ApplyGuestPositions(bytes, n, -32768);
    }
}

void ReceiveTcpPositions(const uint8_t *bytes, int n)
{
    if (IsHost || bytes == nullptr) {
        return;
    }
    ApplyGuestPositions(bytes, n, 0);
}

void PollUdpSocket()
{
    // The socket is read anew each time: a handler may stop networking.
    while (UdpSocket != NoNetSocket) {
        // The host relays at most three positions a frame; the rest wait in
        // the socket for the next one.
        if (IsHost && UdpPosQueueCount >= UdpPosQueueSize) {
            break;
        }
        NetAddress from;
        bool truncated = false;
        const NetIoResult result =
            NetSockets().ReceiveFrom(UdpSocket, UdpReceiveBuffer, UdpBufferSize, &from, &truncated);
        if (result.error != NetError::None) {
            break;
        }
        if (IsHost) {
            ReceiveHostUdp(UdpReceiveBuffer, result.bytes, truncated, from);
        } else {
            ReceiveGuestUdp(UdpReceiveBuffer, result.bytes, truncated);
        }
    }
    if (IsHost) {
        if (UdpPosQueueCount > 0) {
            FlushUdpPositionQueue();
        }
    } else if (UdpSocket != NoNetSocket && GuestUdpContact && GameClock - GuestLastUdpSend > GuestKeepAliveMs) {
        static const uint8_t empty[1] = {0};
        SendUdp(empty, 0);
    }
}
