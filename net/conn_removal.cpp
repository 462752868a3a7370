/*
 * Keeps the views of who is in the session in step when somebody goes: the connected records
 * packed at the front of SocketTable, the numToForward count of each connection and the connection
 * numbers held by race players. The packed part is rearranged under NetLock, and its size is then
 * published through ConnectedSocketCount. A guest still being admitted holds the last connected
 * place, so dropping it shifts nothing, while removing an earlier socket moves it down. The rest
 * sorts guest names, announces departures and tells whether one is still pending.
 */
#include "net/conn_removal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/debug_log.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

void SwapConnNumbers(int a, int b)
{
    // Both tests sit in one if/else chain because two separate ifs would turn a into b and
    // straight back. With a = 2 and b = 5, a 2 becomes 5, a 5 becomes 2 and a 3 stays.
    const auto swapped = [a, b](uint8_t &number) {
        if (number == a) {
            number = static_cast<uint8_t>(b);
        } else if (number == b) {
            number = static_cast<uint8_t>(a);
        }
    };
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int k = 0; k < count && k < SocketTableSize; ++k) {
        swapped(SocketTable[k].connIndex);
    }
    if (RaceObjectPtr != nullptr) {
        for (int s = 0; s < RaceObjectPtr->slotCount; ++s) {
            swapped(RaceObjectPtr->slots[s].info.connection);
        }
    }
}

void RemoveConnectedSocket(int i)
{
    int count = 0;
    // A guest still joining (the last socket, its MP_NEW_USER not yet run)
    // gets a connection's batches only from that connection's start batch
    // for it on, which took the connection's count past it (RelayForward):
    // a connection that had not reached it still does not.
    bool joinerStays = false;
    int joinerBefore = 0;
    {
        std::lock_guard<std::mutex> lock(NetLock);
        count = ConnectedSocketCount.load(std::memory_order_acquire);
        if (i < 0 || i >= count || count > SocketTableSize) {
            return;
        }
        // If the removed socket is the last one, it is the joiner itself and nobody is left to
        // hold batches back from.
        joinerStays = IsHost && JoinerState != JS_NONE && i < count - 1;
        // The joiner's place before the shift. The relay loop covers places 0..numToForward-1, so
        // only a larger count includes it.
        joinerBefore = count - 1;
        SocketTable[i].Close(true);
        // The store moves with its record; the freed last place keeps none.
        for (int k = i; k < count - 1; ++k) {
            SocketTable[k] = SocketTable[k + 1];
            SocketTable[k].Renew();
        }
        // Cleared but not closed: after a shift the same socket lives on one place lower. When i
        // was the last place, it was closed above.
        SocketTable[count - 1].Clear();
        --count;
        ConnectedSocketCount.store(count, std::memory_order_release);
    }
    for (int c = 0; c < ConnCount; ++c) {
        // With four sockets, the joiner at place 3 and socket 1 removed, a count of 3 had not
        // reached the joiner and becomes 2, while a count of 4 had and becomes 3. The joiner now
        // sits at place 2.
        const bool reachedJoiner = ConnTable[c].numToForward > joinerBefore;
        ConnTable[c].numToForward = static_cast<uint8_t>(joinerStays && !reachedJoiner ? count - 1 : count);
    }
}

// Takes the last connected record for the joiner's without looking at JoinerState, so call it only
// while a guest is being admitted.
void CancelJoin()
{
    if (!IsHost || MultiplayerReplayPlaying) {
        return;
    }
    static constexpr uint8_t Failed[4] = {MP_GUEST_FAILED, 0, 0, 0};
    QueueGamePacket(Failed, sizeof(Failed));
    LogLine("Cancelled join");
    PrintNetDebug("Cancelled join", &MessageColours[ColourLightGrey]);
    {
        std::lock_guard<std::mutex> lock(NetLock);
        const int count = ConnectedSocketCount.load(std::memory_order_acquire);
        if (count > 0 && count <= SocketTableSize) {
            SocketTable[count - 1].Close(true);
            SocketTable[count - 1].Clear();
            ConnectedSocketCount.store(count - 1, std::memory_order_release);
        }
    }
    JoinerState = JS_NONE;
}

uint8_t NameOrder[48] = {};

namespace {

// Texts compared with ASCII letters folded to lower case: <0, 0, >0.
int CompareNoCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // The cast keeps name bytes above 127 from reaching tolower as negative values, for which
        // it is undefined.
        const int x = std::tolower(static_cast<unsigned char>(*a));
        const int y = std::tolower(static_cast<unsigned char>(*b));
        // Equal zero bytes end the loop as a match. A text that is the start of the other sorts
        // first, since its zero is below any letter.
        if (x != y || x == 0) {
            return x - y;
        }
    }
}

}  // namespace

// An insertion sort over the guests. Names "bob", "Al", "bob" at indexes 1 to 3 give the order 0,
// 2, 1, 3: "Al" pushes the first "bob" up, and the <= lets the second pass its equal.
void BuildNameOrder()
{
    static_assert(sizeof(NameOrder) == ConnTableSize);
    constexpr int NameSize = sizeof(Conn::name);
    // Indexed by connection, not by sorted place, so it is read through NameOrder.
    char plain[ConnTableSize][NameSize + 1] = {};
    NameOrder[0] = 0;
    const int count = ConnCount < ConnTableSize ? ConnCount : ConnTableSize;
    for (int i = 1; i < count; ++i) {
        char bounded[NameSize + 1];
        CopyString(bounded, ConnTable[i].name, sizeof(bounded));
        StripColourCodes(plain[i], bounded, NameSize);
        int at = 1;
        while (at < i && CompareNoCase(plain[NameOrder[at]], plain[i]) <= 0) {
            ++at;
        }
        std::memmove(NameOrder + at + 1, NameOrder + at, static_cast<size_t>(i - at));
        NameOrder[at] = static_cast<uint8_t>(i);
    }
}

void AnnounceConnLeft(int connIndex, int reason)
{
    if (connIndex < 0 || connIndex >= ConnTableSize) {
        return;
    }
    Conn &conn = ConnTable[connIndex];
    // Stored ahead of the switch, so reason 5 is recorded as well although it prints nothing.
    conn.announcedReason = static_cast<uint8_t>(reason);
    TextId id = Text_3a_x_discon;
    switch (reason) {
    case 1: id = Text_3a_x_tmdout; break;
    case 2: id = Text_3a_lostcn_x; break;
    case 3: id = Text_3g_x_kicked; break;
    case 4: id = Text_3g_x_banned; break;
    case 5: return;
    default: break;
    }
    char name[sizeof(conn.name) + 1];
    CopyString(name, conn.name, sizeof(name));
    char text[MessageTextSize];
    std::snprintf(text, sizeof(text), Tx(id), name);
    PrintMessage(text, &MessageColours[id == Text_3a_x_discon ? ColourGrey : ColourSalmon]);
}

bool IsAnyConnLeaving()
{
    for (int i = 1; i < ConnCount && i < ConnTableSize; ++i) {
        if (ConnTable[i].leaving || ConnTable[i].skip) {
            return true;
        }
    }
    const int count = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int k = 0; k < count && k < SocketTableSize; ++k) {
        if (SocketTable[k].closing) {
            return true;
        }
    }
    return false;
}
