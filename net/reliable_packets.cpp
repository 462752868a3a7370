#include "net/reliable_packets.h"

#include <cstdio>
#include <cstring>

#include "audio/interface_sound.h"
#include "core/colour.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/ban_list.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/downloader.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/host_supervision.h"
#include "net/join_messages.h"
#include "net/join_requests.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/car_skins.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/world.h"
#include "world/world_state_packet.h"

namespace {

constexpr int ByePacketSize = 4;
constexpr int ShortReliableSize = 4;
constexpr char ReliableCodePageLetters[] = "LETBJCGHSK";

bool IsReliableConn(int c)
{
    return c >= 0 && c < ConnCount && c < ConnTableSize;
}

const Colour *ReliableNoticeColour()
{
    return &MessageColours[ColourLightGrey];
}

// The host's messages look as the host's own message to itself does (the
// InSim message to connection 0).
const Colour *HostMessageColour()
{
    return &MessageColours[ColourWhite];
}

// --- MP_BYE ---

// Host: the guest says goodbye, its supervision drops it. Guest: the host
// tells of a connection gone; its departure is announced once.
void OnBye(int c, const uint8_t *packet, int length)
{
    if (length != ByePacketSize) {
        return;
    }
    if (IsHost) {
        // A guest already being dropped keeps its reason: a kicked guest
        // that says goodbye first still leaves as kicked.
        if (c > 0 && IsReliableConn(c) && ConnTable[c].leaving == 0) {
            ConnTable[c].leaving = 1;
        }
        return;
    }
    const int index = FindConnIndexByUcid(packet[1]);
    if (index == 0) {
        PrintNetDebug("Can't say bye - Unknown!", ReliableNoticeColour());
        return;
    }
    Conn &conn = ConnTable[index];
    if (index == OwnConnIndex || conn.skip) {
        return;
    }
    AnnounceConnLeft(index, packet[2]);
    conn.skip = 1;
}

// --- MP_REQ_WORLD_STATE ---

// Host in a race: a new seed and the wind to every program at once; the
// checksums wait for it to settle.
void OnWorldStateRequest(int, const uint8_t *, int length)
{
    World *world = CurrentWorld;
    if (!IsHost || length != ShortReliableSize || world == nullptr || WorldIsLoading(world) || GameState != 2) {
        return;
    }
    const uint16_t seed = static_cast<uint16_t>(StepFrameRandom());
    uint8_t packet[WorldStatePacketLength];
    BuildWorldStatePacket(packet, seed, world->wind.baseSpeed, world->wind.baseDirection);
    QueueGamePacket(packet, sizeof(packet));
    FlushGameBatch(1);
    WorldStatePending = 0;
    SetSyncDeadline();
}

// --- MP_MESSAGE ---

// A text from the host (or the host's own): a notice that starts with ':'
// or a notice mark as it is in the Latin code page; a result text
// translated (over the connect screen when asked and open); any other in
// the code page it names.
void OnMessage(int c, const uint8_t *packet, int length)
{
    if (c != 0 || length != MessagePacketSize) {
        return;
    }
    char text[MessagePacketSize - MessageTextAt];
    std::memcpy(text, packet + MessageTextAt, sizeof(text) - 1);
    text[sizeof(text) - 1] = 0;
    if (!IsHost) {
        HostLinkEndReason = packet[1];
        if (IsToldLinkEnd(packet[1])) {
            NoteLinkEndText(text);
        }
    }
    const uint8_t first = static_cast<uint8_t>(text[0]);
    if (first == ':' || first == 155 || first == 139) {
        PrintLatinMessage(text, HostMessageColour());
    } else {
        int found = 0;
        const char *translated = TranslateResultTextEx(text, &found);
        const bool onConnectScreen = packet[2] != 0 && JoinScreenLinks.showConnectMessage != nullptr &&
                                     JoinScreenLinks.showConnectMessage(translated) != 0;
        if (onConnectScreen) {
            // shown there
        } else if (found) {
            PrintMessage(translated, HostMessageColour());
        } else if (packet[3] >= 1 && packet[3] <= 9) {
            char line[MessagePacketSize];
            std::snprintf(line, sizeof(line), "^%c%s", ReliableCodePageLetters[packet[3]], text);
            PrintMessage(line, HostMessageColour());
        } else {
            PrintMessage(text, HostMessageColour());
        }
    }
    PlayInterfaceSound(SoundSystemMessage);
}

// --- MP_USE_TCP ---

// Host: the guest gets its positions over TCP from now on.
void OnUseTcp(int c, const uint8_t *, int length)
{
    if (!IsHost || length != ShortReliableSize || c <= 0 || !IsReliableConn(c)) {
        return;
    }
    const int socket = FindSocketByConnId(c);
    if (socket < 0 || SocketTable[socket].positionsOverTcp) {
        return;
    }
    SocketTable[socket].positionsOverTcp = 1;
    char name[sizeof(ConnTable[c].name) + 1];
    CopyString(name, ConnTable[c].name, sizeof(name));
    char text[64];
    std::snprintf(text, sizeof(text), "Using TCP to %s", name);
    PrintMessage(text, ReliableNoticeColour());
}

// --- MP_MASTER_STAT ---

// Host with the master link up: the guest's statistic goes on with its
// master user id; a distance the guest could not have reached is marked.
void OnMasterStatistic(int c, const uint8_t *packet, int length)
{
    if (!IsHost || length != ShortReliableSize || !MasterLinkUp || !IsReliableConn(c)) {
        return;
    }
    uint16_t value = ReadLe16(packet + 2);
    if (value > 0x800 && value != 0xffff && value != 0xfffe) {
        value = 0xfffd;
    }
    uint8_t report[8];
    WriteLe32(report, ConnTable[c].masterUserId);
    WriteLe16(report + 4, value);
    report[6] = packet[1];
    report[7] = 0;
    SendMasterTyped(report, MasterReportStatistic, sizeof(report), c);
}

// --- MP_SKIN ---

// A skin the skin server does not have. A guest queues its download; the
// host tells each connection whose car or helmet wears it, at most once in
// SkinNoticeIntervalMs, its own by queueing the download too. Both names
// are ended and must pass the skin-name check.
void OnSkin(int, const uint8_t *packet, int length)
{
    if (length != MpSkinSize) {
        return;
    }
    char code[4];
    std::memcpy(code, packet + 4, 3);
    code[3] = 0;
    char skin[MaxSkinNameLength + 1];
    std::memcpy(skin, packet + 8, MaxSkinNameLength);
    skin[MaxSkinNameLength] = 0;
    if (!IsSafeSkinCode(code) || !IsSafeSkinFileName(skin)) {
        return;
    }
    if (!IsHost) {
        QueueSkinDownload(code, skin, 1, SkinChoiceIsLarge(code), 0);
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    uint8_t notice[MpSkinSize] = {MP_SKIN};
    std::memcpy(notice + 4, code, 3);
    std::memcpy(notice + 8, skin, std::strlen(skin));
    char textureName[SkinNameLength];
    FormatCarSkinName(textureName, code, skin);
    const int helmet = EqualsNoCase(code, "HEL");
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        const PlayerSlot &slot = race->slots[i];
        const int owner = slot.info.connection;
        if (slot.car == nullptr || !IsReliableConn(owner) || !slot.car->UsesSkinTexture(textureName, helmet)) {
            continue;
        }
        Conn &conn = ConnTable[owner];
        if (conn.skinNoticeTime != 0 && GameClock - conn.skinNoticeTime < SkinNoticeIntervalMs) {
            continue;
        }
        if (owner == OwnConnIndex) {
            QueueSkinDownload(code, skin, 1, SkinChoiceIsLarge(code), 0);
        } else {
            SendReliable(FindSocketForConn(owner, "SKIN"), notice, sizeof(notice));
        }
        conn.skinNoticeTime = GameClock != 0 ? GameClock : 1;
    }
}

// --- MP_ADMIN_BAN ---

// Host: an admin's kick (action 0) or ban (days) of the user with that ucid.
void OnAdminBan(int c, const uint8_t *packet, int length)
{
    if (!IsHost || length != ShortReliableSize || !IsReliableConn(c) || !ConnTable[c].admin) {
        return;
    }
    const int socket = FindSocketIndexById(packet[1]);
    if (socket < 0) {
        ConnLogF("ADMIN BAN : Could not find client for connection %d", packet[1]);
        return;
    }
    char userName[sizeof(SocketTable[socket].userName) + 1];
    CopyString(userName, SocketTable[socket].userName, sizeof(userName));
    BanUser(userName, packet[3] != 0, packet[2], socket);
}

// --- MP_RESYNC ---

// Guest: the race state of eight slots from the first index, applied to
// the cars of the slots that exist.
void OnResync(int, const uint8_t *packet, int length)
{
    if (length != ResyncPacketSize) {
        return;
    }
    const int first = packet[1];
    PrintNetDebugF("Resync RES (%d)", first / ResyncRecordsPerPacket + 1, ReliableNoticeColour());
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int k = 0; k < ResyncRecordsPerPacket; ++k) {
        const int index = first + k;
        if (index >= race->slotCount || index >= MaxRaceSlots) {
            break;
        }
        if (CarObject *car = race->slots[index].car) {
            car->ApplyRaceStateRecord(packet + 4 + 16 * k);
        }
    }
}

}  // namespace

void RegisterReliablePackets()
{
    SetReliablePacketHandler(MP_BYE, OnBye);
    SetReliablePacketHandler(MP_REQ_WORLD_STATE, OnWorldStateRequest);
    SetReliablePacketHandler(MP_MESSAGE, OnMessage);
    SetReliablePacketHandler(MP_USE_TCP, OnUseTcp);
    SetReliablePacketHandler(MP_MASTER_STAT, OnMasterStatistic);
    SetReliablePacketHandler(MP_SKIN, OnSkin);
    SetReliablePacketHandler(MP_ADMIN_BAN, OnAdminBan);
    SetReliablePacketHandler(MP_RESYNC, OnResync);
}
