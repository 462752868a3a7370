/*
 * Gathers what happens during one lesson drive and turns it into a verdict. ReadLessonCar takes
 * readings from the local car, the report functions add wrong routes, car contacts and race
 * places, and StepLessonTimer counts down to the end of the race. They all write to one
 * LessonDrive, which must be reset before a new drive or its result time, counts and fault marks
 * carry over. JudgeLesson then lists the faults or awards a standard, which RaiseLessonResult can
 * store.
 */
#include "race/lesson_drive.h"

#include <cstdio>

#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/session_keys.h"
#include "vehicle/car_object.h"

int32_t LessonMinimumStop = 0;
int LessonOwnFinishFlag = 0;
int LessonFreeDriveFlag = 0;
CarObject *LessonWatchedCar = nullptr;
void (*LessonResultEntry)(int slotIndex, int row) = nullptr;

namespace {

// The penalty of a false start (hundredths) is no object hit; each object
// adds two seconds.
constexpr int32_t LessonFalseStartPenalty = 3000;
constexpr int32_t LessonObjectPenalty = 200;
// The reason a penalty was given for pit-lane speeding.
constexpr uint8_t LessonSpeedingReason = 4;

// Once ten lines are in, further text is dropped silently rather than written past the array.
void AddVerdictLine(LessonVerdict *verdict, const char *text)
{
    if (verdict->lineCount < LessonVerdictLines) {
        CopyString(verdict->lines[verdict->lineCount], text, LessonVerdictLineSize);
        ++verdict->lineCount;
    }
}

// The text of a reason line without its leading "- ".
const char *LessonTitleOf(const char *reason)
{
    return reason[0] == '-' && reason[1] == ' ' ? reason + 2 : reason;
}

}  // namespace

int LessonRunning()
{
    return LessonState != 0 ? 1 : 0;
}

int LessonOwnFinish()
{
    return LessonOwnFinishFlag;
}

CarObject *LessonContactCar()
{
    return LessonWatchedCar;
}

void ResetLessonDrive(LessonDrive *drive)
{
    *drive = LessonDrive{};
}

void ReadLessonCar(LessonDrive *drive, const CarObject &car)
{
    drive->falseStart = car.penaltySent != 0 ? 1 : 0;
    if (car.finished) {
        // The result time is taken once and then kept, while the speed below is refreshed on each
        // call. Since 0 means not finished, a finished car with neither time set gets 1 instead.
        if (drive->resultTime == 0) {
            const uint32_t time = car.raceTime != 0 ? car.raceTime : car.lastTime;
            drive->resultTime = time != 0 ? static_cast<int32_t>(time) : 1;
        }
        drive->checkpointSpeed = car.speedAtLine;
    } else {
        // The object count is worked out from the penalty: 3400 with a false start leaves 400,
        // which makes 2 objects. The highest count is kept, so a penalty that shrinks later does
        // not erase hits.
        int32_t penalty = static_cast<int32_t>(car.penaltyTime);
        if (drive->falseStart) {
            penalty -= LessonFalseStartPenalty;
        }
        penalty = penalty < 0 ? 0 : penalty;
        const int32_t objects = penalty / LessonObjectPenalty;
        drive->objectsHit = objects > drive->objectsHit ? objects : drive->objectsHit;
    }
    // The mark stays once set, even when the car's penalty reason changes afterwards.
    if (car.penaltyReason == LessonSpeedingReason) {
        drive->pitSpeeding = 1;
    }
    if (car.pitStopTicks > drive->stopTicks) {
        drive->stopTicks = car.pitStopTicks;
    }
}

int StepLessonTimer(LessonDrive *drive, const LessonHeader &header, const CarObject *car, int frameMs)
{
    // This wait runs on even if a car turns up again before it ends.
    if (car == nullptr && drive->endTimer == 0) {
        drive->endTimer = LessonNoCarWait;
        return LessonTimerIdle;
    }
    // A running timer is handled before the result is looked at, so finishing during a wait does
    // not restart it. Expiry is reported for a single frame; the -1 then keeps the timer idle
    // unless a report function sets it again.
    if (drive->endTimer > 0) {
        drive->endTimer -= frameMs;
        if (drive->endTimer <= 0) {
            drive->endTimer = -1;
            return LessonTimerExpired;
        }
        return LessonTimerIdle;
    }
    if (drive->endTimer != 0) {
        return LessonTimerIdle;
    }
    if (drive->resultTime != 0) {
        drive->endTimer = LessonResultWait;
        return LessonTimerIdle;
    }
    // A race lesson has no time limit here; LessonResult fails it by finishing places instead.
    if (header.type == LessonRace || car == nullptr) {
        return LessonTimerIdle;
    }
    const int32_t limit = header.type == LessonStopping ? header.stopLimit : header.timeLimit;
    // The ticks are unsigned, so before the start tick a plain difference could wrap to a huge run
    // and fail the drive at once. With a limit of 6000, a run of 6000 is still in time and 6001 is
    // not.
    const int64_t run = car->stepCount > car->raceStartTick
                            ? static_cast<int64_t>(car->stepCount) - static_cast<int64_t>(car->raceStartTick)
                            : 0;
    if (run > limit) {
        drive->outOfTime = 1;
        drive->endTimer = LessonFailWait;
        return LessonTimerOutOfTime;
    }
    return LessonTimerIdle;
}

int LessonWrongRoute(LessonDrive *drive, const CarObject *car, const char **title)
{
    if (drive->wrongRoute || (car != nullptr && car->finished)) {
        return 0;
    }
    drive->wrongRoute = 1;
    // This replaces whatever was left of a timer already running.
    drive->endTimer = LessonFailWait;
    *title = LessonTitleOf(Tx(Text_3g_wrong_rt));
    return 1;
}

int LessonCarCollision(LessonDrive *drive, const CarObject *car, const char **title)
{
    // Unlike a wrong route, a collision starts no timer: the drive goes on and the contact counts
    // against it in JudgeLesson.
    if (drive->collision || (car != nullptr && car->finished)) {
        return 0;
    }
    drive->collision = 1;
    *title = LessonTitleOf(Tx(Text_3g_coll_car));
    return 1;
}

int LessonResult(LessonDrive *drive, int local, int row, const char **title)
{
    if (local) {
        drive->standard = row < 3 ? row : 3;
        drive->endTimer = LessonResultWait;
        return 0;
    }
    // Row 2 is third place, so the local car can no longer reach one of the three passing rows.
    // Setting the standard to 3 also keeps this from firing twice.
    if (row == 2 && drive->standard == -1) {
        drive->outOfTime = 1;
        drive->standard = 3;
        drive->endTimer = LessonFailWait;
        *title = Tx(Text_3g_not_time);
        return 1;
    }
    return 0;
}

void JudgeLesson(const LessonHeader &header, LessonDrive *drive, LessonVerdict *verdict)
{
    *verdict = LessonVerdict{};
    const int type = header.type;
    if (drive->resultTime == 0 && type != LessonFreeDrive) {
        AddVerdictLine(verdict, Tx(drive->outOfTime ? Text_3g_not_time : Text_3g_not_fini));
        drive->standard = 3;
        verdict->standard = 3;
        return;
    }
    // The reasons, in the order they are listed.
    const char *reasons[LessonVerdictLines];
    // This buffer has to outlive the block that fills it, because reasons holds a pointer to it
    // until the lines are copied at the end.
    char objects[LessonVerdictLineSize];
    // The checks below add at most eight reasons, one each, so together with the headline they fit
    // the ten lines.
    int n = 0;
    if (type != LessonFreeDrive) {
        if (drive->falseStart) {
            reasons[n++] = Tx(Text_3h_false_st);
        }
        if (type == LessonStopping && drive->checkpointSpeed < header.minimumSpeed) {
            reasons[n++] = Tx(Text_3g_not_fast);
        }
        const bool late = (type == LessonTimed && drive->resultTime > header.timeLimit) ||
                          (type == LessonStopping && drive->resultTime > header.stopLimit) ||
                          (type == LessonRace && drive->standard == 3);
        if (late) {
            reasons[n++] = Tx(type == LessonStopping ? Text_3g_slo_stop : Text_3g_too_long);
        }
        if (header.minimumStop > 0) {
            // The header holds seconds and the stop is in hundredths: a minimum of 30 asks for
            // 3000, and 2999 is too short.
            const int32_t minimum = header.minimumStop * 100;
            if (drive->stopTicks == 0) {
                reasons[n++] = Tx(Text_3g_nopitstp);
            } else if (drive->stopTicks < minimum) {
                reasons[n++] = Tx(Text_3g_not_long);
            }
        }
        if (drive->objectsHit == 1) {
            reasons[n++] = Tx(Text_3g_hit_1_ob);
        } else if (drive->objectsHit > 1) {
            std::snprintf(objects, sizeof(objects), Tx(Text_3g_hit_x_ob), drive->objectsHit);
            reasons[n++] = objects;
        }
        if (drive->collision) {
            reasons[n++] = Tx(Text_3g_coll_car);
        }
        if (drive->wrongRoute) {
            reasons[n++] = Tx(Text_3g_wrong_rt);
        }
        if (drive->pitSpeeding) {
            reasons[n++] = Tx(Text_3g_exce_spd);
        }
    }
    // One reason is enough to fail the lesson, however good the time was.
    if (n > 0) {
        AddVerdictLine(verdict, Tx(Text_3g_comp_but));
        for (int i = 0; i < n; ++i) {
            AddVerdictLine(verdict, reasons[i]);
        }
        drive->standard = 3;
        verdict->standard = 3;
        return;
    }
    // A free drive always gets this far, since both the finish check and the reasons skip it, and
    // its verdict keeps the standard -1.
    drive->passed = 1;
    verdict->passed = 1;
    AddVerdictLine(verdict, Tx(Text_3g_congrats));
    if (type == LessonFreeDrive) {
        return;
    }
    if (type == LessonRace) {
        // A finished race for which no row was reported counts as the lowest passing standard.
        drive->standard = drive->standard < 0 ? 2 : drive->standard;
    } else {
        // With times of 6000 and 6500, a result of 6000 gives 0, 6500 gives 1 and 6501 gives 2.
        drive->standard = drive->resultTime <= header.firstTime ? 0 : (drive->resultTime <= header.secondTime ? 1 : 2);
    }
    verdict->standard = drive->standard;
    char line[LessonVerdictLineSize];
    std::snprintf(line, sizeof(line), Tx(Text_3g_stndrd_x), LessonStandardText(drive->standard));
    AddVerdictLine(verdict, line);
}

int RaiseLessonResult(uint8_t results[MaxLessons], int index, int standard)
{
    // A failed drive (3) or one without a standard (-1) is turned away here and cannot touch the
    // stored result.
    if (index < 0 || index >= MaxLessons || standard < 0 || standard > 2) {
        return 0;
    }
    // Standards 0, 1 and 2 are stored as 3, 2 and 1, so a larger value is better and 0 is left for
    // a lesson not passed.
    const uint8_t value = static_cast<uint8_t>(3 - standard);
    if (value <= results[index]) {
        return 0;
    }
    results[index] = value;
    return 1;
}

const char *LessonStandardText(int standard)
{
    switch (standard) {
    case 0:
        return Tx(Text_3a_rsk_prof);
    case 1:
        return Tx(Text_3a_rsk_quik);
    case 2:
        return Tx(Text_3a_rsk_okok);
    default:
        return "-";
    }
}
