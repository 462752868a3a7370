// kzv_master_stand_in: the tests' master server as a program of its own
// (tests/net/master_stand_in.h), for process tests that start it beside
// the programs under test. It listens on 127.0.0.1 on a free port, writes
// that port as the first line of its standard output, then one line per
// packet received:
//   packet <connection> <kind> <size> <tag or -> <bytes in hex>
// and ends with exit code 0 on SIGTERM or SIGINT, or when its standard
// input is a pipe that closes. Settings: the options of master_stand_in::ReadSetting;
// a setting it cannot read ends it at once with exit code 2.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "tests/net/master_stand_in.h"

namespace {

volatile sig_atomic_t StopAsked = 0;

void AskStop(int)
{
    StopAsked = 1;
}

void PrintPacket(const master_stand_in::Received &packet)
{
    const std::string tag = packet.Tag();
    std::printf("packet %d %d %zu %s ", packet.connection, packet.kind, packet.bytes.size(),
                tag.empty() ? "-" : tag.c_str());
    for (uint8_t byte : packet.bytes) {
        std::printf("%02x", byte);
    }
    std::printf("\n");
}

// Whether standard input has ended (a closed pipe or end of file); waits
// at most timeoutMs.
bool InputEnded(int timeoutMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeoutMs) <= 0) {
        return false;
    }
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return true;
    }
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0;
}

}  // namespace

int main(int argc, char **argv)
{
    master_stand_in::Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!master_stand_in::ReadSetting(argv[i], &settings, &error)) {
            std::fprintf(stderr, "kzv_master_stand_in: %s\n", error.c_str());
            return 2;
        }
    }
    struct sigaction action {};
    action.sa_handler = AskStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    master_stand_in::MasterStandIn server(settings);
    const uint16_t port = server.Start();
    if (port == 0) {
        std::fprintf(stderr, "kzv_master_stand_in: no port could be bound\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    size_t printed = 0;
    // Only a pipe's end tells that the starting program is gone: a
    // terminal or /dev/null leaves the signals to end it.
    struct stat input {};
    bool inputOpen = fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode);
    while (!StopAsked) {
        const std::vector<master_stand_in::Received> packets = server.Packets();
        for (; printed < packets.size(); ++printed) {
            PrintPacket(packets[printed]);
        }
        std::fflush(stdout);
        if (inputOpen && InputEnded(10)) {
            break;
        }
        if (!inputOpen) {
            usleep(10000);
        }
    }
    server.Stop();
    return 0;
}
