// InSim's transport fed by four TCP guests and four UDP senders on the
// tests' scripted network, with a wall clock that steps across the wrap of
// its u32 milliseconds. After every step: the slots are consistent, and
// everything InSim sent is whole packets (a TCP stream cut by its size
// bytes, each datagram one packet).
//
// Input: byte 0 the setting (bit 0: an admin password "boss"; bit 1: TCP
// sends take at most 5 bytes a call, so that packets wait in the emergency
// store); then steps, each a control byte (bits 0-2: the channel, 0-3 a TCP
// guest, 4-7 a UDP sender; bits 3-5: the clock moves 0, 1, 100, 4999, 5001,
// 29999, 30001 or 70001 ms; bit 6: the TCP guest closes after sending; bit
// 7: a poll without sending) and one segment or datagram: a length byte n
// and n bytes (fewer at the end of the input). A step with bit 7 uses its
// segment on the buttons instead: bytes 0-1 a button index (modulo 512),
// byte 2 the click flags (bit 4: the user clears the local buttons, bit 5
// those from the host), the rest a typed text for that button.
//
// The buttons the guests make are built into interface items after every
// step; each record's text must end with a zero within its length, and
// the summary word must hold the bits of every button in use.
//
// Every request handler runs: against a race of three players, a game
// session and a current screen, with a command interpreter whose services
// only record (nothing is started, no file named) and a sound device on the
// manual clock (no system device opens).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sound_output.h"
#include "core/command_interpreter.h"
#include "core/file_handover.h"
#include "core/game_clock.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "insim/insim_requests.h"
#include "insim/insim_transport.h"
#include "platform/sound_device.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/version_text.h"
#include "tests/net/fake_network.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

constexpr uint16_t FuzzInSimPort = 29999;
constexpr int FuzzTcpGuests = 4;

uint32_t FuzzInSimClock = 0;

uint32_t FuzzInSimNow()
{
    return FuzzInSimClock;
}

// Whole packets: each size byte a multiple of 4 from 4 up, as many bytes
// as it says. A stream may end inside a packet (its rest waits in the
// store); the whole packets are taken off its front.
void CheckInSimPackets(std::vector<uint8_t> &bytes, bool stream)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t n = bytes[at];
        if (n < 4 || n % 4 != 0) {
            std::abort();
        }
        if (at + n > bytes.size()) {
            if (!stream) {
                std::abort();
            }
            break;
        }
        at += n;
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void CheckInSimSlots()
{
    for (const InSimGuest &guest : InSimGuests) {
        if (guest.state > InSimTcpGuest || guest.receiveCount > InSimReceiveBufferSize) {
            std::abort();
        }
        const bool tcp = guest.state == InSimTcpWaiting || guest.state == InSimTcpGuest;
        if (tcp != (guest.socket != NoNetSocket)) {
            std::abort();
        }
        if (guest.state == InSimFree && (guest.name[0] != 0 || guest.store != nullptr)) {
            std::abort();
        }
    }
}

// The buttons as the guests left them: texts ended within their records,
// free records without texts, the items inside the table.
void CheckInSimButtons()
{
    uint32_t summary = 0;
    for (const InSimButton &button : InSimButtons) {
        if (!button.inUse) {
            if (button.text != nullptr) {
                std::abort();
            }
            continue;
        }
        summary |= InSimButtonsAny;
        if ((button.text == nullptr) != (button.textLength == 0)) {
            std::abort();
        }
        if (button.text != nullptr && button.text[button.textLength - 1] != 0) {
            std::abort();
        }
        if (button.header[InSimButtonClickIdAt] >= InSimClickIdLimit) {
            std::abort();
        }
    }
    if ((InSimButtonSummary() & InSimButtonsAny) != summary) {
        std::abort();
    }
    BeginInterfaceFrame();
    BuildInSimButtonItems(CurrentScreen, 1);
    if (InterfaceItemCount > InterfaceItemLimit) {
        std::abort();
    }
}

// A step on the buttons: a click, the clear keys and a typed text.
void UseInSimButton(const uint8_t *bytes, int n)
{
    if (n < 3) {
        return;
    }
    const int index = (bytes[0] | (bytes[1] << 8)) % InSimButtonCount;
    const int flags = bytes[2];
    if (flags & 16) {
        ClearLocalButtons();
    }
    if (flags & 32) {
        ClearHostButtons();
    }
    InSimButtonClick(CurrentScreen, flags & 15, index);
    if (n > 3) {
        char text[128];
        const int length = n - 3 < 127 ? n - 3 : 127;
        std::memcpy(text, bytes + 3, static_cast<size_t>(length));
        text[length] = 0;
        InSimButtonText(CurrentScreen, text, index);
    }
}

// What the handlers act on: a race with players, a session, a screen and an
// interpreter that records what it would have done.
GameSession *FuzzSession = nullptr;
MenuPage FuzzScreen;
int FuzzRecorded = 0;

void SetUpInSimWorld()
{
    RegisterInSimRequests();
    SoundDeviceUseManualClock(true);
    CommandServices commands{};
    commands.printMessage = [](const char *, int) { ++FuzzRecorded; };
    commands.startProcess = [](const char *, const char *, int) {
        ++FuzzRecorded;
        return 0;
    };
    commands.sessionCommand = [](SessionCommand, const char *, int) -> const char * {
        ++FuzzRecorded;
        return nullptr;
    };
    commands.handleHostCommand = [](const char *, int, char *result, int size) {
        ++FuzzRecorded;
        if (size > 0) {
            result[0] = 0;
        }
        return 0;
    };
    SetCommandServices(commands);
    RaceObject *race = CreateRaceObject();
    for (uint8_t id = 1; id <= 3; ++id) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Driver %d", id);
        info.playerId = id;
        race->AddSlot(info);
    }
    FuzzSession = new GameSession;
    GameSessionPtr = FuzzSession;
    CurrentScreen = &FuzzScreen;
}

void TearDownInSimWorld()
{
    DeleteRaceObject();
    GameSessionPtr = nullptr;
    delete FuzzSession;
    FuzzSession = nullptr;
    CurrentScreen = nullptr;
    StopDirectSound();
    SetCommandServices(CommandServices{});
    InSimTimeStop = 0;
    PendingClockStep = 0;
    PendingFileType = PendingFileNone;
    ScreenshotRequest = 0;
    WindowModeRequest = 0;
    FullScreenModeRequest = -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::strcpy(DebugLogPath, "/dev/null");
    if (size < 1) {
        return 0;
    }
    if (VersionText[0] == 0) {
        SetVersionText();
    }
    FakeNetwork net;
    const int setting = data[0];
    GameIp[0] = 0;
    std::strcpy(GameAdmin, setting & 1 ? "boss" : "");
    FuzzInSimClock = 0xffff0000u;
    SetInSimClock(FuzzInSimNow);
    CopyString(InSimPortText, "29999", InSimPortTextSize);
    if (!InSimStart()) {
        std::abort();
    }
    SetUpInSimWorld();
    FakeNetwork::Peer peers[FuzzTcpGuests];
    std::vector<uint8_t> streams[FuzzTcpGuests];
    for (FakeNetwork::Peer &peer : peers) {
        peer = net.ConnectPeer(FuzzInSimPort);
        if (setting & 2) {
            net.SetPeerWindow(peer, 5);
        }
    }

    static const uint32_t ClockSteps[8] = {0, 1, 100, 4999, 5001, 29999, 30001, 70001};
    size_t at = 1;
    while (at + 2 <= size && InSimActive()) {
        const int control = data[at];
        const int n = data[at + 1];
        at += 2;
        const int available = static_cast<int>(size - at) < n ? static_cast<int>(size - at) : n;
        const uint8_t *bytes = data + at;
        at += static_cast<size_t>(available);
        const int channel = control & 7;
        FuzzInSimClock += ClockSteps[(control >> 3) & 7];
        if (control & 128) {
            UseInSimButton(bytes, available);
        } else {
            if (channel < FuzzTcpGuests) {
                FakeNetwork::Peer &peer = peers[channel];
                if (net.ClosedByUs(peer)) {
                    peer = net.ConnectPeer(FuzzInSimPort);
                    streams[channel].clear();
                }
                net.PeerSend(peer, bytes, available);
                if (control & 64) {
                    net.PeerClose(peer);
                }
            } else {
                // Two addresses with two ports each.
                const NetAddress from = {NetLoopbackIp + static_cast<uint32_t>(channel >> 1),
                                         static_cast<uint16_t>(50000 + (channel & 1))};
                net.SendDatagram({NetLoopbackIp, FuzzInSimPort}, from, bytes, available);
            }
        }
        InSimPoll();
        CheckInSimSlots();
        CheckInSimButtons();
        for (int k = 0; k < FuzzTcpGuests; ++k) {
            const std::vector<uint8_t> got = net.TakePeerReceived(peers[k]);
            streams[k].insert(streams[k].end(), got.begin(), got.end());
            CheckInSimPackets(streams[k], true);
        }
        for (FakeNetwork::Datagram &datagram : net.TakeAllSentDatagrams()) {
            CheckInSimPackets(datagram.bytes, false);
        }
    }
    InSimStop();
    // The buttons that came through the host outlive InSim; the next input
    // starts without them.
    InSimDeleteAllButtons();
    BeginInterfaceFrame();
    TearDownInSimWorld();
    SetInSimClock(nullptr);
    GameAdmin[0] = 0;
    return 0;
}
