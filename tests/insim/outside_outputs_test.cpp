// OutSim and OutGauge: the heading, pitch and roll taken from the car's
// orientation, the two datagrams' fields, the rules of when they go out, and
// their sockets. The receivers are UDP sockets of the test on 127.0.0.1.
// What a frame sent is read up to a fence datagram the test sends to the
// same receiver after it, so that "nothing was sent" needs no waiting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "insim/insim_transport.h"
#include "insim/outside_outputs.h"
#include "insim/insim_requests_fixture.h"
#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "tests/child_process.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"

namespace {

using OutputBytes = std::vector<uint8_t>;

// The longest wait, in milliseconds, for a datagram to reach a receiver. It bounds a failing test;
// a passing one returns as soon as the fence is in.
constexpr int OutputWaitMs = 5000;
// Three bytes cannot be mistaken for a datagram under test: OutSim sends 64 or 68 bytes and
// OutGauge 92 or 96.
const uint8_t OutputFence[3] = {'e', 'n', 'd'};

// Puts four bytes together lowest first, whatever the host's own byte order: 34 30 00 00 gives
// 0x3034, which is 12340. There is no bounds check, so at + 3 has to lie inside the datagram.
uint32_t OutputU32(const OutputBytes &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

float OutputF32(const OutputBytes &b, size_t at)
{
    // The bits go through an integer and memcpy, so the float comes out exactly as it was sent and
    // the tests may compare it with EXPECT_EQ.
    const uint32_t bits = OutputU32(b, at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string OutputText(const OutputBytes &b, size_t at, size_t size)
{
    std::string text(reinterpret_cast<const char *>(b.data() + at), size);
    // A field with no terminator comes back whole, since find then returns npos: the 16 characters
    // of "Brake Bal Fr 60%" fill their field and still compare equal.
    return text.substr(0, text.find('\0'));
}

// A UDP socket of the test on 127.0.0.1 and a second one that sends it the
// fence.
class OutputReceiver {
public:
    OutputReceiver()
    {
        NetSocketService &net = NetSockets();
        NetError error;
        socket_ = net.OpenUdp(&error);
        fencer_ = net.OpenUdp(&error);
        // Port 0 leaves the choice of a free port to the system, so LocalAddress has to come after
        // Bind to learn the port the outputs are to be sent to.
        net.Bind(socket_, NetAddress{NetLoopbackIp, 0}, false, &error);
        net.LocalAddress(socket_, &address_);
    }
    ~OutputReceiver()
    {
        Close();
        if (fencer_ != NoNetSocket) {
            NetSockets().Close(fencer_);
        }
    }
    // The destructor closes both handles, so a copy would close the same sockets a second time.
    OutputReceiver(const OutputReceiver &) = delete;
    OutputReceiver &operator=(const OutputReceiver &) = delete;

    uint16_t Port() const { return address_.port; }
    void Close()
    {
        // May be called more than once: the handle is cleared after closing, so the destructor's
        // own call then does nothing.
        if (socket_ != NoNetSocket) {
            NetSockets().Close(socket_);
            socket_ = NoNetSocket;
        }
    }

    // Everything that came before the fence.
    std::vector<OutputBytes> Take()
    {
        std::vector<OutputBytes> got;
        // The fence goes out from a second socket after the frame has sent its datagrams, so over
        // loopback they are queued ahead of it and are read first.
        NetSockets().SendTo(fencer_, address_, OutputFence, sizeof(OutputFence));
        bool fenced = false;
        child_process::WaitFor(
            [&] {
                uint8_t buffer[512];
                NetAddress from;
                bool truncated = false;
                for (;;) {
                    // Reads until the queue is empty or the fence turns up. An error, which
                    // includes having nothing to read yet, ends this try with false, and WaitFor
                    // tries again until the time is up.
                    const NetIoResult r = NetSockets().ReceiveFrom(socket_, buffer, sizeof(buffer), &from, &truncated);
                    if (r.error != NetError::None) {
                        return fenced;
                    }
                    if (r.bytes == sizeof(OutputFence) && std::memcmp(buffer, OutputFence, sizeof(OutputFence)) == 0) {
                        fenced = true;
                        return true;
                    }
                    // The list lives outside the lambda, so datagrams read in an earlier try are
                    // kept when the fence comes in a later one.
                    got.emplace_back(buffer, buffer + r.bytes);
                }
            },
            OutputWaitMs);
        // An EXPECT and not an ASSERT, because the function returns a value. On a timeout the test
        // fails but still gets what had arrived.
        EXPECT_TRUE(fenced) << "the fence did not come back";
        return got;
    }

private:
    NetSocket socket_ = NoNetSocket;
    NetSocket fencer_ = NoNetSocket;
    NetAddress address_;
};

// A car with known motion and dashboard values; its orientation a pure
// heading of 0.5 rad.
std::unique_ptr<CarObject> MakeOutputTestCar()
{
    auto car = std::make_unique<CarObject>();
    // Nine different values, so that a swapped axis or a swapped vector shows in the comparison.
    // The rows are angular velocity, acceleration and velocity.
    const float values[3][3] = {{0.1f, -0.2f, 0.3f}, {1.5f, -2.5f, 9.0f}, {12.0f, -5.0f, 0.25f}};
    for (int i = 0; i < 3; ++i) {
        car->angularVelocity[i] = values[0][i];
        car->acceleration[i] = values[1][i];
        car->velocity[i] = values[2][i];
    }
    // The 5 and the 123 lie below one whole 65536, so a position rounded to multiples of 65536
    // would not compare equal. The negative y checks that the sign survives.
    car->position = FixVector{65536 * 100 + 5, -65536 * 20, 123};
    const float h = 0.5f;
    // Row by row, in the same layout as the z matrix of ComposeOrientation, so that the heading
    // read back should be h itself.
    const float m[9] = {std::cos(h), -std::sin(h), 0.0f, std::sin(h), std::cos(h), 0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(car->orientation, m, sizeof(m));
    // Four bytes take the terminator along with the three letters.
    std::memcpy(car->shortName, "XRT", 4);
    car->isRemote = 0;
    car->gear = 3;
    car->dashSpeed = 27.5f;
    car->engine.smoothedSpeed = 600.0f;
    // Not zero although the engine flags are 0, so a test can tell that the pressure is held back
    // for want of a turbo and not because there is none.
    car->engine.smoothedManifold = 0.75f;
    car->engine.flags = 0;
    car->engine.throttle = 0.8f;
    car->engine.clutchPedal = 0.1f;
    car->brake = 0.25f;
    // With the tank size below this is 30 of 60, the 0.5 and the "50.0%" that the OutGauge tests
    // expect.
    car->fuel = 30.0f;
    car->tankSize = 60.0f;
    car->fuelLapCount = 0;
    car->dashLights = 0xffu;
    car->handbrake = 0.0f;
    car->packetBrakeBalance = 60;
    return car;
}

// The settings the tests change, saved and put back; the outputs closed.
class OutsideOutputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetNetSocketService(nullptr);
        // TearDown puts these back by index, so a setting added here must take the same place
        // there.
        saved_ = {OutSimMode, OutSimDelay, OutSimId, OutGaugeMode, OutGaugeDelay, OutGaugeId,
                  InfoDisplay, InfoPanelRow, static_cast<int>(SpeedUnitKmh), static_cast<int>(PressureUnitBar)};
        CopyString(savedIp_[0], OutSimIp, sizeof(savedIp_[0]));
        CopyString(savedIp_[1], OutGaugeIp, sizeof(savedIp_[1]));
        CopyString(savedPort_[0], OutSimPort, sizeof(savedPort_[0]));
        CopyString(savedPort_[1], OutGaugePort, sizeof(savedPort_[1]));
        // From here on the defaults describe a frame that sends both outputs: mode 1, a delay of
        // one tick, no ID, an offline race running and a driving view of the driven car. Each test
        // then changes just what it is about.
        OutSimMode = OutGaugeMode = 1;
        OutSimDelay = OutGaugeDelay = 1;
        OutSimId = OutGaugeId = 0;
        InfoDisplay = 0;
        InfoPanelRow = 0;
        SpeedUnitKmh = 0;
        PressureUnitBar = 0;
        state.raceTick = 0;
        state.online = 0;
        state.gameState = 2;
        state.replayPlaying = 0;
        state.viewMode = 3;
        state.drivenCar = car.get();
    }

    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so no open output is carried into the
        // next test.
        CloseOutSimOutGauge();
        OutSimMode = saved_[0];
        OutSimDelay = saved_[1];
        OutSimId = saved_[2];
        OutGaugeMode = saved_[3];
        OutGaugeDelay = saved_[4];
        OutGaugeId = saved_[5];
        InfoDisplay = saved_[6];
        InfoPanelRow = saved_[7];
        SpeedUnitKmh = static_cast<uint32_t>(saved_[8]);
        PressureUnitBar = static_cast<uint32_t>(saved_[9]);
        CopyString(OutSimIp, savedIp_[0], sizeof(OutSimIp));
        CopyString(OutGaugeIp, savedIp_[1], sizeof(OutGaugeIp));
        CopyString(OutSimPort, savedPort_[0], sizeof(OutSimPort));
        CopyString(OutGaugePort, savedPort_[1], sizeof(OutGaugePort));
    }

    // Both outputs to the receivers (either may be null: left closed).
    void Open(const OutputReceiver *outSim, const OutputReceiver *outGauge)
    {
        if (outSim != nullptr) {
            CopyString(OutSimIp, "127.0.0.1", sizeof(OutSimIp));
            std::snprintf(OutSimPort, sizeof(OutSimPort), "%u", outSim->Port());
            // A failed ASSERT leaves this helper but not the test that called it; the test goes on
            // with the failure recorded.
            ASSERT_EQ(OutSim::UDPConnect(), 1);
        }
        if (outGauge != nullptr) {
            CopyString(OutGaugeIp, "127.0.0.1", sizeof(OutGaugeIp));
            std::snprintf(OutGaugePort, sizeof(OutGaugePort), "%u", outGauge->Port());
            ASSERT_EQ(OutGauge::UDPConnect(), 1);
        }
    }

    // One frame at the race tick.
    void Frame(uint32_t tick)
    {
        // The tick stays in the shared state, as do the fields a test has set itself, so a later
        // frame differs from this one just where the test says so.
        state.raceTick = tick;
        SendOutputsOfFrame(*car, state);
    }

    // The OutGauge datagram of one frame of the car.
    OutputBytes GaugeOf(OutputReceiver &receiver, uint32_t tick)
    {
        // The tick must be at least OutGaugeDelay past the last send, or no datagram goes out and
        // the check below fails.
        Frame(tick);
        std::vector<OutputBytes> got = receiver.Take();
        EXPECT_EQ(got.size(), 1u);
        // Zeros in place of a missing datagram keep the caller's reads inside the buffer, so the
        // test reports failures and does not crash.
        return got.empty() ? OutputBytes(OutGaugePacketSize, 0) : got[0];
    }

    // gtest builds a new fixture object for each test, so changes to the car or the state do not
    // reach the next one.
    std::unique_ptr<CarObject> car = MakeOutputTestCar();
    OutputFrameState state;

private:
    std::vector<int> saved_;
    // Row 0 is OutSim's and row 1 OutGauge's, here and in the ports below.
    char savedIp_[2][16] = {};
    char savedPort_[2][8] = {};
};

// --- Heading, pitch and roll ---

struct AnglesCase {
    const char *name;
    float heading, pitch, roll;  // composed as heading, then pitch, then roll
    float expected[3];
};

// The rotation of heading h about z, then pitch p about x, then roll r about
// y, row by row.
void ComposeOrientation(float h, float p, float r, float m[9])
{
    const float ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p);
    const float cr = std::cos(r), sr = std::sin(r);
    const float z[9] = {ch, -sh, 0, sh, ch, 0, 0, 0, 1};
    const float x[9] = {1, 0, 0, 0, cp, -sp, 0, sp, cp};
    const float y[9] = {cr, 0, sr, 0, 1, 0, -sr, 0, cr};
    // The product is z * x * y. Worked out, the middle column is (-sin h cos p, cos h cos p, sin
    // p) and the bottom row (-cos p sin r, sin p, cos p cos r). So m1 and m4 carry the heading, m7
    // the pitch, and m6 and m8 the roll.
    float zx[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            zx[i * 3 + j] = z[i * 3] * x[j] + z[i * 3 + 1] * x[3 + j] + z[i * 3 + 2] * x[6 + j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i * 3 + j] = zx[i * 3] * y[j] + zx[i * 3 + 1] * y[3 + j] + zx[i * 3 + 2] * y[6 + j];
        }
    }
}

TEST(OutSimAnglesTest, KnownRotationsGiveTheirAngles)
{
    // The expected angles are the ones composed, so extraction has to undo ComposeOrientation.
    // Headings of 2.0 and -2.5 lie beyond a quarter turn on purpose: an arctangent of m1 / m4 that
    // ignored the signs would turn -2.5 into about 0.64.
    const AnglesCase cases[] = {
        {"identity", 0, 0, 0, {0, 0, 0}},
        {"heading", 2.0f, 0, 0, {2.0f, 0, 0}},
        {"heading backwards", -2.5f, 0, 0, {-2.5f, 0, 0}},
        {"pitch", 0, 0.4f, 0, {0, 0.4f, 0}},
        {"roll", 0, 0, -0.6f, {0, 0, -0.6f}},
        {"all three", 0.7f, 0.3f, -0.4f, {0.7f, 0.3f, -0.4f}},
        {"all three, other signs", -2.5f, -0.2f, 1.1f, {-2.5f, -0.2f, 1.1f}},
    };
    for (const AnglesCase &c : cases) {
        SCOPED_TRACE(c.name);
        float m[9];
        ComposeOrientation(c.heading, c.pitch, c.roll, m);
        const OutSimAngles a = ExtractOutSimAngles(m);
        EXPECT_NEAR(a.heading, c.expected[0], 1e-5f);
        EXPECT_NEAR(a.pitch, c.expected[1], 1e-5f);
        EXPECT_NEAR(a.roll, c.expected[2], 1e-5f);
    }
}

TEST(OutSimAnglesTest, ACarOnItsSideOrOnItsNoseReportsNoAnglesItCannotTell)
{
    // On its side: m1 and m4 within 0.001, whatever the rest says.
    const float side[9] = {1, 0.0005f, 0, 0, -0.0009f, -1, 0, 1, 0};
    const OutSimAngles a = ExtractOutSimAngles(side);
    // Here m1 is 0.0005 and m4 is -0.0009, both under the limit, while m7 is 1 and would by itself
    // mean a pitch of a quarter turn. Exact zeros show that no angle was worked out from the rest.
    EXPECT_EQ(a.heading, 0.0f);
    EXPECT_EQ(a.pitch, 0.0f);
    EXPECT_EQ(a.roll, 0.0f);
    // Heading 0.3 and rolled a quarter turn about the car's long axis
    // leaves the heading and reports the pitch and roll it can tell.
    float m[9];
    // With no pitch m1 is about -0.296 and m4 about 0.955, far above 0.001, so a quarter turn of
    // roll does not touch the two elements that the heading needs.
    ComposeOrientation(0.3f, 0.0f, 1.5707964f, m);
    const OutSimAngles rolled = ExtractOutSimAngles(m);
    EXPECT_NEAR(rolled.heading, 0.3f, 1e-5f);
    EXPECT_NEAR(rolled.roll, 1.5707964f, 1e-4f);
}

// --- OutSim's datagram ---

TEST_F(OutsideOutputsTest, OutSimCarriesTheCarsWorldFieldsAndItsId)
{
    OutputReceiver receiver;
    struct IdCase {
        int id;
        size_t size;
    };
    // An ID of 0 leaves the ID field out, 64 bytes; any other adds four bytes at the end, 68.
    for (const IdCase c : {IdCase{0, 64}, IdCase{7, 68}}) {
        SCOPED_TRACE(c.id);
        OutSimId = c.id;
        // The second round opens the output again and sends at the same tick 1234. That datagram
        // is due because a fresh socket counts its last send from tick 0.
        Open(&receiver, nullptr);
        Frame(1234);
        const std::vector<OutputBytes> got = receiver.Take();
        ASSERT_EQ(got.size(), 1u);
        const OutputBytes &p = got[0];
        ASSERT_EQ(p.size(), c.size);
        // The time field is the race tick times 10: 1234 gives 12340.
        EXPECT_EQ(OutputU32(p, 0), 12340u);
        for (int i = 0; i < 3; ++i) {
            // Three floats to a vector, four bytes each: angular velocity at 4, acceleration at
            // 28, velocity at 40. They are copied and not computed, so they must match exactly.
            EXPECT_EQ(OutputF32(p, 4 + 4 * i), car->angularVelocity[i]);
            EXPECT_EQ(OutputF32(p, 28 + 4 * i), car->acceleration[i]);
            EXPECT_EQ(OutputF32(p, 40 + 4 * i), car->velocity[i]);
        }
        // The angles sit at 16, 20 and 24, between the angular velocity and the acceleration. The
        // heading is computed from the matrix, hence a tolerance.
        EXPECT_NEAR(OutputF32(p, 16), 0.5f, 1e-6f);
        EXPECT_EQ(OutputF32(p, 20), 0.0f);
        EXPECT_EQ(OutputF32(p, 24), 0.0f);
        // The position goes out as raw signed integers and not as floats, so it is cast back to
        // compare the negative y.
        EXPECT_EQ(static_cast<int32_t>(OutputU32(p, 52)), car->position.x);
        EXPECT_EQ(static_cast<int32_t>(OutputU32(p, 56)), car->position.y);
        EXPECT_EQ(static_cast<int32_t>(OutputU32(p, 60)), car->position.z);
        if (c.id != 0) {
            // The ID takes four bytes, lowest first.
            EXPECT_EQ(OutputBytes(p.begin() + 64, p.end()), (OutputBytes{7, 0, 0, 0}));
        }
    }
}

// --- When the datagrams go out ---

struct SendCase {
    const char *name;
    int outSimMode;
    int outGaugeMode;
    int online;
    int gameState;
    int replayPlaying;
    uint32_t viewMode;
    // Whether state.drivenCar is the car handed to SendOutputsOfFrame, which is the fixture's car
    // in all cases.
    bool viewsDrivenCar;
    int outSims;
    int outGauges;
};

TEST_F(OutsideOutputsTest, EachOutputGoesOutUnderItsOwnRules)
{
    // Compare the rows with the first one. Mode 1 holds OutSim back in the track cameras, and both
    // outputs in a replay; modes 2 and 3 send in a replay. Online, OutSim also needs the driven
    // car in view, even in mode 3. OutGauge minds neither the view nor whose car it is.
    const SendCase cases[] = {
        {"offline race, cockpit view", 1, 1, 0, 2, 0, 3, true, 1, 1},
        {"offline race, custom view", 1, 1, 0, 2, 0, 4, true, 1, 1},
        {"mode 1 in the track cameras: OutSim waits for a driving view", 1, 1, 0, 2, 0, 2, true, 0, 1},
        {"mode 3 in the track cameras", 3, 1, 0, 2, 0, 2, true, 1, 1},
        {"replay with mode 1: neither", 1, 1, 0, 3, 1, 3, true, 0, 0},
        {"replay with mode 2: both", 2, 2, 0, 3, 1, 3, true, 1, 1},
        {"replay with mode 3: both", 3, 3, 0, 3, 1, 3, true, 1, 1},
        {"no race running offline: OutSim waits", 1, 1, 0, 1, 0, 3, true, 0, 1},
        {"online, viewing the driven car", 1, 1, 1, 2, 0, 3, true, 1, 1},
        {"online, viewing another car: no OutSim", 1, 1, 1, 2, 0, 3, false, 0, 1},
        {"online, mode 3, viewing another car", 3, 3, 1, 2, 0, 2, false, 0, 1},
    };
    // Same values as the fixture's car, so the two differ by their address alone.
    const auto other = MakeOutputTestCar();
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        // New receivers and newly opened outputs for each case: tick 10 is then 10 ticks past the
        // last send of a fresh socket, so the delay cannot hide the rule under test.
        OutputReceiver outSim;
        OutputReceiver outGauge;
        OutSimMode = c.outSimMode;
        OutGaugeMode = c.outGaugeMode;
        Open(&outSim, &outGauge);
        state.online = c.online;
        state.gameState = c.gameState;
        state.replayPlaying = c.replayPlaying;
        state.viewMode = c.viewMode;
        state.drivenCar = c.viewsDrivenCar ? car.get() : other.get();
        Frame(10);
        EXPECT_EQ(static_cast<int>(outSim.Take().size()), c.outSims);
        EXPECT_EQ(static_cast<int>(outGauge.Take().size()), c.outGauges);
        CloseOutSimOutGauge();
    }
}

TEST_F(OutsideOutputsTest, TheDelayCountsRaceTicksFromTheLastSendAndARaceStartResetsIt)
{
    OutputReceiver outSim;
    OutputReceiver outGauge;
    OutSimDelay = 1;
    OutGaugeDelay = 5;
    Open(&outSim, &outGauge);
    // Tick 0 is the last send of a fresh socket: nothing yet.
    Frame(0);
    EXPECT_EQ(outSim.Take().size(), 0u);
    std::vector<uint32_t> simTimes;
    std::vector<uint32_t> gaugeTimes;
    for (uint32_t tick = 1; tick <= 12; ++tick) {
        Frame(tick);
        // A frame that ran no tick sends nothing more.
        Frame(tick);
        // Drained at each tick, so the lists hold the datagrams in the order of the ticks that
        // sent them.
        for (const OutputBytes &p : outSim.Take()) {
            simTimes.push_back(OutputU32(p, 0));
        }
        for (const OutputBytes &p : outGauge.Take()) {
            gaugeTimes.push_back(OutputU32(p, 0));
        }
    }
    EXPECT_EQ(simTimes, (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    // Five ticks after 0 and five after 5. The next would be due at tick 15, past the end of the
    // loop.
    EXPECT_EQ(gaugeTimes, (std::vector<uint32_t>{50, 100}));
    // A frame that ran several ticks sends once.
    Frame(40);
    // OutSim last went out at tick 12 and OutGauge at 10. The 28 and 30 ticks since then are not
    // made up for: one datagram each.
    EXPECT_EQ(outSim.Take().size(), 1u);
    EXPECT_EQ(outGauge.Take().size(), 1u);

    // A restarted race counts from tick 0 again; without the reset its
    // early ticks would wait for tick 41 and 45.
    ResetOutputSendTicks();
    Frame(1);
    // One tick after the reset is enough for OutSim's delay of 1, while OutGauge has to wait until
    // tick 5.
    EXPECT_EQ(outSim.Take().size(), 1u);
    Frame(5);
    EXPECT_EQ(outGauge.Take().size(), 1u);
}

TEST_F(OutsideOutputsTest, TheSessionEntryOpensWhatIsConfiguredAndItsLeavingClosesBoth)
{
    OutputReceiver outSim;
    OutputReceiver outGauge;
    struct OpenCase {
        const char *name;
        int outSimMode, outGaugeMode;
        // The first argument of OpenOutSimOutGauge: 0 keeps OutSim shut whatever its mode, and
        // leaves OutGauge alone.
        int outSimAllowed;
        int outSimOpen, outGaugeOpen;
    };
    const OpenCase cases[] = {
        {"both configured", 1, 2, 1, 1, 1},
        {"off", 0, 0, 1, 0, 0},
        {"started by a guest", 3, 3, 1, 1, 1},
        {"a multiplayer replay keeps OutSim shut", 1, 1, 0, 0, 1},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        CopyString(OutSimIp, "127.0.0.1", sizeof(OutSimIp));
        std::snprintf(OutSimPort, sizeof(OutSimPort), "%u", outSim.Port());
        CopyString(OutGaugeIp, "127.0.0.1", sizeof(OutGaugeIp));
        std::snprintf(OutGaugePort, sizeof(OutGaugePort), "%u", outGauge.Port());
        OutSimMode = c.outSimMode;
        OutGaugeMode = c.outGaugeMode;
        OpenOutSimOutGauge(c.outSimAllowed, 1);
        EXPECT_EQ(OutSim::IsOpen(), c.outSimOpen);
        EXPECT_EQ(OutGauge::IsOpen(), c.outGaugeOpen);
        // The user count goes up with the socket and back down with it, so here it equals the open
        // state, 1 or 0.
        EXPECT_EQ(WinsockUsers[WinsockUserOutSim], c.outSimOpen);
        EXPECT_EQ(WinsockUsers[WinsockUserOutGauge], c.outGaugeOpen);
        CloseOutSimOutGauge();
        EXPECT_EQ(OutSim::IsOpen(), 0);
        EXPECT_EQ(OutGauge::IsOpen(), 0);
        // In the "off" case nothing had been opened, so closing must not take the count below 0.
        EXPECT_EQ(WinsockUsers[WinsockUserOutSim], 0);
        EXPECT_EQ(WinsockUsers[WinsockUserOutGauge], 0);
    }
}

// The session's entry reads the frame's state from the program's globals:
// the race tick, online or not, the replay playing, the view and the
// session's driven car.
TEST_F(OutsideOutputsTest, TheSessionsFrameReadsTheRaceTheViewAndTheDrivenCar)
{
    OutputReceiver outSim;
    OutputReceiver outGauge;
    OutSimMode = OutGaugeMode = 1;
    Open(&outSim, &outGauge);
    const auto other = MakeOutputTestCar();
    const auto savedState = GameState;
    const auto savedOnline = OnlineFlag;
    const auto savedMpr = MultiplayerReplayPlaying;
    const auto savedView = ViewMode;
    GameSession *const savedSession = GameSessionPtr;
    RaceObject *race = CreateRaceObject();
    auto session = std::make_unique<GameSession>();
    // The global borrows the session that the unique_ptr owns, so it has to be put back before the
    // session goes out of scope.
    GameSessionPtr = session.get();
    session->drivenCar = car.get();
    struct GatherCase {
        const char *name;
        int gameState, online, mpr;
        uint32_t view;
        bool viewOther;
        size_t outSims, outGauges;
    };
    // Mode 1 in all rows. The multiplayer replay differs from the online race above it by its flag
    // alone, and that flag stops OutGauge. OutSim still goes out there because Open connects it
    // directly; the session's entry is what would have kept it shut.
    const GatherCase cases[] = {
        {"offline race, cockpit", 2, 0, 0, 3, false, 1, 1},
        {"online, the driven car", 2, 1, 0, 3, false, 1, 1},
        {"online, another car", 2, 1, 0, 3, true, 0, 1},
        {"single-player replay, mode 1", 3, 0, 0, 3, false, 0, 0},
        {"multiplayer replay, mode 1: no OutGauge", 2, 1, 1, 3, false, 1, 0},
        {"track cameras", 2, 0, 0, 2, false, 0, 1},
    };
    uint32_t tick = 0;
    for (const GatherCase &c : cases) {
        SCOPED_TRACE(c.name);
        // One tick further in each case, which meets the delay of 1 wherever the rules allow a
        // send.
        race->tick = ++tick;
        GameState = c.gameState;
        OnlineFlag = c.online;
        MultiplayerReplayPlaying = c.mpr;
        ViewMode = c.view;
        // The argument is the car in view; the driven car comes from the session.
        SendOutSimOutGauge(c.viewOther ? other.get() : car.get());
        const std::vector<OutputBytes> sims = outSim.Take();
        const std::vector<OutputBytes> gauges = outGauge.Take();
        EXPECT_EQ(sims.size(), c.outSims);
        EXPECT_EQ(gauges.size(), c.outGauges);
        for (const std::vector<OutputBytes> *got : {&sims, &gauges}) {
            for (const OutputBytes &p : *got) {
                // The fixture's own state still says tick 0, so a time of tick * 10 can only have
                // come from the race object.
                EXPECT_EQ(OutputU32(p, 0), tick * 10u);
            }
        }
    }
    // No race object: nothing to send from.
    DeleteRaceObject();
    // The values of the first case, which sent both outputs, so the silence comes from the missing
    // race object.
    GameState = 2;
    OnlineFlag = 0;
    MultiplayerReplayPlaying = 0;
    SendOutSimOutGauge(car.get());
    EXPECT_EQ(outSim.Take().size(), 0u);
    EXPECT_EQ(outGauge.Take().size(), 0u);
    GameSessionPtr = savedSession;
    GameState = savedState;
    OnlineFlag = savedOnline;
    MultiplayerReplayPlaying = savedMpr;
    ViewMode = savedView;
}

// --- OutGauge's datagram ---

TEST_F(OutsideOutputsTest, OutGaugeCarriesTheDashboardAsTheInstrumentsReadIt)
{
    OutputReceiver receiver;
    Open(nullptr, &receiver);
    const OutputBytes p = GaugeOf(receiver, 77);
    ASSERT_EQ(p.size(), static_cast<size_t>(OutGaugePacketSize));
    EXPECT_EQ(OutputU32(p, 0), 770u);
    EXPECT_EQ(OutputText(p, 4, 4), "XRT");
    // The flags are a 16-bit field, low byte first.
    EXPECT_EQ(p[8] | p[9] << 8, 0);
    EXPECT_EQ(p[10], 3);
    EXPECT_EQ(p[11], 0);
    EXPECT_EQ(OutputF32(p, 12), 27.5f);
    // Engine speed times 9.55414: 600 gives about 5732.5.
    EXPECT_FLOAT_EQ(OutputF32(p, 16), 600.0f * 9.55414f);
    // No turbo: no pressure, the smoothed manifold pressure notwithstanding.
    EXPECT_EQ(OutputF32(p, 20), 0.0f);
    EXPECT_EQ(OutputF32(p, 24), 0.0f);
    EXPECT_FLOAT_EQ(OutputF32(p, 28), 0.5f);
    EXPECT_EQ(OutputF32(p, 32), 0.0f);
    EXPECT_EQ(OutputF32(p, 36), 0.0f);
    EXPECT_EQ(OutputU32(p, 40), 0xffu);
    // Offset 40 holds the lights the car has and 44 those that are on. The mask leaves what is on
    // but not there, without fixing which lights have to be on.
    EXPECT_EQ(OutputU32(p, 44) & ~OutputU32(p, 40), 0u) << "a light on that the car does not have";
    EXPECT_FLOAT_EQ(OutputF32(p, 48), 0.8f);
    EXPECT_FLOAT_EQ(OutputF32(p, 52), 0.25f);
    EXPECT_FLOAT_EQ(OutputF32(p, 56), 0.1f);
    // The three blanks belong to the text: they stand where the laps left go once laps have been
    // counted.
    EXPECT_EQ(OutputText(p, 60, 16), "Fuel 50.0%   ");
    EXPECT_EQ(OutputText(p, 76, 16), "Brake Bal Fr 60%");
}

TEST_F(OutsideOutputsTest, OutGaugeFlagsFollowTheTurboAndTheUsersUnits)
{
    OutputReceiver receiver;
    Open(nullptr, &receiver);
    struct FlagCase {
        const char *name;
        uint32_t engineFlags;
        uint32_t kmh, bar;
        uint16_t flags;
        float pressure;
    };
    // The pressure follows the turbo bit alone. In the last row it stays 0.75 with bar set, so the
    // unit bits tell the receiver what the user prefers and the value is not converted.
    const FlagCase cases[] = {
        {"none", 0, 0, 0, 0, 0.0f},
        {"turbo", 1, 0, 0, OutGaugeTurbo, 0.75f},
        {"km/h", 0, 1, 0, OutGaugeKmh, 0.0f},
        {"bar", 0, 0, 1, OutGaugeBar, 0.0f},
        {"all", 1, 1, 1, OutGaugeTurbo | OutGaugeKmh | OutGaugeBar, 0.75f},
    };
    uint32_t tick = 0;
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        car->engine.flags = c.engineFlags;
        SpeedUnitKmh = c.kmh;
        PressureUnitBar = c.bar;
        const OutputBytes p = GaugeOf(receiver, ++tick);
        EXPECT_EQ(p[8] | p[9] << 8, c.flags);
        EXPECT_EQ(OutputF32(p, 20), c.pressure);
    }
}

TEST_F(OutsideOutputsTest, OutGaugeDisplaysFuelPitPanelAndRemoteCars)
{
    OutputReceiver receiver;
    OutGaugeId = 5;
    Open(nullptr, &receiver);

    // A full tank is 99.9 per cent, never 100.0.
    car->fuel = car->tankSize;
    OutputBytes p = GaugeOf(receiver, 1);
    EXPECT_EQ(OutputText(p, 60, 16), "Fuel 99.9%   ");

    // With the laps counted the laps left end at the field's last byte, with
    // no terminator; the pit panel's name fills display 2 to its end; the
    // ID follows whole.
    car->fuel = 30.0f;
    car->fuelLapCount = 2;
    // 4.0 over 2 laps is 2.0 a lap, so the 30.0 in the tank lasts the 15.0 laps expected below.
    car->fuelLapTotal = 4.0f;
    InfoDisplay = 4;
    p = GaugeOf(receiver, 2);
    ASSERT_EQ(p.size(), static_cast<size_t>(OutGaugeIdPacketSize));
    // Taken as all 16 bytes and not through OutputText, so a terminator in place of the L would
    // fail.
    EXPECT_EQ(std::string(p.begin() + 60, p.begin() + 76), "Fuel 50.0% 15.0L");
    EXPECT_EQ(std::string(p.begin() + 76, p.begin() + 92), "Pit Instructions");
    EXPECT_EQ(OutputBytes(p.begin() + 92, p.end()), (OutputBytes{5, 0, 0, 0}));

    // A car driven by another program: no fuel and no texts.
    car->isRemote = 1;
    p = GaugeOf(receiver, 3);
    ASSERT_EQ(p.size(), static_cast<size_t>(OutGaugeIdPacketSize));
    // The car still has 30.0 in its tank, so the zero comes from isRemote.
    EXPECT_EQ(OutputF32(p, 28), 0.0f);
    // Both 16-byte displays at once. The short name before them and the ID after them are still
    // filled in.
    EXPECT_EQ(OutputBytes(p.begin() + 60, p.begin() + 92), OutputBytes(32, 0));
    EXPECT_EQ(OutputText(p, 4, 4), "XRT");
    EXPECT_EQ(OutputBytes(p.begin() + 92, p.end()), (OutputBytes{5, 0, 0, 0}));
}

// --- Sockets ---

TEST_F(OutsideOutputsTest, AnAddressThatIsNoAddressFailsTheConnectAndLeavesTheOutputClosed)
{
    // Clears the lines of earlier tests, so that the counts of 1 below belong to these two
    // connects.
    insim_test::ForgetLines();
    CopyString(OutSimIp, "x.y", sizeof(OutSimIp));
    CopyString(OutSimPort, "30000", sizeof(OutSimPort));
    CopyString(OutGaugeIp, "x.y", sizeof(OutGaugeIp));
    CopyString(OutGaugePort, "30000", sizeof(OutGaugePort));
    EXPECT_EQ(OutSim::UDPConnect(), 0);
    EXPECT_EQ(OutGauge::UDPConnect(), 0);
    EXPECT_EQ(insim_test::LinesSaying("OutSim::UDPConnect : connect failed"), 1);
    EXPECT_EQ(insim_test::LinesSaying("OutGauge::UDPConnect : connect failed"), 1);
    EXPECT_EQ(OutSim::IsOpen(), 0);
    EXPECT_EQ(OutGauge::IsOpen(), 0);
    // A failed connect must give back the user it may have taken, or the count would stay up with
    // no socket to close.
    EXPECT_EQ(WinsockUsers[WinsockUserOutSim], 0);
    EXPECT_EQ(WinsockUsers[WinsockUserOutGauge], 0);
    // Nothing goes out and nothing breaks.
    Frame(5);
}

TEST_F(OutsideOutputsTest, SendsToAPortNobodyListensOnGoOnUntilSomebodyDoes)
{
    // Opened just to get a port that is free, then closed again so that nobody listens on it while
    // the outputs send there.
    auto gone = std::make_unique<OutputReceiver>();
    const uint16_t port = gone->Port();
    Open(gone.get(), gone.get());
    gone.reset();
    // Each send draws a refusal that the next send reports: all ignored.
    for (uint32_t tick = 1; tick <= 5; ++tick) {
        Frame(tick);
    }
    EXPECT_EQ(OutSim::IsOpen(), 1);
    EXPECT_EQ(OutGauge::IsOpen(), 1);
    // A receiver on the same port gets the next ones (the first send after
    // a refusal only takes the refusal away, so two frames).
    NetError error;
    const NetSocket again = NetSockets().OpenUdp(&error);
    ASSERT_TRUE(NetSockets().Bind(again, NetAddress{NetLoopbackIp, port}, false, &error));
    Frame(6);
    Frame(7);
    std::vector<size_t> sizes;
    // Both outputs send to this one port, so the size tells them apart: 64 is OutSim and 92
    // OutGauge, both without an ID. Repeats are dropped, and the wait ends once both sizes have
    // been seen.
    child_process::WaitFor(
        [&] {
            uint8_t buffer[256];
            NetAddress from;
            bool truncated = false;
            const NetIoResult r = NetSockets().ReceiveFrom(again, buffer, sizeof(buffer), &from, &truncated);
            const size_t size = static_cast<size_t>(r.bytes);
            if (r.error == NetError::None && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
                sizes.push_back(size);
            }
            return sizes.size() == 2;
        },
        OutputWaitMs);
    NetSockets().Close(again);
    // The order of arrival does not matter here.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{64, 92}));
}

// InSim on the scripted network with a guest that asks for OutSim; the
// OutSim settings and the game state put back after.
class OutSimGuestStartTest : public insim_test::InSimRequestsTest {
protected:
    void SetUp() override
    {
        // The base sets up first and tears down last, so the output is closed while the scripted
        // network it was opened on is still in place.
        InSimRequestsTest::SetUp();
        savedMode_ = OutSimMode;
        savedState_ = GameState;
        CopyString(savedIp_, OutSimIp, sizeof(savedIp_));
        CopyString(savedPort_, OutSimPort, sizeof(savedPort_));
    }
    void TearDown() override
    {
        CloseOutSimOutGauge();
        OutSimMode = savedMode_;
        GameState = savedState_;
        CopyString(OutSimIp, savedIp_, sizeof(OutSimIp));
        CopyString(OutSimPort, savedPort_, sizeof(OutSimPort));
        InSimRequestsTest::TearDown();
    }

private:
    int savedMode_ = 0;
    int savedState_ = 0;
    char savedIp_[16] = {};
    char savedPort_[8] = {};
};

// A guest's SMALL_SSP with no race running sets mode 3 and opens nothing;
// the next session entry opens the socket to the guest's UDPPort.
TEST_F(OutSimGuestStartTest, OutSimStartedByAGuestWithNoRaceOpensAtTheSessionEntry)
{
    OutSimMode = 0;
    GameState = 1;
    const FakeNetwork::Peer guest = TcpGuest({.name = "Motion", .udpPort = 7100});
    Send(guest, insim_test::Small(1, 1));
    EXPECT_EQ(OutSimMode, 3);
    EXPECT_EQ(OutSim::IsOpen(), 0);

    // The guest's request left mode 3 behind, and that is what makes this call open the socket.
    OpenOutSimOutGauge(1, 0);
    EXPECT_EQ(OutSim::IsOpen(), 1);
    auto car = MakeOutputTestCar();
    OutputFrameState frame;
    frame.raceTick = 3;
    frame.gameState = 2;
    frame.viewMode = 2;  // mode 3 sends in any view
    SendOutputsOfFrame(*car, frame);
    // Asks for what was sent to 7100, the port the guest gave, which shows that the guest's port
    // is the one in use.
    const std::vector<FakeNetwork::Datagram> sent = net.TakeSentDatagrams(NetAddress{NetLoopbackIp, 7100});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), static_cast<size_t>(OutSimPacketSize));

    // InSim's end closes what a guest started.
    InSimStop();
    EXPECT_EQ(OutSim::IsOpen(), 0);
    // Back to the 0 from before the guest's request, so a later session entry would not open the
    // output again.
    EXPECT_EQ(OutSimMode, 0);
}

}  // namespace
