// A joining guest's intake: frames from the host link into
// HandleJoinStatePacket, as the connect screen hands them over in states
// 26-27 and on, on a guest admitted into a session of three connections
// (the host, another guest, itself), the requests to the host going to a
// socket no service knows. The input's frames are join-state
// records, with MP_TIME_SYNC (34) and MP_INSIM_PREFIXES (84) interleaved as
// the host's reliable frames, and batches of the host and of the other
// guest (forwarded) that may come before the sync; session frames run
// between them once the clock started. After every frame the connection
// table holds at most 48 and each ring whole entries only; right after the
// sync every connection's frame count agrees with what its ring holds.
//
// Input: byte 0 the frame delay (bits 0-1: 0, 1, 50 or 200) and whether the
// intake starts with the final block's three records (bit 2: the host, the
// other guest, the session record); then frames, each a control byte and
// a size byte n with n bytes (fewer at the end of the input). Control bits
// 0-1: 0 the bytes as a join-state record; 1 a reliable frame {1, 34, 0, 0,
// 0, 8 bytes}, the first n (at most 8) bytes taken as the start frame and
// race frame base; 2 a reliable frame {1, 84, 0, 0, 0, 8 bytes}; 3 the bytes
// as a game batch of the host (bit 2 clear) or forwarded from the other
// guest (bit 2 set). Bits 3-5: session frames to run after it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"
#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/join_requests.h"
#include "net/join_state_intake.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"

namespace {

constexpr int Own = 2;
constexpr uint8_t OtherUcid = 3;

void RegisterHandlers()
{
    static bool done = false;
    if (!done) {
        done = true;
        FuzzRegisterSessionPackets();
        RaceLinks.ownConnection = [] { return OwnConnIndex; };
        JoinScreenLinks.showConnectMessage = [](const char *) { return 1; };
    }
}

void Take(const uint8_t *bytes, int n)
{
    // The frame in a buffer of its own size, so that a read past it is seen.
    uint8_t *frame = static_cast<uint8_t *>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (n > 0) {
        std::memcpy(frame, bytes, static_cast<size_t>(n));
    }
    HandleJoinStatePacket(n > 0 ? frame : nullptr, n);
    std::free(frame);
}

void TakeFinalBlock()
{
    uint8_t conn[60] = {7, 0, 1, 0, 'H', 'o', 's', 't'};
    Take(conn, sizeof(conn));
    conn[1] = OtherUcid;
    conn[2] = 0;
    std::memcpy(conn + 4, "Other", 6);
    Take(conn, sizeof(conn));
    uint8_t session[72] = {19, 4};
    Take(session, sizeof(session));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::strcpy(DebugLogPath, "/dev/null");
    RegisterHandlers();
    if (size < 1) {
        return 0;
    }
    static const int Delays[4] = {0, 1, 50, 200};
    IsHost = 0;
    OnlineFlag = 0;
    GameClock = 100000;
    ResetSession(0, Own);
    FrameDelay = Delays[data[0] & 3];
    CreateRaceObject();
    // The host's link: a socket number no service hands out, so a send fails
    // and drops the record as a peer that went away does.
    SocketRecord &link = SocketTable[0];
    link.Clear();
    link.socket = 1000;
    link.connIndex = 0;
    ConnectedSocketCount = 1;
    BeginJoinIntake(1);
    if (data[0] & 4) {
        TakeFinalBlock();
    }
    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        const int control = record.control;
        const int available = record.available;
        const uint8_t *bytes = record.bytes;
        const bool wasSynced = SessionFrameCount != 0;
        uint8_t frame[260] = {};
        int length = 0;
        switch (control & 3) {
        case 0:
            Take(bytes, available);
            break;
        case 1:
        case 2:
            frame[0] = 1;
            frame[1] = (control & 3) == 1 ? MP_TIME_SYNC : MP_INSIM_PREFIXES;
            std::memcpy(frame + 5, bytes, static_cast<size_t>(available < 8 ? available : 8));
            Take(frame, 13);
            break;
        default:
            if (control & 4) {
                frame[0] = 2;
                frame[1] = OtherUcid;
                length = 2;
            }
            std::memcpy(frame + length, bytes, static_cast<size_t>(available));
            frame[length] = 0;  // a game batch
            Take(frame, length + available);
            break;
        }
        const bool synced = OnlineFlag != 0 && SessionFrameCount != 0;
        const bool justSynced = !wasSynced && synced;
        if (ConnCount < 0 || ConnCount > ConnTableSize) {
            std::abort();
        }
        for (int i = 0; i < ConnTableSize; ++i) {
            const int entries = FuzzRingEntries(ConnTable[i]);
            // Just lined up: entry k is the entry of the start frame + k,
            // and a count still behind it holds nothing.
            const int32_t ahead = static_cast<int32_t>(ConnTable[i].framesStored - SessionFrameCount);
            if (justSynced && i < ConnCount && entries != (ahead > 0 ? ahead : 0)) {
                std::abort();
            }
        }
        for (int run = (control >> 3) & 7; run > 0 && synced && AllConnsCaughtUp(); --run) {
            RunSessionFrame();
        }
    }
    FuzzClearSockets();
    SetOnline(0);
    DeleteRaceObject();
    ResetSession(0, 0);
    return 0;
}
