#pragma once

#include <cstdint>

// The meeting room: a chat room on the master server shown inside the host
// list screen over its master link, and the users racing on one host (the
// host details view). The room object is plain data owned by the screen;
// the functions here keep it and build or read the room's master packets.
// All master packets are told apart by size (and a leading byte), never by
// a type byte.

constexpr int RoomUserCount = 32;
constexpr int RoomLineCount = 60;
constexpr int RoomNameSize = 24;
constexpr int RoomTextSize = 96;
constexpr int RoomDetailCount = 48;
constexpr int RoomDetailLineSize = 44;
constexpr int RoomDetailTitleSize = 128;
constexpr int RoomDetailColumns = 7;
// The first word of a reset room object.
constexpr int32_t RoomFirstWord = 44;

// Kinds of history lines.
constexpr uint32_t RoomLineSystem = 0;
constexpr uint32_t RoomLineUntranslated = 1;
constexpr uint32_t RoomLineChat = 2;
constexpr uint32_t RoomLineAction = 3;

// Meeting-room modes (MeetingRoomMode, net/master_link.h).
constexpr int RoomModeListOnly = 0;
constexpr int RoomModeRoom = 1;
constexpr int RoomModeHostDetails = 3;
inline bool IsRoomMode(int mode) { return mode != RoomModeListOnly; }

// Presence and typing timing (ms).
constexpr uint32_t RoomPresenceSilence = 60000;
constexpr uint32_t RoomPresenceBack = 1000;
constexpr uint32_t RoomLineInterval = 1000;

struct RoomUser {
    uint32_t id;
    char name[RoomNameSize];  // empty while unknown; always ends in 0
};
static_assert(sizeof(RoomUser) == 28);

struct RoomLine {
    uint32_t id;    // 0 for system lines
    uint32_t kind;  // RoomLineSystem .. RoomLineAction
    char name[RoomNameSize];
    char text[RoomTextSize];
};
static_assert(sizeof(RoomLine) == 128);

struct RoomDetailEntry {
    uint32_t id;
    uint8_t car;   // car index; 20 and above: no car code
    uint8_t laps;  // laps done
    uint8_t spare[2];
    char name[RoomNameSize];
};
static_assert(sizeof(RoomDetailEntry) == 32);

// The users racing on one host, as the master tells them in 196-byte
// blocks. Entries stop at the table's capacity.
struct RoomHostDetails {
    int32_t complete;     // 1 once the last block has come
    char hostName[32];    // set by the screen that asked
    int32_t raceLaps;     // race length from the details
    int32_t raceLength2;  // a second race-length value, used when not 0
    int32_t entryCount;
    RoomDetailEntry entries[RoomDetailCount];
    int32_t pageCount;    // lines in each drawn column (FormatHostLine)
    char title[RoomDetailTitleSize];
    char lines[RoomDetailCount][RoomDetailLineSize];
};

// The 12412-byte room object. Reset with ResetMeetingRoom.
struct MeetingRoom {
    int32_t firstWord;  // RoomFirstWord after a reset
    int32_t userCount;
    RoomUser users[RoomUserCount];
    RoomLine lines[RoomLineCount];  // oldest first; the newest is the last
    RoomHostDetails details;
};
static_assert(sizeof(MeetingRoom) == 12412);

// What a room packet asks of the host list screen (HandleRoomPacket fills
// it; the screen acts on it after the call). Cleared by HandleRoomPacket.
struct RoomPacketEffects {
    // The room's list is ready: the screen's state goes to 8, unless a
    // refresh is pending, in which case that flag is cleared instead.
    bool listReady;
    // The master asked to close the link: close it in the next frame.
    bool closeLinkNextFrame;
    // The screen closes after showing closeText.
    bool closeScreen;
    char closeText[96];
    // An id-0 text that arrived outside a room: the screen's notice line.
    bool notice;
    char noticeText[RoomTextSize];
    // Send the host-details request the screen holds back, if any.
    bool sendPendingDetails;
};

// Finds a listed host's name by its IPv4 address (as NetAddress holds it:
// 127.0.0.1 is 0x7f000001) and port: the name, or null when it is not
// listed. The host list screen registers it; without one every host is
// "a host".
using RoomHostLookup = const char *(*)(uint32_t ipv4, uint16_t port);
void SetRoomHostLookup(RoomHostLookup lookup);

// Clears the room object and sets its first word.
void ResetMeetingRoom(MeetingRoom &room);

// Handles one master packet that belongs to the room (sizes 4 {4}/{10},
// 8 {2}/{3}, 12 {6}, 28/68/100 chat, 32 {7}, 132, 196) in the given
// meeting-room mode. Returns 0 when the bytes are not a room packet (the
// caller does its own handling, e.g. the list header, refusal texts, the
// update packets), 1 when handled. The bytes are read only within size.
int HandleRoomPacket(MeetingRoom &room, int mode, const uint8_t *bytes, int size, RoomPacketEffects *effects);

// Users.
void StoreRoomUser(RoomUser &entry, uint32_t id, const char *name);
// Appends a user; with the room full the oldest leaves first, with the
// "left the room" line.
void AddRoomUser(MeetingRoom &room, uint32_t id, const char *name);
// Removes every entry with that id, closing the gap.
void RemoveRoomUser(MeetingRoom &room, uint32_t id);
// Index of the user with that id, or -1.
int FindRoomUser(const MeetingRoom &room, uint32_t id);

// The text of a history line as shown: system lines as they are (a line
// about a user, such as "left the room", holds the user's name in its text
// once the name is known; until then this shows the name field, empty);
// chat lines "name^8 : text"; action lines "name^8 text". Always ended.
void FormatRoomHistoryLine(const RoomLine &line, char *out, int size);

// Interface sounds of the room (entered, left, chat) are off while set.
// The room's "Sound" button toggles it.
extern bool RoomSoundsMuted;

// Drops the oldest line and appends one. A chat line beginning with "/me "
// (either case) becomes an action line without those four characters.
// Chat and action lines are also printed in green; a line from another
// user plays an interface sound unless sounds are muted.
void AddRoomChatLine(MeetingRoom &room, uint32_t id, uint32_t kind, const char *text);

// The 196-byte host-details block.
void ReadHostListPacket(MeetingRoom &room, const uint8_t *bytes);
// Sends one name request for the first user (room users first, then detail
// entries) whose name is still empty: true when one went out.
bool RequestUnknownHostNames(const MeetingRoom &room);
// Writes the name into every user entry, history line and detail entry
// with that id.
void FormatRoomLine(MeetingRoom &room, uint32_t id, const char *name);
// Formats the details view: the title and one line per entry; sets
// pageCount to the lines per column (up to RoomDetailColumns columns).
void FormatHostLine(MeetingRoom &room);

// Packet builders (return the size written) and their senders over the
// master link (true when sent). out holds at least 100 bytes for chat and
// 8 for the others. Addresses are given as NetAddress holds them
// (0x7f000001 for 127.0.0.1) and written in network byte order; ports and
// ids are little-endian.
int BuildRoomChatPacket(const char *text, uint8_t *out);
int BuildRoomNameRequest(uint32_t id, uint8_t *out);
int BuildHostDetailsRequest(uint32_t ipv4, uint16_t port, uint8_t *out);
int BuildGoingToJoinPacket(int figureType, uint32_t ipv4, uint16_t port, uint8_t *out);
int BuildRoomPresence(uint8_t *out);
// Where the senders below put their packets: null (the default) is the
// master link (SendToMaster); tests and the fuzz target record them.
using RoomPacketSender = bool (*)(const uint8_t *bytes, int n);
void SetRoomPacketSender(RoomPacketSender sender);
bool SendRoomChatLine(const char *text);
bool SendRoomNameRequest(uint32_t id);
bool SendHostDetailsRequest(uint32_t ipv4, uint16_t port);
bool SendGoingToJoin(int figureType, uint32_t ipv4, uint16_t port);

// The typing time stamp rule, run by the screen each frame. In a room mode,
// in a frame without a typed line, more than 60000 ms after the stamp a
// presence goes out and the stamp becomes now - 1000: true when sent.
bool UpdateRoomPresence(int mode, bool lineTyped, uint32_t now, uint32_t &typingStamp);
// A typed line may be handled only more than 1000 ms after the stamp; the
// caller then sets the stamp to now.
bool RoomLineMayGo(uint32_t now, uint32_t typingStamp);
