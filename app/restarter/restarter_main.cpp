/*
 * Runs the restarter on the platform's own millisecond clock and sleep.
 */
#include "app/restarter/restarter.h"
#include "platform/timer.h"

int main(int argc, char **argv)
{
    const RestarterClock clock = {PlatformTimeMs, PlatformSleepMs};
    return RunRestarter(argc, argv, clock);
}
