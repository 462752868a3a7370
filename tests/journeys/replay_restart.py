"""Journey: replays of a race started again after its finish, and a replay
that goes out of sync. A 1-lap race of the driver and one computer driver
is driven to "FINISHED", the computer driver first (the journey's driver is
a careful one), and the cars are left to reach their pit boxes; the Esc
menu's Restart starts it again in finishing order ("Race Start " 1, the
default), the computer driver now on pole. That race is kept with key 2 and
OK and played from the Replays page to the tick it was saved at, well past
its first state checks. A copy of it with one byte of a state check changed
stops mid-way with "Replay is out of sync"; after it the good replay plays
normally again, and then a new race runs, all in the same program."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import MouseDriver, centre_place, drawn, set_up_race  # noqa: E402
from replay_steps import (SAVE_AFTER_TICKS, leave_grid, leave_replay, open_replay, play_to_end,  # noqa: E402
                          replay_playing, save_replay, speed_up)

NAME = "restarted"
CORRUPT = "out_of_sync"
# A state check record: the race tick's low 16 bits (a multiple of 256),
# the record type 252 and a zero, then the state's 32-bit hash.
STATE_CHECK = 252
CORRUPT_CHECK_TICK = 768
# The computer driver's finish as a message line (the results are final,
# and the win told, only once the driver is in too), and the race ticks from
# it after which its car is in its pit box.
FINISHED = " finished"
IN_PIT_BOX_TICKS = 2500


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


with journey.Journey("replay_restart") as j:
    j.skip_first_run()
    j.start()
    set_up_race(j, 1)
    driver = MouseDriver(j)

    with j.step("the lap, to the finish"):
        leave_grid(j)
        # The race tick at which the computer driver's finish is first seen.
        first_in = []

        def finished(f):
            if not first_in and any(m.endswith(FINISHED) for m in f.messages):
                first_in.append(f.state["tick"])
            return drawn(f, "FINISHED")

        driver.drive(finished, 240, "\"FINISHED\"", top_speed=25.0 if journey.TIME_SCALE > 1 else None)
        driver.release()
        # Once every car is in, the results are final and the caption names
        # the driver's place.
        frame = j.wait(lambda f: centre_place(f) is not None, 120, "the driver's place as the caption")
        # The computer driver, first in, drives on into the pit lane to its
        # pit box. Its car must be there for the restart to find a start
        # that keeps each car's path follower from the last race: such a
        # start's replay stood still at tick 257 when restarted 1000 ticks
        # after the caption (about 2000 after the computer driver's finish),
        # and played back in sync when restarted 500 ticks after it.
        # Counted from the computer driver's finish, the wait does not hang
        # on how far behind the journey's driver came in (the caption's tick
        # less 1000 should the message be missed).
        caption = frame.state["tick"]
        since = first_in[0] if first_in else caption - 1000
        print("    the computer driver's finish seen at race tick %s, the caption at %d" %
              (first_in[0] if first_in else "-", caption), flush=True)
        j.wait_state(lambda s: s["tick"] > since + IN_PIT_BOX_TICKS, 40, "the computer driver's car in its pit box")
        j.screenshot("finished")

    with j.step("Esc menu: Restart"):
        j.key("Escape")
        j.click("Restart")
        frame = j.wait(lambda f: f.pilot and 1 <= f.pilot["lights"] <= 3 and f.state["laps"] == 0, 60,
                       "the new race's red lamps")
        restart_tick = frame.state["tick"]

    with j.step("the restarted race, kept with key 2 and OK"):
        leave_grid(j)
        driver.drive(lambda f: f.state["tick"] > restart_tick + SAVE_AFTER_TICKS and f.state["tick"] > 1000, 60,
                     "1000 ticks of the new race", top_speed=12.0)
        driver.release()
        saved_tick = save_replay(j, NAME)
        j.wait_state(replay_playing, 30, "the replay playing at once")
        leave_replay(j)

    with j.step("the restarted race's replay, played from the Replays page to its end"):
        frame = open_replay(j, NAME)
        speed_up(j)
        play_to_end(j, frame, saved_tick, "restarted_replay")
        leave_replay(j)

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
        frame = open_replay(j, NAME)
        speed_up(j)
        play_to_end(j, frame, saved_tick, "good_again")
        leave_replay(j)

    with j.step("and a new race runs"):
        while j.frame().find("Single player", True) is None:
            j.key("Escape")
            j.wait_passes(2)
        j.click("Single player")
        # While the configuration loads the page says so; a person clicks again.
        for attempt in range(6):
            j.click("GO")
            try:
                j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1, 10, "the new race")
                break
            except journey.JourneyFailure:
                if attempt == 5:
                    raise
        green = leave_grid(j)
        frame = driver.drive(lambda f: f.state["speed"] > 8.0 and f.state["tick"] > green.state["tick"] + 100, 30,
                             "the car under way")
        driver.release()
        j.screenshot("new_race")
