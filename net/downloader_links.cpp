// The downloader's main-thread side that needs the layers above core: the
// links its transfer asks through (registered at start-up) and the resume
// note on the message lines.

#include "net/downloader.h"

#include "core/colour.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "ui/message_lines.h"

namespace {

int DownloaderNetworkHeld()
{
    return AnyWinsockUser() ? 1 : 0;
}

int DownloaderSessionExists()
{
    return GameSessionPtr != nullptr ? 1 : 0;
}

int DownloaderNetworkDebug()
{
    return NetworkDebug != 0 ? 1 : 0;
}

}  // namespace

void InitDownloader()
{
    // The locks are made with the program; nothing waits to be created.
    DownloaderLinks.networkHeld = DownloaderNetworkHeld;
    DownloaderLinks.sessionExists = DownloaderSessionExists;
    DownloaderLinks.networkDebug = DownloaderNetworkDebug;
    DownloaderLinks.skinTransferEnded = RemoveFirstQueuedSkin;
    DownloaderLinks.networkReleased = ClearSkinQueue;
    PublishDownloaderClock(GameClock);
}

void ShowDownloaderMessage()
{
    char note[sizeof(DownloaderMessages.resumeNote)];
    {
        const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
        CopyString(note, DownloaderMessages.resumeNote, sizeof(note));
        DownloaderMessages.resumeNote[0] = 0;
    }
    if (note[0] != 0) {
        PrintMessage(note, &MessageColours[ColourLightGrey]);
    }
}
