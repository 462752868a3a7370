// Memory through a long session, as people use the program
// (tests/net/online_harness.h):
// - online: an invisible dedicated host (kzv /host=Soak /dedicated=invisible
//   /laps=50) and headless guests joining by address, each adding computer
//   drivers, racing for the window;
// - offline, beside it: a program started with KZV_START_RACE=1
//   /player=P2 /laps=50 driven through InSim as in a reported crash: "/end",
//   "/ai" up to the window's cars, "/ready", then "/restart" at even steps
//   through the window; its InSim client drops its TCP link without
//   TINY_CLOSE during a countdown, just after a green and mid-race, and
//   connects again.
// Every 30 s each program's RSS is taken and printed. In the GCC tree: after
// the settling time no program grows by more than 2 MB per 10 minutes, and
// the offline program before its last restart holds no more than before its
// first (each restart gives back what its race took). A guest settles once
// its driving view has drawn a car's sun shadow: the shadow atlas of that
// view (1024 x 1024, 4 MB) is made then, once, and kept. A guest whose
// computer driver starts from the pole sees no car ahead in its cockpit view
// until one passes it: a minute and more into the race on a loaded machine,
// or not at all in the window. Its frame dump (KZV_JOURNEY_DUMP) tells when
// the atlas is made; its growth counts from the first sample after that,
// over as long a span as the other programs', or, without the atlas, up to
// its last sample taken before it. The race recordings
// live in files (the multiplayer replay a guest records, the single-player
// replay); their bytes per car-minute are printed, for what they keep on
// disk. In the sanitizer tree the programs' exits check for leaks (exit
// code 0 only without a leak report), which the RSS of a sanitized program
// cannot show.
//
// The short form (in the test suites): 2 minutes (90 s in the sanitizer
// tree), 8 cars each side (three guests), 5 restarts, the offline program
// headless. The soak (label
// "soak", `make soak`, KZV_SOAK=1): 16 guests with a computer driver each,
// 10 minutes, 16 cars on a windowed offline program restarted 20 times.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/net/online_harness.h"
#include "tests/net/session_program.h"
#include "tests/process_status.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

using insim_client::Received;
using online_harness::OnlineHarness;
using online_harness::OnlineRole;
using session_program::PacketsOf;
using session_program::SessionProgram;
using Clock = child_process::Clock;

struct SessionShape {
    int guests = 3;
    int carsPerGuest = 3;  // the host's /carsguest
    int onlineCars = 8;
    int offlineCars = 8;
    int restarts = 5;
    int windowS = 120;
    int settleS = 30;  // growth counts from the first sample at or after this (a guest's: see above)
    bool windowedOffline = false;
};

// The sanitizer tree judges no RSS (its programs' exits check for leaks):
// a shorter window holds the same restarts and drops.
constexpr SessionShape ShortForm{3, 3, 8, 8, 5, SanitizedBuild ? 90 : 120};
constexpr SessionShape Soak{16, 1, 16, 16, 20, 600, 120, true};

constexpr int Scale = SanitizedBuild ? 4 : 1;
constexpr int StepMs = 30000 * Scale;
constexpr int JoinMs = child_process::ProgramStartMs + 60000 * Scale;
constexpr int SampleS = 30;
constexpr int64_t GrowthLimitKb = 2048;  // per 10 minutes
// The atlas of the driving view's sun shadows at the high shadow setting.
constexpr const char *DrivingViewAtlas = "1024";
constexpr int OfflineLaps = 50;
// After a race (re)start packet: the drop during the countdown, and just
// after the green (the lights go green about 11 s after it).
constexpr int DropInCountdownMs = 1000;
constexpr int DropAfterGreenMs = 12000;
constexpr size_t RstLapsAt = 4;

// The frame dump a guest writes after each pass, in its run folder.
std::filesystem::path DumpOf(const SessionProgram &program)
{
    return program.Folder() / "frame_dump.txt";
}

// Whether the guest's frame dump lists the driving view's shadow atlas.
bool DrivingViewShadowMade(const SessionProgram &program)
{
    std::ifstream dump(DumpOf(program));
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("shadows", 0) == 0) {
            std::istringstream sides(line.substr(7));
            for (std::string side; sides >> side;) {
                if (side == DrivingViewAtlas) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The pass of a program's last frame dump, -1 without one.
int64_t DumpPass(const SessionProgram &program)
{
    std::ifstream dump(DumpOf(program));
    std::string word;
    int64_t pass = -1;
    return dump >> word >> pass && word == "pass" ? pass : -1;
}

int64_t RssKb(SessionProgram &program)
{
    return process_status::StatusKb(program.Process().Pid(), "VmRSS:");
}

size_t Count(SessionProgram &program, uint8_t type)
{
    return PacketsOf(program.Client(), type).size();
}

// The InSim client connected again after it dropped its link: a program in
// a long frame (a race start loading its cars) may time out a connection
// whose init packet came meanwhile, so the connection is made anew until
// the program answers.
bool Reconnect(OnlineHarness &harness, SessionProgram &program)
{
    return harness.Until(
        [&] {
            insim_client::Init init;
            init.reqI = 1;
            init.name = "Test" + program.Label();
            return program.Client().ConnectTcp(program.Port(), 1000) && program.Client().SendInit(init, 8000);
        },
        StepMs);
}

// The link dropped without TINY_CLOSE, with whatever the program sent last
// still unread (the system then resets the connection).
void DropLink(SessionProgram &program)
{
    program.Client().CloseTcp();
}

// Bytes of the biggest replay file below a run folder's data/<folder>.
uintmax_t ReplayBytes(const SessionProgram &program, const std::string &folder)
{
    uintmax_t most = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(program.Folder() / "data" / folder, error)) {
        most = std::max(most, entry.file_size(error));
    }
    return most;
}

struct Sample {
    int atS = 0;
    std::vector<int64_t> rssKb;  // by program, in All() order
};

void RunLongSession(const SessionShape &shape, const std::string &name)
{
    OnlineHarness harness(name);
    SessionProgram &host = harness.Add({"H", OnlineRole::Host, "Host", "", 0, "", "host.log"});
    const uint16_t port = session_program::UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(harness.Start(host, {"kzv", "/host=Soak", "/dedicated=invisible", "/port=" + std::to_string(port),
                                     "/usemaster=no", "/maxguests=" + std::to_string(shape.guests + 1),
                                     "/carsguest=" + std::to_string(shape.carsPerGuest), "/laps=50", "/track=KE2"}))
        << host.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << harness.ReportAll();

    harness.Mark("the guests and their computer drivers");
    std::vector<SessionProgram *> guests;
    int cars = 0;
    for (int g = 1; g <= shape.guests; ++g) {
        const std::string label = "G" + std::to_string(g);
        SessionProgram &guest = harness.Add({label, OnlineRole::HeadlessGuest, label, "guest" + std::to_string(g),
                                             host.GamePort(), "", ""});
        // Only the RSS judgement reads the dump (the sanitizer tree judges none).
        std::vector<std::string> dump;
        if (!SanitizedBuild) {
            dump.push_back("KZV_JOURNEY_DUMP=" + DumpOf(guest).string());
        }
        ASSERT_TRUE(harness.Start(guest, {"kzv"}, dump)) << guest.Failure() << "\n" << harness.ReportAll();
        ASSERT_TRUE(harness.Until([&] { return guest.LinesWith("Ready...") > 0; }, JoinMs))
            << label << " did not join\n" << harness.ReportAll();
        guests.push_back(&guest);
        for (int k = 0; k < shape.carsPerGuest && cars < shape.onlineCars; ++k) {
            ++cars;
            ASSERT_TRUE(harness.TypeUntil(guest, "/ai", online_harness::SetupBusy,
                                          [&] { return session_program::PlayerIds(host.Client()).size() >=
                                                       static_cast<size_t>(cars); },
                                          StepMs))
                << label << "'s computer driver\n" << harness.ReportAll();
        }
    }

    harness.Mark("the offline program");
    const OnlineRole offlineRole = shape.windowedOffline && !SanitizedBuild && TakeTestDisplay()
                                       ? OnlineRole::WindowedGuest
                                       : OnlineRole::HeadlessGuest;
    SessionProgram &offline = harness.Add({"P", offlineRole, "P2", "", 0, "", "p2.log"});
    ASSERT_TRUE(harness.Start(offline, {"kzv", "/player=P2", "/laps=" + std::to_string(OfflineLaps)},
                              {"KZV_START_RACE=1"}))
        << offline.Failure() << "\n" << harness.ReportAll();
    ASSERT_TRUE(harness.Until([&] { return Count(offline, insim_client::IsRst) > 0; }, StepMs))
        << harness.ReportAll();
    offline.Type("/end");
    // The grid of the "cfg" race stays: drivers are added up to the cars.
    const size_t gridCars = session_program::PlayerIds(offline.Client()).size();
    for (size_t k = gridCars; k < static_cast<size_t>(shape.offlineCars); ++k) {
        const size_t before = Count(offline, insim_client::IsNpl);
        ASSERT_TRUE(harness.TypeUntil(offline, "/ai", "Command is for game setup screen",
                                      [&] { return Count(offline, insim_client::IsNpl) > before; }, StepMs))
            << "the offline computer driver " << k + 1 << "\n" << harness.ReportAll();
    }

    harness.Mark("the races");
    const size_t startsBefore = Count(offline, insim_client::IsRst);
    ASSERT_TRUE(harness.TypeUntil(offline, "/ready", "", [&] { return Count(offline, insim_client::IsRst) > startsBefore; },
                                  StepMs))
        << harness.ReportAll();
    const Received start = PacketsOf(offline.Client(), insim_client::IsRst).back();
    ASSERT_GT(start.bytes.size(), RstLapsAt);
    // The command line's race length is the race's.
    EXPECT_EQ(start.bytes[RstLapsAt], OfflineLaps) << "IS_RST's race laps";
    for (int round = 0; round < 40 && Count(host, insim_client::IsRst) == 0; ++round) {
        for (SessionProgram *guest : guests) {
            guest->Type("/ready");
        }
        harness.Until([&] { return Count(host, insim_client::IsRst) > 0; }, 3000);
    }
    ASSERT_GT(Count(host, insim_client::IsRst), 0u) << "the online race did not start\n" << harness.ReportAll();

    harness.Mark("the window");
    const std::vector<SessionProgram *> programs = harness.All();
    std::vector<Sample> samples;
    // The offline program's RSS before each restart, with its time.
    std::vector<std::pair<int, int64_t>> beforeRestart;
    const Clock::time_point begun = Clock::now();
    const auto secondsIn = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count());
    };
    const auto sample = [&] {
        Sample s;
        s.atS = secondsIn();
        std::string line = "[" + std::to_string(s.atS) + " s] RSS kB:";
        for (SessionProgram *program : programs) {
            s.rssKb.push_back(RssKb(*program));
            line += " " + program->Label() + " " + std::to_string(s.rssKb.back());
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        samples.push_back(s);
    };
    // Each guest's first sample after its dump listed the driving view's
    // atlas (-1 until then; the sample is taken as soon as it is seen), and
    // its last sample taken before a look that found no atlas yet: the
    // samples up to it hold no atlas.
    std::vector<int> guestSettled(programs.size(), -1);
    std::vector<int> guestWithoutAtlas(programs.size(), -1);
    const auto isGuest = [&](size_t i) {
        return std::find(guests.begin(), guests.end(), programs[i]) != guests.end();
    };
    // Returns whether an atlas was seen for the first time.
    const auto lookAtGuests = [&] {
        bool seen = false;
        for (size_t i = 0; i < programs.size() && !SanitizedBuild; ++i) {
            if (!isGuest(i) || guestSettled[i] >= 0) {
                continue;
            }
            if (!DrivingViewShadowMade(*programs[i])) {
                guestWithoutAtlas[i] = static_cast<int>(samples.size()) - 1;
                continue;
            }
            guestSettled[i] = static_cast<int>(samples.size());
            std::printf("[%d s] %s's driving view drew a car's sun shadow (its %s shadow atlas made)\n", secondsIn(),
                        programs[i]->Label().c_str(), DrivingViewAtlas);
            seen = true;
        }
        return seen;
    };
    // The span the growth is measured over, from each program's settling: a
    // guest settled late keeps the window open for as long (at most to
    // `longestS`).
    const int spanS = shape.windowS - shape.settleS;
    const int longestS = shape.windowS + spanS;
    const auto guestsMeasured = [&] {
        for (size_t i = 0; i < programs.size(); ++i) {
            if (guestSettled[i] >= 0 &&
                secondsIn() < std::max(samples[guestSettled[i]].atS, shape.settleS) + spanS) {
                return false;
            }
        }
        return true;
    };
    const int restartEveryS = shape.windowS / (shape.restarts + 1);
    int nextSampleS = 0;
    int restartsDone = 0;
    // Drops: 0 in a countdown, 1 just after a green, 2 mid-race.
    const auto restart = [&](int k) {
        beforeRestart.emplace_back(secondsIn(), RssKb(offline));
        const size_t starts = Count(offline, insim_client::IsRst);
        // Typed once: a second "/restart" while the first loads its cars
        // would restart again.
        offline.Type("/restart");
        if (!harness.Until([&] { return Count(offline, insim_client::IsRst) > starts; }, StepMs)) {
            return false;
        }
        const int drop = k % 3;
        if (drop == 2) {
            return true;
        }
        const Clock::time_point at = Clock::now() + std::chrono::milliseconds(drop == 0 ? DropInCountdownMs : DropAfterGreenMs);
        harness.Until([&] { return Clock::now() >= at; }, DropAfterGreenMs + 1000);
        DropLink(offline);
        return Reconnect(harness, offline);
    };
    // The race after every third restart loses the link half-way. The
    // window ends once its time is up, every restart and drop is done (on a
    // busy machine a restart with its drop can take longer than its share)
    // and every guest has been measured over the span since it settled.
    int midRaceDropS = -1;
    while (secondsIn() < shape.windowS || restartsDone < shape.restarts || midRaceDropS >= 0 ||
           (!guestsMeasured() && secondsIn() < longestS)) {
        const int now = secondsIn();
        if (now >= nextSampleS) {
            sample();
            nextSampleS += SampleS;
        }
        // A late restart waits for the drop still due in the race before it.
        if (restartsDone < shape.restarts && midRaceDropS < 0 && now >= (restartsDone + 1) * restartEveryS) {
            ASSERT_TRUE(restart(restartsDone)) << "restart " << restartsDone + 1 << "\n" << harness.ReportAll();
            midRaceDropS = restartsDone % 3 == 2 ? secondsIn() + restartEveryS / 2 : -1;
            ++restartsDone;
        } else if (midRaceDropS >= 0 && now >= midRaceDropS) {
            DropLink(offline);
            ASSERT_TRUE(Reconnect(harness, offline)) << "InSim again after a drop mid-race\n" << harness.ReportAll();
            midRaceDropS = -1;
        }
        if (lookAtGuests()) {
            sample();
        }
        harness.Until([&] { return secondsIn() != now; }, 2000);
    }
    sample();
    // An atlas made after the look before the last sample may be in it: the
    // guests still without one are looked at again once each has written
    // the dump of a pass begun after the sample.
    std::vector<std::pair<SessionProgram *, int64_t>> passes;
    for (size_t i = 0; i < programs.size() && !SanitizedBuild; ++i) {
        if (isGuest(i) && guestSettled[i] < 0) {
            passes.emplace_back(programs[i], DumpPass(*programs[i]));
        }
    }
    harness.Until(
        [&] {
            return std::all_of(passes.begin(), passes.end(),
                               [](const auto &seen) { return DumpPass(*seen.first) >= seen.second + 2; });
        },
        StepMs);
    lookAtGuests();
    beforeRestart.emplace_back(secondsIn(), RssKb(offline));
    EXPECT_EQ(restartsDone, shape.restarts);

    // What the recordings keep on disk, per car and minute of racing.
    const double carMinutesOnline = shape.onlineCars * shape.windowS / 60.0;
    const double carMinutesOffline = shape.offlineCars * restartEveryS / 60.0;
    std::printf("multiplayer replay of G1: %.0f bytes per car-minute; single-player replay of P: %.0f bytes per "
                "car-minute (files; in memory the replays keep fixed stashes)\n",
                ReplayBytes(*guests.front(), "mpr") / carMinutesOnline,
                ReplayBytes(offline, "spr") / carMinutesOffline);

    harness.Mark("the exits");
    for (SessionProgram *program : programs) {
        program->Type("/exit");
    }
    for (SessionProgram *program : programs) {
        EXPECT_EQ(program->Process().WaitExit(StepMs), 0)
            << program->Label() << " did not end cleanly\n" << program->Report();
    }

    if (SanitizedBuild) {
        return;
    }
    // Growth after the settling time, each program. A guest's counts from
    // its first sample after its driving view's atlas was made, or, with no
    // atlas made in time for a sample after it, up to its last sample
    // without the atlas.
    for (size_t i = 0; i < programs.size(); ++i) {
        const bool settledGuest = guestSettled[i] >= 0 && guestSettled[i] < static_cast<int>(samples.size());
        const size_t from = settledGuest ? static_cast<size_t>(guestSettled[i]) : 0;
        const size_t lastClean = static_cast<size_t>(std::max(guestWithoutAtlas[i], 0));
        const Sample &last = isGuest(i) && !settledGuest ? samples[lastClean] : samples.back();
        const auto settled = std::find_if(samples.begin() + static_cast<long>(from), samples.end(),
                                          [&](const Sample &s) { return s.atS >= shape.settleS; });
        ASSERT_TRUE(settled != samples.end() && settled->atS <= last.atS) << programs[i]->Label();
        const int64_t limitKb = std::max<int64_t>(GrowthLimitKb, GrowthLimitKb * (last.atS - settled->atS) / 600);
        EXPECT_LE(last.rssKb[i] - settled->rssKb[i], limitKb)
            << programs[i]->Label() << " grew from " << settled->rssKb[i] << " kB at " << settled->atS << " s to "
            << last.rssKb[i] << " kB at " << last.atS << " s";
    }
    // The restarts after the settling time give back what their races took
    // (the first ones meet the caches of the program and its graphics
    // driver still filling).
    std::string restarts;
    int64_t firstSettled = -1;
    for (const auto &[atS, kb] : beforeRestart) {
        restarts += " " + std::to_string(kb) + " (" + std::to_string(atS) + " s)";
        if (firstSettled < 0 && atS >= shape.settleS) {
            firstSettled = kb;
        }
    }
    std::printf("P before each restart, kB:%s\n", restarts.c_str());
    ASSERT_GE(firstSettled, 0) << "no restart after the settling time";
    EXPECT_LE(beforeRestart.back().second - firstSettled, GrowthLimitKb)
        << "the restarts did not give back what their races took:" << restarts;
}

TEST(LongSessionProcessTest, AnOnlineRaceAndARestartedOfflineRaceKeepTheirMemory)
{
    RunLongSession(ShortForm, "long_session");
}

TEST(LongSessionSoakTest, HoursOfRacingInTenMinutes)
{
    if (std::getenv("KZV_SOAK") == nullptr) {
        GTEST_SKIP() << "the soak runs with KZV_SOAK=1 (make soak)";
    }
    RunLongSession(Soak, "soak");
}

}  // namespace
