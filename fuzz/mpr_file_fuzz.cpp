// A multiplayer replay (data\mpr\<name>.mpr) on the default site: its
// summary read as the replay list reads it, then opened, its join records
// read, its length measured and its frame records played through the
// packet handlers as the session plays them. The track name is set to the
// loaded site's, so that playback takes the loaded track.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/replay_services.h"
#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/position_packets.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/spr_file.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool registered = false;
    if (!registered) {
        RegisterReplayServices();
        registered = true;
    }
    World *world = FuzzDefaultWorld();
    FuzzResetLayout();

    ReplaySummary summary{};
    const char *path = FuzzWriteFile("data\\mpr\\fuzz.mpr", data, size);
    ReadMprSummary("fuzz", &summary);

    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 72 && world != nullptr) {
        std::memset(&bytes[40], 0, 32);
        std::memcpy(&bytes[40], world->trackName, std::min<size_t>(31, std::strlen(world->trackName)));
    }
    FuzzWriteFile("data\\mpr\\fuzz.mpr", bytes.data(), bytes.size());
    // A file too short to name the track would name another and unload the
    // shared one: only the summary reads it.
    if (bytes.size() >= 72 && world != nullptr && OpenMprForPlayback(nullptr, "fuzz") &&
        ReadMprJoinRecords(nullptr)) {
        FuzzCheckReplaySkinNames();
        GameState = 2;
        const int32_t length = MprReadFirstRecord();
        const uint32_t start = MprStartTick();
        const uint32_t ticks = static_cast<uint32_t>(std::clamp<int32_t>(length, 0, 3000));
        for (uint32_t tick = start; tick - start <= ticks && !MprPlayUntilTick(tick, 1); ++tick) {
            if (RaceObjectPtr == nullptr) {
                break;
            }
            RaceObjectPtr->tick = tick;
            ApplyPendingPositions(*RaceObjectPtr);
        }
    }
    CloseMprPlayback();
    DeleteRaceObject();
    ResetSessionAsHost();
    GameState = 1;
    RaceKind = 0;
    OnlineFlag = 0;
    MultiplayerReplayPlaying = 0;
    PositionPacketRate = 6;
    HostRuleFlags = 0;
    StartCountdown = 0;
    GameClock = 0;
    InitTime = 0;
    FuzzResetLayout();
    FuzzRemoveFile(path);
    return 0;
}
