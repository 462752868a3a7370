/*
 * Drives the message lines from printing to recall: cutting, colours, filters, expiry, the log
 * file, the echo, InSim and lines from worker threads. A printed line is appended to MessageLines;
 * a full table, its age, a withdrawal or a clear moves it to MessageHistory, where the newest line
 * sits in the last slot. All of this state is global, so the fixtures clear it around each test,
 * though the history keeps lines of earlier tests. The second fixture puts a fake clock and fake
 * services under the printer, both reading Upper, so tests set time, filters and connections by
 * assignment.
 */
#include "ui/message_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "platform/timer.h"
#include "test_files.h"
#include "ui/font.h"
#include "ui/translation.h"

namespace {

namespace fs = std::filesystem;

class MessageLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Moves the current lines into the history instead of dropping them, so a test may only
        // rely on history slots it has filled itself.
        ClearMessageLines();
        DebugLogPath[0] = 0;
        MessageLineEcho = 0;
    }
    void TearDown() override
    {
        ClearMessageLines();
        DebugLogPath[0] = 0;
        MessageLineEcho = 0;
    }
};

TEST_F(MessageLinesTest, TwentyFirstLinePushesTheOldestIntoTheHistory)
{
    // The bound is inclusive, so 21 lines go into a table of 20 and the first one has to leave.
    for (int i = 0; i <= MessageLineLimit; ++i) {
        PrintMessageArg("line %d", i, &MessageColours[ColourLightGrey]);
    }
    EXPECT_EQ(MessageLineCount, MessageLineLimit);
    EXPECT_STREQ(MessageLines[0].Text, "line 1");
    EXPECT_STREQ(MessageLines[MessageLineLimit - 1].Text, "line 20");
    // A line keeps the pointer to its colour, so addresses are compared.
    EXPECT_EQ(MessageLines[MessageLineLimit - 1].Colour, &MessageColours[ColourLightGrey]);
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 1].Text, "line 0");

    ClearMessageLines();
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_STREQ(MessageLines[0].Text, "");
    EXPECT_STREQ(MessageHistory[0].Text, "line 1");
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 1].Text, "line 20");
}

TEST_F(MessageLinesTest, LongTextIsCutAndEmptyTextAddsNothing)
{
    const std::string longText(300, 'm');
    PrintMessage(longText.c_str(), &MessageColours[ColourSalmon]);
    PrintMessage("", &MessageColours[ColourSalmon]);
    PrintMessage(nullptr, &MessageColours[ColourSalmon]);
    EXPECT_EQ(MessageLineCount, 1);
    // One byte of the line is kept for the terminator, and the empty and the null text have added
    // no line.
    EXPECT_EQ(std::string(MessageLines[0].Text), std::string(MessageTextSize - 1, 'm'));
}

TEST_F(MessageLinesTest, LinesOlderThanSixSecondsExpire)
{
    PrintMessage("old", &MessageColours[ColourWhite]);
    PrintMessage("new", &MessageColours[ColourWhite]);
    // This fixture sets no fake clock, so the line is made old by moving its time back one
    // millisecond beyond its life.
    MessageLines[0].Time = PlatformTimeMs() - MessageLifeMs - 1;

    ExpireMessageLines();

    EXPECT_EQ(MessageLineCount, 1);
    EXPECT_STREQ(MessageLines[0].Text, "new");
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 1].Text, "old");
}

// A line withdrawn by its text goes into the history at once, every copy
// of it; other lines, and lines that only begin alike, stay in order.
TEST_F(MessageLinesTest, LinesWithdrawnByTheirTextGoIntoTheHistory)
{
    for (const char *text : {"hint", "other", "hint", "hint and more"}) {
        PrintMessage(text, &MessageColours[ColourLightGrey]);
    }
    RemoveMessageLinesShowing("hint");
    ASSERT_EQ(MessageLineCount, 2);
    EXPECT_STREQ(MessageLines[0].Text, "other");
    EXPECT_STREQ(MessageLines[1].Text, "hint and more");
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 1].Text, "hint");
    // Both copies leave although another line stood between them, so they fill the last two
    // history slots.
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 2].Text, "hint");
    RemoveMessageLinesShowing("absent");
    EXPECT_EQ(MessageLineCount, 2);
}

TEST_F(MessageLinesTest, LinesAreLoggedOnlyWhileALogFileIsNamed)
{
    std::error_code ec;
    // Files left by an earlier run would spoil the checks; the error code keeps a missing file
    // from throwing.
    fs::remove(DefaultDebugLogName, ec);
    fs::remove("lines.log", ec);

    PrintMessage("not logged", &MessageColours[ColourWhite]);
    // With an empty path not even the default log is created.
    EXPECT_FALSE(fs::exists(DefaultDebugLogName));

    std::strcpy(DebugLogPath, "lines.log");
    PrintMessage("^3logged", &MessageColours[ColourWhite]);
    AddMessageLine("hidden but logged", &MessageColours[ColourWhite], MessageTargetHidden);
    const std::string log = ReadFileText("lines.log");
    EXPECT_NE(log.find("logged\n"), std::string::npos);
    EXPECT_NE(log.find("hidden but logged\n"), std::string::npos);
    EXPECT_EQ(log.find("not logged"), std::string::npos);
    // The hidden line is the third one printed, so it takes a slot in the table like the visible
    // ones.
    EXPECT_EQ(MessageLines[2].Flags, MessageFlagHidden);
}

TEST_F(MessageLinesTest, EchoPrintsVisibleLinesWithoutColours)
{
    MessageLineEcho = 1;
    testing::internal::CaptureStdout();
    PrintMessage("^1Warning : ^7another instance", &MessageColours[ColourSalmon]);
    AddMessageLine("hidden", &MessageColours[ColourWhite], MessageTargetHidden);
    AddMessageLine("latin", &MessageColours[ColourWhite], MessageTargetLatin);
    // The echo drops the "^1" and "^7" codes, skips the hidden line and ends each line with a
    // newline.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning : another instance\nlatin\n");
}

// A fake clock, connection table, InSim and sound for the printer's paths.
struct FakeUpper {
    // Moves only when a test adds to it, so ages are exact to the millisecond.
    uint32_t now = 100000;
    int hud = 0;
    int suppressed = 0;
    int inSim = 1;
    // The one character the fake reports as an InSim command prefix.
    char prefix = '!';
    // What InSim was sent, in call order: connection id, player id, user type, start of the text,
    // text.
    std::vector<std::tuple<int, int, int, int, std::string>> sent;
    std::vector<int> sounds;
};
FakeUpper Upper;

void RegisterFakes()
{
    MessageLineServices services = {};
    // Connections 0 to 2 exist, so 3 is the first one beyond the table.
    services.connectionCount = [] { return 3; };
    services.playerName = [](int c) -> const char * {
        // Static, because the returned pointer must stay valid after the call; 31 characters make
        // a chat line long enough to be cut.
        static const std::string longName(31, 'n');
        return c == 0 ? "Own ^9Name" : c == 1 ? "Guest" : longName.c_str();
    };
    // The different offsets show swapped arguments: connection 1 gives connection id 11 and player
    // id 21.
    services.inSimConnectionId = [](int c) { return c + 10; };
    services.playerId = [](int c) { return c + 20; };
    services.inSimActive = [] { return Upper.inSim; };
    services.isInSimPrefixInUse = [](char c) { return c == Upper.prefix ? 1 : 0; };
    services.inSimSendMessageOut = [](int connectionId, int playerId, int userType, int textStart,
                                      const char *text) {
        Upper.sent.emplace_back(connectionId, playerId, userType, textStart, text);
    };
    services.messagesSuppressed = [] { return Upper.suppressed; };
    services.hudShown = [] { return Upper.hud; };
    services.playInterfaceSound = [](int n) { Upper.sounds.push_back(n); };
    SetMessageLineServices(services);
    SetMessageClock([] { return Upper.now; });
}

class MessagePathsTest : public MessageLinesTest {
protected:
    void SetUp() override
    {
        MessageLinesTest::SetUp();
        Upper = FakeUpper{};
        RegisterFakes();
        MessageFilter = 0;
        NetworkDebug = 0;
        InitMessageColours();
    }
    void TearDown() override
    {
        SetMessageLineServices({});
        SetMessageClock(nullptr);
        MessageFilter = 0;
        NetworkDebug = 0;
        MessageLinesTest::TearDown();
    }
    static void Chat(const char *text, int connection)
    {
        // The text starts at byte 4, and the copy stops one byte short of the end, so the zeroed
        // last byte always terminates it.
        uint8_t packet[4 + MessageTextSize * 2] = {};
        std::strncpy(reinterpret_cast<char *>(packet + 4), text, MessageTextSize * 2 - 1);
        PrintPlayerChat(packet, connection);
    }
};

TEST_F(MessagePathsTest, ALineLivesSixSecondsOnTheMessageClock)
{
    PrintMessage("kept", &MessageColours[ColourWhite]);
    // A line whose age equals MessageLifeMs still stays; only the extra millisecond below expires
    // it.
    Upper.now += MessageLifeMs;
    ExpireMessageLines();
    EXPECT_STREQ(MessageLines[0].Text, "kept");
    Upper.now += 1;
    ExpireMessageLines();
    EXPECT_EQ(MessageLineCount, 0);
    EXPECT_STREQ(MessageHistory[MessageLineLimit - 1].Text, "kept");
}

TEST_F(MessagePathsTest, FiltersSuppressionAndTheHiddenInterfaceDropLines)
{
    struct Case {
        uint32_t filter;
        int hud;
        int suppressed;
        int systemShown;
        int chatShown;
    };
    // Filter 1 drops chat only and 2 drops system lines too; an interface state of 2 or the
    // suppression drops both kinds, while state 1 changes nothing.
    const Case cases[] = {
        {0, 0, 0, 1, 1}, {1, 0, 0, 1, 0}, {2, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 1, 0, 1, 1}, {0, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        ClearMessageLines();
        MessageFilter = c.filter;
        Upper.hud = c.hud;
        Upper.suppressed = c.suppressed;
        PrintMessage("system", &MessageColours[ColourWhite]);
        Chat("chat", 1);
        EXPECT_EQ(MessageLineCount, c.systemShown + c.chatShown) << c.filter << " " << c.hud << " " << c.suppressed;
    }
    // A connection beyond the table adds nothing.
    MessageFilter = 0;
    Upper.hud = 0;
    Upper.suppressed = 0;
    ClearMessageLines();
    Chat("nobody", 3);
    EXPECT_EQ(MessageLineCount, 0);
}

TEST_F(MessagePathsTest, ChatGetsTheNamePrefixAndMeLinesShowInYellow)
{
    Chat("good pass", 0);
    // The "^9" inside the name becomes "^7", so a player's colours do not show in the prefix.
    EXPECT_STREQ(MessageLines[0].Text, "^7Own ^7Name ^7: ^8good pass");
    // The colour codes count as well, which makes the prefix 19 bytes here.
    EXPECT_EQ(MessageLines[0].PrefixLength, std::strlen("^7Own ^7Name ^7: ^8"));
    EXPECT_EQ(MessageLines[0].Colour, &MessageColours[ColourGreen]);
    EXPECT_EQ(MessageLines[0].CodePage, 0);

    // The command matches in capitals too; the name then stands without its colour code and no
    // prefix length is stored.
    Chat("/ME hi", 1);
    EXPECT_STREQ(MessageLines[1].Text, "Guest ^8hi");
    EXPECT_EQ(MessageLines[1].Colour, &MessageColours[ColourYellow]);
    EXPECT_EQ(MessageLines[1].PrefixLength, 0);
    Chat("/x", 1);
    Chat("/me", 1);
    // An unknown slash command and a "/me" with nothing after it add no line.
    EXPECT_EQ(MessageLineCount, 2);
}

TEST_F(MessagePathsTest, InSimGetsNonHiddenLinesInThePacketFieldOrder)
{
    PrintMessage("system", &MessageColours[ColourWhite]);
    Chat("hello", 1);
    Chat("!cmd", 1);
    AddMessageLine("hidden", &MessageColours[ColourWhite], MessageTargetHidden);
    NetworkDebug = 1;
    PrintNetDebug("debug", &MessageColours[ColourWhite]);
    PrintNetDebugF("debug %d", 2, &MessageColours[ColourWhite]);
    PrintNetDebug2("debug", "two", &MessageColours[ColourWhite]);
    NetworkDebug = 0;
    PrintNetDebug("not shown", &MessageColours[ColourWhite]);

    // The start of the chat text is a byte offset into the whole line: 14 for "Guest", colour
    // codes included.
    const int prefix = static_cast<int>(std::strlen("^7Guest ^7: ^8"));
    // Of the seven lines added only three are sent: the hidden line and the three debug lines stay
    // local.
    ASSERT_EQ(Upper.sent.size(), 3u);
    EXPECT_EQ(Upper.sent[0], std::make_tuple(0, 0, 0, 0, std::string("system")));
    EXPECT_EQ(Upper.sent[1], std::make_tuple(11, 21, 1, prefix, std::string("^7Guest ^7: ^8hello")));
    // A text that begins with the prefix in use goes out with user type 2 instead of 1.
    EXPECT_EQ(Upper.sent[2], std::make_tuple(11, 21, 2, prefix, std::string("^7Guest ^7: ^8!cmd")));
    EXPECT_EQ(MessageLines[2].Flags, MessageFlagHidden);  // the guest's prefix hides it
    EXPECT_EQ(MessageLines[3].Flags, MessageFlagHidden);
    // One system, two chat, one hidden and three debug lines; the last debug call adds none
    // because NetworkDebug is 0 by then.
    EXPECT_EQ(MessageLineCount, 7);
    EXPECT_STREQ(MessageLines[5].Text, "debug 2");
    EXPECT_EQ(MessageLines[4].CodePage, 0);

    Upper.inSim = 0;
    PrintMessage("no InSim", &MessageColours[ColourWhite]);
    EXPECT_EQ(Upper.sent.size(), 3u);
}

TEST_F(MessagePathsTest, LongChatIsCutAt127BytesNeverInsideADoubleBytePair)
{
    // A chat line from a 31-character name plus 95 characters is cut to 127.
    Chat(std::string(95, 'x').c_str(), 2);
    // The prefix takes 2 + 31 + 1 + 2 + 2 + 2 = 40 bytes, so 40 + 95 = 135 bytes are cut to 127.
    EXPECT_EQ(std::strlen(MessageLines[0].Text), static_cast<size_t>(MessageTextSize - 1));

    // In a page whose byte 0x81 leads a pair, a pair across byte 127 goes whole.
    std::vector<CodePageTable> tables(10);
    // "^J" selects table 4, and its entries are indexed from CodePageFirstByte, not from byte 0.
    tables[4].entries[0x81 - CodePageFirstByte].flags = CodePageLeadByteFlags;
    CodePageTables = tables.data();
    CodePageTableCount = 10;
    // Two bytes of code and 124 letters fill offsets 0 to 125, so the first pair lies on 126 and
    // 127, across the cut.
    std::string text = "^J" + std::string(124, 'a');
    text += "\x81\x40\x81\x40";
    PrintMessage(text.c_str(), &MessageColours[ColourWhite]);
    // The tables are a local vector, so the global pointer must go before it does.
    CodePageTables = nullptr;
    CodePageTableCount = 0;
    // A plain cut at 127 would leave a lone lead byte at the end, so the line stops one byte
    // earlier.
    EXPECT_EQ(std::strlen(MessageLines[1].Text), 126u);
    EXPECT_EQ(static_cast<uint8_t>(MessageLines[1].Text[125]), 'a');
}

TEST_F(MessagePathsTest, PrintersUseTheirColoursSoundsAndResultTexts)
{
    PrintWarning("warn");
    PrintInfoBeep("info");
    PrintLoadFileError("data\\x.txt");
    PrintSaveFileError("y.txt");
    PrintLabelled("Label :", "a", &MessageColours[ColourWhite]);
    PrintLabelled("Label", "b", &MessageColours[ColourWhite]);
    PrintMessageLatinTail("a", "b", &MessageColours[ColourWhite]);
    PrintInfoF("%d-%s", 3, "z");
    EXPECT_EQ(MessageLines[0].Colour, &MessageColours[ColourSalmon]);
    EXPECT_EQ(MessageLines[1].Colour, &MessageColours[ColourLightGrey]);
    EXPECT_STREQ(MessageLines[2].Text, "Could not load file : ^Ldata\\x.txt");
    EXPECT_STREQ(MessageLines[3].Text, "Could not save file : ^Ly.txt");
    EXPECT_STREQ(MessageLines[4].Text, "Label : a");
    // The missing " :" is added, so labels with and without it look the same.
    EXPECT_STREQ(MessageLines[5].Text, "Label : b");
    EXPECT_STREQ(MessageLines[6].Text, "a ^Lb");
    EXPECT_STREQ(MessageLines[7].Text, "3-z");
    // Eight calls play just two sounds, 4 and then 2.
    EXPECT_EQ(Upper.sounds, (std::vector<int>{4, 2}));
}

TEST_F(MessagePathsTest, RecallWalksTheCurrentLinesThenTheHistory)
{
    char buffer[MessageTextSize];
    int codePage = -1;
    // Emptied by hand, as ClearMessageLines would only add to the history.
    for (MessageLine &line : MessageHistory) {
        line = MessageLine{};
    }
    // Restarted so that the sequence numbers below are known.
    MessageSequence = 0;
    EXPECT_EQ(RecallMessageBefore(buffer, -1, sizeof(buffer), &codePage), -1);  // nothing at all
    EXPECT_EQ(RecallMessageAfter(buffer, 5, sizeof(buffer), &codePage), -1);
    EXPECT_STREQ(buffer, "");

    PrintMessage("h0", &MessageColours[ColourWhite]);       // sequence 0, goes to the history
    ClearMessageLines();
    Chat("c1", 1);                                           // sequence 1
    PrintMessage("c2", &MessageColours[ColourWhite]);       // sequence 2

    // A sequence of -1 asks for the newest line.
    EXPECT_EQ(RecallMessageBefore(buffer, -1, sizeof(buffer), &codePage), 2);
    EXPECT_STREQ(buffer, "c2");
    EXPECT_EQ(RecallMessageBefore(buffer, 2, sizeof(buffer), &codePage), 1);
    EXPECT_STREQ(buffer, "c1");  // without the name prefix
    // Before the first current line there is nothing: the sequence comes back.
    std::strcpy(buffer, "unchanged");
    EXPECT_EQ(RecallMessageBefore(buffer, 1, sizeof(buffer), &codePage), 1);
    // "h0" with sequence 0 is in the history, but the walk back does not go on into it while there
    // are current lines.
    EXPECT_STREQ(buffer, "unchanged");

    // After walks current 19..0 then history 19..0.
    EXPECT_EQ(RecallMessageAfter(buffer, 1, sizeof(buffer), &codePage), 2);
    EXPECT_STREQ(buffer, "c2");
    EXPECT_EQ(RecallMessageAfter(buffer, 0, sizeof(buffer), &codePage), 1);
    // Stepping past the newest line returns -1 and empties the buffer, where stepping back too far
    // left it unchanged.
    EXPECT_EQ(RecallMessageAfter(buffer, 2, sizeof(buffer), &codePage), -1);
    EXPECT_STREQ(buffer, "");

    ClearMessageLines();
    EXPECT_EQ(RecallMessageBefore(buffer, -1, sizeof(buffer), &codePage), 2);  // the newest history line
}

TEST_F(MessagePathsTest, WorkerThreadLinesAreQueuedAndAddedByTheMainThreadInOrder)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 1000;
    std::atomic<int> running{Threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the counter
        // is shared and outlives the threads, which are joined below.
        workers.emplace_back([t, &running] {
            for (int i = 0; i < PerThread; ++i) {
                char text[32];
                std::snprintf(text, sizeof(text), "%d %d", t, i);
                AddMessageLine(text, &MessageColours[ColourWhite], MessageTargetSystem);
            }
            --running;
        });
    }
    size_t drained = 0;
    while (running > 0 || drained < static_cast<size_t>(Threads * PerThread)) {
        DrainMessageQueue();
        ExpireMessageLines();
        // Time runs on while lines arrive, so lines also expire between the drains.
        Upper.now += 1000;
        // Counts the lines sent to InSim, since the table holds 20 at most and cannot show that
        // all 4000 came through.
        drained = Upper.sent.size();
        // When the workers are done, one more drain must bring the rest. Leaving the loop then
        // lets a lost line fail the count below instead of looping forever.
        if (running == 0 && drained < static_cast<size_t>(Threads * PerThread)) {
            DrainMessageQueue();
            drained = Upper.sent.size();
            break;
        }
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    DrainMessageQueue();
    ASSERT_EQ(Upper.sent.size(), static_cast<size_t>(Threads * PerThread));
    // The number expected next from each thread: threads may mix freely, but after "2 7" the next
    // line of thread 2 has to be "2 8".
    int next[Threads] = {};
    for (const auto &sent : Upper.sent) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(std::get<4>(sent).c_str(), "%d %d", &t, &i), 2);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, Threads);
        EXPECT_EQ(i, next[t]);
        next[t] = i + 1;
    }
}

}  // namespace
