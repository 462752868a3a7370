/*
 * Carries out race requests that arrive as four-byte packets and sends the ones this program makes
 * itself. A local vote function checks its preconditions and queues a packet with QueueRequest;
 * HandleRaceRequest turns a packet into a recorded vote, a replay speed change, a player's removal
 * or a return to the pits. The session state is shared: the global race object holds the slots,
 * and optional entries in RaceLinks answer questions about connections, so each is tested for null
 * before its call. The rest answers vehicle code about the session's state, reports knocked
 * objects, and builds and applies the grid order for the next start.
 */
#include "race/race_requests.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/command_line.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "world/layout.h"

namespace {

// PrintName measures the name with strnlen, which needs a real pointer, so a connection without a
// name becomes an empty string here.
const char *ConnectionNameOr(int connection)
{
    const char *name = RaceConnectionName(connection);
    return name != nullptr ? name : "";
}

// The format must take exactly one string. The name is cut to 24 bytes and given its own
// terminator, because a name that fills its field has none; the finished text is cut to 127
// characters.
void PrintName(const char *format, const char *name, int kind)
{
    char bounded[25];
    const size_t length = strnlen(name, 24);
    std::memcpy(bounded, name, length);
    bounded[length] = 0;
    char text[128];
    std::snprintf(text, sizeof(text), format, bounded);
    RacePrint(text, kind);
}

// The last byte, the reason, is 0 in every request queued from here; HandleRaceRequest takes 0 as
// the silent form where a request has a message.
void QueueRequest(uint8_t subtype, uint8_t id)
{
    const uint8_t packet[4] = {17, subtype, id, 0};
    RaceQueuePacket(packet, sizeof(packet));
}

// A player leaves the race: the car taken out, the message, the slot gone.
void TakePlayerOut(GameSession &session, int index, const char *message)
{
    // The order matters here. The distance update needs the car, so it goes out before the car is
    // removed. The message reads the name from the slot, so it is printed before RemoveSlot. After
    // that call neither the reference nor the index may be used for this player.
    RaceObject &race = *RaceObjectPtr;
    PlayerSlot &slot = race.slots[index];
    if (slot.car != nullptr) {
        slot.car->SendDistanceUpdate(&slot);
        session.RemovePlayerCar(&slot);
    }
    if (message != nullptr) {
        PrintName(message, slot.info.name, RaceMessageInfo);
    }
    race.RemoveSlot(index);
}

// A guest votes at most once in 4000 ms of game clock; the time of an
// accepted vote is noted.
bool GuestVoteRateAllows()
{
    // Without an isHost entry an online program counts as a guest and is limited; offline play and
    // the host are not.
    const bool guest = OnlineFlag && !(RaceLinks.isHost != nullptr && RaceLinks.isHost());
    if (!guest) {
        return true;
    }
    // The signed difference stays right when the clock wraps. With a last vote at 10000, a try at
    // 13999 is refused and one at 14000 passes.
    if (LastVoteTime != 0 && static_cast<int32_t>(GameClock - LastVoteTime) < 4000) {
        return false;
    }
    // Zero means that no vote has been cast, so a vote at clock 0 is stored as 1. The time is
    // noted only for an accepted vote, so repeated early tries don't prolong the wait.
    LastVoteTime = GameClock != 0 ? GameClock : 1;
    return true;
}

// The online host's check of a restart vote: the result text that refuses
// it, or 0.
int RestartRefusal(const RaceObject &race)
{
    // Players of more than one connection.
    bool several = false;
    // Comparing with the first slot is enough: if no slot differs from it, they all share one
    // connection. In that case a restart disturbs nobody else and is never refused.
    for (int i = 1; i < race.slotCount && !several; ++i) {
        several = race.slots[i].info.connection != race.slots[0].info.connection;
    }
    if (!several) {
        return 0;
    }
    // Race ticks include the countdown and run at 100 to the second. At tick 1500 with a 3 second
    // countdown the race is 1200 ticks old, so a minimum of 10 seconds (1000 ticks) is met. During
    // the countdown the value is negative, which is why the arithmetic is signed.
    const int32_t sinceStart = static_cast<int32_t>(race.tick) - static_cast<int32_t>(race.countdownSeconds) * 100;
    if (race.resultCount == 0) {
        return sinceStart < CommandLineSettings.restartMinimum * 100 ? ResultTooEarlyToRestart : 0;
    }
    // The first result's race time is taken off the race's age, leaving the ticks since the winner
    // finished. At 30000 ticks with a winning time of 29000 that is 1000, so a wait of 15 seconds
    // still refuses the restart.
    const int32_t sinceWinner = sinceStart - static_cast<int32_t>(race.results[0].raceTime);
    if (sinceWinner < CommandLineSettings.restartAfterEnd * 100) {
        return ResultTooEarlyToRestart;
    }
    // Cars still on the grid waiting for their start.
    int waiting = 0;
    for (int i = 0; i < race.slotCount; ++i) {
        const CarObject *car = race.slots[i].car;
        if (car != nullptr && !car->finished && car->penalty == 0 && car->speed < car->progress[0]) {
            ++waiting;
        }
    }
    return waiting > 1 ? ResultStillRacing : 0;
}

}  // namespace

uint32_t LastVoteTime = 0;

// The cancelling request is queued for the session, while the text goes to the one connection
// alone. The packet keeps four header bytes before a 64-byte text field, and a longer text is cut
// so that its terminator still fits.
void RefuseVote(int connection, int resultText)
{
    QueueRequest(RequestVotesCancelled, 0);
    uint8_t packet[68] = {43, 0, 0, 0};
    std::snprintf(reinterpret_cast<char *>(packet + 4), 64, "%s", ResultTextEnglish(resultText));
    if (SessionLinks.sendReliable != nullptr) {
        SessionLinks.sendReliable(connection, packet, sizeof(packet), "CANCEL");
    }
}
uint8_t RejoinPending = 0;

// Votes toggle: a connection holding 2 that votes 2 again is stored as 0, while a vote of 3
// replaces the 2. Nothing changes while a guest is joining. A caller that needs to know whether
// the vote stands must read it back, since nothing is returned.
void RecordVote(int connection, int vote, const char *message)
{
    if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
        return;
    }
    const int current = RaceLinks.connectionVote != nullptr ? RaceLinks.connectionVote(connection) : 0;
    const int stored = current == vote ? 0 : vote;
    if (RaceLinks.setConnectionVote != nullptr) {
        RaceLinks.setConnectionVote(connection, stored);
    }
    // A withdrawn vote is not announced, and neither is one from connection 0.
    if (stored != 0 && connection != 0) {
        PrintName(message, ConnectionNameOr(connection), RaceMessageInfoBeep);
    }
}

void ReturnCarToPits(GameSession &session, PlayerSlot *slot)
{
    RaceObject *race = RaceObjectPtr;
    CarObject *car = slot->car;
    if (race == nullptr || car == nullptr) {
        return;
    }
    // The distance update has to go out before the car is moved, while the car still stands where
    // it drove to.
    car->SendDistanceUpdate(slot);
    // Set before the car is placed. The mark also stays in the slot, and a result recorded later
    // shows grid position 0 because of it.
    slot->info.pitStart = 1;
    PlaceCarAtStart(session, SlotIndexOf(*race, slot), 1, 0);
    car->StartRaceTiming();
    // Removing and adding the car again makes the physics take it up afresh at its new place,
    // after its position and timing have been reset.
    session.physics.Remove(car);
    session.physics.Add(car);
    if (slot->ai != nullptr) {
        slot->ai->Reset(2);
    }
}

// The packet is {17, subtype, player id, reason}. The slot lookup is done once for all subtypes;
// many requests carry no player, so each case that uses the slot tests it first, and the index is
// used only when a slot was found. Unknown subtypes do nothing beyond setting the sync deadline.
void HandleRaceRequest(GameSession &session, int connection, const uint8_t packet[4])
{
    if (RaceLinks.setSyncDeadline != nullptr) {
        RaceLinks.setSyncDeadline();
    }
    RaceObject *race = RaceObjectPtr;
    const uint8_t id = packet[2];
    const uint8_t reason = packet[3];
    int index = -1;
    PlayerSlot *slot = race != nullptr ? race->SlotByPlayerId(id, &index) : nullptr;
    switch (packet[1]) {
    case RequestVoteEnd:
        RecordVote(connection, 1, "%s^8 voted to END RACE");
        break;
    case RequestVoteRestart: {
        RecordVote(connection, 2, "%s^8 voted to RESTART");
        const bool host = RaceLinks.isHost != nullptr && RaceLinks.isHost();
        // The vote is read back because RecordVote may have withdrawn or ignored it; only a
        // restart vote that now stands is worth checking. The check is made by the online host
        // alone, while no vote has been decided and the session kind is 1.
        const bool voted = RaceLinks.connectionVote != nullptr && RaceLinks.connectionVote(connection) == 2;
        if (OnlineFlag && host && voted && VoteAction == 0 && RaceKind == 1 && race != nullptr) {
            if (const int refusal = RestartRefusal(*race)) {
                RefuseVote(connection, refusal);
            }
        }
        break;
    }
    case RequestVoteQualify:
        RecordVote(connection, 3, "%s^8 voted to QUALIFY");
        break;
    case 5:
        // Replay speed requests are obeyed only during a replay, so one that arrives in a live
        // race has no effect.
        if (GameState == 3 || MultiplayerReplayPlaying) {
            HalveReplaySpeed();
        }
        break;
    case 6:
        if (GameState == 3 || MultiplayerReplayPlaying) {
            DoubleReplaySpeed();
        }
        break;
    case RequestSpectate:
        // Recording stops even when the player id matches no slot.
        StopReplayRecording();
        if (slot != nullptr) {
            // This must come before TakePlayerOut, which removes both the car and the slot that
            // the test reads.
            if (slot->car != nullptr && slot->info.kind < KindLocalAi && RaceLinks.masterPlayerLeft != nullptr) {
                RaceLinks.masterPlayerLeft(connection);
            }
            TakePlayerOut(session, index, "%s^8 joined the spectators");
        }
        break;
    case RequestVotesCancelled:
        RacePrint(Tx(Text_3a_votecanc), RaceMessageInfoBeep);
        if (RaceLinks.clearGameVotes != nullptr) {
            RaceLinks.clearGameVotes();
        }
        // A decided action that is still counting down is dropped together with the votes, so it
        // no longer holds back a start in IsStartAllowed.
        VoteAction = 0;
        VoteCountdown = 0;
        break;
    case RequestRemovePlayer:
        if (slot != nullptr) {
            const bool local = slot->info.kind == KindLocal || slot->info.kind == KindLocalAi;
            RaceSound(local ? 4 : 2);
            // A false start needs a text of three parts, which PrintName can't build. The text is
            // composed while the slot still holds the name, the player is taken out without a
            // message, and the text is printed last.
            if (reason == 4) {
                char bounded[25];
                const size_t length = strnlen(slot->info.name, 24);
                std::memcpy(bounded, slot->info.name, length);
                bounded[length] = 0;
                char text[96];
                std::snprintf(text, sizeof(text), "%s^8 - %s - %s", bounded, Tx(Text_3h_falsesta), Tx(Text_3g_caps_spe));
                TakePlayerOut(session, index, nullptr);
                RacePrint(text, RaceMessageInfo);
                break;
            }
            // Reasons 2 and 3 are the route errors, 0 removes the player silently, and any value
            // other than 4 that is left reads as not finishing.
            const char *message = reason == 0 ? nullptr
                                  : reason == 2 ? "%s^8 took the wrong route"
                                  : reason == 3 ? "%s^8 drove into a restricted area"
                                                : "%s^8 did not finish";
            TakePlayerOut(session, index, message);
        }
        break;
    case RequestToPits:
        if (slot != nullptr && slot->car != nullptr) {
            // The car goes back whatever the reason is; a nonzero reason only adds the message.
            if (reason != 0) {
                PrintName("%s^8 returned to the pit lane", slot->info.name, RaceMessageInfo);
            }
            ReturnCarToPits(session, slot);
        }
        break;
    case RequestAllToPits:
        if (race != nullptr) {
            for (int i = 0; i < race->slotCount; ++i) {
                // Slots without a car are passed over inside ReturnCarToPits, and one message
                // stands for the whole field.
                ReturnCarToPits(session, &race->slots[i]);
            }
            if (reason != 0) {
                RacePrint(Tx(Text_3h_a_retpit), RaceMessageInfo);
            }
        }
        break;
    case RequestClearCarText:
        for (int i = 0; race != nullptr && i < race->slotCount; ++i) {
            CarObject *car = race->slots[i].car;
            // Player id 0 addresses every car; any other id clears the text of that player's car
            // only.
            if (car != nullptr && (id == 0 || race->slots[i].info.playerId == id)) {
                car->raceControlText[0] = 0;
            }
        }
        break;
    default:
        break;
    }
}

int VoteEndRace()
{
    if (RaceObjectPtr == nullptr) {
        return 0;
    }
    // In a replay there is nobody to vote with, so the session ends at once and the rate limit is
    // not touched.
    if (MultiplayerReplayPlaying || GameState == 3) {
        EndGameSession();
        return 1;
    }
    if (!GuestVoteRateAllows()) {
        return 0;
    }
    QueueRequest(RequestVoteEnd, 0);
    return 1;
}

namespace {

void PrintRefusal(TextId format, const char *action, int c)
{
    // A refusal meant for another connection is dropped here; -1 stands for a refusal that is
    // always shown.
    if (c != -1 && c != RaceOwnConnection()) {
        return;
    }
    char text[128];
    std::snprintf(text, sizeof(text), Tx(format), action != nullptr ? action : "");
    RacePrint(text, RaceMessageInfoBeep);
}

}  // namespace

void RefuseAction(const char *reason)
{
    PrintRefusal(Text_3a_noqual_x, reason, -1);
}

void RefuseWhileGuestConnecting(const char *action, int c)
{
    PrintRefusal(Text_3a_no_x_plc, action, c);
}

void RefuseWhileJoining(const char *action, int c)
{
    PrintRefusal(Text_3a_no_x_cht, action, c);
}

void RefuseCarOnTrack(const char *action, int c)
{
    PrintRefusal(Text_3g_no_x_car, action, c);
}

int VoteRestart()
{
    RaceObject *race = RaceObjectPtr;
    // Like the other vote functions this returns 0 when nothing was requested, so that the caller
    // can tell a refused key press from an accepted one.
    if (race == nullptr) {
        return 0;
    }
    // Online with the layout's own start the local driver rejoins from the
    // start instead.
    if (OnlineFlag && LayoutRouteLines.startOverride && race->slotCount >= 2) {
        if (RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining()) {
            RacePrint("Can't start race - a guest is connecting", RaceMessageWarning);
            return 0;
        }
        // The first local driver found is sent to the spectators, and RejoinPending remembers that
        // he wants to come back. This path casts no vote, so it neither checks nor uses up the
        // guest's vote interval.
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].info.kind == KindLocal) {
                QueueRequest(RequestSpectate, race->slots[i].info.playerId);
                RejoinPending = 1;
                return 1;
            }
        }
        return 1;
    }
    if (!GuestVoteRateAllows()) {
        return 0;
    }
    QueueRequest(RequestVoteRestart, 0);
    return 1;
}

int VoteQualify()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    // The first reason that applies is shown: a layout with timing lines, then a race length of 0,
    // then no qualifying minutes set. These tests come before the rate check, so a refused try
    // doesn't cost a guest the 4000 ms wait.
    const char *refusal = nullptr;
    if (LayoutRouteLines.timingLineCount > 0) {
        refusal = "Autocross";
    } else if (race->raceLength == 0) {
        refusal = "Practice session";
    } else if (race->qualifyMinutes == 0) {
        refusal = "Not enabled";
    }
    if (refusal != nullptr) {
        RefuseAction(refusal);
        return 0;
    }
    if (!GuestVoteRateAllows()) {
        return 0;
    }
    QueueRequest(RequestVoteQualify, 0);
    return 1;
}

int IsStartAllowed()
{
    // Both conditions are needed, since the countdown means nothing without a decided action. With
    // an action set, a countdown of 199 blocks the start and 200 still allows it.
    return VoteAction != 0 && VoteCountdown < 200 ? 0 : 1;
}

int IsSessionBusy()
{
    // Without a guestJoining entry the session counts as not busy.
    return RaceLinks.guestJoining != nullptr && RaceLinks.guestJoining() ? 1 : 0;
}

void SetJumpStartFlag()
{
    StartWaitFlag = 1;
}

// How far behind the clock a session may run before its remote cars take
// the light step.
constexpr int32_t CatchUpTicks = 128;

void GetRemoteCarView(const CarObject *, RemoteCarView *view)
{
    *view = RemoteCarView{0, 0, 0, 0, nullptr, 0, -1, 0};
    const GameSession *session = GameSessionPtr;
    if (session == nullptr) {
        return;
    }
    // The session runs behind while its frames, or (live online) its race
    // ticks, lag the clock by more than 128. The race ticks of a frame run
    // up to the clock in one loop: a program slower than the clock with its
    // remote cars simulated in full would take longer over each frame than
    // the last and never catch up. Counters wrap: signed differences.
    const RaceObject *race = RaceObjectPtr;
    const bool framesBehind = static_cast<int32_t>(ClockFrame - SessionFrameCount) > CatchUpTicks;
    // The clock frame less the race's base frame is the tick the race ought to have reached. With
    // clock 5000, base 1000 and race tick 3871 the lag is 129, just enough to count as behind.
    const bool ticksBehind = OnlineFlag && !MultiplayerReplayPlaying && race != nullptr &&
                             static_cast<int32_t>(ClockFrame - RaceFrameBase - race->tick) > CatchUpTicks;
    view->catchingUp = framesBehind || ticksBehind ? 1 : 0;
    view->viewMode = static_cast<int32_t>(ViewMode);
    view->freeView = session->freeView;
    view->viewedCar = session->viewedCar;
}

// The nearest car is sought among all cars, remote ones included, before its kind is looked at. If
// a remote car is nearer than a local one nothing is reported, so a local car is not blamed for a
// neighbour's hit.
void ReportObjectHit(const FixVector &point, float radius)
{
    GameSession *session = GameSessionPtr;
    RaceObject *race = RaceObjectPtr;
    if (session == nullptr || race == nullptr) {
        return;
    }
    const PlayerSlot *nearest = nullptr;
    float nearestDistance = 0.0f;
    for (int i = 0; i < race->slotCount; ++i) {
        const PlayerSlot &slot = race->slots[i];
        const CarObject *car = slot.car;
        if (car == nullptr) {
            continue;
        }
        const float distance = FixDistance3D(car->position, point);
        // Touching means that the centres are closer than the two radii together: an object of
        // radius 0.5 and a car of radius 2 touch below 2.5. Of two cars at equal distance the
        // earlier slot wins.
        if (distance < radius + car->radius && (nearest == nullptr || distance < nearestDistance)) {
            nearest = &slot;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr || (nearest->info.kind != KindLocal && nearest->info.kind != KindLocalAi)) {
        return;
    }
    if (nearest->car == session->viewedCar) {
        RaceSound(3);
    }
    // A replay may still play the sound, but it must not queue a new hit.
    if (!MultiplayerReplayPlaying) {
        const uint8_t packet[4] = {50, nearest->info.playerId, 2, 0};
        RaceQueuePacket(packet, sizeof(packet));
    }
}

// --- Race order ---

uint8_t QualifyingHeld = 0;

namespace {

bool RaceOrderListed(const uint8_t *ids, int count, uint8_t id)
{
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

void SendRaceOrder()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount < 2) {
        return;
    }
    // Qualifying results take precedence over the start setting: once qualifying was held and is
    // still configured, the order is mode 1 whatever RaceStart says.
    const int mode = QualifyingHeld && race->qualifyMinutes > 0 ? 1 : RaceStart;
    if (mode < 1 || mode > 3) {
        return;
    }
    uint8_t packet[RaceOrderPacketSize] = {MP_RACE_ORDER};
    uint8_t *ids = packet + 4;
    const int slots = race->slotCount < MaxRaceSlots ? race->slotCount : MaxRaceSlots;
    int count = 0;
    if (mode == 3) {
        // Draws slots at random and skips ids already listed, until there is one id for each slot.
        // This ends only because the player ids differ from one another.
        while (count < slots) {
            const uint32_t x = StepFrameRandom();
            const uint8_t id = race->slots[(x >> 8) % static_cast<uint32_t>(race->slotCount)].info.playerId;
            if (!RaceOrderListed(ids, count, id)) {
                ids[count++] = id;
            }
        }
    } else {
        // With no results there is no finishing order to build on, so nothing is sent and the grid
        // stays as it is.
        if (race->resultCount == 0) {
            return;
        }
        for (int r = 0; r < race->resultCount; ++r) {
            for (int i = 0; i < slots; ++i) {
                const PlayerSlot &slot = race->slots[i];
                // The result's name is the player's name and plate.
                if (std::memcmp(race->results[r].name, &slot.info, sizeof(race->results[r].name)) == 0 &&
                    !RaceOrderListed(ids, count, slot.info.playerId)) {
                    ids[count++] = slot.info.playerId;
                }
            }
        }
        // Players without a result follow in slot order. With slots A, B, C and results C, A the
        // list becomes C, A, B.
        for (int i = 0; i < slots; ++i) {
            if (!RaceOrderListed(ids, count, race->slots[i].info.playerId)) {
                ids[count++] = race->slots[i].info.playerId;
            }
        }
        // The reversal covers the whole list, so players without a result start first: C, A, B
        // becomes B, A, C.
        if (mode == 2) {
            for (int a = 0, b = count - 1; a < b; ++a, --b) {
                std::swap(ids[a], ids[b]);
            }
        }
    }
    packet[1] = static_cast<uint8_t>(count);
    // The vote that orders the slots is not cast again in a replay, so the
    // order goes into a running recording: the slots a replay's records
    // name, and the state it ends in, are the race's.
    RaceQueueGamePacketRec(packet, RaceOrderPacketSize);
    RaceFlushBatch();
}

void ReportQualifyingRestart(int action)
{
    SendRaceOrder();
    // A restart out of qualifying: the qualifying results go to the master
    // server's table.
    constexpr int VoteRestart = 2;
    // Inside this function the local VoteRestart is the action number 2, the same value RecordVote
    // stores for a restart vote, and hides the function of that name.
    constexpr int RaceKindQualifying = 2;
    if (action == VoteRestart && RaceKind == RaceKindQualifying && RaceLinks.reportQualifyingToMaster != nullptr) {
        RaceLinks.reportQualifyingToMaster();
    }
}

void ApplyRaceOrder(const uint8_t packet[RaceOrderPacketSize])
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    // The packet has room for 32 ids after its four header bytes, so a larger count must not be
    // believed.
    const int count = packet[1] < 32 ? packet[1] : 32;
    // Slots below k are already in their final place. Each listed id is swapped into place k, and
    // an unknown id is skipped without using up a place. Slots 1, 2, 3, 4 with the list 3, 1
    // become 3, 2, 1, 4 and then 3, 1, 2, 4; players not listed end up behind.
    int k = 0;
    for (int i = 0; i < count && k < race->slotCount; ++i) {
        int index = -1;
        // An id listed twice finds its slot already placed.
        if (race->SlotByPlayerId(packet[4 + i], &index) == nullptr || index < k) {
            continue;
        }
        if (index != k) {
            std::swap(race->slots[index], race->slots[k]);
        }
        ++k;
    }
    // The swaps moved slot contents between array places, so the links between cars and slots are
    // set right once, after the last swap.
    race->RepointCars();
}
