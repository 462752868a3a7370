// The HTTP downloader against the local test server: results, saved files,
// resumed transfers, the time-out on the published game clock and the exact
// requests.

#include "net/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/checksum.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/main_window.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "render/texture_manager.h"
#include "tests/net/http_test_server.h"
#include "tests/net/skin_conditions.h"

namespace {

using http_test_server::MakeResponse;
using http_test_server::Response;

// StartTransfer turns the code, skin and size into this address: "ABC", "MYSKIN" and 512 give
// /code/size/code_skin.JPG. A script on any other path would not be met by that request.
constexpr const char *DownloadSkinPath = "/ABC/512/ABC_MYSKIN.JPG";
constexpr const char *DownloadFilePath = "/files/f.bin";
// A relative name, so the file lands in the working directory. SetUp and TearDown both remove it,
// so that a file left by one test is not taken for the result of the next.
constexpr const char *DownloadSavedFile = "downloaded.bin";

// Gives the whole file as one string, or "<missing>" when it cannot be opened, so that a single
// comparison covers both outcomes. An empty file gives "" and stays distinct from a missing one.
std::string DownloadedFileText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the same n bytes on every call, so the scripted body and the expected file can be built
// separately.
std::string DownloadTestBytes(int n)
{
    std::string bytes(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern as it goes on. Byte 0 is
        // 0, but byte 256 is (1792 + 1) & 0xFF = 1, so a piece saved at the wrong offset shows up
        // as a difference.
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

uint32_t DownloadCheckOf(const std::string &bytes)
{
    return CrcOfBlock(bytes.data(), static_cast<int>(bytes.size()));
}

class DownloaderTest : public ::testing::Test {
protected:
    // The order matters: the server must run before its address can be put in the environment, and
    // the old settings and slot are read before anything changes them. Downloader and
    // DownloaderMessages are globals that outlive a test, hence the resets.
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        setenv("KZV_SKIN_SERVER", server.Address().c_str(), 1);
        savedAutoGetSkins = AutoGetSkins;
        savedHelmetSkins = HelmetSkins;
        // Read before WinsockAcquire, so that TearDown can put the slot's earlier value back.
        savedWinsockSlot = WinsockUsers[WinsockUserSession];
        WinsockAcquire(WinsockUserSession);
        DownloaderMessages = DownloaderMessageState{};
        Downloader.connectFailed = 0;
        // The program's links: the Winsock slots, the game session, the
        // skin queue.
        InitDownloader();
        // A fixed start value. The clock stands still unless a test publishes another one, so slow
        // test runs do not bring on the game-clock time-out.
        PublishDownloaderClock(1000);
        std::remove(DownloadSavedFile);
    }

    void TearDown() override
    {
        // The transfer is ended first, while the server, the Winsock slot and the settings it may
        // use are still in place.
        StopDownloader();
        server.Stop();
        unsetenv("KZV_SKIN_SERVER");
        WinsockUsers[WinsockUserSession] = savedWinsockSlot;
        AutoGetSkins = savedAutoGetSkins;
        HelmetSkins = savedHelmetSkins;
        DownloaderMessages = DownloaderMessageState{};
        std::remove(DownloadSavedFile);
    }

    // Waits for the transfer to end, taking a finished skin over as the main
    // loop does: its result, or -1 when it did not end in time.
    static int WaitForEnd(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // A finished skin's thread waits for PollDownloader before it ends. Without this step
            // the downloader would stay busy until the deadline and a good skin would come back as
            // -1.
            if (IsDownloadedSkinReady()) {
                PollDownloader();
            }
            if (!IsDownloaderBusy()) {
                // Read only once the downloader is idle, so the value is the final one. After a
                // start that was refused, this returns at once.
                return Downloader.result.load();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Some tests expect this value: with a short timeoutMs, -1 shows that the transfer is
        // still running.
        return -1;
    }

    // Waits until the transfer has received n body bytes.
    static bool WaitForReceived(int n, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Both are needed: a length other than 0 shows that the header has been read, and a
            // transfer can be cancelled only from then on.
            if (Downloader.received.load() >= n && Downloader.length.load() != 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string PendingMessage() const
    {
        // The transfer thread can write messages while a test reads them, so the text is copied
        // under the lock and returned by value.
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        return DownloaderMessages.pending;
    }

    // GoogleTest builds a new fixture for each test, so the request log starts empty. Tests that
    // loop over cases must still compare with the count before each round.
    http_test_server::Server server;
    int savedAutoGetSkins = 0;
    int savedHelmetSkins = 0;
    uint8_t savedWinsockSlot = 0;
};

// Selects how a case is started: File through StartFileDownload, the other two through
// StartTransfer, whose last argument is 1 for a HEAD query.
enum class Ask { SkinGet, SkinHead, File };

// One scripted answer with the outcome it must lead to. The result numbers are the downloader's
// own codes; 1 is success.
struct HttpCase {
    const char *name;
    Ask ask;
    std::string response;
    int result;
    std::string saved;          // the file's content; "<missing>" when nothing is saved
    // Left at 0, the two values switch the checks off: the first case gives neither and still ends
    // with 1.
    uint32_t expectedSize = 0;  // file transfers: the size and check value given
    uint32_t expectedCheck = 0;
};

// Builds the table at run time, since several answers and check values are computed.
std::vector<HttpCase> HttpCases()
{
    const std::string five = "abcde";
    // Two numbers are chosen with care. 184467440737095516170 is ten times 2^64 plus 10, so a
    // parser that wrapped around would read a harmless 10 instead of ending with 19. 268435457 is
    // 2^28 + 1. The wrong check value differs from the right one in its lowest bit only.
    std::vector<HttpCase> cases = {
        {"five bytes in the header's segment", Ask::File, MakeResponse("200 OK", {"Content-Length: 5"}, five), 1,
         five},
        {"checked size and value", Ask::File, MakeResponse("200 OK", {"Content-Length: 5"}, five), 1, five, 5,
         DownloadCheckOf(five)},
        {"lower-case protocol", Ask::File, "http/1.1 200 OK\r\ncontent-LENGTH: 5\r\n\r\nabcde", 1, five},
        {"line ends of CR alone and LF alone", Ask::File, "HTTP/1.0 200 OK\rContent-Length: 5\n\r\nabcde", 1, five},
        {"no content length", Ask::File, MakeResponse("200 OK", {"Server: test"}, five), 17, "<missing>"},
        {"content length that is no number", Ask::File, MakeResponse("200 OK", {"Content-Length: 5x"}, five), 17,
         "<missing>"},
        {"content length zero", Ask::File, MakeResponse("200 OK", {"Content-Length: 0"}, ""), 17, "<missing>"},
        {"content length past every limit", Ask::File,
         MakeResponse("200 OK", {"Content-Length: 184467440737095516170"}, five), 19, "<missing>"},
        {"file of 268,435,457 bytes", Ask::File, MakeResponse("200 OK", {"Content-Length: 268435457"}, ""), 19,
         "<missing>"},
        {"more body than the length", Ask::File, MakeResponse("200 OK", {"Content-Length: 3"}, five), 20, "<missing>"},
        {"wrong check value", Ask::File, MakeResponse("200 OK", {"Content-Length: 5"}, five), 23, "<missing>", 5,
         DownloadCheckOf(five) ^ 1},
        {"size other than expected", Ask::File, MakeResponse("200 OK", {"Content-Length: 5"}, five), 18, "<missing>",
         6, DownloadCheckOf(five)},
        {"unknown protocol", Ask::File, "FTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", 16, "<missing>"},
        {"short status line", Ask::File, "HTTP/1.1\r\n\r\n", 16, "<missing>"},
        {"other status", Ask::File, MakeResponse("500 Oops", {"Content-Length: 5"}, five), 15, "<missing>"},
        {"404 on a file", Ask::File, MakeResponse("404 Not Found", {"Content-Length: 0"}, ""), 13, "<missing>"},
        {"302", Ask::File, MakeResponse("302 Found", {"Location: /x"}, ""), 14, "<missing>"},
        {"450", Ask::SkinGet, MakeResponse("450 X", {}, ""), 29, "<missing>"},
        {"451", Ask::SkinGet, MakeResponse("451 X", {}, ""), 30, "<missing>"},
        {"452", Ask::SkinGet, MakeResponse("452 X", {}, ""), 31, "<missing>"},
        {"453", Ask::SkinGet, MakeResponse("453 X", {}, ""), 32, "<missing>"},
        {"454", Ask::SkinGet, MakeResponse("454 X", {}, ""), 33, "<missing>"},
        {"skin handed over", Ask::SkinGet, MakeResponse("200 OK", {"Content-Length: 5"}, five), 1, "<missing>"},
        {"HEAD of an existing skin", Ask::SkinHead, MakeResponse("200 OK", {"Content-Length: 5000"}, ""), 1,
         "<missing>"},
    };
    // A first line of 128 bytes without its end.
    cases.push_back({"128-byte first line", Ask::File, "HTTP/1.1 200 " + std::string(115, 'x'), 25, "<missing>"});
    // Header lines that fill the 1,024-byte buffer without the empty line.
    std::string full = "HTTP/1.1 200 OK\r\n";
    while (full.size() < 1100) {
        full += "X-Filler: " + std::string(60, 'y') + "\r\n";
    }
    cases.push_back({"header that fills its buffer", Ask::File, full, 25, "<missing>"});
    return cases;
}

// Plays each case against a fresh message state and an absent file, so a case cannot pass on what
// the one before it left behind.
TEST_F(DownloaderTest, ResponsesEndWithTheirResults)
{
    for (const HttpCase &c : HttpCases()) {
        SCOPED_TRACE(c.name);
        DownloaderMessages = DownloaderMessageState{};
        std::remove(DownloadSavedFile);
        Response response;
        response.raw = c.response;
        // Stalled, so that a result comes from the bytes and not from the
        // connection's end.
        response.stall = true;
        // The server's log grows over the whole loop, so only the difference counts for one case.
        const size_t before = server.Requests().size();
        switch (c.ask) {
        case Ask::File:
            server.Script(DownloadFilePath, {response});
            // The address is the server and port followed by the path, with no scheme in front. A
            // null return means that the transfer was started; otherwise it is the error text.
            ASSERT_EQ(StartFileDownload((server.Address() + DownloadFilePath).c_str(), DownloadSavedFile, c.expectedSize,
                                        c.expectedCheck),
                      nullptr);
            break;
        case Ask::SkinGet:
        case Ask::SkinHead:
            server.Script(DownloadSkinPath, {response});
            // The arguments are code, skin, image size, high-resolution flag and HEAD flag.
            StartTransfer("ABC", "MYSKIN", 512, 0, c.ask == Ask::SkinHead ? 1 : 0);
            break;
        }
        EXPECT_EQ(WaitForEnd(), c.result);
        // A skin is handed to the main thread and not saved here, so skin cases expect "<missing>"
        // even when they succeed.
        EXPECT_EQ(DownloadedFileText(DownloadSavedFile), c.saved);
        // Exactly one request: none of these answers makes the downloader ask again.
        ASSERT_EQ(server.Requests().size(), before + 1);
        // Makes sure that no thread of this case is left when the next one resets the messages and
        // scripts the same path.
        StopDownloader();
    }
}

TEST_F(DownloaderTest, NotFoundAnswersOfSkins)
{
    server.Script(DownloadSkinPath, {Response{MakeResponse("404 Not Found", {"Content-Length: 0"}, ""), "", -1, true}});
    server.Script("/HEL/256/HEL_RED.JPG",
                  {Response{MakeResponse("404 Not Found", {"Content-Length: 0"}, ""), "", -1, true}});

    // A GET remembers the pair and tells the user.
    StartTransfer("ABC", "MYSKIN", 512, 0, 0);
    // GET and HEAD both end with 13 on a 404; only what they leave in DownloaderMessages differs.
    EXPECT_EQ(WaitForEnd(), 13);
    EXPECT_EQ(PendingMessage(), "SKIN : Not found - ABC_MYSKIN");
    EXPECT_STREQ(DownloaderMessages.notFoundCode, "ABC");
    EXPECT_STREQ(DownloaderMessages.notFoundSkin, "MYSKIN");
    EXPECT_EQ(DownloaderMessages.notFoundAnswer, 0);

    // A HEAD query prints nothing and leaves the answer: 1 for a car, 2 for
    // a helmet.
    struct HeadCase {
        const char *code;
        const char *skin;
        int size;
        int answer;
    };
    for (const HeadCase &c : {HeadCase{"ABC", "MYSKIN", 512, 1}, HeadCase{"HEL", "RED", 256, 2}}) {
        SCOPED_TRACE(c.code);
        // Clears the pair the GET stored, so the empty notFoundCode below proves that the HEAD
        // query did not write one.
        DownloaderMessages = DownloaderMessageState{};
        StartTransfer(c.code, c.skin, c.size, 0, 1);
        EXPECT_EQ(WaitForEnd(), 13);
        EXPECT_EQ(PendingMessage(), "");
        EXPECT_EQ(DownloaderMessages.notFoundAnswer, c.answer);
        EXPECT_EQ(DownloaderMessages.notFoundCode[0], 0);
    }
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // request without comparing the header lines.
    EXPECT_EQ(requests[0].rfind("GET /ABC/512/ABC_MYSKIN.JPG HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("HEAD /ABC/512/ABC_MYSKIN.JPG HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[2].rfind("HEAD /HEL/256/HEL_RED.JPG HTTP/1.1\r\n", 0), 0u);
}

// The first answer breaks off after 3,000 of 10,000 body bytes. The downloader must keep those and
// ask once more for the rest.
TEST_F(DownloaderTest, ResumesABrokenFileWithTheRest)
{
    const std::string file = DownloadTestBytes(10000);
    const std::string header = MakeResponse("200 OK", {"Content-Length: 10000"}, "");
    Response broken;
    broken.raw = header + file.substr(0, 3000);
    Response rest;
    // The whole file is given here, and the server has to cut the requested range from it: a full
    // 10,000-byte answer to a resumed request ends with 18, as the next test shows.
    rest.file = file;
    server.Script(DownloadFilePath, {broken, rest});

    // The size and check value are those of the whole file, so they also cover the seam between
    // the two parts.
    ASSERT_EQ(StartFileDownload((server.Address() + DownloadFilePath).c_str(), DownloadSavedFile, 10000, DownloadCheckOf(file)), nullptr);
    EXPECT_EQ(WaitForEnd(), 1);
    // Compared inside EXPECT_TRUE, so that a failure does not print 10,000 raw bytes twice.
    EXPECT_TRUE(DownloadedFileText(DownloadSavedFile) == file) << "the saved file differs";
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
    // The range starts at 3000, the number of bytes already held, which is also the offset of the
    // first missing byte.
    EXPECT_EQ(requests[1], "GET /files/f.bin HTTP/1.1\r\nHost: " + server.Address() +
                               "\r\nRange: bytes=3000-\r\nUser-Agent: KZV\r\n\r\n");
    // A break that was mended by the resume is not reported to the user.
    EXPECT_EQ(PendingMessage(), "");
}

// After 3,000 of 10,000 bytes only an answer of exactly 7,000 more fits. The 206 case offers
// 9,000, the rest from offset 1000, and must be refused although its status is right.
TEST_F(DownloaderTest, ResumeAcceptsOnlyTheRestOfTheSameBody)
{
    const std::string file = DownloadTestBytes(10000);
    Response broken;
    broken.raw = MakeResponse("200 OK", {"Content-Length: 10000"}, "") + file.substr(0, 3000);
    struct ResumeCase {
        const char *name;
        std::string answer;
        int result;
    };
    const std::vector<ResumeCase> cases = {
        // The whole file again would run 3,000 bytes past the buffer.
        {"200 with the whole file", MakeResponse("200 OK", {"Content-Length: 10000"}, file), 18},
        {"206 of another length", MakeResponse("206 Partial Content", {"Content-Length: 9000"}, file.substr(1000)),
         18},
        // Broken again before the resumed header ended: no second resume.
        {"closed inside the resumed header", "HTTP/1.1 206 Partial Content\r\nContent-Le", 10},
    };
    for (const ResumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        DownloaderMessages = DownloaderMessageState{};
        std::remove(DownloadSavedFile);
        const size_t before = server.Requests().size();
        // Scripted anew in each round, because every case needs the broken answer first and its
        // own answer second.
        server.Script(DownloadFilePath, {broken, Response{c.answer, "", -1, false}});
        // No expected size or check value is given, so a result of 18 comes from comparing the
        // resumed length with the first one.
        ASSERT_EQ(StartFileDownload((server.Address() + DownloadFilePath).c_str(), DownloadSavedFile, 0, 0), nullptr);
        EXPECT_EQ(WaitForEnd(), c.result);
        EXPECT_FALSE(std::ifstream(DownloadSavedFile).good());
        // The first request and one resume, and no third attempt in any case.
        EXPECT_EQ(server.Requests().size(), before + 2);
        StopDownloader();
    }
    // The messages are cleared at the start of each round, so this is the text of the last case,
    // the connection closed for the second time.
    EXPECT_EQ(PendingMessage(), "CLOSED then Socket closed");
}

TEST_F(DownloaderTest, SilenceTimesOutOnlyOnAMovingClock)
{
    Response stalled;
    // Three of ten promised bytes arrive and then nothing, while the connection stays open. Only a
    // cancel or the time-out can end this transfer.
    stalled.raw = MakeResponse("200 OK", {"Content-Length: 10"}, "abc");
    stalled.stall = true;
    server.Script(DownloadFilePath, {stalled});

    // The clock stands: the transfer waits on, and can be cancelled once
    // its length is known.
    ASSERT_EQ(StartFileDownload((server.Address() + DownloadFilePath).c_str(), DownloadSavedFile, 0, 0), nullptr);
    ASSERT_TRUE(WaitForReceived(3));
    // 300 ms of real time pass but the published clock does not move, so the transfer must still
    // be running.
    EXPECT_EQ(WaitForEnd(300), -1);
    CancelTransfer();
    // 2 is the result of a cancelled transfer; StopDownloader leaves the same one.
    EXPECT_EQ(WaitForEnd(), 2);
    EXPECT_EQ(PendingMessage(), "DOWNLOAD : Download cancelled");
    StopDownloader();

    // 16 s of silence on the game clock end it with 22.
    DownloaderMessages = DownloaderMessageState{};
    PublishDownloaderClock(5000);
    ASSERT_EQ(StartFileDownload((server.Address() + DownloadFilePath).c_str(), DownloadSavedFile, 0, 0), nullptr);
    // The clock is moved only after the three bytes are in. Moved earlier, the silence could be
    // counted from the later value and the limits below would no longer hold.
    ASSERT_TRUE(WaitForReceived(3));
    // 15,000 ms of silence is still within the limit; the step to 16,001 ms below is past it.
    PublishDownloaderClock(5000 + 15000);
    EXPECT_EQ(WaitForEnd(300), -1);
    PublishDownloaderClock(5000 + 16001);
    EXPECT_EQ(WaitForEnd(), 22);
    EXPECT_EQ(PendingMessage(), "DOWNLOAD : Time out");
    EXPECT_EQ(DownloadedFileText(DownloadSavedFile), "<missing>");
}

// Covers starts that are turned down on the spot. The request count at the end shows that of all
// the starts in this test only one reached the server.
TEST_F(DownloaderTest, StartsRefusedBeforeAnyThread)
{
    struct FileStart {
        const char *address;
        uint32_t size;
        const char *error;
    };
    // Both strings must outlive the table, which keeps only their c_str() pointers. The server
    // name has 40 characters, and the path with its slash has 80.
    const std::string longServer = std::string(40, 's') + "/file";
    const std::string longPath = "host/" + std::string(79, 'p');
    // A size of 0 means that none is given and is accepted, whereas 2 is refused as too small. An
    // address needs text before the slash and the slash itself.
    const std::vector<FileStart> starts = {
        {"host/file", 2, "Too small"},
        {"/file", 0, "Server name error"},
        {longServer.c_str(), 0, "Server name error"},
        {"host", 0, "Path name error"},
        {longPath.c_str(), 0, "Path name error"},
    };
    for (const FileStart &s : starts) {
        SCOPED_TRACE(s.address);
        const char *error = StartFileDownload(s.address, DownloadSavedFile, s.size, 0);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, s.error);
        EXPECT_FALSE(IsDownloaderBusy());
    }
    // With the session's Winsock slot released, neither kind of transfer may start. StartTransfer
    // returns nothing, so its refusal shows only in the downloader staying idle.
    WinsockRelease(WinsockUserSession);
    EXPECT_STREQ(StartFileDownload("host/file", DownloadSavedFile, 0, 0), "Could not initialise");
    StartTransfer("ABC", "MYSKIN", 512, 0, 0);
    EXPECT_FALSE(IsDownloaderBusy());
    // Taken again because the starts below need it.
    WinsockAcquire(WinsockUserSession);

    // A high-resolution skin while the option is off: 30 at once.
    AutoGetSkins = 1;
    StartTransfer("ABC", "MYSKIN", 512, 1, 0);
    EXPECT_FALSE(IsDownloaderBusy());
    // The same result that a 451 answer leads to, but set without asking the server.
    EXPECT_EQ(Downloader.result.load(), 30);
    EXPECT_NE(PendingMessage().find("ABC_MYSKIN"), std::string::npos);

    // The server says the account may not have them: the option goes off.
    AutoGetSkins = 2;
    server.Script(DownloadSkinPath, {Response{MakeResponse("451 No", {}, ""), "", -1, true}});
    StartTransfer("ABC", "MYSKIN", 512, 0, 0);
    EXPECT_EQ(WaitForEnd(), 30);
    // Dropping from 2 to 1 means that later high-resolution starts are refused at once, as in the
    // block above.
    EXPECT_EQ(AutoGetSkins, 1);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloaderTest, ManySkinsHandedOverOneAfterAnother)
{
    // Each finished skin waits for the main thread's hand-over before its
    // thread ends; the next starts only once the downloader is idle.
    constexpr int Count = 12;
    // Each body has its own length, 2000 to 2011 bytes, so a length or count left over from the
    // skin before would be noticed.
    for (int i = 0; i < Count; ++i) {
        server.Script("/ABC/512/ABC_SKIN" + std::to_string(i) + ".JPG",
                      {Response{"", DownloadTestBytes(2000 + i), -1, false}});
    }
    int handedOver = 0;
    for (int i = 0; i < Count; ++i) {
        // The name is given in small letters while the scripted path has capitals, so the transfer
        // works only if the address is built in upper case.
        StartTransfer("ABC", ("skin" + std::to_string(i)).c_str(), 512, 0, 0);
        ASSERT_TRUE(IsDownloaderBusy());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsDownloaderBusy() && std::chrono::steady_clock::now() < deadline) {
            if (IsDownloadedSkinReady()) {
                // Checked before PollDownloader, while the finished skin is still waiting in the
                // downloader.
                EXPECT_EQ(Downloader.length.load(), 2000 + i);
                EXPECT_EQ(Downloader.received.load(), 2000 + i);
                PollDownloader();
                ++handedOver;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stops the test here if the transfer hangs; going on would start a skin while another is
        // still running.
        ASSERT_FALSE(IsDownloaderBusy());
        EXPECT_EQ(Downloader.result.load(), 1);
    }
    // Counts the hand-overs themselves: each skin must become ready exactly once.
    EXPECT_EQ(handedOver, Count);
    EXPECT_EQ(server.Requests().size(), static_cast<size_t>(Count));
    EXPECT_EQ(PendingMessage(), "");
}

TEST_F(DownloaderTest, StopEndsAThreadWaitingForTheHandOver)
{
    server.Script(DownloadSkinPath, {Response{"", DownloadTestBytes(100), -1, false}});
    StartTransfer("ABC", "MYSKIN", 512, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Deliberately waits without PollDownloader, so the thread stays in its wait for the hand-over
    // when StopDownloader is called.
    while (!IsDownloadedSkinReady() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(IsDownloadedSkinReady());
    StopDownloader();
    EXPECT_FALSE(IsDownloaderBusy());
    EXPECT_FALSE(IsDownloadedSkinReady());
    // The skin had arrived in full, yet the stop turns its result into 2, and the buffer pointer
    // is cleared with it.
    EXPECT_EQ(Downloader.result.load(), 2);
    EXPECT_EQ(Downloader.data, nullptr);
}

TEST_F(DownloaderTest, SkinsDuringAGameSessionUseTheSmallerHeaderBuffer)
{
    // A header of about 800 bytes fits the whole buffer but not the 768
    // bytes a game session leaves it.
    std::vector<std::string> lines = {"Content-Length: 5000"};
    // Each line is 70 characters and a two-byte line end, so the eleven alone take 792 bytes: more
    // than 768, while the whole header stays below 1,024.
    for (int i = 0; i < 11; ++i) {
        lines.push_back("X-Filler: " + std::string(60, 'z'));
    }
    const std::string body = DownloadTestBytes(5000);
    server.Script(DownloadSkinPath, {Response{MakeResponse("200 OK", lines, body), "", -1, true}});
    server.Script("/ABC/512/ABC_PLAIN.JPG", {Response{"", body, -1, true}});
    struct SessionCase {
        const char *skin;
        bool session;
        int result;
    };
    // The same answer succeeds without a session and ends with 25 in one, so the limit alone makes
    // the difference. The last case shows that the smaller buffer restricts the header and not the
    // body: 5,000 bytes need at least seven steps of 768.
    const SessionCase cases[] = {
        {"MYSKIN", false, 1},
        {"MYSKIN", true, 25},
        // A body of several 768-byte steps.
        {"PLAIN", true, 1},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(std::string(c.skin) + (c.session ? " in a session" : ""));
        std::unique_ptr<GameSession> session;
        if (c.session) {
            session = std::make_unique<GameSession>();
            // Set before StartTransfer, which picks the header limit by whether a session exists.
            GameSessionPtr = session.get();
        }
        StartTransfer("ABC", c.skin, 512, 0, 0);
        EXPECT_EQ(Downloader.headerLimit, c.session ? 768 : 1024);
        EXPECT_EQ(WaitForEnd(), c.result);
        // Cleared before the unique_ptr destroys the session at the end of the round, so the
        // global never points at a dead object.
        GameSessionPtr = nullptr;
    }
}

// Queues two skins and plays the main loop's part until both are in the cache. With a session
// present a finished skin is kept there and does not become a texture.
TEST_F(DownloaderTest, QueuedSkinsRunOneAtATimeAndWaitInTheCacheDuringASession)
{
    const SkinDownloadConditions conditions;
    server.Script("/HEL/256/HEL_LID.JPG", {Response{"", DownloadTestBytes(300), -1, false}});
    server.Script(DownloadSkinPath, {Response{"", DownloadTestBytes(3000), -1, false}});
    auto session = std::make_unique<GameSession>();
    GameSessionPtr = session.get();
    // The helmet is queued first, and the order of the requests below shows that the queue runs
    // first in, first out.
    ASSERT_EQ(QueueSkinDownload("HEL", "lid", 1, 0, 0), 1);
    ASSERT_EQ(QueueSkinDownload("ABC", "MySkin", 1, 0, 0), 1);
    // The session's skin poll starts the next skin every frame; the main
    // loop hands finished ones over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: two cached skins and an idle downloader, so that no thread is
    // still finishing when the session goes away.
    while (std::chrono::steady_clock::now() < deadline && (CachedSkinCount() < 2 || IsDownloaderBusy())) {
        // Called on every pass, also while a transfer runs; it must then leave the running one
        // alone and start nothing new.
        StartNextSkinDownload();
        if (IsDownloadedSkinReady()) {
            PollDownloader();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    GameSessionPtr = nullptr;
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /HEL/256/HEL_LID.JPG HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /ABC/512/ABC_MYSKIN.JPG HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(IsSkinCached("HEL", "LID"), 1);
    // Queued as "MySkin" and found as "myskin": the cache lookup ignores case.
    EXPECT_EQ(IsSkinCached("ABC", "myskin"), 1);
    EXPECT_EQ(FindTexture("ABC_MySkin"), nullptr);
    // The lock is held across both calls, so they look at the same state of the queue. Even with
    // room for one entry nothing is copied, so finished skins do not remain queued.
    SkinQueue.lock();
    EXPECT_EQ(SkinQueue.copyEntries(nullptr, 0), 0);
    SkinDownloadEntry entry;
    EXPECT_EQ(SkinQueue.copyEntries(&entry, 1), 0);
    SkinQueue.unlock();
    EXPECT_EQ(PendingMessage(), "");
}

TEST_F(DownloaderTest, ReservedServerNameIsNeverAsked)
{
    // Without the variable the downloader falls back on its built-in server name, which does not
    // resolve.
    unsetenv("KZV_SKIN_SERVER");
    StartTransfer("ABC", "MYSKIN", 512, 0, 0);
    EXPECT_EQ(WaitForEnd(), 3);
    // SetUp clears this flag for each test, because it outlives the failed transfer.
    EXPECT_EQ(Downloader.connectFailed.load(), 1);
    EXPECT_EQ(PendingMessage(), "SKIN : Could not resolve address - ABC_MYSKIN");
    // The test server is still running, so an empty log proves that the request did not go there
    // by some other way.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(DownloaderRequests, UrlEncoderEscapesAllButUnreservedCharacters)
{
    struct EncodeCase {
        const char *text;
        const char *encoded;
    };
    // Text is put in capitals first and escaped afterwards. Capitals follow Windows-1252: 0xE4
    // becomes 0xC4, but 0x9A becomes 0x8A and 0xFF becomes 0x9F. 0xF7 is the division sign and has
    // no capital, so it must stay; subtracting 0x20 would turn it into the multiplication sign.
    const EncodeCase cases[] = {
        {"\xE4 b%&#", "%C4%20B%25%26%23"},
        {"my_skin-2.~", "MY_SKIN-2.~"},
        // Bytes that would add header lines or change the path.
        {"a\r\nX: y", "A%0D%0AX%3A%20Y"},
        {"../a/b?c", "..%2FA%2FB%3FC"},
        // The code page's own capitals.
        {"\x9A\x9C\x9E\xFF\xF7", "%8A%8C%8E%9F%F7"},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.encoded);
        char out[64];
        ASSERT_TRUE(UrlEncodeUpper(out, sizeof(out), c.text));
        EXPECT_STREQ(out, c.encoded);
    }
    // "a b" becomes "A%20B", which needs six bytes with its terminator. On failure the buffer
    // holds an empty string and not a cut-off piece that could end up in an address.
    char small[4];
    EXPECT_FALSE(UrlEncodeUpper(small, sizeof(small), "a b"));
    EXPECT_STREQ(small, "");
}

TEST(DownloaderRequests, EachFormByteForByte)
{
    // The account as StartTransfer copies it from the settings.
    CopyString(Downloader.userName, "Joe D", sizeof(Downloader.userName));
    CopyString(Downloader.password, "secret", sizeof(Downloader.password));

    // Fills the global Downloader directly and builds the request text without starting a
    // transfer. Every call sets all of these fields, since the ones from the call before would
    // otherwise carry over.
    auto request = [](int kind, const char *code, const char *skin, int size, int high, int head, int resume) {
        Downloader.kind = kind;
        CopyString(Downloader.code, code, sizeof(Downloader.code));
        CopyString(Downloader.skin, skin, sizeof(Downloader.skin));
        Downloader.imageSize = size;
        Downloader.highResolution = high;
        Downloader.headOnly = head;
        Downloader.resumeOffset = resume;
        CopyString(Downloader.server, "skins.example:8080", sizeof(Downloader.server));
        CopyString(Downloader.path, "/up/data/x.dat", sizeof(Downloader.path));
        char out[512];
        const int n = BuildDownloadRequest(out, sizeof(out));
        // The request is taken by its returned length; a negative one means that none could be
        // built.
        return n < 0 ? std::string("<none>") : std::string(out, static_cast<size_t>(n));
    };
    char crc[9];
    // Eight hex digits and the terminator fill the nine bytes. The checksum is taken over the user
    // name in capitals and the password as it stands, so "Joe D" and "secret" give "JOE Dsecret".
    std::snprintf(crc, sizeof(crc), "%08X", Crc32OfString("JOE Dsecret"));
    EXPECT_EQ(request(DownloadKindFile, "", "", 0, 0, 0, 0),
              "GET /up/data/x.dat HTTP/1.1\r\nHost: skins.example:8080\r\nUser-Agent: KZV\r\n\r\n");
    EXPECT_EQ(request(DownloadKindFile, "", "", 0, 0, 0, 3000),
              "GET /up/data/x.dat HTTP/1.1\r\nHost: skins.example:8080\r\nRange: bytes=3000-\r\nUser-Agent: "
              "KZV\r\n\r\n");
    EXPECT_EQ(request(DownloadKindSkin, "XRT", "my skin", 512, 0, 0, 0),
              "GET /XRT/512/XRT_MY%20SKIN.JPG HTTP/1.1\r\nHost: skins.example:8080\r\nUser-Agent: KZV\r\n\r\n");
    EXPECT_EQ(request(DownloadKindSkin, "HEL", "red", 256, 0, 1, 0),
              "HEAD /HEL/256/HEL_RED.JPG HTTP/1.1\r\nHost: skins.example:8080\r\nUser-Agent: KZV\r\n\r\n");
    // A high-resolution skin goes to a different address: the checksum, the user name, an escaped
    // "&" (%26) and then code_skin. The image size does not appear in it. The second %26, near the
    // end, belongs to the skin's own name.
    EXPECT_EQ(request(DownloadKindSkin, "XRT", "\xE4 b%&#", 512, 1, 0, 700),
              std::string("GET /skin.php?s=") + crc +
                  "JOE%20D%26XRT_%C4%20B%25%26%23 HTTP/1.1\r\nHost: skins.example:8080\r\nRange: "
                  "bytes=700-\r\nUser-Agent: KZV\r\n\r\n");
    // Downloader is shared with the other tests, so the offset of 700 from the last request must
    // not stay behind.
    Downloader.resumeOffset = 0;
}

}  // namespace
