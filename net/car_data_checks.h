#pragma once

#include <cstdint>

// The car data a guest must share with its host. Three cars' data files
// (car indices 0, 1 and 19: ZHA, ZHR and SBX) stand for the whole set: the
// host sends a seed in its scrutineering message, both sides checksum the
// three files with it and the host refuses a guest whose sums differ ("Cars
// don't match host cars").

// The seed ComputeCarDataChecksums writes over the first 4 bytes of each
// block before checksumming it (the host's scrutineering seed).
extern uint32_t CarDataChecksumSeed;

// The bytes of the file the program loads the car from (data\veh\<code>.veh),
// read on the first call and kept. Car indices 0, 1 and 19 only; any other
// index, or a file that cannot be read, gives null and *size 0.
const uint8_t *GetCarDataBlock(int carIndex, int *size);

// Words 0-2: the checksums of the blocks of cars 0, 1 and 19 with
// CarDataChecksumSeed; word 3 is 0. A block that could not be read counts 0.
void ComputeCarDataChecksums(uint32_t out[4]);

// True when the three checksums with seed 0 differ from those of the default
// data set this program was built with.
bool HasModifiedCarData();

// The car check word of a car-info packet (bytes 4..7) for the car of that
// index under a key: for the three checked cars the checksum of the car's
// block headed by the key, for any other car (or a block that could not be
// read) the key itself.
uint32_t CarCheckWord(int carIndex, uint32_t key);
// The word this program puts in its own car infos: online on a guest the
// check word of the named car under the session's key (CarDataChecksumSeed,
// taken from the host's scrutineering), 0 on a host and offline.
uint32_t OwnCarCheckWord(const char *carName);

// Lets the next GetCarDataBlock read the files again (for tests that change
// them; the program reads them once).
void ForgetCarDataBlocks();
