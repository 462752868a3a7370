#pragma once

// Guests' requests against the program's own state: InSim on the scripted
// network with the request handlers registered, the command interpreter's
// services recorded (nothing is started), the race's game packets captured
// and a race of bare players made on request. Packets are written byte by
// byte from their layouts.

#include <string>
#include <vector>

#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/config_file.h"
#include "core/file_handover.h"
#include "core/game_clock.h"
#include "core/shell_globals.h"
#include "insim/insim_events.h"
#include "insim/insim_fixture.h"
#include "insim/insim_requests.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/render_device.h"
#include "vehicle/car_race_services.h"

namespace insim_test {

inline void PutU16(Bytes &p, int at, uint32_t value)
{
    p[at] = static_cast<uint8_t>(value);
    p[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(Bytes &p, int at, uint32_t value)
{
    PutU16(p, at, value & 0xffff);
    PutU16(p, at + 2, value >> 16);
}

// A packet of the size and type with byte 3 and zeroed fields.
inline Bytes Packet(int size, uint8_t type, uint8_t reqI, uint8_t byte3 = 0)
{
    Bytes p(static_cast<size_t>(size), 0);
    p[0] = static_cast<uint8_t>(size);
    p[1] = type;
    p[2] = reqI;
    p[3] = byte3;
    return p;
}

inline Bytes Small(uint8_t subtype, uint32_t value)
{
    Bytes p = Packet(8, 4, 0, subtype);
    PutU32(p, 4, value);
    return p;
}

// A text packet: the text at `at`, zero-padded to the packet's end.
inline Bytes TextPacket(int size, uint8_t type, int at, const std::string &text, uint8_t byte3 = 0)
{
    Bytes p = Packet(size, type, 0, byte3);
    std::memcpy(&p[static_cast<size_t>(at)], text.data(), std::min<size_t>(text.size(), p.size() - at));
    return p;
}

inline Bytes Mst(const std::string &text)
{
    return TextPacket(68, 13, 4, text);
}

inline Bytes Replay(uint8_t reqI, const std::string &name, uint8_t kind = 0, uint32_t position = 0)
{
    Bytes p = Packet(80, 48, reqI);
    p[4] = kind;
    PutU32(p, 8, position);
    std::memcpy(&p[16], name.data(), std::min<size_t>(name.size(), 64));
    return p;
}

inline Bytes Screenshot(uint8_t reqI, const std::string &name)
{
    Bytes p = Packet(40, 49, reqI);
    std::memcpy(&p[8], name.data(), std::min<size_t>(name.size(), 32));
    return p;
}

// What the command interpreter was asked for while a test ran.
struct Interpreter {
    std::vector<std::string> chats;
    std::vector<std::string> spawned;
    std::vector<std::string> sessions;
    int rateChecks = 0;
};
inline Interpreter Asked;

class InSimRequestsTest : public InSimFixture {
protected:
    void SetUp() override
    {
        InSimFixture::SetUp();
        RegisterInSimRequests();
        Asked = Interpreter{};
        savedRaceServices = RaceServices;
        savedRaceLinks = RaceLinks;
        RaceServices.queueGamePacketRec = [](const uint8_t *bytes, int n) { queued.emplace_back(bytes, bytes + n); };
        RaceServices.queueGamePacket = RaceServices.queueGamePacketRec;
        RaceLinks.flushGameBatch = [] { ++flushes; };
        queued.clear();
        flushes = 0;
        CommandServices commands{};
        commands.printMessage = [](const char *text, int colour) {
            AddMessageLine(text, &MessageColours[colour], MessageTargetSystem);
        };
        commands.printPlayerChat = [](const char *text) { Asked.chats.push_back(text); };
        commands.canSendChatNow = [] {
            ++Asked.rateChecks;
            return 1;
        };
        commands.startProcess = [](const char *program, const char *argument, int) {
            Asked.spawned.push_back(std::string(program) + " " + argument);
            return 0;
        };
        commands.sessionCommand = [](SessionCommand command, const char *argument, int) -> const char * {
            Asked.sessions.push_back(std::to_string(command) + ":" + argument);
            return nullptr;
        };
        SetCommandServices(commands);
        ResetProgramState();
    }

    void TearDown() override
    {
        DeleteRaceObject();
        SetCommandServices(CommandServices{});
        RaceServices = savedRaceServices;
        RaceLinks = savedRaceLinks;
        ResetProgramState();
        InSimFixture::TearDown();
    }

    // Offline, not dedicated, time running, nothing pending.
    static void ResetProgramState()
    {
        OnlineFlag = 0;
        IsHost = 0;
        MultiplayerReplayPlaying = 0;
        DedicatedMode = DedicatedNone;
        InSimTimeStop = 0;
        PendingClockStep = 0;
        PendingFileType = PendingFileNone;
        InSimReplayConnection = InSimNoPendingSlot;
        InSimShotConnection = InSimNoPendingSlot;
        ScreenshotRequest = 0;
    }

    // A race of players with these ids, in slot order.
    RaceObject *RaceOf(std::initializer_list<uint8_t> ids)
    {
        RaceObject *race = CreateRaceObject();
        for (const uint8_t id : ids) {
            PlayerInfo info{};
            std::snprintf(info.name, sizeof(info.name), "P%d", id);
            info.playerId = id;
            race->AddSlot(info);
        }
        return race;
    }

    // The packets a TCP guest received since the last look, the state
    // packet left out.
    std::vector<Bytes> Replies(FakeNetwork::Peer peer) { return SplitPackets(Received(peer)); }

    static inline std::vector<Bytes> queued;
    static inline int flushes = 0;

private:
    CarRaceServices savedRaceServices{};
    RaceLinkServices savedRaceLinks{};
};

}  // namespace insim_test
