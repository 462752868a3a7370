#include "net/guest_time_sync.h"

#include <cstring>

#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "race/game_state.h"
#include "race/session_clock.h"

uint8_t HostInSimPrefixes[8] = {};

namespace {

// The game clock stands at least this many frames past the start frame,
// so that the clock origin is never before 0.
constexpr uint32_t StartClockLead = 800;

// A guest's packet from the host (connection 0) of the one size both
// packets have; another size drops the host's link.
bool FromHost(int c, const uint8_t *packet, int n)
{
    if (IsHost || MultiplayerReplayPlaying || c != 0) {
        return false;
    }
    if (n != TimeSyncPacketSize) {
        RejectInvalidPacket(c, packet[0]);
        return false;
    }
    return true;
}

// Lines connection c's ring up with the start frame: entry k of the ring is
// the entry of frame start + k. Its entries began at its first frame: d > 0
// puts d blanks before them, d < 0 drops the -d entries of frames already
// run (all it holds at most; later batches of such frames are counted, not
// stored). Blanks that do not fit overflow the ring, which drops the
// connection where this program can.
void AlignRing(int c, uint32_t start)
{
    Conn &conn = ConnTable[c];
    if (conn.framesStored == 0) {
        conn.framesStored = start;
        return;
    }
    const int d = static_cast<int16_t>(static_cast<uint16_t>(conn.firstFrame - static_cast<uint16_t>(start)));
    ConnLogF("Difference %d", d);
    int moved = d;
    if (d > 0) {
        moved = conn.InsertFrontBlanks(d);
        if (moved < d) {
            ReportRingOverflow("SYNC", c);
        }
    } else if (d < 0) {
        conn.DropFrontEntries(-d);
    }
    ConnLogF("USE Deduct %d", conn.firstFrame);
    conn.framesStored += start - conn.firstFrame + static_cast<uint32_t>(moved);
}

void HandleTimeSync(int c, const uint8_t *packet, int n)
{
    // Once, between the session record (which put the session online) and
    // the first session frame.
    if (!FromHost(c, packet, n) || OnlineFlag == 0 || SessionFrameCount != 0) {
        return;
    }
    const uint32_t start = ReadLe32(packet + 4);
    // A host starts a joiner at its own session frame count + 1, never at
    // 0 (which would leave the sync open for another); nor at a frame the
    // game clock cannot hold.
    if (start == 0 || start > UINT32_MAX / 10 - StartClockLead) {
        RejectInvalidPacket(c, packet[0]);
        return;
    }
    std::memset(HostInSimPrefixes, 0, sizeof(HostInSimPrefixes));
    ConnLogF("RXPacket %d", static_cast<int>(start));
    const uint32_t least = (start + StartClockLead) * 10;
    if (GameClock < least) {
        GameClock = least;
    }
    InitTime = GameClock - start * 10;
    for (int i = 0; i < ConnCount; ++i) {
        AlignRing(i, start);
    }
    ClockFrame = start;
    OwnFrameMark = start;
    SessionFrameCount = start;
    RaceFrameBase = ReadLe32(packet + 8);
}

void HandleInSimPrefixes(int c, const uint8_t *packet, int n)
{
    if (!FromHost(c, packet, n)) {
        return;
    }
    std::memcpy(HostInSimPrefixes, packet + 4, sizeof(HostInSimPrefixes));
}

}  // namespace

void RegisterGuestTimeSync()
{
    SetReliablePacketHandler(MP_TIME_SYNC, HandleTimeSync);
    SetReliablePacketHandler(MP_INSIM_PREFIXES, HandleInSimPrefixes);
}
