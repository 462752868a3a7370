#pragma once

#include <string>
#include <vector>

#include "net/downloader.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"

// For the life of the object, the program is one whose skin requests the
// queue takes: a guest of a host listed on the master server (or that host,
// which uses it), with graphics and the network held, downloading car and
// helmet skins. The queue and cache are emptied at both ends; every
// condition is put back afterwards.
class SkinDownloadConditions {
public:
    SkinDownloadConditions()
        : isHost_(IsHost), connToMaster_(ConnToMaster), hostUsesMaster_(HostUsesMaster),
          autoGetSkins_(AutoGetSkins), helmetSkins_(HelmetSkins), graphics_(GraphicsEnabled),
          dedicated_(DedicatedMode), winsock_(WinsockUsers[WinsockUserSession]), hostWord_(MasterHostWord)
    {
        IsHost = 0;
        ConnToMaster = 1;
        HostUsesMaster = 1;
        AutoGetSkins = 1;
        HelmetSkins = 1;
        GraphicsEnabled = 1;
        DedicatedMode = DedicatedNone;
        WinsockUsers[WinsockUserSession] = 1;
        MasterHostWord = 0;
        ResetSkinDownloads();
    }
    ~SkinDownloadConditions()
    {
        ResetSkinDownloads();
        IsHost = isHost_;
        ConnToMaster = connToMaster_;
        HostUsesMaster = hostUsesMaster_;
        AutoGetSkins = autoGetSkins_;
        HelmetSkins = helmetSkins_;
        GraphicsEnabled = graphics_;
        DedicatedMode = dedicated_;
        WinsockUsers[WinsockUserSession] = winsock_;
        MasterHostWord = hostWord_;
    }
    SkinDownloadConditions(const SkinDownloadConditions &) = delete;
    SkinDownloadConditions &operator=(const SkinDownloadConditions &) = delete;

private:
    int isHost_, connToMaster_, hostUsesMaster_, autoGetSkins_, helmetSkins_, graphics_, dedicated_;
    uint8_t winsock_;
    uint16_t hostWord_;
};

// The skin queue's entries as "<code>_<skin>", with "+" after a
// high-resolution one.
inline std::vector<std::string> QueuedSkinNames()
{
    SkinDownloadEntry entries[SkinQueueLimit];
    SkinQueue.lock();
    const int n = SkinQueue.copyEntries(entries, SkinQueueLimit);
    SkinQueue.unlock();
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(std::string(entries[i].code) + "_" + entries[i].skin + (entries[i].large != 0 ? "+" : ""));
    }
    return names;
}
