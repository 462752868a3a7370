/*
 * Checks what a player can do to another connection: kick, ban, message, take-over, set-up notice,
 * viewing the car and saving its set-up. A fixture swaps the global session, UI hooks and two
 * packet handlers for recorders, so a test calls an action, then replays the recorded dialog
 * answer and reads what was sent. Kicks, bans and votes arrive in the handler records, while
 * set-up and take-over packets are read back from the own connection's ring. Since these records
 * and the session are globals, each session must be set up before the action and restored
 * afterwards.
 */
#include "screens/connection_actions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/reliable_packets.h"
#include "net/rule_packets.h"
#include "net/take_over.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "tests/shown_text.h"
#include "ui/dialogs.h"
#include "ui/menu_page.h"
#include "ui/message_lines.h"
#include "ui/ui_services.h"
#include "vehicle/car_object.h"

namespace {

using ActionBytes = std::vector<uint8_t>;

// The packets that reached the host's handlers of the admin drop and the
// vote (a program's own reliable packets are handled at once where it is
// the host, so the host stands in for the link to it).
std::vector<ActionBytes> ActionsToHost;

// Copies the bytes out of the packet, so the record stays valid after the sender's buffer is gone.
void RecordActionToHost(int, const uint8_t *packet, int length)
{
    ActionsToHost.emplace_back(packet, packet + length);
}

// What the text input dialog was asked to show.
struct AskedActionInput {
    // Kept rather than called, so a test can change the session between the question and the
    // answer.
    void (*answer)(MenuPage *, const char *, intptr_t) = nullptr;
    std::string title;
    int maxLength = 0;
    // Has to be handed back unchanged to the answer callback, as the dialog would do.
    intptr_t value = 0;
    std::string initial;
    // Starts at -1 so that an entry without a recorded mode differs from mode 1, which the set-up
    // save expects.
    int mode = -1;
};
std::vector<AskedActionInput> ActionInputs;
std::vector<std::string> ActionMessageEntries;

// A session of four connections seen from `own`: connection k has the ucid
// 20 + k (never its index), the name "Name k" and the user name "user_k";
// the host's link to itself carries the packets to the host.
class ConnectionActionsTest : public ::testing::Test {
protected:
    // Everything global is saved before the first replacement; TearDown puts the same values back.
    // A global newly changed here needs a line in both.
    void SetUp() override
    {
        savedHost = IsHost;
        savedOnline = OnlineFlag;
        savedReplay = MultiplayerReplayPlaying;
        savedCtrl = CtrlHeld;
        savedShift = ShiftHeld;
        savedGraphics = GraphicsEnabled;
        savedSession = GameSessionPtr;
        savedUi = UiLink;
        savedLinks = RaceLinks;
        savedAdminBan = GetReliablePacketHandler(MP_ADMIN_BAN);
        savedVote = GetReliablePacketHandler(MP_VOTE);
        SetReliablePacketHandler(MP_ADMIN_BAN, RecordActionToHost);
        SetReliablePacketHandler(MP_VOTE, RecordActionToHost);
        // These hooks read the session globals at call time, so they follow later calls of Session
        // and RemoveConn without being set again.
        RaceLinks.connectionCount = [] { return ConnCount; };
        RaceLinks.ownConnection = [] { return OwnConnIndex; };
        RaceLinks.connectionName = [](int c) -> const char * { return ConnTable[c].name; };
        UiLink.openTextInputDialog = [](MenuPage *, void (*answer)(MenuPage *, const char *, intptr_t),
                                        const char *title, int maxLength, intptr_t value, const char *initial, int,
                                        int mode, const char *) {
            // A null initial text is stored as an empty string, because a std::string must not be
            // built from a null pointer.
            ActionInputs.push_back({answer, title, maxLength, value, initial != nullptr ? initial : "", mode});
        };
        UiLink.openMessageEntry = [](MenuPage *, const char *initial) { ActionMessageEntries.emplace_back(initial); };
        GraphicsEnabled = 1;
        MultiplayerReplayPlaying = 0;
        CtrlHeld = 0;
        ShiftHeld = 0;
        InitMenuPage(&page, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
        ActionsToHost.clear();
        ActionInputs.clear();
        ActionMessageEntries.clear();
    }
    void TearDown() override
    {
        // Comes first, while the page and the replaced UI hooks are still in place for the answer.
        CloseBox();
        // Deletes only a session the test created; the one that was there before the test is left
        // alone and restored below.
        if (GameSessionPtr != nullptr && GameSessionPtr != savedSession) {
            delete GameSessionPtr;
        }
        if (RaceObjectPtr != nullptr) {
            DeleteRaceObject();
        }
        ResetSession(0, 0);
        SetReliablePacketHandler(MP_ADMIN_BAN, savedAdminBan);
        SetReliablePacketHandler(MP_VOTE, savedVote);
        RaceLinks = savedLinks;
        UiLink = savedUi;
        GameSessionPtr = savedSession;
        GraphicsEnabled = savedGraphics;
        ShiftHeld = savedShift;
        CtrlHeld = savedCtrl;
        MultiplayerReplayPlaying = savedReplay;
        OnlineFlag = savedOnline;
        IsHost = savedHost;
    }

    // IsHost is 1 even when `own` is a guest, since that is what makes the reliable packets reach
    // the recorders at once. Whether the viewer counts as an admin is decided by the admin flag of
    // its own entry alone.
    void Session(int own, bool admin)
    {
        IsHost = 1;
        OnlineFlag = 1;
        ResetSession(4, own);
        for (int k = 0; k < 4; ++k) {
            ConnTable[k].ucid = static_cast<uint8_t>(20 + k);
            std::snprintf(ConnTable[k].name, sizeof(ConnTable[k].name), "Name %d", k);
            std::snprintf(ConnTable[k].userName, sizeof(ConnTable[k].userName), "user_%d", k);
            ConnTable[k].admin = 0;
        }
        ConnTable[own].admin = admin ? 1 : 0;
        // A test may call this several times, so the records are emptied for each new session. The
        // message entries are not; only SetUp empties those.
        ActionsToHost.clear();
        ActionInputs.clear();
    }
    // The box open over the page shows the text.
    static bool BoxShows(const char *text)
    {
        return MessageBoxDialog()->Active && std::strstr(MessageBoxText(), text) != nullptr;
    }
    static void CloseBox()
    {
        if (MessageBoxDialog()->Active) {
            // The last argument is the choice: 1 here declines, where AnswerBoxYes passes 0 to
            // confirm.
            MessageBoxAnswerPressed(MessageBoxDialog(), 0, 1);
        }
    }
    static void AnswerBoxYes()
    {
        // A failed ASSERT leaves only this helper, not the calling test, but it keeps the answer
        // from going to a closed box.
        ASSERT_TRUE(MessageBoxDialog()->Active);
        MessageBoxAnswerPressed(MessageBoxDialog(), 0, 0);
    }
    // The game packets this program stored in its own ring, in order.
    static std::vector<ActionBytes> OwnRingPackets()
    {
        const Conn &own = ConnTable[OwnConnIndex];
        std::vector<ActionBytes> packets;
        // Two levels of length bytes: a block size s, then packets each led by its own length n.
        // One 4-byte packet at position 0 is stored as 5, 4 and its four bytes, so `end` is 6 and
        // p goes from 1 to 6. The positions are not wrapped, so this suits the few packets of a
        // fresh session.
        for (uint32_t at = own.ringRead; at != own.ringWrite;) {
            const int s = own.ring[at];
            const uint32_t end = at + 1 + static_cast<uint32_t>(s);
            for (uint32_t p = at + 1; p < end;) {
                const int n = own.ring[p];
                packets.emplace_back(own.ring + p + 1, own.ring + p + 1 + n);
                p += 1 + static_cast<uint32_t>(n);
            }
            at = end;
        }
        return packets;
    }
    // A human of connection c with a bare car in a race.
    PlayerSlot *AddDriver(int c, uint8_t id, const char *carName, uint8_t kind)
    {
        // The first driver of a test creates the race; TearDown deletes it.
        if (RaceObjectPtr == nullptr) {
            CreateRaceObject();
        }
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Name %d", c);
        info.playerId = id;
        info.connection = static_cast<uint8_t>(c);
        info.kind = kind;
        PlayerSlot *slot = RaceObjectPtr->AddSlot(info);
        slot->car = new CarObject;
        // The name is set apart from the car object, so a test can pair a real car with a name the
        // car table lacks.
        std::snprintf(slot->carName, sizeof(slot->carName), "%s", carName);
        return slot;
    }

    MenuPage page;
    int savedHost = 0, savedOnline = 0, savedReplay = 0, savedCtrl = 0, savedShift = 0, savedGraphics = 0;
    GameSession *savedSession = nullptr;
    UiServices savedUi{};
    RaceLinkServices savedLinks{};
    GamePacketHandler savedAdminBan = nullptr;
    GamePacketHandler savedVote = nullptr;
};

// Leading blanks and a sign are accepted, and text without a number gives -1, the same as a typed
// -1. Larger numbers stop at 255 because the days travel in one byte: 256 must become 255 and not
// wrap to 0.
TEST(BanDays, TheTypedNumberBecomesTheDaysByteOrNothing)
{
    struct Case {
        const char *typed;
        int days;
    };
    const Case cases[] = {{"-1", -1}, {"0", 0}, {"300", 255}, {"7", 7}, {"255", 255}, {"256", 255},
                          {" 12", 12}, {"", -1}, {"x", -1}, {"-", -1}, {"9999", 255}, {"+3", 3}};
    for (const Case &c : cases) {
        EXPECT_EQ(BanDaysFromText(c.typed), c.days) << '"' << c.typed << '"';
    }
    EXPECT_EQ(BanDaysFromText(nullptr), -1);
}

// Connection 2 is the target throughout, so its ucid 22 must appear in the packets. An admin drop
// holds the ucid, the days and a last byte of 1 for a ban or 0 for a kick; only that byte tells a
// ban of 0 days from a kick. A vote holds its kind before the ucid.
TEST_F(ConnectionActionsTest, KickAndBanAskAnAdminAndSendAVoteOtherwise)
{
    struct Case {
        const char *what;
        int own;
        bool admin;
        bool ban;
        const char *typed;  // the ban's answer
        ActionBytes sent;         // empty: nothing
    };
    const Case cases[] = {
        {"host kicks", 0, true, false, nullptr, {MP_ADMIN_BAN, 22, 0, 0}},
        {"admin guest kicks", 1, true, false, nullptr, {MP_ADMIN_BAN, 22, 0, 0}},
        {"guest votes to kick", 1, false, false, nullptr, {MP_VOTE, VoteKick, 22, 0}},
        {"guest votes to ban", 3, false, true, nullptr, {MP_VOTE, VoteBan, 22, 0}},
        {"host bans 7 days", 0, true, true, "7", {MP_ADMIN_BAN, 22, 7, 1}},
        {"admin bans 0 days", 1, true, true, "0", {MP_ADMIN_BAN, 22, 0, 1}},
        {"admin bans 300 days", 1, true, true, "300", {MP_ADMIN_BAN, 22, 255, 1}},
        {"admin bans -1 days", 1, true, true, "-1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session(c.own, c.admin);
        if (c.ban) {
            BanConnection(&page, 1, 2);
        } else {
            KickConnection(&page, 1, 2);
        }
        // Only an admin is asked first. A plain guest's vote has already been sent when the call
        // returns, with no dialog to answer.
        if (c.admin) {
            EXPECT_TRUE(ActionsToHost.empty()) << "nothing goes before the answer";
            if (c.ban) {
                ASSERT_EQ(ActionInputs.size(), 1u);
                EXPECT_EQ(ActionInputs[0].title, "How many days to ban Name 2^8? (user_2^8)");
                EXPECT_EQ(ActionInputs[0].maxLength, 4);
                ActionInputs[0].answer(&page, c.typed, ActionInputs[0].value);
            } else {
                EXPECT_TRUE(BoxShows("Kick guest Name 2^8? (user_2^8)"));
                AnswerBoxYes();
            }
        }
        if (c.sent.empty()) {
            EXPECT_TRUE(ActionsToHost.empty());
        } else {
            ASSERT_EQ(ActionsToHost.size(), 1u);
            EXPECT_EQ(ActionsToHost[0], c.sent);
        }
        // Does nothing where no box is open; otherwise it keeps one case's box from satisfying the
        // next case's check.
        CloseBox();
    }
}

TEST_F(ConnectionActionsTest, ATargetThatLeftOrWasReplacedBeforeTheAnswerGetsNothing)
{
    // The kick's target leaves while the box is open; the connection now in
    // its place must not be kicked.
    Session(0, true);
    KickConnection(&page, 1, 2);
    // Connection 3 moves into index 2, so the index is still valid but the ucid there is 23
    // instead of 22. An action that remembered only the index would kick the wrong player.
    RemoveConn(2);
    ASSERT_EQ(ConnCount, 3);
    ASSERT_EQ(ConnTable[2].ucid, 23);
    AnswerBoxYes();
    EXPECT_TRUE(ActionsToHost.empty());

    // The ban's target moves to another index: it is still the one banned.
    Session(0, true);
    BanConnection(&page, 1, 3);
    ASSERT_EQ(ActionInputs.size(), 1u);
    // The last connection fills the gap: ucid 23 goes from index 3 to index 1. The answer must
    // find it by ucid, as index 3 is now past the end.
    RemoveConn(1);
    ASSERT_EQ(ConnTable[1].ucid, 23);
    ActionInputs[0].answer(&page, "2", ActionInputs[0].value);
    ASSERT_EQ(ActionsToHost.size(), 1u);
    EXPECT_EQ(ActionsToHost[0], (ActionBytes{MP_ADMIN_BAN, 23, 2, 1}));

    // A new connection that took the id of one that left is not the target.
    Session(0, true);
    BanConnection(&page, 1, 3);
    ASSERT_EQ(ActionInputs.size(), 1u);
    // The ucid 23 is unchanged and only the user name differs, which shows that the ucid alone is
    // not enough to recognise the target.
    std::snprintf(ConnTable[3].userName, sizeof(ConnTable[3].userName), "someone_else");
    ActionInputs[0].answer(&page, "2", ActionInputs[0].value);
    EXPECT_TRUE(ActionsToHost.empty());
}

TEST_F(ConnectionActionsTest, NoActionOnTheOwnConnectionOrAConnectionBeyondTheTable)
{
    // The own connection, the first index past the four in use, a negative index and one far
    // beyond the count.
    const int targets[] = {1, 4, -1, 48};
    for (int target : targets) {
        SCOPED_TRACE(target);
        // The viewer is no admin, so a kick or ban that got through would show at once as a vote
        // rather than wait for an answer.
        Session(1, false);
        KickConnection(&page, 1, target);
        BanConnection(&page, 1, target);
        MessageToConnection(&page, 1, target);
        RequestTakeOver(&page, 1, target);
        SendSetupSentNotice(&page, 1, target);
        EXPECT_TRUE(ActionsToHost.empty());
        EXPECT_TRUE(ActionInputs.empty());
        EXPECT_TRUE(OwnRingPackets().empty());
    }
    // The host is never kicked or banned, even by an admin.
    Session(1, true);
    KickConnection(&page, 1, 0);
    BanConnection(&page, 1, 0);
    // An admin's kick would open a box and a ban an input, so both are checked, along with the
    // page having no child.
    EXPECT_FALSE(MessageBoxDialog()->Active);
    EXPECT_EQ(page.Child, nullptr);
    EXPECT_TRUE(ActionInputs.empty());
    // A multiplayer replay sends no vote.
    Session(1, false);
    MultiplayerReplayPlaying = 1;
    KickConnection(&page, 1, 2);
    EXPECT_TRUE(ActionsToHost.empty());
}

TEST_F(ConnectionActionsTest, AMessageStartsWithTheNameOrWithCtrlAndShiftTheUserName)
{
    Session(1, false);
    std::memset(ConnTable[0].name, 'A', sizeof(ConnTable[0].name));  // a name without its end
    MessageToConnection(&page, 1, 0);
    ASSERT_EQ(ActionInputs.size(), 1u);
    EXPECT_EQ(ActionInputs[0].title, "Enter message");
    EXPECT_EQ(ActionInputs[0].maxLength, 96);
    // All 32 characters of the unterminated name appear and nothing after them, so the name has to
    // be read by its field size.
    EXPECT_EQ(ActionInputs[0].initial, "^3" + std::string(32, 'A') + "^7 - ^8");
    CtrlHeld = 1;
    ShiftHeld = 1;
    MessageToConnection(&page, 2, 3);
    ASSERT_EQ(ActionMessageEntries.size(), 1u);
    EXPECT_EQ(ActionMessageEntries[0], "^3user_3^7 - ^8");
}

TEST_F(ConnectionActionsTest, SetupNoticeAndTakeOverGoAsGamePacketsNamingTheTarget)
{
    Session(1, false);
    GameSessionPtr = new GameSession;
    PlayerSlot *own = AddDriver(1, 7, "Zento Hatch", KindLocal);
    // The values differ from one another so that a swapped field or byte order shows: 0x0102 must
    // be stored as 02 01, and 0x11223344 as 44 33 22 11.
    own->car->timingState = 3;
    own->car->lapLineCrossed = 1;
    own->car->lapsDone = 0x0102;
    own->car->lastTime = 0x11223344;
    own->car->sinceStart = 5;
    own->car->raceTime = 6;
    SendSetupSentNotice(&page, 1, 2);
    EXPECT_TRUE(shown_text::InMessageLines("Sent setup"));
    RequestTakeOver(&page, 1, 3);
    OfferTakeOver(&page, 1, 2);
    // The set-up notice names the target by its index, 2, while the take-over packets use the
    // ucid, 23 and 22. The order counts too: the car's progress must be in the ring before the
    // offer.
    const std::vector<ActionBytes> expected = {
        {MP_SETUP_SENT, 2, 0, 0},
        {MP_TAKE_OVER, TakeOverRequest, 23, 0},
        {MP_CAR_PROGRESS, 7, 3, 1, 0, 0, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 6, 0, 0, 0},
        {MP_TAKE_OVER, TakeOverOffer, 22, 0},
    };
    EXPECT_EQ(OwnRingPackets(), expected);
}

TEST_F(ConnectionActionsTest, ViewingAConnectionsCarPrefersItsHumanDriver)
{
    Session(0, true);
    GameSession *session = new GameSession;
    GameSessionPtr = session;
    // The AI is added first, so picking simply the first slot of the connection would fail the
    // check for the human.
    PlayerSlot *ai = AddDriver(2, 5, "Zento Hatch", KindRemoteAi);
    PlayerSlot *human = AddDriver(2, 6, "Zento Hatch", KindRemote);
    ViewConnectionCar(&page, 1, 2);
    EXPECT_EQ(session->viewedCar, human->car);
    ViewConnectionCar(&page, 1, 3);
    EXPECT_EQ(session->viewedCar, human->car) << "a connection without a car changes nothing";
    // Moves the human to another connection, leaving the AI as connection 2's only driver; its car
    // is then the one to view.
    human->info.connection = 3;
    ViewConnectionCar(&page, 1, 2);
    EXPECT_EQ(session->viewedCar, ai->car);
}

// Works on real files below the working directory and deletes data/setups there before and after
// each test, so it must not be run where that folder holds set-ups to keep.
class SaveDriverSetupTest : public ConnectionActionsTest {
protected:
    void SetUp() override
    {
        ConnectionActionsTest::SetUp();
        std::filesystem::remove_all("data/setups");
        // Only the parent folder is made; creating data/setups is left to the code being tested.
        std::filesystem::create_directories("data");
    }
    void TearDown() override
    {
        std::filesystem::remove_all("data/setups");
        ConnectionActionsTest::TearDown();
    }
};

TEST_F(SaveDriverSetupTest, SavesTheDriversSetupUnderItsCarsCodeOrSaysWhyNot)
{
    Session(0, true);
    GameSessionPtr = new GameSession;
    // No slot.
    SaveDriverSetup(&page, 1, 2);
    EXPECT_TRUE(shown_text::InMessageLines("Driver not found"));
    EXPECT_TRUE(ActionInputs.empty());
    // A slot without a car, and one whose car is not in the table.
    PlayerSlot *slot = AddDriver(2, 4, "Zento Hatch", KindRemote);
    delete slot->car;
    // Cleared after the delete so that the slot counts as having no car instead of pointing at
    // freed memory.
    slot->car = nullptr;
    SaveDriverSetup(&page, 1, 2);
    EXPECT_TRUE(shown_text::InMessageLines("Driver's car not found"));
    slot->car = new CarObject;
    // The car name decides the start of the file name, so a name outside the table, here one with
    // path parts, must stop the save before any question is asked.
    std::snprintf(slot->carName, sizeof(slot->carName), "..\\..\\evil");
    SaveDriverSetup(&page, 1, 2);
    EXPECT_TRUE(ActionInputs.empty());
    // A car of the table: the box in the file-name mode.
    std::snprintf(slot->carName, sizeof(slot->carName), "Zento Hatch");
    ConnTable[2].setupSent = 1;
    SaveDriverSetup(&page, 1, 2);
    ASSERT_EQ(ActionInputs.size(), 1u);
    EXPECT_EQ(ActionInputs[0].title, "Name of SETUP to SAVE");
    EXPECT_EQ(ActionInputs[0].maxLength, 16);
    EXPECT_EQ(ActionInputs[0].mode, 1);
    // The expected file name is the car's code, an underscore, the typed name and the .set ending.
    const std::string code = GetCarCodeByName("Zento Hatch");
    ActionInputs[0].answer(&page, "Race", ActionInputs[0].value);
    EXPECT_TRUE(BoxShows("Saved setup"));
    EXPECT_TRUE(std::filesystem::exists("data/setups/" + code + "_Race.set"));
    EXPECT_EQ(ConnTable[2].setupSent, 0) << "the offer is taken";
    CloseBox();
    // The same name again: result text 34, the file kept.
    ActionInputs[0].answer(&page, "Race", ActionInputs[0].value);
    EXPECT_TRUE(BoxShows(ResultText(34)));
    CloseBox();
    // A name that would leave the folder is never written.
    ActionInputs[0].answer(&page, "..\\..\\x", ActionInputs[0].value);
    EXPECT_TRUE(BoxShows("Could not save setup"));
    CloseBox();
    // Counts the whole folder, so a file written there under an odd form of the rejected name
    // would also fail the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data/setups"), {}), 1);
}

}  // namespace

namespace {

// Its body is never needed; the test only compares its address.
void HostOptionsStandIn(MenuPage *, int, int) {}

TEST(ConnectionActionsRegistration, FillsEveryEntryButTheHostOptionsAndKeepsThatOne)
{
    const ConnectionActionLinks saved = ConnectionActions;
    // Emptied first, so an entry that is not null afterwards must have been filled by the
    // registration.
    ConnectionActions = {};
    ConnectionActions.hostOptions = HostOptionsStandIn;
    RegisterConnectionActions();
    EXPECT_EQ(ConnectionActions.hostOptions, HostOptionsStandIn);
    const ConnectionAction entries[] = {ConnectionActions.message,       ConnectionActions.kick,
                                        ConnectionActions.ban,           ConnectionActions.saveSetup,
                                        ConnectionActions.sendSetup,     ConnectionActions.offerTakeOver,
                                        ConnectionActions.requestTakeOver, ConnectionActions.takeOverNotYet,
                                        ConnectionActions.viewCar};
    for (ConnectionAction entry : entries) {
        EXPECT_NE(entry, nullptr);
    }
    // The table is global and shared with other tests. The checks above are EXPECTs, which do not
    // leave the test early, so this line is reached even when one fails.
    ConnectionActions = saved;
}

}  // namespace
