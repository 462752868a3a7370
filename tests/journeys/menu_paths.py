"""Journey: the main menu's paths after hot lapping, and a lesson's Esc menu.
Hot lapping opens the "Hot Lapping" page with the driver alone; back on the
main menu, Single player opens the single-player page with "add AI driver",
and in that race the layout editor (Shift+U) offers "Place objects"; a cone
placed with it on the road stands there orange. In
Training, the first lesson's drive: Esc opens the lesson's own menu under
the lesson's title, not a replay's menu.

On the single-player page four chat lines (T, a line, Return), shown
together with H (the message history), run down the left edge from under
the title; the driver's and the car's names with their "Driver" and
"Garage" buttons stay clear of them."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import place_cone, start_race  # noqa: E402


def title(frame):
    """The title bar's text: the topmost item across the window's top."""
    width, _ = frame.window
    for item in frame.items:
        if item.y0 <= 2 and item.x1 - item.x0 >= width - 4 and item.text:
            return item.text
    return None


def row_of(frame, button):
    """The lobby row of a button ("Driver", "Garage"): the button and the
    name beside it (the other items of the button's height and place)."""
    face = frame.find(button, True)
    if face is None:
        return []
    return [face] + [item for item in frame.items if item is not face and item.text and
                     abs(item.y0 - face.y0) <= 2 and abs(item.y1 - face.y1) <= 2]


def overlaps(a, b):
    return a.x0 < b.x1 and b.x0 < a.x1 and a.y0 < b.y1 and b.y0 < a.y1


def orange_pixels(picture, box):
    """The pixels of the box, every second one, of a lit cone's orange: hue
    10..45 degrees, saturation above 0.5, the red channel brightest and
    above 64."""
    x0, y0, x1, y1 = box
    count = 0
    for r, g, b in picture.pixels(x0, y0, x1, y1, 2):
        low = min(g, b)
        if r > 64 and r >= g >= b and 2 * (r - low) > r and 10 * (r - low) <= 60 * (g - b) <= 45 * (r - low):
            count += 1
    return count


with journey.Journey("menu_paths") as j:
    j.skip_first_run()
    j.start()

    with j.step("Hot lapping: the driver alone, no AI drivers"):
        j.wait_page("entry")
        j.click("Hot lapping")
        frame = j.wait(lambda f: title(f) == "Hot Lapping", 30, "the Hot Lapping page")
        j.check(frame.find("add AI driver") is None, "the Hot Lapping page offers \"add AI driver\"")
        j.screenshot("hot_lapping")
        j.click("back")

    with j.step("then Single player opens the single-player page"):
        j.wait_item("Single player")
        j.click("Single player")
        frame = j.wait_item("add AI driver")
        j.check(title(frame) == "Single Player", "the page's title is %r" % title(frame))
        j.screenshot("single_player")

    with j.step("four chat lines on it: the driver's and the car's names beside them"):
        lines = ["Jo Tester : Lobby line %d" % n for n in range(1, 5)]
        for line in lines:
            j.open_message_entry()
            j.type(line.split(" : ")[1])
            j.key("Return")
            frame = j.wait(lambda f: f.shows(line) is not None, 10, "the line %r drawn" % line)
        # H shows the lines gone from the screen above those still on it:
        # all four, one under the other, however long the typing took.
        j.key("h")
        shown = lambda f: [f.shows(line) for line in lines]
        frame = j.wait(lambda f: all(shown(f)), 10, "the four chat lines drawn together")
        rows = row_of(frame, "Driver") + row_of(frame, "Garage")
        j.check(len(rows) == 4, "the driver's and the car's rows are %r" % rows)
        j.check(any(item.text == "Jo Tester" for item in rows), "no driver name beside \"Driver\": %r" % rows)
        for drawn in shown(frame):
            covered = [item for item in rows if overlaps(drawn, item)]
            j.check(not covered, "the chat line %r covers %r" % (drawn, covered))
        j.screenshot("single_player_chat")
        j.key("h")

    with j.step("its race's layout editor offers \"Place objects\""):
        start_race(j)
        j.wait_state(lambda s: s.get("hud") == 1, 30, "the race on the screen")
        j.key("shift+u")
        frame = j.wait(lambda f: f.find("Hide Keys :") is not None, 30, "the layout editor")
        j.check(frame.find("Place objects :") is not None, "the layout editor has no \"Place objects :\"")
        j.screenshot("layout_editor")

    with j.step("a cone placed on the road stands there orange"):
        width, height = place_cone(j)
        picture = j.screenshot("layout_editor_cone")
        # The cone stands on the ground point under the pointer.
        box = (width * 23 // 50, height * 23 // 40, width * 27 // 50, height * 30 // 40)
        j.check(orange_pixels(picture, box) > 40, "the placed cone is not orange (%d orange pixels)" %
                orange_pixels(picture, box))
        # The layout is not saved: Esc asks before the editor closes.
        j.key("Escape")
        j.click("yes")
        # An Esc of the next step's that came while the editor was closing
        # was lost (once, under load).
        j.wait(lambda f: f.find("Hide Keys :") is None, 10, "the layout editor to close")

    with j.step("Training: the first lesson's drive"):
        j.key("Escape")
        frame = j.wait_item("Resume")
        j.click("end race")
        j.wait_state(lambda s: s.get("game") == 1, 30, "the race to end")
        # The first frame after the race loads the setup page's car in the
        # next pass; an Esc sent at once, as a wait woken by that frame
        # sends it, was lost there under load (twice in three runs), so the
        # setup page is left once it has run two passes.
        j.wait_passes(2)
        j.key("Escape")
        j.wait_item("Training")
        j.click("Training")
        j.wait_page("training", 30)
        j.click("Slalom sprint")
        j.wait_page("lesson", 30)
        j.click("GO")
        j.wait_state(lambda s: s.get("game") == 2 and s.get("hud") == 1, 60, "the lesson's drive")

    with j.step("Esc: the lesson's own menu under its title"):
        j.key("Escape")
        frame = j.wait_item("Resume")
        shown = title(frame)
        j.check(shown == "Slalom sprint", "the lesson's Esc menu is titled %r" % shown)
        for other in ("Output lap data", "Test drive", "Replay"):
            j.check(frame.find(other) is None, "the lesson's Esc menu offers %r" % other)
        j.screenshot("lesson_menu")
        j.click("Resume")
        j.wait(lambda f: f.find("Resume") is None, 10, "the menu to close")
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
