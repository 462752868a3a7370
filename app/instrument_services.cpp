#include "app/instrument_services.h"

#include "core/settings.h"
#include "race/session_links.h"
#include "scene/custom_views.h"
#include "scene/dashboards.h"
#include "scene/dial_gauges.h"

namespace {

// The instruments option of the in-car view ("Clocks Internal "), and of the
// custom view while its clocks mode shows them on the dash.
int InstrumentsOptionOfView(int viewMode)
{
    if (viewMode == 3) {
        return ClocksInternal;
    }
    if (viewMode == 4) {
        return CarViews.clocksMode == 2 ? ClocksInternal : 0;
    }
    return 0;
}

}  // namespace

void RegisterInstrumentServices()
{
    InitRoundGauge();
    SessionLinks.setupDashGauges = SetupDashGauges;
    SessionLinks.drawDashboard = DrawViewedCarDashboard;
    SessionLinks.instrumentsOption = InstrumentsOptionOfView;
}
