#pragma once

#include <cstdint>

#include "net/host_list.h"
#include "net/meeting_room.h"
#include "platform/net_socket.h"
#include "ui/menu_page.h"

// The host list screen (page name "hostlist"): asks the master server for
// the hosts that match the filters, checks each listed host directly (a UDP
// host query for the hosts that answer UDP, a TCP connection with the Send
// Name and Send Ping handshake steps for the others), then shows the hosts
// sorted and filtered; clicking a name joins that host through the connect
// screen. The same screen carries the meeting room over its master link.
// Time-outs count on the wall clock (injectable).

// States of the screen, one step a frame.
enum HostListState : int {
    HostListConnect = 0,       // start the master connect thread
    HostListConnecting = 1,    // wait for the link
    HostListWaitReply = 2,     // wait for the list header
    HostListWaitHosts = 3,     // wait for the list entries
    HostListReceived = 4,      // the whole list came
    HostListUdpCheck = 5,
    HostListTcpCheck = 6,
    HostListChecked = 7,
    HostListShown = 8,
    HostListJoin = 9,          // join the remembered host when the room is left
};

constexpr int HostQuerySlotCount = 16;
constexpr int HostCheckSlotCount = 4;
constexpr uint32_t HostMasterTimeout = 20000;
constexpr uint32_t HostQueryTimeout = 1000;
constexpr uint32_t HostCheckTimeout = 4000;
// Wanted parts of the two UDP queries: the name, then the details.
constexpr uint16_t HostPingParts = 1;
constexpr uint16_t HostDetailsParts = 30;
constexpr int HostListRowsMax = 20;
constexpr int HostRowTexts = 6;

// Query slot states.
constexpr uint8_t QuerySlotFree = 0;
constexpr uint8_t QuerySlotPing = 1;
constexpr uint8_t QuerySlotDetails = 2;
// Check slot states.
constexpr uint8_t CheckSlotFree = 0;
constexpr uint8_t CheckSlotConnecting = 1;
constexpr uint8_t CheckSlotConnected = 2;

struct HostQuerySlot {
    uint8_t state;
    uint16_t hostIndex;
    uint16_t queryId;
    uint32_t sendTime;
    uint32_t firstReply;   // ms of the ping query's answer
};

struct HostCheckSlot {
    uint8_t state;
    int8_t threadSlot;
    uint16_t hostIndex;
    uint32_t startTime;    // the connect's start
    uint32_t stepTime;     // the last request sent
};

struct HostListScreen : MenuPage {
    int state = HostListConnect;
    uint32_t stamp = 0;         // wall time of the last state change
    uint32_t now = 0;
    int nextHost = 0;
    int hostCount = 0;
    int scroll = 0;
    int rowsShown = 0;
    int closing = 0;
    int stopCheck = 0;
    int closeScreen = 0;        // a text was shown: the screen closes
    int closeLinkNextFrame = 0;
    // The open child (the update screen) uses the master link: the screen
    // keeps polling it while the child is open.
    int childUsesLink = 0;
    uint32_t reportStart = 0;   // the download reports' thread start
    int refreshPending = 0;
    int joinIndex = -1;
    HostQuerySlot querySlots[HostQuerySlotCount] = {};
    uint16_t nextQueryId = 1;
    HostCheckSlot checkSlots[HostCheckSlotCount] = {};
    NetSocket udpSocket = NoNetSocket;
    MeetingRoom room = {};
    uint32_t typingStamp = 0;
    char typedLine[RoomTextSize] = {};
    int lineHandedOver = 0;
    char notice[RoomTextSize] = {};
    // A host-details request held back until the room is ready.
    int detailsPending = 0;
    uint32_t detailsIp = 0;
    uint16_t detailsPort = 0;
    uint32_t lastDetailsAsk = 0;
    char joinAddress[16] = {};
    char joinName[HostNameSize + 1] = {};
    char joinPort[8] = {};
    // The items keep pointers to their texts until drawn.
    char status[160] = {};
    char rowTexts[HostListRowsMax][HostRowTexts][48] = {};
    char roomTexts[RoomLineCount][RoomNameSize + RoomTextSize + 8] = {};
};

// The open screen, null when none.
extern HostListScreen *HostListScreenPtr;

// The wall clock of the screen's time-outs; null: the platform's.
void SetHostListClock(uint32_t (*clock)());
uint32_t HostListWallTime();

MenuPage *OpenHostListScreen(MenuPage *parent);
namespace HostListScreenPage {
MenuPage *Update(MenuPage *page);
void OnKey(MenuPage *page, int code);
// 0 closes the screen, 1 refreshes.
void OnButton(MenuPage *page, intptr_t value, intptr_t id);
void OnClose(MenuPage *page);
void OnDraw(HostListScreen *screen);
}  // namespace HostListScreenPage

void RefreshHostList(HostListScreen *screen);
void JoinSelectedHost(HostListScreen *screen, int index);

// The master link's packets on this screen (the poll's handler).
void HandleMeetingPacket(int arg, int size, const uint8_t *bytes);
// The update packets ("SUT" 4, "AUI" 136, "MIR" 144) go to the hook when
// one is set (tests), else to HandleUpdateOfferPacket.
extern void (*HostListUpdatePacketHook)(HostListScreen *screen, int size, const uint8_t *bytes);
// The update offer on the screen's link: the first "AUI" record opens the
// update screen as a child (through the opener, CreateUpdateScreen unless a
// test set another; when it opens nothing the lists are freed and the
// screen goes on), further records are asked for one by one ("AUI",
// "MIR"), and each "SUT" while the reports are sent takes the next report;
// a "SUT" after the last closes the link next frame and frees the lists.
void HandleUpdateOfferPacket(HostListScreen *screen, int size, const uint8_t *bytes);
extern MenuPage *(*HostListUpdateScreenOpener)(MenuPage *parent);
// The download reports, each frame while the child is open: report state 1
// starts the kind-6 master thread (state 2, or 0 when it could not start);
// state 2 falls back to 0 on a link error, or 12000 ms after the start
// (the link then closed).
void StepUpdateReports(HostListScreen *screen);
constexpr uint32_t UpdateReportTimeout = 12000;

// The UDP check.
void PollHostListSockets(HostListScreen *screen);
void SendHostPingQuery(HostListScreen *screen, int slot, uint32_t now);
void SendHostNameQuery(HostListScreen *screen, int slot, uint32_t now);
// One datagram from the screen's UDP socket: false when none waited.
bool ReceiveHostQueryReply(HostListScreen *screen, uint32_t now);
// A received datagram's handling (n bytes from `from`).
void TakeHostQueryReply(HostListScreen *screen, const uint8_t *bytes, int n, NetAddress from, uint32_t now);

// The TCP check.
void UpdateHostList(HostListScreen *screen);
// A free connect-thread slot that no check slot holds, or -1.
int GetFreePingSlot(HostListScreen *screen);
// A reply on check slot `slot`'s link (the socket poll's handler).
void HandleHostQueryReply(int slot, int size, const uint8_t *bytes);

// The meeting room.
void OpenMeetingRoom(HostListScreen *screen, int mode);
bool IsMeetingRoomOpen(const HostListScreen *screen);
// false when the link is closed ("Master server closed the connection"
// printed when showErrors).
bool PollMeetingLink(HostListScreen *screen, bool showErrors);
// Starts the typed line with an answer to that user.
void AddRoomStatusLine(HostListScreen *screen, int index);
// The room buttons: 0 leave, 1 find, 2 sound, 3 the host's details again.
void FindHostByName(MenuPage *page, intptr_t value, intptr_t id);
// The typed line handed over, at most one a second.
void UpdateHostListTyping(HostListScreen *screen);
