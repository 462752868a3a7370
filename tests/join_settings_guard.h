#pragma once

// The join target's settings ("Address Name ", "Server IP ", "Server Name ",
// "Server Port ", "Windowed Link ") as they were when the guard was made,
// put back when it goes: tests that join set them freely.

#include <cstring>

#include "core/settings.h"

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
