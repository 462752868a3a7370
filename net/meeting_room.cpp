/*
 * Applies the master server's meeting room packets to a MeetingRoom and builds the packets that go
 * back. HandleRoomPacket picks a reader by packet size, then by leading byte where the size has
 * one; the readers change the users, the history lines and the host details, and leave what the
 * screen must do in RoomPacketEffects. Names come from the room's users or the user cache, else
 * they are asked of the master one at a time, each answer setting off the next request.
 * FormatRoomLine then writes a learnt name into users, lines and details alike. The host lookup
 * and packet sender are shared by the whole program and may be left null.
 */
#include "net/meeting_room.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/join_messages.h"
#include "net/master_link.h"
#include "net/track_change.h"
#include "net/user_cache.h"
#include "race/race_links.h"
#include "ui/message_lines.h"

// Silences only the sounds of room events; lines are still stored and chat is still printed.
bool RoomSoundsMuted = false;

namespace {

// Stands for the user's name in a stored system line about a user, so that
// the line shows the name learnt later.
constexpr char RoomNameMarker = '\x01';

// Interface sounds of the room's events.
constexpr int RoomSoundLeft = 0;
constexpr int RoomSoundChat = 1;
constexpr int RoomSoundEntered = 2;

// Master packet sizes and leading bytes of the room.
constexpr int RoomListSize = 132;
constexpr int RoomEventSize = 8;
constexpr int RoomWayToHostSize = 12;
constexpr int RoomNameSizePacket = 32;
// Four leading bytes and RoomDetailsBlockEntries entries of 8 bytes: 4 + 24 * 8 = 196. The two
// constants must change together.
constexpr int RoomDetailsSize = 196;
constexpr int RoomSignalSize = 4;
constexpr uint8_t RoomUserLeft = 2;
constexpr uint8_t RoomUserEntered = 3;
constexpr uint8_t RoomCloseLink = 4;
constexpr uint8_t RoomWayToHost = 6;
constexpr uint8_t RoomUserName = 7;
constexpr uint8_t RoomDetailsFirst = 9;
constexpr uint8_t RoomReady = 10;
// From here on come the leading bytes of packets sent to the master; those above are of packets
// received.
constexpr uint8_t RoomNameAsk = 1;
constexpr uint8_t RoomJoinNotice = 5;
constexpr uint8_t RoomDetailsAsk = 8;
constexpr uint8_t RoomPresence = 11;
constexpr int RoomDetailsBlockEntries = 24;

// Shown for a user whose name the master answered empty.
constexpr const char *RoomUnnamedUser = "?";

// Null until set; ReadWayToHost then names the host by a general text.
RoomHostLookup HostLookup = nullptr;
RoomPacketSender PacketSender = nullptr;

// The room's sends all pass through here, so a sender set by SetRoomPacketSender sees each of
// them. Without one they go to SendToMaster, where a failed send closes the link.
bool SendRoomPacket(const uint8_t *bytes, int n)
{
    return PacketSender != nullptr ? PacketSender(bytes, n) : SendToMaster(bytes, n);
}

// An IPv4 field in network byte order, as NetAddress holds it.
uint32_t ReadIpv4(const uint8_t *bytes)
{
    // Each byte is widened before its shift: a plain byte would become a signed int, and 200 << 24
    // does not fit in one. The bytes 1, 2, 3, 4 give 0x01020304.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void WriteIpv4(uint8_t *out, uint32_t ip)
{
    out[0] = static_cast<uint8_t>(ip >> 24);
    out[1] = static_cast<uint8_t>(ip >> 16);
    out[2] = static_cast<uint8_t>(ip >> 8);
    out[3] = static_cast<uint8_t>(ip);
}

void PlayRoomSound(int sound)
{
    if (!RoomSoundsMuted) {
        RaceSound(sound);
    }
}

// The known name of a user: the room's users first, then the cache; empty
// when unknown.
const char *KnownUserName(const MeetingRoom &room, uint32_t id)
{
    // A room user whose name is still empty does not end the search, as the cache may know it. The
    // pointer returned may lead into room.users, so it must be used before the users are moved or
    // removed.
    const int index = FindRoomUser(room, id);
    if (index >= 0 && room.users[index].name[0] != 0) {
        return room.users[index].name;
    }
    if (const CachedUser *cached = FindCachedUser(id)) {
        return cached->name;
    }
    return "";
}

// Appends a history line of kind, id and name with text as it stands.
void AppendLine(MeetingRoom &room, uint32_t id, uint32_t kind, const char *name, const char *text)
{
    // The oldest line falls out and the newest is always the last, which is where callers look for
    // the line they have just added. Neither name nor text may point into room.lines, since this
    // move would change them before they are copied.
    std::memmove(&room.lines[0], &room.lines[1], sizeof(RoomLine) * (RoomLineCount - 1));
    RoomLine &line = room.lines[RoomLineCount - 1];
    std::memset(&line, 0, sizeof(line));
    line.id = id;
    line.kind = kind;
    CopyString(line.name, name, RoomNameSize);
    CopyString(line.text, text, RoomTextSize);
}

// Puts the name in place of the marker of a system line about a user.
void PutNameInLine(RoomLine &line, const char *name)
{
    // Once a name is in place the marker is gone, so a later call for the same line changes
    // nothing.
    const char *marker = std::strchr(line.text, RoomNameMarker);
    if (marker == nullptr) {
        return;
    }
    // A marker inside the name itself must not be taken for the line's.
    char shownName[RoomNameSize];
    // If a copied marker stayed in the text, the next name learnt for this user would be put in
    // the middle of the old one.
    CopyString(shownName, name, RoomNameSize);
    for (char *c = shownName; *c != 0; ++c) {
        *c = *c == RoomNameMarker ? ' ' : *c;
    }
    // Built in a buffer of its own because line.text is also a source; a result that is too long
    // is cut at RoomTextSize.
    char text[RoomTextSize];
    std::snprintf(text, sizeof(text), "%.*s%s%s", static_cast<int>(marker - line.text), line.text, shownName,
                  marker + 1);
    CopyString(line.text, text, RoomTextSize);
}

// A system line about a user, from a format whose first "%s" is the user
// and an optional second "%s" the argument. The line's text holds the name
// when it is known; else a marker stands in its place until the name comes
// (FormatRoomLine).
void AddUserEventLine(MeetingRoom &room, uint32_t id, const char *format, const char *argument = "")
{
    const char marker[2] = {RoomNameMarker, 0};
    char text[RoomTextSize];
    // The marker is passed as the user, so the translated format may place the name anywhere. A
    // format with a single "%s" ignores the argument.
    std::snprintf(text, sizeof(text), format, marker, argument);
    // The name is looked up in the room here, so a caller that removes the user must add the line
    // first.
    const char *name = KnownUserName(room, id);
    AppendLine(room, id, RoomLineSystem, name, text);
    if (name[0] != 0) {
        PutNameInLine(room.lines[RoomLineCount - 1], name);
    }
}

void AddSystemLine(MeetingRoom &room, const char *text)
{
    AppendLine(room, 0, RoomLineSystem, "", text);
}

// Names learnt from the master are ended within their field and kept.
void TakeUserName(MeetingRoom &room, uint32_t id, const uint8_t *field)
{
    char name[RoomNameSize];
    // Copies the whole field whatever it holds. In the 32-byte packet the field starts at byte 8,
    // so RoomNameSize must not exceed 24.
    std::memcpy(name, field, RoomNameSize);
    name[RoomNameSize - 1] = 0;
    if (name[0] == 0) {
        // An empty answer would leave the user unknown and be asked for
        // again after every answer: the user is shown as unnamed instead,
        // and nothing is cached.
        FormatRoomLine(room, id, RoomUnnamedUser);
        return;
    }
    // A name already cached is kept as it is, though the room shows the one just received.
    if (FindCachedUser(id) == nullptr) {
        StoreCachedUser(id, name);
    }
    FormatRoomLine(room, id, name);
}

void ReadRoomList(MeetingRoom &room, int mode, const uint8_t *bytes, RoomPacketEffects &effects)
{
    // The packet is the whole room: a list from before is replaced.
    room.userCount = 0;
    // The packet has room for (132 - 4) / 4 = 32 ids, so RoomUserCount must not be larger. Zero
    // ids are empty places and are skipped, which leaves the users without gaps. Starting from a
    // count of 0, AddRoomUser cannot find the room full here.
    for (int i = 0; i < RoomUserCount; ++i) {
        const uint32_t id = ReadLe32(bytes + 4 + 4 * i);
        if (id != 0) {
            const CachedUser *cached = FindCachedUser(id);
            AddRoomUser(room, id, cached != nullptr ? cached->name : "");
        }
    }
    RequestUnknownHostNames(room);
    if (IsRoomMode(mode)) {
        char text[RoomTextSize];
        // The count includes everyone in the list. Below two a text without a number is copied as
        // it stands; otherwise the count fills the format.
        if (room.userCount < 2) {
            CopyString(text, Tx(Text_3b_wlcmu1st), sizeof(text));
        } else {
            std::snprintf(text, sizeof(text), Tx(Text_3b_wlcmxinr), room.userCount);
        }
        AddSystemLine(room, text);
    }
    effects.listReady = true;
}

// Takes a user leaving or entering. Outside the room mode such an event is unexpected, and the
// screen is told to close with a text while the room stays as it was.
void ReadRoomEvent(MeetingRoom &room, int mode, const uint8_t *bytes, RoomPacketEffects &effects)
{
    if (!IsRoomMode(mode)) {
        effects.closeScreen = true;
        CopyString(effects.closeText, Tx(Text_3k_mr_unexp), sizeof(effects.closeText));
        return;
    }
    const uint32_t id = ReadLe32(bytes + 4);
    if (bytes[0] == RoomUserLeft) {
        // The line comes before the removal, while the room may still hold the only known name of
        // the user.
        AddUserEventLine(room, id, Tx(Text_3b_leftroom));
        RemoveRoomUser(room, id);
        PlayRoomSound(RoomSoundLeft);
        return;
    }
    const CachedUser *cached = FindCachedUser(id);
    AddRoomUser(room, id, cached != nullptr ? cached->name : "");
    // The user is already in the room with an empty name, and the line below gets a marker; the
    // answer to this request fills both through FormatRoomLine.
    if (cached == nullptr) {
        SendRoomNameRequest(id);
    }
    AddUserEventLine(room, id, Tx(Text_3b_entrroom));
    PlayRoomSound(RoomSoundEntered);
}

// A user has left the room for a host: byte 1 chooses between two texts, the port is little-endian
// at 2, the address in network order at 4 and the user id at 8. The line is added before the user
// is removed so that the name can still be found.
void ReadWayToHost(MeetingRoom &room, const uint8_t *bytes)
{
    const int figureType = bytes[1];
    const uint16_t port = ReadLe16(bytes + 2);
    const uint32_t ip = ReadIpv4(bytes + 4);
    const uint32_t id = ReadLe32(bytes + 8);
    const char *host = HostLookup != nullptr ? HostLookup(ip, port) : nullptr;
    char hostName[32];
    CopyString(hostName, host != nullptr ? host : Tx(Text_3k_mr_ahost), sizeof(hostName));
    AddUserEventLine(room, id, figureType != 0 ? Tx(Text_3k_mr_hisgo) : Tx(Text_3k_mr_hergo), hostName);
    RemoveRoomUser(room, id);
}

// The id in the first four bytes tells a user's chat from the master's own text, which has id 0.
// Outside the room mode only the master's text is passed on, as a notice, and chat is dropped.
void ReadChat(MeetingRoom &room, int mode, const uint8_t *bytes, int size, RoomPacketEffects &effects)
{
    char text[RoomTextSize];
    // The sizes 28, 68 and 100 leave 24, 64 and 96 bytes of text, so RoomTextSize must be at least
    // 96. The last byte is overwritten with zero, as the text may arrive without an end.
    const int length = size - 4;
    std::memcpy(text, bytes + 4, static_cast<size_t>(length));
    text[length - 1] = 0;
    const uint32_t id = ReadLe32(bytes);
    if (!IsRoomMode(mode)) {
        if (id == 0) {
            effects.notice = true;
            CopyString(effects.noticeText, TranslateResultText(text), sizeof(effects.noticeText));
        }
        return;
    }
    if (id != 0) {
        AddRoomChatLine(room, id, RoomLineChat, text);
        return;
    }
    int found = 0;
    const char *shown = TranslateResultTextEx(text, &found);
    // The kind records whether a translation was found, so that the two can be told apart later.
    AppendLine(room, 0, found != 0 ? RoomLineSystem : RoomLineUntranslated, "", shown);
}

// The laps of a race length code, 0 for practice and races of hours.
int RaceLapsOfCode(int code)
{
    // Codes up to 100 are the laps themselves; 101 to 190 go in steps of ten, so 101 is 110 laps,
    // 120 is 300 and 190 is 1000.
    if (code <= 100) {
        return code;
    }
    if (code <= 190) {
        return (code - 90) * 10;
    }
    return 0;
}

}  // namespace

void SetRoomHostLookup(RoomHostLookup lookup)
{
    HostLookup = lookup;
}

void SetRoomPacketSender(RoomPacketSender sender)
{
    PacketSender = sender;
}

void ResetMeetingRoom(MeetingRoom &room)
{
    // Zeroing empties both counts and every name and line; firstWord must be set after it.
    std::memset(&room, 0, sizeof(room));
    room.firstWord = RoomFirstWord;
}

int FindRoomUser(const MeetingRoom &room, uint32_t id)
{
    // The second bound keeps the search inside the table even if the count is too large; the other
    // loops over users do the same.
    for (int i = 0; i < room.userCount && i < RoomUserCount; ++i) {
        if (room.users[i].id == id) {
            return i;
        }
    }
    return -1;
}

void StoreRoomUser(RoomUser &entry, uint32_t id, const char *name)
{
    entry.id = id;
    CopyString(entry.name, name, RoomNameSize);
}

// Adds at the end, so users stand in order of arrival. The id is not checked against those
// present.
void AddRoomUser(MeetingRoom &room, uint32_t id, const char *name)
{
    if (room.userCount >= RoomUserCount) {
        // A full room gives up its longest-standing user, with a line as if that user had left.
        // The line must be added before the move, which overwrites the entry and its name.
        AddUserEventLine(room, room.users[0].id, Tx(Text_3b_leftroom));
        std::memmove(&room.users[0], &room.users[1], sizeof(RoomUser) * (RoomUserCount - 1));
        room.userCount = RoomUserCount - 1;
    }
    StoreRoomUser(room.users[room.userCount], id, name);
    ++room.userCount;
}

// Closes the gaps in place and keeps the order. Every entry with the id goes, so duplicates leave
// together, and an unknown id changes nothing.
void RemoveRoomUser(MeetingRoom &room, uint32_t id)
{
    int kept = 0;
    for (int i = 0; i < room.userCount && i < RoomUserCount; ++i) {
        if (room.users[i].id != id) {
            room.users[kept++] = room.users[i];
        }
    }
    for (int i = kept; i < RoomUserCount; ++i) {
        std::memset(&room.users[i], 0, sizeof(RoomUser));
    }
    room.userCount = kept;
}

void AddRoomChatLine(MeetingRoom &room, uint32_t id, uint32_t kind, const char *text)
{
    // Turns "/me " in either case into an action: "/ME waves" is stored as "waves". The space is
    // required, so "/me" alone stays chat. The tests run left to right and stop at the first
    // mismatch, so a shorter text is not read past its end.
    if (kind == RoomLineChat && text[0] == '/' && std::toupper(static_cast<unsigned char>(text[1])) == 'M' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'E' && text[3] == ' ') {
        text += 4;
        kind = RoomLineAction;
    }
    AppendLine(room, id, kind, KnownUserName(room, id), text);
    // Other kinds are only stored, without a message or a sound.
    if (kind != RoomLineChat && kind != RoomLineAction) {
        return;
    }
    // Name and text each count their own end, so the 8 extra bytes are ample for the five
    // characters "^8 : ".
    char shown[RoomNameSize + RoomTextSize + 8];
    FormatRoomHistoryLine(room.lines[RoomLineCount - 1], shown, sizeof(shown));
    PrintMessage(shown, &MessageColours[ColourGreen]);
    if (id != OwnMasterUserId) {
        PlayRoomSound(RoomSoundChat);
    }
}

void FormatRoomHistoryLine(const RoomLine &line, char *out, int size)
{
    if (size <= 0) {
        return;
    }
    char text[RoomTextSize];
    char name[RoomNameSize];
    CopyString(text, line.text, sizeof(text));
    CopyString(name, line.name, sizeof(name));
    if (line.kind == RoomLineChat) {
        std::snprintf(out, static_cast<size_t>(size), "%s^8 : %s", name, text);
        return;
    }
    if (line.kind == RoomLineAction) {
        std::snprintf(out, static_cast<size_t>(size), "%s^8 %s", name, text);
        return;
    }
    // Lines of the other kinds hold their text complete, save for a marker still waiting for its
    // name. While the name is unknown it is empty, and the marker simply drops out of the shown
    // line.
    const char *marker = std::strchr(text, RoomNameMarker);
    if (marker == nullptr) {
        CopyString(out, text, size);
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "%.*s%s%s", static_cast<int>(marker - text), text, name,
                  marker + 1);
}

// Collects a host's connections from one or more blocks of 24. A leading byte of 9 starts the list
// anew, any other value continues it, and a zero in byte 3 marks the last block; 30 connections
// thus need two blocks.
void ReadHostListPacket(MeetingRoom &room, const uint8_t *bytes)
{
    RoomHostDetails &details = room.details;
    if (bytes[0] == RoomDetailsFirst) {
        details.entryCount = 0;
        // Stays 0 until the last block, so a name learnt in between does not make FormatRoomLine
        // format half a list.
        details.complete = 0;
    }
    // The race lengths are taken from every block, so those of the last one stand.
    details.raceLaps = bytes[1];
    details.raceLength2 = bytes[2];
    for (int i = 0; i < RoomDetailsBlockEntries; ++i) {
        const uint8_t *entry = bytes + 4 + 8 * i;
        const uint32_t id = ReadLe32(entry);
        // The table ends the list: blocks beyond it are not kept.
        if (id == 0 || details.entryCount >= RoomDetailCount) {
            continue;
        }
        RoomDetailEntry &to = details.entries[details.entryCount++];
        std::memset(&to, 0, sizeof(to));
        to.id = id;
        to.car = entry[4];
        to.laps = entry[5];
        CopyString(to.name, KnownUserName(room, id), RoomNameSize);
    }
    if (bytes[3] == 0) {
        details.complete = 1;
        FormatHostLine(room);
        RequestUnknownHostNames(room);
    }
}

// Sends at most one request, for the first user without a name, the room's users going before the
// host's connections. HandleRoomPacket calls it again after each name received, which works
// through the rest one by one. False means that no name is missing or that the send failed.
bool RequestUnknownHostNames(const MeetingRoom &room)
{
    for (int i = 0; i < room.userCount && i < RoomUserCount; ++i) {
        if (room.users[i].id != 0 && room.users[i].name[0] == 0) {
            return SendRoomNameRequest(room.users[i].id);
        }
    }
    for (int i = 0; i < room.details.entryCount && i < RoomDetailCount; ++i) {
        if (room.details.entries[i].id != 0 && room.details.entries[i].name[0] == 0) {
            return SendRoomNameRequest(room.details.entries[i].id);
        }
    }
    return false;
}

// Writes the name into every place that holds this user, so an id present twice is not asked for
// again. Chat lines keep the name apart from their text and need only the name; system lines also
// get it in place of their marker.
void FormatRoomLine(MeetingRoom &room, uint32_t id, const char *name)
{
    for (int i = 0; i < room.userCount && i < RoomUserCount; ++i) {
        if (room.users[i].id == id) {
            CopyString(room.users[i].name, name, RoomNameSize);
        }
    }
    for (RoomLine &line : room.lines) {
        if (line.id == id) {
            CopyString(line.name, name, RoomNameSize);
            if (line.kind == RoomLineSystem) {
                PutNameInLine(line, name);
            }
        }
    }
    for (int i = 0; i < room.details.entryCount && i < RoomDetailCount; ++i) {
        if (room.details.entries[i].id == id) {
            CopyString(room.details.entries[i].name, name, RoomNameSize);
        }
    }
    // The formatted detail lines hold copies of the names and must be made again.
    if (room.details.complete != 0) {
        FormatHostLine(room);
    }
}

void FormatHostLine(MeetingRoom &room)
{
    RoomHostDetails &details = room.details;
    const int count = details.entryCount < RoomDetailCount ? details.entryCount : RoomDetailCount;
    // The title prefers raceLength2 when it is set, whereas the lap colours below go by raceLaps
    // alone.
    const int lengthCode = details.raceLength2 != 0 ? details.raceLength2 : details.raceLaps;
    char length[48];
    FormatRaceLengthText(length, sizeof(length), lengthCode);
    char connections[48];
    std::snprintf(connections, sizeof(connections), Tx(Text_3a_cons_num), count);
    char hostName[sizeof(details.hostName)];
    CopyString(hostName, details.hostName, sizeof(hostName));
    std::snprintf(details.title, sizeof(details.title), "^L%s^8 : %s (%s)", hostName, length, connections);

    const int raceLaps = RaceLapsOfCode(details.raceLaps);
    const char lapLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(Tx(Text_3a_smalllap)[0])));
    for (int i = 0; i < count; ++i) {
        const RoomDetailEntry &entry = details.entries[i];
        char name[RoomNameSize];
        CopyString(name, entry.name, sizeof(name));
        const char *separator = i + 1 < count ? "," : "";
        // An index outside CarTable would read past it, so such a connection is shown by name
        // only.
        if (entry.car >= CarModelCount) {
            std::snprintf(details.lines[i], RoomDetailLineSize, "%s%s", name, separator);
            continue;
        }
        // Colour 6 marks a lap number beyond the race's length, such as 6 in a race of 5 laps.
        // With a race length of 0 laps, colour 3 is used throughout.
        const char colour = raceLaps > 0 && entry.laps > raceLaps ? '6' : '3';
        std::snprintf(details.lines[i], RoomDetailLineSize, "%s ^%c(%s-%c%d)%s", name, colour,
                      CarTable[entry.car].code, lapLetter, entry.laps, separator);
    }
    // Clears the lines left by a longer list before this one.
    for (int i = count; i < RoomDetailCount; ++i) {
        details.lines[i][0] = 0;
    }
    // Lines per column, with at most RoomDetailColumns columns.
    details.pageCount = (count + RoomDetailColumns - 1) / RoomDetailColumns;
}

// Picks the smallest of the three sizes that ReadChat also accepts, keeping a byte for the end: 23
// characters fit in 28 bytes, 24 need 68 and 64 need 100. Text beyond 95 characters is cut. The
// buffer must hold 100 bytes; the first four stay zero.
int BuildRoomChatPacket(const char *text, uint8_t *out)
{
    const int length = static_cast<int>(std::strlen(text));
    const int size = length < 24 ? 28 : (length < 64 ? 68 : 100);
    std::memset(out, 0, static_cast<size_t>(size));
    CopyString(reinterpret_cast<char *>(out + 4), text, size - 4);
    return size;
}

int BuildRoomNameRequest(uint32_t id, uint8_t *out)
{
    out[0] = RoomNameAsk;
    out[1] = out[2] = out[3] = 0;
    WriteLe32(out + 4, id);
    return 8;
}

// The port goes out little-endian but the address in network order, the same layout that
// ReadWayToHost reads. The buffer must hold 8 bytes.
int BuildHostDetailsRequest(uint32_t ipv4, uint16_t port, uint8_t *out)
{
    out[0] = RoomDetailsAsk;
    out[1] = 0;
    WriteLe16(out + 2, port);
    WriteIpv4(out + 4, ipv4);
    return 8;
}

int BuildGoingToJoinPacket(int figureType, uint32_t ipv4, uint16_t port, uint8_t *out)
{
    out[0] = RoomJoinNotice;
    out[1] = static_cast<uint8_t>(figureType);
    WriteLe16(out + 2, port);
    WriteIpv4(out + 4, ipv4);
    return 8;
}

int BuildRoomPresence(uint8_t *out)
{
    out[0] = RoomPresence;
    out[1] = out[2] = out[3] = 0;
    return 4;
}

bool SendRoomChatLine(const char *text)
{
    uint8_t packet[100];
    const int size = BuildRoomChatPacket(text, packet);
    return SendRoomPacket(packet, size);
}

bool SendRoomNameRequest(uint32_t id)
{
    uint8_t packet[8];
    // The packet is built while the arguments are worked out, so it is complete before the sender
    // reads it; the sends below rely on the same.
    return SendRoomPacket(packet, BuildRoomNameRequest(id, packet));
}

bool SendHostDetailsRequest(uint32_t ipv4, uint16_t port)
{
    uint8_t packet[8];
    return SendRoomPacket(packet, BuildHostDetailsRequest(ipv4, port, packet));
}

bool SendGoingToJoin(int figureType, uint32_t ipv4, uint16_t port)
{
    uint8_t packet[8];
    return SendRoomPacket(packet, BuildGoingToJoinPacket(figureType, ipv4, port, packet));
}

// Tells the master that a silent user is still there. It is due once more than RoomPresenceSilence
// has passed since the stamp and no line was typed; true only when the packet was sent.
bool UpdateRoomPresence(int mode, bool lineTyped, uint32_t now, uint32_t &typingStamp)
{
    if (!IsRoomMode(mode) || lineTyped || now - typingStamp <= RoomPresenceSilence) {
        return false;
    }
    // Setting the stamp back from now makes the next presence due after RoomPresenceSilence less
    // RoomPresenceBack. It moves before the send, so a failed send is not tried again on the next
    // call.
    typingStamp = now - RoomPresenceBack;
    uint8_t packet[4];
    return SendRoomPacket(packet, BuildRoomPresence(packet));
}

bool RoomLineMayGo(uint32_t now, uint32_t typingStamp)
{
    // The unsigned difference stays right when the clock wraps: now 5 and a stamp of 0xFFFFFFFB
    // give 10.
    return now - typingStamp > RoomLineInterval;
}

// Returns 1 when the packet was one of the room's and 0 when it was not, so that the caller can
// treat it otherwise. The readers do not check lengths themselves: they rely on the exact size
// matched here.
int HandleRoomPacket(MeetingRoom &room, int mode, const uint8_t *bytes, int size, RoomPacketEffects *effects)
{
    RoomPacketEffects ignored;
    RoomPacketEffects &out = effects != nullptr ? *effects : ignored;
    // Effects are cleared on each call, even for a packet that is not taken, so the caller must
    // act on them before handing over the next one.
    std::memset(&out, 0, sizeof(out));
    if (bytes == nullptr || size < RoomSignalSize) {
        return 0;
    }
    switch (size) {
    case RoomSignalSize:
        if (bytes[1] != 0) {
            return 0;
        }
        if (bytes[0] == RoomCloseLink) {
            // The link is not closed here; the caller is asked to do so a frame later.
            out.closeLinkNextFrame = true;
            return 1;
        }
        if (bytes[0] == RoomReady) {
            out.listReady = true;
            out.sendPendingDetails = true;
            return 1;
        }
        return 0;
    case RoomEventSize:
        if (bytes[0] != RoomUserLeft && bytes[0] != RoomUserEntered) {
            return 0;
        }
        ReadRoomEvent(room, mode, bytes, out);
        return 1;
    case RoomWayToHostSize:
        if (bytes[0] != RoomWayToHost) {
            return 0;
        }
        ReadWayToHost(room, bytes);
        return 1;
    case 28:
    case 68:
    case 100:
        ReadChat(room, mode, bytes, size, out);
        return 1;
    case RoomNameSizePacket:
        if (bytes[0] != RoomUserName) {
            return 0;
        }
        TakeUserName(room, ReadLe32(bytes + 4), bytes + 8);
        // Asks for the next missing name only after this one is stored; otherwise the same user
        // would be asked for again.
        RequestUnknownHostNames(room);
        return 1;
    case RoomListSize:
        ReadRoomList(room, mode, bytes, out);
        return 1;
    case RoomDetailsSize:
        ReadHostListPacket(room, bytes);
        return 1;
    default:
        return 0;
    }
}
