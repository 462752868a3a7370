#pragma once

#include <cstdint>

#include "net/socket_layer.h"

struct SocketRecord;

// The host's calls to the master server that the join handshake makes. The
// master link itself (registration, its thread, the replies) is not built
// yet: until it is, these behave as on a host without a master link, so a
// host with "use_master" refuses what needs the master. See
// docs/join_handshake.md.

// Sends bytes framed on the master link: true when sent.
bool SendToMaster(const uint8_t *bytes, int n);
// Sends the typed report {"KVP", 0, type, data} on the master link for a
// connection (or -1): true when sent.
bool SendMasterTyped(const uint8_t *data, int type, int n, int connIndex);
// Tells the master server of a car or helmet skin a connection uses: the
// 24-byte "SK2" record with the name ("%s_%s" of the car code, or "HEL",
// and the skin). True when sent.
bool SendMasterSkinReport(const char *skinName);
// Tells the master server of a car taken into the race by a connection
// (typed report 19: its master user id and the car index).
void ReportCarToMaster(int connIndex, int carIndex);
// Tells the master server of a guest admitted without its check (the
// record, or null when none is being admitted) with a result code.
void ReportGuestToMaster(const SocketRecord *record, int result);

// The guest's requests through the master server (the connect screen):
// where a named host is, or where a user is. Until the master link exists
// the request's thread starts and fails at once, as with no master server
// within reach: MasterLinkError is set and ConnectToMaster shows it.
constexpr int MasterRequestHostList = 0;
constexpr int MasterRequestJoinByName = 1;
constexpr int MasterRequestHostRegistration = 2;
constexpr int MasterRequestFindUser = 4;
constexpr int MasterRequestMeetingRoom = 5;
constexpr int MasterRequestDownloadReports = 6;

// What the host list shows with its master link (also sent with a meeting
// room request): 0 the host list only, 1 the meeting room, 3 the users
// racing on one host.
extern int MeetingRoomMode;
// Starts the master connect thread of a request kind: false when it could
// not be made.
bool StartMasterConnectThread(int kind);
// After a failed master link: its error text over the page, 1; else 0.
int ConnectToMaster(MenuPage *page);
// Hands each whole message of the master link to handler: false when the
// link is down.
bool PollMasterLink(FrameHandler handler);
