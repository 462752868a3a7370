// The car's reset request: the race checks where the car may be put back on
// the path and queues (or, online, asks the host for) the reset packet.
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"

void CarObject::SendPositionPacket(int force) {
    if (RaceServices.sendPositionPacket != nullptr)
        RaceServices.sendPositionPacket(this, force);
}
