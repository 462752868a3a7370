// A TCP stream split into frames as the socket poll splits it: the input is
// cut into reads by its own control bytes, and the frame handler sometimes
// closes its record, moves the next record into its place, resets it or
// empties its buffer, as admission and the removal of a connection do.
//
// Input: a sequence of reads, each a control byte c and then (c & 63) + 1
// bytes of the stream (fewer at the end of the input). A frame whose first
// byte is 0..3 (modulo 8) makes the handler close, move, reset or empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"
#include "net/socket_layer.h"

namespace {

void TakeFuzzFrame(int, int size, const uint8_t *bytes)
{
    if (size < 1 || size > 255) {
        std::abort();
    }
    switch (bytes[0] % 8) {
    case 0:
        SocketTable[0].Close(true);
        break;
    case 1:
        SocketTable[0] = SocketTable[1];
        SocketTable[0].Renew();
        SocketTable[1].Clear();
        break;
    case 2:
        SocketTable[0].Clear();
        break;
    case 3:
        SocketTable[0].fill = 0;
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The close's notice goes to the debug log: not a file per input.
    std::strcpy(DebugLogPath, "/dev/null");
    SocketTable[0].Clear();
    SocketTable[1].Clear();
    // The record that moves in holds half a frame of its own.
    SocketTable[1].receiveBuffer[0] = 9;
    SocketTable[1].fill = 2;
    size_t at = 0;
    while (at < size) {
        const size_t wanted = (data[at] & 63u) + 1u;
        ++at;
        SocketRecord &record = SocketTable[0];
        const size_t room = ReceiveBufferSize - record.fill;
        size_t n = wanted < size - at ? wanted : size - at;
        n = n < room ? n : room;
        std::memcpy(record.receiveBuffer + record.fill, data + at, n);
        at += n;
        if (SplitFramedPackets(&record, 0, static_cast<int>(n), TakeFuzzFrame)) {
            // The poll drops a peer that sent a size byte 0.
            SocketTable[0].Close(true);
            SocketTable[0].Clear();
        }
        if (SocketTable[0].fill > ReceiveBufferSize) {
            std::abort();
        }
    }
    SocketTable[0].Close(true);
    SocketTable[1].Close(true);
    return 0;
}
