"""Journey: a layout with objects chosen on the Track screen and raced.

Single player, Track, the shipped layout KE1_autocross clicked: its objects
load ("Autocross : 2 checkpoints") and the Track screen keeps its rows; OK
back in the lobby, the grid is emptied for the layout's one start position,
"join race" puts the driver on it and GO is offered (no "Can't set ready -
changing track"); GO starts the race from the layout's
start, the car's marker on the map at the layout's start (the hairpin at the
map's bottom right, not the track's grid on the straight); Esc opens
the race's menu, "end race" the lobby again, where Esc leaves for the main
menu; the window closed: exit code 0, "EXIT" last in deb.log."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import start_race  # noqa: E402

LAYOUT = "KE1_autocross"


def map_marker(picture, width, height):
    """The mean place of the viewed car's green marker on the map at the
    screen's top right, or None."""
    xs, ys = [], []
    for y in range(height // 10, height * 3 // 10):
        for x in range(width * 3 // 4, width):
            r, g, b = picture.pixel(x, y)
            if g > 150 and r < 100 and b < 100:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return sum(xs) / len(xs), sum(ys) / len(ys)

LOADED = "Autocross : 2 checkpoints"

with journey.Journey("layout_race") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    j.start()

    with j.step("Single player, Track, %s: its objects load" % LAYOUT):
        j.click("Single player")
        j.wait_item("add AI driver")
        j.click("Track")
        j.click(LAYOUT)
        frame = j.wait(lambda f: LOADED in f.messages, 30, "the layout loaded")
        frame = j.wait(lambda f: f.shows(LAYOUT) is not None and f.shows("Configuration") is not None, 30,
                       "the Track screen's rows")
        j.check(frame.shows("FINISHED") is None, "the Track screen shows only FINISHED")
        j.screenshot("track_screen")

    with j.step("OK: the lobby; join race puts the driver on the layout's one start"):
        j.click("OK")
        # The layout has one start position: the grid is emptied for it.
        j.click("join race")
        frame = j.wait_item("GO")
        grid = [t for t in frame.texts() if t.startswith("Start grid (")]
        j.check(grid and grid[0].startswith("Start grid (1/"), "the grid is %s" % grid)
        j.screenshot("lobby")

    with j.step("GO: the race from the layout's start"):
        frame = start_race(j)
        frame = j.wait_state(lambda s: s.get("hud") == 1, 30, "the race on the screen")
        j.check(not any("changing track" in m for m in frame.messages), "the lobby said %s" % frame.messages)
        picture = j.screenshot("race")
        width, height = frame.window
        marker = map_marker(picture, width, height)
        j.check(marker is not None, "no car marker on the map")
        # The layout's start is at the hairpin at the map's bottom right; the
        # track's own grid is on the straight up the map's right side.
        j.check(marker[0] > width * 0.9 and marker[1] > height * 0.23,
                "the car's marker at %s is not at the layout's start" % (marker,))

    with j.step("Esc, end race, Esc: the main menu; the window closed"):
        j.key("Escape")
        j.click("end race")
        j.wait_state(lambda s: s.get("game") == 1, 30, "the race to end")
        j.wait_item("GO")
        j.key("Escape")
        j.wait_item("Single player")
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
        lines = journey.read_file_text(os.path.join(j.run_dir, "deb.log")).rstrip("\n").split("\n")
        j.check(lines[-1].endswith(" EXIT"), "deb.log's last line is %r" % lines[-1])
