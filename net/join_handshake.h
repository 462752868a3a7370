#pragma once

#include <cstdint>

#include "net/join_messages.h"
#include "platform/net_socket.h"

struct SocketRecord;

// The host's side of the join handshake: what it answers a connecting
// guest's messages (name, ping, track with the password challenge, Connect
// with the admission queue, alive, the local-network check through the
// master server), the scrutineering with the UDP contact and the car-data
// checksums, and the admission of one guest at a time. A connecting record
// is refused with a 32-byte text and closed 2000 ms later; the socket poll's
// phase time-outs end what stalls. See docs/join_handshake.md.

// An authorisation the master server gave a joiner: the guest shows the
// user id and the two ticket words in its Send Track message.
struct PendingAuthorisation {
    char userName[HandshakeUserNameSize];  // zero-terminated
    uint32_t masterUserId;
    uint16_t ticket[2];
};
static_assert(sizeof(PendingAuthorisation) == 32, "a pending authorisation is a 32-byte record");
constexpr int PendingAuthorisationLimit = 8;
extern PendingAuthorisation PendingAuthorisations[PendingAuthorisationLimit];
extern int PendingAuthorisationCount;

// The guest version words the master server accepts; an empty list accepts
// every version. Cleared when networking stops.
constexpr int AcceptedVersionLimit = 16;
extern uint16_t AcceptedVersions[AcceptedVersionLimit];
extern int AcceptedVersionCount;
void ClearAcceptedVersions();

// The last number under which the master server was asked about a joiner;
// its low byte travels, so a number whose low byte is 0 is skipped.
extern uint32_t AuthorisationNumber;

// One framed message of the connecting record at SocketTable[55 - arg]
// (the socket poll's handler). Told apart by size: 4, 12, 16, 20 and 52;
// any other size is ignored.
void HandleNewGuestPacket(int arg, int size, const uint8_t *bytes);
// Logs "<step text> <address>"; an unknown step (6 and above) is logged as
// "Unknown protocol :" and closes the record: 1 then.
int LogHandshakeStep(SocketRecord *record, int step);

void SendHostName(SocketRecord *record);
void SendHostPing(SocketRecord *record);
// The password challenge, the admin and game passwords, the admin slots,
// then the track.
void SendHostTrack(SocketRecord *record, uint32_t answer);
// Connect: the guest's queue position, 0 to come in now.
void SendOkToNewGuest(SocketRecord *record);
void SendSkinLists(SocketRecord *record);
// The guest's UDP hello (the game code text) from `from`.
void SendScrutineering(NetAddress from);
// The checked guest becomes a connected socket; MP_GUEST_CONNECTING goes
// to the session.
void AdmitNewGuest(SocketRecord *record);

// Connected sockets, connecting records that have the track, and the host.
int CountGuestsIncludingJoiners();
// "admin_slots" less the connected guests with the admin password, not
// below 0.
int CountFreeAdminSlots();

// The pending authorisation whose non-zero user id and ticket words equal
// the message's, or -1.
int FindPendingJoiner(const GuestHandshake &message);
// 0 stored (the oldest dropped when 8 are held), 1 the user name is banned,
// 2 the host is full.
int AddPendingAuthorisation(const PendingAuthorisation &entry);
// The master server's verdict on a joiner: {authorisation number, result,
// 0, 0, u32 master user id}.
constexpr int MasterAuthorisationSize = 8;
void HandleMasterAuthorisation(const uint8_t answer[MasterAuthorisationSize]);
