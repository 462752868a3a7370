#pragma once

#include <cstdint>

#include "platform/net_socket.h"

// The host's answer to a UDP host query: any program may ask a host, in 12
// bytes, for the parts of its details it wants, and gets them in one
// datagram. A query of another version gets a text answer instead; one of
// another protocol gets nothing.
//
// Query (12 bytes): {12, 2, u16 query id, u16 wanted parts, u16 protocol
// word, version stamp}.
// Text answer (36 bytes): {36, 1, query id, text (32 bytes)}.
// Details answer: {size, 3, query id, u16 parts present, 0, 0}, then the
// parts asked for, in this order.
constexpr int HostQueryBytes = 12;
constexpr int HostQueryTextAnswerSize = 36;
constexpr int HostQueryAnswerHeaderSize = 8;
constexpr uint16_t HostQueryName = 1;      // host name, 32 bytes
constexpr uint16_t HostQueryStamp = 2;     // version stamp, 4 bytes
constexpr uint16_t HostQueryRules = 4;     // u32 allowed cars, u32 rule flags
constexpr uint16_t HostQueryCounts = 8;    // 8 bytes of guest counts and track
constexpr uint16_t HostQueryCars = 16;     // {max cars, players in race, 0, 0}
constexpr uint16_t HostQueryAllParts = 31;
constexpr int HostQueryAnswerMax = HostQueryAnswerHeaderSize + 32 + 4 + 8 + 8 + 4;  // 64

// What a details answer tells, taken from the host's state.
struct HostQueryFacts {
    const char *hostName = "";     // "game_nm"
    uint32_t allowedCars = 0;
    uint32_t ruleFlags = 0;        // with 4 when qualifying is possible, 8 with a game password
    int maxGuests = 0;             // "max_guests", less 1 on a dedicated host
    int freeAdminSlots = 0;
    int guests = 0;                // guests including joiners, less 1 on a dedicated host
    const char *trackName = "";    // its first two letters go out upper-cased
    int config = 0;
    int reversed = 0;
    int maxCars = 0;               // "max_cars"
    int playersInRace = 0;
    const char *versionText = "";  // the refusal of another version word
    const uint16_t *acceptedVersions = nullptr;  // empty: every version word
    int acceptedVersionCount = 0;
};

// The answer to the n received bytes in out: its size, or 0 when the bytes
// are no query (not 12 bytes beginning {12, 2}) or of another protocol word.
// Only the five known bits of the wanted parts select parts.
int BuildHostQueryAnswer(uint8_t out[HostQueryAnswerMax], const uint8_t *bytes, int n,
                         const HostQueryFacts &facts);
// The 36-byte text answer (the text cut at 31 characters); returns 36.
int BuildUdpText(uint8_t out[HostQueryTextAnswerSize], uint16_t queryId, const char *text);

// The host's facts as they are now.
HostQueryFacts GatherHostQueryFacts();
// Answers one received host query from the host's UDP socket.
void AnswerHostQuery(NetAddress from, const uint8_t *bytes, int n);
// Sends the text answer to `to` from the host's UDP socket.
void SendUdpText(NetAddress to, uint16_t queryId, const char *text);
