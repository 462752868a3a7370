// OutSim and OutGauge of the built program, received by UDP sockets of this
// test on 127.0.0.1 during a headless AI race that a test InSim client
// drives with game time stopped and stepped one tick at a time: one
// datagram of each per tick, OutSim's position and heading those of IS_MCI,
// OutGauge's car that of IS_NPL; the guest's delay; the datagrams with game
// time running; SMALL_SSP 0 and the end of InSim stopping them; cfg.txt
// saving mode 0. Apart: OutSim configured in cfg.txt sends in the cockpit
// view and not in the track cameras.
//
// What the program sent up to a point is read up to a fence datagram the
// test sends to the same receiver at that point: each step is confirmed by
// the race tick (TINY_GTH), answered only after the frame that ran the tick
// and sent its datagrams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "platform/net_socket.h"
#include "race/driver_names.h"
#include "tests/child_process.h"
#include "tests/insim/game_time_driver.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"
#include "tools/default_grid.h"

namespace {

namespace fs = std::filesystem;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::ReadU16;
using insim_client::ReadU32;
using insim_client::Received;
using insim_process::InSimProgram;
using insim_process::ProgramKind;
using insim_process::ReplyMs;

// The requests of this test that the client library has no name for.
constexpr uint8_t TelemetrySmallSsp = 1;
constexpr uint8_t TelemetrySmallSsg = 2;
constexpr uint8_t TelemetryTinyMci = 17;

constexpr size_t OutSimBytes = 64;
constexpr size_t OutGaugeBytes = 92;
// A step's ticks, many a frame; slow in the sanitizer tree.
constexpr int TelemetryStepMs = 60000;
// The race is stepped past its start lights until the viewed car moves.
constexpr uint32_t RunUpStepTicks = 100;
constexpr int RunUpSteps = 60;
constexpr uint32_t MovingSpeed = 5 * 328;  // IS_MCI units, about 5 m/s
constexpr int TickSteps = 100;
const uint8_t TelemetryFence[4] = {'f', 'e', 'n', 'c'};

float TelemetryF32(const Bytes &b, size_t at)
{
    const uint32_t bits = ReadU32(b, at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A UDP socket of the test on 127.0.0.1 and a second one for the fence.
class TelemetryReceiver {
public:
    TelemetryReceiver()
    {
        NetError error;
        socket_ = NetSockets().OpenUdp(&error);
        fencer_ = NetSockets().OpenUdp(&error);
        NetSockets().Bind(socket_, NetAddress{NetLoopbackIp, 0}, false, &error);
        NetSockets().LocalAddress(socket_, &address_);
    }
    ~TelemetryReceiver()
    {
        NetSockets().Close(socket_);
        NetSockets().Close(fencer_);
    }
    TelemetryReceiver(const TelemetryReceiver &) = delete;
    TelemetryReceiver &operator=(const TelemetryReceiver &) = delete;

    uint16_t Port() const { return address_.port; }

    // Everything that came before the fence; false when the fence did not
    // come back.
    bool Take(std::vector<Bytes> *got)
    {
        got->clear();
        NetSockets().SendTo(fencer_, address_, TelemetryFence, sizeof(TelemetryFence));
        return child_process::WaitFor([&] { return Read(got); }, ReplyMs);
    }

    // Datagrams as they come until `enough` holds for them, within timeoutMs.
    bool Collect(std::vector<Bytes> *got, const std::function<bool(const std::vector<Bytes> &)> &enough,
                 int timeoutMs)
    {
        return child_process::WaitFor(
            [&] {
                Read(got);
                return enough(*got);
            },
            timeoutMs);
    }

private:
    // Reads what is there; true once the fence was read.
    bool Read(std::vector<Bytes> *got)
    {
        uint8_t buffer[512];
        for (;;) {
            NetAddress from;
            bool truncated = false;
            const NetIoResult r = NetSockets().ReceiveFrom(socket_, buffer, sizeof(buffer), &from, &truncated);
            if (r.error != NetError::None) {
                return false;
            }
            if (r.bytes == sizeof(TelemetryFence) && std::memcmp(buffer, TelemetryFence, sizeof(TelemetryFence)) == 0) {
                return true;
            }
            got->emplace_back(buffer, buffer + r.bytes);
        }
    }

    NetSocket socket_ = NoNetSocket;
    NetSocket fencer_ = NoNetSocket;
    NetAddress address_;
};

std::vector<Bytes> OfSize(const std::vector<Bytes> &datagrams, size_t size)
{
    std::vector<Bytes> out;
    for (const Bytes &d : datagrams) {
        if (d.size() == size) {
            out.push_back(d);
        }
    }
    return out;
}

// data\grids\cfg.rac: `cars` computer drivers, two laps.
void WriteTelemetryGrid(const fs::path &folder, int cars)
{
    const child_process::InRunFolder inFolder(folder);
    DefaultDriverNames();
    std::vector<StartGridEntry> entries;
    for (int i = 0; i < cars; ++i) {
        entries.push_back({AiDriverNames[i % AiDriverCount].name, false, CarTable[i % CarModelCount].name});
    }
    EXPECT_TRUE(WriteStartGrid(entries.data(), cars, 2, 2));
}

// The leading guest: requests answered by ReqI, game time stopped and
// stepped.
class TelemetryDriver : public insim_process::GameTimeDriver {
public:
    TelemetryDriver(InSimProgram &program, InSimClient &guest)
        : GameTimeDriver(program, guest, TelemetryStepMs, 100)
    {
    }

    // A request answered by one packet of the type with its ReqI.
    bool Ask(const Bytes &request, uint8_t type, Bytes *answer)
    {
        Bytes packet = request;
        packet[2] = NextReqI();
        Received reply;
        if (!guest_.Send(packet) || !guest_.Wait(type, Any, packet[2], ReplyMs, &reply)) {
            return false;
        }
        *answer = reply.bytes;
        return true;
    }

    // Stops game time and takes the tick it stands at.
    bool StopTime()
    {
        if (!guest_.Send(insim_client::BuildSmall(0, insim_client::SmallTms, 1))) {
            return false;
        }
        int64_t before = RaceTick();
        child_process::WaitFor(
            [&] {
                const int64_t now = RaceTick();
                const bool stands = now >= 0 && now == before;
                before = now;
                return stands || now < 0;
            },
            ReplyMs);
        if (before < 0) {
            return false;
        }
        tick_ = static_cast<uint32_t>(before);
        return true;
    }

    // The viewed player (IS_STA byte 11) and view mode (byte 10).
    bool State(uint8_t *player, uint8_t *view)
    {
        Bytes state;
        if (!Ask(insim_client::BuildTiny(0, insim_client::TinySst), insim_client::IsSta, &state) || state.size() != 28) {
            return false;
        }
        *player = state[11];
        *view = state[10];
        return true;
    }

    // The IS_MCI record (28 bytes) of a player now, empty when none.
    Bytes CarInfo(uint8_t player)
    {
        const uint8_t reqI = NextReqI();
        if (!guest_.Send(insim_client::BuildTiny(reqI, TelemetryTinyMci))) {
            return {};
        }
        // One packet per eight cars; this race has fewer.
        Received reply;
        if (!guest_.Wait(insim_client::IsMci, Any, reqI, ReplyMs, &reply)) {
            return {};
        }
        const Bytes &b = reply.bytes;
        for (int c = 0; c < b[3] && 4 + 28 * (c + 1) <= static_cast<int>(b.size()); ++c) {
            if (b[4 + 28 * c + 4] == player) {
                return Bytes(b.begin() + 4 + 28 * c, b.begin() + 4 + 28 * (c + 1));
            }
        }
        return {};
    }

    // The keep-alives answered, as an outside program does.
    void AnswerKeepAlives()
    {
        guest_.Pump();
        const Bytes keepAlive = insim_client::BuildTiny(0, insim_client::TinyNone);
        for (; keepAlivesSeen_ < guest_.Log().size(); ++keepAlivesSeen_) {
            if (guest_.Log()[keepAlivesSeen_].bytes == keepAlive) {
                guest_.Send(keepAlive);
            }
        }
    }

private:
    size_t keepAlivesSeen_ = 0;
};

// The car code of the player's IS_NPL.
std::string CarCodeOf(const InSimClient &guest, uint8_t player)
{
    std::string code;
    for (const Received &packet : guest.Log()) {
        if (packet.bytes.size() == 76 && packet.bytes[1] == insim_client::IsNpl && packet.bytes[3] == player) {
            code = insim_client::TextField(packet.bytes, 40, 4);
        }
    }
    return code;
}

// "/sp" and "/ready" until IS_RST: the grid's race has started.
bool StartAiRace(InSimClient &guest, InSimProgram &program)
{
    if (!guest.Send(insim_client::BuildMst("/sp"))) {
        return false;
    }
    Received rst;
    const bool started = child_process::WaitFor(
        [&] {
            return guest.Send(insim_client::BuildMst("/ready")) &&
                   guest.Wait(insim_client::IsRst, Any, 0, 2000, &rst);
        },
        ReplyMs);
    EXPECT_TRUE(started) << guest.Describe() << program.Report();
    return started;
}

// The heading of IS_MCI (0..65535 a turn) and OutSim's (radians) differ by
// at most `units`, across the wrap.
bool SameHeading(uint16_t mci, float radians, int units)
{
    constexpr double HalfTurn = 3.14159265358979323846;
    const long outSim = std::lround(radians * 32768.0 / HalfTurn);
    const int difference = static_cast<int>(((outSim - mci) % 65536 + 65536) % 65536);
    return difference <= units || difference >= 65536 - units;
}

// A line of the run folder's cfg.txt that starts with the key.
std::string ConfigLine(const fs::path &folder, const std::string &key)
{
    const std::string text = child_process::ReadWholeFile(folder / "cfg.txt");
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = text.find_first_of("\r\n", at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(OutsideOutputsProcessTest, AGuestsOutSimAndOutGaugeFollowTheViewedCarTickByTick)
{
    InSimProgram program(ProgramKind::Headless, "telemetry");
    WriteTelemetryGrid(program.Folder(), 2);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();
    TelemetryReceiver receiver;

    // The leader drives; the second guest asks for the outputs to its
    // UDPPort, the receiver of this test.
    InSimClient leader;
    InSimClient motion;
    ASSERT_TRUE(leader.ConnectTcp(program.Port(), ReplyMs));
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Leader";
    ASSERT_TRUE(leader.SendInit(init, ReplyMs)) << leader.Describe() << program.Report();
    ASSERT_TRUE(motion.ConnectTcp(program.Port(), ReplyMs));
    init.name = "Motion";
    init.udpPort = receiver.Port();
    ASSERT_TRUE(motion.SendInit(init, ReplyMs)) << motion.Describe() << program.Report();
    TelemetryDriver driver(program, leader);

    // Asked before any race: the outputs open when the session is entered.
    ASSERT_TRUE(motion.Send(insim_client::BuildSmall(0, TelemetrySmallSsp, 1)));
    ASSERT_TRUE(motion.Send(insim_client::BuildSmall(0, TelemetrySmallSsg, 1)));
    ASSERT_TRUE(motion.Ping(2, ReplyMs)) << motion.Describe() << program.Report();
    ASSERT_TRUE(StartAiRace(leader, program));
    ASSERT_TRUE(driver.StopTime()) << leader.Describe() << program.Report();

    uint8_t player = 0;
    uint8_t view = 0;
    ASSERT_TRUE(driver.State(&player, &view)) << leader.Describe() << program.Report();
    ASSERT_NE(player, 0) << "no car viewed";
    const std::string carCode = CarCodeOf(leader, player);
    EXPECT_FALSE(carCode.empty());

    // Past the start lights until the viewed car moves.
    std::vector<Bytes> got;
    size_t runUpOutSims = 0;
    for (int step = 0; step < RunUpSteps; ++step) {
        const Bytes car = driver.CarInfo(player);
        ASSERT_EQ(car.size(), 28u) << leader.Describe() << program.Report();
        if (ReadU16(car, 20) >= MovingSpeed) {
            break;
        }
        ASSERT_TRUE(driver.Step(RunUpStepTicks));
        ASSERT_TRUE(receiver.Take(&got));
        runUpOutSims += OfSize(got, OutSimBytes).size();
        driver.AnswerKeepAlives();
    }
    ASSERT_TRUE(receiver.Take(&got));
    EXPECT_GT(runUpOutSims, 0u) << "no OutSim while the race ran";
    {
        SCOPED_TRACE("one tick a step");
        std::vector<float> fuel;
        for (int step = 0; step < TickSteps; ++step) {
            ASSERT_TRUE(driver.Step(1));
            const uint32_t time = driver.Tick() * 10u;
            ASSERT_TRUE(receiver.Take(&got)) << "tick " << driver.Tick();
            const std::vector<Bytes> outSim = OfSize(got, OutSimBytes);
            const std::vector<Bytes> outGauge = OfSize(got, OutGaugeBytes);
            ASSERT_EQ(got.size(), 2u) << "tick " << driver.Tick();
            ASSERT_EQ(outSim.size(), 1u);
            ASSERT_EQ(outGauge.size(), 1u);
            EXPECT_EQ(ReadU32(outSim[0], 0), time);
            EXPECT_EQ(ReadU32(outGauge[0], 0), time);

            const Bytes car = driver.CarInfo(player);
            ASSERT_EQ(car.size(), 28u);
            const Bytes &s = outSim[0];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(ReadU32(s, 52 + 4 * k), ReadU32(car, 8 + 4 * k)) << "position " << k << " at tick "
                                                                           << driver.Tick();
            }
            EXPECT_TRUE(SameHeading(ReadU16(car, 24), TelemetryF32(s, 16), 1))
                << TelemetryF32(s, 16) << " against " << ReadU16(car, 24);
            const float vx = TelemetryF32(s, 40), vy = TelemetryF32(s, 44), vz = TelemetryF32(s, 48);
            const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
            EXPECT_NEAR(speed * 327.68f, ReadU16(car, 20), std::max(1.0f, 0.01f * ReadU16(car, 20)));

            const Bytes &g = outGauge[0];
            EXPECT_EQ(insim_client::TextField(g, 4, 4), carCode);
            EXPECT_NEAR(TelemetryF32(g, 12), speed, 0.2f * speed + 1.0f) << "the speedometer";
            EXPECT_GT(TelemetryF32(g, 16), 0.0f) << "rpm";
            EXPECT_EQ(insim_client::TextField(g, 60, 16).rfind("Fuel ", 0), 0u);
            fuel.push_back(TelemetryF32(g, 28));
            driver.AnswerKeepAlives();
        }
        ASSERT_FALSE(fuel.empty());
        EXPECT_GT(fuel.front(), 0.0f);
        EXPECT_LT(fuel.back(), fuel.front()) << "the fuel fraction over the race";
    }
    {
        SCOPED_TRACE("the guest's delay of 5");
        ASSERT_TRUE(motion.Send(insim_client::BuildSmall(0, TelemetrySmallSsp, 5)));
        ASSERT_TRUE(motion.Send(insim_client::BuildSmall(0, TelemetrySmallSsg, 5)));
        ASSERT_TRUE(motion.Ping(3, ReplyMs));
        std::vector<Bytes> all;
        for (int step = 0; step < 20; ++step) {
            ASSERT_TRUE(driver.Step(1));
            ASSERT_TRUE(receiver.Take(&got));
            all.insert(all.end(), got.begin(), got.end());
        }
        for (const size_t size : {OutSimBytes, OutGaugeBytes}) {
            const std::vector<Bytes> sent = OfSize(all, size);
            ASSERT_EQ(sent.size(), 4u) << size << "-byte datagrams in 20 ticks";
            for (size_t i = 1; i < sent.size(); ++i) {
                EXPECT_EQ(ReadU32(sent[i], 0) - ReadU32(sent[i - 1], 0), 50u);
            }
        }
    }
    {
        SCOPED_TRACE("game time running");
        ASSERT_TRUE(leader.Send(insim_client::BuildSmall(0, insim_client::SmallTms, 0)));
        ASSERT_TRUE(receiver.Take(&got));
        std::vector<Bytes> running;
        EXPECT_TRUE(receiver.Collect(
            &running, [](const std::vector<Bytes> &d) { return OfSize(d, OutSimBytes).size() >= 20; },
            TelemetryStepMs))
            << program.Report();
        // Both go out after a frame's ticks once their interval (50 ms here)
        // has passed, so a gap of race time between two is the interval or
        // a frame's ticks: on a loaded machine a frame can run a second or
        // two of race time. Every frame that sent OutGauge sent OutSim too,
        // stamped with the same race time.
        const std::vector<Bytes> outSim = OfSize(running, OutSimBytes);
        const std::vector<Bytes> outGauge = OfSize(running, OutGaugeBytes);
        ASSERT_FALSE(outGauge.empty());
        std::vector<uint32_t> simTimes;
        for (size_t i = 0; i < outSim.size(); ++i) {
            simTimes.push_back(ReadU32(outSim[i], 0));
            if (i > 0) {
                EXPECT_GE(simTimes[i] - simTimes[i - 1], 50u);
            }
        }
        const uint32_t lastSim = simTimes.back();
        for (const Bytes &gauge : outGauge) {
            const uint32_t time = ReadU32(gauge, 0);
            if (time >= simTimes.front() && time <= lastSim) {
                EXPECT_NE(std::find(simTimes.begin(), simTimes.end(), time), simTimes.end())
                    << "a frame sent OutGauge at race time " << time << " without OutSim";
            }
        }
    }
    {
        SCOPED_TRACE("SMALL_SSP 0 stops OutSim; OutGauge goes on");
        ASSERT_TRUE(motion.Send(insim_client::BuildSmall(0, TelemetrySmallSsp, 0)));
        ASSERT_TRUE(motion.Ping(4, ReplyMs));
        ASSERT_TRUE(receiver.Take(&got));
        std::vector<Bytes> after;
        EXPECT_TRUE(receiver.Collect(
            &after, [](const std::vector<Bytes> &d) { return OfSize(d, OutGaugeBytes).size() >= 5; },
            TelemetryStepMs));
        EXPECT_EQ(OfSize(after, OutSimBytes).size(), 0u);
    }
    {
        SCOPED_TRACE("the end of InSim closes the output a guest started");
        ASSERT_TRUE(leader.Send(insim_client::BuildMst("/insim 0")));
        EXPECT_TRUE(program.WaitLine("InSim : not initialised", 0, ReplyMs)) << program.Report();
        ASSERT_TRUE(receiver.Take(&got));
        // Game time runs on until the program ends: nothing more comes.
        program.ExpectCleanExitOnSignal();
        ASSERT_TRUE(receiver.Take(&got));
        EXPECT_EQ(got.size(), 0u) << "datagrams after InSim stopped";
    }
    EXPECT_EQ(ConfigLine(program.Folder(), "OutSim Mode "), "OutSim Mode 0");
    EXPECT_EQ(ConfigLine(program.Folder(), "OutGauge Mode "), "OutGauge Mode 0");
}

// OutSim configured in cfg.txt (mode 1) sends in the driving views only.
TEST(OutsideOutputsProcessTest, OutSimModeOneSendsInTheCockpitViewAndNotInTheTrackCameras)
{
    TelemetryReceiver receiver;
    const std::string settings = "OutSim Mode 1\nOutSim Delay 1\nOutSim IP 127.0.0.1\nOutSim Port " +
                                 std::to_string(receiver.Port()) + "\n";
    InSimProgram program(ProgramKind::Headless, "cockpit", settings);
    WriteTelemetryGrid(program.Folder(), 2);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();
    InSimClient leader;
    ASSERT_TRUE(leader.ConnectTcp(program.Port(), ReplyMs));
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Leader";
    ASSERT_TRUE(leader.SendInit(init, ReplyMs)) << leader.Describe() << program.Report();
    TelemetryDriver driver(program, leader);
    ASSERT_TRUE(StartAiRace(leader, program));
    ASSERT_TRUE(driver.StopTime()) << leader.Describe() << program.Report();

    struct ViewCase {
        uint8_t view;
        size_t datagrams;
    };
    std::vector<Bytes> got;
    for (const ViewCase c : {ViewCase{3, 10}, ViewCase{2, 0}, ViewCase{4, 10}}) {
        SCOPED_TRACE("view " + std::to_string(c.view));
        ASSERT_TRUE(leader.Send(insim_client::BuildScc(255, c.view)));
        uint8_t player = 0;
        uint8_t view = 255;
        ASSERT_TRUE(child_process::WaitFor([&] { return driver.State(&player, &view) && view == c.view; }, ReplyMs))
            << "view " << int(view);
        ASSERT_TRUE(receiver.Take(&got));
        for (int step = 0; step < 10; ++step) {
            ASSERT_TRUE(driver.Step(1));
        }
        ASSERT_TRUE(receiver.Take(&got));
        EXPECT_EQ(got.size(), c.datagrams);
        for (const Bytes &d : got) {
            EXPECT_EQ(d.size(), OutSimBytes);
        }
        driver.AnswerKeepAlives();
    }
    program.ExpectCleanExitOnSignal();
    EXPECT_EQ(ConfigLine(program.Folder(), "OutSim Mode "), "OutSim Mode 1");
}

}  // namespace
