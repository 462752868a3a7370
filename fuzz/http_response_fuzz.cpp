// The downloader's reading of an HTTP response (the bytes ReceiveHttp
// takes from its socket), fed in chunks on a fixed file request. After each
// chunk: the header buffer, the received count and the result stay within
// their bounds, and a body is never written past the data buffer (the
// sanitizers watch the copies).
//
// Input: one byte of set-up (bit 0: the 768-byte header buffer of a game
// session; bit 1: a transfer resumed after 1,000 of 4,000 bytes, waiting
// for the rest's header), then records of [control][n][n bytes]; bit 0 of
// the control byte breaks the connection after the chunk (the server name
// is under ".invalid", so a resume fails at once without a look-up).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/text_utils.h"
#include "fuzz/fuzz_support.h"
#include "net/downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int setUp = data[0];
    Downloader.kind = DownloadKindFile;
    Downloader.result = 0;
    Downloader.headOnly = 0;
    Downloader.highResolution = 0;
    Downloader.code[0] = 0;
    Downloader.skin[0] = 0;
    CopyString(Downloader.server, "fuzz.invalid", sizeof(Downloader.server));
    CopyString(Downloader.path, "/file", sizeof(Downloader.path));
    // Saved nowhere: a finished transfer writes its bytes to the null device.
    CopyString(Downloader.fileName, "/dev/null", sizeof(Downloader.fileName));
    Downloader.expectedSize = 0;
    Downloader.expectedCheck = 0;
    Downloader.headerLimit = (setUp & 1) != 0 ? DownloadSessionHeaderSize : DownloadHeaderSize;
    Downloader.headerFill = 0;
    Downloader.headerDone = 0;
    Downloader.note = nullptr;
    Downloader.socket = NoNetSocket;
    Downloader.received = 0;
    Downloader.length = 0;
    Downloader.resumeOffset = 0;
    Downloader.data = nullptr;
    if ((setUp & 2) != 0) {
        Downloader.length = 4000;
        Downloader.data = new uint8_t[4000];
        Downloader.resumeOffset = 1000;
    }

    size_t at = 1;
    FuzzRecord record;
    while (Downloader.result.load() == 0 && NextFuzzRecord(data, size, at, record)) {
        DownloadHeaderBytes(record.bytes, record.available);
        if ((record.control & 1) != 0) {
            DownloadConnectionBroken(DownloadClosed, "CLOSED then");
        }
        const int result = Downloader.result.load();
        if (Downloader.headerFill < 0 || Downloader.headerFill > Downloader.headerLimit || result < 0 ||
            result > DownloadProgramError || Downloader.received.load() < 0 ||
            Downloader.received.load() > Downloader.length.load() ||
            static_cast<uint32_t>(Downloader.length.load()) > DownloadFileLimit) {
            std::abort();
        }
    }
    delete[] Downloader.data;
    Downloader.data = nullptr;
    Downloader.result = 0;
    Downloader.length = 0;
    Downloader.received = 0;
    return 0;
}
