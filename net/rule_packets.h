#pragma once

#include <cstdint>

// The host's car and rule settings as game packets, and the notice that a
// driver sent another program a set-up. Every program applies them in
// frame order like any other game packet.

// {53, 0, 0, 0, u32 mask}: bit n allows car n of the car table.
constexpr uint8_t MP_ALLOWED_CARS_MASK = 53;
// {54, 0, 0, 0, u32 rule flags} (vote kick / ban 1, guests select tracks
// 2, mid-race join 32, pit stop required 64, car reset 128 ...).
constexpr uint8_t MP_RULE_FLAGS = 54;
// {35, connection index of the program the set-up went to, 0, 0}, sent by
// the driver's program.
constexpr uint8_t MP_SETUP_SENT = 35;

// MP_ALLOWED_CARS_MASK and MP_RULE_FLAGS from connection c: while a guest
// connects only the sender's own program hears it cannot change them now;
// otherwise the word replaces the setting.
void HandleAllowedCarsMask(int c, const uint8_t *packet, int length);
void HandleRuleFlags(int c, const uint8_t *packet, int length);
// MP_SETUP_SENT from connection c: on the program it names, when c has a
// driver with a car, "sent his / her setup" with the info beep and c's
// set-up byte set.
void HandleSetupSent(int c, const uint8_t *packet, int length);

// The handlers above in the game packet dispatcher.
void RegisterRulePackets();
