/*
 * Checks how the race object keeps its slots, results, running order, hot laps and player records,
 * by calling its methods directly and reading back fields, messages and packets. Finishes enter
 * through RecordFinish or ReceiveResult, which keep the result table in order; ProcessResults then
 * announces them and marks a result final once the cars still running can no longer hold it up.
 * Globals such as RaceKind, OnlineFlag and HostRuleFlags steer these methods, so a test sets them
 * before the call. Static variables inside tests serve link lambdas, which have no captures.
 */
#include "race/race_object.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/car_table.h"
#include "core/translation_table.h"
#include "race/race_length.h"
#include "tests/race/crc_by_hand.h"
#include "tests/race/race_fixture.h"
#include "world/layout.h"
#include "world/path.h"
#include "world/path_follower.h"

namespace {

using RaceObjectTest = RaceFixture;

// Compares the object byte by byte with a zeroed one that has just four fields set, so a field
// added to RaceObject with a non-zero default must be added here as well. The slot part then
// checks that ResetForStart clears pending state and gives the input words their start values.
TEST_F(RaceObjectTest, ResetLeavesOnlyTheRaceDefaults)
{
    SkillLevel = 3;
    race->tick = 99;
    race->slotCount = 4;
    race->slots[2].inputCopy[5] = 7;
    race->results[3].laps = 2;
    race->Reset();
    RaceObject expected;
    // Zeroing the whole storage also settles the padding bytes between the members, which memcmp
    // compares along with the fields.
    std::memset(static_cast<void *>(&expected), 0, sizeof(expected));
    expected.raceLength = 5;
    // This is the SkillLevel set at the top of the test, not a fixed default.
    expected.aiLevel = 3;
    expected.wind = 1;
    expected.listTimer = 4000;
    EXPECT_EQ(std::memcmp(static_cast<const void *>(race), static_cast<const void *>(&expected), sizeof(RaceObject)), 0);

    PlayerSlot &slot = race->slots[0];
    slot.pendingTick = 12;
    slot.statePending = 1;
    slot.inputCopy[3] = 9;
    slot.ResetForStart();
    // Word 3 was set to 9 above and must return to 0; words 0 and 14 are the two with a start
    // value other than 0.
    for (int w = 0; w < 18; ++w) {
        EXPECT_EQ(slot.inputCopy[w], w == 0 ? 32768 : (w == 14 ? 255 : 0)) << "word " << w;
    }
    EXPECT_EQ(slot.pendingTick, 0);
    EXPECT_EQ(slot.statePending, 0);
}

TEST_F(RaceObjectTest, RaceLengthCodesGiveLapsAndHours)
{
    struct Case {
        int code, lapsToRace, laps, hours;
    };
    // Up to 100 the code is the number of laps. From 101 to 190 a step is worth ten laps, so 150
    // gives 100 + 50 * 10 = 600. From 191 to 238 the code counts hours, so 238 gives 238 - 190 =
    // 48, and 239 is past the range and gives 0. For the timed codes GetRaceLaps gives 0 while
    // LapsToRace still gives 1.
    const Case cases[] = {
        {0, 0, 0, 0},     {1, 1, 1, 0},         {100, 100, 100, 0}, {101, 110, 110, 0}, {150, 600, 600, 0},
        {190, 1000, 1000, 0}, {191, 1, 0, 1},   {238, 1, 0, 48},    {239, 1, 0, 0},
    };
    for (const Case &c : cases) {
        race->raceLength = static_cast<uint8_t>(c.code);
        EXPECT_EQ(race->LapsToRace(), c.lapsToRace) << c.code;
        EXPECT_EQ(GetRaceLaps(), c.laps) << c.code;
        EXPECT_EQ(LapsFromCode(c.code), c.laps) << c.code;
        EXPECT_EQ(HoursFromCode(c.code), c.hours) << c.code;
        EXPECT_EQ(GetRaceHours(), c.hours) << c.code;
    }
}

TEST_F(RaceObjectTest, PositionsAndResultComparison)
{
    // 11, 12 and 13 take "th" although 21 and 22 follow their last digit. 0 and 33 lie just
    // outside the valid range of 1 to 32.
    const std::pair<int, const char *> positions[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"},
                                                      {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"},
                                                      {32, "32nd"}, {0, "unclassified"}, {33, "unclassified"}};
    for (const auto &[n, text] : positions) {
        char out[16];
        FormatPosition(out, sizeof(out), n);
        EXPECT_STREQ(out, text) << n;
    }
    // The comparison is strict: a best lap of 5000 or a race time of 90000 only equals the stored
    // value and so is not better.
    RaceResult result{};
    result.bestLap = 5000;
    result.raceTime = 90000;
    EXPECT_TRUE(IsBetterResult(4999, 0, result));      // no race time: best laps count
    EXPECT_FALSE(IsBetterResult(5000, 0, result));
    EXPECT_FALSE(IsBetterResult(1, 90000, result));    // a race time: only it counts
    EXPECT_TRUE(IsBetterResult(9999, 89999, result));
}

TEST_F(RaceObjectTest, StateHashFeedsTheCarPositionsInSlotOrder)
{
    race->tick = 0x12345678;
    // The tick is the starting value of the checksum, so without cars the hash is the tick itself.
    EXPECT_EQ(race->StateHash(), 0x12345678u);

    PlayerSlot *a = AddWithCar("A", 1);
    // This slot sits between two cars and must add no bytes: the expected hash covers 24 bytes,
    // three coordinates of four bytes for two cars.
    race->AddSlot(Info("no car", KindLocal, 2));
    PlayerSlot *c = AddWithCar("C", 3);
    a->car->position = {0x10000, -0x20000, 0x7fffffff};
    c->car->position = {-1, 5, 0x00abcdef};
    uint8_t bytes[24];
    const int32_t values[6] = {0x10000, -0x20000, 0x7fffffff, -1, 5, 0x00abcdef};
    for (int i = 0; i < 6; ++i) {
        // Going through an unsigned value gives the shifts a defined result for negative
        // coordinates. The bytes are laid out lowest first whatever the host's byte order, so
        // -0x20000 becomes 00 00 fe ff.
        const uint32_t v = static_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b) {
            bytes[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
    EXPECT_EQ(race->StateHash(), HandCrcBytes(0x12345678, bytes, 24));
}

// A car holds pointers to the set-up and colours inside its slot. When RemoveSlot moves the later
// slots down by one, these pointers have to follow, or a car would read the data of the player now
// stored in its old place.
TEST_F(RaceObjectTest, RemovingASlotMovesTheOthersAndTheirCars)
{
    PlayerSlot *first = AddWithCar("P0", 10);
    AddWithCar("P1", 11);
    AddWithCar("P2", 12);
    CarObject *car1 = race->slots[1].car;
    CarObject *car2 = race->slots[2].car;
    race->RepointCars();
    EXPECT_EQ(first->car->setup, &race->slots[0].setup);
    // The order is {2, 0, 1}. Removing slot 0 drops the entry 0 and lowers the higher indices by
    // one, which leaves {1, 0}. localSlot goes from 2 to 1 in the same way and still names P2.
    race->runningOrder[0] = 2;
    race->runningOrder[1] = 0;
    race->runningOrder[2] = 1;
    race->orderCount = 3;
    race->localSlot = 2;

    race->RemoveSlot(0);
    ASSERT_EQ(race->slotCount, 2);
    EXPECT_EQ(race->slots[0].car, car1);
    EXPECT_EQ(race->slots[1].car, car2);
    EXPECT_EQ(race->slots[0].info.playerId, 11);
    EXPECT_EQ(car1->setup, &race->slots[0].setup);
    EXPECT_EQ(car1->colours, &race->slots[0].colours);
    EXPECT_EQ(car2->setup, &race->slots[1].setup);
    EXPECT_EQ(car2->colours, &race->slots[1].colours);
    ASSERT_EQ(race->orderCount, 2);
    EXPECT_EQ(race->runningOrder[0], 1);
    EXPECT_EQ(race->runningOrder[1], 0);
    EXPECT_EQ(race->localSlot, 1);
    // The place freed at the end must let go of its car pointer, as the same car now belongs to
    // slot 1.
    EXPECT_EQ(race->slots[2].car, nullptr);

    race->RemoveSlot(5);  // no such slot
    EXPECT_EQ(race->slotCount, 2);
}

TEST_F(RaceObjectTest, AddSlotKindsAndLimits)
{
    // Another connection's players become remote.
    PlayerSlot *human = race->AddSlot(Info("guest", KindLocal, 1, 3));
    PlayerSlot *ai = race->AddSlot(Info("guest AI", KindLocalAi, 2, 3));
    EXPECT_EQ(human->info.kind, KindRemote);
    EXPECT_EQ(ai->info.kind, KindRemoteAi);
    EXPECT_EQ(race->localSlot, 0);  // untouched by other connections
    // The connection matches ownConnection, so the kind is kept and localSlot moves to this slot's
    // index, 2.
    PlayerSlot *own = race->AddSlot(Info("me", KindLocalAi, 3, 0));
    EXPECT_EQ(own->info.kind, KindLocalAi);
    EXPECT_EQ(race->localSlot, 2);

    // Online, a fourth slot of one connection is refused; only the own
    // connection hears of it.
    OnlineFlag = 1;
    // Connection 3 already holds a human and a computer driver, and both count. This third slot is
    // accepted and the next one refused.
    EXPECT_NE(race->AddSlot(Info("guest 3", KindLocal, 4, 3)), nullptr);
    EXPECT_EQ(race->AddSlot(Info("guest 4", KindLocal, 5, 3)), nullptr);
    EXPECT_TRUE(messages.empty());
    race->AddSlot(Info("me 2", KindLocal, 6, 0));
    race->AddSlot(Info("me 3", KindLocal, 7, 0));
    EXPECT_EQ(race->AddSlot(Info("me 4", KindLocal, 8, 0)), nullptr);
    EXPECT_EQ(CountMessages("Maximum 3 local drivers"), 1);

    // Never a 33rd slot, whatever the caller checked.
    OnlineFlag = 0;
    // With OnlineFlag at 0 the limit of three per connection no longer applies, so one connection
    // can fill the race. The ASSERT inside the loop ends the test on a refusal; without it
    // slotCount would stop growing and the loop would not end.
    while (race->slotCount < MaxRaceSlots) {
        ASSERT_NE(race->AddSlot(Info("x", KindLocalAi, 50, 0)), nullptr);
    }
    EXPECT_EQ(race->AddSlot(Info("one more", KindLocalAi, 99, 0)), nullptr);
    EXPECT_EQ(race->slotCount, MaxRaceSlots);
}

// RecordFinish inserts a finisher in order: classified before disqualified, then more laps, then
// less time with penalties included. On a full tie the earlier call stays ahead. The cars' penalty
// states are set before the first call, because the flags and the added time are taken from them.
TEST_F(RaceObjectTest, RecordFinishOrdersTheResults)
{
    // Each case: the finishers in the order they finish (name, laps, time,
    // penalty state) and the names expected in result order.
    struct Finisher {
        const char *name;
        int laps;
        uint32_t time;
        uint8_t penalty;
    };
    struct Case {
        const char *what;
        std::vector<Finisher> finishers;
        std::vector<const char *> order;
        std::vector<uint8_t> flags;
    };
    // Penalty states 1 and 2 give ResultDisqualifiedA, 3 and 4 give ResultDisqualifiedB. States 5
    // and 6 add time in hundredths of a second: in the last case A gets 1000 + 3000 = 4000 and C
    // gets 2000 + 4500 = 6500, so B wins with its unpenalised 3500.
    const Case cases[] = {
        {"equal laps and times keep the finishing order",
         {{"A", 5, 1000, 0}, {"B", 5, 1000, 0}, {"C", 5, 999, 0}},
         {"C", "A", "B"},
         {0, 0, 0}},
        {"a disqualified first finisher goes behind every classified one",
         {{"A", 5, 900, 1}, {"B", 5, 1000, 0}, {"C", 4, 2000, 3}, {"D", 4, 1500, 0}},
         {"B", "D", "A", "C"},
         {0, 0, ResultDisqualifiedA, ResultDisqualifiedB}},
        {"states 2 and 4 disqualify too",
         {{"A", 5, 900, 2}, {"B", 5, 1000, 4}, {"C", 3, 1000, 0}},
         {"C", "A", "B"},
         {0, ResultDisqualifiedA, ResultDisqualifiedB}},
        {"time penalties add 30 and 45 seconds",
         {{"A", 5, 1000, 5}, {"B", 5, 3500, 0}, {"C", 5, 2000, 6}},
         {"B", "A", "C"},
         {0, ResultPenalty30, ResultPenalty45}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race->Reset();
        for (size_t i = 0; i < c.finishers.size(); ++i) {
            PlayerSlot *slot = AddWithCar(c.finishers[i].name, static_cast<uint8_t>(i + 1), c.finishers[i].laps);
            slot->car->penalty = c.finishers[i].penalty;
        }
        for (size_t i = 0; i < c.finishers.size(); ++i) {
            // The slot index doubles as the finishing order, which decides ties: in the first case
            // A and B both have 1000 and A was recorded first.
            race->RecordFinish(static_cast<int>(i), c.finishers[i].time, c.finishers[i].laps);
        }
        ASSERT_EQ(race->resultCount, c.order.size());
        for (size_t r = 0; r < c.order.size(); ++r) {
            EXPECT_STREQ(race->results[r].name, c.order[r]) << r;
            EXPECT_EQ(race->results[r].flags, c.flags[r]) << r;
        }
        race->ClearSlotFlag();
        race->slotCount = 0;
    }
    // The penalty seconds are in the time.
    race->Reset();
    PlayerSlot *slot = AddWithCar("P", 1, 3);
    slot->car->penalty = 6;
    race->RecordFinish(0, 1000, 3);
    EXPECT_EQ(race->results[0].raceTime, 1000u + 4500u);
    EXPECT_EQ(race->results[0].penaltySeconds, 45);
}

// The car without a stop finishes first and in less time, 900 against 1000, yet must end up behind
// the one that stopped. The world with a speed zone, the race kind and the host rule are in place
// before the finishes are recorded.
TEST_F(RaceObjectTest, MandatoryPitStopMissedDisqualifies)
{
    MakeWorld();
    world->speedZoneCount = 1;  // a pit lane
    RaceKind = 1;
    HostRuleFlags = RuleMustPit;
    race->raceLength = 5;
    PlayerSlot *stopped = AddWithCar("stopped", 1, 5);
    stopped->car->pitStopCount = 1;
    PlayerSlot *missed = AddWithCar("missed", 2, 5);
    // Slot 1 is recorded before slot 0 on purpose, so the expected result cannot come from the
    // calling order.
    race->RecordFinish(1, 900, 5);
    race->RecordFinish(0, 1000, 5);
    EXPECT_STREQ(race->results[0].name, "stopped");
    EXPECT_EQ(race->results[1].flags, ResultMissedPit);
    EXPECT_STREQ(missed->car->statusText, "DISQUALIFIED");
}

// When the first finisher is recorded, RecordFinish also finishes cars that crossed the line after
// it. A car with 4 laps done is judged by lineTimes[3], its time for the fourth lap: 1001 and 1500
// lie after the winner's 1000 and come in, ordered by time, while 999 lies before it and the car
// drives on.
TEST_F(RaceObjectTest, TheFirstFinisherBringsInTheCarsPastTheLine)
{
    AddWithCar("winner", 1, 5);
    PlayerSlot *later = AddWithCar("later", 2, 4);
    PlayerSlot *earlier = AddWithCar("earlier", 3, 4);
    PlayerSlot *beyond = AddWithCar("beyond", 4, 4);
    later->car->lineTimes[3] = 1500;
    earlier->car->lineTimes[3] = 999;
    beyond->car->lineTimes[3] = 1001;
    // State 5 raises the winner's stored time to 1000 + 3000 = 4000. Compared with that, neither
    // 1001 nor 1500 would count as past the line. The winner still leads the table because it has
    // 5 laps against 4.
    race->slots[0].car->penalty = 5;  // the comparison takes the time before penalties
    race->RecordFinish(0, 1000, 5);
    ASSERT_EQ(race->resultCount, 3);
    EXPECT_STREQ(race->results[0].name, "winner");
    EXPECT_STREQ(race->results[1].name, "beyond");
    EXPECT_STREQ(race->results[2].name, "later");
    EXPECT_STREQ(later->car->statusText, "FINISHED");
    EXPECT_EQ(earlier->car->finished, 0);

    // Full results take nothing more.
    race->resultCount = MaxRaceResults;
    PlayerSlot *extra = AddWithCar("extra", 5, 9);
    const RaceResult last = race->results[MaxRaceResults - 1];
    // Nine laps in a time of 10 would beat the winner's 5 laps if there were room. With the table
    // full the call must change nothing, neither the last entry nor the car's finished flag.
    race->RecordFinish(race->slotCount - 1, 10, 9);
    EXPECT_EQ(race->resultCount, MaxRaceResults);
    EXPECT_EQ(std::memcmp(&race->results[MaxRaceResults - 1], &last, sizeof(last)), 0);
    EXPECT_EQ(extra->car->finished, 0);
}

// Outside programs hear of each finish once its result is in the table
// (their finish report reads it there), the winner before the cars it
// brings in.
TEST_F(RaceObjectTest, EachFinishIsReportedWithItsResultCounted)
{
    AddWithCar("winner", 1, 5);
    PlayerSlot *later = AddWithCar("later", 2, 4);
    later->car->lineTimes[3] = 1500;
    static RaceObject *reported = nullptr;
    static std::vector<std::pair<int, bool>> finishes;
    reported = race;
    finishes.clear();
    // The table is searched at the moment of the call, so a report sent before the result was
    // counted would be noted as false. Checking after RecordFinish returns could not show that
    // order.
    RaceLinks.inSimFinish = [](uint8_t playerId) {
        bool counted = false;
        for (int r = 0; r < reported->resultCount; ++r) {
            counted = counted || reported->results[r].playerId == playerId;
        }
        finishes.emplace_back(playerId, counted);
    };
    race->RecordFinish(0, 1000, 5);
    EXPECT_EQ(finishes, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

// ReceiveResult appends a player's first result and later replaces it only with a better one, so a
// player has one entry at a time. The captured sounds and voices tell the outcomes apart: sound 2
// for a plain append, voice 5 for a new leader, voice 6 for a second place.
TEST_F(RaceObjectTest, ReceivedResultsReplaceOnlyWhenBetter)
{
    PlayerSlot *a = AddWithCar("A", 1, 5);
    PlayerSlot *b = AddWithCar("B", 2, 5);
    PlayerSlot *c = AddWithCar("C", 3, 5);
    race->ReceiveResult(a, 3000, 10000, 0);
    EXPECT_EQ(sounds, std::vector<int>{2});  // appended
    race->ReceiveResult(b, 3000, 12000, 0);
    EXPECT_EQ(sounds, (std::vector<int>{2, 2}));
    race->ReceiveResult(c, 3000, 9000, 0);  // a new leader with two results present
    EXPECT_EQ(voices, std::vector<int>{5});
    race->ReceiveResult(b, 3000, 9500, 0);  // better: replaces, placed second
    EXPECT_EQ(voices, (std::vector<int>{5, 6}));
    // B's new 9500 replaced its 12000 instead of adding a fourth entry, and moved it between C
    // with 9000 and A with 10000.
    ASSERT_EQ(race->resultCount, 3);
    EXPECT_STREQ(race->results[0].name, "C");
    EXPECT_STREQ(race->results[1].name, "B");
    EXPECT_EQ(race->results[1].raceTime, 9500u);
    EXPECT_STREQ(race->results[2].name, "A");

    int unplaced = 0;
    static int *counter = nullptr;
    counter = &unplaced;
    // A position of -1 reports a result that did not enter the table. The static pointer lets the
    // lambda, which captures nothing, reach the local count.
    RaceLinks.inSimResult = [](uint8_t, int position) { *counter += position == -1 ? 1 : 0; };
    race->ReceiveResult(a, 3000, 20000, 0);  // worse: only reported
    EXPECT_EQ(race->resultCount, 3);
    EXPECT_EQ(race->results[2].raceTime, 10000u);
    EXPECT_EQ(unplaced, 1);

    // With 32 results the last is replaced only when beaten.
    for (int r = race->resultCount; r < MaxRaceResults; ++r) {
        race->results[r] = race->results[2];
        std::snprintf(race->results[r].name, sizeof(race->results[r].name), "R%d", r);
        race->results[r].raceTime = 20000u + static_cast<uint32_t>(r);
    }
    race->resultCount = MaxRaceResults;
    PlayerSlot *d = AddWithCar("D", 4, 5);
    // 30000 is slower than the last entry's 20031, so the full table stays as it is and the result
    // is reported as unplaced.
    race->ReceiveResult(d, 3000, 30000, 0);
    EXPECT_STREQ(race->results[MaxRaceResults - 1].name, "R31");
    EXPECT_EQ(unplaced, 2);
    race->ReceiveResult(d, 3000, 20010, 0);
    EXPECT_EQ(race->resultCount, MaxRaceResults);
    // R10 at index 10 has the same time, 20010, and stays ahead as the earlier entry, so D lands
    // at 11. R11 and those after it move down one place, which leaves R30 last and drops R31.
    EXPECT_STREQ(race->results[11].name, "D");
    EXPECT_STREQ(race->results[MaxRaceResults - 1].name, "R30");
}

// A result stays open while a running car has done fewer laps than it, because that car could
// still finish ahead. Each call to ProcessResults may announce finishes and settle some results;
// resultsPending stays 1 until the last one is final.
TEST_F(RaceObjectTest, ProcessResultsWaitsForTheSlowerCars)
{
    AddWithCar("winner", 1, 5);
    AddWithCar("second", 2, 4);
    PlayerSlot *slow = AddWithCar("slow", 3, 2);
    race->RecordFinish(0, 1000, 5);
    race->RecordFinish(1, 1300, 4);
    race->ProcessResults();
    // The slow car has not done 4 or 5 laps: nothing is final.
    EXPECT_EQ(race->resultsPending, 1);
    EXPECT_EQ(race->results[0].flags & ResultFinal, 0);
    EXPECT_EQ(CountMessages("winner^8 finished"), 1);
    EXPECT_EQ(CountMessages("second^8 finished 1 lap behind"), 1);
    // A repeated call must not announce the same finish again, so the count is still 1 afterwards.
    race->ProcessResults();
    EXPECT_EQ(CountMessages("winner^8 finished"), 1);

    // Four laps match the second result's 4, which settles it, but not the winner's 5. Results can
    // therefore become final from the back of the table.
    slow->car->lapsDone = 4;
    race->ProcessResults();
    EXPECT_EQ(race->results[0].flags & ResultFinal, 0);
    EXPECT_NE(race->results[1].flags & ResultFinal, 0);
    // The finish was announced by the first call, so the settled place comes as the "final
    // position" line and not as a second "finished" line.
    EXPECT_EQ(CountMessages("second^8 finished 2nd"), 0);
    EXPECT_EQ(CountMessages("second^8's final position is 2nd"), 1);

    slow->car->lapsDone = 5;
    race->ProcessResults();
    EXPECT_NE(race->results[0].flags & ResultFinal, 0);
    EXPECT_EQ(race->resultsPending, 0);
    EXPECT_EQ(CountMessages("winner^8 won the race"), 1);
    EXPECT_STREQ(race->slots[0].car->statusText, "WINNER");
    // With the results settled, one more call must not repeat the winner's line.
    race->ProcessResults();
    EXPECT_EQ(CountMessages("winner^8 won the race"), 1);
}

// While the race waits for results, the first car in slot order that has
// made no step forwards along the path for more than 800 ticks is sent its
// removal, unless it still may be moving: in the pit lane, or a remote car
// whose place is not followed here. Offline (this program hosts its own
// race) only a computer driver's car is taken out, and the removal is kept
// in the replay's recording: a computer driver that gave up in a gravel
// trap, with no car resets allowed, kept the results waiting for good.
TEST_F(RaceObjectTest, RemoveStalledCarTakesOutTheFirstCarThatStoppedAdvancing)
{
    struct Case {
        const char *what;
        uint32_t sinceAdvance;  // race tick - the car's last advance
        uint8_t remote, stepped, pitLaneState, finished;
        int lapsDone;
        int raceKind;
        int offline;
        uint8_t kind;
        bool removed;
    };
    // The limit is strict, so 800 ticks are kept and 801 removed. An advance 5 ticks in the future
    // gives a difference of -5, a huge number if read as unsigned, and must not count as stalled.
    // The results being waited for have 4 laps, so a car with 5 does not hold them up. A pit lane
    // state protects a car driven here, but not a remote one that is stepped here.
    const Case cases[] = {
        {"stalled on the track", 801, 0, 1, 0, 0, 3, 1, 0, KindLocal, true},
        {"800 ticks: not yet", 800, 0, 1, 0, 0, 3, 1, 0, KindLocal, false},
        {"advance noted after this tick", static_cast<uint32_t>(-5), 0, 1, 0, 0, 3, 1, 0, KindLocal, false},
        {"in the pit lane", 5000, 0, 1, 1, 0, 3, 1, 0, KindLocal, false},
        {"remote and stepped here, in its pit", 5000, 1, 1, 4, 0, 3, 1, 0, KindRemote, true},
        {"remote and not stepped here", 5000, 1, 0, 4, 0, 3, 1, 0, KindRemote, false},
        {"finished", 5000, 0, 1, 0, 1, 3, 1, 0, KindLocal, false},
        {"more laps than the waiting result", 5000, 0, 1, 0, 0, 5, 1, 0, KindLocal, false},
        {"qualifying", 5000, 0, 1, 0, 0, 3, 2, 0, KindLocal, false},
        {"offline: a computer driver stalled", 801, 0, 1, 0, 0, 3, 1, 1, KindLocalAi, true},
        {"offline: a computer driver, 800 ticks", 800, 0, 1, 0, 0, 3, 1, 1, KindLocalAi, false},
        {"offline: a computer driver in the pit lane", 5000, 0, 1, 1, 0, 3, 1, 1, KindLocalAi, false},
        {"offline: the user's own car", 5000, 0, 1, 0, 0, 3, 1, 1, KindLocal, false},
    };
    static std::vector<std::vector<uint8_t>> recorded;
    // The fixture sends both queues to the same list. They are split here so that the test can
    // tell a packet sent to the game from one kept for the recording.
    RaceServices.queueGamePacketRec = [](const uint8_t *bytes, int length) {
        recorded.emplace_back(bytes, bytes + length);
    };
    RaceKind = 1;
    PlayerSlot *winner = AddWithCar("winner", 1, 4);
    PlayerSlot *second = AddWithCar("second", 2, 4);
    PlayerSlot *moving = AddWithCar("moving", 3, 2);
    race->RecordFinish(0, 1000, 4);
    race->RecordFinish(1, 1300, 4);
    race->ProcessResults();
    ASSERT_EQ(race->resultsPending, 1);
    // Marking both finishers leaves the third car as the one candidate for removal.
    winner->car->finished = 1;
    second->car->finished = 1;
    // The tick is larger than the longest wait of 5000, so lastAdvanceTick does not wrap below 0
    // in those rows: 10240 - 5000 = 5240.
    race->tick = 10240;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RaceKind = c.raceKind;
        moving->info.kind = c.kind;
        CarObject &car = *moving->car;
        car.lastAdvanceTick = race->tick - c.sinceAdvance;
        car.isRemote = c.remote;
        car.active = c.stepped;
        car.pitLaneState = c.pitLaneState;
        car.finished = c.finished;
        car.lapsDone = static_cast<uint16_t>(c.lapsDone);
        packets.clear();
        recorded.clear();
        race->RemoveStalledCar(c.offline);
        // Offline the removal belongs in the recording and online in the game queue. The other
        // list must stay empty in both cases, so a packet sent both ways fails the test.
        const std::vector<std::vector<uint8_t>> &sent = c.offline ? recorded : packets;
        const std::vector<std::vector<uint8_t>> &other = c.offline ? packets : recorded;
        EXPECT_TRUE(other.empty());
        if (c.removed) {
            ASSERT_EQ(sent.size(), 1u);
            // The third byte, 3, is the player id of the car taken out.
            EXPECT_EQ(sent[0], (std::vector<uint8_t>{17, 9, 3, 1}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// The finishing lines, the ordinals and the winner's caption are read from
// the table's slots, so a loaded language reaches them.
TEST_F(RaceObjectTest, FinishLinesFollowTheLoadedTexts)
{
    // The replacements are format strings and must keep the %s of the original text; the last line
    // for a place takes two, the name and the ordinal.
    SetTranslationText(Text_3a_x_finish, "%s^8 ist im Ziel");
    SetTranslationText(Text_3g_x_fin1be, "%s^8 ist mit 1 Runde Rueckstand im Ziel");
    SetTranslationText(Text_3g_x_conplc, "%s^8 endet als %s");
    SetTranslationText(Text_3a_fnsh_2nd, "2.");
    SetTranslationText(Text_3a_fnshuncl, "nicht gewertet");
    SetTranslationText(Text_3a_x_wonrac, "%s^8 gewinnt");
    SetTranslationText(Text_3a_cpwinner, "SIEGER");
    AddWithCar("winner", 1, 5);
    AddWithCar("second", 2, 4);
    PlayerSlot *slow = AddWithCar("slow", 3, 2);
    race->RecordFinish(0, 1000, 5);
    race->RecordFinish(1, 1300, 4);
    race->ProcessResults();
    slow->car->lapsDone = 4;
    race->ProcessResults();
    slow->car->lapsDone = 5;
    race->ProcessResults();
    char out[16];
    // 40 is above the highest place of 32, so this reads the text for unclassified.
    FormatPosition(out, sizeof(out), 40);
    const std::string unclassified = out;
    // The slots are global and not restored by the fixture. Left in place, these texts would break
    // later tests that compare the English lines.
    ResetTranslationSlots();
    EXPECT_EQ(CountMessages("winner^8 ist im Ziel"), 1);
    EXPECT_EQ(CountMessages("second^8 ist mit 1 Runde Rueckstand im Ziel"), 1);
    EXPECT_EQ(CountMessages("second^8 endet als 2."), 1);
    EXPECT_EQ(CountMessages("winner^8 gewinnt"), 1);
    EXPECT_STREQ(race->slots[0].car->statusText, "SIEGER");
    EXPECT_EQ(unclassified, "nicht gewertet");
}

// B has done 1 lap against A's 5 and would normally keep A's result open. Qualifying, a layout
// start or a disqualification settles it on the first call.
TEST_F(RaceObjectTest, ProcessResultsFinalAtOnce)
{
    struct Case {
        const char *what;
        int raceKind;
        int layoutStart;
        uint8_t penalty;
    };
    const Case cases[] = {{"qualifying", 2, 0, 0}, {"layout start", 1, 1, 0}, {"disqualified", 1, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race->Reset();
        RaceKind = c.raceKind;
        LayoutRouteLines.startOverride = c.layoutStart;
        PlayerSlot *a = AddWithCar("A", 1, 5);
        a->car->penalty = c.penalty;
        AddWithCar("B", 2, 1);
        race->RecordFinish(0, 1000, 5);
        race->ProcessResults();
        EXPECT_NE(race->results[0].flags & ResultFinal, 0);
        race->ClearSlotFlag();
        race->slotCount = 0;
    }
    // The fixture does not restore this global, so it is set back by hand before the next part and
    // later tests.
    LayoutRouteLines.startOverride = 0;
    // The messages of the three cases have gathered in one list, and a single one of them was
    // disqualified.
    EXPECT_EQ(CountMessages("A^8 is disqualified"), 1);

    // A time penalty lets a result stand one lap short.
    race->Reset();
    RaceKind = 1;
    PlayerSlot *p = AddWithCar("P", 1, 5);
    p->car->penalty = 5;
    // Q has 4 laps against P's 5. Without P's penalty this would keep the result open, as in
    // ProcessResultsWaitsForTheSlowerCars.
    AddWithCar("Q", 2, 4);
    race->RecordFinish(0, 1000, 5);
    race->ProcessResults();
    EXPECT_NE(race->results[0].flags & ResultFinal, 0);
    EXPECT_EQ(sounds.back(), 2);
}

TEST_F(RaceObjectTest, HotLapInvalidation)
{
    struct Case {
        int reason;
        uint32_t lap, next;
        uint32_t lapAfter, nextAfter;
        bool message;
    };
    // Only a value of 1 can turn into 2, the invalid state; 0 and 2 stay as they are. Reason 3
    // touches the current lap alone, while the others also spoil the next one. A message comes out
    // only if something changed, so {2, 2, 0} stays silent, while {1, 0, 1} speaks because of the
    // next lap.
    const Case cases[] = {
        {3, 1, 1, 2, 1, true},  {0, 1, 1, 2, 2, true}, {1, 0, 1, 0, 2, true},
        {2, 2, 0, 2, 0, false}, {3, 0, 1, 0, 1, false}, {4, 1, 2, 2, 2, true},
    };
    for (const Case &c : cases) {
        messages.clear();
        race->lapValid = c.lap;
        race->nextLapValid = c.next;
        race->InvalidateHotLap(c.reason);
        EXPECT_EQ(race->lapValid, c.lapAfter) << c.reason;
        EXPECT_EQ(race->nextLapValid, c.nextAfter) << c.reason;
        EXPECT_EQ(messages.size(), c.message ? 1u : 0u) << c.reason;
    }
    messages.clear();
    race->lapValid = 1;
    race->InvalidateHotLap(1);
    EXPECT_EQ(messages, std::vector<std::string>{"Hot lap invalid (wall)"});

    // An invalid next lap stays invalid when it becomes the current one: StartNextHotLap moves the
    // 2 over and leaves 0 behind.
    race->nextLapValid = 2;
    race->StartNextHotLap();
    EXPECT_EQ(race->lapValid, 2u);
    EXPECT_EQ(race->nextLapValid, 0u);
    race->SetNextHotLapValid(1);
    EXPECT_EQ(race->nextLapValid, 1u);
    // Passing 0 stores 2, not 0, because 0 is the value of a next lap with no verdict yet.
    race->SetNextHotLapValid(0);
    EXPECT_EQ(race->nextLapValid, 2u);
}

// Cars are ranked by timing lines passed and then by nodes driven since the finish node, with a
// player whose result is final ahead of them. Cars equal in both keep their slot order, and a slot
// without a car is left out.
TEST_F(RaceObjectTest, RunningOrderByLinesAndDistance)
{
    MakeWorld();
    Path path;
    path.nodeCount = 100;
    path.finishNode = 10;
    path.splitNodes[0] = 50;  // H = ((40 + 100) % 100 + 100) / 2 = 70
    world->currentPath = &path;
    world->timingLineCount = 2;
    race->raceLength = 5;
    RaceKind = 1;

    PathFollower followers[5];
    const int nodes[5] = {30, 30, 85, 20, 40};
    const int laps[5] = {1, 1, 1, 2, 0};
    for (int i = 0; i < 5; ++i) {
        PlayerSlot *slot = AddWithCar("car", static_cast<uint8_t>(i + 1), laps[i]);
        followers[i].node = nodes[i];
        slot->car->pathFollower = &followers[i];
        slot->car->nextLine = 2;
    }
    race->AddSlot(Info("no car", KindLocal, 9));
    // Slot 4 has finished and its result is final.
    race->results[0].playerId = 5;
    // The player id 5 belongs to slot 4, which has no laps at all; the final result alone puts it
    // first.
    race->results[0].flags = ResultFinal;
    race->resultCount = 1;

    race->UpdateRunningOrder();
    // Keys (lines, d): slot 0 (3, 20), 1 (3, 20), 2 (3 - 1, 75) beyond H,
    // 3 (5, 10); slot 4 first as a finisher.
    EXPECT_EQ(race->orderCount, 5);
    // The nodes count from the finish at 10, so node 85 is 75 nodes in and beyond 70. Slot 2
    // therefore counts one line fewer and falls behind slots 0 and 1, although their distance is
    // just 20.
    const uint8_t expected[5] = {4, 3, 0, 1, 2};
    for (int i = 0; i < 5 && race->orderCount == 5; ++i) {
        EXPECT_EQ(race->runningOrder[i], expected[i]) << i;
    }

    RaceKind = 2;  // qualifying: no order
    race->UpdateRunningOrder();
    EXPECT_EQ(race->orderCount, 0);
    RaceKind = 1;
    path.finishNode = -1;
    race->UpdateRunningOrder();
    EXPECT_EQ(race->orderCount, 0);
    // The followers live on this test's stack, while the cars last until the fixture deletes the
    // race, so the pointers are cleared before the test returns.
    for (int i = 0; i < 5; ++i) {
        race->slots[i].car->pathFollower = nullptr;
    }
    path.nodeCount = 0;  // the path holds no node array
}

TEST_F(RaceObjectTest, CheckTyresForTrackOnRallycross)
{
    MakeWorld();
    Path knowledge;
    knowledge.onRoadShare = 0.5f;
    world->knowledgePath = &knowledge;
    const int savedPlySetup = AiUsePlySetup;
    AiUsePlySetup = 0;

    // Car 0 of the table may not drive rallycross with the AI; find one that
    // can and one that cannot.
    const char *cannot = nullptr;
    const char *can = nullptr;
    // The loop runs through the whole table and so keeps the last car of each sort, which makes
    // the test independent of the table's order.
    for (const CarModelInfo &car : CarTable) {
        if (car.aiRallycross) {
            can = car.name;
        } else {
            cannot = car.name;
        }
    }
    ASSERT_NE(cannot, nullptr);
    ASSERT_NE(can, nullptr);
    PlayerSlot *ai1 = race->AddSlot(Info("AI 1", KindLocalAi, 7));
    std::snprintf(ai1->carName, sizeof(ai1->carName), "%s", cannot);
    PlayerSlot *ai2 = race->AddSlot(Info("AI 2", KindLocalAi, 8));
    std::snprintf(ai2->carName, sizeof(ai2->carName), "%s", can);
    PlayerSlot *human = race->AddSlot(Info("me", KindLocal, 9));
    (void)human;  // road tyres: set-up 0 has tyre type 0
    race->CheckTyresForTrack();
    ASSERT_EQ(packets.size(), 2u);
    // The AI with id 7 has the unsuitable car and gets the first packet; the one with id 8 may
    // drive here and gets a packet of another type. Both go out with a single flush.
    EXPECT_EQ(packets[0], (std::vector<uint8_t>{11, 0, 7, 0}));
    EXPECT_EQ(packets[1], (std::vector<uint8_t>{86, 8, 0, 0}));
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(CountMessages("^6Warning : Road tyres on rallycross track"), 1);

    // Nothing queued: no flush.
    packets.clear();
    flushes = 0;
    // Index 0 is removed twice because the second AI moves down into it after the first removal.
    // The human alone remains, and nothing is queued for a human.
    race->RemoveSlot(0);
    race->RemoveSlot(0);
    race->CheckTyresForTrack();
    EXPECT_TRUE(packets.empty());
    EXPECT_EQ(flushes, 0);

    // More slots than start places: the players are cleared.
    int cleared = 0;
    static int *counter = nullptr;
    counter = &cleared;
    RaceLinks.clearRacePlayers = [] { ++*counter; };
    world->startPositionCount = 1;
    race->AddSlot(Info("two", KindLocalAi, 10));
    // Two slots against one start place. The clearing comes instead of the tyre check, so the new
    // AI causes no packet.
    race->CheckTyresForTrack();
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(packets.empty());
    // The path is a local of this test and the world outlives it until TearDown, so the world must
    // not keep the pointer.
    world->knowledgePath = nullptr;
    AiUsePlySetup = savedPlySetup;
}

TEST_F(RaceObjectTest, LookUpsScanInSlotOrder)
{
    race->AddSlot(Info("^1Ann", KindLocal, 4));
    race->AddSlot(Info("bob", KindLocalAi, 5));
    race->AddSlot(Info("ann", KindRemote, 6, 2));
    race->AddSlot(Info("Cid", KindLocal, 7));
    // The start value differs from -1, which shows that a failed search writes the index itself.
    int index = -2;
    EXPECT_EQ(race->SlotByPlayerId(6, &index), &race->slots[2]);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(race->SlotByPlayerId(60, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(race->SlotIndexById(7), 3);
    EXPECT_EQ(race->FirstLocalSlotIndex(), 0);
    race->FindLocalSlotIndex();
    // Slots 0 and 3 are both local humans: FirstLocalSlotIndex gives the first of them and
    // FindLocalSlotIndex stores the last.
    EXPECT_EQ(race->localSlot, 3);
    // FindSlotByName ignores case and the leading ^1, so slots 0 and 2 both match. With 0 the
    // first match is enough; with 1 the match must be the only one. SlotByName compares the case
    // too.
    EXPECT_EQ(race->FindSlotByName("ANN", 0), &race->slots[0]);
    EXPECT_EQ(race->FindSlotByName("ANN", 1), nullptr);  // two match
    EXPECT_EQ(race->FindSlotByName("BOB", 1), &race->slots[1]);
    EXPECT_EQ(race->SlotByName("bob"), &race->slots[1]);
    EXPECT_EQ(race->SlotByName("BOB"), nullptr);
    // The second argument is the connection to leave out. "Ann" is also used by connection 2,
    // while "Cid" belongs to connection 0 itself.
    EXPECT_EQ(race->IsNameUsedElsewhere("Ann", 0), 1);
    EXPECT_EQ(race->IsNameUsedElsewhere("cid", 0), 0);
    EXPECT_EQ(race->HasSlotOfConnection(), 1);
}

TEST_F(RaceObjectTest, ReceivedPlayerRecords)
{
    MakeWorld();
    // A new remote record is added; the same id again takes the new info but
    // stays remote.
    race->ApplyPlayerInfo(Info("guest", KindLocal, 4, 2));
    ASSERT_EQ(race->slotCount, 1);
    EXPECT_EQ(race->slots[0].info.kind, KindRemote);
    PlayerInfo renamed = Info("guest 2", KindLocal, 4, 2);
    race->ApplyPlayerInfo(renamed);
    EXPECT_EQ(race->slotCount, 1);
    EXPECT_STREQ(race->slots[0].info.name, "guest 2");
    EXPECT_EQ(race->slots[0].info.kind, KindRemote);
    // Another human of the same connection under a new id is the same player.
    race->ApplyPlayerInfo(Info("guest 3", KindLocal, 5, 2));
    EXPECT_EQ(race->slotCount, 1);
    // A computer driver does not stand in for the connection's human, so it gets a slot of its
    // own.
    race->ApplyPlayerInfo(Info("guest AI", KindLocalAi, 6, 2));
    EXPECT_EQ(race->slotCount, 2);
    EXPECT_EQ(race->slots[1].info.kind, KindRemoteAi);

    // A human's new controls: kind, grid and pit start stay.
    race->slots[0].info.gridIndex = 7;
    race->slots[0].car = new CarObject;
    PlayerInfo controls = Info("guest 2", KindLocal, 4, 2);
    controls.flags = 0x40;
    controls.gridIndex = 1;
    EXPECT_EQ(race->UpdateHumanPlayer(controls), 1);
    EXPECT_EQ(race->slots[0].info.flags, 0x40);
    EXPECT_EQ(race->slots[0].info.gridIndex, 7);
    EXPECT_EQ(race->slots[0].info.kind, KindRemote);
    // No figureType link is set yet, and the message then says "his". Once the link is set, 1
    // gives "her" and 2 drops the pronoun.
    EXPECT_EQ(messages.back(), "guest 2^8 updated his controls");
    static int female = 1;
    RaceLinks.figureType = [](int) { return female; };
    race->UpdateHumanPlayer(controls);
    EXPECT_EQ(messages.back(), "guest 2^8 updated her controls");
    female = 2;
    race->UpdateHumanPlayer(controls);
    EXPECT_EQ(messages.back(), "guest 2^8 updated controls");
    // No slot belongs to connection 5, so the update finds nobody and returns 0 without adding a
    // player.
    EXPECT_EQ(race->UpdateHumanPlayer(Info("nobody", KindLocal, 9, 5)), 0);

    // The host path: an own player is added and its car record sent; the
    // display flags are refreshed every time.
    static int refreshed = 0;
    RaceLinks.refreshDisplayFlags = [] { ++refreshed; };
    race->HandleNewPlayer(Info("Me", KindLocal, 8, 0));
    EXPECT_EQ(race->slotCount, 3);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 212u);
    EXPECT_EQ(packets[0][0], 5);
    EXPECT_EQ(packets[0][1], 8);
    EXPECT_EQ(refreshed, 1);
    // Online, a second human of a connection updates the connection's human
    // slot: no second slot for the same driver, nothing to remove.
    OnlineFlag = 1;
    packets.clear();
    const int before = race->slotCount;
    race->HandleNewPlayer(Info("guest 4", KindLocal, 9, 2));
    EXPECT_EQ(race->slotCount, before);
    EXPECT_STREQ(race->slots[0].info.name, "guest 4");
    EXPECT_TRUE(packets.empty());
    // The second call added no slot and sent no packet, yet still refreshed the flags.
    EXPECT_EQ(refreshed, 2);
}

// The online host's limit of players per guest: a guest's connection at
// the limit has its new player added and removed by packet at once; the
// host's own connection has no such limit, and a computer driver already
// in the race under that name is refused whatever the count.
TEST_F(RaceObjectTest, OnlineHostHoldsGuestsToTheirPlayerLimit)
{
    MakeWorld();
    OnlineFlag = 1;
    static int limit = 1;
    RaceLinks.playersPerConnection = [] { return limit; };
    struct Case {
        const char *what;
        uint8_t connection;
        int heldAi;        // computer drivers of the connection already in
        const char *name;  // of the new computer driver
        bool refused;
    };
    // The guest limit is 1. The third row has the same count as the second but passes, since
    // connection 0 is the host's own. The last row is refused for its name: "AI 0" is the one the
    // loop below gives to the first held driver.
    const Case cases[] = {
        {"a guest below its limit", 2, 0, "AI new", false},
        {"a guest at its limit", 2, 1, "AI new", true},
        {"the host at the guests' limit", 0, 1, "AI new", false},
        {"the same computer driver again", 0, 1, "AI 0", true},
    };
    for (const Case &c : cases) {
        // A new race for each case clears out the slots of the one before. The fixture's pointer
        // has to be taken again, as TearDown and the helpers work on the current race.
        DeleteRaceObject();
        race = CreateRaceObject();
        for (int k = 0; k < c.heldAi; ++k) {
            char name[24];
            std::snprintf(name, sizeof(name), "AI %d", k);
            race->AddSlot(Info(name, KindRemoteAi, static_cast<uint8_t>(10 + k), c.connection));
        }
        packets.clear();
        race->HandleNewPlayer(Info(c.name, KindLocalAi, 20, c.connection));
        // The count goes up by one even for a refused player: the slot is taken out by the removal
        // packet, which is merely captured here and not carried out.
        EXPECT_EQ(race->slotCount, c.heldAi + 1) << c.what;
        if (c.refused) {
            ASSERT_EQ(packets.size(), 1u) << c.what;
            EXPECT_EQ(packets[0], (std::vector<uint8_t>{17, 9, 20, 0})) << c.what;
        } else {
            for (const std::vector<uint8_t> &packet : packets) {
                // An accepted player may cause other packets, so the list need not be empty; it
                // must just hold none of the removal type 17.
                EXPECT_NE(packet[0], 17) << c.what;
            }
        }
    }
}

}  // namespace
