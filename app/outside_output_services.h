#pragma once

// Registers OutSim and OutGauge with the game session: their opening at
// entry, closing at leaving, the frame's sends, the race start's reset of
// the last-send ticks, and whether OutGauge is open (the live-setting keys
// stay with the panel while it is). Once at start-up.
void RegisterOutsideOutputServices();
