// The download thread and the main thread where they meet, in a program
// built with the thread sanitizer (docs/fuzzing.md): many skins
// handed over by a main loop, a stop that ends a thread waiting for its
// hand-over, a cancel in the middle of a body, and file transfers that
// resume after a break. The program holds only the transfer
// (net/downloader.cpp), the core files it needs, the platform socket service
// and the HTTP test server; the links to the layers above are this file's
// fakes.

#include "net/downloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/checksum.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "tests/net/http_test_server.h"

namespace {

using http_test_server::MakeResponse;
using http_test_server::Response;

// What the fakes of DownloaderLinks answer and count. The download thread
// calls skinTransferEnded; the others run on the main thread.
std::atomic<int> ThreadsSession{0};
std::atomic<int> ThreadsNetworkDebug{0};
std::atomic<int> ThreadsQueueEnds{0};

// The skins the main loop took over, and whether it refuses the next (as a
// full cache does). Main thread only.
struct TakenSkin {
    std::string name;
    std::string bytes;
};
std::vector<TakenSkin> ThreadsTaken;
bool ThreadsRefuseNext = false;

// The hand-over's take, as AddDownloadedSkin does it without the cache: the
// data pointer leaves the transfer, which then has nothing to free.
int TakeSkinLikeTheCache()
{
    const int length = Downloader.length.load(std::memory_order_acquire);
    if (ThreadsRefuseNext || Downloader.data == nullptr || length <= 0 ||
        Downloader.received.load(std::memory_order_acquire) != length) {
        ThreadsRefuseNext = false;
        return DownloadNotSaved;
    }
    ThreadsTaken.push_back({std::string(Downloader.code) + "_" + Downloader.skin,
                            std::string(reinterpret_cast<const char *>(Downloader.data), static_cast<size_t>(length))});
    delete[] Downloader.data;
    Downloader.data = nullptr;
    return DownloadDone;
}

std::string ThreadsTestBytes(int n, int seed)
{
    std::string bytes(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 13 + seed * 7 + i / 509) & 0xFF);
    }
    return bytes;
}

std::string ThreadsFileText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char *ThreadsSavedFile = "threads_download.bin";

class DownloaderThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        setenv("KZV_SKIN_SERVER", server.Address().c_str(), 1);
        DownloaderLinks.networkHeld = [] { return 1; };
        DownloaderLinks.sessionExists = [] { return ThreadsSession.load(); };
        DownloaderLinks.networkDebug = [] { return ThreadsNetworkDebug.load(); };
        DownloaderLinks.skinTransferEnded = [] { ThreadsQueueEnds.fetch_add(1); };
        DownloaderLinks.networkReleased = [] {};
        ThreadsSession = 0;
        ThreadsNetworkDebug = 0;
        ThreadsQueueEnds = 0;
        ThreadsTaken.clear();
        ThreadsRefuseNext = false;
        started = std::chrono::steady_clock::now();
        PublishDownloaderClock(1000);
        std::remove(ThreadsSavedFile);
    }

    void TearDown() override
    {
        StopDownloader();
        server.Stop();
        unsetenv("KZV_SKIN_SERVER");
        DownloaderLinks = DownloaderLinkServices{};
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        DownloaderMessages = DownloaderMessageState{};
        std::remove(ThreadsSavedFile);
    }

    // One pass of the program's main loop while a transfer runs: the game
    // clock published, a finished skin taken over (handOver), the figures the
    // connect screen shows read, the messages taken.
    void MainLoopPass(bool handOver = true)
    {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        PublishDownloaderClock(1000 + static_cast<uint32_t>(elapsed.count()));
        if (handOver) {
            HandOverDownloadedSkin(TakeSkinLikeTheCache);
        }
        char progress[128];
        FormatDownloadProgress(progress, sizeof(progress), 1, 2);
        const int received = Downloader.received.load(std::memory_order_acquire);
        const int length = Downloader.length.load(std::memory_order_acquire);
        EXPECT_TRUE(received >= 0 && (length == 0 || received <= length)) << received << " of " << length;
        char message[128];
        if (TakeDownloaderMessage(message, sizeof(message))) {
            messages.push_back(message);
        }
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        if (DownloaderMessages.resumeNote[0] != 0) {
            notes.push_back(DownloaderMessages.resumeNote);
            DownloaderMessages.resumeNote[0] = 0;
        }
    }

    // Main loop passes until the transfer ends: its result, or -1 when it did
    // not end in time.
    int RunUntilIdle(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            MainLoopPass();
            if (!IsDownloaderBusy()) {
                MainLoopPass();
                return Downloader.result.load(std::memory_order_acquire);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    // Main loop passes without the hand-over until the condition holds.
    template <typename Condition>
    bool RunUntil(Condition condition, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            MainLoopPass(false);
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    http_test_server::Server server;
    std::chrono::steady_clock::time_point started;
    std::vector<std::string> messages;
    std::vector<std::string> notes;
};

TEST_F(DownloaderThreadsTest, ManySkinsEachHandedOverByTheMainLoop)
{
    // Small skins in a game session's 768-byte steps, large ones straight
    // into the data buffer, one the main loop refuses (its thread frees the
    // bytes), and one the server refuses in high resolution (the thread
    // leaves the refusal, the main thread switches the option back).
    constexpr int Count = 10;
    constexpr int Refused = 5;
    constexpr int NoHighResolution = 7;
    std::vector<std::string> bodies;
    for (int i = 0; i < Count; ++i) {
        const bool session = i % 2 == 1;
        bodies.push_back(ThreadsTestBytes(session ? 2500 + i : 150000 + i * 1000, i));
        server.Script("/ABC/512/ABC_SKIN" + std::to_string(i) + ".JPG",
                      {i == NoHighResolution ? Response{MakeResponse("451 No", {}, ""), "", -1, true}
                                             : Response{"", bodies.back(), -1, false}});
    }
    const int savedChoice = AutoGetSkins;
    AutoGetSkins = 2;
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        ThreadsSession = i % 2;
        ThreadsRefuseNext = i == Refused;
        StartTransfer("ABC", ("skin" + std::to_string(i)).c_str(), 512, 0, 0);
        ASSERT_TRUE(IsDownloaderBusy());
        EXPECT_EQ(RunUntilIdle(), i == Refused            ? DownloadNotSaved
                                  : i == NoHighResolution ? DownloadNoHighResolution
                                                          : DownloadDone);
        EXPECT_EQ(Downloader.data, nullptr);
        EXPECT_FALSE(IsDownloadedSkinReady());
        EXPECT_EQ(AutoGetSkins, i < NoHighResolution ? 2 : 1);
    }
    AutoGetSkins = savedChoice;
    ASSERT_EQ(ThreadsTaken.size(), static_cast<size_t>(Count - 2));
    for (int i = 0, t = 0; i < Count; ++i) {
        if (i == Refused || i == NoHighResolution) {
            continue;
        }
        EXPECT_EQ(ThreadsTaken[static_cast<size_t>(t)].name, "ABC_skin" + std::to_string(i));
        EXPECT_TRUE(ThreadsTaken[static_cast<size_t>(t)].bytes == bodies[static_cast<size_t>(i)]) << i;
        ++t;
    }
    EXPECT_EQ(ThreadsQueueEnds.load(), Count);
    EXPECT_EQ(server.Requests().size(), static_cast<size_t>(Count));
    const std::vector<std::string> expected = {
        "SKIN : " + std::string(ResultText(ResultCouldNotSaveFile)) + " - ABC_skin5",
        "SKIN : High resolution skins are not allowed for this account - ABC_skin7"};
    EXPECT_EQ(messages, expected);
}

TEST_F(DownloaderThreadsTest, StopEndsTheThreadWhereverItWaits)
{
    // A skin that arrives whole, and a body that stalls after 2,000 of
    // 60,000 bytes.
    server.Script("/ABC/512/ABC_WHOLE.JPG", {Response{"", ThreadsTestBytes(40000, 1), -1, false}});
    server.Script("/ABC/512/ABC_STALLED.JPG",
                  {Response{MakeResponse("200 OK", {"Content-Length: 60000"}, ThreadsTestBytes(2000, 2)), "", -1,
                            true}});
    struct StopCase {
        const char *name;
        const char *skin;
        // What the main loop waits for before it stops the downloader.
        bool (*ready)();
    };
    const StopCase cases[] = {
        {"in the wait before connecting", "WHOLE", [] { return true; }},
        {"in the middle of a body", "STALLED",
         [] { return Downloader.received.load(std::memory_order_acquire) >= 2000; }},
        {"waiting for the hand-over", "WHOLE", [] { return IsDownloadedSkinReady(); }},
    };
    int ends = 0;
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartTransfer("ABC", c.skin, 512, 0, 0);
        ASSERT_TRUE(RunUntil(c.ready));
        StopDownloader();
        ++ends;
        EXPECT_FALSE(IsDownloaderBusy());
        EXPECT_FALSE(IsDownloadedSkinReady());
        EXPECT_EQ(Downloader.result.load(), DownloadCancelled);
        EXPECT_EQ(Downloader.data, nullptr);
        EXPECT_EQ(ThreadsQueueEnds.load(), ends);
        // A hand-over after the stop finds nothing.
        EXPECT_FALSE(HandOverDownloadedSkin(TakeSkinLikeTheCache));
    }
    EXPECT_TRUE(ThreadsTaken.empty());
}

TEST_F(DownloaderThreadsTest, CancelInTheMiddleOfABody)
{
    // A stalled body: the cancel ends it, and nothing is saved or handed
    // over.
    const std::string part = ThreadsTestBytes(20000, 3);
    const std::string stalled = MakeResponse("200 OK", {"Content-Length: 50000"}, part);
    server.Script("/files/stalled.bin", {Response{stalled, "", -1, true}});
    server.Script("/ABC/512/ABC_STALLED.JPG", {Response{stalled, "", -1, true}});
    const std::string address = server.Address() + "/files/stalled.bin";
    ASSERT_EQ(StartFileDownload(address.c_str(), ThreadsSavedFile, 0, 0), nullptr);
    ASSERT_TRUE(RunUntil([] { return Downloader.received.load(std::memory_order_acquire) >= 20000; }));
    CancelTransfer();
    EXPECT_EQ(RunUntilIdle(), DownloadCancelled);
    EXPECT_EQ(ThreadsFileText(ThreadsSavedFile), "<missing>");

    ThreadsSession = 1;
    StartTransfer("ABC", "STALLED", 512, 0, 0);
    ASSERT_TRUE(RunUntil([] { return Downloader.received.load(std::memory_order_acquire) >= 20000; }));
    CancelTransfer();
    EXPECT_EQ(RunUntilIdle(), DownloadCancelled);
    EXPECT_TRUE(ThreadsTaken.empty());
    EXPECT_EQ(messages, (std::vector<std::string>{"DOWNLOAD : Download cancelled",
                                                  "SKIN : Download cancelled - ABC_STALLED"}));

    // A cancel on every pass of a body that keeps arriving: whichever wins,
    // the file is whole or absent, never cut short.
    const std::string file = ThreadsTestBytes(400000, 4);
    server.Script("/files/racing.bin", {Response{"", file, -1, false}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::remove(ThreadsSavedFile);
        ASSERT_EQ(StartFileDownload((server.Address() + "/files/racing.bin").c_str(), ThreadsSavedFile, 0, 0),
                  nullptr);
        ASSERT_TRUE(RunUntil([round] { return Downloader.received.load(std::memory_order_acquire) >= 65536 * round; }));
        int result = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            CancelTransfer();
            MainLoopPass();
            if (!IsDownloaderBusy()) {
                result = Downloader.result.load();
                break;
            }
        }
        const std::string saved = ThreadsFileText(ThreadsSavedFile);
        EXPECT_TRUE(result == DownloadCancelled || result == DownloadDone) << result;
        EXPECT_TRUE(saved == "<missing>" || saved == file) << saved.size() << " bytes saved";
        if (result == DownloadDone) {
            EXPECT_TRUE(saved == file);
        }
    }
}

TEST_F(DownloaderThreadsTest, FilesResumeAfterABreak)
{
    struct ResumeCase {
        const char *name;
        int size;
        int brokenAt;
    };
    const ResumeCase cases[] = {
        {"10,000 bytes broken after 3,000", 10000, 3000},
        // Several 65,536-byte steps on both sides of the break.
        {"300,000 bytes broken after 140,000", 300000, 140000},
    };
    ThreadsNetworkDebug = 1;
    for (const ResumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(ThreadsSavedFile);
        notes.clear();
        const std::string file = ThreadsTestBytes(c.size, c.size);
        const std::string path = "/files/" + std::to_string(c.size) + ".bin";
        Response broken;
        broken.raw = MakeResponse("200 OK", {"Content-Length: " + std::to_string(c.size)}, "") +
                     file.substr(0, static_cast<size_t>(c.brokenAt));
        Response rest;
        rest.file = file;
        server.Script(path, {broken, rest});
        const size_t before = server.Requests().size();
        ASSERT_EQ(StartFileDownload((server.Address() + path).c_str(), ThreadsSavedFile, static_cast<uint32_t>(c.size),
                                    CrcOfBlock(file.data(), c.size)),
                  nullptr);
        EXPECT_EQ(RunUntilIdle(), DownloadDone);
        EXPECT_TRUE(ThreadsFileText(ThreadsSavedFile) == file) << "the saved file differs";
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_NE(requests.back().find("\r\nRange: bytes=" + std::to_string(c.brokenAt) + "-\r\n"), std::string::npos);
        EXPECT_EQ(notes, (std::vector<std::string>{"CLOSED then RESUMED"}));
    }
    EXPECT_TRUE(messages.empty());
}

}  // namespace
