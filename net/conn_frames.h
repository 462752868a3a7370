#pragma once

#include <cstdint>

// The frames that connected programs exchange in a session, on top of the
// socket layer's framing: game batches (type 0), reliable packets (1),
// forwarded frames (2) and timing frames (3). The host relays every guest's
// batch to the other guests as {2, the guest's ucid, the batch}; guests
// talk to the host only.
//
// A guest may forward through the host only a game batch (the empty start
// batch it gives a new connection); the host relays nothing else and drops
// the guest that tries. A guest accepts a forwarded reliable packet only
// when it is a text (MP_TEXT), the one reliable packet the host relays in
// that form. See docs/game_batches.md.

constexpr uint8_t MP_GAME_BATCH = 0;
constexpr uint8_t MP_RELIABLE = 1;
constexpr uint8_t MP_FORWARD = 2;
constexpr uint8_t MP_TIMING = 3;
constexpr uint8_t MP_BYE = 25;
// A reliable text from the host to one program: {43, kind, 1 for the
// connect screen, code page, text (64 bytes, zero-ended)}.
constexpr uint8_t MP_MESSAGE = 43;
constexpr int MessagePacketSize = 68;
constexpr int MessageTextAt = 4;
// A game batch frame: {0, u16 frame, u16 echo, packets}, 5..252 bytes;
// every [length][bytes] packet ends inside the frame or the frame is refused.
constexpr int MinBatchFrame = 5;
constexpr int MaxBatchFrame = 252;

// The handler PollSockets gets in a session: frame bytes[0..n) from the
// connected socket serving connection c (c = ConnCount: the joiner).
void HandleConnFrame(int c, int n, const uint8_t *bytes);

// Sends [n+2][2][ucid][inner] to socket i; kept in the emergency store
// unless the inner frame is a timing frame.
void SendForwardFrame(int i, int ucid, int n, const uint8_t *inner);
// Guest: {2, ucid, the frame's bytes} to the host; frame is [n][n bytes].
void ForwardFromGuest(int ucid, const uint8_t *frame);

// The connected socket serving connection connIndex, or -1 ("%s : Could not
// find client for connection %d" with a label).
int FindSocketForConn(int connIndex, const char *label);
// The connected socket of the guest connection (1..ConnCount-1) with that
// ucid, or -1.
int FindSocketIndexById(int ucid);

// Host: ucid 0 is handled at once as from connection 0, any other goes to
// that guest's socket (nothing when there is none).
void SendReliableFromHost(const uint8_t *packet, int n, int ucid);
// Host: handled at once as from connection 0, then sent to every connected
// socket whose send gate is open.
void SendReliableToAll(const uint8_t *packet, int n);

// Work of other parts of the session that the frames and the flush call;
// empty entries do nothing until those parts register them.
struct ConnFrameLinkSet {
    // The joiner's frame after its type byte (n bytes).
    void (*handleJoinerPacket)(int n, const uint8_t *bytes);
    // Host, before its batch is sent: may queue a state-checksum request.
    void (*checkGuestsInSync)();
    // Host, after a flush: the failed guests and the failed joiner.
    void (*runJoinerChecks)(int forceChecks);
    // Every program after a flush: the skin downloads.
    void (*pollSkinDownloads)();
};
extern ConnFrameLinkSet ConnFrameLinks;

// A session event: always in the debug log, on screen while network debug
// is on.
void ConnLog(const char *text);
// The same with one number put into the format.
void ConnLogF(const char *format, int value);

// Registers the reliable sends and the connection look-ups with the race
// (SessionLinks.sendReliable) and the cars (CarNetwork).
void InstallConnFrameLinks();
