// The update offer on the host list's master link, against the master's
// stand-in on the loopback (real sockets, free ports): the "AUI" file
// records and the "MIR" mirror records asked for one by one, the update
// screen opened as the list's child, the download reports sent one per
// "SUT" on a link of their own, which then closes.
#include "screens/host_list_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/shell_globals.h"
#include "net/host_list.h"
#include "core/checksum.h"
#include "core/main_window.h"
#include "net/downloader.h"
#include "net/master_link.h"
#include "net/socket_layer.h"
#include "net/update_config.h"
#include "net/update_records.h"
#include "screens/update_screen.h"
#include "tests/net/http_test_server.h"
#include "tests/net/master_stand_in.h"
#include "tests/net/update_offer_records.h"
#include "tests/test_files.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"

namespace {

using master_stand_in::MasterStandIn;
using master_stand_in::Received;

// Wall clock of the host list in these tests. It stands still until a test adds to it, so timeouts
// measured on it cannot run out while RunUntil spends real time.
uint32_t OfferWallMs = 0;
uint32_t OfferWallClock()
{
    return OfferWallMs;
}

// Arguments after the name are the file count, the mirror count, the restart flag and the size.
// The checksum is left to the helper's default here; the whole-offer test passes a real one
// because its files are really downloaded.
std::vector<uint8_t> OfferFileRecord(const char *name, int count, int mirrors, int restart, uint32_t size)
{
    return update_offer::FileRecord(name, count, mirrors, restart, size);
}

std::vector<uint8_t> OfferMirrorRecord(const char *prefix, const char *country)
{
    return update_offer::MirrorRecord(prefix, "", country);
}

// The update screen as far as the host list sees it: a child page that
// stays open, and, once every file record came, asks for the mirrors as
// the update screen does.
int OfferScreensOpened = 0;
// Run once per frame through the host list. A page marked inactive deletes itself and returns
// null, so nobody may touch it after that frame.
MenuPage *OfferScreenRun(MenuPage *page)
{
    if (!page->Active) {
        delete page;
        return nullptr;
    }
    // The null check keeps a dropped offer, whose counts may both be zero, from passing as
    // complete. The negative expectedMirrors means the mirrors were not asked for yet; storing the
    // expected number closes this branch, so later frames do not send the request again.
    if (UpdateOffer.files != nullptr && UpdateOffer.fileCount == UpdateOffer.fileCapacity &&
        UpdateOffer.expectedMirrors < 0) {
        UpdateOffer.expectedMirrors = ExpectedUpdateMirrors();
        const uint8_t request[4] = {'M', 'I', 'R', 0};
        SendToMaster(request, 4);
    }
    return page;
}
MenuPage *OpenOfferScreen(MenuPage *parent)
{
    ++OfferScreensOpened;
    // On the heap because OfferScreenRun deletes the page once it is closed.
    auto *page = new MenuPage;
    InitMenuPage(page, parent, OfferScreenRun, nullptr, nullptr, "update", 1);
    return page;
}
// An update screen that could not open.
MenuPage *OpenNoOfferScreen(MenuPage *)
{
    // Counted although nothing opens, so that a test can wait for the attempt itself.
    ++OfferScreensOpened;
    return nullptr;
}

class HostListUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        ClearMessageLines();
        ClearHostRecords();
        OfferWallMs = 100000;
        SetHostListClock(OfferWallClock);
        OfferScreensOpened = 0;
        HostListUpdateScreenOpener = OpenOfferScreen;
        // The first test looks for this value in byte 65 of the report link's request.
        UpdateSetting = 1;
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "entry", 1);
    }
    void TearDown() override
    {
        if (screen != nullptr) {
            // A closed page goes away only when it is run once more, so the child is closed and
            // run through the list while the list still exists.
            if (screen->Child != nullptr) {
                ClosePage(screen->Child);
                screen->Run(screen);
            }
            HostListScreenPage::OnClose(screen);
            ClosePage(screen);
            // The last use of the screen: this run ends the closed page, and the pointer must not
            // be followed afterwards.
            screen->Run(screen);
        }
        // The master thread gets up to 20 s of real time to end before the networking under it is
        // stopped. The steady clock is used because the test's own wall clock does not advance.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (MasterThreadRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        StopNetworking();
        ResetMasterLink();
        ResetSessionAsHost();
        master.Stop();
        unsetenv("KZV_MASTER_SERVER");
        HostListUpdateScreenOpener = CreateUpdateScreen;
        ClearUpdateFileList();
        FreeUpdateLists();
        UpdateReportState = UpdateReportIdle;
        SetHostListClock(nullptr);
        ClearHostRecords();
        GraphicsEnabled = savedGraphics;
        ClearMessageLines();
    }
    void StartMaster(const std::function<void(master_stand_in::Settings &)> &change)
    {
        master.Change(change);
        ASSERT_NE(master.Start(), 0);
        setenv("KZV_MASTER_SERVER", master.Address().c_str(), 1);
        screen = static_cast<HostListScreen *>(OpenHostListScreen(&parent));
    }
    // Frames (2 ms apart in real time) until done() holds: false when it
    // did not within the time.
    bool RunUntil(const std::function<bool()> &done, int seconds = 10)
    {
        // The condition is tested before each frame, so one that already holds costs no frame, and
        // once more after the deadline, so a change made by the last frame still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) {
                return true;
            }
            screen->Run(screen);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Packets of one tag that came on a link of the given kind. Only those of exactly 4 bytes
    // count as requests, the size OfferScreenRun sends for "MIR".
    std::vector<Received> Requests(const std::string &tag, int kind)
    {
        std::vector<Received> found;
        for (const Received &r : master.PacketsTagged(tag)) {
            if (r.bytes.size() == 4 && r.kind == kind) {
                found.push_back(r);
            }
        }
        return found;
    }

    MasterStandIn master;
    MenuPage parent;
    HostListScreen *screen = nullptr;
    int savedGraphics = 0;
};

TEST_F(HostListUpdateTest, TheOfferFillsTheListsAndEachSutTakesOneReport)
{
    StartMaster([](master_stand_in::Settings &s) {
        // The first record carries the number of files, 2, and comes without being asked for, so
        // only the second needs an "AUI" request. The number of mirrors stands in the second
        // record here and in the first one in the whole-offer test.
        s.updateFiles = {OfferFileRecord("kzv.exe", 2, 0, 1, 4000), OfferFileRecord("data/misc/new.dat", 0, 1, 0, 300)};
        s.updateMirrors = {OfferMirrorRecord("127.0.0.1:8080/files/", "Iceland")};
    });
    // The mirror is the last thing to arrive: it is asked for only when the file list is full, so
    // both files can be checked right after.
    ASSERT_TRUE(RunUntil([] { return UpdateOffer.mirrorCount == 1; }));
    EXPECT_EQ(OfferScreensOpened, 1);
    ASSERT_NE(screen->Child, nullptr);
    EXPECT_EQ(screen->state, HostListShown);
    ASSERT_EQ(UpdateOffer.fileCount, 2);
    EXPECT_STREQ(UpdateOffer.files[0].fileName, "kzv.exe");
    EXPECT_STREQ(UpdateOffer.files[1].fileName, "data/misc/new.dat");
    // 4000 + 300 from the two file records.
    EXPECT_EQ(UpdateOffer.totalSize, 4300u);
    EXPECT_STREQ(UpdateOffer.mirrors[0].prefix, "127.0.0.1:8080/files/");
    EXPECT_STREQ(UpdateOffer.mirrors[0].country, "Iceland");
    // One request for the second file, one for the mirror: no more.
    EXPECT_EQ(Requests("AUI", master_stand_in::KindHostList).size(), 1u);
    EXPECT_EQ(Requests("MIR", master_stand_in::KindHostList).size(), 1u);

    // The downloads are done: the reports go out on a kind-6 link, one per
    // "SUT", and the "SUT" after the last closes the link.
    ASSERT_TRUE(AddUpdateReport("127.0.0.1:8080/files/", "kzv.exe", 23));
    ASSERT_TRUE(AddUpdateReport("update.kzv.invalid/", "kzv.exe", 0));
    ASSERT_TRUE(AddUpdateReport("127.0.0.1:8080/files/", "data/misc/new.dat", UpdateResultAlreadyCorrect));
    // Set by hand in place of an update screen that has finished its downloads; the next frame of
    // the host list picks it up and starts sending.
    UpdateReportState = UpdateReportWanted;
    screen->Run(screen);
    EXPECT_EQ(UpdateReportState, UpdateReportSending);
    ASSERT_TRUE(RunUntil([] { return UpdateReportState == UpdateReportIdle && MasterLinkUp == 0; }));
    const std::vector<Received> reports = master.PacketsTagged("URP");
    ASSERT_EQ(reports.size(), 3u);
    const char *names[] = {"kzv.exe", "kzv.exe", "data/misc/new.dat"};
    // What byte 124 must hold for each report added above: 23 goes out as it is, the 0 of the
    // second report goes out as 255, and UpdateResultAlreadyCorrect arrives as '#'.
    const uint8_t results[] = {23, 255, '#'};
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].kind, master_stand_in::KindDownloadReports);
        ASSERT_EQ(reports[i].bytes.size(), 128u);
        // In the 128-byte report the mirror prefix takes bytes 4 to 83, the file name 84 to 123,
        // and the result byte 124.
        EXPECT_EQ(master_stand_in::TextAt(reports[i].bytes, 84, 40), names[i]);
        EXPECT_EQ(reports[i].bytes[124], results[i]) << i;
    }
    EXPECT_EQ(master_stand_in::TextAt(reports[1].bytes, 4, 80), "update.kzv.invalid/");
    // The kind-6 request carries the update setting in byte 65.
    bool registered = false;
    // The flag is needed because the loop would pass without checking anything if no such request
    // had come.
    for (const Received &r : master.Packets()) {
        if (r.bytes.size() == 76 && r.kind == master_stand_in::KindDownloadReports) {
            registered = true;
            EXPECT_EQ(r.bytes[65], 1);
        }
    }
    EXPECT_TRUE(registered);
    EXPECT_EQ(UpdateOffer.reports, nullptr);
    // The stand-in sees the link close.
    EXPECT_TRUE(RunUntil([this] { return master.OpenConnections() == 0; }, 5));
}

TEST_F(HostListUpdateTest, WithoutAnUpdateScreenTheOfferIsDroppedAndTheListGoesOn)
{
    HostListUpdateScreenOpener = OpenNoOfferScreen;
    StartMaster([](master_stand_in::Settings &s) {
        // Two files are announced, so a list that was kept would have asked for the second record.
        s.updateFiles = {OfferFileRecord("kzv.exe", 2, 0, 1, 4000), OfferFileRecord("b.dat", 0, 0, 0, 3)};
    });
    ASSERT_TRUE(RunUntil([] { return OfferScreensOpened == 1; }));
    screen->Run(screen);
    EXPECT_EQ(screen->Child, nullptr);
    EXPECT_EQ(UpdateOffer.files, nullptr);
    EXPECT_EQ(UpdateOffer.fileCount, 0);
    // Nothing more is asked for, and the screen waits for its list as before.
    EXPECT_TRUE(Requests("AUI", master_stand_in::KindHostList).empty());
    EXPECT_EQ(screen->state, HostListWaitReply);
    EXPECT_EQ(screen->closeScreen, 0);
}

TEST_F(HostListUpdateTest, UnansweredReportsGiveUpAfterTwelveSeconds)
{
    StartMaster([](master_stand_in::Settings &s) {
        s.updateFiles = {OfferFileRecord("kzv.exe", 1, 0, 1, 4000)};
        // Only the report link stays silent. The host list link still answers, so the offer itself
        // arrives as usual.
        s.scripts[master_stand_in::KindDownloadReports].silent = true;
    });
    ASSERT_TRUE(RunUntil([] { return UpdateOffer.fileCount == 1; }));
    ASSERT_NE(screen->Child, nullptr);
    ASSERT_TRUE(AddUpdateReport("update.kzv.invalid/", "kzv.exe", 0));
    UpdateReportState = UpdateReportWanted;
    screen->Run(screen);
    ASSERT_EQ(UpdateReportState, UpdateReportSending);
    // With the link up first, the timeout below is that of a connected master that never sends
    // "SUT", not that of a failed connection.
    ASSERT_TRUE(RunUntil([] { return MasterLinkUp != 0; }));
    // The clock has stood at 100000 since SetUp, so this is exactly the limit, at which the
    // reports still wait; one millisecond more ends them.
    OfferWallMs += UpdateReportTimeout;
    screen->Run(screen);
    EXPECT_EQ(UpdateReportState, UpdateReportSending);
    OfferWallMs += 1;
    screen->Run(screen);
    EXPECT_EQ(UpdateReportState, UpdateReportIdle);
    EXPECT_EQ(MasterLinkUp, 0);
    EXPECT_TRUE(master.PacketsTagged("URP").empty());
}

TEST_F(HostListUpdateTest, ALinkErrorEndsTheReports)
{
    StartMaster([](master_stand_in::Settings &s) { s.updateFiles = {OfferFileRecord("kzv.exe", 1, 0, 1, 4000)}; });
    ASSERT_TRUE(RunUntil([] { return UpdateOffer.fileCount == 1; }));
    ASSERT_NE(screen->Child, nullptr);
    // The master is gone before the reports.
    master.Stop();
    ASSERT_TRUE(AddUpdateReport("update.kzv.invalid/", "kzv.exe", 0));
    UpdateReportState = UpdateReportWanted;
    // The wall clock is not moved here, so the end must come from the link error and not from the
    // timeout.
    EXPECT_TRUE(RunUntil([] { return UpdateReportState == UpdateReportIdle; }));
    EXPECT_NE(MasterLinkError, 0);
}

// The restarter the update screen starts in the whole-offer test: a stub
// that records its call.
std::vector<std::string> RestarterCalls;
std::string RestarterStub;
void NoUpdateSleep(int) {}
int NoOtherProgram()
{
    return 0;
}
// Gives the stub's path as the restarter's, cut to the caller's buffer; true means that one was
// found.
bool RestarterStubPath(char *out, size_t size)
{
    std::snprintf(out, size, "%s", RestarterStub.c_str());
    return true;
}
int RecordRestarter(const char *path, const char *argument)
{
    RestarterCalls.push_back(std::string(path) + " " + argument);
    return 0;
}

TEST_F(HostListUpdateTest, TheUpdateScreenFetchesTheOfferReportsItAndStartsTheRestarter)
{
    namespace fs = std::filesystem;
    // The working folder belongs to the whole process, so it is kept here and put back at the end.
    // The files below are named relative to it.
    const fs::path home = fs::current_path();
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char folder[] = "/tmp/kzv_offer_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    fs::current_path(folder);
    RestarterStub = std::string(folder) + "/stub_restart";
    // The stub only has to exist as a file: RecordRestarter takes the place of the program start,
    // so it is never run.
    WriteFileBytes(RestarterStub, {'#', '!'});
    WriteFileBytes("b.dat", {'o', 'l', 'd'});
    RestarterCalls.clear();
    UpdateScreenLinks.sleepMs = NoUpdateSleep;
    UpdateScreenLinks.othersRunning = NoOtherProgram;
    UpdateScreenLinks.restarterPath = RestarterStubPath;
    UpdateScreenLinks.startProgram = RecordRestarter;
    InitDownloader();
    PublishDownloaderClock(1000);
    http_test_server::Server files;
    ASSERT_TRUE(files.Start());
    const std::string a = "new a " + std::string(500, 'a');
    const std::string b = "new b " + std::string(700, 'b');
    // Only the second mirror's paths are scripted, which is the mirror chosen below.
    files.Script("/m2/data/a.dat", {http_test_server::Response{"", a}});
    files.Script("/m2/b.dat", {http_test_server::Response{"", b}});
    // With the folder there, a missing data/a.dat at the end shows that the file was staged and
    // not that it had nowhere to go.
    fs::create_directories("data");

    HostListUpdateScreenOpener = CreateUpdateScreen;
    const std::string address = files.Address();
    StartMaster([&](master_stand_in::Settings &s) {
        // Size and checksum are taken from the bytes the file server sends. The restart flag is 1
        // for data/a.dat, which is to be staged under update/, and 0 for b.dat, which replaces the
        // old file directly.
        s.updateFiles = {update_offer::FileRecord("data/a.dat", 2, 2, 1, static_cast<uint32_t>(a.size()),
                                                  CrcOfBlock(a.data(), static_cast<int>(a.size()))),
                         update_offer::FileRecord("b.dat", 0, 0, 0, static_cast<uint32_t>(b.size()),
                                                  CrcOfBlock(b.data(), static_cast<int>(b.size())))};
        s.updateMirrors = {update_offer::MirrorRecord(address + "/m1/", "one.example", "Iceland"),
                           update_offer::MirrorRecord(address + "/m2/", "two.example", "Chile")};
    });
    // Every record asked for, one by one; then the update screen closes the
    // link.
    ASSERT_TRUE(RunUntil([] { return UpdateOffer.mirrorCount == 2 && MasterLinkUp == 0; }))
        << UpdateOffer.mirrorCount << " " << MasterLinkUp << " " << UpdateOffer.expectedMirrors << " "
        << UpdateOffer.fileCount << " " << UpdateOffer.fileRecordsSeen << " " << (screen->Child != nullptr) << " "
        << MessageLines[0].Text;
    // Down to 0 once both mirror records have come.
    EXPECT_EQ(UpdateOffer.expectedMirrors, 0);
    EXPECT_EQ(Requests("MIR", master_stand_in::KindHostList).size(), 2u);
    ASSERT_NE(screen->Child, nullptr);
    // Mirrors count from 0, so 1 picks two.example and its /m2/ prefix, which the first report
    // must then name.
    UpdateScreen::OnMirror(screen->Child, 1, 0);
    ASSERT_TRUE(RunUntil([] { return !RestarterCalls.empty(); }, 20));

    // One report per "SUT", then the link closed; the file without byte 11
    // installed by the program, the other staged for the restarter.
    const std::vector<Received> reports = master.PacketsTagged("URP");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(master_stand_in::TextAt(reports[0].bytes, 4, 80), address + "/m2/");
    EXPECT_EQ(reports[1].bytes[124], 0);
    EXPECT_EQ(RestarterCalls.size(), 1u);
    EXPECT_EQ(RestarterCalls[0], RestarterStub + " kzv_restart.bin");
    EXPECT_EQ(ReadFileText("b.dat"), b);
    EXPECT_EQ(ReadFileText("update/data/a.dat"), a);
    EXPECT_FALSE(fs::exists("data/a.dat"));
    EXPECT_EQ(ReadFileBytes("kzv_restart.bin").size(), 4u + 48u);
    EXPECT_NE(ExitState, 0);
    EXPECT_EQ(HostRestartState, -1);

    // The update asked the program to exit and restart; left set, these globals would reach the
    // tests that run later in this process.
    ExitState = 0;
    HostRestartState = 0;
    StopDownloader();
    files.Stop();
    ResetUpdateScreenServices();
    // Leave the temporary folder before deleting it. The error code overload keeps a failed
    // removal from throwing.
    fs::current_path(home);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
