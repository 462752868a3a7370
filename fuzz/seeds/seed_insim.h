#pragma once

// Seeds of InSim's transport target: guests that introduce themselves and
// then send one packet of every type, by TCP and by UDP, built with the
// packet catalogue's own header writer and sizes.

#include "fuzz/seeds/seed_records.h"

void WriteInSimSeeds(const SeedSink &sink);
