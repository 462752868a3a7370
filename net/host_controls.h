#pragma once

// The host's controls that the screens call and that belong to the online
// session. Offline the program never reaches them: leaving a host does
// nothing, and a layout command is never refused.

// The guest leaves the host it is connected to (a guest with a race
// object): every car reports its distance, the replays being recorded are
// saved and the goodbye goes to the host. Refused, with the reason shown,
// while a guest is being admitted. 1 when the goodbye went.
int LeaveHost();
// On a guest linked to its host: MP_BYE {25, 0, 0, 0} to the host, and the
// link's end is then the guest's own leaving (reason 1).
void SendBye();
// Why the host may not run a layout command of this kind now (1: load a
// layout), or null when it may.
const char *RefuseLayoutCommand(int kind);
