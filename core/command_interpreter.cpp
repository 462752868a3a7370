/*
 * Runs one line of user, script or outside-program text: plain text becomes chat, and a line
 * starting with '/' is split into a word and an argument and looked up in CommandTable. Handlers
 * change settings directly or pass the work to the callbacks in Services. A word without a
 * handler, or a handler that declines, goes to FallThrough, which tries the host's commands and
 * then chat. Scripts feed their lines back into ExecuteCommand with the source that started them,
 * and CommandErrorText carries each line's error back to the script runner.
 */
#include "core/command_interpreter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/car_table.h"
#include "core/colour.h"
#include "core/command_line.h"
#include "core/command_word.h"
#include "core/controls.h"
#include "core/data_stream.h"
#include "core/debug_log.h"
#include "core/file_handover.h"
#include "core/keyboard_steer_file.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "platform/file_system.h"

// Errors of quiet commands land here instead of on the screen. RunScriptText empties it before
// each line and reads it afterwards, so a leftover text would be taken for a new error.
char CommandErrorText[CommandErrorTextSize] = "";
// The number of scripts now running inside one another. RunScriptFile raises and lowers it around
// each run, which stops a script that runs itself from recursing without end.
int ScriptDepth = 0;

// The position of a name is the function number given to AssignButton and AssignKey, so the order
// matters as much as the spelling. KeyCommand searches only the first KeyableFunctionCount names.
const char *const ControlFunctionNames[ControlFunctionNameCount] = {
    "steer_left", "steer_right", "steer_fast", "steer_slow", "throttle", "brake", "shift_up", "shift_down",
    "clutch", "handbrake", "left_view", "right_view", "rear_view", "horn", "flash", "reset", "pit_speed",
    "tc_disable", "ignition", "zoom_in", "zoom_out", "reverse", "gear_1", "gear_2", "gear_3", "gear_4",
    "gear_5", "gear_6", "gear_7", "ctrl_f1", "ctrl_f2", "ctrl_f3", "ctrl_f4", "ctrl_f5", "ctrl_f6",
    "ctrl_f7", "ctrl_f8", "ctrl_f9", "ctrl_f10", "ctrl_f11", "ctrl_f12", "alt_f1", "alt_f2", "alt_f3",
    "alt_f4", "alt_f5", "alt_f6", "alt_f7", "alt_f8", "alt_f9", "alt_f10", "alt_f11", "alt_f12",
};

// The position is the index into AxisBindingTable and the function number for AssignAxis.
const char *const AxisFunctionCommandNames[AxisFunctionNameCount] = {
    "steer", "combined", "throttle", "brake", "lookh", "lookp", "lookr", "clutch", "handbrake", "shiftx", "shifty",
};

// These catch a missing or extra name, but not two names in the wrong order.
static_assert(ControlFunctionNameCount == ButtonFunctionCount, "one name per button function");
static_assert(AxisFunctionNameCount == AxisFunctionCount, "one name per axis function");

namespace {

constexpr int CommandWordSize = 16;  // 15 characters and a zero
constexpr int ScriptLineLimit = 95;
constexpr int ScriptMessageLimit = 128;
constexpr int FileNameLimit = 31;
constexpr int ProgramTextLimit = 79;
constexpr int ShortNameLimit = 15;
constexpr int ReplayNameLimit = 63;
constexpr int FunctionKeyTextLimit = 63;
constexpr int FunctionKeyCount = 12;
// First message slots of the two key groups. With twelve keys each, Ctrl takes slots 8 to 19 and
// Alt 20 to 31, so the ranges touch without overlapping.
constexpr int CtrlMessageBase = 8;
constexpr int AltMessageBase = 20;
constexpr int MaxAxis = 63;
constexpr int MaxButton = 383;
// Result numbers that ResultText turns into a message. ParseIntArg and ParseCharArg also return
// them, with 0 for success.
constexpr int NeedsTwoParameters = 41;
constexpr int ParameterNotValid = 47;
constexpr int ParameterTooLong = 48;
constexpr int UnknownCarParameter = 44;


// In these word lists the position of the matching word is the value handed on, so "yes" is 1 and
// "sequential" is 1.
const char *const NoYesWords[] = {"no", "yes"};
const char *const ViewNames[] = {"fol", "heli", "cam", "driver", "custom"};
const char *const ShifterWords[] = {"auto", "sequential", "shifter"};

struct ReservedKey {
    int character;
    const char *help;
};
// Keys that KeyCommand refuses to bind. Letters are listed in upper case because ParseCharArg
// raises a to z before the comparison; a lower-case entry would not match.
const ReservedKey ReservedKeys[] = {
    {'1', "1 - watch replay"}, {'2', "2 - save replay"}, {'4', "4 - show racing line"},
    {',', ", - less force"},   {'.', ". - more force"},  {'\t', "TAB - next car"},
    {27, "HOME - own car"},    {'T', "T - talk"},        {'P', "P - pause"},
    {'H', "H - history"},      {'V', "V - view"},        {'F', "F - forces"},
    {'N', "N - names"},
};

// All pointers are null until SetCommandServices is called, so each use tests its pointer first. A
// missing service makes its step do nothing or take a default.
CommandServices Services = {};

// What a command's run gives back to the entry: done, or on to the host's
// commands and chat.
enum CommandOutcome {
    // Also returned after an error: the command was recognised and must not turn into chat.
    CommandDone,
    CommandFallThrough,
};

// One line on its way through a handler. The pointers refer to the caller's text and to a local
// buffer of ExecuteCommand, so they must not be kept after the handler returns. Handlers read
// argument[0] without a null test, so a line without an argument needs an empty text here.
struct CommandCall {
    CommandSource source;
    const char *text;      // the whole line
    // Handlers that serve several words compare this to learn which one was typed.
    const char *word;
    const char *argument;
    // Nonzero stores an error in CommandErrorText; zero prints it.
    int quiet;
};

using CommandHandler = CommandOutcome (*)(const CommandCall &call);

void Print(const char *text, int colour)
{
    if (Services.printMessage) {
        Services.printMessage(text, colour);
    }
}

int Length(const char *text)
{
    return static_cast<int>(std::strlen(text));
}

float ClampFloat(float value, float low, float high)
{
    // Written as a negated test so that a NaN, which fails every comparison, gives the low limit
    // instead of passing through into a setting.
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

int ClampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The first word of an argument (ended by a blank, '=' or the end, at most
// 15 characters kept) and the rest after the delimiter and the blanks.
const char *SplitFirstWord(const char *argument, char *word)
{
    const char *p = argument ? argument : "";
    int length = 0;
    while (*p && *p != ' ' && *p != '=') {
        // Characters beyond the fifteenth are skipped, not left for the rest, so an overlong first
        // word still ends at its delimiter.
        if (length < CommandWordSize - 1) {
            word[length++] = *p;
        }
        ++p;
    }
    word[length] = 0;
    // One delimiter is taken, then blanks only: "5=steer" and "5= steer" both leave "steer". An
    // argument that starts with a delimiter gives an empty word.
    if (*p == ' ' || *p == '=') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    return p;
}

bool IsWholeNumber(const char *word)
{
    // One leading sign is allowed, but a sign alone is no number. The size of the number is not
    // checked here.
    const char *p = word[0] == '-' || word[0] == '+' ? word + 1 : word;
    if (*p == 0) {
        return false;
    }
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// --- Chat ------------------------------------------------------------------------------

int NetworkRole()
{
    // Without the service the program counts as offline, and SendChat then sends no packet.
    return Services.networkRole ? Services.networkRole() : CommandRoleOffline;
}

// The chat line to the other programs, the replays and the screen. A line
// that came from a command skips the rate limit and is never for InSim only.
void SendChat(const char *line, bool fromCommand)
{
    char text[ChatTextLimit + 1];
    CopyString(text, line, sizeof(text));
    bool inSimOnly = false;
    if (!fromCommand) {
        if (Services.canSendChatNow && !Services.canSendChatNow()) {
            return;
        }
        // The cast keeps a character of 128 or above from reaching the service as a negative
        // number.
        if (Services.isInSimPrefixInUse && Services.isInSimPrefixInUse(static_cast<unsigned char>(text[0]))) {
            inSimOnly = true;
        } else if (Services.resetMessageFilter) {
            Services.resetMessageFilter();
        }
    }
    // Zeroed in full, because the text is copied without its terminator: the closing zero and the
    // padding come from here.
    uint8_t packet[ChatPacketBufferSize] = {};
    const int length = Length(text);
    // Four header bytes, the text and its zero, rounded up to a multiple of four. "hello" gives (5
    // + 1 + 4 + 3) & ~3 = 12. The size is also stored in a single byte, which bounds how far
    // ChatTextLimit can grow.
    const int size = (length + 1 + 4 + 3) & ~3;
    packet[0] = 1;
    packet[1] = static_cast<uint8_t>(size);
    std::memcpy(packet + 4, text, static_cast<size_t>(length));

    const int role = NetworkRole();
    // A guest sends even a line meant for InSim only, while a host keeps such a line from
    // sendChatPacket. Without a guestConnected service the guest is taken as connected.
    if (role == CommandRoleGuest) {
        if (Services.sendChatPacket && (!Services.guestConnected || Services.guestConnected())) {
            Services.sendChatPacket(packet, size);
        }
    } else if (role == CommandRoleHost && !inSimOnly && Services.sendChatPacket) {
        Services.sendChatPacket(packet, size);
    }
    // A line for InSim only stays out of the stash and the replay recorder, but printPlayerChat
    // below still receives it.
    if (!inSimOnly) {
        if (Services.stashReliablePacket) {
            Services.stashReliablePacket(packet, size);
        }
        if (Services.sprRecordText) {
            Services.sprRecordText(packet, size);
        }
    }
    if (Services.printPlayerChat) {
        Services.printPlayerChat(text);
    }
}

// --- Commands ---------------------------------------------------------------------------

bool Require(const CommandCall &call)
{
    return RequireParameter(call.argument, call.quiet) != 0;
}

void Error(const CommandCall &call, const char *text)
{
    SetCommandError(text, call.quiet);
}

bool RefuseOutside(const CommandCall &call)
{
    // True means the error has been reported already, so the caller just returns CommandDone.
    if (call.source == CommandSourceOutside) {
        Error(call, Tx(Text_3k_notoutsd));
        return true;
    }
    return false;
}

// The word a stored line would run as ("say" lines looked through).
bool RunsRefusedWord(const char *line)
{
    // Each pass strips one "say". "/say /exec prog" yields "say" first, then goes on with "/exec
    // prog" and returns true. A remainder that does not start with '/' would run as chat and ends
    // the loop.
    for (int depth = 0; depth < 8 && line && line[0] == '/'; ++depth) {
        if (line[1] == '/') {
            return false;  // a script
        }
        char word[CommandWordSize];
        const char *rest = GetCommandWord(CommandWordSize, word, line);
        if (EqualsNoCase(word, "exec") || EqualsNoCase(word, "wait") || EqualsNoCase(word, "log") ||
            EqualsNoCase(word, "hlog")) {
            return true;
        }
        if (!EqualsNoCase(word, "say")) {
            return false;
        }
        line = rest;
    }
    return false;
}

// Session commands: the registered service does the work.
CommandOutcome Session(const CommandCall &call, SessionCommand command, const char *argument, int value)
{
    // The answer has three meanings: null is success, an empty text declines the command and sends
    // the line to FallThrough, and any other text is the error. Without the service the command
    // counts as done.
    const char *error = Services.sessionCommand ? Services.sessionCommand(command, argument, value) : nullptr;
    if (error && error[0] == 0) {
        return CommandFallThrough;  // an empty text: not this command's case
    }
    if (error) {
        Error(call, error);
    }
    return CommandDone;
}

CommandOutcome RunCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    if (Length(call.argument) > FileNameLimit) {
        Error(call, Tx(Text_3a_namelong));
        return CommandDone;
    }
    // The name becomes part of a path, so it has to be a plain file name before the path is built.
    if (!IsPlainFileName(call.argument)) {
        Error(call, ResultText(ParameterNotValid));
        return CommandDone;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "data\\script\\%s.kzv", call.argument);
    // Checked here because RunScriptFile returns without a message when it cannot open the file.
    if (!FileExists(path)) {
        char text[128];
        if (call.quiet) {
            std::snprintf(text, sizeof(text), Tx(Text_3g_cantopen), path);
        } else {
            std::snprintf(text, sizeof(text), Tx(Text_3k_loaderrl), path);
        }
        Error(call, text);
        return CommandDone;
    }
    RunScriptFile(call.argument, call.source);
    return CommandDone;
}

CommandOutcome LogCommand(const CommandCall &call)
{
    if (RefuseOutside(call)) {
        return CommandDone;
    }
    // No argument clears the log path instead of reporting a missing parameter.
    if (call.argument[0] == 0) {
        DebugLogPath[0] = 0;
        return CommandDone;
    }
    if (Length(call.argument) > FileNameLimit) {
        Error(call, ResultText(ParameterTooLong));
        return CommandDone;
    }
    // Tested before DebugLogPath changes, so a refused name leaves the former log in use.
    // Afterwards the path is set, the old file of that name is removed, and LogVersion comes last
    // so that it follows the removal.
    if (!CanAppendToFile(call.argument)) {
        Error(call, ResultText(ResultUnknownError));
        return CommandDone;
    }
    CopyString(DebugLogPath, call.argument, DebugLogPathSize);
    PlatformRemoveFile(DebugLogPath);
    LogVersion();
    return CommandDone;
}

CommandOutcome StartProgram(const CommandCall &call, int wait)
{
    if (RefuseOutside(call) || !Require(call)) {
        return CommandDone;
    }
    if (Length(call.argument) > ProgramTextLimit) {
        Error(call, ResultText(ParameterTooLong));
        return CommandDone;
    }
    char program[ProgramTextLimit + 1];
    int length = 0;
    const char *p = call.argument;
    // The copy needs no bound of its own: the whole argument was held to ProgramTextLimit above,
    // and the program's name is at most that long. What follows the delimiter and blanks is passed
    // as the program's own arguments.
    while (*p && *p != ' ' && *p != '=') {
        program[length++] = *p++;
    }
    program[length] = 0;
    if (*p) {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    // A missing service and a failed start give the same error.
    if (!Services.startProcess || Services.startProcess(program, p, wait) != 0) {
        Error(call, ResultText(ParameterNotValid));
    }
    return CommandDone;
}

CommandOutcome ExecCommand(const CommandCall &call)
{
    return StartProgram(call, 0);
}

CommandOutcome WaitCommand(const CommandCall &call)
{
    return StartProgram(call, 1);
}

CommandOutcome SayCommand(const CommandCall &call)
{
    if (Require(call)) {
        // The argument runs as a fresh line with the same source, so "/say /echo hi" runs echo,
        // while "/say hi" is chat under the usual rate limit. Being quiet, the inner line leaves
        // its errors in CommandErrorText.
        ExecuteCommand(call.source, call.argument, 1);
    }
    return CommandDone;
}

CommandOutcome EchoCommand(const CommandCall &call)
{
    if (Require(call)) {
        Print(call.argument, ColourLightGrey);
    }
    return CommandDone;
}

CommandOutcome ExitCommand(const CommandCall &)
{
    StartProgramExit(0);
    return CommandDone;
}

CommandOutcome EntryCommand(const CommandCall &)
{
    StartProgramExit(1);
    return CommandDone;
}

CommandOutcome ViewCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    // "save" and "reload" are tried before the view names, so a view could not be given either
    // name.
    if (EqualsNoCase(call.argument, "save")) {
        return Session(call, SessionViewSave, call.argument, 0);
    }
    if (EqualsNoCase(call.argument, "reload")) {
        return Session(call, SessionViewReload, call.argument, 0);
    }
    const int view = MatchWord(call.argument, ViewNames, 5);
    if (view < 0) {
        Error(call, ResultText(ParameterNotValid));
        return CommandDone;
    }
    return Session(call, SessionViewSelect, call.argument, view);
}

// Commands that set one float setting from their argument, clamped.
struct FloatSettingCommand {
    const char *word;
    float *setting;
    float low;
    float high;
};
// Each word here also needs a CommandTable entry with FloatSetting as its handler, or it is never
// looked up. The limits are inclusive.
const FloatSettingCommand FloatSettingCommands[] = {
    {"ff", &FfStrength, 0.0f, 200.0f},
    {"head_tilt", &TiltDpg, 0.0f, 2.0f},
    {"lateral_shift", &Lspg, 0.0f, 0.1f},
    {"forward_shift", &Fspg, 0.0f, 0.1f},
    {"vertical_shift", &Vspg, 0.0f, 0.1f},
    {"wheel_turn", &WheelTurn, WheelTurnMin, WheelTurnMax},
};

CommandOutcome FloatSetting(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    // A value outside the limits is pulled to the nearest one, not refused: "ff 250" stores 200.
    for (const FloatSettingCommand &command : FloatSettingCommands) {
        if (EqualsNoCase(call.word, command.word)) {
            *command.setting = ClampFloat(ParseFloat(call.argument), command.low, command.high);
        }
    }
    return CommandDone;
}

CommandOutcome FovCommand(const CommandCall &call)
{
    return Require(call) ? Session(call, SessionFieldOfView, call.argument, 0) : CommandDone;
}

CommandOutcome PressCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    int key = 0;
    // A single character stands for its own key, with letters raised to upper case, so "a" becomes
    // 65. Longer arguments are key names, for which 0 means unknown.
    if (Length(call.argument) == 1) {
        const char c = call.argument[0];
        key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
    } else {
        key = FindKeyByName(call.argument);
        if (key == 0) {
            Error(call, ResultText(ParameterNotValid));
            return CommandDone;
        }
    }
    // The command word is the modifier. "press" matches none of the three and sends the key alone.
    const bool ctrl = EqualsNoCase(call.word, "ctrl");
    const bool shift = EqualsNoCase(call.word, "shift");
    const bool alt = EqualsNoCase(call.word, "alt");
    SimulateKeyPress(ctrl ? 1 : 0, shift ? 1 : 0, alt ? 1 : 0, key);
    return CommandDone;
}

// "axis" and "invert": a number and an axis function.
CommandOutcome AxisCommand(const CommandCall &call)
{
    int number = 0;
    char name[CommandWordSize];
    if (ParseIntArg(call.argument, &number, name, sizeof(name)) != 0) {
        Error(call, ResultText(NeedsTwoParameters));
        return CommandDone;
    }
    // The number comes first and the name second: "axis 2 steer" gives number 2 and function 0.
    const int function = MatchWord(name, AxisFunctionCommandNames, AxisFunctionNameCount);
    if (function < 0) {
        Error(call, Tx(Text_3g_un_axs_f));
        return CommandDone;
    }
    // For "invert" the number is a switch, so 5 is stored as 1. For "axis" it is an axis number,
    // held to -1..63.
    if (EqualsNoCase(call.word, "invert")) {
        AxisBindingTable[function].invert = static_cast<uint16_t>(ClampInt(number, 0, 1));
    } else {
        AssignAxis(function, ClampInt(number, -1, MaxAxis));
    }
    return CommandDone;
}

CommandOutcome ButtonCommand(const CommandCall &call)
{
    int number = 0;
    char name[CommandWordSize];
    if (ParseIntArg(call.argument, &number, name, sizeof(name)) != 0) {
        Error(call, ResultText(NeedsTwoParameters));
        return CommandDone;
    }
    const int function = MatchWord(name, ControlFunctionNames, ControlFunctionNameCount);
    if (function < 0) {
        Error(call, Tx(Text_3g_un_btn_f));
        return CommandDone;
    }
    // Out-of-range numbers are clamped, not refused: 400 assigns button 383.
    AssignButton(function, ClampInt(number, -1, MaxButton));
    return CommandDone;
}

CommandOutcome KeyCommand(const CommandCall &call)
{
    int character = 0;
    char name[CommandWordSize];
    const int result = ParseCharArg(call.argument, &character, name);
    if (result != 0) {
        Error(call, ResultText(result == ParameterNotValid ? ParameterNotValid : NeedsTwoParameters));
        return CommandDone;
    }
    // Functions past KeyableFunctionCount are reported as unknown even though "button" accepts
    // them.
    const int function = MatchWord(name, ControlFunctionNames, KeyableFunctionCount);
    if (function < 0) {
        Error(call, Tx(Text_3g_un_key_f));
        return CommandDone;
    }
    // Compared before AssignKey, so a refused key changes no binding. The error shown is the
    // entry's own text, which tells the user what the key already does.
    for (const ReservedKey &reserved : ReservedKeys) {
        if (reserved.character == character) {
            Error(call, reserved.help);
            return CommandDone;
        }
    }
    AssignKey(function, character);
    return CommandDone;
}

// A "no"/"yes" argument: 0 or 1, or -1 after the error.
int NoYes(const CommandCall &call)
{
    if (!Require(call)) {
        return -1;
    }
    // Callers test for a negative value and stop, since the error has been reported by then.
    const int value = MatchWord(call.argument, NoYesWords, 2);
    if (value < 0) {
        Error(call, ResultText(ParameterNotValid));
    }
    return value;
}

CommandOutcome HideTextCommand(const CommandCall &call)
{
    const int value = NoYes(call);
    return value < 0 ? CommandDone : Session(call, SessionHideText, call.argument, value);
}

CommandOutcome ShowMouseCommand(const CommandCall &call)
{
    const int value = NoYes(call);
    if (value >= 0) {
        ShowMouse = value;
    }
    return CommandDone;
}

CommandOutcome ShifterCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    const int mode = MatchWord(call.argument, ShifterWords, 3);
    if (mode < 0) {
        Error(call, ResultText(ParameterNotValid));
        return CommandDone;
    }
    return Session(call, SessionShifter, call.argument, mode);
}

CommandOutcome AutoClutchCommand(const CommandCall &call)
{
    // The number is reduced to 0 or 1 before it reaches the service, so "autoclutch 2" passes 1.
    return Require(call) ? Session(call, SessionAutoClutch, call.argument, ParseInt(call.argument) != 0)
                         : CommandDone;
}

// "ctrlf" and "altf": a function-key message.
CommandOutcome FunctionKeyCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    // Starts at 0 because ParseIntArg leaves it alone when the first word is no number; the range
    // test below then refuses it.
    int n = 0;
    char text[FunctionKeyTextLimit + 1];
    if (ParseIntArg(call.argument, &n, text, sizeof(text)) != 0) {
        Error(call, ResultText(NeedsTwoParameters));
        return CommandDone;
    }
    if (n < 1 || n > FunctionKeyCount) {
        Error(call, ResultText(ParameterNotValid));
        return CommandDone;
    }
    // The message would later run as the user's own line.
    if (call.source == CommandSourceOutside && RunsRefusedWord(text)) {
        Error(call, Tx(Text_3k_notoutsd));
        return CommandDone;
    }
    // Keys count from 1 and slots from the base: "altf 3 hello" stores its text in slot 20 + 3 - 1
    // = 22.
    const int base = EqualsNoCase(call.word, "altf") ? AltMessageBase : CtrlMessageBase;
    if (Services.setFunctionKeyMessage) {
        Services.setFunctionKeyMessage(base + n - 1, text);
    }
    return CommandDone;
}

// "speedreduce" and "reducehalf": the setting of the steering kind in use.
CommandOutcome SteerReduceCommand(const CommandCall &call)
{
    // Keyboard and other steering keep separate values. The keyboard pair is used only when
    // ControlType is 0 and SteerKb is set.
    const bool keyboard = ControlType == 0 && SteerKb != 0;
    const bool half = EqualsNoCase(call.word, "reducehalf");
    float *setting = half ? (keyboard ? &HalfReduceSpeedKb : &HalfReduceSpeedWm)
                          : (keyboard ? &SpeedSteerReductionKb : &SpeedSteerReductionWm);
    // Without an argument the value is just shown. With one it is clamped first, so the line
    // printed below shows what was stored: "reducehalf 5" prints reducehalf=10.00.
    if (call.argument[0] != 0) {
        *setting = half ? ClampFloat(ParseFloat(call.argument), 10.0f, 200.0f)
                        : ClampFloat(ParseFloat(call.argument), 0.0f, 1.0f);
    }
    char text[64];
    std::snprintf(text, sizeof(text), half ? "reducehalf=%.2f" : "speedreduce=%.2f", static_cast<double>(*setting));
    Print(text, ColourLightGrey);
    return CommandDone;
}

// Checks a name argument that becomes part of a file path.
bool PlainNameArgument(const CommandCall &call, int limit)
{
    // Tests for empty, then too long, then unsuitable characters, and reports the first failure.
    // Callers only have to return when this is false.
    if (!Require(call)) {
        return false;
    }
    if (Length(call.argument) > limit) {
        Error(call, Tx(Text_3a_namelong));
        return false;
    }
    if (!IsPlainFileName(call.argument)) {
        Error(call, ResultText(ParameterNotValid));
        return false;
    }
    return true;
}

CommandOutcome KeyboardFileCommand(const CommandCall &call)
{
    if (!PlainNameArgument(call, FileNameLimit)) {
        return CommandDone;
    }
    if (EqualsNoCase(call.word, "loadkb")) {
        if (!ReadKeyboardSteerFile(call.argument)) {
            Error(call, ResultText(ResultCouldNotLoadFile));
        }
    } else if (!WriteKeyboardSteerFile(call.argument)) {
        Error(call, ResultText(ResultCouldNotSaveFile));
    }
    return CommandDone;
}

CommandOutcome CarCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    const int car = FindCarByCode(call.argument);
    // The length is tested as well as the look-up result, so only an argument of exactly three
    // characters can select a car.
    if (car < 0 || Length(call.argument) != 3) {
        Error(call, ResultText(UnknownCarParameter));
        return CommandDone;
    }
    return Session(call, SessionSelectCar, call.argument, car);
}

// "setup" and "colour": a named file of the selected car.
CommandOutcome CarFileCommand(const CommandCall &call)
{
    if (!PlainNameArgument(call, ShortNameLimit)) {
        return CommandDone;
    }
    // The file belongs to the car selected now: its code is put before the name, so "setup fast"
    // looks for the code followed by "_fast.set". A script has to select the car before its setup
    // or colours.
    const char *code = GetCarCodeByName(SelectedCarName);
    if (!code) {
        Error(call, ResultText(UnknownCarParameter));
        return CommandDone;
    }
    const bool setup = EqualsNoCase(call.word, "setup");
    char path[96];
    std::snprintf(path, sizeof(path), setup ? "data\\setups\\%s_%s.set" : "data\\colours\\%s_%s.col", code,
                  call.argument);
    if (!FileExists(path)) {
        Error(call, setup ? Tx(Text_3g_setup_nf) : Tx(Text_3g_colournf));
        return CommandDone;
    }
    return Session(call, setup ? SessionSetup : SessionColour, call.argument, 0);
}

CommandOutcome PlayerCommand(const CommandCall &call)
{
    if (!Require(call)) {
        return CommandDone;
    }
    char path[96];
    std::snprintf(path, sizeof(path), "data\\misc\\%s.ply", call.argument);
    if (!IsPlainFileName(call.argument)) {
        Error(call, ResultText(ParameterNotValid));
        return CommandDone;
    }
    // The length test comes first, so FileExists is not asked about a name too long for a player.
    if (Length(call.argument) >= PlayerNameSize || !FileExists(path)) {
        Error(call, Tx(Text_3a_plynotfd));
        return CommandDone;
    }
    return Session(call, SessionPlayer, call.argument, 0);
}

CommandOutcome SpecCommand(const CommandCall &call)
{
    // Only the form without an argument is refused on a dedicated host; with one, the service
    // decides and may pass the line on to the host's commands.
    if (call.argument[0] == 0 && DedicatedMode != DedicatedNone) {
        Error(call, Tx(Text_3g_comnoded));
        return CommandDone;
    }
    return Session(call, SessionSpectate, call.argument, 0);
}

// "join", "leave", "ai", "ready", "cancel": not on a dedicated host.
CommandOutcome DriverCommand(const CommandCall &call)
{
    const bool join = EqualsNoCase(call.word, "join");
    const bool leave = EqualsNoCase(call.word, "leave");
    // Tested before the dedicated check, so "join" or "leave" with an argument still reaches the
    // host's commands on a dedicated host.
    if ((join || leave) && call.argument[0] != 0) {
        return CommandFallThrough;
    }
    if (DedicatedMode != DedicatedNone) {
        Error(call, Tx(Text_3g_comnoded));
        return CommandDone;
    }
    // "ai" is the one word without a branch of its own below. Another word given this handler
    // would act as "ai" until it had one.
    SessionCommand command = SessionAi;
    if (join) {
        command = SessionJoin;
    } else if (leave) {
        command = SessionLeave;
    } else if (EqualsNoCase(call.word, "ready")) {
        command = SessionReady;
    } else if (EqualsNoCase(call.word, "cancel")) {
        command = SessionCancel;
    }
    return Session(call, command, call.argument, 0);
}

CommandOutcome InSimCommand(const CommandCall &call)
{
    // Without an argument only the status is shown.
    if (call.argument[0] != 0) {
        const int port = ParseInt(call.argument);
        // A number outside 1..65535 stops InSim, so "insim 0" switches it off.
        if (port >= 1 && port <= 65535) {
            if (Services.inSimStart) {
                Services.inSimStart(port);
            }
        } else if (Services.inSimStop) {
            Services.inSimStop();
        }
    }
    // Comes after the start or stop, so the status printed is the one that resulted.
    if (Services.printInSimStatus) {
        Services.printInSimStatus();
    }
    return CommandDone;
}

CommandOutcome InSimMessageCommand(const CommandCall &call)
{
    return Require(call) ? Session(call, SessionInSimMessage, call.argument, 0) : CommandDone;
}

CommandOutcome SinglePlayerCommand(const CommandCall &call)
{
    return Session(call, SessionSinglePlayer, call.argument, 0);
}

CommandOutcome MultiplayerCommand(const CommandCall &call)
{
    return Require(call) ? Session(call, SessionMultiplayer, call.argument, 0) : CommandDone;
}

CommandOutcome ReplayCommand(const CommandCall &call)
{
    if (!PlainNameArgument(call, ReplayNameLimit)) {
        return CommandDone;
    }
    // Asked before the pending file is touched, so a refusal leaves an earlier one as it was.
    if (!CanAcceptExternalFile()) {
        Error(call, Tx(Text_3g_comentry));
        return CommandDone;
    }
    const int type = EqualsNoCase(call.word, "mpr") ? PendingFileMpr : PendingFileSpr;
    // Name and type are set before the session service is called, so that it finds both in place.
    CopyString(PendingFileName, call.argument, PendingFileNameSize);
    PendingFileType = type;
    return Session(call, SessionReplay, call.argument, type);
}

CommandOutcome ClearCommand(const CommandCall &call)
{
    return Session(call, SessionClear, call.argument, 0);
}

CommandOutcome EngineSoundCommand(const CommandCall &call)
{
    return Session(call, SessionEngineSound, call.argument, 0);
}

CommandOutcome OutCommand(const CommandCall &)
{
    // Accepts the word and does nothing, which keeps an "out" line from reaching the host's
    // commands or being sent as chat.
    return CommandDone;
}

struct CommandEntry {
    const char *word;
    CommandHandler handler;
};
// ExecuteCommand takes the first matching entry, so a repeated word would have no effect further
// down. A word may have at most 15 characters, the most that CommandWordSize holds;
// "vertical_shift" has 14.
const CommandEntry CommandTable[] = {
    {"run", RunCommand},
    {"log", LogCommand},
    {"exec", ExecCommand},
    {"wait", WaitCommand},
    {"say", SayCommand},
    {"echo", EchoCommand},
    {"exit", ExitCommand},
    {"entry", EntryCommand},
    {"view", ViewCommand},
    {"ff", FloatSetting},
    {"fov", FovCommand},
    {"head_tilt", FloatSetting},
    {"lateral_shift", FloatSetting},
    {"forward_shift", FloatSetting},
    {"vertical_shift", FloatSetting},
    {"wheel_turn", FloatSetting},
    {"press", PressCommand},
    {"ctrl", PressCommand},
    {"shift", PressCommand},
    {"alt", PressCommand},
    {"axis", AxisCommand},
    {"invert", AxisCommand},
    {"button", ButtonCommand},
    {"key", KeyCommand},
    {"hidetext", HideTextCommand},
    {"showmouse", ShowMouseCommand},
    {"shifter", ShifterCommand},
    {"autoclutch", AutoClutchCommand},
    {"ctrlf", FunctionKeyCommand},
    {"altf", FunctionKeyCommand},
    {"speedreduce", SteerReduceCommand},
    {"reducehalf", SteerReduceCommand},
    {"loadkb", KeyboardFileCommand},
    {"savekb", KeyboardFileCommand},
    {"car", CarCommand},
    {"setup", CarFileCommand},
    {"colour", CarFileCommand},
    {"player", PlayerCommand},
    {"spec", SpecCommand},
    {"join", DriverCommand},
    {"leave", DriverCommand},
    {"insim", InSimCommand},
    {"o", InSimMessageCommand},
    {"sp", SinglePlayerCommand},
    {"mp", MultiplayerCommand},
    {"spr", ReplayCommand},
    {"mpr", ReplayCommand},
    {"ai", DriverCommand},
    {"ready", DriverCommand},
    {"cancel", DriverCommand},
    {"clear", ClearCommand},
    {"out", OutCommand},
    {"enginesound", EngineSoundCommand},
};
static_assert(sizeof(CommandTable) / sizeof(CommandTable[0]) == 53, "the command table has 53 words");

// Step 5: the host's admin commands, or chat.
void FallThrough(const CommandCall &call)
{
    const int role = NetworkRole();
    const bool replay = Services.replayPlaying && Services.replayPlaying();
    // A guest's unhandled command goes out as chat with its '/' intact. While a replay plays, the
    // line is tried as a host command here instead.
    if (role == CommandRoleGuest && !replay) {
        SendChat(call.text, true);
        return;
    }
    char result[CommandErrorTextSize] = "";
    // 1 means handled, 2 means failed with the reason in result, and any other value, or no
    // service, lets the line go out as chat.
    const int handled = Services.handleHostCommand
                            ? Services.handleHostCommand(call.text, call.source, result, static_cast<int>(sizeof(result)))
                            : 0;
    if (handled == 1) {
        return;
    }
    if (handled == 2) {
        Error(call, TranslateResultText(result));
        return;
    }
    SendChat(call.text, true);
}

// Builds the next script line into out; returns false when it is too long.
// line points at the line's start and is moved to the character that ended it.
bool BuildScriptLine(const char *&p, char *out)
{
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    int length = 0;
    // The slash is optional in a script: "echo hi" is built as "/echo hi".
    if (*p != '/') {
        out[length++] = '/';
    }
    while (*p && *p != '\r' && *p != '\n') {
        // Control characters are dropped, not replaced, so a tab between two words joins them.
        if (static_cast<unsigned char>(*p) >= 32) {
            // The limit includes an added slash and any trailing blanks, which are cut only
            // afterwards. It leaves room for the zero in the caller's buffer of ScriptLineLimit +
            // 1.
            if (length == ScriptLineLimit) {
                return false;
            }
            out[length++] = *p;
        }
        ++p;
    }
    while (length > 0 && out[length - 1] == ' ') {
        --length;
    }
    out[length] = 0;
    return true;
}

void ScriptMessage(const char *format, const char *name, int line, const char *error)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, name, line, error);
    // Cuts a long message to 128 characters; for a shorter one this lies behind the terminator and
    // changes nothing.
    text[ScriptMessageLimit] = 0;
    Print(text, ColourSalmon);
}

// The lines run with the source that started the script: an outside
// program's script is as restricted as the program itself.
void RunScriptText(const char *name, const char *script, CommandSource source)
{
    int line = 1;
    const char *p = script;
    while (*p) {
        char command[ScriptLineLimit + 1];
        // A line that is too long ends the script, whereas a command that fails is reported and
        // the next line still runs.
        if (!BuildScriptLine(p, command)) {
            ScriptMessage("%s : line %d is too long", name, line, "");
            return;
        }
        // Inside a script "//" starts a comment. It has to be caught here, because ExecuteCommand
        // would take the same line as a request to run another script.
        const bool comment = command[0] == '/' && command[1] == '/';
        const bool empty = command[0] == '/' && command[1] == 0;
        if (!comment && !empty) {
            CommandErrorText[0] = 0;
            ExecuteCommand(source, command, 1);
            if (CommandErrorText[0] != 0) {
                ScriptMessage("%s : line %d - %s", name, line, CommandErrorText);
            }
        }
        while (*p == '\r' || *p == '\n') {
            if (*p == '\n') {
                ++line;
            }
            ++p;
        }
    }
}

}  // namespace

void SetCommandServices(const CommandServices &services)
{
    // Replaces the whole set: a pointer left null in the new one removes the service registered
    // before.
    Services = services;
}

void SetCommandError(const char *text, int quiet)
{
    // A quiet error overwrites the one before it, so only the latest is kept. A null text counts
    // as empty.
    if (quiet) {
        CopyString(CommandErrorText, text ? text : "", CommandErrorTextSize);
    } else {
        Print(text ? text : "", ColourSalmon);
    }
}

int RequireParameter(const char *argument, int quiet)
{
    if (argument && argument[0] != 0) {
        return 1;
    }
    SetCommandError(ResultText(ResultNeedsParameter), quiet);
    return 0;
}

int ParseIntArg(const char *argument, int *number, char *text, int textSize)
{
    char word[CommandWordSize];
    const char *rest = SplitFirstWord(argument, word);
    // A lone word is an error even if it is a number, because the second part is what the number
    // applies to.
    if (rest[0] == 0) {
        return NeedsTwoParameters;
    }
    // Any other first word leaves *number as the caller set it and is not an error here, so
    // callers must initialise it.
    if (IsWholeNumber(word)) {
        *number = ParseInt(word);
    }
    CopyString(text, rest, textSize);
    return 0;
}

int ParseCharArg(const char *argument, int *character, char *text)
{
    char word[CommandWordSize];
    const char *rest = SplitFirstWord(argument, word);
    if (rest[0] == 0) {
        return NeedsTwoParameters;
    }
    // Exactly one character is wanted. The word is empty when the argument starts with '=' or a
    // blank, so neither of those can be given as the character.
    if (word[0] == 0 || word[1] != 0) {
        return ParameterNotValid;
    }
    const char c = word[0];
    *character = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
    // There is no size parameter: text must have room for 16 characters, as the CommandWordSize
    // buffer in KeyCommand has.
    CopyString(text, rest, ShortNameLimit + 1);
    return 0;
}

void ExecuteCommand(CommandSource source, const char *text, int quiet)
{
    // A lone '/' is ignored like an empty line, so it is not sent as chat.
    if (!text || text[0] == 0 || (text[0] == '/' && text[1] == 0)) {
        return;
    }
    if (text[0] != '/') {
        SendChat(text, false);
        return;
    }

    char word[CommandWordSize];
    const char *argument = nullptr;
    // "//name" is short for "/run name", and blanks after the slashes are skipped.
    if (text[1] == '/') {
        std::snprintf(word, sizeof(word), "run");
        argument = text + 2;
        while (*argument == ' ') {
            ++argument;
        }
    } else {
        argument = GetCommandWord(CommandWordSize, word, text);
    }
    // "me" has no table entry and ends in FallThrough, whose SendChat call skips the rate limit.
    // The limit is therefore applied here, before the line goes any further.
    if (EqualsNoCase(word, "me")) {
        if (Services.canSendCommandNow && !Services.canSendCommandNow()) {
            return;
        }
        if (Services.resetMessageFilter) {
            Services.resetMessageFilter();
        }
    } else if (!quiet && Services.printHiddenMessage) {
        Services.printHiddenMessage(text);
    }

    const CommandCall call = {source, text, word, argument, quiet};
    for (const CommandEntry &entry : CommandTable) {
        if (EqualsNoCase(word, entry.word)) {
            if (entry.handler(call) == CommandDone) {
                return;
            }
            // The handler declined, so the search ends and FallThrough gets the unchanged line,
            // just as for an unknown word.
            break;
        }
    }
    FallThrough(call);
}

void RunScriptFile(const char *name, CommandSource source)
{
    if (!name) {
        return;
    }
    // Checked before the file is opened, so a refused script costs nothing and leaves the depth as
    // it was.
    if (ScriptDepth >= ScriptDepthLimit) {
        Print(Tx(Text_3g_scrtooma), ColourSalmon);
        return;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "data\\script\\%s.kzv", name);
    FILE *file = PlatformOpenFile(path, "rb");
    if (!file) {
        return;
    }
    // One byte more than the limit is read to tell a script that is too long from one that just
    // fits; the second extra byte holds the closing zero.
    char *script = static_cast<char *>(std::malloc(ScriptSizeLimit + 2));
    const size_t size = script ? std::fread(script, 1, ScriptSizeLimit + 1, file) : 0;
    std::fclose(file);
    // A failed allocation is reported with the same message as an oversized script. Each early
    // return from here on frees the buffer first.
    if (!script || size > static_cast<size_t>(ScriptSizeLimit)) {
        std::free(script);
        Print(Tx(Text_3g_scrtoolo), ColourSalmon);
        return;
    }
    if (size == 0) {
        std::free(script);
        Print(Tx(Text_3g_scrempty), ColourSalmon);
        return;
    }
    script[size] = 0;
    // Held up for the whole run, since any line of the script may start another one through "run".
    ++ScriptDepth;
    RunScriptText(name, script, source);
    --ScriptDepth;
    std::free(script);
}
