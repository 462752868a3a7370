#include "net/master_link.h"

#include <cstring>

#include "net/game_batch.h"
#include "net/socket_layer.h"
#include "ui/text_box.h"


int MeetingRoomMode = 0;

// A host without a master link: nothing goes out.

bool SendToMaster(const uint8_t *, int)
{
    return false;
}

bool SendMasterTyped(const uint8_t *, int, int, int)
{
    return false;
}

bool SendMasterSkinReport(const char *skinName)
{
    uint8_t record[24] = {'S', 'K', '2', 0};
    if (skinName != nullptr) {
        std::memcpy(record + 4, skinName, strnlen(skinName, sizeof(record) - 5));
    }
    return SendToMaster(record, sizeof(record));
}

void ReportCarToMaster(int connIndex, int carIndex)
{
    if (connIndex < 0 || connIndex >= ConnCount || carIndex < 0 || carIndex > 255) {
        return;
    }
    constexpr int MasterReportCar = 19;
    uint8_t report[8] = {};
    const uint32_t id = ConnTable[connIndex].masterUserId;
    for (int i = 0; i < 4; ++i) {
        report[i] = static_cast<uint8_t>(id >> (8 * i));
    }
    report[4] = static_cast<uint8_t>(carIndex);
    SendMasterTyped(report, MasterReportCar, sizeof(report), connIndex);
}

void ReportGuestToMaster(const SocketRecord *, int)
{
}

bool StartMasterConnectThread(int)
{
    MasterLinkUp = 0;
    MasterLinkError = 1;
    return true;
}

int ConnectToMaster(MenuPage *page)
{
    if (MasterLinkError == 0) {
        return 0;
    }
    ShowTextBox(page, "Could not connect to master server");
    return 1;
}

bool PollMasterLink(FrameHandler)
{
    return MasterLinkUp != 0;
}
