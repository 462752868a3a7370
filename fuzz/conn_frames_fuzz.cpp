// Frames from connected programs into HandleConnFrame, on a host with two
// guests (and a joiner) or on a guest of a session of three, with session
// frames run between them so that the stored batches go through the real
// HandleGamePacket and its registered handlers (the session packets among
// them: new connections, the joiner's admission, departures and votes, and
// the state checksum's request and answers: on the host both guests owe an
// answer and the host holds a block of its own, so that an answer reaches
// the comparison and its reports).
// After every frame each ring must hold whole entries only and no more than
// it can.
//
// Input: byte 0 picks the side (bit 0: guest) and the frame delay (bits
// 1-2: 0, 1, 50 or 200); then frames, each a control byte (bits 0-2: the
// connection, 3 the joiner and 4 out of bounds on either side; bits 3-5:
// session frames to run after it; bit 6: the clock moves 64 frames on), a
// size byte n and n bytes (fewer at the end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"
#include "fuzz/fuzz_support.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "net/state_checksum.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "vehicle/car_object.h"

namespace {

constexpr int Connections = 3;

void RegisterHandlers()
{
    static bool done = false;
    if (!done) {
        done = true;
        FuzzRegisterSessionPackets();
        ConnFrameLinks.handleJoinerPacket = [](int n, const uint8_t *bytes) {
            if (n < 0 || n > 254 || (n > 0 && bytes == nullptr)) {
                std::abort();
            }
        };
    }
}

void SetUpSession(bool guest, int frameDelay)
{
    IsHost = guest ? 0 : 1;
    OnlineFlag = 1;
    ResetSession(Connections, guest ? 2 : 0);
    FrameDelay = frameDelay;
    for (int k = 1; k < Connections; ++k) {
        ConnTable[k].ucid = static_cast<uint8_t>(k);
        ConnTable[k].numToForward = Connections;
        ConnTable[k].owesSyncReply = 1;
        ConnTable[k].inSync = static_cast<uint8_t>(k == 1);
    }
    RaceObject *race = CreateRaceObject();
    race->tick = 100000;
    AddFuzzPlayers(race, Connections);
    // Socket numbers no service hands out: sends fail and drop the record,
    // as a peer that went away does. The host has a joiner's socket too.
    const int sockets = guest ? 1 : Connections;
    for (int i = 0; i < sockets; ++i) {
        SocketRecord &record = SocketTable[i];
        record.Clear();
        record.socket = 1000 + i;
        record.connIndex = static_cast<uint8_t>(guest ? 0 : i + 1);
        record.sendEnabled = 1;
    }
    ConnectedSocketCount = sockets;
    JoinerState = guest ? JS_NONE : 2;
    SendStateChecksum(0x12341234u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Drop notices go to the debug log: not a file per input.
    std::strcpy(DebugLogPath, "/dev/null");
    RegisterHandlers();
    if (size < 1) {
        return 0;
    }
    static const int Delays[4] = {0, 1, 50, 200};
    const bool guest = (data[0] & 1) != 0;
    SetUpSession(guest, Delays[data[0] >> 1 & 3]);
    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        const int control = record.control;
        const int available = record.available;
        // The frame in a buffer of its own size, so that a read past it is
        // seen.
        uint8_t *frame = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(available) + 1));
        std::memcpy(frame, record.bytes, static_cast<size_t>(available));
        HandleConnFrame(control & 7, available, available > 0 ? frame : nullptr);
        std::free(frame);
        if (control & 64) {
            ClockFrame += 64;
        }
        for (int run = (control >> 3) & 7; run > 0 && AllConnsCaughtUp() && ConnCount > 0; --run) {
            RunSessionFrame();
        }
        for (int i = 0; i < ConnTableSize; ++i) {
            FuzzRingEntries(ConnTable[i]);
        }
        if (ConnCount < 0 || ConnCount > Connections) {
            std::abort();
        }
    }
    FuzzClearSockets();
    JoinerState = JS_NONE;
    DeleteRaceObject();
    ResetSession(0, 0);
    return 0;
}
