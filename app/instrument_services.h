#pragma once

// Registers the dashboards in the game session's links: the gauges set up at
// session entry and the viewed car's dashboard painted every drawn frame.
void RegisterInstrumentServices();
