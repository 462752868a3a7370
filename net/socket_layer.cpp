#include "net/socket_layer.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/join_handshake.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "platform/file_system.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"

uint8_t WinsockUsers[WinsockUserCount];

SocketRecord SocketTable[SocketTableSize];
std::atomic<int> ConnectedSocketCount{0};
int ConnectingSocketCount = 0;
SocketRecord MasterLink;
std::atomic<int> MasterLinkUp{0};
std::atomic<int> MasterLinkError{0};
std::recursive_mutex MasterLinkLock;
std::atomic<uint32_t> MasterLinkTicket{0};

ConnectThreadSlot ConnectThreadSlots[ConnectThreadSlotCount];
std::mutex NetLock;

int JoinerState = JS_NONE;

NetSocket ListenSocket = NoNetSocket;
NetSocket UdpSocket = NoNetSocket;
int NetworkingStarted = 0;
uint16_t SessionRandom = 0;
uint32_t GuestLastUdpSend = 0;
uint8_t GuestHostQuery[12];
const uint8_t GameCodeText[4] = {'K', 'Z', 'V', 0};

SocketLayerLinks SocketLinks;
char WelcomeText[200];

namespace {

// The records hold no socket before networking first starts.
[[maybe_unused]] const bool SocketRecordsStartClosed = [] {
    for (SocketRecord &record : SocketTable) {
        record.socket = NoNetSocket;
    }
    MasterLink.socket = NoNetSocket;
    return true;
}();

// Generations come from one counter for every record (a connect thread
// clears its own record on its stack, hence atomic).
std::atomic<uint32_t> NextSocketGeneration{1};

// The record whose receive buffer the frame splitter is working on, null
// when it is idle. Only for the close's notice: the splitter itself checks
// the record's generation.
SocketRecord *SplitterRecord = nullptr;

// Between BeginCoalescedSends and FlushCoalescedSends.
bool CoalescingSends = false;

// Whether the error reporter's lines go on to the InSim guests; off for the
// one report of a failed position datagram.
int SocketReportToInSim = 1;

const Colour *SocketColour(int colour)
{
    return &MessageColours[colour];
}

// A network event: always in the debug log, on screen while network debug
// is on.
void SocketLog(const char *text, int colour = ColourLightGrey)
{
    LogLine(text);
    PrintNetDebug(text, SocketColour(colour));
}

void SocketReportLine(const char *text, int colour)
{
    AddMessageLine(text, SocketColour(colour), MessageTargetSystem, SocketReportToInSim);
}

void FreeEmergencyStore(StoreNode **head)
{
    while (*head) {
        PopEmergencyStore(head);
    }
}

// A failed send: the record closes, keeping its store, and the host's
// supervision removes it.
void DropRecord(SocketRecord *record)
{
    record->Close(false);
    record->closing = 1;
}

// Sends the first stored frame, or the unsent rest of it. true when it all
// went out (the node is then gone); a part that went out shortens the node.
bool SendStoredFrame(NetSocket socket, StoreNode **store, NetIoResult *result)
{
    StoreNode *node = *store;
    *result = NetSockets().Send(socket, node->bytes, node->n);
    if (result->error != NetError::None || result->bytes <= 0) {
        return false;
    }
    if (result->bytes >= node->n) {
        PopEmergencyStore(store);
        return true;
    }
    // The rest waits at the head of the store, still one frame.
    std::memmove(node->bytes, node->bytes + result->bytes, static_cast<size_t>(node->n - result->bytes));
    node->n -= result->bytes;
    *result = {0, NetError::WouldBlock};
    return false;
}

// Whole frames bytes[0..n) that a send did not take, each kept in the store
// as frame-by-frame sends would have kept it: the first to find 64 waiting
// drops the peer.
void StoreUnsentFrames(SocketRecord *record, const uint8_t *bytes, int n)
{
    for (int at = 0; at < n;) {
        const int size = bytes[at] + 1;
        const bool full = AppendEmergencyStore(&record->store, bytes + at, size);
        at += size;
        if (full) {
            DropRecord(record);
            return;
        }
    }
}

// The record's waiting frames in one send, after its emergency store. What
// does not go out is kept as SendRawToSocket keeps a frame that would block
// (see BeginCoalescedSends).
void SendWaitingFrames(SocketRecord *record)
{
    const int n = static_cast<int>(record->sendFill);
    record->sendFill = 0;  // a drop below closes the record: nothing waits then
    if (n <= 0 || record->socket == NoNetSocket) {
        return;
    }
    const uint8_t *bytes = record->sendBuffer;
    NetIoResult result;
    if (record->store) {
        if (!SendEmergencyStore(record->socket, &record->store, &result)) {
            if (ReportWsaError(result, &record->lastError, false, "TCP ERROR :")) {
                DropRecord(record);
            } else {
                StoreUnsentFrames(record, bytes, n);
            }
            return;
        }
        SocketLog("TCP : Cleared emergency store");
    }
    result = NetSockets().Send(record->socket, bytes, n);
    if (result.error == NetError::None && result.bytes == n) {
        return;
    }
    int sent = 0;
    if (result.error == NetError::None && result.bytes > 0) {
        sent = result.bytes;
        result = {0, NetError::WouldBlock};
    }
    // The frame the send stopped in keeps its unsent part (all of it, or the
    // rest of a frame that went out in part) in the empty store.
    int at = 0;
    while (at + bytes[at] + 1 <= sent) {
        at += bytes[at] + 1;
    }
    const int end = at + bytes[at] + 1;
    AppendEmergencyStore(&record->store, bytes + sent, end - sent);
    if (ReportWsaError(result, &record->lastError, false, "TCP ERROR :")) {
        DropRecord(record);
        return;
    }
    StoreUnsentFrames(record, bytes + end, n - end);
}

// The least handler of a connecting guest's message until the handshake
// registers its own: the guest is refused by closing its socket.
void CloseConnectingGuest(int arg, int, const uint8_t *)
{
    const int index = SocketLimit - arg;
    if (index >= 0 && index < SocketTableSize) {
        SocketTable[index].CloseSocket();
        SocketTable[index].Renew();
    }
}

// Frames of connected peers while the caller gives no handler.
void IgnoreFrame(int, int, const uint8_t *)
{
}

const NetPollEntry *FindPollEntry(NetPollEntry *entries, uint8_t *done, int count, NetSocket socket)
{
    for (int k = 0; k < count; ++k) {
        if (!done[k] && entries[k].socket == socket) {
            done[k] = 1;
            return &entries[k];
        }
    }
    return nullptr;
}

// Reads what waits on the record's socket into its buffer and splits it.
// false when the socket must close: a close by the peer, an error or a
// splitter failure.
bool ReadSocketRecord(SocketRecord *record, int arg, FrameHandler handler)
{
    const int room = ReceiveBufferSize - static_cast<int>(record->fill);
    if (room <= 0) {
        return true;
    }
    const NetIoResult result = NetSockets().Receive(record->socket, record->receiveBuffer + record->fill, room);
    if (result.error == NetError::WouldBlock) {
        return true;
    }
    if (result.error != NetError::None || result.bytes <= 0) {
        return false;
    }
    return !SplitFramedPackets(record, arg, result.bytes, handler);
}

// Connected records, index 0 up. Handlers may remove or move records: each
// record's readiness is found by its socket, and an index whose record
// changed under a handler is looked at again.
void PollConnectedSockets(NetPollEntry *entries, uint8_t *done, int count, FrameHandler handler)
{
    int i = 0;
    while (i < ConnectedSocketCount.load(std::memory_order_acquire) && i < SocketTableSize) {
        SocketRecord *record = &SocketTable[i];
        const NetSocket socket = record->socket;
        const uint32_t generation = record->generation;
        const NetPollEntry *entry = socket == NoNetSocket ? nullptr : FindPollEntry(entries, done, count, socket);
        if (!entry) {
            ++i;
            continue;
        }
        bool keep = !entry->failed;
        if (keep && entry->readable) {
            keep = ReadSocketRecord(record, record->connIndex, handler);
        }
        if (record->generation != generation || record->socket != socket) {
            // A handler closed, moved or reset this record: whatever sits at
            // index i now has not been polled yet, unless it was.
            continue;
        }
        if (!keep || entry->closed) {
            DropRecord(record);
        }
        ++i;
    }
}

bool PhaseTimedOut(const SocketRecord &record)
{
    const uint32_t age = GameClock - record.stamp;
    switch (record.phase) {
    case PhaseHandshaking:
        return age > 6000;
    case PhaseRejected:
        return age > 2000;
    case PhaseQueued:
        return age > 12000;
    default:
        return false;
    }
}

void ApplyPhaseTimeOut(SocketRecord *record)
{
    if (!PhaseTimedOut(*record)) {
        return;
    }
    if (record->phase == PhaseHandshaking && record->udpExpected != 0) {
        SocketLog("Did not receive UDP packet from new guest", ColourSalmon);
        SendRejection(record, ResultTextEnglish(57));
        return;
    }
    if (record->phase == PhaseHandshaking) {
        SocketLog("New guest timed out");
    }
    record->CloseSocket();
}

// Connecting records, index 55 down, then the closed ones leave the table.
void PollConnectingSockets(NetPollEntry *entries, uint8_t *done, int count)
{
    const FrameHandler handler = SocketLinks.handleNewGuestPacket ? SocketLinks.handleNewGuestPacket : CloseConnectingGuest;
    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
        SocketRecord *record = &SocketTable[SocketLimit - arg];
        if (record->socket == NoNetSocket) {
            continue;
        }
        const NetPollEntry *entry = FindPollEntry(entries, done, count, record->socket);
        if (!entry) {
            continue;
        }
        if (entry->readable) {
            if (!ReadSocketRecord(record, arg, handler)) {
                record->CloseSocket();
            }
            if (entry->closed) {
                record->CloseSocket();
            }
        } else if (entry->failed || entry->closed) {
            record->CloseSocket();
        } else {
            ApplyPhaseTimeOut(record);
        }
    }
    int arg = 0;
    while (arg < ConnectingSocketCount) {
        const int index = SocketLimit - arg;
        if (SocketTable[index].socket != NoNetSocket) {
            ++arg;
            continue;
        }
        SocketTable[index].Close(true);
        const int last = SocketTableSize - ConnectingSocketCount;
        for (int k = index; k > last; --k) {
            SocketTable[k] = SocketTable[k - 1];
            SocketTable[k].Renew();
        }
        SocketTable[last].Clear();
        --ConnectingSocketCount;
    }
}

}  // namespace

// --- Socket service users ---

bool WinsockAcquire(int user)
{
    if (user < 0 || user >= WinsockUserCount) {
        return false;
    }
    // Sockets need no start-up here: only the slot is marked.
    WinsockUsers[user] = 1;
    return true;
}

void WinsockRelease(int user)
{
    if (user >= 0 && user < WinsockUserCount) {
        WinsockUsers[user] = 0;
    }
}

bool AnyWinsockUser()
{
    for (uint8_t used : WinsockUsers) {
        if (used) {
            return true;
        }
    }
    return false;
}

// --- Records ---

void SocketRecord::Clear()
{
    *this = SocketRecord{};
    socket = NoNetSocket;
    Renew();
}

void SocketRecord::Renew()
{
    generation = NextSocketGeneration.fetch_add(1, std::memory_order_relaxed);
}

void SocketRecord::InitAccepted(NetSocket accepted, NetAddress address)
{
    Clear();
    socket = accepted;
    peer = address;
    if (!NetSockets().SetNoDelay(accepted)) {
        SocketLog("Joiner : could not set TCP_NODELAY");
    }
    FormatDottedIp(address.ip, ipText);
}

void SocketRecord::CloseSocket()
{
    // What this program sent before the close goes out first.
    if (sendFill != 0) {
        SendWaitingFrames(this);
    }
    if (socket != NoNetSocket) {
        NetSockets().Close(socket);
        socket = NoNetSocket;
    }
    if (JoinerState != JS_NONE && udpExpected != 0) {
        udpExpected = 0;
        JoinerState = JS_NONE;
    }
}

void SocketRecord::Close(bool freeStore)
{
    CloseSocket();
    if (SplitterRecord == this) {
        SocketLog("Avoiding buffer crash (OK)");
        SplitterRecord = nullptr;
    }
    Renew();
    if (freeStore) {
        FreeEmergencyStore(&store);
    }
    sendEnabled = 0;
    lastError = NetError::None;
}

void SocketRecord::SendFramed(const uint8_t *bytes, int n)
{
    if (!sendEnabled || n <= 0 || n >= MaxFrameSize) {
        return;
    }
    if (sendFill != 0) {
        SendWaitingFrames(this);
        if (!sendEnabled) {
            return;
        }
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n);
    std::memcpy(frame + 1, bytes, static_cast<size_t>(n));
    NetIoResult result = NetSockets().Send(socket, frame, n + 1);
    if (result.error == NetError::None && result.bytes == n + 1) {
        return;
    }
    if (result.error == NetError::None && result.bytes > 0) {
        // Half a frame on the wire would garble the stream: the link goes.
        result = {0, NetError::WouldBlock};
    }
    ReportWsaError(result, &lastError, false, "NET ERROR :");
    DropRecord(this);
}

void SocketRecord::SendUdp(int socketIndex, const uint8_t *bytes, int n)
{
    if (UdpSocket == NoNetSocket) {
        return;
    }
    const NetIoResult result = NetSockets().SendTo(UdpSocket, udpAddress, bytes, n);
    if (result.error == NetError::None || !NetworkDebug) {
        return;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "UDP ERROR (%d) :", socketIndex);
    SocketReportToInSim = 0;
    ReportWsaError(result, &lastError, true, prefix);
    SocketReportToInSim = 1;
}

// --- Starting and stopping ---

int GetFreeThreadSlot()
{
    for (int k = 0; k < ConnectThreadSlotCount; ++k) {
        if (ConnectThreadSlots[k].state == 0) {
            ConnectThreadSlots[k] = {};
            return k;
        }
    }
    return -1;
}

bool StartNetworking(bool asHost, MenuPage *page)
{
    if (NetworkingStarted) {
        return true;
    }
    WinsockAcquire(WinsockUserSession);
    {
        std::lock_guard<std::mutex> lock(NetLock);
        for (ConnectThreadSlot &slot : ConnectThreadSlots) {
            slot = {};
        }
        for (SocketRecord &record : SocketTable) {
            record.Clear();
        }
        ConnectedSocketCount.store(0, std::memory_order_release);
    }
    ConnectingSocketCount = 0;
    SessionRandom = static_cast<uint16_t>(StepFrameRandom());
    ResetMasterLink();
    JoinerState = JS_NONE;
    if (!asHost) {
        IsHost = 0;
        // The sender fills in the query id and the wanted parts.
        std::memset(GuestHostQuery, 0, sizeof(GuestHostQuery));
        GuestHostQuery[0] = 12;
        GuestHostQuery[1] = 2;
        GuestHostQuery[6] = static_cast<uint8_t>(NetProtocolWord & 0xff);
        GuestHostQuery[7] = static_cast<uint8_t>(NetProtocolWord >> 8);
        std::memcpy(GuestHostQuery + 8, NetVersionStamp, sizeof(NetVersionStamp));
    } else if (!OpenHostSockets(page)) {
        CloseMasterLink();
        if (!GraphicsEnabled) {
            ShowTextBox(page, Tx(Text_3a_errorsml));
        }
        WinsockRelease(WinsockUserSession);
        return false;
    }
    GuestUdpContact = 0;
    GuestLastUdpSend = 0;
    NetworkingStarted = 1;
    return true;
}

namespace {

enum class HostSocketsOpen { Done, Failed, UdpPortTaken };

HostSocketsOpen TryOpenHostSockets(MenuPage *page, const NetAddress &address, bool lastAttempt)
{
    NetSocketService &sockets = NetSockets();
    NetError error = NetError::None;
    const NetSocket listener = sockets.OpenTcp(&error);
    if (listener == NoNetSocket) {
        ShowTextBox2(page, "TCP Socket :", "could not create socket");
        return HostSocketsOpen::Failed;
    }
    if (!sockets.Bind(listener, address, true, &error)) {
        ShowTextBox2(page, "TCP Socket :", "bind failed");
        sockets.Close(listener);
        return HostSocketsOpen::Failed;
    }
    if (!sockets.Listen(listener, 5, &error)) {
        ShowTextBox2(page, "TCP Socket :", "listen failed");
        sockets.Close(listener);
        return HostSocketsOpen::Failed;
    }
    const NetSocket udp = sockets.OpenUdp(&error);
    if (udp == NoNetSocket) {
        ShowTextBox2(page, "UDP Socket :", "could not create socket");
        sockets.Close(listener);
        return HostSocketsOpen::Failed;
    }
    NetAddress bound = address;
    if (bound.port == 0 && !sockets.LocalAddress(listener, &bound)) {
        bound = address;
    }
    bound.ip = address.ip;
    if (!sockets.Bind(udp, bound, false, &error)) {
        sockets.Close(udp);
        sockets.Close(listener);
        if (address.port == 0 && bound.port != 0 && !lastAttempt) {
            return HostSocketsOpen::UdpPortTaken;
        }
        ShowTextBox2(page, "UDP Socket :", "bind failed");
        return HostSocketsOpen::Failed;
    }
    if (!sockets.SetSendBuffer(udp, 12288)) {
        SocketLog("UDP Socket : could not set SO_SNDBUF");
    }
    ListenSocket = listener;
    UdpSocket = udp;
    return HostSocketsOpen::Done;
}

}  // namespace

bool OpenHostSockets(MenuPage *page)
{
    const NetAddress address = GameBindAddress(GetGamePort());
    // Port 0 (tests): the UDP socket takes the port the listener got, which
    // another program may hold for UDP already; a fresh port is tried then.
    const int attempts = address.port == 0 ? 16 : 1;
    for (int attempt = 1;; ++attempt) {
        const HostSocketsOpen opened = TryOpenHostSockets(page, address, attempt == attempts);
        if (opened != HostSocketsOpen::UdpPortTaken) {
            return opened == HostSocketsOpen::Done;
        }
    }
}

bool UDPSetup(const NetAddress *host)
{
    NetError error = NetError::None;
    UdpSocket = NetSockets().OpenUdp(&error);
    if (UdpSocket == NoNetSocket) {
        PrintMessage("UDPSetup : could not create socket", SocketColour(ColourSalmon));
        return false;
    }
    if (host && host->ip != 0 && host->port != 0 && !NetSockets().ConnectUdp(UdpSocket, *host, &error)) {
        PrintMessage("UDPSetup : connect failed", SocketColour(ColourSalmon));
        CloseUdpSocket();
        return false;
    }
    return true;
}

void StopNetworking()
{
    if (!NetworkingStarted) {
        return;
    }
    CloseListenSocket();
    CloseUdpSocket();
    SplitterRecord = nullptr;
    CloseAllSockets();
    CloseMasterLink();
    ClearAcceptedVersions();
    IsHost = 1;
    JoinerState = JS_NONE;
    NetworkingStarted = 0;
    WinsockRelease(WinsockUserSession);
}

void CloseAllSockets()
{
    std::lock_guard<std::mutex> lock(NetLock);
    // A connect thread still at work must not add its link to the emptied
    // table: it closes its own socket instead.
    for (ConnectThreadSlot &slot : ConnectThreadSlots) {
        if (slot.state == 1) {
            slot.state = 2;
        }
    }
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        SocketTable[i].Close(true);
    }
    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
        SocketTable[SocketLimit - arg].Close(true);
    }
    ConnectedSocketCount.store(0, std::memory_order_release);
    ConnectingSocketCount = 0;
}

void CloseListenSocket()
{
    if (ListenSocket != NoNetSocket) {
        NetSockets().Close(ListenSocket);
        ListenSocket = NoNetSocket;
    }
}

void CloseUdpSocket()
{
    if (UdpSocket != NoNetSocket) {
        NetSockets().Close(UdpSocket);
        UdpSocket = NoNetSocket;
    }
}

void CloseMasterLink()
{
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    MasterLinkTicket.fetch_add(1);
    MasterLinkUp = 0;
    MasterLink.Close(true);
}

void ResetMasterLink()
{
    std::lock_guard<std::recursive_mutex> lock(MasterLinkLock);
    MasterLinkTicket.fetch_add(1);
    MasterLink.CloseSocket();
    FreeEmergencyStore(&MasterLink.store);
    MasterLink.Clear();
    MasterLinkUp = 0;
    MasterLinkError = 0;
}

// --- Look-ups ---

int GetEstablishedSocketCount()
{
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    return JoinerState >= 2 && count > 0 ? count - 1 : count;
}

int FindSocketByConnId(int connIndex)
{
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < SocketTableSize; ++i) {
        if (SocketTable[i].connIndex == connIndex) {
            return i;
        }
    }
    return -1;
}

NetAddress GameBindAddress(int port)
{
    NetAddress address;
    address.port = static_cast<uint16_t>(port);
    if (GameIp[0] >= '0' && GameIp[0] <= '9' && !ParseDottedIp(GameIp, &address.ip)) {
        address.ip = 0;
    }
    return address;
}

int GetGamePort()
{
    return ParsePort(GamePort);
}

int ParsePort(const char *text)
{
    if (!text) {
        return 0;
    }
    int port = 0;
    for (const char *c = text; *c >= '0' && *c <= '9'; ++c) {
        port = port * 10 + (*c - '0');
        if (port > 65535) {
            return 0;
        }
    }
    return port;
}

// --- The emergency store ---

bool AppendEmergencyStore(StoreNode **head, const uint8_t *frame, int n)
{
    if (n < 0) {
        n = 0;
    }
    if (n > MaxFrameSize) {
        n = MaxFrameSize;
    }
    int held = 0;
    StoreNode **end = head;
    while (*end) {
        ++held;
        end = &(*end)->next;
    }
    StoreNode *node = new StoreNode;
    node->next = nullptr;
    node->n = n;
    std::memcpy(node->bytes, frame, static_cast<size_t>(n));
    *end = node;
    return held >= EmergencyStoreLimit;
}

void PopEmergencyStore(StoreNode **head)
{
    StoreNode *node = *head;
    if (node) {
        *head = node->next;
        delete node;
    }
}

// --- Sending ---

void SendRawToSocket(int i, const uint8_t *frame, bool noStore)
{
    if (i < 0 || i >= SocketTableSize) {
        return;
    }
    SocketRecord *record = &SocketTable[i];
    if (!record->sendEnabled) {
        return;
    }
    const int n = frame[0] + 1;
    if (CoalescingSends && !noStore) {
        if (record->sendFill + static_cast<uint32_t>(n) > SendBufferSize) {
            SendWaitingFrames(record);
            if (!record->sendEnabled) {
                return;
            }
        }
        std::memcpy(record->sendBuffer + record->sendFill, frame, static_cast<size_t>(n));
        record->sendFill += static_cast<uint32_t>(n);
        return;
    }
    // Frames that wait go before this one.
    if (record->sendFill != 0) {
        SendWaitingFrames(record);
        if (!record->sendEnabled) {
            return;
        }
    }
    NetIoResult result;
    if (record->store) {
        if (!SendEmergencyStore(record->socket, &record->store, &result)) {
            const bool full = !noStore && AppendEmergencyStore(&record->store, frame, n);
            if (ReportWsaError(result, &record->lastError, false, "TCP ERROR :") || full) {
                DropRecord(record);
            }
            return;
        }
        SocketLog("TCP : Cleared emergency store");
    }
    if (SendFrameOrStore(record->socket, &record->store, frame, n, noStore, &result)) {
        return;
    }
    if (ReportWsaError(result, &record->lastError, false, "TCP ERROR :")) {
        DropRecord(record);
    }
}

void BeginCoalescedSends()
{
    CoalescingSends = true;
}

void FlushCoalescedSends()
{
    CoalescingSends = false;
    // Every record: a handler may have moved one with waiting frames.
    for (SocketRecord &record : SocketTable) {
        if (record.sendFill != 0) {
            SendWaitingFrames(&record);
        }
    }
}

bool SendEmergencyStore(NetSocket socket, StoreNode **store, NetIoResult *result)
{
    while (*store) {
        if (!SendStoredFrame(socket, store, result)) {
            return false;
        }
    }
    return true;
}

bool SendFrameOrStore(NetSocket socket, StoreNode **store, const uint8_t *frame, int n, bool noStore,
                      NetIoResult *result)
{
    *result = NetSockets().Send(socket, frame, n);
    if (result->error == NetError::None && result->bytes == n) {
        return true;
    }
    if (result->error == NetError::None && result->bytes > 0) {
        // Part of the frame went out: the rest must follow before anything
        // else, also for a frame that is otherwise not kept.
        AppendEmergencyStore(store, frame + result->bytes, n - result->bytes);
        *result = {0, NetError::WouldBlock};
    } else if (!noStore) {
        AppendEmergencyStore(store, frame, n);
    }
    return false;
}

void SendFramedToSocket(int i, const uint8_t *bytes, int n)
{
    if (n <= 0 || n >= MaxFrameSize) {
        return;
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n);
    std::memcpy(frame + 1, bytes, static_cast<size_t>(n));
    SendRawToSocket(i, frame, false);
}

bool SendFramedToHost(const uint8_t *bytes, int n)
{
    SocketTable[0].sendEnabled = 1;
    SendFramedToSocket(0, bytes, n);
    if (!SocketTable[0].sendEnabled) {
        return false;
    }
    SocketTable[0].sendEnabled = 0;
    return true;
}

namespace {

void SendTypedFrame(int i, uint8_t type, const uint8_t *bytes, int n, bool noStore)
{
    if (i < 0 || n < 0 || n + 1 >= MaxFrameSize) {
        return;
    }
    uint8_t frame[MaxFrameSize];
    frame[0] = static_cast<uint8_t>(n + 1);
    frame[1] = type;
    std::memcpy(frame + 2, bytes, static_cast<size_t>(n));
    SendRawToSocket(i, frame, noStore);
}

}  // namespace

void SendReliable(int i, const uint8_t *packet, int n)
{
    SendTypedFrame(i, 1, packet, n, false);
}

void SendTimingFrame(int i, const uint8_t *data, int n)
{
    // Positions are soon stale: a timing frame that would block is lost.
    SendTypedFrame(i, 3, data, n, true);
}

void SendUdp(const uint8_t *bytes, int n)
{
    if (UdpSocket == NoNetSocket) {
        return;
    }
    NetSockets().Send(UdpSocket, bytes, n);
    GuestLastUdpSend = GameClock;
}

// --- Error reports ---

const char *NetErrorName(NetError error)
{
    switch (error) {
    case NetError::None:
        return "NONE";
    case NetError::Intr:
        return "INTR";
    case NetError::Acces:
        return "ACCES";
    case NetError::Fault:
        return "FAULT";
    case NetError::Inval:
        return "INVAL";
    case NetError::WouldBlock:
        return "WOULDBLOCK";
    case NetError::InProgress:
        return "INPROGRESS";
    case NetError::NotSock:
        return "NOTSOCK";
    case NetError::MsgSize:
        return "MSGSIZE";
    case NetError::OpNotSupp:
        return "OPNOTSUPP";
    case NetError::NetDown:
        return "NETDOWN";
    case NetError::NetReset:
        return "NETRESET";
    case NetError::ConnAborted:
        return "CONNABORTED";
    case NetError::ConnReset:
        return "CONNRESET";
    case NetError::NoBufs:
        return "NOBUFS";
    case NetError::NotConn:
        return "NOTCONN";
    case NetError::Shutdown:
        return "SHUTDOWN";
    case NetError::TimedOut:
        return "TIMEDOUT";
    case NetError::HostUnreach:
        return "HOSTUNREACH";
    case NetError::NotInitialised:
        return "NOTINITIALISED";
    case NetError::Unknown:
        break;
    }
    return "UNKNOWN";
}

bool ReportWsaError(NetIoResult result, NetError *lastError, bool alwaysPrint, const char *prefix)
{
    char text[MessageTextSize];
    if (result.error == NetError::None) {
        std::snprintf(text, sizeof(text), "%s NO DATA SENT", prefix);
        SocketReportLine(text, ColourRed);
        return false;
    }
    const NetError error = result.error;
    const char *name = NetErrorName(error);
    if (alwaysPrint) {
        std::snprintf(text, sizeof(text), "%s %s", prefix, name);
        SocketReportLine(text, ColourSalmon);
        return false;
    }
    const bool fatal = error != NetError::Intr && error != NetError::WouldBlock && error != NetError::InProgress &&
                       error != NetError::NoBufs && error != NetError::HostUnreach && error != NetError::Unknown;
    if (fatal) {
        std::snprintf(text, sizeof(text), "FATAL %s %s", prefix, name);
        SocketReportLine(text, ColourRed);
        return true;
    }
    if (lastError && *lastError == error) {
        return false;
    }
    if (lastError) {
        *lastError = error;
    }
    std::snprintf(text, sizeof(text), "%s %s", prefix, name);
    SocketReportLine(text, ColourSalmon);
    return false;
}

// --- Receiving ---

bool SplitFramedPackets(SocketRecord *record, int arg, int n, FrameHandler handler)
{
    if (n < 0 || record->fill + static_cast<uint32_t>(n) > ReceiveBufferSize) {
        return true;
    }
    record->fill += static_cast<uint32_t>(n);
    const uint32_t generation = record->generation;
    SplitterRecord = record;
    while (record->fill > 0) {
        const uint32_t size = record->receiveBuffer[0];
        if (size == 0) {
            SplitterRecord = nullptr;
            return true;
        }
        if (record->fill < size + 1) {
            break;
        }
        handler(arg, static_cast<int>(size), record->receiveBuffer + 1);
        // The handler may have closed the record, reset its buffer or moved
        // another record into its place: the bytes are no longer ours.
        if (record->generation != generation || record->fill < size + 1) {
            if (SplitterRecord == record) {
                SplitterRecord = nullptr;
            }
            return false;
        }
        record->fill -= size + 1;
        std::memmove(record->receiveBuffer, record->receiveBuffer + size + 1, record->fill);
    }
    SplitterRecord = nullptr;
    return false;
}

void SendRejection(SocketRecord *record, const char *text)
{
    uint8_t packet[RejectionSize];
    BuildRejection(packet, text);
    record->sendEnabled = 1;
    record->SendFramed(packet, sizeof(packet));
    if (record->sendEnabled) {
        record->sendEnabled = 0;
        record->phase = PhaseRejected;
        record->stamp = GameClock;
        return;
    }
    SocketLog("Send rejection packet failed");
    record->CloseSocket();
}

void PollSockets(MenuPage *page, FrameHandler handler)
{
    NetPollEntry entries[SocketTableSize + 1];
    uint8_t done[SocketTableSize + 1] = {};
    int count = 0;
    if (ListenSocket != NoNetSocket) {
        entries[count++].socket = ListenSocket;
    }
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        if (SocketTable[i].socket != NoNetSocket) {
            entries[count++].socket = SocketTable[i].socket;
        }
    }
    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
        if (SocketTable[SocketLimit - arg].socket != NoNetSocket) {
            entries[count++].socket = SocketTable[SocketLimit - arg].socket;
        }
    }
    if (count == 0) {
        return;
    }
    NetSockets().Poll(entries, count);

    // 1. The listener: at most one new guest a frame.
    if (ListenSocket != NoNetSocket) {
        const NetPollEntry &listener = entries[0];
        done[0] = 1;
        if (listener.failed) {
            ShowTextBox(page, "WSAEnumNetworkEvents failed");
            StopNetworking();
            return;
        }
        if (listener.acceptable) {
            NetAddress from;
            NetError error = NetError::None;
            const NetSocket accepted = NetSockets().Accept(ListenSocket, &from, &error);
            if (accepted == NoNetSocket) {
                if (error != NetError::WouldBlock) {
                    SocketLog("Accept failed");
                }
            } else if (SessionClosed != 0 ||  // the session ended: no new guests
                       ConnectedSocketCount.load(std::memory_order_acquire) + ConnectingSocketCount >= SocketLimit) {
                SocketLog("Too many clients");
                NetSockets().Close(accepted);
            } else {
                SocketRecord &record = SocketTable[SocketLimit - ConnectingSocketCount];
                record.InitAccepted(accepted, from);
                record.phase = PhaseHandshaking;
                record.stamp = GameClock;
                ++ConnectingSocketCount;
            }
        }
    }

    // 2. Connected records; 3. connecting records and their time-outs.
    PollConnectedSockets(entries, done, count, handler ? handler : IgnoreFrame);
    PollConnectingSockets(entries, done, count);

    // 4. An admitted guest that does not finish joining.
    const int joined = ConnectedSocketCount.load(std::memory_order_acquire);
    if ((JoinerState == 2 || JoinerState == 3) && joined > 0 && GameClock - SocketTable[joined - 1].stamp > 12000) {
        if (SocketLinks.cancelJoin) {
            SocketLinks.cancelJoin();
        }
    }
}

// --- The welcome text ---

void ReadWelcomeText(const char *path)
{
    std::memset(WelcomeText, 0, sizeof(WelcomeText));
    FILE *file = path ? PlatformOpenFile(path, "rb") : nullptr;
    if (!file) {
        return;
    }
    const size_t got = std::fread(WelcomeText, 1, sizeof(WelcomeText) - 1, file);
    std::fclose(file);
    WelcomeText[got] = 0;
}
