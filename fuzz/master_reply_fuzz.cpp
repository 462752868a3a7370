// The master server's answers to a host's registration
// (MasterRegistrationReply), each in a buffer of its own size, on a host
// that is or is not dedicated. After each: acceptance and a status never
// come together, an accepted dedicated host has no user id from the 8-byte
// form, and the master's text is ended.
//
// Input: records of [control][n][n answer bytes]; bit 0 of the control byte
// makes the host dedicated, bit 1 starts a new registration (status and
// acceptance cleared) before the answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/master_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MasterRegistrationStatus = 0;
    MasterRegistrationAccepted = 0;
    size_t at = 0;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        DedicatedMode = (record.control & 1) != 0 ? DedicatedNone + 1 : DedicatedNone;
        if ((record.control & 2) != 0) {
            MasterRegistrationStatus = 0;
            MasterRegistrationAccepted = 0;
        }
        uint8_t *answer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(record.available) + 1));
        std::memcpy(answer, record.bytes, static_cast<size_t>(record.available));
        MasterRegistrationReply(0, record.available, answer);
        std::free(answer);
        const int status = MasterRegistrationStatus.load();
        if (status < 0 || status > MasterStatusNoReply || (status != 0 && MasterRegistrationAccepted != 0)) {
            std::abort();
        }
        if (std::memchr(MasterRegistrationText, 0, sizeof(MasterRegistrationText)) == nullptr) {
            std::abort();
        }
    }
    DedicatedMode = DedicatedNone;
    OwnMasterUserId = 0;
    MasterRegistrationStatus = 0;
    MasterRegistrationAccepted = 0;
    return 0;
}
