#include "net/master_link.h"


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
