#include "net/game_packets.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "net/game_batch.h"
#include "net/guest_time_sync.h"
#include "net/net_session.h"
#include "net/packet_senders.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

namespace {

// Size of each game packet type; 0: not a game packet (a reliable packet, a
// join-state record or unused).
constexpr uint8_t GamePacketSizes[MaxGamePacketType + 1] = {
    0,   0,  56, 0,   68, 212, 36, 0,  4,  4,   // 0..9
    36,  4,  4,  4,   4,  36,  0,  4,  4,  0,   // 10..19
    60,  0,  0,  4,   0,  0,   4,  4,  4,  4,   // 20..29
    4,   4,  4,  4,   0,  4,   8,  0,  8,  12,  // 30..39
    12,  0,  4,  0,   0,  12,  132, 20, 0, 0,   // 40..49
    4,   0,  4,  8,   8,  24,  8,  8,  0,  0,   // 50..59
    4,   0,  0,  4,   4,  0,   4,  124, 0, 16,  // 60..69
    4,   4,  4,  68,  20, 12,  8,  4,  60, 4,   // 70..79
    24,  4,  0,  0,   0,  52,  4,               // 80..86
};
static_assert(GamePacketSizes[MP_SYNC_REQUEST] == SyncRequestPacketSize, "the request is 8 bytes");
static_assert(GamePacketSizes[MP_SYNC_CHECK] == SyncCheckPacketSize, "the checksum block is 20 bytes");

GamePacketHandler GameHandlers[MaxGamePacketType + 1] = {};
GamePacketHandler ReliableHandlers[256] = {};

// Types whose change must settle before a state checksum is compared.
bool MovesSyncDeadline(int type)
{
    switch (type) {
    case 4: case 5: case 6: case 10: case 11: case 14: case 18: case 20: case 23: case 27: case 28: case 29:
    case 32: case 33: case 45: case 46: case 52:
        return true;
    case 17:
        return GameState == 2;
    default:
        return false;
    }
}

// Race-progress packets wait for the start signal.
bool WaitsForRaceStart(const uint8_t *packet)
{
    switch (packet[0]) {
    case 38: case 39: case 74:
        return true;
    case 50: case 66:
        return packet[3] != 3;
    default:
        return false;
    }
}

bool ChangesRaceSetup(int type)
{
    return type == 27 || type == 28 || type == 29 || type == 52;
}

// The reliable packets this program takes, with their one size (0: a size
// of their own) and who takes them from whom. A type outside the table has
// no handler in the program.
enum ReliableReach : uint8_t {
    HostFromAny = 1,    // the host, from any connection
    HostFromOwn = 2,    // the host, only as its own (connection 0)
    GuestFromHost = 4,  // a guest, only from the host (connection 0)
    GuestFromAny = 8,   // a guest, from any connection (the relayed text)
};

struct ReliableRule {
    uint8_t type;
    uint8_t size;
    uint8_t reach;
};

constexpr ReliableRule ReliableRules[] = {
    {1, 0, HostFromAny | GuestFromAny},     // text, 8..100
    {3, 68, HostFromAny},                   // join request
    {10, 36, HostFromAny},                  // track request
    {21, 4, HostFromAny | GuestFromHost},   // vote
    {23, 4, HostFromAny},                   // guest's track loaded
    {25, 4, HostFromAny | GuestFromHost},   // bye
    {34, 12, GuestFromHost},                // time sync
    {37, 56, GuestFromHost},                // vote state
    {41, 4, HostFromAny},                   // world state request
    // The InSim button relays: their sizes are InSim's, checked by their
    // handlers (net/insim_button_relays.h). The host places buttons on its
    // own screen as on the guests'.
    {42, 0, HostFromAny | GuestFromHost},
    {43, 68, HostFromOwn | GuestFromHost},  // message
    {44, 4, HostFromAny},                   // positions over TCP
    {45, 0, HostFromOwn | GuestFromHost},
    {46, 0, HostFromAny},
    {47, 0, HostFromAny},
    {48, 4, HostFromAny},                   // master statistic
    {59, 132, GuestFromHost},               // resync
    {65, 24, HostFromAny | GuestFromHost},  // skin
    {68, 4, HostFromOwn | GuestFromHost},   // wrong-way notice
    {80, 24, HostFromAny},                  // car reset request
    {83, 4, HostFromAny},                   // admin ban
    {84, 12, GuestFromHost},                // InSim prefixes
};

const ReliableRule *FindReliableRule(int type)
{
    for (const ReliableRule &rule : ReliableRules) {
        if (rule.type == type) {
            return &rule;
        }
    }
    return nullptr;
}

// A text: 8..100 bytes in steps of 4, its size byte agreeing and its last
// byte zero.
bool IsWholeText(const uint8_t *packet, int length)
{
    return length >= 8 && length <= 100 && length % 4 == 0 && packet[1] == length && packet[length - 1] == 0;
}

// Whether the packet reaches its handler on this program from connection c.
bool ReliableReaches(const ReliableRule &rule, int c, bool asHost)
{
    if (asHost) {
        return (rule.reach & HostFromAny) != 0 || ((rule.reach & HostFromOwn) != 0 && c == 0);
    }
    return (rule.reach & GuestFromAny) != 0 || ((rule.reach & GuestFromHost) != 0 && c == 0);
}

// The replay keeps the texts (but those for an InSim guest), the resyncs
// and the wrong-way notices.
bool StashedInReplay(const uint8_t *packet)
{
    switch (packet[0]) {
    case 1:
        return !IsInSimPrefixText(reinterpret_cast<const char *>(packet + 4));
    case 59:
    case 68:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool ReliableFromReplay()
{
    return MultiplayerReplayPlaying != 0 || GameState == 3;
}

bool IsInSimPrefixText(const char *text)
{
    if (text == nullptr || text[0] == 0) {
        return false;
    }
    uint8_t prefixes[8] = {};
    if (!IsHost && OnlineFlag) {
        std::memcpy(prefixes, HostInSimPrefixes, sizeof(prefixes));
    } else if (SessionPacketLinks.inSimPrefixes == nullptr || SessionPacketLinks.inSimPrefixes(prefixes) == 0) {
        return false;
    }
    for (const uint8_t prefix : prefixes) {
        if (prefix != 0 && static_cast<char>(prefix) == text[0]) {
            return true;
        }
    }
    return false;
}

int GamePacketSize(int type)
{
    return type >= 0 && type <= MaxGamePacketType ? GamePacketSizes[type] : 0;
}

void SetGamePacketHandler(int type, GamePacketHandler handler)
{
    if (type >= 0 && type <= MaxGamePacketType) {
        GameHandlers[type] = handler;
    }
}

GamePacketHandler GetGamePacketHandler(int type)
{
    return type >= 0 && type <= MaxGamePacketType ? GameHandlers[type] : nullptr;
}

void SetReliablePacketHandler(int type, GamePacketHandler handler)
{
    if (type >= 0 && type < 256) {
        ReliableHandlers[type] = handler;
    }
}

GamePacketHandler GetReliablePacketHandler(int type)
{
    return type >= 0 && type < 256 ? ReliableHandlers[type] : nullptr;
}

int DropConnSocket(int connIndex)
{
    const int i = IsHost && connIndex == 0 ? -1 : FindSocketByConnId(connIndex);
    if (i >= 0) {
        SocketTable[i].Close(false);
        SocketTable[i].closing = 1;
    }
    return i;
}

void RejectInvalidPacket(int connIndex, int type)
{
    char text[64];
    if (DropConnSocket(connIndex) >= 0) {
        std::snprintf(text, sizeof(text), "Invalid (%d) - rejecting (%d)", type, connIndex);
    } else {
        std::snprintf(text, sizeof(text), "Invalid (%d) - could not find connection", type);
    }
    PrintMessage(text, &MessageColours[ColourSalmon]);
}

void ReportRingOverflow(const char *reason, int connIndex)
{
    const char *name = connIndex >= 0 && connIndex < ConnTableSize ? ConnTable[connIndex].name : "";
    char text[96];
    std::snprintf(text, sizeof(text), "%s : OVERFLOW - %.32s", reason, name);
    PrintMessage(text, &MessageColours[ColourSalmon]);
    DropConnSocket(connIndex);
}

void HandleGamePacket(int connIndex, const uint8_t *packet, int length)
{
    // 1, 2. Type and size.
    if (length < 1) {
        return;
    }
    const int type = packet[0];
    const int size = GamePacketSize(type);
    if (size == 0 || length != size) {
        RejectInvalidPacket(connIndex, type);
        return;
    }
    // 3. Who may send it (net/packet_senders.h).
    const PacketSenderVerdict verdict = JudgePacketSender(connIndex, packet);
    if (verdict == PacketSenderVerdict::Reject) {
        RejectInvalidPacket(connIndex, type);
        return;
    }
    if (verdict == PacketSenderVerdict::Ignore) {
        return;
    }
    if (MovesSyncDeadline(type)) {
        SetSyncDeadline();
    }
    const RaceObject *race = RaceObjectPtr;
    if (WaitsForRaceStart(packet) &&
        (race == nullptr || race->tick < static_cast<uint32_t>(race->countdownSeconds) * 100)) {
        return;
    }
    if (ChangesRaceSetup(type) && race != nullptr && race->hotLapMode) {
        return;
    }
    // 4. A type without its handler yet is dropped.
    if (GameHandlers[type] != nullptr) {
        GameHandlers[type](connIndex, packet, length);
    }
}

void HandleReliablePacket(const uint8_t *packet, int connIndex, int length)
{
    if (packet == nullptr || length < 1) {
        return;
    }
    const int type = packet[0];
    if (type == 22 || type == 24) {
        return;  // the joiner's, handled before
    }
    // A damaged text is ignored on every program, its sender kept.
    if (type == 1 && !IsWholeText(packet, length)) {
        return;
    }
    // A replay's file holds only the texts, the resyncs and the wrong-way
    // notices a program took while recording; it plays them as a guest
    // takes them.
    const bool replay = ReliableFromReplay();
    if (replay && type != 1 && type != 59 && type != 68) {
        return;
    }
    const bool asHost = IsHost != 0 && !replay;
    const ReliableRule *rule = FindReliableRule(type);
    // Every fixed size is checked on every program before a byte is read: the
    // host drops the sender of a wrong one, a guest ignores it.
    bool invalid = rule != nullptr && rule->size != 0 && length != rule->size;
    if (!invalid && asHost && type == 3) {
        invalid = packet[27] != 0 || packet[67] != 0;
    }
    if (!invalid && asHost && type == MP_TRACK) {
        invalid = packet[35] != 0;
    }
    if (invalid) {
        if (asHost) {
            RejectInvalidPacket(connIndex, type);
        }
        return;
    }
    if (rule != nullptr && !ReliableReaches(*rule, connIndex, asHost)) {
        return;
    }
    if (MprRecording() && StashedInReplay(packet)) {
        StashReliablePacket(RaceObjectPtr != nullptr ? RaceObjectPtr->tick : 0, connIndex, length, packet);
    }
    if (ReliableHandlers[type] != nullptr) {
        ReliableHandlers[type](connIndex, packet, length);
    }
}
