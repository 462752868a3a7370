#include "net/net_session.h"

#include "core/car_handicaps.h"
#include "core/colour.h"
#include "core/shell_globals.h"
#include "core/status_file.h"
#include "net/console.h"
#include "net/game_batch.h"
#include "net/host_supervision.h"
#include "net/join_requests.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/session_links.h"
#include "ui/message_lines.h"

int IsHost = 1;
int GuestUdpContact = 0;
uint32_t CarReportMode = 0;

// NetLock (net/socket_layer.h) is a std::mutex, ready before start-up runs:
// there is nothing to create. The start-up step stays for its place in the
// order.
void InitNetLock()
{
}

void RemoveAllGuests()
{
    TellGuestsHostCloses();
    while (ConnCount > 1) {
        RemoveConn(ConnCount - 1);
    }
    CloseAllSockets();
}

void RequestTcpPositions()
{
    if (IsHost) {
        return;
    }
    const uint8_t packet[4] = {MP_USE_TCP, 0, 0, 0};
    SendReliable(0, packet, sizeof(packet));
    PrintMessage("Requested TCP for position updates", &MessageColours[ColourLightGrey]);
    GuestUdpContact = 0;
}

bool IsOnlineHost()
{
    return OnlineFlag != 0 && IsHost != 0 && MultiplayerReplayPlaying == 0;
}

bool IsOnlineHostLive()
{
    return OnlineFlag != 0 && IsHost != 0;
}

int HasAdminRights()
{
    if (OnlineFlag == 0 || MultiplayerReplayPlaying != 0 || OwnConnIndex < 0 || OwnConnIndex >= ConnTableSize) {
        return 0;
    }
    return ConnTable[OwnConnIndex].admin;
}

void SplitLapTime(uint8_t out[4], uint32_t hundredths)
{
    const uint32_t t = hundredths > 360000u ? 360000u : hundredths;
    out[0] = static_cast<uint8_t>(t / 6000);
    out[1] = static_cast<uint8_t>(t / 100 % 60);
    out[2] = static_cast<uint8_t>(t % 100);
    out[3] = 0;
}

void SplitLongTime(uint8_t out[5], uint32_t hundredths)
{
    out[0] = static_cast<uint8_t>(hundredths / 360000u);
    out[1] = static_cast<uint8_t>(hundredths / 6000 % 60);
    out[2] = static_cast<uint8_t>(hundredths / 100 % 60);
    out[3] = static_cast<uint8_t>(hundredths % 100);
    out[4] = 0;
}

void SetOnline(int on)
{
    CarReportMode = 1;
    const int online = on != 0 ? 1 : 0;
    if (online == OnlineFlag) {
        return;
    }
    OnlineFlag = online;
    ClockTrim = 0;
    MarkConsoleStatusChanged();
    if (online != 0) {
        // The host's cars from now on: a guest's car outside them is refused.
        AllowedCarsSinceStart = AllowedCarsMask;
        WriteStatusFile();
    } else {
        DeleteHostStatusFile();
        ClearRaceHandicaps();
    }
    // The outside programs hear of it: the session's kind going online,
    // the bare notice going offline.
    if (online != 0) {
        if (RaceLinks.inSimWentOnline != nullptr) {
            RaceLinks.inSimWentOnline();
        }
    } else if (SessionLinks.inSimTiny != nullptr) {
        SessionLinks.inSimTiny(InSimTinyOffline);
    }
}
