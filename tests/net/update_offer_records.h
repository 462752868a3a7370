#pragma once

// The update offer's records as the master sends them, for tests: a 136-byte
// "AUI" file record and a 144-byte "MIR" mirror record, words little-endian.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace update_offer {

// count and mirrors go in bytes 9 and 10 (the first record's), restart in
// byte 11; bytes 120..127 (the restarter's field) hold 0xA0..0xA7.
inline std::vector<uint8_t> FileRecord(const std::string &name, int count, int mirrors, int restart, uint32_t size,
                                       uint32_t check = 0, const std::string &description = "")
{
    std::vector<uint8_t> bytes(136, 0);
    std::memcpy(bytes.data(), "AUI", 3);
    bytes[9] = static_cast<uint8_t>(count);
    bytes[10] = static_cast<uint8_t>(mirrors);
    bytes[11] = static_cast<uint8_t>(restart);
    std::snprintf(reinterpret_cast<char *>(bytes.data() + 20), 60, "%s", description.c_str());
    std::memcpy(bytes.data() + 80, name.data(), name.size() < 40 ? name.size() : 40);
    for (int i = 0; i < 8; ++i) {
        bytes[120 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[128 + i] = static_cast<uint8_t>(size >> (8 * i));
        bytes[132 + i] = static_cast<uint8_t>(check >> (8 * i));
    }
    return bytes;
}

inline std::vector<uint8_t> MirrorRecord(const std::string &prefix, const std::string &webAddress,
                                         const std::string &country)
{
    std::vector<uint8_t> bytes(144, 0);
    std::memcpy(bytes.data(), "MIR", 3);
    std::snprintf(reinterpret_cast<char *>(bytes.data() + 4), 80, "%s", prefix.c_str());
    std::snprintf(reinterpret_cast<char *>(bytes.data() + 84), 40, "%s", webAddress.c_str());
    std::snprintf(reinterpret_cast<char *>(bytes.data() + 124), 20, "%s", country.c_str());
    return bytes;
}

}  // namespace update_offer
