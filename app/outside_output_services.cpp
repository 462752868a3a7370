/*
 * Points the session's link tables at the OutSim and OutGauge functions, so the session opens,
 * feeds and closes both outputs through pointers.
 */
#include "app/outside_output_services.h"

#include "insim/outside_outputs.h"
#include "race/session_input_links.h"
#include "race/session_links.h"

void RegisterOutsideOutputServices()
{
    SessionLinks.openOutSimOutGauge = OpenOutSimOutGauge;
    SessionLinks.closeOutSimOutGauge = CloseOutSimOutGauge;
    SessionLinks.sendOutSimOutGauge = SendOutSimOutGauge;
    SessionLinks.resetOutputSendTicks = ResetOutputSendTicks;
    SessionInput.outGaugeOpen = OutGauge::IsOpen;
}
