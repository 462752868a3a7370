/*
 * Turns one received query datagram into at most one answer and sends it from the host's UDP
 * socket. AnswerHostQuery gathers the host's current facts, BuildHostQueryAnswer checks the query
 * and composes the bytes, and a size of 0 means that nothing is sent. The builder takes the host's
 * details as a parameter and reads only the protocol word and version stamp from outside, so it
 * needs no socket or race.
 */
#include "net/host_query.h"

#include <cctype>
#include <cstring>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/join_handshake.h"
#include "net/join_messages.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/race_length.h"
#include "race/race_object.h"

namespace {

constexpr uint8_t HostQueryMarker = 2;
constexpr uint8_t TextAnswerType = 1;
constexpr uint8_t DetailsAnswerType = 3;
constexpr int HostQueryNameSize = 32;
constexpr int ResultDifferentVersion = 26;

// At most size - 1 characters of text, the rest of the field zero.
void WriteHostQueryText(uint8_t *out, const char *text, int size)
{
    // The senders pass uninitialised buffers, so the whole field is cleared first. This also
    // guarantees a terminator after at most size - 1 characters.
    std::memset(out, 0, static_cast<size_t>(size));
    if (text != nullptr) {
        std::memcpy(out, text, strnlen(text, static_cast<size_t>(size - 1)));
    }
}

uint8_t ClampToByte(int value)
{
    // A plain cast would send 300 as 44; clamped, it goes out as 255, and a negative count as 0.
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

bool IsVersionAccepted(uint16_t versionWord, const HostQueryFacts &facts)
{
    if (facts.acceptedVersionCount <= 0 || facts.acceptedVersions == nullptr) {
        return true;
    }
    for (int i = 0; i < facts.acceptedVersionCount; ++i) {
        if (facts.acceptedVersions[i] == versionWord) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The query id is echoed so that the asker can match the answer to its query.
int BuildUdpText(uint8_t out[HostQueryTextAnswerSize], uint16_t queryId, const char *text)
{
    out[0] = HostQueryTextAnswerSize;
    out[1] = TextAnswerType;
    WriteLe16(out + 2, queryId);
    WriteHostQueryText(out + 4, text, HostQueryTextAnswerSize - 4);
    return HostQueryTextAnswerSize;
}

int BuildHostQueryAnswer(uint8_t out[HostQueryAnswerMax], const uint8_t *bytes, int n,
                         const HostQueryFacts &facts)
{
    // The length is tested before any byte is read, so the fixed offsets up to 11 below stay
    // inside the query.
    if (bytes == nullptr || n != HostQueryBytes || bytes[0] != HostQueryBytes || bytes[1] != HostQueryMarker) {
        return 0;
    }
    if (ReadLe16(bytes + 6) != NetProtocolWord) {
        return 0;
    }
    const uint16_t queryId = ReadLe16(bytes + 2);
    // Only the first two stamp bytes must match exactly. The other two form the version word,
    // which is checked next against the accepted list and refused with the host's own text.
    if (bytes[8] != NetVersionStamp[0] || bytes[9] != NetVersionStamp[1]) {
        return BuildUdpText(out, queryId, ResultTextEnglish(ResultDifferentVersion));
    }
    if (!IsVersionAccepted(ReadLe16(bytes + 10), facts)) {
        return BuildUdpText(out, queryId, facts.versionText);
    }

    // Unknown bits are dropped here, and this masked value is what the header reports. Parts 9
    // select name and counts, so the answer takes 8 + 32 + 8 = 48 bytes.
    const uint16_t parts = ReadLe16(bytes + 4) & HostQueryAllParts;
    // The parts are written behind the space left for the header, which is filled last because its
    // first byte is the final size. At most 64, that size fits in a byte.
    int size = HostQueryAnswerHeaderSize;
    if (parts & HostQueryName) {
        WriteHostQueryText(out + size, facts.hostName, HostQueryNameSize);
        size += HostQueryNameSize;
    }
    if (parts & HostQueryStamp) {
        std::memcpy(out + size, NetVersionStamp, sizeof(NetVersionStamp));
        size += static_cast<int>(sizeof(NetVersionStamp));
    }
    if (parts & HostQueryRules) {
        WriteLe32(out + size, facts.allowedCars);
        WriteLe32(out + size + 4, facts.ruleFlags);
        size += 8;
    }
    if (parts & HostQueryCounts) {
        const char *track = facts.trackName != nullptr ? facts.trackName : "";
        const char first = track[0];
        // The second letter is read only when the first is not the terminator, so an empty track
        // name is never read past its end.
        const char second = first != 0 ? track[1] : 0;
        uint8_t *counts = out + size;
        counts[0] = ClampToByte(facts.maxGuests);
        counts[1] = ClampToByte(facts.freeAdminSlots);
        counts[2] = ClampToByte(facts.guests);
        counts[3] = 0;
        counts[4] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(first)));
        counts[5] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(second)));
        counts[6] = ClampToByte(facts.config);
        counts[7] = facts.reversed != 0 ? 1 : 0;
        size += 8;
    }
    if (parts & HostQueryCars) {
        uint8_t *cars = out + size;
        cars[0] = ClampToByte(facts.maxCars);
        cars[1] = ClampToByte(facts.playersInRace);
        cars[2] = 0;
        cars[3] = 0;
        size += 4;
    }
    out[0] = static_cast<uint8_t>(size);
    out[1] = DetailsAnswerType;
    WriteLe16(out + 2, queryId);
    WriteLe16(out + 4, parts);
    out[6] = 0;
    out[7] = 0;
    return size;
}

HostQueryFacts GatherHostQueryFacts()
{
    // A dedicated host's own connection is no guest.
    const int dedicated = DedicatedMode != DedicatedNone ? 1 : 0;
    // The texts and the version list are held as pointers, not copies, so the facts should be used
    // at once and not stored.
    HostQueryFacts facts;
    facts.hostName = GameName;
    facts.allowedCars = AllowedCarsMask;
    facts.ruleFlags = HostRuleFlags | (IsRaceConfigured() ? 4u : 0u) | (GamePass[0] != 0 ? 8u : 0u);
    // With MaxConns 48, a dedicated host reports 47; the guest count below drops by the same 1, so
    // the two stay comparable.
    facts.maxGuests = MaxConns - dedicated;
    facts.freeAdminSlots = CountFreeAdminSlots();
    facts.guests = CountGuestsIncludingJoiners() - dedicated;
    facts.trackName = MapName;
    facts.config = TrackConfig;
    facts.reversed = TrackFlip;
    facts.maxCars = CarsInRace;
    facts.playersInRace = RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : 0;
    facts.versionText = HostVersionText();
    facts.acceptedVersions = AcceptedVersions;
    // The count is capped at the table's limit, which keeps the scan in IsVersionAccepted within
    // the table.
    facts.acceptedVersionCount = AcceptedVersionCount < AcceptedVersionLimit ? AcceptedVersionCount : AcceptedVersionLimit;
    return facts;
}

void AnswerHostQuery(NetAddress from, const uint8_t *bytes, int n)
{
    uint8_t answer[HostQueryAnswerMax];
    const int size = BuildHostQueryAnswer(answer, bytes, n, GatherHostQueryFacts());
    // Bytes that are no valid query get silence, and without an open UDP socket the finished
    // answer is dropped.
    if (size > 0 && UdpSocket != NoNetSocket) {
        NetSockets().SendTo(UdpSocket, from, answer, size);
    }
}

// Sends without checking any query, so the caller must supply the id of the one it answers.
void SendUdpText(NetAddress to, uint16_t queryId, const char *text)
{
    uint8_t answer[HostQueryTextAnswerSize];
    BuildUdpText(answer, queryId, text);
    if (UdpSocket != NoNetSocket) {
        NetSockets().SendTo(UdpSocket, to, answer, HostQueryTextAnswerSize);
    }
}
