"""Journey: a race, as a new user meets it, and the replays of its
restart. The controls page names the accelerate control (the left mouse
button) and shift up, and the help of "Auto gear shift :" says the race
starts in neutral and first gear comes with shift up. From the main menu:
Single player, the Club configuration, the start grid's computer drivers
replaced by five new ones, a 1-lap race, GO. The start lights show; with
first gear taken and the accelerator held from the green, the car leaves the
grid and passes 20 m/s within 15 s; the HUD shows position, lap and time.
Driving on with the mouse, the lap ends with "FINISHED", the results table
and the driver's place.

The computer drivers' cars are then left to reach their pit boxes, and the
Esc menu's Restart starts the race again in finishing order ("Race Start "
1, the default): the start lights show again and the last race's caption is
gone. That race is kept with key 2 and OK and played from the Replays page
to the tick it was saved at, well past its first state checks. A copy of it
with one byte of a state check changed stops mid-way with "Replay is out of
sync"; after it the good replay plays normally again. Last a new race from
Single player, in which the Esc menu's Resume and end race work, all in the
same program."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import (PLACE_ENDINGS, MouseDriver, centre_place, drawn, drawn_texts,  # noqa: E402
                        set_up_race, start_race)
from replay_steps import (SAVE_AFTER_TICKS, escape_to, leave_grid, leave_replay, open_replay,  # noqa: E402
                          replay_playing, save_replay, speed_up, watch_replay)

AI_COUNT = 5
DRIVER = "Jo Tester"
# The sanitizer tree drives the lap at 25 m/s at most, as the replay
# journey does: its frames, the driver's looks at the road, come further
# apart.
LAP_TOP_SPEED = 25.0 if journey.TIME_SCALE > 1 else None
# The program's window and frame limit. The mouse driver looks at the road
# once a frame it reads, and the script reads a frame at most every POLL
# seconds: full screen the program drew about 20 frames a second on a free
# core, the software driver taking the whole core for them. In a quarter
# of the screen at 40 ms a frame (25 a second) the driver gets as many
# looks or more, and the program draws no frames that nobody reads (about
# 0.65 of a core instead of 0.95 in the GCC tree).
RACE_WINDOW = (640, 512)
RACE_FRAME_TIME_MS = 40

NAME = "restarted"
CORRUPT = "out_of_sync"
# A state check record: the race tick's low 16 bits (a multiple of 256),
# the record type 252 and a zero, then the state's 32-bit hash.
STATE_CHECK = 252
CORRUPT_CHECK_TICK = 768
# A computer driver's finish as a message line, and the race ticks from it
# after which its car is in its pit box.
FINISHED = " finished"
IN_PIT_BOX_TICKS = 2500


class Finishes:
    """The race tick at which each computer driver's finish line is first
    seen, as the journey's waits read frames."""

    def __init__(self):
        self.ticks = {}

    def watch(self, frame):
        for line in frame.messages:
            if line.endswith(FINISHED) and not line.startswith(DRIVER) and line not in self.ticks:
                self.ticks[line] = frame.state.get("tick", 0)
        return frame

    def last(self):
        """The tick of the last computer driver's finish, or None when not
        every one was seen."""
        return max(self.ticks.values()) if len(self.ticks) >= AI_COUNT else None


def corrupt_copy(j, name, copy):
    """A copy of the replay with one byte of a state check's hash changed."""
    folder = os.path.join(j.run_dir, "data", "spr")
    with open(os.path.join(folder, name + ".spr"), "rb") as f:
        data = bytearray(f.read())
    record = bytes([CORRUPT_CHECK_TICK & 0xff, CORRUPT_CHECK_TICK >> 8, STATE_CHECK, 0])
    at = data.find(record)
    j.check(at > 0, "no state check at tick %d in %s" % (CORRUPT_CHECK_TICK, name))
    data[at + 5] ^= 0x5a
    with open(os.path.join(folder, copy + ".spr"), "wb") as f:
        f.write(data)


def wanted_speed(driver):
    """The speed the start is timed to: 20 m/s, or a metre a second below
    the speed the driver holds the car to when that is lower (5 m/s at
    least)."""
    return 20.0 if driver.limit is None else max(5.0, min(20.0, driver.limit - 1.0))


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
    j.skip_first_run(frame_time=RACE_FRAME_TIME_MS, window=RACE_WINDOW)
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
        # Come late to the green, the engine may have stopped meanwhile:
        # leave_grid resets the car and takes first gear a second later.
        frame = leave_grid(j, shift_up) if late else j.hold_until(shift_up, lambda f: f.state["gear"] == 2, 10,
                                                                   "first gear after shift up")
        frame = j.wait(lambda f: f.pilot and f.pilot["lights"] == 4, 30, "the green")
        green_tick = frame.state["tick"]
        # Come late, the green lamp may already be out; the restart's start
        # shows the lights again.
        green_seen = None if late else lamps_shown(j, frame, "green", True)
        # The driver holds the car to what it steers between two looks: at
        # under three frames a second that is below 20 m/s, before the first
        # bend as after it. The car is then timed to that speed, less a
        # metre a second, against the same 15 s (a car that passes 20 m/s
        # within them passes any lower speed sooner; a share of the 15 s
        # failed a sound car whose launch takes its own second or two).
        frame = driver.drive(lambda f: f.state["speed"] > wanted_speed(driver), 30, "20 m/s", look_limit=True)
        wanted = wanted_speed(driver)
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
        allowed = 15.0
        if wanted < 20.0:
            print("    held to %.1f m/s (a look every %.2f s): timed to %.1f m/s against %.1f s" %
                  (driver.limit, driver.LOOK_METRES / driver.limit, wanted, allowed), flush=True)
        j.check(seconds <= allowed, "the car took %.1f s of race time from the green or its reset to %.1f m/s" %
                (seconds, wanted))

    with j.step("the HUD shows position, lap and time"):
        frame = driver.drive(lambda f: f.drawn, 10, "the HUD's texts", look_limit=True)
        j.screenshot("driving")
        positions = [t for t in drawn_texts(frame) if t[:1].isdigit() and t[-2:] in PLACE_ENDINGS]
        j.check(positions, "the HUD shows no position; texts %s" % drawn_texts(frame))
        j.check(drawn(frame, "1/1"), "the HUD shows no lap \"1/1\"; texts %s" % drawn_texts(frame))
        j.check(any(":" in t and "." in t for t in drawn_texts(frame)),
                "the HUD shows no time; texts %s" % drawn_texts(frame))

    with j.step("the lap, to the finish"):
        finishes = Finishes()
        frame = driver.drive(lambda f: drawn(finishes.watch(f), "FINISHED"), 240, "\"FINISHED\"",
                             top_speed=LAP_TOP_SPEED, look_limit=True)
        driver.release()
        j.screenshot("finished")
        texts = drawn_texts(frame)
        j.check(drawn(frame, "1/1"), "after the finish the HUD's lap is not \"1/1\": %s" % texts)

    with j.step("the results table"):
        frame = j.wait(lambda f: finishes.watch(f).find(DRIVER, False) is not None
                       and f.find("DRIVER", False) is not None, 20, "the results table with the driver's row")
        header = frame.find("DRIVER", False)
        row = frame.find(DRIVER, False)
        j.check(row.y0 > header.y0, "the driver's row is not below the table's header")
        j.screenshot("results")

    with j.step("the finishing place as the caption"):
        # Once every car is in, the results are final and the caption
        # names the driver's place.
        frame = j.wait(lambda f: centre_place(finishes.watch(f)) is not None, 120,
                       "the driver's place as the caption")
        place = centre_place(frame)

    with j.step("the computer drivers' cars in their pit boxes"):
        # Each computer driver, once in, drives on into the pit lane to its
        # pit box. Their cars must be there for the restart to find a start
        # that keeps each car's path follower from the last race: such a
        # start's replay stood still at tick 257 when restarted 1000 ticks
        # after the caption (about 2000 after the computer driver's finish),
        # and played back in sync when restarted 500 ticks after it.
        # Counted from the last computer driver's finish, the wait does not
        # hang on how far behind the journey's driver came in (the caption's
        # tick should a finish line be missed).
        caption = frame.state["tick"]
        last = finishes.last()
        since = caption if last is None else last
        print("    the computer drivers' finishes seen at race ticks %s, the caption at %d" %
              (sorted(finishes.ticks.values()), caption), flush=True)
        j.wait_state(lambda s: s["tick"] > since + IN_PIT_BOX_TICKS, 40, "the computer drivers' cars in their pit boxes")
        j.screenshot("in_pit_boxes")

    with j.step("Esc menu: Restart"):
        j.key("Escape")
        j.wait_item("Restart")
        j.click("Restart")
        frame = j.wait(lambda f: f.pilot and 1 <= f.pilot["lights"] <= 3 and f.state["laps"] == 0
                       and f.state["lamps"] & 7, 60, "the new race's red lamps")
        restart_tick = frame.state["tick"]
        if red_seen is None:
            # The first start's red lamps went out while the picture was taken:
            # the new start shows them again.
            red_seen = lamps_shown(j, frame, "red_lights_again", False)
        j.check(red_seen is not False, "the start lights showed no red lamp while lit")
        frame = j.wait_passes(3)
        j.screenshot("restarted")
        j.check(centre_place(frame) is None and not drawn(frame, "FINISHED"),
                "the last race's caption %r is still shown over the new start: %s" % (place, drawn_texts(frame)))

    with j.step("the restarted race from the green, kept with key 2 and OK"):
        green = leave_grid(j, shift_up)
        if green_seen is None:
            # Nor was the first start's green lamp seen: the new start's is,
            # unless this start came late too (its lamps went out before
            # the frame of its green was read, and no wait brings them back).
            frame = j.wait(lambda f: f.state["lamps"] & 8 or f.state["tick"] > green.state["tick"] + 300, 60,
                           "the new race's green lamp, or 3 s of race past its green")
            green_seen = lamps_shown(j, frame, "green_again", True)
        j.check(green_seen is not False, "the start lights showed no green lamp while lit")
        # The race's tick counts the countdown too: the car is driven for
        # SAVE_AFTER_TICKS from its green, not from the red lamps.
        driver.drive(lambda f: f.state["tick"] > green.state["tick"] + SAVE_AFTER_TICKS and f.state["tick"] > 1000,
                     60, "%d ticks of the new race from its green" % SAVE_AFTER_TICKS, top_speed=12.0)
        driver.release()
        saved_tick = save_replay(j, NAME)
        j.wait_state(replay_playing, 30, "the replay playing at once")
        leave_replay(j)

    with j.step("the restarted race's replay, played from the Replays page to its end"):
        # At normal speed: its 500 ticks of driving at four times speed
        # showed one frame on a loaded machine, too few to see the car's
        # speed change.
        watch_replay(j, NAME, saved_tick, "restarted_replay", fast=False)

    with j.step("a copy with a state check changed: \"Replay is out of sync\""):
        corrupt_copy(j, NAME, CORRUPT)
        open_replay(j, CORRUPT)
        speed_up(j)
        frame = j.wait(lambda f: f.shows("Replay is out of sync") is not None, 60, "\"Replay is out of sync\"")
        stopped = frame.state["tick"]
        j.check(CORRUPT_CHECK_TICK - 256 < stopped < saved_tick,
                "the replay went out of sync at tick %d, not mid-way" % stopped)
        j.screenshot("out_of_sync")
        leave_replay(j)

    with j.step("the good replay plays again after it"):
        watch_replay(j, NAME, saved_tick, "good_again", fast=False)

    with j.step("and a new race runs"):
        escape_to(j, "Single player")
        j.click("Single player")
        j.wait_item("add AI driver")
        start_race(j)
        green = leave_grid(j, shift_up)
        frame = driver.drive(lambda f: f.state["speed"] > 8.0 and f.state["tick"] > green.state["tick"] + 100, 30,
                             "the car under way")
        driver.release()
        j.screenshot("new_race")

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
