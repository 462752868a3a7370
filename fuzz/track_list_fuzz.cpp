// A track request on an online host with a track list: the list file and
// the request from the input, sent by the host itself or by a guest with or
// without admin rights and the guests-select-track rule. The list is read
// with its 7-character lines, a request for another site may be rewritten
// to a listed line, and the refusals are formed and sent.
//
// Input: byte 0 picks the sender (bit 0: a guest; bit 1: the guest is an
// admin; bit 2: rule flag 2; bit 3: the host is racing); bytes 1..36 the
// 36-byte request (zeros when cut short); the rest is the list file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/command_line.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::strcpy(DebugLogPath, "/dev/null");
    static bool registered = false;
    if (!registered) {
        registered = true;
        FuzzScratch();
        RegisterTrackChangePackets();
        RaceLinks.printMessage = [](const char *text, int) {
            if (std::strlen(text) >= 64) {
                std::abort();  // longer than a message packet's text
            }
        };
    }
    if (size < 1) {
        return 0;
    }
    const int control = data[0];
    uint8_t request[TrackPacketSize] = {};
    const size_t taken = size - 1 < sizeof(request) ? size - 1 : sizeof(request);
    std::memcpy(request, data + 1, taken);
    request[0] = MP_TRACK;
    const size_t listAt = 1 + taken;
    std::strcpy(CommandLineSettings.tracksFile, FuzzWriteFile("tracks.txt", data + listAt, size - listAt));

    IsHost = 1;
    OnlineFlag = 1;
    ResetSession(2, 0);
    GameState = (control & 8) != 0 ? 2 : 1;
    ConnTable[1].ucid = 1;
    ConnTable[1].admin = (control & 2) != 0 ? 1 : 0;
    HostRuleFlags = (control & 4) != 0 ? 2 : 0;
    std::strcpy(MapName, "Abbey Road");
    // A socket number no service hands out: the reply's send fails and drops
    // the record, as a guest that went away does.
    SocketRecord &record = SocketTable[0];
    record.Clear();
    record.socket = 1000;
    record.connIndex = 1;
    record.sendEnabled = 1;
    ConnectedSocketCount = 1;

    HandleReliablePacket(request, (control & 1) != 0 ? 1 : 0, TrackPacketSize);

    SocketTable[0].Close(true);
    SocketTable[0].Clear();
    ConnectedSocketCount = 0;
    FuzzRemoveFile("tracks.txt");
    CommandLineSettings.tracksFile[0] = 0;
    ResetSession(0, 0);
    return 0;
}
