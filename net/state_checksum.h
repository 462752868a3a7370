#pragma once

#include <cstdint>

#include "net/game_packets.h"

// The state checksum that finds a program whose race state has drifted from
// the host's. At the frame of the host's MP_SYNC_REQUEST every program folds
// its state into 15 group registers; the answer (MP_SYNC_CHECK) carries the
// low byte of each and one chain over all of them, so that the host can name
// the groups that differ. Floats go in as their bit patterns: every program
// must hold bit-identical values. See docs/state_checksum.md.

// The groups in block order: block byte 1 + group.
enum StateChecksumGroup : int {
    SyncGroupCount, SyncGroupMpSys, SyncGroupConns, SyncGroupVote, SyncGroupReady, SyncGroupRace,
    SyncGroupPly, SyncGroupCol, SyncGroupSet, SyncGroupWind, SyncGroupObjs, SyncGroupCar, SyncGroupWhl,
    SyncGroupEng, SyncGroupRes,
    StateChecksumGroupCount
};
// Where the u32 chain sits in the block.
constexpr int StateChecksumChainAt = 16;

// The host's own block of the last request (its type byte 47 once one was
// computed: until then no answer is compared).
extern uint8_t StateChecksumBlock[SyncCheckPacketSize];
// How many blocks this program has computed since it started, and the
// session frame at which the last one was (0 before the first): a watcher
// outside the session reads each new block once.
uint32_t StateChecksumBlockCount();
uint32_t StateChecksumBlockFrame();

// The group registers of this program's state as it is now. READY holds the
// byte sum (0..255), OBJS the world's whole count of layout objects.
void ComputeStateChecksumRegisters(uint32_t registers[StateChecksumGroupCount]);
// The block of those registers for a seed: type, the low byte of each
// group, the chain started at the seed over every full register (READY as
// its sign-extended byte).
void BuildStateChecksumBlock(const uint32_t registers[StateChecksumGroupCount], uint32_t seed,
                             uint8_t block[SyncCheckPacketSize]);
// The block of this program's state into StateChecksumBlock.
void SendStateChecksum(uint32_t seed);

// What an answer's block says against the host's.
struct StateChecksumVerdict {
    bool mainMismatch;    // a group byte other than RES differs
    bool resultMismatch;  // the RES byte differs
    bool chainMismatch;   // the u32 chain differs
    // The labels of the differing groups in block order, each with its
    // leading blank; " MAIN" when only the chain differs; empty in sync.
    char report[96];
};
StateChecksumVerdict CompareStateChecksumBlocks(const uint8_t ours[SyncCheckPacketSize],
                                                const uint8_t theirs[SyncCheckPacketSize]);

// The handlers of MP_SYNC_REQUEST and MP_SYNC_CHECK.
void RegisterStateChecksumPackets();
