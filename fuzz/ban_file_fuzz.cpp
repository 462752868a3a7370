// The host's ban file (data\misc\bans.ban) read as a host reads it before a
// check, then a ban added and the list written back and read again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "net/ban_list.h"

namespace {

std::time_t FuzzBanClock()
{
    return 1700000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::filesystem::create_directories("data/misc");
    FILE *file = std::fopen("data/misc/bans.ban", "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    SetBanWallClock(FuzzBanClock);
    BanList.count = 0;
    if (IsUserBanned("Driver")) {
        UnbanUser("Driver");
    }
    AddBan("fuzz", 1);
    LoadBanList();
    BanList.count = 0;
    std::remove("data/misc/bans.ban");
    return 0;
}
