#include "net/session_skin_poll.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/skin_queue.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "ui/message_lines.h"

namespace {

// What the downloader left for the session, taken and cleared under its
// message lock; printed and sent after the lock is let go, so nothing that
// printing or the host's own handler does can wait on it.
struct SkinPollNotes {
    int notFoundAnswer = 0;
    char pending[sizeof(DownloaderMessageState::pending)] = {};
    char code[4] = {};
    char skin[MaxSkinNameLength + 2] = {};
};

bool TakeSkinPollNotes(SkinPollNotes *notes)
{
    const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
    DownloaderMessageState &state = DownloaderMessages;
    if (state.notFoundAnswer == 0 && state.pending[0] == 0) {
        return false;
    }
    notes->notFoundAnswer = state.notFoundAnswer;
    state.notFoundAnswer = 0;
    CopyString(notes->pending, state.pending, sizeof(notes->pending));
    state.pending[0] = 0;
    CopyString(notes->code, state.notFoundCode, sizeof(notes->code));
    CopyString(notes->skin, state.notFoundSkin, sizeof(notes->skin));
    std::memset(state.notFoundCode, 0, sizeof(state.notFoundCode));
    std::memset(state.notFoundSkin, 0, sizeof(state.notFoundSkin));
    return true;
}

}  // namespace

void PollSkinDownloads()
{
    if (!OnlineFlag || MultiplayerReplayPlaying || SessionClosed || SessionEnding) {
        return;
    }
    StartNextSkinDownload();
    ShowDownloaderMessage();
    SkinPollNotes notes;
    if (!TakeSkinPollNotes(&notes)) {
        return;
    }
    if (notes.notFoundAnswer == 1) {
        PrintWarning(Tx(Text_3g_skinnotf));
    } else if (notes.notFoundAnswer == 2) {
        PrintWarning(Tx(Text_3g_helmnotf));
    }
    if (notes.pending[0] != 0) {
        PrintMessage(notes.pending, &MessageColours[ColourSalmon]);
    }
    // The pair names a file on every program that gets the report: only a
    // name that passes the skin-name check goes out.
    if (notes.code[0] == 0 || std::strcmp(notes.skin, "DEFAULT") == 0 || !IsSafeSkinCode(notes.code) ||
        !IsSafeSkinFileName(notes.skin)) {
        return;
    }
    uint8_t packet[MpSkinSize] = {MP_SKIN};
    std::memcpy(packet + 4, notes.code, std::strlen(notes.code));
    std::memcpy(packet + 8, notes.skin, std::strlen(notes.skin));
    SendReliableToHost(packet, MpSkinSize);
}
