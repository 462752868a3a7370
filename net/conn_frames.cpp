#include "net/conn_frames.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/debug_log.h"
#include "net/clock_sync.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/session_clock.h"
#include "race/session_links.h"
#include "ui/message_lines.h"
#include "vehicle/car_network_services.h"

ConnFrameLinkSet ConnFrameLinks = {};

void ConnLog(const char *text)
{
    LogLine(text);
    PrintNetDebug(text, &MessageColours[ColourLightGrey]);
}

void ConnLogF(const char *format, int value)
{
    char text[96];
    std::snprintf(text, sizeof(text), format, value);
    ConnLog(text);
}

namespace {

void ConnPrint(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

int ConnectedCount()
{
    return ConnectedSocketCount.load(std::memory_order_acquire);
}

// Whether every [length][bytes] entry of a batch frame (n bytes, its
// header included) ends inside the frame. One that runs past the end would
// be stored, relayed to every other guest and cut short when applied.
bool BatchEntriesFit(int n, const uint8_t *bytes)
{
    for (int at = MinBatchFrame; at < n; at += 1 + bytes[at]) {
        if (at + 1 + bytes[at] > n) {
            return false;
        }
    }
    return true;
}

// One send to socket i with its gate lifted; the gate is put back unless
// the send closed the record.
void SendForwardThroughGate(int i, int ucid, int n, const uint8_t *inner)
{
    SocketRecord &record = SocketTable[i];
    const uint8_t gate = record.sendEnabled;
    record.sendEnabled = 1;
    SendForwardFrame(i, ucid, n, inner);
    if (record.sendEnabled) {
        record.sendEnabled = gate;
    }
}

// Host: a guest's frame for another connection (type 2).
void RelayForward(int c, int n, const uint8_t *bytes)
{
    // Only a game batch is relayed for a guest: anything else would reach
    // the destination as if the host had sent it.
    const int inner = n - 2;
    if ((bytes[2] & 127) != MP_GAME_BATCH || inner < MinBatchFrame || inner > MaxBatchFrame ||
        !BatchEntriesFit(inner, bytes + 2)) {
        RejectInvalidPacket(c, MP_FORWARD);
        return;
    }
    const int ucid = bytes[1];
    const int d = FindConnIndexByUcid(ucid);
    int destination;
    if (d == 0) {
        const int connected = ConnectedCount();
        if (JoinerState < 2 || connected < 1) {
            ConnLogF("No guest with UCID %d", ucid);
            return;
        }
        destination = connected - 1;  // the joiner's socket
    } else {
        destination = FindSocketForConn(d, "FORWARD");
        if (destination < 0) {
            return;
        }
    }
    if (d != 0 && ConnTable[d].skip) {
        const uint8_t bye[4] = {MP_BYE, ConnTable[d].ucid, 0, 0};
        SendReliable(FindSocketForConn(c, "REMIND"), bye, sizeof(bye));
        ConnLog("Sent client leave packet again");
        return;
    }
    if (SocketTable[destination].closing) {
        ConnLog("Won't forward to guest with fatal error");
        return;
    }
    ConnTable[c].numToForward = static_cast<uint8_t>(ConnectedCount());
    SendForwardThroughGate(destination, ConnTable[c].ucid, inner, bytes + 2);
}

// A game batch from connection c (type 0), 5..252 bytes.
void TakeBatchFrame(int c, int n, const uint8_t *bytes)
{
    Conn &conn = ConnTable[c];
    // 1. Its departure was announced.
    if (conn.skip) {
        return;
    }
    const uint16_t frame = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
    // 2.
    conn.delay = static_cast<uint16_t>(ClockFrame - frame);
    // 3. The host relays it to the sockets that take this connection's batches.
    if (IsHost) {
        const int connected = ConnectedCount();
        if (conn.numToForward > connected) {
            conn.numToForward = static_cast<uint8_t>(connected);
            ConnLogF("Corrected %d's NumToForward", c);
        }
        for (int i = 0; i < conn.numToForward && i < SocketTableSize; ++i) {
            const SocketRecord &record = SocketTable[i];
            if (record.connIndex == c || record.closing ||
                (record.connIndex < ConnCount && ConnTable[record.connIndex].skip)) {
                continue;
            }
            SendForwardThroughGate(i, conn.ucid, n, bytes);
        }
    }
    // 4.
    conn.echo = static_cast<uint16_t>(bytes[3] | bytes[4] << 8);
    // 5. Its first batch.
    if (SessionFrameCount == 0 && conn.framesStored == 0) {
        conn.firstFrame = frame;
        conn.framesStored = frame;
        ConnLogF("SET Deduct %d", frame);
    }
    // 6.
    if (!IsHost && c == 0) {
        SyncGuestClock(static_cast<int16_t>(conn.delay), static_cast<int16_t>(conn.echo));
    }
    // 7. It lands FrameDelay after its sender's previous batch; the frames
    // between are blanks. A ring that overflows drops the connection and
    // ends the filling at once: a crafted frame number cannot run the loop
    // past the ring.
    const int k = static_cast<int16_t>(static_cast<uint32_t>(FrameDelay) - conn.framesStored + frame);
    uint32_t before = conn.framesStored;
    conn.StoreBatch(bytes + MinBatchFrame, n - MinBatchFrame, c);
    for (int blank = 1; blank < k && conn.framesStored != before; ++blank) {
        before = conn.framesStored;
        conn.StoreBlank(c);
    }
}

void HandleFrameOfConn(int c, int n, const uint8_t *bytes, bool forwarded);

// Guest: a frame the host forwarded from another connection (type 2).
void TakeForwarded(int n, const uint8_t *bytes)
{
    const int c = FindConnIndexByUcid(bytes[1]);
    if (c == 0) {
        ConnLog("Packet for unknown connection");
        return;
    }
    if (SessionFrameCount == 0) {
        ConnLogF("Got forwarded packet from %d", c);
    }
    HandleFrameOfConn(c, n - 2, bytes + 2, true);
}

void HandleFrameOfConn(int c, int n, const uint8_t *bytes, bool forwarded)
{
    const int type = bytes[0] & 127;
    switch (type) {
    case MP_GAME_BATCH:
        if (n < MinBatchFrame || n > MaxBatchFrame || !BatchEntriesFit(n, bytes)) {
            RejectInvalidPacket(c, type);
            return;
        }
        TakeBatchFrame(c, n, bytes);
        return;
    case MP_RELIABLE:
        // Forwarded, only a text: no other connection may make this program
        // run a reliable packet as the host would.
        if (n < 2 || (forwarded && bytes[1] != MP_TEXT)) {
            RejectInvalidPacket(c, type);
            return;
        }
        HandleReliablePacket(bytes + 1, c, n - 1);
        return;
    case MP_FORWARD:
        if (forwarded || n < 3) {
            RejectInvalidPacket(c, type);
            return;
        }
        if (IsHost) {
            RelayForward(c, n, bytes);
        } else {
            TakeForwarded(n, bytes);
        }
        return;
    case MP_TIMING:
        if (IsHost || forwarded) {
            return;
        }
        if (CountPosPackets(n - 1) == 0) {
            RejectInvalidPacket(c, type);
            return;
        }
        ReceiveTcpPositions(bytes + 1, n - 1);
        return;
    default:
        ConnPrint("Unknown packet type");
        return;
    }
}

void SendReliableToConnection(int connection, const char *label, const uint8_t *packet, int n)
{
    SendReliable(FindSocketForConn(connection, label), packet, n);
}

}  // namespace

void HandleConnFrame(int c, int n, const uint8_t *bytes)
{
    if (n < 1 || bytes == nullptr) {
        return;
    }
    if (c < 0 || c > ConnCount) {
        ConnPrint("Player number out of bounds");
        return;
    }
    if (c == ConnCount) {
        if (ConnFrameLinks.handleJoinerPacket != nullptr) {
            ConnFrameLinks.handleJoinerPacket(n - 1, bytes + 1);
        }
        return;
    }
    HandleFrameOfConn(c, n, bytes, false);
}

void SendForwardFrame(int i, int ucid, int n, const uint8_t *inner)
{
    if (n < 1 || n + 2 >= MaxFrameSize) {
        return;
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n + 2);
    frame[1] = MP_FORWARD;
    frame[2] = static_cast<uint8_t>(ucid);
    std::memcpy(frame + 3, inner, static_cast<size_t>(n));
    SendRawToSocket(i, frame, (inner[0] & 127) == MP_TIMING);
}

void ForwardFromGuest(int ucid, const uint8_t *frame)
{
    if (IsHost || ConnectedCount() < 1) {
        return;
    }
    const int n = frame[0];
    if (n < 1 || n + 2 >= MaxFrameSize) {
        return;
    }
    uint8_t out[MaxFrameSize];
    out[0] = static_cast<uint8_t>(n + 2);
    out[1] = MP_FORWARD;
    out[2] = static_cast<uint8_t>(ucid);
    std::memcpy(out + 3, frame + 1, static_cast<size_t>(n));
    SendRawToSocket(0, out, false);
}

int FindSocketForConn(int connIndex, const char *label)
{
    const int i = FindSocketByConnId(connIndex);
    if (i < 0 && label != nullptr) {
        char text[96];
        std::snprintf(text, sizeof(text), "%s : Could not find client for connection %d", label, connIndex);
        ConnLog(text);
    }
    return i;
}

int FindSocketIndexById(int ucid)
{
    const int connected = ConnectedCount();
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        const int c = SocketTable[i].connIndex;
        if (c >= 1 && c < ConnCount && ConnTable[c].ucid == ucid) {
            return i;
        }
    }
    return -1;
}

void SendReliableFromHost(const uint8_t *packet, int n, int ucid)
{
    if (ucid == 0) {
        HandleReliablePacket(packet, 0, n);
        return;
    }
    SendReliable(FindSocketIndexById(ucid), packet, n);
}

void SendReliableToAll(const uint8_t *packet, int n)
{
    HandleReliablePacket(packet, 0, n);
    // The count is read anew: a send that fails closes a record, never
    // moves one, but the handler above may have.
    for (int i = 0; i < ConnectedCount() && i < SocketTableSize; ++i) {
        SendReliable(i, packet, n);
    }
}

void InstallConnFrameLinks()
{
    SessionLinks.sendReliable = [](int connection, const uint8_t *packet, int length, const char *caller) {
        SendReliableToConnection(connection, caller, packet, length);
    };
    CarNetwork.sendReliableToAll = SendReliableToAll;
    CarNetwork.sendReliableToConnection = SendReliableToConnection;
    CarNetwork.connectionCount = [] { return ConnCount; };
    CarNetwork.connectionIsAdmin = [](int connection) {
        return connection >= 0 && connection < ConnCount ? static_cast<int>(ConnTable[connection].admin) : 0;
    };
    CarNetwork.setConnectionLeaving = [](int connection, uint8_t reason) {
        if (connection >= 0 && connection < ConnCount) {
            ConnTable[connection].leaving = reason;
        }
    };
}
