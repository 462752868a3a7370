#include "net/conn_removal.h"

#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/debug_log.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

void SwapConnNumbers(int a, int b)
{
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
    {
        std::lock_guard<std::mutex> lock(NetLock);
        count = ConnectedSocketCount.load(std::memory_order_acquire);
        if (i < 0 || i >= count || count > SocketTableSize) {
            return;
        }
        SocketTable[i].Close(true);
        // The store moves with its record; the freed last place keeps none.
        for (int k = i; k < count - 1; ++k) {
            SocketTable[k] = SocketTable[k + 1];
            SocketTable[k].Renew();
        }
        SocketTable[count - 1].Clear();
        --count;
        ConnectedSocketCount.store(count, std::memory_order_release);
    }
    for (int c = 0; c < ConnCount; ++c) {
        ConnTable[c].numToForward = static_cast<uint8_t>(count);
    }
}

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

void BuildNameOrder()
{
}

void ReportLeaveToMaster(uint32_t)
{
}
