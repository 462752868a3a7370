#include "tests/net/protocol_guest.h"

#include <algorithm>
#include <cstring>

#include "net/car_data_checks.h"
#include "net/conn_frames.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/join_requests.h"
#include "net/reliable_packets.h"
#include "net/session_packets.h"
#include "tests/child_process.h"

namespace protocol_guest {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// A guest's session runs FrameDelay frames behind its clock and flushes at
// least every FrameDelay + 1 frames (the host and its guests use 50).
constexpr uint32_t OnlineFrameDelay = 50;
constexpr uint32_t FlushEvery = OnlineFrameDelay + 1;
constexpr int FrameMs = 10;
// A flush leaves this many frames sooner than the host's need, besides the
// lateness the host reports: the test process pumps its clients in turn,
// and a batch sent at the last frame would make the host wait whenever a
// pump comes late. A real guest keeps ahead the same way: its clock moves
// towards the host's by the echo, a flush per FrameDelay + 1 frames of it.
constexpr uint32_t FlushMargin = 10;
constexpr uint32_t LargestEchoLead = 25;
// Connect again while queued: often, so the admission comes as soon as the
// host allows it.
constexpr int QueuedConnectAgainMs = 100;
constexpr int UdpHelloAgainMs = 200;

// The join-state records a joiner takes before its session starts (type,
// size); others are refused as the connect screen does.
struct StateRecord {
    uint8_t type;
    size_t size;
};
constexpr StateRecord StateRecords[] = {
    {46, 132},  // layout objects
    {4, 68},    // new player
    {5, 212},   // car info
    {2, 56},    // wear
    {58, 68},   // damage
    {49, 88},   // result row
    {7, 60},    // connection
    {59, 132},  // race-state records
    {19, 72},   // session start
};
constexpr uint8_t LayoutRecordType = 46;
constexpr uint8_t NewPlayerRecordType = 4;
constexpr uint8_t ResultRecordType = 49;
constexpr uint8_t ConnRecordType = 7;
constexpr uint8_t SessionRecordType = 19;
constexpr size_t ConnRecordNameAt = 4;
constexpr size_t ConnRecordNameSize = 32;
constexpr size_t SessionRecordRaceKindAt = 6;
constexpr size_t SessionRecordRunLagAt = 8;
constexpr uint8_t LargestRunLag = 100;

const SteadyClock::time_point SharedStart = SteadyClock::now();

std::string TextOf(const uint8_t *bytes, size_t size)
{
    return std::string(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), size));
}

}  // namespace

int64_t SharedClockMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - SharedStart).count();
}

uint32_t BatchDigest(const uint8_t *bytes, size_t size)
{
    uint32_t digest = 2166136261u;
    for (size_t k = 0; k < size; ++k) {
        digest = (digest ^ bytes[k]) * 16777619u;
    }
    return digest;
}

ProtocolGuest::ProtocolGuest(std::string playerName, std::string userName)
    : player_(std::move(playerName)), user_(std::move(userName))
{
}

bool ProtocolGuest::Fail(const std::string &why)
{
    if (failure_.empty()) {
        failure_ = player_ + ": " + why;
    }
    return false;
}

bool ProtocolGuest::Open()
{
    return tcp_.Open();
}

bool ProtocolGuest::SendHandshake(const uint8_t *bytes, int n)
{
    traffic_.tcpOut += static_cast<uint64_t>(n) + 1;
    return tcp_.SendFrame(bytes, n);
}

bool ProtocolGuest::SendFrame(const Bytes &bytes)
{
    traffic_.tcpOut += bytes.size() + 1;
    return tcp_.SendFrame(bytes.data(), static_cast<int>(bytes.size()));
}

bool ProtocolGuest::SendRaw(const Bytes &bytes)
{
    traffic_.tcpOut += bytes.size();
    return tcp_.SendRaw(bytes.data(), static_cast<int>(bytes.size()));
}

bool ProtocolGuest::SendDatagram(const Bytes &bytes)
{
    traffic_.udpOut += bytes.size();
    return udp_.SendTo(port_, bytes.data(), static_cast<int>(bytes.size()));
}

bool ProtocolGuest::SendReliable(const Bytes &packet)
{
    Bytes frame = {MP_RELIABLE};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return SendFrame(frame);
}

bool ProtocolGuest::NextFrame(Bytes *frame, int timeoutMs)
{
    const bool came = child_process::WaitFor(
        [&] {
            Idle();
            tcp_.Pump();
            return tcp_.Frames().size() > read_ || !tcp_.Open();
        },
        timeoutMs, child_process::LookEveryMs);
    if (!came || tcp_.Frames().size() <= read_) {
        return false;
    }
    *frame = tcp_.Frames()[read_++];
    traffic_.tcpIn += frame->size() + 1;
    return true;
}

bool ProtocolGuest::Admit(uint16_t port, const fs::path &carDataFolder, int timeoutMs)
{
    port_ = port;
    const SteadyClock::time_point until = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
        return static_cast<int>(ms > 0 ? ms : 0);
    };
    if (!tcp_.Connect(port, left())) {
        return Fail("no TCP link");
    }
    stage_ = Stage::Linked;
    // Host Auth from the local network gives the host the user name and
    // goes on as Send Track (answer 0: no password on the test hosts).
    uint8_t message[HostAuthHandshakeSize];
    if (!SendHandshake(message, BuildHostAuthHandshake(message, user_.c_str(), 0, 0))) {
        return Fail("Host Auth not sent");
    }
    Bytes frame;
    if (!NextFrame(&frame, left())) {
        return Fail("no track");
    }
    TrackMessage track{};
    if (!ParseTrackMessage(frame.data(), static_cast<int>(frame.size()), &track)) {
        if (frame.size() == RejectionSize) {
            refusal_ = TextOf(frame.data(), RejectionSize);
        }
        return Fail("no track but " + std::to_string(frame.size()) + " bytes " + refusal_);
    }
    stage_ = Stage::TrackSent;
    // Connect, again while queued.
    for (;;) {
        uint8_t connect[ConnectHandshakeSize];
        if (!SendHandshake(connect, BuildConnectHandshake(connect, StepConnect, 0, 0, 0, 0))) {
            return Fail("Connect not sent");
        }
        if (!NextFrame(&frame, left())) {
            return Fail("no OK");
        }
        if (frame.size() == RejectionSize) {
            refusal_ = TextOf(frame.data(), RejectionSize);
            return Fail("refused: " + refusal_);
        }
        if (frame.size() != JoinOkSize) {
            return Fail("an answer of " + std::to_string(frame.size()) + " bytes to Connect");
        }
        if (frame[1] == 0) {
            break;
        }
        if (left() < QueuedConnectAgainMs) {
            return Fail("queued at " + std::to_string(frame[1]));
        }
        // Until Connect is due again, or something came meanwhile.
        child_process::WaitFor(
            [&] {
                Idle();
                tcp_.Pump();
                return tcp_.Frames().size() > read_ || !tcp_.Open();
            },
            QueuedConnectAgainMs, child_process::LookEveryMs);
    }
    // The UDP hello until the scrutineering comes.
    const Bytes hello(GameCodeText, GameCodeText + 4);
    bool scrutinised = false;
    while (!scrutinised) {
        if (!SendDatagram(hello)) {
            return Fail("UDP hello not sent");
        }
        if (NextFrame(&frame, std::min(left(), UdpHelloAgainMs))) {
            if (frame.size() != ScrutineeringSize) {
                return Fail("no scrutineering but " + std::to_string(frame.size()) + " bytes");
            }
            scrutinised = true;
        } else if (left() == 0 || !tcp_.Open()) {
            return Fail("no scrutineering");
        }
    }
    uint32_t sums[4] = {};
    {
        child_process::InRunFolder in(carDataFolder);
        CarDataChecksumSeed = ReadLe32(&frame[12]);
        ComputeCarDataChecksums(sums);
    }
    uint8_t checksums[CarDataChecksumsSize];
    if (!SendHandshake(checksums, BuildCarDataChecksums(checksums, sums))) {
        return Fail("checksums not sent");
    }
    if (!NextFrame(&frame, left())) {
        return Fail("not admitted");
    }
    if (frame.size() != AdmittedMessageSize) {
        if (frame.size() == RejectionSize) {
            refusal_ = TextOf(frame.data(), RejectionSize);
        }
        return Fail("not admitted but " + std::to_string(frame.size()) + " bytes " + refusal_);
    }
    // The hellos back.
    for (Bytes got = udp_.Receive(0); !got.empty(); got = udp_.Receive(0)) {
        traffic_.udpIn += got.size();
    }
    stage_ = Stage::Admitted;
    return true;
}

bool ProtocolGuest::ReceiveState(int timeoutMs)
{
    if (stage_ != Stage::Admitted) {
        return Fail("not admitted");
    }
    const SteadyClock::time_point until = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
        return static_cast<int>(ms > 0 ? ms : 0);
    };
    const Bytes ready = {MP_READY_FOR_STATE, 0, 0, 0};
    if (!SendReliable(ready)) {
        return Fail("ready for state not sent");
    }
    Bytes frame;
    while (stage_ == Stage::Admitted) {
        if (!NextFrame(&frame, left())) {
            return Fail("the join state stopped");
        }
        if (frame.size() >= 2 && frame[0] == MP_RELIABLE) {
            reliables_.emplace_back(frame.begin() + 1, frame.end());
            if (frame[1] == MP_MESSAGE && frame.size() >= 1 + MessagePacketSize) {
                refusal_ = TextOf(&frame[1 + MessageTextAt], MessagePacketSize - MessageTextAt);
                return Fail("refused: " + refusal_);
            }
            continue;
        }
        bool known = false;
        for (const StateRecord &record : StateRecords) {
            known = known || (!frame.empty() && frame[0] == record.type && frame.size() == record.size);
        }
        if (!known) {
            return Fail("unexpected record of type " + std::to_string(frame.empty() ? -1 : frame[0]) + ", " +
                        std::to_string(frame.size()) + " bytes");
        }
        const uint8_t type = frame[0];
        if (type == ConnRecordType) {
            connections_.emplace_back(frame[1], TextOf(&frame[ConnRecordNameAt], ConnRecordNameSize));
        }
        if (type == NewPlayerRecordType || type == LayoutRecordType || (type == ResultRecordType && frame[1] != 0)) {
            if (!SendReliable(ready)) {
                return Fail("ready for state not sent");
            }
        }
        if (type == SessionRecordType) {
            sessionRecord_ = frame;
            runLag_ = std::min(frame[SessionRecordRunLagAt], LargestRunLag);
            ucid_ = frame[1];
            Bytes request(NewUserRequestSize, 0);
            request[0] = MP_NEW_USER_REQUEST;
            request[1] = ucid_;
            std::memcpy(&request[NewUserRequestNameAt], player_.c_str(), std::min<size_t>(player_.size(), 23));
            if (!SendReliable(request)) {
                return Fail("new user request not sent");
            }
            stage_ = Stage::StateReceived;
        }
    }
    // The session: the host's time sync, its first batch and every other
    // connection's; then its own first batch.
    if (!PumpUntil([&] { return sessionRuns_ && flushed_; }, left())) {
        if (!tcp_.Open()) {
            return Fail("closed after the join state " + refusal_);
        }
        return Fail(!clockKnown_     ? "no time sync from the host"
                    : startBatchDue_ ? "no batch from the host"
                                     : "no first batch from every connection");
    }
    stage_ = Stage::Connected;
    return true;
}

uint32_t ProtocolGuest::ClockFrame() const
{
    if (!clockKnown_) {
        return hostFrame_;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - hostFrameAt_).count();
    return hostFrame_ + static_cast<uint32_t>(ms / FrameMs);
}

void ProtocolGuest::TakeBatchPackets(int ucid, uint32_t sessionFrame, const Bytes &batch)
{
    // [length][bytes] after the 5-byte header, each within the frame.
    for (size_t at = MinBatchFrame; at < batch.size();) {
        const size_t length = batch[at];
        if (length == 0 || at + 1 + length > batch.size()) {
            break;
        }
        packets_.push_back({ucid, sessionFrame, Bytes(batch.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                                      batch.begin() + static_cast<std::ptrdiff_t>(at + 1 + length))});
        at += 1 + length;
    }
}

void ProtocolGuest::TakeHostBatch(const Bytes &batch)
{
    const uint16_t frame = static_cast<uint16_t>(batch[1] | batch[2] << 8);
    const int16_t echo = static_cast<int16_t>(batch[3] | batch[4] << 8);
    hostEcho_ = static_cast<uint32_t>(std::clamp<int>(echo, 0, static_cast<int>(LargestEchoLead)));
    if (!clockKnown_) {
        return;  // before the time sync: nothing of this session yet
    }
    // The clock follows the host's: its frame, extended from the estimate.
    if (startBatchDue_) {
        startBatchDue_ = false;
    } else {
        const uint32_t estimate = ClockFrame();
        hostFrame_ = estimate + static_cast<uint32_t>(static_cast<int16_t>(static_cast<uint16_t>(frame - estimate)));
        hostFrameAt_ = SteadyClock::now();
    }
    // Where the batch lands in the host's ring, as a guest stores it: the
    // session frame that applies its packets.
    const uint32_t landing = hostStored_;
    const int k = static_cast<int16_t>(static_cast<uint16_t>(OnlineFrameDelay - hostStored_ + frame));
    hostStored_ += 1 + (k > 1 ? static_cast<uint32_t>(k - 1) : 0);
    const size_t before = packets_.size();
    TakeBatchPackets(0, landing, batch);
    for (size_t i = before; i < packets_.size(); ++i) {
        const Bytes &packet = packets_[i].bytes;
        if (packet[0] == MP_SYNC_REQUEST) {
            ++syncSeen_;
            syncPending_.push_back(landing);
        } else if (packet[0] == MP_GAME_12 && packet.size() >= 2) {
            runLag_ = std::min(packet[1], LargestRunLag);
        } else if (packet[0] == MP_NEW_USER && packet.size() >= 2 && packet[1] != ucid_) {
            welcomes_.emplace_back(landing, packet[1]);
        }
    }
}

void ProtocolGuest::AnswerSyncRequests()
{
    for (auto it = syncPending_.begin(); it != syncPending_.end();) {
        uint8_t block[SyncCheckPacketSize];
        if (!syncSource_ || !syncSource_(*it, block)) {
            ++it;
            continue;
        }
        Queue(Bytes(block, block + SyncCheckPacketSize));
        ++syncAnswered_;
        it = syncPending_.erase(it);
    }
}

// A program gives a new connection its first batch through the host when it
// applies MP_NEW_USER: when its session frame runs (the clock RunLag frames
// past it). Its frame is this guest's ring count on the others less
// FrameDelay, which the ring of the new guest then counts too; a count that
// reaches only the next frame is taken on by a flush first.
void ProtocolGuest::WelcomeNewUsers()
{
    const uint32_t now = ClockFrame();
    for (auto it = welcomes_.begin(); it != welcomes_.end();) {
        if (static_cast<int32_t>(now - runLag_ - it->first) <= 0) {
            ++it;
            continue;
        }
        if (static_cast<int32_t>(ownStored_ - (it->first + 2)) < 0) {
            Flush();
        }
        const uint16_t start = static_cast<uint16_t>(ownStored_ - OnlineFrameDelay);
        if (SendFrame({MP_FORWARD, it->second, MP_GAME_BATCH, static_cast<uint8_t>(start),
                       static_cast<uint8_t>(start >> 8), 0, 0})) {
            welcomed_.emplace_back(it->second, start);
        }
        it = welcomes_.erase(it);
    }
}

bool ProtocolGuest::AllConnectionsSent() const
{
    if (!clockKnown_ || startBatchDue_) {
        return false;
    }
    // The first connection record is the host's: its batches come direct.
    for (size_t k = 1; k < connections_.size(); ++k) {
        const int ucid = connections_[k].first;
        if (ucid != ucid_ && std::find(heardFrom_.begin(), heardFrom_.end(), ucid) == heardFrom_.end()) {
            return false;
        }
    }
    return true;
}

void ProtocolGuest::TakeSessionFrame(const Bytes &frame)
{
    if (frame.empty()) {
        return;
    }
    switch (frame[0] & 127) {
    case MP_GAME_BATCH:
        if (frame.size() >= static_cast<size_t>(MinBatchFrame)) {
            TakeHostBatch(frame);
        }
        return;
    case MP_RELIABLE:
        if (frame.size() >= 2) {
            reliables_.emplace_back(frame.begin() + 1, frame.end());
            // The session's start frame: the host ring's count and the
            // clock from here. The host's next batch is the empty start of
            // its ring here (its frame the run lag, no clock reading).
            if (frame[1] == MP_TIME_SYNC && frame.size() >= 1 + static_cast<size_t>(TimeSyncPacketSize) &&
                !clockKnown_) {
                hostStored_ = ReadLe32(&frame[5]);
                hostFrame_ = hostStored_;
                ownStored_ = hostStored_;
                hostFrameAt_ = SteadyClock::now();
                clockKnown_ = true;
                startBatchDue_ = true;
            }
            if (frame[1] == MP_MESSAGE && frame.size() >= 1 + MessagePacketSize) {
                refusal_ = TextOf(&frame[1 + MessageTextAt], MessagePacketSize - MessageTextAt);
            }
            // A connection that left is waited for no longer.
            if (frame[1] == MP_BYE && frame.size() >= 3) {
                heardFrom_.push_back(frame[2]);
            }
        }
        return;
    case MP_FORWARD:
        if (frame.size() >= 2 + static_cast<size_t>(MinBatchFrame) && (frame[2] & 127) == MP_GAME_BATCH) {
            if (!sessionRuns_) {
                heardFrom_.push_back(frame[1]);
            }
            relayed_.push_back({frame[1], static_cast<uint16_t>(frame[3] | frame[4] << 8), SharedClockMicros(),
                                BatchDigest(&frame[2], frame.size() - 2)});
            TakeBatchPackets(frame[1], 0, Bytes(frame.begin() + 2, frame.end()));
        }
        return;
    default:
        return;  // positions and anything else: a spectator keeps nothing
    }
}

void ProtocolGuest::Queue(const Bytes &packet)
{
    queued_.push_back(packet);
}

void ProtocolGuest::Flush()
{
    const uint32_t now = ClockFrame();
    const uint16_t echo = static_cast<uint16_t>(now - hostFrame_);
    // As many queued packets as a batch frame holds; the rest next time.
    std::vector<std::vector<uint8_t>> packets;
    size_t size = MinBatchFrame;
    while (!queued_.empty() && size + 1 + queued_.front().size() <= static_cast<size_t>(MaxBatchFrame)) {
        size += 1 + queued_.front().size();
        packets.push_back(queued_.front());
        queued_.erase(queued_.begin());
    }
    const Bytes batch = test_peer::GameBatchFrame(static_cast<uint16_t>(now), echo, packets);
    if (SendFrame(batch)) {
        sent_.push_back({static_cast<uint16_t>(now), SharedClockMicros()});
    }
    lastFlush_ = now;
    flushed_ = true;
    const uint32_t reach = now + OnlineFrameDelay;
    ownStored_ = static_cast<int32_t>(reach - (ownStored_ + 1)) > 0 ? reach : ownStored_ + 1;
}

bool ProtocolGuest::Pump()
{
    const bool open = tcp_.Pump();
    for (; read_ < tcp_.Frames().size(); ++read_) {
        traffic_.tcpIn += tcp_.Frames()[read_].size() + 1;
        if (stage_ == Stage::StateReceived || stage_ == Stage::Connected) {
            TakeSessionFrame(tcp_.Frames()[read_]);
        }
    }
    for (Bytes got = udp_.Receive(0); !got.empty(); got = udp_.Receive(0)) {
        traffic_.udpIn += got.size();
    }
    if (!open) {
        stage_ = Stage::Closed;
        return false;
    }
    if (!sessionRuns_ && (stage_ == Stage::StateReceived || stage_ == Stage::Connected)) {
        sessionRuns_ = AllConnectionsSent();
        // In a race under way it asks for the wind and the world's seed, as
        // a program entering that race does: the host holds its state
        // checks back from its admission until it sent them again.
        if (sessionRuns_ && sessionRecord_.size() > SessionRecordRaceKindAt &&
            sessionRecord_[SessionRecordRaceKindAt] != 0) {
            SendReliable({MP_REQ_WORLD_STATE, 0, 0, 0});
        }
    }
    if (!sessionRuns_) {
        return true;
    }
    AnswerSyncRequests();
    WelcomeNewUsers();
    if (!flushed_ || !queued_.empty() || ClockFrame() + hostEcho_ + FlushMargin - lastFlush_ >= FlushEvery) {
        Flush();
    }
    return true;
}

bool ProtocolGuest::PumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    return child_process::WaitFor(
        [&] {
            Idle();
            Pump();
            return done();
        },
        timeoutMs, child_process::LookEveryMs);
}

}  // namespace protocol_guest
