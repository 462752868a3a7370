#include "net/downloader.h"

#include <cstdio>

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

bool TakeDownloaderMessage(char *, int)
{
    return false;
}
