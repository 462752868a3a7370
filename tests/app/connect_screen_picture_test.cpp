// The guest's connect screen on the screen: the real main loop runs the
// entry page on the OpenGL device at 800 x 600; "Multiplayer" and its
// "Join specific host" open the form, a connect to a port of 127.0.0.1
// where nothing listens shows "Connecting to host" and then
// "ClientConnect : connect failed", and a
// host on 127.0.0.1 (the test's own socket) that queues the guest shows
// "Queue position : 2" with "cancel". Each is taken by the program's own
// screenshot function, checked by the frame's items and against a
// reference.
#include "tests/app/picture_fixture.h"
#include "tests/build_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "item_text.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "screens/connect_screen.h"
#include "screens/main_menu.h"
#include "screens/multiplayer_screen.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"

namespace {

using namespace picture_test;

const std::string ConnectReferenceDir = build_paths::AppTestData();

// Frames without reaching the next stage end the run.
constexpr int ConnectStageFrames = 3000;

uint32_t ConnectFakeClock()
{
    return NowMs;
}

// A listening socket on 127.0.0.1 (the test's host), and one whose port is
// closed again at once (nothing listens there).
uint16_t OpenLoopbackListener(NetSocket *socket)
{
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    *socket = net.OpenTcp(&error);
    NetAddress address{NetLoopbackIp, 0};
    if (*socket == NoNetSocket || !net.Bind(*socket, address, true, &error) ||
        !net.LocalAddress(*socket, &address) || !net.Listen(*socket, 1, &error)) {
        return 0;
    }
    return address.port;
}

struct ConnectRun {
    int stage = 0;
    int frames = 0;        // frames in this stage
    int shots = 0;
    NetSocket listener = NoNetSocket;
    NetSocket host = NoNetSocket;
    bool formItems = false;
    bool connectingShown = false;
    bool failureShown = false;
    bool queueShown = false;
    uint16_t closedPort = 0;
    uint16_t hostPort = 0;
};
ConnectRun JoinShots;

// An item showing the text, a choice's button too.
bool JoinItemShown(const char *text)
{
    return item_text::Find(text) != nullptr || item_text::FindChoice(text) != nullptr;
}

void JoinShot()
{
    ScreenshotRequest = 1;
    ++JoinShots.shots;
}

void JoinNextStage()
{
    ++JoinShots.stage;
    JoinShots.frames = 0;
}

void JoinPressConnect(uint16_t port)
{
    AddressName = 0;
    std::strcpy(ServerIp, "127.0.0.1");
    std::snprintf(ServerPort, sizeof(ServerPort), "%d", port);
    ConnectScreenButton(ConnectScreenPtr, 0, 1);
}

void JoinSendFramed(NetSocket socket, const uint8_t *bytes, int n)
{
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n);
    std::memcpy(frame + 1, bytes, static_cast<size_t>(n));
    NetSockets().Send(socket, frame, n + 1);
}

void ConnectStep(int)
{
    if (++JoinShots.frames > ConnectStageFrames) {
        RequestQuit();
        return;
    }
    switch (JoinShots.stage) {
    case 0:
        if (InterfaceItemCount > 0 && MainMenuPage != nullptr && IsMainMenuIdle()) {
            SetConnectScreenClock(ConnectFakeClock);
            ClearMessageLines();  // the start-up warnings of the data the run folder lacks
            AddressName = 0;      // the local network's fields
            ChooseEntryItem(MainMenuPage, ChoiceMultiplayer);
            MultiplayerScreen::OnButton(MultiplayerScreenPtr, 0, MultiplayerJoinHost);
            JoinNextStage();
        }
        return;
    case 1:
        if (ConnectScreenPtr != nullptr && JoinItemShown("Join host on :")) {
            JoinShots.formItems = JoinItemShown("local network") && JoinItemShown("internet") &&
                                JoinItemShown("Host IP address :") && JoinItemShown("Host port :") &&
                                JoinItemShown("Host password :") && JoinItemShown("back") && JoinItemShown("connect");
            JoinShot();
            JoinNextStage();
        }
        return;
    case 2: {
        NetSocket closed = NoNetSocket;
        JoinShots.closedPort = OpenLoopbackListener(&closed);
        NetSockets().Close(closed);
        JoinPressConnect(JoinShots.closedPort);
        JoinShot();
        JoinNextStage();
        return;
    }
    case 3:
        JoinShots.connectingShown = JoinShots.connectingShown || JoinItemShown("Connecting to host");
        if (MessageBoxDialog() != nullptr && std::strstr(MessageBoxText(), "ClientConnect : connect failed")) {
            JoinShots.failureShown = true;
            JoinShot();
            JoinNextStage();
        }
        return;
    case 4:
        MessageBoxAnswerPressed(MessageBoxDialog(), 0, 1);
        JoinShots.hostPort = OpenLoopbackListener(&JoinShots.listener);
        JoinNextStage();
        return;
    case 5:
        if (ConnectScreenPtr != nullptr && ConnectScreenPtr->state == ConnectForm && JoinShots.hostPort != 0) {
            JoinPressConnect(JoinShots.hostPort);
            JoinNextStage();
        }
        return;
    case 6:
        if (JoinShots.host == NoNetSocket) {
            NetAddress from;
            NetError error = NetError::None;
            JoinShots.host = NetSockets().Accept(JoinShots.listener, &from, &error);
        }
        if (JoinShots.host != NoNetSocket && ConnectScreenPtr != nullptr &&
            ConnectScreenPtr->state == ConnectWaitTrack) {
            // The track and skins are other tests' work: straight to the OK.
            ConnectScreenPtr->state = ConnectWaitOk;
            ConnectScreenPtr->stamp = NowMs;
            uint8_t ok[JoinOkSize];
            JoinSendFramed(JoinShots.host, ok, BuildJoinOk(ok, 0, 2));
            JoinNextStage();
        }
        return;
    case 7:
        if (JoinItemShown("Queue position : 2") && JoinItemShown("cancel")) {
            JoinShots.queueShown = true;
            JoinShot();
            JoinNextStage();
        }
        return;
    case 8:
        ConnectScreenButton(ConnectScreenPtr, 0, 2);
        JoinNextStage();
        return;
    default:
        RequestQuit();
        return;
    }
}

class ConnectScreenPictureTest : public ProgramPictureTest {
protected:
    std::string Config() const override { return "Start Windowed 1\nWindow 80 80 880 680\n"; }
    void TearDown() override
    {
        for (NetSocket *socket : {&JoinShots.host, &JoinShots.listener}) {
            if (*socket != NoNetSocket) {
                NetSockets().Close(*socket);
                *socket = NoNetSocket;
            }
        }
        SetConnectScreenClock(nullptr);
        ProgramPictureTest::TearDown();
    }
};

TEST_F(ConnectScreenPictureTest, TheFormAFailedConnectAndTheQueue)
{
    JoinShots = ConnectRun{};
    OnSleep = ConnectStep;
    ASSERT_EQ(RunOnFakeClock(), 0);
    ASSERT_GE(JoinShots.stage, 8) << "stopped at stage " << JoinShots.stage;
    EXPECT_TRUE(JoinShots.formItems) << "the form lacks a label, a choice or a button";
    EXPECT_TRUE(JoinShots.connectingShown);
    EXPECT_TRUE(JoinShots.failureShown);
    EXPECT_TRUE(JoinShots.queueShown);

    const char *names[] = {"form", "connecting", "failed", "queued"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        Picture shot;
        ASSERT_TRUE(ReadShot(i + 1, &shot, std::string(".connect_") + names[i] + ".bmp"));
        ASSERT_EQ(shot.width, 800);
        ASSERT_EQ(shot.height, 600);
        ExpectMatchesReference(shot, ConnectReferenceDir + "/connect_screen_" + names[i] + ".pgm");
    }
}

}  // namespace
