#pragma once

// The host's controls that the screens call and that belong to the online
// session. Offline the program never reaches them: leaving a host does
// nothing, and a layout command is never refused.

// The guest leaves the host it is connected to.
void LeaveHost();
// Why the host may not run a layout command of this kind now (1: load a
// layout), or null when it may.
const char *RefuseLayoutCommand(int kind);
