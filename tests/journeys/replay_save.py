"""Journey: a replay kept and watched. In a race (the driver and one
computer driver, set up on the race page) the car leaves the grid;
key 2 opens "Name of SPR replay to SAVE", a name is typed and OK clicked:
the replay is in the replay folder, "Saved SP replay - <name>" is shown and
the replay plays at once. Left, and opened again from the main menu's
Replays page, it plays to its recorded end: the race tick advances to the
tick the race had when it was saved, the HUD is drawn and the car moves on
the screen. Leaving it brings back the menus."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import set_up_race  # noqa: E402

NAME = "journey_ok"
# Key 2 opens the save dialog once the session has run 500 ticks.
SAVE_AFTER_TICKS = 500


def replay_playing(state):
    return state.get("game") == 3 and state.get("replay") == 1


def leave_replay(j):
    """Esc, then the Esc menu's "end race": the menus again."""
    j.key("Escape")
    j.click("end race")
    return j.wait_state(lambda s: s.get("game") == 1, 30, "the menus after the replay")


with journey.Journey("replay_save") as j:
    j.skip_first_run()
    j.start()
    set_up_race(j, 1)

    with j.step("the race: first gear, the accelerator from the green"):
        frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1 and s.get("hud") == 1, 60,
                             "the race with its HUD")
        first_tick = frame.state["tick"]
        with j.holding("s"):
            j.wait_passes(4)
        j.wait_state(lambda s: s["gear"] == 2, 10, "first gear after shift up")
        # Moving before the green is a false start, which takes the driver out.
        j.wait(lambda f: f.pilot and f.pilot["lights"] == 4, 30, "the green")
        width, height = frame.window
        j._xdotool("mousemove", "--window", j.window, width // 2, height // 2)
        j._xdotool("mousedown", 1)
        try:
            frame = j.wait_state(lambda s: s["speed"] > 8.0 and s["tick"] > first_tick + SAVE_AFTER_TICKS, 60,
                                 "the car under way")
        finally:
            j._xdotool("mouseup", 1)
        j.screenshot("driving")

    with j.step("key 2: the save dialog"):
        j.key("2")
        frame = j.wait_item("OK")
        j.check(frame.find("Name of SPR replay to SAVE") is not None,
                "key 2 opened no \"Name of SPR replay to SAVE\": %s" % frame.texts())
        saved_tick = frame.state["tick"]

    with j.step("a name typed and OK clicked"):
        j.type(NAME)
        j.wait(lambda f: f.shows(NAME) is not None, 10, "the typed name in the dialog")
        j.screenshot("save_dialog")
        j.click("OK")
        saved = "Saved SP replay - " + NAME
        frame = j.wait(lambda f: any(m == saved for m in f.messages), 20, "\"%s\"" % saved)
        path = os.path.join(j.run_dir, "data", "spr", NAME + ".spr")
        j.check(os.path.isfile(path) and os.path.getsize(path) > 0, "no replay file at %s" % path)

    with j.step("the saved replay plays at once"):
        frame = j.wait_state(replay_playing, 30, "the replay playing")
        tick = frame.state["tick"]
        j.wait_state(lambda s: replay_playing(s) and s["tick"] > tick + 100, 30, "the replay to go on")
        leave_replay(j)

    with j.step("the main menu's Replays page"):
        while j.frame().find("Replays", True) is None:
            j.key("Escape")
            j.wait_passes(2)
        j.click("Replays")
        # The replay saved last is the selected one: a click on its row
        # plays it, as "play" does.
        frame = j.wait_item(NAME)
        j.screenshot("replays_page")
        j.check(frame.find("play", True) is not None, "the Replays page has no \"play\" button")
        j.click("play")
        frame = j.wait_state(replay_playing, 60, "the replay playing")

    with j.step("the replay plays to its recorded end"):
        start_tick = frame.state["tick"]
        speeds = set()
        highest = start_tick

        def watch(f):
            global highest
            if replay_playing(f.state) and f.state["hud"] == 1:
                speeds.add(round(f.state["speed"], 1))
                highest = max(highest, f.state["tick"])
            return highest >= saved_tick - 5 and f.state["speed"] > 5.0

        frame = j.wait(watch, 60, "the replay's recorded end (tick %d)" % saved_tick)
        picture = j.screenshot("replay_end")
        width, height = frame.window
        _, variance, colours = picture.region_stats(width // 8, height // 5, width * 7 // 8, height * 4 // 5)
        j.check(variance > 150 and colours > 200, "the replay shows no scene: variance %.0f, %d colours" %
                (variance, colours))
        j.check(len(speeds) > 5, "the car's speed hardly changed in the replay: %s" % sorted(speeds))

    with j.step("leave the replay"):
        leave_replay(j)
