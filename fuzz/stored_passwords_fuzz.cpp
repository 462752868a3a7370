// The guest's stored host passwords (data\misc\ssp.bin) read as the connect
// screen reads them when it opens, then one recalled, one stored (the list
// written back) and the written file read again.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/settings.h"
#include "core/text_utils.h"
#include "fuzz/fuzz_support.h"
#include "net/stored_passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    FuzzWriteFile(StoredPasswordFilePath, data, size);
    LoadStoredPasswords();
    AddressName = 0;
    CopyString(ServerIp, "127.0.0.1", sizeof(ServerIp));
    CopyString(ServerPort, "63392", sizeof(ServerPort));
    RecallStoredPassword();
    if (std::strlen(HostPassword) >= sizeof(HostPassword)) {
        __builtin_trap();
    }
    CopyString(HostPassword, "fuzz", sizeof(HostPassword));
    StorePassword();
    LoadStoredPasswords();
    ClearStoredPasswords();
    FuzzRemoveFile(StoredPasswordFilePath);
    return 0;
}
