#pragma once

// One driver of a start grid: the driver's name, whether the driver sits at
// this computer (otherwise it is a computer driver) and the car's name.
struct StartGridEntry {
    const char *name;
    bool local;
    const char *car;
};

// Writes data/grids/cfg.rac below the current folder: the entries in grid
// order, each with half a tank (refuelling to half, fresh tyres from 30 %
// wear and repairs at every stop), over `raceLength` laps with the computer
// drivers at `aiLevel` and no wind. Returns whether the file was written.
bool WriteStartGrid(const StartGridEntry *entries, int count, int raceLength, int aiLevel);

// The start grid the race setup reads when it opens: data/grids/cfg.rac with
// the local driver and three computer drivers, each on a car of its own. The
// drivers' car records are left for the race setup to fill (it sends them as
// the lobby's first packets), so the file does not depend on the car data.
// An existing grid (the user's own, saved on leaving the setup) is kept.
// Returns null, or the text of what went wrong.
const char *WriteDefaultGrid(const char *runFolder);
