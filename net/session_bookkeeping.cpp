/*
 * Moves this program between sessions and logs the handicaps in effect. Leaving takes the program
 * offline before the network stops, while a new session gets its race object first, then the reset
 * to one connection, then the optional join request and master identity.
 */
#include "net/session_bookkeeping.h"

#include <cstdio>
#include <cstring>

#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/host_supervision.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/race_object.h"
#include "ui/message_lines.h"

void LeaveOnlineSession()
{
    SetOnline(0);
    // The guests are told before StopNetworking, while there are still connections to tell them
    // over.
    if (NetworkingStarted) {
        TellGuestsHostCloses();
        StopNetworking();
    }
    MarkConsoleListChanged();
    if (DedicatedMode == DedicatedWithGraphics) {
        DedicatedMode = DedicatedNone;
    }
}

void RecreateRaceObject(bool addHostCar, bool registerUser)
{
    DeleteRaceObject();
    // No car has failed to load in a new race: without the mark the lobby
    // shows "car error" and offers no start.
    CreateRaceObject()->carsOk = 1;
    // The reset comes before the steps below, as both the join request and the identity in
    // connection 0 belong to the fresh session.
    ResetSessionAsHost();
    if (addHostCar) {
        RequestLocalJoin();
    }
    if (registerUser) {
        Conn &host = ConnTable[0];
        host.masterUserId = OwnMasterUserId;
        static_assert(sizeof(Conn::userName) == sizeof(UserName), "user names are 24 bytes");
        std::memcpy(host.userName, UserName, sizeof(host.userName));
        // The first periodic report is due one full delay from now; the join itself is reported at
        // once below.
        host.nextMasterReport = GameClock + MasterReportDelay;
        if (SessionPacketLinks.reportJoinToMaster != nullptr) {
            SessionPacketLinks.reportJoinToMaster(0);
        }
    }
}

void LogHandicaps()
{
    const Colour *colour = &MessageColours[ColourLightGrey];
    PrintMessage("Handicaps :", colour);
    for (int i = 0; i < CarModelCount; ++i) {
        const int mass = RaceHandicaps.pairs[i][0];
        const int restriction = RaceHandicaps.pairs[i][1];
        // A model is left out only when both values are zero: mass 0 with restriction 20 still
        // gives "mass 0 kg / tres 20%".
        if (mass == 0 && restriction == 0) {
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "%s : mass %d kg / tres %d%%", CarTable[i].code, mass, restriction);
        PrintMessage(text, colour);
    }
}
