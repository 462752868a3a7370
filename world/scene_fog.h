#pragma once

class World;

// The haze over the world in the scene pass: from 4 m ahead of the eye it
// thickens to the selected light scheme's fog colour at the scheme's fog
// distance. Nothing without "Haze Effect " or without a selected scheme.

constexpr float SceneFogStart = 4.0f;  // metres

// 1 when the fog was switched on (the caller switches it off again).
int SwitchSceneFogOn(const World *world);
void SwitchSceneFogOff();
