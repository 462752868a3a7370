#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/net_socket.h"

struct MenuPage;

// The lowest layer of the multiplayer transport: the table of TCP peers,
// the host's listener, the session's one UDP socket, the length-prefixed
// framing of every TCP message, the per-peer emergency store of frames
// whose send would have blocked, and the once-a-frame poll that accepts new
// guests, reads TCP data, times out connecting guests and drains the UDP
// socket. It does not know what the frames mean: each whole frame goes to
// a handler the caller gives. Everything runs on the game thread except the
// connect threads, which append finished connections under NetLock.
//
// Times are game-clock milliseconds.

// The users of the socket service; the count is kept so that a user can
// tell whether it holds a slot.
enum WinsockUser : int {
    WinsockUserSession = 0,
    WinsockUserOutSim = 1,
    WinsockUserOutGauge = 2,
    WinsockUserInSim = 3,
    WinsockUserSkinWindow = 4,
};
constexpr int WinsockUserCount = 5;
extern uint8_t WinsockUsers[WinsockUserCount];
bool WinsockAcquire(int user);
void WinsockRelease(int user);
bool AnyWinsockUser();

constexpr int SocketTableSize = 56;
constexpr int SocketLimit = SocketTableSize - 1;  // connected plus connecting, one record always free
constexpr int ReceiveBufferSize = 2048;
constexpr int EmergencyStoreLimit = 64;
constexpr int MaxFrameSize = 256;  // the size byte and up to 255 bytes
// Room for a network step's frames to one peer: a burst of 46 forwarded
// batches and the host's own is under 2 KB.
constexpr int SendBufferSize = 4096;

// A frame (or, first in the list, the unsent tail of one) kept for resending.
struct StoreNode {
    StoreNode *next;
    int n;
    uint8_t bytes[MaxFrameSize];
};

// Admission phases of a connecting guest: its time-out class.
constexpr int PhaseHandshaking = 1;  // 6000 ms
constexpr int PhaseRejected = 2;     // 2000 ms
constexpr int PhaseQueued = 3;       // 12000 ms

// One TCP peer.
struct SocketRecord {
    uint8_t sendEnabled;       // sends go out only while 1 (the send gate)
    uint8_t connIndex;         // the connection this socket serves
    uint8_t closing;           // failed or dropped: the host's supervision removes it
    NetSocket socket;          // NoNetSocket when none
    NetAddress peer;           // TCP peer
    NetAddress udpAddress;     // where the host sends this peer's positions
    char ipText[16];           // dotted peer address
    StoreNode *store;          // emergency store, oldest first
    NetError lastError;        // last error reported for this peer
    uint32_t requestWord;      // handshake challenge, then the car-data checksum seed
    uint16_t versionWord;      // bytes 2-3 of the guest's version stamp
    uint8_t phase;             // admission phase of a connecting guest
    uint8_t welcomeFlag;       // 0 none, 1 welcome text goes with the track, 2 sent
    uint8_t handshakeStep;     // handshake progress 0..3
    uint8_t authNumber;        // the master server's question number for this guest
    uint8_t udpExpected;       // 0 none, 1 waiting for the guest's UDP contact, 2 received
    uint8_t positionsOverTcp;  // the guest asked for positions over TCP
    uint8_t adminFlag;         // the guest gave the admin password
    uint32_t masterUserId;
    char userName[24];
    uint32_t stamp;            // game clock of the last phase change
    uint32_t fill;             // bytes waiting in receiveBuffer
    uint8_t receiveBuffer[ReceiveBufferSize];
    uint32_t sendFill;         // bytes of whole frames waiting in sendBuffer (coalesced sends)
    uint8_t sendBuffer[SendBufferSize];
    // A number no other record state had: given anew whenever the record is
    // cleared, closed, reset or moved, so that the frame splitter can tell
    // that a handler took the record away under it.
    uint32_t generation;

    // Zero-fills the record; no socket.
    void Clear();
    // A socket just accepted from `address`.
    void InitAccepted(NetSocket accepted, NetAddress address);
    // Sends the frames waiting in sendBuffer, then closes the socket; a
    // guest waiting for UDP contact ends the admission.
    void CloseSocket();
    // CloseSocket, stops a frame split running on this record, and with
    // freeStore frees the emergency store. Sends stop (sendEnabled 0).
    void Close(bool freeStore);
    // Sends [n][bytes] at once (handshake and master link), after the frames
    // waiting in sendBuffer; a failure closes the record and marks it
    // closing, which the caller sees as sendEnabled 0.
    void SendFramed(const uint8_t *bytes, int n);
    // Host: a datagram to this peer's UDP address (socketIndex for the
    // debug report).
    void SendUdp(int socketIndex, const uint8_t *bytes, int n);
    // A new generation number (after the record was reset or moved in).
    void Renew();
};

// Connected peers from index 0 up (their count is ConnectedSocketCount),
// connecting guests from index 55 down (ConnectingSocketCount).
extern SocketRecord SocketTable[SocketTableSize];
// Written by the connect threads under NetLock after the whole record;
// read by the poll without it.
extern std::atomic<int> ConnectedSocketCount;
extern int ConnectingSocketCount;
// The master-server link (net/master_link.h). Its worker threads write the
// up flag and the error code; the game thread reads them without a lock and
// touches the record only once one of them is set. MasterLinkLock guards the
// record while a worker thread polls or publishes it; MasterLinkTicket
// changes with every close or reset, so that a worker thread that finishes
// after the link was closed under it keeps nothing.
extern SocketRecord MasterLink;
extern std::atomic<int> MasterLinkUp;
extern std::atomic<int> MasterLinkError;
extern std::recursive_mutex MasterLinkLock;
extern std::atomic<uint32_t> MasterLinkTicket;

// The connect threads' slots.
struct ConnectThreadSlot {
    uint8_t state;   // 0 free, 1 busy, 2 cancelled by the game thread
    uint8_t result;  // 0 none, 1 connected, 2 record added to the table
    uint8_t error;   // 0 none, 1 connect failed, 2 event select failed, 3 first send failed, 5 no socket
};
constexpr int ConnectThreadSlotCount = 8;
extern ConnectThreadSlot ConnectThreadSlots[ConnectThreadSlotCount];
// Guards the connected part of SocketTable, its count and the slots.
extern std::mutex NetLock;
// The first free slot, zeroed, or -1 when all are busy.
int GetFreeThreadSlot();

// The admission of one guest at a time (host).
constexpr int JS_NONE = 0;
// A joiner admitted (MP_GUEST_CONNECTING queued); 3 once told so.
constexpr int JoinerAdmittedState = 2;
constexpr int JS_PROTECTED = 4;
constexpr int JS_ERROR = 5;
extern int JoinerState;

extern NetSocket ListenSocket;
extern NetSocket UdpSocket;
extern int NetworkingStarted;
extern uint16_t SessionRandom;
extern uint32_t GuestLastUdpSend;
// The guest's UDP host query, made when networking starts.
extern uint8_t GuestHostQuery[12];
// The UDP contact datagram, both ways.
extern const uint8_t GameCodeText[4];
// Every guest handshake, host query and master registration carries these.
constexpr uint8_t NetVersionStamp[4] = {2, 5, 'Z', 28};
constexpr uint16_t NetProtocolWord = 20023;

// Starting and stopping.
bool StartNetworking(bool asHost, MenuPage *page);
bool OpenHostSockets(MenuPage *page);
// Guest: the UDP socket, connected to the host when an address is given.
bool UDPSetup(const NetAddress *host);
void StopNetworking();
void CloseAllSockets();
void CloseListenSocket();
void CloseUdpSocket();
void CloseMasterLink();
void ResetMasterLink();

// Look-ups.
int GetEstablishedSocketCount();
int FindSocketByConnId(int connIndex);
int GetGamePort();
// The address the program's servers bind to: the "Game IP " setting when it
// starts with a digit, else any address.
NetAddress GameBindAddress(int port);
int ParsePort(const char *text);

// The emergency store. Append: true when the list already held 64 or more.
bool AppendEmergencyStore(StoreNode **head, const uint8_t *frame, int n);
void PopEmergencyStore(StoreNode **head);

// Sends a stream socket's stored frames, oldest first: true when the store
// is empty. Otherwise *result holds the failure; a frame of which a part
// went out keeps its rest first in the store.
bool SendEmergencyStore(NetSocket socket, StoreNode **store, NetIoResult *result);
// Sends n bytes of a frame on a stream socket: true when all went out.
// Otherwise *result holds the failure (WouldBlock for a part) and the store
// keeps what must still go: the rest of a frame that went out in part, or,
// unless noStore, the whole frame.
bool SendFrameOrStore(NetSocket socket, StoreNode **store, const uint8_t *frame, int n, bool noStore,
                      NetIoResult *result);

// Sending. frame is [n][n bytes]. A frame of which a send took only a part
// keeps its rest first in the store, counted as one frame.
void SendRawToSocket(int i, const uint8_t *frame, bool noStore);

// Coalesced sends, for the host's network step: from BeginCoalescedSends to
// FlushCoalescedSends, a frame SendRawToSocket would send waits in its
// record's sendBuffer (a full buffer is sent first), and the flush gives each
// socket its waiting frames in one send. Each peer receives the same bytes in
// the same order as frame by frame, and what a send leaves over is kept or
// lost as it would have been: the rest of a frame that went out in part and
// every later frame kept in the emergency store, the peer dropped when a
// frame finds the store full. A frame that is never kept (noStore) and
// SendFramed go out at once, after the record's waiting frames; a record
// that closes sends its waiting frames first.
void BeginCoalescedSends();
void FlushCoalescedSends();
void SendFramedToSocket(int i, const uint8_t *bytes, int n);
// Guest: through record 0; false when the send closed it.
bool SendFramedToHost(const uint8_t *bytes, int n);
// [n+1][1][packet] to connected socket i; nothing for i = -1.
void SendReliable(int i, const uint8_t *packet, int n);
// [n+1][3][data] to connected socket i; positions are soon stale, so one
// that would block is lost rather than kept (a part that went out is
// completed).
void SendTimingFrame(int i, const uint8_t *data, int n);
// Guest: a datagram to the host on the connected UDP socket.
void SendUdp(const uint8_t *bytes, int n);

// Reports a failed send: true when the peer must be dropped. result.bytes 0
// with no error is "NO DATA SENT". A non-fatal code is printed once per
// change of *lastError; always-print prints and is never fatal.
bool ReportWsaError(NetIoResult result, NetError *lastError, bool alwaysPrint, const char *prefix);
const char *NetErrorName(NetError error);

// Frames. The handler gets each whole frame's n bytes (without the size
// byte) with the caller's arg.
using FrameHandler = void (*)(int arg, int size, const uint8_t *bytes);
// Adds n received bytes to the record's fill and hands out every whole
// frame. true on an invalid size byte (drop the peer). Stops at once when a
// handler closed, moved or reset the record.
bool SplitFramedPackets(SocketRecord *record, int arg, int n, FrameHandler handler);

// Handlers of connecting guests and admitted joiners that the handshake
// registers; until then a connecting guest's message closes it.
struct SocketLayerLinks {
    // arg: position among the connecting records, 0 for index 55.
    FrameHandler handleNewGuestPacket;
    // Ends the admission of a guest that did not join in time.
    void (*cancelJoin)();
    void (*sendScrutineering)(NetAddress from);
    void (*answerHostQuery)(NetAddress from, const uint8_t *bytes, int n);
};
extern SocketLayerLinks SocketLinks;

// The 32-byte refusal (English text, zero-padded) to a connecting guest:
// phase 2 and stamp now when sent, else "Send rejection packet failed" and
// the record closes.
void SendRejection(SocketRecord *record, const char *text);

// Once a frame: the listener, the connected records (each frame to
// handler with the record's connIndex), the connecting records and their
// time-outs, the admitted guest's time-out.
void PollSockets(MenuPage *page, FrameHandler handler);

// UDP positions.
struct UdpPosEntry {
    uint32_t frame;
    uint32_t socketIndex;
    uint8_t packet[68];
};
constexpr int UdpPosQueueSize = 3;
extern UdpPosEntry UdpPosQueue[UdpPosQueueSize];
extern int UdpPosQueueCount;

void PollUdpSocket();
// One datagram on the host / on a guest (n bytes, cut when truncated).
void ReceiveHostUdp(const uint8_t *bytes, int n, bool truncated, NetAddress from);
void ReceiveGuestPosPacket(const uint8_t *packet, NetAddress from);
void FlushUdpPositionQueue();
// Host: 1 to 3 position records to every established guest (in a timing
// frame to one that asked for TCP); other sizes send nothing.
void SendPositionsToGuests(const uint8_t *bytes, int n);
void ReceiveGuestUdp(const uint8_t *bytes, int n, bool truncated);
// 68, 136, 204 bytes: 1, 2, 3 packets; anything else 0.
int CountPosPackets(int n);
// Guest: positions that came in a timing frame (the n bytes after its type
// byte); only records of age 0 to 99 are taken.
void ReceiveTcpPositions(const uint8_t *bytes, int n);

// The host's welcome text (at most 199 characters).
extern char WelcomeText[200];
void ReadWelcomeText(const char *path);
