// A connecting guest's framed messages into the host's join handshake,
// through the socket poll on the tests' scripted network, with a fake game
// clock, UDP hellos and the master server's verdicts between them. After
// every step: at most one guest is being admitted, JoinerState agrees with
// the table, and everything the host sent the guest is a whole frame of one
// of the handshake's sizes.
//
// Input: byte 0 the host (bit 0 game password, 1 admin password, 2
// "use_master", 3 master link up, 4 one admin slot and 3 guests, 5 a
// welcome text, 6 a public guest address, 7 accepted versions); then steps,
// each a control byte (bits 0-1: the clock moves 0, 900, 2100 or 6100 ms;
// bit 2: the guest's UDP hello from its address; bit 3: a hello from
// another address; bit 4: the master's verdict bits 5-7 on the record's
// question) and one frame as the guest sends it: a size byte n and n bytes
// (fewer at the end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/join_handshake.h"
#include "net/join_messages.h"
#include "net/socket_layer.h"
#include "race/race_links.h"
#include "tests/net/fake_network.h"

namespace {

constexpr uint32_t PublicGuestIp = 0x08080808u;

void CheckSentFrames(FakeNetwork &net, FakeNetwork::Peer peer)
{
    const std::vector<uint8_t> got = net.TakePeerReceived(peer);
    size_t at = 0;
    while (at < got.size()) {
        const size_t n = got[at];
        if (at + 1 + n > got.size()) {
            std::abort();  // half a frame went out
        }
        switch (n) {
        case PasswordRequestSize:
        case JoinOkSize:
        case HostPingReplySize:
        case ScrutineeringSize:
        case HostNameReplySize:
        case TrackMessageSize:
        case TrackWelcomeMessageSize:
        case SkinListPacketSize:
            break;
        case RejectionSize:
            if (got[at + RejectionSize] != 0) {
                std::abort();  // the text must end inside the packet
            }
            break;
        default:
            std::abort();
        }
        at += 1 + n;
    }
}

void CheckAdmissionState()
{
    const int connected = ConnectedSocketCount.load();
    if (ConnectingSocketCount < 0 || ConnectingSocketCount > 1 || connected < 0 || connected > 1) {
        std::abort();
    }
    if (JoinerState < JS_NONE || JoinerState > 2) {
        std::abort();
    }
    if (JoinerState == 2 && connected != 1) {
        std::abort();
    }
    if (JoinerState == 1) {
        // The guest told to come in is the one connecting record, waiting
        // for its contact or its checksums.
        const SocketRecord &record = SocketTable[SocketLimit];
        if (ConnectingSocketCount != 1 || record.socket == NoNetSocket || record.udpExpected == 0) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::strcpy(DebugLogPath, "/dev/null");
    RaceLinks.printMessage = [](const char *, int) {};
    if (size < 1) {
        return 0;
    }
    FakeNetwork net;
    const int host = data[0];
    // A host alone with an empty batch (an admission queues a packet).
    ResetSessionAsHost();
    GameClock = 100000;
    InSimTimeStop = 0;
    NetworkDebug = 1;
    std::strcpy(GamePort, "0");
    GameIp[0] = 0;
    std::strcpy(GameName, "Fuzz host");
    std::strcpy(GamePass, host & 1 ? "secret" : "");
    std::strcpy(GameAdmin, host & 2 ? "boss" : "");
    ConnToMaster = host & 4 ? 1 : 0;
    MasterLinkUp = host & 8 ? 1 : 0;
    AdminSlots = host & 16 ? 1 : 0;
    MaxConns = host & 16 ? 3 : 8;
    std::strcpy(WelcomeText, host & 32 ? "Welcome" : "");
    SocketLinks = {};
    SocketLinks.handleNewGuestPacket = HandleNewGuestPacket;
    SocketLinks.sendScrutineering = SendScrutineering;
    if (!StartNetworking(true, nullptr)) {
        return 0;
    }
    if (host & 128) {
        AcceptedVersions[0] = ReadLe16(NetVersionStamp + 2);
        AcceptedVersions[1] = 0x1111;
        AcceptedVersionCount = 2;
    }
    const uint16_t port = net.StateOf(ListenSocket).local.port;
    const uint32_t guestIp = host & 64 ? PublicGuestIp : NetLoopbackIp;
    const FakeNetwork::Peer peer = net.ConnectPeer(port, {guestIp, 0});
    PollSockets(nullptr, nullptr);

    static const uint32_t ClockSteps[4] = {0, 900, 2100, 6100};
    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        const int control = record.control;
        const int available = record.available;
        std::vector<uint8_t> frame(static_cast<size_t>(available) + 1);
        frame[0] = static_cast<uint8_t>(record.n);
        std::memcpy(frame.data() + 1, record.bytes, static_cast<size_t>(available));
        net.PeerSend(peer, frame.data(), static_cast<int>(frame.size()));
        GameClock += ClockSteps[control & 3];
        PollSockets(nullptr, nullptr);
        if (control & 4) {
            net.SendDatagram({NetLoopbackIp, port}, {guestIp, 50000}, GameCodeText, 4);
        }
        if (control & 8) {
            net.SendDatagram({NetLoopbackIp, port}, {0x0a000001u, 50000}, GameCodeText, 4);
        }
        PollUdpSocket();
        if (control & 16) {
            uint8_t answer[MasterAuthorisationSize] = {SocketTable[SocketLimit].authNumber,
                                                       static_cast<uint8_t>(control >> 5), 0, 0, 7, 0, 0, 0};
            HandleMasterAuthorisation(answer);
        }
        CheckSentFrames(net, peer);
        CheckAdmissionState();
    }
    StopNetworking();
    SocketLinks = {};
    JoinerState = JS_NONE;
    PendingAuthorisationCount = 0;
    ClearAcceptedVersions();
    return 0;
}
