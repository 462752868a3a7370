#pragma once

#include <atomic>
#include <cstdint>

#include "net/socket_layer.h"

struct SocketRecord;

// The program's one link to the master server (MasterLink in the socket
// layer): the worker threads that open it, the host's registration and its
// reconnection back-off, the host's reports and its handling of what the
// master sends. Every packet either way is one frame of the socket layer's
// framing ([n][n bytes]); the master's packets are told apart by their size
// and, for some sizes, a three-letter tag with a zero byte. Words are
// little-endian; an IPv4 address field holds its four bytes in network
// order (docs/master_link.md).
//
// Threads: OpenMasterLink runs on a worker thread (the registration thread
// or the master connect thread); the game thread reads MasterLinkUp and
// MasterLinkError and touches the link only once one of them is set. The
// registration thread polls the link itself until it ends; the host's
// per-frame step leaves the link alone meanwhile. Packets whose contents
// come from the session (the frame-random seed of the registration, the
// host information, the connections' ids) are built on the game thread.

// --- Requests and the link ---------------------------------------------------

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

// MasterLinkError values.
constexpr int MasterErrorLookup = 1;
constexpr int MasterErrorSocket = 2;
constexpr int MasterErrorConnect = 3;
constexpr int MasterErrorEventSelect = 4;
constexpr int MasterErrorSend = 5;
constexpr int MasterErrorBind = 6;
// The text of an error code (null for 0 or an unknown code), and the help
// entry that goes with it ("master_help" for 1 and 3, else null).
const char *MasterErrorText(int code);
const char *MasterErrorHelp(int code);

// Where the master server is: the name MasterServerName (a name under the
// reserved ".invalid" domain, so that an unconfigured program sends nothing
// anywhere) at the "Master Port " setting, unless the environment variable
// KZV_MASTER_SERVER ("address:port") names another.
constexpr const char *MasterServerName = "master.kzv.invalid";
// Such a name is never looked up: IsReservedInvalidName (platform/net_socket.h).
// The master's address: false when the name is reserved, cannot be found,
// or KZV_MASTER_SERVER is malformed. May wait on the system's resolver:
// worker threads only (a dotted address or a reserved name never waits).
bool ResolveMasterAddress(NetAddress *address);

// The 76-byte registration that opens every link: "KZV" 0, 4, 0, kind | 128,
// the flags of a host registration, 32 bytes of kind data, the user name,
// 25 (27 on a dedicated host), the kind's byte 65, the seed and the check of
// the master password, the game port of a host registration, 20023.
constexpr int MasterRegistrationSize = 76;
int BuildMasterRegistration(uint8_t out[MasterRegistrationSize], int kind, uint16_t seed);

// Opens the link with the registration (its kind in byte 6): MasterLinkError
// 1 to 6 on failure, else the link is published and MasterLinkUp set.
// bind: bind to the "Game IP " address when one is set. Runs on a worker
// thread; ticket is MasterLinkTicket when the thread was started: a link
// closed or reset since is left alone and the new socket closed. True when
// connected and the registration went out.
bool OpenMasterLink(const uint8_t registration[MasterRegistrationSize], bool bind, uint32_t ticket);

// Starts the master connect thread of a request kind (0, 1, 4, 5, 6): the
// link is reset and the thread opens it. False when it could not be made
// or a thread of the link still runs.
bool StartMasterConnectThread(int kind);
// True while a registration or connect thread owns the link.
bool MasterThreadRunning();

// After a failed master link: its error text over the page, 1; else 0.
int ConnectToMaster(MenuPage *page);

// Sends bytes framed on the master link: true when sent; a failed send
// closes the link.
bool SendToMaster(const uint8_t *bytes, int n);
// Sends the typed report {"KVP", 0, type, data} on the master link for a
// connection (or -1): true when sent. A failure reports the error and
// closes the link. A connection's next presence report is due 240000 ms
// later.
bool SendMasterTyped(const uint8_t *data, int type, int n, int connIndex);
// The one-byte packet b.
bool SendMasterByte(uint8_t b);
// Hands each whole message of the master link to handler: false when the
// link is down (a close by the master, a read error or a bad frame size
// closes it).
bool PollMasterLink(FrameHandler handler);

// --- Registration of a host ----------------------------------------------------

// Registration statuses (0 none yet).
constexpr int MasterStatusWaitError = 1;      // "Error while waiting for reply"
constexpr int MasterStatusNameInUse = 2;      // "Host name is already in use"
constexpr int MasterStatusUnexpected = 3;     // "Unexpected reply"
constexpr int MasterStatusText = 4;           // the master's text, translated
constexpr int MasterStatusUnexpectedSize = 5; // "Unexpected size packet"
constexpr int MasterStatusNoReply = 6;        // "No reply from master server"
extern std::atomic<int> MasterRegistrationStatus;
extern std::atomic<int> MasterRegistrationAccepted;
extern std::atomic<int> MasterRegistrationRunning;
// The master's refusal text (status 4), always ended.
extern char MasterRegistrationText[32];
// The time limit of the answer to a registration.
constexpr int MasterRegistrationTimeoutMs = 12000;

// Starts the registration thread (kind 2, bound to "Game IP "): clears the
// status and the accepted flag. False when a thread of the link still runs
// or none could be made.
bool StartMasterRegistrationThread();
// The answer code of a registration reply as a status: 0 accepted, else 2
// or 3.
int MapMasterReplyByte(uint8_t code);
// The registration thread's handler of the 4-, 8- and 32-byte answers.
void MasterRegistrationReply(int arg, int size, const uint8_t *bytes);
// The status text over the page: 1 when one was shown.
int ShowMasterRegistrationStatus(MenuPage *page);
// After an accepted registration, on the game thread: "HVP", the host
// information anew, and unless withConnections is false (the host is not
// online yet) the master user ids of the connections.
void AnnounceMasterRegistration(bool withConnections);

// --- The host's reports --------------------------------------------------------

// Online host, no replay playing, the link open.
bool IsMasterLinkUp();
// The packet builders (their size returned).
int BuildMasterHostInfo(uint8_t out[20]);
// "HP2" (100 bytes) for up to 24 ids, "HP3" (196 bytes) for more (at most
// 48); 0 when there are none. A dedicated host's own connection is left out.
int BuildMasterConnectionIds(uint8_t out[196]);
// The type-32 report of a result row: false when the row is not reported
// (unknown car, a site whose times the master does not keep).
bool BuildMasterResultReport(uint8_t out[20], int resultIndex);
// "UMP": the sending connection's user id and at most 63 characters.
int BuildMasterUserMessage(uint8_t out[72], uint32_t userId, const char *text);

// Host information: sent only when it differs from the last one sent.
void SendMasterHostInfo();
// The 4-byte typed reports of a connection (its user id): 17 a player went
// to the pits, 18 a human player left the race.
constexpr int MasterReportToPits = 17;
constexpr int MasterReportLeftRace = 18;
void SendConnMasterReport(int connIndex, int type);
void ReportJoinToMaster(uint32_t userId);
void ReportLeaveToMaster(uint32_t masterUserId);
void SendMasterRaceStart(int a, int b);
void SendMasterHostClear();
// "HUF": the host's flags after the password changed.
void SendMasterHostFlags();
// "UMP" for the admin commands "m" and "find" of a connection.
void SendMasterUserMessage(int connIndex, const char *text);
// Typed report 20 for the commands "w" and "ws": the site, configuration,
// reversed flag and car named (255 for none) and the text.
void SendMasterWhereReport(int connIndex, int site, int config, int reversed, int car, const char *text);
// Typed report 1 (line 1) or 13..15 (split 2..4 + 11) for a player.
void SendMasterTimeReport(uint8_t playerId, int line, uint32_t time);
// Typed report 32 for the result row of that index.
void SendMasterResult(int resultIndex);
// Typed report 6 for every result not yet confirmed (marked confirmed).
void ReportQualifyingToMaster();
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

// --- What the master sends the host ----------------------------------------------

// The host's handler: every call clears the silence time.
void HandleMasterPacket(int arg, int size, const uint8_t *bytes);

// --- The host's link step --------------------------------------------------------

constexpr uint32_t MasterKeepAliveSilenceMs = 80000;
constexpr uint32_t MasterTimeOutSilenceMs = 120000;
constexpr uint32_t MasterPresencePeriodMs = 240000;
constexpr int MasterReconnectTryLimit = 400;

// The host link's bookkeeping (the tests read it).
struct MasterHostLinkState {
    uint32_t silenceMs;
    uint8_t keepAliveSent;
    uint8_t hostInfoValid;
    uint8_t announcePending;
    uint8_t lastHostInfo[20];
    int tries;
    uint32_t nextReconnect;
};
extern MasterHostLinkState MasterHost;
// The clock of the host link (ms): GameClock unless a test sets another.
extern uint32_t (*MasterLinkClock)();
// The registration thread's start, replaceable by the tests: true when
// started.
extern bool (*MasterRegistrationStarter)();

// Once a frame on an online host using the master server.
void UpdateMasterLink();
void ScheduleMasterReconnect(uint32_t period);
void ResetMasterRetries();

// Registers the master entries of the race, the session packets and the
// network step.
void RegisterMasterLink();
