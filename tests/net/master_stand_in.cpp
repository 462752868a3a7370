/*
 * Plays the master server for tests over loopback TCP: it cuts the received bytes into
 * length-prefixed frames, records them, and answers by the request kind of the link's last
 * registration and by the scripted settings. Start opens the listener and a thread that runs Step
 * about once a millisecond: accept, poll, read, then send what is due. Queue puts a packet on a
 * connection, either straight into its output or into a waiting list when it is delayed. The
 * connections, the record and the settings are shared with the test's threads under lock_, which
 * the private helpers expect to be held already. A closed connection stays in the list, marked,
 * until Stop has joined the thread and frees them all. The last part turns "key=value" texts into
 * settings.
 */
#include "tests/net/master_stand_in.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace master_stand_in {

namespace {

using Clock = std::chrono::steady_clock;

// Sizes in bytes, without the length byte Queue puts in front. Several packets carry no type, so
// the size itself is part of the format.
constexpr int ListHeaderSize = 8;
constexpr uint8_t ListHeaderMarker = 20;
constexpr int EntrySize = 8;
constexpr int PendingJoinerSize = 32;
constexpr int JoinAnswerSize = 20;
constexpr int FindAnswerSize = 40;
// Four leading bytes and 32 ids of 4 bytes: 4 + 32 * 4 = 132.
constexpr int RoomUsersSize = 132;
constexpr int RoomUserLimit = 32;
constexpr int NameAnswerSize = 32;
// Four leading bytes and 24 entries of 8 bytes: 4 + 24 * 8 = 196.
constexpr int DetailsSize = 196;
constexpr int DetailLimit = 24;
constexpr int AuthorisationRequestSize = 36;

// First bytes of the room's 4- and 8-byte packets.
constexpr uint8_t RoomAskName = 1;
constexpr uint8_t RoomLeft = 2;
constexpr uint8_t RoomEntered = 3;
constexpr uint8_t RoomGoingToJoin = 5;
constexpr uint8_t RoomToHost = 6;
constexpr uint8_t RoomName = 7;
constexpr uint8_t RoomAskDetails = 8;
constexpr uint8_t RoomDetailsFirst = 9;
constexpr uint8_t RoomReady = 10;
constexpr uint8_t RoomPresence = 11;
// Registration byte 65 of a kind-5 request: the users on one host only.
constexpr uint8_t RoomModeHostDetails = 3;

void PutLe16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Written byte by byte, so the result does not depend on the machine's byte order: 12345 becomes
// 0x39, 0x30, 0, 0.
void PutLe32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Clears the whole field first and copies at most size - 1 bytes, so the text always ends in a
// zero: of 40 letters a 32-byte field keeps 31. The size must be at least 1, or size - 1 wraps
// around.
void PutText(uint8_t *at, const std::string &text, size_t size)
{
    std::memset(at, 0, size);
    std::memcpy(at, text.data(), std::min(text.size(), size - 1));
}

// The lengths are compared first because std::equal is given no end for b. The casts keep letters
// above 127 from reaching tolower as negative numbers.
bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A refusal has the same size whatever its text; a longer text is cut to fit.
std::vector<uint8_t> Refusal(const std::string &text)
{
    return PaddedText(text, TextSize);
}

}  // namespace

// A packet waiting to go: framed, due at `due`.
struct MasterStandIn::Outgoing {
    // Along one connection's waiting list these times never decrease: Queue raises a new one to
    // that of the packet before it.
    Clock::time_point due;
    std::vector<uint8_t> frame;
};

// One accepted link, owned through the raw pointer in connections_. Closing only marks it, so its
// number and user id can still be looked up until Stop deletes it.
struct MasterStandIn::Connection {
    // 0 stands for no connection: HostConnection returns it when nothing matches, and
    // BroadcastToRoom takes it to leave nobody out.
    int number = 0;
    NetSocket socket = NoNetSocket;
    NetAddress peer;
    std::vector<uint8_t> input;    // bytes received, not yet whole frames
    std::vector<uint8_t> output;   // framed bytes due, not yet sent
    std::vector<Outgoing> waiting;  // framed packets not yet due
    bool closed = false;
    // -1 until the first registration, which matches no handler in HandleFrame.
    int kind = -1;
    bool dedicated = false;
    bool hidden = false;
    uint8_t registrationFlags = 0;
    uint16_t gamePort = 0;
    std::string userName;
    std::string kindText;  // host name (kinds 1, 2) or user searched (4)
    uint32_t userId = 0;
    bool registered = false;  // a host that was accepted
    std::vector<uint32_t> hostUsers;  // a host's connections' user ids (HP2/HP3, JOJ, JOL)
    bool inRoom = false;
    uint8_t roomMode = 0;  // registration byte 65 of a kind-5 request
    // A join by name waiting for the host's "JOK".
    int joinHost = 0;
    // The pair goes to the host in the pending joiner packet and again to the guest in the join
    // answer, so both sides hold the same numbers.
    uint16_t ticket[2] = {0, 0};
    // The update offer: the file and mirror records sent so far, the
    // reports received.
    size_t updateFilesSent = 0;
    size_t updateMirrorsSent = 0;
    int updateReports = 0;
};

// A tag is three capitals or digits with a zero after them: 'H', 'P', '2', 0 gives "HP2". Anything
// else gives an empty text, so untagged packets such as chat lines can be tested too.
std::string Received::Tag() const
{
    if (bytes.size() < 4 || bytes[3] != 0) {
        return "";
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isupper(bytes[static_cast<size_t>(i)]) && !std::isdigit(bytes[static_cast<size_t>(i)])) {
            return "";
        }
    }
    return std::string(bytes.begin(), bytes.begin() + 3);
}

// The type is the byte after the tag, 0 to 255, which leaves -1 free for packets that are no
// report.
int Received::ReportType() const
{
    return Tag() == "KVP" && bytes.size() >= 5 ? bytes[4] : -1;
}

std::vector<uint8_t> PaddedText(const std::string &text, int size)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    PutText(bytes.data(), text, bytes.size());
    return bytes;
}

// Ends at the first zero, at the end of the field or at the end of the packet, so a short packet
// or a field without a terminator gives what is there.
std::string TextAt(const std::vector<uint8_t> &bytes, size_t at, size_t size)
{
    std::string text;
    for (size_t i = at; i < at + size && i < bytes.size() && bytes[i] != 0; ++i) {
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

// Bytes past the end of the packet count as 0, so a truncated field reads as a smaller number and
// not out of bounds.
uint32_t ReadLe32(const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

uint16_t ReadLe16(const std::vector<uint8_t> &bytes, size_t at)
{
    return static_cast<uint16_t>(ReadLe32(bytes, at));
}

// Addresses go high byte first, while the ports beside them in the same packets are little-endian:
// 0x7f000001 is written as 127, 0, 0, 1.
void WriteIp(uint8_t *at, uint32_t ip)
{
    at[0] = static_cast<uint8_t>(ip >> 24);
    at[1] = static_cast<uint8_t>(ip >> 16);
    at[2] = static_cast<uint8_t>(ip >> 8);
    at[3] = static_cast<uint8_t>(ip);
}

uint32_t ReadIp(const uint8_t *at)
{
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// Builds the packet a program opens its link with, in the layout HandleRegistration reads. Bytes
// not set here stay 0, among them byte 3, which HandleFrame requires to be 0, the flags in byte 7
// and the room mode in byte 65.
std::vector<uint8_t> BuildRegistration(int kind, const std::string &kindText, const std::string &userName,
                                       bool dedicated, uint16_t gamePort)
{
    std::vector<uint8_t> bytes(RegistrationSize, 0);
    std::memcpy(bytes.data(), "KZV", 3);
    bytes[4] = 4;
    // The kind sits in the low four bits with the top bit set: kind 5 is sent as 0x85.
    bytes[6] = static_cast<uint8_t>(0x80 | (kind & 0x0f));
    PutText(bytes.data() + 8, kindText, 32);
    PutText(bytes.data() + 40, userName, UserNameSize);
    bytes[64] = dedicated ? DedicatedMarker : 25;
    PutLe16(bytes.data() + 72, gamePort);
    PutLe16(bytes.data() + 74, 20023);
    return bytes;
}

MasterStandIn::MasterStandIn(Settings settings) : settings_(std::move(settings)) {}

MasterStandIn::~MasterStandIn()
{
    // A thread object destroyed while still joinable ends the program, so it is joined here even
    // when a test never called Stop.
    Stop();
}

// Gives the port, or 0 when the listener could not be set up. A second call while running gives
// the same port and starts no second thread.
uint16_t MasterStandIn::Start()
{
    if (listener_ != NoNetSocket) {
        return port_;
    }
    service_ = &NetSockets();
    NetError error = NetError::None;
    // Kept in a local until bind, listen and address have all worked, so a failed start leaves
    // listener_ unset and can be tried again.
    const NetSocket socket = service_->OpenTcp(&error);
    if (socket == NoNetSocket) {
        return 0;
    }
    NetAddress bound{NetLoopbackIp, 0};
    if (!service_->Bind(socket, bound, true, &error) || !service_->Listen(socket, 16, &error) ||
        !service_->LocalAddress(socket, &bound)) {
        service_->Close(socket);
        return 0;
    }
    listener_ = socket;
    port_ = bound.port;
    // An earlier Stop left this true, and Run tests it first, so it is cleared before the thread
    // exists.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return port_;
}

// The join comes before the lock: the thread takes lock_ on every pass, so waiting for it with the
// lock held could hang for good. A second call, or one without a Start, finds nothing to do.
void MasterStandIn::Stop()
{
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (Connection *connection : connections_) {
        if (connection->socket != NoNetSocket) {
            service_->Close(connection->socket);
        }
        delete connection;
    }
    connections_.clear();
    if (listener_ != NoNetSocket) {
        service_->Close(listener_);
        listener_ = NoNetSocket;
    }
}

std::string MasterStandIn::Address() const
{
    // Useful only after Start, which sets the port.
    return "127.0.0.1:" + std::to_string(port_);
}

// The callback runs with the lock held, so it must not call back into this object's locking
// methods. In return the server thread never sees a half-made change.
void MasterStandIn::Change(const std::function<void(Settings &)> &change)
{
    std::lock_guard<std::mutex> guard(lock_);
    change(settings_);
}

// A copy, so the caller can walk through it while the server thread goes on recording.
std::vector<Received> MasterStandIn::Packets() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

std::vector<Received> MasterStandIn::PacketsTagged(const std::string &tag) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Received> found;
    std::copy_if(received_.begin(), received_.end(), std::back_inserter(found),
                 [&](const Received &packet) { return packet.Tag() == tag; });
    return found;
}

// Packets that came before the call count too. `looked` is kept between rounds, so match sees each
// packet once, which works because received_ only grows. match runs under the lock and must not
// use the object's locking methods.
bool MasterStandIn::WaitForPacket(const std::function<bool(const Received &)> &match, int timeoutMs) const
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t looked = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (; looked < received_.size(); ++looked) {
                if (match(received_[looked])) {
                    return true;
                }
            }
        }
        // The clock is read after the scan, so the record is looked through once even with a
        // timeout of 0.
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Only a host whose registration was accepted and whose link is open is found, its name compared
// without regard to case.
int MasterStandIn::HostConnection(const std::string &hostName) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const Connection *connection : connections_) {
        if (!connection->closed && connection->registered && SameName(connection->kindText, hostName)) {
            return connection->number;
        }
    }
    return 0;
}

// Counted by the flag, since closed connections are still in the list.
int MasterStandIn::OpenConnections() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const Connection *connection) { return !connection->closed; }));
}

// Still answers for a closed connection; 0 is for a number that never existed or a link that has
// not registered.
uint32_t MasterStandIn::UserId(int number) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Connection *connection = Find(number);
    return connection ? connection->userId : 0;
}

// Refuses what a frame cannot carry: an empty packet would read as a length of 0, and more than
// 255 bytes do not fit the length byte. True means the packet is queued; the server thread sends
// it.
bool MasterStandIn::Send(int number, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    Connection *connection = Find(number);
    if (!connection || connection->closed || bytes.empty() || bytes.size() > 255) {
        return false;
    }
    Queue(*connection, bytes);
    return true;
}

// The name is at 0, the id at 24 and the two tickets at 28 and 30, 32 bytes in all. The lock is
// left to Send, as taking it here as well would block on itself.
bool MasterStandIn::SendPendingJoiner(int connection, const std::string &userName, uint32_t userId,
                                      uint16_t ticket0, uint16_t ticket1)
{
    std::vector<uint8_t> bytes(PendingJoinerSize, 0);
    PutText(bytes.data(), userName, UserNameSize);
    PutLe32(bytes.data() + 24, userId);
    PutLe16(bytes.data() + 28, ticket0);
    PutLe16(bytes.data() + 30, ticket1);
    return Send(connection, bytes);
}

void MasterStandIn::SendRoomChat(uint32_t userId, const std::string &text)
{
    // Takes the smallest of the three chat sizes that holds the 4-byte id, the text and its zero:
    // 23 letters fit into 28 bytes, 24 need 68, and from 64 on it is 100, where the text is cut at
    // 95.
    const size_t size = text.size() < 24 ? 28 : text.size() < 64 ? 68 : 100;
    std::vector<uint8_t> bytes(size, 0);
    PutLe32(bytes.data(), userId);
    PutText(bytes.data() + 4, text, size - 4);
    std::lock_guard<std::mutex> guard(lock_);
    BroadcastToRoom(bytes, 0);
}

// --- The server thread ---

void MasterStandIn::Run()
{
    // The lock is held for one step and released for the sleep, which is when the test's threads
    // get their turn.
    while (!stop_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            Step();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reading comes before sending, so an answer without a delay leaves in the same pass as the packet
// that caused it.
void MasterStandIn::Step()
{
    AcceptConnections();
    std::vector<NetPollEntry> entries;
    for (Connection *connection : connections_) {
        if (!connection->closed) {
            NetPollEntry entry;
            entry.socket = connection->socket;
            entries.push_back(entry);
        }
    }
    if (!entries.empty()) {
        service_->Poll(entries.data(), static_cast<int>(entries.size()));
    }
    // Poll results are matched to connections by socket and not by position, because the entries
    // leave out the closed connections.
    for (const NetPollEntry &entry : entries) {
        Connection *connection = nullptr;
        for (Connection *candidate : connections_) {
            if (!candidate->closed && candidate->socket == entry.socket) {
                connection = candidate;
            }
        }
        if (!connection) {
            continue;
        }
        if (entry.readable) {
            ReadConnection(*connection);
        }
        // ReadConnection may have closed the link itself, so the flag is looked at again before
        // the poll result is used.
        if (!connection->closed && (entry.closed || entry.failed)) {
            CloseConnection(*connection);
        }
    }
    const Clock::time_point now = Clock::now();
    for (Connection *connection : connections_) {
        if (connection->closed) {
            continue;
        }
        // The partition is stable because packets must leave in the order they were queued. Those
        // not yet due stay behind for a later pass.
        auto due = std::stable_partition(connection->waiting.begin(), connection->waiting.end(),
                                         [&](const Outgoing &outgoing) { return outgoing.due <= now; });
        for (auto it = connection->waiting.begin(); it != due; ++it) {
            connection->output.insert(connection->output.end(), it->frame.begin(), it->frame.end());
        }
        connection->waiting.erase(connection->waiting.begin(), due);
        // Called even when nothing new is due: the output may hold undelayed packets or the rest
        // of a partial send. A failure here closes the connection and can queue a notice for
        // others, but the list itself does not change under the loop.
        Flush(*connection);
    }
}

void MasterStandIn::AcceptConnections()
{
    // Takes everyone who is waiting, until an accept brings no socket. An error ends the loop the
    // same way, and the next step tries again.
    for (;;) {
        NetAddress peer;
        NetError error = NetError::None;
        const NetSocket accepted = service_->Accept(listener_, &peer, &error);
        if (accepted == NoNetSocket) {
            return;
        }
        auto *connection = new Connection;
        connection->number = nextConnection_++;
        connection->socket = accepted;
        connection->peer = peer;
        connections_.push_back(connection);
    }
}

void MasterStandIn::ReadConnection(Connection &connection)
{
    uint8_t buffer[2048];
    // Reads until the socket has nothing more, which relies on Receive not blocking. Zero bytes
    // without an error mean the peer has closed its side.
    for (;;) {
        const NetIoResult result = service_->Receive(connection.socket, buffer, sizeof(buffer));
        if (result.error == NetError::WouldBlock) {
            break;
        }
        if (result.error != NetError::None || result.bytes == 0) {
            CloseConnection(connection);
            return;
        }
        connection.input.insert(connection.input.end(), buffer, buffer + result.bytes);
    }
    // Cuts whole frames off the front. With the input 4, a, b, c, d, 8, x the first frame ends at
    // position 5; the next would need 14 bytes of the 7 there, so the last two wait for more data.
    size_t at = 0;
    while (at < connection.input.size() && !connection.closed) {
        const size_t size = connection.input[at];
        if (size == 0) {
            // Not a frame: the link is dropped, as the program drops it.
            CloseConnection(connection);
            return;
        }
        if (at + 1 + size > connection.input.size()) {
            break;
        }
        const std::vector<uint8_t> frame(connection.input.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                         connection.input.begin() + static_cast<std::ptrdiff_t>(at + 1 + size));
        at += 1 + size;
        Received received;
        received.connection = connection.number;
        received.kind = connection.kind;
        received.userName = connection.userName;
        received.bytes = frame;
        received.arrived = Clock::now();
        // The connection still holds the values of its previous request at this point, so a
        // registration is recorded with the kind and name it brings itself.
        if (frame.size() == RegistrationSize && frame[0] == 'K' && frame[1] == 'Z' && frame[2] == 'V') {
            received.kind = frame[6] & 0x0f;
            received.userName = TextAt(frame, 40, UserNameSize);
        }
        // Recorded before it is handled and whatever comes of it, so tests can also see packets
        // that get no answer.
        received_.push_back(std::move(received));
        HandleFrame(connection, frame);
    }
    if (!connection.closed) {
        connection.input.erase(connection.input.begin(), connection.input.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// A registration is taken at any time and can change what the link is for; every other frame is
// read by the kind set last. The same bytes therefore mean different things on a host's link and
// in the room.
void MasterStandIn::HandleFrame(Connection &connection, const std::vector<uint8_t> &bytes)
{
    if (bytes.size() == RegistrationSize && bytes[0] == 'K' && bytes[1] == 'Z' && bytes[2] == 'V' && bytes[3] == 0) {
        HandleRegistration(connection, bytes);
        return;
    }
    if (connection.kind == KindHostRegistration) {
        HandleHostPacket(connection, bytes);
    } else if (connection.kind == KindMeetingRoom) {
        HandleRoomPacket(connection, bytes);
    } else if (connection.kind == KindHostList || connection.kind == KindDownloadReports) {
        HandleUpdatePacket(connection, bytes);
    }
    // Anything else from a guest's request link is only recorded.
}

void MasterStandIn::HandleRegistration(Connection &connection, const std::vector<uint8_t> &bytes)
{
    const int kind = bytes[6] & 0x0f;
    // A request on a link already in the room (a refresh of the host list)
    // keeps the room.
    const bool keepRoom = connection.inRoom && kind == KindHostList;
    // With the kind left at the meeting room, chat sent after the refresh still reaches
    // HandleRoomPacket.
    connection.kind = keepRoom ? KindMeetingRoom : kind;
    connection.registrationFlags = bytes[7];
    connection.kindText = TextAt(bytes, 8, 32);
    connection.userName = TextAt(bytes, 40, UserNameSize);
    connection.dedicated = bytes[64] == DedicatedMarker;
    // The flag counts for hosts only; SendHostList leaves such a host out, but joining by name
    // still finds it.
    connection.hidden = kind == KindHostRegistration && (bytes[7] & 128) != 0;
    connection.gamePort = ReadLe16(bytes, 72);
    // This can add a user, and it happens before any script is looked at, so a refused or
    // unanswered request has an id as well.
    connection.userId = UserIdFor(connection.userName);
    connection.roomMode = bytes[65];
    // The refresh is answered at once, past the silent and refusal scripts; the host list's delay
    // still applies.
    if (keepRoom) {
        SendHostList(connection);
        return;
    }
    // Four bits can hold kinds up to 15, so the kind is checked before it is used as an index.
    if (kind < 0 || kind >= KindCount) {
        return;
    }
    const Script &script = settings_.scripts[kind];
    // Silence wins over a refusal when both are set.
    if (script.silent) {
        return;
    }
    if (!script.refusal.empty()) {
        Queue(connection, Refusal(script.refusal), script.delayMs);
        return;
    }
    AnswerRequest(connection);
}

// Sends the normal answer for the link's kind, which the caller has checked, as it indexes the
// scripts here. A join by name is the exception: its success answer comes later, from
// HandleHostPacket.
void MasterStandIn::AnswerRequest(Connection &connection)
{
    const int delay = settings_.scripts[connection.kind].delayMs;
    switch (connection.kind) {
    case KindHostList:
        // An update offer takes the place of the host list. Only the first record goes out now;
        // the program asks for the others one by one, so the count starts at 1.
        if (!settings_.updateFiles.empty()) {
            Queue(connection, settings_.updateFiles[0], delay);
            connection.updateFilesSent = 1;
            return;
        }
        SendHostList(connection);
        return;
    case KindDownloadReports:
        // Asks for the first report; HandleUpdatePacket repeats this until enough have come.
        Queue(connection, {'S', 'U', 'T', 0}, delay);
        return;
    case KindJoinByName: {
        Connection *host = nullptr;
        // The search does not stop at the first match, so of several hosts with the name the
        // latest to connect is used.
        for (Connection *candidate : connections_) {
            if (!candidate->closed && candidate->registered && SameName(candidate->kindText, connection.kindText)) {
                host = candidate;
            }
        }
        if (!host) {
            Queue(connection, Refusal("Host not found on master server"), delay);
            return;
        }
        // The guest hears nothing yet. The host is told about it, and its "JOK" with this user id
        // brings the guest's answer, found again through joinHost.
        connection.joinHost = host->number;
        connection.ticket[0] = nextTicket_++;
        // Computed from the counter after its increment and cut to 16 bits: if the first ticket is
        // 9, the second is 10 * 7919 = 79190, less 65536, or 13654.
        connection.ticket[1] = static_cast<uint16_t>(nextTicket_ * 7919u);
        std::vector<uint8_t> pending(PendingJoinerSize, 0);
        // The name comes from the user table and not from the registration, so a user without a
        // name appears under the generated one.
        PutText(pending.data(), UserNameFor(connection.userId), UserNameSize);
        PutLe32(pending.data() + 24, connection.userId);
        PutLe16(pending.data() + 28, connection.ticket[0]);
        PutLe16(pending.data() + 30, connection.ticket[1]);
        Queue(*host, pending, delay);
        return;
    }
    case KindHostRegistration: {
        int code = settings_.registrationCode;
        // A negative setting means the code is worked out here: 1 when another open host already
        // has the name, otherwise 0. A setting of 0 or more is sent as it is, without that check.
        if (code < 0) {
            code = 0;
            for (const Connection *other : connections_) {
                if (other != &connection && !other->closed && other->registered &&
                    SameName(other->kindText, connection.kindText)) {
                    code = 1;
                }
            }
        }
        // Only an accepted host that is not dedicated gets the 8-byte reply with its user id; the
        // others get 4 bytes with the code in the first.
        if (code != 0 || connection.dedicated) {
            std::vector<uint8_t> reply(4, 0);
            reply[0] = static_cast<uint8_t>(code);
            Queue(connection, reply, delay);
        } else {
            std::vector<uint8_t> reply(8, 0);
            PutLe32(reply.data() + 4, connection.userId);
            Queue(connection, reply, delay);
        }
        // A host turned down with a code keeps its link, but it is not listed, joined or found.
        connection.registered = code == 0;
        return;
    }
    case KindFindUser: {
        // A name nobody has used gets a new id here, so the search normally ends in the refusal
        // below. A user counts as found when it runs the host or is among those the host reported.
        const uint32_t searched = UserIdFor(connection.kindText);
        for (const Connection *host : connections_) {
            if (host->closed || !host->registered) {
                continue;
            }
            if (host->userId == searched ||
                std::find(host->hostUsers.begin(), host->hostUsers.end(), searched) != host->hostUsers.end()) {
                std::vector<uint8_t> answer(FindAnswerSize, 0);
                PutText(answer.data(), host->kindText, TextSize);
                Queue(connection, answer, delay);
                return;
            }
        }
        Queue(connection, Refusal("The user was not found online"), delay);
        return;
    }
    case KindMeetingRoom:
        EnterRoom(connection);
        return;
    default:
        return;
    }
}

void MasterStandIn::HandleUpdatePacket(Connection &connection, const std::vector<uint8_t> &bytes)
{
    const auto tagged = [&bytes](const char *tag, size_t size) {
        // The size is tested first, so memcmp and bytes[3] never reach past a short packet.
        return bytes.size() == size && std::memcmp(bytes.data(), tag, 3) == 0 && bytes[3] == 0;
    };
    if (connection.kind == KindHostList && tagged("AUI", 4)) {
        // Each request gets the next record, and nothing once they are used up: with three files,
        // two requests get records 1 and 2 and a third gets no answer.
        if (connection.updateFilesSent < settings_.updateFiles.size()) {
            Queue(connection, settings_.updateFiles[connection.updateFilesSent++]);
        }
    } else if (connection.kind == KindHostList && tagged("MIR", 4)) {
        if (connection.updateMirrorsSent < settings_.updateMirrors.size()) {
            Queue(connection, settings_.updateMirrors[connection.updateMirrorsSent++]);
        }
    } else if (connection.kind == KindDownloadReports && tagged("URP", 128)) {
        // Counts the report before comparing. With 3 wanted, the registration's "SUT" and the
        // answers to reports 1 and 2 ask three times in all, and the third report ends it.
        if (++connection.updateReports < settings_.updateReportsWanted) {
            Queue(connection, {'S', 'U', 'T', 0});
        }
    }
}

// Sends a header with the number of hosts and then the entries in packets of fixed size. The fixed
// hosts come first, then those registered here; without any hosts only the header goes out.
void MasterStandIn::SendHostList(Connection &connection)
{
    std::vector<HostEntry> hosts = settings_.hosts;
    if (settings_.listRegisteredHosts) {
        for (const Connection *host : connections_) {
            if (!host->closed && host->registered && !host->hidden) {
                HostEntry entry;
                // The listener is bound to the loopback address, so a host registered here can
                // only be on this machine.
                entry.address = {NetLoopbackIp, host->gamePort};
                // Of the host's own flags only bits 0 and 2 pass the mask: 7 becomes 5 before the
                // UDP flag is added.
                entry.flags = static_cast<uint8_t>(HostFlagAnswersUdp | (host->registrationFlags & 5));
                hosts.push_back(entry);
            }
        }
    }
    const int delay = settings_.scripts[KindHostList].delayMs;
    std::vector<uint8_t> header(ListHeaderSize, 0);
    header[0] = ListHeaderMarker;
    PutLe16(header.data() + 2, static_cast<uint16_t>(hosts.size()));
    Queue(connection, header, delay);
    // Rounds down to a multiple of ten and keeps it from 10 to 30: 25 gives 20, 5 gives 10 and 99
    // gives 30. At 30 a packet has 240 bytes, still within the one length byte.
    const int perPacket = std::clamp(settings_.entriesPerPacket / 10 * 10, 10, 30);
    for (size_t first = 0; first < hosts.size(); first += static_cast<size_t>(perPacket)) {
        // Packets keep their full size, with zeros after the last host: 12 hosts at 10 a packet
        // make two packets of 80 bytes, the second with 2 entries filled.
        std::vector<uint8_t> packet(static_cast<size_t>(perPacket * EntrySize), 0);
        for (size_t i = first; i < hosts.size() && i < first + static_cast<size_t>(perPacket); ++i) {
            uint8_t *entry = packet.data() + (i - first) * EntrySize;
            WriteIp(entry, hosts[i].address.ip);
            PutLe16(entry + 4, hosts[i].address.port);
            entry[6] = hosts[i].flags;
        }
        Queue(connection, packet, delay);
    }
}

// The newcomer first gets the list of users and then the ready packet; after that the others are
// told of it.
void MasterStandIn::EnterRoom(Connection &connection)
{
    const int delay = settings_.scripts[KindMeetingRoom].delayMs;
    std::vector<uint8_t> ready(4, 0);
    ready[0] = RoomReady;
    if (connection.roomMode == RoomModeHostDetails) {
        // Only the users on one host: the link is ready for the details
        // request, and nobody is in a room.
        Queue(connection, ready, delay);
        return;
    }
    std::vector<uint32_t> ids;
    for (uint32_t id : settings_.roomUsers) {
        ids.push_back(id);
    }
    for (const Connection *other : connections_) {
        if (other != &connection && !other->closed && other->inRoom) {
            ids.push_back(other->userId);
        }
    }
    // The own id goes last, so the cut below cannot remove it: of 35 ids the first 3 are dropped
    // and the latest 32 stay.
    ids.push_back(connection.userId);
    if (ids.size() > RoomUserLimit) {
        ids.erase(ids.begin(), ids.end() - RoomUserLimit);
    }
    std::vector<uint8_t> users(RoomUsersSize, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        PutLe32(users.data() + 4 + 4 * i, ids[i]);
    }
    Queue(connection, users, delay);
    Queue(connection, ready, delay);
    std::vector<uint8_t> entered(8, 0);
    entered[0] = RoomEntered;
    PutLe32(entered.data() + 4, connection.userId);
    // The newcomer is left out, as it found itself in the list already.
    BroadcastToRoom(entered, connection.number);
    connection.inRoom = true;
}

// Does nothing for a link outside the room, so CloseConnection can call it for any connection.
// Without the announcement the caller has to tell the others itself.
void MasterStandIn::LeaveRoom(Connection &connection, bool announce)
{
    if (!connection.inRoom) {
        return;
    }
    connection.inRoom = false;
    if (announce) {
        std::vector<uint8_t> left(8, 0);
        left[0] = RoomLeft;
        PutLe32(left.data() + 4, connection.userId);
        BroadcastToRoom(left, connection.number);
    }
}

void MasterStandIn::HandleHostPacket(Connection &connection, const std::vector<uint8_t> &bytes)
{
    // A single byte is a keep-alive, whatever its value; the echo is one zero byte, if the
    // settings want it.
    if (bytes.size() == 1) {
        if (settings_.answerKeepAlive) {
            Queue(connection, std::vector<uint8_t>{0});
        }
        return;
    }
    // Wrapped in a Received only to use its Tag, so both places agree on what a tag is.
    Received packet;
    packet.bytes = bytes;
    const std::string tag = packet.Tag();
    auto forget = [&](uint32_t id) {
        connection.hostUsers.erase(std::remove(connection.hostUsers.begin(), connection.hostUsers.end(), id),
                                   connection.hostUsers.end());
    };
    if ((tag == "HP2" || tag == "HP3") && bytes.size() >= 4) {
        // These packets carry the full list, so it replaces the old one. Ids of 0 are skipped, and
        // a tail of fewer than four bytes is ignored.
        connection.hostUsers.clear();
        for (size_t at = 4; at + 4 <= bytes.size(); at += 4) {
            if (const uint32_t id = ReadLe32(bytes, at)) {
                connection.hostUsers.push_back(id);
            }
        }
    } else if (tag == "JOJ" && bytes.size() >= 8) {
        // Removed before it is added, so a user reported twice is still in the list once.
        forget(ReadLe32(bytes, 4));
        connection.hostUsers.push_back(ReadLe32(bytes, 4));
    } else if (tag == "JOL" && bytes.size() >= 8) {
        forget(ReadLe32(bytes, 4));
    } else if (tag == "JOK" && bytes.size() >= 10) {
        const uint32_t id = ReadLe32(bytes, 4);
        const uint16_t result = ReadLe16(bytes, 8);
        for (Connection *guest : connections_) {
            // Both the host and the user id must match, so an answer for a guest that has left, or
            // that asked another host, is ignored.
            if (guest->closed || guest->joinHost != connection.number || guest->userId != id) {
                continue;
            }
            // Cleared before answering, so a second "JOK" for the same user sends nothing.
            guest->joinHost = 0;
            if (result != 0) {
                // Result 1 is a ban; any other value but 0 is reported as a full host.
                Queue(*guest, Refusal(result == 1 ? "User name is currently banned" : "Host is full"));
                continue;
            }
            std::vector<uint8_t> answer(JoinAnswerSize, 0);
            PutLe16(answer.data() + 2, connection.gamePort);
            // The address is the one the host's own link comes from, while the port is what the
            // host gave in its registration.
            WriteIp(answer.data() + 4, connection.peer.ip);
            PutLe32(answer.data() + 8, guest->userId);
            PutLe16(answer.data() + 12, guest->ticket[0]);
            PutLe16(answer.data() + 14, guest->ticket[1]);
            Queue(*guest, answer);
        }
    } else if (tag == "JRA" && bytes.size() == AuthorisationRequestSize) {
        std::vector<uint8_t> answer(8, 0);
        // The request's byte 28 goes back unchanged beside the result. The user id follows only
        // when the result is 0; otherwise it is 0.
        answer[0] = bytes[28];
        answer[1] = settings_.authorisationResult;
        PutLe32(answer.data() + 4, settings_.authorisationResult == 0 ? UserIdFor(TextAt(bytes, 4, UserNameSize)) : 0);
        Queue(connection, answer);
    }
}

// The size is looked at before the first byte, because a chat line has no type: it begins with a
// user id, whose low byte could equal one of the packet types.
void MasterStandIn::HandleRoomPacket(Connection &connection, const std::vector<uint8_t> &bytes)
{
    const size_t size = bytes.size();
    if (size == 28 || size == 68 || size == 100) {
        if (!connection.inRoom) {
            return;
        }
        std::vector<uint8_t> line = bytes;
        // The sender's real id replaces whatever the packet had there, and the last byte is forced
        // to zero so the text ends. The line also goes back to its writer.
        PutLe32(line.data(), connection.userId);
        line[size - 1] = 0;
        BroadcastToRoom(line, 0);
        return;
    }
    if (size == 4 && bytes[0] == RoomPresence) {
        return;
    }
    if (size != 8) {
        return;
    }
    switch (bytes[0]) {
    case RoomAskName: {
        const uint32_t id = ReadLe32(bytes, 4);
        const std::string name = UserNameFor(id);
        // An unknown id gets no answer.
        if (!name.empty()) {
            std::vector<uint8_t> answer(NameAnswerSize, 0);
            answer[0] = RoomName;
            PutLe32(answer.data() + 4, id);
            PutText(answer.data() + 8, name, UserNameSize);
            Queue(connection, answer);
        }
        return;
    }
    case RoomAskDetails: {
        std::vector<uint8_t> details(DetailsSize, 0);
        details[0] = RoomDetailsFirst;
        details[1] = settings_.details.laps;
        details[2] = settings_.details.secondLength;
        std::vector<DetailEntry> entries = settings_.details.entries;
        // The scripted entries win; only without them is the host looked up, by the port at byte 2
        // and the address at byte 4. Its users have no known car or laps, so both are 0.
        if (entries.empty()) {
            // A host registered here: the users it reported.
            const uint16_t port = ReadLe16(bytes, 2);
            const uint32_t ip = ReadIp(bytes.data() + 4);
            for (const Connection *host : connections_) {
                if (!host->closed && host->registered && host->gamePort == port && host->peer.ip == ip) {
                    for (uint32_t id : host->hostUsers) {
                        entries.push_back({id, 0, 0});
                    }
                }
            }
        }
        // Entries beyond the 24 that fit are dropped; unused places stay 0.
        for (size_t i = 0; i < entries.size() && i < DetailLimit; ++i) {
            uint8_t *entry = details.data() + 4 + 8 * i;
            PutLe32(entry, entries[i].userId);
            entry[4] = entries[i].car;
            entry[5] = entries[i].laps;
        }
        Queue(connection, details);
        return;
    }
    case RoomGoingToJoin: {
        std::vector<uint8_t> notice(12, 0);
        notice[0] = RoomToHost;
        // The host's details in bytes 1 to 7 are passed on as they came, and the id of the user
        // who goes there is added at byte 8.
        std::copy(bytes.begin() + 1, bytes.begin() + 8, notice.begin() + 1);
        PutLe32(notice.data() + 8, connection.userId);
        // Leaves without the usual notice, since the packet sent next tells the others where the
        // user went.
        LeaveRoom(connection, false);
        BroadcastToRoom(notice, connection.number);
        return;
    }
    default:
        return;
    }
}

// Puts the length byte in front and decides when the packet goes. It does not check the size, so
// callers must pass 1 to 255 bytes.
void MasterStandIn::Queue(Connection &connection, const std::vector<uint8_t> &bytes, int delayMs)
{
    Outgoing outgoing;
    outgoing.due = Clock::now() + std::chrono::milliseconds(delayMs);
    outgoing.frame.push_back(static_cast<uint8_t>(bytes.size()));
    outgoing.frame.insert(outgoing.frame.end(), bytes.begin(), bytes.end());
    // Packets keep their order: one due later holds back those after it.
    if (delayMs <= 0 && connection.waiting.empty()) {
        connection.output.insert(connection.output.end(), outgoing.frame.begin(), outgoing.frame.end());
        return;
    }
    // If a packet due in 500 ms is waiting and another is queued without a delay, the second is
    // moved to the same 500 ms. Step can then take the due ones from the front.
    if (!connection.waiting.empty() && connection.waiting.back().due > outgoing.due) {
        outgoing.due = connection.waiting.back().due;
    }
    connection.waiting.push_back(std::move(outgoing));
}

// A send may take only part of the bytes; those are removed and the rest is tried again. When the
// socket is full the remainder stays in the output for the next step.
void MasterStandIn::Flush(Connection &connection)
{
    while (!connection.output.empty()) {
        const NetIoResult result =
            service_->Send(connection.socket, connection.output.data(), static_cast<int>(connection.output.size()));
        if (result.error == NetError::WouldBlock) {
            return;
        }
        if (result.error != NetError::None) {
            CloseConnection(connection);
            return;
        }
        connection.output.erase(connection.output.begin(), connection.output.begin() + result.bytes);
    }
}

// A second call does nothing, so the different places that notice a broken link need not agree on
// who closes it. Clearing `registered` frees the host name for another registration.
void MasterStandIn::CloseConnection(Connection &connection)
{
    if (connection.closed) {
        return;
    }
    LeaveRoom(connection, true);
    connection.closed = true;
    connection.registered = false;
    service_->Close(connection.socket);
    connection.socket = NoNetSocket;
    connection.output.clear();
    connection.waiting.clear();
}

// Only queues, so it can be called while another loop walks the connections.
void MasterStandIn::BroadcastToRoom(const std::vector<uint8_t> &bytes, int except)
{
    for (Connection *connection : connections_) {
        if (!connection->closed && connection->inRoom && connection->number != except) {
            Queue(*connection, bytes);
        }
    }
}

// Closed connections are found as well; a caller that wants to send has to check the flag.
MasterStandIn::Connection *MasterStandIn::Find(int number)
{
    for (Connection *connection : connections_) {
        if (connection->number == number) {
            return connection;
        }
    }
    return nullptr;
}

const MasterStandIn::Connection *MasterStandIn::Find(int number) const
{
    for (const Connection *connection : connections_) {
        if (connection->number == number) {
            return connection;
        }
    }
    return nullptr;
}

// Gives the same id to the same name every time, without regard to case, so "Ace" and "ACE" are
// one user. A new name is added to the settings' own table, where UserNameFor finds it.
uint32_t MasterStandIn::UserIdFor(const std::string &name)
{
    for (const User &user : settings_.users) {
        if (SameName(user.name, name)) {
            return user.id;
        }
    }
    if (name.empty()) {
        // A program without a user name: a new user for each request, named
        // after its id.
        settings_.users.push_back({nextUserId_, "user" + std::to_string(nextUserId_)});
        return nextUserId_++;
    }
    settings_.users.push_back({nextUserId_, name});
    return nextUserId_++;
}

// Gives the name as it was first stored, even if the user registered later with other capitals;
// empty for an unknown id.
std::string MasterStandIn::UserNameFor(uint32_t id) const
{
    for (const User &user : settings_.users) {
        if (user.id == id) {
            return user.name;
        }
    }
    return "";
}

// --- Settings from the command line ---

namespace {

bool ReadNumber(const std::string &text, long low, long high, long *value)
{
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be the number: in "12x" the parse stops at the x and it fails. The value
    // is written only on success, so callers keep their default otherwise.
    if (*end != 0 || number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

// "kind:rest" with kind 0..6.
bool ReadKind(const std::string &value, int *kind, std::string *rest)
{
    const size_t colon = value.find(':');
    long number = 0;
    // Without a colon the whole text is taken as the kind and the rest is empty, which is the form
    // "silent" uses.
    if (!ReadNumber(value.substr(0, colon), 0, KindCount - 1, &number)) {
        return false;
    }
    *kind = static_cast<int>(number);
    *rest = colon == std::string::npos ? "" : value.substr(colon + 1);
    return true;
}


// The fields of "a,b,c": `count` of them, the last taking the rest (commas
// too). False when fewer are there.
bool SplitFields(const std::string &value, size_t count, std::vector<std::string> *fields)
{
    fields->clear();
    size_t at = 0;
    // Stops one field early, so the last keeps its commas: "a,b,c,d" split into 3 gives "a", "b"
    // and "c,d". Empty fields are kept, and the callers decide whether they may be empty.
    while (fields->size() + 1 < count) {
        const size_t comma = value.find(',', at);
        if (comma == std::string::npos) {
            return false;
        }
        fields->push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    fields->push_back(value.substr(at));
    return true;
}

// Copies a text into a field of that size, ended by a zero inside it:
// false when it does not fit.
bool PutText(std::vector<uint8_t> *record, size_t at, size_t size, const std::string &text)
{
    // The size must be larger than the text, so a field of 80 takes 79 letters. No terminator is
    // written, because the callers have filled the record with zeros.
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(record->data() + at, text.data(), text.size());
    return true;
}

void PutLe32(std::vector<uint8_t> *record, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        (*record)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// "name,size,check in hex,restart 0|1,description": a 136-byte "AUI"
// record (counts left 0).
bool ReadUpdateFile(const std::string &value, std::vector<uint8_t> *record)
{
    std::vector<std::string> fields;
    long size = 0;
    long restart = 0;
    // At most 8 hex digits are taken, so the check value fits into 32 bits. The description comes
    // last because it may contain commas.
    if (!SplitFields(value, 5, &fields) || fields[0].empty() || !ReadNumber(fields[1], 0, 0x7fffffff, &size) ||
        !ReadNumber(fields[3], 0, 1, &restart) || fields[2].empty() || fields[2].size() > 8 ||
        fields[2].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    record->assign(UpdateFileRecordBytes, 0);
    std::memcpy(record->data(), "AUI", 3);
    (*record)[11] = static_cast<uint8_t>(restart);
    PutLe32(record, 128, static_cast<uint32_t>(size));
    PutLe32(record, 132, static_cast<uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 16)));
    // The result is false when the name or the description is too long for its field; the record
    // is then half filled and the caller drops it.
    return PutText(record, 80, 40, fields[0]) && PutText(record, 20, 60, fields[4]);
}

// "prefix,web address,country": a 144-byte "MIR" record.
bool ReadUpdateMirror(const std::string &value, std::vector<uint8_t> *record)
{
    std::vector<std::string> fields;
    // SplitFields would leave a fourth field inside the country, so a comma there is turned down.
    if (!SplitFields(value, 3, &fields) || fields[0].empty() || fields[2].find(',') != std::string::npos) {
        return false;
    }
    record->assign(UpdateMirrorRecordBytes, 0);
    std::memcpy(record->data(), "MIR", 3);
    // The three fields follow the 4-byte tag without a gap: 4 + 80 + 40 + 20 = 144.
    return PutText(record, 4, 80, fields[0]) && PutText(record, 84, 40, fields[1]) &&
           PutText(record, 124, 20, fields[2]);
}

// The first file record carries the counts of the offer: byte 9 the files,
// byte 10 the mirrors (0: the program's default mirror).
void StampUpdateCounts(Settings *settings)
{
    // Run after every added file or mirror, so the order on the command line does not matter:
    // mirrors given before any file are counted when the first file arrives.
    if (!settings->updateFiles.empty()) {
        settings->updateFiles[0][9] = static_cast<uint8_t>(settings->updateFiles.size());
        settings->updateFiles[0][10] = static_cast<uint8_t>(settings->updateMirrors.size());
    }
}

}  // namespace

// Applies one setting, written with or without the leading dashes. On failure it gives false and a
// text in `error`; settings applied by earlier calls stay.
bool ReadSetting(const std::string &setting, Settings *settings, std::string *error)
{
    const std::string line = setting.rfind("--", 0) == 0 ? setting.substr(2) : setting;
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    long number = 0;
    int kind = 0;
    std::string rest;
    bool good = false;
    if (key == "host") {
        const size_t first = value.find(':');
        // When there is no first colon the search starts past the end and finds nothing, so
        // `second` is npos too.
        const size_t second = value.find(':', first == std::string::npos ? first : first + 1);
        HostEntry entry;
        long port = 0;
        long flags = 0;
        // The test for the first colon must lead, as the parts after it are cut by its position.
        // Without a second colon the computed length is huge, and substr ends the port at the end
        // of the text.
        good = first != std::string::npos && ParseDottedIp(value.substr(0, first).c_str(), &entry.address.ip) &&
               ReadNumber(value.substr(first + 1, second - first - 1), 1, 65535, &port) &&
               (second == std::string::npos || ReadNumber(value.substr(second + 1), 0, 255, &flags));
        entry.address.port = static_cast<uint16_t>(port);
        entry.flags = static_cast<uint8_t>(flags);
        if (good) {
            settings->hosts.push_back(entry);
        }
    } else if (key == "user") {
        const size_t colon = value.find(':');
        // The name may contain colons, but must not be empty and must leave room for its zero in
        // the packet field.
        good = colon != std::string::npos && ReadNumber(value.substr(0, colon), 1, 0x7fffffff, &number) &&
               colon + 1 < value.size() && value.size() - colon - 1 < UserNameSize;
        if (good) {
            settings->users.push_back({static_cast<uint32_t>(number), value.substr(colon + 1)});
        }
    } else if (key == "room") {
        good = ReadNumber(value, 1, 0x7fffffff, &number);
        if (good) {
            settings->roomUsers.push_back(static_cast<uint32_t>(number));
        }
    } else if (key == "refuse") {
        // A text too long for the refusal packet is turned down here, so it is never cut when
        // sent.
        good = ReadKind(value, &kind, &rest) && !rest.empty() && rest.size() < TextSize;
        if (good) {
            settings->scripts[kind].refusal = rest;
        }
    } else if (key == "delay") {
        good = ReadKind(value, &kind, &rest) && ReadNumber(rest, 0, 600000, &number);
        if (good) {
            settings->scripts[kind].delayMs = static_cast<int>(number);
        }
    } else if (key == "silent") {
        // Takes the kind alone; anything after a colon is an error.
        good = ReadKind(value, &kind, &rest) && rest.empty();
        if (good) {
            settings->scripts[kind].silent = true;
        }
    } else if (key == "entries") {
        // Only 10, 20 and 30 pass, the values SendHostList uses without rounding.
        good = ReadNumber(value, 10, 30, &number) && number % 10 == 0;
        settings->entriesPerPacket = static_cast<int>(number);
    } else if (key == "registration") {
        // Any value given here, even 0, replaces the check for a name already in use.
        good = ReadNumber(value, 0, 255, &number);
        settings->registrationCode = static_cast<int>(number);
    } else if (key == "authorisation") {
        good = ReadNumber(value, 0, 255, &number);
        settings->authorisationResult = static_cast<uint8_t>(number);
    } else if (key == "update-file") {
        std::vector<uint8_t> record;
        // The offer's counts are single bytes, so there can be at most 255 files, and as many
        // mirrors.
        good = settings->updateFiles.size() < 255 && ReadUpdateFile(value, &record);
        if (good) {
            settings->updateFiles.push_back(record);
            StampUpdateCounts(settings);
        }
    } else if (key == "update-mirror") {
        std::vector<uint8_t> record;
        good = settings->updateMirrors.size() < 255 && ReadUpdateMirror(value, &record);
        if (good) {
            settings->updateMirrors.push_back(record);
            StampUpdateCounts(settings);
        }
    } else if (key == "script") {
        std::ifstream file(value);
        if (!file) {
            *error = "cannot open " + value;
            return false;
        }
        std::string text;
        while (std::getline(file, text)) {
            if (text.empty() || text[0] == '#') {
                continue;
            }
            // Each line goes through this same function, so a script can use every key, including
            // another script. The first bad line ends the reading with its own error, and the
            // lines before it stay applied.
            if (!ReadSetting(text, settings, error)) {
                return false;
            }
        }
        return true;
    } else {
        *error = "unknown setting " + setting;
        return false;
    }
    if (!good) {
        *error = "cannot read " + setting;
    }
    return good;
}

}  // namespace master_stand_in
