#include "net/host_commands.h"

char HostCommandReply[HostCommandReplySize] = {};

int HandleHostCommand(const char *, int)
{
    HostCommandReply[0] = 0;
    return HostCommandNotOne;
}
