#include "insim/insim.h"

#include "insim/insim_packets.h"
#include "insim/insim_transport.h"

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

// No guest can make buttons yet.
void InSimDeleteGuestButtons(InSimGuest *)
{
}
