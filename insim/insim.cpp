#include "insim/insim.h"

#include "insim/insim_packets.h"
#include "insim/insim_transport.h"

int InSimShotConnection = 8;
char InSimShotName[InSimShotNameLength];

// No guest can ask for a screenshot yet, so nobody is told.
void InSimNotifyScreenshot(int)
{
}

int IsInSimPrefixInUse(char)
{
    return 0;
}

void InSimSendMessageOut(int, int, int, int, const char *)
{
}

int InSimShowsAllButtons = 0;

void BuildInSimButtonItems(MenuPage *, int)
{
}

InSimCameraRequest InSimPendingCamera = {};

// No guest can make buttons yet.
uint32_t InSimButtonSummary()
{
    return 0;
}

// The packets below report the game's state and its cars; until they are
// built the state packet is a bare header that never changes and no
// interval report goes out.
void FillStatePacket(uint8_t packet[InSimStateSize])
{
    InSimPacketHeader(packet, InSimStateSize, IS_STA, 0);
}

void InSimSendNodeLap(int)
{
}

void InSimSendCarInfo(int)
{
}

// No guest has a prefix the multiplayer guests need yet.
void SendInSimPrefixes()
{
}

// No guest can make buttons yet.
void InSimDeleteGuestButtons(InSimGuest *)
{
}
