#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fake_network.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"

// What the session tests share: a peer of the scripted network taken in as
// a connected socket, the frames a peer received, and the packets waiting
// in the outgoing batch.

namespace session_test {

using Bytes = std::vector<uint8_t>;

// The game packets that RegisterSessionPackets gives handlers: a fixture
// keeps the handlers it found and puts them back.
constexpr uint8_t SessionTypes[] = {MP_GAME_12,          MP_STATUS, MP_NEW_USER,  MP_GUEST_CONNECTING, MP_GUEST_FAILED,
                                    MP_PACKS_PER_SECOND, MP_LEAVE,  MP_HOST_WORD, MP_VOTES};

// The list holds the packet.
inline bool Has(const std::vector<Bytes> &list, const Bytes &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A listening TCP socket of the scripted network on a free port; its
// address in `address`.
inline NetSocket OpenListener(FakeNetwork &net, NetAddress *address)
{
    const NetSocket listener = net.OpenListener(address);
    EXPECT_NE(listener, NoNetSocket);
    return listener;
}

// A peer connects to `port` and is accepted at the end of the connected
// part, serving connection `conn`, its send gate open.
inline FakeNetwork::Peer AddConnectedSocket(FakeNetwork &net, NetSocket listener, uint16_t port, int conn)
{
    const FakeNetwork::Peer peer = net.ConnectPeer(port);
    NetAddress from;
    NetError error = NetError::None;
    const NetSocket accepted = net.Accept(listener, &from, &error);
    EXPECT_NE(accepted, NoNetSocket);
    const int i = ConnectedSocketCount.load();
    SocketRecord &record = SocketTable[i];
    record.InitAccepted(accepted, from);
    record.connIndex = static_cast<uint8_t>(conn);
    record.sendEnabled = 1;
    ConnectedSocketCount.store(i + 1);
    return peer;
}

// Every socket of the table closed and cleared, none counted as connected.
inline void CloseAllSockets()
{
    for (int i = 0; i < SocketTableSize; ++i) {
        SocketTable[i].Close(true);
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
}

// The frames in a stream of [n][n bytes].
inline std::vector<Bytes> SplitStream(const Bytes &stream)
{
    std::vector<Bytes> frames;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = stream[at];
        EXPECT_LE(at + 1 + n, stream.size());
        const size_t end = std::min(at + 1 + n, stream.size());
        frames.emplace_back(stream.begin() + static_cast<long>(at) + 1, stream.begin() + static_cast<long>(end));
        at += 1 + n;
    }
    return frames;
}

// The packets of the outgoing batch, without their length bytes.
inline std::vector<Bytes> QueuedPackets()
{
    std::vector<Bytes> packets;
    for (int at = GameBatchHeaderSize; at < GameBatchOut[0];) {
        const int n = GameBatchOut[at];
        packets.emplace_back(GameBatchOut + at + 1, GameBatchOut + at + 1 + n);
        at += 1 + n;
    }
    return packets;
}

}  // namespace session_test
