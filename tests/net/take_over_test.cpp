// Handing a car over between connections: the two take-over bytes of the
// car, the notices to the target, the hand-over itself on the programs of
// the old driver, the new driver and everyone else, and what the new
// driver's program sends afterwards.
#include "net/take_over.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/player_file.h"
#include "core/shell_globals.h"
#include "fake_network.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "session_test_helpers.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/race_hooks.h"
#include "world/world.h"

namespace take_over_test {

using session_test::Bytes;
using session_test::QueuedPackets;

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The connections of every case: connection k has ucid k.
constexpr int HostConn = 0;
constexpr int Anna = 1;  // drives the car at first
constexpr int Bert = 2;  // takes it over
constexpr int Cleo = 3;  // looks on
constexpr uint8_t CarId = 7;

struct TakeOverReport {
    uint8_t playerId;
    int oldConnection;
    int newConnection;
};

std::vector<std::string> Prints;
std::vector<TakeOverReport> Reports;

Bytes Offer(int to)
{
    return {MP_TAKE_OVER, TakeOverOffer, static_cast<uint8_t>(to), 0};
}

Bytes Request(int from)
{
    return {MP_TAKE_OVER, TakeOverRequest, static_cast<uint8_t>(from), 0};
}

const Bytes Withdraw = {MP_TAKE_OVER, TakeOverWithdraw, 0, 0};

// A race of four connections on the program of connection `own`; Anna's
// car is in it, driven on her program.
class TakeOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        savedPlayerLinks = PlayerPacketLinks;
        savedServices = RaceServices;
        savedHooks = VehicleRaceHooks;
        savedFigure = DriverAnimationSetting;
        std::memcpy(savedSkin, PlayerDefaultSkin, sizeof(savedSkin));
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedReplay = MultiplayerReplayPlaying;
        Prints.clear();
        Reports.clear();
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { Prints.emplace_back(text); };
        RaceLinks.queueGamePacket = QueueGamePacket;
        PlayerPacketLinks = PlayerPacketLinkSet{};
        PlayerPacketLinks.inSimTakeOver = [](uint8_t id, int oldConnection, int newConnection) {
            Reports.push_back({id, oldConnection, newConnection});
        };
        // The car's own packets go into the outgoing batch.
        RaceServices.queueGamePacket = QueueGamePacket;
        RaceServices.slotRecord = [](int slot) {
            return slot >= 0 && slot < RaceObjectPtr->slotCount ? &RaceObjectPtr->slots[slot] : nullptr;
        };
        RaceServices.playerId = [](const PlayerSlot *slot) { return slot->info.playerId; };
        VehicleRaceHooks.slotCount = [] { return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : 0; };
        VehicleRaceHooks.slotCar = [](int slot) { return RaceObjectPtr->slots[slot].car; };
        RegisterTakeOverPacket();
        DriverAnimationSetting = 3;
        std::snprintf(PlayerDefaultSkin, PlayerSkinSize, "%s", "Plain");
        MultiplayerReplayPlaying = 0;
        world = WorldCreate();
        world->startPositionCount = 8;
        CurrentWorld = world;
    }
    void TearDown() override
    {
        EndProgram();
        CurrentWorld = nullptr;
        WorldDestroy(world);
        SetGamePacketHandler(MP_TAKE_OVER, nullptr);
        RaceLinks = savedLinks;
        PlayerPacketLinks = savedPlayerLinks;
        RaceServices = savedServices;
        VehicleRaceHooks = savedHooks;
        DriverAnimationSetting = savedFigure;
        std::memcpy(PlayerDefaultSkin, savedSkin, sizeof(savedSkin));
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        MultiplayerReplayPlaying = savedReplay;
        ResetSession(0, 0);
    }

    // The session as connection `own` sees it, Anna's car in the race.
    void StartProgram(int own)
    {
        EndProgram();
        ResetSession(4, own);
        IsHost = own == HostConn ? 1 : 0;
        OnlineFlag = 1;
        GameState = 2;
        const char *names[] = {"Host", "Anna", "Bert", "Cleo"};
        for (int k = 0; k < 4; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "%s", names[k]);
        }
        race = CreateRaceObject();
        session = new GameSession;
        session->active = 1;
        GameSessionPtr = session;
        car = AddDriver("Anna", CarId, Anna);
        Prints.clear();
        Reports.clear();
    }
    void EndProgram()
    {
        if (session != nullptr) {
            GameSessionPtr = nullptr;
            delete session;
            session = nullptr;
        }
        if (race != nullptr) {
            DeleteRaceObject();
            race = nullptr;
        }
        EmptyBatch();
    }
    // A human of connection c with a bare car, driven here when c is this
    // program's connection.
    CarObject *AddDriver(const char *name, uint8_t id, int c)
    {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.playerId = id;
        info.connection = static_cast<uint8_t>(c);
        info.kind = c == OwnConnIndex ? KindLocal : KindRemote;
        info.figure = 3;
        PlayerSlot *slot = race->AddSlot(info);
        slot->car = new CarObject;
        slot->car->isRemote = c == OwnConnIndex ? 0 : 1;
        slot->car->takeOverIds[0] = slot->car->takeOverIds[1] = TakeOverNone;
        std::memcpy(slot->car->playerInfo, "Plain", 6);
        if (c == OwnConnIndex) {
            session->drivenCar = slot->car;
            session->viewedCar = slot->car;
        }
        return slot->car;
    }
    PlayerSlot *CarSlot() const
    {
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].car == car) {
                return &race->slots[i];
            }
        }
        return nullptr;
    }
    static void Send(int c, const Bytes &packet)
    {
        HandleGamePacket(c, packet.data(), static_cast<int>(packet.size()));
    }
    static int Printed(const std::string &text)
    {
        int n = 0;
        for (const std::string &line : Prints) {
            n += line == text ? 1 : 0;
        }
        return n;
    }
    static void EmptyBatch()
    {
        GameBatchOut[0] = GameBatchHeaderSize;
    }

    World *world = nullptr;
    RaceObject *race = nullptr;
    GameSession *session = nullptr;
    CarObject *car = nullptr;

private:
    RaceLinkServices savedLinks{};
    PlayerPacketLinkSet savedPlayerLinks{};
    CarRaceServices savedServices{};
    RaceHooks savedHooks{};
    uint32_t savedFigure = 0;
    char savedSkin[PlayerSkinSize] = {};
    int savedHost = 0;
    int savedOnline = 0;
    int savedReplay = 0;
};

TEST_F(TakeOverTest, WithdrawingForgetsBothBytesOfTheSendersCar)
{
    StartProgram(Cleo);
    Send(Anna, Offer(Cleo));
    Send(Bert, Request(Anna));
    ASSERT_EQ(car->takeOverIds[TakeOverRequester], Bert);
    ASSERT_EQ(car->takeOverIds[TakeOverOffered], Cleo);
    // Someone else's withdrawal leaves Anna's car alone.
    Send(Bert, Withdraw);
    EXPECT_EQ(car->takeOverIds[TakeOverRequester], Bert);
    Send(Anna, Withdraw);
    EXPECT_EQ(car->takeOverIds[TakeOverRequester], TakeOverNone);
    EXPECT_EQ(car->takeOverIds[TakeOverOffered], TakeOverNone);
    EXPECT_EQ(CarSlot()->info.connection, Anna);
}

// An offer and a request that agree hand the car over whichever comes
// first; the first of the two is told to its target, on the target's
// program only.
TEST_F(TakeOverTest, OfferAndRequestHandOverInEitherOrder)
{
    struct Case {
        const char *what;
        bool offerFirst;
        int program;         // whose program looks on
        const char *notice;  // what that program shows after the first packet
    };
    const Case cases[] = {
        {"offer first, on the new driver's program", true, Bert, "Anna^8 wants you to take over"},
        {"offer first, on the old driver's program", true, Anna, nullptr},
        {"request first, on the old driver's program", false, Anna, "Bert^8 wants to take over"},
        {"request first, on the new driver's program", false, Bert, nullptr},
        {"request first, on the host", false, HostConn, nullptr},
    };
    for (const Case &c : cases) {
        StartProgram(c.program);
        Send(c.offerFirst ? Anna : Bert, c.offerFirst ? Offer(Bert) : Request(Anna));
        EXPECT_EQ(CarSlot()->info.connection, Anna) << c.what;
        EXPECT_EQ(Printed("Anna^8 wants you to take over") + Printed("Bert^8 wants to take over"),
                  c.notice != nullptr ? 1 : 0)
            << c.what;
        if (c.notice != nullptr) {
            EXPECT_EQ(Printed(c.notice), 1) << c.what;
        }
        Send(c.offerFirst ? Bert : Anna, c.offerFirst ? Request(Anna) : Offer(Bert));
        const PlayerSlot *slot = CarSlot();
        EXPECT_EQ(slot->info.connection, Bert) << c.what;
        EXPECT_STREQ(slot->info.name, "Bert") << c.what;
        EXPECT_EQ(Printed("Bert^8 took over from Anna"), 1) << c.what;
        ASSERT_EQ(Reports.size(), 1u) << c.what;
        EXPECT_EQ(Reports[0].playerId, CarId);
        EXPECT_EQ(Reports[0].oldConnection, Anna);
        EXPECT_EQ(Reports[0].newConnection, Bert);
    }
}

// The new driver's connection shows the control letters of the car's
// flags from the hand-over on, on every program.
TEST_F(TakeOverTest, TheNewDriversConnectionShowsTheCarsControlLetters)
{
    for (int program : {HostConn, Anna, Bert, Cleo}) {
        StartProgram(program);
        CarSlot()->info.flags = 0x1000;
        ConnTable[Bert].controlText = nullptr;
        Send(Anna, Offer(Bert));
        EXPECT_EQ(ConnTable[Bert].controlText, nullptr) << program;
        Send(Bert, Request(Anna));
        ASSERT_NE(ConnTable[Bert].controlText, nullptr) << program;
        EXPECT_STREQ(ConnTable[Bert].controlText, "Ks") << program;
    }
}

// The new driver must not drive already: a connection with a slot in the
// race takes over nothing, nor does one the car was not offered to.
TEST_F(TakeOverTest, NoHandOverWithoutAgreementOrToADriverWithASlot)
{
    StartProgram(HostConn);
    AddDriver("Bert", 8, Bert);
    Send(Anna, Offer(Bert));
    Send(Bert, Request(Anna));
    EXPECT_EQ(CarSlot()->info.connection, Anna);
    EXPECT_STREQ(CarSlot()->info.name, "Anna");
    EXPECT_TRUE(Reports.empty());

    StartProgram(HostConn);
    Send(Anna, Offer(Cleo));
    Send(Bert, Request(Anna));
    EXPECT_EQ(CarSlot()->info.connection, Anna);
    // An unknown ucid is no target.
    Send(Bert, Request(40));
    Send(Anna, Offer(40));
    EXPECT_EQ(CarSlot()->info.connection, Anna);
    EXPECT_TRUE(Reports.empty());
}

// During a replay the car changes hands without any program's driving
// changing: no kind, no driven car, nothing sent.
TEST_F(TakeOverTest, AReplayOnlyMovesTheCar)
{
    StartProgram(Bert);
    MultiplayerReplayPlaying = 1;
    DriverAnimationSetting = 9;
    Send(Anna, Offer(Bert));
    EXPECT_TRUE(Prints.empty());
    Send(Bert, Request(Anna));
    EXPECT_EQ(CarSlot()->info.connection, Bert);
    EXPECT_EQ(CarSlot()->info.kind, KindRemote);
    EXPECT_EQ(session->drivenCar, nullptr);
    EXPECT_EQ(car->strategyTimer, 0);
    EXPECT_EQ(Printed("Bert^8 took over from Anna"), 1);
    MultiplayerReplayPlaying = 0;
}

// The whole take-over through the session frames: the same packets in the
// same frames on the host, the old driver's, the new driver's and an
// onlooker's program. The car changes connection in the same frame on all
// four; only the two drivers' programs change their driving; only the new
// driver's program sends its settings now and its pit plan 100 ticks later.
TEST_F(TakeOverTest, EveryProgramMovesTheCarInTheSameFrame)
{
    struct Program {
        const char *what;
        int own;
        uint8_t kind;
        bool drives;
        const char *notice;
    };
    const Program programs[] = {
        {"host", HostConn, KindRemote, false, nullptr},
        {"old driver", Anna, KindRemote, false, nullptr},
        {"new driver", Bert, KindLocal, true, "Anna^8 wants you to take over"},
        {"onlooker", Cleo, KindRemote, false, nullptr},
    };
    // What each connection sends in each frame: Anna offers in frame 1,
    // Bert agrees in frame 3.
    struct Sent {
        uint32_t frame;
        int conn;
        Bytes packet;
    };
    const Sent script[] = {{1, Anna, Offer(Bert)}, {3, Bert, Request(Anna)}};
    constexpr uint32_t HandOverFrame = 3;

    for (const Program &p : programs) {
        StartProgram(p.own);
        // The new driver's program publishes a figure that differs from the
        // slot's; the helmet and the flags are the same.
        DriverAnimationSetting = 5;
        UpdatePlayerFlags(CarSlot());
        uint32_t movedIn = 0;
        for (uint32_t frame = 0; frame < 6; ++frame) {
            for (int c = 0; c < ConnCount; ++c) {
                uint8_t entry[16];
                int n = 0;
                for (const Sent &s : script) {
                    if (s.frame == frame && s.conn == c) {
                        entry[n++] = static_cast<uint8_t>(s.packet.size());
                        std::memcpy(entry + n, s.packet.data(), s.packet.size());
                        n += static_cast<int>(s.packet.size());
                    }
                }
                ConnTable[c].StoreBatch(entry, n, c);
            }
            RunSessionFrame();
            if (movedIn == 0 && CarSlot()->info.connection == Bert) {
                movedIn = frame;
            }
            if (frame == 1) {
                EXPECT_EQ(Prints.size(), p.notice != nullptr ? 1u : 0u) << p.what;
                if (p.notice != nullptr) {
                    EXPECT_EQ(Printed(p.notice), 1) << p.what;
                }
            }
        }
        EXPECT_EQ(movedIn, HandOverFrame) << p.what;
        const PlayerSlot *slot = CarSlot();
        EXPECT_EQ(slot->info.kind, p.kind) << p.what;
        EXPECT_EQ(session->drivenCar, p.drives ? car : nullptr) << p.what;
        EXPECT_EQ(car->isRemote, p.drives ? 0u : 1u) << p.what;
        EXPECT_EQ(Printed("Bert^8 took over from Anna"), 1) << p.what;
        ASSERT_EQ(Reports.size(), 1u) << p.what;
        EXPECT_STREQ(slot->info.name, "Bert") << p.what;

        // The settings that differ went out at the hand-over.
        const std::vector<Bytes> queued = QueuedPackets();
        if (p.drives) {
            EXPECT_EQ(queued, (std::vector<Bytes>{{MP_PLAYER_CAR_BYTE, CarId, 5, 0}})) << p.what;
        } else {
            EXPECT_TRUE(queued.empty()) << p.what;
        }
        EmptyBatch();

        // The pit plan goes out on the 100th tick after, from the new
        // driver's program only.
        for (int tick = 1; tick <= 100; ++tick) {
            car->SendTimedPackets();
            const std::vector<Bytes> sent = QueuedPackets();
            if (tick < 100 || !p.drives) {
                ASSERT_TRUE(sent.empty()) << p.what << " tick " << tick;
            } else {
                ASSERT_EQ(sent.size(), 1u) << p.what;
                EXPECT_EQ(sent[0][0], MP_PLAYER_PERCENTS) << p.what;
                EXPECT_EQ(sent[0][1], CarId) << p.what;
            }
        }
    }
}

// The host with its three guests on the scripted network: each guest sends
// a batch every frame, as a flushing guest does, and the host relays every
// guest's batches to the other two.
class TakeOverOnHostTest : public TakeOverTest {
protected:
    void SetUp() override
    {
        TakeOverTest::SetUp();
        savedClock = GameClock;
        GameClock = 500000;
        listener = session_test::OpenListener(net, &listenAddress);
        StartProgram(HostConn);
        FrameDelay = 50;
        for (int k = 1; k < ConnCount; ++k) {
            peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, k));
            ConnTable[k].numToForward = static_cast<uint8_t>(ConnCount - 1);
        }
    }
    void TearDown() override
    {
        session_test::CloseAllSockets();
        net.Close(listener);
        GameClock = savedClock;
        TakeOverTest::TearDown();
    }
    // {0, frame, echo 0, [length][packet]...}
    static Bytes Batch(uint32_t frame, const std::vector<Bytes> &packets)
    {
        Bytes b = {0, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 0};
        for (const Bytes &packet : packets) {
            b.push_back(static_cast<uint8_t>(packet.size()));
            b.insert(b.end(), packet.begin(), packet.end());
        }
        return b;
    }
    void PeerSends(int conn, const Bytes &batch)
    {
        Bytes framed = {static_cast<uint8_t>(batch.size())};
        framed.insert(framed.end(), batch.begin(), batch.end());
        net.PeerSend(peers[static_cast<size_t>(conn - 1)], framed.data(), static_cast<int>(framed.size()));
    }
    // The guests' batches that the host relayed to a guest, as {2, from, batch}.
    std::vector<Bytes> RelayedTo(int conn)
    {
        std::vector<Bytes> relayed;
        for (Bytes &frame : session_test::SplitStream(net.TakePeerReceived(peers[static_cast<size_t>(conn - 1)]))) {
            if (frame[0] == 2) {
                relayed.push_back(std::move(frame));
            }
        }
        return relayed;
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress{};
    std::vector<FakeNetwork::Peer> peers;
    uint32_t savedClock = 0;
};

// Anna offers her car in frame 10, Bert asks for it in frame 30. The host
// hands it over in the session frame that takes Bert's batch, as each guest
// does with the copy of that batch the host relays to it: Cleo gets both
// batches, each driver the other's, each once and in order. The host itself
// drives nothing and sends nothing for the car.
TEST_F(TakeOverOnHostTest, TheHostHandsOverInTheFrameOfTheAgreeingBatchAndRelaysBoth)
{
    constexpr uint32_t OfferFrame = 10;
    constexpr uint32_t RequestFrame = 30;
    std::vector<Bytes> relayed[4];
    uint32_t movedIn = 0;
    uint32_t noticeFrame = 0;
    for (int conn = Anna; conn <= Cleo; ++conn) {
        PeerSends(conn, Batch(0, {}));
    }
    while (SessionFrameCount < RequestFrame + 2 * static_cast<uint32_t>(FrameDelay)) {
        GameClock += 10;
        UpdateSessionClock();
        const uint32_t frame = ClockFrame;
        for (int conn = Anna; conn <= Cleo; ++conn) {
            std::vector<Bytes> packets;
            if (conn == Anna && frame == OfferFrame) {
                packets.push_back(Offer(Bert));
            }
            if (conn == Bert && frame == RequestFrame) {
                packets.push_back(Request(Anna));
            }
            PeerSends(conn, Batch(frame, packets));
        }
        PollSockets(nullptr, HandleConnFrame);
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(0);
        }
        while (SessionFrameCount < ClockFrame && AllConnsCaughtUp()) {
            const uint32_t running = SessionFrameCount;
            const size_t printed = Prints.size();
            RunSessionFrame();
            if (movedIn == 0 && CarSlot()->info.connection == Bert) {
                movedIn = running;
            }
            if (noticeFrame == 0 && Prints.size() > printed) {
                noticeFrame = running;
            }
        }
        for (int conn = Anna; conn <= Cleo; ++conn) {
            for (Bytes &f : RelayedTo(conn)) {
                relayed[conn].push_back(std::move(f));
            }
        }
        ASSERT_LT(frame, 1000u) << "the session stood still";
    }

    // A batch of frame f lands FrameDelay after the batch before it.
    EXPECT_EQ(movedIn, RequestFrame - 1 + static_cast<uint32_t>(FrameDelay));
    EXPECT_EQ(noticeFrame, movedIn) << "the host is no target: its only line is the hand-over";
    EXPECT_EQ(Printed("Bert^8 took over from Anna"), 1);
    const PlayerSlot *slot = CarSlot();
    EXPECT_EQ(slot->info.kind, KindRemote);
    EXPECT_STREQ(slot->info.name, "Bert");
    EXPECT_EQ(session->drivenCar, nullptr);
    EXPECT_EQ(car->strategyTimer, 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].oldConnection, Anna);
    EXPECT_EQ(Reports[0].newConnection, Bert);

    // What each guest got of the two agreeing batches, with their frames.
    const Bytes offerForward = Cat({2, Anna}, Batch(OfferFrame, {Offer(Bert)}));
    const Bytes requestForward = Cat({2, Bert}, Batch(RequestFrame, {Request(Anna)}));
    auto count = [&](int conn, const Bytes &forward) {
        int n = 0;
        for (const Bytes &f : relayed[conn]) {
            n += f == forward ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count(Cleo, offerForward), 1);
    EXPECT_EQ(count(Cleo, requestForward), 1);
    EXPECT_EQ(count(Bert, offerForward), 1);
    EXPECT_EQ(count(Anna, requestForward), 1);
    EXPECT_EQ(count(Anna, offerForward), 0);
    EXPECT_EQ(count(Bert, requestForward), 0);
    // Cleo's copies come in the order sent, each guest's batches in frame
    // order.
    for (int from : {Anna, Bert}) {
        uint32_t last = 0;
        int n = 0;
        for (const Bytes &f : relayed[Cleo]) {
            if (f[1] != from) {
                continue;
            }
            const uint32_t stamp = static_cast<uint32_t>(f[3] | f[4] << 8);
            if (n++ > 0) {
                EXPECT_EQ(stamp, last + 1) << "from " << from;
            }
            last = stamp;
        }
    }
}

}  // namespace take_over_test
