#pragma once

#include <cstdint>

#include "race/lesson_files.h"

class CarObject;

// The race code's side of a running lesson: the flags the car, timing,
// layout and pit code read, the drive's readings from the local car, the
// end timer and the judging. The lesson screen owns one LessonDrive while a
// lesson is open and shows what these functions decide.

// Lesson state (LessonState, race/session_keys.h): 0 none, 1 driving, 2 the
// drive ended at once (no replay), 3 ended (its replay shows), 4 judged.
constexpr uint32_t LessonDriving = 1;
constexpr uint32_t LessonEndedAtOnce = 2;
constexpr uint32_t LessonEnded = 3;
constexpr uint32_t LessonJudged = 4;

// The minimum pit stop of the running lesson (hundredths; 0 none), the
// finish-by-lesson flag (a stopping lesson: the car finishes by stopping)
// and the free-drive flag.
extern int32_t LessonMinimumStop;
extern int LessonOwnFinishFlag;
extern int LessonFreeDriveFlag;
// The car whose contacts with other cars the lesson watches: set only for
// the duration of the lesson's session frame.
extern CarObject *LessonWatchedCar;
// Called as a finishing car takes its result row (slot index, row index);
// empty while no lesson drives.
extern void (*LessonResultEntry)(int slotIndex, int row);

// 1 while the lesson state is not 0 (the lesson hooks' answer).
int LessonRunning();
// The finish-by-lesson flag (the layout route's question).
int LessonOwnFinish();
// The watched car (the physics contacts' question).
CarObject *LessonContactCar();

// End-timer lengths (ms).
constexpr int LessonNoCarWait = 1000;
constexpr int LessonResultWait = 3000;
constexpr int LessonFailWait = 5000;

// What one drive gathered.
struct LessonDrive {
    int32_t resultTime = 0;       // hundredths; 0 while not finished
    int32_t objectsHit = 0;
    int32_t endTimer = 0;         // ms; 0 idle, -1 after it ran out
    int32_t stopTicks = 0;        // the longest pit stop seen
    int32_t standard = -1;        // -1 none, 0 best .. 3 failed
    uint8_t falseStart = 0;
    uint8_t pitSpeeding = 0;
    uint8_t passed = 0;
    uint8_t collision = 0;
    uint8_t wrongRoute = 0;
    uint8_t outOfTime = 0;
    float checkpointSpeed = 0.0f;
};

// Clears the readings for a new drive (standard -1).
void ResetLessonDrive(LessonDrive *drive);

// Reads the local car after a session frame: start mark, result time (its
// race time once finished), the checkpoint speed, objects hit from the
// penalty time while not finished, pit-lane speeding and the longest stop.
void ReadLessonCar(LessonDrive *drive, const CarObject &car);

// One frame of the end timer. `car` is the local car (null: none),
// `frameMs` the frame's milliseconds. Returns LessonTimerIdle, or
// LessonTimerOutOfTime when the car ran out of time this frame (show "You
// didn't finish in time!"; 5000 ms run), or LessonTimerExpired when the timer
// ran out this frame (the race is to end).
constexpr int LessonTimerIdle = 0;
constexpr int LessonTimerOutOfTime = 1;
constexpr int LessonTimerExpired = 2;
int StepLessonTimer(LessonDrive *drive, const LessonHeader &header, const CarObject *car, int frameMs);

// The race-code reports. Each returns 1 when it shows its text as the
// session title (the caller shows `*title`), 0 when it changed nothing.
// A wrong route or a car collision counts once, while the car has not
// finished; the wrong route starts the 5000 ms timer.
int LessonWrongRoute(LessonDrive *drive, const CarObject *car, const char **title);
int LessonCarCollision(LessonDrive *drive, const CarObject *car, const char **title);
// A race lesson's finishing car at result row `row`: the local car takes the
// standard min(row, 3) and 3000 ms; a computer car third while the local car
// has none fails the lesson (title "You didn't finish in time!", 5000 ms).
int LessonResult(LessonDrive *drive, int local, int row, const char **title);

// The judged drive: up to ten lines (headline first), and the standard.
constexpr int LessonVerdictLines = 10;
constexpr int LessonVerdictLineSize = 128;
struct LessonVerdict {
    int lineCount = 0;
    char lines[LessonVerdictLines][LessonVerdictLineSize] = {};
    int standard = -1;   // -1 none (free drive or not finished), 0 PRO .. 3 failed
    int passed = 0;
};
void JudgeLesson(const LessonHeader &header, LessonDrive *drive, LessonVerdict *verdict);
// The stored result of lesson `index` raised to 3 - standard when that is
// better; 1 when it changed (the player file is then to be written).
int RaiseLessonResult(uint8_t results[MaxLessons], int index, int standard);
// "PRO", "QUICK" or "OK" of a standard 0..2; "-" for none.
const char *LessonStandardText(int standard);
