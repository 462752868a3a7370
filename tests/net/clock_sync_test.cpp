#include "net/clock_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/game_clock.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "tests/net/fake_network.h"
#include "ui/message_lines.h"

namespace {

constexpr uint32_t StartClock = 100000;

// One batch from the host: its delay a and echo b (frames), and the game
// clock when it arrives.
struct Batch {
    int16_t a;
    int16_t b;
    uint32_t clock;
};
using Batches = std::vector<Batch>;

Batches Concat(std::initializer_list<Batches> parts)
{
    Batches all;
    for (const Batches &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Five early batches with these samples (ms, multiples of 10): the host's
// (ER) or ours at the host (ES).
Batches EarlyCycle(bool hostEarly, std::initializer_list<int> samplesMs, uint32_t clock)
{
    Batches batches;
    for (int ms : samplesMs) {
        const auto frames = static_cast<int16_t>(-ms / 10);
        batches.push_back(hostEarly ? Batch{frames, 0, clock} : Batch{0, frames, clock});
    }
    return batches;
}
Batches Er(std::initializer_list<int> samplesMs, uint32_t clock) { return EarlyCycle(true, samplesMs, clock); }
Batches Es(std::initializer_list<int> samplesMs, uint32_t clock) { return EarlyCycle(false, samplesMs, clock); }

// The four batches that a correction makes the sync ignore (counter 20..23).
Batches Rest(uint32_t clock) { return Batches(4, Batch{-7, -7, clock}); }

// Twenty on-time batches whose smallest delay and echo are given.
Batches Averaging(int16_t minDelay, int16_t minEcho, uint32_t clock)
{
    Batches batches(19, Batch{static_cast<int16_t>(minDelay + 3), static_cast<int16_t>(minEcho + 4), clock});
    batches.insert(batches.begin() + 7, Batch{minDelay, static_cast<int16_t>(minEcho + 1), clock});
    batches.back().b = minEcho;
    return batches;
}

// The sync state a case starts from, on top of ResetSession (2, 1) at
// StartClock; -1 keeps the reset's value.
struct Start {
    int cycles = -1;
    int trim = 0;
    int8_t signs[3] = {0, 0, 0};
    int counter = -1;
    int32_t minDelay = -1;
    int32_t minEcho = -1;
    int earlyCount = -1;
    int64_t initTime = -1;
    int64_t lastAdjust = -1;
};

struct Expect {
    int trim;
    int64_t initTimeMove;  // InitTime after minus before
    int8_t signs[3];
    int counter;
    int cycles;
    int32_t minDelay = -1;  // checked when not -1
    int32_t minEcho = -1;
    int earlyCount = -1;    // both sets, checked when not -1
};

struct Case {
    const char *name;
    Start start;
    Batches batches;
    Expect expect;
};

// The globals the sync and the network step touch, put back as they were.
struct KeptClockGlobals {
    uint32_t clock = GameClock;
    int trim = ClockTrim;
    int host = IsHost;
    int debug = NetworkDebug;
    int elapsed = FrameElapsed;
    int master = ConnToMaster;
    ~KeptClockGlobals() {
        GameClock = clock;
        ClockTrim = trim;
        IsHost = host;
        NetworkDebug = debug;
        FrameElapsed = elapsed;
        ConnToMaster = master;
    }
};

class ClockSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        IsHost = 0;
        NetworkDebug = 0;
        ClockTrim = 0;
        GameClock = StartClock;
        ResetSession(2, 1);
        ClearMessageLines();
    }
    void TearDown() override {
        ResetSession(0, 0);
    }

    static void Apply(const Start &s) {
        ClockTrim = s.trim;
        std::memcpy(ClockSync.signs, s.signs, sizeof(s.signs));
        if (s.cycles >= 0) ClockSync.cycles = s.cycles;
        if (s.counter >= 0) ClockSync.counter = s.counter;
        if (s.minDelay >= 0) ClockSync.minDelay = s.minDelay;
        if (s.minEcho >= 0) ClockSync.minEcho = s.minEcho;
        if (s.earlyCount >= 0) ClockSync.earlyCount[0] = ClockSync.earlyCount[1] = s.earlyCount;
        if (s.initTime >= 0) InitTime = static_cast<uint32_t>(s.initTime);
        if (s.lastAdjust >= 0) ClockSync.lastAdjustTime = static_cast<uint32_t>(s.lastAdjust);
    }

    static int CountLines(const char *text) {
        int count = 0;
        for (int i = 0; i < MessageLineCount; ++i) {
            count += std::strstr(MessageLines[i].Text, text) != nullptr ? 1 : 0;
        }
        return count;
    }

    KeptClockGlobals kept;
};

TEST_F(ClockSyncTest, CorrectionsFollowTheSamplesTable)
{
    const uint32_t t = StartClock;
    const Case cases[] = {
        {"ER samples {30,10,20,20,40}: the largest left out, average 20; a first cycle keeps the trim",
         {}, Er({30, 10, 20, 20, 40}, t + 1000),
         {0, -20, {0, 0, -1}, 20, 1}},
        {"ES cycle: the same average moves InitTime forward, sign +1",
         {}, Es({40, 20, 10, 20, 30}, t + 1000),
         {0, +20, {0, 0, 1}, 20, 1}},
        {"the first four cycles (ER, ES, ER, ES) leave ClockTrim; the fifth, 5000 ms on with avg 20, adds 10",
         {},
         Concat({Er({30, 10, 20, 20, 40}, t + 1000), Rest(t + 1000), Es({30, 10, 20, 20, 40}, t + 2000),
                 Rest(t + 2000), Er({30, 10, 20, 20, 40}, t + 3000), Rest(t + 3000),
                 Es({30, 10, 20, 20, 40}, t + 4000), Rest(t + 4000), Er({30, 10, 20, 20, 40}, t + 9000)}),
         {10, -20, {-1, 1, 0}, 20, 4}},
        {"an ES cycle after the trials takes the trim back: 20 over 5000 ms is -10",
         {4, 0, {0, 0, 0}, -1, -1, -1, -1, -1, t}, Es({20, 20, 20, 20, 20}, t + 5000),
         {-10, +20, {0, 0, 0}, 20, 4}},
        {"avg 12 (four samples 50 >> 2) over 60000 ms is 0.5: ties to even give 0, sign -1",
         {4, 7, {0, 0, 0}, -1, -1, -1, -1, -1, t}, Er({10, 20, 10, 10, 20}, t + 60000),
         {7, -12, {0, 0, -1}, 20, 4}},
        {"avg 12 over 20000 ms is 1.5: ties to even give 2",
         {4, 7, {0, 0, 0}, -1, -1, -1, -1, -1, t}, Er({10, 20, 10, 10, 20}, t + 20000),
         {9, -12, {0, 0, 0}, 20, 4}},
        {"samples past 3000 frames count as 3000 (30000 ms); the trim stops at 50",
         {4, 45, {0, 0, 0}, -1, -1, -1, -1, -1, t},
         Batches(5, Batch{-32768, 0, t + 1000}),
         {50, -30000, {0, 0, 0}, 20, 4}},
        {"ES past the limit: the trim stops at -50",
         {4, -45, {0, 0, 0}, -1, -1, -1, -1, -1, t},
         Batches(5, Batch{5, -4000, t + 1000}),
         {-50, +30000, {0, 0, 0}, 20, 4}},
        {"an ER average above InitTime sets it to 0",
         {-1, 0, {0, 0, 0}, -1, -1, -1, -1, 15, -1}, Er({30, 10, 20, 20, 40}, t + 1000),
         {0, -15, {0, 0, -1}, 20, 1}},
        {"four ER signs of -1: ClockTrim one step up, the fourth stored as 0",
         {0, 3, {-1, -1, -1}}, Er({30, 10, 20, 20, 40}, t + 1000),
         {4, -20, {-1, -1, 0}, 20, 1}},
        {"four ES signs of +1: ClockTrim one step down, the fourth stored as 0",
         {0, 3, {1, 1, 1}}, Es({30, 10, 20, 20, 40}, t + 1000),
         {2, +20, {1, 1, 0}, 20, 1}},
        {"four equal signs at the limit: ClockTrim stays at 50",
         {0, 50, {-1, -1, -1}}, Er({30, 10, 20, 20, 40}, t + 1000),
         {50, -20, {-1, -1, 0}, 20, 1}},
        {"three equal signs and a fourth of another kind: no step",
         {0, 3, {1, 1, -1}}, Es({30, 10, 20, 20, 40}, t + 1000),
         {3, +20, {1, -1, 1}, 20, 1}},
        {"minima 7 and 1: d = 30, step 2 (not 7), sign +1",
         {-1, 0, {0, 0, 0}, 0, 32767, 32767}, Averaging(7, 1, t + 1000),
         {0, +2, {0, 0, 1}, 20, 0, 7, 1}},
        {"minima 1 and 7: d = -30, step -2",
         {-1, 0, {0, 0, 0}, 0, 32767, 32767}, Averaging(1, 7, t + 1000),
         {0, -2, {0, 0, -1}, 20, 0, 1, 7}},
        {"minima 2 and 1: d = 5, step 1",
         {-1, 0, {0, 0, 0}, 0, 32767, 32767}, Averaging(2, 1, t + 1000),
         {0, +1, {0, 0, 1}, 20, 0, 2, 1}},
        {"minima 3 and 3: d = 0, sign 0",
         {-1, 0, {1, 1, 1}, 0, 32767, 32767}, Averaging(3, 3, t + 1000),
         {0, 0, {1, 1, 0}, 20, 0, 3, 3}},
        {"four AV signs of +1: ClockTrim one step down",
         {-1, 0, {1, 1, 1}, 0, 32767, 32767}, Averaging(7, 1, t + 1000),
         {-1, +2, {1, 1, 0}, 20, 0, 7, 1}},
        {"after ResetSession the first AV cycle gives d = 0 (both minima start at 0)",
         {}, Averaging(7, 1, t + 1000),
         {0, 0, {0, 0, 0}, 20, 0, 0, 0}},
        {"nineteen on-time batches: no correction yet",
         {-1, 0, {0, 0, 0}, 0, 32767, 32767}, Batches(19, Batch{9, 1, t + 1000}),
         {0, 0, {0, 0, 0}, 19, 0, 9, 1}},
        {"counter 20..23 ignores batches of every kind",
         {-1, 0, {0, 0, 0}, 20, 3, 4, 2},
         {{-9, 0, t + 1000}, {0, -9, t + 1000}, {0, 0, t + 1000}},
         {0, 0, {0, 0, 0}, 23, 0, 3, 4, 2}},
        {"the batch that brings the counter to 24 resets it, the minima to 32767 and the sample counts",
         {-1, 0, {0, 0, 0}, 20, 3, 4, 5},
         Batches(4, Batch{0, 0, t + 1000}),
         {0, 0, {0, 0, 0}, 0, 0, 32767, 32767, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameClock = StartClock;
        ClockTrim = 0;
        ResetSession(2, 1);
        Apply(c.start);
        const uint32_t initBefore = InitTime;
        for (const Batch &batch : c.batches) {
            GameClock = batch.clock;
            SyncGuestClock(batch.a, batch.b);
        }
        const Expect &e = c.expect;
        EXPECT_EQ(ClockTrim, e.trim);
        EXPECT_EQ(static_cast<int64_t>(InitTime) - initBefore, e.initTimeMove);
        EXPECT_EQ(ClockSync.signs[0], e.signs[0]);
        EXPECT_EQ(ClockSync.signs[1], e.signs[1]);
        EXPECT_EQ(ClockSync.signs[2], e.signs[2]);
        EXPECT_EQ(ClockSync.counter, e.counter);
        EXPECT_EQ(ClockSync.cycles, e.cycles);
        if (e.minDelay >= 0) {
            EXPECT_EQ(ClockSync.minDelay, e.minDelay);
            EXPECT_EQ(ClockSync.minEcho, e.minEcho);
        }
        if (e.earlyCount >= 0) {
            EXPECT_EQ(ClockSync.earlyCount[0], e.earlyCount);
            EXPECT_EQ(ClockSync.earlyCount[1], e.earlyCount);
        }
    }
}

// The corrections are logged; the rate change is shown only with network
// debug on. ResetSession clears the sync state and the session-end flags.
TEST_F(ClockSyncTest, LinesAndReset)
{
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        NetworkDebug = debug;
        ClearMessageLines();
        ResetSession(2, 1);
        ClockSync.cycles = 4;
        ClockSync.lastAdjustTime = StartClock;
        ClockTrim = 0;
        for (const Batch &batch : Er({30, 10, 20, 20, 40}, StartClock + 5000)) {
            GameClock = batch.clock;
            SyncGuestClock(batch.a, batch.b);
        }
        ASSERT_EQ(ClockTrim, 10);
        EXPECT_EQ(CountLines("MP time speed adjust 2.0"), debug);
        EXPECT_EQ(CountLines("TCP ER : InitTime -= 20"), debug);
    }

    SessionEnding = 1;
    SessionClosed = 1;
    ClockSync.counter = 21;
    ClockSync.minDelay = 5;
    ClockSync.signs[2] = -1;
    ResetSession(2, 1);
    EXPECT_EQ(SessionEnding, 0);
    EXPECT_EQ(SessionClosed, 0);
    EXPECT_EQ(ClockSync.counter, 0);
    EXPECT_EQ(ClockSync.minDelay, 0);
    EXPECT_EQ(ClockSync.signs[2], 0);
    EXPECT_EQ(ClockSync.cycles, 0);
    EXPECT_EQ(ClockSync.earlyCount[0], 0);
}

// --- A guest and a scripted host on the fake network ---

// The guest is the program under test, connected to a host peer the test
// plays: the host's session clock stands `hostAheadMs` ahead of the
// guest's start, its batches take `downMs` to reach the guest and the
// guest's take `upMs` to reach it. Both flush every 51 frames (FrameDelay
// 50, nothing forced); the host's echo is its last measured delay of the
// guest. The guest runs its main loop at 100 passes a second: game clock
// (with ClockTrim applied as the main loop applies it), session clock,
// UpdateNetSession, session frames while caught up. Its crystal may run
// slow by `slowPerMille` (the wall time gains that many ms per second on
// the guest's elapsed time).
struct GuestRun {
    int hostAheadMs;
    int downMs;
    int upMs;
    int slowPerMille;
};

void PrintTo(const GuestRun &r, std::ostream *os)
{
    *os << "host ahead " << r.hostAheadMs << " ms, down " << r.downMs << " ms, up " << r.upMs << " ms, slow "
        << r.slowPerMille << "/1000";
}

struct InFlight {
    uint32_t dueMs;
    std::vector<uint8_t> frame;  // with its size byte
};

class ClockSyncNetworkTest : public ::testing::TestWithParam<GuestRun> {
protected:
    void SetUp() override {
        NetworkDebug = 0;
        FillClockTrimPeriods(ClockTrimPeriods, ClockTrimMax);
        ClearMessageLines();
        ASSERT_TRUE(StartNetworking(false, nullptr));
        // Socket 0: the guest's link to the host, open for sends.
        const NetAddress host{NetLoopbackIp, 29999};
        net.ListenRemote(host);
        const NetSocket socket = net.OpenTcp(nullptr);
        ASSERT_TRUE(net.ConnectTcp(socket, host, NetConnectTimeoutMs, nullptr));
        peer = net.TakeRemoteConnection(host);
        ASSERT_NE(peer, FakeNetwork::NoPeer);
        SocketRecord &record = SocketTable[0];
        record.Clear();
        record.socket = socket;
        record.peer = host;
        record.connIndex = 0;
        record.sendEnabled = 1;
        record.Renew();
        ConnectedSocketCount.store(1);
        // The session as a join leaves it: the host is connection 0.
        GameClock = 100000;
        ClockTrim = 0;
        ResetSession(2, 1);
        ConnTable[1].ucid = 1;
        FrameDelay = 50;
        SetOnline(1);
    }
    void TearDown() override {
        SetOnline(0);
        StopNetworking();
        ResetSession(0, 0);
        NetUpdate = {};
        VoteTimeLeft = 0;
        ClearMessageLines();
    }

    // The host's session clock in ms at real time `realMs`.
    int64_t HostMs(uint32_t realMs) const { return static_cast<int64_t>(realMs) + run.hostAheadMs; }
    // The guest's, from its game clock.
    static int64_t GuestMs() { return static_cast<int64_t>(GameClock) - static_cast<int64_t>(InitTime); }

    // One pass of the guest's main loop and the host's side of it.
    void Pass() {
        // Real time: 10 ms, and the slow crystal's missing milliseconds.
        realMs += 10;
        drift += run.slowPerMille * 10;
        while (drift >= 1000) {
            drift -= 1000;
            ++realMs;
        }
        const uint32_t hostFrame = static_cast<uint32_t>(HostMs(realMs) / 10);
        // The host: the guest's batches that arrived give its delay.
        for (size_t i = 0; i < toHost.size();) {
            if (static_cast<int32_t>(realMs - toHost[i].dueMs) < 0) {
                ++i;
                continue;
            }
            const std::vector<uint8_t> &f = toHost[i].frame;
            if (f.size() >= 6 && f[1] == 0) {
                const uint32_t frame = f[2] | (f[3] << 8);
                hostDelay = static_cast<uint16_t>(hostFrame - frame);
                ++guestBatches;
            }
            toHost.erase(toHost.begin() + static_cast<long>(i));
        }
        // The host flushes every 51 frames.
        if (static_cast<int32_t>(hostFrame - hostNextFlush) >= 0) {
            hostNextFlush = hostFrame + 51;
            toGuest.push_back({realMs + static_cast<uint32_t>(run.downMs),
                               {5, 0, static_cast<uint8_t>(hostFrame), static_cast<uint8_t>(hostFrame >> 8),
                                static_cast<uint8_t>(hostDelay), static_cast<uint8_t>(hostDelay >> 8)}});
        }
        while (!toGuest.empty() && static_cast<int32_t>(realMs - toGuest.front().dueMs) >= 0) {
            net.PeerSend(peer, toGuest.front().frame.data(), static_cast<int>(toGuest.front().frame.size()));
            toGuest.erase(toGuest.begin());
        }
        // The guest's pass.
        ClockStepInput input{};
        input.elapsedMs = 10;
        input.clockTrim = ClockTrim;
        input.trimPeriods = ClockTrimPeriods;
        input.wallMs = realMs;
        float speed = 1.0f;
        const ClockStepResult step = StepGameClock(clockState, input, speed);
        GameClock += static_cast<uint32_t>(step.step);
        FrameElapsed = step.elapsedMs;
        UpdateSessionClock();
        UpdateNetSession(0);
        while (static_cast<int32_t>(SessionFrameCount - ClockFrame) < 0 && AllConnsCaughtUp()) {
            RunSessionFrame();
        }
        // What the guest sent leaves for the host.
        const std::vector<uint8_t> sent = net.TakePeerReceived(peer);
        for (size_t at = 0; at < sent.size();) {
            const size_t n = sent[at];
            ASSERT_GT(n, 0U);
            ASSERT_LE(at + 1 + n, sent.size());
            toHost.push_back({realMs + static_cast<uint32_t>(run.upMs),
                              std::vector<uint8_t>(sent.begin() + static_cast<long>(at),
                                                   sent.begin() + static_cast<long>(at + 1 + n))});
            at += 1 + n;
        }
    }

    FakeNetwork net;
    FakeNetwork::Peer peer = FakeNetwork::NoPeer;
    GuestRun run{};
    uint32_t realMs = 0;
    int drift = 0;
    GameClockState clockState{};
    uint16_t hostDelay = 0;
    uint32_t hostNextFlush = 0;
    int guestBatches = 0;
    std::vector<InFlight> toHost;
    std::vector<InFlight> toGuest;
    KeptClockGlobals kept;
};

// The guest settles where its batches and the host's look equally late:
// half the difference of the one-way delays from the host's clock (no
// program can see that difference). With a batch every 51 frames the
// first corrections (the early samples) come within 5 s, the averaging
// cycles (20 batches, about 12 s each) then move InitTime by at most 2 ms,
// and a delay is known only to a frame (10 ms). The bounds: the guest's
// clock within 30 ms of that point from 100 s of play on, within 15 ms
// from 300 s on, to the end at 600 s. ClockTrim takes a rate step only
// once four averaging cycles were counted; a guest whose clock runs 2 ms a
// second slow ends with a trim of about 10 (ms per 5 s), the others at
// most one step off 0.
TEST_P(ClockSyncNetworkTest, GuestPullsItsClockIntoStepWithAHostAhead)
{
    run = GetParam();
    const double target = (run.upMs - run.downMs) / 2.0;
    double worstFrom100s = 0;
    double worstFrom300s = 0;
    int earlyTrimSteps = 0;
    int prevTrim = 0;
    for (int pass = 0; pass < 60000; ++pass) {
        Pass();
        if (HasFatalFailure()) {
            return;
        }
        // Before four averaging cycles were counted the trim may move only
        // by the four-equal-signs rule: one step, the newest sign stored 0.
        if (ClockTrim != prevTrim && ClockSync.cycles < 4 &&
            !(std::abs(ClockTrim - prevTrim) == 1 && ClockSync.signs[2] == 0)) {
            ++earlyTrimSteps;
        }
        prevTrim = ClockTrim;
        const double off = std::abs(static_cast<double>(GuestMs() - HostMs(realMs)) - target);
        if (pass >= 10000) {
            worstFrom100s = std::max(worstFrom100s, off);
        }
        if (pass >= 30000) {
            worstFrom300s = std::max(worstFrom300s, off);
        }
    }
    EXPECT_EQ(earlyTrimSteps, 0);
    EXPECT_LE(worstFrom100s, 30.0);
    EXPECT_LE(worstFrom300s, 15.0);
    EXPECT_GT(guestBatches, 1100);  // one every 51 frames, none lost
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_EQ(static_cast<int32_t>(ClockFrame - SessionFrameCount), 0);  // never held up
    if (run.slowPerMille != 0) {
        // 2 ms a second slow: the trim gives about 10 ms per 5 s.
        EXPECT_EQ(ClockSync.cycles, 4);
        EXPECT_GE(ClockTrim, 8);
        EXPECT_LE(ClockTrim, 12);
    } else {
        EXPECT_LE(std::abs(ClockTrim), 1);
    }
}

// The network step's order and rules, on the guest of the fixture and then
// as a host.
std::vector<std::string> StepCalls;

TEST_F(ClockSyncNetworkTest, NetworkStepFlushesWhenDueOrForcedAndEndsTheGuestSession)
{
    NetUpdate.checkHostLink = [] {
        StepCalls.push_back("check host link");
        SessionEnding = StepCalls.size() == 3 ? 1 : 0;  // in the third pass
    };
    NetUpdate.clearInSimButtons = [] { StepCalls.push_back("clear buttons"); };
    NetUpdate.updateMasterLink = [] { StepCalls.push_back("master link"); };
    NetUpdate.voteRunning = [] { return 1; };
    NetUpdate.endVoteTimer = [] { StepCalls.push_back("end vote"); };
    StepCalls.clear();
    ConnToMaster = 1;
    VoteTimeLeft = 5;
    FrameElapsed = 10;

    // The first frame flushes (OwnFrameMark 0 < ClockFrame 1) and stores 50
    // blanks ahead; the next 50 frames send nothing unless forced.
    GameClock += 10;
    UpdateSessionClock();
    UpdateNetSession(0);
    EXPECT_EQ(net.TakePeerReceived(peer).size(), 6U);
    EXPECT_EQ(OwnFrameMark, ClockFrame + 50);
    EXPECT_EQ(StepCalls, std::vector<std::string>({"check host link"}));  // no vote timer, no master link on a guest
    EXPECT_EQ(VoteTimeLeft, 5);
    GameClock += 10;
    UpdateSessionClock();
    UpdateNetSession(0);
    EXPECT_TRUE(net.TakePeerReceived(peer).empty());
    UpdateNetSession(1);
    EXPECT_EQ(net.TakePeerReceived(peer).size(), 6U);
    // The host link found the session ending: buttons cleared, every
    // connection removed down to index 0, this program alone and closed.
    EXPECT_EQ(StepCalls,
              std::vector<std::string>({"check host link", "check host link", "check host link", "clear buttons"}));
    EXPECT_EQ(ConnCount, 0);
    EXPECT_EQ(OwnConnIndex, 0);
    EXPECT_EQ(SessionEnding, 0);
    EXPECT_EQ(SessionClosed, 1);

    // A host: the vote's time falls by the pass's duration and the vote ends
    // at 0 or below; the master link steps while the host uses it.
    IsHost = 1;
    ResetSession(1, 0);
    StepCalls.clear();
    VoteTimeLeft = 15;
    UpdateNetSession(0);
    EXPECT_EQ(VoteTimeLeft, 5);
    EXPECT_EQ(StepCalls, std::vector<std::string>({"master link"}));
    UpdateNetSession(0);
    EXPECT_EQ(VoteTimeLeft, -5);
    EXPECT_EQ(StepCalls, std::vector<std::string>({"master link", "end vote", "master link"}));
    ConnToMaster = 0;
    NetUpdate.voteRunning = [] { return 0; };
    UpdateNetSession(0);
    EXPECT_EQ(VoteTimeLeft, -5);
    EXPECT_EQ(StepCalls.size(), 3U);
}

INSTANTIATE_TEST_SUITE_P(Delays, ClockSyncNetworkTest,
                         ::testing::Values(GuestRun{40, 20, 20, 0}, GuestRun{40, 10, 50, 0},
                                           GuestRun{40, 60, 10, 0}, GuestRun{40, 20, 20, 2}));

}  // namespace
