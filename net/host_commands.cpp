/*
 * Carries out the text commands a host takes from its own console, its guests and outside
 * programs. HandleHostCommand splits off the first word and offers it to a chain of handlers, each
 * needing more rights than the one before; a handler that does not know the word returns -1 and
 * the next one tries. Handlers change session settings directly, queue game packets that Flush
 * sends, or call the hooks in HostServices for files, logs and replays. A refusal goes through a
 * result code plus a text left in HostCommandReply. SetHostCommandServices and
 * InitPlayerCommandWords have to run before commands are handled.
 */
#include "net/host_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/car_table.h"
#include "core/command_line.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/status_file.h"
#include "core/text_utils.h"
#include "net/ban_list.h"
#include "net/command_word.h"
#include "net/conn_frames.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_controls.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/packet_senders.h"
#include "net/race_setup_packets.h"
#include "net/rule_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/lesson_drive.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/race_requests.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"
#include "world/layout.h"
#include "world/layout_packets.h"
#include "world/track_code.h"
#include "world/track_sites.h"
#include "world/world.h"

// The text of the last refusal. HandleHostCommand empties it at the start of each command, so it
// stays empty after one that was done, and a caller has to read it before the next command.
char HostCommandReply[HostCommandReplySize] = {};
// Kept between commands: "rcm" stores the text here, and "rcm_ply" or "rcm_all" send whatever it
// holds at that moment.
char RaceControlText[RaceControlTextSize] = {};

namespace {

// WordSize is a buffer size and includes the terminating zero. The three limits below count
// characters without it, so a buffer for such a text needs one more byte.
constexpr int WordSize = 16;
constexpr int FileNameLimit = 31;
constexpr int TextLimit = 63;
constexpr int PasswordLimit = 15;

// Result text numbers.
constexpr int ResLoadingTrack = 1;
constexpr int ResGuestConnecting = 2;
constexpr int ResUnknownError = 13;
constexpr int ResUnknownCommand = 38;
constexpr int ResNeedsParameter = 40;
constexpr int ResNeedsTwo = 41;
constexpr int ResNotEnough = 42;
constexpr int ResUnknownTrack = 43;
constexpr int ResUnknownCar = 44;
constexpr int ResNoAdmin = 45;
constexpr int ResBadUserName = 46;
constexpr int ResInvalid = 47;
constexpr int ResTooLong = 48;
constexpr int ResFileNotFound = 49;
constexpr int ResSetupOnly = 50;
constexpr int ResCannotOpenLayout = 51;
constexpr int ResNoLayouts = 52;

struct HostResultText {
    int number;
    const char *text;
};

// Searched by number and not by position, so gaps and order do not matter. A result number added
// above needs its row here, or its refusal carries an empty text.
constexpr HostResultText HostResultTexts[] = {
    {ResLoadingTrack, "Host is loading track"},
    {ResGuestConnecting, "A guest is already connecting"},
    {ResUnknownError, "Unknown error"},
    {ResUnknownCommand, "Unknown command"},
    {ResNeedsParameter, "This command needs a parameter"},
    {ResNeedsTwo, "This command needs 2 parameters"},
    {ResNotEnough, "Not enough parameters"},
    {ResUnknownTrack, "Unknown track parameter"},
    {ResUnknownCar, "Unknown car parameter"},
    {ResNoAdmin, "You do not have admin rights"},
    {ResBadUserName, "User name is not valid"},
    {ResInvalid, "Parameter is not valid"},
    {ResTooLong, "Parameter is too long"},
    {ResFileNotFound, "File not found"},
    {ResSetupOnly, "Command for setup screen only"},
    {ResCannotOpenLayout, "Could not open layout"},
    {ResNoLayouts, "No layouts found for this track"},
};

// The position gives the kind that GetChatCommandKind returns and RunChatWord tests: "m" is 1,
// "find" 2, "w" 3, "ws" 4 and "i" 5. Reordering the words changes what they do.
constexpr const char *ChatWords[] = {"m", "find", "w", "ws", "i"};
// The order is tied to the switch at the end of RunTrackWord: "qual" is kind 1, "laps" 2, "hours"
// 3 and "wind" falls to the default case.
constexpr const char *RaceLengthWords[] = {"qual", "laps", "hours", "wind"};
// The index of a word here selects its case in RunRaceWord and its entry in PenaltyKinds, so the
// three have to change together.
constexpr const char *PlayerWordList[PlayerCommandWordCount] = {"spec", "pitlane", "rcm_ply", "rcc_ply", "p_dt",
                                                                "p_sg", "p_30",    "p_45",    "p_clear"};
// Holds null pointers until InitPlayerCommandWords copies the list above into it; RunRaceWord
// searches this table, not the list.
const char *PlayerWords[PlayerCommandWordCount] = {};

// Each line is sent as one message by SendReportToGuest, whose packet has a fixed room for text,
// so more words need another line rather than a longer one.
constexpr const char *HelpLines[] = {
    ": restart qualify end names reinit exit track weather qual laps",
    ": hours wind maxguests adminslots carsmax carshost carsguest",
    ": pps msg vote select midrace mustpit canreset fcv cruise",
    ": rstmin rstend autokick start pass cars welcome tracks log",
    ": spec kick ban unban axlist axload axsave axlaps axclear w ws",
    ": pitlane pit_all rcm rcm_all rcc_all rcm_ply rcc_ply",
    ": p_dt p_sg p_30 p_45 p_clear hlog ndebug",
};

// The rule words and their bits in the host's rule flags ("MP Flags ").
struct RuleWord {
    const char *word;
    uint32_t bit;
};
constexpr RuleWord RuleWords[] = {{"vote", 1},      {"select", 2},    {"midrace", 32}, {"mustpit", 64},
                                  {"canreset", 128}, {"fcv", 256},     {"cruise", 512}};

// The index of the word is what AutoKick stores and AutoKickInForce returns, with 0 ("no") meaning
// off. The order is therefore part of the setting's meaning.
constexpr const char *AutoKickWords[] = {"no", "kick", "ban", "spec"};
constexpr const char *StartOrderWords[] = {"fixed", "finish", "reverse", "random"};
// The first four words have cases of their own in RunRaceWord, so their -1 is not sent. "p_30" has
// index 6 and sends kind 5; "p_clear" has index 8 and sends 0.
constexpr int PenaltyKinds[] = {-1, -1, -1, -1, 2, 4, 5, 6, 0};  // by player word index

// Hooks into the rest of the program, all null until SetHostCommandServices. Each is tested before
// its call: a missing check such as fileExists counts as a "no" and refuses the command, while a
// missing action such as runScript is skipped and the command still reports done.
HostCommandServices HostServices = {};

// Returns the refusal code so that a handler can leave the text and return in one statement. The
// number has to be one of the Res constants.
int Refuse(int n)
{
    CopyString(HostCommandReply, HostCommandResultText(n), HostCommandReplySize);
    return HostCommandRefused;
}

// Connection 0 is the host itself and has the rights without a look at the table. An index below 0
// or past the connections in use has none, so the table is not read out of range.
bool IsAdmin(int c)
{
    if (c == 0) {
        return true;
    }
    return c > 0 && c < ConnCount && c < ConnTableSize && ConnTable[c].admin != 0;
}

// Plain file name: no folder separator, drive colon or "..".
bool IsPlainName(const char *name)
{
    // The name becomes part of a path under a fixed folder; a separator, a drive colon or ".."
    // could make that path lead out of the folder.
    return std::strpbrk(name, "/\\:") == nullptr && std::strstr(name, "..") == nullptr;
}

// Compares without regard to case and returns the first match, or -1. Callers that need 0 for
// "none" add 1 to the result.
int WordIndex(const char *word, const char *const *list, int count)
{
    for (int i = 0; i < count; ++i) {
        if (EqualsNoCase(word, list[i])) {
            return i;
        }
    }
    return -1;
}

// A setting chosen by one of the words: the missing word and another word
// are refused.
template <int Count>
int SetWordChoice(const char *p, const char *const (&words)[Count], int *setting)
{
    // The setting is written only after the word was found, so a refused command leaves the old
    // choice in force. For example "autokick ban" stores 2.
    if (!*p) {
        return Refuse(ResNeedsParameter);
    }
    const int kind = WordIndex(p, words, Count);
    if (kind < 0) {
        return Refuse(ResInvalid);
    }
    *setting = kind;
    return HostCommandDone;
}

// A decimal parameter: false when it is not a whole number.
bool ParseNumber(const char *p, int *value)
{
    // Trailing spaces are allowed, anything else after the digits is not: "12 " gives 12, while
    // "12x" and an empty text are refused. The result is held within 100000 either way, so that
    // callers can do sums such as n + 1 without overflow before they apply their own range.
    char *end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) {
        return false;
    }
    while (*end == ' ') {
        ++end;
    }
    if (*end != 0) {
        return false;
    }
    *value = v > 100000 ? 100000 : v < -100000 ? -100000 : static_cast<int>(v);
    return true;
}

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void Flush()
{
    FlushGameBatch(1);
}

// Only queues the packet. Commands that should go out at once call Flush afterwards; several
// packets can share one flush.
void QueueFour(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t packet[4] = {a, b, c, d};
    QueueGamePacket(packet, 4);
}

// The value follows a four-byte head with its lowest byte first: 0x0140 is sent as 40 01 00 00.
// The bytes are placed by shifts, so the layout does not depend on the machine's byte order.
void QueueWord(uint8_t type, uint32_t value)
{
    const uint8_t packet[8] = {type,
                               0,
                               0,
                               0,
                               static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8),
                               static_cast<uint8_t>(value >> 16),
                               static_cast<uint8_t>(value >> 24)};
    QueueGamePacket(packet, 8);
}

// The code takes two bytes, low byte first, so a code above 255 survives: 300 is sent as 44 and 1.
void QueueRaceLength(int code)
{
    const uint8_t packet[4] = {MP_RACE_LENGTH, 0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    QueueGamePacket(packet, 4);
    Flush();
}

// True while a track loads or changes, and also while layout records still wait to be sent; in
// those states the layout in memory may not be complete, so "axsave" is refused.
bool LayoutBusy()
{
    return TrackLoadingState != 0 || TrackChangingFlag != 0 || LayoutRecordsToSend > 0;
}

void CurrentTrackCode(char *code, int size)
{
    GetTrackCode(code, size, MapName);
}

// "<track code>_<name>": the file name of a layout of the current track.
void LayoutFileName(char *out, int size, const char *name)
{
    // With the code AB1 and the name "test" the result is "AB1_test". The prefix ties the file to
    // its track, and "axload" builds the name the same way "axsave" does, so a saved layout is
    // found again only on a track with the same code.
    char code[8] = "";
    CurrentTrackCode(code, sizeof(code));
    std::snprintf(out, static_cast<size_t>(size), "%s_%s", code, name);
}

// "AB1", "AB1R": the site's row, configuration (1-based) and reversed flag;
// false when no site has the code or the configuration cannot be driven so.
bool ParseTrackCode(const char *code, int *site, int *config, int *reversed)
{
    // "AB1R" is taken apart as site "AB", configuration 1 and reversed. The digit has to lie
    // between 1 and the site's configCount, and the R is accepted only if that configuration is
    // marked reversible. The outputs are written at the very end, so a failed call leaves them as
    // they were.
    const size_t n = std::strlen(code);
    if (n != 3 && n != 4) {
        return false;
    }
    const char letters[3] = {code[0], code[1], 0};
    const int row = FindTrackSiteByCode(letters);
    if (row < 0 || SiteTable[row].name == nullptr || code[2] < '1' || code[2] > '9') {
        return false;
    }
    const int cfg = code[2] - '0';
    if (cfg > SiteTable[row].configCount) {
        return false;
    }
    int rev = 0;
    if (n == 4) {
        if (code[3] != 'R' && code[3] != 'r') {
            return false;
        }
        if (!SiteTable[row].reversible[cfg - 1]) {
            return false;
        }
        rev = 1;
    }
    *site = row;
    *config = cfg;
    *reversed = rev;
    return true;
}

void SetRuleBit(uint32_t bit, bool on)
{
    // The whole flag word is sent, not just the changed bit, so a receiver needs no earlier state:
    // with flags 3, "mustpit yes" sends 67 and "mustpit no" sends 3 again. The packet is queued
    // without a flush and leaves with a later batch.
    MpFlags = on ? (MpFlags | bit) : (MpFlags & ~bit);
    QueueWord(MP_RULE_FLAGS, MpFlags);
    if (OnlineFlag) {
        WriteStatusFile();
    }
}

// The player a per-player command names: online the player of the only
// connection whose user name is p; else the race player of that name.
int FindPlayerIdByName(const char *p)
{
    // Returns 0 when nobody fits, which callers treat as "no such player". Two connections with
    // the same user name select neither of them by that route, and a connection without a player
    // in the race does not count either; both cases go on to the search by player name below.
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    if (OnlineFlag) {
        int found = -1;
        int matches = 0;
        for (int i = 0; i < ConnCount && i < ConnTableSize; ++i) {
            if (ConnTable[i].userName[0] != 0 && EqualsNoCase(ConnTable[i].userName, p)) {
                found = i;
                ++matches;
            }
        }
        if (matches == 1) {
            if (PlayerSlot *slot = race->SlotByConnection(found)) {
                return slot->info.playerId;
            }
        }
    }
    PlayerSlot *slot = race->FindSlotByName(p, 1);
    return slot != nullptr ? slot->info.playerId : 0;
}

// 255 stands for "no car": without a race, without a player on this connection, or with a model
// name the car table does not know.
int CarModelOfConnection(int c)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 255;
    }
    PlayerSlot *slot = race->SlotByConnection(c);
    if (slot == nullptr) {
        return 255;
    }
    // The slot holds the car's model name, not its code.
    const int model = FindCarByName(slot->carName);
    return model < 0 ? 255 : model;
}

// Returns 0 for an index outside the table as well as for a connection with no id; RunChatWord
// sends nothing to the master for an id of 0.
uint32_t MasterUserIdOf(int c)
{
    return c >= 0 && c < ConnCount && c < ConnTableSize ? ConnTable[c].masterUserId : 0;
}

// Step 2: the chat words (any connection).
int RunChatWord(int kind, const char *line, const char *p, int c)
{
    char text[TextLimit + 1] = "";
    // "m", "find" and "w" end as done without a word to the user when the master link is down or
    // the connection has no master id, so nothing is refused here.
    if (kind == 1 || kind == 2 || kind == 3) {
        if (!IsMasterLinkUp() || MasterUserIdOf(c) == 0) {
            return HostCommandDone;
        }
        // "find" sends the whole line after its "/".
        CopyString(text, kind == 2 ? line + 1 : p, sizeof(text));
        if (kind == 3) {
            // A track that is not in the site table is reported as 255. TrackConfig counts from 1
            // while the report counts from 0, hence the - 1.
            int site = FindTrackSite(MapName, nullptr);
            SendMasterWhereReport(c, site < 0 ? 255 : site, TrackConfig - 1, TrackFlip, CarModelOfConnection(c), text);
        } else {
            SendMasterUserMessage(c, text);
        }
        return HostCommandDone;
    }
    if (kind == 4) {
        // "ws" takes a track code, a car code and a text, as in "ws AB1R XYZ hello", and reports
        // that place instead of the current one. The parameters are checked before the master
        // link, so a mistyped code is refused even while the link is down.
        char code[8] = "";
        char car[8] = "";
        const char *q = p;
        int n = 0;
        while (*q && *q != ' ' && n < 7) {
            code[n++] = *q++;
        }
        code[n] = 0;
        const bool codeTooLong = *q && *q != ' ';
        while (*q == ' ') {
            ++q;
        }
        int site = 0;
        int config = 0;
        int reversed = 0;
        if (codeTooLong || !ParseTrackCode(code, &site, &config, &reversed)) {
            return Refuse(ResUnknownTrack);
        }
        n = 0;
        while (*q && *q != ' ' && n < 7) {
            car[n++] = *q++;
        }
        car[n] = 0;
        // Only a word of exactly three characters is looked up. A missing car leaves an empty word
        // and is refused in the same way as an unknown one.
        const int model = std::strlen(car) == 3 && !(*q && *q != ' ') ? FindCarByCode(car) : -1;
        if (model < 0) {
            return Refuse(ResUnknownCar);
        }
        while (*q == ' ') {
            ++q;
        }
        if (*q == 0) {
            return Refuse(ResNotEnough);
        }
        if (!IsMasterLinkUp() || MasterUserIdOf(c) == 0) {
            return HostCommandDone;
        }
        CopyString(text, q, sizeof(text));
        SendMasterWhereReport(c, site, config - 1, reversed, model, text);
        return HostCommandDone;
    }
    // "i"
    if (HostServices.inSimRunning == nullptr || !HostServices.inSimRunning()) {
        return Refuse(ResUnknownCommand);
    }
    // Stays 0 when the connection has no player in the race; the command is still passed on.
    int playerId = 0;
    if (RaceObjectPtr != nullptr) {
        if (PlayerSlot *slot = RaceObjectPtr->SlotByConnection(c)) {
            playerId = slot->info.playerId;
        }
    }
    CopyString(text, p, sizeof(text));
    if (HostServices.inSimUserCommand) {
        HostServices.inSimUserCommand(c, playerId, text);
    }
    return HostCommandDone;
}

// The state AddLayoutName carries from one name to the next. The line starts as ": ", so a length
// of 2 means that no name is on it yet; count covers all names, including those on lines already
// sent.
struct LayoutListing {
    int c;
    int count;
    char line[HostCommandReplySize];
};

// Called once for each layout found. When the name and its ", " would not leave room for the
// terminating zero, the line is sent and a new one begins. For example a line of 7 characters and
// a name of 5 need 7 + 5 + 2 = 14, which has to be less than HostCommandReplySize.
void AddLayoutName(const char *name, void *context)
{
    auto *list = static_cast<LayoutListing *>(context);
    const size_t used = std::strlen(list->line);
    const size_t extra = std::strlen(name) + (used > 2 ? 2 : 0);
    if (used > 2 && used + extra >= HostCommandReplySize) {
        SendReportToGuest(list->line, list->c);
        CopyString(list->line, ": ", sizeof(list->line));
    }
    if (std::strlen(list->line) > 2) {
        std::strncat(list->line, ", ", sizeof(list->line) - std::strlen(list->line) - 1);
    }
    std::strncat(list->line, name, sizeof(list->line) - std::strlen(list->line) - 1);
    ++list->count;
}

int RunAxList(const char *p, int c)
{
    // A given code is checked only for its length, so a code of no known track ends in the "no
    // layouts" refusal below and not in "unknown track". Without a parameter the current track is
    // listed.
    char code[8] = "";
    if (*p) {
        const size_t n = std::strlen(p);
        if (n != 3 && n != 4) {
            return Refuse(ResUnknownTrack);
        }
        CopyString(code, p, sizeof(code));
    } else {
        CurrentTrackCode(code, sizeof(code));
    }
    LayoutListing list = {c, 0, ": "};
    if (HostServices.listLayouts) {
        HostServices.listLayouts(code, AddLayoutName, &list);
    }
    if (list.count == 0) {
        return Refuse(ResNoLayouts);
    }
    // AddLayoutName sends a line only when the next name does not fit, so the last one is still
    // waiting here.
    if (std::strlen(list.line) > 2) {
        SendReportToGuest(list.line, c);
    }
    return HostCommandDone;
}

// A file-naming parameter: at most 31 characters (48); from a guest or an
// outside program also plain (47).
int CheckFileName(const char *p, bool fromOutside)
{
    // Returns a result number for Refuse, or 0 when the name may be used. A name from the host's
    // own local source may contain folders; the length limit holds for everyone, since callers put
    // the name into fixed buffers.
    if (std::strlen(p) > FileNameLimit) {
        return ResTooLong;
    }
    if (fromOutside && !IsPlainName(p)) {
        return ResInvalid;
    }
    return 0;
}

// Step 4: the commands a guest may use when the rules let guests select
// tracks; -1 when the word is none of them.
int RunTrackWord(const char *word, const char *p, int c, bool admin, bool fromOutside)
{
    const bool isLayout = EqualsNoCase(word, "axload") || EqualsNoCase(word, "axclear") || EqualsNoCase(word, "axlaps");
    if (isLayout) {
        // RefuseLayoutCommand gives its reason as a text and not as a number, so it is copied
        // straight into the reply instead of going through Refuse.
        if (const char *reason = RefuseLayoutCommand(admin ? 1 : 0)) {
            CopyString(HostCommandReply, reason, HostCommandReplySize);
            return HostCommandRefused;
        }
        if (EqualsNoCase(word, "axclear")) {
            SendLayoutClear();
            ClearLayoutName();
            Flush();
            return HostCommandDone;
        }
        if (EqualsNoCase(word, "axload")) {
            if (!*p) {
                return Refuse(ResNeedsParameter);
            }
            if (const int refused = CheckFileName(p, fromOutside)) {
                return Refuse(refused);
            }
            char name[LayoutNameSize] = "";
            LayoutFileName(name, sizeof(name), p);
            char path[96] = "";
            MakeLayoutPath(path, sizeof(path), name);
            if (HostServices.fileExists == nullptr || !HostServices.fileExists(path)) {
                return Refuse(ResCannotOpenLayout);
            }
            // The load is only started here and takes the name without its folder; the path above
            // served for the check that the file exists.
            StartLayoutLoad(name);
            return HostCommandDone;
        }
        // axlaps
        int n = 0;
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (!ParseNumber(p, &n) || n < 0 || n > 1000) {
            return Refuse(ResInvalid);
        }
        // Without a start override in the layout the command does nothing and still reports done.
        // Up to 100 the number is the code itself; above that each step of the code stands for 10
        // laps: 250 becomes 150 / 10 + 100 = 115, and 1000 becomes 190. The clamp turns 0 into 1.
        if (LayoutRouteLines.startOverride) {
            if (n > 100) {
                n = (n - 100) / 10 + 100;
            }
            QueueFour(MP_RACE_RESET_LAPS, static_cast<uint8_t>(Clamp(n, 1, 190)), 0, 0);
            Flush();
        }
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "track")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        int site = 0;
        int config = 0;
        int reversed = 0;
        if (!ParseTrackCode(p, &site, &config, &reversed)) {
            return Refuse(ResUnknownTrack);
        }
        // The weather is kept when only the configuration or direction of the same site changes.
        // Another site starts at 0, since it may have fewer light schemes than the current index
        // needs.
        const int weather = EqualsNoCase(SiteTable[site].name, MapName) ? TrackLighting : 0;
        RequestTrackChange(SiteTable[site].name, config, reversed, weather);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "weather")) {
        int n = 0;
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (!ParseNumber(p, &n)) {
            return Refuse(ResInvalid);
        }
        // In any other state the request is dropped and reported as done. The user counts weathers
        // from 1: with 4 schemes "weather 3" selects index 2 and "weather 9" is held at index 3. A
        // world with no schemes counts as having one.
        if (CurrentWorld != nullptr && !IsTrackChanging() && GameState == 1) {
            const int count = CurrentWorld->lightSchemeCount > 0 ? CurrentWorld->lightSchemeCount : 1;
            RequestTrackChange(MapName, TrackConfig, TrackFlip, Clamp(n - 1, 0, count - 1));
        }
        return HostCommandDone;
    }
    // Kind 0 means the word is none of the race length words either, so -1 lets HandleHostCommand
    // go on to the commands for admins.
    const int kind = GetRaceLengthWordKind(word);
    if (kind == 0) {
        return -1;
    }
    // The rule that lets guests set the race ends here while GameState is 2; from then on only an
    // admin may change its length or wind.
    if (!admin && GameState == 2) {
        return Refuse(ResNoAdmin);
    }
    if (!*p) {
        return Refuse(ResNeedsParameter);
    }
    int n = 0;
    if (!ParseNumber(p, &n)) {
        return Refuse(ResInvalid);
    }
    (void)c;
    switch (kind) {
    case 1:
        QueueFour(MP_QUALIFY_MINUTES, static_cast<uint8_t>(Clamp(n, 0, 60)), 0, 0);
        Flush();
        return HostCommandDone;
    case 2:
        // Laps and hours outside their range are refused, whereas minutes of qualifying and wind
        // are moved to the nearest allowed value.
        if (n < 0 || n > 1000) {
            return Refuse(ResInvalid);
        }
        QueueRaceLength(Clamp(RaceLengthCodeFromLaps(n), 0, 190));
        return HostCommandDone;
    case 3:
        if (n < 1 || n > 48) {
            return Refuse(ResInvalid);
        }
        QueueRaceLength(RaceLengthCodeFromHours(n));
        return HostCommandDone;
    default:
        QueueFour(MP_WIND, static_cast<uint8_t>(Clamp(n, 0, 2)), 0, 0);
        Flush();
        return HostCommandDone;
    }
}

// Step 6: -1 when the word is none of them.
int RunHostSetting(const char *word, const char *p, int c)
{
    // These words work with or without a race, which is why they are tried before RunRaceWord. The
    // words without a parameter come first; the number words after them share one check and one
    // parse.
    if (EqualsNoCase(word, "restart")) {
        VoteRestart();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "qualify")) {
        VoteQualify();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "end")) {
        VoteEndRace();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "names")) {
        ConsoleUserNames = !ConsoleUserNames;
        MarkConsoleListChanged();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "reinit")) {
        if (!OnlineFlag || MultiplayerReplayPlaying) {
            return Refuse(ResUnknownCommand);
        }
        // Only sets the state; the session is not taken down inside this command.
        SessionClosed = 4;
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "help") || EqualsNoCase(word, "?")) {
        for (const char *help : HelpLines) {
            SendReportToGuest(help, c);
        }
        return HostCommandDone;
    }
    constexpr const char *NumberWords[] = {"maxguests", "adminslots", "carsmax", "carshost", "carsguest", "pps"};
    const int which = WordIndex(word, NumberWords, 6);
    if (which < 0) {
        return -1;
    }
    if (!*p) {
        return Refuse(ResNeedsParameter);
    }
    int n = 0;
    if (!ParseNumber(p, &n)) {
        return Refuse(ResInvalid);
    }
    switch (which) {
    case 0:
        // The host takes up a connection too, hence n + 1: "maxguests 10" gives MaxConns 11.
        // AdminSlots is then lowered to at most 9, so that at least one guest place remains open
        // to others; with a single guest place it becomes 0.
        MaxConns = Clamp(n + 1, 2, ConnTableSize);
        if (AdminSlots >= MaxConns - 2) {
            AdminSlots = MaxConns - 2;
        }
        break;
    case 1: {
        // The same rule from the other side: at most 8, and one guest place fewer than there are.
        // The test for a negative top keeps the range valid for Clamp.
        const int top = MaxConns - 2 < 8 ? MaxConns - 2 : 8;
        AdminSlots = Clamp(n, 0, top < 0 ? 0 : top);
        break;
    }
    case 2:
        CarsInRace = n < 1 ? 1 : (n > MaxRaceSlots ? MaxRaceSlots : n);
        break;
    case 3:
        CarsPerHost = Clamp(n, 0, 3);
        break;
    case 4:
        CarsPerGuest = Clamp(n, 0, 3);
        break;
    default: {
        // While ConnToMaster is 1 or 2 the upper limit is halved from 12 to 6; the lower limit of
        // 3 holds in both cases.
        const bool master = ConnToMaster == 1 || ConnToMaster == 2;
        PacksPerSec = Clamp(n, 3, master ? 6 : 12);
        break;
    }
    }
    return HostCommandDone;
}

// Step 7: -1 when the word is none of them.
int RunRaceWord(const char *word, const char *p, int c)
{
    // HandleHostCommand calls this only with a race object and no lesson running. The words that
    // name a player share one lookup and one Flush; the sending functions they use only queue.
    const int player = WordIndex(word, PlayerWords, PlayerCommandWordCount);
    if (player >= 0) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        const int id = FindPlayerIdByName(p);
        if (id == 0) {
            return Refuse(ResInvalid);
        }
        switch (player) {
        case 0:
            SendSpectateCommand(id, true);
            break;
        case 1:
            QueueFour(MP_REQUEST, 10, static_cast<uint8_t>(id), 1);
            break;
        case 2:
            SendCarTextCommand(id);
            break;
        case 3:
            ClearCarTextCommand(id);
            break;
        default:
            SendPenaltyCommand(id, PenaltyKinds[player]);
            break;
        }
        Flush();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "rcm")) {
        // The old text is cleared before the length check, so a text that is too long leaves none
        // stored. "rcm" without a parameter is accepted and clears it as well.
        RaceControlText[0] = 0;
        if (std::strlen(p) > TextLimit) {
            return Refuse(ResTooLong);
        }
        CopyString(RaceControlText, p, RaceControlTextSize);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "rcm_all")) {
        // Id 0 is what FindPlayerIdByName returns for nobody, so it cannot be mistaken for a named
        // player. With no text stored this sends a clear instead, see SendCarTextCommand.
        SendCarTextCommand(0);
        Flush();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "rcc_all")) {
        ClearCarTextCommand(0);
        Flush();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "pit_all")) {
        QueueFour(MP_REQUEST, 11, 0, 1);
        Flush();
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "kick")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (!OnlineFlag) {
            return HostCommandDone;
        }
        if (IsInvalidUserName(p)) {
            return Refuse(ResBadUserName);
        }
        // Nobody or more than one guest of that user name: nothing to kick.
        if (CountGuestsNamed(p) != 1) {
            return Refuse(ResInvalid);
        }
        // A kick shares its function with "ban", which passes true and a number of days where this
        // passes false and 0.
        BanUser(p, false, 0, 0);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "ban")) {
        if (!*p) {
            return Refuse(ResNeedsTwo);
        }
        if (!OnlineFlag) {
            return HostCommandDone;
        }
        char name[SplitNameSize] = {};
        int days = 0;
        // The result number of a failed split goes straight to Refuse, which tells a missing
        // number from a bad user name.
        if (const int refused = SplitNameAndNumber(p, name, &days)) {
            return Refuse(refused);
        }
        // A name of several guests is not one user's: the ban would drop
        // only the first. A name nobody uses now is banned for later.
        if (CountGuestsNamed(name) > 1) {
            return Refuse(ResInvalid);
        }
        // Days outside the range are not refused: "Bob Jones 1500" bans for 999, and a negative
        // number counts as 0.
        BanUser(name, true, Clamp(days, 0, 999), 0);
        return HostCommandDone;
    }
    (void)c;
    return -1;
}

int ParseYesNo(const char *p)
{
    // Returns -1 for every other text, the empty one included, so callers have to test for a
    // negative value before they use the result as a switch.
    if (EqualsNoCase(p, "no")) {
        return 0;
    }
    if (EqualsNoCase(p, "yes")) {
        return 1;
    }
    return -1;
}

// Step 8: -1 when the word is none of them.
int RunSessionSetting(const char *word, const char *p, int c, bool fromOutside)
{
    if (EqualsNoCase(word, "unban")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (!OnlineFlag) {
            return HostCommandDone;
        }
        if (IsInvalidUserName(p)) {
            return Refuse(ResBadUserName);
        }
        UnbanUser(p);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "pass")) {
        // A password that is too long is refused and not cut, since guests could not tell which
        // part of it counts. Without a parameter the command is accepted and leaves GamePass
        // empty.
        if (std::strlen(p) > PasswordLimit) {
            return Refuse(ResTooLong);
        }
        CopyString(GamePass, p, sizeof(GamePass));
        // The master is told only while its link is up; the new password is in force on this host
        // either way.
        if (IsMasterLinkUp()) {
            SendMasterHostFlags();
        }
        return HostCommandDone;
    }
    for (const RuleWord &rule : RuleWords) {
        if (EqualsNoCase(word, rule.word)) {
            if (!*p) {
                return Refuse(ResNeedsParameter);
            }
            const int on = ParseYesNo(p);
            if (on < 0) {
                return Refuse(ResInvalid);
            }
            SetRuleBit(rule.bit, on != 0);
            return HostCommandDone;
        }
    }
    if (EqualsNoCase(word, "rstmin") || EqualsNoCase(word, "rstend")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        int n = 0;
        if (!ParseNumber(p, &n)) {
            return Refuse(ResInvalid);
        }
        // Both words share the parse and the range 0 to 300; the reference only selects which
        // setting is written.
        int &target = EqualsNoCase(word, "rstmin") ? CommandLineSettings.restartMinimum
                                                   : CommandLineSettings.restartAfterEnd;
        target = Clamp(n, 0, 300);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "autokick")) {
        return SetWordChoice(p, AutoKickWords, &AutoKick);
    }
    if (EqualsNoCase(word, "start")) {
        return SetWordChoice(p, StartOrderWords, &RaceStart);
    }
    if (EqualsNoCase(word, "cars")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        uint32_t mask = 0;
        if (!ParseCarsOption(p, &mask)) {
            return Refuse(ResInvalid);
        }
        // An empty selection becomes bit 0, so that the mask sent out always allows something.
        if (mask == 0) {
            mask = 1;
        }
        MpRules = mask;
        // Collects every car allowed so far, while MpRules holds only the current choice: with
        // mask 3 and then 4, MpRules is 4 and this has gained 7.
        AllowedCarsSinceStart |= mask;
        QueueWord(MP_ALLOWED_CARS_MASK, mask);
        if (OnlineFlag) {
            WriteStatusFile();
        }
        return HostCommandDone;
    }
    const bool isWelcome = EqualsNoCase(word, "welcome");
    const bool isTracks = EqualsNoCase(word, "tracks");
    const bool isHlog = EqualsNoCase(word, "hlog");
    if (isWelcome || isTracks || isHlog) {
        // These name files of the host's folder that are sent to joiners or
        // rewritten: only the host's own console, scripts and command line.
        if (fromOutside) {
            return Refuse(ResNoAdmin);
        }
        if (isWelcome && !*p) {
            return Refuse(ResNeedsParameter);
        }
        if (std::strlen(p) > FileNameLimit) {
            return Refuse(ResTooLong);
        }
        // "tracks" and "hlog" without a name clear the stored path. "welcome" cannot get here, as
        // it was refused above, so the else branch is for "hlog" alone.
        if (!*p) {
            if (isTracks) {
                CommandLineSettings.tracksFile[0] = 0;
            } else {
                DebugLogPath[0] = 0;
            }
            return HostCommandDone;
        }
        if (isHlog) {
            // The file is tested before the log is switched to it, so a refused name leaves the
            // current log as it is.
            if (HostServices.canAppendToFile == nullptr || !HostServices.canAppendToFile(p)) {
                return Refuse(ResUnknownError);
            }
            if (HostServices.startHostLog) {
                HostServices.startHostLog(p);
            }
            return HostCommandDone;
        }
        if (HostServices.fileExists == nullptr || !HostServices.fileExists(p)) {
            return Refuse(ResFileNotFound);
        }
        if (isTracks) {
            CopyString(CommandLineSettings.tracksFile, p, sizeof(CommandLineSettings.tracksFile));
        } else {
            CopyString(CommandLineSettings.welcomeFile, p, sizeof(CommandLineSettings.welcomeFile));
            if (HostServices.readWelcomeText) {
                HostServices.readWelcomeText(p);
            }
        }
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "autosave")) {
        int n = 0;
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (!ParseNumber(p, &n) || n < 0 || n > 2) {
            return Refuse(ResInvalid);
        }
        MprAutoSave = n;
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "save_mpr")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        // With no recording there is nothing to save, and this is answered before the name is
        // looked at.
        if (!OnlineFlag || HostServices.mprRecording == nullptr || !HostServices.mprRecording()) {
            return Refuse(ResFileNotFound);
        }
        if (const int refused = CheckFileName(p, fromOutside)) {
            return Refuse(refused);
        }
        if (HostServices.saveMprAs) {
            HostServices.saveMprAs(p);
        }
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "axsave")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (LayoutBusy()) {
            return Refuse(ResLoadingTrack);
        }
        // The name is checked before the track code is put in front of it, so the limit of 31
        // applies to what the user typed.
        if (const int refused = CheckFileName(p, fromOutside)) {
            return Refuse(refused);
        }
        if (HostServices.saveLayout) {
            char name[LayoutNameSize] = "";
            LayoutFileName(name, sizeof(name), p);
            HostServices.saveLayout(name);
        }
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "msg")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        // Refused and not shortened, so the sender learns that the message did not go out as
        // written.
        if (std::strlen(p) > TextLimit) {
            return Refuse(ResTooLong);
        }
        uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
        CopyString(reinterpret_cast<char *>(packet + MessageTextAt), p, MessagePacketSize - MessageTextAt);
        SendReliableToAll(packet, MessagePacketSize);
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "hrun")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        if (const int refused = CheckFileName(p, fromOutside)) {
            return Refuse(refused);
        }
        char path[64] = "";
        // "hrun start" looks for data\script\start.kzv. With a name of at most 31 characters the
        // path needs 12 + 31 + 4 + 1 = 48 bytes of the 64. The script service gets the bare name
        // and not this path.
        std::snprintf(path, sizeof(path), "data\\script\\%s.kzv", p);
        if (HostServices.fileExists == nullptr || !HostServices.fileExists(path)) {
            return Refuse(ResFileNotFound);
        }
        if (HostServices.runScript) {
            HostServices.runScript(p);
        }
        return HostCommandDone;
    }
    if (EqualsNoCase(word, "ndebug")) {
        if (!*p) {
            return Refuse(ResNeedsParameter);
        }
        const int on = ParseYesNo(p);
        if (on < 0) {
            return Refuse(ResInvalid);
        }
        NetworkDebug = on;
        return HostCommandDone;
    }
    (void)c;
    return -1;
}

}  // namespace

// Returns an empty text and not null for an unknown number, so the result can be copied without a
// test.
const char *HostCommandResultText(int n)
{
    for (const HostResultText &r : HostResultTexts) {
        if (r.number == n) {
            return r.text;
        }
    }
    return "";
}

// Copies the whole set, so a later call replaces every hook, including those it leaves null.
void SetHostCommandServices(const HostCommandServices &services)
{
    HostServices = services;
}

void InitPlayerCommandWords()
{
    for (int i = 0; i < PlayerCommandWordCount; ++i) {
        PlayerWords[i] = PlayerWordList[i];
    }
}

// Returns the position in ChatWords counted from 1; a miss gives -1 + 1 = 0, which lets callers
// use the result as a condition.
int GetChatCommandKind(const char *word)
{
    const int i = WordIndex(word, ChatWords, 5);
    return i + 1;
}

int GetRaceLengthWordKind(const char *word)
{
    const int i = WordIndex(word, RaceLengthWords, 4);
    return i + 1;
}

// Accepts 3 to 23 characters and looks at nothing else. SplitNameAndNumber applies the same two
// limits to its name, so a change belongs in both.
bool IsInvalidUserName(const char *name)
{
    const size_t n = std::strlen(name);
    return n < 3 || n > 23;
}

// Splits from the right, since a user name may itself hold spaces and digits: "Bob Jones 12" gives
// "Bob Jones" and 12. On failure it returns a result number, with name emptied and number left
// untouched; on success it returns 0.
int SplitNameAndNumber(const char *text, char name[SplitNameSize], int *number)
{
    std::memset(name, 0, SplitNameSize);
    const size_t length = std::strlen(text);
    size_t start = length;
    // Walks back over the trailing run of digits, "^" and "-". strchr also finds the terminating
    // zero of its list, hence the extra test that the character is not 0.
    while (start > 0 && (std::strchr("0123456789^-", text[start - 1]) != nullptr && text[start - 1] != 0)) {
        --start;
    }
    const size_t run = length - start;
    // The run has to be 1 to 5 characters long with a space before it, so "Bob12" is not split
    // into a name and a number.
    if (run < 1 || run > 5 || start == 0 || text[start - 1] != ' ') {
        return ResNeedsTwo;
    }
    const char *digits = text + start;
    // Skips a leading "^" and the character after it when something follows them: "^812" is read
    // as 12. A run that holds no number, such as "--", counts as 0.
    if (digits[0] == '^' && run >= 3) {
        digits += 2;
    }
    int value = 0;
    if (std::sscanf(digits, "%d", &value) != 1) {
        value = 0;
    }
    size_t end = start;
    while (end > 0 && text[end - 1] == ' ') {
        --end;
    }
    if (end < 3 || end > 23) {
        return ResBadUserName;
    }
    // No terminator is copied; the name ends properly because the buffer was cleared first and end
    // is at most 23.
    std::memcpy(name, text, end);
    *number = value;
    return 0;
}

// The answer goes back to whoever asked: connection 0 has no socket of its own and gets the line
// on the host's screen, the others get a message packet.
void SendReportToGuest(const char *text, int c)
{
    if (c == 0) {
        PrintMessage(text, &MessageColours[ColourLightGrey]);
        return;
    }
    uint8_t packet[MessagePacketSize] = {MP_MESSAGE, 0, 0, 0};
    CopyString(reinterpret_cast<char *>(packet + MessageTextAt), text, MessagePacketSize - MessageTextAt);
    SendReliable(FindSocketForConn(c, "REPORT"), packet, MessagePacketSize);
}

// With the setup screen idle the player is taken out by a packet of its own and the remove flag
// plays no part. Otherwise a request is queued: 9 with remove set, 7 without. The caller does the
// flush.
void SendSpectateCommand(int playerId, bool remove)
{
    if (HostServices.setupScreenIdle != nullptr && HostServices.setupScreenIdle()) {
        QueueFour(MP_REMOVE_PLAYER, 0, static_cast<uint8_t>(playerId), 0);
        return;
    }
    QueueFour(MP_REQUEST, remove ? 9 : 7, static_cast<uint8_t>(playerId), 0);
}

// An empty text is turned into a clear, so "rcm" without a text followed by "rcm_ply" takes the
// message off the car. The packet has the full size whatever the length of the text, and its
// unused end is zero from the initialiser or left to CopyString.
void SendCarTextCommand(int playerId)
{
    if (RaceControlText[0] == 0) {
        ClearCarTextCommand(playerId);
        return;
    }
    uint8_t packet[4 + RaceControlTextSize] = {MP_CAR_TEXT, static_cast<uint8_t>(playerId), 0, 0};
    CopyString(reinterpret_cast<char *>(packet + 4), RaceControlText, RaceControlTextSize);
    QueueGamePacketRec(packet, sizeof(packet));
}

void ClearCarTextCommand(int playerId)
{
    const uint8_t packet[4] = {MP_REQUEST, 12, static_cast<uint8_t>(playerId), 0};
    QueueGamePacketRec(packet, 4);
}

// Queues only. The kind comes from PenaltyKinds when a command asked for it, with 0 for "p_clear".
void SendPenaltyCommand(int playerId, int kind)
{
    const uint8_t packet[4] = {MP_PENALTY, static_cast<uint8_t>(playerId), static_cast<uint8_t>(kind), 1};
    QueueGamePacketRec(packet, 4);
}

// Returns the index into AutoKickWords that applies at this moment, or 0 when nothing is to be
// done. The setting itself is not changed, so it applies again in the next race.
int AutoKickInForce()
{
    if (AutoKick == 0 || !OnlineFlag || MultiplayerReplayPlaying || MapName[0] == 0) {
        return 0;
    }
    // Only while a race (or qualifying) runs on a session with a race length.
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameState != 2 || (SetupRaceLength == 0 && SetupQualifyMinutes == 0)) {
        return 0;
    }
    // A race until its first finisher is recorded; qualifying until its
    // time has run out.
    if (RaceKind == 1) {
        return race->resultCount == 0 ? AutoKick : 0;
    }
    if (RaceKind == 2) {
        return race->IsQualifyingOver() ? 0 : AutoKick;
    }
    return 0;
}

// The order of the steps is the rights check. Chat words and "axlist" are open to every
// connection, the track words to guests when the rule allows it, and everything after them to
// admins. Moving a word to an earlier step therefore opens it to more users.
int HandleHostCommand(const char *line, int c, int source)
{
    HostCommandReply[0] = 0;
    if (line == nullptr) {
        return HostCommandNotOne;
    }
    char word[WordSize] = "";
    const char *p = GetCommandWord(WordSize, word, line);
    const bool admin = IsAdmin(c);
    // Being connection 0 is not enough: a command that reaches the host as connection 0 from
    // another source still counts as outside, which limits file names and closes "welcome",
    // "tracks" and "hlog".
    const bool fromOutside = c != 0 || source != HostCommandLocal;

    // Reported as not a command, like a null line, so that the caller can treat the line in its
    // own way.
    if (EqualsNoCase(word, "me")) {
        return HostCommandNotOne;
    }
    if (const int kind = GetChatCommandKind(word)) {
        return RunChatWord(kind, line, p, c);
    }
    if (EqualsNoCase(word, "axlist")) {
        return RunAxList(p, c);
    }
    if (!admin && (HostRuleFlags & RuleGuestsSetRace) == 0) {
        return Refuse(ResNoAdmin);
    }
    // A result of 0 or more is final, whether done or refused; only -1 goes on to the next
    // handler. The same holds for the three calls below.
    const int track = RunTrackWord(word, p, c, admin, fromOutside);
    if (track >= 0) {
        return track;
    }
    // A guest whom the rule let through above has had the track words by now, so any other word,
    // known or not, ends here for want of admin rights.
    if (!admin) {
        return Refuse(ResNoAdmin);
    }
    const int setting = RunHostSetting(word, p, c);
    if (setting >= 0) {
        return setting;
    }
    // Without a race object, or during a lesson, the race words are not recognised at all: "kick"
    // or "spec" then falls through RunSessionSetting and is answered as an unknown command.
    if (RaceObjectPtr != nullptr && !LessonRunning()) {
        const int race = RunRaceWord(word, p, c);
        if (race >= 0) {
            return race;
        }
    }
    const int session = RunSessionSetting(word, p, c, fromOutside);
    if (session >= 0) {
        return session;
    }
    return Refuse(ResUnknownCommand);
}
