#pragma once

// An online host with `Guests` guests connected on the scripted network:
// guest k (1..Guests) is connection k with ucid k on socket k - 1. The
// peers' received bytes can be forgotten between frames (their room kept),
// so only the code under test allocates while counted.

#include <cstdint>

#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "tests/net/fake_network.h"

template <int Guests>
struct ScriptedHost {
    FakeNetwork net;
    FakeNetwork::Peer peers[Guests] = {};
    NetSocket listener = NoNetSocket;

    ScriptedHost()
    {
        NetError error = NetError::None;
        listener = net.OpenTcp(&error);
        NetAddress address{0, 0};
        net.Bind(listener, address, true, &error);
        net.LocalAddress(listener, &address);
        net.Listen(listener, Guests, &error);
        IsHost = 1;
        OnlineFlag = 1;
        ResetSession(Guests + 1, 0);
        for (int i = 0; i < Guests; ++i) {
            peers[i] = net.ConnectPeer(address.port);
            NetAddress from;
            SocketRecord &record = SocketTable[i];
            record.Clear();
            record.socket = net.Accept(listener, &from, &error);
            record.peer = from;
            record.connIndex = static_cast<uint8_t>(i + 1);
            record.sendEnabled = 1;
            ConnTable[i + 1].ucid = static_cast<uint8_t>(i + 1);
        }
        ConnectedSocketCount = Guests;
    }
    ~ScriptedHost()
    {
        for (int i = 0; i < Guests; ++i) {
            SocketTable[i].Close(true);
            SocketTable[i].Clear();
        }
        ConnectedSocketCount = 0;
        net.Close(listener);
        ResetSession(0, 0);
        OnlineFlag = 0;
    }
    void ForgetReceived()
    {
        for (FakeNetwork::Peer peer : peers) {
            net.ClearPeerReceived(peer);
        }
    }
};
