// A fresh process for the process tests of the multiplayer transport (the
// socket layer, game batches and dispatch rules). It runs the program's own
// start-up and main loop in the current folder (a run folder of the default
// data), on the system's clock, with graphics off as on a dedicated host:
//   kzv_net_driver host <port> [guests=<n>] [program options, e.g. /log=net.log]
//   kzv_net_driver guest <port> [program options]
// Once the entry page is idle it starts networking with the network debug
// lines on.
//
// host: listens on <port> (the "Game Port " setting) and polls the TCP and
// UDP sockets every pass. With guests=<n> (1..47) the first n guests
// accepted become connections 1..n (ucids 1..n) of a session of n + 1, in
// the order they came, as the join handshake and the new-user packet will
// make them: their records move to the connected part with the send gate
// raised. Then the frame delay becomes 50, the program goes online and
// opens the race setup page, whose online ticking runs the session.
// guest: connects socket 0 to 127.0.0.1:<port> on a connect thread, sets up
// the UDP socket towards the host, resets the session as connection 1 of 2
// with the frame delay 50, goes online and opens the race setup page.
// Both end on SIGTERM through the program's own shutdown.
//
// On its standard output it prints "networking <0|1>" once networking was
// asked to start, "sockets <connected> <connecting>" whenever the table's
// counts change, "connected <0|1>" when a guest's connect ended, "online"
// when the session started, then "frames <SessionFrameCount>" whenever
// session frames ran in a pass, "conns <ConnCount>" whenever the count
// changes, "packet <frame> <conn> <hex bytes> ready <0|1>" for each game
// packet a session frame applied (with the sender's ready byte after it),
// and "exit <code>" at the end.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "platform/timer.h"
#include "race/game_state.h"
#include "race/session_clock.h"
#include "screens/main_menu.h"
#include "screens/setup_screen.h"
#include "world/world.h"

namespace {

enum class Role { Host, Guest };

// The online frame delay until the host start and the connect screen set it.
constexpr int OnlineFrameDelay = 50;

struct NetDriver {
    Role role = Role::Host;
    int port = 0;
    int guests = 0;    // host: connections to make of the first accepted guests
    int admitted = 0;  // host: guests moved to the connected part so far
    // 0 waiting for the entry page, 1 networking asked for, 2 connecting
    // (guest), 3 online.
    int state = 0;
    int connected = -1;
    int connecting = -1;
    int conns = -1;
    uint32_t frames = 0;
    std::thread connectThread;
    std::atomic<int> connectResult{0};  // 0 running, 1 connected, 2 failed
    int connectSlot = -1;
};

NetDriver Driver;

// Frames of connected records before the session starts are not looked at.
void IgnoreConnectedFrame(int, int, const uint8_t *)
{
}

bool NoConsoleLine(char *, int)
{
    return false;
}

void PrintLine(const char *text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

void ReportSession()
{
    if (SessionFrameCount != Driver.frames) {
        Driver.frames = SessionFrameCount;
        std::printf("frames %u\n", SessionFrameCount);
        std::fflush(stdout);
    }
    if (ConnCount != Driver.conns) {
        Driver.conns = ConnCount;
        std::printf("conns %d\n", ConnCount);
        std::fflush(stdout);
    }
}

// Every game packet a session frame applies is printed after its handler
// ran: the registered handlers, each wrapped once the session starts.
GamePacketHandler WrappedHandlers[MaxGamePacketType + 1];

void PrintAppliedPacket(int connIndex, const uint8_t *packet, int length)
{
    const GamePacketHandler handler = WrappedHandlers[packet[0]];
    if (handler != nullptr) {
        handler(connIndex, packet, length);
    }
    std::string hex;
    char digits[3];
    for (int k = 0; k < length; ++k) {
        std::snprintf(digits, sizeof(digits), "%02x", packet[k]);
        hex += digits;
    }
    const int ready = connIndex >= 0 && connIndex < ConnCount ? ConnTable[connIndex].ready : 0;
    std::printf("packet %u %d %s ready %d\n", SessionFrameCount, connIndex, hex.c_str(), ready);
    std::fflush(stdout);
}

void WrapGamePacketHandlers()
{
    for (int type = 0; type <= MaxGamePacketType; ++type) {
        if (GamePacketSize(type) != 0) {
            WrappedHandlers[type] = GetGamePacketHandler(type);
            SetGamePacketHandler(type, PrintAppliedPacket);
        }
    }
}

// The session runs from here on the setup page's online ticking.
void GoOnline()
{
    FrameDelay = OnlineFrameDelay;
    SetOnline(1);
    WrapGamePacketHandlers();
    const char *refused = OpenSetupFromMenu();
    Driver.state = 3;
    PrintLine(refused == nullptr ? "online" : "online refused");
}

// Host: the oldest connecting record (index 55) moves to the end of the
// connected part as connection admitted + 1, and the connecting records
// behind it move up one place.
void AdmitOldestGuest()
{
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lock(NetLock);
        SocketRecord &record = SocketTable[connected];
        record = SocketTable[SocketLimit];
        record.Renew();
        record.connIndex = static_cast<uint8_t>(Driver.admitted + 1);
        record.sendEnabled = 1;
        record.phase = 0;
        const int last = SocketTableSize - ConnectingSocketCount;
        for (int k = SocketLimit; k > last; --k) {
            SocketTable[k] = SocketTable[k - 1];
            SocketTable[k].Renew();
        }
        SocketTable[last].Clear();
        --ConnectingSocketCount;
        ConnectedSocketCount.store(connected + 1, std::memory_order_release);
    }
    ++Driver.admitted;
}

void StartHostSession()
{
    const int count = Driver.guests + 1;
    ResetSession(count, 0);
    std::memcpy(ConnTable[0].name, PlayerName.name, sizeof(PlayerName.name));
    for (int i = 1; i < count; ++i) {
        ConnTable[i].ucid = static_cast<uint8_t>(i);
        ConnTable[i].numToForward = static_cast<uint8_t>(Driver.guests);
        std::snprintf(ConnTable[i].name, sizeof(ConnTable[i].name), "guest %d", i);
    }
    GoOnline();
}

// Guest: what a connect thread does: the connection, then the record
// appended to the connected part under NetLock.
void ConnectToHost(NetAddress host, int slot)
{
    NetSocketService &net = NetSockets();
    NetError error = NetError::None;
    const NetSocket socket = net.OpenTcp(&error);
    if (socket == NoNetSocket || !net.ConnectTcp(socket, host, NetConnectTimeoutMs, &error)) {
        net.Close(socket);
        std::lock_guard<std::mutex> lock(NetLock);
        ConnectThreadSlots[slot].error = socket == NoNetSocket ? 5 : 1;
        ConnectThreadSlots[slot].state = 0;
        Driver.connectResult.store(2);
        return;
    }
    net.SetNoDelay(socket);
    {
        std::lock_guard<std::mutex> lock(NetLock);
        const int count = ConnectedSocketCount.load(std::memory_order_acquire);
        SocketRecord &record = SocketTable[count];
        record.Clear();
        record.socket = socket;
        record.peer = host;
        FormatDottedIp(host.ip, record.ipText);
        record.connIndex = 0;
        record.sendEnabled = 1;
        ConnectThreadSlots[slot].result = 2;
        ConnectThreadSlots[slot].state = 0;
        ConnectedSocketCount.store(count + 1, std::memory_order_release);
    }
    Driver.connectResult.store(1);
}

void StartGuestSession()
{
    const NetAddress host{NetLoopbackIp, static_cast<uint16_t>(Driver.port)};
    if (!UDPSetup(&host)) {
        PrintLine("udp 0");
        return;
    }
    ResetSession(2, 1);
    ConnTable[0].ucid = 0;
    ConnTable[1].ucid = 1;
    std::memcpy(ConnTable[1].name, PlayerName.name, sizeof(PlayerName.name));
    GoOnline();
}

void StepHost()
{
    if (Driver.state == 1) {
        PollSockets(CurrentScreen, IgnoreConnectedFrame);
        PollUdpSocket();
        // A guest accepted in this poll has not been read yet.
        while (Driver.admitted < Driver.guests && ConnectingSocketCount > 0) {
            AdmitOldestGuest();
        }
        ReportSocketCounts();
        if (Driver.guests > 0 && Driver.admitted == Driver.guests) {
            StartHostSession();
        }
        return;
    }
    ReportSocketCounts();
    ReportSession();
}

void StepGuest()
{
    if (Driver.state == 2) {
        const int result = Driver.connectResult.load();
        if (result == 0) {
            return;
        }
        Driver.connectThread.join();
        PrintLine(result == 1 ? "connected 1" : "connected 0");
        ReportSocketCounts();
        if (result == 1) {
            StartGuestSession();
        } else {
            Driver.state = 4;
        }
        return;
    }
    if (Driver.state == 3) {
        ReportSocketCounts();
        ReportSession();
    }
}

// Called by the program once a pass, before its game clock moves on.
void DriverSleep(int ms)
{
    PlatformSleepMs(ms);
    const bool worldReady = CurrentWorld != nullptr && !WorldIsLoading(CurrentWorld);
    if (Driver.state == 0 && worldReady && IsMainMenuIdle()) {
        Driver.state = 1;
        NetworkDebug = 1;
        const bool asHost = Driver.role == Role::Host;
        if (asHost) {
            std::snprintf(GamePort, sizeof(GamePort), "%d", Driver.port);
        }
        const bool started = StartNetworking(asHost, CurrentScreen) && NetworkingStarted;
        PrintLine(started ? "networking 1" : "networking 0");
        if (started && !asHost) {
            Driver.state = 2;
            Driver.connectSlot = GetFreeThreadSlot();
            ConnectThreadSlots[Driver.connectSlot].state = 1;
            Driver.connectThread = std::thread(ConnectToHost, NetAddress{NetLoopbackIp, static_cast<uint16_t>(Driver.port)},
                                               Driver.connectSlot);
        }
        return;
    }
    if (!NetworkingStarted) {
        return;
    }
    if (Driver.role == Role::Host) {
        StepHost();
    } else {
        StepGuest();
    }
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: kzv_net_driver host <port> [guests=<n>] [program options]\n"
                 "       kzv_net_driver guest <port> [program options]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        return Usage();
    }
    if (std::strcmp(argv[1], "host") == 0) {
        Driver.role = Role::Host;
    } else if (std::strcmp(argv[1], "guest") == 0) {
        Driver.role = Role::Guest;
    } else {
        return Usage();
    }
    Driver.port = std::atoi(argv[2]);
    int firstOption = 3;
    if (Driver.role == Role::Host && argc > 3 && std::strncmp(argv[3], "guests=", 7) == 0) {
        Driver.guests = std::atoi(argv[3] + 7);
        if (Driver.guests < 1 || Driver.guests >= ConnTableSize) {
            return Usage();
        }
        firstOption = 4;
    }
    GraphicsEnabled = 0;

    ProgramServices services{};
    services.sleepMs = DriverSleep;
    services.readConsoleLine = NoConsoleLine;
    services.noDisplay = 1;
    SetProgramServices(services);
    // The program's own arguments: its name, then the options given.
    std::vector<char *> args{argv[0]};
    for (int k = firstOption; k < argc; ++k) {
        args.push_back(argv[k]);
    }
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    const int code = RunProgram(count, args.data());
    if (Driver.connectThread.joinable()) {
        Driver.connectThread.join();
    }
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    return code;
}
