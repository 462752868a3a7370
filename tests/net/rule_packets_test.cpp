/*
 * Feeds rule and set-up packets to HandleGamePacket in a three-connection session and checks the
 * settings, printed lines and connection bytes that result. Each case rebuilds the session and
 * race object with MakeSession, adds drivers where it needs them, and then delivers one packet as
 * if from a chosen connection. The program's own connection index and the joining state reach the
 * handlers through RaceLinks, whose message link records text in Printed. These settings are
 * globals, so the fixture saves them before a test and puts them back afterwards.
 */
#include "net/rule_packets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/shell_globals.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "vehicle/car_object.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The link functions set in SetUp capture nothing, so what they record or answer has to live
// outside the fixture.
std::vector<std::string> Printed;
int GuestJoining = 0;

// A session of three connections, this program being connection `own`
// (the host when 0), the rule packets registered and a race object; a
// guest may be connecting.
class RulePacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLinks = RaceLinks;
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedMask = AllowedCarsMask;
        savedRules = HostRuleFlags;
        // The old handlers must be read before RegisterRulePackets replaces them. TearDown walks
        // the same three types in the same order and pairs them with savedHandlers by position, so
        // a type added here has to be added there too.
        for (uint8_t type : {MP_ALLOWED_CARS_MASK, MP_RULE_FLAGS, MP_SETUP_SENT}) {
            savedHandlers.push_back(GetGamePacketHandler(type));
        }
        // Emptying the whole set first means that no link left by an earlier test can answer; only
        // the four assigned below are filled in by this function.
        RaceLinks = RaceLinkServices{};
        RaceLinks.printMessage = [](const char *text, int) { Printed.emplace_back(text); };
        RaceLinks.ownConnection = [] { return OwnConnIndex; };
        RaceLinks.guestJoining = [] { return GuestJoining; };
        // Figure 0 is a man's, 1 a woman's; the human system knows no other.
        RaceLinks.figureType = [](int figure) { return figure == 0 || figure == 1 ? figure : 2; };
        RegisterRulePackets();
        MultiplayerReplayPlaying = 0;
        OnlineFlag = 1;
        GuestJoining = 0;
        Printed.clear();
    }
    void TearDown() override
    {
        DeleteRaceObject();
        ResetSession(0, 0);
        int k = 0;
        for (uint8_t type : {MP_ALLOWED_CARS_MASK, MP_RULE_FLAGS, MP_SETUP_SENT}) {
            SetGamePacketHandler(type, savedHandlers[static_cast<size_t>(k++)]);
        }
        HostRuleFlags = savedRules;
        AllowedCarsMask = savedMask;
        OnlineFlag = savedOnline;
        IsHost = savedHost;
        RaceLinks = savedLinks;
        GuestJoining = 0;
    }

    // Rebuilds everything a packet can touch, so cases in one loop do not affect each other.
    // IsHost follows from `own`, and each ucid equals its connection index, which lets a test use
    // one number for both. Printed is cleared last, so a case sees only what its own packet
    // printed.
    static void MakeSession(int own)
    {
        DeleteRaceObject();
        IsHost = own == 0 ? 1 : 0;
        ResetSession(3, own);
        for (int k = 0; k < 3; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(k);
        }
        CreateRaceObject();
        Printed.clear();
    }
    // Player ids count up from 1 in the order of the calls, because the id is the slot count
    // before adding, plus one. A failed ASSERT_NE leaves only this helper, before the null slot
    // would be used; the calling test goes on.
    static void AddDriver(const char *name, uint8_t connection, uint8_t kind, uint8_t figure, bool car)
    {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", name);
        info.connection = connection;
        info.kind = kind;
        info.figure = figure;
        info.playerId = static_cast<uint8_t>(RaceObjectPtr->slotCount + 1);
        PlayerSlot *slot = RaceObjectPtr->AddSlot(info);
        ASSERT_NE(slot, nullptr);
        if (car) {
            slot->car = new CarObject;
        }
    }
    static void Game(int c, const Bytes &packet)
    {
        HandleGamePacket(c, packet.data(), static_cast<int>(packet.size()));
    }
    // The word sits at offset 4, low byte first: 0x800f0f01 becomes 01 0f 0f 80 after the type and
    // three zero bytes.
    static Bytes Word(uint8_t type, uint32_t word)
    {
        return {type,
                0,
                0,
                0,
                static_cast<uint8_t>(word),
                static_cast<uint8_t>(word >> 8),
                static_cast<uint8_t>(word >> 16),
                static_cast<uint8_t>(word >> 24)};
    }

private:
    RaceLinkServices savedLinks{};
    int savedHost = 0;
    int savedOnline = 0;
    uint32_t savedMask = 0;
    uint32_t savedRules = 0;
    std::vector<GamePacketHandler> savedHandlers;
};

// The host's allowed cars and rule flags take the packet's word on every
// program, unless a guest is connecting: then the settings stay and only
// the program that sent the packet says why. Only the host sends them.
TEST_F(RulePacketsTest, TheHostsCarsAndRulesApplyUnlessAGuestConnects)
{
    struct Case {
        const char *what;
        int own;
        int sender;
        // A refused packet leaves the setting in every such case, but the refusal is printed only
        // where `own` equals `sender`. A guest's packet is dropped without a line even when nobody
        // is joining.
        int joining;
        bool taken;
        bool told;
    };
    const Case cases[] = {
        {"on the host", 0, 0, 0, true, false},
        {"on a guest", 1, 0, 0, true, false},
        {"on the host while a guest connects", 0, 0, 1, false, true},
        {"on a guest while a guest connects", 2, 0, 1, false, false},
        {"from a guest", 0, 1, 0, false, false},
    };
    for (const Case &c : cases) {
        for (const uint8_t type : {MP_ALLOWED_CARS_MASK, MP_RULE_FLAGS}) {
            MakeSession(c.own);
            GuestJoining = c.joining;
            // The two settings start from different values, 0x11 and 0x22, so a handler that
            // writes the wrong one is caught by the check on `other`. The word sent has bits in
            // all four bytes, the top bit included, so a shortened copy shows as well.
            AllowedCarsMask = 0x11;
            HostRuleFlags = 0x22;
            Game(c.sender, Word(type, 0x800f0f01u));
            const uint32_t setting = type == MP_ALLOWED_CARS_MASK ? AllowedCarsMask : HostRuleFlags;
            const uint32_t other = type == MP_ALLOWED_CARS_MASK ? HostRuleFlags : AllowedCarsMask;
            const uint32_t before = type == MP_ALLOWED_CARS_MASK ? 0x11u : 0x22u;
            EXPECT_EQ(setting, c.taken ? 0x800f0f01u : before) << c.what << ", type " << int(type);
            EXPECT_EQ(other, type == MP_ALLOWED_CARS_MASK ? 0x22u : 0x11u) << c.what << ", type " << int(type);
            const std::vector<std::string> told = {"Can't change info - a guest is connecting"};
            EXPECT_EQ(Printed, c.told ? told : std::vector<std::string>{}) << c.what << ", type " << int(type);
        }
    }
}

// Guest 1's program hears that connection 2's driver sent it a set-up; the
// line names the driver by the figure's kind, and the sender's set-up byte
// is set. Other programs, and senders without a driver in a car, say
// nothing.
TEST_F(RulePacketsTest, ASentSetupIsAnnouncedOnItsReceiverOnly)
{
    struct Driver {
        const char *name;
        uint8_t connection, kind, figure;
        bool car;
    };
    struct Case {
        const char *what;
        // This is the packet's receiver byte. The program under test is always connection 1 here,
        // so only a value of 1 addresses it.
        uint8_t to;
        std::vector<Driver> drivers;
        const char *line;  // null: nothing
    };
    const Case cases[] = {
        {"his", 1, {{"Bert", 2, KindRemote, 0, true}}, "Bert^8 sent his setup"},
        {"her", 1, {{"Bea", 2, KindRemote, 1, true}}, "Bea^8 sent her setup"},
        {"a figure of no known kind", 1, {{"Bo", 2, KindRemote, 9, true}}, "Bo^8 sent setup"},
        {"the first driver after an AI", 1,
         {{"Robot", 2, KindRemoteAi, 0, true}, {"Bea", 2, KindRemote, 1, true}}, "Bea^8 sent her setup"},
        {"to another program", 0, {{"Bert", 2, KindRemote, 0, true}}, nullptr},
        {"a driver without a car", 1, {{"Bert", 2, KindRemote, 0, false}}, nullptr},
        {"an AI alone", 1, {{"Robot", 2, KindRemoteAi, 0, true}}, nullptr},
        {"another connection's driver", 1, {{"Hal", 0, KindRemote, 0, true}}, nullptr},
        {"no driver", 1, {}, nullptr},
    };
    for (const Case &c : cases) {
        // The packet below comes from connection 2, so only a driver listed under connection 2 can
        // be named. Hal, on connection 0, shows that a driver elsewhere is not taken in its place.
        MakeSession(1);
        for (const Driver &d : c.drivers) {
            AddDriver(d.name, d.connection, d.kind, d.figure, d.car);
        }
        Game(2, {MP_SETUP_SENT, c.to, 0, 0});
        const std::vector<std::string> expected =
            c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(Printed, expected) << c.what;
        // The byte belongs to the sender, not the receiver, and is set only when a line was
        // printed. The sum in the next check catches a handler that marks connection 0 or 1
        // instead.
        EXPECT_EQ(ConnTable[2].setupSent, c.line != nullptr ? 1 : 0) << c.what;
        EXPECT_EQ(ConnTable[0].setupSent + ConnTable[1].setupSent, 0) << c.what;
    }
    // Without a race nothing happens; a new session forgets the byte.
    MakeSession(1);
    // The session stays while the race object goes, so the packet arrives with valid connections
    // but no driver list to search.
    DeleteRaceObject();
    Game(2, {MP_SETUP_SENT, 1, 0, 0});
    EXPECT_TRUE(Printed.empty());
    ConnTable[2].setupSent = 1;
    ResetSession(3, 1);
    EXPECT_EQ(ConnTable[2].setupSent, 0);
}

}  // namespace
