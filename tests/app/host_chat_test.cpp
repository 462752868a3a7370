// The online host's own chat line, typed as the user types it: it goes to
// every established guest as it is and is shown once on the host.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/command_services.h"
#include "core/command_interpreter.h"
#include "core/command_line.h"
#include "core/file_handover.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "tests/net/fake_network.h"
#include "ui/message_lines.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts lines that contain the text anywhere, so a prefix on the line does not matter, and a line
// holding it twice still counts once.
int HostChatLinesHolding(const char *text)
{
    int n = 0;
    for (int i = 0; i < MessageLineCount; ++i) {
        n += std::strstr(MessageLines[i].Text, text) != nullptr ? 1 : 0;
    }
    return n;
}

TEST(HostChatTest, TheHostsChatLineGoesToEveryEstablishedGuestAndIsShownOnce)
{
    FakeNetwork net;
    NetError error = NetError::None;
    NetAddress address{};
    const NetSocket listener = net.OpenListener(&address);
    ASSERT_NE(listener, NoNetSocket);
    // The assertion above returns early on failure, so it stands before the first change to the
    // globals, when there is nothing to restore yet.
    const int savedHost = IsHost;
    const int savedOnline = OnlineFlag;
    IsHost = 1;
    OnlineFlag = 1;
    ResetSession(3, 0);
    // Guests 1 and 2, and a guest being admitted behind its closed gate.
    FakeNetwork::Peer peers[3] = {};
    for (int i = 0; i < 3; ++i) {
        peers[i] = net.ConnectPeer(address.port);
        NetAddress from{};
        SocketRecord &record = SocketTable[i];
        record.InitAccepted(net.Accept(listener, &from, &error), from);
        record.connIndex = static_cast<uint8_t>(i + 1);
        // Records 0 and 1 (connections 1 and 2) may be sent to; record 2 (connection 3) gets 0,
        // the closed gate.
        record.sendEnabled = i < 2 ? 1 : 0;
    }
    ConnectedSocketCount = 3;
    JoinerState = 2;
    RegisterCommandServices();
    ClearMessageLines();

    ExecuteCommand(CommandSourceLocal, "hello all", 0);

    // 18 bytes in all: the leading 17 equals the number of bytes after it, and the nine letters
    // are followed by three zeros.
    const Bytes expected = {17, MP_RELIABLE, 1, 16, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ', 'a', 'l', 'l', 0, 0, 0};
    // The whole received stream is compared, so a second copy of the line would fail too.
    EXPECT_EQ(net.TakePeerReceived(peers[0]), expected);
    EXPECT_EQ(net.TakePeerReceived(peers[1]), expected);
    EXPECT_TRUE(net.TakePeerReceived(peers[2]).empty()) << "the guest being admitted waits";
    EXPECT_EQ(HostChatLinesHolding("hello all"), 1);

    // The checks above are non-fatal, so this clean-up runs even when one fails.
    SetCommandServices({});
    SetCommandLineServices({});
    SetFileHandOverServices({});
    for (int i = 0; i < 3; ++i) {
        // Closed before Clear, while the record still holds its socket.
        SocketTable[i].Close(true);
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
    JoinerState = JS_NONE;
    net.Close(listener);
    ResetSession(0, 0);
    IsHost = savedHost;
    OnlineFlag = savedOnline;
    ClearMessageLines();
}

}  // namespace
