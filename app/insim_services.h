#pragma once

// Registers InSim's builders with the layers that report what happens (the
// race, the session, the layouts and the session packets) and the screens'
// state with InSim. Once at start-up.
void RegisterInSimServices();
