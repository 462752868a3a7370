/*
 * Carries out what the user picks for a connection: message it, kick or ban it, save its set-up,
 * hand over or take over a car, or view its car. RegisterConnectionActions puts these handlers
 * into the ConnectionActions table, and each gets a page, a click and an index into ConnTable.
 * Kick and ban ask an administrator first and send a vote for anyone else. A question leaves its
 * target in a file-level variable and hands the ucid to the dialog; the matching Answer function
 * later looks the connection up again, because indexes can shift while the dialog is open. Votes,
 * kicks and bans go reliably to the host, while set-up notices and take-over packets go through
 * the game batch.
 */
#include "screens/connection_actions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/car_table.h"
#include "core/colour.h"
#include "core/command_interpreter.h"
#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/reliable_packets.h"
#include "net/rule_packets.h"
#include "net/take_over.h"
#include "platform/file_system.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "race/session_views.h"
#include "ui/dialogs.h"
#include "ui/message_lines.h"
#include "ui/text_box.h"
#include "vehicle/car_object.h"
#include "vehicle/setup_file.h"

namespace {

constexpr int ActionMessageLength = 96;
constexpr int ActionBanDaysLength = 4;
constexpr int ActionSetupNameLength = 16;
// The text entry's file-name mode: the characters a file name cannot hold
// are stored as their "^" escapes.
constexpr int ActionSetupNameMode = 1;
// "A file of that name already exists".
constexpr int ActionSetupNameUsedText = 34;
// Last byte of the MP_ADMIN_BAN packet, which serves for both kick and ban; a kick sends 0 days.
constexpr uint8_t ActionAdminKick = 0;
constexpr uint8_t ActionAdminBan = 1;
// Four single bytes, two left at zero, a 16-bit lap count at 6 and three 32-bit times at 8, 12 and
// 16: 20 bytes.
constexpr int ActionCarProgressSize = 20;

// The connection a question is about: its id and user name at the time it
// was asked. The answer acts only when a current connection still matches
// both; its index may have changed meanwhile.
struct ActionTarget {
    uint8_t ucid = 0;
    // One byte longer than the field, so a name that fills the whole field still gets its ending
    // zero.
    char userName[sizeof(Conn::userName) + 1] = {};
};

// One target per kind of question, so an open ban question does not disturb a kick question. A
// second question of the same kind replaces the first.
ActionTarget ActionKickTarget;
ActionTarget ActionBanTarget;
ActionTarget ActionSetupTarget;

// The set-up and the car (its place in the car table) taken when the save
// box opened.
CarSetup ActionSavedSetup;
// -1 until a save box has opened; AnswerSaveDriverSetup does nothing with an index outside the car
// table.
int ActionSavedCar = -1;

// Copies at most `size` bytes of a fixed field and ends the copy.
void ActionCopyField(char *out, int outSize, const char *field, int size)
{
    // The limit counts the ending zero: an 8-byte field going into a 9-byte buffer gives 9, into a
    // 6-byte buffer 6.
    CopyString(out, field, outSize < size + 1 ? outSize : size + 1);
}

// A connection of the session other than this program's own.
bool ActionIsOtherConnection(int connection)
{
    // Tested against both the live count and the table size, because callers index ConnTable
    // straight after this check.
    return connection >= 0 && connection < ConnCount && connection < ConnTableSize && connection != OwnConnIndex;
}

// A guest connection another program may be dropped from: not the host's,
// not the own.
bool ActionIsKickable(int connection)
{
    return connection > 0 && ActionIsOtherConnection(connection);
}

// The index must already be checked by the caller; it is used on ConnTable as it is.
void ActionRememberTarget(ActionTarget &target, int connection)
{
    const Conn &conn = ConnTable[connection];
    target.ucid = conn.ucid;
    ActionCopyField(target.userName, sizeof(target.userName), conn.userName, sizeof(conn.userName));
}

// The current index of the remembered connection, or -1 when it left (or
// is now this program's own).
int ActionFindTarget(const ActionTarget &target, uint32_t ucid)
{
    // The dialog returns the ucid it was opened with. A difference means a later question has
    // overwritten the target, so the old answer must not act on the new one.
    if (ucid != target.ucid) {
        return -1;
    }
    const int index = FindAnyConnByUcid(static_cast<int>(ucid));
    if (!ActionIsOtherConnection(index)) {
        return -1;
    }
    // The ucid alone is not enough: should it belong to another user by now, the names differ and
    // the answer is dropped.
    char userName[sizeof(Conn::userName) + 1];
    ActionCopyField(userName, sizeof(userName), ConnTable[index].userName, sizeof(ConnTable[index].userName));
    return std::strcmp(userName, target.userName) == 0 ? index : -1;
}

// The question's two names: the player name and the user name, each ended
// within its field.
void ActionQuestion(char *out, size_t size, const char *format, int connection)
{
    const Conn &conn = ConnTable[connection];
    char name[sizeof(conn.name) + 1];
    char userName[sizeof(conn.userName) + 1];
    ActionCopyField(name, sizeof(name), conn.name, sizeof(conn.name));
    ActionCopyField(userName, sizeof(userName), conn.userName, sizeof(conn.userName));
    // The translated format must take exactly two strings, player name first; a text too long for
    // the buffer is cut.
    std::snprintf(out, size, format, name, userName);
}

void ActionSendAdminBan(uint8_t ucid, uint8_t days, uint8_t action)
{
    const uint8_t packet[4] = {MP_ADMIN_BAN, ucid, days, action};
    SendReliableToHost(packet, sizeof(packet));
}

// Here the kind comes before the ucid, whereas MP_ADMIN_BAN has the ucid first.
void ActionSendVote(uint8_t kind, uint8_t ucid)
{
    const uint8_t packet[4] = {MP_VOTE, kind, ucid, 0};
    SendReliableToHost(packet, sizeof(packet));
}

// Flushing at once also sends what was queued earlier, which OfferTakeOver uses to put the car's
// progress ahead of its offer.
void ActionQueueAndFlush(const uint8_t *packet, int n)
{
    QueueGamePacket(packet, n);
    FlushGameBatch(1);
}

// Low byte first: 300 (0x012C) is stored as 2C 01. Bits above the sixteenth are dropped.
void ActionPutU16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void ActionPutU32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// This program's driving slot: a local human's with a car.
PlayerSlot *ActionOwnDriverSlot()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return nullptr;
    }
    // Clamped to 0..MaxRaceSlots so that a count out of range cannot run the loop past the slot
    // array.
    const int slots = race->slotCount < 0 ? 0 : (race->slotCount > MaxRaceSlots ? MaxRaceSlots : race->slotCount);
    for (int i = 0; i < slots; ++i) {
        PlayerSlot &slot = race->slots[i];
        if (slot.info.connection == OwnConnIndex && slot.info.kind == KindLocal && slot.car != nullptr) {
            return &slot;
        }
    }
    return nullptr;
}

// Names the other side by ucid rather than by table index. The caller must have checked the index.
void ActionSendTakeOver(uint8_t subtype, int connection)
{
    const uint8_t packet[TakeOverPacketSize] = {MP_TAKE_OVER, subtype, ConnTable[connection].ucid, 0};
    ActionQueueAndFlush(packet, sizeof(packet));
}

// A set-up name typed in the file-name entry: not empty, and nothing that
// could lead out of the set-up folder.
bool ActionIsPlainFileName(const char *name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "..".
    if (name == nullptr || name[0] == 0 || std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char *p = name; *p != 0; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns the typed number of days, cut to BanDaysMax, or -1 when the text holds no usable number.
// Zero is a valid answer, so callers must test for below 0 and not for 0.
int BanDaysFromText(const char *text)
{
    if (text == nullptr) {
        return -1;
    }
    const char *p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    const char *digits = (*p == '+' || *p == '-') ? p + 1 : p;
    // Looking for a digit before ParseInt tells "abc" or a lone "-" apart from a typed 0. The cast
    // is needed because isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        return -1;
    }
    const int days = ParseInt(text);
    if (days < 0) {
        return -1;
    }
    return days > BanDaysMax ? BanDaysMax : days;
}

// Starts a chat line with the other's name already in it, such as "^3Bob^7 - ^8". The addressee is
// only part of the text, so the dialog gets 0 in place of a ucid and its answer looks nobody up.
// Ctrl and Shift held together put the user name there instead of the player name.
void MessageToConnection(MenuPage *page, int click, int connection)
{
    if (!ActionIsOtherConnection(connection)) {
        return;
    }
    const Conn &conn = ConnTable[connection];
    char name[sizeof(conn.name) + 1];
    if (CtrlHeld && ShiftHeld) {
        ActionCopyField(name, sizeof(name), conn.userName, sizeof(conn.userName));
    } else {
        ActionCopyField(name, sizeof(name), conn.name, sizeof(conn.name));
    }
    char line[ActionMessageLength];
    std::snprintf(line, sizeof(line), "^3%s^7 - ^8", name);
    // Only the two low bits of the click tell the button; a right click uses the message entry,
    // any other the text input dialog.
    if ((click & 3) == ConnectionClickRight) {
        OpenMessageEntry(page, line);
    } else {
        OpenTextInput(page, AnswerMessageToConnection, Tx(Text_3a_entermsg), ActionMessageLength, 0, line, 0, 0,
                      nullptr);
    }
}

// The text runs through the command interpreter as local input; an empty or cancelled entry does
// nothing.
void AnswerMessageToConnection(MenuPage *, const char *text, intptr_t)
{
    if (text != nullptr && text[0] != 0) {
        ExecuteCommand(CommandSourceLocal, text, 0);
    }
}

// With admin rights a yes/no question comes first and AnswerKickConnection sends the kick; without
// them a vote goes out at once, unasked. While a multiplayer replay plays, neither happens.
void KickConnection(MenuPage *page, int, int connection)
{
    if (!ActionIsKickable(connection) || MultiplayerReplayPlaying) {
        return;
    }
    if (HasAdminRights()) {
        ActionRememberTarget(ActionKickTarget, connection);
        char question[160];
        ActionQuestion(question, sizeof(question), Tx(Text_3h_kickplyr), connection);
        OpenMessageBox(page, AnswerKickConnection, question, Tx(Text_3a_plydisco), ActionKickTarget.ucid, 0,
                       MessageBoxYesNo);
        return;
    }
    ActionSendVote(VoteKick, ConnTable[connection].ucid);
}

void AnswerKickConnection(MenuPage *, uint32_t ucid, uint32_t)
{
    // An index of 0 or below covers both a target that has left (-1) and the host's own connection
    // (0). Admin rights are tested again since they may have gone while the question was open.
    const int index = ActionFindTarget(ActionKickTarget, ucid);
    if (index <= 0 || !HasAdminRights()) {
        return;
    }
    ActionSendAdminBan(ConnTable[index].ucid, 0, ActionAdminKick);
}

// Follows the same path as KickConnection, but the question is a text entry for the number of
// days, read by AnswerBanConnection.
void BanConnection(MenuPage *page, int, int connection)
{
    if (!ActionIsKickable(connection) || MultiplayerReplayPlaying) {
        return;
    }
    if (HasAdminRights()) {
        ActionRememberTarget(ActionBanTarget, connection);
        char question[160];
        ActionQuestion(question, sizeof(question), Tx(Text_3h_howlongb), connection);
        OpenTextInput(page, AnswerBanConnection, question, ActionBanDaysLength, ActionBanTarget.ucid, nullptr, 0, 0,
                      nullptr);
        return;
    }
    ActionSendVote(VoteBan, ConnTable[connection].ucid);
}

void AnswerBanConnection(MenuPage *, const char *text, intptr_t ucid)
{
    const int days = BanDaysFromText(text);
    // The ucid is range-checked at full width, before the narrowing cast could turn a stray value
    // into one that matches.
    if (days < 0 || ucid < 0 || ucid > 255) {
        return;
    }
    const int index = ActionFindTarget(ActionBanTarget, static_cast<uint32_t>(ucid));
    if (index <= 0 || !HasAdminRights()) {
        return;
    }
    // The days travel in a single byte, so BanDaysMax must not be raised above 255.
    ActionSendAdminBan(ConnTable[index].ucid, static_cast<uint8_t>(days), ActionAdminBan);
}

// Unlike the other actions this one accepts the program's own connection too. It only gathers the
// data and asks for a name; AnswerSaveDriverSetup writes the file.
void SaveDriverSetup(MenuPage *page, int, int connection)
{
    RaceObject *race = RaceObjectPtr;
    if (connection < 0 || connection >= ConnCount || connection >= ConnTableSize) {
        return;
    }
    PlayerSlot *slot = race != nullptr ? race->SlotByConnection(connection) : nullptr;
    if (slot == nullptr) {
        PrintMessage(Tx(Text_3a_plynotfd), &MessageColours[ColourSalmon]);
        return;
    }
    // Only a car of the program's own table names the file.
    char carName[sizeof(slot->carName) + 1];
    ActionCopyField(carName, sizeof(carName), slot->carName, sizeof(slot->carName));
    // A slot without a car gives the same -1 as an unknown car name, and so the same message.
    const int car = slot->car != nullptr ? FindCarByName(carName) : -1;
    if (car < 0 || car >= CarModelCount) {
        PrintMessage(Tx(Text_3a_carnotfd), &MessageColours[ColourSalmon]);
        return;
    }
    // Copied now, so the save still works if the driver leaves or changes set-up while the name is
    // being typed.
    ActionSavedSetup = slot->setup;
    ActionSavedCar = car;
    ActionRememberTarget(ActionSetupTarget, connection);
    OpenTextInput(page, AnswerSaveDriverSetup, Tx(Text_3a_namsetsv), ActionSetupNameLength, ActionSetupTarget.ucid,
                  nullptr, 0, ActionSetupNameMode, nullptr);
}

// Checks the name, refuses one already in use, then writes the copy SaveDriverSetup took. An empty
// name ends it silently; any other failure past that point shows a text.
void AnswerSaveDriverSetup(MenuPage *page, const char *name, intptr_t ucid)
{
    if (GameSessionPtr == nullptr || ActionSavedCar < 0 || ActionSavedCar >= CarModelCount) {
        return;
    }
    if (name == nullptr || name[0] == 0) {
        return;
    }
    if (!ActionIsPlainFileName(name) || std::strlen(name) > static_cast<size_t>(ActionSetupNameLength)) {
        ShowTextBox(page, Tx(Text_3a_cdntsvst));
        return;
    }
    char path[96];
    // Car code and typed name form the file name: code "ABC" and name "wet" give
    // data\setups\ABC_wet.set.
    std::snprintf(path, sizeof(path), "data\\setups\\%s_%s.set", CarTable[ActionSavedCar].code, name);
    if (FileExists(path)) {
        ShowTextBox(page, ResultText(ActionSetupNameUsedText));
        return;
    }
    // The result is not looked at here; if the folder is still absent, the write below fails and
    // reports it.
    PlatformMakeDirectory("data\\setups");
    if (WriteSetupFile(ActionSavedSetup, path) != 1) {
        ShowTextBox(page, Tx(Text_3a_cdntsvst));
        return;
    }
    ShowTextBox(page, Tx(Text_3a_savedset));
    // The file is saved whether or not the driver is still connected; only resetting the sent mark
    // needs a connection that still has the remembered ucid.
    const int index = ucid >= 0 && ucid <= 255 ? FindAnyConnByUcid(static_cast<int>(ucid)) : -1;
    if (index >= 0 && index < ConnCount && ConnTable[index].ucid == ActionSetupTarget.ucid) {
        ConnTable[index].setupSent = 0;
    }
}

// Only a four-byte notice naming the connection goes out here, no set-up data.
void SendSetupSentNotice(MenuPage *, int, int connection)
{
    if (!ActionIsOtherConnection(connection) || MultiplayerReplayPlaying) {
        return;
    }
    const uint8_t packet[4] = {MP_SETUP_SENT, static_cast<uint8_t>(connection), 0, 0};
    ActionQueueAndFlush(packet, sizeof(packet));
    PrintInfoBeep(Tx(Text_3a_sent_set));
}

// Needs a local human slot with a car; without one there is nothing to offer and the call ends
// silently.
void OfferTakeOver(MenuPage *, int, int connection)
{
    if (!ActionIsOtherConnection(connection) || MultiplayerReplayPlaying) {
        return;
    }
    const PlayerSlot *slot = ActionOwnDriverSlot();
    if (slot == nullptr) {
        return;
    }
    const CarObject &car = *slot->car;
    // The bytes not listed start at zero, and 4 and 5 stay so.
    uint8_t progress[ActionCarProgressSize] = {MP_CAR_PROGRESS, slot->info.playerId, car.timingState,
                                               car.lapLineCrossed};
    ActionPutU16(progress + 6, car.lapsDone);
    ActionPutU32(progress + 8, car.lastTime);
    ActionPutU32(progress + 12, car.sinceStart);
    ActionPutU32(progress + 16, car.raceTime);
    // Queued without a flush: the flush inside ActionSendTakeOver sends it together with the
    // offer, progress first.
    QueueGamePacket(progress, sizeof(progress));
    ActionSendTakeOver(TakeOverOffer, connection);
}

void RequestTakeOver(MenuPage *, int, int connection)
{
    if (!ActionIsOtherConnection(connection) || MultiplayerReplayPlaying) {
        return;
    }
    ActionSendTakeOver(TakeOverRequest, connection);
}

void TakeOverNotYet(MenuPage *, int, int)
{
    PrintInfoBeep(Tx(Text_3g_oswapend));
}

// Shows the connection's first human-driven car, or its first AI car when it has no human one.
// With AI in slot 2 and a human in slot 5, slot 5 wins, which is why the loop does not stop at the
// first match.
void ViewConnectionCar(MenuPage *, int, int connection)
{
    RaceObject *race = RaceObjectPtr;
    if (GameSessionPtr == nullptr || race == nullptr || connection < 0 || connection >= ConnCount) {
        return;
    }
    CarObject *human = nullptr;
    CarObject *ai = nullptr;
    const int slots = race->slotCount < 0 ? 0 : (race->slotCount > MaxRaceSlots ? MaxRaceSlots : race->slotCount);
    for (int i = 0; i < slots; ++i) {
        PlayerSlot &slot = race->slots[i];
        if (slot.info.connection != connection || slot.car == nullptr) {
            continue;
        }
        // Relies on the order of the kinds: those numbered below KindLocalAi count as human.
        if (slot.info.kind < KindLocalAi) {
            human = human != nullptr ? human : slot.car;
        } else {
            ai = ai != nullptr ? ai : slot.car;
        }
    }
    SetViewCarIfAny(human != nullptr ? human : ai);
}

// The handlers share one signature so that they fit this table, which is why some leave the page,
// click or connection unnamed.
void RegisterConnectionActions()
{
    ConnectionActions.message = MessageToConnection;
    ConnectionActions.kick = KickConnection;
    ConnectionActions.ban = BanConnection;
    ConnectionActions.saveSetup = SaveDriverSetup;
    ConnectionActions.sendSetup = SendSetupSentNotice;
    ConnectionActions.offerTakeOver = OfferTakeOver;
    ConnectionActions.requestTakeOver = RequestTakeOver;
    ConnectionActions.takeOverNotYet = TakeOverNotYet;
    ConnectionActions.viewCar = ViewConnectionCar;
}
