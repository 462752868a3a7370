#pragma once

// A small HTTP server for the downloader's tests: it listens on 127.0.0.1
// (port 0, a free one) on the socket service in use and runs on a thread of
// its own in the test process. Every request (its request line and header
// lines, up to the empty line) is recorded; the answer is scripted per path:
// the n-th request for a path gets the n-th response of the path's list (the
// last one again when the list runs out); a path without a script gets 404.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_socket.h"

namespace http_test_server {

struct Response {
    // Sent as it stands when not empty: status line, header and body.
    std::string raw;
    // Otherwise "200 OK" with this body, or "206 Partial Content" with the
    // rest from N on for a request with "Range: bytes=N-". Both carry
    // Content-Length.
    std::string file;
    // Only the first sendLimit bytes of the answer go out (-1: all of it).
    int sendLimit = -1;
    // After the answer the connection stays open, silent, until the server
    // stops; otherwise it is closed.
    bool stall = false;
};

// "HTTP/1.1 <status>\r\n" with the header lines, the empty line and the body.
std::string MakeResponse(const std::string &status, const std::vector<std::string> &headers, const std::string &body);

class Server {
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // False when no socket could be bound.
    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string Address() const;

    void Script(const std::string &path, std::vector<Response> responses);
    // Every request received so far, in order: its request line and header
    // lines, each ended by "\r\n", and the empty line.
    std::vector<std::string> Requests() const;
    // Waits until count requests came in, at most timeoutMs.
    bool WaitForRequests(size_t count, int timeoutMs) const;

private:
    struct Connection {
        NetSocket socket = NoNetSocket;
        std::string in;
        std::string out;
        size_t sent = 0;
        bool answered = false;
        bool stall = false;
    };

    void Run();
    void Answer(Connection &connection, const std::string &request);

    NetSocket listener_ = NoNetSocket;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::map<std::string, std::vector<Response>> scripts_;
    std::map<std::string, size_t> served_;
    std::vector<std::string> requests_;
};

}  // namespace http_test_server
