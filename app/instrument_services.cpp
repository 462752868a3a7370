#include "app/instrument_services.h"

#include "race/session_links.h"
#include "scene/dashboards.h"
#include "scene/dial_gauges.h"

void RegisterInstrumentServices()
{
    InitRoundGauge();
    SessionLinks.setupDashGauges = SetupDashGauges;
    SessionLinks.drawDashboard = DrawViewedCarDashboard;
}
