// The InSim button relays (reliable packets 42, 45, 46 and 47) as
// connections deliver them (HandleReliablePacket), first on a host, then on
// a guest of a session of three connections, into the program's own button
// store, which holds a few local guests' buttons before the run. After
// every packet: the local buttons are as they were (nothing from the network
// reaches indices 256..511); every relayed button in use sits at the index
// of its ClickID, without the local bit, with a terminated text; whatever
// went to an InSim guest is a whole click or typed text for a remote guest's
// slot, or a user's clear or request to the remote guests.
//
// Input: byte 0 the InSim guest slots without the local flag (bit k: slot
// k); then records of [connection byte][n][n packet bytes] (fewer at the
// end of the input), the connection taken modulo 3.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"
#include "fuzz/fuzz_support.h"
#include "insim/insim_buttons.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/insim_button_relays.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"

namespace {

constexpr int RelayFuzzConns = 3;
constexpr int RelayFuzzLocalButtons = 4;

uint8_t RelayFuzzRemoteSlots = 0;

// The local buttons placed before the run, as they must stay.
struct LocalButtonCopy {
    uint8_t header[InSimButtonHeaderSize];
    const char *text;
    uint8_t inUse;
};
LocalButtonCopy RelayFuzzLocals[InSimButtonCount - InSimLocalButtonBase];

int RelayFuzzIsRemote(int slot)
{
    if (slot < 0 || slot > 7) {
        std::abort();
    }
    return (RelayFuzzRemoteSlots >> slot) & 1;
}

void RelayFuzzToGuest(const uint8_t *packet, int slot)
{
    const bool click = packet[0] == InSimBtcSize && packet[1] == MP_INSIM_BTC;
    const bool typed = packet[0] == InSimBttSize && packet[1] == MP_INSIM_BTT && packet[InSimBttSize - 1] == 0;
    if (!(click || typed) || !RelayFuzzIsRemote(slot) || (packet[5] & 7) != slot || (packet[5] & 8) != 0 ||
        packet[4] >= InSimClickIdLimit || packet[2] == 0) {
        std::abort();
    }
}

void RelayFuzzToRemoteGuests(const uint8_t *packet)
{
    if (packet[0] != InSimBfnSize || packet[1] != MP_INSIM_BFN ||
        (packet[InSimBfnSubtypeAt] != BFN_USER_CLEAR && packet[InSimBfnSubtypeAt] != BFN_REQUEST)) {
        std::abort();
    }
}

void RelayFuzzLinks()
{
    InSimButtonRelayLinks.createButton = [](const uint8_t *packet, int size) { InSimCreateButton(packet, size, 0); };
    InSimButtonRelayLinks.deleteButton = [](int clickId) { InSimDeleteButton(clickId, 0); };
    InSimButtonRelayLinks.deleteInstance = [](int slot) { InSimDeleteInstanceButtons(slot, 0); };
    InSimButtonRelayLinks.isRemoteGuest = RelayFuzzIsRemote;
    InSimButtonRelayLinks.sendToGuest = RelayFuzzToGuest;
    InSimButtonRelayLinks.sendToRemoteGuests = RelayFuzzToRemoteGuests;
    RegisterInSimButtonRelays();
}

// A few local guests' buttons, with texts, one of them carrying a caption.
void PlaceLocalButtons()
{
    for (int i = 0; i < RelayFuzzLocalButtons; ++i) {
        uint8_t packet[20] = {20, 45, 1, 0, static_cast<uint8_t>(i * 3), static_cast<uint8_t>(8 | i), 8, 0,
                              10, 10, 20, 10, 0, 'c', 0, 'x', 'y', 0, 0, 0};
        if (i % 2 == 1) {
            packet[12] = 'a';
        }
        InSimCreateButton(packet, sizeof(packet), 1);
    }
    for (int i = InSimLocalButtonBase; i < InSimButtonCount; ++i) {
        LocalButtonCopy &copy = RelayFuzzLocals[i - InSimLocalButtonBase];
        std::memcpy(copy.header, InSimButtons[i].header, sizeof(copy.header));
        copy.text = InSimButtons[i].text;
        copy.inUse = InSimButtons[i].inUse;
    }
}

void CheckButtons()
{
    for (int i = 0; i < InSimHostButtonCount; ++i) {
        const InSimButton &button = InSimButtons[i];
        if (!button.inUse) {
            continue;
        }
        if (button.header[InSimButtonClickIdAt] != i || (button.header[InSimButtonInstanceAt] & InSimInstanceLocal) != 0) {
            std::abort();
        }
        if (button.text != nullptr && std::memchr(button.text, 0, button.textLength) == nullptr) {
            std::abort();
        }
    }
    for (int i = InSimLocalButtonBase; i < InSimButtonCount; ++i) {
        const LocalButtonCopy &copy = RelayFuzzLocals[i - InSimLocalButtonBase];
        const InSimButton &button = InSimButtons[i];
        if (button.inUse != copy.inUse || button.text != copy.text ||
            std::memcmp(button.header, copy.header, sizeof(copy.header)) != 0) {
            std::abort();
        }
    }
}

void RunRelayInstance(bool host, const uint8_t *data, size_t size)
{
    IsHost = host ? 1 : 0;
    OnlineFlag = 1;
    ResetSession(RelayFuzzConns, host ? 0 : 2);
    for (int c = 1; c < RelayFuzzConns; ++c) {
        ConnTable[c].ucid = static_cast<uint8_t>(c);
    }
    InSimDeleteAllButtons();
    PlaceLocalButtons();
    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        // The packet in a buffer of its own size, so that a read past it is
        // seen.
        uint8_t *packet = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(record.available) + 1));
        std::memcpy(packet, record.bytes, static_cast<size_t>(record.available));
        HandleReliablePacket(packet, record.control % RelayFuzzConns, record.available);
        std::free(packet);
        CheckButtons();
    }
    InSimDeleteAllButtons();
    FuzzClearSockets();
    ResetSession(0, 0);
    IsHost = 1;
    OnlineFlag = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    std::strcpy(DebugLogPath, "/dev/null");
    RelayFuzzLinks();
    if (size < 1) {
        return 0;
    }
    RelayFuzzRemoteSlots = data[0];
    RunRelayInstance(true, data, size);
    RunRelayInstance(false, data, size);
    return 0;
}
