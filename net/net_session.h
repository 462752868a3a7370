#pragma once

#include <cstdint>

// The multiplayer session's state that the shell and the window read.

// 1 when this program hosts or plays alone, 0 on a guest.
extern int IsHost;
// Set on a guest once the host answered its UDP contact: position packets
// then travel over UDP.
extern int GuestUdpContact;
// The car-report mode flag the cars' timed reports read (report after 6 m
// when 0, else after 0.5 m): the host's, which a joining guest takes.
extern uint32_t CarReportMode;

// Creates the lock of the connected-socket table; once at start-up.
void InitNetLock();
// Online, hosting and not playing a replay.
bool IsOnlineHost();
// Goes online or offline; the car-report mode becomes 1. A change stops the
// game clock's trim and tells InSim; going online writes the status file and
// takes the allowed cars as those allowed since the start, going offline
// deletes the host status file and clears the car handicaps. (The console's
// notice comes with the console.)
void SetOnline(int on);
// Online and hosting (a replay may play).
bool IsOnlineHostLive();
// The own connection's admin byte online while no replay plays, else 0.
int HasAdminRights();
// Times in hundredths as the master-server records carry them:
// {minutes, seconds, hundredths, 0}, the time capped at 360000 (one hour),
// and {hours, minutes, seconds, hundredths, 0}.
void SplitLapTime(uint8_t out[4], uint32_t hundredths);
void SplitLongTime(uint8_t out[5], uint32_t hundredths);
// Removes every connection but the host's own and closes the sockets;
// harmless with no guests.
void RemoveAllGuests();
// A guest asks the host to send position updates over TCP (reliable packet
// 44) and stops counting on UDP contact.
void RequestTcpPositions();
