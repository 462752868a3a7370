#pragma once

// Links the simulation libraries (vehicle, world) to the layers above them:
// message lines, the game session and the path followers of cars. Called once at
// start-up, before any world or car exists.
void RegisterSimulationServices();
// The cars' questions about the loaded world (speed limits, pit places, the
// path's cross-sections); part of RegisterSimulationServices.
void RegisterWorldRaceServices();
// Of those, the path's node count, closure and cross-sections (where a car
// reset places the car).
void RegisterWorldPathServices();
