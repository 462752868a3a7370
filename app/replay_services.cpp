#include "app/replay_services.h"

#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/position_packets.h"
#include "race/mpr_file.h"
#include "race/session_skins.h"
#include "race/spr_file.h"
#include "screens/skin_download_window.h"

namespace {

// A game packet queued for recording is recorded as its batch applies,
// before a tick: for the tick before, whose next frame applies it in
// playback.
void RecordGamePacket(const uint8_t *packet, int n)
{
    SprRecordTimedText(packet, n, 1);
}

void ReplayChat(const uint8_t *packet, int length)
{
    HandleReliablePacket(packet, 0, length);
}

}  // namespace

void RegisterReplayServices()
{
    InstallSprReplays();
    InstallMprReplays();
    InstallMprNetLinks();
    SetReplayPacketRecorder(RecordGamePacket, SprRecordingActive);
    ReplayLinks.handleReliablePacket = ReplayChat;
    ReplayLinks.loadSessionSkins = LoadSessionSkins;
    ReplayLinks.missingSessionSkins = MissingSessionSkins;
    ReplayLinks.openSkinsWindow = OpenSkinDownloadWindow;
    MprLinks.skinNames = PackSessionSkinNames;
}
