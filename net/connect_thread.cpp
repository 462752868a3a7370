/*
 * Connects a guest to its host on detached threads, so the caller does not wait for the network,
 * and builds and sends the handshake messages. A start claims a slot under NetLock, hands its
 * parameters over under a second lock and returns; the thread then connects on a socket only it
 * knows. Back under NetLock it checks that the slot is still its own, sends the first message and
 * appends the record to SocketTable. Later messages go out through socket 0, the host's.
 */
#include "net/connect_thread.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/checksum.h"
#include "core/colour.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"

// The step of the latest handshake attempted. It is set even when there is no link to send on.
int GuestHandshakeStep = 0;

namespace {

constexpr int ConnectSlotFree = 0;
constexpr int ConnectSlotBusy = 1;
// A cancelled slot is not yet free: its thread may still be inside the connect and frees it on
// return.
constexpr int ConnectSlotCancelled = 2;
// Connected is set before the first message goes out, done only after the record has entered
// SocketTable.
constexpr int ConnectResultConnected = 1;
constexpr int ConnectResultDone = 2;

// What a starter hands its thread. One set, handed over under
// ConnectHandOverLock: the starter waits on ConnectHandOverDone until the
// thread has copied it.
struct ConnectParameters {
    int slot = 0;
    uint32_t ticket = 0;
    NetAddress address;
    uint16_t connectionId = 0;
    uint8_t firstMessage[MaxFrameSize] = {};  // framed: [n][n bytes]; n 0 for none
    bool inUse = false;
};
ConnectParameters SharedConnectParameters;
std::mutex ConnectHandOverLock;
std::condition_variable ConnectHandOverDone;

// The start each slot serves, under NetLock: a thread whose slot has since
// been given to another start (networking stopped and started again, the
// slot reused) owns nothing but its own socket.
uint32_t ConnectSlotTickets[ConnectThreadSlotCount];
// Raised before use, so the first start gets 1 and the zeros in the ticket table match no start.
uint32_t LastConnectTicket = 0;

void ConnectLog(const char *text)
{
    LogLine(text);
    PrintNetDebug(text, &MessageColours[ColourLightGrey]);
}

// The length is a single byte, so n must stay within 255, and frame needs room for n + 1 bytes.
int FrameMessage(uint8_t *frame, const uint8_t *bytes, int n)
{
    frame[0] = static_cast<uint8_t>(n);
    std::memcpy(frame + 1, bytes, static_cast<size_t>(n));
    return n + 1;
}

// Under NetLock: ends the thread's claim on its slot. A slot that is still
// this start's is freed, with the error unless it was cancelled.
void EndConnectSlot(int slot, uint32_t ticket, uint8_t error)
{
    if (ConnectSlotTickets[slot] != ticket) {
        return;
    }
    ConnectThreadSlot &state = ConnectThreadSlots[slot];
    // A cancelled slot keeps the error value its start gave it, so a cancellation is not reported
    // as a failed connect.
    if (state.state == ConnectSlotBusy) {
        state.error = error;
    }
    if (state.state != ConnectSlotFree) {
        state.state = ConnectSlotFree;
    }
}

// Call under NetLock, and keep the lock for as long as the answer is relied on.
bool IsConnectSlotLive(int slot, uint32_t ticket)
{
    return ConnectSlotTickets[slot] == ticket && ConnectThreadSlots[slot].state == ConnectSlotBusy;
}

// The thread body: take the parameters, connect within the time limit,
// send the first message on the own socket, then publish the record.
void ConnectThreadProc()
{
    ConnectParameters params;
    {
        // Waits here until the starter goes to sleep on the condition, since the starter creates
        // the thread while holding this lock.
        std::lock_guard<std::mutex> lock(ConnectHandOverLock);
        params = SharedConnectParameters;
        // Cleared under the lock the starter's wait uses, so the wake-up cannot be missed. From
        // here the shared set may be overwritten by another start, and only the local copy counts.
        SharedConnectParameters.inUse = false;
    }
    ConnectHandOverDone.notify_all();

    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    // Stays local until the end, so opening and connecting need no lock and a failure leaves no
    // trace in SocketTable.
    SocketRecord record;
    record.Clear();
    record.peer = params.address;
    FormatDottedIp(params.address.ip, record.ipText);
    record.socket = net.OpenTcp(&error);
    if (record.socket == NoNetSocket) {
        std::lock_guard<std::mutex> lock(NetLock);
        EndConnectSlot(params.slot, params.ticket, ConnectErrorSocket);
        return;
    }
    net.SetNoDelay(record.socket);
    // Runs without NetLock because it may last up to NetConnectTimeoutMs, and everyone else who
    // needs the socket table would be held up.
    if (!net.ConnectTcp(record.socket, params.address, NetConnectTimeoutMs, &error)) {
        net.Close(record.socket);
        std::lock_guard<std::mutex> lock(NetLock);
        EndConnectSlot(params.slot, params.ticket, ConnectErrorConnect);
        return;
    }

    // Held from the check to the publication, so that no cancel, restart or table change can come
    // between them.
    std::lock_guard<std::mutex> lock(NetLock);
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    // The slot may have been cancelled or restarted during the connect, or the table may have
    // filled up.
    if (!IsConnectSlotLive(params.slot, params.ticket) || count >= SocketLimit) {
        net.Close(record.socket);
        // One call covers the three cases: a cancelled slot is freed without an error, a slot
        // given to another start is left alone, and a full table leaves the connect error.
        EndConnectSlot(params.slot, params.ticket, ConnectErrorConnect);
        return;
    }
    ConnectThreadSlots[params.slot].result = ConnectResultConnected;
    record.connIndex = static_cast<uint8_t>(params.connectionId);
    // The first byte is the length without itself: 20 means 21 bytes to send, 0 means no message.
    const int frameSize = params.firstMessage[0] != 0 ? params.firstMessage[0] + 1 : 0;
    if (frameSize > 0) {
        const NetIoResult sent = net.Send(record.socket, params.firstMessage, frameSize);
        // A partial send also counts as failure: the record is not in the table yet, so nothing
        // would send the rest of the frame.
        if (sent.error != NetError::None || sent.bytes != frameSize) {
            net.Close(record.socket);
            EndConnectSlot(params.slot, params.ticket, ConnectErrorHandshake);
            return;
        }
    }
    SocketTable[count] = record;
    SocketTable[count].Renew();
    // Raised only after the record is complete, so a reader that loads the new count finds a
    // finished entry.
    ConnectedSocketCount.store(count + 1, std::memory_order_release);
    ConnectThreadSlot &slot = ConnectThreadSlots[params.slot];
    slot.result = ConnectResultDone;
    slot.state = ConnectSlotFree;
}

int SendOnHostLink(const uint8_t *bytes, int n, int step)
{
    GuestHandshakeStep = step;
    if (ConnectedSocketCount.load(std::memory_order_acquire) < 1 || SocketTable[0].socket == NoNetSocket) {
        return 0;
    }
    return SendFramedToHost(bytes, n) ? 1 : 0;
}

}  // namespace

// Returns the number of bytes written to out. The argument matters only to the connect and track
// steps.
int BuildGuestHandshake(uint8_t *out, int step, uint32_t argument)
{
    switch (step) {
    case StepConnect:
    case StepSendTrack:
        return BuildConnectHandshake(out, step, argument, OwnMasterUserId, JoinTicket[0], JoinTicket[1]);
    case StepHostAuth: {
        // The seed is a fresh frame-random step: built on the game thread
        // only, never on a connect thread.
        uint16_t seed = 0;
        uint32_t check = 0;
        // Without a master password both seed and check go out as 0.
        if (MasterPassword[0] != 0) {
            // One byte longer than the field, so a password that fills it still ends in a zero.
            // The name below is handled the same way.
            char password[UserNameSize + 1] = {};
            std::memcpy(password, MasterPassword, UserNameSize);
            // Cut to 16 bits before the checksum starts from it, so the message carries exactly
            // the value the check was computed with.
            seed = static_cast<uint16_t>(StepFrameRandom());
            check = CrcAddString(seed, password);
        }
        char name[UserNameSize + 1] = {};
        std::memcpy(name, UserName, UserNameSize);
        return BuildHostAuthHandshake(out, name, seed, check);
    }
    default:
        return BuildShortHandshake(out, step);
    }
}

// Returns 1 once the thread has its parameters, which says nothing about the connection; the
// outcome appears later in the slot. NetLock and ConnectHandOverLock are never held together here
// or in the thread, so their order cannot deadlock.
int StartConnectThread(int slot, const char *addressText, const char *portText, uint16_t connectionId,
                       uint16_t handshakeOnConnect, uint32_t step)
{
    if (slot < 0 || slot >= ConnectThreadSlotCount) {
        return 0;
    }
    ConnectParameters params;
    params.slot = slot;
    params.connectionId = connectionId;
    params.address.port = static_cast<uint16_t>(ParsePort(portText));
    const bool addressValid = addressText != nullptr && ParseDottedIp(addressText, &params.address.ip);
    // Built before the thread exists because the host authentication step draws a random number,
    // which belongs to the game thread.
    if (handshakeOnConnect) {
        uint8_t message[MaxFrameSize];
        const int n = BuildGuestHandshake(message, static_cast<int>(step), 0);
        FrameMessage(params.firstMessage, message, n);
        GuestHandshakeStep = static_cast<int>(step);
    }
    {
        std::lock_guard<std::mutex> lock(NetLock);
        ConnectThreadSlot &state = ConnectThreadSlots[slot];
        // Wiped even when the address is then refused. A thread still at work for this slot finds
        // it free, closes its own socket and leaves the new error standing.
        state = {};
        if (!addressValid || params.address.port == 0) {
            state.error = ConnectErrorConnect;
            return 0;
        }
        state.state = ConnectSlotBusy;
        // A new ticket takes the slot away from any earlier thread still running for it.
        params.ticket = ++LastConnectTicket;
        ConnectSlotTickets[slot] = params.ticket;
    }
    if (NetworkDebug) {
        PrintNetDebugF("Thread slot %d", slot, &MessageColours[ColourLightGrey]);
    }

    std::unique_lock<std::mutex> handOver(ConnectHandOverLock);
    params.inUse = true;
    SharedConnectParameters = params;
    try {
        std::thread(ConnectThreadProc).detach();
    } catch (const std::system_error &) {
        SharedConnectParameters.inUse = false;
        // Released before NetLock is taken, to keep the two locks apart.
        handOver.unlock();
        std::lock_guard<std::mutex> lock(NetLock);
        EndConnectSlot(slot, params.ticket, ConnectErrorSocket);
        return 0;
    }
    // The thread's first step is the copy: nothing it does before can block.
    ConnectHandOverDone.wait(handOver, [] { return !SharedConnectParameters.inUse; });
    return 1;
}

// Only marks the slot; the connect itself is not interrupted, and the thread drops its socket when
// it next looks. A second call answers false because the slot is no longer busy.
bool CancelConnectThread(int slot)
{
    if (slot < 0 || slot >= ConnectThreadSlotCount) {
        return false;
    }
    std::lock_guard<std::mutex> lock(NetLock);
    if (ConnectThreadSlots[slot].state != ConnectSlotBusy) {
        return false;
    }
    ConnectThreadSlots[slot].state = ConnectSlotCancelled;
    return true;
}

const char *ConnectErrorText(int error)
{
    switch (error) {
    case ConnectErrorConnect:
        return "ClientConnect : connect failed";
    case ConnectErrorEventSelect:
        return "ClientConnect : WSAEventSelect failed";
    case ConnectErrorHandshake:
        return "ClientConnect : failed to send handshake";
    case ConnectErrorSocket:
        return "ClientConnect : Error opening socket";
    default:
        return nullptr;
    }
}

// Opens no connection: it shows the error a slot's last start left behind. The error is not
// cleared, so another call shows it again until the slot is restarted.
void ClientConnect(MenuPage *page, int slot)
{
    if (slot < 0 || slot >= ConnectThreadSlotCount) {
        return;
    }
    int error = 0;
    {
        // Only the copy is made under the lock, so the text box is opened without holding up the
        // network side.
        std::lock_guard<std::mutex> lock(NetLock);
        error = ConnectThreadSlots[slot].error;
    }
    if (const char *text = ConnectErrorText(error)) {
        ShowTextBox(page, text);
    }
}

int SendHandshake(int step, uint32_t argument)
{
    // Serves every step, so it must stay at least as large as the connect and short handshakes
    // too.
    uint8_t message[HostAuthHandshakeSize];
    return SendOnHostLink(message, BuildGuestHandshake(message, step, argument), step);
}

int SendShortHandshake(int step)
{
    uint8_t message[ShortHandshakeSize];
    return SendOnHostLink(message, BuildShortHandshake(message, step), step);
}

int SendConnectHandshake(int step, uint32_t argument)
{
    // Any step other than StepConnect is sent as StepSendTrack.
    return SendHandshake(step == StepConnect ? StepConnect : StepSendTrack, argument);
}

int SendHostAuthHandshake()
{
    return SendHandshake(StepHostAuth, 0);
}

void SendNameRequest(int socketIndex, int step)
{
    if (socketIndex < 0 || socketIndex >= ConnectedSocketCount.load(std::memory_order_acquire)) {
        return;
    }
    uint8_t message[ShortHandshakeSize];
    const int n = BuildShortHandshake(message, step);
    // Opens the record's send gate first and, unlike a relayed batch, leaves it open for what
    // follows.
    SocketTable[socketIndex].sendEnabled = 1;
    SendFramedToSocket(socketIndex, message, n);
    ConnectLog("Sent name request");
}
