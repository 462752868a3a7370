/*
 * Fetches one skin or file at a time over plain HTTP on a worker thread. A starter fills the
 * shared Downloader record, sets busy and starts DownloadThreadProc, which connects, sends the
 * request and calls ReceiveHttp until a result is set. While busy is set the transfer's plain
 * fields are the thread's to use, and it clears busy as its last step. The first result set is the
 * one that stays. A finished skin waits in memory until HandOverDownloadedSkin takes it, while a
 * file is written by the thread itself; failure texts reach the main thread through
 * DownloaderMessages under its own lock.
 */
#include "net/downloader.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/checksum.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"

// The thread reads the plain fields without a lock, so a starter writes them only while busy is 0
// and before the thread exists. What both sides touch during a transfer is atomic.
DownloaderState Downloader;
// The thread measures silence on this clock, not on real time: unless PublishDownloaderClock is
// called it stands still and no transfer times out.
std::atomic<uint32_t> DownloaderClock{0};
// Each callback may be null. Without them there is no session, the network counts as held and the
// debug display as off.
DownloaderLinkServices DownloaderLinks = {};

namespace {

// The hand-over lock (skinReady) is DownloaderHandOverLock; the message
// lock is DownloaderMessageLock.

// Set to end a transfer at once (StopDownloader): the thread leaves its
// loops and the hand-over wait.
std::atomic<int> StopRequest{0};

// The thread of the transfer; one still running when the program's objects
// are destroyed is stopped and waited for rather than left behind.
struct TransferThread {
    std::thread thread;
    ~TransferThread()
    {
        if (thread.joinable()) {
            // The stop request must come before the join: a thread waiting for its skin to be
            // taken would otherwise wait for a main thread that is itself waiting here.
            StopRequest.store(1, std::memory_order_release);
            thread.join();
        }
    }
};
TransferThread DownloadThreadHolder;
std::thread &DownloadThread = DownloadThreadHolder.thread;

// A refusal of high-resolution skins waiting for the main thread: 1 cars,
// 2 helmets, 0 none.
std::atomic<int> HighResolutionRefused{0};

// Switches the refused high-resolution option back to normal skins (main
// thread).
void ApplyHighResolutionRefusal()
{
    // The exchange reads and clears in one step, so a refusal is applied once and one stored at
    // the same moment is not lost.
    const int refused = HighResolutionRefused.exchange(0, std::memory_order_acq_rel);
    if (refused != 0) {
        int &choice = refused == 2 ? HelmetSkins : AutoGetSkins;
        // Only a choice still at high resolution is lowered; one changed in the meantime is kept.
        if (choice == 2) {
            choice = 1;
        }
    }
}

char SkinServerText[64];
char UpdateServerText[64];

// "address:port": a non-empty address without "/", a port of 1..65535.
bool IsServerWithPort(const char *text, int size)
{
    // The length test comes before the copy, so an overlong text is refused as a whole and not cut
    // to a different server.
    if (text == nullptr || text[0] == 0 || std::strlen(text) >= static_cast<size_t>(size) ||
        std::strchr(text, '/') != nullptr) {
        return false;
    }
    const char *colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text) {
        return false;
    }
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    // The port must run to the end of the text: "localhost:8080" passes, "localhost:80x",
    // "localhost:" and ":80" do not.
    return end != colon + 1 && *end == 0 && port >= 1 && port <= 65535;
}

// The variable's server when it is well formed, else the fallback.
const char *ServerFromEnvironment(char *out, int size, const char *variable, const char *fallback)
{
    // The variable has to name a port even when it is 80; a bare host name is not accepted and the
    // fallback is used.
    const char *given = std::getenv(variable);
    CopyString(out, IsServerWithPort(given, size) ? given : fallback, size);
    return out;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SessionExists()
{
    return DownloaderLinks.sessionExists != nullptr && DownloaderLinks.sessionExists() != 0;
}

bool NetworkHeld()
{
    // A missing callback counts as held, the opposite of the other two checks, so that transfers
    // can run without it.
    return DownloaderLinks.networkHeld == nullptr || DownloaderLinks.networkHeld() != 0;
}

bool NetworkDebugShown()
{
    return DownloaderLinks.networkDebug != nullptr && DownloaderLinks.networkDebug() != 0;
}

void EndSkinTransferInQueue()
{
    if (DownloaderLinks.skinTransferEnded != nullptr) {
        DownloaderLinks.skinTransferEnded();
    }
}

// The option that allows high-resolution skins of this kind: the download
// choice 2 ("high res") of helmets or of cars.
int &HighResolutionChoice(const char *code)
{
    return EqualsNoCase(code, "HEL") ? HelmetSkins : AutoGetSkins;
}

void FreeData()
{
    delete[] Downloader.data;
    // The pointer has to be null again: EndHeader takes a buffer left at the start of a fresh
    // transfer for a program error.
    Downloader.data = nullptr;
}

void SetResult(int code)
{
    SetDownloadResult(code);
}

// "%s RESUMED" with the note, for the network debug display; the resume
// offset is done with.
void NoteResumed()
{
    if (Downloader.debugNotes != 0) {
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        std::snprintf(DownloaderMessages.resumeNote, sizeof(DownloaderMessages.resumeNote), "%s RESUMED",
                      Downloader.note != nullptr ? Downloader.note : "");
    }
    // Zero also allows the next resume, since DownloadConnectionBroken refuses one while an offset
    // is set.
    Downloader.resumeOffset = 0;
}

// Splits "name[:port]" into the name and the port (80 without one).
bool SplitServer(const char *server, char *name, int size, int *port)
{
    const char *colon = std::strrchr(server, ':');
    // For "example:8080" n is 7, which leaves the name "example" and port 8080. An empty name, or
    // one that does not fit with its terminator, is refused.
    const int n = colon != nullptr ? static_cast<int>(colon - server) : static_cast<int>(std::strlen(server));
    if (n < 1 || n >= size) {
        return false;
    }
    std::memcpy(name, server, static_cast<size_t>(n));
    name[n] = 0;
    *port = 80;
    if (colon != nullptr) {
        char *end = nullptr;
        const long value = std::strtol(colon + 1, &end, 10);
        // A colon requires a valid port: "example:" fails and does not fall back to 80.
        if (end == colon + 1 || *end != 0 || value < 1 || value > 65535) {
            return false;
        }
        *port = static_cast<int>(value);
    }
    return true;
}

void CloseTransferSocket()
{
    // Clearing the field makes a second call harmless; ConnectHttp and the end of the thread both
    // call this.
    if (Downloader.socket != NoNetSocket) {
        NetSockets().Close(Downloader.socket);
        Downloader.socket = NoNetSocket;
    }
}

// Opens the connection and sends the request: 0, or the result it failed
// with (3 to 7).
int ConnectHttp()
{
    // On a resume the broken connection's socket is still stored, so it is closed first. The
    // header state starts again because the new response brings its own header, but data, length
    // and resumeOffset stay.
    CloseTransferSocket();
    Downloader.headerDone = 0;
    Downloader.headerFill = 0;
    char name[DownloadServerSize];
    int port = 80;
    uint32_t ip = 0;
    // The order matters: reserved names are refused before any lookup, and a dotted address is
    // parsed without asking the resolver.
    if (!SplitServer(Downloader.server, name, sizeof(name), &port) || IsReservedInvalidName(name) ||
        (!ParseDottedIp(name, &ip) && !NetSockets().Resolve(name, &ip))) {
        Downloader.connectFailed = 1;
        return DownloadNoAddress;
    }
    NetError error = NetError::None;
    const NetSocket socket = NetSockets().OpenTcp(&error);
    if (socket == NoNetSocket) {
        Downloader.connectFailed = 1;
        return DownloadNoSocket;
    }
    // Stored before the connect, so that the close at the end of the thread also covers a connect
    // that fails.
    Downloader.socket = socket;
    SleepMs(10);
    if (!NetSockets().ConnectTcp(socket, NetAddress{ip, static_cast<uint16_t>(port)}, NetConnectTimeoutMs, &error)) {
        Downloader.connectFailed = 1;
        return DownloadNoConnect;
    }
    char request[512];
    const int n = BuildDownloadRequest(request, sizeof(request));
    SleepMs(10);
    if (n < 1) {
        return DownloadRequestFailed;
    }
    // The socket does not block: a full send buffer is waited out in short
    // steps, for as long as the silence limit allows.
    int sent = 0;
    // Waits and partial sends both use up a try, and 1000 waits of 10 ms bound the loop to about
    // ten seconds.
    for (int tries = 0; sent < n && tries < 1000; ++tries) {
        const NetIoResult r = NetSockets().Send(socket, request + sent, n - sent);
        if (r.error == NetError::WouldBlock) {
            SleepMs(10);
            continue;
        }
        if (r.error != NetError::None || r.bytes < 1) {
            return DownloadRequestFailed;
        }
        sent += r.bytes;
    }
    // Running out of tries leaves sent below n and counts as a failed request.
    return sent == n ? 0 : DownloadRequestFailed;
}

void FinishTransfer()
{
    const int length = Downloader.length.load(std::memory_order_relaxed);
    // The checksum is compared only when an expected size was given; a skin transfer has none and
    // skips it.
    if (Downloader.expectedSize != 0 && CrcOfBlock(Downloader.data, length) != Downloader.expectedCheck) {
        SetResult(DownloadCorrupted);
        return;
    }
    if (Downloader.kind == DownloadKindSkin) {
        {
            // From here the main thread may read the data buffer. The buffer stays valid because
            // this function does not return, and so the thread does not free it, until skinReady
            // is 0 again.
            const std::lock_guard<std::mutex> lock(DownloaderHandOverLock);
            Downloader.skinReady.store(1, std::memory_order_release);
        }
        // PollDownloader sets the result, then releases the thread.
        while (Downloader.skinReady.load(std::memory_order_acquire) != 0) {
            if (StopRequest.load(std::memory_order_acquire) != 0) {
                const std::lock_guard<std::mutex> lock(DownloaderHandOverLock);
                // Asked again under the lock: the main thread may have taken the skin between the
                // loop's test and here, and then its result stands.
                if (Downloader.skinReady.load(std::memory_order_acquire) != 0) {
                    Downloader.skinReady.store(0, std::memory_order_release);
                    SetResult(DownloadCancelled);
                }
                break;
            }
            SleepMs(100);
        }
        return;
    }
    std::FILE *file = std::fopen(Downloader.fileName, "wb");
    if (file == nullptr) {
        SetResult(DownloadNotSaved);
        return;
    }
    const bool written = std::fwrite(Downloader.data, 1, static_cast<size_t>(length), file) ==
                         static_cast<size_t>(length);
    // Buffered bytes may reach the disk only at the close, so a failing close counts as not saved
    // even when every write succeeded.
    const bool closed = std::fclose(file) == 0;
    SetResult(written && closed ? DownloadDone : DownloadNotSaved);
}

// Only the text is lowered, so the prefix must be given in lower case.
bool HasPrefixNoCase(const char *text, int n, const char *prefix)
{
    const int p = static_cast<int>(std::strlen(prefix));
    if (n < p) {
        return false;
    }
    for (int i = 0; i < p; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The status line: 0 to go on (200 or 206), else the result.
int ReadStatusLine(const char *line, int n, int *status)
{
    // In "HTTP/1.1 200 OK" the point is at index 6, the space at 8 and the code starts at 9. The
    // version digits themselves are not checked.
    if (!HasPrefixNoCase(line, n, "http/") || n < 9 || line[6] != '.' || line[8] != ' ') {
        return DownloadUnknownProtocol;
    }
    struct StatusResult {
        const char *text;
        int result;
    };
    static constexpr StatusResult Statuses[] = {
        {"404 ", DownloadNotFound},       {"302 ", DownloadRedirect},        {"450 ", DownloadWrongPassword},
        {"451 ", DownloadNoHighResolution}, {"452 ", DownloadUnknownUser},   {"453 ", DownloadInvalidRequest},
        {"454 ", DownloadNoDatabase},     {"200 ", 0},                       {"206 ", 0},
    };
    for (const StatusResult &s : Statuses) {
        // The space after the code is part of the match, which is why the line needs 13
        // characters: 9 before the code and 4 for the code with its space.
        if (n >= 13 && std::memcmp(line + 9, s.text, 4) == 0) {
            *status = std::atoi(s.text);
            return s.result;
        }
    }
    return DownloadUnknownStatus;
}

// "content-length: " and its digits: the value (capped far above any limit
// so that it cannot overflow), or -1 when it is not a plain number.
int64_t ReadContentLength(const char *line, int n)
{
    // The length of "content-length: " with its space; the caller has already matched that prefix.
    constexpr int PrefixLength = 16;
    int i = PrefixLength;
    int64_t value = 0;
    int digits = 0;
    for (; i < n && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (line[i] - '0');
        // At the cap the next step gives at most ten times 2^40 plus 9, which still fits in 64
        // bits, however many digits follow.
        if (value > (int64_t{1} << 40)) {
            value = int64_t{1} << 40;
        }
    }
    while (i < n && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    // Blanks after the number are allowed, anything else is not: "1200 " gives 1200, "12a" and an
    // empty value give -1.
    return digits == 0 || i != n ? -1 : value;
}

// What the header parse found, kept between the steps only in the header
// buffer: it is read again from its start after every receive.
struct HeaderParse {
    int status = 0;
    int64_t contentLength = 0;  // -1: a length that is no number
    bool lengthSeen = false;
};

// Reads the buffered header: 0 while it is not complete, else its end's
// result (0 is then DownloadRunning with *bodyStart set).
int ParseHeader(HeaderParse *parse, int *bodyStart, bool *complete)
{
    const char *buffer = Downloader.header;
    const int fill = Downloader.headerFill;
    int pos = 0;
    int lineNumber = 0;
    *complete = false;
    while (true) {
        int end = pos;
        // A zero byte ends a line just as a line feed or carriage return does.
        while (end < fill && buffer[end] != 0 && buffer[end] != '\n' && buffer[end] != '\r') {
            ++end;
        }
        // A line whose end has not arrived: wait, unless it can never end
        // inside the buffer.
        if (end == fill || (buffer[end] == '\r' && end + 1 == fill)) {
            if ((lineNumber == 0 && end - pos >= DownloadLineLimit) || fill >= Downloader.headerLimit) {
                return DownloadHeaderTooLong;
            }
            return 0;
        }
        int next = end + 1;
        // Two different line-end characters in either order count as one end. After the last field
        // "\r\n\r\n" is thus one line end and one empty line, and the body starts behind all four
        // bytes.
        if (buffer[end] == '\n' && next < fill && buffer[next] == '\r') {
            ++next;
        } else if (buffer[end] == '\r' && next < fill && buffer[next] == '\n') {
            ++next;
        }
        // Only the part handed to the checks is cut; pos still moves past the whole line, so a
        // long field does not disturb the next one.
        const int n = end - pos < DownloadLineLimit ? end - pos : DownloadLineLimit;
        const char *line = buffer + pos;
        if (lineNumber == 0) {
            // A refusing status ends the transfer at once, without waiting for the rest of the
            // header.
            const int r = ReadStatusLine(line, n, &parse->status);
            if (r != 0) {
                return r;
            }
        } else if (n == 0) {
            *bodyStart = next;
            *complete = true;
            return 0;
        } else if (HasPrefixNoCase(line, n, "content-length: ")) {
            parse->contentLength = ReadContentLength(line, n);
            parse->lengthSeen = true;
        }
        ++lineNumber;
        pos = next;
    }
}

// The header has ended: the checks of the length, the data buffer and the
// body bytes that came with the header.
void EndHeader(const HeaderParse &parse, int bodyStart)
{
    // A missing length and a length of 0 are refused alike, so the buffer allocated below holds at
    // least one byte.
    if (!parse.lengthSeen || parse.contentLength == 0) {
        SetResult(DownloadNoSize);
        return;
    }
    if (parse.contentLength < 0) {
        SetResult(DownloadNoSize);
        return;
    }
    const int64_t offset = Downloader.resumeOffset;
    // A resumed response announces only the rest: with 1000 bytes in all and 400 already held it
    // has to say 600. A plain 200 would send the body from its start and is refused below.
    const int64_t length = parse.contentLength + offset;
    if (offset != 0) {
        // A resumed transfer goes on only with the rest of the same body:
        // the data buffer was made for the first length.
        if (parse.status != 206 || length != Downloader.length.load(std::memory_order_relaxed) ||
            Downloader.data == nullptr) {
            SetResult(DownloadWrongSize);
            return;
        }
    } else if (Downloader.expectedSize != 0 && length != Downloader.expectedSize) {
        SetResult(DownloadWrongSize);
        return;
    }
    const uint32_t limit = Downloader.kind == DownloadKindSkin ? DownloadSkinLimit : DownloadFileLimit;
    // This limit comes before the allocation and before the length is narrowed to int, so neither
    // sees an oversized value.
    if (length > limit) {
        SetResult(DownloadTooBig);
        return;
    }
    // A HEAD request ends here: the status and the announced length are all it is for, and no
    // buffer is made.
    if (Downloader.headOnly != 0) {
        Downloader.headerDone = 1;
        SetResult(DownloadDone);
        return;
    }
    if (offset == 0) {
        // A fresh transfer must not find an old buffer, whose pointer would be overwritten and its
        // memory lost.
        if (Downloader.data != nullptr) {
            SetResult(DownloadProgramError);
            return;
        }
        // The nothrow form gives null when memory runs out, which becomes a result; an exception
        // would leave the thread's function and end the program.
        Downloader.data = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
        if (Downloader.data == nullptr) {
            SetResult(DownloadProgramError);
            return;
        }
        // A length other than 0 is also what CancelTransfer waits for: a transfer can be cancelled
        // from here on.
        Downloader.length.store(static_cast<int>(length), std::memory_order_release);
    }
    const int bodyBytes = Downloader.headerFill - bodyStart;
    // Bytes beyond the announced length are refused, not cut off, and the test comes before the
    // copy so that it stays inside the buffer.
    if (offset + bodyBytes > length) {
        SetResult(DownloadTooMuchData);
        return;
    }
    if (bodyBytes > 0) {
        std::memcpy(Downloader.data + offset, Downloader.header + bodyStart, static_cast<size_t>(bodyBytes));
    }
    Downloader.received.store(static_cast<int>(offset) + bodyBytes, std::memory_order_release);
    // The local offset is used from here on, because NoteResumed sets the shared one to 0.
    if (offset != 0) {
        NoteResumed();
    }
    Downloader.headerDone = 1;
    // A small body can arrive complete with its header; no later receive would then come to finish
    // it.
    if (Downloader.received.load(std::memory_order_relaxed) == length) {
        FinishTransfer();
    }
}

// Turns the way a connection ended into a result and a note. The note later stands in front of a
// file transfer's failure text, so a resumed transfer that then falls silent reads "CLOSED then
// Time out".
int CloseCode(NetError error, const char **note)
{
    switch (error) {
    case NetError::NetDown:
        *note = nullptr;
        return DownloadSubsystemFailed;
    case NetError::ConnAborted:
        *note = "CONNABORTED then";
        return DownloadConnAborted;
    case NetError::ConnReset:
        *note = "CONNRESET then";
        return DownloadConnReset;
    default:
        *note = "CLOSED then";
        return DownloadClosed;
    }
}

void DownloadThreadProc()
{
    Downloader.result.store(0, std::memory_order_release);
    Downloader.resumeOffset = 0;
    Downloader.received.store(0, std::memory_order_release);
    Downloader.length.store(0, std::memory_order_release);
    // A pause of up to 250 ms before connecting, in steps of 10 ms so that a stop request cuts it
    // short.
    for (int i = 0; i < 25 && StopRequest.load(std::memory_order_acquire) == 0; ++i) {
        SleepMs(10);
    }
    const int failed = ConnectHttp();
    if (failed != 0) {
        SetResult(failed);
    } else {
        // Silence is counted from the moment the request was sent, not from the start of the
        // connect.
        Downloader.lastData = DownloaderClock.load(std::memory_order_acquire);
        while (Downloader.result.load(std::memory_order_acquire) == DownloadRunning) {
            if (StopRequest.load(std::memory_order_acquire) != 0) {
                SetResult(DownloadCancelled);
                break;
            }
            SleepMs(10);
            ReceiveHttp();
            // The unsigned difference stays right when the clock wraps. A long hand-over wait
            // cannot turn into a time-out, because the result is set by then and SetResult keeps
            // the first one.
            if (DownloaderClock.load(std::memory_order_acquire) - Downloader.lastData > DownloadSilenceLimitMs) {
                SetResult(DownloadTimeOut);
                break;
            }
        }
    }
    // The order counts: the report still needs the result and names in the record, and busy is
    // cleared last because a starter may overwrite the whole record as soon as it reads 0.
    CloseTransferSocket();
    ReportTransfer();
    FreeData();
    Downloader.busy.store(0, std::memory_order_release);
}

// A thread of an earlier transfer that has ended (busy 0) is joined before
// the next starts.
void JoinEndedThread()
{
    // This blocks while a thread runs, so callers first see busy at 0 or set the stop request. It
    // is also needed because assigning to a joinable std::thread ends the program.
    if (DownloadThread.joinable()) {
        DownloadThread.join();
    }
}

bool StartThread()
{
    JoinEndedThread();
    // Cleared before the new thread exists, so an old stop request cannot end it and a new one
    // cannot be lost.
    StopRequest.store(0, std::memory_order_release);
    // The std::thread constructor throws when the system gives no thread; the callers want a plain
    // failure they can report.
    try {
        DownloadThread = std::thread(DownloadThreadProc);
    } catch (...) {
        return false;
    }
    return true;
}

void ClearTransfer()
{
    Downloader.result.store(0, std::memory_order_release);
    Downloader.note = nullptr;
    Downloader.expectedSize = 0;
    Downloader.expectedCheck = 0;
    Downloader.received.store(0, std::memory_order_release);
    Downloader.length.store(0, std::memory_order_release);
    Downloader.headerFill = 0;
    Downloader.headerDone = 0;
    // Asked here, on the starting thread, so the worker reads a stored number and does not call
    // back into the program for it.
    Downloader.debugNotes = NetworkDebugShown() ? 1 : 0;
}

}  // namespace

const char *SkinServer()
{
    // The variable is read anew on each call. The text lies in one static buffer that the next
    // call writes again, so StartTransfer copies it.
    return ServerFromEnvironment(SkinServerText, sizeof(SkinServerText), "KZV_SKIN_SERVER", SkinServerName);
}

const char *UpdateServer()
{
    return ServerFromEnvironment(UpdateServerText, sizeof(UpdateServerText), "KZV_UPDATE_SERVER",
                                 UpdateServerName);
}

void PublishDownloaderClock(uint32_t now)
{
    DownloaderClock.store(now, std::memory_order_release);
}

std::mutex DownloaderHandOverLock;

bool HandOverDownloadedSkin(int (*take)())
{
    // The lock is held while take runs, so a stopping thread cannot withdraw the skin and free the
    // buffer under it. take must not lock this mutex again.
    const std::lock_guard<std::mutex> lock(DownloaderHandOverLock);
    if (Downloader.skinReady.load(std::memory_order_acquire) == 0) {
        return false;
    }
    SetDownloadResult(take());
    // Cleared after the result is set: the thread leaves its wait on this store and has to find
    // the result already there.
    Downloader.skinReady.store(0, std::memory_order_release);
    return true;
}

void SetDownloadResult(int code)
{
    int none = DownloadRunning;
    // Only a running transfer accepts a result, so of a cancel, a time-out and an error that meet,
    // the first stays and the later ones change nothing.
    Downloader.result.compare_exchange_strong(none, code, std::memory_order_acq_rel);
}

bool IsDownloadedSkinReady()
{
    // Only a look without the lock; HandOverDownloadedSkin asks again under it before it takes
    // anything.
    return Downloader.skinReady.load(std::memory_order_acquire) != 0;
}

void StartTransfer(const char *code, const char *skin, int imageSize, int highResolution, int headOnly)
{
    // Comes first so that an earlier refusal has already lowered the option before the
    // high-resolution check below reads it.
    ApplyHighResolutionRefusal();
    // A call during a running transfer is dropped without a message and leaves that transfer as it
    // is.
    if (Downloader.busy.load(std::memory_order_acquire) != 0) {
        return;
    }
    if (!NetworkHeld()) {
        if (DownloaderLinks.networkReleased != nullptr) {
            DownloaderLinks.networkReleased();
        }
        return;
    }
    JoinEndedThread();
    ClearTransfer();
    Downloader.kind = DownloadKindSkin;
    CopyString(Downloader.code, code, sizeof(Downloader.code));
    CopyString(Downloader.skin, skin, sizeof(Downloader.skin));
    Downloader.imageSize = imageSize;
    Downloader.headOnly = headOnly;
    Downloader.highResolution = highResolution;
    // The settings are copied because the main thread may change them while the worker builds its
    // request, which it does again on a resume.
    CopyString(Downloader.userName, UserName, sizeof(Downloader.userName));
    CopyString(Downloader.password, MasterPassword, sizeof(Downloader.password));
    CopyString(Downloader.server, SkinServer(), sizeof(Downloader.server));
    Downloader.path[0] = 0;
    // This limit does more than size the header: ReceiveHttp compares it with
    // DownloadSessionHeaderSize to recognise a transfer that takes its body in small steps.
    Downloader.headerLimit = SessionExists() ? DownloadSessionHeaderSize : DownloadHeaderSize;
    // Must be set before the thread starts. Set afterwards, it could overwrite the 0 of a thread
    // that had already ended, and no transfer would start again.
    Downloader.busy.store(1, std::memory_order_release);
    // A high-resolution skin whose option is off fails without any network use, by the same report
    // a refusal from the server takes, so the queue hears of its end either way.
    if (highResolution != 0 && HighResolutionChoice(code) != 2) {
        Downloader.result.store(DownloadNoHighResolution, std::memory_order_release);
        ReportTransfer();
        ApplyHighResolutionRefusal();
        Downloader.busy.store(0, std::memory_order_release);
        return;
    }
    if (!StartThread()) {
        // No thread will report or clear busy in this case, so both are done here.
        Downloader.result.store(DownloadNoThread, std::memory_order_release);
        ReportTransfer();
        Downloader.busy.store(0, std::memory_order_release);
    }
}

const char *StartFileDownload(const char *address, const char *fileName, uint32_t expectedSize,
                              uint32_t expectedCheck)
{
    if (Downloader.busy.load(std::memory_order_acquire) != 0 || !NetworkHeld()) {
        return "Could not initialise";
    }
    // Sizes 1 to 3 are refused, while 0 is allowed and means that neither size nor checksum is
    // compared.
    if (expectedSize >= 1 && expectedSize <= 3) {
        return "Too small";
    }
    // The first slash divides the address and stays with the path: "example.com/files/a.zip" gives
    // "example.com" and "/files/a.zip". An address without a slash has no path and is refused.
    const char *slash = std::strchr(address, '/');
    const int serverLength = slash != nullptr ? static_cast<int>(slash - address) : static_cast<int>(std::strlen(address));
    if (serverLength < 1 || serverLength >= DownloadServerSize) {
        return "Server name error";
    }
    const int pathLength = slash != nullptr ? static_cast<int>(std::strlen(slash)) : 0;
    if (pathLength < 1 || pathLength >= DownloadPathSize) {
        return "Path name error";
    }
    // All refusals come before this point, so a failed call leaves the record of the previous
    // transfer unchanged.
    JoinEndedThread();
    ClearTransfer();
    std::memcpy(Downloader.server, address, static_cast<size_t>(serverLength));
    Downloader.server[serverLength] = 0;
    CopyString(Downloader.path, slash, sizeof(Downloader.path));
    Downloader.kind = DownloadKindFile;
    Downloader.code[0] = 0;
    Downloader.skin[0] = 0;
    Downloader.headOnly = 0;
    Downloader.highResolution = 0;
    CopyString(Downloader.fileName, fileName, sizeof(Downloader.fileName));
    Downloader.expectedSize = expectedSize;
    Downloader.expectedCheck = expectedCheck;
    Downloader.headerLimit = DownloadHeaderSize;
    Downloader.busy.store(1, std::memory_order_release);
    if (!StartThread()) {
        Downloader.busy.store(0, std::memory_order_release);
        return "Could not create thread";
    }
    return nullptr;
}

void CancelTransfer()
{
    // Before the header has given a length there is nothing to cancel and the call does nothing.
    // Otherwise it only sets the result; the thread sees it in its loop and ends by itself.
    if (Downloader.busy.load(std::memory_order_acquire) != 0 &&
        Downloader.length.load(std::memory_order_acquire) != 0) {
        SetResult(DownloadCancelled);
    }
}

void StopDownloader()
{
    StopRequest.store(1, std::memory_order_release);
    // Waits for the thread to end. The request is tested between steps, not inside ConnectHttp, so
    // the wait can last as long as a connect in progress.
    JoinEndedThread();
    StopRequest.store(0, std::memory_order_release);
}

bool UrlEncodeUpper(char *out, int size, const char *text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        unsigned int c = *p;
        // Lower-case codes move down by 32, so "a" (97) becomes "A" (65). 247 lies between the two
        // upper ranges and is deliberately kept as it is; the codes handled below have other
        // distances, such as 154 to 138.
        if ((c >= 97 && c <= 122) || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) {
            c -= 32;
        } else if (c == 154 || c == 156 || c == 158) {
            c -= 16;
        } else if (c == 255) {
            c = 159;
        }
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        const int need = plain ? 1 : 3;
        // Keeps a byte for the terminator. On failure the output becomes empty, so a caller cannot
        // send half a name.
        if (n + need >= size) {
            if (size > 0) {
                out[0] = 0;
            }
            return false;
        }
        if (plain) {
            out[n++] = static_cast<char>(c);
        } else {
            out[n++] = '%';
            // The two hex digits of the byte: a space (32) has 2 and 0 and becomes "%20".
            out[n++] = Hex[c >> 4];
            out[n++] = Hex[c & 15];
        }
    }
    out[n] = 0;
    return true;
}

int BuildDownloadRequest(char *out, int size)
{
    char range[40] = "";
    // An offset of 4096 asks for "bytes=4096-", that is everything from that byte to the end,
    // which EndHeader then expects as a 206.
    if (Downloader.resumeOffset != 0) {
        std::snprintf(range, sizeof(range), "Range: bytes=%d-\r\n", Downloader.resumeOffset);
    }
    int n = 0;
    if (Downloader.kind == DownloadKindFile) {
        n = std::snprintf(out, static_cast<size_t>(size), "GET %s HTTP/1.1\r\nHost: %s\r\n%sUser-Agent: KZV\r\n\r\n",
                          Downloader.path, Downloader.server, range);
    } else {
        // Each byte becomes at most three characters, so three times the field has room for the
        // longest skin name and its terminator.
        char skin[sizeof(Downloader.skin) * 3];
        if (!UrlEncodeUpper(skin, sizeof(skin), Downloader.skin)) {
            return -1;
        }
        if (Downloader.highResolution != 0) {
            char both[2 * (UserNameSize - 1) + 1];
            char upper[UserNameSize];
            CopyString(upper, Downloader.userName, sizeof(upper));
            for (char *p = upper; *p != 0; ++p) {
                *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            }
            // The checksum covers the upper-case user name directly followed by at most 23
            // characters of the password. It goes into the request as eight hex digits in front of
            // the encoded user name.
            std::snprintf(both, sizeof(both), "%s%.23s", upper, Downloader.password);
            char user[UserNameSize * 3];
            if (!UrlEncodeUpper(user, sizeof(user), Downloader.userName)) {
                return -1;
            }
            // "%%26" prints as "%26", an encoded "&", so the server sees everything after "s=" as
            // one parameter and not as two.
            n = std::snprintf(out, static_cast<size_t>(size),
                              "GET /skin.php?s=%08X%s%%26%s_%s HTTP/1.1\r\nHost: %s\r\n%sUser-Agent: KZV\r\n\r\n",
                              Crc32OfString(both), user, Downloader.code, skin, Downloader.server, range);
        } else {
            // With code ABC, image size 512 and skin RED the path is "/ABC/512/ABC_RED.JPG". This
            // is the only form that can be a HEAD request.
            n = std::snprintf(out, static_cast<size_t>(size),
                              "%s /%s/%d/%s_%s.JPG HTTP/1.1\r\nHost: %s\r\n%sUser-Agent: KZV\r\n\r\n",
                              Downloader.headOnly != 0 ? "HEAD" : "GET", Downloader.code, Downloader.imageSize,
                              Downloader.code, skin, Downloader.server, range);
        }
    }
    // snprintf returns the length it would have needed, so n of size or more means a cut request,
    // which is not sent.
    return n > 0 && n < size ? n : -1;
}

namespace {

// Reads the header buffer again from its start after new bytes arrived.
void ParseBufferedHeader()
{
    // Starts from empty values each time, so reading the same lines again after every receive adds
    // nothing twice.
    HeaderParse parse;
    int bodyStart = 0;
    bool complete = false;
    const int r = ParseHeader(&parse, &bodyStart, &complete);
    if (r != 0) {
        SetResult(r);
    } else if (complete) {
        EndHeader(parse, bodyStart);
    }
}

}  // namespace

void DownloadHeaderBytes(const uint8_t *bytes, int n)
{
    // Feeds the header buffer in pieces that fit. Body bytes that land in it are moved to the data
    // buffer by EndHeader, and what is left of the input goes on below. Once the header is done
    // the loop is skipped and all bytes count as body.
    while (n > 0 && Downloader.headerDone == 0 && Downloader.result.load(std::memory_order_acquire) == 0) {
        const int room = Downloader.headerLimit - Downloader.headerFill;
        const int take = n < room ? n : room;
        std::memcpy(Downloader.header + Downloader.headerFill, bytes, static_cast<size_t>(take));
        Downloader.headerFill += take;
        bytes += take;
        n -= take;
        ParseBufferedHeader();
        // Nothing fitted: the buffer is full, and the parse just made has set the result for a
        // header that is too long.
        if (take == 0) {
            return;
        }
    }
    if (n <= 0 || Downloader.headerDone == 0 || Downloader.result.load(std::memory_order_acquire) != 0) {
        return;
    }
    const int length = Downloader.length.load(std::memory_order_relaxed);
    const int received = Downloader.received.load(std::memory_order_relaxed);
    // Data beyond the announced length fails the transfer; nothing of the surplus is copied.
    if (Downloader.data == nullptr || n > length - received) {
        SetResult(DownloadTooMuchData);
        return;
    }
    std::memcpy(Downloader.data + received, bytes, static_cast<size_t>(n));
    if (Downloader.resumeOffset != 0) {
        NoteResumed();
    }
    Downloader.received.store(received + n, std::memory_order_release);
    if (received + n == length) {
        FinishTransfer();
    }
}

void DownloadConnectionBroken(int code, const char *note)
{
    if (Downloader.result.load(std::memory_order_acquire) != DownloadRunning) {
        return;
    }
    // The note is kept for the final message even when the resume works and the transfer fails
    // later for another reason.
    if (code != DownloadSubsystemFailed) {
        Downloader.note = note;
    }
    const int received = Downloader.received.load(std::memory_order_relaxed);
    // A resume needs bytes already held and no earlier resume still waiting for its header. A
    // server that keeps closing before it answers therefore ends the transfer and is not asked for
    // ever.
    if (Downloader.data != nullptr && received > 0 && Downloader.resumeOffset == 0) {
        Downloader.resumeOffset = received;
        // The position now lives in resumeOffset; EndHeader adds it back when the new response is
        // accepted.
        Downloader.received.store(0, std::memory_order_release);
        if (ConnectHttp() == 0) {
            Downloader.lastData = DownloaderClock.load(std::memory_order_acquire);
            return;
        }
    }
    // When the new connection fails, the code of the original break is reported and not that of
    // the reconnect.
    SetResult(code);
}

// One poll and at most one receive per call; the loop of DownloadThreadProc supplies the pace and
// the time-out check.
void ReceiveHttp()
{
    if (Downloader.socket == NoNetSocket) {
        SetResult(DownloadInvalidSocket);
        return;
    }
    NetPollEntry entry;
    entry.socket = Downloader.socket;
    if (!NetSockets().Poll(&entry, 1) || entry.failed != 0) {
        SetResult(DownloadSocketError);
        return;
    }
    if (entry.readable != 0) {
        const bool header = Downloader.headerDone == 0;
        uint8_t *target = nullptr;
        int capacity = 0;
        uint8_t step[DownloadSessionHeaderSize];
        if (header) {
            Downloader.lastData = DownloaderClock.load(std::memory_order_acquire);
            target = reinterpret_cast<uint8_t *>(Downloader.header) + Downloader.headerFill;
            capacity = Downloader.headerLimit - Downloader.headerFill;
        } else {
            const int left = Downloader.length.load(std::memory_order_relaxed) -
                             Downloader.received.load(std::memory_order_relaxed);
            const bool session = Downloader.headerLimit == DownloadSessionHeaderSize;
            // The capacity never exceeds the bytes still missing, so a receive cannot run past the
            // data buffer. During a session the body passes in small pieces through the step
            // buffer, otherwise it is read straight into place.
            capacity = session ? (left < DownloadSessionHeaderSize ? left : DownloadSessionHeaderSize)
                               : (left < DownloadBodyStep ? left : DownloadBodyStep);
            target = session || Downloader.data == nullptr ? step : Downloader.data +
                                                                     Downloader.received.load(std::memory_order_relaxed);
            if (Downloader.data == nullptr) {
                capacity = 0;
            }
        }
        if (capacity > 0) {
            const NetIoResult r = NetSockets().Receive(Downloader.socket, target, capacity);
            if (r.error == NetError::None && r.bytes > 0) {
                if (header) {
                    // The bytes are already in place behind the header.
                    Downloader.headerFill += r.bytes;
                    ParseBufferedHeader();
                } else if (target == step) {
                    DownloadHeaderBytes(step, r.bytes);
                } else {
                    // Read straight into the data buffer at received.
                    Downloader.lastData = DownloaderClock.load(std::memory_order_acquire);
                    const int received = Downloader.received.load(std::memory_order_relaxed) + r.bytes;
                    if (Downloader.resumeOffset != 0) {
                        NoteResumed();
                    }
                    Downloader.received.store(received, std::memory_order_release);
                    if (received == Downloader.length.load(std::memory_order_relaxed)) {
                        FinishTransfer();
                    }
                }
                if (!header) {
                    Downloader.lastData = DownloaderClock.load(std::memory_order_acquire);
                }
                return;
            }
            // The poll reported data but none was there yet: not an error, the next pass tries
            // again.
            if (r.error == NetError::WouldBlock) {
                return;
            }
            if (r.error == NetError::None || r.error == NetError::ConnReset || r.error == NetError::ConnAborted ||
                r.error == NetError::NetDown) {
                // 0 bytes: the peer closed the connection.
                const char *note = nullptr;
                const int code = CloseCode(r.error, &note);
                DownloadConnectionBroken(code, note);
                return;
            }
            SetResult(header ? DownloadReceiveHeader : DownloadReceiveBody);
            return;
        }
        if (header) {
            // A full header buffer without its empty line.
            SetResult(DownloadHeaderTooLong);
            return;
        }
    }
    // Reached only when this call received nothing, so bytes that arrived before the peer closed
    // are read before the close is handled.
    if (entry.closed != 0) {
        const char *note = nullptr;
        const int code = CloseCode(entry.error, &note);
        DownloadConnectionBroken(code, note);
    }
}

void ReportTransfer()
{
    const int result = Downloader.result.load(std::memory_order_acquire);
    // The queue is told of the end on success as well as on failure, before the early return
    // below, or it would go on waiting for this skin.
    if (Downloader.kind == DownloadKindSkin) {
        EndSkinTransferInQueue();
    }
    if (result == DownloadDone) {
        return;
    }
    const char *text = nullptr;
    switch (result) {
    case DownloadCancelled: text = Tx(Text_3g_downcanc); break;
    case DownloadNoAddress: text = "Could not resolve address"; break;
    case DownloadNoSocket: text = "Could not open socket"; break;
    case DownloadNoConnect: text = "Could not connect"; break;
    case DownloadEventSelect: text = "Event select failed"; break;
    case DownloadRequestFailed: text = "Failed to request file"; break;
    case DownloadInvalidSocket: text = "Invalid socket"; break;
    case DownloadSocketError: text = "Socket error"; break;
    case DownloadClosed: text = "Socket closed"; break;
    case DownloadReceiveBody: text = "Receive error 1"; break;
    case DownloadReceiveHeader: text = "Receive error 2"; break;
    case DownloadNotFound: text = "Not found"; break;
    case DownloadRedirect: text = "Redirect not supported"; break;
    case DownloadUnknownStatus: text = "Unknown file transfer error"; break;
    case DownloadUnknownProtocol: text = "Unknown protocol"; break;
    case DownloadNoSize: text = "No file size info"; break;
    case DownloadWrongSize: text = "Wrong file size"; break;
    case DownloadTooBig: text = "File is too big"; break;
    case DownloadTooMuchData: text = "Too much data"; break;
    case DownloadTimeOut: text = "Time out"; break;
    case DownloadCorrupted: text = "Corrupted file"; break;
    case DownloadNotSaved: text = ResultText(ResultCouldNotSaveFile); break;
    case DownloadHeaderTooLong: text = "Header is too long"; break;
    case DownloadSubsystemFailed: text = "Subsystem failed"; break;
    case DownloadConnReset: text = "Connection reset"; break;
    case DownloadConnAborted: text = "Connection aborted"; break;
    case DownloadWrongPassword: text = TranslateResultText("Wrong password"); break;
    case DownloadNoHighResolution:
        text = "High resolution skins are not allowed for this account";
        // A refusal during a file download leaves the skin options alone.
        if (Downloader.kind == DownloadKindSkin) {
            // The option is a setting of the main thread: it goes off there.
            HighResolutionRefused.store(EqualsNoCase(Downloader.code, "HEL") ? 2 : 1, std::memory_order_release);
        }
        break;
    case DownloadUnknownUser: text = TranslateResultText("Unknown user name"); break;
    case DownloadInvalidRequest: text = "Invalid request"; break;
    case DownloadNoDatabase: text = Tx(Text_3g_dbnotava); break;
    case DownloadNoThread: text = "Could not create thread"; break;
    case DownloadProgramError: text = "Program error"; break;
    default: text = Tx(Text_3a_unknowne); break;
    }
    // Taken only now, with the text already chosen, so the main thread waits no longer than the
    // few copies below.
    const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
    DownloaderMessageState &m = DownloaderMessages;
    if (Downloader.kind == DownloadKindSkin) {
        // A HEAD request asks whether a skin exists, so "not found" is its answer and not an
        // error: 2 for a helmet, 1 for anything else, with no message.
        if (result == DownloadNotFound && Downloader.headOnly != 0) {
            m.notFoundAnswer = EqualsNoCase(Downloader.code, "HEL") ? 2 : 1;
            return;
        }
        if (result == DownloadNotFound) {
            CopyString(m.notFoundCode, Downloader.code, sizeof(m.notFoundCode));
            CopyString(m.notFoundSkin, Downloader.skin, sizeof(m.notFoundSkin));
        }
        // There is room for one message, and a newer one replaces one not yet taken. While an
        // answer to a HEAD request is set, skin failures write none, so they do not cover it.
        if (m.notFoundAnswer == 0) {
            std::snprintf(m.pending, sizeof(m.pending), "%s %s - %s_%s", "SKIN :", text, Downloader.code,
                          Downloader.skin);
        }
        return;
    }
    // A broken connection's note takes the place of the usual "DOWNLOAD :" prefix.
    std::snprintf(m.pending, sizeof(m.pending), "%s %s", Downloader.note != nullptr ? Downloader.note : "DOWNLOAD :",
                  text);
}

bool IsDownloaderBusy()
{
    const bool busy = Downloader.busy.load(std::memory_order_acquire) != 0;
    if (!busy) {
        // Call this from the main thread, since it may change a setting. The thread stores a
        // refusal before it clears busy, so once busy reads 0 the refusal is visible here.
        ApplyHighResolutionRefusal();
    }
    return busy;
}

void FormatDownloadProgress(char *out, int size, int started, int total)
{
    char skin[64];
    // Formatted in two steps because the translated text is itself a format with places for the
    // code and the skin; the counts, such as (3/10), are added after it.
    std::snprintf(skin, sizeof(skin), Tx(Text_3g_ding_x_x), Downloader.code, Downloader.skin);
    std::snprintf(out, static_cast<size_t>(size), "%s ^8(%d/%d)", skin, started, total);
}

std::mutex DownloaderMessageLock;
DownloaderMessageState DownloaderMessages = {};

bool TakeDownloaderMessage(char *out, int size)
{
    const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
    if (DownloaderMessages.pending[0] == 0) {
        return false;
    }
    CopyString(out, DownloaderMessages.pending, size);
    // Copied and cleared under one lock, so each message is given out once and a message written
    // in between is not lost.
    DownloaderMessages.pending[0] = 0;
    return true;
}
