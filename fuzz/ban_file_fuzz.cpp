// The host's ban file (data\misc\bans.ban) read as a host reads it before a
// check, then a ban added and the list written back and read again.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "fuzz/fuzz_support.h"
#include "net/ban_list.h"

namespace {

std::time_t FuzzBanClock()
{
    return 1700000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzScratch();
    FuzzWriteFile(BanFilePath, data, size);
    SetBanWallClock(FuzzBanClock);
    BanList.count = 0;
    if (IsUserBanned("Driver")) {
        UnbanUser("Driver");
    }
    AddBan("fuzz", 1);
    LoadBanList();
    BanList.count = 0;
    FuzzRemoveFile(BanFilePath);
    return 0;
}
