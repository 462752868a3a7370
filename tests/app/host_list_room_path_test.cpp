// The host list and the meeting room in the running program, in process on
// the real window, against the tests' master stand-in
// (tests/net/master_stand_in.h) and 25 scripted hosts on 127.0.0.1, all
// served on threads of this test and found through KZV_MASTER_SERVER. The
// scripted hosts answer with the program's own packet builders: 15 the UDP
// host query (the master marks them as answering UDP), 10 the TCP Send
// Name and Send Ping steps. One of the TCP hosts allows car resets, which
// the default filter hides.
//
// From the main menu, "Multiplayer" and "Display list of hosts" open the
// host list: the master's 25 entries arrive in
// packets of 10, every host is checked the way the master marked it, the
// list shows 24 hosts sorted, and the program's own screenshot shows each
// row's name where its item is. A click on a name opens the connect screen
// with that host's address and port. Then the meeting room: the stand-in's
// two users and this program's own, a chat line from one of them, a line
// typed here that the stand-in passes back to everybody, and a host's
// details; its screenshot shows the users and the chat lines in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/car_table.h"
#include "core/shell_globals.h"
#include "net/host_list.h"
#include "net/host_query.h"
#include "net/join_messages.h"
#include "net/meeting_room.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "platform/keys.h"
#include "platform/net_socket.h"
#include "screens/connect_screen.h"
#include "screens/host_list_screen.h"
#include "screens/main_menu.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/program_fixture.h"
#include "tests/item_text.h"
#include "tests/net/master_stand_in.h"
#include "ui/interface_items.h"
#include "world/track_code.h"
#include "world/track_sites.h"

namespace {

namespace fs = std::filesystem;
using master_stand_in::MasterStandIn;
using master_stand_in::Received;
using picture_test::Picture;

constexpr int UdpHostCount = 15;
constexpr int TcpHostCount = 10;
constexpr int HostCount = UdpHostCount + TcpHostCount;
constexpr uint32_t CanResetRule = 128;
// Hosts the default filters hide: one that allows car resets, one whose
// name does not begin with "V1".
constexpr int CanResetIndex = HostCount - 1;
constexpr int OtherNameIndex = HostCount - 2;
constexpr int ShownCount = HostCount - 2;
constexpr uint32_t AnnId = 501;
constexpr uint32_t BenId = 502;
constexpr const char *OwnName = "Tester";
constexpr const char *AnnLine = "hello from Ann";
constexpr const char *TypedLine = "hi all";

// Hosts on 127.0.0.1 that answer the host list's checks, each on a port
// of its own, served on a thread: a UDP host answers the 12-byte host query
// (BuildHostQueryAnswer), a TCP host the Send Name and Send Ping steps
// (BuildHostNameReply, BuildHostPingReply). Every request is counted.
class ScriptedHosts {
public:
    struct Host {
        std::string name;
        bool udp = false;
        uint32_t ruleFlags = 0;
        int guests = 0;
        NetSocket socket = NoNetSocket;  // the UDP socket or the TCP listener
        uint16_t port = 0;
    };

    ~ScriptedHosts() { Stop(); }

    bool Start()
    {
        NetSocketService &net = NetSockets();
        for (int i = 0; i < HostCount; ++i) {
            Host host;
            host.udp = i < UdpHostCount;
            char name[32];
            // The default filter shows only hosts whose names begin "V1".
            std::snprintf(name, sizeof(name), "%s%s host %02d", i == OtherNameIndex ? "" : "V1 ",
                          host.udp ? "UDP" : "TCP", i + 1);
            host.name = name;
            host.guests = i % 4;
            host.ruleFlags = i == CanResetIndex ? CanResetRule : 0;
            NetError error = NetError::None;
            host.socket = host.udp ? net.OpenUdp(&error) : net.OpenTcp(&error);
            NetAddress bound{NetLoopbackIp, 0};
            if (host.socket == NoNetSocket || !net.Bind(host.socket, bound, !host.udp, &error) ||
                (!host.udp && !net.Listen(host.socket, 8, &error)) || !net.LocalAddress(host.socket, &bound)) {
                return false;
            }
            host.port = bound.port;
            hosts_.push_back(host);
        }
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (Host &host : hosts_) {
            NetSockets().Close(host.socket);
        }
        for (Link &link : links_) {
            NetSockets().Close(link.socket);
        }
        hosts_.clear();
        links_.clear();
    }

    const std::vector<Host> &Hosts() const { return hosts_; }

    // The requests of each kind received: "udp 1" (wanted parts 1), "udp
    // 30", "name", "ping".
    int Requests(const std::string &kind) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = requests_.find(kind);
        return found == requests_.end() ? 0 : found->second;
    }

private:
    struct Link {
        NetSocket socket = NoNetSocket;
        const Host *host = nullptr;
        std::vector<uint8_t> input;
    };

    void Count(const std::string &kind)
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++requests_[kind];
    }

    void Serve()
    {
        NetSocketService &net = NetSockets();
        while (!stop_) {
            for (const Host &host : hosts_) {
                if (host.udp) {
                    AnswerUdp(host);
                } else {
                    NetAddress peer;
                    NetError error = NetError::None;
                    const NetSocket accepted = net.Accept(host.socket, &peer, &error);
                    if (accepted != NoNetSocket) {
                        links_.push_back({accepted, &host, {}});
                    }
                }
            }
            for (Link &link : links_) {
                AnswerTcp(link);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void AnswerUdp(const Host &host)
    {
        uint8_t bytes[256];
        NetAddress from;
        bool truncated = false;
        const NetIoResult got = NetSockets().ReceiveFrom(host.socket, bytes, sizeof(bytes), &from, &truncated);
        if (got.error != NetError::None || got.bytes < HostQueryBytes) {
            return;
        }
        Count("udp " + std::to_string(ReadLe16(bytes + 4)));
        HostQueryFacts facts;
        facts.hostName = host.name.c_str();
        facts.allowedCars = AllCarsMask;
        facts.ruleFlags = host.ruleFlags;
        facts.maxGuests = 8;
        facts.guests = host.guests;
        facts.trackName = SiteTable[DefaultTrackSite].name;
        facts.config = 1;
        facts.maxCars = 12;
        uint8_t answer[HostQueryAnswerMax];
        const int n = BuildHostQueryAnswer(answer, bytes, got.bytes, facts);
        if (n > 0) {
            NetSockets().SendTo(host.socket, from, answer, n);
        }
    }

    void AnswerTcp(Link &link)
    {
        uint8_t buffer[512];
        const NetIoResult got = NetSockets().Receive(link.socket, buffer, sizeof(buffer));
        if (got.error != NetError::None || got.bytes <= 0) {
            return;
        }
        link.input.insert(link.input.end(), buffer, buffer + got.bytes);
        while (!link.input.empty() && link.input.size() >= 1u + link.input[0]) {
            const int size = link.input[0];
            GuestHandshake message;
            const bool parsed = ParseGuestHandshake(link.input.data() + 1, size, &message);
            link.input.erase(link.input.begin(), link.input.begin() + 1 + size);
            uint8_t reply[1 + HostNameReplySize] = {};
            int n = 0;
            if (parsed && message.step == StepSendName) {
                Count("name");
                n = BuildHostNameReply(reply + 1, link.host->guests, 8, static_cast<uint16_t>(link.host->ruleFlags),
                                       link.host->name.c_str());
            } else if (parsed && message.step == StepSendPing) {
                Count("ping");
                char code[8] = {};
                FormatTrackCode(code, sizeof(code), SiteTable[DefaultTrackSite].name, 1, 0);
                n = BuildHostPingReply(reply + 1, code, ReadLe16(NetVersionStamp + 2), 0, AllCarsMask);
            }
            if (n > 0) {
                reply[0] = static_cast<uint8_t>(n);
                NetSockets().Send(link.socket, reply, n + 1);
            }
        }
    }

    std::vector<Host> hosts_;
    std::vector<Link> links_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::map<std::string, int> requests_;
};

path_run::Run &ListPath = path_run::Current;

std::string PageName(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

bool ShotWritten(int number)
{
    char name[64];
    std::snprintf(name, sizeof(name), "data/shots/kzv_%08d.bmp", number);
    return fs::exists(name);
}

// A text's item as it was when a shot was asked for: where its text must
// show in that shot.
struct PlacedText {
    std::string text;  // the item's whole text
    InterfaceItem item;
};

// The items showing each text: the whole text, or (a leading '*') a text
// within it.
std::vector<PlacedText> Placed(const std::vector<std::string> &texts)
{
    std::vector<PlacedText> placed;
    for (const std::string &wanted : texts) {
        const bool within = !wanted.empty() && wanted[0] == '*';
        const std::string text = within ? wanted.substr(1) : wanted;
        for (int i = 0; i < InterfaceItemCount && !text.empty(); ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            if (!item_text::KeepsText(item)) {
                continue;
            }
            const char *shown = static_cast<const char *>(item.Text.p);
            if (within ? std::strstr(shown, text.c_str()) != nullptr : text == shown) {
                placed.push_back({shown, item});
                break;
            }
        }
    }
    return placed;
}

// The pixels of a box that stand out from its most common colour (its
// face, or the page behind it): the drawn text's ink.
int InkCount(const Picture &shot, const InterfaceItem &item)
{
    std::map<uint32_t, int> colours;
    const auto key = [](int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); };
    shot.Count(item.x0, item.y0, item.x1, item.y1, [&](int r, int g, int b) {
        ++colours[key(r, g, b)];
        return true;
    });
    uint32_t ground = 0;
    int most = 0;
    for (const auto &[colour, n] : colours) {
        if (n > most) {
            most = n;
            ground = colour;
        }
    }
    const int gr = static_cast<int>(ground >> 16), gg = static_cast<int>(ground >> 8 & 0xff),
              gb = static_cast<int>(ground & 0xff);
    return shot.Count(item.x0, item.y0, item.x1, item.y1, [&](int r, int g, int b) {
        return std::abs(r - gr) + std::abs(g - gg) + std::abs(b - gb) > 120;
    });
}

// Every text's box holds its drawn text: pixels that stand out from the
// box's ground, a few for each letter.
void ExpectTextsInPlace(const Picture &shot, const std::vector<PlacedText> &placed, const std::string &what)
{
    for (const PlacedText &text : placed) {
        const InterfaceItem &item = text.item;
        // Colour codes ("^" and a letter or digit) draw nothing.
        long letters = 0;
        for (size_t i = 0; i < text.text.size(); ++i) {
            if (text.text[i] == '^') {
                ++i;
            } else if (text.text[i] > ' ') {
                ++letters;
            }
        }
        EXPECT_GT(InkCount(shot, item), 5 * letters)
            << what << ": \"" << text.text << "\" at " << item.x0 << "," << item.y0;
    }
}

HostListScreen *ListScreen()
{
    return HostListScreenPtr;
}

bool ListShown()
{
    return ListScreen() != nullptr && ListScreen()->state == HostListShown && CurrentScreen == ListScreen() &&
           InterfaceItemCount > 0;
}

bool RoomHasLine(const char *text)
{
    if (!ListScreen()) {
        return false;
    }
    const MeetingRoom &room = ListScreen()->room;
    for (int i = 0; i < RoomLineCount; ++i) {
        if (std::strstr(room.lines[i].text, text) != nullptr) {
            return true;
        }
    }
    return false;
}

// Every room user's name came from the master.
bool RoomNamesKnown()
{
    const MeetingRoom &room = ListScreen()->room;
    for (int i = 0; i < room.userCount; ++i) {
        if (room.users[i].name[0] == 0) {
            return false;
        }
    }
    return room.userCount > 0;
}

class HostListRoomPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("host_list_room_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ListPath.pageName = PageName;
        ListPath.passLimitPerStep = 3000;
        ListPath.passLimitTotal = 20000;
        ListPath.onFailure = path_run::CloseWindow;
        std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nPly Name " << OwnName
                                 << "\n";
    }

    void TearDown() override
    {
        unsetenv("KZV_MASTER_SERVER");
        path_run::Fixture::TearDown();
    }

    static Picture ReadShot(int number)
    {
        Picture shot;
        EXPECT_TRUE(picture_test::ReadShot(number, &shot, "." + std::to_string(number) + ".bmp")) << number;
        return shot;
    }
};

std::vector<HostRecord> ShownHosts;
bool WelcomeSeen = false;
std::vector<std::string> DetailCars;  // "id car laps" of each detail entry
std::vector<PlacedText> ListTexts;
std::vector<PlacedText> RoomTexts;
std::string ClickedName;
std::string ConnectAddressSeen;
std::string ConnectPortSeen;
uint16_t ClickedPort = 0;

TEST_F(HostListRoomPathTest, TheHostListChecksTheMastersHostsAndTheMeetingRoomChats)
{
    ScriptedHosts scripted;
    ASSERT_TRUE(scripted.Start());
    master_stand_in::Settings settings;
    settings.users = {{AnnId, "Ann"}, {BenId, "Ben"}};
    settings.roomUsers = {AnnId, BenId};
    settings.details.laps = 5;
    settings.details.entries = {{AnnId, 3, 2}, {BenId, 1, 4}};
    for (const ScriptedHosts::Host &host : scripted.Hosts()) {
        settings.hosts.push_back(
            {{NetLoopbackIp, host.port}, static_cast<uint8_t>(host.udp ? master_stand_in::HostFlagAnswersUdp : 0)});
    }
    MasterStandIn master(settings);
    ASSERT_NE(master.Start(), 0);
    setenv("KZV_MASTER_SERVER", master.Address().c_str(), 1);
    ListTexts.clear();
    RoomTexts.clear();
    ShownHosts.clear();
    WelcomeSeen = false;
    DetailCars.clear();

    const int code = path_run::RunProgramPath({
        {"entry", path_run::OnIdleEntryPage, [] { path_run::Click(item_text::Find("Multiplayer"), "Multiplayer"); }},
        {"the multiplayer menu", path_run::OnIdleMultiplayerMenu,
         [] { path_run::Click(item_text::Find("Display list of hosts"), "Display list of hosts"); }},
        // Every host answered (one of them is hidden by the default filter
        // of car resets).
        {"list shown", [] { return ListShown() && HostList.fullCount == HostCount; },
         [] {
             // The first rows' names, pings and tracks.
             std::vector<std::string> texts;
             for (int i = 0; i < HostList.shownCount && i < 6; ++i) {
                 texts.push_back(HostList.shown[i].name);
             }
             texts.push_back(std::to_string(HostList.shown[0].ping) + " ms");
             const char *track = HostList.shown[0].track;
             texts.push_back(std::string("*") + (track[0] == '^' && track[1] != 0 ? track + 2 : track));
             ListTexts = Placed(texts);
             ShownHosts.assign(HostList.shown, HostList.shown + HostList.shownCount);
             path_run::Shot();
         }},
        {"list shot", [] { return ShotWritten(1); },
         [] {
             ClickedName = HostList.shown[0].name;
             ClickedPort = HostList.shown[0].port;
             path_run::Click(item_text::Find(ClickedName.c_str()), "the first host's name");
         }},
        {"connect screen", [] { return ConnectScreenPtr != nullptr && CurrentScreen == ConnectScreenPtr; },
         [] {
             ConnectAddressSeen = ConnectAddress;
             ConnectPortSeen = ConnectPortText;
             real_clock_run::PressKey(VkEscape);
         }},
        {"list again", ListShown, [] { OpenMeetingRoom(ListScreen(), RoomModeRoom); }},
        {"room entered",
         [] { return ListScreen() && IsMeetingRoomOpen(ListScreen()) && ListScreen()->room.userCount == 3; },
         [&master] { master.SendRoomChat(AnnId, AnnLine); }},
        {"Ann's line", [] { return RoomHasLine(AnnLine); },
         [] {
             std::snprintf(ListScreen()->typedLine, sizeof(ListScreen()->typedLine), "%s", TypedLine);
             ListScreen()->lineHandedOver = 1;
         }},
        // The typed line goes to the master, which passes it to everybody
        // in the room, this program too.
        {"own line back", [] { return RoomHasLine(TypedLine); },
         [&scripted] { SendHostDetailsRequest(NetLoopbackIp, scripted.Hosts()[0].port); }},
        {"details",
         [] {
             return ListScreen() && ListScreen()->room.details.complete && ListScreen()->room.details.entryCount == 2 &&
                    RoomNamesKnown();
         },
         [] {
             // This program has no user name to log in with yet: the
             // stand-in names it after the id it gave it.
             std::string own;
             const MeetingRoom &room = ListScreen()->room;
             for (int i = 0; i < room.userCount; ++i) {
                 if (room.users[i].id != AnnId && room.users[i].id != BenId) {
                     own = room.users[i].name;
                 }
             }
             RoomTexts = Placed({"Ann", "Ben", own, std::string("*") + AnnLine, std::string("*") + TypedLine});
             WelcomeSeen = RoomHasLine("Welcome!  There are 3 racers in the room");
             const RoomHostDetails &details = ListScreen()->room.details;
             DetailCars.clear();
             for (int i = 0; i < details.entryCount; ++i) {
                 DetailCars.push_back(std::to_string(details.entries[i].id) + " " +
                                      std::to_string(details.entries[i].car) + " " +
                                      std::to_string(details.entries[i].laps));
             }
             path_run::Shot();
         }},
        {"room shot", [] { return ShotWritten(2); }, [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ListPath.next, ListPath.steps.size()) << path_run::Pages();
    const std::vector<std::string> lines = program_test::LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "EXIT");
    if (!ListPath.failedAt.empty()) {
        for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
            std::printf("log: %s\n", lines[i].c_str());
        }
    }

    // The master's list in packets of 10; each host checked the way it was
    // marked: UDP hosts with a name query and a details query, TCP hosts
    // with Send Name and Send Ping.
    EXPECT_EQ(scripted.Requests("udp 1"), UdpHostCount);
    EXPECT_EQ(scripted.Requests("udp 30"), UdpHostCount);
    EXPECT_EQ(scripted.Requests("name"), TcpHostCount);
    EXPECT_EQ(scripted.Requests("ping"), TcpHostCount);

    // Shown: every host but the two the default filters hide, sorted.
    ASSERT_EQ(ShownHosts.size(), static_cast<size_t>(ShownCount));
    for (size_t i = 0; i < ShownHosts.size(); ++i) {
        EXPECT_EQ(ShownHosts[i].ruleFlags & CanResetRule, 0u) << ShownHosts[i].name;
        EXPECT_EQ(std::strncmp(ShownHosts[i].name, "V1 ", 3), 0) << ShownHosts[i].name;
        EXPECT_EQ(ShownHosts[i].state, HostComplete) << ShownHosts[i].name;
        if (i > 0) {
            EXPECT_LE(CompareHostRecords(ShownHosts[i - 1], ShownHosts[i]), 0) << i;
        }
    }
    EXPECT_EQ(ConnectAddressSeen, "127.0.0.1");
    EXPECT_EQ(ConnectPortSeen, std::to_string(ClickedPort)) << ClickedName;

    // What the master received from this program: the host list request
    // (kind 0), the room's (kind 5 with the room mode in byte 65), the
    // typed chat line (28 bytes) and the details request.
    const std::vector<Received> packets = master.Packets();
    auto registration = [&](int kind) {
        return std::find_if(packets.begin(), packets.end(), [kind](const Received &p) {
            return p.bytes.size() == 76 && p.bytes[0] == 'K' && (p.bytes[6] & 0x0f) == kind;
        });
    };
    ASSERT_NE(registration(0), packets.end());
    ASSERT_NE(registration(5), packets.end());
    EXPECT_EQ(registration(5)->bytes[65], RoomModeRoom);
    EXPECT_TRUE(std::any_of(packets.begin(), packets.end(), [](const Received &p) {
        return p.bytes.size() == 28 && master_stand_in::TextAt(p.bytes, 4, 24) == TypedLine;
    }));

    // The shots: the first rows' names, then the room's users and lines,
    // each drawn where its item is.
    ASSERT_EQ(ListTexts.size(), 8u);
    ExpectTextsInPlace(ReadShot(1), ListTexts, "host list");
    EXPECT_TRUE(WelcomeSeen);
    // The host's details as the stand-in gave them.
    EXPECT_EQ(DetailCars, (std::vector<std::string>{"501 3 2", "502 1 4"}));
    ASSERT_EQ(RoomTexts.size(), 5u);
    ExpectTextsInPlace(ReadShot(2), RoomTexts, "meeting room");
}

}  // namespace
