// The host's admin commands with lines from guest connections: on an online
// host of three connections (1 an admin, 2 not) with a race, each record of
// the input is a line from one connection under the rules and screen it
// chooses. The file and script services are fakes that stop the run when a
// guest's or an outside line reaches them with a name that leaves its
// folder, or reaches the host log, the welcome text or a script at all where
// it must not; no process is ever started.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/host_commands.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"

namespace {

int LineFromOutside = 0;  // the line being run came from a guest or outside
int FilesExist = 0;

bool IsPlain(const char *name)
{
    return std::strpbrk(name, "/\\:") == nullptr && std::strstr(name, "..") == nullptr;
}

// A name handed on must stay in its folder when a guest or an outside
// program gave it.
void CheckName(const char *name)
{
    if (LineFromOutside && !IsPlain(name)) {
        std::abort();
    }
}

// The host's own console alone may name these.
void LocalOnly(const char *)
{
    if (LineFromOutside) {
        std::abort();
    }
}

void RegisterFakes()
{
    HostCommandServices services = {};
    services.setupScreenIdle = [] { return 1; };
    services.inSimRunning = [] { return 1; };
    services.inSimUserCommand = [](int, int, const char *text) {
        if (std::strlen(text) > 63) {
            std::abort();
        }
    };
    services.fileExists = [](const char *path) {
        // "data\script\<name>.kzv" and "<code>_<name>": the name part must be
        // plain for a guest's line.
        std::string name = path;
        for (const char *folder : {"data\\script\\", "data\\layout\\", "data\\lyt\\"}) {
            const size_t n = std::strlen(folder);
            if (name.rfind(folder, 0) == 0 && name.size() >= n + 4) {
                name = name.substr(n, name.size() - n - 4);
            }
        }
        CheckName(name.c_str());
        return FilesExist;
    };
    services.runScript = CheckName;
    services.readWelcomeText = LocalOnly;
    services.canAppendToFile = [](const char *file) {
        LocalOnly(file);
        return 1;
    };
    services.startHostLog = LocalOnly;
    services.mprRecording = [] { return 1; };
    services.saveMprAs = CheckName;
    services.listLayouts = [](const char *code, void (*each)(const char *, void *), void *context) {
        if (std::strlen(code) < 8) {
            each("first", context);
            each("a_rather_long_layout_name_of_thirty", context);
            each("third", context);
        }
    };
    services.saveLayout = [](const char *name) {
        // "<code>_<name>" built by the host from a plain name.
        CheckName(name);
    };
    SetHostCommandServices(services);
}

void MakeHost()
{
    IsHost = 1;
    ResetSessionAsHost();
    ResetSession(3, 0);
    for (int k = 0; k < 3; ++k) {
        ConnTable[k].ucid = static_cast<uint8_t>(k);
    }
    ConnTable[1].admin = 1;
    std::strcpy(ConnTable[1].userName, "Admin");
    std::strcpy(ConnTable[2].userName, "Guest");
    OnlineFlag = 1;
    MultiplayerReplayPlaying = 0;
    GuestConnectingFlag = 0;
    TrackLoadingState = 0;
    TrackChangingFlag = 0;
    CreateRaceObject();
    AddFuzzPlayers(RaceObjectPtr, 3);
    InitPlayerCommandWords();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    RegisterFakes();
    MakeHost();
    size_t at = 0;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        // Control: bits 0-1 the connection (3 as 1), bit 2 guests may select
        // tracks, bit 3 a race runs, bit 4 files exist, bit 5 an outside
        // program on the host's own connection.
        const int c = (record.control & 3) == 3 ? 1 : record.control & 3;
        HostRuleFlags = (record.control & 4) != 0 ? 2u : 0u;
        GameState = (record.control & 8) != 0 ? 2 : 1;
        FilesExist = (record.control & 16) != 0 ? 1 : 0;
        const int source = (record.control & 32) != 0 ? HostCommandOutside : HostCommandLocal;
        LineFromOutside = c != 0 || source != HostCommandLocal;
        std::string line = "/";
        line.append(reinterpret_cast<const char *>(record.bytes), static_cast<size_t>(record.available));
        line = line.c_str();  // a received line ends at its first zero
        const int result = HandleHostCommand(line.c_str(), c, source);
        if (result < 0 || result > 2 || std::strlen(HostCommandReply) >= HostCommandReplySize ||
            std::strlen(RaceControlText) >= RaceControlTextSize) {
            std::abort();
        }
    }
    DeleteRaceObject();
    ResetSession(0, 0);
    OnlineFlag = 0;
    IsHost = 0;
    return 0;
}
