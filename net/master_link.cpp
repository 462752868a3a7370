#include "net/master_link.h"

#include "net/socket_layer.h"
#include "ui/text_box.h"


// A host without a master link: nothing goes out.

bool SendToMaster(const uint8_t *, int)
{
    return false;
}

bool SendMasterTyped(const uint8_t *, int, int, int)
{
    return false;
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
