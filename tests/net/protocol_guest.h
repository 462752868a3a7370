#pragma once

// A protocol guest: a client that joins a host on 127.0.0.1 and lives in
// its session, built from the program's own packet code (the handshake
// builders, the batch and frame layout, the join-state record sizes and
// ComputeCarDataChecksums) on the test peers' sockets. It reads none of the
// program's session state: everything it knows came over its links.
//
// It walks the handshake (Host Auth with its user name, the track, Connect
// and the queue), the UDP hello, scrutineering and the join state, asks to
// become a connection and spectates. As a joining guest must, it sends its
// first batch only once every other connection's first batch has come (the
// others append its connection when they apply MP_NEW_USER and only then
// forward it their first batch: a batch of its sent earlier would be
// relayed to programs that do not know it yet, and lost there). Like every
// program it gives each later new connection an empty first batch. Its
// clock follows the host's batches as a guest's does; it flushes a batch
// at least every FrameDelay + 1 frames, sooner by how late the host saw its
// last batch and a margin, so the host never waits for it, and
// answers each MP_SYNC_REQUEST with the block its block source gives for
// the session frame the request applies in, as soon as the source has it
// (none given: no answer). It counts bytes per direction and
// transport and stamps every batch it sends on one steady clock shared by
// all clients of the test process. It can also send any raw frame or
// datagram, for the hostile clients test. See docs/protocol_guests.md.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/net/test_peer.h"

namespace protocol_guest {

using Bytes = std::vector<uint8_t>;

// Microseconds on the steady clock shared by every client of this process.
int64_t SharedClockMicros();

// The 20-byte MP_SYNC_CHECK block for a session frame: false when none is
// known (the request then goes unanswered).
using SyncBlockSource = std::function<bool(uint32_t sessionFrame, uint8_t block[20])>;

struct Traffic {
    uint64_t tcpIn = 0;
    uint64_t tcpOut = 0;
    uint64_t udpIn = 0;
    uint64_t udpOut = 0;
};

// A batch this guest sent: its frame and when (shared clock).
struct SentBatch {
    uint16_t frame;
    int64_t micros;
};

// A batch of another connection relayed by the host: the sender's ucid, the
// batch's frame, when it came (shared clock) and a digest of its bytes (a
// program may flush twice in one frame: the digest tells the two apart).
struct RelayedBatch {
    int ucid;
    uint16_t frame;
    int64_t micros;
    uint32_t digest;
};

// FNV-1a of a batch's bytes.
uint32_t BatchDigest(const uint8_t *bytes, size_t size);

// A game packet of another connection's batch: the sender's ucid (0 the
// host) and the session frame its batch applies in.
struct SeenPacket {
    int ucid;
    uint32_t sessionFrame;
    Bytes bytes;
};

class ProtocolGuest {
public:
    ProtocolGuest(std::string playerName, std::string userName);

    // Steps of the join, each bounded by the time-out given to Join.
    enum class Stage { None, Linked, TrackSent, Admitted, StateReceived, Connected, Closed };

    // The handshake up to the admitted message: its user name in a Host
    // Auth message, the track, Connect (again every 100 ms while queued),
    // the UDP hello (again every 200 ms) and the car-data checksums, the
    // files read in carDataFolder (a copy of the host's data).
    bool Admit(uint16_t port, const std::filesystem::path &carDataFolder, int timeoutMs);
    // The join state, the new user request, the host's first batch and the
    // first batch of every other connection; then its own first batch.
    bool ReceiveState(int timeoutMs);
    // Both.
    bool Join(uint16_t port, const std::filesystem::path &carDataFolder, int timeoutMs)
    {
        return Admit(port, carDataFolder, timeoutMs) && ReceiveState(timeoutMs);
    }

    // Reads what came, answers sync requests and flushes when due. false
    // once the host closed the link.
    bool Pump();
    // Pumps until done() or the time-out; true when done() came.
    bool PumpUntil(const std::function<bool()> &done, int timeoutMs);

    // A game packet for the next batch (flushed at the next Pump).
    void Queue(const Bytes &packet);
    // A reliable packet {1, packet}.
    bool SendReliable(const Bytes &packet);
    // Raw sends: a whole frame [n][bytes], bytes as they are, a datagram to
    // the host's port.
    bool SendFrame(const Bytes &bytes);
    bool SendRaw(const Bytes &bytes);
    bool SendDatagram(const Bytes &bytes);
    // The current frame of this guest's clock (the host's, as estimated).
    uint32_t ClockFrame() const;

    void SetSyncBlockSource(SyncBlockSource source) { syncSource_ = std::move(source); }
    // Called again and again while it waits in Admit, ReceiveState and
    // PumpUntil: the test keeps its other programs and clients going.
    void WhileWaiting(std::function<void()> idle) { idle_ = std::move(idle); }

    Stage Reached() const { return stage_; }
    const std::string &Failure() const { return failure_; }
    uint8_t Ucid() const { return ucid_; }
    // Connection records of the join state: {ucid, name}.
    const std::vector<std::pair<int, std::string>> &Connections() const { return connections_; }
    // The session record of the join state (72 bytes; empty before it).
    const Bytes &SessionRecord() const { return sessionRecord_; }
    // Reliable packets that came (without the frame type).
    const std::vector<Bytes> &Reliables() const { return reliables_; }
    const std::vector<SeenPacket> &Packets() const { return packets_; }
    const std::vector<SentBatch> &Sent() const { return sent_; }
    const std::vector<RelayedBatch> &Relayed() const { return relayed_; }
    // The first batches it gave new connections: {ucid, frame}.
    const std::vector<std::pair<int, uint16_t>> &Welcomed() const { return welcomed_; }
    const Traffic &Counted() const { return traffic_; }
    int SyncRequestsSeen() const { return syncSeen_; }
    int SyncRequestsAnswered() const { return syncAnswered_; }
    // The text of a 32-byte rejection or of an MP_MESSAGE, when one came.
    const std::string &Refusal() const { return refusal_; }
    bool Open();

    test_peer::TcpPeer &Tcp() { return tcp_; }
    test_peer::UdpPeer &Udp() { return udp_; }

private:
    bool Fail(const std::string &why);
    void Idle()
    {
        if (idle_) {
            idle_();
        }
    }
    // The next frame of the host within the time-out (pumping as it waits).
    bool NextFrame(Bytes *frame, int timeoutMs);
    bool SendHandshake(const uint8_t *bytes, int n);
    void TakeSessionFrame(const Bytes &frame);
    // Every other connection of the join state has sent its first batch.
    bool AllConnectionsSent() const;
    void AnswerSyncRequests();
    void WelcomeNewUsers();
    void TakeHostBatch(const Bytes &batch);
    void TakeBatchPackets(int ucid, uint32_t sessionFrame, const Bytes &batch);
    void Flush();

    std::string player_;
    std::string user_;
    test_peer::TcpPeer tcp_;
    test_peer::UdpPeer udp_;
    uint16_t port_ = 0;
    Stage stage_ = Stage::None;
    std::string failure_;
    std::string refusal_;
    size_t read_ = 0;  // frames of tcp_ handled
    uint8_t ucid_ = 0;
    std::vector<std::pair<int, std::string>> connections_;
    Bytes sessionRecord_;
    // The ucids whose forwarded batches came; the run lag (the frame of the
    // first batch given to a new connection).
    std::vector<int> heardFrom_;
    uint8_t runLag_ = 0;
    // Its own batches flow (every connection's first batch came).
    bool sessionRuns_ = false;
    // Session frames of the sync requests not answered yet.
    std::vector<uint32_t> syncPending_;
    // New connections to give their first batch when the session frame of
    // their MP_NEW_USER comes: {session frame, ucid}.
    std::vector<std::pair<uint32_t, uint8_t>> welcomes_;
    std::vector<Bytes> reliables_;
    std::vector<SeenPacket> packets_;
    std::vector<SentBatch> sent_;
    std::vector<RelayedBatch> relayed_;
    std::vector<std::pair<int, uint16_t>> welcomed_;
    // How late the host last saw its batches (the echo of the host's
    // batches, in frames): it flushes that much sooner.
    uint32_t hostEcho_ = 0;
    Traffic traffic_;
    SyncBlockSource syncSource_;
    int syncSeen_ = 0;
    int syncAnswered_ = 0;

    // The clock: the host's last batch frame (extended to 32 bits) and when
    // it came; the host ring's stored count; the last flush.
    bool clockKnown_ = false;
    // The host's empty start batch is still to come.
    bool startBatchDue_ = false;
    std::function<void()> idle_;
    uint32_t hostFrame_ = 0;
    std::chrono::steady_clock::time_point hostFrameAt_;
    uint32_t hostStored_ = 0;
    uint32_t lastFlush_ = 0;
    // This guest's ring count on the other programs: from the start frame,
    // each batch stored after the last and blanks up to its frame +
    // FrameDelay.
    uint32_t ownStored_ = 0;
    bool flushed_ = false;
    std::vector<Bytes> queued_;
};

}  // namespace protocol_guest
