#include "net/insim_button_relays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fake_network.h"
#include "message_probe.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "session_test_helpers.h"
#include "ui/message_lines.h"

namespace {

using session_test::Bytes;
using session_test::SplitStream;

// What the relays asked of InSim.
struct RelayCall {
    std::string what;
    Bytes bytes;  // the packet, InSim order
    int value = 0;
};
std::vector<RelayCall> RelayCalls;
// Guest slots without the local flag.
uint8_t RelayRemoteSlots = 0;

Bytes RelayPacketBytes(const uint8_t *packet, int size)
{
    return Bytes(packet, packet + size);
}

InSimButtonRelayLinkSet RelayFakeLinks()
{
    InSimButtonRelayLinkSet links = {};
    links.createButton = [](const uint8_t *packet, int size) {
        RelayCalls.push_back({"create", RelayPacketBytes(packet, size), 0});
    };
    links.deleteButton = [](int clickId) { RelayCalls.push_back({"delete", {}, clickId}); };
    links.deleteInstance = [](int slot) { RelayCalls.push_back({"delete instance", {}, slot}); };
    links.isRemoteGuest = [](int slot) { return (RelayRemoteSlots >> slot) & 1; };
    links.sendToGuest = [](const uint8_t *packet, int slot) {
        RelayCalls.push_back({"to guest", RelayPacketBytes(packet, packet[0]), slot});
    };
    links.sendToRemoteGuests = [](const uint8_t *packet) {
        RelayCalls.push_back({"to remote guests", RelayPacketBytes(packet, packet[0]), 0});
    };
    return links;
}

// IS_BTN in InSim order: ClickID, instance, a text of `textBytes` bytes
// (letters; the last a zero when `ended`).
Bytes Button(uint8_t clickId, uint8_t instance, int textBytes = 4, bool ended = true)
{
    Bytes packet(static_cast<size_t>(12 + textBytes), 0);
    packet[0] = static_cast<uint8_t>(packet.size());
    packet[1] = MP_INSIM_BTN;
    packet[2] = 1;  // ReqI
    packet[3] = 255;
    packet[4] = clickId;
    packet[5] = instance;
    packet[6] = 8 | 64;
    packet[8] = 20;
    packet[9] = 30;
    packet[10] = 40;
    packet[11] = 10;
    for (int i = 0; i < textBytes; ++i) {
        packet[static_cast<size_t>(12 + i)] = static_cast<uint8_t>('a' + i % 26);
    }
    if (ended && textBytes > 0) {
        packet.back() = 0;
    }
    return packet;
}

// ISP_BFN in InSim order.
Bytes ButtonFunction(uint8_t subtype, uint8_t clickId = 0, uint8_t instance = 0)
{
    return {8, MP_INSIM_BFN, 0, subtype, 255, clickId, instance, 0};
}

// IS_BTC in InSim order: ReqI 1, ClickID, instance, left click.
Bytes Click(uint8_t clickId, uint8_t instance)
{
    return {8, MP_INSIM_BTC, 1, 0, clickId, instance, 1, 0};
}

// IS_BTT in InSim order with the typed text.
Bytes TypedText(uint8_t clickId, uint8_t instance, const char *text)
{
    Bytes packet(InSimBttRelaySize, 0);
    packet[0] = InSimBttRelaySize;
    packet[1] = MP_INSIM_BTT;
    packet[2] = 1;
    packet[4] = clickId;
    packet[5] = instance;
    packet[6] = 20;
    std::memcpy(packet.data() + 8, text, std::strlen(text));
    return packet;
}

// The same packet with bytes 0 and 1 exchanged: as it travels.
Bytes Exchanged(Bytes packet)
{
    std::swap(packet[0], packet[1]);
    return packet;
}

// A host or a guest on the scripted network, the relays registered with
// fake InSim links; connection k has ucid 10 + k (the host's own 0).
class InSimButtonRelaysTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const int type : {MP_INSIM_BFN, MP_INSIM_BTN, MP_INSIM_BTC, MP_INSIM_BTT}) {
            savedHandlers[type] = GetReliablePacketHandler(type);
        }
        savedLinks = InSimButtonRelayLinks;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        InSimButtonRelayLinks = RelayFakeLinks();
        RegisterInSimButtonRelays();
        RelayCalls.clear();
        RelayRemoteSlots = 0xff;
        OnlineFlag = 1;
        ForgetMessageLines();
        listener = session_test::OpenListener(net, &listenAddress);
    }
    void TearDown() override {
        session_test::CloseAllSockets();
        net.Close(listener);
        for (const int type : {MP_INSIM_BFN, MP_INSIM_BTN, MP_INSIM_BTC, MP_INSIM_BTT}) {
            SetReliablePacketHandler(type, savedHandlers[type]);
        }
        InSimButtonRelayLinks = savedLinks;
        ResetSession(0, 0);
        IsHost = savedHost;
        OnlineFlag = savedOnline;
        ClearMessageLines();
    }

    void NumberConnections(int conns) {
        for (int k = 1; k < conns; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(10 + k);
        }
    }
    // The host with `guests` guests; socket k - 1 serves connection k.
    void StartHost(int guests) {
        session_test::CloseAllSockets();
        peers.clear();
        IsHost = 1;
        ResetSession(guests + 1, 0);
        NumberConnections(guests + 1);
        for (int k = 1; k <= guests; ++k) {
            peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, k));
        }
    }
    // Guest `own` of `conns`, linked to the host on socket 0.
    void StartGuest(int conns, int own) {
        session_test::CloseAllSockets();
        peers.clear();
        IsHost = 0;
        ResetSession(conns, own);
        NumberConnections(conns);
        peers.push_back(session_test::AddConnectedSocket(net, listener, listenAddress.port, 0));
    }
    std::vector<Bytes> ReliableTo(size_t p) {
        std::vector<Bytes> packets;
        for (const Bytes &frame : SplitStream(net.TakePeerReceived(peers[p]))) {
            if (!frame.empty() && frame[0] == 1) {
                packets.emplace_back(frame.begin() + 1, frame.end());
            }
        }
        return packets;
    }
    static void Relay(const Bytes &travelling, int c, int length = -1) {
        HandleReliablePacket(travelling.data(), c, length < 0 ? static_cast<int>(travelling.size()) : length);
    }

    FakeNetwork net;
    NetSocket listener = NoNetSocket;
    NetAddress listenAddress;
    std::vector<FakeNetwork::Peer> peers;

private:
    GamePacketHandler savedHandlers[256] = {};
    InSimButtonRelayLinkSet savedLinks{};
    int savedHost = 0;
    int savedOnline = 0;
};

// --- The way out and back ---

// A button for everybody leaves the host exchanged to each guest and is
// created on the host as its own; one for a connection goes to that guest
// alone, one for ucid 0 only to the host. The guest exchanges it back and
// creates exactly the InSim bytes; the caller's packet stays as it was.
TEST_F(InSimButtonRelaysTest, AButtonTravelsExchangedAndIsCreatedAsItWasSent)
{
    const Bytes button = Button(7, 2, 8);
    StartHost(2);
    Bytes sent = button;
    SendInSimButtonToConnections(sent.data(), InSimButtonRelayToAll);
    EXPECT_EQ(sent, button);
    ASSERT_EQ(RelayCalls.size(), 1u);
    EXPECT_EQ(RelayCalls[0].what, "create");
    EXPECT_EQ(RelayCalls[0].bytes, button);
    for (size_t p = 0; p < 2; ++p) {
        const std::vector<Bytes> got = ReliableTo(p);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Exchanged(button));
    }

    RelayCalls.clear();
    SendInSimButtonToConnections(button.data(), 12);
    EXPECT_TRUE(RelayCalls.empty());
    EXPECT_TRUE(ReliableTo(0).empty());
    EXPECT_EQ(ReliableTo(1).size(), 1u);

    SendInSimButtonToConnections(button.data(), 0);
    EXPECT_EQ(RelayCalls.size(), 1u);
    EXPECT_TRUE(ReliableTo(0).empty());
    EXPECT_TRUE(ReliableTo(1).empty());

    StartGuest(3, 2);
    RelayCalls.clear();
    const Bytes travelling = Exchanged(button);
    Relay(travelling, 0);
    ASSERT_EQ(RelayCalls.size(), 1u);
    EXPECT_EQ(RelayCalls[0].bytes, button);
    EXPECT_EQ(travelling, Exchanged(button)) << "the received bytes are left as they came";
}

// A guest program has no path to the others' screens: its remote guest's
// button goes nowhere, not even to its own screen.
TEST_F(InSimButtonRelaysTest, AGuestProgramSendsNoButtonsToTheSession)
{
    StartGuest(3, 2);
    SendInSimButtonToConnections(Button(1, 0).data(), InSimButtonRelayToAll);
    SendInSimButtonToConnections(ButtonFunction(1).data(), 0);
    EXPECT_TRUE(RelayCalls.empty());
    EXPECT_TRUE(ReliableTo(0).empty());
}

// A click, a typed text and the user's clear on a guest go to the host
// exchanged; the host's own are handled at once with its ucid 0.
TEST_F(InSimButtonRelaysTest, ClicksTextsAndClearsGoToTheHost)
{
    const Bytes packets[] = {Click(3, 1), TypedText(3, 1, "abc"), ButtonFunction(2)};
    StartGuest(3, 2);
    for (const Bytes &packet : packets) {
        SendInSimButtonToHost(packet.data());
    }
    const std::vector<Bytes> got = ReliableTo(0);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i], Exchanged(packets[i]));
    }

    StartHost(1);
    RelayCalls.clear();
    for (const Bytes &packet : packets) {
        SendInSimButtonToHost(packet.data());
    }
    ASSERT_EQ(RelayCalls.size(), 3u);
    Bytes click = packets[0];
    click[3] = 0;
    EXPECT_EQ(RelayCalls[0].what, "to guest");
    EXPECT_EQ(RelayCalls[0].bytes, click);
    EXPECT_EQ(RelayCalls[1].bytes, packets[1]);
    EXPECT_EQ(RelayCalls[2].what, "to remote guests");
    EXPECT_TRUE(ReliableTo(0).empty());
}

// --- The checks ---

// Each type with its size byte one short and one long of the frame, at
// lengths off its rule, with ClickID 240, instance bit 3 or no ReqI, and a
// typed text without its end: the host drops the guest that sent it, a guest
// ignores it silently; the sound packet next to it is taken.
TEST_F(InSimButtonRelaysTest, DamagedRelaysAreRefusedOnEveryProgram)
{
    struct Case {
        const char *name;
        Bytes packet;   // InSim order, sound
        bool toGuest;   // the host sends it to guests (else a guest to the host)
    };
    const Case cases[] = {
        {"button, no text", Button(1, 0, 0), true},
        {"button, full length", Button(1, 0, 240, false), true},
        {"delete", ButtonFunction(0, 5, 1), true},
        {"user clear", ButtonFunction(2), false},
        {"click", Click(5, 1), false},
        {"typed text", TypedText(5, 1, "abc"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sound = Exchanged(c.packet);
        const int size = static_cast<int>(sound.size());
        std::vector<std::pair<Bytes, int>> damaged;  // the bytes and the frame length
        Bytes padded = sound;
        padded.resize(sound.size() + 8, 0);
        damaged.emplace_back(padded, size - 1);  // size byte one long of the frame
        damaged.emplace_back(padded, size + 1);  // one short
        Bytes resized = padded;
        resized[1] = static_cast<uint8_t>(size + 4);
        damaged.emplace_back(resized, size + 4);  // agreeing, but off the type's rule
        const bool isButton = sound[0] == MP_INSIM_BTN;
        const size_t clickIdAt = sound[0] == MP_INSIM_BFN ? 5 : 4;
        Bytes clickId = sound;
        clickId[clickIdAt] = InSimButtonRelayClickIds;
        damaged.emplace_back(clickId, size);
        Bytes local = sound;
        local[clickIdAt + 1] |= InSimButtonRelayLocalBit;
        damaged.emplace_back(local, size);
        if (sound[0] != MP_INSIM_BFN) {
            Bytes noReqI = sound;
            noReqI[2] = 0;
            damaged.emplace_back(noReqI, size);
        }
        if (sound[0] == MP_INSIM_BTT) {
            Bytes unended = sound;
            unended.back() = 'x';
            damaged.emplace_back(unended, size);
        }
        for (size_t d = 0; d < damaged.size(); ++d) {
            SCOPED_TRACE(d);
            const auto &[bytes, length] = damaged[d];
            if (isButton && d == 2 && size + 4 <= InSimButtonRelayMaxSize) {
                continue;  // a button may grow in steps of 4 up to 252
            }
            RelayCalls.clear();
            if (c.toGuest) {
                StartGuest(3, 2);
                ForgetMessageLines();
                Relay(bytes, 0, length);
                EXPECT_EQ(SocketTable[0].closing, 0);
                EXPECT_EQ(MessageLineCount, 0);
            } else {
                StartHost(2);
                ForgetMessageLines();
                Relay(bytes, 1, length);
                EXPECT_EQ(SocketTable[0].closing, 1) << "the host drops the sender";
                EXPECT_EQ(MessageLinesHolding("Invalid ("), 1);
            }
            EXPECT_TRUE(RelayCalls.empty());
        }
        RelayCalls.clear();
        if (c.toGuest) {
            StartGuest(3, 2);
            Relay(sound, 0);
        } else {
            StartHost(2);
            Relay(sound, 1);
            EXPECT_EQ(SocketTable[0].closing, 0);
        }
        EXPECT_EQ(RelayCalls.size(), 1u);
    }
}

// The checks name no byte beyond the frame: a frame of one or two bytes is
// refused without a read past it.
TEST_F(InSimButtonRelaysTest, AFrameTooShortForItsSizeByteIsRefused)
{
    for (const uint8_t type : {MP_INSIM_BFN, MP_INSIM_BTN, MP_INSIM_BTC, MP_INSIM_BTT}) {
        for (const int length : {1, 2}) {
            StartHost(1);
            RelayCalls.clear();
            const Bytes frame = {type, static_cast<uint8_t>(length)};
            Relay(frame, 1, length);
            StartGuest(2, 1);
            Relay(frame, 0, length);
            EXPECT_TRUE(RelayCalls.empty());
        }
    }
}

// --- Who takes what ---

// A guest takes buttons and deletions only from the host (connection 0);
// the host takes them only as its own, never from a guest.
TEST_F(InSimButtonRelaysTest, ButtonsAndDeletionsComeOnlyFromTheHost)
{
    const Bytes button = Exchanged(Button(9, 3));
    const Bytes deleteOne = Exchanged(ButtonFunction(0, 9, 3));
    const Bytes clear = Exchanged(ButtonFunction(1, 0, 3));

    StartGuest(3, 2);
    for (const int c : {1, 2}) {
        Relay(button, c);
        Relay(deleteOne, c);
        Relay(clear, c);
    }
    EXPECT_TRUE(RelayCalls.empty());
    Relay(button, 0);
    Relay(deleteOne, 0);
    Relay(clear, 0);
    ASSERT_EQ(RelayCalls.size(), 3u);
    EXPECT_EQ(RelayCalls[0].what, "create");
    EXPECT_EQ(RelayCalls[1].what, "delete");
    EXPECT_EQ(RelayCalls[1].value, 9);
    EXPECT_EQ(RelayCalls[2].what, "delete instance");
    EXPECT_EQ(RelayCalls[2].value, 3);

    StartHost(2);
    RelayCalls.clear();
    for (const int c : {1, 2}) {
        Relay(button, c);
        Relay(deleteOne, c);
        Relay(clear, c);
    }
    EXPECT_TRUE(RelayCalls.empty());
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_EQ(SocketTable[1].closing, 0);
    Relay(button, 0);
    Relay(clear, 0);
    EXPECT_EQ(RelayCalls.size(), 2u);
}

// The host takes clicks, typed texts, user clears and requests from every
// connection, its own included, with the sender's ucid filled in; a guest
// takes none of them.
TEST_F(InSimButtonRelaysTest, TheHostTakesClicksAndClearsFromAnyConnectionWithTheSendersUcid)
{
    const Bytes click = Click(4, 5);
    const Bytes typed = TypedText(4, 5, "abc");
    const Bytes userClear = ButtonFunction(2);
    const Bytes request = ButtonFunction(3);
    StartHost(2);
    for (const int c : {0, 1, 2}) {
        SCOPED_TRACE(c);
        const uint8_t ucid = static_cast<uint8_t>(c == 0 ? 0 : 10 + c);
        RelayCalls.clear();
        Relay(Exchanged(click), c);
        Relay(Exchanged(typed), c);
        Relay(Exchanged(userClear), c);
        Relay(Exchanged(request), c);
        ASSERT_EQ(RelayCalls.size(), 4u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(RelayCalls[i].what, "to guest");
            EXPECT_EQ(RelayCalls[i].value, 5);
            Bytes expected = i == 0 ? click : typed;
            expected[3] = ucid;
            EXPECT_EQ(RelayCalls[i].bytes, expected);
        }
        for (size_t i = 2; i < 4; ++i) {
            EXPECT_EQ(RelayCalls[i].what, "to remote guests");
            Bytes expected = i == 2 ? userClear : request;
            expected[4] = ucid;
            EXPECT_EQ(RelayCalls[i].bytes, expected);
        }
    }
    EXPECT_EQ(SocketTable[0].closing, 0);
    EXPECT_EQ(SocketTable[1].closing, 0);

    StartGuest(3, 2);
    RelayCalls.clear();
    for (const int c : {0, 1}) {
        Relay(Exchanged(click), c);
        Relay(Exchanged(typed), c);
        Relay(Exchanged(userClear), c);
        Relay(Exchanged(request), c);
    }
    EXPECT_TRUE(RelayCalls.empty());
}

// A click or a typed text naming a local guest's slot, or a free slot, is
// dropped: only a remote guest's buttons make them.
TEST_F(InSimButtonRelaysTest, AClickNamingALocalGuestIsDropped)
{
    StartHost(1);
    RelayRemoteSlots = 0x01;  // slot 0 remote, the rest local or free
    for (const int instance : {1, 2, 7, 0x81}) {
        SCOPED_TRACE(instance);
        RelayCalls.clear();
        Relay(Exchanged(Click(4, static_cast<uint8_t>(instance))), 1);
        Relay(Exchanged(TypedText(4, static_cast<uint8_t>(instance), "x")), 1);
        if ((instance & 7) == 0) {
            EXPECT_EQ(RelayCalls.size(), 2u);
        } else {
            EXPECT_TRUE(RelayCalls.empty());
        }
    }
    RelayCalls.clear();
    Relay(Exchanged(Click(4, 0x80)), 1);  // always-on, slot 0
    ASSERT_EQ(RelayCalls.size(), 1u);
    EXPECT_EQ(RelayCalls[0].value, 0);
    EXPECT_EQ(SocketTable[0].closing, 0);
}

// Other subtypes do nothing anywhere.
TEST_F(InSimButtonRelaysTest, UnknownButtonFunctionsDoNothing)
{
    StartHost(1);
    Relay(Exchanged(ButtonFunction(4)), 0);
    Relay(Exchanged(ButtonFunction(255)), 1);
    StartGuest(2, 1);
    Relay(Exchanged(ButtonFunction(4)), 0);
    EXPECT_TRUE(RelayCalls.empty());
    EXPECT_EQ(SocketTable[0].closing, 0);
}

}  // namespace
