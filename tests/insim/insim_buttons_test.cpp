// InSim buttons: the store behind IS_BTN and ISP_BFN, the interface items
// built from it every frame, the clicks and typed texts that go back to the
// button's guest, and the user's clear keys. Guests are TCP peers on the
// scripted network; the reliable packets that leave for the multiplayer
// session are caught in the reliable handler table.

#include <string>
#include <vector>

#include "insim/insim_buttons.h"
#include "insim/insim_fixture.h"
#include "tests/net/session_test_helpers.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/ui_services.h"

namespace insim_test {
namespace {

// A guest whose init packet carries this flag has its buttons stored on this program from index
// 256 up; a guest without it has them relayed to the multiplayer session instead.
constexpr uint16_t LocalFlag = 4;

// IS_BTN written from its layout: 12 header bytes, then the text bytes as
// given, zero-padded to a multiple of 4 unless `exact` (the size is then
// 12 + the text's length).
struct Button {
    // Not zero, because a button without a ReqI is refused.
    uint8_t reqI = 1;
    // 255 addresses every connection; another value names one connection by its ucid.
    uint8_t ucid = 255;
    uint8_t clickId = 0;
    uint8_t instance = 0;
    uint8_t style = 0;
    uint8_t typeIn = 0;
    uint8_t left = 10;
    uint8_t top = 20;
    // Width and height must both stay above zero for a button to be made: a zero in either turns
    // the packet into a text change for an existing button.
    uint8_t width = 30;
    uint8_t height = 10;
    std::string text{};
    bool exact = false;
};

// The first byte holds the size in plain bytes, so the packet must stay below 256. With `exact`,
// 240 text bytes give 252, the longest text the tests use.
Bytes ButtonPacket(const Button &b)
{
    size_t size = 12 + b.text.size();
    if (!b.exact) {
        // Adding 4 before rounding down leaves one to four zeros after the text: "hello" gives 17,
        // then 21, then 20 bytes, so three zeros; an empty text gives 16 bytes with four zeros.
        size = (size + 4) & ~size_t{3};  // room for a zero, rounded up
    }
    Bytes p(size, 0);
    p[0] = static_cast<uint8_t>(size);
    p[1] = 45;
    p[2] = b.reqI;
    p[3] = b.ucid;
    p[4] = b.clickId;
    p[5] = b.instance;
    p[6] = b.style;
    p[7] = b.typeIn;
    p[8] = b.left;
    p[9] = b.top;
    p[10] = b.width;
    p[11] = b.height;
    std::memcpy(&p[12], b.text.data(), b.text.size());
    return p;
}

// Subtype 0 deletes the button with this click id and 1 clears all buttons of the sending guest.
// Subtypes 2 and 3 are what the program sends when the user presses a clear key.
Bytes Bfn(uint8_t subtype, uint8_t clickId, uint8_t ucid = 255, uint8_t reqI = 0)
{
    return {8, 42, reqI, subtype, ucid, clickId, 0, 0};
}

// One packet as the reliable handler saw it. In this form the type comes first and the size
// second, the reverse of what an InSim guest sends.
struct Relayed {
    int type;
    int connection;
    Bytes bytes;
};
// Lives outside the fixture because the handler is a plain function pointer and has no way to
// reach the test object. SetUp empties it, so a test sees its own packets.
std::vector<Relayed> RelayedPackets;

void CatchRelayed(int connection, const uint8_t *packet, int length)
{
    // The bytes are copied, so the record stays valid whatever the caller does with its buffer
    // afterwards.
    RelayedPackets.push_back({packet[0], connection, Bytes(packet, packet + length)});
}

// The arguments of one request for a text entry. `hasInitial` keeps a null initial text apart from
// an empty one, which `initial` alone could not show.
struct TextEntry {
    MenuPage *page = nullptr;
    std::string title;
    int maxLength = -1;
    intptr_t value = -1;
    bool hasInitial = false;
    std::string initial;
    void (*answer)(MenuPage *, const char *, intptr_t) = nullptr;
};
std::vector<TextEntry> OpenedEntries;

// Stands in for the dialog: it records the request and opens nothing. The answer callback is
// stored but not called, so the tests play the user's part by calling InSimButtonText themselves.
void CatchTextEntry(MenuPage *page, void (*answer)(MenuPage *, const char *, intptr_t), const char *title,
                    int maxLength, intptr_t value, const char *initial, int, int, const char *)
{
    TextEntry entry;
    entry.page = page;
    entry.title = title != nullptr ? title : "";
    entry.maxLength = maxLength;
    entry.value = value;
    entry.hasInitial = initial != nullptr;
    entry.initial = initial != nullptr ? initial : "";
    entry.answer = answer;
    OpenedEntries.push_back(entry);
}

class InSimButtonsTest : public InSimFixture {
protected:
    MenuPage page;

    void SetUp() override
    {
        InSimFixture::SetUp();
        // The button table and the interface items are global, so both are emptied before and
        // after each test; otherwise buttons of one test would show up in the summary and items of
        // the next.
        InSimDeleteAllButtons();
        BeginInterfaceFrame();
        savedOnline = OnlineFlag;
        savedHost = IsHost;
        // The default is a host that is not online: what it sends to the session comes straight to
        // the reliable handlers, where CatchRelayed picks it up.
        OnlineFlag = 0;
        IsHost = 1;
        // The four types that buttons use: 42 for deletes and notices, 45 for the button itself,
        // 46 for a click and 47 for a typed text. TearDown must walk the same list in the same
        // order.
        for (int type : {42, 45, 46, 47}) {
            savedHandlers.push_back(GetReliablePacketHandler(type));
            SetReliablePacketHandler(type, CatchRelayed);
        }
        RelayedPackets.clear();
        savedUi = UiLink;
        // Starts from a copy of the current services and replaces one entry, so the other services
        // keep working as before.
        UiServices ui = UiLink;
        ui.openTextInputDialog = CatchTextEntry;
        SetUiServices(ui);
        OpenedEntries.clear();
        InSimShowsAllButtons = 0;
    }

    void TearDown() override
    {
        // The base is torn down while the catchers are still installed, so a packet relayed on the
        // way out lands in CatchRelayed and not in the real handler.
        InSimFixture::TearDown();
        InSimDeleteAllButtons();
        BeginInterfaceFrame();
        int k = 0;
        for (int type : {42, 45, 46, 47}) {
            // `k` counts along with the types, so the handler saved for 42 goes back to 42, the
            // next to 45, and so on. A changed order here would restore handlers under the wrong
            // types.
            SetReliablePacketHandler(type, savedHandlers[static_cast<size_t>(k++)]);
        }
        SetUiServices(savedUi);
        OnlineFlag = savedOnline;
        IsHost = savedHost;
        InSimShowsAllButtons = 0;
    }

    FakeNetwork::Peer LocalGuest(const char *name = "Local") { return TcpGuest({.name = name, .flags = LocalFlag}); }
    FakeNetwork::Peer RemoteGuest(const char *name = "Remote") { return TcpGuest({.name = name}); }

    void Place(FakeNetwork::Peer peer, const Button &button) { Send(peer, ButtonPacket(button)); }

    // The packets a guest received, the state packet left out.
    std::vector<Bytes> Got(FakeNetwork::Peer peer) { return SplitPackets(Received(peer)); }

    // The table has two ranges: buttons that came through the host sit at their click id, those of
    // local guests at 256 plus it. Click id 12 can therefore exist twice, at 12 and at 268.
    static const InSimButton &Local(int clickId) { return InSimButtons[256 + clickId]; }

    // Reads up to the first zero, so for a text that starts with a caption this would give an
    // empty string.
    static std::string StoredText(const InSimButton &button)
    {
        return button.text != nullptr ? std::string(button.text) : std::string("<none>");
    }

    // Builds the items of every button and returns them.
    std::vector<InterfaceItem> Items(int all = 1)
    {
        // Starts the item list afresh, so a second call in one test returns one set of items and
        // not two.
        BeginInterfaceFrame();
        BuildInSimButtonItems(&page, all);
        // The items are copied but the texts they point to are not, so a text should be read
        // before the button it came from changes.
        return std::vector<InterfaceItem>(InterfaceItems, InterfaceItems + InterfaceItemCount);
    }

    static std::string ItemText(const InterfaceItem &item)
    {
        return item.Text.p != nullptr ? std::string(static_cast<const char *>(item.Text.p)) : std::string("<none>");
    }

private:
    std::vector<GamePacketHandler> savedHandlers;
    UiServices savedUi{};
    int savedOnline = 0;
    int savedHost = 1;
};

// --- The store ---

TEST_F(InSimButtonsTest, StoredTextsOfEveryLength)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        const char *what;
        Button button;
        bool hasText;
        size_t textChars;
    };
    const Case cases[] = {
        {"12 bytes: no text", {.clickId = 1, .exact = true}, false, 0},
        {"16 bytes without a terminator: one added", {.clickId = 2, .text = "abcd", .exact = true}, true, 4},
        {"zero-padded text", {.clickId = 3, .text = "hello"}, true, 5},
        {"252 bytes without a terminator", {.clickId = 4, .text = std::string(240, 'x'), .exact = true}, true, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Place(guest, c.button);
        const InSimButton &stored = Local(c.button.clickId);
        ASSERT_TRUE(stored.inUse);
        ASSERT_EQ(stored.text != nullptr, c.hasText);
        if (c.hasText) {
            // Four text bytes without a zero still give a length of 4, because the store adds its
            // own terminator. With "hello" the 8 bytes received hold 5 characters and 3 zeros.
            EXPECT_EQ(std::strlen(stored.text), c.textChars);
            // `textLength` counts the terminator as well, so the last stored byte must be zero
            // whether it came in the packet or was added.
            EXPECT_EQ(stored.text[stored.textLength - 1], 0);
        }
    }
    // The full-length button is in use although 12 + its stored length
    // does not fit a byte; its delete frees the text.
    Send(guest, Bfn(0, 4));
    EXPECT_FALSE(Local(4).inUse);
    EXPECT_EQ(Local(4).text, nullptr);
    EXPECT_TRUE(Local(3).inUse);
}

TEST_F(InSimButtonsTest, WidthOrHeightZeroChangesOnlyTheText)
{
    const FakeNetwork::Peer guest = LocalGuest();
    Place(guest, {.clickId = 7, .style = 8, .left = 40, .top = 50, .width = 20, .height = 8, .text = "old"});
    // Left, top and style differ from the first packet on purpose: with a width of 0 they must be
    // ignored, and the checks below expect the old 40, 50 and 8.
    Place(guest, {.clickId = 7, .style = 0, .left = 1, .top = 2, .width = 0, .height = 8, .text = "new text"});
    const InSimButton &button = Local(7);
    ASSERT_TRUE(button.inUse);
    EXPECT_EQ(StoredText(button), "new text");
    EXPECT_EQ(button.header[8], 40);
    EXPECT_EQ(button.header[9], 50);
    EXPECT_EQ(button.header[6], 8);
    // A height of 0 is enough too. With no text bytes at all the text goes away, but the button
    // itself stays in use.
    Place(guest, {.clickId = 7, .width = 5, .height = 0, .exact = true});
    EXPECT_TRUE(Local(7).inUse);
    EXPECT_EQ(Local(7).text, nullptr);

    // A text change for a button that does not exist is refused.
    Place(guest, {.clickId = 8, .width = 0, .text = "x"});
    EXPECT_EQ(LinesSaying("IS_BTN - invalid dimensions"), 1);
    EXPECT_FALSE(Local(8).inUse);
}

TEST_F(InSimButtonsTest, RefusedPacketsMakeNothing)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        const char *what;
        Bytes packet;
        const char *line;
    };
    const Case cases[] = {
        {"ClickID 240", ButtonPacket({.clickId = 240}), "IS_BTN - invalid ClickID"},
        {"no ReqI", ButtonPacket({.reqI = 0, .clickId = 1}), "InSim : IS_BTN with no ReqI - Local"},
        {"TypeIn always on", ButtonPacket({.clickId = 2, .instance = 0x80, .typeIn = 10}),
         "IS_BTN - TypeIn buttons can't be always on"},
        {"BFN ClickID 240", Bfn(0, 240), "ISP_BFN - invalid ClickID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Forgetting the earlier lines makes the count of 1 belong to this packet alone.
        ForgetLines();
        Send(guest, c.packet);
        EXPECT_EQ(LinesSaying(c.line), 1);
    }
    EXPECT_EQ(InSimButtonSummary(), 0u);
    // The guest is a local one, so a refused packet must leave no trace in the store and none on
    // the way to the session either.
    EXPECT_TRUE(RelayedPackets.empty());
}

TEST_F(InSimButtonsTest, InstanceByteTakesTheSlotAndTheLocalBit)
{
    // Takes the first slot, so that the second guest's slot is not 0 and its bits can be told
    // apart from bits that were merely cleared.
    LocalGuest("First");
    const FakeNetwork::Peer second = LocalGuest("Second");
    const int slot = InSimSlotOf(GuestNamed("Second"));
    Place(second, {.clickId = 3, .instance = 0x7F});
    // Bits 0 to 2 become the guest's slot and bit 3 marks a local button, whatever the guest wrote
    // there; the upper bits are kept. For slot 1, 0x7F is stored as 0x79.
    EXPECT_EQ(Local(3).header[5], 0x70 | 8 | slot);
}

TEST_F(InSimButtonsTest, TwoLocalGuestsShareAnIndexAndTheLastPlacerOwnsIt)
{
    const FakeNetwork::Peer first = LocalGuest("First");
    const FakeNetwork::Peer second = LocalGuest("Second");
    const int secondSlot = InSimSlotOf(GuestNamed("Second"));
    Place(first, {.clickId = 5, .text = "first"});
    // The same click id from another local guest lands on the same index, 261, and replaces both
    // the text and the owner recorded in the instance byte.
    Place(second, {.clickId = 5, .text = "second"});
    EXPECT_EQ(StoredText(Local(5)), "second");
    EXPECT_EQ(Local(5).header[5] & 15, 8 | secondSlot);

    // The first guest's clear leaves the second's button; its close too.
    Send(first, Bfn(1, 0));
    EXPECT_TRUE(Local(5).inUse);
    // Tiny 2 asks for the guest to be closed. Closing removes the buttons that carry the guest's
    // own instance, and index 261 now carries the second guest's.
    Send(first, Tiny(0, 2));
    EXPECT_TRUE(Local(5).inUse);
    Send(second, Tiny(0, 2));
    EXPECT_FALSE(Local(5).inUse);
    EXPECT_EQ(InSimButtonSummary(), 0u);
}

TEST_F(InSimButtonsTest, CaptionAndTextAreFoundWithinTheStoredBytes)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        const char *what;
        std::string text;
        bool exact;
        const char *caption;  // the text entry's title
        const char *shown;
    };
    // A text whose first byte is zero starts with a caption that runs to the next zero; the shown
    // text follows it. Without that second zero the rest is all caption and nothing is shown. A
    // missing or empty caption gives the title "?".
    const Case cases[] = {
        {"caption and text", std::string("\0Name\0abc", 9), false, "Name", "abc"},
        {"no second zero", std::string("\0cap", 4), true, "cap", "<none>"},
        {"no caption", "plain", false, "?", "plain"},
        {"empty caption", std::string("\0\0xy", 4), false, "?", "xy"},
    };
    uint8_t id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Style 8 makes the button clickable and a TypeIn above zero makes a click open the text
        // entry, which is where the caption can be seen.
        Place(guest, {.clickId = id, .style = 8, .typeIn = 20, .text = c.text, .exact = c.exact});
        BeginInterfaceFrame();
        const std::vector<InterfaceItem> items = Items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(ItemText(items[0]), c.shown);
        OpenedEntries.clear();
        InSimButtonClick(&page, 1, 256 + id);
        ASSERT_EQ(OpenedEntries.size(), 1u);
        EXPECT_EQ(OpenedEntries[0].title, c.caption);
        // Deleted before the next case, because each case expects exactly one item.
        Send(guest, Bfn(0, id));
        ++id;
    }
}

TEST_F(InSimButtonsTest, ARemoteGuestsPacketsTravelExchangedToTheSession)
{
    // An online host with guests of ucid 5 and 6.
    NetAddress listenAddress;
    const NetSocket listener = session_test::OpenListener(net, &listenAddress);
    OnlineFlag = 1;
    ResetSession(3, 0);
    ConnTable[1].ucid = 5;
    ConnTable[2].ucid = 6;
    const FakeNetwork::Peer five = session_test::AddConnectedSocket(net, listener, listenAddress.port, 1);
    const FakeNetwork::Peer six = session_test::AddConnectedSocket(net, listener, listenAddress.port, 2);
    // Taking the stream also empties it, so each call returns the frames that arrived since the
    // last one. Skipping a call would leave old frames for a later check.
    auto framesOf = [this](FakeNetwork::Peer peer) { return session_test::SplitStream(net.TakePeerReceived(peer)); };

    const FakeNetwork::Peer guest = RemoteGuest();
    const uint8_t slot = static_cast<uint8_t>(InSimSlotOf(GuestNamed("Remote")));
    // 0x8F has bit 7, the local bit and all slot bits set. What travels is 0x80 plus the slot, so
    // the receiving programs know which guest of the host to answer.
    Place(guest, {.ucid = 255, .clickId = 9, .instance = 0x8F, .text = "hi"});
    // A reliable frame (type 1) holding the button with its first two
    // bytes exchanged; the instance is the slot, without the local bit.
    const Bytes toAll = {1, 45, 16, 1, 255, 9, static_cast<uint8_t>(0x80 | slot), 0, 0, 10, 20, 30, 10, 'h', 'i', 0, 0};
    EXPECT_EQ(framesOf(five), std::vector<Bytes>{toAll});
    EXPECT_EQ(framesOf(six), std::vector<Bytes>{toAll});
    EXPECT_EQ(InSimButtonSummary(), 0u);  // the guest's handler makes nothing here

    // Addressed to ucid 6, so the connection with ucid 5 must get nothing.
    Place(guest, {.ucid = 6, .clickId = 3, .exact = true});
    EXPECT_TRUE(framesOf(five).empty());
    EXPECT_EQ(framesOf(six), std::vector<Bytes>{Bytes({1, 45, 12, 1, 6, 3, slot, 0, 0, 10, 20, 30, 10})});

    // Deletes go the same way; the user's notices are not a guest's to
    // send. (The host's own share of a button for everyone is handled at
    // once, by the reliable packets' rules.)
    RelayedPackets.clear();
    Send(guest, Bfn(0, 3, 6));
    Send(guest, Bfn(2, 0));
    Send(guest, Bfn(3, 0));
    // One frame out of three packets: the delete passes, subtypes 2 and 3 do not. The delete names
    // ucid 6, so the host's own handler sees nothing of it.
    EXPECT_EQ(framesOf(six), std::vector<Bytes>{Bytes({1, 42, 8, 0, 0, 6, 3, slot, 0})});
    EXPECT_TRUE(RelayedPackets.empty());

    // Its close clears its buttons on every program.
    Send(guest, Tiny(0, 2));
    // Written from scratch when the guest leaves: subtype 1 for ucid 255 with the guest's slot as
    // instance. The handler gets it without the leading frame type that the two sockets see.
    const Bytes clear = {42, 8, 0, 1, 255, 0, slot, 0};
    ASSERT_EQ(RelayedPackets.size(), 1u);
    EXPECT_EQ(RelayedPackets[0].bytes, clear);
    EXPECT_EQ(RelayedPackets[0].connection, 0);
    EXPECT_EQ(framesOf(five), std::vector<Bytes>{Bytes({1, 42, 8, 0, 1, 255, 0, slot, 0})});
    EXPECT_EQ(framesOf(six), std::vector<Bytes>{Bytes({1, 42, 8, 0, 1, 255, 0, slot, 0})});

    // A multiplayer guest program relays nothing.
    IsHost = 0;
    const FakeNetwork::Peer other = RemoteGuest("Other");
    Place(other, {.clickId = 1});
    Send(other, Bfn(1, 0));
    EXPECT_TRUE(framesOf(five).empty());
    EXPECT_TRUE(framesOf(six).empty());
    // Still the one packet from the close above; nothing was added while IsHost was 0.
    EXPECT_EQ(RelayedPackets.size(), 1u);

    // Back to the host's state before the sockets and the session are taken down, since the
    // listener and the connection table were set up by this test and not by the fixture.
    IsHost = 1;
    session_test::CloseAllSockets();
    net.Close(listener);
    ResetSession(0, 0);
    OnlineFlag = 0;
}

TEST_F(InSimButtonsTest, RelayedButtonsStayAmongTheHostsButtons)
{
    Bytes packet = ButtonPacket({.clickId = 12, .instance = 0x8B, .text = "relayed"});
    // The last argument picks the range, 0 for buttons through the host and 1 for local ones. The
    // result is the table index, or -1 for a refused packet.
    EXPECT_EQ(InSimCreateButton(packet.data(), static_cast<int>(packet.size()), 0), 12);
    EXPECT_TRUE(InSimButtons[12].inUse);
    // 0x8B is 0x80, the local bit 8 and slot 3; without the local bit 0x83 is left.
    EXPECT_EQ(InSimButtons[12].header[5], 0x83);  // the local bit cleared
    EXPECT_FALSE(InSimButtons[256 + 12].inUse);

    packet[4] = 240;
    EXPECT_EQ(InSimCreateButton(packet.data(), static_cast<int>(packet.size()), 0), -1);
    packet[4] = 13;
    // 11 bytes are one short of the header, and 256 is more than a size byte can say. The vector
    // is shorter than 256 bytes, so that length has to be refused before the text is read.
    EXPECT_EQ(InSimCreateButton(packet.data(), 11, 0), -1);
    EXPECT_EQ(InSimCreateButton(packet.data(), 256, 0), -1);

    // Deletes by instance keep to their range.
    Bytes local = ButtonPacket({.clickId = 12, .instance = 0x0B});
    EXPECT_EQ(InSimCreateButton(local.data(), static_cast<int>(local.size()), 1), 256 + 12);
    InSimDeleteInstanceButtons(3, 0);
    EXPECT_FALSE(InSimButtons[12].inUse);
    EXPECT_TRUE(InSimButtons[256 + 12].inUse);
    // Index 12 is already free here; deleting it again must not reach over to 268.
    InSimDeleteButton(12, 0);
    EXPECT_TRUE(InSimButtons[256 + 12].inUse);
    InSimDeleteHostButtons();
    EXPECT_TRUE(InSimButtons[256 + 12].inUse);
}

// --- Items ---

TEST_F(InSimButtonsTest, ItemRectanglesCoverTheScreenFrom0To200)
{
    const FakeNetwork::Peer guest = LocalGuest();
    Place(guest, {.clickId = 0, .left = 0, .top = 0, .width = 200, .height = 200});
    Place(guest, {.clickId = 1, .left = 50, .top = 100, .width = 20, .height = 10});
    const std::vector<InterfaceItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    // A coordinate from 0 to 200 becomes value / 100 - 1, and the second corner is taken from the
    // sum. Left 50 and width 20 give -0.5 and 70 / 100 - 1 = -0.3; top 100 and height 10 give 0.0
    // and 0.1.
    const float expected[2][4] = {{-1.0f, -1.0f, 1.0f, 1.0f}, {-0.5f, 0.0f, -0.3f, 0.1f}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(items[i].x0, expected[i][0]);
        EXPECT_FLOAT_EQ(items[i].y0, expected[i][1]);
        EXPECT_FLOAT_EQ(items[i].x1, expected[i][2]);
        EXPECT_FLOAT_EQ(items[i].y1, expected[i][3]);
        // The item carries the table index, which is what InSimButtonClick and InSimButtonText are
        // given later.
        EXPECT_EQ(items[i].Param.i, static_cast<intptr_t>(256 + i));
    }
}

TEST_F(InSimButtonsTest, StyleGivesKindFaceColourAndCallback)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        uint8_t style;
        int kind;
        int face;
        const Colour *colour;
        bool clickable;
    };
    // The low three bits choose the colour, 8 makes the button clickable, 16 aligns left and 32
    // right, with centre as the default. 64 gives face 1 and 128 face 2; with both set, 128 wins.
    const Case cases[] = {
        {0, ItemTextCentre, 0, &MessageColours[ColourLightGrey], false},
        {16 | 1, ItemTextLeft, 0, &InterfaceColours.titleGrey, false},
        {32 | 2, ItemTextRight, 0, &InterfaceColours.textUnselected, false},
        {64 | 3, ItemTextCentre, 1, &InterfaceColours.textSelected, false},
        {128 | 4, ItemTextCentre, 2, &InterfaceColours.buttonGreen, false},
        {128 | 64 | 5, ItemTextCentre, 2, &InterfaceColours.buttonRed, false},
        {8 | 16 | 64 | 6, ItemTextLeft, 1, &InterfaceColours.textString, true},
        {8 | 32 | 128 | 7, ItemTextRight, 2, &InterfaceColours.textUnavailable, true},
    };
    uint8_t id = 0;
    for (const Case &c : cases) {
        // Click ids rise with the cases and items come in index order, so item i belongs to case
        // i.
        Place(guest, {.clickId = id++, .style = c.style, .text = "t"});
    }
    const std::vector<InterfaceItem> items = Items();
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(cases[i].style));
        EXPECT_EQ(items[i].Kind, cases[i].kind);
        EXPECT_EQ(items[i].Arg2.i, cases[i].face);
        // Compares addresses: the item must point at the colour table's own entry, not at an equal
        // colour elsewhere.
        EXPECT_EQ(items[i].Colour, cases[i].colour);
        EXPECT_EQ(items[i].CodePage, 0);
        if (cases[i].clickable) {
            EXPECT_EQ(items[i].Callback, InSimButtonClick);
            EXPECT_EQ(items[i].Owner, &page);
        } else {
            EXPECT_EQ(items[i].Callback, nullptr);
            EXPECT_EQ(items[i].Owner, nullptr);
        }
    }
}

TEST_F(InSimButtonsTest, ShowAllZeroGivesOnlyTheAlwaysOnButtons)
{
    const FakeNetwork::Peer guest = LocalGuest();
    Place(guest, {.clickId = 0, .text = "menu only"});
    Place(guest, {.clickId = 1, .instance = 0x80, .text = "always"});
    EXPECT_EQ(Items(1).size(), 2u);
    // Bit 7 of the instance byte is what keeps a button when not all are asked for.
    const std::vector<InterfaceItem> onlyAlways = Items(0);
    ASSERT_EQ(onlyAlways.size(), 1u);
    EXPECT_EQ(ItemText(onlyAlways[0]), "always");

    EXPECT_EQ(InSimButtonsOnScreen(), 1);
    Send(guest, Bfn(0, 1));
    EXPECT_EQ(InSimButtonsOnScreen(), 0);
    // Button 0 is left and is not an always-on one, so it counts as on screen only through this
    // flag.
    InSimShowsAllButtons = 1;
    EXPECT_EQ(InSimButtonsOnScreen(), 1);
}

TEST_F(InSimButtonsTest, ItemsStopAtTheFullTable)
{
    const FakeNetwork::Peer guest = LocalGuest();
    for (uint8_t id = 0; id < 10; ++id) {
        Place(guest, {.clickId = id});
    }
    BeginInterfaceFrame();
    // Leaves room for four items while ten buttons wait. Ids 0 to 3 fit, so the last entry must
    // carry 259 and the count must stop at the limit.
    while (InterfaceItemCount < InterfaceItemLimit - 4) {
        AddItemLatin(nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, ItemTextCentre, nullptr, nullptr);
    }
    BuildInSimButtonItems(&page, 1);
    EXPECT_EQ(InterfaceItemCount, InterfaceItemLimit);
    EXPECT_EQ(InterfaceItems[InterfaceItemLimit - 1].Param.i, 256 + 3);
}

TEST_F(InSimButtonsTest, SummaryBitsAreRecomputedAfterADelete)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        const char *what;
        Button button;
        uint32_t bits;
    };
    // Bit 1 says that a button exists, 2 that one is clickable, 4 that one touches the top-left
    // area and 8 that one is always on. The rows sit at the area's edges: left 110 with top 170
    // still counts, and so does a bottom of 0 + 31.
    const Case cases[] = {
        {"plain, clear of the corner", {.clickId = 0, .left = 111, .top = 0, .height = 40}, 1},
        {"clickable", {.clickId = 1, .style = 8, .left = 150}, 1 | 2},
        {"top-left", {.clickId = 2, .left = 110, .top = 170, .height = 1}, 1 | 4},
        {"above the area", {.clickId = 3, .left = 0, .top = 0, .height = 30}, 1},
        {"just into the area", {.clickId = 4, .left = 0, .top = 0, .height = 31}, 1 | 4},
        {"always on", {.clickId = 5, .instance = 0x80, .left = 120}, 1 | 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Place(guest, c.button);
        EXPECT_EQ(InSimButtonSummary() & c.bits, c.bits);
        Send(guest, Bfn(0, c.button.clickId));
        EXPECT_EQ(InSimButtonSummary(), 0u);
    }
    // One of two corner buttons goes: the bit stays; both: it goes.
    Place(guest, cases[2].button);
    Place(guest, cases[4].button);
    Place(guest, cases[1].button);
    Send(guest, Bfn(0, 2));
    // The corner button with id 4 is still there, so bit 4 must survive the delete of id 2.
    // Clearing a deleted button's bits without looking at the others would lose it.
    EXPECT_EQ(InSimButtonSummary(), 1u | 2u | 4u);
    Send(guest, Bfn(0, 4));
    EXPECT_EQ(InSimButtonSummary(), 1u | 2u);
    // A button replaced by one elsewhere takes its bits along.
    Place(guest, cases[5].button);
    // Id 5 was always on at left 120. Its replacement is not always on but lies in the area, so
    // bit 8 goes and bit 4 comes.
    Place(guest, {.clickId = 5, .left = 0, .top = 100, .height = 10});
    EXPECT_EQ(InSimButtonSummary(), 1u | 2u | 4u);
}

// --- Clicks and typed texts ---

TEST_F(InSimButtonsTest, ClicksReachTheButtonsGuest)
{
    // Connected first, so a click sent to the first local guest instead of the button's own would
    // be noticed.
    const FakeNetwork::Peer other = LocalGuest("Other");
    const FakeNetwork::Peer owner = LocalGuest("Owner");
    const uint8_t instance = static_cast<uint8_t>(8 | InSimSlotOf(GuestNamed("Owner")));
    Place(owner, {.reqI = 77, .clickId = 21, .style = 8});
    for (const int kind : {1, 6, 9}) {
        SCOPED_TRACE(kind);
        InSimButtonClick(&page, kind, 256 + 21);
        const std::vector<Bytes> got = Got(owner);
        ASSERT_EQ(got.size(), 1u);
        // The click returns the button's ReqI, click id and instance, so the guest can match it to
        // what it placed. The kind of click is passed on unchanged in byte 6.
        EXPECT_EQ(got[0], (Bytes{8, 46, 77, 0, 21, instance, static_cast<uint8_t>(kind), 0}));
        EXPECT_TRUE(Got(other).empty());
    }
}

TEST_F(InSimButtonsTest, TypeInOpensTheTextEntry)
{
    const FakeNetwork::Peer guest = LocalGuest();
    struct Case {
        uint8_t typeIn;
        std::string text;
        int limit;
        bool hasInitial;
    };
    // The low seven bits are the limit, capped at 95, and bit 7 asks for the button's text as the
    // initial one. 200 is 128 + 72, so the limit is 72 and "start" is offered; 127 is cut to 95
    // and offers nothing.
    const Case cases[] = {
        {200, "start", 72, true},
        {127, "", 95, false},
        {128 | 5, "abc", 5, true},
        {128 | 5, "abcdef", 5, false},  // longer than the limit: unused
        {5, "abc", 5, false},
    };
    uint8_t id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.typeIn));
        Place(guest, {.clickId = id, .style = 8, .typeIn = c.typeIn, .text = c.text});
        OpenedEntries.clear();
        InSimButtonClick(&page, 1, 256 + id);
        ASSERT_EQ(OpenedEntries.size(), 1u);
        EXPECT_EQ(OpenedEntries[0].maxLength, c.limit);
        EXPECT_EQ(OpenedEntries[0].value, 256 + id);
        EXPECT_EQ(OpenedEntries[0].page, &page);
        EXPECT_EQ(OpenedEntries[0].answer, InSimButtonText);
        EXPECT_EQ(OpenedEntries[0].hasInitial, c.hasInitial);
        if (c.hasInitial) {
            EXPECT_EQ(OpenedEntries[0].initial, c.text);
        }
        ++id;
    }
    // Opening the entry sends nothing; the guest hears of it when a text is entered.
    EXPECT_TRUE(Got(guest).empty());

    // Not over a page that already has a child open.
    MenuPage child;
    page.Child = &child;
    OpenedEntries.clear();
    InSimButtonClick(&page, 1, 256);
    EXPECT_TRUE(OpenedEntries.empty());
    // `child` ends with this test while `page` belongs to the fixture, so the link must not be
    // left behind.
    page.Child = nullptr;
}

TEST_F(InSimButtonsTest, TypedTextsWithinTheLimitBecomeIsBtt)
{
    const FakeNetwork::Peer guest = LocalGuest();
    const uint8_t instance = static_cast<uint8_t>(8 | InSimSlotOf(GuestNamed("Local")));
    Place(guest, {.reqI = 9, .clickId = 30, .style = 8, .typeIn = 128 | 3});
    InSimButtonText(&page, "abc", 256 + 30);
    std::vector<Bytes> got = Got(guest);
    ASSERT_EQ(got.size(), 1u);
    // The size is fixed at 104 whatever was typed: 8 header bytes and 96 for the text. That is why
    // the limit stops at 95, which leaves one byte for the zero.
    Bytes expected(104, 0);
    expected[0] = 104;
    expected[1] = 47;
    expected[2] = 9;
    expected[4] = 30;
    expected[5] = instance;
    // The TypeIn byte goes back whole, with bit 7 still set, and not as the bare limit of 3.
    expected[6] = 128 | 3;
    std::memcpy(&expected[8], "abc", 3);
    EXPECT_EQ(got[0], expected);

    InSimButtonText(&page, "abcd", 256 + 30);
    EXPECT_EQ(LinesSaying("InSim : invalid text entry"), 1);
    EXPECT_TRUE(Got(guest).empty());

    // A text for a button whose TypeIn limit is 0.
    Place(guest, {.reqI = 9, .clickId = 31, .style = 8, .typeIn = 128});
    InSimButtonText(&page, "", 256 + 31);
    // Even an empty text is refused here. The count is 2 because the line from "abcd" has not been
    // forgotten.
    EXPECT_EQ(LinesSaying("InSim : invalid text entry"), 2);
}

TEST_F(InSimButtonsTest, AClickOrTextForAFreedButtonIsRefused)
{
    const FakeNetwork::Peer guest = LocalGuest();
    Place(guest, {.clickId = 2, .style = 8, .typeIn = 4});
    Send(guest, Bfn(0, 2));
    InSimButtonClick(&page, 1, 256 + 2);
    InSimButtonText(&page, "ab", 256 + 2);
    InSimButtonClick(&page, 1, -1);
    InSimButtonClick(&page, 1, 512);
    // One line for each of the four calls: a click and a text for the freed index 258, and clicks
    // just below and just above the table's indexes 0 to 511.
    EXPECT_EQ(LinesSaying("InSim : button click on invalid button"), 4);
    EXPECT_TRUE(Got(guest).empty());
    EXPECT_TRUE(OpenedEntries.empty());
}

TEST_F(InSimButtonsTest, ClicksOnButtonsThroughTheHostGoBackToTheHost)
{
    Bytes packet = ButtonPacket({.reqI = 4, .clickId = 6, .instance = 2, .style = 8});
    ASSERT_EQ(InSimCreateButton(packet.data(), static_cast<int>(packet.size()), 0), 6);
    // Index 6 lies below 256, so the click leaves as a reliable packet with type and size
    // exchanged. The host finds the guest by instance 2, which has no local bit.
    InSimButtonClick(&page, 2 | 4, 6);
    ASSERT_EQ(RelayedPackets.size(), 1u);
    EXPECT_EQ(RelayedPackets[0].bytes, (Bytes{46, 8, 4, 0, 6, 2, 6, 0}));

    packet = ButtonPacket({.reqI = 4, .clickId = 7, .instance = 2, .style = 8, .typeIn = 10});
    ASSERT_EQ(InSimCreateButton(packet.data(), static_cast<int>(packet.size()), 0), 7);
    InSimButtonText(&page, "xy", 7);
    ASSERT_EQ(RelayedPackets.size(), 2u);
    const Bytes &text = RelayedPackets[1].bytes;
    ASSERT_EQ(text.size(), 104u);
    EXPECT_EQ(text[0], 47);
    EXPECT_EQ(text[1], 104);
    EXPECT_EQ(text[4], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&text[8])), "xy");
}

// --- The user's clear keys ---

TEST_F(InSimButtonsTest, ClearKeysDeleteTheirRangeThenAskForButtons)
{
    // One guest of each sort, because the local clear key must speak to the local guest and leave
    // the other alone.
    const FakeNetwork::Peer local = LocalGuest();
    const FakeNetwork::Peer remote = RemoteGuest();
    Place(local, {.clickId = 1});
    Bytes host = ButtonPacket({.clickId = 1});
    InSimCreateButton(host.data(), static_cast<int>(host.size()), 0);

    ClearLocalButtons();
    EXPECT_FALSE(Local(1).inUse);
    EXPECT_TRUE(InSimButtons[1].inUse);
    // Nothing is left in the local range by now, so the second press sends subtype 3, the request
    // for buttons, where the first deleted and sent subtype 2.
    ClearLocalButtons();
    const std::vector<Bytes> got = Got(local);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Bytes{8, 42, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(got[1], (Bytes{8, 42, 0, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(Got(remote).empty());
    EXPECT_TRUE(RelayedPackets.empty());

    ClearHostButtons();
    EXPECT_FALSE(InSimButtons[1].inUse);
    ClearHostButtons();
    // The same two steps for the host's range, but the notices go to the session through the
    // reliable packets, with type and size exchanged.
    ASSERT_EQ(RelayedPackets.size(), 2u);
    EXPECT_EQ(RelayedPackets[0].bytes, (Bytes{42, 8, 0, 2, 0, 0, 0, 0}));
    EXPECT_EQ(RelayedPackets[1].bytes, (Bytes{42, 8, 0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(InSimButtonSummary(), 0u);
}

}  // namespace
}  // namespace insim_test
