#pragma once

#include <cstdint>

// Position records between programs, and the multiplayer replay's side of
// the session: the join-state records read back, and what the replay asks
// of the connections.

// A 68-byte position record from connection c (0: no owner check) for the
// frame: stored in the player's slot, applied by the session at that race
// tick. true when stored.
bool ApplyPosPacket(const uint8_t *packet, int frame, int c, const char *label);
// The record of a car driven here to the other programs: a guest to the
// host, the host to every established connection. Nothing while
// networking is not started.
void SendPositionRecord(const uint8_t *record, int length);

// A join-state record of a multiplayer replay handed to its join handler:
// 0 taken (or passed over), 1 corrupted (a bad length, more connections than
// the table holds).
// The players' records come before the connections': while a car record
// of the state is applied (JoinRecordPlayerPending set), its player's
// connection is not in the table yet, so InSim is told of the player only
// when the session record, the last of the state, has been read: one
// IS_NPL for every player whose car record arrived.
int ReadJoinRecord(const uint8_t *record, int length);
extern bool JoinRecordPlayerPending;
// MP_CONN_RECORD of connection c: {7, id, admin, 0, name[32], user[24]}.
void PackConnRecord(int c, uint8_t record[60]);

// Registers the replay's entries of the network layer (MprLinks).
void InstallMprNetLinks();
