// Test entry: every test process works in a scratch folder of its own, so
// tests that make files never collide when CTest runs them side by side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <chrono>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZV_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KZV_LEAK_CHECKED)
#define KZV_LEAK_CHECKED 1
#endif
#if defined(KZV_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/window.h"
#include "test_display.h"

namespace {

// No test may wait for a click: boxes are printed instead, and a question is
// answered No, as on a machine without a display.
PlatformAnswer PrintBox(const char *title, const char *text, PlatformMessageBoxKind kind)
{
    std::fprintf(stderr, "[box] %s: %s\n", title ? title : "", text ? text : "");
    return kind == PlatformBoxQuestion ? PlatformAnswerNo : PlatformAnswerOk;
}

// With KZV_TEST_TIMES=<file>, one line is appended to that file as the
// process ends: the test filter it ran, its wall time and the processor time
// of it and of the children it waited for (the programs a process test
// starts), in seconds. tools/test_times.py sums these lines up per test, so
// that a test's declared cores (PROCESSORS) follow what it really uses.
void AppendTestTimes(const char *filter, std::chrono::steady_clock::time_point started)
{
    const char *path = std::getenv("KZV_TEST_TIMES");
    if (path == nullptr || *path == 0) {
        return;
    }
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const double cpu = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
                       seconds(children.ru_stime);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // One write of one short line to a file opened for appending: lines of
    // tests ending side by side do not mix.
    char line[1024];
    const int length = std::snprintf(line, sizeof(line), "%s %.2f %.2f\n", filter, wall, cpu);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0 && length > 0 && length < static_cast<int>(sizeof(line))) {
        (void)!write(fd, line, static_cast<size_t>(length));
    }
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace

#if defined(KZV_LEAK_CHECKED)
// Under the leak checker no shared library is ever unloaded in a test
// process: SDL, the OpenGL driver and the libraries they open (the D-Bus
// client, the GLX vendor library, the X extensions) close theirs again when
// video stops, and a block a closed library still held then showed as a leak
// from an unknown module, whichever one it was, depending on thread timing.
// Kept loaded, its globals still hold its blocks and its frames keep their
// names for the suppressions list. This replaces the runtime's weak one.
extern "C" int dlclose(void *) noexcept
{
    return 0;
}
#endif

// Test programs whose tests draw take their display before anything else
// runs (tests/test_display.h).
void TakeDisplayOfDrawingTests(int argc, char **argv)
{
#if defined(KZV_TEST_USES_OPENGL)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return;
        }
    }
    TakeTestDisplay();
#else
    (void)argc;
    (void)argv;
#endif
}

// The display is taken before any static initialiser of the test program
// runs, so that those reading DISPLAY (the fixtures remember the display they
// started with) see the one taken.
__attribute__((constructor(101))) static void TakeTestDisplayAtStart()
{
    std::vector<std::string> words;
    if (FILE *file = std::fopen("/proc/self/cmdline", "rb")) {
        std::string word;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            if (c == 0) {
                words.push_back(word);
                word.clear();
            } else {
                word += static_cast<char>(c);
            }
        }
        std::fclose(file);
    }
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    TakeDisplayOfDrawingTests(static_cast<int>(words.size()), argv.data());
}

int main(int argc, char **argv)
{
    const auto started = std::chrono::steady_clock::now();
    // The software OpenGL driver draws on the calling thread. Its worker
    // threads would otherwise still be running when the leak checker stops
    // the process at exit, and the checker has been seen to fault on them.
    // Tests that start the program pass this on to it.
    setenv("LP_NUM_THREADS", "0", 0);
    // The driver's shader cache on disk stays on: every program start in a
    // test would otherwise compile the same shaders again, which took a
    // third of a short drawing test's time.
    ::testing::InitGoogleTest(&argc, argv);
    PlatformSetMessageBoxHandler(PrintBox);
    // Sound plays on the silent driver unless a test asks for another one.
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::current_path(ec) / ("p" + std::to_string(getpid()));
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const bool moved = !ec && (fs::current_path(folder, ec), !ec);

    const int result = RUN_ALL_TESTS();
    AppendTestTimes(::testing::GTEST_FLAG(filter).c_str(), started);

    if (moved) {
        fs::current_path(folder.parent_path(), ec);
        fs::remove_all(folder, ec);
    }
#if defined(KZV_LEAK_CHECKED)
    // Look for leaks now, while every thread the libraries started is idle,
    // rather than among the exit handlers that stop those threads: the leak
    // checker has faulted on threads that were part-way through ending.
    __lsan_do_leak_check();
#endif
    return result;
}
