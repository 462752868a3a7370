#include "insim/insim.h"

char InSimPortText[InSimPortTextSize];

int InSimStart()
{
    return 0;
}

// InSim cannot be started yet, so there is nothing to close.
void InSimStop()
{
}

void InSimTick()
{
}

void FormatInSimStatus()
{
}

int InSimShotConnection = 8;
char InSimShotName[InSimShotNameLength];

// No guest can connect yet, so nobody is told.
void InSimNotifyScreenshot(int)
{
}

int InSimActive()
{
    return 0;
}

int IsInSimPrefixInUse(char)
{
    return 0;
}

void InSimSendMessageOut(int, int, int, int, const char *)
{
}

int InSimShowsAllButtons = 0;

// No guest can connect yet: nothing arrives and no button exists.
void InSimPoll()
{
}

void BuildInSimButtonItems(MenuPage *, int)
{
}

InSimCameraRequest InSimPendingCamera = {};

// No guest can connect yet, so no button exists.
uint32_t InSimButtonSummary()
{
    return 0;
}
