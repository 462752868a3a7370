// update_cfg.txt, the update offer's file and mirror records (their checks,
// the 25-mirror limit), the report records and kzv_restart.bin.
#include "net/update_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/version.h"
#include "net/downloader.h"
#include "net/update_config.h"

namespace {

namespace fs = std::filesystem;

// A 136-byte "AUI" record.
std::vector<uint8_t> UpdateFileBytes(const char *name, int count, int mirrors, int restart, uint32_t size)
{
    // The zero fill is part of the record: it ends the name and description written below when
    // they are shorter than their fields, and leaves the unset bytes at 0.
    std::vector<uint8_t> bytes(UpdateFileRecordSize, 0);
    std::memcpy(bytes.data(), "AUI", 3);
    bytes[9] = static_cast<uint8_t>(count);
    bytes[10] = static_cast<uint8_t>(mirrors);
    bytes[11] = static_cast<uint8_t>(restart);
    std::snprintf(reinterpret_cast<char *>(bytes.data() + 20), 60, "about %s", name);
    // At most 40 bytes are written, so a long name cannot spill into byte 120, but a name of 40
    // characters or more would get no ending zero. The names passed here are all shorter.
    std::strncpy(reinterpret_cast<char *>(bytes.data() + 80), name, 40);
    for (int i = 0; i < 8; ++i) {
        // Eight distinct letters, so that the restart file test can find this field again as
        // "abcdefgh" and notice a shifted or shortened copy.
        bytes[120 + i] = static_cast<uint8_t>('a' + i);
    }
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: a size of 1000 (0x3E8) is stored as E8 03 00 00. The check bytes C0
        // C1 C2 C3 must therefore read back as 0xC3C2C1C0.
        bytes[128 + i] = static_cast<uint8_t>(size >> (8 * i));
        bytes[132 + i] = static_cast<uint8_t>(0xC0 + i);
    }
    return bytes;
}

// A 144-byte "MIR" record.
std::vector<uint8_t> UpdateMirrorBytes(const std::string &prefix)
{
    std::vector<uint8_t> bytes(UpdateMirrorRecordSize, 0);
    std::memcpy(bytes.data(), "MIR", 3);
    // The prefix field is bytes 4 to 83. The web address follows at 84 and the country at 124,
    // both ended by the zero fill because memcpy copies only their letters.
    std::strncpy(reinterpret_cast<char *>(bytes.data() + 4), prefix.c_str(), 80);
    std::memcpy(bytes.data() + 84, "www.example.invalid", 19);
    std::memcpy(bytes.data() + 124, "Wales", 5);
    return bytes;
}

// The offer, its reports and the update setting are globals, so each test works on the same state.
// The fixture empties them afterwards, because a list left standing would make the next
// BeginUpdateFileList return false.
class UpdateRecordsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClearUpdateFileList();
        FreeUpdateLists();
        UpdateReportState = UpdateReportIdle;
        UpdateSetting = 1;
        // The environment belongs to the process, and the mirror test leaves its last malformed
        // value in it.
        unsetenv("KZV_UPDATE_SERVER");
    }
};

TEST_F(UpdateRecordsTest, UpdateCfgClampsTheSettingAndAnotherVersionTurnsUpdatesOn)
{
    struct Case {
        const char *what;
        const char *text;  // null: no file
        uint32_t expected;
    };
    const std::string own = ProgramVersion;
    const std::string ownLine = "Version " + own + "\n";
    // The cases below keep bare pointers into these strings, so the vector must outlive the loop
    // and must not change after the table is built.
    const std::vector<std::string> texts = {
        ownLine + "Update 300\n",
        ownLine + "Update 0\n",
        "Version 0.5Z27\nUpdate 0\n",
        "Update 0\n",
        "Update -4\r\n" + ownLine,
        // Only seven characters of the version are kept: not this version.
        "Version " + own + "XYZ\nUpdate 0\n",
    };
    // A stored 0 holds only when the file names the running version, whether that line comes
    // before or after the setting. Any other version, or none, gives 1. Numbers are clamped to a
    // byte: 300 becomes 255 and -4 becomes 0.
    const Case cases[] = {
        {"300 read as 255", texts[0].c_str(), 255},
        {"declined by this version", texts[1].c_str(), 0},
        {"declined by an older version", texts[2].c_str(), 1},
        {"no version text", texts[3].c_str(), 1},
        {"a negative value, version last", texts[4].c_str(), 0},
        {"a version longer than seven characters", texts[5].c_str(), 1},
        {"no file: the setting stays", nullptr, 7},
    };
    // ReadUpdateCfg takes no path and looks in the current folder, so the test moves into one of
    // its own. The process id keeps parallel runs apart.
    const fs::path saved = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("kzv_update_cfg_" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::current_path(folder);
    for (const Case &c : cases) {
        // Without this the case with no file would read the text of the case before it. Removing a
        // file that is not there is no error.
        fs::remove("update_cfg.txt");
        if (c.text != nullptr) {
            // Binary mode keeps the "\r\n" case as written on every platform. The unnamed stream
            // closes at the end of the statement, so the text is on disk before it is read.
            std::ofstream("update_cfg.txt", std::ios::binary) << c.text;
        }
        // No file in the table leads to 7, so a call that failed to store its result would show up
        // in every case but the last.
        UpdateSetting = 7;  // what a run before would have left
        ReadUpdateCfg();
        EXPECT_EQ(UpdateSetting, c.expected) << c.what;
    }
    // Step out first: the folder should not be the current one while it is removed.
    fs::current_path(saved);
    fs::remove_all(folder);
}

TEST_F(UpdateRecordsTest, FileRecordsBuildTheListUpToItsCount)
{
    const std::vector<uint8_t> first = UpdateFileBytes("kzv.exe", 3, 0, 1, 1000);
    // The first record does two jobs: its byte 9 fixes how many files the list can hold, and it is
    // itself the first of them. Two more therefore fit here.
    ASSERT_TRUE(BeginUpdateFileList(first.data(), UpdateFileRecordSize, 5000));
    EXPECT_EQ(UpdateOffer.fileCapacity, 3);
    EXPECT_EQ(UpdateOffer.lastRecordTime, 5000u);
    // A second first record while the list exists is not another list.
    EXPECT_FALSE(BeginUpdateFileList(first.data(), UpdateFileRecordSize, 5001));
    const std::vector<uint8_t> second = UpdateFileBytes("data/misc/a.dat", 0, 2, 0, 20);
    const std::vector<uint8_t> third = UpdateFileBytes("data\\b.dat", 0, 0, 1, 300);
    EXPECT_TRUE(AddUpdateFileRecord(second.data(), UpdateFileRecordSize, 5100));
    EXPECT_TRUE(AddUpdateFileRecord(third.data(), UpdateFileRecordSize, 5200));
    EXPECT_FALSE(AddUpdateFileRecord(third.data(), UpdateFileRecordSize, 5300));  // past the count
    ASSERT_EQ(UpdateOffer.fileCount, 3);
    EXPECT_STREQ(UpdateOffer.files[1].fileName, "data/misc/a.dat");
    EXPECT_EQ(UpdateOffer.files[2].size, 300u);
    EXPECT_EQ(UpdateOffer.files[0].check, 0xC3C2C1C0u);
    // 1000 + 20 + 300. Had the refused fourth record been added too, the sum would be 1620.
    EXPECT_EQ(UpdateOffer.totalSize, 1320u);
    // The three records carry 0, 2 and 0 in byte 10, so the number of mirrors cannot be taken from
    // the first record alone.
    EXPECT_EQ(ExpectedUpdateMirrors(), 2);
    // A record of the wrong size or tag is not a file record.
    ClearUpdateFileList();
    std::vector<uint8_t> other = first;
    other[0] = 'B';
    EXPECT_FALSE(BeginUpdateFileList(other.data(), UpdateFileRecordSize, 0));
    EXPECT_FALSE(BeginUpdateFileList(first.data(), UpdateFileRecordSize - 1, 0));
    EXPECT_EQ(UpdateOffer.files, nullptr);
}

TEST_F(UpdateRecordsTest, FileNamesThatLeaveTheProgramsFolderAreRefused)
{
    struct Case {
        const char *name;
        bool taken;
    };
    // Both slashes count as separators. A name must be relative and have no "..", drive letter,
    // line break or empty part, which also rules out a slash at the end.
    const Case cases[] = {
        {"kzv.exe", true},
        {"data/misc/new.dat", true},
        {"data\\language\\en.txt", true},
        {"../kzv.exe", false},
        {"data/../../x.dll", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\windows\\x.dll", false},
        {"C:x.exe", false},
        {"c:\\x.exe", false},
        {"data/a\nb", false},
        {"", false},
        {"data//x.dat", false},
        {"data\\\\x.dat", false},
        {"data/", false},
        {"data/x.dat/", false},
    };
    for (const Case &c : cases) {
        // A valid first record with room for one more, so that a refusal below can only come from
        // the tested name and not from a full list.
        const std::vector<uint8_t> first = UpdateFileBytes("kzv.exe", 2, 0, 0, 1);
        ASSERT_TRUE(BeginUpdateFileList(first.data(), UpdateFileRecordSize, 0));
        const std::vector<uint8_t> bytes = UpdateFileBytes(c.name, 0, 0, 0, 1);
        EXPECT_EQ(AddUpdateFileRecord(bytes.data(), UpdateFileRecordSize, 0), c.taken) << c.name;
        EXPECT_EQ(UpdateOffer.fileCount, c.taken ? 2 : 1) << c.name;
        ClearUpdateFileList();
        // As the first record it begins no list.
        EXPECT_EQ(BeginUpdateFileList(UpdateFileBytes(c.name, 1, 0, 0, 1).data(), UpdateFileRecordSize, 0), c.taken)
            << c.name;
        ClearUpdateFileList();
    }
    // A name that fills its 40 bytes without an end is refused, not read
    // past; an unended description is cut at its field's end.
    std::vector<uint8_t> unended = UpdateFileBytes("x", 1, 0, 0, 1);
    // The next byte, 120, is 'a' and not zero, so a reader waiting for an end would run on into
    // the restarter's field.
    std::memset(unended.data() + 80, 'n', 40);
    EXPECT_FALSE(BeginUpdateFileList(unended.data(), UpdateFileRecordSize, 0));
    std::vector<uint8_t> longText = UpdateFileBytes("x", 1, 0, 0, 1);
    std::memset(longText.data() + 20, 'd', 60);
    ASSERT_TRUE(BeginUpdateFileList(longText.data(), UpdateFileRecordSize, 0));
    // The field has 60 bytes, and the last is given up for the ending zero.
    EXPECT_EQ(std::strlen(UpdateOffer.files[0].description), 59u);
}

TEST_F(UpdateRecordsTest, MirrorsStopAtTwentyFiveAndTheDefaultIsEngland)
{
    // No file list is begun here: AddUpdateMirror does not ask for one, while
    // TakeUpdateMirrorRecord, tested further down, does.
    for (int i = 0; i < UpdateMirrorLimit; ++i) {
        EXPECT_TRUE(AddUpdateMirror(UpdateMirrorBytes("m" + std::to_string(i) + "/up/").data(),
                                    UpdateMirrorRecordSize, 100 + i));
    }
    EXPECT_FALSE(AddUpdateMirror(UpdateMirrorBytes("m25/up/").data(), UpdateMirrorRecordSize, 200));
    EXPECT_EQ(UpdateOffer.mirrorCount, UpdateMirrorLimit);
    EXPECT_STREQ(UpdateOffer.mirrors[24].prefix, "m24/up/");
    EXPECT_STREQ(UpdateOffer.mirrors[24].country, "Wales");
    // The 25th mirror came at 100 + 24. The refused one at 200 must not move the time.
    EXPECT_EQ(UpdateOffer.lastRecordTime, 124u);
    // The default mirror falls under the same limit, so a full list refuses it as well.
    EXPECT_FALSE(AddDefaultUpdateMirror(300));

    // An unended prefix is refused; unended shown texts are cut.
    ClearUpdateFileList();
    std::vector<uint8_t> unended = UpdateMirrorBytes("");
    std::memset(unended.data() + 4, 'p', 80);
    EXPECT_FALSE(AddUpdateMirror(unended.data(), UpdateMirrorRecordSize, 0));
    std::vector<uint8_t> longCountry = UpdateMirrorBytes("m/");
    std::memset(longCountry.data() + 124, 'c', 20);
    ASSERT_TRUE(AddUpdateMirror(longCountry.data(), UpdateMirrorRecordSize, 0));
    EXPECT_EQ(std::strlen(UpdateOffer.mirrors[0].country), 19u);

    // The default mirror: our server under ".invalid", or the test server
    // that KZV_UPDATE_SERVER names; a malformed value is not used.
    ClearUpdateFileList();
    ASSERT_TRUE(AddDefaultUpdateMirror(0));
    EXPECT_STREQ(UpdateOffer.mirrors[0].country, "England");
    EXPECT_EQ(std::string(UpdateOffer.mirrors[0].prefix), std::string(UpdateServerName) + "/");
    // Only a host and a port above 0, written in digits alone, are used. The others lack a port,
    // have port 0, a letter after the port, a slash in the host, or no host, and fall back to the
    // built-in server.
    const char *settings[][2] = {
        {"127.0.0.1:8123", "127.0.0.1:8123/"},
        {"127.0.0.1", "update.kzv.invalid/"},
        {"127.0.0.1:0", "update.kzv.invalid/"},
        {"127.0.0.1:80x", "update.kzv.invalid/"},
        {"127.0.0.1/x:80", "update.kzv.invalid/"},
        {":80", "update.kzv.invalid/"},
    };
    for (const auto &setting : settings) {
        // The variable is read again at each call; a value remembered from the first would fail
        // the later rows.
        setenv("KZV_UPDATE_SERVER", setting[0], 1);
        EXPECT_STREQ(DefaultUpdatePrefix(), setting[1]) << setting[0];
    }
}

TEST_F(UpdateRecordsTest, ReportsCarryTheResultAndGoOutInOrder)
{
    const std::vector<uint8_t> first = UpdateFileBytes("kzv.exe", 1, 0, 0, 1);
    // A list of one file sets the room for reports: two.
    ASSERT_TRUE(BeginUpdateFileList(first.data(), UpdateFileRecordSize, 0));
    EXPECT_TRUE(AddUpdateReport("m1/up/", "kzv.exe", 23));
    EXPECT_TRUE(AddUpdateReport("update.kzv.invalid/", "kzv.exe", 0));
    // Two reports a listed file at most.
    EXPECT_FALSE(AddUpdateReport("m1/up/", "kzv.exe", UpdateResultAlreadyCorrect));
    // This drops the queued reports, so there is room again and the next report taken is the one
    // added below.
    FreeUpdateLists();
    ASSERT_TRUE(AddUpdateReport("m1/up/", "kzv.exe", UpdateResultAlreadyCorrect));
    const UpdateReportRecord *report = NextUpdateReport();
    ASSERT_NE(report, nullptr);
    // Four bytes are compared, so the zero after "URP" is checked too.
    EXPECT_EQ(std::memcmp(report->tag, "URP", 4), 0);
    EXPECT_STREQ(report->prefix, "m1/up/");
    EXPECT_STREQ(report->fileName, "kzv.exe");
    EXPECT_EQ(report->result, '#');
    EXPECT_EQ(NextUpdateReport(), nullptr);

    FreeUpdateLists();
    AddUpdateReport("a/", "f", 0);
    AddUpdateReport("b/", "f", 30);
    const UpdateReportRecord *one = NextUpdateReport();
    const UpdateReportRecord *two = NextUpdateReport();
    ASSERT_NE(two, nullptr);
    // A result of 0 is sent as 255, while others such as 30 go out unchanged. The first report is
    // read after the second was taken, so a report must stay in place until the lists are freed.
    EXPECT_EQ(one->result, 255);
    EXPECT_EQ(two->result, 30);
    EXPECT_EQ(NextUpdateReport(), nullptr);
    FreeUpdateLists();
    EXPECT_EQ(UpdateOffer.reports, nullptr);
    EXPECT_EQ(UpdateOffer.reportCount, 0);
}

TEST_F(UpdateRecordsTest, RestartFileHoldsExactlyTheRecordsWithByteElevenSet)
{
    const std::vector<uint8_t> records[] = {
        UpdateFileBytes("kzv.exe", 4, 0, 1, 10),
        UpdateFileBytes("data/misc/a.dat", 0, 0, 0, 10),
        UpdateFileBytes("data/b.dll", 0, 0, 1, 10),
        UpdateFileBytes("readme.txt", 0, 0, 0, 10),
    };
    ASSERT_TRUE(BeginUpdateFileList(records[0].data(), UpdateFileRecordSize, 0));
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(AddUpdateFileRecord(records[i].data(), UpdateFileRecordSize, 0));
    }
    // AddRestartEntry is offered every file and does the choosing itself: it returns true only for
    // the first and third, whose byte 11 is set.
    for (int i = 0; i < UpdateOffer.fileCount; ++i) {
        EXPECT_EQ(AddRestartEntry(UpdateOffer.files[i]), UpdateOffer.files[i].restart != 0);
    }
    const std::string path = "kzv_restart_" + std::to_string(getpid()) + ".bin";
    ASSERT_TRUE(WriteRestartFile(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The restarter's reader takes what the writer wrote.
    std::vector<RestartEntry> read;
    // Null means success here: the entries are read and checked right after.
    EXPECT_EQ(LoadRestartFile(path.c_str(), &read), nullptr);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_STREQ(read[1].fileName, "data/b.dll");
    std::remove(path.c_str());
    // A four-byte count, lowest byte first, then 48 bytes an entry: 40 for the name and 8 for the
    // restarter's field. Two entries make 100 bytes, starting at 4 and 52.
    ASSERT_EQ(bytes.size(), 4u + 2u * 48u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    const char *names[] = {"kzv.exe", "data/b.dll"};
    for (int i = 0; i < 2; ++i) {
        const uint8_t *entry = bytes.data() + 4 + 48 * i;
        EXPECT_STREQ(reinterpret_cast<const char *>(entry), names[i]);
        // These eight bytes have no ending zero, so the length has to be given.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(entry + 40), 8), "abcdefgh");
    }
    // Nothing downloaded: the count alone.
    FreeUpdateLists();
    // The restart entries went with the lists, yet a file is still written, holding a count of 0.
    ASSERT_TRUE(WriteRestartFile(path.c_str()));
    EXPECT_EQ(fs::file_size(path), 4u);
    std::remove(path.c_str());
    // A file that cannot be made.
    EXPECT_FALSE(WriteRestartFile("no_such_folder/kzv_restart.bin"));
}

TEST_F(UpdateRecordsTest, OfferStepsAskForTheNextRecordWhileMoreAreDue)
{
    // Two files, one mirror: the first record asks for the second.
    UpdateOfferStep step = TakeUpdateFileRecord(UpdateFileBytes("a", 2, 0, 0, 1).data(), UpdateFileRecordSize, 0);
    // Only the record that begins a list opens the screen; the second one below does not.
    EXPECT_TRUE(step.openScreen);
    EXPECT_TRUE(step.askFile);
    step = TakeUpdateFileRecord(UpdateFileBytes("b", 0, 1, 0, 1).data(), UpdateFileRecordSize, 0);
    EXPECT_FALSE(step.openScreen);
    EXPECT_FALSE(step.askFile);
    // The mirror step compares against this number, so it has to be set once the file records are
    // in and before the first mirror is taken.
    UpdateOffer.expectedMirrors = ExpectedUpdateMirrors();
    EXPECT_FALSE(TakeUpdateMirrorRecord(UpdateMirrorBytes("m/").data(), UpdateMirrorRecordSize, 0).askMirror);
    EXPECT_EQ(UpdateOffer.mirrorCount, 1);
    ClearUpdateFileList();
    // A refused record still counts: the next is asked for, and the list
    // lacks the refused file.
    TakeUpdateFileRecord(UpdateFileBytes("a", 3, 0, 0, 1).data(), UpdateFileRecordSize, 0);
    // Three records are due and this is the second, so one more is asked for. If refused records
    // did not count, the offer would ask for a fourth after "c".
    EXPECT_TRUE(TakeUpdateFileRecord(UpdateFileBytes("../b", 0, 0, 0, 1).data(), UpdateFileRecordSize, 0).askFile);
    EXPECT_FALSE(TakeUpdateFileRecord(UpdateFileBytes("c", 0, 0, 0, 1).data(), UpdateFileRecordSize, 0).askFile);
    EXPECT_EQ(UpdateOffer.fileCount, 2);
    // A single file asks for nothing; a mirror without a list is dropped.
    ClearUpdateFileList();
    EXPECT_FALSE(TakeUpdateMirrorRecord(UpdateMirrorBytes("m/").data(), UpdateMirrorRecordSize, 0).askMirror);
    EXPECT_EQ(UpdateOffer.mirrorCount, 0);
    step = TakeUpdateFileRecord(UpdateFileBytes("a", 1, 0, 0, 1).data(), UpdateFileRecordSize, 0);
    EXPECT_TRUE(step.openScreen);
    EXPECT_FALSE(step.askFile);
}

}  // namespace
