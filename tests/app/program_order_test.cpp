#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window_proc.h"
#include "tests/app/program_fixture.h"
#include "core/car_table.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/version.h"
#include "net/master_link.h"
#include "platform/keys.h"
#include "platform/net_socket.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/render_device.h"
#include "screens/main_menu.h"
#include "ui/menu_page.h"
#include "world/track_sites.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using namespace program_test;

// --- A fake console ---------------------------------------------------------------------------

std::vector<std::string> ConsoleInput;

bool FakeConsoleLine(char *out, int size)
{
    if (ConsoleInput.empty()) {
        return false;
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", ConsoleInput.front().c_str());
    ConsoleInput.erase(ConsoleInput.begin());
    return true;
}

// A first page that ends the program by returning no page after N passes.
struct CountingPage : MenuPage {
    int passes = 0;
    int quitAfter = 0;
};

CountingPage TestPage;

MenuPage *RunCountingPage(MenuPage *page)
{
    CountingPage *counting = static_cast<CountingPage *>(page);
    ++counting->passes;
    return counting->passes >= counting->quitAfter ? nullptr : page;
}

MenuPage *MakeCountingPage(MenuPage *parent)
{
    const int quitAfter = TestPage.quitAfter;
    TestPage = CountingPage();
    TestPage.quitAfter = quitAfter;
    InitMenuPage(&TestPage, parent, RunCountingPage, nullptr, nullptr, nullptr, 1);
    SetCurrentScreen(&TestPage);
    return &TestPage;
}

// --- The run ---------------------------------------------------------------------------------

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string TimerLine()
{
    return "timer resolution " + std::to_string(PlatformTimerResolutionMs()) + " ms";
}

const std::vector<std::string> ShutdownLines = {
    "shutting down", "free objects", "free languages",
    "free controllers", "clear light map", "close sound", "close TrackIR", "free humans", "free font",
    "free helmet", "free host list", "kill graphics", "save controls", "save views", "save config",
    "free mouse", "EXIT",
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgramRun();
        ConsoleInput.clear();
        TestPage.quitAfter = 5;

        ProgramServices services = FakeProgramServices();
        services.readConsoleLine = FakeConsoleLine;
        services.firstPage = MakeCountingPage;
        services.noDisplay = 1;
        SetProgramServices(services);
    }

    void TearDown() override { SetProgramServices(ProgramServices{}); }

    int Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "kzv");
        std::vector<char *> argv;
        for (std::string &argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        return RunProgram(static_cast<int>(arguments.size()), argv.data());
    }
};

std::vector<std::string> StartupLines()
{
    return {"KZV : 0.5Z28",        TimerLine(),    "read config",  "get command line",
            "load bans",           "load font",    "-----",        "create english file", "initialisations",
            "tables",              "load objects", "start intro",  "end of initialisation"};
}

TEST_F(ProgramTest, InvisibleHostStartsRunsAndShutsDownInOrder)
{
    const int code = Run({"/host=Test", "/dedicated=invisible", "/usemaster=no"});

    EXPECT_EQ(code, 0);
    EXPECT_EQ(LogLines(), Concat(StartupLines(), ShutdownLines));
    EXPECT_EQ(TestPage.passes, 5);
    EXPECT_EQ(StartMode, StartModeHost);
    EXPECT_EQ(DedicatedMode, DedicatedInvisible);
    EXPECT_EQ(GraphicsEnabled, 0);

    // A dedicated host on the menus is held to the 25 ms floor; every pass
    // sleeps, and the game clock follows the paced wall time.
    EXPECT_EQ(Sleeps, std::vector<int>(5, 25));
    EXPECT_EQ(GameClock, 5u * 25u);
    EXPECT_EQ(FrameRandom, 781u);  // five steps of x * 5 + 1 from 0

    EXPECT_TRUE(fs::exists("cfg.txt"));
    EXPECT_TRUE(fs::exists("card_cfg.txt"));
    EXPECT_FALSE(fs::exists("data/file.fl"));
    EXPECT_TRUE(fs::is_directory("data/spr"));
    EXPECT_TRUE(fs::is_directory("data/grids"));
}

// The start-up track check: a "Map Name " that names no site gives the
// default site; a configuration, direction or light scheme the site lacks
// falls back to 1, forward and 0.
TEST_F(ProgramTest, StartUpKeepsOnlyATrackSelectionThatExists)
{
    struct Case {
        const char *cfg;
        const char *name;
        int config, flip, lighting;
    };
    const Case cases[] = {
        {"Map Name Nowhere Park\nConfig 2\nFlip 1\nLighting 2\n", SiteTable[DefaultTrackSite].name, 1, 0, 0},
        {"Map Name Harrow Fields\nConfig 9\nFlip 1\nLighting 3\n", "Harrow Fields", 1, 1, 0},
        {"Map Name Kestrel Water\nConfig 3\nFlip 1\nLighting 2\n", "Kestrel Water", 3, 0, 2},
        {"Map Name Kestrel Water\nConfig 2\nFlip 1\nLighting 1\n", "Kestrel Water", 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cfg);
        // A file of this version, past the welcome screen: the track keys count.
        std::ofstream("cfg.txt") << "Version " << ProgramVersion << "\nWelcome Z 0\n" << c.cfg;
        ASSERT_EQ(Run({"/host=Test", "/dedicated=invisible", "/usemaster=no"}), 0);
        EXPECT_STREQ(MapName, c.name);
        EXPECT_EQ(TrackConfig, c.config);
        EXPECT_EQ(TrackFlip, c.flip);
        EXPECT_EQ(TrackLighting, c.lighting);
        TestPage.quitAfter = 5;
    }
}

TEST_F(ProgramTest, ConsoleHostRunsTypedLines)
{
    ConsoleInput = {"/echo hello", "", "/ff 123"};
    TestPage.quitAfter = 3;
    testing::internal::CaptureStdout();
    const int code = Run({"/host=Test /dedicated=nogfx /usemaster=no"});
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(DedicatedMode, DedicatedConsole);
    EXPECT_NE(printed.find("hello"), std::string::npos);
    EXPECT_EQ(FfStrength, 123.0f);
    EXPECT_EQ(LogLines(), Concat(StartupLines(), ShutdownLines));
}

// A master server of a few lines on 127.0.0.1 in a thread of the test: it
// takes one connection, accepts the registration with the 4-byte answer of
// a dedicated host and keeps every frame it gets.
class RegistrationMaster {
public:
    RegistrationMaster()
    {
        NetError error = NetError::None;
        listener_ = NetSockets().OpenTcp(&error);
        NetSockets().Bind(listener_, {NetLoopbackIp, 0}, true, &error);
        NetSockets().Listen(listener_, 2, &error);
        NetAddress address{};
        NetSockets().LocalAddress(listener_, &address);
        port_ = address.port;
        thread_ = std::thread([this] { Serve(); });
    }
    ~RegistrationMaster()
    {
        stop_ = true;
        thread_.join();
        NetSockets().Close(listener_);
    }
    uint16_t Port() const { return port_; }
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    bool HasTag(const char *tag)
    {
        for (const std::vector<uint8_t> &frame : Frames()) {
            if (frame.size() >= 4 && std::memcmp(frame.data(), tag, 4) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    void Serve()
    {
        NetSocket peer = NoNetSocket;
        std::vector<uint8_t> stream;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (peer == NoNetSocket) {
                NetAddress from{};
                NetError error = NetError::None;
                peer = NetSockets().Accept(listener_, &from, &error);
            } else {
                uint8_t buffer[512];
                const NetIoResult got = NetSockets().Receive(peer, buffer, sizeof(buffer));
                if (got.error == NetError::None && got.bytes > 0) {
                    stream.insert(stream.end(), buffer, buffer + got.bytes);
                }
                while (!stream.empty() && stream.size() >= 1u + stream[0]) {
                    std::vector<uint8_t> frame(stream.begin() + 1, stream.begin() + 1 + stream[0]);
                    stream.erase(stream.begin(), stream.begin() + 1 + stream[0]);
                    if (frame.size() == 76) {
                        const uint8_t accept[5] = {4, 0, 0, 0, 0};
                        NetSockets().Send(peer, accept, sizeof(accept));
                    }
                    std::lock_guard<std::mutex> lock(mutex_);
                    frames_.push_back(frame);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (peer != NoNetSocket) {
            NetSockets().Close(peer);
        }
    }

    NetSocket listener_ = NoNetSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> frames_;
    std::thread thread_;
};

// Waits (bounded) for the registration thread of the host start to end.
void WaitForRegistrationThread()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (MasterThreadRunning() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A host that is listed on the master server ("use_master") goes online
// only once the master accepted its registration; then it tells its
// version and its information.
TEST_F(ProgramTest, AListedHostRegistersBeforeGoingOnline)
{
    ProgramServices services = FakeProgramServices();
    services.noDisplay = 1;
    SetProgramServices(services);  // the real start-up and entry screens

    RegistrationMaster master;
    const std::string address = "127.0.0.1:" + std::to_string(master.Port());
    setenv("KZV_MASTER_SERVER", address.c_str(), 1);
    // The game thread tells the master its version and information in the
    // pass after the registration thread ended and goes online with it; the
    // signal comes two passes after the master heard "HIP" (the lobby has
    // drawn), or once the program has run long without it.
    int onlinePass = -1;
    OnSleep = [&](int n) {
        WaitForRegistrationThread();
        if (onlinePass < 0 && n >= 3) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!master.HasTag("HIP") && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (master.HasTag("HIP")) {
                onlinePass = n;
            }
        }
        if ((onlinePass >= 0 && n == onlinePass + 2) || (onlinePass < 0 && n == 100)) {
            raise(SIGTERM);
        }
    };
    const int code = Run({"/host=Test", "/dedicated=invisible", "/usemaster=yes", "/port=0"});
    unsetenv("KZV_MASTER_SERVER");

    EXPECT_EQ(code, 0);
    EXPECT_EQ(ExitState, 2);  // an online host's exit
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Race setup : data\\veh\\ZHA.veh"), lines.end());
    const std::vector<std::vector<uint8_t>> frames = master.Frames();
    ASSERT_GE(frames.size(), 3u);
    ASSERT_EQ(frames[0].size(), 76u);
    EXPECT_EQ(frames[0][6], 0x82);  // a host registration
    EXPECT_STREQ(reinterpret_cast<const char *>(frames[0].data() + 8), "Test");
    EXPECT_EQ(frames[0][64], 27);  // a dedicated host
    EXPECT_EQ(std::memcmp(frames[1].data(), "HVP", 4), 0);
    EXPECT_EQ(std::memcmp(frames[2].data(), "HIP", 4), 0);
}

// A terminate signal takes the window-close path: the host started from the
// command line (on a port the system picks) closes its session and its race
// setup page, the entry screen sees the exit and the program shuts down in
// order with exit code 0.
TEST_F(ProgramTest, TerminateSignalShutsDownInOrder)
{
    ProgramServices services = FakeProgramServices();
    services.noDisplay = 1;
    SetProgramServices(services);  // the real start-up and entry screens
    OnSleep = [](int n) {
        if (n == 4) {
            raise(SIGTERM);
        }
    };

    const int code = Run({"/host=Test", "/dedicated=invisible", "/usemaster=no", "/port=0"});

    EXPECT_EQ(code, 0);
    // The start-up screen converts each skin whose DDS is missing or older
    // than its JPEG, one a pass (none of the generated set).
    std::vector<std::string> lines = LogLines();
    std::erase_if(lines, [](const std::string &line) { return line.rfind("convert : ", 0) == 0; });
    const std::vector<std::string> hostLines = {"Race setup : data\\veh\\ZHA.veh", "Race setup : leave"};
    EXPECT_EQ(lines, Concat(Concat(StartupLines(), hostLines), ShutdownLines));
    EXPECT_EQ(ExitState, 2);  // an online host's exit
    // The pass after the signal closes the host's session and its page, the
    // next one the multiplayer menu under it, the one after ends the program.
    EXPECT_LE(NumberedSleeps, 8);
    EXPECT_TRUE(fs::exists("cfg.txt"));
}

// A page that never lets the program go (it takes no notice of the exit
// request, as a page whose back step is refused), asked to end by the
// terminate signal, once or twice: the main loop ends the plain exit itself
// (after ExitBoundMs, or at once on the second signal) and the shutdown
// still saves the settings with "EXIT" last. Returns the milliseconds of the
// fake clock from the first signal to the end.
uint32_t RunWithARefusingPage(int signals, const char *reason)
{
    constexpr uint32_t PassMs = 75;  // with the host's 25 ms sleep a pass takes 100 ms of the fake clock
    static uint32_t signalledAt;
    TestPage.quitAfter = 1 << 30;
    OnSleep = [signals](int n) {
        FakeNowMs += PassMs;
        if (n == 3) {
            signalledAt = FakeNowMs;
        }
        if (n == 3 || (signals == 2 && n == 5)) {
            raise(SIGTERM);
        }
    };
    std::vector<std::string> arguments = {"kzv", "/host=Test", "/dedicated=invisible", "/usemaster=no"};
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(RunProgram(static_cast<int>(arguments.size()), argv.data()), 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_GT(lines.size(), ShutdownLines.size());
    if (lines.size() > ShutdownLines.size()) {
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(ShutdownLines.size()), lines.end()),
                  ShutdownLines);
        EXPECT_EQ(lines[lines.size() - ShutdownLines.size() - 1], reason);
    }
    EXPECT_TRUE(fs::exists("cfg.txt"));
    return FakeNowMs - signalledAt;
}

TEST_F(ProgramTest, AnExitThatNoPageCompletesEndsAfterTheBound)
{
    const uint32_t took = RunWithARefusingPage(1, "Exit : pages did not close in time");
    EXPECT_GE(took, ExitBoundMs);
    EXPECT_LE(took, ExitBoundMs + 500);
}

TEST_F(ProgramTest, ASecondStopSignalEndsAtOnce)
{
    EXPECT_LE(RunWithARefusingPage(2, "Exit : second stop signal"), 500u);
}

// The generated human file with one paired joint of its first character
// model made single: 30 bodies, one short of a figure.
void ThirtyBodyHumans()
{
    std::vector<uint8_t> bytes = ReadFileBytes("data/hmn/hmn.hmn");
    // Density 1000.0 and 18 joints start the model; joint 5 is the first
    // paired one, 44 bytes a joint.
    const uint8_t start[] = {0x00, 0x00, 0x7A, 0x44, 18, 0, 0, 0};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start));
    ASSERT_NE(at, bytes.end());
    const size_t flags = static_cast<size_t>(at - bytes.begin()) + sizeof(start) + 5 * 44;
    ASSERT_EQ(bytes[flags], 1);
    bytes[flags] = 0;
    std::ofstream out("data/hmn/hmn.hmn", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ProgramTest, FailedStartStopsAtItsStepAndSavesNothing)
{
    const std::string bodyPath = std::string("data/veh/") + BodyCodes[5] + ".vob";
    const std::string enginePath = std::string("data/engine/") + CarTable[19].code + "_default.eng";
    const std::vector<std::string> toCommandLine = {"KZV : 0.5Z28", TimerLine(), "read config", "get command line"};
    struct Case {
        const char *name;
        std::function<void()> damage;
        std::vector<std::string> arguments;
        std::vector<std::string> logTail;  // after the lines up to "get command line"
        const char *boxText;               // on standard error without a display
    };
    const Case cases[] = {
        {"missing font", [] { fs::remove("data/abc/kzv.abc"); }, {"/host=T", "/dedicated=invisible"},
         {"load bans", "load font", "Could not load font"}, "Could not load font"},
        {"damaged font", [] { std::ofstream("data/abc/kzv.abc", std::ios::trunc) << "QZCHAR"; },
         {"/host=T", "/dedicated=nogfx"}, {"load bans", "load font", "Could not load font"}, "Could not load font"},
        {"missing body", [&] { fs::remove(bodyPath); }, {"/host=T", "/dedicated=invisible"},
         {"load bans", "load font", "-----", "create english file", "initialisations", "tables", "load objects",
          "Could not open file : data\\veh\\" + std::string(BodyCodes[5]) + ".vob"},
         "Could not open file :"},
        {"missing engine", [&] { fs::remove(enginePath); }, {"/host=T", "/dedicated=invisible"},
         {"Could not open file : data\\engine\\" + std::string(CarTable[19].code) + "_default.eng"},
         "Could not open file :"},
        {"missing skin",
         [] {
             fs::remove("data/skins/HEL_DEFAULT.jpg");
             fs::remove("data/skins_dds/HEL_DEFAULT.dds");
         },
         {"/host=T", "/dedicated=invisible"},
         {"Could not open file : data\\skins\\HEL_DEFAULT.jpg"}, "HEL_DEFAULT.jpg"},
        {"no data folder", [] { fs::rename("data", "elsewhere"); }, {"/host=T", "/dedicated=invisible"}, {},
         "Could not write to data folder: Is KZV correctly installed on a hard drive?"},
        {"test file refused", [] { fs::create_directory("data/file.fl"); }, {"/host=T", "/dedicated=invisible"},
         {}, "Could not write to data folder"},
        {"info before start", [] {}, {"/dedicated=invisible", "/host=T"}, {"Info parameter before start parameter"},
         "Info parameter before start parameter"},
        {"unknown dedicated", [] {}, {"/host=T", "/dedicated=maybe"}, {"Unknown dedicated option"},
         "Unknown dedicated option"},
    };
    fs::copy("data", "pristine", fs::copy_options::recursive);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.damage();

        testing::internal::CaptureStderr();
        const int code = Run(c.arguments);
        const std::string boxes = testing::internal::GetCapturedStderr();

        EXPECT_EQ(code, FailedStartExitCode);
        EXPECT_EQ(LogLines(), Concat(toCommandLine, c.logTail));
        EXPECT_NE(boxes.find(c.boxText), std::string::npos) << boxes;
        EXPECT_EQ(TestPage.passes, 0);
        EXPECT_FALSE(fs::exists("cfg.txt"));
        EXPECT_FALSE(fs::exists("card_cfg.txt"));
        fs::remove_all("elsewhere");
        fs::remove_all("data");
        fs::copy("pristine", "data", fs::copy_options::recursive);
        fs::remove("deb.log");
    }
}

// A program with a view of its own loads the human figures: a file whose
// model has 30 bodies stops the start with "Could not load humans".
TEST_F(ProgramTest, DamagedHumansStopTheStart)
{
    if (StartDisplay.empty()) {
        GTEST_SKIP() << "no display";
    }
    ThirtyBodyHumans();
    std::ofstream("cfg.txt") << "Start Windowed 1\n";
    setenv("DISPLAY", StartDisplay.c_str(), 1);
    testing::internal::CaptureStderr();
    const int code = Run({"/host=T", "/dedicated=yes"});
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, FailedStartExitCode);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Could not load humans");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "human system"), lines.end());
    EXPECT_NE(boxes.find("Could not load humans"), std::string::npos) << boxes;
}

// True when every line of `wanted` appears in `lines`, in the same order.
bool InOrder(const std::vector<std::string> &lines, const std::vector<std::string> &wanted)
{
    size_t next = 0;
    for (const std::string &line : lines) {
        if (next < wanted.size() && line == wanted[next]) {
            ++next;
        }
    }
    return next == wanted.size();
}

// With a display: the window opens, frames are drawn, and Esc on the entry
// screen or the window's close button ends the program in order.
TEST_F(ProgramTest, WindowRunsUntilEscOrCloseAndShutsDownInOrder)
{
    if (StartDisplay.empty()) {
        GTEST_SKIP() << "no display";
    }
    const PlatformEventKind endings[] = {PlatformEventKeyDown, PlatformEventClose};
    for (const PlatformEventKind ending : endings) {
        SCOPED_TRACE(ending == PlatformEventClose ? "close" : "Esc");
        SetUp();
        // Windowed: a full-screen start would switch the shared display's mode,
        // which the next run (and other tests) could catch half-way.
        std::ofstream("cfg.txt") << "Start Windowed 1\nWelcome Z 0\n";
        setenv("DISPLAY", StartDisplay.c_str(), 1);
        ProgramServices services = FakeProgramServices();
        SetProgramServices(services);  // the real start-up and entry screens, and the video
        static PlatformEventKind endWith;
        static int drawing;
        endWith = ending;
        drawing = 0;
        OnSleep = [](int) {
            PlatformEvent event{};
            event.kind = endWith;
            if (CurrentScreen != nullptr && CurrentScreen == MainMenuPage) {
                drawing = RenderDevice.Device != nullptr && NoDrawFlag == 0 && ScreenWidth > 0;
                event.key = VkEscape;
                MainWindowProc(event);
                if (endWith == PlatformEventKeyDown) {
                    // Esc asks "Exit KZV?"; 'Y' answers yes, and the credits
                    // follow.
                    event.key = 'Y';
                    MainWindowProc(event);
                }
            } else if (CurrentScreen != nullptr && CurrentScreen->Background != nullptr &&
                       std::strcmp(CurrentScreen->Background, "credits") == 0) {
                // Space ends the credits and the program.
                event.key = ' ';
                MainWindowProc(event);
            }
        };

        const int code = Run({});

        EXPECT_EQ(code, 0);
        EXPECT_TRUE(drawing);
        // The start-up screen's states (one pass for each default skin it
        // converts), the entry screen and the credits.
        EXPECT_LE(Sleeps.size(), 40u);
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "KZV : 0.5Z28");
        EXPECT_EQ(lines.back(), "EXIT");
        EXPECT_TRUE(InOrder(lines, {"read config", "get command line", "preinit d3d", "load bans", "load font",
                                    "create english file", "initialisations", "human system", "tables", "helmet",
                                    "controllers", "load objects", "default light map", "start intro",
                                    "end of initialisation", "shutting down", "free objects", "free languages",
                                    "free controllers", "clear light map", "close sound", "close TrackIR",
                                    "free humans", "free font", "free helmet", "free host list", "kill graphics",
                                    "save calibrations", "save controls", "save views", "save config",
                                    "free mouse", "EXIT"}));
        EXPECT_TRUE(fs::exists("cfg.txt"));
        EXPECT_TRUE(fs::exists("card_cfg.txt"));
        fs::remove("deb.log");
    }
}

TEST_F(ProgramTest, ReadOnlyDataFolderStopsTheStart)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser writes into read-only folders";
    }
    ASSERT_EQ(chmod("data", 0555), 0);
    testing::internal::CaptureStderr();
    const int code = Run({"/host=T", "/dedicated=invisible"});
    const std::string boxes = testing::internal::GetCapturedStderr();
    chmod("data", 0755);

    EXPECT_EQ(code, FailedStartExitCode);
    EXPECT_NE(boxes.find("Could not write to data folder"), std::string::npos) << boxes;
    EXPECT_EQ(LogLines().back(), "get command line");
    EXPECT_FALSE(fs::exists("cfg.txt"));
}

// A link that cannot be decoded ends the start before anything else: the
// starter reports the failed hand-over with exit code 1, not the failed-start
// code, and writes nothing.
TEST_F(ProgramTest, FailedHandOverExitsWithOne)
{
    testing::internal::CaptureStderr();
    const int code = Run({"kzv://log%3"});
    const std::string boxes = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 1);
    EXPECT_NE(boxes.find("KZV was unable to interpret the request"), std::string::npos) << boxes;
    EXPECT_FALSE(fs::exists("cfg.txt"));
    EXPECT_FALSE(fs::exists("deb.log"));
}

}  // namespace
