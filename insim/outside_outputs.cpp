#include "insim/outside_outputs.h"

#include "core/settings.h"

namespace OutSim {

int UDPConnect()
{
    return 0;
}

void Close()
{
}

int IsOpen()
{
    return 0;
}

}  // namespace OutSim

namespace OutGauge {

int UDPConnect()
{
    return 0;
}

void Close()
{
}

int IsOpen()
{
    return 0;
}

}  // namespace OutGauge

void CloseInSimOutputs()
{
    if (OutSimMode == 3) {
        OutSim::Close();
        OutSimMode = 0;
    }
    if (OutGaugeMode == 3) {
        OutGauge::Close();
        OutGaugeMode = 0;
    }
}
