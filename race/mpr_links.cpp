// The multiplayer replay recorder and player in the session's and the
// race's entries.

#include "core/settings.h"
#include "core/text_utils.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_links.h"

namespace {

// Small functions with the signatures that SessionLinks and RaceLinks hold, passing calls on to
// the recorder and player; InstallMprReplays must run before either table leads to them.
void StartRecording()
{
    StartMprRecording(0);
}

void SaveEnded()
{
    char name[96];
    NameSavedMpr(name, sizeof(name));
    // With overwrite 0, a second race that yields the same automatic name gets a suffix and the
    // first file stays.
    RenameReplayFile(name, 0);
}

int MultiReplayOption()
{
    return MprAutoSave;
}

int PlayUntilTick(uint32_t raceTick, int apply)
{
    return MprPlayUntilTick(raceTick, apply);
}

// The replay of MprPlaybackName opened again from its start.
int Reopen(int *join)
{
    *join = 0;
    MenuPage *page = GameSessionPtr != nullptr ? GameSessionPtr->owner : nullptr;
    if (!OpenMprForPlayback(page, MprPlaybackName) || !ReadMprJoinRecords(page)) {
        return 0;
    }
    ReplayStartTick = static_cast<int32_t>(MprStartTick());
    // Measuring comes after the join records, since it walks from the start tick they set; a
    // length of 0 leaves ReplayLength as it was.
    const int32_t length = MprReadFirstRecord();
    if (length > 0) {
        ReplayLength = length;
    }
    return 1;
}

void ClearEnd()
{
    StopMprRecording();
}

}  // namespace

void InstallMprReplays()
{
    SessionLinks.startMprRecording = StartRecording;
    SessionLinks.mprPlayUntilTick = PlayUntilTick;
    SessionLinks.mprOpenPlayback = Reopen;
    SessionLinks.mprClearEnd = ClearEnd;
    RaceLinks.endMultiRecording = StopMprRecording;
    RaceLinks.saveMultiRecording = SaveEnded;
    RaceLinks.multiReplayOption = MultiReplayOption;
}
