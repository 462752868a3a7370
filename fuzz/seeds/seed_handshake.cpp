#include "fuzz/seeds/seed_handshake.h"

#include <cstdint>
#include <vector>

#include "net/join_messages.h"

namespace {

// Control bits of a step of new_guest_packets (see its source).
constexpr uint8_t SendHello = 4;
constexpr uint8_t MasterVerdict = 16;

// A step: the control byte and one framed message.
void AddStep(std::vector<uint8_t> &out, uint8_t control, const uint8_t *bytes, int n)
{
    out.push_back(control);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes, bytes + n);
}

}  // namespace

void WriteHandshakeSeeds(const SeedSink &sink)
{
    uint8_t m[TrackWelcomeMessageSize];

    // An open host: name, ping, track, Connect, the hello, checksums, a
    // skin-list request.
    std::vector<uint8_t> open = {32};
    AddStep(open, 0, m, BuildShortHandshake(m, StepSendName));
    AddStep(open, 0, m, BuildShortHandshake(m, StepSendPing));
    AddStep(open, 0, m, BuildConnectHandshake(m, StepSendTrack, 0, 0, 0, 0));
    AddStep(open, SendHello, m, BuildConnectHandshake(m, StepConnect, 0, 0, 0, 0));
    const uint32_t sums[4] = {1, 2, 3, 0};
    AddStep(open, 0, m, BuildCarDataChecksums(m, sums));
    AddStep(open, 0, m, BuildSkinListRequest(m));
    sink("new_guest_packets", "open_host.bin", open);

    // A host with both passwords: the challenge, an answer, Alive, a time-out.
    std::vector<uint8_t> passwords = {3};
    AddStep(passwords, 0, m, BuildConnectHandshake(m, StepSendTrack, 0, 0, 0, 0));
    AddStep(passwords, 1, m, BuildConnectHandshake(m, StepSendTrack, 0x12345679, 0, 0, 0));
    AddStep(passwords, 2, m, BuildShortHandshake(m, StepAlive));
    AddStep(passwords, 3, m, BuildConnectHandshake(m, StepConnect, 0, 0, 0, 0));
    sink("new_guest_packets", "passwords.bin", passwords);

    // An internet host with its master link: Host Auth and the verdict.
    std::vector<uint8_t> master = {12};
    AddStep(master, MasterVerdict, m, BuildHostAuthHandshake(m, "Driver", 0x4321, 0x01020304));
    AddStep(master, 0, m, BuildConnectHandshake(m, StepSendTrack, 0, 77, 1, 2));
    AddStep(master, SendHello, m, BuildConnectHandshake(m, StepConnect, 0, 0, 0, 0));
    sink("new_guest_packets", "master.bin", master);
}
