"""Journey: the Reset Car key. A race alone on the Club configuration; first
gear and the accelerator from the green, then the car is steered off the
road and braked to a stop at an angle to it. Space (Reset Car) puts it back
on the road facing along it, in neutral; a second later shift up takes first
gear and the accelerator drives it off again."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import DRIVING_WINDOW, MouseDriver, reset_car, set_up_race  # noqa: E402
from replay_steps import leave_grid  # noqa: E402

with journey.Journey("car_reset") as j:
    j.skip_first_run(window=DRIVING_WINDOW)
    j.start()
    set_up_race(j, 0)
    driver = MouseDriver(j)

    with j.step("first gear and the accelerator from the green"):
        driver.straighten_wheels(j.frame())
        leave_grid(j)
        driver.drive(lambda f: f.state["speed"] > 12.0, 30, "12 m/s")

    with j.step("off the road, stopped at an angle to it"):
        driver.button(1, False)
        width, height = j.frame().window
        j.move_pointer(5, height // 2)
        driver.button(3, True)
        j.wait_state(lambda s: s["speed"] < 0.5, 30, "the car to stop")
        driver.button(3, False)
        j.move_pointer(width // 2, height // 2)
        frame = j.wait_passes(10)
        # The angle between the car and the road (the steering aim toward the
        # centre line ahead also counts the car's distance from that line,
        # which the reset keeps).
        before = abs(frame.pilot["heading"])
        j.check(before > 0.15, "the car does not stand at an angle to the road (%.2f rad)" % before)
        j.screenshot("stopped")

    with j.step("Reset Car: back on the road, in neutral"):
        reset_car(j, frame)
        frame = j.wait_passes(4)
        j.check(frame.state["gear"] == 1, "the reset car is not in neutral (gear %d)" % frame.state["gear"])
        after = abs(frame.pilot["heading"])
        print("    the car's angle to the road: %.2f rad before the reset, %.2f after" % (before, after), flush=True)
        j.check(after < 0.1, "the car does not face along the road after the reset (%.2f rad, before %.2f)"
                % (after, before))
        j.screenshot("reset")

    with j.step("first gear again, and away"):
        tick = frame.state["tick"]
        j.wait_state(lambda s: s["tick"] >= tick + 110, 10, "a second after the reset")
        j.hold_until("s", lambda f: f.state["gear"] == 2, 10, "first gear after the reset")
        driver.drive(lambda f: f.state["speed"] > 8.0, 20, "8 m/s after the reset")
        driver.release()
