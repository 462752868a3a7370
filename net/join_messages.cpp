/*
 * Packs the join handshake's values into fixed byte layouts and reads some of those forms back. A
 * builder writes at fixed offsets into the caller's buffer, which must hold the whole form because
 * no capacity is passed, and returns the length to send. The two parsers that return bool pick the
 * fields by received length and leave the output untouched when they refuse it. The only state
 * kept is the host's version text.
 */
#include "net/join_messages.h"

#include <cstdio>
#include <cstring>

#include "core/text_utils.h"
#include "core/version.h"
#include "net/socket_layer.h"
#include "race/race_object.h"

namespace {

// Bytes 0..7 of every guest handshake: stamp, marker, step, protocol word.
void WriteHandshakeHead(uint8_t *out, int step)
{
    // The copy takes the stamp array's own size and the marker goes in at byte 4, so the stamp has
    // to be four bytes; ParseGuestHandshake reads it back from bytes 0 to 3.
    std::memcpy(out, NetVersionStamp, sizeof(NetVersionStamp));
    out[4] = HandshakeMarker;
    out[5] = static_cast<uint8_t>(step);
    WriteLe16(out + 6, NetProtocolWord);
}

// A text field of `size` bytes: at most size - 1 characters, zero-filled.
void WriteJoinText(uint8_t *out, const char *text, int size)
{
    // A null text becomes an empty field, so the builders can pass on a null name.
    CopyString(reinterpret_cast<char *>(out), text ? text : "", size);
}

// A received text field of `size` bytes into `size` + 1 bytes of room.
void ReadJoinText(const uint8_t *bytes, int size, char *text)
{
    std::memcpy(text, bytes, static_cast<size_t>(size));
    // The terminator goes one past the field, so a sender that used all its bytes loses no
    // character: a 32-byte name needs 33 bytes of room.
    text[size] = 0;
}

}  // namespace

const char *HostVersionText()
{
    // The first call formats the text and later calls return the same pointer; the buffer is
    // static as well, so it outlives the lambda. snprintf cuts the text at 31 characters, which
    // fits the rejection with its terminator.
    static const char *const text = [] {
        static char buffer[RejectionSize];
        std::snprintf(buffer, sizeof(buffer), "Host is %s %s", ProgramName, ProgramVersion);
        return buffer;
    }();
    return text;
}

uint16_t ReadLe16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t ReadLe32(const uint8_t *bytes)
{
    // Each byte is widened to unsigned before its shift: left as int, a top byte of 0x80 or more
    // shifted by 24 would reach the sign bit. Bytes 78 56 34 12 (hex) give 0x12345678, whatever
    // the machine's byte order or the pointer's alignment.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLe16(uint8_t *bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void WriteLe32(uint8_t *bytes, uint32_t value)
{
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

// --- Guest to host ---

int BuildShortHandshake(uint8_t *out, int step)
{
    // Clearing first keeps old buffer contents from being sent: the head fills bytes 0 to 7 and
    // nothing writes 8 to 11.
    std::memset(out, 0, ShortHandshakeSize);
    WriteHandshakeHead(out, step);
    return ShortHandshakeSize;
}

int BuildConnectHandshake(uint8_t *out, int step, uint32_t argument, uint32_t masterUserId, uint16_t ticket0,
                          uint16_t ticket1)
{
    std::memset(out, 0, ConnectHandshakeSize);
    WriteHandshakeHead(out, step);
    WriteLe32(out + 8, argument);
    WriteLe32(out + 12, masterUserId);
    WriteLe16(out + 16, ticket0);
    WriteLe16(out + 18, ticket1);
    return ConnectHandshakeSize;
}

int BuildHostAuthHandshake(uint8_t *out, const char *userName, uint16_t seed, uint32_t check)
{
    std::memset(out, 0, HostAuthHandshakeSize);
    WriteHandshakeHead(out, StepHostAuth);
    // The name field spans bytes 12 to 35; bytes 36 to 45 are not written after the clear, so they
    // travel as zero.
    WriteJoinText(out + 12, userName, HandshakeUserNameSize);
    WriteLe16(out + 46, seed);
    WriteLe32(out + 48, check);
    return HostAuthHandshakeSize;
}

int BuildCarDataChecksums(uint8_t *out, const uint32_t sums[4])
{
    std::memset(out, 0, CarDataChecksumsSize);
    for (int k = 0; k < 3; ++k) {
        WriteLe32(out + 4 * k, sums[k]);
    }
    return CarDataChecksumsSize;
}

int BuildSkinListRequest(uint8_t *out)
{
    std::memset(out, 0, SkinListRequestSize);
    out[0] = 1;
    return SkinListRequestSize;
}

bool ParseGuestHandshake(const uint8_t *bytes, int n, GuestHandshake *out)
{
    // Checking for exact sizes first lets the fixed offsets below be read without further bounds
    // tests; the longest form's last word ends at 48 + 4 = 52.
    if (n != ShortHandshakeSize && n != ConnectHandshakeSize && n != HostAuthHandshakeSize) {
        return false;
    }
    *out = GuestHandshake{};
    out->major[0] = bytes[0];
    out->major[1] = bytes[1];
    out->versionWord = ReadLe16(bytes + 2);
    out->step = bytes[5];
    out->protocolWord = ReadLe16(bytes + 6);
    if (n == ConnectHandshakeSize) {
        out->argument = ReadLe32(bytes + 8);
        out->masterUserId = ReadLe32(bytes + 12);
        out->ticket[0] = ReadLe16(bytes + 16);
        out->ticket[1] = ReadLe16(bytes + 18);
    } else if (n == HostAuthHandshakeSize) {
        std::memcpy(out->userName, bytes + 12, HandshakeUserNameSize - 1);
        out->userName[HandshakeUserNameSize - 1] = 0;
        out->seed = ReadLe16(bytes + 46);
        out->check = ReadLe32(bytes + 48);
    }
    return true;
}

// --- Host to guest ---

int BuildHostNameReply(uint8_t *out, int guests, int maxGuests, uint16_t ruleFlags, const char *hostName)
{
    std::memset(out, 0, HostNameReplySize);
    out[0] = static_cast<uint8_t>(guests);
    out[1] = static_cast<uint8_t>(maxGuests);
    WriteLe16(out + 2, ruleFlags);
    WriteJoinText(out + 4, hostName, HandshakeNameSize);
    return HostNameReplySize;
}

int BuildHostPingReply(uint8_t *out, const char *trackCode, uint16_t versionWord, int freeAdminSlots,
                       uint32_t allowedCars)
{
    std::memset(out, 0, HostPingReplySize);
    // The code fills all four bytes ("AB2R"); a shorter one is zero-padded.
    const size_t length = trackCode ? strnlen(trackCode, 4) : 0;
    std::memcpy(out, trackCode, length);
    WriteLe16(out + 4, versionWord);
    out[6] = static_cast<uint8_t>(freeAdminSlots);
    WriteLe32(out + 8, allowedCars);
    return HostPingReplySize;
}

int BuildPasswordRequest(uint8_t *out, uint32_t challenge)
{
    WriteLe32(out, challenge);
    return PasswordRequestSize;
}

int BuildTrackMessage(uint8_t *out, uint8_t flags, int config, int reversed, int weather, uint32_t hostWord,
                      uint32_t ruleFlags, const char *trackName, const char *welcomeText)
{
    // The choice rests on null, not on emptiness: an empty welcome text still gives the long form,
    // 44 + 200 = 244 bytes. A caller that may pass a text needs that much room.
    const int size = welcomeText ? TrackWelcomeMessageSize : TrackMessageSize;
    std::memset(out, 0, static_cast<size_t>(size));
    out[0] = flags;
    out[1] = static_cast<uint8_t>(config);
    out[2] = static_cast<uint8_t>(reversed);
    out[3] = static_cast<uint8_t>(weather);
    WriteLe32(out + 4, hostWord);
    WriteLe32(out + 8, ruleFlags);
    WriteJoinText(out + 12, trackName, HandshakeNameSize);
    if (welcomeText) {
        WriteJoinText(out + TrackMessageSize, welcomeText, WelcomeTextSize);
    }
    return size;
}

int BuildScrutineering(uint8_t *out, uint32_t allowedCars, uint32_t ruleFlags, int carReportMode, uint32_t seed)
{
    std::memset(out, 0, ScrutineeringSize);
    WriteLe32(out, allowedCars);
    WriteLe32(out + 4, ruleFlags);
    out[10] = static_cast<uint8_t>(carReportMode);
    WriteLe32(out + 12, seed);
    return ScrutineeringSize;
}

int BuildRejection(uint8_t *out, const char *text)
{
    // No clear precedes this, so the zero padding has to come from WriteJoinText itself.
    WriteJoinText(out, text, RejectionSize);
    return RejectionSize;
}

int BuildJoinOk(uint8_t *out, int useMaster, int position)
{
    out[0] = static_cast<uint8_t>(useMaster);
    out[1] = static_cast<uint8_t>(position);
    return JoinOkSize;
}

int BuildSkinListPacket(uint8_t *out, const SkinListEntry *entries, int count, bool last)
{
    static_assert(sizeof(SkinListEntry) == SkinEntrySize, "a skin entry travels as its 24 bytes");
    std::memset(out, 0, SkinListPacketSize);
    out[1] = last ? 1 : 0;
    if (count > SkinEntriesPerPacket) {
        // Entries beyond the eighth are dropped and the return value does not show it, so the
        // caller has to split a longer list.
        count = SkinEntriesPerPacket;
    }
    for (int k = 0; k < count; ++k) {
        // Slots start after a 4-byte head: the eighth, k = 7, begins at 4 + 24 * 7 = 172 and ends
        // at 196, the packet's size.
        uint8_t *entry = out + 4 + SkinEntrySize * k;
        WriteLe32(entry, entries[k].value);
        std::memcpy(entry + 4, entries[k].name, SkinEntryNameSize);
    }
    return SkinListPacketSize;
}

int BuildAdmittedMessage(uint8_t *out, const char *hostName, int guestsBefore, int config, int reversed,
                         int weather, const char *trackName)
{
    std::memset(out, 0, AdmittedMessageSize);
    WriteJoinText(out, hostName, HandshakeNameSize);
    out[32] = static_cast<uint8_t>(guestsBefore);
    out[33] = static_cast<uint8_t>(config);
    out[34] = static_cast<uint8_t>(reversed);
    out[35] = static_cast<uint8_t>(weather);
    WriteJoinText(out + 36, trackName, HandshakeNameSize);
    return AdmittedMessageSize;
}

// --- Host to master server ---

int BuildMasterJoinRequest(uint8_t *out, const char *userName, uint8_t authNumber, uint16_t seed, uint32_t check)
{
    std::memset(out, 0, MasterJoinRequestSize);
    // Copying four bytes takes the literal's terminator along, which is the zero at byte 3.
    std::memcpy(out, "JRA", 4);
    WriteJoinText(out + 4, userName, HandshakeUserNameSize);
    out[28] = authNumber;
    WriteLe16(out + 30, seed);
    WriteLe32(out + 32, check);
    return MasterJoinRequestSize;
}

// --- Reading the host's messages ---

void ParseRejection(const uint8_t *bytes, char text[RejectionSize + 1])
{
    // Writes 33 bytes into `text`, the terminator at index 32, even when the message already ends
    // in zeros.
    ReadJoinText(bytes, RejectionSize, text);
}

bool ParseTrackMessage(const uint8_t *bytes, int n, TrackMessage *out)
{
    if (n != TrackMessageSize && n != TrackWelcomeMessageSize) {
        return false;
    }
    *out = TrackMessage{};
    out->flags = bytes[0];
    out->config = bytes[1];
    out->reversed = bytes[2];
    out->weather = bytes[3];
    out->hostWord = ReadLe32(bytes + 4);
    out->ruleFlags = ReadLe32(bytes + 8);
    ReadJoinText(bytes + 12, HandshakeNameSize, out->trackName);
    if (n == TrackWelcomeMessageSize) {
        ReadJoinText(bytes + TrackMessageSize, WelcomeTextSize, out->welcomeText);
    }
    return true;
}
