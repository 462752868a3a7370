#pragma once

// A test that draws takes an X display for itself: it may switch the display
// mode or make windows that take the pointer's focus, which another test on
// the same display would see. Each display has a lock file. With a list of
// displays in KZV_TEST_DISPLAYS (as tools/with_display.sh starts them, one per
// test job) the test takes the first free one and names it in DISPLAY;
// otherwise it waits for the one in DISPLAY. The lock lasts as long as the
// process. False when there is no display to take (neither variable set).
bool TakeTestDisplay();
