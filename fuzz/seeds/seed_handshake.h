#pragma once

// Seeds of the join handshake's target: guests' conversations with a host,
// built by the handshake's own message builders.

#include "fuzz/seeds/seed_records.h"

void WriteHandshakeSeeds(const SeedSink &sink);
