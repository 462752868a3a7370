#include "screens/replay_open.h"

#include <cstring>

#include "core/file_handover.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "insim/insim_requests.h"
#include "net/game_batch.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/spr_file.h"
#include "world/track_sites.h"
#include "ui/menu_page.h"
#include "world/world.h"

namespace {

struct EntryReplay {
    int state = 0;
    int kind = ReplayKindSingle;
    int sessionShown = 0;
    // What "Replay Skins " counts as for this start (0 or 2), or -1 for
    // the setting itself.
    int skinsChoice = -1;
    char name[128] = {};
};
EntryReplay Entry;

void Fail()
{
    if (Entry.kind == ReplayKindMulti) {
        CloseMprPlayback();
        DeleteRaceObject();
        ResetSessionAsHost();
    } else {
        CloseSprPlayback(1);
    }
    Entry.state = 0;
    InSimReplayOpenFailed();
}

// With graphics the replay's skins are looked for; when some are missing
// and "Replay Skins " lets them be fetched, the download window opens over
// the page and the opening waits for it (state 4). A replay an InSim guest
// asked for decides by its request instead: the setting takes the
// request's value while the window is made, and is put back at once.
void LookForSkins(MenuPage *page)
{
    Entry.state = 5;
    if (!GraphicsEnabled || ReplayLinks.loadSessionSkins == nullptr) {
        return;
    }
    ReplayLinks.loadSessionSkins();
    const int setting = ReplaySkins;
    if (Entry.skinsChoice >= 0) {
        ReplaySkins = Entry.skinsChoice;
    }
    if (ReplaySkins != 0 && ReplayLinks.missingSessionSkins != nullptr && ReplayLinks.missingSessionSkins() != 0 &&
        ReplayLinks.openSkinsWindow != nullptr && page != nullptr) {
        if (MenuPage *window = ReplayLinks.openSkinsWindow(page)) {
            OpenChildPage(page, window);
            Entry.state = 4;
        }
    }
    ReplaySkins = setting;
}

// The players read, then the skins.
void PlayerStep(MenuPage *page)
{
    if (Entry.kind == ReplayKindMulti) {
        // The join records: the players, their cars and the connections.
        if (!ReadMprJoinRecords(page)) {
            Fail();
            return;
        }
    } else if (!ReadSprPlayers(page, 1)) {
        Fail();
        return;
    }
    LookForSkins(page);
}

void StartPlayback(MenuPage *page)
{
    if (Entry.kind == ReplayKindMulti) {
        // The join records set the clock and the race tick already; the
        // time since then (the skins window) is not the replay's.
        MprClockFromStart();
        GameState = 2;
        const RaceObject *race = RaceObjectPtr;
        RaceKind = race != nullptr && race->qualifyMinutes != 0 ? 2 : 1;
        ReplayStartTick = static_cast<int32_t>(MprStartTick());
        EnterSession(page, SessionNormal, 0);
        Entry.sessionShown = 1;
        Entry.state = 0;
        return;
    }
    // The session starts anew: the frame count of a race run before (from the
    // lobby) would hold the replay still until the clock caught up with it.
    ResetSessionAsHost();
    GameState = 3;
    const RaceObject *race = RaceObjectPtr;
    RaceKind = race != nullptr && race->qualifyMinutes != 0 ? 2 : 1;
    ReplayStartTick = 0;
    EnterSession(page, SessionNormal, 0);
    Entry.sessionShown = 1;
    Entry.state = 0;
}

}  // namespace

void QueueReplayToOpen(MenuPage *, const char *name, int kind, int skinsChoice)
{
    if (Entry.state != 0 || name == nullptr || name[0] == 0) {
        return;
    }
    Entry.kind = kind;
    Entry.skinsChoice = skinsChoice;
    CopyString(Entry.name, name, sizeof(Entry.name));
    ReplayLength = 0;
    Entry.state = 1;
}

int ReplayOpenState()
{
    return Entry.state;
}

int EntryReplaySessionShown()
{
    return Entry.sessionShown;
}

void TakePendingExternalFile(MenuPage *page)
{
    if (PendingFileType == PendingFileNone) {
        return;
    }
    if (StartMode == StartModeNormal && (PendingFileType == PendingFileSpr || PendingFileType == PendingFileMpr)) {
        // A replay an InSim guest asked for carries its request's skins
        // choice.
        QueueReplayToOpen(page, PendingFileName, PendingFileType == PendingFileSpr ? ReplayKindSingle : ReplayKindMulti,
                          InSimQueuedReplaySkins());
    }
    PendingFileType = PendingFileNone;
}

void ResetEntryReplay()
{
    Entry = EntryReplay{};
}

void RunEntryReplay(MenuPage *page)
{
    // The replay session run over the entry page. The track's graphics load
    // again in slices after the render resources were made anew (a switch
    // between full screen and a window, as the skins window makes): until
    // they have, nothing of the world is drawn.
    if (Entry.sessionShown) {
        if (CurrentWorld != nullptr && CurrentWorld->loadState != 0) {
            StepRaceTrackLoad();
        }
        if (GameSessionPtr != nullptr) {
            SessionFrame(*GameSessionPtr);
        }
        if (GameSessionPtr == nullptr) {
            if (CurrentWorld != nullptr) {
                ClearObjectGrid(CurrentWorld);
            }
            Entry.sessionShown = 0;
            CloseSprPlayback(0);
            CloseMprPlayback();
            ResetSessionAsHost();
        }
        return;
    }
    switch (Entry.state) {
    case 1:
        Entry.state = 2;
        break;
    case 2: {
        int loading = 0;
        if (Entry.kind == ReplayKindMulti) {
            if (!OpenMprForPlayback(page, Entry.name)) {
                Fail();
                break;
            }
            loading = CurrentWorld != nullptr && WorldIsLoading(CurrentWorld) ? 1 : 0;
        } else if (!OpenSprForPlayback(page, Entry.name, 1, &loading)) {
            Fail();
            break;
        }
        if (loading) {
            Entry.state = 3;
        } else {
            PlayerStep(page);
        }
        break;
    }
    case 3:
        if (CurrentWorld != nullptr && WorldIsLoading(CurrentWorld)) {
            StepRaceTrackLoad();
            break;
        }
        PlayerStep(page);
        break;
    case 4:
        // The entry page runs this only with no child open: the skins
        // window has closed.
        if (page == nullptr || page->Child == nullptr) {
            Entry.state = 5;
        }
        break;
    case 5:
        Entry.state = ReplayLength >= 1 ? 7 : 6;
        break;
    case 6:
        ReplayLength = Entry.kind == ReplayKindMulti ? MprReadFirstRecord() : SprReadFirstRecord();
        Entry.state = 7;
        break;
    case 7:
        StartPlayback(page);
        break;
    default:
        break;
    }
}
