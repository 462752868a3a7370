/*
 * Takes the host's allowed-car mask and rule word into the globals that hold them, and turns a
 * set-up notice into a race message and a mark on the sender's connection. The two settings
 * handlers share a path: a length test, then the test for a connecting guest, then the 32-bit word
 * at byte 4 replaces the old value whole. The set-up notice skips the guest test and looks up the
 * sender's driver in the race object instead.
 */
#include "net/rule_packets.h"

#include <cstdio>

#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/join_messages.h"
#include "net/race_setup_packets.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_requests.h"

namespace {

// While a guest connects the settings stay; the sender's own program says
// so.
bool RefusedWhileGuestConnects(int c)
{
    // An unset link counts as no guest connecting, so the settings can then change.
    if (RaceLinks.guestJoining == nullptr || RaceLinks.guestJoining() == 0) {
        return false;
    }
    RefuseWhileGuestConnecting("change info", c);
    return true;
}

// The first human driver of connection c with a car, or null.
const PlayerSlot *DriverWithCar(int c)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        const PlayerSlot &slot = race->slots[i];
        if (slot.info.connection == c && slot.info.kind <= KindRemote && slot.car != nullptr) {
            return &slot;
        }
    }
    return nullptr;
}

}  // namespace

void HandleAllowedCarsMask(int c, const uint8_t *packet, int length)
{
    // The length is tested first, so a packet too short to hold bytes 4 to 7 is dropped without a
    // refusal message.
    if (length < 8 || RefusedWhileGuestConnects(c)) {
        return;
    }
    AllowedCarsMask = ReadLe32(packet + 4);
}

void HandleRuleFlags(int c, const uint8_t *packet, int length)
{
    if (length < 8 || RefusedWhileGuestConnects(c)) {
        return;
    }
    HostRuleFlags = ReadLe32(packet + 4);
}

void HandleSetupSent(int c, const uint8_t *packet, int length)
{
    // The program whose own index stands in byte 1 goes on, the others drop the packet. The range
    // of c is checked here because it indexes ConnTable at the end.
    if (length < 4 || packet[1] != OwnConnIndex || c < 0 || c >= ConnCount || c >= ConnTableSize) {
        return;
    }
    const PlayerSlot *driver = DriverWithCar(c);
    if (driver == nullptr) {
        return;
    }
    const int type = RaceLinks.figureType != nullptr ? RaceLinks.figureType(driver->info.figure) : 0;
    // "%s^8 sent his setup", "%s^8 sent her setup" or "%s^8 sent setup".
    const char *his = type == 0 ? " his" : type == 1 ? " her" : "";
    char text[96];
    // The precision stops the read at the end of the name field, even when the name fills it
    // without an ending zero.
    std::snprintf(text, sizeof(text), "%.*s^8 sent%s setup", static_cast<int>(sizeof(driver->info.name)),
                  driver->info.name, his);
    RacePrint(text, RaceMessageInfoBeep);
    ConnTable[c].setupSent = 1;
}

void RegisterRulePackets()
{
    SetGamePacketHandler(MP_ALLOWED_CARS_MASK, HandleAllowedCarsMask);
    SetGamePacketHandler(MP_RULE_FLAGS, HandleRuleFlags);
    SetGamePacketHandler(MP_SETUP_SENT, HandleSetupSent);
}
