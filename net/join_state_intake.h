#pragma once

#include <cstdint>

// The joining guest's intake of the session state: the join-state records
// the host sends, block by block, after it admitted the guest (the connect
// screen's states 26-27), ending with the session record that starts the
// guest's session. Each record has one exact size; anything else ends the
// join. The records' layouts are those of the replay header
// (net/position_packets.h ReadJoinRecord, which this builds on).
//
// Before the first record the connect screen resets the session as a guest
// with ResetSession(0, own index) (the records bring every connection,
// the host's first) and calls BeginJoinIntake. The session record puts the
// session online: the screen then waits for the first messages, and the
// frames that follow are session frames. A text that ends the join goes
// over the connect screen (JoinScreenLinks, net/join_requests.h).

// The record types are the replay header's (race/mpr_file.h): 2 wear (56
// bytes), 4 new player (68), 5 car info (212), 7 connection (60), 19
// session (72), 46 layout objects (132), 49 result (88), 58 damage (68),
// 59 race states (132).
// The exact size of a join-state record type, 0 for a type that is none.
int JoinStateRecordSize(int type);

constexpr int JoinProgressTextSize = 32;

// One join's intake, read by the connect screen every frame.
struct JoinIntakeState {
    // The host's car-report mode flag from scrutineering; the session
    // takes it when it starts.
    uint8_t carReportMode;
    // Layout objects received so far.
    int objects;
    // "in race : %d", "objects : %d", "connections : %d", "results : %d".
    char progress[JoinProgressTextSize];
};
extern JoinIntakeState JoinIntake;

// A new join's intake (admission, states 24-25): the counters cleared and
// the host's car-report mode flag kept.
void BeginJoinIntake(int carReportMode);

// The guest's handler of a join-state record (states 26-27); returns
// false on "UNEXPECTED PACKET" (the caller sets its close flag).
bool HandleJoinStatePacket(const uint8_t *bytes, int n);

// MP_SESSION_RECORD (72 bytes): the session clocks restarted, the session
// settings and handicaps taken, the own connection appended (UCID byte 1,
// admin byte 9), names made unique, online, every connection's frame count
// 0, every send gate raised, MP_NEW_USER_REQUEST sent, the race object's
// result-check frame from bytes 12-15. Nothing when the connection table
// is full.
void JoinStartSession(const uint8_t record[72]);
