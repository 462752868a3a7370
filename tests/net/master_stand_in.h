#pragma once

// A stand-in for the master server, for tests: a TCP server on 127.0.0.1
// (port 0, a free one) on the socket service in use (NetSockets()) that
// speaks the master's side of the program's master link, run on a thread
// of its own in the test process or as the program kzv_master_stand_in.
//
// Every packet in either direction is a frame of one size byte (1..255) and
// that many bytes. The first frame of every connection is the 76-byte
// registration; its kind (byte 6, bits 0-3) decides what follows:
//   0 host list: the 8-byte header {20, 0, u16 count, 0, 0, 0, 0}, then the
//     entries {u32 IPv4, u16 port, u8 host flags, u8 0} in packets of 10, 20
//     or 30 entries (80, 160 or 240 bytes; the last one zero-filled);
//   1 join by host name: the 32-byte pending joiner {user name, u32 user
//     id, u16, u16 ticket words} goes to the registered host of that name;
//     its "JOK" with result 0 sends the guest the 20-byte answer {0, 0, u16
//     host port, u32 host IPv4, u32 user id, u16, u16 ticket words, 4 zero};
//   2 host registration: {0, 0, 0, 0, u32 user id}, or {0, 0, 0, 0} to a
//     dedicated host (byte 64 = 27), or {1, 0, 0, 0} when a connected host
//     already has that name; afterwards the host's reports are recorded and
//     its keep-alive byte answered, "JRA" with the 8-byte authorisation;
//   4 find user: the 40-byte answer {host name, 8 zero};
//   5 meeting room: the 132-byte users packet, {10, 0, 0, 0} ready, then
//     chat (28/68/100 bytes both ways), names {7, 0, 0, 0, id, name},
//     host details (196 bytes), entered/left/going-to-join events; with
//     byte 65 = 3 (the users on one host) only the ready packet, then
//     names and details;
//   6 download reports after an update: "SUT" and a zero, and another after
//     each 128-byte "URP" report while fewer than the wanted number came.
// The update offer: with update file records set, a host list request (kind
// 0) is answered with the first 136-byte "AUI" record in place of the list;
// each 4-byte request "AUI" on that link gets the next file record, each
// "MIR" the next 144-byte mirror record (nothing once they are all sent).
// A request can be refused with a 32-byte text, answered late, or not at
// all (Script). The stand-in never sends a receiver in the middle of a
// request a size that its state would read as another packet: a guest link
// gets no keep-alive, the room's events wait until the room was entered.
//
// Byte order: every u32 IPv4 field holds the address's four bytes in
// network order (127.0.0.1 is 7f 00 00 01); ports and every other word are
// little-endian. NetAddress keeps its ip in host order.
//
// Every packet received is recorded with the connection it came on; the
// record and the settings are guarded by one lock, so a test reads them
// while the server runs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_socket.h"

namespace master_stand_in {

// Request kinds (registration byte 6, bits 0-3).
constexpr int KindHostList = 0;
constexpr int KindJoinByName = 1;
constexpr int KindHostRegistration = 2;
constexpr int KindFindUser = 4;
constexpr int KindMeetingRoom = 5;
constexpr int KindDownloadReports = 6;
constexpr int KindCount = 7;

constexpr int RegistrationSize = 76;
constexpr int TextSize = 32;         // refusal texts and names of hosts
constexpr int UserNameSize = 24;
constexpr uint8_t DedicatedMarker = 27;  // registration byte 64 of a dedicated host
// The update offer's records (net/update_records.h).
constexpr size_t UpdateFileRecordBytes = 136;
constexpr size_t UpdateMirrorRecordBytes = 144;

// Host flags of a list entry.
constexpr uint8_t HostFlagPrivate = 1;
constexpr uint8_t HostFlagModified = 4;
constexpr uint8_t HostFlagAnswersUdp = 8;

struct HostEntry {
    NetAddress address;  // ip in host order
    uint8_t flags = 0;
};

struct User {
    uint32_t id = 0;
    std::string name;
};

// One driver of the host details (196-byte packet).
struct DetailEntry {
    uint32_t userId = 0;
    uint8_t car = 0;
    uint8_t laps = 0;
};

struct HostDetails {
    uint8_t laps = 0;
    uint8_t secondLength = 0;
    std::vector<DetailEntry> entries;  // at most 24 go out
};

// How the stand-in answers a request kind.
struct Script {
    std::string refusal;  // not empty: this 32-byte text instead of the answer
    int delayMs = 0;      // the answer goes out this late
    bool silent = false;  // no answer at all
};

struct Settings {
    // The host list (kind 0): these entries, then (listRegisteredHosts) the
    // hosts registered here that are not hidden, at 127.0.0.1 and their game
    // port, answering UDP queries.
    std::vector<HostEntry> hosts;
    bool listRegisteredHosts = true;
    int entriesPerPacket = 10;  // 10, 20 or 30
    // Known users; a user name not among them gets an id from 1000 up when
    // it first registers, a request without a user name a new one each
    // (named "user<id>").
    std::vector<User> users;
    // Users already in the meeting room (ids of `users`).
    std::vector<uint32_t> roomUsers;
    // The details of every host asked about in the room.
    HostDetails details;
    Script scripts[KindCount];
    // The host registration's reply code (0 accepted, 1 name in use,
    // another an unexpected reply); -1 decides by the names in use.
    int registrationCode = -1;
    // The authorisation answer to a host's "JRA" (0 accepted, 1 already
    // online, 2 wrong password, 3 user not found).
    uint8_t authorisationResult = 0;
    // A host's keep-alive byte is answered with one of its own.
    bool answerKeepAlive = true;
    // The update offer: "AUI" file records (136 bytes each) and "MIR"
    // mirror records (144 bytes each), sent as they are.
    std::vector<std::vector<uint8_t>> updateFiles;
    std::vector<std::vector<uint8_t>> updateMirrors;
    // The download reports (kind 6): a "SUT" goes out at the start and
    // after each "URP" while fewer than this many came.
    int updateReportsWanted = 255;
};

// One frame received, without its size byte.
struct Received {
    int connection = 0;  // 1 up, in the order connections came
    int kind = -1;       // the connection's request kind (-1 before its registration)
    std::string userName;  // from its registration
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point arrived;

    // The three-letter tag of a packet {tag, 0, ...}, or "".
    std::string Tag() const;
    // A typed report {"KVP", 0, type, data}: its type, else -1.
    int ReportType() const;
};

// Builders and readers of the packets, for the tests' scripted clients.
std::vector<uint8_t> BuildRegistration(int kind, const std::string &kindText, const std::string &userName,
                                       bool dedicated = false, uint16_t gamePort = 0);
std::vector<uint8_t> PaddedText(const std::string &text, int size);
// Text bytes up to the first zero or the end.
std::string TextAt(const std::vector<uint8_t> &bytes, size_t at, size_t size);
uint32_t ReadLe32(const std::vector<uint8_t> &bytes, size_t at);
uint16_t ReadLe16(const std::vector<uint8_t> &bytes, size_t at);
void WriteIp(uint8_t *at, uint32_t ip);   // network order from host order
uint32_t ReadIp(const uint8_t *at);       // host order from network order

class MasterStandIn {
public:
    explicit MasterStandIn(Settings settings = {});
    ~MasterStandIn();
    MasterStandIn(const MasterStandIn &) = delete;
    MasterStandIn &operator=(const MasterStandIn &) = delete;

    // Listens on 127.0.0.1 on a free port and starts serving: the port, or
    // 0 when nothing could be bound.
    uint16_t Start();
    // Closes every connection and the listener; the thread ends.
    void Stop();
    uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>", as KZV_MASTER_SERVER takes it.
    std::string Address() const;

    // Changes the settings while serving (the next request reads them).
    void Change(const std::function<void(Settings &)> &change);

    std::vector<Received> Packets() const;
    // The packets with that tag (typed reports: "KVP").
    std::vector<Received> PacketsTagged(const std::string &tag) const;
    // Waits until a packet received matches (bounded): true when one did.
    bool WaitForPacket(const std::function<bool(const Received &)> &match, int timeoutMs) const;
    // The connection of the registered host of that name (0 when none).
    int HostConnection(const std::string &hostName) const;
    // Connections open now.
    int OpenConnections() const;
    // The master user id the stand-in gave a connection's request (0 when
    // none).
    uint32_t UserId(int connection) const;

    // Sends a packet on a connection (framed; false when it is not open).
    bool Send(int connection, const std::vector<uint8_t> &bytes);
    // The 32-byte pending joiner to the host on that connection, as a join
    // by name sends it.
    bool SendPendingJoiner(int connection, const std::string &userName, uint32_t userId, uint16_t ticket0,
                           uint16_t ticket1);
    // A chat line from a user (0: a system text) to everybody in the room.
    void SendRoomChat(uint32_t userId, const std::string &text);

private:
    struct Connection;
    struct Outgoing;

    void Run();
    void Step();
    void AcceptConnections();
    void ReadConnection(Connection &connection);
    void HandleFrame(Connection &connection, const std::vector<uint8_t> &bytes);
    void HandleRegistration(Connection &connection, const std::vector<uint8_t> &bytes);
    void HandleHostPacket(Connection &connection, const std::vector<uint8_t> &bytes);
    void HandleRoomPacket(Connection &connection, const std::vector<uint8_t> &bytes);
    void HandleUpdatePacket(Connection &connection, const std::vector<uint8_t> &bytes);
    void AnswerRequest(Connection &connection);
    void SendHostList(Connection &connection);
    void EnterRoom(Connection &connection);
    void LeaveRoom(Connection &connection, bool announce);
    void Queue(Connection &connection, const std::vector<uint8_t> &bytes, int delayMs = 0);
    void Flush(Connection &connection);
    void CloseConnection(Connection &connection);
    void BroadcastToRoom(const std::vector<uint8_t> &bytes, int except);
    Connection *Find(int connection);
    const Connection *Find(int connection) const;
    uint32_t UserIdFor(const std::string &name);
    std::string UserNameFor(uint32_t id) const;

    Settings settings_;
    NetSocketService *service_ = nullptr;
    NetSocket listener_ = NoNetSocket;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Connection *> connections_;
    std::vector<Received> received_;
    int nextConnection_ = 1;
    uint32_t nextUserId_ = 1000;
    uint16_t nextTicket_ = 0x3a51;
};

// The command-line settings of kzv_master_stand_in (also the lines of its
// script file, without the leading "--"):
//   --host=a.b.c.d:port:flags     a host list entry
//   --user=id:name                a known user
//   --room=id                     a user in the meeting room
//   --refuse=kind:text            a kind answered with that text
//   --delay=kind:ms               a kind answered late
//   --silent=kind                 a kind not answered
//   --entries=n                   host entries per packet (10, 20, 30)
//   --registration=code           the host registration's reply code
//   --authorisation=result        the answer to "JRA"
//   --update-file=name,size,check,restart,description
//                                 a file of the update offer: an "AUI"
//                                 record with the name (under 40 bytes),
//                                 the size, the check value in hex, byte 11
//                                 (0 or 1) and the description (under 60
//                                 bytes, commas allowed)
//   --update-mirror=prefix,web address,country
//                                 a mirror: a "MIR" record (fields under 80,
//                                 40 and 20 bytes)
//                                 The first file record carries the counts:
//                                 byte 9 the files, byte 10 the mirrors.
//   --script=file                 more settings, one a line ('#' comments)
// false with the reason in *error on a setting it cannot read.
bool ReadSetting(const std::string &setting, Settings *settings, std::string *error);

}  // namespace master_stand_in
