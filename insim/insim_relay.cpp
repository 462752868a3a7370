/*
 * Passes message lines on to the guests and keeps track of the prefix characters that address a
 * single guest. Prefix ownership depends on the role: on a multiplayer guest the host's list
 * decides, otherwise the local guest slots do. The host sends its slots' prefixes to the other
 * programs so that they can make the same check. For a message, both text forms are built once and
 * each receiving guest gets the one its flags ask for.
 */
#include <cstring>

#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_events.h"
#include "insim/insim_fields.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "net/conn_frames.h"
#include "net/guest_time_sync.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "race/game_state.h"

// The message relay: every message line goes to the guests as IS_MSO, and
// a chat line meant for one guest's prefix only to that guest.

namespace {

// A multiplayer guest: the host's guests own the prefixes.
int OnMultiplayerGuest()
{
    return OnlineFlag != 0 && IsHost == 0;
}

}  // namespace

int IsInSimPrefixInUse(char prefix)
{
    // Zero stands for "no prefix" in the guest slots and in the list, so it must be turned away
    // before the comparisons, where it would match a guest without a prefix.
    if (prefix == 0) {
        return 0;
    }
    const uint8_t character = static_cast<uint8_t>(prefix);
    if (OnMultiplayerGuest()) {
        for (uint8_t hostPrefix : HostInSimPrefixes) {
            if (hostPrefix == character) {
                return 1;
            }
        }
        return 0;
    }
    if (InSimListenSocket == NoNetSocket) {
        return 0;
    }
    for (const InSimGuest &guest : InSimGuests) {
        if (guest.state != InSimFree && guest.prefix == character) {
            return 1;
        }
    }
    return 0;
}

int InSimGuestPrefixes(uint8_t prefixes[InSimGuestCount])
{
    int any = 0;
    for (int i = 0; i < InSimGuestCount; ++i) {
        // A free slot may still hold an old prefix, so its state decides and 0 is written instead.
        // The array keeps one entry per slot, gaps included.
        prefixes[i] = InSimGuests[i].state != InSimFree ? InSimGuests[i].prefix : 0;
        any |= prefixes[i] != 0 ? 1 : 0;
    }
    return any;
}

void SendInSimPrefixes()
{
    if (IsHost == 0 || OnlineFlag == 0 || MultiplayerReplayPlaying != 0) {
        return;
    }
    // The prefixes start at byte 4, one per guest slot, so the packet must have room for 4 +
    // InSimGuestCount bytes.
    uint8_t packet[InSimPrefixesPacketSize] = {MP_INSIM_PREFIXES, 0, 0, 0};
    InSimGuestPrefixes(packet + 4);
    SendReliableToAll(packet, InSimPrefixesPacketSize);
}

void InSimSendMessageOut(int connectionId, int playerId, int userType, int textStart, const char *text)
{
    if (text == nullptr || !InSimHasGuests()) {
        return;
    }
    const int length = static_cast<int>(std::strlen(text));
    // A start outside the text falls back to 0. A start equal to the length is allowed and reads
    // the closing zero below.
    if (textStart < 0 || textStart > length) {
        textStart = 0;
    }
    // Kind 2 is for the guests of one prefix: the first character of the
    // message proper. The host's guests decide on a multiplayer guest.
    const uint8_t prefix = static_cast<uint8_t>(text[textStart]);
    const bool toPrefix = userType == InSimMessagePrefix && !OnMultiplayerGuest();
    // An empty message has no prefix character. Going on would match the guests whose prefix is 0.
    if (toPrefix && prefix == 0) {
        return;
    }
    uint8_t kept[InSimMessageOutSize];
    InSimPacketHeader(kept, InSimMessageOutSize, IS_MSO, 0);
    kept[4] = static_cast<uint8_t>(connectionId);
    kept[5] = static_cast<uint8_t>(playerId);
    kept[6] = static_cast<uint8_t>(userType);
    // A start beyond the text field would point at nothing the guest receives, so 0 is sent.
    kept[7] = static_cast<uint8_t>(textStart < InSimMessageOutTextSize ? textStart : 0);
    uint8_t stripped[InSimMessageOutSize];
    // Copies just the bytes before the text. Byte 7 is replaced further down, since removing
    // colour codes ahead of the start moves it.
    std::memcpy(stripped, kept, InSimMessageOutTextAt);
    PutText(kept + InSimMessageOutTextAt, text, InSimMessageOutTextSize);
    const int strippedStart = StripColourCodes(reinterpret_cast<char *>(stripped + InSimMessageOutTextAt), text,
                                               InSimMessageOutTextSize - 1, textStart);
    stripped[InSimMessageOutSize - 1] = 0;
    stripped[7] = static_cast<uint8_t>(strippedStart);
    for (InSimGuest &guest : InSimGuests) {
        // Guests in other states, such as a free slot, get no messages.
        if (guest.state != InSimUdpGuest && guest.state != InSimTcpGuest) {
            continue;
        }
        if (toPrefix && guest.prefix != prefix) {
            continue;
        }
        GuestSend(&guest, (guest.flags & InSimFlagKeepColours) ? kept : stripped, 0);
    }
}
