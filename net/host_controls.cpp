#include "net/host_controls.h"

void LeaveHost() {}

const char *RefuseLayoutCommand(int)
{
    return nullptr;
}
