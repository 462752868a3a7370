#pragma once

#include <cstdint>

// The guests' votes to kick or ban a guest. The host keeps the vote: the
// first vote starts it with a timer, later votes count, and the vote is
// carried out once enough guests agree (or at once when the host's own user
// agrees by key 1); the timer's end or the target's departure cancels it.
// Guests hold a copy of the state the host announces.

// Reliable packets: a vote ({21, kind, target ucid, 0} to the host; from the
// host {21, 0, 0, 0} when the vote ended unfinished, else {21, kind, 0, the
// ucid whose vote completed it}) and the host's announcement of the state.
constexpr uint8_t MP_VOTE = 21;
constexpr uint8_t MP_VOTE_STATE = 37;

constexpr uint8_t VoteNone = 0;
constexpr uint8_t VoteKick = 1;
constexpr uint8_t VoteBan = 2;
// A vote lapses this long after its last vote.
constexpr int32_t VoteTimeMs = 16000;
// Half the connections (rounded up) carry a vote out, never more than 8.
constexpr int MaxVotesNeeded = 8;
// The host's rule flag that lets guests vote to kick or ban.
constexpr uint32_t RuleVoteKickBan = 1;
// The announced state: {37, kind, target ucid, votes, votes needed, last
// voter's ucid, 0, 0, the target's user name[24], its name[24]}.
constexpr int VoteStatePacketSize = 56;
constexpr int VoteStateUserNameAt = 8;
constexpr int VoteStateNameAt = 32;

struct KickBanVote {
    uint8_t kind;              // VoteNone, VoteKick or VoteBan
    uint8_t target;            // the target's ucid
    uint8_t count;             // votes so far
    uint8_t needed;            // votes that carry it out
    uint8_t voter;             // ucid of the last voter
    char targetUserName[24];   // bounded fields: not always ended
    char targetName[24];
};

extern KickBanVote CurrentVote;

// Zeroes the vote, its timer and every connection's kick or ban vote mark.
void ClearVote();
// A kick or ban vote is running (its timer counts down on the host).
int IsVoteRunning();
// On an online host with a vote running: "Vote cancelled" and {21, 0, 0, 0}
// to every established guest. The vote is cleared in any case.
void EndVoteTimer();
// Key 1: without a vote "No vote in progress"; a guest sends its vote for
// the running one to the host, the host carries it out at once.
void SendVoteAction();
// Host: kicks or bans the vote's target, prints that connection c completed
// the vote, tells every established guest and clears the vote.
void CountBanVote(int c);
// Prints the vote's progress ("voted to kick" or "voted to ban"), with the
// hint to press 1 unless the target or the voter is this program's own
// connection.
void ApplyKickBanVote();
// A race vote is about to be carried out or any connection has a game vote.
int IsAnyGameVote();

// MP_VOTE from connection c. The host counts a guest's vote (only while the
// rule flag allows votes): the first starts the vote against a guest
// without admin rights, later ones of the same kind and target count once
// per connection, restarting the timer, until enough carry it out; the
// state is announced to every established guest. A guest hears from the
// host that the vote ended and forgets it.
void HandleVotePacket(int c, const uint8_t *packet, int length);
// MP_VOTE_STATE on a guest, from the host: the announced state becomes the
// vote and its progress is printed.
void HandleVoteStatePacket(int c, const uint8_t *packet, int length);

// Fills the network frame's vote timer entries and the handlers of the two
// reliable packets.
void RegisterKickVotes();
