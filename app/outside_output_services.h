#pragma once

// Registers OutSim and OutGauge with the game session: their opening at
// entry, closing at leaving, the frame's sends, the race start's reset of
// the last-send ticks, and whether OutGauge is open (the live-setting keys
// then work with no panel shown: they choose OutGauge's second display).
// Once at start-up.
void RegisterOutsideOutputServices();
