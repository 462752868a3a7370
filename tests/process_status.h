#pragma once

// What /proc tells of a running child of a test.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace process_status {

// A value of /proc/<pid>/status in kB ("VmRSS:"); -1 when the process or
// the key is not there.
inline int64_t StatusKb(pid_t pid, const std::string &key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoll(line.substr(key.size()));
        }
    }
    return -1;
}

}  // namespace process_status
