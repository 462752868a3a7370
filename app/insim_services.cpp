/*
 * Thin adapters stand between the function pointers that the game's layers call and InSim's packet
 * builders. An event runs from a table such as RaceLinks or SessionLinks through its adapter to an
 * InSimSend function, mostly with its arguments unchanged. The relayed buttons take the same kind
 * of path, from InSimButtonRelayLinks into InSim's button functions. The adapters keep no state of
 * their own, and RegisterInSimServices fills the tables and then registers the button relays.
 */
#include "app/insim_services.h"

#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "insim/insim_events.h"
#include "insim/insim_links.h"
#include "insim/insim_packets.h"
#include "insim/insim_transport.h"
#include "net/insim_button_relays.h"
#include "net/net_update.h"
#include "net/player_changes.h"
#include "net/session_packets.h"
#include "race/race_links.h"
#include "race/session_input_links.h"
#include "race/session_links.h"
#include "screens/connect_screen.h"
#include "screens/main_menu.h"
#include "world/layout.h"

namespace {

void ReportPlayerUpdated(uint8_t playerId)
{
    InSimSendPlayerFlags(playerId);
}

void ReportPlayerLeft(uint8_t playerId)
{
    InSimSendPlayerLeft(playerId);
}

void ReportFinish(uint8_t playerId)
{
    InSimSendFinished(playerId);
}

void ReportResult(uint8_t playerId, int position)
{
    InSimSendResult(0, playerId, position);
}

// The game's split packet carries the timing line crossed (the lap line is
// line 1, the splits 2..4); the guests count the splits of a lap from 1.
void ReportSplit(uint8_t playerId, int line, uint32_t time, uint32_t total)
{
    InSimSendSplit(playerId, line - 1, time, total);
}

void ReportLap(uint8_t playerId, uint32_t time, uint32_t total, int laps)
{
    InSimSendLap(playerId, time, total, laps);
}

void ReportPenalty(uint8_t playerId, int oldPenalty, int newPenalty, int reason)
{
    InSimSendPenalty(playerId, oldPenalty, newPenalty, reason);
}

void ReportTimePenalty(uint8_t playerId, int seconds, int kind)
{
    InSimSendTimePenalty(playerId, seconds, kind);
}

void ReportPitStart(uint8_t playerId, uint32_t work, uint32_t data)
{
    InSimSendPitStop(playerId, work, data);
}

void ReportPitDone(uint8_t playerId, uint32_t milliseconds)
{
    InSimSendPitStopFinished(playerId, milliseconds);
}

void ReportPitLane(uint8_t playerId, int notice)
{
    InSimSendPitLane(playerId, notice);
}

// The [3] declares a plain pointer in C++, so the compiler does not check the length: the caller
// has to supply three bytes.
void ReportCarSwitches(uint8_t playerId, const uint8_t bytes[3])
{
    InSimSendCarFlags(playerId, bytes);
}

void ReportCarState(uint8_t playerId, int state)
{
    InSimSendCarStateByte(playerId, state);
}

void ReportCarReset(uint8_t playerId)
{
    InSimSendCarReset(playerId);
}

// The start, then the order of the players.
void InSimRaceStarted()
{
    InSimSendRaceStart(0);
    // Sent second, so that a guest hears of the new race before the order that belongs to it.
    InSimSendRaceOrder(0);
}

void InSimVoteCarriedOut(int action)
{
    // The action number is passed on without translation, so the caller's numbering has to be the
    // one InSim uses for votes.
    InSimSendSmall(0, SMALL_VTA, static_cast<uint32_t>(action));
}

void InSimPlayerJoined(uint8_t playerId)
{
    InSimSendNewPlayer(0, playerId);
}

void InSimOnline()
{
    InSimSendMultiplayerInfo(0);
}

void InSimTinyEvent(int subtype)
{
    InSimSendTiny(0, subtype);
}

void InSimLayoutLoaded()
{
    InSimSendLayoutInfo(0);
}

void InSimConnectionJoined(int connection)
{
    InSimSendNewConnection(0, connection);
}

const char *InSimJoinedHostName()
{
    // Gives ShownHostName itself and not a copy made here, so a later change of the name shows at
    // the next call.
    return ShownHostName;
}

// The buttons that come through the multiplayer host, and the guests that
// placed them on the host.
void CreateRelayedButton(const uint8_t *packet, int size)
{
    InSimCreateButton(packet, size, 0);
}

void DeleteRelayedButton(int clickId)
{
    InSimDeleteButton(clickId, 0);
}

void DeleteRelayedInstance(int slot)
{
    // The mask drops any bits of the relayed number that are not part of the slot.
    InSimDeleteInstanceButtons(slot & InSimInstanceSlotMask, 0);
}

// Gives 1 for a guest that is connected, by UDP or TCP, and does not carry the local flag. The
// range is tested before the table is read, so a slot outside it simply counts as no remote guest.
int IsRemoteInSimGuest(int slot)
{
    if (slot < 0 || slot >= InSimGuestCount) {
        return 0;
    }
    const InSimGuest &guest = InSimGuests[slot];
    const bool connected = guest.state == InSimUdpGuest || guest.state == InSimTcpGuest;
    return connected && (guest.flags & InSimFlagLocal) == 0 ? 1 : 0;
}

}  // namespace

// A function pointer takes only a function of exactly its own type. Builders that fit, such as
// InSimSendConnectionLeft, are assigned directly, and the others go through an adapter above.
void RegisterInSimServices()
{
    RaceLinks.inSimPlayerLeft = ReportPlayerLeft;
    RaceLinks.inSimPlayerUpdated = ReportPlayerUpdated;
    RaceLinks.inSimFinish = ReportFinish;
    RaceLinks.inSimResult = ReportResult;
    RaceLinks.inSimSplit = ReportSplit;
    RaceLinks.inSimLap = ReportLap;
    RaceLinks.inSimPenalty = ReportPenalty;
    RaceLinks.inSimTimePenalty = ReportTimePenalty;
    RaceLinks.inSimPitStart = ReportPitStart;
    RaceLinks.inSimPitDone = ReportPitDone;
    RaceLinks.inSimPitLane = ReportPitLane;
    RaceLinks.inSimCarSwitches = ReportCarSwitches;
    RaceLinks.inSimCarState = ReportCarState;
    RaceLinks.inSimCarReset = ReportCarReset;
    RaceLinks.inSimRaceStart = InSimRaceStarted;
    RaceLinks.inSimVoteAction = InSimVoteCarriedOut;
    RaceLinks.inSimNewPlayer = InSimPlayerJoined;
    RaceLinks.inSimWentOnline = InSimOnline;
    RaceLinks.inSimConnectionLeft = InSimSendConnectionLeft;

    SessionLinks.inSimTiny = InSimTinyEvent;
    SessionLinks.inSimReplayNotice = InSimNotifyReplay;

    // Fetched, changed and set back, so that layout services registered elsewhere stay in place.
    // Starting from an empty struct would wipe them.
    LayoutServices layout = GetLayoutServices();
    layout.inSimSendTiny = InSimTinyEvent;
    layout.inSimSendLayoutInfo = InSimLayoutLoaded;
    SetLayoutServices(layout);

    SessionPacketLinks.inSimNewConnection = InSimConnectionJoined;
    SessionPacketLinks.inSimPrefixes = InSimGuestPrefixes;
    PlayerPacketLinks.inSimRename = InSimSendRename;
    // Captures nothing, so it converts to a plain function pointer as the named adapters do. A
    // capture would end that.
    PlayerPacketLinks.inSimTakeOver = [](uint8_t playerId, int oldConnection, int newConnection) {
        InSimSendTakeOver(playerId, oldConnection, newConnection);
    };

    SessionInput.clearLocalButtons = ClearLocalButtons;
    SessionInput.clearHostButtons = ClearHostButtons;
    SessionInput.inSimButtonsShown = InSimButtonsOnScreen;
    NetUpdate.clearInSimButtons = InSimDeleteHostButtons;

    // These two answer questions from InSim's side: whether the main menu is idle, and which host
    // name is shown.
    InSimLinks.entryScreenIdle = IsMainMenuIdle;
    InSimLinks.joinedHostName = InSimJoinedHostName;

    InSimButtonRelayLinks.createButton = CreateRelayedButton;
    InSimButtonRelayLinks.deleteButton = DeleteRelayedButton;
    InSimButtonRelayLinks.deleteInstance = DeleteRelayedInstance;
    InSimButtonRelayLinks.isRemoteGuest = IsRemoteInSimGuest;
    InSimButtonRelayLinks.sendToGuest = InSimSendToGuest;
    InSimButtonRelayLinks.sendToRemoteGuests = InSimSendToRemoteGuests;
    // Comes after the relay links are filled, so the relays find these entries in place from their
    // first use.
    RegisterInSimButtonRelays();
}
