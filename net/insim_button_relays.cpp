#include "net/insim_button_relays.h"

#include <cstring>

#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/conn_frames.h"
#include "net/net_session.h"

InSimButtonRelayLinkSet InSimButtonRelayLinks = {};

namespace {

// ISP_BFN subtypes.
constexpr uint8_t RelayBfnDelete = 0;
constexpr uint8_t RelayBfnClear = 1;
constexpr uint8_t RelayBfnUserClear = 2;
constexpr uint8_t RelayBfnRequest = 3;

// Field offsets in InSim order (after the exchange back).
constexpr int ReqIAt = 2;
constexpr int BtnClickIdAt = 4;
constexpr int BtnInstanceAt = 5;
constexpr int BfnSubtypeAt = 3;
constexpr int BfnUcidAt = 4;
constexpr int BfnClickIdAt = 5;
constexpr int BfnInstanceAt = 6;
constexpr int ClickUcidAt = 3;
constexpr int ClickClickIdAt = 4;
constexpr int ClickInstanceAt = 5;

// A copy of a relayed packet with bytes 0 and 1 exchanged, so that it reads
// as InSim's packet.
struct RelayCopy {
    uint8_t bytes[InSimButtonRelayMaxSize] = {};
    int size = 0;
};

RelayCopy ExchangedCopy(const uint8_t *packet, int length)
{
    RelayCopy copy;
    copy.size = length;
    std::memcpy(copy.bytes, packet, static_cast<size_t>(length));
    copy.bytes[0] = packet[1];
    copy.bytes[1] = packet[0];
    return copy;
}

// The connection id of connection c (the host's own when alone).
int RelaySenderUcid(int c)
{
    if (c >= 0 && c < ConnCount && c < ConnTableSize) {
        return ConnTable[c].ucid;
    }
    return c == 0 ? 0 : -1;
}

// The sender of a damaged relay: the host drops a guest that sent it, a
// guest ignores it.
void RefuseRelay(int c, int type)
{
    if (IsHost) {
        RejectInvalidPacket(c, type);
    }
}

// A click or a typed text goes to the guest that placed the button, only
// when that guest is not local: a local guest's buttons never travel.
void PassToButtonOwner(int c, const uint8_t *packet, int length)
{
    if (!IsSoundInSimButtonRelay(packet, length)) {
        RefuseRelay(c, packet[0]);
        return;
    }
    if (!IsHost) {
        return;
    }
    const int ucid = RelaySenderUcid(c);
    if (ucid < 0) {
        return;
    }
    RelayCopy copy = ExchangedCopy(packet, length);
    copy.bytes[ClickUcidAt] = static_cast<uint8_t>(ucid);
    const int slot = copy.bytes[ClickInstanceAt] & 7;
    if (InSimButtonRelayLinks.isRemoteGuest == nullptr || !InSimButtonRelayLinks.isRemoteGuest(slot)) {
        return;
    }
    if (InSimButtonRelayLinks.sendToGuest != nullptr) {
        InSimButtonRelayLinks.sendToGuest(copy.bytes, slot);
    }
}

void OnButtonRelay(int c, const uint8_t *packet, int length)
{
    if (!IsSoundInSimButtonRelay(packet, length)) {
        RefuseRelay(c, packet[0]);
        return;
    }
    // The dispatcher lets a guest take it only from the host; the host
    // takes only its own.
    if (c != 0) {
        return;
    }
    const RelayCopy copy = ExchangedCopy(packet, length);
    if (InSimButtonRelayLinks.createButton != nullptr) {
        InSimButtonRelayLinks.createButton(copy.bytes, copy.size);
    }
}

void OnButtonFunctionRelay(int c, const uint8_t *packet, int length)
{
    if (!IsSoundInSimButtonRelay(packet, length)) {
        RefuseRelay(c, packet[0]);
        return;
    }
    const int ucid = RelaySenderUcid(c);
    if (ucid < 0) {
        return;
    }
    RelayCopy copy = ExchangedCopy(packet, length);
    copy.bytes[BfnUcidAt] = static_cast<uint8_t>(ucid);
    switch (copy.bytes[BfnSubtypeAt]) {
    case RelayBfnDelete:
        // Deletions come from the host's InSim guests only.
        if (c == 0 && InSimButtonRelayLinks.deleteButton != nullptr) {
            InSimButtonRelayLinks.deleteButton(copy.bytes[BfnClickIdAt]);
        }
        break;
    case RelayBfnClear:
        if (c == 0 && InSimButtonRelayLinks.deleteInstance != nullptr) {
            InSimButtonRelayLinks.deleteInstance(copy.bytes[BfnInstanceAt] & 7);
        }
        break;
    case RelayBfnUserClear:
    case RelayBfnRequest:
        // A user cleared or asked for the buttons: the host's own guests
        // that place them hear of it.
        if (IsHost && InSimButtonRelayLinks.sendToRemoteGuests != nullptr) {
            InSimButtonRelayLinks.sendToRemoteGuests(copy.bytes);
        }
        break;
    default:
        break;
    }
}

// The relayed packet in reliable order, ready to send.
RelayCopy RelayForSending(const uint8_t *packet)
{
    RelayCopy copy;
    const int size = packet[0];
    if (size < 4 || size > InSimButtonRelayMaxSize) {
        return copy;
    }
    copy = ExchangedCopy(packet, size);
    return copy;
}

}  // namespace

bool IsSoundInSimButtonRelay(const uint8_t *packet, int length)
{
    if (packet == nullptr || length < 2 || packet[1] != length) {
        return false;
    }
    // Buttons carry the ReqI their clicks and texts return, never 0.
    const bool hasReqI = length > ReqIAt && packet[ReqIAt] != 0;
    switch (packet[0]) {
    case MP_INSIM_BTN:
        return hasReqI && length >= InSimButtonRelayMinSize && length <= InSimButtonRelayMaxSize && length % 4 == 0 &&
               packet[BtnClickIdAt] < InSimButtonRelayClickIds && (packet[BtnInstanceAt] & InSimButtonRelayLocalBit) == 0;
    case MP_INSIM_BFN:
        return length == InSimBfnRelaySize && packet[BfnClickIdAt] < InSimButtonRelayClickIds &&
               (packet[BfnInstanceAt] & InSimButtonRelayLocalBit) == 0;
    case MP_INSIM_BTC:
        return hasReqI && length == InSimBtcRelaySize && packet[ClickClickIdAt] < InSimButtonRelayClickIds &&
               (packet[ClickInstanceAt] & InSimButtonRelayLocalBit) == 0;
    case MP_INSIM_BTT:
        return hasReqI && length == InSimBttRelaySize && packet[ClickClickIdAt] < InSimButtonRelayClickIds &&
               (packet[ClickInstanceAt] & InSimButtonRelayLocalBit) == 0 && packet[InSimBttRelaySize - 1] == 0;
    default:
        return false;
    }
}

void RegisterInSimButtonRelays()
{
    SetReliablePacketHandler(MP_INSIM_BFN, OnButtonFunctionRelay);
    SetReliablePacketHandler(MP_INSIM_BTN, OnButtonRelay);
    SetReliablePacketHandler(MP_INSIM_BTC, PassToButtonOwner);
    SetReliablePacketHandler(MP_INSIM_BTT, PassToButtonOwner);
}

void SendInSimButtonToConnections(const uint8_t *packet, int ucid)
{
    if (packet == nullptr || !IsHost) {
        return;
    }
    const RelayCopy copy = RelayForSending(packet);
    if (copy.size == 0) {
        return;
    }
    if (ucid == InSimButtonRelayToAll) {
        SendReliableToAll(copy.bytes, copy.size);
    } else {
        SendReliableFromHost(copy.bytes, copy.size, ucid);
    }
}

void SendInSimButtonToHost(const uint8_t *packet)
{
    if (packet == nullptr) {
        return;
    }
    const RelayCopy copy = RelayForSending(packet);
    if (copy.size != 0) {
        SendReliableToHost(copy.bytes, copy.size);
    }
}
