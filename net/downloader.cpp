#include "net/downloader.h"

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
