// A lesson's drive: the readings from the local car, the end timer, the
// race-code reports and the judging with its stored standard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "race/lesson_drive.h"
#include "vehicle/car_object.h"

namespace {

// The limits are all different, so a test can cross one without the others. Times are in
// hundredths of a second: 1500 is 15 s. The minimum stop is not set here; the judging test fills
// it in for each case.
LessonHeader LessonOfType(int type)
{
    LessonHeader header;
    header.type = static_cast<uint8_t>(type);
    header.firstTime = 1500;
    header.secondTime = 1800;
    header.timeLimit = 2500;
    header.stopLimit = 900;
    header.minimumSpeed = 15.0f;
    return header;
}

// Turns the used part of the verdict into strings, so one comparison checks the text, the number
// and the order of the lines.
std::vector<std::string> Lines(const LessonVerdict &verdict)
{
    return {verdict.lines, verdict.lines + verdict.lineCount};
}

// Standards 0, 1 and 2 are PRO, QUICK and OK, 3 is a failure and -1 means no standard is given.
// The time limits are inclusive: 2500 still passes as OK, 2501 fails.
TEST(LessonJudgeTest, TheVerdictFollowsTheReadingsInItsOrder)
{
    struct Case {
        const char *what;
        int type;
        // Counted in seconds against stopTicks in hundredths: a minimum of 5 is met by 500 ticks
        // and missed by 200. No ticks at all give a message of their own, and a minimum of 0 asks
        // for no stop.
        int minimumStop;
        LessonDrive drive;
        std::vector<std::string> lines;
        int standard;
    };
    auto drive = [](int32_t time, auto &&set) {
        // Starts from the default readings, so a case differs from them only in its time and in
        // what set changes.
        LessonDrive d;
        d.resultTime = time;
        set(d);
        return d;
    };
    const auto none = [](LessonDrive &) {};
    const std::string pass = "Congratulations!  You passed the test!";
    const std::string but = "You completed the course, but...";
    const Case cases[] = {
        {"on the first time", 0, 0, drive(1500, none), {pass, "For this lesson, your standard is : PRO"}, 0},
        {"on the second time", 0, 0, drive(1800, none), {pass, "For this lesson, your standard is : QUICK"}, 1},
        {"within the limit", 0, 0, drive(2500, none), {pass, "For this lesson, your standard is : OK"}, 2},
        {"over the limit", 0, 0, drive(2501, none), {but, "- You took too long to finish"}, 3},
        {"not finished", 0, 0, drive(0, none), {"You didn't finish the course!"}, 3},
        {"out of time", 0, 0, drive(0, [](LessonDrive &d) { d.outOfTime = 1; }), {"You didn't finish in time!"}, 3},
        {"one object", 0, 0, drive(1400, [](LessonDrive &d) { d.objectsHit = 1; }), {but, "- You hit an object"}, 3},
        {"objects", 0, 0, drive(1400, [](LessonDrive &d) { d.objectsHit = 4; }), {but, "- You hit 4 objects"}, 3},
        {"every reason in order", 1, 5,
         drive(1000,
               [](LessonDrive &d) {
                   // The time of 1000 is over the stopping limit of 900, the speed of 10 is under
                   // 15 and the 200 ticks are short of 500, which adds three reasons to the five
                   // set directly. The lines follow the judge's own order, not the order of these
                   // assignments.
                   d.pitSpeeding = 1;
                   d.wrongRoute = 1;
                   d.collision = 1;
                   d.objectsHit = 2;
                   d.stopTicks = 200;
                   d.checkpointSpeed = 10.0f;
                   d.falseStart = 1;
               }),
         {but, "- You started before the green light", "- You weren't driving fast enough at the checkpoint",
          "- You took too long to stop", "- You didn't stop for long enough", "- You hit 2 objects",
          "- You had a collision with another car", "- You took the wrong route",
          "- You exceeded the pit lane speed limit"},
         3},
        {"no pit stop", 0, 5, drive(1400, none), {but, "- You didn't make a pit stop"}, 3},
        {"a long enough stop", 0, 5, drive(1400, [](LessonDrive &d) { d.stopTicks = 500; }),
         {pass, "For this lesson, your standard is : PRO"}, 0},
        {"stopping in time, fast enough", 1, 0, drive(900, [](LessonDrive &d) { d.checkpointSpeed = 15.0f; }),
         {pass, "For this lesson, your standard is : PRO"}, 0},
        {"free drive with everything wrong", 3, 5,
         drive(0,
               [](LessonDrive &d) {
                   // A free drive passes in spite of these faults, the time of 0 and the missing
                   // stop. Its standard is -1, which RaiseLessonResult does not store.
                   d.collision = 1;
                   d.objectsHit = 3;
                   d.falseStart = 1;
               }),
         {pass}, -1},
        {"race, second place", 2, 0, drive(9000, [](LessonDrive &d) { d.standard = 1; }),
         {pass, "For this lesson, your standard is : QUICK"}, 1},
        {"race, fourth place", 2, 0, drive(9000, [](LessonDrive &d) { d.standard = 3; }),
         {but, "- You took too long to finish"}, 3},
    };
    for (const Case &c : cases) {
        LessonHeader header = LessonOfType(c.type);
        header.minimumStop = static_cast<uint8_t>(c.minimumStop);
        // The table is const and JudgeLesson takes a pointer it may write through, so it works on
        // a copy.
        LessonDrive d = c.drive;
        LessonVerdict verdict;
        JudgeLesson(header, &d, &verdict);
        EXPECT_EQ(Lines(verdict), c.lines) << c.what;
        EXPECT_EQ(verdict.standard, c.standard) << c.what;
        EXPECT_EQ(verdict.passed, c.lines[0] == pass ? 1 : 0) << c.what;
    }
}

TEST(LessonJudgeTest, AStoredResultIsOnlyRaised)
{
    // A stored result is 3 minus the standard: OK is 1, QUICK 2 and PRO 3, and 0 means nothing has
    // been reached yet. Higher is better here, while for the standard lower is better. The return
    // value is 1 only when the entry was raised.
    uint8_t results[MaxLessons] = {};
    EXPECT_EQ(RaiseLessonResult(results, 4, 2), 1);  // OK
    EXPECT_EQ(results[4], 1);
    EXPECT_EQ(RaiseLessonResult(results, 4, 1), 1);  // QUICK
    EXPECT_EQ(results[4], 2);
    EXPECT_EQ(RaiseLessonResult(results, 4, 2), 0);  // a later OK keeps QUICK
    EXPECT_EQ(results[4], 2);
    EXPECT_EQ(RaiseLessonResult(results, 4, 0), 1);  // PRO
    EXPECT_EQ(results[4], 3);
    // No standard, a failure and an index outside the table change nothing.
    EXPECT_EQ(RaiseLessonResult(results, 5, -1), 0);
    EXPECT_EQ(RaiseLessonResult(results, 5, 3), 0);
    // MaxLessons is the first index past the table, -1 the last one before it.
    EXPECT_EQ(RaiseLessonResult(results, MaxLessons, 0), 0);
    EXPECT_EQ(RaiseLessonResult(results, -1, 0), 0);
    EXPECT_EQ(results[5], 0);
}

// Gives each test a fresh car with the fields these tests rely on set to known values.
class LessonCarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        car = new CarObject;
        car->finished = 0;
        car->raceTime = 0;
        car->lastTime = 0;
        car->penaltyTime = 0;
        car->penaltySent = 0;
        car->penaltyReason = 0;
        car->pitStopTicks = 0;
        car->stepCount = 0;
        // Race time is counted from this tick, so a test adds 100 to the time it wants. Being
        // non-zero, it exposes code that uses stepCount without subtracting the start.
        car->raceStartTick = 100;
        car->speedAtLine = 0.0f;
    }
    void TearDown() override { delete car; }
    CarObject *car = nullptr;
};

TEST_F(LessonCarTest, ReadingsComeFromTheCarObjectsOnlyWhileNotFinished)
{
    LessonDrive drive;
    // A false start's 30 s are no objects; each object is 2 s.
    car->penaltySent = 1;
    // The sum is 3600. With the false start's 3000 taken off, 600 / 200 gives the three objects.
    car->penaltyTime = 3000 + 3 * 200;
    car->pitStopTicks = 300;
    ReadLessonCar(&drive, *car);
    EXPECT_EQ(drive.falseStart, 1);
    EXPECT_EQ(drive.objectsHit, 3);
    EXPECT_EQ(drive.stopTicks, 300);
    car->pitStopTicks = 100;
    // Reason 4 is the one read as speeding in the pit lane.
    car->penaltyReason = 4;
    ReadLessonCar(&drive, *car);
    EXPECT_EQ(drive.stopTicks, 300);  // the longest stop
    EXPECT_EQ(drive.pitSpeeding, 1);
    car->finished = 1;
    car->raceTime = 1234;
    car->speedAtLine = 17.5f;
    // This would count as ten objects, but once the car has finished the count must stay at three.
    car->penaltyTime = 3000 + 10 * 200;
    ReadLessonCar(&drive, *car);
    EXPECT_EQ(drive.resultTime, 1234);
    EXPECT_FLOAT_EQ(drive.checkpointSpeed, 17.5f);
    EXPECT_EQ(drive.objectsHit, 3);
}

TEST_F(LessonCarTest, TheEndTimerWaitsForTheLimitOrTheResult)
{
    const LessonHeader header = LessonOfType(LessonTimed);
    LessonDrive drive;
    // Within the limit nothing happens; past it the lesson is out of time
    // and ends 5000 ms later.
    car->stepCount = 100 + 2500;
    // 2600 - 100 is exactly the limit of 2500, which does not yet count as over.
    EXPECT_EQ(StepLessonTimer(&drive, header, car, 20), LessonTimerIdle);
    car->stepCount = 100 + 2501;
    EXPECT_EQ(StepLessonTimer(&drive, header, car, 20), LessonTimerOutOfTime);
    EXPECT_EQ(drive.outOfTime, 1);
    int elapsed = 0;
    int step = LessonTimerIdle;
    // The bound on elapsed makes a timer that never expires fail the test rather than hang it.
    while (step == LessonTimerIdle && elapsed < 10000) {
        step = StepLessonTimer(&drive, header, car, 20);
        elapsed += 20;
    }
    EXPECT_EQ(step, LessonTimerExpired);
    // The call that noticed the limit only started the timer and took nothing off it, so 250
    // further steps of 20 ms are needed.
    EXPECT_EQ(elapsed, 5000);
    EXPECT_EQ(drive.endTimer, -1);
    // Expiry is reported once: the car is still past the limit, but the timer does not start
    // again.
    EXPECT_EQ(StepLessonTimer(&drive, header, car, 20), LessonTimerIdle);

    // A result starts 3000 ms.
    LessonDrive finished;
    finished.resultTime = 1400;
    EXPECT_EQ(StepLessonTimer(&finished, header, car, 20), LessonTimerIdle);
    // The call that starts this wait leaves it at its full length too, and reports it as idle.
    EXPECT_EQ(finished.endTimer, LessonResultWait);
    // A stopping lesson counts against its stopping limit; a race against
    // no limit at all.
    LessonDrive stopping;
    // 901 is past the stopping limit of 900 but well within the time limit of 2500, so only the
    // stopping limit can end this drive.
    car->stepCount = 100 + 901;
    EXPECT_EQ(StepLessonTimer(&stopping, LessonOfType(LessonStopping), car, 20), LessonTimerOutOfTime);
    LessonDrive race;
    car->stepCount = 100 + 100000;
    EXPECT_EQ(StepLessonTimer(&race, LessonOfType(LessonRace), car, 20), LessonTimerIdle);
    // Without a car the drive ends after 1000 ms.
    LessonDrive lost;
    EXPECT_EQ(StepLessonTimer(&lost, header, nullptr, 20), LessonTimerIdle);
    // A missing car is no immediate end: the call only starts the wait.
    EXPECT_EQ(lost.endTimer, LessonNoCarWait);
}

// Each failure returns 1 and hands back a title the first time, then 0. The caller can show the
// message on a 1 without keeping track itself.
TEST_F(LessonCarTest, RouteAndCollisionFailuresCountOnceAndNotAfterTheFinish)
{
    LessonDrive drive;
    const char *title = nullptr;
    EXPECT_EQ(LessonWrongRoute(&drive, car, &title), 1);
    EXPECT_STREQ(title, "You took the wrong route");
    EXPECT_EQ(drive.endTimer, LessonFailWait);
    EXPECT_EQ(LessonWrongRoute(&drive, car, &title), 0);
    // A collision still counts although the wrong route has already started the end timer; the two
    // failures are remembered separately.
    EXPECT_EQ(LessonCarCollision(&drive, car, &title), 1);
    EXPECT_STREQ(title, "You had a collision with another car");
    EXPECT_EQ(LessonCarCollision(&drive, car, &title), 0);

    // A fresh drive has no failure recorded, so the zeros below can come only from the car having
    // finished.
    LessonDrive after;
    car->finished = 1;
    EXPECT_EQ(LessonCarCollision(&after, car, &title), 0);
    EXPECT_EQ(LessonWrongRoute(&after, car, &title), 0);
    EXPECT_EQ(after.collision, 0);
    EXPECT_EQ(after.wrongRoute, 0);
}

TEST(LessonRaceTest, TheStandardFollowsTheFinishingPosition)
{
    const char *title = nullptr;
    LessonDrive second;
    // The second argument is 1 for the local car, and the position counts from zero: 1 is second
    // place and gives standard 1, QUICK.
    EXPECT_EQ(LessonResult(&second, 1, 1, &title), 0);
    EXPECT_EQ(second.standard, 1);
    EXPECT_EQ(second.endTimer, LessonResultWait);
    LessonDrive tenth;
    LessonResult(&tenth, 1, 9, &title);
    // Position 9 would be far beyond the scale, so everything past third place becomes 3, the
    // failure.
    EXPECT_EQ(tenth.standard, 3);
    // Computer drivers first and second change nothing; the third one
    // before the local car ends the lesson.
    LessonDrive beaten;
    EXPECT_EQ(LessonResult(&beaten, 0, 0, &title), 0);
    EXPECT_EQ(LessonResult(&beaten, 0, 1, &title), 0);
    EXPECT_EQ(beaten.standard, -1);
    // Position 2 is third place. With three computer drivers ahead, the local car can no longer
    // reach a passing place, so the lesson fails at once.
    EXPECT_EQ(LessonResult(&beaten, 0, 2, &title), 1);
    EXPECT_STREQ(title, "You didn't finish in time!");
    EXPECT_EQ(beaten.outOfTime, 1);
    EXPECT_EQ(beaten.standard, 3);
    EXPECT_EQ(beaten.endTimer, LessonFailWait);
    // After the local car finished, a computer driver's third place is no
    // failure.
    LessonDrive ahead;
    LessonResult(&ahead, 1, 0, &title);
    EXPECT_EQ(LessonResult(&ahead, 0, 2, &title), 0);
    // The standard from the local car's first place must not be overwritten by the later result.
    EXPECT_EQ(ahead.standard, 0);
}

}  // namespace
