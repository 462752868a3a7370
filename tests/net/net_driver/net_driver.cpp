// A fresh process for the process tests of the multiplayer transport (the
// socket layer, game batches and dispatch rules). It runs the program's own
// start-up and main loop in the current folder (a run folder of the default
// data), on the system's clock, with graphics off as on a dedicated host:
//   kzv_net_driver host <port> [program options, e.g. /log=net.log]
// Once the entry page is idle it starts networking as a host on <port> (the
// "Game Port " setting) with the network debug lines on, and polls the TCP
// and UDP sockets every pass. It ends on SIGTERM through the program's own
// shutdown.
//
// On its standard output it prints "networking <0|1>" once networking was
// asked to start, then "sockets <connected> <connecting>" whenever the
// table's counts change, and "exit <code>" at the end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/socket_layer.h"
#include "platform/timer.h"
#include "screens/main_menu.h"
#include "world/world.h"

namespace {

struct NetDriver {
    int port = 0;
    int state = 0;  // 0 waiting for the entry page, 1 networking asked for
    int connected = -1;
    int connecting = -1;
};

NetDriver Driver;

// Nobody is admitted in these runs: frames of connected records are not
// looked at.
void IgnoreConnectedFrame(int, int, const uint8_t *)
{
}

bool NoConsoleLine(char *, int)
{
    return false;
}

void ReportSocketCounts()
{
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    if (connected != Driver.connected || ConnectingSocketCount != Driver.connecting) {
        Driver.connected = connected;
        Driver.connecting = ConnectingSocketCount;
        std::printf("sockets %d %d\n", connected, ConnectingSocketCount);
        std::fflush(stdout);
    }
}

// Called by the program once a pass, before its game clock moves on.
void DriverSleep(int ms)
{
    PlatformSleepMs(ms);
    const bool worldReady = CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
    if (Driver.state == 0 && worldReady && IsMainMenuIdle()) {
        Driver.state = 1;
        std::snprintf(GamePort, sizeof(GamePort), "%d", Driver.port);
        NetworkDebug = 1;
        const bool started = StartNetworking(true, CurrentScreen);
        std::printf("networking %d\n", started && NetworkingStarted ? 1 : 0);
        std::fflush(stdout);
    }
    if (Driver.state == 1 && NetworkingStarted) {
        PollSockets(CurrentScreen, IgnoreConnectedFrame);
        PollUdpSocket();
        ReportSocketCounts();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || std::strcmp(argv[1], "host") != 0) {
        std::fprintf(stderr, "usage: kzv_net_driver host <port> [program options]\n");
        return 2;
    }
    Driver.port = std::atoi(argv[2]);
    GraphicsEnabled = 0;

    ProgramServices services{};
    services.sleepMs = DriverSleep;
    services.readConsoleLine = NoConsoleLine;
    services.noDisplay = 1;
    SetProgramServices(services);
    // The program's own arguments: its name, then the options given.
    argv[2] = argv[0];
    const int code = RunProgram(argc - 2, argv + 2);
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    return code;
}
