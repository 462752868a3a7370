// InSim buttons through an online host: an invisible dedicated host
// (kzv /host=Loop /dedicated=invisible /port=P /usemaster=no /insim=I) and
// a guest with graphics on the test's X display that joins it by
// "mp 127.0.0.1 P" in its data\script\autoexec.kzv, each with this test's
// InSim client (tests/insim/insim_client.h). A second client of the host,
// without the local flag, places buttons for every connection (ucid 255):
// the guest's lobby shows them and its screenshot (IS_SSH) holds their
// faces; a click on the guest, made as a person makes it with xdotool,
// reaches that client as IS_BTC with the guest's connection id; a typed
// text as IS_BTT; the guest's Shift+I as BFN_USER_CLEAR with its
// connection id in byte 4. The client's BFN_CLEAR, and then its close,
// take the button off the guest's screen. Where the buttons stand and how
// many passes ran come from the guest's frame dump (KZV_JOURNEY_DUMP,
// docs/journeys.md). No program meets an invalid packet.
//
// The InSim requests and events between the two programs: IS_ISM names the
// host as host and the guest as not; the host reports the guest's
// connection as it joins (IS_NCN) and on TINY_NCN, and its leave (IS_CNL);
// IS_MTC to the guest's connection reaches the guest's client as IS_MSO;
// a guest's chat line that begins with the message prefix of one of the
// host's InSim guests reaches that guest as IS_MSO kind 2, not the host's
// other guests, and the guest's screen does not show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bmp_file.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/screen_input.h"
#include "tests/net/session_program.h"
#include "tests/sanitized_build.h"
#include "tests/test_display.h"

namespace {

namespace fs = std::filesystem;
using child_process::ChildDisplay;
using child_process::WaitFor;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::Button;
using insim_client::InSimClient;
using insim_client::Received;
using session_program::PacketsOf;
using session_program::SessionProgram;
using session_program::UnusedPort;

constexpr int OnlineTimeScale = SanitizedBuild ? 4 : 1;
// A reply, a relayed packet or a few of the guest's passes under the
// software OpenGL driver.
constexpr int RelayPassMs = 20000 * OnlineTimeScale;
constexpr int RelayExitMs = 10000 * OnlineTimeScale;
// The guest's join: its connect screen's road to the session.
constexpr int RelayJoinMs = 60000;
constexpr uint8_t IsIsmType = 10;
constexpr uint8_t IsMtcType = 14;
constexpr int MtcSize = 72;
constexpr uint8_t IsNcnType = 18;
constexpr uint8_t IsCnlType = 19;
constexpr uint8_t TinyIsmType = 10;
constexpr uint8_t TinyNcnType = 13;
// IS_MSO kind of a line for the guests of one prefix.
constexpr uint8_t MsoPrefix = 2;
constexpr const char *RelayInvalidPacket = "Invalid (";

// The buttons of the host's placer: a light clickable one, and a dark one
// with a caption that opens a text entry.
constexpr uint8_t LightClickId = 1;
constexpr uint8_t LightReqI = 7;
constexpr uint8_t EntryClickId = 2;
constexpr uint8_t EntryReqI = 8;
constexpr const char *LightText = "Relay";
constexpr const char *EntryText = "Enter";
constexpr const char *EntryCaption = "Your word";

Button LightButton()
{
    Button button;
    button.reqI = LightReqI;
    button.ucid = insim_client::EveryConnection;
    button.clickId = LightClickId;
    button.style = insim_client::StyleClickable | insim_client::StyleLight | 1;
    button.left = 70;
    button.top = 60;
    button.width = 60;
    button.height = 16;
    button.text = LightText;
    return button;
}

Button EntryButton()
{
    Button button;
    button.reqI = EntryReqI;
    button.ucid = insim_client::EveryConnection;
    button.clickId = EntryClickId;
    button.style = insim_client::StyleClickable | insim_client::StyleDark | 3;
    button.typeIn = 20;
    button.left = 70;
    button.top = 90;
    button.width = 60;
    button.height = 16;
    button.text = EntryText;
    button.hasCaption = true;
    button.caption = EntryCaption;
    return button;
}

// IS_MTC: a message to one connection (ucid), 64 bytes of text.
Bytes BuildMtc(uint8_t reqI, uint8_t ucid, const std::string &text)
{
    Bytes packet(MtcSize, 0);
    packet[0] = MtcSize;
    packet[1] = IsMtcType;
    packet[2] = reqI;
    packet[4] = ucid;
    std::copy(text.begin(), text.begin() + static_cast<long>(std::min<size_t>(text.size(), 63)), packet.begin() + 8);
    return packet;
}

// --- The guest's frame dump (tests/insim/screen_input.h) ---

using RelayItem = screen_input::DumpItem;
using RelayFrame = screen_input::Frame;
using screen_input::ReadFrame;

double ChangedShare(const RgbImage &before, const RgbImage &after, const RelayItem &box)
{
    int changed = 0;
    int n = 0;
    for (int y = std::max(box.y0, 0); y < std::min({box.y1, before.height, after.height}); ++y) {
        for (int x = std::max(box.x0, 0); x < std::min({box.x1, before.width, after.width}); ++x) {
            const size_t at = (static_cast<size_t>(y) * after.width + x) * 3;
            const size_t was = (static_cast<size_t>(y) * before.width + x) * 3;
            const int d = std::abs(after.pixels[at] - before.pixels[was]) +
                          std::abs(after.pixels[at + 1] - before.pixels[was + 1]) +
                          std::abs(after.pixels[at + 2] - before.pixels[was + 2]);
            changed += d > 60 ? 1 : 0;
            ++n;
        }
    }
    return n > 0 ? static_cast<double>(changed) / n : 0;
}

class InSimButtonsOnlineProcessTest : public testing::Test {
protected:
    // Every client pumped (keep-alives answered) until done() or the
    // time-out.
    bool Until(const std::function<bool()> &done, int timeoutMs)
    {
        return WaitFor(
            [&] {
                host.Pump();
                guest.Pump();
                PumpPlacer();
                return done();
            },
            timeoutMs);
    }
    void PumpPlacer()
    {
        if (placerOpen) {
            placer.Pump();
            const Bytes keepAlive = insim_client::BuildTiny(0, insim_client::TinyNone);
            for (; placerAnswered < placer.Log().size(); ++placerAnswered) {
                if (placer.Log()[placerAnswered].bytes == keepAlive) {
                    placer.Send(keepAlive);
                }
            }
        }
    }

    RelayFrame Latest() const
    {
        RelayFrame frame;
        ReadFrame(dump, &frame);
        return frame;
    }
    // A frame dumped after this call for which `wanted` holds.
    bool WaitFrame(const std::function<bool(const RelayFrame &)> &wanted, RelayFrame *out = nullptr)
    {
        const int after = Latest().passes;
        RelayFrame frame;
        const bool found = Until([&] { return ReadFrame(dump, &frame) && frame.passes > after && wanted(frame); },
                                 RelayPassMs);
        if (out != nullptr) {
            *out = frame;
        }
        return found;
    }
    bool WaitPasses(int count)
    {
        const int start = Latest().passes;
        return WaitFrame([&](const RelayFrame &f) { return f.passes >= start + count; });
    }

    void Focus()
    {
        if (screen_input::Xdotool("getwindowfocus").find(window) != 0) {
            screen_input::Xdotool("windowfocus --sync " + window);
        }
    }
    // A press and a release at the centre of an item, each in a pass of
    // its own.
    void ClickCentre(const RelayItem &item)
    {
        Focus();
        screen_input::Xdotool("mousemove --window " + window + " " + std::to_string((item.x0 + item.x1) / 2) + " " +
                     std::to_string((item.y0 + item.y1) / 2));
        WaitPasses(1);
        screen_input::Xdotool("mousedown 1");
        WaitPasses(1);
        screen_input::Xdotool("mouseup 1");
        WaitPasses(1);
    }
    void Keys(const std::string &keys)
    {
        Focus();
        screen_input::Xdotool("key --clearmodifiers " + keys);
        WaitPasses(1);
    }

    // The guest's shot through its InSim client, read back.
    bool ShootGuest(const std::string &name, RgbImage *image, std::string *why)
    {
        const uint8_t reqI = guest.NextReqI();
        Received answer;
        if (!guest.Client().Send(insim_client::BuildSsh(reqI, name)) ||
            !guest.Client().Wait(insim_client::IsSsh, Any, reqI, RelayPassMs, &answer)) {
            *why = "no IS_SSH answer";
            return false;
        }
        if (answer.bytes.size() < 4 || answer.bytes[3] != 0) {
            *why = "the shot was refused";
            return false;
        }
        const fs::path file = guest.Folder() / "data" / "shots" / (name + ".bmp");
        // Kept at KZV_KEEP_SHOT (with the shot's name) when that is set.
        if (const char *keep = std::getenv("KZV_KEEP_SHOT")) {
            std::error_code error;
            fs::copy_file(file, std::string(keep) + "_" + name + ".bmp", fs::copy_options::overwrite_existing, error);
        }
        const std::string bytes = child_process::ReadWholeFile(file);
        if (!DecodeBmpImage(bytes.data(), bytes.size(), image)) {
            *why = "the shot is not a BMP";
            return false;
        }
        return true;
    }

    // The placer's packets of one type.
    std::vector<Bytes> PlacerGot(uint8_t type)
    {
        std::vector<Bytes> packets;
        for (const Received &packet : PacketsOf(placer, type)) {
            packets.push_back(packet.bytes);
        }
        return packets;
    }

    bool Place(const Button &button) { return placer.Send(insim_client::BuildBtn(button)); }
    bool GuestShows(const std::string &text)
    {
        return WaitFrame([&](const RelayFrame &f) { return f.Find(text) != nullptr; });
    }
    bool GuestLost(const std::string &text)
    {
        return WaitFrame([&](const RelayFrame &f) { return !f.Shows(text); });
    }

    std::string Report() { return placer.Describe() + host.Report() + "\n" + guest.Report(); }

    SessionProgram host{"host", "button_relay_host", "", "host.log"};
    SessionProgram guest{"guest", "button_relay_guest", "Welcome Z 0\n", "guest.log"};
    InSimClient placer;
    bool placerOpen = false;
    size_t placerAnswered = 0;
    fs::path dump;
    std::string window;
};

TEST_F(InSimButtonsOnlineProcessTest, AHostsGuestPlacesButtonsOnAGuestAndHearsItsClicksTextsAndClears)
{
    if (!TakeTestDisplay()) {
        GTEST_SKIP() << "clicks on the guest need an X display";
    }
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", "/host=Loop", "/dedicated=invisible", "/port=" + std::to_string(port),
                            "/usemaster=no"},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(WaitFor([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();

    // The guest joins by its script, with the frame dump on.
    fs::create_directories(guest.Folder() / "data" / "script");
    {
        std::ofstream script(guest.Folder() / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << port << "\n";
    }
    dump = guest.Folder() / "frame.txt";
    ASSERT_TRUE(guest.Start({"kzv", "/player=Clicker"}, ChildDisplay::TestDisplay,
                            {"KZV_JOURNEY_DUMP=" + dump.string()}))
        << guest.Failure() << "\n" << guest.Report();
    ASSERT_TRUE(Until([&] { return guest.LinesWith("Ready...") > 0; }, RelayJoinMs)) << Report();

    // The guest's connection id, from the host's IS_NCN (asked for with
    // TINY_NCN).
    int guestUcid = -1;
    ASSERT_TRUE(host.Client().Send(insim_client::BuildTiny(host.NextReqI(), TinyNcnType)));
    ASSERT_TRUE(Until(
        [&] {
            for (const Received &ncn : PacketsOf(host.Client(), IsNcnType)) {
                if (ncn.bytes.size() > 3 && ncn.bytes[3] != 0) {
                    guestUcid = ncn.bytes[3];
                }
            }
            return guestUcid > 0;
        },
        RelayPassMs))
        << host.Client().Describe() << Report();

    // The guest's window.
    const std::string pid = std::to_string(guest.Process().Pid());
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream found(screen_input::Xdotool("search --onlyvisible --pid " + pid));
            found >> window;
            return !window.empty() && window.find_first_not_of("0123456789") == std::string::npos;
        },
        RelayPassMs))
        << "no window of the guest: " << window;
    ASSERT_TRUE(WaitPasses(2)) << "no frame dump of the guest\n" << Report();

    // The placer: the host's second InSim client, without the local flag.
    ASSERT_TRUE(placer.ConnectTcp(host.Port(), RelayPassMs));
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Placer";
    ASSERT_TRUE(placer.SendInit(init, RelayPassMs)) << Report();
    placerOpen = true;

    RgbImage before;
    std::string why;
    ASSERT_TRUE(ShootGuest("relay_before", &before, &why)) << why << "\n" << Report();

    // Both buttons for every connection: the guest's lobby shows them.
    ASSERT_TRUE(Place(LightButton()));
    ASSERT_TRUE(Place(EntryButton()));
    RelayFrame shown;
    ASSERT_TRUE(WaitFrame(
        [](const RelayFrame &f) { return f.Find(LightText) != nullptr && f.Find(EntryText) != nullptr; }, &shown))
        << Latest().items.size() << " items\n" << Report();
    const RelayItem light = *shown.Find(LightText);
    const RelayItem entry = *shown.Find(EntryText);

    // The guest's shot holds their faces where they stand.
    RgbImage withButtons;
    ASSERT_TRUE(ShootGuest("relay_buttons", &withButtons, &why)) << why << "\n" << Report();
    EXPECT_GT(ChangedShare(before, withButtons, light), 0.5) << "the clickable button's face on the guest's shot";
    EXPECT_GT(ChangedShare(before, withButtons, entry), 0.5) << "the entry button's face on the guest's shot";

    // A left click on the guest: IS_BTC to the placer with the guest's id.
    ClickCentre(light);
    ASSERT_TRUE(Until([&] { return !PlacerGot(insim_client::IsBtc).empty(); }, RelayPassMs)) << Report();
    insim_client::ButtonClick click;
    ASSERT_TRUE(insim_client::ParseBtc(PlacerGot(insim_client::IsBtc).front(), &click));
    EXPECT_EQ(click.reqI, LightReqI);
    EXPECT_EQ(click.ucid, guestUcid);
    EXPECT_EQ(click.clickId, LightClickId);
    EXPECT_EQ(click.flags, insim_client::ClickLeft);
    EXPECT_EQ(click.instance & 8, 0) << "not a local guest's button";

    // The entry button opens the text entry with its caption; "abc" and
    // Enter come to the placer as IS_BTT.
    ClickCentre(entry);
    EXPECT_TRUE(WaitFrame([](const RelayFrame &f) { return f.Shows(EntryCaption); })) << Report();
    Focus();
    screen_input::Xdotool("type --delay 30 abc");
    WaitPasses(1);
    Keys("Return");
    ASSERT_TRUE(Until([&] { return !PlacerGot(insim_client::IsBtt).empty(); }, RelayPassMs)) << Report();
    insim_client::ButtonText typed;
    ASSERT_TRUE(insim_client::ParseBtt(PlacerGot(insim_client::IsBtt).front(), &typed));
    EXPECT_EQ(typed.reqI, EntryReqI);
    EXPECT_EQ(typed.ucid, guestUcid);
    EXPECT_EQ(typed.clickId, EntryClickId);
    EXPECT_EQ(typed.text, "abc");
    EXPECT_EQ(PlacerGot(insim_client::IsBtc).size(), 1u) << "the entry button's click is no IS_BTC";

    // The guest's Shift+I clears the host's buttons there and tells the
    // placer, with the guest's id in byte 4.
    Keys("shift+i");
    const auto userClears = [&] {
        std::vector<Bytes> clears;
        for (const Bytes &bfn : PlacerGot(insim_client::IsBfn)) {
            if (bfn.size() == insim_client::BfnSize && bfn[3] == insim_client::BfnUserClear) {
                clears.push_back(bfn);
            }
        }
        return clears;
    };
    ASSERT_TRUE(Until([&] { return !userClears().empty(); }, RelayPassMs)) << Report();
    EXPECT_EQ(userClears().front()[4], guestUcid);
    EXPECT_TRUE(GuestLost(LightText)) << Report();

    // BFN_CLEAR from the placer takes its buttons off the guest's screen.
    ASSERT_TRUE(Place(LightButton()));
    ASSERT_TRUE(GuestShows(LightText)) << Report();
    ASSERT_TRUE(placer.Send(insim_client::BuildBfn(insim_client::BfnClear, insim_client::EveryConnection, 0)));
    EXPECT_TRUE(GuestLost(LightText)) << Report();

    // So does the placer's close.
    ASSERT_TRUE(Place(LightButton()));
    ASSERT_TRUE(GuestShows(LightText)) << Report();
    placer.CloseTcp();
    placerOpen = false;
    EXPECT_TRUE(GuestLost(LightText)) << Report();

    // Both programs end by their clients' "/exit", the guest first.
    for (SessionProgram *program : {&guest, &host}) {
        SCOPED_TRACE(program->Label());
        ASSERT_TRUE(program->Type("/exit"));
        EXPECT_TRUE(Until([&] { return !program->Process().Running(); }, RelayExitMs)) << Report();
        EXPECT_EQ(program->Process().WaitExit(0), 0) << program->Report();
    }
    for (SessionProgram *program : {&guest, &host}) {
        SCOPED_TRACE(program->Label());
        EXPECT_EQ(program->LinesWith(RelayInvalidPacket), 0) << program->Report();
        EXPECT_EQ(child_process::ReadWholeFile(program->Folder() / "deb.log").find(RelayInvalidPacket),
                  std::string::npos);
    }
}

TEST_F(InSimButtonsOnlineProcessTest, TheHostsAndTheGuestsInSimSeeTheSessionFromTheirSides)
{
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(host.Start({"kzv", "/host=Loop", "/dedicated=invisible", "/port=" + std::to_string(port),
                            "/usemaster=no"},
                           ChildDisplay::None, {}))
        << host.Failure() << "\n" << host.Report();
    ASSERT_TRUE(WaitFor([&] { return host.LinesWith("Track loaded") > 0; }, child_process::ProgramStartMs))
        << host.Report();
    // The host's second client holds the prefix '!'.
    ASSERT_TRUE(placer.ConnectTcp(host.Port(), RelayPassMs));
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Prefixed";
    init.prefix = '!';
    ASSERT_TRUE(placer.SendInit(init, RelayPassMs)) << Report();
    placerOpen = true;

    // The guest draws on the recording device: nothing here needs its
    // window.
    fs::create_directories(guest.Folder() / "data" / "script");
    {
        std::ofstream script(guest.Folder() / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << port << "\n";
    }
    dump = guest.Folder() / "frame.txt";
    ASSERT_TRUE(guest.Start({"kzv", "/player=Chatter"}, ChildDisplay::None,
                            {"KZV_TEST_RECORDING_DEVICE=1", "KZV_JOURNEY_DUMP=" + dump.string()}))
        << guest.Failure() << "\n" << guest.Report();
    ASSERT_TRUE(Until([&] { return guest.LinesWith("Ready...") > 0; }, RelayJoinMs)) << Report();

    // The host's event of the new connection, then its answer to TINY_NCN:
    // the host's own connection and the guest's.
    int guestUcid = -1;
    EXPECT_TRUE(Until(
        [&] {
            for (const Received &ncn : PacketsOf(host.Client(), IsNcnType)) {
                if (ncn.bytes.size() > 3 && ncn.bytes[2] == 0 && ncn.bytes[3] != 0) {
                    guestUcid = ncn.bytes[3];
                }
            }
            return guestUcid > 0;
        },
        RelayPassMs))
        << "IS_NCN as the guest joined\n" << host.Client().Describe() << Report();
    const uint8_t ncnReqI = host.NextReqI();
    ASSERT_TRUE(host.Client().Send(insim_client::BuildTiny(ncnReqI, TinyNcnType)));
    std::vector<int> listed;
    ASSERT_TRUE(Until(
        [&] {
            listed.clear();
            for (const Received &ncn : PacketsOf(host.Client(), IsNcnType)) {
                if (ncn.bytes.size() > 3 && ncn.bytes[2] == ncnReqI) {
                    listed.push_back(ncn.bytes[3]);
                }
            }
            return listed.size() >= 2;
        },
        RelayPassMs))
        << host.Client().Describe() << Report();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], 0);
    if (guestUcid <= 0) {
        guestUcid = listed[1];
    }
    EXPECT_EQ(listed[1], guestUcid);

    // IS_ISM: the host says it hosts, the guest that it does not.
    for (SessionProgram *program : {&host, &guest}) {
        SCOPED_TRACE(program->Label());
        const uint8_t reqI = program->NextReqI();
        Received ism;
        ASSERT_TRUE(program->Client().Send(insim_client::BuildTiny(reqI, TinyIsmType)));
        ASSERT_TRUE(Until([&] { return program->Client().Wait(IsIsmType, Any, reqI, 0, &ism); }, RelayPassMs))
            << program->Client().Describe() << Report();
        ASSERT_GT(ism.bytes.size(), 4u);
        EXPECT_EQ(ism.bytes[4], program == &host ? 1 : 0);
    }

    // IS_MTC to the guest's connection: the guest's client reads it.
    const std::string toGuest = "for the guest only";
    ASSERT_TRUE(host.Client().Send(BuildMtc(host.NextReqI(), static_cast<uint8_t>(guestUcid), toGuest)));
    EXPECT_TRUE(Until([&] { return session_program::MessagesWith(guest.Client(), toGuest) > 0; }, RelayPassMs))
        << guest.Client().Describe() << Report();
    EXPECT_EQ(session_program::MessagesWith(host.Client(), toGuest), 0);
    EXPECT_TRUE(WaitFrame([&](const RelayFrame &f) { return f.ShowsMessage(toGuest); }))
        << "the guest shows the host's message";

    // A guest's chat line with the prefix: to the prefixed client as kind
    // 2, to nobody else, on no program's screen.
    ASSERT_TRUE(guest.Type("!x"));
    const auto prefixed = [&] {
        for (const session_program::MessageOut &message : session_program::MessagesOut(placer)) {
            if (message.text.find("!x") != std::string::npos) {
                return message.kind == MsoPrefix ? 1 : -1;
            }
        }
        return 0;
    };
    EXPECT_TRUE(Until([&] { return prefixed() != 0; }, RelayPassMs)) << placer.Describe() << Report();
    EXPECT_EQ(prefixed(), 1) << "IS_MSO kind 2";
    // Everything sent so far has come: a ping answered on both programs.
    for (SessionProgram *program : {&host, &guest}) {
        const uint8_t reqI = program->NextReqI();
        ASSERT_TRUE(program->Client().SendPing(reqI));
        EXPECT_TRUE(Until([&] { return program->Client().WaitPingReply(reqI, 0); }, RelayPassMs));
    }
    // The host's InSim guest without the prefix does not get it; the
    // guest's screen (the host has none) does not show it.
    EXPECT_EQ(session_program::MessagesWith(host.Client(), "!x"), 0) << host.Client().Describe();
    RelayFrame after;
    ASSERT_TRUE(WaitFrame([](const RelayFrame &) { return true; }, &after));
    EXPECT_FALSE(after.ShowsMessage("!x"));

    // The guest leaves: IS_CNL with its connection id on the host.
    ASSERT_TRUE(guest.Type("/exit"));
    EXPECT_TRUE(Until([&] { return !guest.Process().Running(); }, RelayExitMs)) << Report();
    EXPECT_EQ(guest.Process().WaitExit(0), 0) << guest.Report();
    EXPECT_TRUE(Until(
        [&] {
            for (const Received &cnl : PacketsOf(host.Client(), IsCnlType)) {
                if (cnl.bytes.size() > 3 && cnl.bytes[3] == guestUcid) {
                    return true;
                }
            }
            return false;
        },
        RelayPassMs))
        << host.Client().Describe() << Report();

    ASSERT_TRUE(host.Type("/exit"));
    EXPECT_TRUE(Until([&] { return !host.Process().Running(); }, RelayExitMs)) << Report();
    EXPECT_EQ(host.Process().WaitExit(0), 0) << host.Report();
    for (SessionProgram *program : {&guest, &host}) {
        EXPECT_EQ(program->LinesWith(RelayInvalidPacket), 0) << program->Report();
    }
}

}  // namespace
