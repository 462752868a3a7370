// An AI race in the headless program, followed and driven by this test's
// InSim clients over 127.0.0.1 (tests/insim/insim_client.h): the race set
// up and started by commands, game time stopped and the race run in steps
// of at most 100 ticks, each confirmed by the race tick, so that the wall
// time of the race does not depend on the machine. Every car's splits,
// laps, pit stop, finish and result arrive in order; the interval reports
// come at every 10th race tick and agree with the laps; the requests that
// repeat the events answer the same bytes; chat lines reach the guests
// they are meant for; an outside program's "/exec" is refused. After the
// race: the saved replay opened, reported and sought by name, screenshots
// by name and numbered. Apart: a program told to end while game time
// stands in a race ends within 10 s; eight clients of a 20-car race see
// one event stream; a dedicated host refuses screenshots and replays.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "race/driver_names.h"
#include "tests/child_process.h"
#include "tests/insim/game_time_driver.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"
#include "tests/sanitized_build.h"
#include "tools/default_grid.h"

namespace {

namespace fs = std::filesystem;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::ReadU16;
using insim_client::ReadU32;
using insim_client::Received;
using insim_client::TextField;
using insim_client::Via;
using insim_process::InSimProgram;
using insim_process::ProgramKind;
using insim_process::ReplyMs;

// The race: two laps, a compulsory pit stop ("MP Flags " bit 6), car resets
// allowed (bit 7: a computer driver that spun into the hairpin's gravel
// trap, where no wheel turns either way, is put back on the road instead
// of giving up, and the results do not wait for it for good), the replay
// saved at its end ("SPR Auto Save " 2).
constexpr int RaceLaps = 2;
constexpr const char *RaceSettings = "MP Flags 227\nSPR Auto Save 2\n";
// Game time is advanced by at most this many race ticks a step.
constexpr uint32_t StepTicks = 100;
// Twelve minutes of game time: far more than two laps and a stop take.
constexpr int MaxSteps = 720;
// A step's ticks, many a frame; slow in the sanitizer tree.
constexpr int StepMs = 60000;
// The fastest-lap notice comes a few seconds of game time after the lap.
constexpr uint32_t NoticeTicks = 600;
constexpr const char *FastestLapText = "Fastest lap : ";
constexpr const char *OutsideRefusal = "Command not available from outside programs";

// Byte 3 of IS_NPL: kind bit 2 = a computer driver.
constexpr uint8_t NplKindAi = 2;
// IS_STA state flags.
constexpr uint16_t StateEntryScreen = 0x100;
// IS_PEN byte 6: why the penalty changed.
constexpr uint8_t PenaltyReasonSpeeding = 4;
// IS_MSO user kinds.
constexpr uint8_t MsoSystem = 0;
constexpr uint8_t MsoUser = 1;
constexpr uint8_t MsoPrefix = 2;

struct Grid {
    std::vector<std::string> names;
    std::vector<std::string> carCodes;
};

// data\grids\cfg.rac of the run folder: `cars` computer drivers and no local
// driver, RaceLaps laps.
Grid WriteAiGrid(const fs::path &folder, int cars)
{
    const child_process::InRunFolder inFolder(folder);
    DefaultDriverNames();
    std::vector<StartGridEntry> entries;
    Grid grid;
    for (int i = 0; i < cars; ++i) {
        const CarModelInfo &car = CarTable[i % CarModelCount];
        entries.push_back({AiDriverNames[i % AiDriverCount].name, false, car.name});
        grid.names.push_back(AiDriverNames[i % AiDriverCount].name);
        grid.carCodes.push_back(car.code);
    }
    EXPECT_TRUE(WriteStartGrid(entries.data(), cars, RaceLaps, 2));
    return grid;
}

// The packets of one type (any ReqI) received so far, from index `from` of the log on.
std::vector<Received> PacketsOf(const InSimClient &client, uint8_t type, size_t from = 0)
{
    std::vector<Received> packets;
    for (size_t i = from; i < client.Log().size(); ++i) {
        if (client.Log()[i].bytes.size() >= 4 && client.Log()[i].bytes[1] == type) {
            packets.push_back(client.Log()[i]);
        }
    }
    return packets;
}

// The message proper of IS_MSO and its user kind.
struct MessageOut {
    uint8_t kind = 0;
    std::string text;    // the whole text
    std::string proper;  // from the text start on
};
MessageOut ReadMessageOut(const Bytes &packet)
{
    MessageOut out;
    out.kind = packet[6];
    out.text = TextField(packet, 8, 128);
    out.proper = packet[7] <= out.text.size() ? out.text.substr(packet[7]) : "";
    return out;
}

std::vector<MessageOut> MessagesOut(const InSimClient &client)
{
    std::vector<MessageOut> messages;
    for (const Received &packet : PacketsOf(client, insim_client::IsMso)) {
        if (packet.bytes.size() == 136) {
            messages.push_back(ReadMessageOut(packet.bytes));
        }
    }
    return messages;
}

// What each car did last in the interval reports, for a failure's message.
struct CarReport {
    uint16_t node = 0;
    uint16_t lap = 0;
    uint8_t place = 0;
    uint16_t speed = 0;
};

// The test's guests of one program and the game time they drive.
class RaceDriver : public insim_process::GameTimeDriver {
public:
    RaceDriver(InSimProgram &program, InSimClient &leader) : GameTimeDriver(program, leader, StepMs, 100) {}

    // SMALL_TMS: game time stops (1) or runs (0).
    void StopTime(uint32_t stop)
    {
        ASSERT_TRUE(guest_.Send(insim_client::BuildSmall(0, insim_client::SmallTms, stop)));
    }

    // After a stop: the tick the race stands at. The frame that took the
    // stop may still run the ticks its clock had given it; from then on
    // the tick stays where it is.
    bool TakeStoppedTick()
    {
        constexpr int Looks = 5;
        int64_t before = RaceTick();
        int64_t now = -1;
        for (int look = 0; look < Looks && before >= 0; ++look) {
            now = RaceTick();
            if (now == before) {
                break;
            }
            before = now;
        }
        EXPECT_GE(now, 0) << guest_.Describe() << program_.Report();
        EXPECT_EQ(now, before) << "game time runs on after SMALL_TMS 1";
        // A while later it still stands.
        const int64_t later = RaceTick();
        EXPECT_EQ(later, now) << "game time runs on after SMALL_TMS 1";
        if (now < 0 || now != before || later != now) {
            return false;
        }
        tick_ = static_cast<uint32_t>(now);
        return true;
    }

    // The next step: up to the next multiple of StepTicks.
    bool StepOn() { return Step(StepTicks - tick_ % StepTicks); }
};

// A guest admitted with its IS_VER.
void Admit(InSimClient &guest, const insim_client::Init &init, InSimProgram &program)
{
    ASSERT_TRUE(guest.SendInit(init, ReplyMs)) << init.name << "\n" << guest.Describe() << program.Report();
}

// Everything the guest was sent before this point has come: a ping answered.
void Fence(InSimClient &guest, uint8_t reqI, InSimProgram &program)
{
    ASSERT_TRUE(guest.Ping(reqI, ReplyMs)) << guest.Describe() << program.Report();
}

// An IS_STA (event or TINY_SST reply) for which `wanted` holds, within ReplyMs;
// asks with TINY_SST when no event comes. Only what arrives from the call on
// counts: a state the log held before (the entry screen before the race, for
// a wait for it after the race) is no answer.
bool WaitState(InSimClient &guest, RaceDriver &driver, const std::function<bool(const Bytes &)> &wanted,
               Bytes *state = nullptr)
{
    size_t seen = PacketsOf(guest, insim_client::IsSta).size();
    return child_process::WaitFor(
        [&] {
            guest.Pump();
            const std::vector<Received> states = PacketsOf(guest, insim_client::IsSta);
            for (; seen < states.size(); ++seen) {
                if (states[seen].bytes.size() == 28 && wanted(states[seen].bytes)) {
                    if (state) {
                        *state = states[seen].bytes;
                    }
                    return true;
                }
            }
            const uint8_t reqI = driver.NextReqI();
            guest.Send(insim_client::BuildTiny(reqI, insim_client::TinySst));
            guest.Wait(insim_client::IsSta, Any, reqI, ReplyMs);
            return false;
        },
        ReplyMs);
}

// The IS_NPL events, one a player: its first (a driver of the grid file
// joins) or its last (its car's record applied).
std::vector<Received> NewPlayerEvents(const InSimClient &guest, bool last)
{
    std::vector<Received> players;
    for (const Received &npl : PacketsOf(guest, insim_client::IsNpl)) {
        if (npl.bytes[2] != 0) {
            continue;
        }
        const auto same = std::find_if(players.begin(), players.end(),
                                       [&](const Received &p) { return p.bytes[3] == npl.bytes[3]; });
        if (same == players.end()) {
            players.push_back(npl);
        } else if (last) {
            *same = npl;
        }
    }
    return players;
}

// The ids of the players in IS_NPL order, checked against the grid: a
// computer driver each, its name and car code.
std::vector<uint8_t> ExpectNewPlayers(const std::vector<Received> &players, const Grid &grid)
{
    std::vector<uint8_t> ids;
    EXPECT_EQ(players.size(), grid.names.size());
    for (size_t i = 0; i < players.size() && i < grid.names.size(); ++i) {
        const Bytes &npl = players[i].bytes;
        SCOPED_TRACE("IS_NPL " + std::to_string(i));
        if (npl.size() != 76) {
            ADD_FAILURE() << "IS_NPL of " << npl.size() << " bytes";
            continue;
        }
        EXPECT_NE(npl[3], 0);
        EXPECT_EQ(npl[5] & 6, NplKindAi);
        EXPECT_EQ(TextField(npl, 8, 32), grid.names[i]);
        EXPECT_EQ(TextField(npl, 40, 4), grid.carCodes[i]);
        ids.push_back(npl[3]);
    }
    return ids;
}

// "/ready" until the race starts: the setup refuses it while a car of the
// grid is still on its way. The IS_RST.
bool ReadyUntilStart(InSimClient &guest, Received *rst)
{
    constexpr int AttemptMs = 2000;
    return child_process::WaitFor(
        [&] {
            return guest.Send(insim_client::BuildMst("/ready")) &&
                   guest.Wait(insim_client::IsRst, Any, 0, AttemptMs, rst);
        },
        ReplyMs);
}

// IS_RST of the race: its length code, players, track and path nodes.
void ExpectRaceStart(const Bytes &rst, int players)
{
    ASSERT_EQ(rst.size(), 28u);
    EXPECT_EQ(rst[4], RaceLaps);
    EXPECT_EQ(rst[5], 0);
    EXPECT_EQ(rst[6], players);
    EXPECT_FALSE(TextField(rst, 8, 6).empty());
    const uint16_t nodes = ReadU16(rst, 18);
    EXPECT_GT(nodes, 0);
    EXPECT_LT(ReadU16(rst, 20), nodes);
    for (size_t at : {22u, 24u, 26u}) {
        EXPECT_LT(ReadU16(rst, at), nodes);
    }
}

// The split lines of the track: the non-zero split nodes of IS_RST.
int SplitCount(const Bytes &rst)
{
    int count = 0;
    for (size_t at : {22u, 24u, 26u}) {
        count += ReadU16(rst, at) != 0 ? 1 : 0;
    }
    return count;
}

// One car's race as its events tell it, in arrival order.
void ExpectCarRace(uint8_t id, const std::vector<Received> &events, int splits, std::set<int> *positions)
{
    SCOPED_TRACE("player " + std::to_string(id));
    uint32_t lapSum = 0;
    uint32_t bestLap = 0;
    int laps = 0;
    int splitInLap = 0;
    int lastSplit = 0;
    uint32_t finishTime = 0;
    int pitLane = 0;
    int pits = 0;
    int pitDone = 0;
    bool finished = false;
    bool result = false;
    uint32_t lastTotal = 0;
    for (const Received &packet : events) {
        const Bytes &b = packet.bytes;
        if (b[3] != id) {
            continue;
        }
        switch (b[1]) {
        case insim_client::IsSpl:
            EXPECT_FALSE(finished) << "a split after the finish";
            EXPECT_EQ(b[12], lastSplit + 1) << "splits are counted from 1 through lap " << laps + 1;
            lastSplit = b[12];
            ++splitInLap;
            EXPECT_GE(ReadU32(b, 8), lastTotal);
            lastTotal = ReadU32(b, 8);
            break;
        case insim_client::IsLap:
            EXPECT_FALSE(finished) << "a lap after the finish";
            EXPECT_EQ(splitInLap, splits) << "splits in lap " << laps + 1;
            splitInLap = 0;
            lastSplit = 0;
            ++laps;
            EXPECT_EQ(ReadU16(b, 12), laps);
            lapSum += ReadU32(b, 4);
            EXPECT_EQ(ReadU32(b, 8), lapSum) << "the total is the sum of the laps";
            bestLap = bestLap == 0 ? ReadU32(b, 4) : std::min(bestLap, ReadU32(b, 4));
            lastTotal = lapSum;
            break;
        case insim_client::IsPla:
            ++pitLane;
            break;
        case insim_client::IsPit:
            ++pits;
            EXPECT_GE(pitLane, 1) << "IS_PIT before any pit-lane notice";
            break;
        case insim_client::IsPsf:
            ++pitDone;
            EXPECT_EQ(pitDone, pits) << "IS_PSF without its IS_PIT";
            EXPECT_GT(ReadU32(b, 4), 0u) << "the stop's time";
            break;
        case insim_client::IsPen:
            // A computer driver keeps to the pit lane's limit, also when it
            // leaves its box, and makes its compulsory stop in time (in a
            // two-lap race that stop falls on the last lap, the boxes lying
            // past the line): no penalty of any kind.
            EXPECT_NE(b[6], PenaltyReasonSpeeding)
                << "a pit-lane speeding penalty " << int(b[5]) << " after " << pits << " stops";
            EXPECT_EQ(b[5], 0) << "a penalty " << int(b[5]) << " (reason " << int(b[6]) << ") after " << pits
                               << " stops";
            break;
        case insim_client::IsFin:
            EXPECT_FALSE(finished);
            finished = true;
            EXPECT_EQ(laps, RaceLaps) << "IS_FIN before the last lap";
            // The race time holds the seconds a penalty added (flags 16, 32).
            finishTime = ReadU32(b, 4);
            EXPECT_EQ(finishTime, lapSum + ((b[14] & 16) ? 30000u : 0u) + ((b[14] & 32) ? 45000u : 0u))
                << "the race time, flags " << int(b[14]);
            EXPECT_EQ(ReadU32(b, 8), bestLap) << "the best lap";
            EXPECT_EQ(b[13], 1) << "pit stops";
            EXPECT_EQ(b[14] & 64, 0) << "the compulsory stop was made";
            EXPECT_EQ(b[14] & (16 | 32), 0) << "penalty seconds added, flags " << int(b[14]);
            EXPECT_EQ(ReadU16(b, 16), RaceLaps);
            break;
        case insim_client::IsRes:
            EXPECT_TRUE(finished) << "IS_RES before IS_FIN";
            EXPECT_FALSE(result);
            result = true;
            EXPECT_EQ(ReadU32(b, 64), finishTime);
            EXPECT_EQ(ReadU32(b, 64), lapSum + 1000u * ReadU16(b, 82)) << "the race time with the penalty seconds";
            EXPECT_EQ(ReadU16(b, 76), RaceLaps);
            EXPECT_TRUE(positions->insert(b[80]).second) << "position " << int(b[80]) << " twice";
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(laps, RaceLaps);
    EXPECT_EQ(pits, 1);
    EXPECT_EQ(pitDone, 1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(result);
}

// Packets of two streams equal but for ReqI and the bytes listed.
void ExpectSameBut(const std::vector<Received> &events, const std::vector<Received> &replies,
                   const std::vector<size_t> &ignored, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(events.size(), replies.size());
    for (size_t i = 0; i < events.size(); ++i) {
        Bytes event = events[i].bytes;
        Bytes reply = replies[i].bytes;
        ASSERT_EQ(event.size(), reply.size()) << i;
        for (size_t at : ignored) {
            if (at < event.size()) {
                event[at] = reply[at] = 0;
            }
        }
        event[2] = reply[2] = 0;
        EXPECT_EQ(event, reply) << what << " " << i;
    }
}

// A request answered by several packets of one type with its ReqI, all of them.
std::vector<Received> AskAll(InSimClient &guest, RaceDriver &driver, uint8_t subtype, uint8_t type, size_t count,
                             InSimProgram &program)
{
    const uint8_t reqI = driver.NextReqI();
    EXPECT_TRUE(guest.Send(insim_client::BuildTiny(reqI, subtype)));
    std::vector<Received> replies;
    for (size_t i = 0; i < count; ++i) {
        Received reply;
        if (!guest.Wait(type, Any, reqI, ReplyMs, &reply)) {
            ADD_FAILURE() << "reply " << i << " of " << count << " to subtype " << int(subtype) << "\n"
                          << guest.Describe() << program.Report();
            break;
        }
        replies.push_back(reply);
    }
    return replies;
}

std::string DescribeCars(const std::map<uint8_t, CarReport> &cars)
{
    std::string text = "cars (id: lap, node, place, speed):\n";
    for (const auto &[id, car] : cars) {
        char line[96];
        std::snprintf(line, sizeof(line), "  %d: lap %d, node %d, place %d, speed %.1f m/s\n", id, car.lap, car.node,
                      car.place, car.speed / 327.68);
        text += line;
    }
    return text;
}

// The interval reports of one step: IS_NLP and IS_MCI received by UDP since
// `from`, their number and the cars' last state.
struct StepReports {
    int nodeLaps = 0;
    int carInfos = 0;
    Bytes lastNodeLap;
};
StepReports ReadReports(InSimClient &guest, size_t from, std::map<uint8_t, CarReport> *cars)
{
    StepReports reports;
    for (size_t i = from; i < guest.Log().size(); ++i) {
        const Received &packet = guest.Log()[i];
        if (packet.bytes.size() < 4 || packet.bytes[2] != 0) {
            continue;
        }
        const Bytes &b = packet.bytes;
        if (b[1] == insim_client::IsNlp) {
            ++reports.nodeLaps;
            reports.lastNodeLap = b;
            for (int c = 0; c < b[3] && 4 + 6 * (c + 1) <= static_cast<int>(b.size()); ++c) {
                CarReport &car = (*cars)[b[4 + 6 * c + 4]];
                car.node = ReadU16(b, 4 + 6 * c);
                car.lap = ReadU16(b, 4 + 6 * c + 2);
                car.place = b[4 + 6 * c + 5];
            }
        } else if (b[1] == insim_client::IsMci) {
            ++reports.carInfos;
            for (int c = 0; c < b[3] && 4 + 28 * (c + 1) <= static_cast<int>(b.size()); ++c) {
                (*cars)[b[4 + 28 * c + 4]].speed = ReadU16(b, 4 + 28 * c + 20);
            }
        }
    }
    return reports;
}

// The keep-alives received from index `*from` on answered, as an outside
// program does: a guest silent for 70 s is closed.
void AnswerKeepAlives(InSimClient &guest, size_t *from)
{
    guest.Pump();
    const Bytes keepAlive = insim_client::BuildTiny(0, insim_client::TinyNone);
    for (; *from < guest.Log().size(); ++*from) {
        if (guest.Log()[*from].bytes == keepAlive) {
            guest.Send(keepAlive);
        }
    }
}

// A race that stands: every car without a result has stayed at its path
// node for a minute of game time (a computer driver that never goes on).
class StallWatch {
public:
    // After a step ending at `tick`: true when the race stands.
    bool Stands(const std::map<uint8_t, CarReport> &cars, const InSimClient &guest, uint32_t tick)
    {
        constexpr uint32_t StallTicks = 6000;
        std::set<uint8_t> results;
        for (const Received &res : PacketsOf(guest, insim_client::IsRes)) {
            results.insert(res.bytes[3]);
        }
        bool running = false;
        bool any = false;
        for (const auto &[id, car] : cars) {
            auto &[node, since] = seen_[id];
            if (node != car.node) {
                node = car.node;
                since = tick;
            }
            if (results.count(id) == 0) {
                any = true;
                running = running || tick - since < StallTicks;
            }
        }
        return any && !running;
    }

private:
    std::map<uint8_t, std::pair<uint16_t, uint32_t>> seen_;
};

// The laps each player has done by the IS_LAP events received.
std::map<uint8_t, int> LapsDone(const InSimClient &guest)
{
    std::map<uint8_t, int> laps;
    for (const Received &packet : PacketsOf(guest, insim_client::IsLap)) {
        laps[packet.bytes[3]] = ReadU16(packet.bytes, 12);
    }
    return laps;
}

std::vector<Received> EventsOf(const InSimClient &guest, const std::set<uint8_t> &types)
{
    std::vector<Received> events;
    for (const Received &packet : guest.Log()) {
        if (packet.via == Via::Tcp && packet.bytes.size() >= 4 && packet.bytes[2] == 0 &&
            types.count(packet.bytes[1]) != 0) {
            events.push_back(packet);
        }
    }
    return events;
}

const std::set<uint8_t> CarEventTypes = {insim_client::IsSpl, insim_client::IsLap, insim_client::IsPla,
                                         insim_client::IsPit, insim_client::IsPsf, insim_client::IsFin,
                                         insim_client::IsRes};

// The newest replay of data/spr, without its folder and extension.
std::string NewestReplay(const fs::path &folder)
{
    std::string newest;
    fs::file_time_type time{};
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder / "data" / "spr", error)) {
        if (entry.path().extension() == ".spr" && (newest.empty() || entry.last_write_time() > time)) {
            newest = entry.path().stem().string();
            time = entry.last_write_time();
        }
    }
    return newest;
}

// A replay or screenshot request's answer: the packet with the ReqI.
bool Answer(InSimClient &guest, uint8_t type, uint8_t reqI, int timeoutMs, Bytes *answer)
{
    Received reply;
    if (!guest.Wait(type, Any, reqI, timeoutMs, &reply)) {
        return false;
    }
    *answer = reply.bytes;
    return true;
}

insim_client::Init LeaderInit(uint16_t udpPort)
{
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Leader";
    init.udpPort = udpPort;
    init.flags = insim_client::InitNodeLaps | insim_client::InitCarInfo;
    init.prefix = '!';
    init.intervalMs = 100;
    return init;
}

TEST(InSimRaceProcessTest, AHeadlessAiRaceIsFollowedAndDrivenByTestClientsThenItsReplayAndScreenshots)
{
    constexpr int Cars = 4;
    InSimProgram program(ProgramKind::Headless, "race", RaceSettings);
    const Grid grid = WriteAiGrid(program.Folder(), Cars);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();

    // A: TCP, its interval reports by UDP; B: UDP.
    InSimClient a;
    InSimClient b;
    ASSERT_TRUE(a.ConnectTcp(program.Port(), ReplyMs));
    ASSERT_TRUE(a.OpenReplyUdp());
    Admit(a, LeaderInit(a.ReplyUdpPort()), program);
    ASSERT_TRUE(b.OpenUdp(program.Port()));
    insim_client::Init initB;
    initB.reqI = 2;
    initB.name = "Other";
    Admit(b, initB, program);
    RaceDriver driver(program, a);

    {
        SCOPED_TRACE("a chat line reaches every guest; an outside program's /exec is refused");
        ASSERT_TRUE(a.Send(insim_client::BuildMst("hello")));
        ASSERT_TRUE(a.Send(insim_client::BuildMst("/exec touch exec_ran")));
        Fence(a, 3, program);
        Fence(b, 3, program);
        for (InSimClient *guest : {&a, &b}) {
            const std::vector<MessageOut> lines = MessagesOut(*guest);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [](const MessageOut &m) { return m.kind == MsoUser && m.proper == "hello"; }))
                << guest->Describe();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const MessageOut &m) {
                return m.kind == MsoSystem && m.text.find(OutsideRefusal) != std::string::npos;
            })) << guest->Describe();
        }
        EXPECT_FALSE(fs::exists(program.Folder() / "exec_ran"));
    }

    std::vector<uint8_t> ids;
    {
        SCOPED_TRACE("/sp: a new player each computer driver, the entry screen left");
        ASSERT_TRUE(a.Send(insim_client::BuildMst("/sp")));
        child_process::WaitFor(
            [&] {
                a.Pump();
                return NewPlayerEvents(a, false).size() >= Cars;
            },
            ReplyMs);
        ids = ExpectNewPlayers(NewPlayerEvents(a, false), grid);
        ASSERT_EQ(ids.size(), static_cast<size_t>(Cars)) << a.Describe() << program.Report();
        EXPECT_TRUE(WaitState(a, driver, [](const Bytes &s) { return (ReadU16(s, 8) & StateEntryScreen) == 0; }))
            << a.Describe() << program.Report();
    }

    Bytes raceStart;
    {
        SCOPED_TRACE("/ready: IS_RST, then IS_REO");
        Received rst;
        Received reo;
        ASSERT_TRUE(ReadyUntilStart(a, &rst)) << a.Describe() << program.Report();
        ASSERT_TRUE(a.Wait(insim_client::IsReo, Any, 0, ReplyMs, &reo)) << a.Describe() << program.Report();
        EXPECT_LT(rst.arrived, reo.arrived);
        raceStart = rst.bytes;
        ExpectRaceStart(rst.bytes, Cars);
        ASSERT_EQ(reo.bytes.size(), 36u);
        EXPECT_EQ(reo.bytes[3], Cars);
        EXPECT_EQ(std::set<uint8_t>(reo.bytes.begin() + 4, reo.bytes.begin() + 4 + Cars),
                  std::set<uint8_t>(ids.begin(), ids.end()));
    }

    // Game time stops; the race runs in steps.
    driver.StopTime(1);
    ASSERT_TRUE(driver.TakeStoppedTick()) << a.Describe() << program.Report();

    std::map<uint8_t, CarReport> cars;
    bool viewChecked = false;
    bool prefixChecked = false;
    uint32_t finishedAt = 0;
    size_t reportsFrom = a.Log().size();
    size_t keepAliveA = 0;
    size_t keepAliveB = 0;
    StallWatch stall;
    for (int step = 0; step < MaxSteps; ++step) {
        const uint32_t from = driver.Tick();
        ASSERT_TRUE(driver.StepOn()) << DescribeCars(cars);
        const uint32_t to = driver.Tick();
        AnswerKeepAlives(a, &keepAliveA);
        AnswerKeepAlives(b, &keepAliveB);
        const StepReports reports = ReadReports(a, reportsFrom, &cars);
        reportsFrom = a.Log().size();
        ASSERT_FALSE(stall.Stands(cars, a, to)) << "the race stands at tick " << to << "\n"
                                                << DescribeCars(cars) << program.Report();
        // A report at every 10th tick of the step.
        const int expected = static_cast<int>(to / 10 - from / 10);
        EXPECT_EQ(reports.nodeLaps, expected) << "ticks " << from << ".." << to;
        EXPECT_EQ(reports.carInfos, expected) << "ticks " << from << ".." << to;
        if (to % 10 == 0 && reports.lastNodeLap.size() >= 4) {
            // The last report is of this tick: its laps are those IS_LAP told.
            const std::map<uint8_t, int> laps = LapsDone(a);
            const Bytes &nlp = reports.lastNodeLap;
            for (int c = 0; c < nlp[3] && 4 + 6 * (c + 1) <= static_cast<int>(nlp.size()); ++c) {
                const uint8_t id = nlp[4 + 6 * c + 4];
                const auto done = laps.find(id);
                // The lap line crossed in the step's last ticks may have its
                // lap time still on its way: one lap ahead at most.
                const int lapsDone = done == laps.end() ? 0 : done->second;
                const int lap = ReadU16(nlp, 4 + 6 * c + 2);
                EXPECT_GE(lap, lapsDone + 1) << "player " << int(id) << " at tick " << to;
                EXPECT_LE(lap, lapsDone + 2) << "player " << int(id) << " at tick " << to;
            }
        }
        if (!viewChecked && step == 3) {
            SCOPED_TRACE("IS_SCC: the second car viewed");
            viewChecked = true;
            ASSERT_TRUE(a.Send(insim_client::BuildScc(ids[1], 255)));
            EXPECT_TRUE(WaitState(a, driver, [&](const Bytes &s) { return s[11] == ids[1]; }))
                << a.Describe() << program.Report();
        }
        if (!prefixChecked && step == 5) {
            SCOPED_TRACE("B's chat line with A's prefix reaches A only");
            prefixChecked = true;
            ASSERT_TRUE(b.Send(insim_client::BuildMst("!x")));
            Received line;
            bool found = false;
            child_process::WaitFor(
                [&] {
                    while (!found && a.Wait(insim_client::IsMso, Any, 0, 0, &line)) {
                        const MessageOut out = ReadMessageOut(line.bytes);
                        found = out.kind == MsoPrefix && out.proper == "!x";
                    }
                    return found;
                },
                ReplyMs);
            EXPECT_TRUE(found) << a.Describe() << program.Report();
            Fence(b, 4, program);
            for (const MessageOut &out : MessagesOut(b)) {
                EXPECT_EQ(out.proper.find("!x"), std::string::npos) << "B got its own prefixed line";
            }
        }
        if (finishedAt == 0 && PacketsOf(a, insim_client::IsRes).size() >= Cars) {
            finishedAt = to;
        }
        if (finishedAt != 0 && to >= finishedAt + NoticeTicks) {
            break;
        }
    }
    ASSERT_NE(finishedAt, 0u) << "the race did not end within " << MaxSteps << " steps\n"
                              << DescribeCars(cars) << program.Report();
    // A's reports came to its UDPPort, none by TCP.
    int reports = 0;
    int elsewhere = 0;
    for (const Received &packet : a.Log()) {
        if (packet.bytes[1] == insim_client::IsNlp || packet.bytes[1] == insim_client::IsMci) {
            ++reports;
            elsewhere += packet.via != Via::Udp || packet.port != a.ReplyUdpPort() ? 1 : 0;
        }
    }
    EXPECT_GT(reports, 0);
    EXPECT_EQ(elsewhere, 0) << "reports not at A's UDPPort";
    // Long after the finish every lap time is in: the last report's laps are
    // exactly those of IS_LAP.
    for (const auto &[id, done] : LapsDone(a)) {
        EXPECT_EQ(cars[id].lap, done + 1) << "player " << int(id) << " after the race";
    }

    {
        SCOPED_TRACE("each car's race");
        const std::vector<Received> events = EventsOf(a, CarEventTypes);
        std::set<int> positions;
        for (uint8_t id : ids) {
            ExpectCarRace(id, events, SplitCount(raceStart), &positions);
        }
        EXPECT_EQ(positions, (std::set<int>{0, 1, 2, 3}));
        // The fastest-lap line: for a lap after the first that bettered
        // every best lap so far, its driver named last.
        std::map<uint8_t, uint32_t> best;
        std::string fastest;
        for (const Received &lap : EventsOf(a, {insim_client::IsLap})) {
            const uint8_t id = lap.bytes[3];
            const uint32_t time = ReadU32(lap.bytes, 4);
            if (time == 0 || (best[id] != 0 && time >= best[id])) {
                continue;
            }
            best[id] = time;
            const bool beaten = std::any_of(best.begin(), best.end(), [&](const auto &other) {
                return other.first != id && other.second != 0 && other.second <= time;
            });
            if (ReadU16(lap.bytes, 12) > 1 && !beaten) {
                fastest = grid.names[std::find(ids.begin(), ids.end(), id) - ids.begin()];
            }
        }
        std::string line;
        for (const MessageOut &m : MessagesOut(a)) {
            if (m.kind == MsoSystem && m.text.rfind(FastestLapText, 0) == 0) {
                line = m.text;
            }
        }
        if (fastest.empty()) {
            EXPECT_EQ(line, "") << "no lap after the first was the fastest";
        } else {
            EXPECT_NE(line.find(" by " + fastest + " ("), std::string::npos) << line << " for " << fastest;
        }
    }

    {
        SCOPED_TRACE("the requests answer what the events told");
        const std::vector<Received> players = AskAll(a, driver, insim_client::TinyNpl, insim_client::IsNpl, Cars, program);
        // Byte 73: the number of players when each joined.
        ExpectSameBut(NewPlayerEvents(a, true), players, {73}, "TINY_NPL");
        std::vector<Received> results;
        for (const Received &res : PacketsOf(a, insim_client::IsRes)) {
            if (res.bytes[2] == 0) {
                results.push_back(res);
            }
        }
        // Byte 81: the number of results when each was inserted.
        ExpectSameBut(results, AskAll(a, driver, insim_client::TinyRes, insim_client::IsRes, Cars, program), {81},
                      "TINY_RES");
        std::vector<Received> order;
        for (const Received &reo : PacketsOf(a, insim_client::IsReo)) {
            if (reo.bytes[2] == 0) {
                order.push_back(reo);
            }
        }
        ExpectSameBut(order, AskAll(a, driver, insim_client::TinyReo, insim_client::IsReo, 1, program), {},
                      "TINY_REO");
    }

    {
        SCOPED_TRACE("/entry while game time stands");
        ASSERT_TRUE(a.Send(insim_client::BuildMst("/entry")));
        EXPECT_TRUE(a.Wait(insim_client::IsTiny, insim_client::TinyEnd, 0, ReplyMs)) << a.Describe() << program.Report();
        EXPECT_TRUE(WaitState(a, driver, [](const Bytes &s) { return (ReadU16(s, 8) & StateEntryScreen) != 0; }))
            << a.Describe() << program.Report();
    }
    driver.StopTime(0);

    {
        SCOPED_TRACE("the race's replay, by name");
        std::string name;
        child_process::WaitFor(
            [&] {
                name = NewestReplay(program.Folder());
                return !name.empty();
            },
            ReplyMs);
        ASSERT_FALSE(name.empty()) << "no replay saved\n" << program.Report();
        insim_client::ReplayRequest request;
        request.name = name;
        request.reqI = 30;
        ASSERT_TRUE(a.Send(insim_client::BuildRip(request)));
        Bytes answer;
        ASSERT_TRUE(Answer(a, insim_client::IsRip, 30, ReplyMs, &answer)) << a.Describe() << program.Report();
        EXPECT_EQ(answer[3], 0) << "opening " << name;

        ASSERT_TRUE(a.Send(insim_client::BuildTiny(31, insim_client::TinyRip)));
        ASSERT_TRUE(Answer(a, insim_client::IsRip, 31, ReplyMs, &answer)) << a.Describe() << program.Report();
        EXPECT_EQ(answer[3], 0);
        EXPECT_EQ(answer[4], 0) << "a single-player replay";
        EXPECT_EQ(TextField(answer, 16, 64), name);
        const uint32_t length = ReadU32(answer, 12);
        EXPECT_GT(length, finishedAt) << "the replay's length";
        EXPECT_LE(ReadU32(answer, 8), length);

        // A seek to the middle, answered when it is done.
        request.reqI = 32;
        request.positionHundredths = length / 2;
        ASSERT_TRUE(a.Send(insim_client::BuildRip(request)));
        if (!Answer(a, insim_client::IsRip, 32, StepMs, &answer)) {
            // Where the replay stands: its tick twice, the game's state now,
            // and the replay as the program reports it (error 4: none plays).
            const int64_t first = driver.RaceTick();
            const int64_t second = driver.RaceTick();
            Bytes state;
            WaitState(a, driver, [](const Bytes &) { return true; }, &state);
            Bytes replay;
            const bool reported = a.Send(insim_client::BuildTiny(37, insim_client::TinyRip)) &&
                                  Answer(a, insim_client::IsRip, 37, ReplyMs, &replay);
            FAIL() << "no answer to the seek to " << length / 2 << "; the race tick " << first << " then " << second
                   << ", state flags " << (state.size() == 28 ? ReadU16(state, 8) : -1) << ", the replay "
                   << (reported ? "error " + std::to_string(replay[3]) + " at " + std::to_string(ReadU32(replay, 8)) +
                                      " of " + std::to_string(ReadU32(replay, 12)) + ", paused " +
                                      std::to_string(replay[5])
                                : std::string("not reported"))
                   << "\n"
                   << a.Describe() << program.Report();
        }
        EXPECT_EQ(answer[3], 0) << "the seek";
        ASSERT_TRUE(a.Send(insim_client::BuildTiny(33, insim_client::TinyRip)));
        ASSERT_TRUE(Answer(a, insim_client::IsRip, 33, ReplyMs, &answer)) << a.Describe() << program.Report();
        EXPECT_GE(ReadU32(answer, 8), length / 2);
        EXPECT_LE(ReadU32(answer, 8), length);

        struct RefusedCase {
            const char *what;
            std::string name;
            uint32_t position;
            uint8_t error;
        };
        const std::vector<RefusedCase> refusals = {
            {"a position beyond the end", name, length + 100, 8},
            {"a name holding /", "../" + name, 0, 5},
            {"a name holding a folder", "spr/" + name, 0, 5},
        };
        uint8_t reqI = 34;
        for (const RefusedCase &refused : refusals) {
            SCOPED_TRACE(refused.what);
            request.reqI = reqI++;
            request.name = refused.name;
            request.positionHundredths = refused.position;
            ASSERT_TRUE(a.Send(insim_client::BuildRip(request)));
            ASSERT_TRUE(Answer(a, insim_client::IsRip, request.reqI, ReplyMs, &answer)) << a.Describe();
            EXPECT_EQ(answer[3], refused.error);
        }
    }

    {
        SCOPED_TRACE("screenshots by name and numbered");
        const fs::path shots = program.Folder() / "data" / "shots";
        ASSERT_TRUE(a.Send(insim_client::BuildSsh(40, "insim1")));
        Bytes answer;
        ASSERT_TRUE(Answer(a, insim_client::IsSsh, 40, StepMs, &answer)) << a.Describe() << program.Report();
        EXPECT_EQ(answer[3], 0);
        EXPECT_EQ(TextField(answer, 8, 32), "insim1");
        EXPECT_TRUE(fs::exists(shots / "insim1.bmp"));

        ASSERT_TRUE(a.Send(insim_client::BuildSsh(41, "")));
        ASSERT_TRUE(Answer(a, insim_client::IsSsh, 41, StepMs, &answer)) << a.Describe() << program.Report();
        EXPECT_EQ(answer[3], 0);
        const std::string numbered = TextField(answer, 8, 32);
        EXPECT_FALSE(numbered.empty());
        EXPECT_NE(numbered, "insim1");
        EXPECT_TRUE(fs::exists(shots / (numbered + ".bmp"))) << numbered;
    }
    program.ExpectCleanExitOnSignal();
}

// The events of a guest from the first IS_NPL on: what every guest is sent
// alike (replies and keep-alives left out).
std::vector<Bytes> EventStream(const InSimClient &guest)
{
    std::vector<Bytes> events;
    bool started = false;
    for (const Received &packet : guest.Log()) {
        const Bytes &b = packet.bytes;
        started = started || (b.size() >= 4 && b[1] == insim_client::IsNpl);
        if (started && b.size() >= 4 && b[2] == 0 && b != insim_client::BuildTiny(0, insim_client::TinyNone)) {
            events.push_back(b);
        }
    }
    return events;
}

TEST(InSimRaceProcessTest, EightClientsOfATwentyCarRaceReceiveOneEventStream)
{
    // The sanitizer tree, whose car step is several times slower, checks
    // the same streams with eight cars.
    constexpr int Cars = SanitizedBuild ? 8 : 20;
    constexpr int PerTransport = 4;
    constexpr int Guests = 2 * PerTransport;
    InSimProgram program(ProgramKind::Headless, "crowd", RaceSettings);
    WriteAiGrid(program.Folder(), Cars);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();

    // Guests 0..3 by TCP, 4..7 by UDP, each with the node-lap and car
    // reports every 50 ms.
    std::array<InSimClient, Guests> guests;
    std::array<std::string, Guests> names;
    for (int i = 0; i < Guests; ++i) {
        const bool tcp = i < PerTransport;
        names[i] = (tcp ? "Tcp" : "Udp") + std::to_string(i % PerTransport + 1);
        ASSERT_TRUE(tcp ? guests[i].ConnectTcp(program.Port(), ReplyMs) : guests[i].OpenUdp(program.Port()));
        insim_client::Init init;
        init.reqI = 1;
        init.name = names[i];
        init.flags = insim_client::InitNodeLaps | insim_client::InitCarInfo;
        init.intervalMs = 50;
        Admit(guests[i], init, program);
    }
    InSimClient &leader = guests[0];
    RaceDriver driver(program, leader);
    ASSERT_TRUE(leader.Send(insim_client::BuildMst("/sp")));
    child_process::WaitFor(
        [&] {
            leader.Pump();
            return NewPlayerEvents(leader, false).size() >= Cars;
        },
        ReplyMs);
    ASSERT_EQ(NewPlayerEvents(leader, false).size(), static_cast<size_t>(Cars)) << program.Report();
    Received rst;
    ASSERT_TRUE(ReadyUntilStart(leader, &rst)) << leader.Describe() << program.Report();
    const child_process::Clock::time_point start = child_process::Clock::now();
    std::array<size_t, Guests> startPackets;
    std::array<size_t, Guests> startBytes;
    const auto bytesOf = [](const InSimClient &guest) {
        size_t n = 0;
        for (const Received &packet : guest.Log()) {
            n += packet.bytes.size();
        }
        return n;
    };
    for (int i = 0; i < Guests; ++i) {
        guests[i].Pump();
        startPackets[i] = guests[i].Log().size();
        startBytes[i] = bytesOf(guests[i]);
    }
    driver.StopTime(1);
    ASSERT_TRUE(driver.TakeStoppedTick()) << leader.Describe() << program.Report();

    // The race until half the field has completed its first lap: the
    // start, the splits, the first laps and the stops begun by then, with
    // every car's reports. The rest of a race brings more of the same, and
    // the four-car test follows a race to its results.
    std::map<uint8_t, CarReport> cars;
    std::array<size_t, Guests> keepAlives{};
    StallWatch stall;
    size_t reportsFrom = 0;
    bool lapped = false;
    bool stands = false;
    for (int step = 0; step < MaxSteps && !lapped && !stands; ++step) {
        ASSERT_TRUE(driver.StepOn()) << DescribeCars(cars);
        for (int i = 0; i < Guests; ++i) {
            AnswerKeepAlives(guests[i], &keepAlives[i]);
        }
        ReadReports(leader, reportsFrom, &cars);
        reportsFrom = leader.Log().size();
        lapped = PacketsOf(leader, insim_client::IsLap).size() >= Cars / 2;
        stands = stall.Stands(cars, leader, driver.Tick());
    }
    const long raceMs = child_process::MsSince(start);
    EXPECT_TRUE(lapped) << (stands ? "the race stands" : "half the field did not lap") << " at tick " << driver.Tick()
                        << "\n" << DescribeCars(cars) << program.Report();
    EXPECT_FALSE(PacketsOf(leader, insim_client::IsSpl).empty());

    // Everything sent is in: a ping answered each guest.
    for (int i = 0; i < Guests; ++i) {
        Fence(guests[i], 200, program);
    }
    const std::vector<Bytes> stream = EventStream(leader);
    EXPECT_GT(stream.size(), static_cast<size_t>(Cars * 2));
    for (int i = 1; i < Guests; ++i) {
        EXPECT_TRUE(EventStream(guests[i]) == stream) << names[i] << " received another event stream";
    }

    // The figures: packets and bytes a second per guest over the race, and
    // whether a guest's packets ever had to wait in its emergency store.
    for (int i = 0; i < Guests; ++i) {
        const double seconds = std::max(raceMs, 1L) / 1000.0;
        const double packets = static_cast<double>(guests[i].Log().size() - startPackets[i]) / seconds;
        const double bytes = static_cast<double>(bytesOf(guests[i]) - startBytes[i]) / seconds;
        std::printf("%s: %.0f packets/s, %.0f bytes/s over %.1f s (race tick %u)\n", names[i].c_str(), packets,
                    bytes, seconds, driver.Tick());
        ::testing::Test::RecordProperty(names[i] + "_packets_per_s", static_cast<int>(packets));
        ::testing::Test::RecordProperty(names[i] + "_bytes_per_s", static_cast<int>(bytes));
    }
    int stored = 0;
    for (const std::string &line : program.LogLines()) {
        stored += line.rfind("INSIM : Cleared emergency store", 0) == 0 ? 1 : 0;
    }
    std::printf("emergency stores emptied: %d\n", stored);
    program.ExpectCleanExitOnSignal();
}

// A close request while game time stands in a race: the race is voted to
// its end and the program ends.
TEST(InSimRaceProcessTest, TheProgramEndsOnSigtermWhileGameTimeStandsInARace)
{
    InSimProgram program(ProgramKind::Headless, "stopped", RaceSettings);
    WriteAiGrid(program.Folder(), 4);
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();
    InSimClient a;
    ASSERT_TRUE(a.ConnectTcp(program.Port(), ReplyMs));
    Admit(a, LeaderInit(0), program);
    RaceDriver driver(program, a);
    ASSERT_TRUE(a.Send(insim_client::BuildMst("/sp")));
    ASSERT_TRUE(WaitState(a, driver, [](const Bytes &s) { return (ReadU16(s, 8) & StateEntryScreen) == 0; }))
        << a.Describe() << program.Report();
    Received rst;
    ASSERT_TRUE(ReadyUntilStart(a, &rst)) << a.Describe() << program.Report();
    driver.StopTime(1);
    ASSERT_TRUE(driver.TakeStoppedTick());
    ASSERT_TRUE(driver.Step(StepTicks));

    const child_process::Clock::time_point asked = child_process::Clock::now();
    program.ExpectCleanExitOnSignal();
    EXPECT_LT(child_process::MsSince(asked), 10000);
}

// A dedicated host has no screen to save nor replays to play.
TEST(InSimRaceProcessTest, TheDedicatedHostRefusesScreenshotsAndReplays)
{
    InSimProgram program(ProgramKind::InvisibleHost, "dedicated");
    ASSERT_TRUE(program.Start()) << program.Failure() << "\n" << program.Report();
    InSimClient a;
    ASSERT_TRUE(a.ConnectTcp(program.Port(), ReplyMs));
    Admit(a, LeaderInit(0), program);
    Bytes answer;
    ASSERT_TRUE(a.Send(insim_client::BuildSsh(5, "insim1")));
    ASSERT_TRUE(Answer(a, insim_client::IsSsh, 5, ReplyMs, &answer)) << a.Describe() << program.Report();
    EXPECT_EQ(answer[3], 1);
    EXPECT_FALSE(fs::exists(program.Folder() / "data" / "shots" / "insim1.bmp"));
    insim_client::ReplayRequest request;
    request.reqI = 6;
    request.name = "any";
    ASSERT_TRUE(a.Send(insim_client::BuildRip(request)));
    ASSERT_TRUE(Answer(a, insim_client::IsRip, 6, ReplyMs, &answer)) << a.Describe() << program.Report();
    EXPECT_EQ(answer[3], 2);
    program.ExpectCleanExitOnSignal();
}

}  // namespace
