#pragma once

#include <cstdint>

struct SkinListEntry;

// The messages of the join handshake: what a guest and the host say to each
// other over TCP before the guest is a connection of the session. They carry
// no type byte; each form is told apart by its size alone. Every form is
// built here, into a caller's buffer, by one builder that returns the size
// it wrote; the host, the guest and the tests' protocol clients all use
// them. All words are little-endian. See docs/join_handshake.md.

// Guest to host.
constexpr int ShortHandshakeSize = 12;     // steps 1, 2, 4 (and a refused 0 or 3)
constexpr int ConnectHandshakeSize = 20;   // steps 0 and 3
constexpr int HostAuthHandshakeSize = 52;  // step 5
constexpr int CarDataChecksumsSize = 16;
constexpr int SkinListRequestSize = 4;
// Host to guest.
constexpr int HostNameReplySize = 36;
constexpr int HostPingReplySize = 12;
constexpr int PasswordRequestSize = 4;
constexpr int TrackMessageSize = 44;
constexpr int TrackWelcomeMessageSize = 244;
constexpr int ScrutineeringSize = 16;
constexpr int RejectionSize = 32;
constexpr int JoinOkSize = 2;
constexpr int SkinListPacketSize = 196;
constexpr int AdmittedMessageSize = 68;
// Host to master server: the check of a joiner on the local network.
constexpr int MasterJoinRequestSize = 36;

// The handshake steps (byte 5 of a guest's handshake).
constexpr int StepConnect = 0;
constexpr int StepSendName = 1;
constexpr int StepSendPing = 2;
constexpr int StepSendTrack = 3;
constexpr int StepAlive = 4;
constexpr int StepHostAuth = 5;

// Byte 4 of every guest handshake.
constexpr uint8_t HandshakeMarker = 29;
constexpr int HandshakeUserNameSize = 24;
constexpr int HandshakeNameSize = 32;            // host and track names
constexpr int WelcomeTextSize = 200;
constexpr int SkinEntriesPerPacket = 8;
constexpr int SkinEntrySize = 24;           // u32 time stamp, 20-byte name
constexpr int SkinEntryNameSize = 20;

// Track message flags (byte 0).
constexpr uint8_t TrackFlagPlayersInRace = 1;
constexpr uint8_t TrackFlagSkinsOnline = 2;

// The host's refusal of a guest of another version: "Host is " with the
// program's name and version (at most 31 characters).
const char *HostVersionText();

// Little-endian words in received or built bytes.
uint16_t ReadLe16(const uint8_t *bytes);
uint32_t ReadLe32(const uint8_t *bytes);
void WriteLe16(uint8_t *bytes, uint16_t value);
void WriteLe32(uint8_t *bytes, uint32_t value);

// --- Guest to host ---

// {stamp, 29, step, protocol word, 0}.
int BuildShortHandshake(uint8_t *out, int step);
// {stamp, 29, step, protocol word, argument, master user id, ticket words}.
int BuildConnectHandshake(uint8_t *out, int step, uint32_t argument, uint32_t masterUserId, uint16_t ticket0,
                          uint16_t ticket1);
// Step 5: the user name (at most 23 characters kept, byte 35 zero), the
// seed and the password check (both 0 without a password).
int BuildHostAuthHandshake(uint8_t *out, const char *userName, uint16_t seed, uint32_t check);
// Three checksums in words 0..2; bytes 12..15 zero.
int BuildCarDataChecksums(uint8_t *out, const uint32_t sums[4]);
// {1, 0, 0, 0}.
int BuildSkinListRequest(uint8_t *out);

// The fields of a guest's 12-, 20- or 52-byte handshake; fields the form
// lacks are zero.
struct GuestHandshake {
    uint8_t major[2];        // bytes 0-1 of the version stamp
    uint16_t versionWord;    // bytes 2-3
    uint8_t step;
    uint16_t protocolWord;
    uint32_t argument;       // 20-byte form
    uint32_t masterUserId;   // 20-byte form
    uint16_t ticket[2];      // 20-byte form
    char userName[HandshakeUserNameSize];  // 52-byte form, always zero-terminated
    uint16_t seed;           // 52-byte form
    uint32_t check;          // 52-byte form
};
// false for any size other than 12, 20 and 52. A 52-byte form whose byte 35
// is not zero parses (the name is cut at 23 characters); the caller refuses
// it by that byte.
bool ParseGuestHandshake(const uint8_t *bytes, int n, GuestHandshake *out);

// --- Host to guest ---

// {guests, max guests, u16 rule flags, host name (32)}.
int BuildHostNameReply(uint8_t *out, int guests, int maxGuests, uint16_t ruleFlags, const char *hostName);
// {track code (4), version word, free admin slots, 0, allowed cars}.
int BuildHostPingReply(uint8_t *out, const char *trackCode, uint16_t versionWord, int freeAdminSlots,
                       uint32_t allowedCars);
// {u32 challenge}.
int BuildPasswordRequest(uint8_t *out, uint32_t challenge);
// 44 bytes; 244 with a welcome text (null for none).
int BuildTrackMessage(uint8_t *out, uint8_t flags, int config, int reversed, int weather, uint32_t hostWord,
                      uint32_t ruleFlags, const char *trackName, const char *welcomeText);
// {allowed cars, rule flags, 0, 0, car-report mode, 0, seed}.
int BuildScrutineering(uint8_t *out, uint32_t allowedCars, uint32_t ruleFlags, int carReportMode, uint32_t seed);
// The text (at most 31 characters) zero-padded to 32 bytes.
int BuildRejection(uint8_t *out, const char *text);
// {"use_master", queue position}.
int BuildJoinOk(uint8_t *out, int useMaster, int position);
// Up to 8 entries {u32 time stamp, 20-byte name}, the rest zero; byte 1 is 1
// on the last packet.
int BuildSkinListPacket(uint8_t *out, const SkinListEntry *entries, int count, bool last);
// {host name (32), guests before the new one, configuration, flip,
// lighting, track name (32)}.
int BuildAdmittedMessage(uint8_t *out, const char *hostName, int guestsBefore, int config, int reversed,
                         int weather, const char *trackName);

// --- Host to master server ---

// {"JRA", 0, user name (24), authorisation number, 0, u16 seed, u32 check}.
int BuildMasterJoinRequest(uint8_t *out, const char *userName, uint8_t authNumber, uint16_t seed,
                           uint32_t check);

// --- Reading the host's messages (guests and tests) ---

// The 32-byte rejection's text, zero-terminated (32 bytes of room).
void ParseRejection(const uint8_t *bytes, char text[RejectionSize + 1]);

struct TrackMessage {
    uint8_t flags;
    uint8_t config;
    uint8_t reversed;
    uint8_t weather;
    uint32_t hostWord;
    uint32_t ruleFlags;
    char trackName[HandshakeNameSize + 1];
    char welcomeText[WelcomeTextSize + 1];  // empty in the 44-byte form
};
// false for sizes other than 44 and 244.
bool ParseTrackMessage(const uint8_t *bytes, int n, TrackMessage *out);
