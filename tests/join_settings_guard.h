#pragma once

// The join target's settings ("Address Name ", "Server IP ", "Server Name ",
// "Server Port ", "Windowed Link ") as they were when the guard was made,
// put back when it goes: tests that join set them freely.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "core/text_utils.h"
#include "net/stored_passwords.h"
#include "tests/child_process.h"

class JoinSettingsGuard {
public:
    JoinSettingsGuard() : addressName_(AddressName), windowedLink_(WindowedLink)
    {
        std::memcpy(ip_, ServerIp, sizeof(ip_));
        std::memcpy(name_, ServerName, sizeof(name_));
        std::memcpy(port_, ServerPort, sizeof(port_));
    }
    ~JoinSettingsGuard()
    {
        AddressName = addressName_;
        WindowedLink = windowedLink_;
        std::memcpy(ServerIp, ip_, sizeof(ip_));
        std::memcpy(ServerName, name_, sizeof(name_));
        std::memcpy(ServerPort, port_, sizeof(port_));
    }
    JoinSettingsGuard(const JoinSettingsGuard &) = delete;
    JoinSettingsGuard &operator=(const JoinSettingsGuard &) = delete;

private:
    int addressName_;
    int windowedLink_;
    char ip_[sizeof(ServerIp)];
    char name_[sizeof(ServerName)];
    char port_[sizeof(ServerPort)];
};

// Writes a guest's ssp.bin as the guest's own code writes it: `password`
// stored for the join target "127.0.0.1:port". The settings it goes through
// are this process's and are put back.
inline void StoreGuestPassword(const std::filesystem::path &folder, uint16_t port, const char *password)
{
    const JoinSettingsGuard saved;
    child_process::InRunFolder in(folder);
    AddressName = 0;
    CopyString(ServerIp, "127.0.0.1", sizeof(ServerIp));
    CopyString(ServerPort, std::to_string(port).c_str(), sizeof(ServerPort));
    ClearStoredPasswords();
    CopyString(HostPassword, password, sizeof(HostPassword));
    StorePassword();
    ClearStoredPasswords();
    HostPassword[0] = 0;
}
