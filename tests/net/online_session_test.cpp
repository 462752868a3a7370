#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/race_setup_packets.h"
#include "net/game_packets.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_requests.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_links.h"
#include "race/race_fixture.h"
#include "vehicle/car_object.h"
#include "world/layout.h"

namespace {

// An online session of this program (the host, connection 0) and one guest
// whose frames the test stores, run frame by frame through the game
// session's frame with the real network step and session frames.
class OnlineSessionTest : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        savedSessionLinks = SessionLinks;
        SessionLinks = SessionLinkServices{};
        savedState = GameState;
        savedDedicated = DedicatedMode;
        savedGraphics = GraphicsEnabled;
        savedNoDraw = NoDrawFlag;
        savedClock = GameClock;
        savedStalls = StallCount;
        savedHost = IsHost;
        IsHost = 1;
        RaceLinks.runSessionFrame = RunSessionFrame;
        RaceLinks.allConnsCaughtUp = [] { return AllConnsCaughtUp() ? 1 : 0; };
        RaceLinks.updateNetSession = UpdateNetSession;
        RaceLinks.isHost = [] { return 1; };
        RaceLinks.connectionCount = [] { return ConnCount; };
        RaceLinks.updateSprites = [] { ++spriteSteps; };
        spriteSteps = 0;
        GraphicsEnabled = 0;
        NoDrawFlag = 1;
        GameClock = 100000;
        ResetSession(2, 0);
        FrameDelay = 50;
        StallCount = 0;
        OnlineFlag = 1;
        GameState = 2;
        session = new GameSession;
        session->active = 1;
        GameSessionPtr = session;
    }
    void TearDown() override
    {
        if (GameSessionPtr == session) {
            GameSessionPtr = nullptr;
            delete session;
        }
        ResetSession(1, 0);
        SessionLinks = savedSessionLinks;
        GameState = savedState;
        DedicatedMode = savedDedicated;
        GraphicsEnabled = savedGraphics;
        NoDrawFlag = savedNoDraw;
        GameClock = savedClock;
        StallCount = savedStalls;
        IsHost = savedHost;
        RaceFixture::TearDown();
    }

    // The guest's batches up to frame `last`, as received: each entry of
    // the frame delay ahead is in its ring.
    static void GuestSentUpTo(uint32_t last)
    {
        Conn &guest = ConnTable[1];
        while (guest.framesStored < last + static_cast<uint32_t>(FrameDelay)) {
            guest.StoreBlank(1);
        }
    }

    // One pass of the main loop 10 ms later.
    void NextFrame()
    {
        GameClock += 10;
        SessionFrame(*session);
    }

    GameSession *session = nullptr;
    static inline int spriteSteps = 0;

private:
    SessionLinkServices savedSessionLinks{};
    int savedState = 0;
    int savedDedicated = 0;
    int savedGraphics = 0;
    int savedNoDraw = 0;
    uint32_t savedClock = 0;
    int savedStalls = 0;
    int savedHost = 0;
};

TEST_F(OnlineSessionTest, ASilentGuestHoldsTheSessionFramesWhileTheRaceFollowsTheClock)
{
    // The guest's last batch was for frame 20: frames up to 20 + 50 - 1 can
    // run, and no further.
    GuestSentUpTo(20);
    for (int i = 0; i < 200; ++i) {
        NextFrame();
        ASSERT_EQ(ClockFrame, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(SessionFrameCount, std::min<uint32_t>(ClockFrame, 20 + 50)) << "frame " << i + 1;
        EXPECT_EQ(race->tick, ClockFrame) << "the race ticks follow the clock";
        EXPECT_EQ(StallCount, std::max(0, i + 1 - 70)) << "a stall for each frame behind";
    }
    // Its next batch lets the session catch up at once.
    GuestSentUpTo(400);
    const int stalls = StallCount;
    NextFrame();
    EXPECT_EQ(SessionFrameCount, ClockFrame);
    EXPECT_EQ(StallCount, stalls);
}

TEST_F(OnlineSessionTest, WithoutAForcedFlushEachProgramFlushesEvery51FramesAndNobodyWaits)
{
    ConnTable[1].skip = 1;
    std::vector<uint32_t> flushedAt;
    for (int i = 0; i < 400; ++i) {
        const uint32_t before = OwnFrameMark;
        NextFrame();
        if (OwnFrameMark != before) {
            flushedAt.push_back(ClockFrame);
            EXPECT_EQ(LastFlushedFrame, ClockFrame);
            EXPECT_EQ(OwnFrameMark, ClockFrame + 50u);
        }
        // The own ring reaches 50 frames past the latest batch, so the
        // session frames never wait for it.
        ASSERT_EQ(ConnTable[0].framesStored, LastFlushedFrame + 50u);
        ASSERT_EQ(SessionFrameCount, ClockFrame) << "frame " << i + 1;
    }
    ASSERT_GE(flushedAt.size(), 7u);
    EXPECT_EQ(flushedAt[0], 1u);
    for (size_t i = 1; i < flushedAt.size(); ++i) {
        EXPECT_EQ(flushedAt[i] - flushedAt[i - 1], 51u) << "flush " << i;
    }
    EXPECT_EQ(StallCount, 0);
}

TEST_F(OnlineSessionTest, AChangedHornOrFlashFlushesInThatFrame)
{
    ConnTable[1].skip = 1;
    NextFrame();  // the first flush
    NextFrame();
    ASSERT_EQ(LastFlushedFrame, 1u);
    struct Case {
        const char *what;
        uint8_t horn, flash;
        bool flushes;
    };
    const Case cases[] = {
        {"nothing changed", 0, 0, false},
        {"horn", 1, 0, true},
        {"flash", 0, 1, true},
        {"both", 1, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        session->hornChanged = c.horn;
        session->flashChanged = c.flash;
        const uint32_t before = LastFlushedFrame;
        NextFrame();
        EXPECT_EQ(LastFlushedFrame, c.flushes ? ClockFrame : before);
        EXPECT_EQ(session->hornChanged, 0);
        EXPECT_EQ(session->flashChanged, 0);
    }
}

TEST_F(OnlineSessionTest, ADedicatedHostStepsTheLightsAndCountsTicksWithoutTheTick)
{
    ConnTable[1].skip = 1;
    DedicatedMode = DedicatedConsole;
    World *track = MakeWorld();
    track->startLightClock = 0;
    PlayerSlot *slot = AddWithCar("guest", 2);
    slot->info.connection = 1;
    slot->info.kind = KindRemote;
    slot->car->isRemote = 1;
    slot->car->stepCount = 500;
    for (int i = 0; i < 30; ++i) {
        NextFrame();
    }
    EXPECT_EQ(race->tick, 30u);
    EXPECT_EQ(session->tickCounter, 30u);
    EXPECT_EQ(track->startLightClock, 300u);
    EXPECT_EQ(slot->car->stepCount, 530u);
    EXPECT_EQ(spriteSteps, 0) << "no session tick ran";

    // The same frames with physics: the tick runs once per race tick.
    DedicatedMode = DedicatedNone;
    for (int i = 0; i < 10; ++i) {
        NextFrame();
    }
    EXPECT_EQ(race->tick, 40u);
    EXPECT_EQ(spriteSteps, 10);
}

// Online, a host looks for a stalled car every 256 race ticks while the
// race waits for results; a guest never does.
TEST_F(OnlineSessionTest, AHostRemovesAStalledCarEvery256TicksWhileResultsArePending)
{
    ConnTable[1].skip = 1;
    RaceKind = 1;
    PlayerSlot *slot = AddWithCar("stuck", 7, 1);
    slot->car->lastAdvanceTick = 0;
    race->resultCount = 1;
    race->results[0].laps = 3;
    const std::vector<uint8_t> removal{17, 9, 7, 1};
    static int isHost;
    RaceLinks.isHost = [] { return isHost; };
    struct Step {
        int host;
        uint32_t tick;  // the look at this tick
        long removals;
    };
    // Not yet at 768 (768 ticks without advancing), at 1024 the car goes;
    // a guest leaves it.
    const Step steps[] = {{1, 256, 0}, {1, 512, 0}, {1, 768, 0}, {1, 1024, 1}, {0, 1280, 0}, {0, 1536, 0}};
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "tick " << step.tick);
        isHost = step.host;
        packets.clear();
        while (race->tick < step.tick - 1) {
            NextFrame();
        }
        EXPECT_TRUE(packets.empty()) << "only every 256 ticks";
        race->resultsPending = 1;
        NextFrame();
        ASSERT_EQ(race->tick, step.tick);
        EXPECT_EQ(std::count(packets.begin(), packets.end(), removal), step.removals);
    }
}

TEST_F(OnlineSessionTest, NoRaceTicksWhileTheSessionEndsOrHasClosed)
{
    ConnTable[1].skip = 1;
    for (int *flag : {&SessionEnding, &SessionClosed}) {
        *flag = 1;
        const uint32_t tick = race->tick;
        NextFrame();
        EXPECT_EQ(race->tick, tick);
        *flag = 0;
        NextFrame();
        EXPECT_EQ(race->tick, ClockFrame);
    }
}

TEST_F(OnlineSessionTest, TheSkinRefreshWaitsForTheLocalCarsAndPausesAfterARefresh)
{
    static int refreshSteps;
    static uint32_t leaveState;
    RaceLinks.refreshSkinStep = [](uint32_t *state) {
        ++refreshSteps;
        *state = leaveState;
    };
    PlayerSlot *slot = AddWithCar("me", 1);
    slot->car->stepCount = 1000;
    struct Case {
        const char *what;
        int32_t clockPastCheck;  // game clock - next check
        uint32_t sinceReset;     // ticks since the car was placed
        uint32_t state, leave;
        int steps;
        uint32_t stateAfter;
        int32_t nextAfter;  // the next check - game clock; 0: unchanged
    };
    const Case cases[] = {
        {"before the check", 0, 900, 1, 0, 0, 1, 0},
        {"car placed 799 ticks ago", 1, 799, 1, 0, 0, 0, 500},
        {"car placed 800 ticks ago, nothing to do", 1, 800, 0, 0, 1, 0, 500},
        {"a request taken", 1, 800, 0, 1, 1, 1, 0},
        {"a car was refreshed", 1, 900, 2, 0, 0, 0, 200},
        {"the downloader answered", 1, 900, 3, 2, 1, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        refreshSteps = 0;
        leaveState = c.leave;
        slot->car->lastPositionTick = slot->car->stepCount - c.sinceReset;
        session->skinRefreshState = c.state;
        session->nextReadyCheck = GameClock - static_cast<uint32_t>(c.clockPastCheck);
        const uint32_t next = session->nextReadyCheck;
        StepReadyCheck(*session);
        EXPECT_EQ(refreshSteps, c.steps);
        EXPECT_EQ(session->skinRefreshState, c.stateAfter);
        EXPECT_EQ(session->nextReadyCheck, c.nextAfter == 0 ? next : GameClock + static_cast<uint32_t>(c.nextAfter));
    }
    // A local driver without a car is not ready either.
    delete slot->car;
    slot->car = nullptr;
    EXPECT_FALSE(AreLocalCarsReady());
}

// A program closing in an online race: a guest says goodbye to its host at
// once (its host then drops it and the session ends with the link), not
// while another guest is being admitted, and again every 4000 ms while it
// is still online; the host, whose exit has already let its guests go,
// never does, but votes its race to the end at once and again every 4000
// ms (its race ran on for ever before, and the program with it).
TEST_F(OnlineSessionTest, AClosingGuestLeavesItsHostAndSaysSoAgainUntilOffline)
{
    ConnTable[1].skip = 1;
    static int goodbyes;
    static int admitting;
    static int hosting;
    goodbyes = 0;
    admitting = 1;
    hosting = 0;
    RaceLinks.leaveHost = [] { return ++goodbyes, 1; };
    RaceLinks.guestJoining = [] { return admitting; };
    RaceLinks.isHost = [] { return hosting; };
    const int savedExit = ExitState;
    ExitState = 1;
    NextFrame();
    EXPECT_EQ(goodbyes, 0);
    EXPECT_EQ(ExitState, 1);
    admitting = 0;
    NextFrame();
    EXPECT_EQ(goodbyes, 1);
    EXPECT_EQ(ExitState, 2);
    for (int i = 0; i < 399; ++i) {
        NextFrame();
    }
    EXPECT_EQ(goodbyes, 1);
    NextFrame();
    EXPECT_EQ(goodbyes, 2);

    // Offline the race is voted to its end instead; the online host says
    // nothing: it removed its guests when the exit began, and its race ends
    // at once (nothing else would end it: the program could not be closed).
    OnlineFlag = 0;
    for (int i = 0; i < 500; ++i) {
        NextFrame();
    }
    EXPECT_EQ(session->active, 1);
    OnlineFlag = 1;
    hosting = 1;
    NextFrame();
    EXPECT_EQ(goodbyes, 2);
    // The race ended, and the session with it in the same frame.
    EXPECT_EQ(GameState, 1) << "the host's race goes on while the program closes";
    EXPECT_EQ(GameSessionPtr, nullptr);
    session = nullptr;
    ExitState = savedExit;
}

std::vector<std::vector<uint8_t>> joinRequests;

// A restart with the layout's own start sends the local driver to the
// spectators to rejoin from the start: the frame after his slot has gone
// asks for the join, once, and the pending rejoin is then over.
TEST_F(OnlineSessionTest, ALayoutStartRestartRejoinsInTheFrameAfterTheDriverLeft)
{
    ConnTable[1].skip = 1;
    MakeWorld();
    const SessionInputServices savedInput = SessionInput;
    const int32_t savedOverride = LayoutRouteLines.startOverride;
    const int savedHostCars = CarsPerHost;
    char savedCar[sizeof(SelectedCarName)];
    std::memcpy(savedCar, SelectedCarName, sizeof(savedCar));
    const GamePacketHandler savedJoin = GetReliablePacketHandler(MP_REQ_JOIN);
    joinRequests.clear();
    SetReliablePacketHandler(MP_REQ_JOIN, [](int, const uint8_t *packet, int n) {
        joinRequests.emplace_back(packet, packet + n);
    });
    SessionInput.joinRace = TryJoinRace;
    CarsPerHost = 1;
    std::snprintf(SelectedCarName, sizeof(SelectedCarName), "%s", CarTable[0].name);
    LayoutRouteLines.startOverride = 1;
    race->AddSlot(Info("guest", KindRemote, 4, 1));
    race->AddSlot(Info("own", KindLocal, 5, 0));
    RejoinPending = 0;

    ASSERT_EQ(VoteRestart(), 1);
    EXPECT_EQ(RejoinPending, 1);
    // Until the spectate request has taken the slot, nothing more.
    NextFrame();
    NextFrame();
    EXPECT_TRUE(joinRequests.empty());
    EXPECT_EQ(RejoinPending, 1);
    int own = -1;
    ASSERT_NE(race->FirstLocalSlot(&own), nullptr);
    race->RemoveSlot(own);
    NextFrame();
    EXPECT_EQ(joinRequests.size(), 1u);
    EXPECT_EQ(RejoinPending, 0);
    NextFrame();
    NextFrame();
    EXPECT_EQ(joinRequests.size(), 1u) << "asked once";

    SetReliablePacketHandler(MP_REQ_JOIN, savedJoin);
    std::memcpy(SelectedCarName, savedCar, sizeof(savedCar));
    CarsPerHost = savedHostCars;
    LayoutRouteLines.startOverride = savedOverride;
    SessionInput = savedInput;
}

}  // namespace
