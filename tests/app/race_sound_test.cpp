// The whole program on the real clock and the real window, with SDL's disk
// sound driver recording what the program plays: the start grid's race is
// heard (engines and road above a floor), the mixer runs, and the driven car
// answers the throttle pressed through the window; and a race started from
// the menus as a person starts it is heard throughout, with the computer
// drivers' cars in the mix. The runs stop by a terminate signal, as a user's
// kill would.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "audio/car_sound_mixer.h"
#include "core/command_interpreter.h"
#include "core/debug_log.h"
#include "core/shell_globals.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "screens/setup_screen.h"
#include "tests/app/real_clock_run.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"
#include "vehicle/car_sound_feed.h"
#include "vehicle/fix_convert.h"

namespace {

// Seconds of race before the throttle is pressed, how long it is held, and
// how long the race runs on after its release before the program is stopped.
// Under the sanitizers a frame can take long: the throttle is held and the
// race runs on for at least a number of main-loop passes too.
constexpr double ThrottleAt = 1.5;
constexpr double ThrottleFor = 2.5;
constexpr double RunOnFor = 0.5;
constexpr int MinimumPasses = 10;
// The longest wait for the race to start (loading the site and the cars).
constexpr uint32_t StartLimitMs = 90000;

constexpr int Rate = 44100;
constexpr size_t FrameBytes = 4;  // signed 16-bit stereo
// The car sound ring's length in milliseconds.
constexpr uint32_t RingMs = CarSoundBufferFrames * 1000 / Rate;

struct RaceRun {
    uint32_t startMs = 0;           // when the program started
    uint32_t raceMs = 0;            // when the driven car appeared (0: not yet)
    uintmax_t raceFileOffset = 0;   // size of the sound file then
    uintmax_t pressFileOffset = 0;  // at the throttle's press
    uintmax_t releaseFileOffset = 0;  // at its release
    uintmax_t stopFileOffset = 0;   // at the stop
    uint32_t pressMs = 0;
    uint32_t releaseMs = 0;
    int passes = 0;                 // main-loop passes since the last step of the timeline
    float idleSpeed = -1.0f;        // driven engine speed before the throttle
    float throttleSpeed = -1.0f;    // and at the end of the held throttle
    float peakSpeed = 0.0f;         // highest engine speed while the throttle was held
    uint16_t throttleWord = 0;      // the car's throttle input while held
    int pressed = 0;
    int released = 0;
    int stopSent = 0;
    int mixerSeen = 0;  // the mixer enabled and the listener valid during the race
    std::string soundFile;
    // Spans of the sound file (byte offsets) while the window had lost the
    // keyboard focus: the program stops the car sound then, as it should.
    // A loaded X server can take the focus away for a moment; those spans
    // are left out of the judgement, and reported.
    std::vector<std::pair<uintmax_t, uintmax_t>> unfocused;
    uintmax_t focusLostAt = 0;
    int focusLost = 0;
    // Spans of the sound file over a main-loop pass longer than the car
    // sound's ring (as a sanitizer build on a loaded machine has them): the
    // output loops what was written before, so they are not judged either.
    std::vector<std::pair<uintmax_t, uintmax_t>> stalled;
    uint32_t lastPassMs = 0;
    uintmax_t lastPassBytes = 0;
};

RaceRun Race;

SDL_Window *ProgramWindow()
{
    return SDL_GL_GetCurrentWindow();
}

void PushLeftButton(bool down)
{
    int width = 640;
    int height = 480;
    if (SDL_Window *window = ProgramWindow()) {
        SDL_GetWindowSize(window, &width, &height);
    }
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = width / 2;  // the mouse steering stays centred
    event.button.y = height / 2;
    SDL_PushEvent(&event);
}

uint32_t NowMs()
{
    return SDL_GetTicks();
}

uintmax_t SoundFileSize()
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(Race.soundFile, error);
    return error ? 0 : size;
}

// Sees the window's focus changes as SDL queues them.
int SDLCALL WatchFocus(void *, SDL_Event *event)
{
    if (event->type != SDL_WINDOWEVENT || Race.stopSent) {
        return 1;
    }
    if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST && !Race.focusLost) {
        Race.focusLost = 1;
        Race.focusLostAt = SoundFileSize();
        std::printf("focus lost at %.1f s of the test\n", (NowMs() - Race.startMs) / 1000.0);
    } else if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED && Race.focusLost) {
        Race.focusLost = 0;
        Race.unfocused.emplace_back(Race.focusLostAt, SoundFileSize());
        std::printf("focus back at %.1f s of the test\n", (NowMs() - Race.startMs) / 1000.0);
    }
    return 1;
}

// Each main-loop pass sleeps through here: the test watches the race and
// acts on the program's real clock.
void WatchingSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    const uint32_t now = NowMs();
    if (Race.stopSent) {
        return;
    }
    const uintmax_t soundBytes = SoundFileSize();
    if (Race.raceMs != 0 && Race.lastPassMs >= Race.raceMs && now - Race.lastPassMs > RingMs) {
        Race.stalled.emplace_back(Race.lastPassBytes, soundBytes);
        std::printf("a main-loop pass of %u ms at %.1f s of the test\n", now - Race.lastPassMs,
                    (now - Race.startMs) / 1000.0);
    }
    Race.lastPassMs = now;
    Race.lastPassBytes = soundBytes;
    Race.passes++;
    GameSession *session = GameSessionPtr;
    CarObject *car = session != nullptr ? session->drivenCar : nullptr;
    if (Race.raceMs == 0) {
        if (car != nullptr) {
            Race.raceMs = now;
            Race.raceFileOffset = soundBytes;
        } else if (now - Race.startMs > StartLimitMs) {
            Race.stopSent = 1;
            std::raise(SIGTERM);
        }
        return;
    }
    const double t = (now - Race.raceMs) / 1000.0;
    if (car != nullptr && CarSoundMixerEnabled && SoundListenerValid) {
        Race.mixerSeen = 1;
    }
    if (!Race.pressed && t >= ThrottleAt) {
        Race.idleSpeed = car != nullptr ? car->engine.speed : -1.0f;
        PushLeftButton(true);
        Race.pressed = 1;
        Race.pressMs = now;
        Race.pressFileOffset = soundBytes;
        Race.passes = 0;
    } else if (Race.pressed && !Race.released) {
        if (car != nullptr) {
            Race.peakSpeed = std::max(Race.peakSpeed, car->engine.speed);
            Race.throttleWord = std::max(Race.throttleWord, car->inputs[1]);
        }
        if (now - Race.pressMs >= ThrottleFor * 1000 && Race.passes >= MinimumPasses) {
            Race.throttleSpeed = car != nullptr ? car->engine.speed : -1.0f;
            PushLeftButton(false);
            Race.released = 1;
            Race.releaseMs = now;
            Race.releaseFileOffset = soundBytes;
            Race.passes = 0;
        }
    } else if (Race.released && now - Race.releaseMs >= RunOnFor * 1000 && Race.passes >= MinimumPasses / 2) {
        Race.stopSent = 1;
        Race.stopFileOffset = soundBytes;
        std::raise(SIGTERM);
    }
}

std::vector<int16_t> ReadSamples(const std::string &path, uintmax_t fromByte)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(fromByte - fromByte % FrameBytes));
    std::vector<int16_t> samples;
    int16_t pair[2];
    while (in.read(reinterpret_cast<char *>(pair), sizeof(pair))) {
        samples.push_back(pair[0]);
        samples.push_back(pair[1]);
    }
    return samples;
}

// The mono mix of a window, its RMS in dBFS and the share of its energy
// between 40 and 2,000 Hz (a plain DFT over those bins).
struct WindowMeasure {
    double dbfs;
    double bandShare;
};

WindowMeasure Measure(const std::vector<int16_t> &samples, size_t firstFrame, size_t frames)
{
    std::vector<double> mono(frames);
    double mean = 0.0;
    double power = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = (firstFrame + i) * 2;
        mono[i] = (samples[at] + samples[at + 1]) * 0.5 / 32768.0;
        mean += mono[i];
        const double l = samples[at] / 32768.0;
        const double r = samples[at + 1] / 32768.0;
        power += (l * l + r * r) * 0.5;
    }
    mean /= static_cast<double>(frames);
    const double rms = std::sqrt(power / static_cast<double>(frames));
    const double dbfs = rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
    // Energy per bin by Parseval: the sum over all bins k of |X_k|^2 equals
    // frames times the sum of squares.
    double total = 0.0;
    for (double &x : mono) {
        x -= mean;
        total += x * x;
    }
    total *= static_cast<double>(frames);
    const double binHz = static_cast<double>(Rate) / static_cast<double>(frames);
    const int low = static_cast<int>(std::ceil(40.0 / binHz));
    const int high = static_cast<int>(std::floor(2000.0 / binHz));
    double band = 0.0;
    const double pi = std::acos(-1.0);
    // The complex products written out in doubles (the same operations as
    // std::complex's for finite values): this file is compiled without
    // optimisation, where each std::complex operation is several calls.
    const double *x = mono.data();
    for (int k = low; k <= high; ++k) {
        const double angle = -2.0 * pi * k / static_cast<double>(frames);
        const double stepRe = std::cos(angle);
        const double stepIm = std::sin(angle);
        double wRe = 1.0;
        double wIm = 0.0;
        double sumRe = 0.0;
        double sumIm = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            sumRe += x[i] * wRe;
            sumIm += x[i] * wIm;
            const double re = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = re;
        }
        band += 2.0 * (sumRe * sumRe + sumIm * sumIm);  // the bin and its mirror
    }
    return {dbfs, total > 0.0 ? band / total : 0.0};
}

TEST(RaceSound, TheStartGridRaceIsHeardAndTheDrivenCarAnswersTheThrottle)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    // A run folder as `make run` makes it, by the data generator itself.
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("race_sound_run", &folder));
    std::filesystem::current_path(folder);
    Race = RaceRun{};
    Race.soundFile = (folder / "sound.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Race.soundFile.c_str(), 1);
    setenv("LC_ALL", "en_GB.UTF-8", 1);

    Race.startMs = NowMs();
    SDL_AddEventWatch(WatchFocus, nullptr);
    const int code = real_clock_run::RunGridRaceWithSleep(WatchingSleep);
    SDL_DelEventWatch(WatchFocus, nullptr);
    if (Race.focusLost) {
        Race.unfocused.emplace_back(Race.focusLostAt, UINTMAX_MAX);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(code, 0);

    std::vector<std::string> lines;
    {
        std::ifstream log("deb.log");
        std::string line;
        while (std::getline(log, line)) {
            lines.push_back(line.size() >= LogStampLength ? line.substr(LogStampLength) : line);
        }
    }
    for (const std::string &line : lines) {
        EXPECT_EQ(line.find("No sound"), std::string::npos) << line;
    }
    ASSERT_NE(Race.raceMs, 0u) << "the race did not start within " << StartLimitMs / 1000 << " s";
    EXPECT_TRUE(Race.mixerSeen) << "the car-sound mixer was not running with a valid listener";

    // The race's sound, in 0.5 s windows from the race start to the stop
    // (after it the output replays its ring while the program shuts down).
    ASSERT_TRUE(Race.stopSent);
    std::vector<int16_t> samples = ReadSamples(Race.soundFile, Race.raceFileOffset);
    const auto frameOf = [](uintmax_t offset) { return static_cast<size_t>((offset - Race.raceFileOffset) / FrameBytes); };
    samples.resize(std::min(samples.size(), frameOf(Race.stopFileOffset) * 2));
    const size_t window = Rate / 2;
    const size_t frames = samples.size() / 2;
    ASSERT_GE(frames, window * 4) << "less than 2 s of sound recorded in the race";
    const size_t pressFrame = frameOf(Race.pressFileOffset);
    const size_t releaseFrame = frameOf(Race.releaseFileOffset);
    double bandEnergy = 0.0;
    double allEnergy = 0.0;
    double idleEnergy = 0.0;   // windows wholly before the throttle
    double revEnergy = 0.0;    // windows from 0.5 s after it until its release
    int idleWindows = 0;
    int revWindows = 0;
    // A window that overlaps a span without the focus or a stalled pass,
    // or the refill of the sound ring after it, is not held to the floor.
    const size_t refill = Rate * 7 / 10;
    std::vector<std::pair<uintmax_t, uintmax_t>> excused = Race.unfocused;
    excused.insert(excused.end(), Race.stalled.begin(), Race.stalled.end());
    int judged = 0;
    const auto unjudged = [&](size_t first) {
        for (const auto &[from, to] : excused) {
            const size_t begin = from <= Race.raceFileOffset ? 0 : frameOf(from);
            const size_t end = to == UINTMAX_MAX ? SIZE_MAX : (to <= Race.raceFileOffset ? 0 : frameOf(to)) + refill;
            if (first < end && first + window > begin) {
                return true;
            }
        }
        return false;
    };
    for (size_t first = 0; first + window <= frames; first += window) {
        const WindowMeasure m = Measure(samples, first, window);
        const bool excuse = unjudged(first);
        if (!excuse) {
            judged++;
            EXPECT_GT(m.dbfs, -50.0) << "window at " << first / static_cast<double>(Rate) << " s";
        }
        const double energy = std::pow(10.0, m.dbfs / 10.0);
        bandEnergy += energy * m.bandShare;
        allEnergy += energy;
        if (first + window <= pressFrame) {
            idleEnergy += energy;
            idleWindows++;
        } else if (first >= pressFrame + Rate / 2 && first + window <= releaseFrame) {
            revEnergy += energy;
            revWindows++;
        }
        std::printf("race window %.1f s: %.1f dBFS, %.0f %% in 40-2000 Hz%s\n", first / static_cast<double>(Rate),
                    m.dbfs, 100.0 * m.bandShare, excuse ? " (no focus or a stalled pass: no floor)" : "");
    }
    // On a loaded machine few windows may be left to hold to the floor; the
    // level rise below still needs sound before and with the throttle.
    std::printf("%d windows held to the floor\n", judged);
    EXPECT_GE(bandEnergy, 0.5 * allEnergy) << "less than half the race's energy lies between 40 and 2,000 Hz";

    // The throttle through the window: the input word rises and the engine
    // revs above its idle.
    ASSERT_TRUE(Race.released) << "the run stopped before the throttle was released";
    std::printf("engine speed: idle %.1f rad/s, peak %.1f, at release %.1f; throttle word %u\n", Race.idleSpeed,
                Race.peakSpeed, Race.throttleSpeed, Race.throttleWord);
    EXPECT_GT(Race.throttleWord, 60000);
    EXPECT_GT(Race.peakSpeed, Race.idleSpeed * 1.5f);
    // and the own engine is heard louder than at idle (the others idle on).
    ASSERT_GT(idleWindows, 0);
    ASSERT_GT(revWindows, 0);
    const double rise = 10.0 * std::log10((revEnergy / revWindows) / (idleEnergy / idleWindows));
    std::printf("level rise with the throttle: %.1f dB\n", rise);
    EXPECT_GT(rise, 3.0);
}

// ---- A race started from the menus, heard from the grid to the green and on ----

// Seconds of race recorded before the stop, and the last stretch judged:
// the grid of four cars counts down 10 s, so the judged stretch runs from
// the green, as the computer drivers pull away and leave the driven car
// idling alone (the countdown is left out).
constexpr double MenuRaceSeconds = 18.0;
constexpr double JudgedSeconds = 8.0;
// The "Horn" control's key is held over this stretch of the race.
constexpr double HornFrom = 11.0;
constexpr double HornUntil = 12.5;
// From here on the race is watched from the chase view.
constexpr double ChaseFrom = 14.0;

struct MenuRaceRun {
    enum Step { Entry, Release, Grid, Race, Running, Stopped };
    Step step = Entry;
    uint32_t stepMs = 0;            // when the current step began
    uint32_t raceMs = 0;
    uintmax_t raceFileOffset = 0;
    uintmax_t stopFileOffset = 0;
    int gridCars = 0;               // cars on the grid when "ready" was given
    int mostListed = 0;             // the most cars in the mixer's list
    int mostHeard = 0;              // the most cars mixed in full in one block
    float mostEchoGain = 0.0f;      // the highest echo-line gain seen
    int cockpitBlocks = 0;          // passes in the cockpit view with the driven car in focus
    int mutedCockpitBlocks = 0;     // of which the mixer ran the cockpit low-pass
    int outsideBlocks = 0;          // passes in the chase view
    int mutedOutsideBlocks = 0;
    int chasePasses = 0;            // passes since the switch to the chase view
    int hornDown = 0;               // the key is held
    int hornUp = 0;                 // and was let go
    float hornGain = 0.0f;          // the driven car's sounding horn voice, at its loudest
    int hornStartedWhileHeld = 255;
    int hornStartedAfter = 0;       // the last-started horn half a second after the release
    int passesSinceRelease = 0;     // passes since the key was let go
    std::string failedAt;
    InterfaceItem pressed{};
    std::string soundFile;
};

MenuRaceRun MenuRace;

const InterfaceItem *RaceSoundItemWithText(const char *text)
{
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Text.p != nullptr && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// Press or release the left button over the item's centre, in window pixels.
void RaceSoundPressItem(const InterfaceItem &item, bool release)
{
    PlatformEvent event{};
    event.x = static_cast<int>((0.5f * (item.x0 + item.x1) + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = static_cast<int>((0.5f * (item.y0 + item.y1) + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    event.kind = PlatformEventMouseMove;
    MainWindowProc(event);
    event.kind = release ? PlatformEventButtonUp : PlatformEventButtonDown;
    event.button = PlatformMouseLeft;
    event.buttons = release ? 0 : PlatformMouseLeft;
    MainWindowProc(event);
}

void MenuRaceNext(MenuRaceRun::Step step, uint32_t now)
{
    MenuRace.step = step;
    MenuRace.stepMs = now;
}

void MenuRaceStop(const char *failure)
{
    if (failure != nullptr) {
        MenuRace.failedAt = failure;
    }
    MenuRace.step = MenuRaceRun::Stopped;
    std::raise(SIGTERM);
}

// The main menu, "Single player", the grid's setup page, "ready", then the
// race recorded for MenuRaceSeconds.
void MenuRaceSleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    const uint32_t now = NowMs();
    if (MenuRace.step == MenuRaceRun::Stopped) {
        return;
    }
    if (MenuRace.step != MenuRaceRun::Running && now - MenuRace.stepMs > StartLimitMs) {
        MenuRaceStop("a step of the menus took too long");
        return;
    }
    switch (MenuRace.step) {
    case MenuRaceRun::Entry:
        if (const InterfaceItem *item = RaceSoundItemWithText("Single player")) {
            MenuRace.pressed = *item;
            RaceSoundPressItem(*item, false);
            MenuRaceNext(MenuRaceRun::Release, now);
        }
        break;
    case MenuRaceRun::Release:
        RaceSoundPressItem(MenuRace.pressed, true);
        MenuRaceNext(MenuRaceRun::Grid, now);
        break;
    case MenuRaceRun::Grid:
        if (SetupScreenPtr != nullptr && RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > 0 &&
            !IsGridIncomplete()) {
            MenuRace.gridCars = RaceObjectPtr->slotCount;
            ExecuteCommand(CommandSourceLocal, "/ready", 0);
            MenuRaceNext(MenuRaceRun::Race, now);
        }
        break;
    case MenuRaceRun::Race:
        if (GameSessionPtr != nullptr && GameSessionPtr->drivenCar != nullptr) {
            std::error_code error;
            MenuRace.raceMs = now;
            MenuRace.raceFileOffset = std::filesystem::file_size(MenuRace.soundFile, error);
            MenuRaceNext(MenuRaceRun::Running, now);
        }
        break;
    case MenuRaceRun::Running: {
        MenuRace.mostListed = std::max(MenuRace.mostListed, MixList.count);
        int heard = 0;
        for (int i = 0; i < MixList.count; ++i) {
            heard += MixList.entries[i].car->soundHeard != 0 ? 1 : 0;
        }
        MenuRace.mostHeard = std::max(MenuRace.mostHeard, heard);
        for (const EchoLine &line : EchoLines) {
            MenuRace.mostEchoGain = std::max({MenuRace.mostEchoGain, line.leftGain, line.rightGain});
        }
        const double t = (now - MenuRace.raceMs) / 1000.0;
        CarObject *car = GameSessionPtr != nullptr ? GameSessionPtr->drivenCar : nullptr;
        if (t >= ChaseFrom && ViewMode != 0 && GameSessionPtr != nullptr) {
            SetViewMode(*GameSessionPtr, 0);
        }
        // The mixer's last block may precede the start or the switch by a
        // pass or two (on a loaded machine a pass can take longer than 0.1 s,
        // so the passes are counted, not only the time).
        if (t >= ChaseFrom && ViewMode == 0) {
            MenuRace.chasePasses++;
        }
        if (t >= 0.5 && t < ChaseFrom && car != nullptr && Listener.focusedCar == car && ViewMode == 3) {
            MenuRace.cockpitBlocks++;
            MenuRace.mutedCockpitBlocks += CockpitLowPassFactor > 0.0f ? 1 : 0;
        } else if (t >= ChaseFrom + 0.2 && ViewMode == 0 && MenuRace.chasePasses > 2) {
            MenuRace.outsideBlocks++;
            MenuRace.mutedOutsideBlocks += CockpitLowPassFactor > 0.0f ? 1 : 0;
        }
        PlatformEvent key{};
        key.key = 'B';
        if (!MenuRace.hornDown && t >= HornFrom) {
            key.kind = PlatformEventKeyDown;
            MainWindowProc(key);
            MenuRace.hornDown = 1;
        } else if (MenuRace.hornDown && !MenuRace.hornUp) {
            if (car != nullptr && car->hornIndex < CarHornCount) {
                const SampleVoice &horn = car->soundState.horns[car->hornIndex];
                MenuRace.hornGain = std::max(MenuRace.hornGain, horn.leftGain + horn.rightGain);
                if (car->hornStarted != 255) {
                    MenuRace.hornStartedWhileHeld = car->hornStarted;
                }
            }
            if (t >= HornUntil) {
                key.kind = PlatformEventKeyUp;
                MainWindowProc(key);
                MenuRace.hornUp = 1;
            }
        } else if (MenuRace.hornUp && car != nullptr) {
            // Half a second and a few passes after the release: on a loaded
            // machine one pass can take longer than the half second, and
            // the release is heard only once a pass has stepped the car.
            MenuRace.passesSinceRelease++;
            if (t >= HornUntil + 0.5 && MenuRace.passesSinceRelease > 2) {
                MenuRace.hornStartedAfter = car->hornStarted;
            }
        }
        // The race is recorded for MenuRaceSeconds and until the chase view
        // and the horn's release were each seen for a few passes (at most
        // four times as long: a chase view that never comes then fails).
        const uint32_t raceMs = now - MenuRace.raceMs;
        const bool seen = MenuRace.outsideBlocks > 0 && MenuRace.passesSinceRelease > 2;
        if (raceMs >= MenuRaceSeconds * 1000 && (seen || raceMs >= 4 * MenuRaceSeconds * 1000)) {
            std::error_code error;
            MenuRace.stopFileOffset = std::filesystem::file_size(MenuRace.soundFile, error);
            MenuRaceStop(nullptr);
        }
        break;
    }
    case MenuRaceRun::Stopped:
        break;
    }
}

TEST(RaceSound, ARaceStartedFromTheMenusIsHeardWithItsComputerDrivers)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("race_sound_menus_run", &folder));
    std::filesystem::current_path(folder);
    // A second start: no agreement or tips pages before the menu.
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\n";
    MenuRace = MenuRaceRun{};
    MenuRace.soundFile = (folder / "sound.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", MenuRace.soundFile.c_str(), 1);
    setenv("LC_ALL", "en_GB.UTF-8", 1);

    MenuRace.stepMs = NowMs();
    const int code = real_clock_run::RunProgramWithSleep(MenuRaceSleep);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(MenuRace.failedAt, "") << "at step " << static_cast<int>(MenuRace.step);
    ASSERT_EQ(MenuRace.step, MenuRaceRun::Stopped);
    {
        std::ifstream log("deb.log");
        std::string line;
        while (std::getline(log, line)) {
            EXPECT_EQ(line.find("No sound"), std::string::npos) << line;
        }
    }

    // The driven car and at least two computer drivers' cars, all listed,
    // and more than one car heard in full at once.
    std::printf("grid %d cars, at most %d listed and %d heard in full\n", MenuRace.gridCars, MenuRace.mostListed,
                MenuRace.mostHeard);
    EXPECT_GE(MenuRace.gridCars, 3);
    EXPECT_GE(MenuRace.mostListed, 3);
    EXPECT_GE(MenuRace.mostHeard, 2);
    EXPECT_LE(MenuRace.mostHeard, CarsMixedInFull);
    // The track's paths carry the side's echo levels: the lines sound.
    std::printf("highest echo-line gain %.3f\n", MenuRace.mostEchoGain);
    EXPECT_GT(MenuRace.mostEchoGain, 0.02f);

    // In the driven car's cockpit its sound is muffled; from outside it is not.
    std::printf("cockpit passes %d (%d muffled), chase view %d (%d muffled)\n", MenuRace.cockpitBlocks,
                MenuRace.mutedCockpitBlocks, MenuRace.outsideBlocks, MenuRace.mutedOutsideBlocks);
    EXPECT_GT(MenuRace.cockpitBlocks, 0);
    EXPECT_GT(MenuRace.outsideBlocks, 0);
    EXPECT_EQ(MenuRace.mutedCockpitBlocks, MenuRace.cockpitBlocks);
    EXPECT_EQ(MenuRace.mutedOutsideBlocks, 0);

    // The "Horn" key sounds the driven car's horn; letting it go ends it.
    std::printf("horn: started %d while held, gain up to %.3f, %d after the release\n",
                MenuRace.hornStartedWhileHeld, MenuRace.hornGain, MenuRace.hornStartedAfter);
    EXPECT_NE(MenuRace.hornStartedWhileHeld, 255);
    EXPECT_GT(MenuRace.hornGain, 0.05f);
    EXPECT_EQ(MenuRace.hornStartedAfter, 255);

    // The last JudgedSeconds of the recorded race, in 0.5 s windows: never
    // near silence, and mostly engines and road.
    std::vector<int16_t> samples = ReadSamples(MenuRace.soundFile, MenuRace.raceFileOffset);
    const size_t recorded = static_cast<size_t>((MenuRace.stopFileOffset - MenuRace.raceFileOffset) / FrameBytes);
    samples.resize(std::min(samples.size(), recorded * 2));
    const size_t window = Rate / 2;
    const size_t judged = static_cast<size_t>(JudgedSeconds * Rate);
    const size_t frames = samples.size() / 2;
    ASSERT_GE(frames, judged) << "less than " << JudgedSeconds << " s of the race recorded";
    double bandEnergy = 0.0;
    double allEnergy = 0.0;
    for (size_t first = frames - judged; first + window <= frames; first += window) {
        const WindowMeasure m = Measure(samples, first, window);
        const double at = first / static_cast<double>(Rate);
        EXPECT_GT(m.dbfs, -50.0) << "window at " << at << " s";
        const double energy = std::pow(10.0, m.dbfs / 10.0);
        bandEnergy += energy * m.bandShare;
        allEnergy += energy;
        std::printf("race window %.1f s: %.1f dBFS, %.0f %% in 40-2000 Hz\n", at, m.dbfs, 100.0 * m.bandShare);
    }
    EXPECT_GE(bandEnergy, 0.5 * allEnergy) << "less than half the race's energy lies between 40 and 2,000 Hz";
    std::filesystem::current_path(folder.parent_path());
}

}  // namespace
