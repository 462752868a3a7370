#include "net/console.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/session_packets.h"
#include "race/game_state.h"
#include "ui/message_lines.h"
#include "ui/text_entry.h"

namespace {

uint32_t MessageNow = 0;

uint32_t MessageClock()
{
    return MessageNow;
}

int ConnectionCountNow()
{
    return ConnCount;
}

void PrintCommandText(const char *text, int colour)
{
    PrintMessage(text, &MessageColours[colour]);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetConsoleForTest();
        MessageLineServices services{};
        services.connectionCount = ConnectionCountNow;
        services.linesChanged = MarkConsoleMessagesChanged;
        SetMessageLineServices(services);
        SetMessageClock(MessageClock);
        CommandServices commands{};
        commands.printMessage = PrintCommandText;
        SetCommandServices(commands);
        MessageNow = 0;
        MessageFilter = 0;
        MessageLineEcho = 0;
        ClearMessageLines();
        ResetSession(1, 0);
        std::snprintf(ConnTable[0].name, sizeof(ConnTable[0].name), "Host");
        OnlineFlag = 1;
        GameState = 1;
        DedicatedMode = DedicatedConsole;
        std::snprintf(GameName, sizeof(GameName), "Test");
        GameClock = 10000;
        StartConsole();
        // Settle what start-up changed, so each test starts with nothing
        // pending.
        PaintConsole();
        UpdateConsole();
        ConsolePaintCount = 0;
    }

    void TearDown() override
    {
        SetMessageLineServices({});
        SetCommandServices({});
        SetMessageClock(nullptr);
        ClearMessageLines();
        ResetSession(1, 0);
        OnlineFlag = 0;
        DedicatedMode = DedicatedNone;
        MessageLineEcho = 0;
        ResetConsoleForTest();
    }

    // Runs the console once per game-clock millisecond from now for span ms;
    // change(t) runs at each t (ms after the start) listed. Gives the times
    // of the paints.
    std::vector<uint32_t> Run(uint32_t span, const std::vector<uint32_t> &changes,
                              const std::function<void()> &change = MarkConsoleListChanged)
    {
        std::vector<uint32_t> paints;
        const uint32_t start = GameClock;
        size_t next = 0;
        for (uint32_t t = 0; t <= span; ++t) {
            GameClock = start + t;
            while (next < changes.size() && changes[next] == t) {
                change();
                ++next;
            }
            const uint32_t before = ConsolePaintCount;
            UpdateConsole();
            if (ConsolePaintCount != before) {
                paints.push_back(t);
            }
        }
        return paints;
    }

    static std::string Row(const ConsoleScreen &screen, int row)
    {
        return screen.rows[row];
    }

    static ConsoleScreen Screen(int rows = 40)
    {
        static ConsoleScreen screen;
        BuildConsoleScreen(screen, rows, 120);
        return screen;
    }

    static void Type(const char *text)
    {
        for (const char *p = text; *p != 0; ++p) {
            ConsoleOnKey(static_cast<unsigned char>(*p));
        }
    }
};

struct ScheduleCase {
    const char *name;
    std::vector<uint32_t> changes;
    std::vector<uint32_t> paints;
};

// A burst is painted 120 ms after its last change, but never later than
// 240 ms after its first.
TEST_F(ConsoleTest, RepaintFollowsTheQuietAndLatestTimes)
{
    const ScheduleCase cases[] = {
        {"one change", {0}, {120}},
        {"two changes 100 ms apart", {0, 100}, {220}},
        {"two changes in one pass", {50, 50}, {170}},
        {"a change every 100 ms", {0, 100, 200, 300, 400, 500}, {240, 540}},
        {"a change after the paint", {0, 130}, {120, 250}},
    };
    for (const ScheduleCase &c : cases) {
        SCOPED_TRACE(c.name);
        GameClock = 20000;
        EXPECT_EQ(Run(1000, c.changes), c.paints);
    }
}

// Every kind of change leads to a paint; nothing changed, nothing painted.
TEST_F(ConsoleTest, EachKindOfChangeRepaints)
{
    const struct {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"a new session", [] { ResetSession(1, 0); }},
        {"a connection leaves",
         [] {
             ConnCount = 2;
             RemoveConn(1);
         }},
        {"a message line", [] { PrintMessage("news", &MessageColours[ColourWhite]); }},
        {"a message line expires",
         [] {
             MessageNow += MessageLifeMs + 1;
             ExpireMessageLines();
         }},
        {"the game state", [] { GameState = GameState == 2 ? 1 : 2; }},
        {"going off line", [] { OnlineFlag = 0; }},
        {"a key", [] { ConsoleOnKey('a'); }},
    };
    EXPECT_TRUE(Run(1000, {}).empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(1000, {10}, c.change), (std::vector<uint32_t>{130}));
    }
}

// A guest who joins shows on the console without any other change.
TEST_F(ConsoleTest, ANewConnectionRepaints)
{
    RegisterSessionPackets();
    uint8_t packet[NewUserPacketSize] = {MP_NEW_USER, 7, 0, 0};
    std::memcpy(packet + NewUserNameAt, "Guest", 5);
    // Neither the joining notice nor the joiner's start batch is wanted here.
    MessageFilter = 2;
    MultiplayerReplayPlaying = 1;
    auto join = [&] { GetGamePacketHandler(MP_NEW_USER)(0, packet, NewUserPacketSize); };
    const std::vector<uint32_t> paints = Run(1000, {10}, join);
    MultiplayerReplayPlaying = 0;
    EXPECT_EQ(paints, (std::vector<uint32_t>{130}));
    ASSERT_EQ(ConnCount, 2);
    EXPECT_EQ(Row(Screen(), ConsoleNamesRow + 1), "Guest");
}

TEST_F(ConsoleTest, CountDownMovesBothTimes)
{
    GameClock = 50000;
    MarkConsoleListChanged();
    UpdateConsole();  // quiet 50120, latest 50240
    GameClock = 50100;
    MarkConsoleListChanged();
    UpdateConsole();  // quiet 50220
    // The clock goes back by 40000: the quiet time is 10220 now.
    CountDownConsoleTimers(40000);
    GameClock = 10219;
    UpdateConsole();
    EXPECT_EQ(ConsolePaintCount, 0u);
    GameClock = 10220;
    UpdateConsole();
    EXPECT_EQ(ConsolePaintCount, 1u);

    // The latest time moved too: a steady stream of changes is painted 240 ms
    // after its first one on the new clock.
    GameClock = 60000;
    MarkConsoleListChanged();
    UpdateConsole();  // latest 60240
    CountDownConsoleTimers(50000);
    for (GameClock = 10000; GameClock <= 10240; GameClock += 20) {
        MarkConsoleListChanged();
        UpdateConsole();
        if (ConsolePaintCount == 2u) {
            break;
        }
    }
    EXPECT_EQ(GameClock, 10240u);
    EXPECT_EQ(ConsolePaintCount, 2u);
}

TEST_F(ConsoleTest, TheScreenShowsTitleStatusHostAndLines)
{
    PrintMessage("^1red^7 and white", &MessageColours[ColourWhite]);
    ConsoleScreen screen = Screen();
    EXPECT_EQ(Row(screen, ConsoleTitleRow), "KZV dedicated host 0.5Z28");
    EXPECT_EQ(Row(screen, ConsoleStatusRow).rfind("Status : ON LINE   Track : ", 0), 0u);
    EXPECT_EQ(Row(screen, ConsoleHostRow), "Test");
    EXPECT_EQ(Row(screen, ConsoleNamesRow), "Host");
    // The twelve "?" lines fill the slots before the ones shown.
    EXPECT_EQ(Row(screen, ConsoleMessagesRow), "red and white");
    EXPECT_EQ(Row(screen, ConsoleMessagesRow + 1), "");

    GameState = 2;
    EXPECT_EQ(Row(Screen(), ConsoleStatusRow).rfind("Status : IN GAME", 0), 0u);
    OnlineFlag = 0;
    EXPECT_EQ(Row(Screen(), ConsoleStatusRow).rfind("Status : OFF LINE", 0), 0u);
    DedicatedMode = DedicatedNone;
    EXPECT_EQ(Row(Screen(), ConsoleTitleRow), "KZV 0.5Z28");
}

// Twelve names a column, two columns: of 30 connections 24 are shown; an
// empty name shows as "?"; "names" shows the user names.
TEST_F(ConsoleTest, ThirtyConnectionsShowTwentyFourNames)
{
    ConnCount = 30;
    for (int i = 0; i < 30; ++i) {
        std::snprintf(ConnTable[i].name, sizeof(ConnTable[i].name), "P%d", i);
        std::snprintf(ConnTable[i].userName, sizeof(ConnTable[i].userName), "u%d", i);
    }
    ConnTable[5].name[0] = 0;
    const ConsoleScreen screen = Screen();
    std::string all;
    for (int row = 0; row < ConsoleRowCount; ++row) {
        all += Row(screen, row) + "\n";
    }
    for (int i = 0; i < 30; ++i) {
        const std::string name = "P" + std::to_string(i);
        EXPECT_EQ(all.find(name + " ") != std::string::npos || all.find(name + "\n") != std::string::npos,
                  i < 24 && i != 5)
            << name;
    }
    EXPECT_EQ(Row(screen, ConsoleNamesRow + 5), std::string("?") + std::string(ConsoleSecondColumn - 1, ' ') + "P17");
    EXPECT_EQ(Row(screen, ConsoleNamesRow + 11).substr(ConsoleSecondColumn), "P23");

    ConsoleUserNames = 1;
    EXPECT_EQ(Row(Screen(), ConsoleNamesRow).substr(0, 2), "u0");
}

// A terminal too short for eight message lines keeps the newest ones.
TEST_F(ConsoleTest, AShortTerminalKeepsTheNewestMessages)
{
    for (int i = 0; i < 8; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "line %d", i);
        PrintMessage(text, &MessageColours[ColourWhite]);
    }
    ConsoleScreen screen = Screen(ConsoleMessagesRow + 3);
    EXPECT_EQ(Row(screen, ConsoleMessagesRow), "line 5");
    EXPECT_EQ(Row(screen, ConsoleMessagesRow + 2), "line 7");
    screen = Screen(ConsoleRowCount);
    EXPECT_EQ(Row(screen, ConsoleMessagesRow), "line 0");
    EXPECT_EQ(Row(screen, ConsoleMessagesRow + 7), "line 7");
}

// Enter runs the typed line (trimmed) and empties it; Esc clears it without
// running it; the typed line and its cursor are on the screen.
TEST_F(ConsoleTest, EnterRunsTheLineAndEscClearsIt)
{
    Type("  /echo typed  ");
    ConsoleScreen screen = Screen();
    EXPECT_EQ(Row(screen, ConsoleInputRow), "  /echo typed  ");
    EXPECT_EQ(screen.cursorColumn, 15);
    const int lines = MessageLineCount;
    ConsoleOnKey(13);
    EXPECT_EQ(MessageLineCount, lines + 1);
    EXPECT_STREQ(MessageLines[MessageLineCount - 1].Text, "typed");
    EXPECT_STREQ(EntryText, "");

    Type("/echo never");
    ConsoleOnKey(27);
    EXPECT_STREQ(EntryText, "");
    ConsoleOnKey(13);
    EXPECT_EQ(MessageLineCount, lines + 1);
    EXPECT_EQ(Row(Screen(), ConsoleInputRow), "");

    // At most 64 characters.
    Type(std::string(80, 'x').c_str());
    EXPECT_LE(std::strlen(EntryText), static_cast<size_t>(ConsoleLineLength));
}

// Without a terminal, whole lines from standard input run as typed lines
// and the message lines are printed.
TEST_F(ConsoleTest, TheLineModeRunsPipedLinesAndEchoesMessages)
{
    static std::vector<std::string> input;
    input = {"/echo piped line", "", "/echo second"};
    auto readLine = [](char *out, int size) {
        if (input.empty()) {
            return false;
        }
        std::snprintf(out, static_cast<size_t>(size), "%s", input.front().c_str());
        input.erase(input.begin());
        return true;
    };
    EXPECT_FALSE(ConsoleOnTerminal());
    MessageLineEcho = 1;
    testing::internal::CaptureStdout();
    RunConsoleInputLines(readLine);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "piped line\nsecond\n");
}

}  // namespace
