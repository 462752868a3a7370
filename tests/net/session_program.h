#pragma once

// A built program of a multiplayer process test: its run folder, its process
// and the test's InSim client admitted on its own InSim port. Used by the
// process tests whose host and guests are driven through InSim, and by the
// online harness (tests/net/online_harness.h). It runs the built program
// (build_paths::Program()); UseProgram runs another build of the program
// instead (the net driver).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"

namespace session_program {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using child_process::ChildProcess;
using child_process::ReadWholeFile;
using child_process::WaitFor;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using insim_client::TextField;

constexpr int NplSize = 76;
constexpr int MsoSize = 136;

// A free port that this test has not handed out yet: a port chosen for a
// program is free until that program binds it.
inline uint16_t UnusedPort()
{
    static std::set<uint16_t> given;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const uint16_t port = child_process::FreePort();
        if (port != 0 && given.insert(port).second) {
            return port;
        }
    }
    return 0;
}

// One of the four programs: its run folder, its process and the test's
// InSim client admitted on its port.
class SessionProgram {
public:
    SessionProgram(std::string label, const std::string &folder, const std::string &settings, std::string logName)
        : label_(std::move(label)),
          folder_(child_process::MakeRunFolder(folder, settings)),
          logName_(std::move(logName))
    {
        // The default data's autocross layout of the default track would be
        // loaded with it: one car at a time from its own start. The race
        // here is the track's own, with its grid, for two cars. (A guest
        // racing the host's layout in sync is the multiplayer journey's.)
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder_ / "data" / "layout", error)) {
            if (entry.path().extension() == ".lyt") {
                fs::remove(entry.path(), error);
            }
        }
    }

    // The init the client is admitted with: its flags (e.g. InitCarInfo)
    // and the IS_MCI interval.
    void SetInitFlags(uint16_t flags, uint16_t intervalMs)
    {
        initFlags_ = flags;
        initIntervalMs_ = intervalMs;
    }

    // Starts the program with the arguments given (the InSim port and the
    // log are added) and admits the client once InSim answers. A port
    // taken by another program meanwhile ("bind failed") is tried once
    // more on another: the InSim port, and a game port given as
    // "/port=<n>" (GamePort() tells the one in use). `meanwhile` runs on
    // every look while the program starts (the other programs' clients
    // pumped: a start can take longer than InSim's time-out of a silent
    // client on a busy machine).
    bool Start(const std::vector<std::string> &arguments, ChildDisplay display,
               const std::vector<std::string> &environment, const std::function<void()> &meanwhile = {})
    {
        std::vector<std::string> args = arguments;
        for (int attempt = 0; attempt < 2; ++attempt) {
            gamePort_ = 0;
            for (std::string &arg : args) {
                if (arg.rfind("/port=", 0) == 0) {
                    if (attempt > 0) {
                        arg = "/port=" + std::to_string(UnusedPort());
                    }
                    gamePort_ = static_cast<uint16_t>(std::stoi(arg.substr(6)));
                }
            }
            if (StartOnce(args, display, environment, meanwhile)) {
                return true;
            }
            if (failure_ != "bind failed") {
                return false;
            }
            process_->Terminate();
        }
        return false;
    }

    // The executable started instead of the built program, for the next
    // Start (its arguments still begin with the name it is given).
    void UseProgram(std::string path) { program_ = std::move(path); }

    const std::string &Label() const { return label_; }
    const std::string &Failure() const { return failure_; }
    const fs::path &Folder() const { return folder_; }
    const std::string &LogName() const { return logName_; }
    // The game port of a "/port=" argument, as last started (0: none).
    uint16_t GamePort() const { return gamePort_; }
    // The program's InSim port, for a second client of the test.
    uint16_t Port() const { return port_; }
    ChildProcess &Process() { return *process_; }
    bool Started() const { return process_ != nullptr; }
    InSimClient &Client() { return *client_; }

    std::string Log() const { return ReadWholeFile(folder_ / logName_); }
    // The log's lines without their time stamps, the line still being
    // written last.
    std::vector<std::string> LogLines() const
    {
        ReadNewLogLines();
        std::vector<std::string> lines = logLines_;
        for (std::string &text : child_process::LogTexts(logTail_)) {
            lines.push_back(std::move(text));
        }
        return lines;
    }
    // Lines of the log that hold `text`. Waits ask this every millisecond
    // for a whole session, so each text's count is carried on from the
    // lines already counted.
    int LinesWith(const std::string &text) const
    {
        ReadNewLogLines();
        LineCount &counted = lineCounts_[text];
        for (; counted.lines < logLines_.size(); ++counted.lines) {
            if (logLines_[counted.lines].find(text) != std::string::npos) {
                ++counted.count;
            }
        }
        int count = counted.count;
        for (const std::string &line : child_process::LogTexts(logTail_)) {
            if (line.find(text) != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    // The log's tail and the program's errors, for a failure's message.
    std::string Report() const
    {
        const std::vector<std::string> lines = LogLines();
        std::string text = label_ + " (InSim port " + std::to_string(port_) + "); the log's last lines:\n";
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) {
            text += "  " + lines[i] + "\n";
        }
        if (process_) {
            text += process_->Errors();
        }
        return text;
    }

    // Reads what came and answers the keep-alives, as an outside program
    // does.
    void Pump()
    {
        if (!client_) {
            return;
        }
        client_->Pump();
        const Bytes keepAlive = insim_client::BuildTiny(0, insim_client::TinyNone);
        for (; answered_ < client_->Log().size(); ++answered_) {
            if (client_->Log()[answered_].bytes == keepAlive) {
                client_->Send(keepAlive);
            }
        }
    }

    bool Type(const std::string &text) { return client_->Send(insim_client::BuildMst(text)); }

    // The next ReqI of the client's requests (10..250).
    uint8_t NextReqI()
    {
        reqI_ = static_cast<uint8_t>(reqI_ >= 250 ? 10 : reqI_ + 1);
        return reqI_;
    }

    // TINY_GTH answered by SMALL_RTP within the time given: the race tick,
    // or -1.
    int64_t RaceTick(int timeoutMs)
    {
        const uint8_t reqI = NextReqI();
        Received reply;
        if (!client_->Send(insim_client::BuildTiny(reqI, insim_client::TinyGth)) ||
            !client_->Wait(insim_client::IsSmall, insim_client::SmallRtp, reqI, timeoutMs, &reply) ||
            reply.bytes.size() != insim_client::SmallSize) {
            return -1;
        }
        return insim_client::ReadU32(reply.bytes, 4);
    }

private:
    bool StartOnce(const std::vector<std::string> &arguments, ChildDisplay display,
                   const std::vector<std::string> &environment, const std::function<void()> &meanwhile)
    {
        port_ = UnusedPort();
        if (port_ == 0) {
            failure_ = "no free port";
            return false;
        }
        std::error_code error;
        fs::remove(folder_ / logName_, error);
        ForgetLog();
        std::vector<std::string> args = arguments;
        args.push_back("/insim=" + std::to_string(port_));
        args.push_back("/log=" + logName_);
        process_ = std::make_unique<ChildProcess>(program_, args, folder_, "kzv.out", "kzv.err", display,
                                                  environment);
        if (!process_->Started()) {
            failure_ = "the program did not start";
            return false;
        }
        // The listener exists from the command line on; the program answers
        // once its first screen polls InSim.
        client_ = std::make_unique<InSimClient>();
        answered_ = 0;
        bool connected = false;
        bool admitted = false;
        // InSim's sockets, or the game's ("TCP Socket : bind failed").
        const auto bindFailed = [&] { return LinesWith("bind failed") > 0; };
        WaitFor(
            [&] {
                if (meanwhile) {
                    meanwhile();
                }
                if (!process_->Running() || bindFailed()) {
                    return true;
                }
                if (!connected || client_->TcpClosed()) {
                    constexpr int ConnectMs = 200;
                    connected = client_->ConnectTcp(port_, ConnectMs);
                    insim_client::Init init;
                    init.reqI = 1;
                    init.name = "Test" + label_;
                    init.flags = initFlags_;
                    init.intervalMs = initIntervalMs_;
                    connected = connected && client_->SendTcp(insim_client::BuildInit(init));
                    return false;
                }
                admitted = client_->Wait(insim_client::IsVer, Any, 1, 0);
                return admitted;
            },
            child_process::ProgramStartMs, child_process::LookEveryMs);
        if (!admitted) {
            failure_ = !process_->Running() ? "the program ended during its start"
                       : bindFailed()       ? "bind failed"
                                            : "InSim did not answer within the start-up time";
            return false;
        }
        failure_.clear();
        return true;
    }

    // The log only grows while a program runs (each start removes it
    // first), so its whole lines are read once: what came since the last
    // read, up to its last line end, is added; the rest is the line still
    // being written. A shorter file is a new log.
    void ReadNewLogLines() const
    {
        std::ifstream in(folder_ / logName_, std::ios::binary);
        if (!in) {
            ForgetLog();
            return;
        }
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < logRead_) {
            ForgetLog();
        }
        if (size == logRead_) {
            logTail_.clear();
            return;
        }
        std::string added(static_cast<size_t>(size - logRead_), '\0');
        in.seekg(logRead_);
        in.read(added.data(), static_cast<std::streamsize>(added.size()));
        added.resize(static_cast<size_t>(in.gcount()));
        // Read on from the last line end each time: a line still being
        // written is taken whole once its end has come.
        const size_t end = added.rfind('\n');
        const size_t whole = end == std::string::npos ? 0 : end + 1;
        logTail_ = added.substr(whole);
        if (whole == 0) {
            return;
        }
        added.resize(whole);
        logRead_ += static_cast<std::streamoff>(whole);
        for (std::string &text : child_process::LogTexts(added)) {
            logLines_.push_back(std::move(text));
        }
    }
    void ForgetLog() const
    {
        logRead_ = 0;
        logLines_.clear();
        logTail_.clear();
        lineCounts_.clear();
    }

    struct LineCount {
        size_t lines = 0; // of logLines_, counted
        int count = 0;
    };
    mutable std::streamoff logRead_ = 0;
    mutable std::vector<std::string> logLines_;
    mutable std::string logTail_;
    mutable std::map<std::string, LineCount> lineCounts_;

    std::string label_;
    std::string program_ = build_paths::Program();
    fs::path folder_;
    std::string logName_;
    uint16_t initFlags_ = 0;
    uint16_t initIntervalMs_ = 0;
    uint16_t port_ = 0;
    uint16_t gamePort_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<InSimClient> client_ = std::make_unique<InSimClient>();
    size_t answered_ = 0;
    uint8_t reqI_ = 10;
    std::string failure_;
};

// The packets of one type received so far.
inline std::vector<Received> PacketsOf(const InSimClient &client, uint8_t type)
{
    std::vector<Received> packets;
    for (const Received &packet : client.Log()) {
        if (packet.bytes.size() >= 4 && packet.bytes[1] == type) {
            packets.push_back(packet);
        }
    }
    return packets;
}

// The IS_NPL events of a driver's name.
inline std::vector<Bytes> NewPlayersNamed(const InSimClient &client, const std::string &name)
{
    std::vector<Bytes> players;
    for (const Received &npl : PacketsOf(client, insim_client::IsNpl)) {
        if (npl.bytes.size() == NplSize && npl.bytes[2] == 0 && TextField(npl.bytes, 8, 24) == name) {
            players.push_back(npl.bytes);
        }
    }
    return players;
}

// The distinct player ids of the IS_NPL events.
inline std::vector<uint8_t> PlayerIds(const InSimClient &client)
{
    std::vector<uint8_t> ids;
    for (const Received &npl : PacketsOf(client, insim_client::IsNpl)) {
        if (npl.bytes.size() == NplSize && std::find(ids.begin(), ids.end(), npl.bytes[3]) == ids.end()) {
            ids.push_back(npl.bytes[3]);
        }
    }
    return ids;
}

// IS_MSO: the connection, the user kind and the message proper (the text
// from its start byte on, colour codes stripped by the program).
struct MessageOut {
    uint8_t ucid = 0;
    uint8_t kind = 0;
    std::string text;
    std::string proper;
};
inline std::vector<MessageOut> MessagesOut(const InSimClient &client)
{
    std::vector<MessageOut> messages;
    for (const Received &packet : PacketsOf(client, insim_client::IsMso)) {
        if (packet.bytes.size() != MsoSize) {
            continue;
        }
        MessageOut out;
        out.ucid = packet.bytes[4];
        out.kind = packet.bytes[6];
        out.text = TextField(packet.bytes, 8, 128);
        out.proper = packet.bytes[7] <= out.text.size() ? out.text.substr(packet.bytes[7]) : "";
        messages.push_back(out);
    }
    return messages;
}

inline int MessagesWith(const InSimClient &client, const std::string &text)
{
    const std::vector<MessageOut> messages = MessagesOut(client);
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const MessageOut &m) {
        return m.text.find(text) != std::string::npos;
    }));
}

}  // namespace session_program
