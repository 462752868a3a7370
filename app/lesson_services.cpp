/*
 * Stores the lesson code's functions in the link tables of the menu, race, vehicle, HUD and layout
 * layers, which then reach lessons through those pointers.
 */
#include "app/lesson_services.h"

#include "race/lesson_drive.h"
#include "race/race_links.h"
#include "race/race_progress.h"
#include "race/session_keys.h"
#include "scene/hud.h"
#include "screens/lesson_screen.h"
#include "screens/main_menu.h"
#include "screens/training_screen.h"
#include "vehicle/car_race_services.h"
#include "vehicle/race_hooks.h"
#include "world/layout.h"

namespace {

// Reads the state at call time, so the HUD gets the current value.
int LessonHudMode()
{
    return static_cast<int>(LessonState);
}

}  // namespace

void RegisterLessonServices()
{
    EntryScreens.lessons = CreateSelectLessonScreen;
    RaceServices.lessonActive = LessonRunning;
    RaceLinks.lessonRunning = LessonRunning;
    VehicleRaceHooks.lessonContactCar = LessonContactCar;
    VehicleRaceHooks.reportCarContact = Lesson::FailCarCollision;
    ProgressLinks.lessonFailWrongRoute = Lesson::FailWrongRoute;
    HudLinks.lessonMode = LessonHudMode;
    // Starts from the current set so that the layout's other entries survive when the whole set is
    // written back.
    LayoutServices layout = GetLayoutServices();
    layout.lessonActive = LessonRunning;
    layout.lessonOwnFinish = LessonOwnFinish;
    SetLayoutServices(layout);
}
