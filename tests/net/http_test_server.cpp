/*
 * Runs a scripted HTTP server on one background thread that polls its listener and its open
 * connections in turn. Start binds a loopback socket and launches Run, which collects bytes per
 * connection until a header block is complete; Answer then records the request and prepares the
 * reply that Run sends piece by piece. The test thread sets scripts and reads recorded requests
 * while Run works, so one mutex covers scripts, counters and requests. Stop ends the loop through
 * an atomic flag and joins the thread before closing the listener.
 */
#include "tests/net/http_test_server.h"

#include <cstdlib>
#include <cstring>

namespace http_test_server {

// Header lines are passed without their line ends. No Content-Length is added here, so a caller
// that wants one must pass it.
std::string MakeResponse(const std::string &status, const std::vector<std::string> &headers, const std::string &body)
{
    std::string text = "HTTP/1.1 " + status + "\r\n";
    for (const std::string &header : headers) {
        text += header + "\r\n";
    }
    return text + "\r\n" + body;
}

Server::Server() = default;

Server::~Server()
{
    Stop();
}

bool Server::Start()
{
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    listener_ = net.OpenTcp(&error);
    if (listener_ == NoNetSocket) {
        return false;
    }
    // Port 0 lets the system choose a free port; LocalAddress then overwrites address with the
    // port actually bound.
    NetAddress address{NetLoopbackIp, 0};
    if (!net.Bind(listener_, address, true, &error) || !net.Listen(listener_, 8, &error) ||
        !net.LocalAddress(listener_, &address)) {
        net.Close(listener_);
        listener_ = NoNetSocket;
        return false;
    }
    port_ = address.port;
    // Cleared before the thread starts, since Run leaves its loop as soon as it sees the flag set.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Server::Stop()
{
    stop_ = true;
    // Not joinable when Start never succeeded or Stop already ran, so the destructor can follow an
    // explicit Stop.
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, because Run uses listener_ on every pass.
    if (listener_ != NoNetSocket) {
        NetSockets().Close(listener_);
        listener_ = NoNetSocket;
    }
}

std::string Server::Address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void Server::Script(const std::string &path, std::vector<Response> responses)
{
    const std::lock_guard<std::mutex> guard(lock_);
    // Replaces any earlier list for the path and restarts its count, so the next request gets the
    // first new response.
    scripts_[path] = std::move(responses);
    served_[path] = 0;
}

std::vector<std::string> Server::Requests() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool Server::WaitForRequests(size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The inner scope releases the lock before the sleep, so the server thread can record
            // requests meanwhile.
            const std::lock_guard<std::mutex> guard(lock_);
            if (requests_.size() >= count) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void Server::Answer(Connection &connection, const std::string &request)
{
    // The path: between the method's blank and the next one.
    const size_t first = request.find(' ');
    // Without the npos check, first + 1 would wrap to 0 and search from the start. A request line
    // lacking either blank yields an empty path.
    const size_t second = first == std::string::npos ? std::string::npos : request.find(' ', first + 1);
    const std::string path =
        second == std::string::npos ? std::string() : request.substr(first + 1, second - first - 1);
    Response response;
    bool found = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Recorded before the script lookup, so requests answered with 404 are kept too.
        requests_.push_back(request);
        const auto script = scripts_.find(path);
        if (script != scripts_.end() && !script->second.empty()) {
            size_t &n = served_[path];
            // With two responses, requests 1, 2, 3 and 4 get entries 0, 1, 1 and 1. The entry is
            // copied so the reply can be built after the lock is released.
            response = script->second[n < script->second.size() ? n : script->second.size() - 1];
            ++n;
            found = true;
        }
    }
    std::string text;
    if (!found) {
        text = MakeResponse("404 Not Found", {"Content-Length: 0"}, "");
    } else if (!response.raw.empty()) {
        text = response.raw;
    } else {
        size_t from = 0;
        const size_t range = request.find("\r\nRange: bytes=");
        if (range != std::string::npos) {
            // 15 is the length of the searched text, so parsing starts at the first digit and
            // stops at the dash. For a 10-byte file, "bytes=4-" gives a 6-byte body.
            from = std::strtoul(request.c_str() + range + 15, nullptr, 10);
        }
        // substr throws when the start lies beyond the end; clamping yields an empty body instead.
        if (from > response.file.size()) {
            from = response.file.size();
        }
        const std::string body = response.file.substr(from);
        text = MakeResponse(range != std::string::npos ? "206 Partial Content" : "200 OK",
                            {"Content-Length: " + std::to_string(body.size())}, body);
    }
    // The cut counts header bytes too and leaves Content-Length unchanged, so the client sees a
    // body shorter than announced. A limit of 0 sends nothing.
    if (response.sendLimit >= 0 && static_cast<size_t>(response.sendLimit) < text.size()) {
        text.resize(static_cast<size_t>(response.sendLimit));
    }
    connection.out = std::move(text);
    connection.sent = 0;
    connection.answered = true;
    connection.stall = response.stall;
}

void Server::Run()
{
    NetSocketService &net = NetSockets();
    std::vector<Connection> connections;
    while (!stop_) {
        NetError error = NetError::None;
        NetAddress peer;
        const NetSocket accepted = net.Accept(listener_, &peer, &error);
        if (accepted != NoNetSocket) {
            Connection connection;
            connection.socket = accepted;
            connections.push_back(connection);
        }
        // Closed connections keep their entry with NoNetSocket and are skipped.
        for (Connection &c : connections) {
            if (c.socket == NoNetSocket) {
                continue;
            }
            if (!c.answered) {
                char buffer[2048];
                const NetIoResult r = net.Receive(c.socket, buffer, sizeof(buffer));
                if (r.error == NetError::None && r.bytes > 0) {
                    c.in.append(buffer, static_cast<size_t>(r.bytes));
                    // The header end may arrive split over several reads, so the whole collected
                    // input is searched. Bytes after it are not passed on, and an answered
                    // connection is no longer read.
                    const size_t end = c.in.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        Answer(c, c.in.substr(0, end + 4));
                    }
                } else if (r.error != NetError::WouldBlock) {
                    net.Close(c.socket);
                    c.socket = NoNetSocket;
                }
                continue;
            }
            while (c.sent < c.out.size()) {
                const NetIoResult r = net.Send(c.socket, c.out.data() + c.sent, static_cast<int>(c.out.size() - c.sent));
                if (r.error != NetError::None || r.bytes < 1) {
                    // The rest stays in out, and the next pass resumes at sent.
                    break;
                }
                c.sent += static_cast<size_t>(r.bytes);
            }
            if (c.sent == c.out.size() && !c.stall) {
                net.Close(c.socket);
                c.socket = NoNetSocket;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stalled and unfinished connections are still open when the loop ends.
    for (Connection &c : connections) {
        if (c.socket != NoNetSocket) {
            net.Close(c.socket);
        }
    }
}

}  // namespace http_test_server
