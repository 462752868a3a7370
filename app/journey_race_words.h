#pragma once

#include <string>

class CarObject;

// Test-only words of the journey dump (app/journey_dump.h) that let a journey
// drive a lap through the window's real controls: where a careful driver
// would steer and how fast they would go, from the car's place on the
// track's path. Appends one line "pilot aim=<a> steer=<s> target=<v>
// lights=<n> heading=<h>":
// aim and steer are steering positions as fractions of full lock (positive
// to the right): the one that leads back to the road's centre line a little
// ahead, and the car's present steering input; target is a speed (m/s) that
// the bends within braking reach allow; lights the start lights' state (0
// armed, 1..3 red lamps, 4 green or idle); heading the angle in radians from
// the road's direction at the car's place to the car's heading. Nothing is
// appended while the car
// has no known place on a path.
void AppendJourneyPilotWords(std::string &out, const CarObject &car);
