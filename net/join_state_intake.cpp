#include "net/join_state_intake.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/join_messages.h"
#include "net/join_requests.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "ui/message_lines.h"

JoinIntakeState JoinIntake = {};

namespace {

constexpr int WearRecordSize = 56;
constexpr int NewPlayerRecordSize = 68;
constexpr int CarInfoRecordSize = 212;

void ShowProgress(const char *format, int value)
{
    std::snprintf(JoinIntake.progress, sizeof(JoinIntake.progress), format, value);
}

// The join cannot go on: the text over the connect screen (or as a message
// line when none is open); the caller closes the screen.
bool Unexpected(int type)
{
    char text[48];
    std::snprintf(text, sizeof(text), "UNEXPECTED PACKET (%d)", type);
    LogLine(text);
    if (JoinScreenLinks.showConnectMessage == nullptr || JoinScreenLinks.showConnectMessage(text) == 0) {
        PrintMessage(text, &MessageColours[ColourSalmon]);
    }
    return false;
}

int PlayersInRace()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : 0;
}

int ResultsHeld()
{
    return RaceObjectPtr != nullptr ? RaceObjectPtr->resultCount : 0;
}

}  // namespace

int JoinStateRecordSize(int type)
{
    switch (type) {
    case 2: return WearRecordSize;
    case 4: return NewPlayerRecordSize;
    case 5: return CarInfoRecordSize;
    case MprConnRecord: return MprConnRecordSize;
    case MprSessionRecord: return MprSessionRecordSize;
    case MprLayoutRecord: return MprLayoutRecordSize;
    case MprResultRecord: return MprResultRecordSize;
    case MprDamageRecord: return MprDamageRecordSize;
    case MprResyncRecord: return MprResyncRecordSize;
    default: return 0;
    }
}

void BeginJoinIntake(int carReportMode)
{
    JoinIntake = {};
    JoinIntake.carReportMode = static_cast<uint8_t>(carReportMode);
}

bool HandleJoinStatePacket(const uint8_t *bytes, int n)
{
    if (bytes == nullptr || n < 1) {
        return Unexpected(-1);
    }
    // The session runs: what follows the session record in the same read is
    // a session frame of the host's link.
    if (OnlineFlag != 0) {
        HandleConnFrame(0, n, bytes);
        return true;
    }
    const int type = bytes[0];
    const int size = JoinStateRecordSize(type);
    if (size == 0 || n != size) {
        return Unexpected(type);
    }
    if (type == MprSessionRecord) {
        // The own connection needs a place in the table.
        if (ConnCount >= ConnTableSize) {
            return Unexpected(type);
        }
        JoinStartSession(bytes);
        return true;
    }
    // The shared reading (also the replay's): a connection beyond the table
    // or a layout block of more than 16 objects is refused.
    if (ReadJoinRecord(bytes, n) != 0) {
        return Unexpected(type);
    }
    switch (type) {
    case 4:
        SendReadyForState();
        ShowProgress("in race : %d", PlayersInRace());
        break;
    case MprConnRecord:
        ShowProgress("connections : %d", ConnCount);
        break;
    case MprLayoutRecord:
        JoinIntake.objects += bytes[1];
        SendReadyForState();
        ShowProgress("objects : %d", JoinIntake.objects);
        break;
    case MprResultRecord:
        ShowProgress("results : %d", ResultsHeld());
        if (bytes[1] != 0) {
            SendReadyForState();
        }
        break;
    default:
        break;
    }
    return true;
}

void JoinStartSession(const uint8_t record[72])
{
    if (ConnCount >= ConnTableSize) {
        return;
    }
    // The clocks, the run lag and the session's settings, read as the
    // replay reads them.
    InitTime = GameClock;
    ReadJoinRecord(record, MprSessionRecordSize);
    ApplySessionRecordSettings(record, MprSessionRecordSize);
    // The race setup's values are the host's too: a race start copies them
    // into the race object, on the host from its own setup. The countdown
    // is the one the host's start worked out; a joiner's start works out
    // none and copies this one.
    if (const RaceObject *race = RaceObjectPtr) {
        StartCountdown = race->countdownSeconds;
        SetupQualifyMinutes = race->qualifyMinutes;
        SetupRaceLength = race->raceLength;
        SetupWind = race->wind;
    }
    // The own connection.
    const int own = ConnCount++;
    Conn &conn = ConnTable[own];
    std::memset(static_cast<void *>(&conn), 0, sizeof(Conn));
    conn.ucid = record[1];
    conn.admin = record[9];
    std::snprintf(conn.name, sizeof(conn.name), "%.*s", static_cast<int>(sizeof(PlayerName.name)), PlayerName.name);
    std::snprintf(conn.userName, sizeof(conn.userName), "%s", UserName);
    OwnConnIndex = own;
    BuildNameOrder();
    SetOnline(1);
    CarReportMode = JoinIntake.carReportMode;
    // Every ring starts empty: the first batches set where it stands, and
    // MP_TIME_SYNC aligns it to the start frame.
    for (int i = 0; i < ConnCount; ++i) {
        ConnTable[i].framesStored = 0;
        ConnTable[i].firstFrame = 0;
        ConnTable[i].ringRead = 0;
        ConnTable[i].ringWrite = 0;
    }
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    for (int i = 0; i < connected && i < SocketTableSize; ++i) {
        SocketTable[i].sendEnabled = 1;
    }
    if (RaceObjectPtr != nullptr) {
        RaceObjectPtr->resultsDueFrame = ReadLe32(record + 12);
    }
    SendNewUserRequest(record[1]);
}
