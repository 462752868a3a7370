#include "screens/start_host_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/fake_network.h"
#include "net/game_batch.h"
#include "net/master_link.h"
#include "net/master_stand_in.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/rule_packets.h"
#include "net/session_packets.h"
#include "net/session_test_helpers.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "item_text.h"
#include "platform/keys.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"

#include "shown_text.h"

namespace {

namespace fs = std::filesystem;
using session_test::Bytes;
using session_test::QueuedPackets;

// The host settings a test changes, kept and put back.
struct SavedHostSettings {
    // The buffers take their sizes from the globals themselves, so whole arrays are copied and a
    // changed length needs no edit here. A setting added to the tests needs a field and a line in
    // both Save and Restore.
    char name[sizeof(GameName)];
    char port[sizeof(GamePort)];
    char ip[sizeof(GameIp)];
    char upload[sizeof(UploadBandwidth)];
    int conns, admins, inRace, perGuest, perHost, packs, modem, visibility, dedicated, dedicatedMode, startMode;
    uint32_t rules, flags;

    // Must run before the first setting is changed, because Restore puts back whatever was read
    // here.
    void Save()
    {
        std::memcpy(name, GameName, sizeof(name));
        std::memcpy(port, GamePort, sizeof(port));
        std::memcpy(ip, GameIp, sizeof(ip));
        std::memcpy(upload, UploadBandwidth, sizeof(upload));
        conns = MaxConns, admins = AdminSlots, inRace = CarsInRace, perGuest = CarsPerGuest, perHost = CarsPerHost;
        packs = PacksPerSec, modem = ModemType, visibility = ConnToMaster, dedicated = DedicatedHost;
        dedicatedMode = DedicatedMode, startMode = StartMode, rules = MpRules, flags = MpFlags;
    }
    void Restore() const
    {
        std::memcpy(GameName, name, sizeof(name));
        std::memcpy(GamePort, port, sizeof(port));
        std::memcpy(GameIp, ip, sizeof(ip));
        std::memcpy(UploadBandwidth, upload, sizeof(upload));
        MaxConns = conns, AdminSlots = admins, CarsInRace = inRace, CarsPerGuest = perGuest, CarsPerHost = perHost;
        PacksPerSec = packs, ModemType = modem, ConnToMaster = visibility, DedicatedHost = dedicated;
        DedicatedMode = dedicatedMode, StartMode = startMode, MpRules = rules, MpFlags = flags;
    }
};

// Everyday host settings: a named local host with room for cars.
void UsualHostSettings()
{
    std::snprintf(GameName, sizeof(GameName), "Test host");
    // Port "0" leaves the choice of a free port to the system where a real socket is bound. It
    // also becomes part of the status file's name in the running-host tests.
    std::snprintf(GamePort, sizeof(GamePort), "0");
    std::snprintf(GameIp, sizeof(GameIp), "127.0.0.1");
    MaxConns = 4, AdminSlots = 0, CarsInRace = 4, CarsPerGuest = 1, CarsPerHost = 1, PacksPerSec = 4;
    ModemType = 1, ConnToMaster = 0, DedicatedHost = 0, DedicatedMode = DedicatedNone;
    // 35 is 32 + 2 + 1, so bit 64 is clear and the rule toggle further down has a bit to set.
    StartMode = StartModeNormal, MpRules = AllCarsMask, MpFlags = 35;
}

// The arrow of the spin row labelled `label` (right: the plus arrow).
const InterfaceItem *RowArrow(const char *label, bool right)
{
    // The label only supplies the row's height. The arrows are the buttons with exactly the same
    // y0, so a label that is not in the current item table gives null, which Click reports as a
    // failure.
    const InterfaceItem *labelItem = item_text::Find(label);
    if (labelItem == nullptr) {
        return nullptr;
    }
    const InterfaceItem *found = nullptr;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        // Buttons right of x = 0.25 belong to other parts of the screen and are skipped. Of those
        // left over, the largest x0 is taken as the plus arrow and the smallest as the minus
        // arrow; a row with a single arrow would return it for both.
        if (&item == labelItem || item.y0 != labelItem->y0 || item.x0 > 0.25f || item.Callback == nullptr || item.Kind != ItemButton) {
            continue;
        }
        if (found == nullptr || (right ? item.x0 > found->x0 : item.x0 < found->x0)) {
            found = &item;
        }
    }
    return found;
}

void Click(const InterfaceItem *item)
{
    // A failed ASSERT leaves only this helper, so the calling test runs on after a missing item;
    // it is still reported as failed.
    ASSERT_NE(item, nullptr);
    // The item is pressed as the interface would do it, with its own owner and parameter, so a
    // grid item tells its callback which entry was meant.
    item->Callback(item->Owner, 1, item->Param.i);
}

// The Start New Host screen over a stand-in multiplayer menu, on the
// scripted network: nothing a test does here reaches a real socket.
class StartHostScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, since UsualHostSettings overwrites the very globals that are being saved.
        saved.Save();
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        UsualHostSettings();
        ClearMessageLines();
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "multi", 1);
    }
    void TearDown() override
    {
        // Closing takes two steps: ClosePage marks the page, and one more Run lets it go. This
        // happens before networking stops and the race object is deleted, while what the page may
        // refer to still exists.
        if (screen != nullptr) {
            ClosePage(screen);
            screen->Run(screen);
        }
        StopNetworking();
        SetOnline(0);
        ResetSessionAsHost();
        DeleteRaceObject();
        // Restored after the page and the session are gone, so a setting changed by those steps is
        // overwritten too.
        saved.Restore();
        GraphicsEnabled = savedGraphics;
        ClearMessageLines();
    }

    // The pointer is kept in the fixture so that TearDown can close the page. A test that opens
    // the screen twice must close the first one itself and set the pointer to null.
    StartHostScreen *Open()
    {
        screen = static_cast<StartHostScreen *>(OpenStartHostScreen(&parent));
        return screen;
    }
    // One frame of the screen with a fresh item table.
    MenuPage *Frame()
    {
        // Starting a new frame empties the item table, so later searches see just the items this
        // Run built. A click after changed settings therefore needs a new Frame first.
        BeginInterfaceFrame();
        MenuPage *next = screen->Run(screen);
        // Another page, or null, means the screen has ended. The pointer is dropped so that
        // TearDown does not run a page that is gone.
        if (next != screen) {
            screen = nullptr;
        }
        return next;
    }
    // Closes the box open over the screen.
    void DismissBox()
    {
        if (screen != nullptr && screen->Child != nullptr) {
            ClosePage(screen->Child);
            // The child needs a pass of its own after ClosePage, just as a page needs one more
            // Run, before the screen is free of it.
            RunChildPage(screen);
        }
    }

    // As a member it outlives TearDown, so StopNetworking still runs on the scripted network.
    FakeNetwork net;
    SavedHostSettings saved;
    MenuPage parent;
    StartHostScreen *screen = nullptr;
    int savedGraphics = 0;
};

TEST_F(StartHostScreenTest, RefusedSettingsShowWhyAndOpenNoSocket)
{
    struct Case {
        const char *what;
        const char *name;
        uint32_t rules;
        int perGuest, perHost, dedicatedSetting, dedicatedMode;
        TextId refusal;  // -1: passes
    };
    // Host cars count only while the host is not dedicated. No guest cars with 2 host cars is
    // refused when either the setting or the current mode is dedicated, while no guest cars with 1
    // host car passes on an ordinary host.
    const Case cases[] = {
        {"empty host name", "", AllCarsMask, 1, 1, 0, DedicatedNone, Text_3a_gnnoemty},
        {"no car allowed", "Host", 0, 1, 1, 0, DedicatedNone, Text_3a_onecarrq},
        {"no host and no guest cars", "Host", AllCarsMask, 0, 0, 0, DedicatedNone, Text_3a_hstgstrq},
        {"dedicated setting, no guest cars", "Host", AllCarsMask, 0, 2, 1, DedicatedNone, Text_3a_hstgstrq},
        {"dedicated already, no guest cars", "Host", AllCarsMask, 0, 2, 0, DedicatedInvisible, Text_3a_hstgstrq},
        {"host cars only", "Host", AllCarsMask, 0, 1, 0, DedicatedNone, static_cast<TextId>(-1)},
        {"dedicated with guest cars", "Host", AllCarsMask, 1, 0, 1, DedicatedNone, static_cast<TextId>(-1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        std::snprintf(GameName, sizeof(GameName), "%s", c.name);
        MpRules = c.rules;
        CarsPerGuest = c.perGuest;
        CarsPerHost = c.perHost;
        DedicatedHost = c.dedicatedSetting;
        DedicatedMode = c.dedicatedMode;
        // A pass moves the state to StartHostOpeningSocket without opening anything yet; the
        // socket comes with the next Run. A refusal shows its text and leaves the state at
        // editing.
        CheckHostSettings(screen, 0, 1);
        if (c.refusal == static_cast<TextId>(-1)) {
            EXPECT_EQ(HostSettingsRefusal(), nullptr);
            EXPECT_EQ(screen->state, StartHostOpeningSocket);
        } else {
            EXPECT_STREQ(HostSettingsRefusal(), Tx(c.refusal));
            EXPECT_TRUE(shown_text::InLinesOrBox(Tx(c.refusal)));
            EXPECT_EQ(screen->state, StartHostEditing);
            DismissBox();
            // The extra frame gives the screen its chance to go on to the socket, so
            // NetworkingStarted staying 0 shows that the refusal held.
            Frame();
            EXPECT_EQ(NetworkingStarted, 0);
        }
        // Back to editing before the closing Run, which would otherwise carry on with the start.
        // DedicatedMode is cleared as well, because the fixture restores the globals only after
        // the last case.
        screen->state = StartHostEditing;
        DedicatedMode = DedicatedNone;
        ClosePage(screen);
        screen->Run(screen);
        screen = nullptr;
    }
}

TEST_F(StartHostScreenTest, TheRowsKeepTheSettingsWithinTheirBounds)
{
    Open();
    // Each row's arrow at its bound leaves the value there: connections
    // 2..48 (shown as guests), cars in race 1..32, packets per second up to
    // 12 locally and down to 3.
    ConnToMaster = 0;
    struct Edge {
        const char *row;
        // Points at the global itself, so the loop can set the bound and read the result through
        // the same entry.
        int *value;
        int bound;
        bool up;
    };
    const Edge edges[] = {
        {"Max guests :", &MaxConns, 48, true},          {"Max guests :", &MaxConns, 2, false},
        {Tx(Text_3a_maxrarac), &CarsInRace, 32, true}, {Tx(Text_3a_maxrarac), &CarsInRace, 1, false},
        {Tx(Text_3a_smothpps), &PacksPerSec, 12, true}, {Tx(Text_3a_smothpps), &PacksPerSec, 3, false},
    };
    for (const Edge &edge : edges) {
        SCOPED_TRACE(testing::Message() << edge.row << (edge.up ? " up from " : " down from ") << edge.bound);
        *edge.value = edge.bound;
        // The row must be rebuilt after the value is written, as RowArrow searches the table of
        // the latest frame.
        Frame();
        Click(RowArrow(edge.row, edge.up));
        EXPECT_EQ(*edge.value, edge.bound);
    }

    // Admin slots up to min(connections - 2, 8), lowered with the guests.
    MaxConns = 4;
    // With 4 connections the limit is min(4 - 2, 8) = 2, so the plus arrow does nothing. Taking
    // one guest away leaves 3 connections and a limit of 1, and the admin slots must follow in the
    // same click.
    AdminSlots = 2;
    Frame();
    Click(RowArrow(Tx(Text_3d_admins_c), true));
    EXPECT_EQ(AdminSlots, 2);
    Click(RowArrow("Max guests :", false));
    EXPECT_EQ(MaxConns, 3);
    EXPECT_EQ(AdminSlots, 1);
    MaxConns = 30;
    // Here min(30 - 2, 8) = 8, so it is the fixed maximum and not the number of connections that
    // stops the arrow.
    AdminSlots = 8;
    Frame();
    Click(RowArrow(Tx(Text_3d_admins_c), true));
    EXPECT_EQ(AdminSlots, 8);

    // Packets per second 3..6 listed: "local" to "internet" turns 10 into 6.
    PacksPerSec = 10;
    ConnToMaster = 1;
    // The callback is called after ConnToMaster has its new value, since it adjusts the packet
    // rate to the visibility now set.
    HostVisibilityChanged(screen, 0, 0);
    EXPECT_EQ(PacksPerSec, 6);

    // The check clamps what the settings file or a command line brought.
    MaxConns = 60;
    AdminSlots = 8;
    CarsInRace = 40;
    // Connections are cut from 60 to 48, which still leaves room for 8 admins. With 5 connections
    // the second call lowers the admins to 5 - 2 = 3, so the admin limit follows the number of
    // connections here as well.
    ClampHostSettings();
    EXPECT_EQ(MaxConns, 48);
    EXPECT_EQ(AdminSlots, 8);
    EXPECT_EQ(CarsInRace, 32);
    MaxConns = 5;
    ClampHostSettings();
    EXPECT_EQ(AdminSlots, 3);
}

TEST_F(StartHostScreenTest, TheEstimateOfEightConnectionsExceedsA256Line)
{
    // Of 8 connections 7 are guests. Each receives the host's car and the 12 cars of the other six
    // guests, so 7 x 13 = 91 cars go out; the 15 cars in total stay below the limit of 16. The
    // line gives 256 x 1024 / 8 = 32768 bytes a second, less than the 52416 needed.
    const HostBandwidthEstimate estimate = EstimateHostBandwidth(8, 2, 1, 16, 6, 256.0);
    EXPECT_EQ(estimate.hostCars, 1);
    EXPECT_EQ(estimate.carsToUpload, 91);
    EXPECT_DOUBLE_EQ(estimate.requiredBytes, 52416.0);
    EXPECT_DOUBLE_EQ(estimate.availableBytes, 32768.0);
    EXPECT_TRUE(estimate.exceeded);
    // A dedicated host uploads no cars of its own: 7 guests, 14 cars.
    const HostBandwidthEstimate dedicated = EstimateHostBandwidth(8, 2, 0, 16, 6, 256.0);
    // Each of the 14 guest cars goes to the 6 other guests and not back to its owner: 14 x 6 = 84.
    EXPECT_EQ(dedicated.carsToUpload, 14 * 6);

    // The same on the screen: the texts, and the start asks first.
    Open();
    MaxConns = 8, CarsPerGuest = 2, CarsPerHost = 1, CarsInRace = 16, PacksPerSec = 6, ModemType = 2;
    Frame();
    // The texts show the same figures divided by 1024: 52416 becomes 51.2 after rounding and 32768
    // becomes 32.0.
    EXPECT_NE(item_text::Find("Required upload 51.2 KB/sec"), nullptr);
    EXPECT_NE(item_text::Find("Number of cars to upload 91"), nullptr);
    EXPECT_NE(item_text::Find("Available upload 32.0 KB/sec"), nullptr);
    EXPECT_NE(item_text::Find(Tx(Text_3a_availexc)), nullptr);
    EXPECT_EQ(item_text::Find("OK"), nullptr);
    EXPECT_EQ(screen->bandwidthOk, 0);
    // The go item takes the bandwidth into account, so it asks first and leaves the state at
    // editing.
    Click(item_text::Find(Tx(Text_3a_capitlgo)));
    EXPECT_TRUE(shown_text::InLinesOrBox(Tx(Text_3a_maxbwmex)));
    EXPECT_EQ(screen->state, StartHostEditing);
    DismissBox();

    // Within the upload: "OK", and forward checks and starts.
    ModemType = 3;
    std::snprintf(UploadBandwidth, sizeof(UploadBandwidth), "512");
    // This frame works out the estimate again: 512 kbits/sec is 65536 bytes, above the 52416
    // needed, so bandwidthOk turns to 1 and the same click now starts the host.
    Frame();
    EXPECT_NE(item_text::Find("OK"), nullptr);
    EXPECT_EQ(screen->bandwidthOk, 1);
    Click(item_text::Find(Tx(Text_3a_capitlgo)));
    EXPECT_EQ(screen->state, StartHostOpeningSocket);
    // Put back so that the closing Run in TearDown does not go on to open the socket.
    screen->state = StartHostEditing;
}

TEST_F(StartHostScreenTest, ACustomUploadOutsideItsRangeStopsTheEstimate)
{
    struct Case {
        const char *typed;
        TextId refusal;  // -1: none
        double kbits;
    };
    // Both ends of the range, 16 and 8192, are accepted. An empty field is refused with the same
    // text as a number that is too small.
    const Case cases[] = {
        {"15", Text_3a_uplmin16, 0},
        {"16", static_cast<TextId>(-1), 16},
        {"8192", static_cast<TextId>(-1), 8192},
        {"8193", Text_3g_umax8192, 0},
        {"", Text_3a_uplmin16, 0},
    };
    Open();
    ModemType = ModemTypeCustom;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::snprintf(UploadBandwidth, sizeof(UploadBandwidth), "%s", c.typed);
        const char *refusal = nullptr;
        // A refusal comes back through the pointer together with a rate of 0, so a caller has to
        // look at the pointer before using the rate. It is reset to null for each case, which
        // keeps an earlier text from being mistaken for a new one.
        EXPECT_DOUBLE_EQ(HostUploadKbits(ModemType, UploadBandwidth, &refusal), c.kbits);
        Frame();
        if (c.refusal == static_cast<TextId>(-1)) {
            EXPECT_EQ(refusal, nullptr);
            EXPECT_EQ(item_text::Find(Tx(Text_3a_uplmin16)), nullptr);
            EXPECT_EQ(item_text::Find(Tx(Text_3g_umax8192)), nullptr);
        } else {
            EXPECT_STREQ(refusal, Tx(c.refusal));
            EXPECT_NE(item_text::Find(Tx(c.refusal)), nullptr);
            // No estimate beside it.
            EXPECT_EQ(item_text::Find("OK"), nullptr);
            EXPECT_EQ(item_text::Find(Tx(Text_3a_availexc)), nullptr);
        }
    }
    // The fixed types show their upload.
    ModemType = 0;
    Frame();
    EXPECT_NE(item_text::Find("33.6 kbits/sec upload"), nullptr);
}

TEST_F(StartHostScreenTest, EnterStartsAndEscapeClosesWhileEditing)
{
    Open();
    screen->Key(screen, 'X');
    EXPECT_EQ(screen->Active, 0);
    // The key has only made the page inactive. It still needs its closing Run before a second
    // screen is opened.
    ClosePage(screen);
    screen->Run(screen);
    screen = nullptr;

    Open();
    screen->Key(screen, 13);
    EXPECT_EQ(screen->state, StartHostOpeningSocket);
    // Not while the host starts.
    screen->Key(screen, VkEscape);
    EXPECT_EQ(screen->Active, 1);
    // Escape is ignored in the other states, so editing is restored to show that the same key then
    // closes the screen.
    screen->state = StartHostEditing;
    screen->Key(screen, VkEscape);
    EXPECT_EQ(screen->Active, 0);
}

// The host options page of a running host: its changes go out at once.
class RunningHostTest : public StartHostScreenTest {
protected:
    void SetUp() override
    {
        StartHostScreenTest::SetUp();
        ResetSessionAsHost();
        CreateRaceObject();
        SetHostCarRules(AllCarsMask, 35);
        // The first element holds the batch's length, so setting it to the header size empties the
        // batch. Done last of the session steps, it makes a test see only what its own calls
        // queue.
        GameBatchOut[0] = GameBatchHeaderSize;
        options = OpenHostOptionsPage(&parent);
    }
    void TearDown() override
    {
        // The page goes first, while the race object still exists; the base TearDown deletes that
        // object.
        ClosePage(options);
        options->Run(options);
        GameBatchOut[0] = GameBatchHeaderSize;
        // The file name is built from GamePort, so the file is removed before the base TearDown
        // restores the port.
        fs::remove(StatusFile());
        StartHostScreenTest::TearDown();
    }
    // With the usual port setting "0" this gives "host0.txt" in the working folder.
    static std::string StatusFile() { return std::string("host") + GamePort + ".txt"; }

    MenuPage *options = nullptr;
};

TEST_F(RunningHostTest, CarRuleAndPacketChangesAreQueuedAndTheStatusFileRewritten)
{
    // Builds the expected 8 bytes: the type, three zeros, then the value with its lowest byte
    // first. Rule flags of 99 become 99, 0, 0, 0.
    const auto word = [](uint8_t type, uint32_t w) {
        return Bytes{type, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                     static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
    };
    SetOnline(1);
    // Removed before each change, so that finding the file afterwards proves this very call wrote
    // it.
    fs::remove(StatusFile());

    ToggleRunningHostCar(3);
    EXPECT_EQ(QueuedPackets(), (std::vector<Bytes>{word(MP_ALLOWED_CARS_MASK, AllCarsMask & ~(1u << 3))}));
    EXPECT_TRUE(fs::exists(StatusFile()));

    // The last allowed car stays allowed: nothing goes out.
    GameBatchOut[0] = GameBatchHeaderSize;
    SetHostCarRules(1u << 5, 35);
    // Car 5 is the only bit set, so switching it off would leave an empty mask, which the start
    // check refuses as well.
    ToggleRunningHostCar(5);
    EXPECT_TRUE(QueuedPackets().empty());
    // CarModelCount is one past the last car index and must be ignored.
    ToggleRunningHostCar(CarModelCount);
    EXPECT_TRUE(QueuedPackets().empty());

    fs::remove(StatusFile());
    // The toggle sets the clear bit 64, and the packet carries the whole new value, 35 + 64 = 99,
    // not just the changed bit.
    ToggleRunningHostRule(64);
    EXPECT_EQ(QueuedPackets(), (std::vector<Bytes>{word(MP_RULE_FLAGS, 35 | 64)}));
    EXPECT_TRUE(fs::exists(StatusFile()));

    GameBatchOut[0] = GameBatchHeaderSize;
    fs::remove(StatusFile());
    ConnToMaster = 1;
    // With the host listed on the master the limit is 6, so 9 is lowered before it is sent; the
    // packet must show 6.
    SetRunningHostPackets(9);
    EXPECT_EQ(QueuedPackets(), (std::vector<Bytes>{Bytes{MP_PACKS_PER_SECOND, 6, 0, 0}}));
    EXPECT_TRUE(fs::exists(StatusFile()));
}

TEST_F(RunningHostTest, ThePageShowsTheRunningRulesAndItsClicksTakeEffect)
{
    SetOnline(1);
    BeginInterfaceFrame();
    options->Run(options);
    EXPECT_NE(item_text::Find(Tx(Text_3a_notconnm)), nullptr);
    EXPECT_NE(item_text::Find(Tx(Text_3a_editbans)), nullptr);
    EXPECT_NE(item_text::Find(Tx(Text_3a_dedi_opt)), nullptr);
    // A click on a car of the grid sends the mask without it.
    GameBatchOut[0] = GameBatchHeaderSize;
    // Car 0 owns the lowest bit of the mask. The mask starts at byte 4 of the packet with its
    // lowest byte, so bit 0 of that byte must be clear.
    Click(item_text::Find(CarTable[0].code));
    const std::vector<Bytes> queued = QueuedPackets();
    // An ASSERT, because the checks below index the first packet.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0][0], MP_ALLOWED_CARS_MASK);
    EXPECT_EQ(queued[0][4] & 1, 0);
}

// A program started to host with the master server's listing, against the
// master's stand-in on the loopback: real sockets on free ports.
class HostRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved.Save();
        savedGraphics = GraphicsEnabled;
        GraphicsEnabled = 0;
        UsualHostSettings();
        std::snprintf(GameName, sizeof(GameName), "X");
        ConnToMaster = 1;
        // Makes opening the screen start the host by itself. Opening uses the mode up, so a test
        // that opens the screen again has to set it again.
        StartMode = StartModeHost;
        ClearMessageLines();
        InitMenuPage(&parent, nullptr, nullptr, nullptr, nullptr, "multi", 1);
    }
    void TearDown() override
    {
        if (page != nullptr) {
            ClosePage(page);
            page->Run(page);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (MasterThreadRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        StopNetworking();
        ResetMasterLink();
        SetOnline(0);
        ResetSessionAsHost();
        DeleteRaceObject();
        master.Stop();
        // Cleared so that later tests in the same process do not pick up the address of a stopped
        // server.
        unsetenv("KZV_MASTER_SERVER");
        saved.Restore();
        GraphicsEnabled = savedGraphics;
        ClearMessageLines();
    }

    void StartMaster()
    {
        ASSERT_NE(master.Start(), 0);
        setenv("KZV_MASTER_SERVER", master.Address().c_str(), 1);
    }
    // Frames until the screen leaves state 2 or closes (bounded).
    void RunUntilRegistrationEnds(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            BeginInterfaceFrame();
            MenuPage *next = page->Run(page);
            // The page that takes the screen's place may reuse its memory.
            if (next != page || next->Run != StartHostScreen::Run) {
                // TearDown closes whatever page is held here, so the lobby has to take the
                // screen's place.
                page = next;
                return;
            }
            if (static_cast<StartHostScreen *>(page)->state == StartHostEditing) {
                return;
            }
            // The pause gives the network and the master thread time to work between frames. When
            // the time runs out the function simply returns, and the checks after it fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    SavedHostSettings saved;
    master_stand_in::MasterStandIn master;
    MenuPage parent;
    MenuPage *page = nullptr;
    int savedGraphics = 0;
};

TEST_F(HostRegistrationTest, AnAcceptedRegistrationTakesTheHostOnline)
{
    StartMaster();
    page = OpenStartHostScreen(&parent);
    auto *screen = static_cast<StartHostScreen *>(page);
    // The command line's host starts at once, and only once.
    EXPECT_EQ(screen->state, StartHostOpeningSocket);
    EXPECT_EQ(StartMode, StartModeNormal);
    BeginInterfaceFrame();
    page->Run(page);
    ASSERT_EQ(screen->state, StartHostConnectingMaster);
    EXPECT_EQ(NetworkingStarted, 1);
    // After this call the screen pointer may refer to memory another page now uses, so the checks
    // go through page.
    RunUntilRegistrationEnds(15);
    // The screen gave way to the race setup page's lobby.
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->Run, StartHostScreen::Run);
    EXPECT_EQ(OnlineFlag, 1);
    EXPECT_EQ(IsHost, 1);
    EXPECT_EQ(MasterLinkUp.load(), 1);
    EXPECT_TRUE(master.WaitForPacket([](const master_stand_in::Received &r) { return r.Tag() == "HVP"; }, 5000));
    EXPECT_NE(master.HostConnection("X"), 0);
}

TEST_F(HostRegistrationTest, ARefusedOrUnansweredRegistrationReturnsToEditing)
{
    struct Case {
        const char *what;
        master_stand_in::Script script;
        std::string shown;
        int seconds;
    };
    const Case cases[] = {
        {"refused", {"No hosts today", 0, false}, "No hosts today", 10},
        {"silent", {"", 0, true}, "No reply from master server", 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the screen opens, so this registration meets its own script. The server is
        // started in the first case only and then kept, as its port is no longer 0.
        master.Change([&](master_stand_in::Settings &s) { s.scripts[master_stand_in::KindHostRegistration] = c.script; });
        if (master.Port() == 0) {
            StartMaster();
        }
        StartMode = StartModeHost;
        // The dedicated setting makes the program a dedicated host for the
        // start; the failed start makes it an ordinary one again.
        DedicatedHost = 1;
        page = OpenStartHostScreen(&parent);
        auto *screen = static_cast<StartHostScreen *>(page);
        BeginInterfaceFrame();
        // The first Run opens the socket and moves on to the master, so the state checked next is
        // already the connecting one.
        page->Run(page);
        ASSERT_EQ(screen->state, StartHostConnectingMaster);
        EXPECT_EQ(DedicatedMode, DedicatedWithGraphics);
        RunUntilRegistrationEnds(c.seconds);
        // The same page must still be here before the screen pointer is read again.
        ASSERT_EQ(page->Run, StartHostScreen::Run);
        EXPECT_EQ(screen->state, StartHostEditing);
        EXPECT_EQ(NetworkingStarted, 0);
        EXPECT_EQ(OnlineFlag, 0);
        EXPECT_TRUE(shown_text::InLinesOrBox(c.shown.c_str())) << MessageBoxText();
        EXPECT_EQ(DedicatedMode, DedicatedNone);
        // The failure may have opened a box over the screen; it is closed before the page itself.
        if (page->Child != nullptr) {
            ClosePage(page->Child);
            RunChildPage(page);
        }
        ClosePage(page);
        page->Run(page);
        page = nullptr;
        // Closing the page must not bring the dedicated mode back, although the DedicatedHost
        // setting is still 1.
        EXPECT_EQ(DedicatedMode, DedicatedNone);
    }
}

TEST_F(HostRegistrationTest, ALocalHostGoesOnlineAtOnceIntoTheLobby)
{
    ConnToMaster = 0;
    // Undoes the fixture's automatic start: the first frame must find the screen editing, and that
    // frame supplies the item for the click.
    StartMode = StartModeNormal;
    page = OpenStartHostScreen(&parent);
    auto *screen = static_cast<StartHostScreen *>(page);
    BeginInterfaceFrame();
    page->Run(page);
    ASSERT_EQ(screen->state, StartHostEditing);
    Click(item_text::Find(Tx(Text_3a_capitlgo)));
    EXPECT_EQ(screen->state, StartHostOpeningSocket);
    RunUntilRegistrationEnds(5);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->Run, StartHostScreen::Run);
    EXPECT_EQ(OnlineFlag, 1);
    EXPECT_EQ(IsHost, 1);
    EXPECT_EQ(NetworkingStarted, 1);
    EXPECT_EQ(MasterThreadRunning(), false);
    EXPECT_EQ(FrameDelay, 50);
}

}  // namespace
