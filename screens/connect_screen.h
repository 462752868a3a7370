#pragma once

#include <cstdint>

#include "core/text_block.h"
#include "net/join_messages.h"
#include "ui/menu_page.h"

// The guest's connect screen (page name "multi"): the form that names a
// host, then the join itself, one step per frame through 29 states: the
// master server's answer, the TCP link through a connect thread, the
// handshake, the track and its lighting, the race's skins, the welcome
// pause, the queue, UDP contact, scrutineering, admission, the session
// state and the first messages of every connection. Then the page closes
// and the session runs in the race setup's online lobby. Time-outs count on
// the wall clock. See docs/connect_screen.md.

// Modes of the screen.
constexpr int ConnectModeJoin = 0;
constexpr int ConnectModeFindUser = 1;
constexpr int ConnectModeReconnect = 2;

// The states, one step per frame.
enum ConnectState : int {
    ConnectForm = 0,
    ConnectFindUser = 1,
    ConnectFindConnecting = 2,
    ConnectJoinByName = 3,
    ConnectJoinConnecting = 4,
    ConnectFindReply = 5,
    ConnectJoinReply = 6,
    ConnectLocal = 7,
    ConnectLocalThread = 8,
    ConnectInternet = 9,
    ConnectInternetThread = 10,
    ConnectWaitTrack = 11,
    ConnectLightingChange = 12,
    ConnectSetLighting = 13,
    ConnectLoadTrack = 14,
    ConnectLoading = 15,
    ConnectWaitSkinList = 16,
    ConnectNextSkin = 17,
    ConnectSkinDownload = 18,
    ConnectWelcomePause = 19,
    ConnectWaitOk = 20,
    ConnectUdpContact = 21,
    ConnectWaitTcp = 22,
    ConnectWaitAdmission = 23,
    ConnectAdmittedLighting = 24,
    ConnectAdmitted = 25,
    ConnectFirstState = 26,
    ConnectReceivingState = 27,
    ConnectFirstMessages = 28,
};

// Time-outs and periods (wall-clock ms).
constexpr uint32_t ConnectMasterTimeout = 20000;
constexpr uint32_t ConnectHostTimeout = 8000;
constexpr uint32_t ConnectAlivePeriod = 4000;
constexpr uint32_t ConnectQueuePeriod = 3000;
constexpr uint32_t ConnectHelloPeriod = 200;
constexpr uint32_t ConnectFirstMessagesTimeout = 20000;
constexpr uint32_t ConnectWelcomePauseMs = 4000;
constexpr uint32_t ConnectReconnectDelay = 2000;

constexpr int ConnectSkinLimit = 64;
constexpr int ConnectWelcomeLines = 9;

// Skin resolution kinds: the default folder, data\skins_x, data\skins_y.
constexpr uint8_t SkinKindDefault = 1;
constexpr uint8_t SkinKindNormal = 2;
constexpr uint8_t SkinKindLarge = 3;

// One received skin entry: {u32 time stamp in minutes, 20-byte name}, the
// name a three-letter car code (or "HEL"), "_" and the skin.
struct ConnectSkinEntry {
    uint32_t time;
    char name[SkinEntryNameSize];
};
static_assert(sizeof(ConnectSkinEntry) == SkinEntrySize, "a skin entry is 24 bytes as received");

struct ConnectScreen : MenuPage {
    int state = ConnectForm;
    uint32_t stamp = 0;            // wall time of the last event
    uint32_t now = 0;              // this frame's wall time
    int mode = ConnectModeJoin;
    int closeFlag = 0;             // the join is over: the page closes after the last message
    int backToForm = 0;            // a text was shown: the form and networking stopped next frame
    int threadSlot = -1;
    char progress[64] = {};
    char clearText[48] = {};       // the items keep pointers to their texts until drawn
    uint32_t hostFlags = 0;        // rule flags of a host picked from the host list
    int hostFlagsGiven = 0;
    int scrutineered = 0;
    uint8_t trackFlags = 0;
    int skinCount = 0;
    int skinIndex = 0;
    int skinsToDownload = 0;
    int downloadsStarted = 0;
    int queuePosition = 0;
    int carReportMode = 0;
    int ownConnIndex = 0;
    int weatherChanged = 0;
    int welcomeShown = 0;
    uint32_t hostWord = 0;
    TextBlock welcome = {};
    ConnectSkinEntry skins[ConnectSkinLimit] = {};
    uint8_t skinNeedsDownload[ConnectSkinLimit] = {};
    uint8_t skinKind[ConnectSkinLimit] = {};
    uint32_t lastHello = 0;
    uint32_t pauseEnd = 0;
    uint32_t openedAt = 0;         // mode 2 starts the join 2000 ms after this
    int reconnectStarted = 0;
    int trackLoadStarted = 0;      // state 15 armed the load: a world gone since is a failed load
    int joined = 0;                // state 28 passed: the session runs on
};

// The open connect screen, null when none.
extern ConnectScreen *ConnectScreenPtr;

// The join target and the shown host (not settings).
extern int JoinTargetKnown;
extern char ConnectAddress[16];
extern char ConnectPortText[8];
extern char ShownHostName[32];

// The master server's answers, the same handler's sizes.
constexpr int MasterJoinAnswerSize = 20;
constexpr int MasterFindUserAnswerSize = 40;

// The wall clock of the screen's time-outs; null: the platform's.
void SetConnectScreenClock(uint32_t (*clock)());

// Opens the screen over parent. With an address (a host from the host
// list) the join target is known. Without one, in start mode 3 the connect
// button is pressed at once (with the command line's password, else a
// stored one) and the start mode returns to 1. hostFlags: the listed
// host's rule flags, or null.
MenuPage *OpenConnectScreen(MenuPage *parent, const char *address, const char *hostName, const char *portText,
                            int mode, const uint32_t *hostFlags);

MenuPage *ConnectScreenUpdate(MenuPage *page);
void ConnectScreenKey(MenuPage *page, int code);
// Ids: 0 back, 1 connect, 2 cancel, 3 ask to clear the stored passwords,
// 4 clear them.
void ConnectScreenButton(MenuPage *page, intptr_t ignored, intptr_t id);
void StartJoin(ConnectScreen *screen);
// The yes of "Join %s^8 at this host?".
void AcceptHostByName(MenuPage *page, uint32_t a, uint32_t b);
// Alive (step 4) to the host when 4000 ms passed since the time stamp.
void SendAliveIfDue(ConnectScreen *screen, const char *label);
void ChooseSkinStep(ConnectScreen *screen);
void InitSkinFetchList(ConnectScreen *screen);
// 1 when the connect screen is open without a child: the text shows over
// it and the join ends (close flag).
int ShowConnectMessage(const char *text);
// The host's and master server's messages, told apart by size (the socket
// poll's handler while joining).
void HandleJoinPacket(int arg, int size, const uint8_t *bytes);
