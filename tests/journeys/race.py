"""Journey: a race, as a new user meets it. The controls page names the
accelerate control (the left mouse button) and shift up, and the help of
"Auto gear shift :" says the race starts in neutral and first gear comes
with shift up. From the main menu: Single player, the Club configuration,
the start grid's computer drivers replaced by five new ones, a 1-lap race,
GO. The start lights show; with first gear taken and the accelerator held
from the green, the car leaves the grid and passes 20 m/s within 15 s; the
HUD shows position, lap and time. Driving on with the mouse, the lap ends
with "FINISHED" and the results table. The Esc menu's Restart, Resume and
end race work."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import (DRIVING_WINDOW, PLACE_ENDINGS, MouseDriver, centre_place, drawn, drawn_texts,  # noqa: E402
                        set_up_race)

AI_COUNT = 5
# The sanitizer tree drives the lap at 25 m/s at most, as the replay
# journey does: its frames, the driver's looks at the road, come further
# apart.
LAP_TOP_SPEED = 25.0 if journey.TIME_SCALE > 1 else None


def binding(frame, function):
    """The key shown beside a control function on the controls page."""
    label = frame.find(function, False)
    if label is None:
        return None
    cy = (label.y0 + label.y1) // 2
    for item in frame.items:
        if item.enabled and item.x0 >= label.x1 - 2 and item.y0 <= cy <= item.y1:
            return item.text
    return None


def learn_the_controls(j):
    """What a new user is told before racing: the controls page names the
    accelerate and shift up controls, and the help of "Auto gear shift :"
    says how the car leaves neutral. Returns the shift up key's name."""
    with j.step("the controls page names the controls"):
        j.wait_page("entry")
        j.click("Options")
        j.click("Controls")
        frame = j.wait_item("Shift Up", enabled=False)
        accelerate = binding(frame, "Accelerate")
        shift_up = binding(frame, "Shift Up")
        j.check(accelerate == "Mouse Left", "the accelerate control is %r, not the left mouse button" % accelerate)
        j.check(shift_up is not None and len(shift_up) == 1, "shift up is on %r, not a letter key" % shift_up)

    with j.step("the help of \"Auto gear shift :\" tells how to leave neutral"):
        row = frame.find("Auto gear shift :")
        cy = (row.y0 + row.y1) // 2
        helps = [i for i in frame.items if i.text == "?" and i.enabled and i.y0 <= cy <= i.y1]
        j.check(helps, "no help button beside \"Auto gear shift :\"")
        j.click_at(*helps[0].centre())
        told = "Press Shift Up (key %s) to select first gear, then accelerate." % shift_up
        frame = j.wait(lambda f: f.shows(told) is not None, 10, "the help's line about first gear")
        j.check(frame.shows("A race starts with the car in neutral") is not None,
                "the help does not say the race starts in neutral")
        j.screenshot("gear_help")
        j.click("OK")
        j.wait_item("Shift Up", enabled=False)
        j.click("OK")
    return shift_up.lower()


def red_and_green(picture, frame):
    """How many strongly red and strongly green pixels the top left of the
    screen shows (where the start lights hang)."""
    width, height = frame.window
    red = green = 0
    for y in range(0, height // 4, 2):
        for x in range(0, width // 4, 2):
            r, g, b = picture.pixel(x, y)
            if r > 150 and g < 80 and b < 80:
                red += 1
            elif g > 150 and r < 100 and b < 120:
                green += 1
    return red, green


def lamps_shown(j, frame, label, green):
    """Whether a screenshot taken while the HUD draws a lit red lamp (or,
    with green, the green one) shows that colour there; None when the frame
    before or after it drew no such lamp (they went out while it was taken
    on a slow machine), so the picture proves nothing either way. The light
    state stays green long after the HUD stops drawing the lamps: the
    dump's "lamps" mask says what was drawn lit (bits 0-2 red, 3 green)."""
    bits = 8 if green else 7
    if not frame.state["lamps"] & bits:
        return None
    picture = j.screenshot(label)
    count = red_and_green(picture, frame)[1 if green else 0]
    if count > 20:
        return True
    after = j.wait_passes(1)
    if not after.state["lamps"] & bits:
        return None
    colour = "green" if green else "red"
    j.check(False, "the start lights show no %s lamp (%d %s pixels)" % (colour, count, colour))
    return False


with journey.Journey("race") as j:
    j.skip_first_run(window=DRIVING_WINDOW)
    j.start()
    shift_up = learn_the_controls(j)
    frame = set_up_race(j, AI_COUNT)
    driver = MouseDriver(j, shift_up)

    with j.step("the start lights"):
        # On a loaded machine (the sanitizer tree beside seven other tests)
        # the reds can come and go between two frames the journey reads; the
        # lights are then already green, and the restart below shows the
        # reds again.
        frame = j.wait(lambda f: f.pilot and 1 <= f.pilot["lights"] <= 4, 30, "a red lamp of the start lights")
        late = frame.pilot["lights"] == 4
        if late:
            print("    the red lamps came and went between two frames read", flush=True)
            red_seen = None
        else:
            red_seen = lamps_shown(j, frame, "red_lights", False)

    with j.step("first gear with shift up, then the accelerator held from the green"):
        j.check(frame.state["gear"] == 1, "the car is not in neutral on the grid (gear %d)" % frame.state["gear"])
        driver.straighten_wheels(frame)
        # A key the car reads is held until the gear shows, as a finger does.
        frame = j.hold_until(shift_up, lambda f: f.state["gear"] == 2, 10, "first gear after shift up")
        frame = j.wait(lambda f: f.pilot and f.pilot["lights"] == 4, 30, "the green")
        green_tick = frame.state["tick"]
        # Come late, the green lamp may already be out; the restart's start
        # shows the lights again.
        green_seen = None if late else lamps_shown(j, frame, "green", True)
        frame = driver.drive(lambda f: f.state["speed"] > 20.0, 30, "20 m/s")
        # A car that got stuck on the way (a slow frame rate on a loaded
        # machine, or a computer driver stopped in its path after a late
        # start) and was reset must have left its grid place under its own
        # power first; it is then timed from its new start.
        # Timed from the green, or from the first frame the driver acted on
        # when the look at the green lamp took race time (a screenshot on a
        # loaded machine can take seconds while the race runs on).
        start_tick = max(green_tick, driver.first_tick or green_tick)
        if driver.reset_tick is not None:
            j.check(driver.fastest_before_reset > 2.0,
                    "the car was reset before it got going (%.1f m/s)" % driver.fastest_before_reset)
            start_tick = driver.reset_tick
        seconds = (frame.state["tick"] - start_tick) / 100.0
        j.check(seconds <= 15.0, "the car took %.1f s of race time from the green or its reset to 20 m/s" % seconds)

    with j.step("the HUD shows position, lap and time"):
        frame = driver.drive(lambda f: f.drawn, 10, "the HUD's texts")
        j.screenshot("driving")
        positions = [t for t in drawn_texts(frame) if t[:1].isdigit() and t[-2:] in PLACE_ENDINGS]
        j.check(positions, "the HUD shows no position; texts %s" % drawn_texts(frame))
        j.check(drawn(frame, "1/1"), "the HUD shows no lap \"1/1\"; texts %s" % drawn_texts(frame))
        j.check(any(":" in t and "." in t for t in drawn_texts(frame)),
                "the HUD shows no time; texts %s" % drawn_texts(frame))

    with j.step("the lap, to the finish"):
        frame = driver.drive(lambda f: drawn(f, "FINISHED"), 180, "\"FINISHED\"", top_speed=LAP_TOP_SPEED,
                             look_limit=True)
        driver.release()
        j.screenshot("finished")
        texts = drawn_texts(frame)
        j.check(drawn(frame, "1/1"), "after the finish the HUD's lap is not \"1/1\": %s" % texts)

    with j.step("the results table"):
        frame = j.wait(lambda f: f.find("Jo Tester", False) is not None and f.find("DRIVER", False) is not None,
                       20, "the results table with the driver's row")
        header = frame.find("DRIVER", False)
        row = frame.find("Jo Tester", False)
        j.check(row.y0 > header.y0, "the driver's row is not below the table's header")
        j.screenshot("results")

    with j.step("the finishing place as the caption"):
        # Once every car is in, the results are final and the caption
        # names the driver's place.
        frame = j.wait(lambda f: centre_place(f) is not None, 30, "the driver's place as the caption")
        place = centre_place(frame)

    with j.step("Esc menu: Restart"):
        j.key("Escape")
        j.wait_item("Restart")
        j.click("Restart")
        frame = j.wait(lambda f: f.pilot and 1 <= f.pilot["lights"] <= 3 and f.state["laps"] == 0
                       and f.state["lamps"] & 7, 60, "the new race's red lamps")
        if red_seen is None:
            # The first start's red lamps went out while the picture was taken:
            # the new start shows them again.
            red_seen = lamps_shown(j, frame, "red_lights_again", False)
        j.check(red_seen is not False, "the start lights showed no red lamp while lit")
        frame = j.wait_passes(3)
        j.screenshot("restarted")
        j.check(centre_place(frame) is None and not drawn(frame, "FINISHED"),
                "the last race's caption %r is still shown over the new start: %s" % (place, drawn_texts(frame)))
        if green_seen is None:
            # Nor was the first start's green lamp seen: the new start's is.
            frame = j.wait(lambda f: f.state["lamps"] & 8, 60, "the new race's green lamp")
            green_seen = lamps_shown(j, frame, "green_again", True)
        j.check(green_seen is not False, "the start lights showed no green lamp while lit")

    with j.step("Esc menu: Resume"):
        j.key("Escape")
        j.wait_item("Resume")
        j.click("Resume")
        frame = j.wait(lambda f: f.find("Resume", True) is None, 10, "the menu to close")
        tick = frame.state["tick"]
        j.wait_state(lambda s: s["tick"] > tick + 50 and s["game"] == 2, 20, "the race to go on")

    with j.step("Esc menu: end race"):
        j.key("Escape")
        j.wait_item("end race")
        j.click("end race")
        frame = j.wait(lambda f: f.state["game"] == 1 and f.find("add AI driver", True) is not None, 30,
                       "the race page after the race ended")
        j.screenshot("race_ended")
