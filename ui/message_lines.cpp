/*
 * Keeps the current message lines and the history of removed ones, and accepts text from more than
 * one thread. The Print functions shape a text and end in AddMessageLine, which adds it at once on
 * the main thread and otherwise queues it under a lock until DrainMessageQueue replays it.
 * AddLineNow filters the text, puts a speaker's name before chat, stores the line and then passes
 * it to InSim, the echo and the log. RemoveMessageLine moves a line into the history, and expiry,
 * clearing and a full list all go through it. Only the queue is locked; the line arrays have no
 * lock and belong to the main thread.
 */
#include "ui/message_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "platform/timer.h"
#include "ui/font.h"
#include "ui/translation.h"

MessageLine MessageLines[MessageLineLimit];
MessageLine MessageHistory[MessageLineLimit];
int MessageLineCount = 0;
uint32_t MessageSequence = 0;
int MessagesChanged = 0;
float MessageTop = -1.0f;
int MessageLineEcho = 0;
uint32_t MessageFilter = 0;
int ShowMessageHistory = 0;

namespace {

// One byte of each line is kept for the terminating zero, which leaves 127 for text.
constexpr int MessageTextLimit = MessageTextSize - 1;
constexpr int UserTypeSystem = 0;
constexpr int UserTypePlayer = 1;
constexpr int UserTypeHidden = 2;
constexpr int SoundInfoBeep = 2;
constexpr int SoundWarning = 4;
// The position of a letter is its code-page table index: "^L" selects table 0, "^E" table 1 and
// "^K" table 9. Reordering the letters would change the table each one selects.
constexpr char CodePageLetters[] = "LETBJCGHSK";

MessageLineServices Services = {};
uint32_t (*Clock)() = nullptr;

uint32_t Now()
{
    return Clock ? Clock() : PlatformTimeMs();
}

// Holds its own copy of the text, because the printing thread's buffer may be gone before the
// drain. The colour is kept as a pointer only, so it must stay valid until then.
struct QueuedLine {
    char text[MessageTextSize];
    const Colour *colour;
    int target;
    int toInSim;
};

std::mutex QueueLock;
std::vector<QueuedLine> Queue;
// Starts as the thread that runs the static initialisers; SetMessageMainThread moves it.
std::thread::id MainThread = std::this_thread::get_id();

int ConnectionCount()
{
    return Services.connectionCount ? Services.connectionCount() : 1;
}

const char *ConnectionName(int connection)
{
    const char *name = Services.playerName ? Services.playerName(connection) : nullptr;
    return name ? name : PlayerName.name;
}

// The table checks keep the array index valid: with no tables loaded, or with a table number out
// of range, every byte counts as a single one.
bool IsLeadByte(int table, uint8_t byte)
{
    if (byte < 128 || !CodePageTables || table < 0 || table >= CodePageTableCount) {
        return false;
    }
    return (CodePageTables[table].entries[byte - CodePageFirstByte].flags & CodePageLeadByteFlags) != 0;
}

// Copies at most 127 bytes of text, never cutting between a lead and a trail
// byte. The code page starts at table and follows "^" letters.
void CopyMessageText(char *out, const char *text, int table)
{
    // The loop only measures. It adds whole steps of one or two bytes while they fit, so a pair is
    // copied complete or not at all. With 126 bytes used, a double-byte character would need 128
    // and is dropped, leaving a text of 126 bytes.
    int used = 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    while (bytes[used] != 0) {
        int step = 1;
        if (bytes[used] == '^' && bytes[used + 1] != 0) {
            const char *letter = std::strchr(CodePageLetters, bytes[used + 1]);
            if (letter && letter - CodePageLetters < CodePageLetterLimit) {
                table = static_cast<int>(letter - CodePageLetters);
            }
            // The mark and the byte after it are one step, so a cut never leaves a lone "^" at the
            // end. It also keeps the second "^" of "^^" from being read as the start of a new
            // mark.
            step = 2;
        } else if (IsLeadByte(table, bytes[used]) && bytes[used + 1] != 0) {
            // A lead byte right before the terminator stays a single step; two would carry the
            // scan past the end of the text.
            step = 2;
        }
        if (used + step > MessageTextLimit) {
            break;
        }
        used += step;
    }
    std::memcpy(out, text, static_cast<size_t>(used));
    out[used] = 0;
}

void NoteLinesChanged()
{
    if (Services.linesChanged) {
        Services.linesChanged();
    }
}

// The flush makes each line appear at once even when standard output is buffered, as it is for a
// pipe or a file.
void EchoLine(const char *text)
{
    char plain[MessageTextSize];
    StripColourCodes(plain, text, MessageTextSize - 1);
    plain[MessageTextSize - 1] = 0;
    std::printf("%s\n", plain);
    std::fflush(stdout);
}

bool OnMainThread()
{
    return std::this_thread::get_id() == MainThread;
}

// Must run on the main thread, since it changes MessageLines without a lock. A line rejected by
// the checks at the top leaves no trace: it is not stored, sent to InSim, echoed or logged.
void AddLineNow(const char *text, const Colour *colour, int target, int toInSim)
{
    if (!text || text[0] == 0) {
        return;
    }
    // Valid targets run from MessageTargetLatin (-3) to the connection count less one. With filter
    // 1, chat is dropped here and the three negative targets pass.
    if (MessageFilter == 2 || (MessageFilter == 1 && target >= 0) || target < MessageTargetLatin ||
        target >= ConnectionCount()) {
        return;
    }
    if (Services.messagesSuppressed && Services.messagesSuppressed()) {
        return;
    }
    if (Services.hudShown && Services.hudShown() == 2) {
        return;
    }

    // Twice the line size, so that a long name and the text after it can be joined first;
    // CopyMessageText then makes the cut, which respects pairs.
    char built[MessageTextSize * 2];
    const char *shown = text;
    int prefixLength = 0;
    int codePage = 0;
    int userType = UserTypeSystem;
    bool hidden = target == MessageTargetHidden;
    if (target == MessageTargetSystem) {
        codePage = TranslationCodePage;
    }
    if (target >= 0) {
        char name[MessageTextSize];
        CopyString(name, ConnectionName(target), MessageTextSize);
        // Rewrites only the digit in the local copy of the name, so its length stays the same, and
        // goes on after the pair just changed.
        for (char *mark = std::strstr(name, "^9"); mark; mark = std::strstr(mark + 2, "^9")) {
            mark[1] = '7';
        }
        userType = UserTypePlayer;
        // Of the chat texts that begin with a slash only "/me " is shown, in either letter case.
        // From a speaker P1, "/me waves" becomes "P1 ^8waves". The prefix length stays 0, so a
        // recall of this line returns the name too.
        if (text[0] == '/') {
            const bool me = (text[1] == 'm' || text[1] == 'M') && (text[2] == 'e' || text[2] == 'E') && text[3] == ' ';
            if (!me) {
                return;
            }
            std::snprintf(built, sizeof(built), "%s ^8%s", name, text + 4);
            colour = &MessageColours[ColourYellow];
        } else {
            // The prefix length marks where the speaker's own words begin. For the name P1 the
            // prefix is "^7P1 ^7: ^8", 11 bytes, and a recall copies from offset 11.
            std::snprintf(built, sizeof(built), "^7%s ^7: ^8", name);
            prefixLength = static_cast<int>(std::strlen(built));
            // Keeps the start of the words inside the 128-byte line: a name of 127 bytes would
            // make a prefix of 136.
            if (prefixLength > MessageTextLimit) {
                prefixLength = MessageTextLimit;
            }
            std::snprintf(built + prefixLength, sizeof(built) - static_cast<size_t>(prefixLength), "%s", text);
            // Chat that begins with a prefix InSim uses is still stored and sent to InSim, but
            // carries the hidden flag and so is not echoed.
            if (Services.isInSimPrefixInUse && Services.isInSimPrefixInUse(text[0])) {
                hidden = true;
                userType = UserTypeHidden;
            }
        }
        shown = built;
    }

    // Used lines have no gaps between them, so the first empty text is the end of the list.
    int index = 0;
    while (index < MessageLineLimit && MessageLines[index].Text[0] != 0) {
        ++index;
    }
    if (index == MessageLineLimit) {
        RemoveMessageLine(0);
        index = MessageLineLimit - 1;
    }

    MessageLine &line = MessageLines[index];
    line.Flags = hidden ? MessageFlagHidden : 0;
    line.PrefixLength = static_cast<uint8_t>(prefixLength);
    line.CodePage = static_cast<uint8_t>(codePage);
    CopyMessageText(line.Text, shown, codePage);
    if (line.Text[0] == 0) {
        line = MessageLine{};
        return;
    }

    // The test is on the target, not on the hidden flag, so chat hidden for its prefix does go out
    // while a MessageTargetHidden line does not. InSim gets the text as already cut, with the
    // prefix length as the start of the words.
    if (target != MessageTargetHidden && toInSim && Services.inSimActive && Services.inSimActive() &&
        Services.inSimSendMessageOut) {
        const int connectionId =
            target >= 0 && Services.inSimConnectionId ? Services.inSimConnectionId(target) : 0;
        const int playerId = target >= 0 && Services.playerId ? Services.playerId(target) : 0;
        Services.inSimSendMessageOut(connectionId, playerId, userType, prefixLength, line.Text);
    }
    if (MessageLineEcho && !(line.Flags & MessageFlagHidden)) {
        EchoLine(line.Text);
    }
    // The log also takes hidden lines, unlike the echo above.
    if (DebugLogPath[0] != 0) {
        LogLine(line.Text);
    }

    line.Time = Now();
    line.Colour = colour;
    // Only the low byte is kept: at a MessageSequence of 299 the line stores 43. The recall
    // functions mask their argument in the same way.
    line.Sequence = static_cast<uint8_t>(MessageSequence);
    ++MessageSequence;
    ++MessageLineCount;
    MessagesChanged = 1;
    // Comes last, so the listener finds the line and the counters complete.
    NoteLinesChanged();
}

// A null format gives an empty text, which AddMessageLine then ignores.
void FormatInto(char *text, const char *format, va_list args)
{
    text[0] = 0;
    if (format) {
        std::vsnprintf(text, MessageTextSize, format, args);
    }
}

}  // namespace

void SetMessageLineServices(const MessageLineServices &services)
{
    Services = services;
}

void SetMessageClock(uint32_t (*clock)())
{
    Clock = clock;
}

void SetMessageMainThread()
{
    MainThread = std::this_thread::get_id();
}

// On another thread nothing but the empty check and the cut happens here. The filters, the time
// and the sequence are applied at the drain, so a queued line obeys the settings of that moment.
void AddMessageLine(const char *text, const Colour *colour, int target, int toInSim)
{
    if (!OnMainThread()) {
        if (!text || text[0] == 0) {
            return;
        }
        QueuedLine queued = {};
        CopyMessageText(queued.text, text, 0);
        queued.colour = colour;
        queued.target = target;
        queued.toInSim = toInSim;
        const std::lock_guard<std::mutex> hold(QueueLock);
        Queue.push_back(queued);
        return;
    }
    AddLineNow(text, colour, target, toInSim);
}

// Call it on the main thread; AddLineNow does not check. Swapping the queue out under the lock
// keeps printing threads from waiting while lines are added, and what they queue meanwhile is left
// for the next drain.
void DrainMessageQueue()
{
    std::vector<QueuedLine> lines;
    {
        const std::lock_guard<std::mutex> hold(QueueLock);
        lines.swap(Queue);
    }
    for (const QueuedLine &line : lines) {
        AddLineNow(line.text, line.colour, line.target, line.toInSim);
    }
}

void PrintMessage(const char *text, const Colour *colour)
{
    AddMessageLine(text, colour, MessageTargetSystem);
}

void PrintHiddenMessage(const char *text, const Colour *colour)
{
    AddMessageLine(text, colour, MessageTargetHidden);
}

void PrintLatinMessage(const char *text, const Colour *colour)
{
    AddMessageLine(text, colour, MessageTargetLatin);
}

// The text must end in a zero, as no packet length is given. AddLineNow drops a connection number
// outside the current count.
void PrintPlayerChat(const uint8_t *packet, int connection)
{
    if (packet) {
        AddMessageLine(reinterpret_cast<const char *>(packet + 4), &MessageColours[ColourGreen], connection);
    }
}

void PrintMessage2(const char *a, const char *b, const Colour *colour)
{
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), "%s %s", a ? a : "", b ? b : "");
    PrintMessage(text, colour);
}

// A label that already ends in a colon gets just a space: "Speed:" and "80" print as "Speed: 80".
// Other labels go through the translated format, which must take two strings in this order.
void PrintLabelled(const char *label, const char *text, const Colour *colour)
{
    if (!label || !text) {
        return;
    }
    const size_t length = std::strlen(label);
    char line[MessageTextSize];
    if (length > 0 && label[length - 1] == ':') {
        std::snprintf(line, sizeof(line), "%s %s", label, text);
    } else {
        std::snprintf(line, sizeof(line), Tx(Text_3h_s_coln_s), label, text);
    }
    PrintMessage(line, colour);
}

// The "^L" switches to code page 0, so b is read in that page whatever page a was in.
void PrintMessageLatinTail(const char *a, const char *b, const Colour *colour)
{
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), "%s ^L%s", a ? a : "", b ? b : "");
    PrintMessage(text, colour);
}

// The format may hold at most one conversion, and it must suit an int; the compiler cannot check a
// format passed in at run time.
void PrintMessageArg(const char *format, int value, const Colour *colour)
{
    char text[MessageTextSize];
    text[0] = 0;
    if (format) {
        std::snprintf(text, sizeof(text), format, value);
    }
    PrintMessage(text, colour);
}

void PrintMessageFloat(const char *format, double value, const Colour *colour)
{
    char text[MessageTextSize];
    text[0] = 0;
    if (format) {
        std::snprintf(text, sizeof(text), format, value);
    }
    PrintMessage(text, colour);
}

void PrintInfoF(const char *format, ...)
{
    char text[MessageTextSize];
    va_list args;
    va_start(args, format);
    FormatInto(text, format, args);
    va_end(args);
    PrintMessage(text, &MessageColours[ColourLightGrey]);
}

// The sound does not depend on the line: it is played even when a filter drops the text, and on
// the calling thread when the text is only queued.
void PrintInfoBeep(const char *text)
{
    PrintMessage(text, &MessageColours[ColourLightGrey]);
    if (Services.playInterfaceSound) {
        Services.playInterfaceSound(SoundInfoBeep);
    }
}

void PrintWarning(const char *text)
{
    PrintMessage(text, &MessageColours[ColourSalmon]);
    if (Services.playInterfaceSound) {
        Services.playInterfaceSound(SoundWarning);
    }
}

void PrintLoadFileError(const char *path)
{
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), "%s : ^L%s", ResultText(ResultCouldNotLoadFile), path ? path : "");
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void PrintSaveFileError(const char *path)
{
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), "%s : ^L%s", ResultText(ResultCouldNotSaveFile), path ? path : "");
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void PrintNetDebug(const char *text, const Colour *colour)
{
    if (NetworkDebug) {
        AddMessageLine(text, colour, MessageTargetLatin, 0);
    }
}

void PrintNetDebugF(const char *format, int value, const Colour *colour)
{
    if (!NetworkDebug || !format) {
        return;
    }
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), format, value);
    AddMessageLine(text, colour, MessageTargetLatin, 0);
}

void PrintNetDebug2(const char *a, const char *b, const Colour *colour)
{
    if (!NetworkDebug) {
        return;
    }
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), "%s %s", a ? a : "", b ? b : "");
    AddMessageLine(text, colour, MessageTargetLatin, 0);
}

void RemoveMessageLine(int n)
{
    if (n < 0 || n >= MessageLineLimit || MessageLines[n].Text[0] == 0) {
        return;
    }
    for (int i = 0; i < MessageLineLimit - 1; ++i) {
        MessageHistory[i] = MessageHistory[i + 1];
    }
    MessageHistory[MessageLineLimit - 1] = MessageLines[n];
    for (int i = n; i < MessageLineLimit - 1; ++i) {
        MessageLines[i] = MessageLines[i + 1];
    }
    // Without this a full list would show its last line twice, in slots 18 and 19.
    MessageLines[MessageLineLimit - 1] = MessageLine{};
    --MessageLineCount;
    MessagesChanged = 1;
    NoteLinesChanged();
}

// Goes from the last line down, so the lines a removal shifts into place n were already compared
// and duplicates all go. The text must not point into MessageLines, whose contents move during the
// loop.
void RemoveMessageLinesShowing(const char *text)
{
    for (int n = MessageLineLimit - 1; n >= 0; --n) {
        if (MessageLines[n].Text[0] != 0 && std::strcmp(MessageLines[n].Text, text) == 0) {
            RemoveMessageLine(n);
        }
    }
}

void ClearMessageLines()
{
    while (MessageLines[0].Text[0] != 0) {
        RemoveMessageLine(0);
    }
}

void ExpireMessageLines()
{
    const uint32_t now = Now();
    int i = 0;
    while (i < MessageLineLimit && MessageLines[i].Text[0] != 0) {
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is
        // 512 ms. A line aged exactly 6000 ms stays. After a removal i is kept, because the next
        // line has moved into that slot.
        if (now - MessageLines[i].Time > MessageLifeMs) {
            RemoveMessageLine(i);
        } else {
            ++i;
        }
    }
}

namespace {

// The 40 lines in recall order: the current lines 0..19, then the history 0..19.
const MessageLine &RecallLine(int i)
{
    return i < MessageLineLimit ? MessageLines[i] : MessageHistory[i - MessageLineLimit];
}

// Leaves out the speaker's prefix. The returned sequence is what the text entry passes to its next
// recall call to step on from this line.
int TakeRecalled(const MessageLine &line, char *buffer, int size, int *codePage)
{
    if (size > 0) {
        CopyString(buffer, line.Text + line.PrefixLength, size);
    }
    if (codePage) {
        *codePage = line.CodePage;
    }
    return line.Sequence;
}

constexpr int RecallCount = 2 * MessageLineLimit;

}  // namespace

// With sequence -1 the newest line (the last used current line, else the last
// used history line); otherwise the last used line before the line with that
// sequence in the order current 0..19, history 0..19. None: the sequence
// comes back and nothing changes.
int RecallMessageBefore(char *buffer, int sequence, int size, int *codePage)
{
    if (sequence == -1) {
        for (int i = MessageLineLimit - 1; i >= 0; --i) {
            if (MessageLines[i].Text[0] != 0) {
                return TakeRecalled(MessageLines[i], buffer, size, codePage);
            }
        }
        for (int i = MessageLineLimit - 1; i >= 0; --i) {
            if (MessageHistory[i].Text[0] != 0) {
                return TakeRecalled(MessageHistory[i], buffer, size, codePage);
            }
        }
        return sequence;
    }
    // If no line has the sequence, at stays -1, the loop below does not run and the caller gets
    // its sequence back.
    int at = -1;
    for (int i = 0; i < RecallCount; ++i) {
        if (RecallLine(i).Text[0] != 0 && RecallLine(i).Sequence == (sequence & 0xFF)) {
            at = i;
            break;
        }
    }
    // With sequences 5, 6 and 7 current, calls starting from -1 return 7, 6 and 5. A further call
    // returns 5 again and leaves the buffer alone.
    for (int i = at - 1; i >= 0; --i) {
        if (RecallLine(i).Text[0] != 0) {
            return TakeRecalled(RecallLine(i), buffer, size, codePage);
        }
    }
    return sequence;
}

// The same in the reverse order (current 19..0, then history 19..0). None:
// the buffer is emptied, the code page is the keyboard's and -1 comes back.
int RecallMessageAfter(char *buffer, int sequence, int size, int *codePage)
{
    int at = -1;
    // Reverse order position p: current line 19 - p for p < 20, history 39 - p after.
    auto line = [](int p) -> const MessageLine & {
        return p < MessageLineLimit ? MessageLines[MessageLineLimit - 1 - p]
                                    : MessageHistory[RecallCount - 1 - p];
    };
    for (int p = 0; p < RecallCount; ++p) {
        if (line(p).Text[0] != 0 && line(p).Sequence == (sequence & 0xFF)) {
            at = p;
            break;
        }
    }
    // Lower positions here are later slots of the list: with 5, 6 and 7 current, 5 leads to 6 and
    // 6 to 7. After 7 nothing is found, so the entry is emptied and -1 lets the next
    // RecallMessageBefore start from the newest line.
    for (int p = at - 1; p >= 0; --p) {
        if (line(p).Text[0] != 0) {
            return TakeRecalled(line(p), buffer, size, codePage);
        }
    }
    if (size > 0) {
        buffer[0] = 0;
    }
    if (codePage) {
        *codePage = 0;
    }
    return -1;
}
