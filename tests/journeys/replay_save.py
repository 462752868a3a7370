"""Journey: a replay kept and watched. In a race (the driver and one
computer driver, set up on the race page) the car leaves the grid from the
green; key 2 opens "Name of SPR replay to SAVE", a name is typed and OK
clicked: the replay is in the replay folder, "Saved SP replay - <name>" is
shown and the replay plays at once. Left, and opened again from the main
menu's Replays page, it plays to its recorded end: the race tick advances to
the tick the race had when it was saved, the HUD is drawn and the car moves
on the screen. Leaving it brings back the menus."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import set_up_race  # noqa: E402
from replay_steps import (drive_until_saveable, leave_replay, open_replay, play_to_end,  # noqa: E402
                          replay_playing, save_replay)

NAME = "journey_ok"

with journey.Journey("replay_save") as j:
    j.skip_first_run()
    j.start()
    set_up_race(j, 1)

    with j.step("the race: first gear, the accelerator from the green"):
        drive_until_saveable(j)
        j.screenshot("driving")

    with j.step("key 2, a name typed and OK clicked"):
        saved_tick = save_replay(j, NAME)

    with j.step("the saved replay plays at once"):
        frame = j.wait_state(replay_playing, 30, "the replay playing")
        tick = frame.state["tick"]
        j.wait_state(lambda s: replay_playing(s) and s["tick"] > tick + 100, 30, "the replay to go on")
        leave_replay(j)

    with j.step("the main menu's Replays page: the replay plays to its recorded end"):
        frame = open_replay(j, NAME)
        play_to_end(j, frame, saved_tick, "replay_end")

    with j.step("leave the replay"):
        leave_replay(j)
