"""Journey: the neutral start told. A race alone on the Club configuration;
the car waits on the grid in neutral, as every car starts. From the green
the driver holds the accelerator (the left mouse button) without a gear: a
second later one message line says "Neutral - press S for first gear" (S,
the key Shift Up is bound to) while the car stands. Shift up takes first
gear, the line goes at once, and the car leaves the grid."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import MouseDriver, set_up_race  # noqa: E402

HINT = "Neutral - press S for first gear"

with journey.Journey("neutral_start") as j:
    j.skip_first_run()
    j.start()
    set_up_race(j, 0)
    driver = MouseDriver(j)

    with j.step("the green: the accelerator held in neutral"):
        frame = j.wait(lambda f: f.pilot and f.pilot["lights"] == 4, 40, "the green")
        j.check(frame.state["gear"] == 1, "the car waits on the grid in gear %d, not neutral" % frame.state["gear"])
        width, height = frame.window
        j.move_pointer(width // 2, height // 2)
        driver.button(1, True)

    with j.step("the hint names the Shift Up key; the car stands"):
        frame = j.wait(lambda f: HINT in f.messages, 30, "\"%s\"" % HINT)
        j.check(frame.messages.count(HINT) == 1, "the hint shows %d times" % frame.messages.count(HINT))
        j.check(frame.state["speed"] < 0.5 and frame.state["gear"] == 1,
                "the car moved in neutral (%.2f m/s, gear %d)" % (frame.state["speed"], frame.state["gear"]))
        j.screenshot("neutral_hint")

    with j.step("shift up: the hint goes and the car leaves"):
        # The engine races in neutral with the accelerator held: first gear
        # taken, the automatic gearbox shifts on at once, and on a loaded
        # machine no frame may show first gear itself (at ten frames a
        # second one showed fourth at 24 m/s).
        j.hold_until("s", lambda f: f.state["gear"] >= 2, 10, "a forward gear after shift up")
        j.wait(lambda f: HINT not in f.messages, 10, "the hint to go")
        frame = driver.drive(lambda f: f.state["speed"] > 8.0, 30, "8 m/s")
        j.check(HINT not in frame.messages, "the hint came back")
        driver.release()
        j.screenshot("leaving")

    with j.step("the window closed"):
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
