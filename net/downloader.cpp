#include "net/downloader.h"

#include <cstdio>

#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "ui/message_lines.h"

// No transfers run yet, so no skin is ever waiting.

void InitDownloader()
{
}

bool IsDownloadedSkinReady()
{
    return false;
}

void PollDownloader()
{
}

namespace {

void SkinQueueNoLock() {}
void SkinQueueRemoveNothing(int) {}
int SkinQueueCopyNothing(SkinDownloadEntry *, int)
{
    return 0;
}
int SkinQueueRefuse()
{
    return 0;
}
int SkinQueueRefuseSkin(const char *, const char *, int)
{
    return 0;
}

}  // namespace

SkinQueueServices SkinQueue = {SkinQueueNoLock,  SkinQueueNoLock, SkinQueueRemoveNothing,
                               SkinQueueCopyNothing, SkinQueueRefuse, SkinQueueRefuseSkin};

int QueueSkinDownload(const char *code, const char *skin, int large)
{
    // The code and name become a file name and a request line: a name the
    // skin-name check refuses is never fetched.
    if (!IsSafeSkinCode(code) || !IsSafeSkinFileName(skin)) {
        return 0;
    }
    return SkinQueue.queueSkinDownload(code, skin, large);
}

void StartNextSkinDownload()
{
}

bool IsDownloaderBusy()
{
    return false;
}

void FormatDownloadProgress(char *out, int size, int started, int total)
{
    std::snprintf(out, static_cast<size_t>(size), "Downloading skin %d of %d", started, total);
}

std::mutex DownloaderMessageLock;
DownloaderMessageState DownloaderMessages = {};

bool TakeDownloaderMessage(char *out, int size)
{
    const std::lock_guard<std::mutex> lock(DownloaderMessageLock);
    if (DownloaderMessages.pending[0] == 0) {
        return false;
    }
    CopyString(out, DownloaderMessages.pending, size);
    DownloaderMessages.pending[0] = 0;
    return true;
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
