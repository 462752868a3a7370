#include "core/command_interpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/colour.h"
#include "core/controls.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// Everything the interpreter asked of the services above it.
struct Calls {
    std::vector<std::string> messages;  // "colour:text"
    std::vector<std::string> hidden;
    std::vector<std::string> chats;     // shown as the own chat
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::vector<uint8_t>> stashed;
    std::vector<std::string> hostCommands;
    std::vector<int> hostSources;
    std::vector<std::string> sessions;  // "command:argument:value"
    std::vector<std::string> spawned;
    std::vector<int> inSim;             // ports started; 0 for a stop
    int statusShown = 0;
    std::string fkey[32];
};

// The service lambdas capture nothing, so what they record and what they answer has to live at
// file scope. Tests assign a new Calls to it between steps.
Calls Seen;
int Role = CommandRoleHost;
// What the fake host command handler returns: 0 lets the line go on as chat, 1 means it was dealt
// with, and 2 means it was refused with the text in HostRefusal.
int HostResult = 0;
std::string HostRefusal;
// While false, starts are recorded and reported as successful without running anything.
bool RealProcesses = false;

CommandServices FakeServices()
{
    CommandServices s = {};
    s.printMessage = [](const char *text, int colour) {
        Seen.messages.push_back(std::to_string(colour) + ":" + text);
    };
    s.printHiddenMessage = [](const char *text) { Seen.hidden.push_back(text); };
    s.printPlayerChat = [](const char *text) { Seen.chats.push_back(text); };
    s.networkRole = [] { return Role; };
    s.handleHostCommand = [](const char *text, int source, char *result, int size) {
        Seen.hostCommands.push_back(text);
        Seen.hostSources.push_back(source);
        // The interpreter owns the result buffer, so the text is cut to the size it passed in.
        std::snprintf(result, static_cast<size_t>(size), "%s", HostRefusal.c_str());
        return HostResult;
    };
    // The bytes are copied, so the record does not depend on the packet buffer after the call.
    s.sendChatPacket = [](const uint8_t *packet, int size) { Seen.packets.emplace_back(packet, packet + size); };
    s.stashReliablePacket = [](const uint8_t *packet, int size) {
        Seen.stashed.emplace_back(packet, packet + size);
    };
    s.isInSimPrefixInUse = [](int c) { return c == '!' ? 1 : 0; };
    s.inSimStart = [](int port) { Seen.inSim.push_back(port); };
    // A stop is recorded as port 0 in the same list, which keeps starts and stops in order.
    s.inSimStop = [] { Seen.inSim.push_back(0); };
    s.printInSimStatus = [] { ++Seen.statusShown; };
    s.setFunctionKeyMessage = [](int index, const char *text) { Seen.fkey[index] = text; };
    s.sessionCommand = [](SessionCommand command, const char *argument, int value) -> const char * {
        Seen.sessions.push_back(std::to_string(command) + ":" + argument + ":" + std::to_string(value));
        // Null means the session accepted the command; a returned string becomes the error text.
        return nullptr;
    };
    s.startProcess = [](const char *program, const char *argument, int wait) {
        // The start is recorded before anything can fail, so a program that does not exist still
        // appears in the list.
        Seen.spawned.push_back(std::string(program) + "|" + argument + "|" + std::to_string(wait));
        if (!RealProcesses) {
            return 0;
        }
        // A waited run counts as failed only when its result is negative; every other result
        // becomes 0, so a program's own exit status is not taken for a failed start.
        return wait ? (PlatformRunProcess(program, argument) < 0 ? -1 : 0) : PlatformStartProcess(program, argument);
    };
    return s;
}

// The recorded form of an error message, which the interpreter prints in salmon; Grey below does
// the same for echoed text.
std::string Salmon(const std::string &text)
{
    return std::to_string(ColourSalmon) + ":" + text;
}

std::string Grey(const std::string &text)
{
    return std::to_string(ColourLightGrey) + ":" + text;
}

void WriteScript(const std::string &name, const std::string &text)
{
    fs::create_directories("data/script");
    // Binary mode keeps the line ends exactly as the test wrote them, which the CR and CRLF cases
    // rely on. The temporary stream closes at the end of the statement, so the script can be read
    // at once.
    std::ofstream("data/script/" + name + ".kzv", std::ios::binary) << text;
}

class CommandInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interpreter's state and the records are global, so a value left by one test would
        // change the next one's result.
        Seen = Calls();
        Role = CommandRoleHost;
        HostResult = 0;
        HostRefusal.clear();
        RealProcesses = false;
        SetCommandServices(FakeServices());
        SetDefaultControls();
        DedicatedMode = DedicatedNone;
        CommandErrorText[0] = 0;
        ScriptDepth = 0;
    }

    void TearDown() override
    {
        // Empty services replace the fakes, so later tests in the same program do not go on
        // recording here.
        SetCommandServices(CommandServices{});
        DedicatedMode = DedicatedNone;
    }

    // Runs the line quietly and gives its error text.
    std::string Quiet(const char *text, CommandSource source = CommandSourceLocal)
    {
        // Cleared first, because an empty result stands for success and an old error would look
        // like a new one.
        CommandErrorText[0] = 0;
        ExecuteCommand(source, text, 1);
        return CommandErrorText;
    }
};

TEST_F(CommandInterpreterTest, SettingsAndBindings)
{
    // Values beyond the range are accepted and held to its ends, with no error: 300 becomes 200,
    // -5 becomes 0 and a wheel turn of 5000 becomes 900.
    EXPECT_EQ(Quiet("/FF 300"), "");
    EXPECT_EQ(FfStrength, 200.0f);
    EXPECT_EQ(Quiet("/ff -5"), "");
    EXPECT_EQ(FfStrength, 0.0f);
    EXPECT_EQ(Quiet("/wheel_turn 5000"), "");
    EXPECT_EQ(WheelTurn, 900.0f);

    struct Case {
        const char *text;
        const char *error;
    };
    // The rows separate a missing parameter, a value that is not valid and an unknown function
    // name. The file name rows are refused for a slash, a backslash, a colon or "..", so a name
    // cannot lead out of its folder; a well-formed name with no file gets the "Can't open" text
    // instead.
    const Case cases[] = {
        {"/key T horn", "T - talk"},
        {"/key AB horn", "Parameter is not valid"},
        {"/key 5 ctrl_f1", "Unknown key function"},
        {"/key 5", "This command needs 2 parameters"},
        {"/button 3 nothing", "Unknown button function"},
        {"/axis 70", "This command needs 2 parameters"},
        {"/axis 3 wobble", "Unknown axis function"},
        {"/altf 13 hello", "Parameter is not valid"},
        {"/altf 3", "This command needs 2 parameters"},
        {"/ff", "This command needs a parameter"},
        {"/view sideways", "Parameter is not valid"},
        {"/showmouse maybe", "Parameter is not valid"},
        {"/press nokey", "Parameter is not valid"},
        {"/car ZZZ", "Unknown car parameter"},
        {"/run ../x", "Parameter is not valid"},
        {"/savekb a/b", "Parameter is not valid"},
        {"/loadkb a:b", "Parameter is not valid"},
        {"/player ..", "Parameter is not valid"},
        {"/setup a\\b", "Parameter is not valid"},
        {"/spr ../../x", "Parameter is not valid"},
        {"/mpr x", "Command is for entry screen only"},
        {"/run missing", "Can't open : data\\script\\missing.kzv"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Quiet(c.text), c.error) << c.text;
    }

    EXPECT_EQ(Quiet("/key 5 horn"), "");
    EXPECT_EQ(KeyBindingTable[FunctionHorn].key, '5');
    EXPECT_EQ(Quiet("/key 5 gear_1"), "");
    EXPECT_EQ(KeyBindingTable[FunctionFirstGear].key, '5');
    EXPECT_EQ(Quiet("/button 3 ctrl_f1"), "");
    EXPECT_EQ(KeyBindingTable[FunctionCtrlF1].button, 3);
    // Axis numbers are held to -1 to 63 instead of being refused, so 70 binds axis 63 and -9 binds
    // -1.
    EXPECT_EQ(Quiet("/axis 70 steer"), "");
    EXPECT_EQ(AxisBindingTable[AxisSteer].axis, 63);
    EXPECT_EQ(Quiet("/axis -9 steer"), "");
    EXPECT_EQ(AxisBindingTable[AxisSteer].axis, -1);
    EXPECT_EQ(Quiet("/invert 5 throttle"), "");
    EXPECT_EQ(AxisBindingTable[AxisThrottle].invert, 1);
    EXPECT_EQ(Quiet("/altf 3 hello"), "");
    // The Ctrl and Alt messages share one array. Ctrl 12 lands in slot 19, and Ctrl 1 in slot 8 in
    // a later test, so Ctrl n is at 7 + n; Alt 3 in slot 22 fits 19 + n.
    EXPECT_EQ(Seen.fkey[22], "hello");
    EXPECT_EQ(Quiet("/ctrlf 12 /echo x"), "");
    EXPECT_EQ(Seen.fkey[19], "/echo x");
}

TEST_F(CommandInterpreterTest, ChatPackets)
{
    ExecuteCommand(CommandSourceLocal, "0123456789", 0);
    ASSERT_EQ(Seen.packets.size(), 1u);
    // The second byte is the packet's length. Four header bytes, ten characters and a closing zero
    // make 15, and one more zero pads it to 16.
    const std::vector<uint8_t> expected = {1, 16, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    EXPECT_EQ(Seen.packets[0], expected);
    EXPECT_EQ(Seen.stashed.size(), 1u);
    EXPECT_EQ(Seen.chats, std::vector<std::string>{"0123456789"});

    // A line longer than a packet holds is cut to 95 characters.
    Seen = Calls();
    const std::string longLine(120, 'x');
    ExecuteCommand(CommandSourceLocal, longLine.c_str(), 0);
    ASSERT_EQ(Seen.packets.size(), 1u);
    // 4 header bytes + 95 characters + the closing zero = 100, so the last byte must be 0 even for
    // a line that was cut.
    EXPECT_EQ(Seen.packets[0].size(), 100u);
    EXPECT_EQ(Seen.packets[0][99], 0);
    EXPECT_EQ(Seen.chats[0].size(), 95u);

    // An InSim program's prefix: only for InSim, shown but not relayed.
    Seen = Calls();
    ExecuteCommand(CommandSourceLocal, "!hello", 0);
    EXPECT_TRUE(Seen.packets.empty());
    EXPECT_TRUE(Seen.stashed.empty());
    EXPECT_EQ(Seen.chats, std::vector<std::string>{"!hello"});
    // A guest sends even that to the host.
    Role = CommandRoleGuest;
    ExecuteCommand(CommandSourceLocal, "!hello", 0);
    // The records were not cleared since the host's attempt, but that one left no packet, so the
    // single packet here is the guest's.
    EXPECT_EQ(Seen.packets.size(), 1u);
    // Offline nothing is sent.
    Seen = Calls();
    Role = CommandRoleOffline;
    ExecuteCommand(CommandSourceLocal, "alone", 0);
    EXPECT_TRUE(Seen.packets.empty());
    EXPECT_EQ(Seen.chats.size(), 1u);
}

TEST_F(CommandInterpreterTest, SayEchoAndTheHiddenCopy)
{
    ExecuteCommand(CommandSourceLocal, "/say hello", 0);
    EXPECT_EQ(Seen.packets.size(), 1u);
    EXPECT_EQ(Seen.chats, std::vector<std::string>{"hello"});
    // The hidden copy is the whole line as typed, while the chat holds just the text after the
    // command.
    EXPECT_EQ(Seen.hidden, std::vector<std::string>{"/say hello"});

    Seen = Calls();
    ExecuteCommand(CommandSourceLocal, "/echo hello", 0);
    EXPECT_TRUE(Seen.packets.empty());
    EXPECT_EQ(Seen.messages, std::vector<std::string>{Grey("hello")});

    // Quiet lines leave no hidden copy.
    Seen = Calls();
    ExecuteCommand(CommandSourceLocal, "/echo x", 1);
    EXPECT_TRUE(Seen.hidden.empty());

    DedicatedMode = DedicatedConsole;
    EXPECT_EQ(Quiet("/spec"), "Command is not for dedicated host");
    EXPECT_EQ(Quiet("/join"), "Command is not for dedicated host");
}

TEST_F(CommandInterpreterTest, UnknownWordsGoToTheHostCommands)
{
    // The next three steps go through the host handler's answers 0, 1 and 2.
    HostResult = 0;
    ExecuteCommand(CommandSourceLocal, "/unknown x", 0);
    EXPECT_EQ(Seen.hostCommands, std::vector<std::string>{"/unknown x"});
    EXPECT_EQ(Seen.packets.size(), 1u);  // then chat

    Seen = Calls();
    HostResult = 1;
    ExecuteCommand(CommandSourceLocal, "/unknown x", 0);
    EXPECT_TRUE(Seen.packets.empty());
    EXPECT_TRUE(Seen.messages.empty());

    Seen = Calls();
    HostResult = 2;
    HostRefusal = "Not allowed";
    ExecuteCommand(CommandSourceLocal, "/unknown x", 0);
    EXPECT_EQ(Seen.messages, std::vector<std::string>{Salmon("Not allowed")});

    // A quiet error keeps 91 characters.
    HostRefusal = std::string(91, 'e') + "cut";
    // The refusal is 94 characters long, so its last three, "cut", must be lost.
    EXPECT_EQ(Quiet("/unknown x"), std::string(91, 'e'));

    // An online guest sends the line straight on as chat.
    Seen = Calls();
    Role = CommandRoleGuest;
    // HostResult is still 2 here, so a call to the handler would have ended in a refusal; the
    // packet shows that it was passed over.
    ExecuteCommand(CommandSourceLocal, "/unknown x", 0);
    EXPECT_TRUE(Seen.hostCommands.empty());
    EXPECT_EQ(Seen.packets.size(), 1u);
}

TEST_F(CommandInterpreterTest, OutsideProgramsMayNotStartProgramsOrNameFiles)
{
    std::ofstream("victim.txt") << "keep";
    // The refusal has to see through nesting and letter case: a forbidden command after /say, one
    // to be stored under a function key for the user to press later, and /LOG in capitals.
    // Otherwise any of these would be a way round the plain check.
    const char *refused[] = {"/exec touch x", "/wait touch x", "/log victim.txt",
                             "/say /exec touch x", "/ctrlf 1 /exec touch x", "/altf 2 /say /wait x",
                             "/ctrlf 3 /LOG victim.txt"};
    for (const char *text : refused) {
        EXPECT_EQ(Quiet(text, CommandSourceOutside), "Command not available from outside programs") << text;
    }
    EXPECT_TRUE(Seen.spawned.empty());
    EXPECT_TRUE(Seen.hostCommands.empty());
    // Slot 8 belongs to Ctrl 1, and it is still empty: the line was refused before the message was
    // stored.
    EXPECT_EQ(Seen.fkey[8], "");
    EXPECT_TRUE(fs::exists("victim.txt"));
    EXPECT_STREQ(DebugLogPath, "");

    // The host log is the host commands' to refuse, which learn the source.
    Quiet("/hlog victim.txt", CommandSourceOutside);
    ASSERT_EQ(Seen.hostCommands.size(), 1u);
    // The source is handed on unchanged, since the host commands decide on it themselves.
    EXPECT_EQ(Seen.hostSources.back(), int(CommandSourceOutside));

    // Other commands still work from outside.
    EXPECT_EQ(Quiet("/ctrlf 1 hello", CommandSourceOutside), "");
    EXPECT_EQ(Seen.fkey[8], "hello");
}

TEST_F(CommandInterpreterTest, LocalProgramsStart)
{
    RealProcesses = true;
    EXPECT_EQ(Quiet("/wait touch waited.txt"), "");
    // /wait returns after the program has ended, so the file must exist at once, without polling.
    EXPECT_TRUE(fs::exists("waited.txt"));
    EXPECT_EQ(Quiet("/exec touch started.txt"), "");
    // /exec returns without waiting, so the file may come later; the loop looks up to 200 times, 5
    // ms apart, about a second in all.
    for (int i = 0; i < 200 && !fs::exists("started.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists("started.txt"));
    EXPECT_EQ(Seen.spawned[1], "touch|started.txt|0");
    EXPECT_EQ(Quiet("/exec no_such_program_kzv"), "Parameter is not valid");
    // The line is 86 characters, within the length a line may have, so it is the 80-character
    // parameter that is refused.
    const std::string tooLong = "/exec " + std::string(80, 'p');
    EXPECT_EQ(Quiet(tooLong.c_str()), "Parameter is too long");
    PlatformReapChildren();
}

TEST_F(CommandInterpreterTest, InSimCommand)
{
    ExecuteCommand(CommandSourceLocal, "/insim", 0);
    // Without a parameter the command neither starts nor stops InSim and just shows the status. A
    // port starts it and 0 stops it, and both show the status as well, which makes three in the
    // end.
    EXPECT_TRUE(Seen.inSim.empty());
    EXPECT_EQ(Seen.statusShown, 1);
    ExecuteCommand(CommandSourceLocal, "/insim 29999", 0);
    ExecuteCommand(CommandSourceLocal, "/insim 0", 0);
    EXPECT_EQ(Seen.inSim, (std::vector<int>{29999, 0}));
    EXPECT_EQ(Seen.statusShown, 3);
}

TEST_F(CommandInterpreterTest, EngineSoundGoesToTheSessionWhichMayRefuseIt)
{
    ExecuteCommand(CommandSourceLocal, "/enginesound", 0);
    // The record reads command, argument, value: the argument is empty and the value 0.
    EXPECT_EQ(Seen.sessions, (std::vector<std::string>{std::to_string(SessionEngineSound) + "::0"}));
    CommandServices services = FakeServices();
    services.sessionCommand = [](SessionCommand, const char *, int) -> const char * { return "no viewed car"; };
    SetCommandServices(services);
    EXPECT_EQ(Quiet("/enginesound"), "no viewed car");
}

// --- Scripts -------------------------------------------------------------------------

TEST_F(CommandInterpreterTest, ScriptsRunTheirLinesQuietly)
{
    // The first line has no slash and gets one put in front; the indented note and the empty line
    // are skipped without a message.
    WriteScript("lap1", "echo one\n   // note\n/echo two\n\n");
    ExecuteCommand(CommandSourceLocal, "//lap1", 0);
    EXPECT_EQ(Seen.messages, (std::vector<std::string>{Grey("one"), Grey("two")}));

    Seen = Calls();
    WriteScript("name", "echo a\r\naxis 70\r\necho b\n");
    RunScriptFile("name");
    // An error names the script and the line but does not stop the script, so "b" still follows.
    // The CR before each line feed is not counted as a line of its own.
    const std::vector<std::string> expected = {Grey("a"), Salmon("name : line 2 - This command needs 2 parameters"),
                                               Grey("b")};
    EXPECT_EQ(Seen.messages, expected);

    // CR-only line ends: every line counts as line 1.
    Seen = Calls();
    WriteScript("cr", "axis 1\raxis 2");
    RunScriptFile("cr");
    EXPECT_EQ(Seen.messages, (std::vector<std::string>{Salmon("cr : line 1 - This command needs 2 parameters"),
                                                       Salmon("cr : line 1 - This command needs 2 parameters")}));
}

// A script an outside program starts is as restricted as the program: its
// lines neither start a process nor name a file; the user's own run of the
// same script still does.
TEST_F(CommandInterpreterTest, ScriptsKeepTheSourceThatStartedThem)
{
    std::ofstream("victim.txt") << "keep";
    WriteScript("s", "exec touch x\nlog victim.txt\necho done\n");
    for (const char *line : {"/run s", "//s"}) {
        Seen = Calls();
        ExecuteCommand(CommandSourceOutside, line, 0);
        // Both forms of starting a script, /run and //, must pass the source on to the lines.
        EXPECT_TRUE(Seen.spawned.empty()) << line;
        EXPECT_TRUE(fs::exists("victim.txt")) << line;
        EXPECT_STREQ(DebugLogPath, "") << line;
        // The two refused lines are reported with their numbers, and the harmless third still
        // runs.
        const std::vector<std::string> expected = {
            Salmon("s : line 1 - Command not available from outside programs"),
            Salmon("s : line 2 - Command not available from outside programs"), Grey("done")};
        EXPECT_EQ(Seen.messages, expected) << line;
    }
    Seen = Calls();
    ExecuteCommand(CommandSourceLocal, "//s", 0);
    EXPECT_EQ(Seen.spawned, std::vector<std::string>{"touch|x|0"});
    // The local run carried out the log line and so changed the path. SetUp does not reset it, so
    // it is emptied here for the tests that follow.
    DebugLogPath[0] = 0;
}

TEST_F(CommandInterpreterTest, LongLinesStopTheScript)
{
    // The limit is 95 characters, counted with the leading slash and without control characters.
    // The third line is 95 as written and 96 with the slash, but dropping \x01 brings it back to
    // 95.
    const std::string withSlash = "/echo " + std::string(90, 'x');      // 96 characters
    const std::string withoutSlash = "echo " + std::string(90, 'x');    // 95, plus the '/' put in front
    const std::string fits = "echo\x01 " + std::string(89, 'x');       // 95 with the '/', control dropped
    struct Case {
        std::string line;
        bool stops;
    };
    const Case cases[] = {{withSlash, true}, {withoutSlash, true}, {fits, false}};
    for (const Case &c : cases) {
        Seen = Calls();
        WriteScript("long", "echo before\n" + c.line + "\necho after\n");
        RunScriptFile("long");
        ASSERT_GE(Seen.messages.size(), 2u);
        EXPECT_EQ(Seen.messages[0], Grey("before"));
        if (c.stops) {
            // A line that is too long ends the script, unlike a failed command, so "after" must be
            // missing.
            EXPECT_EQ(Seen.messages, (std::vector<std::string>{Grey("before"), Salmon("long : line 2 is too long")}));
        } else {
            EXPECT_EQ(Seen.messages.back(), Grey("after"));
        }
    }
}

TEST_F(CommandInterpreterTest, ScriptSizeAndDepth)
{
    std::string exact = "echo ok\n";
    // Trailing spaces fill the script to exactly 2048 bytes, the largest size accepted; they add
    // no command.
    exact += std::string(2048 - exact.size(), ' ');
    WriteScript("exact", exact);
    RunScriptFile("exact");
    EXPECT_EQ(Seen.messages, std::vector<std::string>{Grey("ok")});

    Seen = Calls();
    WriteScript("over", exact + " ");
    RunScriptFile("over");
    // At 2049 bytes the script is refused as a whole: not even its first line, which would print
    // "ok", is run.
    EXPECT_EQ(Seen.messages, std::vector<std::string>{Salmon("Script is too long")});

    Seen = Calls();
    WriteScript("empty", "");
    RunScriptFile("empty");
    EXPECT_EQ(Seen.messages, std::vector<std::string>{Salmon("Script is empty")});

    Seen = Calls();
    RunScriptFile("absent");
    // RunScriptFile says nothing about a missing file, whereas /run reports that it can't be
    // opened.
    EXPECT_TRUE(Seen.messages.empty());

    Seen = Calls();
    WriteScript("self", "run self\n");
    RunScriptFile("self");
    // Each nested run has to give back its level on the way out, the refused one included, or the
    // depth would creep up and block later scripts.
    EXPECT_EQ(ScriptDepth, 0);
    ASSERT_FALSE(Seen.messages.empty());
    EXPECT_EQ(Seen.messages[0], Salmon("Too many scripts"));
}

TEST(CommandArgumentTest, CharAndIntArguments)
{
    struct CharCase {
        const char *argument;
        int result;
        int character;
        const char *text;
    };
    // A result of 0 is success, 47 means the first word is longer than one character, and 41 means
    // the second parameter is missing. Letters come back as capitals. On an error both outputs
    // keep their starting values, and in the last row the 16-byte buffer holds 15 characters and
    // the zero.
    const CharCase charCases[] = {
        {"t horn", 0, 'T', "horn"},
        {"5 gear_1", 0, '5', "gear_1"},
        {"tab horn", 47, 0, ""},
        {"t", 41, 0, ""},
        {"t   0123456789abcdefghij", 0, 'T', "0123456789abcde"},
    };
    for (const CharCase &c : charCases) {
        int character = 0;
        char text[16] = "";
        EXPECT_EQ(ParseCharArg(c.argument, &character, text), c.result) << c.argument;
        EXPECT_EQ(character, c.character) << c.argument;
        EXPECT_STREQ(text, c.text) << c.argument;
    }

    int number = 7;
    char text[8];
    EXPECT_EQ(ParseIntArg("12 hello there", &number, text, sizeof(text)), 0);
    EXPECT_EQ(number, 12);
    // Eight bytes leave room for seven characters, so "hello there" is cut to "hello t".
    EXPECT_STREQ(text, "hello t");
    EXPECT_EQ(ParseIntArg("x=steer", &number, text, sizeof(text)), 0);
    EXPECT_EQ(number, 12);  // not a number: unchanged
    EXPECT_EQ(ParseIntArg("12", &number, text, sizeof(text)), 41);
}

}  // namespace
