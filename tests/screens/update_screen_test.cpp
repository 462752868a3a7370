// The update screen against the local HTTP server, in a program folder of
// its own: the mirror choice, files already installed, the retry on the
// default server, failures that install nothing, the keys, the restart data
// file and the restarter's start (a stub that records its call).
#include "screens/update_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/checksum.h"
#include "core/main_window.h"
#include "core/update_files.h"
#include "net/downloader.h"
#include "net/socket_layer.h"
#include "net/update_config.h"
#include "net/update_records.h"
#include "tests/net/http_test_server.h"
#include "tests/net/update_offer_records.h"
#include "tests/shown_text.h"
#include "tests/test_files.h"
#include "tests/ui/item_clicks.h"
#include "ui/dialogs.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"

namespace {

namespace fs = std::filesystem;
using http_test_server::Response;

// What the stub restarter and the presence lock answer.
int OthersAnswer = 0;
int StartAnswer = 0;
// One entry for each start, made of the path, a space and the argument, so the size of the list is
// the number of starts.
std::vector<std::string> StartedPrograms;
std::string StubRestarter;
// SetUp sets this to 5000, and Offer passes the same value with its records, so the screen and the
// records agree on the time.
uint32_t ScreenClock = 0;

void NoSleep(int) {}
int FakeOthers()
{
    return OthersAnswer;
}
bool StubRestarterPath(char *out, size_t size)
{
    std::snprintf(out, size, "%s", StubRestarter.c_str());
    return true;
}
// Runs no program. It notes the call and gives back StartAnswer, so files left for the restarter
// stay uninstalled in these tests.
int RecordStart(const char *path, const char *argument)
{
    StartedPrograms.push_back(std::string(path) + " " + argument);
    return StartAnswer;
}
uint32_t FakeClock()
{
    return ScreenClock;
}

// A file with restart 1 is left for the restarter and listed in the restart data file. With
// restart 0 the program puts it in place itself.
struct OfferedFile {
    const char *name;
    std::string bytes;
    int restart;
};

// Size and check are passed in, not worked out from the file, so a test can offer a record whose
// check value is 0, as it does for tiny.dat.
std::vector<uint8_t> FileRecord(const OfferedFile &file, int count, int mirrors, uint32_t size, uint32_t check)
{
    return update_offer::FileRecord(file.name, count, mirrors, file.restart, size, check,
                                    std::string("about ") + file.name);
}

// The text box over the pages is open.
bool BoxOpen()
{
    return MessageBoxDialog()->Active != 0;
}

uint32_t CheckOf(const std::string &bytes)
{
    return CrcOfBlock(bytes.data(), static_cast<int>(bytes.size()));
}

// The content depends on the name alone, so the offer, the server and the expectations all arrive
// at the same bytes without sharing a copy. For "a.dat" the length is 4 + 5 + 1 + 300 = 310 bytes.
std::string Served(const OfferedFile &file)
{
    return std::string("new ") + file.name + " " + std::string(300, 'x');
}

// Drives the screen as a child of a bare parent page, one RunChildPage call for each frame. A test
// usually calls Offer, then Serve or ServeAll, then OnMirror and RunDownloads. While reports are
// pending the screen waits, and TakeReports plays the master link's part and lets it go on. The
// current folder, an environment variable and many globals are changed, so TearDown has to put
// back what SetUp touches.
class UpdateScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/kzv_update_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        programFolder = folder;
        fs::current_path(programFolder);
        StubRestarter = (programFolder / "stub_restart").string();
        WriteFileBytes(StubRestarter, {'#', '!'});
        ASSERT_TRUE(server.Start());
        // Set after Start, because the address belongs to the running server.
        setenv("KZV_UPDATE_SERVER", server.Address().c_str(), 1);
        // Taken before the acquire below, so TearDown restores the value from before this test.
        savedSlot = WinsockUsers[WinsockUserSession];
        WinsockAcquire(WinsockUserSession);
        InitDownloader();
        PublishDownloaderClock(1000);
        DownloaderMessages = DownloaderMessageState{};
        UpdateScreenLinks = {NoSleep, FakeOthers, StubRestarterPath, RecordStart, FakeClock};
        OthersAnswer = 0;
        StartAnswer = 0;
        StartedPrograms.clear();
        ScreenClock = 5000;
        UpdateSetting = 1;
        UpdateReportState = UpdateReportIdle;
        ExitState = 0;
        ExitValue = 0;
        HostRestartState = 0;
        ClearMessageLines();
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "hostlist", 1);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, so the box or the page may still be open here.
        if (BoxOpen()) {
            CloseBox();
        }
        // The pointer is not cleared when the page frees itself. Comparing it with the parent's
        // child keeps a page that is already gone from being closed again.
        if (screen != nullptr && parent.Child == screen) {
            UpdateReportState = UpdateReportIdle;
            ClosePage(screen);
            // At most four passes, so a page that fails to close cannot hang the whole run.
            for (int i = 0; i < 4 && parent.Child != nullptr; ++i) {
                RunChildPage(&parent);
            }
        }
        StopDownloader();
        server.Stop();
        unsetenv("KZV_UPDATE_SERVER");
        WinsockUsers[WinsockUserSession] = savedSlot;
        ResetUpdateScreenServices();
        ClearUpdateFileList();
        FreeUpdateLists();
        UpdateReportState = UpdateReportIdle;
        UpdateSetting = 1;
        ExitState = 0;
        ExitValue = 0;
        HostRestartState = 0;
        DownloaderMessages = DownloaderMessageState{};
        ClearMessageLines();
        // The working folder is the one about to be deleted, so the process goes back to its old
        // folder first.
        fs::current_path(home);
        std::error_code ignored;
        // With an error code the removal reports a failure without throwing, and a leftover folder
        // does not fail the test.
        fs::remove_all(programFolder, ignored);
    }

    // The offer as the master link leaves it: every file record and mirror
    // taken, nothing more expected. Mirrors m1 and m2 on the test server.
    void Offer(const std::vector<OfferedFile> &files, int mirrors = 2)
    {
        offered = files;
        const int count = static_cast<int>(files.size());
        for (int i = 0; i < count; ++i) {
            const std::string bytes = Served(files[i]);
            // The first record alone carries the counts. With three files and two mirrors the
            // pairs are 3 and 2, then 0 and 0 twice.
            const std::vector<uint8_t> record = FileRecord(files[i], i == 0 ? count : 0, i == 0 ? mirrors : 0,
                                                           static_cast<uint32_t>(bytes.size()), CheckOf(bytes));
            TakeUpdateFileRecord(record.data(), static_cast<int>(record.size()), ScreenClock);
        }
        UpdateOffer.expectedMirrors = mirrors;
        // Mirrors are numbered from 1 in their folder and host names, but OnMirror takes a row
        // counted from 0: row 1 fetches from /m2/.
        for (int m = 1; m <= mirrors; ++m) {
            const std::string prefix = server.Address() + "/m" + std::to_string(m) + "/";
            const std::vector<uint8_t> record =
                update_offer::MirrorRecord(prefix, ("mirror" + std::to_string(m) + ".example").c_str(), m == 1 ? "Iceland" : "Chile");
            TakeUpdateMirrorRecord(record.data(), static_cast<int>(record.size()), ScreenClock);
        }
        UpdateOffer.files[0].fileCount = 0;
        UpdateOffer.expectedMirrors = 0;
        Open();
    }
    // Overwrites the screen pointer, so an earlier page has to be closed before the next offer.
    // The first frame runs here, and tests act on a page that has already run once.
    void Open()
    {
        screen = static_cast<UpdateScreen *>(CreateUpdateScreen(&parent));
        OpenChildPage(&parent, screen);
        Frame();
    }
    // The scripted path must equal the mirror's prefix plus the listed name, or the request finds
    // no answer prepared for it. A status other than 200 is sent with an empty body.
    void Serve(const char *folder, const OfferedFile &file, int status = 200)
    {
        Response response;
        if (status == 200) {
            response.file = Served(file);
        } else {
            response.raw = http_test_server::MakeResponse(std::to_string(status) + " Not Found", {}, "");
        }
        server.Script(std::string("/") + folder + "/" + file.name, {response});
    }
    // Reads the list stored by Offer, so it has to come after it.
    void ServeAll(const char *folder)
    {
        for (const OfferedFile &file : offered) {
            Serve(folder, file);
        }
    }
    // The answer is pressed first, and the frame after it lets the screen act on the closed box.
    void CloseBox()
    {
        MessageBoxAnswerPressed(MessageBoxDialog(), 0, 0);
        Frame();
    }
    void Frame()
    {
        RunChildPage(&parent);
    }
    // The condition is tested before each frame, so one that already holds runs no frame at all.
    // It is tested once more after the deadline, in case the last frame met it. A timeout gives
    // false and does not fail the test by itself, which is why callers wrap this in ASSERT_TRUE.
    bool RunUntil(const std::function<bool()> &done, int seconds = 15)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) {
                return true;
            }
            Frame();
            // Gives the threads of the download and the server time to work between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Every file downloaded and the update finished, or a box shown.
    bool RunDownloads()
    {
        // Success and refusal both give true, and false means that time ran out. A test tells the
        // first two apart with BoxOpen.
        return RunUntil([] { return UpdateReportState != UpdateReportIdle || BoxOpen(); });
    }
    // The master link's part: the reports taken and sent.
    std::vector<UpdateReportRecord> TakeReports()
    {
        std::vector<UpdateReportRecord> reports;
        while (const UpdateReportRecord *r = NextUpdateReport()) {
            reports.push_back(*r);
        }
        // This releases the screen: installing and starting the restarter happen in the frames run
        // after it.
        UpdateReportState = UpdateReportIdle;
        return reports;
    }
    // Keeps the first line of each request, cut at its first CRLF. An empty result means that
    // nothing was asked of the server.
    std::string Requested() const
    {
        std::string lines;
        for (const std::string &r : server.Requests()) {
            lines += r.substr(0, r.find("\r\n")) + "\n";
        }
        return lines;
    }
    fs::path home;
    fs::path programFolder;
    http_test_server::Server server;
    uint8_t savedSlot = 0;
    MenuPage parent;
    // Tests that see the page close by itself set this to null, so that nothing uses the freed
    // page.
    UpdateScreen *screen = nullptr;
    std::vector<OfferedFile> offered;
};

TEST_F(UpdateScreenTest, AChosenMirrorFetchesEveryFileThenTheReportedUpdateStartsTheRestarterOnce)
{
    fs::create_directories("data/misc");
    // The old files have 3 and 4 bytes, far from the offered sizes, so neither can pass for an
    // installed new one.
    WriteFileBytes("data/misc/a.dat", {'o', 'l', 'd'});
    WriteFileBytes("b.txt", {'o', 'l', 'd', '!'});
    Offer({{"data/misc/a.dat", "", 1}, {"b.txt", "", 0}, {"c.bin", "", 1}});
    ServeAll("m2");
    UpdateScreen::OnMirror(screen, 1, 0);
    ASSERT_TRUE(RunDownloads());
    ASSERT_FALSE(BoxOpen()) << MessageBoxText() << Requested();
    EXPECT_EQ(Requested(), "GET /m2/data/misc/a.dat HTTP/1.1\nGET /m2/b.txt HTTP/1.1\nGET /m2/c.bin HTTP/1.1\n");
    for (const OfferedFile &file : offered) {
        EXPECT_EQ(ReadFileText(std::string("update/") + file.name), Served(file)) << file.name;
        EXPECT_TRUE(shown_text::InMessageLines(file.name)) << file.name;
    }
    EXPECT_TRUE(shown_text::InMessageLines("Restarting..."));

    // The restart data file: the two files with byte 11, their names and
    // fields as listed.
    std::vector<uint8_t> expected = {2, 0, 0, 0};
    for (const char *name : {"data/misc/a.dat", "c.bin"}) {
        // After the 4-byte count comes one 48-byte entry for each file: the name padded with zeros
        // to 40 bytes, then 8 bytes. Two entries make 4 + 2 * 48 = 100 bytes, and b.txt is absent
        // because its restart value is 0.
        std::vector<uint8_t> entry(48, 0);
        std::memcpy(entry.data(), name, std::strlen(name));
        for (int i = 0; i < 8; ++i) {
            entry[40 + i] = static_cast<uint8_t>(0xA0 + i);
        }
        expected.insert(expected.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(ReadFileBytes(RestartFileName), expected);

    // Nothing starts while the master link has not reported; keys and
    // clicks are ignored then.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    // Esc cancels a running download, but here it must change nothing: the restarter still starts
    // further down.
    UpdateScreen::OnKey(screen, 27);
    EXPECT_TRUE(StartedPrograms.empty());
    // The new b.txt is already in the update folder, but the old one stays in place until the
    // reports are sent.
    EXPECT_EQ(ReadFileText("b.txt"), "old!");
    const std::vector<UpdateReportRecord> reports = TakeReports();
    ASSERT_EQ(reports.size(), 3u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_STREQ(reports[i].fileName, offered[i].name);
        EXPECT_EQ(std::string(reports[i].prefix), server.Address() + "/m2/");
        EXPECT_EQ(reports[i].result, 0);
    }

    // Reported: the program installs the file without byte 11 itself and
    // starts the restarter, once, and ends without the credits.
    for (int i = 0; i < 5; ++i) {
        // Several frames, so that a second start would show up as a second entry.
        Frame();
    }
    ASSERT_EQ(StartedPrograms.size(), 1u);
    EXPECT_EQ(StartedPrograms[0], StubRestarter + " kzv_restart.bin");
    EXPECT_EQ(ReadFileText("b.txt"), Served(offered[1]));
    // The recorded start ran nothing, so the old file is still in place and the new one waits
    // under update.
    EXPECT_EQ(ReadFileText("data/misc/a.dat"), "old");
    EXPECT_TRUE(fs::exists("update/data/misc/a.dat"));
    EXPECT_NE(ExitState, 0);
    EXPECT_EQ(HostRestartState, -1);
    EXPECT_EQ(UpdateSetting, 1u);
}

// The file list as the frame's items show it once the screen's frame is
// over: each row's size, then the total (an item keeps a pointer to its
// text until the frame is drawn).
TEST_F(UpdateScreenTest, TheFileListShowsEachFilesSizeAndTheTotal)
{
    Offer({{"a.dat", "", 0}, {"b.dat", "", 0}});
    // Served files of 310 bytes: 0 KB each, 1 KB together.
    ASSERT_EQ(Served(offered[0]).size(), 310u);
    item_clicks::RunCurrentScreen();
    std::vector<std::string> sizes;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        // The leading space and unit pick out the size texts, and the items are read in the order
        // they were added.
        if (item.Text.p != nullptr && std::strstr(static_cast<const char *>(item.Text.p), " KB") != nullptr) {
            sizes.push_back(static_cast<const char *>(item.Text.p));
        }
    }
    // The total is rounded from the summed bytes, not added up from the rounded rows: 310 / 1024
    // is 0.30 and shows as 0, while 620 / 1024 is 0.61 and shows as 1.
    EXPECT_EQ(sizes, (std::vector<std::string>{"0 KB", "0 KB", "1 KB"}));
}

// The mouse on the mirror list, through the item input: "start download"
// asks for a mirror and fetches nothing; a row chooses its own mirror (a
// button hands its callback the click before the row's value).
TEST_F(UpdateScreenTest, AClickedMirrorRowChoosesThatMirrorAndStartDownloadAsksForOne)
{
    Offer({{"a.dat", "", 0}});
    ServeAll("m1");
    ASSERT_EQ(CurrentScreen, screen);
    ASSERT_TRUE(item_clicks::ClickButton("start download"));
    ASSERT_TRUE(BoxOpen());
    EXPECT_STREQ(MessageBoxText(), "Please select a download mirror near you");
    CloseBox();
    EXPECT_EQ(Requested(), "");
    // Closing the box must make the update screen current again before one of its rows can be
    // clicked.
    ASSERT_EQ(CurrentScreen, screen);
    ASSERT_TRUE(item_clicks::ClickButton("mirror1.example"));
    ASSERT_TRUE(RunDownloads());
    ASSERT_FALSE(BoxOpen()) << MessageBoxText();
    EXPECT_EQ(Requested(), "GET /m1/a.dat HTTP/1.1\n");
}

TEST_F(UpdateScreenTest, AnInstalledCorrectFileIsReportedAndNotFetchedButAShortOneNeverCounts)
{
    const OfferedFile present{"present.dat", "", 1};
    const std::string bytes = Served(present);
    // The same bytes that Offer describes, so both the size and the check value match.
    WriteFileBytes("present.dat", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Offer({present, {"other.dat", "", 0}});
    ServeAll("m1");
    UpdateScreen::OnMirror(screen, 0, 0);
    ASSERT_TRUE(RunDownloads());
    EXPECT_EQ(Requested(), "GET /m1/other.dat HTTP/1.1\n");
    const std::vector<UpdateReportRecord> reports = TakeReports();
    ASSERT_EQ(reports.size(), 2u);
    // The installed file is still reported, in its place in the list, with '#' as its result where
    // a fetched file has 0.
    EXPECT_EQ(reports[0].result, '#');
    EXPECT_EQ(reports[1].result, 0);
    // Nothing of it waits for the restarter: it is installed already.
    EXPECT_EQ(ReadFileBytes(RestartFileName), std::vector<uint8_t>({0, 0, 0, 0}));
    // The page has to be gone before Open creates another one for the second offer.
    ClosePage(screen);
    Frame();

    // A listed file of 3 bytes, installed with those very bytes, has no
    // check value: it is fetched, which the downloader refuses as too small.
    ClearUpdateFileList();
    FreeUpdateLists();
    UpdateReportState = UpdateReportIdle;
    WriteFileBytes("tiny.dat", {'a', 'b', 'c'});
    OfferedFile tiny{"tiny.dat", "", 0};
    // Built by hand, since Offer would use the size and check of the served content. This record
    // says 3 bytes and check value 0.
    std::vector<uint8_t> record = FileRecord(tiny, 1, 0, 3, 0);
    TakeUpdateFileRecord(record.data(), static_cast<int>(record.size()), ScreenClock);
    UpdateOffer.files[0].fileCount = 0;
    UpdateOffer.expectedMirrors = 0;
    // With this as the sole mirror, Enter starts the download at once and does not ask for a
    // choice.
    AddDefaultUpdateMirror(ScreenClock);
    Open();
    UpdateScreen::OnKey(screen, 13);
    ASSERT_TRUE(BoxOpen());
    // The refusal comes from the download, which shows that the matching file on disk was not
    // counted as installed.
    EXPECT_STREQ(MessageBoxText(), "Too small");
}

TEST_F(UpdateScreenTest, AFailedMirrorIsRetriedOnceOnTheDefaultServer)
{
    Offer({{"a.dat", "", 0}});
    Serve("m1", offered[0], 404);
    // The default server's prefix is the bare address and a slash, so its path has no mirror
    // folder.
    server.Script("/a.dat", {Response{"", Served(offered[0])}});
    UpdateScreen::OnMirror(screen, 0, 0);
    ASSERT_TRUE(RunDownloads());
    ASSERT_FALSE(BoxOpen()) << MessageBoxText();
    EXPECT_EQ(Requested(), "GET /m1/a.dat HTTP/1.1\nGET /a.dat HTTP/1.1\n");
    EXPECT_TRUE(shown_text::InMessageLines("Trying the master server"));
    const std::vector<UpdateReportRecord> reports = TakeReports();
    // Each attempt has its own report, so one file gives two: the failed mirror first, then the
    // default server.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].result, DownloadNotFound);
    EXPECT_EQ(std::string(reports[1].prefix), server.Address() + "/");
    EXPECT_EQ(reports[1].result, 0);
    EXPECT_EQ(ReadFileText("update/a.dat"), Served(offered[0]));
}

TEST_F(UpdateScreenTest, AFileFailingOnBothServersInstallsNothingAndStartsNoRestarter)
{
    // The failing file is the first one, then the second, so the second round has a good download
    // before the failure.
    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        WriteFileBytes("a.dat", {'o', 'l', 'd', 'A'});
        WriteFileBytes("b.dat", {'o', 'l', 'd', 'B'});
        Offer({{"a.dat", "", 1}, {"b.dat", "", 0}});
        ServeAll("m1");
        Serve("m1", offered[failing], 404);
        UpdateScreen::OnMirror(screen, 0, 0);
        ASSERT_TRUE(RunDownloads());
        ASSERT_TRUE(BoxOpen());
        EXPECT_NE(std::string(MessageBoxText()), "");
        // The attempts are still reported.
        EXPECT_EQ(UpdateReportState, UpdateReportWanted);
        // With failing 0, a.dat is tried on both servers and b.dat not at all, which makes 2. With
        // failing 1, a.dat succeeds once and b.dat is tried twice, which makes 3.
        EXPECT_EQ(UpdateOffer.reportCount, failing + 2);
        TakeReports();
        CloseBox();
        ASSERT_TRUE(RunUntil([this] { return parent.Child == nullptr; }));
        screen = nullptr;
        EXPECT_TRUE(StartedPrograms.empty());
        // Holds in the second round too, where a.dat itself arrived intact: one failed file keeps
        // the whole set from being installed.
        EXPECT_EQ(ReadFileText("a.dat"), "oldA");
        EXPECT_EQ(ReadFileText("b.dat"), "oldB");
        EXPECT_EQ(ReadFileBytes(RestartFileName).size(), 0u);
        EXPECT_EQ(ExitState, 0);
        // A failed update is not a refusal by the user, so the setting stays on.
        EXPECT_EQ(UpdateSetting, 1u);
        std::error_code ignored;
        // Downloads from this round must not be found by the next one.
        fs::remove_all("update", ignored);
        server.Stop();
        ASSERT_TRUE(server.Start());
        // The address is read again because a restarted server need not come back on the same one.
        setenv("KZV_UPDATE_SERVER", server.Address().c_str(), 1);
    }
}

TEST_F(UpdateScreenTest, AnotherProgramOrAnUnsafeNameStopsTheMirrorChoice)
{
    struct Case {
        int others;
        const char *shown;
    };
    // A positive answer means another instance was found, and a negative one that the search
    // itself failed. Both stop the update before any request.
    for (const Case &c : {Case{1, "Another instance of KZV is running"}, Case{-1, "Could not enumerate windows"}}) {
        OthersAnswer = c.others;
        Offer({{"a.dat", "", 0}});
        UpdateScreen::OnMirror(screen, 0, 0);
        ASSERT_TRUE(BoxOpen());
        EXPECT_STREQ(MessageBoxText(), c.shown);
        CloseBox();
        Frame();
        // Unlike the refusal for a bad name further down, this one needs the page closed by hand.
        ClosePage(screen);
        Frame();
        ClearUpdateFileList();
    }
    OthersAnswer = 0;
    // "start download" and Enter with two mirrors ask for a mirror.
    Offer({{"a.dat", "", 0}});
    UpdateScreen::OnKey(screen, 13);
    ASSERT_TRUE(BoxOpen());
    EXPECT_STREQ(MessageBoxText(), "Please select a download mirror near you");
    CloseBox();
    Frame();
    ClosePage(screen);
    Frame();
    ClearUpdateFileList();

    // A listed name that could reach outside the folder refuses the update.
    for (const char *name : {"../kzv", "/etc/kzv", "C:kzv", "data//x"}) {
        SCOPED_TRACE(name);
        Offer({{"a.dat", "", 0}, {name, "", 1}});
        // The bad name is left out of the list, yet the good file beside it is not fetched either:
        // the whole update is refused.
        EXPECT_EQ(UpdateOffer.fileCount, 1);
        UpdateScreen::OnMirror(screen, 0, 0);
        ASSERT_TRUE(BoxOpen());
        EXPECT_STREQ(MessageBoxText(), "The update lists a file outside the program folder");
        CloseBox();
        ASSERT_TRUE(RunUntil([this] { return parent.Child == nullptr; }));
        ClearUpdateFileList();
    }
    screen = nullptr;
    // The server ran through all the cases above without a restart, so this covers every one of
    // them.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateScreenTest, EscDeclinesWhileChoosingAndCancelsADownload)
{
    Offer({{"a.dat", "", 0}});
    // Q while choosing is a lasting refusal: the next frame closes the page, the setting goes to 0
    // and the file list is freed.
    UpdateScreen::OnKey(screen, 'Q');
    Frame();
    EXPECT_EQ(parent.Child, nullptr);
    EXPECT_EQ(UpdateSetting, 0u);
    EXPECT_EQ(UpdateOffer.files, nullptr);

    // The refusal above turned the setting off, and the check at the end needs it to start at 1.
    UpdateSetting = 1;
    Offer({{"a.dat", "", 0}});
    // The answer's header and half the body, then silence.
    Response stalled;
    const std::string whole = Served(offered[0]);
    // The header announces 310 bytes and 200 are sent, so the transfer cannot complete by itself.
    stalled.raw = http_test_server::MakeResponse("200 OK", {"Content-Length: " + std::to_string(whole.size())},
                                                 whole.substr(0, 200));
    stalled.stall = true;
    server.Script("/m1/a.dat", {stalled});
    UpdateScreen::OnMirror(screen, 0, 0);
    // Waiting for all 200 bytes makes sure that Esc arrives in the middle of the transfer and not
    // before it.
    ASSERT_TRUE(RunUntil([] { return Downloader.received.load() >= 200; }));
    UpdateScreen::OnKey(screen, 27);
    ASSERT_TRUE(RunUntil([this] { return parent.Child == nullptr; }));
    screen = nullptr;
    // Esc during a download cancels this attempt alone, so the setting stays on, unlike after Q
    // above.
    EXPECT_EQ(UpdateSetting, 1u);
    EXPECT_EQ(UpdateDeclineState, UpdateFailed);
    EXPECT_FALSE(fs::exists("update/a.dat"));
    EXPECT_TRUE(StartedPrograms.empty());
}

TEST(UpdateSizeText, TheListedSizesRoundAtTheirLimits)
{
    struct Case {
        double mb;
        const char *text;
    };
    // The pairs sit on both sides of each limit. Below 0.45 MB the text is in KB, as 0.44 * 1024 =
    // 450.56 gives 451. From there it has one decimal, and from 4.95 it is in whole MB.
    for (const Case &c : {Case{0.44, "451 KB"}, Case{0.45, "0.5 MB"}, Case{4.94, "4.9 MB"}, Case{4.95, "5 MB"},
                          Case{0.0, "0 KB"}, Case{12.3, "12 MB"}}) {
        char text[32];
        // Rounded up so that a limit is really reached: 0.45 MB is 471859.2 bytes, and cutting it
        // to 471859 would fall just below 0.45.
        FormatUpdateSize(text, static_cast<int>(sizeof(text)), static_cast<uint32_t>(std::ceil(c.mb * 1048576.0)));
        EXPECT_STREQ(text, c.text) << c.mb;
    }
}

}  // namespace
