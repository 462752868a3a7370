#pragma once

#include <cstdint>

// The per-frame network step of an online session: received frames
// handled, the host's vote timer, the flush of the own batch when due (or
// forced), the guest's end of session, the host's master link, the UDP
// socket.
void UpdateNetSession(int forceFlush);

// The vote's remaining time (ms) on the host; it counts down while a vote
// runs.
extern int32_t VoteTimeLeft;

// Steps of the network frame that come with the host's supervision and
// votes, the master-server link and InSim buttons. Null: the step does
// nothing (no vote runs, the host link is not watched, no master link,
// no buttons to clear).
struct NetUpdateLinks {
    int (*voteRunning)();
    void (*endVoteTimer)();
    // Guest: whether the host still sends (it may set SessionEnding).
    void (*checkHostLink)();
    // Guest at the session's end: every InSim button cleared.
    void (*clearInSimButtons)();
    // Host using the master server: the link's step (it leaves the link
    // alone while it is being registered again).
    void (*updateMasterLink)();
};
extern NetUpdateLinks NetUpdate;
