/*
 * Implements the socket service on POSIX sockets, IPv4 only. Callers reach it through NetSockets,
 * which gives the installed replacement if there is one and the real service otherwise. Sockets
 * are opened non-blocking, so transfers return at once with WouldBlock when they cannot proceed;
 * ConnectTcp and Resolve are the calls that may wait. Addresses and ports are in host byte order
 * outside and are swapped only at the system calls. Failures are turned from errno into NetError,
 * with refusals on UDP sockets treated as lost traffic rather than errors.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Codes without a case of their own, ECONNREFUSED among them, come out as Unknown. EPIPE joins
// ECONNRESET because to a sender both mean the connection is gone.
NetError NetErrorFromErrno(int code)
{
    switch (code) {
    case 0:
        return NetError::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two constants are equal, a second case label with the same value would not
    // compile.
    case EWOULDBLOCK:
#endif
        return NetError::WouldBlock;
    case EPIPE:
        return NetError::ConnReset;
    case EINTR:
        return NetError::Intr;
    case EACCES:
        return NetError::Acces;
    case EFAULT:
        return NetError::Fault;
    case EINVAL:
        return NetError::Inval;
    case EINPROGRESS:
        return NetError::InProgress;
    case ENOTSOCK:
        return NetError::NotSock;
    case EMSGSIZE:
        return NetError::MsgSize;
    case EOPNOTSUPP:
        return NetError::OpNotSupp;
    case ENETDOWN:
        return NetError::NetDown;
    case ENETRESET:
        return NetError::NetReset;
    case ECONNABORTED:
        return NetError::ConnAborted;
    case ECONNRESET:
        return NetError::ConnReset;
    case ENOBUFS:
        return NetError::NoBufs;
    case ENOTCONN:
        return NetError::NotConn;
    case ESHUTDOWN:
        return NetError::Shutdown;
    case ETIMEDOUT:
        return NetError::TimedOut;
    case EHOSTUNREACH:
        return NetError::HostUnreach;
    default:
        return NetError::Unknown;
    }
}

// Callers that do not want the reason may pass null.
void SetNetError(NetError *error, NetError value)
{
    if (error) {
        *error = value;
    }
}

// Reports errno through *error and gives false, for the calls that only
// succeed or fail.
bool FailWithErrno(NetError *error)
{
    // errno must still be that of the failed call, so no other system call may come between the
    // failure and this function.
    SetNetError(error, NetErrorFromErrno(errno));
    return false;
}

sockaddr_in SockaddrFromNetAddress(NetAddress address)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.ip);
    result.sin_port = htons(address.port);
    return result;
}

NetAddress NetAddressFromSockaddr(const sockaddr_in &address)
{
    return NetAddress{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Gives -1 when the option cannot be read and leaves errno set, which ConnectTcp uses to report
// the reason.
int SocketIntOption(int fd, int level, int name)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(fd, level, name, &value, &length) != 0) {
        return -1;
    }
    return value;
}

bool IsDatagramSocket(int fd)
{
    // A failed query gives -1 and so counts as "not a datagram socket".
    return SocketIntOption(fd, SOL_SOCKET, SO_TYPE) == SOCK_DGRAM;
}

// A refusal by the peer's machine (an ICMP port unreachable) left on a
// connected UDP socket is no failure: the peer may not be listening yet, or
// is gone, and the transport handles both by time-outs. It reads as
// "nothing received" (WouldBlock, as an empty datagram is a real 0-byte one).
NetIoResult NetIoFromErrno(int fd, int code)
{
    // The error number comes in as an argument because the socket type query may itself overwrite
    // errno.
    if (code == ECONNREFUSED && IsDatagramSocket(fd)) {
        return NetIoResult{0, NetError::WouldBlock};
    }
    return NetIoResult{0, NetErrorFromErrno(code)};
}

// The monotonic clock does not jump when the wall clock is set, so deadlines built on it hold. 5 s
// and 250000000 ns give 5250.
int64_t NetSocketClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int OpenNetSocket(int type, NetError *error)
{
    // Both flags are set as the socket is created, leaving no moment in which it blocks or could
    // be inherited by a program started from another thread.
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetNetError(error, NetErrorFromErrno(errno));
        return NoNetSocket;
    }
    SetNetError(error, NetError::None);
    return fd;
}

// Turns off the gathering of small writes, so short messages go out without waiting for earlier
// data to be acknowledged.
bool SetNoDelayOn(int fd)
{
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
}

class PosixNetSocketService final : public NetSocketService {
public:
    NetSocket OpenTcp(NetError *error) override
    {
        const int fd = OpenNetSocket(SOCK_STREAM, error);
        if (fd != NoNetSocket && !SetNoDelayOn(fd)) {
            // The error is stored before close, which may change errno. It also replaces the None
            // that OpenNetSocket has just stored.
            SetNetError(error, NetErrorFromErrno(errno));
            close(fd);
            return NoNetSocket;
        }
        return fd;
    }

    NetSocket OpenUdp(NetError *error) override { return OpenNetSocket(SOCK_DGRAM, error); }

    void Close(NetSocket socket) override
    {
        // Negative handles are ignored, so the result of a failed open may be passed here.
        if (socket >= 0) {
            close(socket);
        }
    }

    bool Bind(NetSocket socket, NetAddress address, bool reuseAddress, NetError *error) override
    {
        // The option must be set before bind, since bind is what checks whether the address is in
        // use.
        if (reuseAddress) {
            const int on = 1;
            if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
                return FailWithErrno(error);
            }
        }
        const sockaddr_in local = SockaddrFromNetAddress(address);
        if (bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) != 0) {
            return FailWithErrno(error);
        }
        SetNetError(error, NetError::None);
        return true;
    }

    // After a bind to port 0 this tells which port the system chose. The address is written only
    // on success and must not be null.
    bool LocalAddress(NetSocket socket, NetAddress *address) override
    {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (getsockname(socket, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
            local.sin_family != AF_INET) {
            return false;
        }
        *address = NetAddressFromSockaddr(local);
        return true;
    }

    bool Listen(NetSocket socket, int backlog, NetError *error) override
    {
        if (listen(socket, backlog) != 0) {
            return FailWithErrno(error);
        }
        SetNetError(error, NetError::None);
        return true;
    }

    NetSocket Accept(NetSocket listener, NetAddress *peer, NetError *error) override
    {
        sockaddr_in remote{};
        socklen_t length = sizeof(remote);
        // An accepted socket does not take these flags from the listener on Linux, so they are
        // asked for again. With no connection waiting the call fails and reports WouldBlock.
        const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&remote), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            SetNetError(error, NetErrorFromErrno(errno));
            return NoNetSocket;
        }
        // An accepted connection that cannot be set up is closed here, so the caller gets either a
        // ready socket or none.
        if (!SetNoDelayOn(fd)) {
            SetNetError(error, NetErrorFromErrno(errno));
            close(fd);
            return NoNetSocket;
        }
        if (peer) {
            *peer = NetAddressFromSockaddr(remote);
        }
        SetNetError(error, NetError::None);
        return fd;
    }

    bool SetNoDelay(NetSocket socket) override { return SetNoDelayOn(socket); }

    bool SetSendBuffer(NetSocket socket, int bytes) override
    {
        return setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) == 0;
    }

    bool ConnectUdp(NetSocket socket, NetAddress address, NetError *error) override
    {
        const sockaddr_in remote = SockaddrFromNetAddress(address);
        // Connecting a UDP socket sends nothing. It fixes the peer for Send and Receive, drops
        // datagrams from other addresses and lets the system report refusals on the socket.
        if (connect(socket, reinterpret_cast<const sockaddr *>(&remote), sizeof(remote)) != 0) {
            return FailWithErrno(error);
        }
        SetNetError(error, NetError::None);
        return true;
    }

    // Waits up to timeoutMs for the connection. On failure the socket stays open and still belongs
    // to the caller, who must close it.
    bool ConnectTcp(NetSocket socket, NetAddress address, int timeoutMs, NetError *error) override
    {
        const sockaddr_in remote = SockaddrFromNetAddress(address);
        if (connect(socket, reinterpret_cast<const sockaddr *>(&remote), sizeof(remote)) == 0) {
            SetNetError(error, NetError::None);
            return true;
        }
        // On a non-blocking socket EINPROGRESS means that the connection is being made; anything
        // else is final.
        if (errno != EINPROGRESS) {
            return FailWithErrno(error);
        }
        // A fixed deadline keeps interrupted waits from stretching the time-out: each round waits
        // only for what is left. With a time-out of 0 the attempt succeeds only if connect
        // finished at once.
        const int64_t deadline = NetSocketClockMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - NetSocketClockMs();
            if (left <= 0) {
                SetNetError(error, NetError::TimedOut);
                return false;
            }
            pollfd entry{socket, POLLOUT, 0};
            const int ready = poll(&entry, 1, static_cast<int>(left));
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return FailWithErrno(error);
            }
            if (ready == 0) {
                // The next round finds the time used up and reports TimedOut; if poll woke
                // slightly early, it waits for the rest.
                continue;
            }
            // Writable or failed: the socket's error says which.
            const int code = SocketIntOption(socket, SOL_SOCKET, SO_ERROR);
            if (code != 0) {
                // A negative code means the option itself could not be read, so the reason is in
                // errno; a positive one is the connection's own error.
                SetNetError(error, code < 0 ? NetErrorFromErrno(errno) : NetErrorFromErrno(code));
                return false;
            }
            SetNetError(error, NetError::None);
            return true;
        }
    }

    // On TCP fewer than n bytes may be taken, and the caller must send the rest later.
    NetIoResult Send(NetSocket socket, const void *bytes, int n) override
    {
        // Without MSG_NOSIGNAL, writing to a closed TCP connection would raise SIGPIPE, which ends
        // the process by default. With it the send fails with EPIPE, reported as ConnReset.
        const ssize_t sent = send(socket, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (sent < 0) {
            return SentOrLost(socket, n, errno);
        }
        return NetIoResult{static_cast<int>(sent), NetError::None};
    }

    // A result of 0 bytes with None means that a TCP peer has closed its side, or that an empty
    // datagram came; "nothing there yet" is WouldBlock.
    NetIoResult Receive(NetSocket socket, void *buffer, int capacity) override
    {
        const ssize_t got = recv(socket, buffer, static_cast<size_t>(capacity), 0);
        if (got < 0) {
            return NetIoFromErrno(socket, errno);
        }
        return NetIoResult{static_cast<int>(got), NetError::None};
    }

    NetIoResult SendTo(NetSocket socket, NetAddress to, const void *bytes, int n) override
    {
        const sockaddr_in remote = SockaddrFromNetAddress(to);
        const ssize_t sent = sendto(socket, bytes, static_cast<size_t>(n), MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr *>(&remote), sizeof(remote));
        if (sent < 0) {
            return SentOrLost(socket, n, errno);
        }
        return NetIoResult{static_cast<int>(sent), NetError::None};
    }

    // Meant for datagrams: on a TCP socket MSG_TRUNC makes Linux discard the data instead of
    // storing it.
    NetIoResult ReceiveFrom(NetSocket socket, void *buffer, int capacity, NetAddress *from,
                            bool *truncated) override
    {
        sockaddr_in remote{};
        socklen_t length = sizeof(remote);
        // With MSG_TRUNC a datagram's whole length comes back even when the
        // buffer took only its start.
        const ssize_t got = recvfrom(socket, buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&remote), &length);
        if (truncated) {
            *truncated = got > capacity;
        }
        if (got < 0) {
            return NetIoFromErrno(socket, errno);
        }
        if (from) {
            *from = NetAddressFromSockaddr(remote);
        }
        // The count is limited to what the buffer holds. A 700-byte datagram read into 512 bytes
        // gives 512 with truncated set; the other 188 bytes are lost.
        return NetIoResult{got > capacity ? capacity : static_cast<int>(got), NetError::None};
    }

    // Looks at the sockets without waiting and overwrites every field of the entries except the
    // socket. False means that poll itself failed, and then each entry carries the error.
    bool Poll(NetPollEntry *entries, int count) override
    {
        if (count <= 0) {
            return true;
        }
        // The layer polls at most a few dozen sockets: no allocation then.
        constexpr int StackEntries = 128;
        pollfd stackFds[StackEntries];
        std::vector<pollfd> moreFds;
        pollfd *fds = stackFds;
        if (count > StackEntries) {
            moreFds.resize(static_cast<size_t>(count));
            fds = moreFds.data();
        }
        for (int i = 0; i < count; ++i) {
            // Only POLLIN is asked for; errors, hang-ups and bad descriptors are reported
            // regardless. A negative socket is skipped by poll and comes back with nothing set.
            fds[i] = pollfd{entries[i].socket, POLLIN, 0};
        }
        int ready = 0;
        do {
            ready = poll(fds, static_cast<nfds_t>(count), 0);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            const NetError error = NetErrorFromErrno(errno);
            for (int i = 0; i < count; ++i) {
                entries[i] = NetPollEntry{entries[i].socket, 0, 0, 0, 1, error};
            }
            return false;
        }
        for (int i = 0; i < count; ++i) {
            NetPollEntry &entry = entries[i];
            // Clears what an earlier round left, so the flags describe this poll alone.
            entry = NetPollEntry{entry.socket, 0, 0, 0, 0, NetError::None};
            const short events = fds[i].revents;
            if (events == 0) {
                continue;
            }
            if (events & POLLNVAL) {
                entry.failed = 1;
                entry.error = NetError::NotSock;
                // The descriptor is not open, so there is nothing further to ask it.
                continue;
            }
            if (events & POLLERR) {
                // Reading SO_ERROR also clears it. A refusal on a connected
                // UDP socket is no failure (see NetIoFromErrno).
                const int code = SocketIntOption(entry.socket, SOL_SOCKET, SO_ERROR);
                if (!(code == ECONNREFUSED && IsDatagramSocket(entry.socket))) {
                    entry.closed = 1;
                    // A code of 0 or -1 gives no usable reason, yet the socket is still marked
                    // closed. The checks go on, so an entry can be both closed and readable.
                    entry.error = code > 0 ? NetErrorFromErrno(code) : NetError::Unknown;
                }
            }
            // A hang-up reads as readable: the reader gets the data still
            // queued, then 0 bytes for the close.
            if (events & (POLLIN | POLLHUP)) {
                // On a listening socket POLLIN means that a connection waits for Accept, not that
                // there are bytes to read.
                if ((events & POLLIN) && SocketIntOption(entry.socket, SOL_SOCKET, SO_ACCEPTCONN) == 1) {
                    entry.acceptable = 1;
                } else {
                    entry.readable = 1;
                }
            }
        }
        return true;
    }

    // Looks a name up and may block for as long as the resolver takes. *ip is written only on
    // success.
    bool Resolve(const char *name, uint32_t *ip) override
    {
        if (!name || !*name) {
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo *found = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) {
            return false;
        }
        bool ok = false;
        // The same address may be listed once for each socket type, since the hints name none; the
        // first IPv4 entry is enough.
        for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addr) {
                const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
                *ip = ntohl(address->sin_addr.s_addr);
                ok = true;
                break;
            }
        }
        // The list belongs to this function once getaddrinfo succeeds, so the address is copied
        // out before this and the loop leaves by break, not by return.
        freeaddrinfo(found);
        return ok;
    }

private:
    // A send that failed with errno `code`. A refusal left on a connected UDP
    // socket by an earlier datagram counts the datagram as sent (and lost, as
    // datagrams may be).
    static NetIoResult SentOrLost(int fd, int n, int code)
    {
        if (code == ECONNREFUSED && IsDatagramSocket(fd)) {
            return NetIoResult{n, NetError::None};
        }
        return NetIoResult{0, NetErrorFromErrno(code)};
    }
};

PosixNetSocketService RealNetSocketService;
// Null means that the real service is in use. The pointer is not owned, so a replacement must
// outlive its installation and any call still using it.
std::atomic<NetSocketService *> InstalledNetSocketService{nullptr};

}  // namespace

NetSocketService &NetSockets()
{
    // Acquire pairs with the release in SetNetSocketService: a thread that sees the new pointer
    // also sees everything written to the service before it was installed.
    NetSocketService *const installed = InstalledNetSocketService.load(std::memory_order_acquire);
    return installed ? *installed : RealNetSocketService;
}

// Passing null brings the real service back. Sockets already open are not carried over from one
// service to the other.
void SetNetSocketService(NetSocketService *service)
{
    InstalledNetSocketService.store(service, std::memory_order_release);
}

// Tells whether the last label of a host name is "invalid", the top-level domain reserved for
// names that must not resolve. Null and shorter names give false.
bool IsReservedInvalidName(const char *name)
{
    if (name == nullptr) {
        return false;
    }
    size_t n = std::strlen(name);
    // A single closing dot marks a fully qualified name and is not part of the label, so
    // "host.invalid." counts too.
    if (n > 0 && name[n - 1] == '.') {
        --n;
    }
    constexpr char Domain[] = "invalid";
    constexpr size_t DomainLength = sizeof(Domain) - 1;
    if (n < DomainLength) {
        return false;
    }
    for (size_t i = 0; i < DomainLength; ++i) {
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // above 127 may have.
        if (std::tolower(static_cast<unsigned char>(name[n - DomainLength + i])) != Domain[i]) {
            return false;
        }
    }
    // The match must be a whole label: "a.invalid" has a dot before it and passes, "notinvalid"
    // has a 't' there and does not.
    return n == DomainLength || name[n - DomainLength - 1] == '.';
}

bool ParseDottedIp(const char *text, uint32_t *ip)
{
    if (!text || std::strlen(text) > 15) {
        return false;
    }
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return false;
    }
    *ip = ntohl(address.s_addr);
    return true;
}

// The reverse of ParseDottedIp. 16 bytes hold the longest address and its terminator.
void FormatDottedIp(uint32_t ip, char text[16])
{
    in_addr address{};
    address.s_addr = htonl(ip);
    if (!inet_ntop(AF_INET, &address, text, 16)) {
        text[0] = '\0';
    }
}
