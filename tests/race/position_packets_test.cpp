// Position records: the packed direction words, a standing car, and the
// send cadence of SendPositionPackets.

#include "race_fixture.h"

#include <cstring>

#include "race/game_session.h"
#include "race/position_packets.h"
#include "race/session_clock.h"

namespace {

int32_t Field(uint32_t word, int shift)
{
    // A signed 10-bit field whose lowest bit is at `shift`.
    return static_cast<int32_t>(word << (22 - shift)) >> 22;
}

float FloatAt(const uint8_t *p)
{
    float f = 0.0f;
    std::memcpy(&f, p, 4);
    return f;
}

uint32_t U32At(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

TEST(PositionDirection, UnitAxesFillTheirOwnTenBitField)
{
    struct Case {
        float v[3];
        int32_t x, y, z;
    };
    const Case cases[] = {
        {{1, 0, 0}, 511, 0, 0},  {{-1, 0, 0}, -511, 0, 0}, {{0, 1, 0}, 0, 511, 0},
        {{0, -1, 0}, 0, -511, 0}, {{0, 0, 1}, 0, 0, 511},  {{0, 0, -1}, 0, 0, -511},
    };
    for (const Case &c : cases) {
        const uint32_t w = PackPositionDirection(c.v, 1.0f);
        EXPECT_EQ(Field(w, 22), c.x);
        EXPECT_EQ(Field(w, 12), c.y);
        EXPECT_EQ(Field(w, 2), c.z);
        EXPECT_EQ(w & 3u, 0u);
    }
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(PackPositionDirection(zero, 0.0f), 0u);
}

class PositionSendTest : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        RaceLinks.sendPositionRecord = [](const uint8_t *record, int length) {
            sent.emplace_back(record, record + length);
            sentTicks.push_back(RaceObjectPtr->tick);
        };
        sent.clear();
        sentTicks.clear();
        savedState = GameState;
        savedRate = PositionPacketRate;
        OnlineFlag = 1;
        GameState = 2;
        MultiplayerReplayPlaying = 0;
        PositionPacketRate = 6;
        slot = AddWithCar("Driver", 7);
        slot->car->gearCount = 6;
        slot->car->gear = 2;
        race->tick = 100;
    }
    void TearDown() override
    {
        GameState = savedState;
        PositionPacketRate = savedRate;
        MultiplayerReplayPlaying = 0;
        RaceFixture::TearDown();
    }
    // Ticks t0..t1 (inclusive), one send pass each; gear changes at the
    // listed ticks.
    void Run(uint32_t t0, uint32_t t1, std::vector<std::pair<uint32_t, int>> gears = {})
    {
        for (uint32_t t = t0; t <= t1; ++t) {
            for (auto [at, gear] : gears) {
                if (at == t) {
                    slot->car->gear = static_cast<uint8_t>(gear);
                }
            }
            race->tick = t;
            SendPositionPackets();
        }
    }
    static inline std::vector<std::vector<uint8_t>> sent;
    static inline std::vector<uint32_t> sentTicks;
    PlayerSlot *slot = nullptr;
    int savedState = 0;
    int savedRate = 0;
};

TEST_F(PositionSendTest, AGearChangeSendsAtOnceAndTheNextNoEarlierThanTheIntervalAtRateSix)
{
    EXPECT_EQ(PositionPacketInterval(), 16);
    Run(100, 100);
    ASSERT_EQ(sentTicks.size(), 1u);
    // Unchanged: the next record 128 ticks later.
    Run(101, 300);
    ASSERT_EQ(sentTicks.size(), 2u);
    EXPECT_EQ(sentTicks[1], 228u);
    // Two changes within 10 ticks: one record at the first, the next 16
    // ticks later.
    Run(301, 340, {{305, 3}, {312, 4}});
    ASSERT_GE(sentTicks.size(), 4u);
    EXPECT_EQ(sentTicks[2], 305u);
    EXPECT_EQ(sentTicks[3], 321u);
}

// The car's own step spends the interval's credit as its controls move
// away from the record last sent: a driver who brakes, lifts or steers is
// sent again after the rate's interval, one who holds them every 128 ticks.
// The credit is spent by the change as it builds up, tick by tick (the
// input step below stands for the car step's call).
TEST_F(PositionSendTest, MovingControlsAreSentAtTheRateHeldOnesEvery128Ticks)
{
    CarObject &car = *slot->car;
    const auto drive = [&](uint32_t t0, uint32_t t1, uint16_t steering, uint16_t throttle, uint16_t brake) {
        for (uint32_t t = t0; t <= t1; ++t) {
            car.inputs[0] = steering;
            car.inputs[1] = throttle;
            car.inputs[2] = brake;
            race->tick = t;
            car.TrackInputChanges();
            SendPositionPackets();
        }
    };
    struct Case {
        const char *what;
        uint16_t steering, throttle, brake;
        uint32_t next;  // the tick of the record after the one at 100
    };
    const Case cases[] = {
        {"held", 32768, 0xFF00, 0, 228},
        {"full brake", 32768, 0, 0xFF00, 116},
        {"a lift of a fifth", 32768, 0xCC00, 0, 123},
        {"a quarter turn of the wheel", 32768 + 8192, 0xFF00, 0, 116},
        {"a touch of the brake", 32768, 0xFF00, 0x0200, 179},
    };
    for (const Case &c : cases) {
        sent.clear();
        sentTicks.clear();
        car.positionSendTick = 0;
        car.inputCredit = 0;
        car.inputChange = 0;
        // Full throttle, straight, when the first record goes.
        drive(100, 100, 32768, 0xFF00, 0);
        ASSERT_EQ(sentTicks.size(), 1u) << c.what;
        EXPECT_EQ(car.lastRemoteRecord.throttle, 0xFF) << c.what;
        drive(101, 300, c.steering, c.throttle, c.brake);
        ASSERT_GE(sentTicks.size(), 2u) << c.what;
        EXPECT_EQ(sentTicks[1], c.next) << c.what;
        // Held from then on: 128 ticks to the next.
        if (sentTicks.size() >= 3) {
            EXPECT_EQ(sentTicks[2], sentTicks[1] + 128) << c.what;
        }
    }
}

TEST_F(PositionSendTest, TheRateIsClampedToThreeToTwelve)
{
    const std::pair<int, int> cases[] = {{0, 33}, {1, 33}, {3, 33}, {6, 16}, {12, 8}, {200, 8}, {-5, 33}};
    for (auto [rate, m] : cases) {
        PositionPacketRate = rate;
        EXPECT_EQ(PositionPacketInterval(), m) << rate;
    }
}

TEST_F(PositionSendTest, NothingIsSentBeforeTick100OrInReplayPlaybackOrForOtherConnections)
{
    race->tick = 99;
    SendPositionPackets();
    EXPECT_TRUE(sent.empty());
    race->tick = 200;
    MultiplayerReplayPlaying = 1;
    SendPositionPackets();
    EXPECT_TRUE(sent.empty());
    MultiplayerReplayPlaying = 0;
    GameState = 3;
    SendPositionPackets();
    EXPECT_TRUE(sent.empty());
    GameState = 2;
    slot->info.connection = 1;
    SendPositionPackets();
    EXPECT_TRUE(sent.empty());
    slot->info.connection = 0;
    SendPositionPackets();
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(PositionSendTest, AStandingCarSendsTheSmallestSpeedAndAZeroDirectionAndTheRecordIsKept)
{
    ClockFrame = 0x12345;
    Run(100, 100);
    ASSERT_EQ(sent.size(), 1u);
    const uint8_t *r = sent[0].data();
    EXPECT_EQ(r[0] | r[1] << 8, 0x2345);
    EXPECT_EQ(r[2], 7);
    EXPECT_FLOAT_EQ(FloatAt(r + 36), 0.01f);
    EXPECT_EQ(U32At(r + 40), 0u);
    EXPECT_FLOAT_EQ(FloatAt(r + 44), 0.01f);
    EXPECT_EQ(U32At(r + 48), 0u);
    EXPECT_EQ(r[8] & 15, 2);
    EXPECT_EQ(std::memcmp(&slot->car->lastRemoteRecord, r, 68), 0);
    EXPECT_EQ(slot->car->positionSendTick, 100u);
    EXPECT_EQ(slot->car->inputCredit, 0x8000);
    EXPECT_EQ(slot->car->inputChange, 0);
    ClockFrame = 0;
}

TEST_F(PositionSendTest, ThrottleIsTheHighByteOrTheLimitersThrottle)
{
    CarObject &car = *slot->car;
    car.inputs[1] = 0xABCD;
    car.inputs[2] = 0x1234;
    uint8_t r[68];
    PackPositionRecord(car, 0, 1, r);
    EXPECT_EQ(r[6], 0xAB);
    EXPECT_EQ(r[7], 0x12);
    car.speedLimit = 80;
    car.engine.throttle = 0.5f;
    PackPositionRecord(car, 0, 1, r);
    EXPECT_EQ(r[6], 128);
    EXPECT_EQ(r[10] & 8, 8);
}

}  // namespace
