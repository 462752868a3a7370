// A fresh process for the process tests of the multiplayer transport (the
// socket layer, game batches, dispatch rules and the session packets) and
// of programs racing together on the local network. It runs the program's
// own start-up and main loop in the current folder (a run folder of the
// default data), on the system's clock:
//   kzv_net_driver host <port> [guests=<n>] [program options, e.g. /log=net.log]
//   kzv_net_driver guest <port> [program options]
//   kzv_net_driver run [program options]
//
// run: the program exactly as started with those options (after the
// environment's switches: KZV_TEST_RECORDING_DEVICE=1 runs it headless on
// the recording device; without it, with a DISPLAY, it opens its window),
// with no call of the driver into the session or the sockets. It hosts,
// joins ("mp" in its autoexec script), races and leaves as the program does.
// Its standard input goes to the program's console as typed lines (a
// dedicated host's console reads them).
//
// host and guest run with graphics off as on a dedicated host. Once the
// entry page is idle they start networking with the network debug lines on.
//
// host: listens on <port> (the "Game Port " setting) and polls the TCP and
// UDP sockets every pass. With guests=<n> (1..47) the host goes online at
// once, alone, with the frame delay 50 on the race setup page, whose online
// ticking runs the session and the sockets, and admits the first n guests
// one at a time through the session packets, standing in for the join
// handshake and the joiner's requests:
//   1. A connecting guest's first frame is its join request, 58 bytes:
//      {player name 32 bytes, user name 24 bytes, u16 UDP port}; any other
//      first frame closes it. The record keeps the user name and the UDP
//      address (the TCP peer's address with that port), as the handshake
//      and the scrutineering would leave them.
//   2. While no guest is joining, the oldest requesting guest is admitted as
//      the handshake's AdmitNewGuest will admit it: phase 1, stamp now,
//      connIndex ConnCount, JoinerState 2, the record moved to the end of
//      the connected part with its send gate closed, and MP_GUEST_CONNECTING
//      queued.
//   3. Once the session ran that packet (JoinerState 3), MP_NEW_USER is
//      queued with the ucid the join transfer would offer
//      (NextFreePlayerId), admin byte 0 and the request's two names, and
//      JoinerState becomes JS_PROTECTED, as the host's answer to the
//      joiner's new-user request will; the session's MP_NEW_USER ends the
//      join. A join the session cancels still counts as one of the n.
// Its standard input takes driver commands, one a line: "config <n>" asks
// the host's own track change to configuration n of the current site, flip
// and lighting kept (the setup page's track request); other lines go to
// the program's console.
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
// changes, "joiner <JoinerState>" and "runlag <RunLag>" whenever they
// change, "admitted <connIndex>" and "new user <ucid>" at those steps,
// "packet <frame> <conn> <hex bytes> ready <0|1>" for each game packet a
// session frame applied (with the sender's ready byte after it), and
// "exit <code>" at the end.
//
// In every mode the driver watches the program after each of its sleeps
// (the end of a pass) and prints
//   "hash <race tick> <8 hex>": the race's state hash (ReplayStateHash, as
//     the replay driver prints it) when the race tick is new and at least
//     50 ticks past the last one printed (the first tick seen, and the
//     first of a race started again, always);
//   "sync <session frame> <40 hex>": each state checksum block the program
//     computed at a sync request, with the frame it was computed at;
//   "ai <race tick> <player> mode <m> counting <0|1> node <n> announce <a>
//     moving <0|1> engine <0|1> lights <l> speed <m/s>": a computer driver
//     of this program whenever one of those words (but the speed) changed,
//     so a driver that never leaves the grid shows where it stopped.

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
#include "app/program_environment.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/state_checksum.h"
#include "net/track_change.h"
#include "platform/console_input.h"
#include "platform/net_socket.h"
#include "platform/timer.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "screens/main_menu.h"
#include "screens/setup_screen.h"
#include "tests/tools/replay_state_hash.h"
#include "vehicle/car_object.h"
#include "world/world.h"

namespace {

enum class Role { Host, Guest, Run };

// The least distance in race ticks between two printed hashes.
constexpr int64_t HashTickSpacing = 50;

// The online frame delay until the host start and the connect screen set it.
constexpr int OnlineFrameDelay = 50;

// The join request of the stand-in handshake: {player name, user name, u16
// UDP port}.
constexpr int JoinNameSize = 32;
constexpr int JoinUserNameSize = 24;
constexpr int JoinRequestSize = JoinNameSize + JoinUserNameSize + 2;
// JoinerState once MP_GUEST_CONNECTING sent the admitted message.
constexpr int JoinerAdmittedMessageSent = 3;
// The record's handshake step once its join request came.
constexpr uint8_t HandshakeDone = 3;

// A guest's player name from its join request, by socket (a record moves in
// the table; its socket stays).
struct JoinName {
    NetSocket socket;
    char name[JoinNameSize];
};

struct NetDriver {
    Role role = Role::Host;
    int port = 0;
    int guests = 0;    // host: guests to admit
    int admitted = 0;  // host: guests admitted so far
    // 0 waiting for the entry page, 1 networking asked for, 2 connecting
    // (guest), 3 online.
    int state = 0;
    int connected = -1;
    int connecting = -1;
    int conns = -1;
    int joinerState = -1;
    int runLag = -1;
    uint32_t frames = 0;
    std::vector<JoinName> joinNames;
    char joinerName[JoinNameSize] = {};  // the guest being admitted
    std::thread connectThread;
    std::atomic<int> connectResult{0};  // 0 running, 1 connected, 2 failed
    int connectSlot = -1;
    int64_t lastHashTick = -1;  // the race tick of the last hash printed
    std::string computerDrivers[MaxRaceSlots];  // by slot: the words printed last
    uint32_t blocksSeen = 0;    // state checksum blocks printed
};

NetDriver Driver;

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

// Prints "<key> <value>" when the value changed since the last print.
void ReportChange(const char *key, int value, int *printed)
{
    if (value != *printed) {
        *printed = value;
        std::printf("%s %d\n", key, value);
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
    ReportChange("conns", ConnCount, &Driver.conns);
    ReportChange("joiner", JoinerState, &Driver.joinerState);
    ReportChange("runlag", RunLag, &Driver.runLag);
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

// Host: the stand-in handshake. A connecting guest's first frame is its
// join request; anything else closes it, as the least handshake does.
void TakeJoinRequest(int arg, int size, const uint8_t *bytes)
{
    const int index = SocketLimit - arg;
    if (index < 0 || index >= SocketTableSize) {
        return;
    }
    SocketRecord &record = SocketTable[index];
    if (size != JoinRequestSize || record.handshakeStep == HandshakeDone) {
        record.CloseSocket();
        record.Renew();
        return;
    }
    // A socket number of a guest that left may come back with a new guest.
    std::erase_if(Driver.joinNames, [&](const JoinName &old) { return old.socket == record.socket; });
    JoinName join{record.socket, {}};
    std::memcpy(join.name, bytes, JoinNameSize);
    join.name[JoinNameSize - 1] = 0;
    Driver.joinNames.push_back(join);
    std::memcpy(record.userName, bytes + JoinNameSize, JoinUserNameSize);
    record.userName[JoinUserNameSize - 1] = 0;
    const int at = JoinNameSize + JoinUserNameSize;
    record.udpAddress = NetAddress{record.peer.ip, static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8)};
    record.handshakeStep = HandshakeDone;
}

// The connecting record at index k moves to the end of the connected part;
// the connecting records behind it move up one place.
void MoveToConnected(int k)
{
    std::lock_guard<std::mutex> lock(NetLock);
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    SocketRecord &record = SocketTable[connected];
    record = SocketTable[k];
    record.Renew();
    const int last = SocketTableSize - ConnectingSocketCount;
    for (int j = k; j > last; --j) {
        SocketTable[j] = SocketTable[j - 1];
        SocketTable[j].Renew();
    }
    SocketTable[last].Clear();
    --ConnectingSocketCount;
    ConnectedSocketCount.store(connected + 1, std::memory_order_release);
}

// Host: the oldest guest whose join request came is admitted as the join
// handshake will admit it.
void AdmitNextGuest()
{
    for (int arg = 0; arg < ConnectingSocketCount; ++arg) {
        const int k = SocketLimit - arg;
        SocketRecord &record = SocketTable[k];
        if (record.socket == NoNetSocket || record.handshakeStep != HandshakeDone) {
            continue;
        }
        std::memset(Driver.joinerName, 0, sizeof(Driver.joinerName));
        for (size_t n = 0; n < Driver.joinNames.size(); ++n) {
            if (Driver.joinNames[n].socket == record.socket) {
                std::memcpy(Driver.joinerName, Driver.joinNames[n].name, JoinNameSize);
                Driver.joinNames.erase(Driver.joinNames.begin() + static_cast<std::ptrdiff_t>(n));
                break;
            }
        }
        record.phase = PhaseHandshaking;
        record.stamp = GameClock;
        record.connIndex = static_cast<uint8_t>(ConnCount);
        record.sendEnabled = 0;
        record.fill = 0;
        JoinerState = 2;
        MoveToConnected(k);
        const uint8_t connecting[4] = {MP_GUEST_CONNECTING, 0, 0, 0};
        QueueGamePacket(connecting, sizeof(connecting));
        ++Driver.admitted;
        std::printf("admitted %d\n", ConnCount);
        std::fflush(stdout);
        return;
    }
}

// Host: the joiner's new user, once the admitted message went out.
void AnnounceNewUser()
{
    const int connected = ConnectedSocketCount.load(std::memory_order_acquire);
    if (connected < 1) {
        return;
    }
    const SocketRecord &record = SocketTable[connected - 1];
    uint8_t packet[NewUserPacketSize] = {MP_NEW_USER, NextFreePlayerId(), 0, 0};
    std::memcpy(packet + NewUserNameAt, Driver.joinerName, JoinNameSize);
    std::memcpy(packet + NewUserUserNameAt, record.userName, JoinUserNameSize);
    QueueGamePacket(packet, sizeof(packet));
    JoinerState = JS_PROTECTED;
    std::printf("new user %d\n", packet[1]);
    std::fflush(stdout);
}

// Host: online alone at once; the guests join the running session.
void StartHostSession()
{
    ResetSessionAsHost();
    SocketLinks.handleNewGuestPacket = TakeJoinRequest;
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
        PollSockets(CurrentScreen, nullptr);
        PollUdpSocket();
        ReportSocketCounts();
        if (Driver.guests > 0) {
            StartHostSession();
        }
        return;
    }
    if (JoinerState == JS_NONE && Driver.admitted < Driver.guests) {
        AdmitNextGuest();
    } else if (JoinerState == JoinerAdmittedMessageSent) {
        AnnounceNewUser();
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

// The race's state hash at a new race tick, at most every 50th; a race
// started again (its tick back below the last printed) starts the count
// afresh.
void ObserveRace()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    const int64_t tick = race->tick;
    if (Driver.lastHashTick >= 0 && tick >= Driver.lastHashTick && tick < Driver.lastHashTick + HashTickSpacing) {
        return;
    }
    Driver.lastHashTick = tick;
    std::printf("hash %lld %08x\n", static_cast<long long>(tick), ReplayStateHash(*race));
    std::fflush(stdout);
}

// The words of each local computer driver, printed when they change.
void ObserveComputerDrivers()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || GameSessionPtr == nullptr) {
        return;
    }
    const int lights = CurrentWorld != nullptr ? CurrentWorld->startLightState : -1;
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        const PlayerSlot &slot = race->slots[i];
        const CarObject *car = slot.car;
        if (slot.ai == nullptr || car == nullptr || car->isRemote) {
            continue;
        }
        const AiDriver &ai = *slot.ai;
        char words[160];
        std::snprintf(words, sizeof words, "%d mode %u counting %d node %d announce %d moving %d engine %d lights %d",
                      slot.info.playerId, ai.mode, ai.countdown != 0 ? 1 : 0, ai.follower.node, car->announcePending,
                      car->moving != 0 ? 1 : 0, car->engine.running != 0 ? 1 : 0, lights);
        if (Driver.computerDrivers[i] == words) {
            continue;
        }
        Driver.computerDrivers[i] = words;
        std::printf("ai %u %s speed %.2f\n", race->tick, words, static_cast<double>(car->speed));
        std::fflush(stdout);
    }
}

// Each state checksum block the program computed since the last look.
void ObserveStateChecksum()
{
    const uint32_t count = StateChecksumBlockCount();
    if (count == Driver.blocksSeen) {
        return;
    }
    Driver.blocksSeen = count;
    char hex[2 * SyncCheckPacketSize + 1];
    for (int k = 0; k < SyncCheckPacketSize; ++k) {
        std::snprintf(hex + 2 * k, 3, "%02x", StateChecksumBlock[k]);
    }
    std::printf("sync %u %s\n", StateChecksumBlockFrame(), hex);
    std::fflush(stdout);
}

// Called by the program once a pass, before its game clock moves on.
void DriverSleep(int ms)
{
    PlatformSleepMs(ms);
    ObserveRace();
    ObserveComputerDrivers();
    ObserveStateChecksum();
    if (Driver.role == Role::Run) {
        return;
    }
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

// Driver commands on standard input; other lines go to the program's
// console.
bool RunDriverCommand(const char *line)
{
    int config = 0;
    if (std::sscanf(line, "config %d", &config) != 1) {
        return false;
    }
    RequestTrackChange(MapName, config, TrackFlip, TrackLighting);
    std::printf("config %d asked\n", config);
    std::fflush(stdout);
    return true;
}

bool DriverConsoleLine(char *out, int size)
{
    while (PlatformReadConsoleLine(out, size)) {
        if (!RunDriverCommand(out)) {
            return true;
        }
    }
    return false;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: kzv_net_driver host <port> [guests=<n>] [program options]\n"
                 "       kzv_net_driver guest <port> [program options]\n"
                 "       kzv_net_driver run [program options]\n");
    return 2;
}

// The program as its own entry runs it, with the driver's watch after each
// sleep.
int RunAsProgram(int argc, char **argv)
{
    Driver.role = Role::Run;
    ProgramServices services{};
    services.sleepMs = DriverSleep;
    ReadProgramEnvironment(services);
    SetProgramServices(services);
    std::vector<char *> args{argv[0]};
    for (int k = 2; k < argc; ++k) {
        args.push_back(argv[k]);
    }
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    const int code = RunProgram(count, args.data());
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    return code;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return RunAsProgram(argc, argv);
    }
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
    services.readConsoleLine = DriverConsoleLine;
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
