#pragma once

#include <cstdint>

// The packets the program sends to its InSim guests: replies to requests
// and the events of the game, the race and the multiplayer session. Every
// builder clears its packet, writes size, type and ReqI, fills the fields
// and hands it to InSimSend: ReqI 0 is an event for every guest, any other
// ReqI the reply to the guest being answered (InSimReplyGuest, set by the
// request handler through InSimReplyScope). Every builder does nothing
// while InSim is stopped, so the game may call them at any time.
//
// Players are named by their player id and connections by their connection
// index (the builders write the connection's id); an id no longer in the
// race sends nothing.
//
// Declared elsewhere and part of the same family: InSimPacketHeader,
// InSimSendTiny, InSimSendVersion, FillStatePacket, InSimSendNodeLap,
// InSimSendCarInfo and SendInSimPrefixes (insim_packets.h), and
// InSimSendMessageOut, IsInSimPrefixInUse and InSimNotifyScreenshot
// (insim.h).

// Packet sizes.
constexpr int InSimSmallSize = 8;
constexpr int InSimCameraSize = 32;
constexpr int InSimMultiplayerInfoSize = 40;
constexpr int InSimMessageOutSize = 136;
constexpr int InSimMessageOutTextAt = 8;
constexpr int InSimMessageOutTextSize = 128;
constexpr int InSimUserCommandSize = 72;
constexpr int InSimVoteSize = 8;
constexpr int InSimRaceStartSize = 28;
constexpr int InSimNewConnectionSize = 56;
constexpr int InSimConnectionLeftSize = 8;
constexpr int InSimRenameSize = 36;
constexpr int InSimNewPlayerSize = 76;
constexpr int InSimLapSize = 20;
constexpr int InSimSplitSize = 16;
constexpr int InSimPitStopSize = 24;
constexpr int InSimPitStopFinishedSize = 12;
constexpr int InSimPlayerByteSize = 8;  // IS_PLA, IS_CSB, IS_PEN, IS_TKO, IS_CFL, IS_PFL
constexpr int InSimFinishedSize = 20;
constexpr int InSimResultSize = 84;
constexpr int InSimRaceOrderSize = 36;
constexpr int InSimCarInfoCarSize = 28;
constexpr int InSimCarsPerInfo = 8;
constexpr int InSimLayoutInfoSize = 40;
constexpr int InSimReplaySize = 80;
constexpr int InSimReplayNameSize = 64;
constexpr int InSimScreenshotSize = 40;

// IS_SMALL subtypes (byte 3; the value is the u32 at byte 4).
enum InSimSmallType : uint8_t {
    SMALL_NONE = 0,
    SMALL_SSP = 1,  // in: OutSim rate
    SMALL_SSG = 2,  // in: OutGauge rate
    SMALL_VTA = 3,  // out: a race vote carried out (1 end, 2 restart, 3 qualify)
    SMALL_TMS = 4,  // in: stop (non-zero) or run game time
    SMALL_STP = 5,  // in: a time step, hundredths of a second
    SMALL_RTP = 6,  // out: the race tick, the reply to TINY_GTH
    SMALL_NLI = 7,  // in: the interval of IS_NLP / IS_MCI, ms
};

// IS_MSO user kinds.
constexpr int InSimMessageSystem = 0;
constexpr int InSimMessageUser = 1;
constexpr int InSimMessagePrefix = 2;
constexpr int InSimMessageOCommand = 3;

// State flags of IS_STA (also IS_SFP's and IS_CPP's).
constexpr uint16_t InSimStateRace = 0x1;
constexpr uint16_t InSimStateReplay = 0x2;
constexpr uint16_t InSimStatePaused = 0x4;
constexpr uint16_t InSimStateFreeView = 0x8;
constexpr uint16_t InSimStateFreeViewMode1 = 0x10;
constexpr uint16_t InSimStateFollowCar = 0x20;
constexpr uint16_t InSimStateHideEditor = 0x40;
constexpr uint16_t InSimStateHud = 0x80;
constexpr uint16_t InSimStateEntryScreen = 0x100;
constexpr uint16_t InSimStateOnline = 0x200;
constexpr uint16_t InSimStateSpeedup = 0x400;
constexpr uint16_t InSimStateWindowed = 0x800;
constexpr uint16_t InSimStateSoundOff = 0x1000;
constexpr uint16_t InSimStateCustomView = 0x2000;
constexpr uint16_t InSimStateAllButtons = 0x4000;

// The state flags of IS_STA as they stand now.
uint16_t InSimStateFlags();

// IS_SMALL with a u32 value.
void InSimSendSmall(int reqI, int subtype, uint32_t value);

// Replies: IS_CPP (not on a dedicated host) and IS_ISM (also the event of
// going online, ReqI 0).
void InSimSendCameraPosition(int reqI);
void InSimSendMultiplayerInfo(int reqI);

// IS_ICM: a user's InSim command reached the host's interpreter.
void InSimSendUserCommand(int connection, int playerId, const char *text);
// IS_VTN: a connection's vote changed (0 none, 1 end, 2 restart, 3 qualify).
void InSimSendVote(int connection, int vote);
// IS_RST: the race as it (re)starts; a reply to TINY_RST. Needs a race.
void InSimSendRaceStart(int reqI);
// IS_NCN: one connection, with the total count; a reply to TINY_NCN.
void InSimSendNewConnection(int reqI, int connection);
// IS_CNL: a connection record was removed: its id, its leave reason and
// the number of connections left.
void InSimSendConnectionLeft(int connectionId, int reason, int left);
// IS_REN: a connection's driver name changed.
void InSimSendRename(int connection, const char *name);
// IS_NPL: one player of the race; a reply to TINY_NPL.
void InSimSendNewPlayer(int reqI, int playerId);
// Player events with only the player id: IS_PLP (to the pit garage), IS_PLL
// (left the race), IS_CRS (car reset).
void InSimSendPlayerPitted(int playerId);
void InSimSendPlayerLeft(int playerId);
void InSimSendCarReset(int playerId);
// IS_LAP and IS_SPL (times in milliseconds).
void InSimSendLap(int playerId, uint32_t time, uint32_t total, int laps);
void InSimSendSplit(int playerId, int split, uint32_t time, uint32_t total);
// IS_PIT with the reporting packet's two words, IS_PSF with the stop time,
// IS_PLA with the pit-lane notice, IS_CSB with the car state byte.
void InSimSendPitStop(int playerId, uint32_t work, uint32_t data);
void InSimSendPitStopFinished(int playerId, uint32_t milliseconds);
void InSimSendPitLane(int playerId, int notice);
void InSimSendCarStateByte(int playerId, int state);
// IS_PEN: a penalty changed.
void InSimSendPenalty(int playerId, int oldPenalty, int newPenalty, int reason);
// A time penalty: kinds 2 and 3 as IS_PEN (45 and 30 seconds added), any
// other as IS_TPA.
void InSimSendTimePenalty(int playerId, int seconds, int kind);
// IS_TKO: a driver took over the car (connection indices).
void InSimSendTakeOver(int playerId, int oldConnection, int newConnection);
// IS_CFL: the three bytes of a switch change.
void InSimSendCarFlags(int playerId, const uint8_t bytes[3]);
// IS_PFL: the player's flags as they are now.
void InSimSendPlayerFlags(int playerId);
// IS_FIN: the player's finish, from its result.
void InSimSendFinished(int playerId);
// IS_RES: the result at a position of the results (0 first); -1 a result
// received that found no place (nothing is sent). A reply to TINY_RES.
void InSimSendResult(int reqI, int playerId, int position);
// IS_REO: the players in slot order; a reply to TINY_REO.
void InSimSendRaceOrder(int reqI);
// IS_AXI: the loaded layout; a reply to TINY_AXI. Needs a loaded world.
void InSimSendLayoutInfo(int reqI);

// The fields of IS_MCI from a car's velocity (m/s), orientation matrix and
// angular velocity about the vertical axis, and the size of an IS_NLP for
// a number of players.
uint16_t InSimCarSpeed(float vx, float vy, float vz);
uint16_t InSimCarDirection(float vx, float vy);
uint16_t InSimCarHeading(const float orientation[9]);
int16_t InSimCarTurnRate(float angularVelocityZ);
int InSimNodeLapSize(int players);

// IS_RIP: the replay being played (dedicated host: error 2 and nothing
// else) with an error code, into a packet / as the reply to the guest
// being answered.
void FillReplayInfo(uint8_t packet[InSimReplaySize], int reqI, int error);
void InSimReplyReplayInfo(int reqI, int error);
// IS_SSH: an answer to a screenshot request (the error only).
void InSimReplyScreenshot(int reqI, int error);

// The deferred answers: the guest slot that asked (8 or more: none) and
// its ReqI. A new request replaces the old one; the slot is reset when
// that guest closes.
constexpr int InSimNoPendingSlot = 8;
extern int InSimReplayConnection;
extern uint8_t InSimReplayReqI;
extern uint8_t InSimShotReqI;
// Answers the pending replay request with a code and clears it; nothing
// while none is pending.
void InSimNotifyReplay(int error);
// The prefix characters of the eight guest slots (0: none): 1 when any is
// set.
int InSimGuestPrefixes(uint8_t prefixes[8]);
// Forgets the deferred requests of a guest slot that closed.
void InSimForgetGuestRequests(int slot);
