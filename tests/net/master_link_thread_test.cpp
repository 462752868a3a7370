// The link's worker threads over real loopback sockets: a master stand-in
// of a few lines in the test (127.0.0.1, a port the system picks) answers
// the registration thread and the master connect thread. Every wait is
// bounded and ends on the event it waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "platform/net_socket.h"

namespace {

using MasterThreadBytes = std::vector<uint8_t>;

// Polls until done() or the limit: true when done.
template <typename Done>
bool MasterThreadWaitFor(Done done, int limitMs = 15000)
{
    // The deadline is taken once from the monotonic clock, so a change of the system time can
    // neither stretch nor cut the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // done() is asked before the clock, so a condition that already holds succeeds even with a
    // limit of 0. It is not called again after its first true, which lets the callers below do
    // their accept or receive inside it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A listener on 127.0.0.1 that takes one connection and reads frames.
class LoopbackMaster {
public:
    // Binding to port 0 leaves the number unknown until LocalAddress reads it back, so port_ is
    // set last. The checks are EXPECT because ASSERT returns from the function, which a
    // constructor does not allow.
    LoopbackMaster()
    {
        NetError error = NetError::None;
        listener_ = NetSockets().OpenTcp(&error);
        EXPECT_TRUE(NetSockets().Bind(listener_, {NetLoopbackIp, 0}, true, &error));
        EXPECT_TRUE(NetSockets().Listen(listener_, 4, &error));
        NetAddress address{};
        EXPECT_TRUE(NetSockets().LocalAddress(listener_, &address));
        port_ = address.port;
    }
    ~LoopbackMaster()
    {
        if (peer_ != NoNetSocket) {
            NetSockets().Close(peer_);
        }
        NetSockets().Close(listener_);
    }
    uint16_t Port() const { return port_; }

    bool Accept()
    {
        // A failed attempt counts like one with nobody waiting: it is tried again until the limit.
        // Frame and Send need the peer_ set here.
        return MasterThreadWaitFor([&] {
            NetAddress from{};
            NetError error = NetError::None;
            peer_ = NetSockets().Accept(listener_, &from, &error);
            return peer_ != NoNetSocket;
        });
    }

    // The next whole frame's bytes (empty when none came in time).
    MasterThreadBytes Frame()
    {
        // On the wire a frame is one length byte and then that many bytes. TCP may join or split
        // frames, so what follows the first whole one stays in stream_ for the next call.
        MasterThreadBytes frame;
        MasterThreadWaitFor([&] {
            uint8_t buffer[512];
            const NetIoResult got = NetSockets().Receive(peer_, buffer, sizeof(buffer));
            if (got.error == NetError::None && got.bytes > 0) {
                stream_.insert(stream_.end(), buffer, buffer + got.bytes);
            }
            // With 8 as the first byte, 9 bytes must be there: the 8 after it are returned, and
            // all 9 leave the stream.
            if (!stream_.empty() && stream_.size() >= 1u + stream_[0]) {
                frame.assign(stream_.begin() + 1, stream_.begin() + 1 + stream_[0]);
                stream_.erase(stream_.begin(), stream_.begin() + 1 + stream_[0]);
                return true;
            }
            return false;
        });
        return frame;
    }

    // The length goes into one byte, so a packet may have at most 255 bytes. The whole frame must
    // leave in a single call; a partial send fails the expectation.
    void Send(const MasterThreadBytes &packet)
    {
        MasterThreadBytes frame{static_cast<uint8_t>(packet.size())};
        frame.insert(frame.end(), packet.begin(), packet.end());
        const NetIoResult sent = NetSockets().Send(peer_, frame.data(), static_cast<int>(frame.size()));
        EXPECT_EQ(sent.bytes, static_cast<int>(frame.size()));
    }

private:
    NetSocket listener_ = NoNetSocket;
    NetSocket peer_ = NoNetSocket;
    uint16_t port_ = 0;
    MasterThreadBytes stream_;
};

// The link keeps its state in globals, so each test starts from a reset link that points at its
// own listener and puts the globals back at the end.
class MasterLinkThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string value = "127.0.0.1:" + std::to_string(master.Port());
        setenv("KZV_MASTER_SERVER", value.c_str(), 1);
        std::snprintf(savedName, sizeof(savedName), "%s", GameName);
        std::snprintf(GameName, sizeof(GameName), "Thread host");
        OwnMasterUserId = 0;
        ResetMasterLink();
    }
    void TearDown() override
    {
        // The worker must be done before the globals it uses are restored and the listener is
        // closed.
        MasterThreadWaitFor([] { return !MasterThreadRunning(); });
        ResetMasterLink();
        unsetenv("KZV_MASTER_SERVER");
        std::snprintf(GameName, sizeof(GameName), "%s", savedName);
        OwnMasterUserId = 0;
        DedicatedMode = DedicatedNone;
    }

    LoopbackMaster master;
    char savedName[32];
};

TEST_F(MasterLinkThreadTest, AnAcceptedRegistrationLeavesTheLinkOpenForTheGameThread)
{
    ASSERT_TRUE(StartMasterRegistrationThread());
    // One thread of the link at a time.
    EXPECT_FALSE(StartMasterConnectThread(MasterRequestHostList));
    ASSERT_TRUE(master.Accept());
    const MasterThreadBytes registration = master.Frame();
    // ASSERT, because the next checks read into the packet by position.
    ASSERT_EQ(registration.size(), static_cast<size_t>(MasterRegistrationSize));
    EXPECT_EQ(registration[6], 0x80 | MasterRequestHostRegistration);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(registration.data() + 8)), "Thread host");
    // The id is little-endian in the last four bytes: 0x39, 0x30, 0, 0 is 0x3039, or 12345.
    master.Send({0, 0, 0, 0, 0x39, 0x30, 0, 0});
    ASSERT_TRUE(MasterThreadWaitFor([] { return !MasterThreadRunning(); }));
    EXPECT_EQ(MasterRegistrationAccepted.load(), 1);
    EXPECT_EQ(MasterRegistrationStatus.load(), 0);
    EXPECT_EQ(MasterLinkUp.load(), 1);
    EXPECT_EQ(OwnMasterUserId, 12345u);
    // The thread sent nothing more: what follows is the game thread's.
    AnnounceMasterRegistration(false);
    const MasterThreadBytes version = master.Frame();
    ASSERT_EQ(version.size(), 8u);
    // Four bytes are compared, so the zero that ends the literal must be in the packet too.
    EXPECT_EQ(std::memcmp(version.data(), "HVP", 4), 0);
    const MasterThreadBytes info = master.Frame();
    ASSERT_EQ(info.size(), 20u);
    EXPECT_EQ(std::memcmp(info.data(), "HIP", 4), 0);
}

TEST_F(MasterLinkThreadTest, ARefusalEndsTheRegistrationWithItsText)
{
    ASSERT_TRUE(StartMasterRegistrationThread());
    ASSERT_TRUE(master.Accept());
    ASSERT_EQ(master.Frame().size(), static_cast<size_t>(MasterRegistrationSize));
    // The text fills all 32 bytes without a final zero. The check below expects 31 letters, the
    // last place being kept for the terminator.
    MasterThreadBytes refusal(32, 'r');
    master.Send(refusal);
    ASSERT_TRUE(MasterThreadWaitFor([] { return !MasterThreadRunning(); }));
    EXPECT_EQ(MasterRegistrationStatus.load(), MasterStatusText);
    EXPECT_EQ(MasterRegistrationAccepted.load(), 0);
    EXPECT_EQ(MasterLinkUp.load(), 0);
    EXPECT_EQ(std::string(MasterRegistrationText), std::string(31, 'r'));
}

TEST_F(MasterLinkThreadTest, TheConnectThreadOpensTheLinkForARequest)
{
    ASSERT_TRUE(StartMasterConnectThread(MasterRequestMeetingRoom));
    ASSERT_TRUE(master.Accept());
    const MasterThreadBytes registration = master.Frame();
    ASSERT_EQ(registration.size(), static_cast<size_t>(MasterRegistrationSize));
    EXPECT_EQ(registration[6], 0x80 | MasterRequestMeetingRoom);
    // Nothing was sent back before this wait: unlike a registration, this request has its link up
    // without an answer.
    ASSERT_TRUE(MasterThreadWaitFor([] { return MasterLinkUp.load() != 0; }));
    EXPECT_EQ(MasterLinkError.load(), 0);
    // The guest's screen reads the answer on the game thread.
    master.Send({10, 0});
    // Static, so that the receiving lambda can reach it without a capture. It therefore outlives
    // the test body and is cleared for a repeated run.
    static MasterThreadBytes got;
    got.clear();
    ASSERT_TRUE(MasterThreadWaitFor([] {
        PollMasterLink([](int, int size, const uint8_t *bytes) { got.assign(bytes, bytes + size); });
        return !got.empty();
    }));
    EXPECT_EQ(got, (MasterThreadBytes{10, 0}));
}

}  // namespace
