// A host's answer to UDP host queries: the first 12 bytes of the input as a
// query (the rest, when there is one, as the host's name and track name),
// answered as the host answers any sender, and built against the bounds the
// answer must keep.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/host_query.h"
#include "net/join_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HostQueryBytes) {
        return 0;
    }
    uint8_t query[HostQueryBytes];
    std::memcpy(query, data, HostQueryBytes);
    AnswerHostQuery(NetAddress{0x7f000001u, 29999}, query, HostQueryBytes);

    const std::string rest(reinterpret_cast<const char *>(data + HostQueryBytes), size - HostQueryBytes);
    const size_t half = rest.size() / 2;
    const std::string name = rest.substr(0, half);
    const std::string track = rest.substr(half);
    HostQueryFacts facts;
    facts.hostName = name.c_str();
    facts.trackName = track.c_str();
    facts.versionText = track.c_str();
    facts.maxGuests = static_cast<int>(rest.size()) - 100;
    facts.guests = 1000 - static_cast<int>(rest.size());
    const uint16_t accepted[2] = {static_cast<uint16_t>(rest.size()), 0x1C5A};
    facts.acceptedVersions = accepted;
    facts.acceptedVersionCount = static_cast<int>(rest.size() % 3);
    uint8_t answer[HostQueryAnswerMax];
    const int n = BuildHostQueryAnswer(answer, query, HostQueryBytes, facts);
    if (n < 0 || n > HostQueryAnswerMax || (n > 0 && (answer[0] != n || ReadLe16(answer + 2) != ReadLe16(query + 2)))) {
        std::abort();
    }
    return 0;
}
