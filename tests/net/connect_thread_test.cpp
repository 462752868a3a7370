#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "core/checksum.h"
#include "core/settings.h"
#include "net/connect_thread.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "net/test_peer.h"

namespace {

// Generous bounds: every wait ends as soon as its event came.
constexpr int ConnectWaitMs = 15000;

ConnectThreadSlot ReadSlot(int slot)
{
    std::lock_guard<std::mutex> lock(NetLock);
    return ConnectThreadSlots[slot];
}

bool WaitSlotFree(int slot)
{
    return test_peer::WaitFor([slot] { return ReadSlot(slot).state == 0; }, ConnectWaitMs);
}

// A guest with networking started on the real sockets, and a player
// identity for the Host Auth message.
class ConnectThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(UserName, 0, sizeof(UserName));
        std::memset(MasterPassword, 0, sizeof(MasterPassword));
        std::strcpy(UserName, "Driver");
        std::strcpy(MasterPassword, "secret");
        ASSERT_TRUE(StartNetworking(false, nullptr));
    }
    void TearDown() override
    {
        StopNetworking();
        std::memset(UserName, 0, sizeof(UserName));
        std::memset(MasterPassword, 0, sizeof(MasterPassword));
    }

    // A listener on 127.0.0.1 whose accept queue is full: a further connect
    // to it waits (the kernel drops its SYN) until the queue has room.
    struct FullListener {
        NetSocket listener = NoNetSocket;
        NetSocket filler = NoNetSocket;
        uint16_t port = 0;
        bool Open()
        {
            NetSocketService &net = NetSockets();
            NetError error;
            listener = net.OpenTcp(&error);
            NetAddress address{NetLoopbackIp, 0};
            if (!net.Bind(listener, address, true, &error) || !net.LocalAddress(listener, &address) ||
                !net.Listen(listener, 0, &error)) {
                return false;
            }
            port = address.port;
            filler = net.OpenTcp(&error);
            return net.ConnectTcp(filler, address, 2000, &error);
        }
        // Accepts (and closes) what is queued, making room.
        void Drain()
        {
            NetAddress from;
            NetError error;
            for (NetSocket s; (s = NetSockets().Accept(listener, &from, &error)) != NoNetSocket;) {
                NetSockets().Close(s);
            }
        }
        ~FullListener()
        {
            if (filler != NoNetSocket) {
                NetSockets().Close(filler);
            }
            if (listener != NoNetSocket) {
                NetSockets().Close(listener);
            }
        }
    };
};

// The thread connects, sends the Host Auth of the player's identity as its
// first message, and only then appears as the connected host link.
TEST_F(ConnectThreadTest, AThreadConnectsSendsItsHandshakeAndPublishesTheRecord)
{
    test_peer::TcpListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    const int slot = GetFreeThreadSlot();
    ASSERT_GE(slot, 0);
    ASSERT_EQ(StartConnectThread(slot, "127.0.0.1", std::to_string(port).c_str(), 7, 1, StepHostAuth), 1);
    EXPECT_EQ(GuestHandshakeStep, StepHostAuth);
    ASSERT_TRUE(WaitSlotFree(slot));

    const ConnectThreadSlot done = ReadSlot(slot);
    EXPECT_EQ(done.result, 2);
    EXPECT_EQ(done.error, 0);
    ASSERT_EQ(ConnectedSocketCount.load(), 1);
    EXPECT_NE(SocketTable[0].socket, NoNetSocket);
    EXPECT_STREQ(SocketTable[0].ipText, "127.0.0.1");
    EXPECT_EQ(SocketTable[0].peer.port, port);
    EXPECT_EQ(SocketTable[0].connIndex, 7);

    test_peer::TcpPeer host;
    ASSERT_TRUE(host.Accept(listener, ConnectWaitMs));
    ASSERT_TRUE(host.WaitFrames(1, ConnectWaitMs));
    GuestHandshake message;
    ASSERT_TRUE(ParseGuestHandshake(host.Frames()[0].data(), static_cast<int>(host.Frames()[0].size()), &message));
    EXPECT_EQ(host.Frames()[0].size(), static_cast<size_t>(HostAuthHandshakeSize));
    EXPECT_EQ(message.step, StepHostAuth);
    EXPECT_EQ(message.protocolWord, NetProtocolWord);
    EXPECT_STREQ(message.userName, "Driver");
    EXPECT_EQ(message.check, CrcAddString(message.seed, "secret"));

    // The published link is the guest's host link: the next step goes on it.
    EXPECT_EQ(SendHandshake(StepAlive, 0), 1);
    ASSERT_TRUE(host.WaitFrames(2, ConnectWaitMs));
    EXPECT_EQ(host.Frames()[1].size(), static_cast<size_t>(ShortHandshakeSize));
    EXPECT_EQ(host.Frames()[1][5], StepAlive);
}

TEST_F(ConnectThreadTest, AClosedPortOrABadAddressFailsWithConnectFailed)
{
    const uint16_t closedPort = test_peer::FreePort();
    ASSERT_NE(closedPort, 0);
    const int slot = GetFreeThreadSlot();
    ASSERT_EQ(StartConnectThread(slot, "127.0.0.1", std::to_string(closedPort).c_str(), 0, 1, StepSendTrack), 1);
    ASSERT_TRUE(WaitSlotFree(slot));
    EXPECT_EQ(ReadSlot(slot).error, ConnectErrorConnect);
    EXPECT_NE(ReadSlot(slot).result, 2);
    EXPECT_STREQ(ConnectErrorText(ReadSlot(slot).error), "ClientConnect : connect failed");
    EXPECT_EQ(ConnectedSocketCount.load(), 0);

    // No thread at all for an address or port that is not one.
    EXPECT_EQ(StartConnectThread(slot, "host.example", "29999", 0, 1, StepSendTrack), 0);
    EXPECT_EQ(ReadSlot(slot).state, 0);
    EXPECT_EQ(ReadSlot(slot).error, ConnectErrorConnect);
    EXPECT_EQ(StartConnectThread(slot, "127.0.0.1", "port", 0, 1, StepSendTrack), 0);
    EXPECT_EQ(ConnectedSocketCount.load(), 0);

    EXPECT_STREQ(ConnectErrorText(ConnectErrorSocket), "ClientConnect : Error opening socket");
    EXPECT_STREQ(ConnectErrorText(ConnectErrorHandshake), "ClientConnect : failed to send handshake");
    EXPECT_STREQ(ConnectErrorText(ConnectErrorEventSelect), "ClientConnect : WSAEventSelect failed");
    EXPECT_EQ(ConnectErrorText(0), nullptr);
}

// A thread held in its connect is cancelled, or networking stops under it:
// when its connect completes it closes its socket, frees its slot (when the
// slot is still its own) and leaves no record behind.
TEST_F(ConnectThreadTest, ACancelledOrStoppedThreadLeavesNoRecordBehind)
{
    for (const bool stopNetworking : {false, true}) {
        FullListener full;
        ASSERT_TRUE(full.Open());
        const int slot = GetFreeThreadSlot();
        ASSERT_EQ(StartConnectThread(slot, "127.0.0.1", std::to_string(full.port).c_str(), 0, 1, StepSendTrack), 1);
        if (stopNetworking) {
            StopNetworking();
            EXPECT_EQ(ReadSlot(slot).state, 2);
        } else {
            EXPECT_TRUE(CancelConnectThread(slot));
            EXPECT_FALSE(CancelConnectThread(slot));
        }
        ASSERT_TRUE(test_peer::WaitFor(
            [&] {
                full.Drain();
                return ReadSlot(slot).state == 0;
            },
            ConnectWaitMs));
        EXPECT_EQ(ReadSlot(slot).error, 0);
        EXPECT_NE(ReadSlot(slot).result, 2);
        EXPECT_EQ(ConnectedSocketCount.load(), 0);
        if (stopNetworking) {
            ASSERT_TRUE(StartNetworking(false, nullptr));
        }
    }
}

// A cancel racing a thread that is just finishing: either the cancel came
// first (no record, the host sees the link closed) or the thread did (the
// record is the table's and stays open). Never both, never neither.
TEST_F(ConnectThreadTest, ACancelRacingAFinishingThreadLeavesExactlyOneOwner)
{
    test_peer::TcpListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    for (int round = 0; round < 20; ++round) {
        const int slot = GetFreeThreadSlot();
        ASSERT_EQ(StartConnectThread(slot, "127.0.0.1", std::to_string(port).c_str(), 0, 1, StepSendTrack), 1);
        const bool cancelled = CancelConnectThread(slot);
        ASSERT_TRUE(WaitSlotFree(slot));
        test_peer::TcpPeer host;
        ASSERT_TRUE(host.Accept(listener, ConnectWaitMs));
        if (cancelled) {
            EXPECT_EQ(ConnectedSocketCount.load(), 0) << round;
            EXPECT_NE(ReadSlot(slot).result, 2) << round;
            EXPECT_TRUE(host.WaitClosed(ConnectWaitMs)) << round;
        } else {
            EXPECT_EQ(ReadSlot(slot).result, 2) << round;
            ASSERT_EQ(ConnectedSocketCount.load(), 1) << round;
            EXPECT_TRUE(host.WaitFrames(1, ConnectWaitMs)) << round;
            EXPECT_TRUE(host.Open()) << round;
            StopNetworking();
            ASSERT_TRUE(StartNetworking(false, nullptr));
        }
    }
}

}  // namespace
