#include "screens/host_start.h"

#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "screens/setup_screen.h"

namespace {

// The delay of an online session's game packets, in frames.
constexpr int OnlineFrameDelay = 50;

}  // namespace

MenuPage *CommandLineHostStart(MenuPage *parent)
{
    if (StartMode != StartModeHost) {
        return nullptr;
    }
    // No master-server link exists yet, so this host cannot register: it
    // hosts on the local network, as /usemaster=no would have it. Left at 1
    // or 2, the join handshake would ask every joiner for a master user id
    // that none can have.
    ConnToMaster = 0;
    if (!StartNetworking(true, parent)) {
        return nullptr;
    }
    SetHostCarRules(MpRules, MpFlags);
    ResetSessionAsHost();
    // The race object holds the race setup's qualifying minutes, race
    // length and wind from the start, as the race start will: a joining
    // guest takes them from it (the session record) and starts its race
    // with the same.
    RaceObject *race = CreateRaceObject();
    race->qualifyMinutes = static_cast<uint8_t>(SetupQualifyMinutes);
    race->raceLength = static_cast<uint8_t>(SetupRaceLength);
    race->wind = static_cast<uint8_t>(SetupWind);
    SetOnline(1);
    FrameDelay = OnlineFrameDelay;
    return SetupScreen(parent);
}
