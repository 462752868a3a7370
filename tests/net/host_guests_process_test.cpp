// A host and three guests, four built programs on the local network, each
// followed and driven through its own InSim port by this test's clients
// (tests/insim/insim_client.h). The host is an invisible dedicated host on
// the default track that allows one car a guest and no joining mid-race
// (kzv /host=Loop /dedicated=invisible /port=P /usemaster=no /carsguest=1
// /midrace=no /laps=2 /insim=I0 /log=host.log); the guests A, B and C run
// with graphics on the recording device (KZV_TEST_RECORDING_DEVICE) and
// join by "mp 127.0.0.1 P" in their data\script\autoexec.kzv, each with
// /insim=I of its own.
//
// What travels between the programs: A's and B's drivers join and every
// program reports them; A's computer driver is refused by the host's limit
// of guest cars, on A alone; A's chat line reaches B once, relayed by the
// host, which shows it once; A and B ready start the race; C's driver,
// asked for after the green, is refused because the host allows no joining
// mid-race, on C alone. Every program ends by its InSim client's "/exit"
// with exit code 0, and no log reports an invalid packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/sanitized_build.h"

namespace {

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

constexpr const char *HostLogName = "host.log";
constexpr const char *GuestLogName = "guest.log";
constexpr const char *LoopHostName = "Loop";
constexpr int LoopRaceLaps = 2;
// The sanitizer tree's programs run several times slower.
constexpr int TimeScale = SanitizedBuild ? 4 : 1;
// A reply or a relayed packet: a few of the programs' frames, many more
// beside other tests.
constexpr int PassMs = 8000 * TimeScale;
// A program told to end: a guest leaves its host and ends with its link,
// the host lets its guests go; each within a second or so.
constexpr int ExitMs = 10000 * TimeScale;
// A guest's join: its connect screen's road to the session, each step
// within its own time-outs.
constexpr int JoinMs = 60000;
// The race's start: the countdown of an online race with two cars (13 s),
// the lamps and a margin.
constexpr int GreenMs = 40000 * TimeScale;
// A guest asks to join only once 12 s have passed since the green: until
// then its join button shows the countdown. The race tick from which C's
// request goes to the host: the online countdown of two cars, then those
// 12 s.
constexpr uint32_t LateJoinTick = (2 / 2 + 12) * 100 + 1200;

constexpr const char *GuestCarsRefusal = "Max guest cars : 1";
constexpr const char *MidRaceRefusal = "No mid-race join on this host";
constexpr const char *ChatText = "hello";
constexpr const char *InvalidPacketReport = "Invalid (";

// Byte 5 of IS_NPL: kind bit 2 = a computer driver.
constexpr uint8_t NplKindAi = 2;
constexpr int NplSize = 76;
constexpr int MsoSize = 136;
// IS_MSO user kinds: a system line, a user's chat.
constexpr uint8_t MsoSystem = 0;
constexpr uint8_t MsoUser = 1;

size_t CountInText(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// A free port that this test has not handed out yet: a port chosen for a
// program is free until that program binds it.
uint16_t UnusedPort()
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
        // here is the track's own, with its grid.
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder_ / "data" / "layout", error)) {
            if (entry.path().extension() == ".lyt") {
                fs::remove(entry.path(), error);
            }
        }
    }

    // Starts the program with the arguments given (the InSim port and the
    // log are added) and admits the client once InSim answers. A port
    // taken by another program meanwhile ("bind failed") is tried once
    // more on another.
    bool Start(const std::vector<std::string> &arguments, ChildDisplay display,
               const std::vector<std::string> &environment)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (StartOnce(arguments, display, environment)) {
                return true;
            }
            if (failure_ != "bind failed") {
                return false;
            }
            process_->Terminate();
        }
        return false;
    }

    const std::string &Label() const { return label_; }
    const std::string &Failure() const { return failure_; }
    const fs::path &Folder() const { return folder_; }
    ChildProcess &Process() { return *process_; }
    InSimClient &Client() { return *client_; }

    std::string Log() const { return ReadWholeFile(folder_ / logName_); }
    std::vector<std::string> LogLines() const { return child_process::LogTexts(Log()); }
    // Lines of the log that hold `text`.
    int LinesWith(const std::string &text) const
    {
        const std::vector<std::string> lines = LogLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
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

    // TINY_GTH answered by SMALL_RTP: the race tick, or -1.
    int64_t RaceTick()
    {
        const uint8_t reqI = NextReqI();
        Received reply;
        if (!client_->Send(insim_client::BuildTiny(reqI, insim_client::TinyGth)) ||
            !client_->Wait(insim_client::IsSmall, insim_client::SmallRtp, reqI, PassMs, &reply) ||
            reply.bytes.size() != insim_client::SmallSize) {
            return -1;
        }
        return insim_client::ReadU32(reply.bytes, 4);
    }

private:
    bool StartOnce(const std::vector<std::string> &arguments, ChildDisplay display,
                   const std::vector<std::string> &environment)
    {
        port_ = UnusedPort();
        if (port_ == 0) {
            failure_ = "no free port";
            return false;
        }
        std::error_code error;
        fs::remove(folder_ / logName_, error);
        std::vector<std::string> args = arguments;
        args.push_back("/insim=" + std::to_string(port_));
        args.push_back("/log=" + logName_);
        process_ = std::make_unique<ChildProcess>(KZV_PROGRAM, args, folder_, "kzv.out", "kzv.err", display,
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
        const auto bindFailed = [&] {
            const std::string log = Log();
            return log.find("InSim - TCP : bind failed") != std::string::npos ||
                   log.find("InSim - UDP : bind failed") != std::string::npos;
        };
        WaitFor(
            [&] {
                if (!process_->Running() || bindFailed()) {
                    return true;
                }
                if (!connected || client_->TcpClosed()) {
                    constexpr int ConnectMs = 200;
                    connected = client_->ConnectTcp(port_, ConnectMs);
                    insim_client::Init init;
                    init.reqI = 1;
                    init.name = "Test" + label_;
                    connected = connected && client_->SendTcp(insim_client::BuildInit(init));
                    return false;
                }
                admitted = client_->Wait(insim_client::IsVer, Any, 1, 0);
                return admitted;
            },
            child_process::ProgramStartMs);
        if (!admitted) {
            failure_ = !process_->Running() ? "the program ended during its start"
                       : bindFailed()       ? "bind failed"
                                            : "InSim did not answer within the start-up time";
            return false;
        }
        failure_.clear();
        return true;
    }

    std::string label_;
    fs::path folder_;
    std::string logName_;
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<InSimClient> client_ = std::make_unique<InSimClient>();
    size_t answered_ = 0;
    uint8_t reqI_ = 10;
    std::string failure_;
};

// The packets of one type received so far.
std::vector<Received> PacketsOf(const InSimClient &client, uint8_t type)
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
std::vector<Bytes> NewPlayersNamed(const InSimClient &client, const std::string &name)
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
std::vector<uint8_t> PlayerIds(const InSimClient &client)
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
std::vector<MessageOut> MessagesOut(const InSimClient &client)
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

int MessagesWith(const InSimClient &client, const std::string &text)
{
    const std::vector<MessageOut> messages = MessagesOut(client);
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const MessageOut &m) {
        return m.text.find(text) != std::string::npos;
    }));
}

class HostGuestsProcessTest : public testing::Test {
protected:
    // Every program pumped (keep-alives answered) until done() or the
    // time-out.
    bool Until(const std::function<bool()> &done, int timeoutMs)
    {
        return WaitFor(
            [&] {
                for (SessionProgram *program : All()) {
                    program->Pump();
                }
                return done();
            },
            timeoutMs);
    }

    std::vector<SessionProgram *> All() { return {&host, &a, &b, &c}; }

    // A step of the test and when it began, for a failure's message.
    void Mark(const std::string &step)
    {
        timeline += "  " + std::to_string(child_process::MsSince(begun)) + " ms: " + step + "\n";
    }

    std::string ReportAll()
    {
        std::string text = "The test's steps:\n" + timeline;
        for (SessionProgram *program : All()) {
            text += program->Report() + "\n";
        }
        return text;
    }

    // Waits for IS_NPL of the driver on every program.
    void ExpectJoinedEverywhere(const std::string &name)
    {
        for (SessionProgram *program : All()) {
            EXPECT_TRUE(Until([&] { return !NewPlayersNamed(program->Client(), name).empty(); }, PassMs))
                << "IS_NPL of " << name << " on " << program->Label() << "\n"
                << program->Client().Describe() << ReportAll();
        }
    }

    const child_process::Clock::time_point begun = child_process::Clock::now();
    std::string timeline;
    SessionProgram host{"host", "session_host", "", HostLogName};
    SessionProgram a{"A", "session_guest_a", "Welcome Z 0\n", GuestLogName};
    SessionProgram b{"B", "session_guest_b", "Welcome Z 0\n", GuestLogName};
    SessionProgram c{"C", "session_guest_c", "Welcome Z 0\n", GuestLogName};
};

void WriteJoinScript(const fs::path &folder, uint16_t port)
{
    fs::create_directories(folder / "data" / "script");
    std::ofstream script(folder / "data" / "script" / "autoexec.kzv", std::ios::trunc);
    script << "mp 127.0.0.1 " << port << "\n";
}

TEST_F(HostGuestsProcessTest, GuestsJoinChatAndAreRefusedByTheHostsRulesOnTheirOwnProgramsOnly)
{
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", std::string("/host=") + LoopHostName, "/dedicated=invisible",
                            "/port=" + std::to_string(port), "/usemaster=no", "/carsguest=1", "/midrace=no",
                            "/laps=" + std::to_string(LoopRaceLaps)},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(WaitFor([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();

    Mark("guests start");
    // The three guests start together; each joins by its script.
    struct GuestStart {
        SessionProgram *program;
        const char *player;
    };
    const GuestStart guests[] = {{&a, "GuestA"}, {&b, "GuestB"}, {&c, "GuestC"}};
    for (const GuestStart &guest : guests) {
        WriteJoinScript(guest.program->Folder(), port);
        ASSERT_TRUE(guest.program->Start({"kzv", std::string("/player=") + guest.player}, ChildDisplay::None,
                                         {"KZV_TEST_RECORDING_DEVICE=1"}))
            << guest.program->Failure() << "\n" << guest.program->Report();
    }
    for (const GuestStart &guest : guests) {
        ASSERT_TRUE(Until([&] { return guest.program->LinesWith("Ready...") > 0; }, JoinMs))
            << guest.player << " did not join\n" << ReportAll();
    }

    Mark("A's and B's drivers join");
    // A's and B's drivers join: every program reports each once it is in.
    ASSERT_TRUE(a.Type("/join"));
    ExpectJoinedEverywhere("GuestA");
    ASSERT_TRUE(b.Type("/join"));
    ExpectJoinedEverywhere("GuestB");
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Bytes> hostA = NewPlayersNamed(host.Client(), "GuestA");
    const std::vector<Bytes> bA = NewPlayersNamed(b.Client(), "GuestA");
    ASSERT_FALSE(hostA.empty());
    ASSERT_FALSE(bA.empty());
    const uint8_t ucidA = hostA.front()[4];
    EXPECT_NE(ucidA, 0);
    EXPECT_EQ(bA.front()[4], ucidA) << "A's connection id on B and on the host";
    EXPECT_EQ(hostA.front()[5] & NplKindAi, 0);

    Mark("A's computer driver");
    // A's computer driver: a guest may have one car, and A has one.
    ASSERT_TRUE(a.Type("/ai"));
    EXPECT_TRUE(Until([&] { return MessagesWith(a.Client(), GuestCarsRefusal) > 0; }, PassMs))
        << a.Client().Describe() << ReportAll();

    Mark("A's chat");
    // A's chat: relayed to B once, with A's connection id, shown once on
    // the host.
    ASSERT_TRUE(a.Type(ChatText));
    const auto chatOnB = [&] {
        const std::vector<MessageOut> messages = MessagesOut(b.Client());
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const MessageOut &m) {
            return m.proper == ChatText;
        }));
    };
    EXPECT_TRUE(Until([&] { return chatOnB() > 0; }, PassMs)) << b.Client().Describe() << ReportAll();
    EXPECT_TRUE(Until([&] { return host.LinesWith(ChatText) > 0; }, PassMs)) << host.Report();

    Mark("A and B ready");
    // A and B ready: the race starts on every program.
    const auto startedEverywhere = [&] {
        for (SessionProgram *program : All()) {
            if (PacketsOf(program->Client(), insim_client::IsRst).empty()) {
                return false;
            }
        }
        return true;
    };
    // The setup refuses a ready while a car is still on its way: asked
    // again until the race starts.
    constexpr int ReadyAgainMs = 3000;
    ASSERT_TRUE(WaitFor(
        [&] {
            a.Type("/ready");
            b.Type("/ready");
            return Until(startedEverywhere, ReadyAgainMs);
        },
        GreenMs))
        << ReportAll();

    Mark("waiting for the green and 12 s");
    // After the green, and past the countdown shown on the join button:
    // C's driver asks to join and is refused.
    int64_t tick = -1;
    ASSERT_TRUE(Until(
        [&] {
            tick = c.RaceTick();
            return tick < 0 || tick >= LateJoinTick;
        },
        GreenMs + 15000))
        << "race tick " << tick << "\n" << ReportAll();
    ASSERT_GE(tick, LateJoinTick) << ReportAll();
    Mark("C's driver joins at race tick " + std::to_string(tick));
    ASSERT_TRUE(c.Type("/join"));
    EXPECT_TRUE(Until([&] { return MessagesWith(c.Client(), MidRaceRefusal) > 0; }, PassMs))
        << c.Client().Describe() << ReportAll();

    Mark("the checks");
    // Everything sent so far has come: a ping answered on every program.
    for (SessionProgram *program : All()) {
        const uint8_t reqI = program->NextReqI();
        EXPECT_TRUE(program->Client().Ping(reqI, PassMs)) << program->Report();
    }

    // The refusals on their own programs only, as messages and log lines.
    for (SessionProgram *program : All()) {
        SCOPED_TRACE(program->Label());
        EXPECT_EQ(MessagesWith(program->Client(), GuestCarsRefusal), program == &a ? 1 : 0);
        EXPECT_EQ(program->LinesWith(GuestCarsRefusal), program == &a ? 1 : 0);
        EXPECT_EQ(MessagesWith(program->Client(), MidRaceRefusal), program == &c ? 1 : 0);
        EXPECT_EQ(program->LinesWith(MidRaceRefusal), program == &c ? 1 : 0);
        // Only A's and B's drivers are in the race.
        EXPECT_EQ(PlayerIds(program->Client()).size(), 2u) << program->Client().Describe();
        EXPECT_TRUE(NewPlayersNamed(program->Client(), "GuestC").empty());
        // The host has asked for the state checksum every 1200 frames since
        // the guests joined: nobody fell out of sync or failed to answer.
        EXPECT_EQ(program->LinesWith("OOS"), 0) << program->Report();
        EXPECT_EQ(program->LinesWith("Sync Late"), 0) << program->Report();
    }
    // The chat line: once on B as A's, once on the host.
    EXPECT_EQ(chatOnB(), 1);
    for (const MessageOut &message : MessagesOut(b.Client())) {
        if (message.proper == ChatText) {
            EXPECT_EQ(message.ucid, ucidA);
            EXPECT_EQ(message.kind, MsoUser);
        }
    }
    // On A itself the line is A's own.
    for (const MessageOut &message : MessagesOut(a.Client())) {
        if (message.proper == ChatText) {
            EXPECT_EQ(message.ucid, ucidA);
        }
    }
    EXPECT_EQ(host.LinesWith(ChatText), 1) << host.Report();
    EXPECT_EQ(MessagesWith(host.Client(), ChatText), 1) << host.Client().Describe();
    for (const MessageOut &message : MessagesOut(a.Client())) {
        if (message.text.find(GuestCarsRefusal) != std::string::npos) {
            EXPECT_EQ(message.kind, MsoSystem);
        }
    }

    // Every program ends by its client's "/exit", the guests first (each
    // leaves the host, which drops it, and its session ends with the
    // link). The others' clients keep answering meanwhile.
    for (SessionProgram *program : {&a, &b, &c, &host}) {
        SCOPED_TRACE(program->Label());
        Mark("exit of " + program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(Until([&] { return !program->Process().Running(); }, ExitMs))
            << ReportAll();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
        EXPECT_EQ(child_process::LastLogText(program->Log()), "EXIT");
    }
    Mark("all ended");
    // No program met an invalid packet.
    for (SessionProgram *program : All()) {
        SCOPED_TRACE(program->Label());
        EXPECT_EQ(CountInText(program->Log(), InvalidPacketReport), 0u) << program->Report();
        EXPECT_EQ(CountInText(ReadWholeFile(program->Folder() / "deb.log"), InvalidPacketReport), 0u);
    }
}

}  // namespace
