"""Journey: the start after a restart, where nothing stands over the start
lamps. The start grid's race at once (the driver and computer drivers);
the Esc menu's Restart: as the new race starts, each computer driver's
fuel plan ("AI 1 : lap fuel ...") comes as a message line in the top left
corner, and the start lamps stand below the lines: no text drawn in the
pass crosses the lamps' panels. Then the layout editor (Shift+U), the
music playing, placing on and O pressed without an object type: its key
list in the top left corner, the message lines ("No object type is
selected" among them) under the list, none over it; Esc leaves it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import leave_layout_editor  # noqa: E402


def crossing(frame):
    """The texts drawn over the lamps' panels."""
    x0, y0, x1, y1 = frame.lamps
    return [t for t in frame.drawn if t.x0 < x1 and t.x1 > x0 and t.y0 < y1 and t.y1 > y0]


NO_TYPE = "No object type is selected"
KEY_LIST = ("O - object", "ESC - exit", "SPACE - hide / show", "arrow keys - move", "CTRL + arrow - height",
            "CTRL + arrow - roll", "left mouse - move", "right mouse - rotate", "V / TAB - change view")


def plans(frame):
    return [m for m in frame.messages if " : lap fuel " in m]


with journey.Journey("restart_start") as j:
    j.skip_first_run()
    j.start(env={"KZV_START_RACE": "1"})
    j.wait_state(lambda s: s.get("game") == 2 and s.get("hud") == 1, 60, "the race on the screen")

    with j.step("Esc, Restart"):
        j.key("Escape")
        j.click("Restart")

    with j.step("the plans as message lines, the lamps below them"):
        frame = j.wait(lambda f: f.lamps is not None and len(plans(f)) >= 2, 60,
                       "the computer drivers' plans beside the lamps")
        j.screenshot("restart_lamps")
        over = crossing(frame)
        j.check(not over, "texts over the lamps %s: %s" % (frame.lamps, over))
        lines = [t for t in frame.drawn if " : lap fuel " in t.text]
        j.check(lines and max(t.y1 for t in lines) <= frame.lamps[1],
                "the lamps %s do not stand below the plans %s" % (frame.lamps, lines))

    with j.step("the layout editor: the message lines under its key list"):
        j.key("shift+u")
        frame = j.wait(lambda f: f.find("Place objects :") is not None, 30, "the layout editor")
        # Placing on, O without an object type: a message line of the
        # editor's own, beside the music's caption and the plans while they
        # last (six seconds each).
        label = frame.find("Place objects :")
        toggle = [i for i in frame.items if i is not label and i.y0 == label.y0 and i.x0 >= label.x1 - 1]
        j.check(toggle, "no toggle beside \"Place objects :\"")
        j.click_at(*toggle[0].centre())
        j.wait_item("O - object", 10, enabled=None)
        frame = j.hold_until("o", lambda f: f.find("ESC - exit") is not None and NO_TYPE in f.messages, 30,
                             "the layout editor's key list and \"%s\"" % NO_TYPE)
        keys = [i for i in frame.items if i.text in KEY_LIST]
        lines = [t for t in frame.drawn if t.text in frame.messages]
        j.screenshot("editor_lines")
        j.check(lines, "no message line drawn: %s" % frame.messages)
        over = [(t, k) for t in lines for k in keys if t.x0 < k.x1 and t.x1 > k.x0 and t.y0 < k.y1 and t.y1 > k.y0]
        j.check(not over, "message lines over the key list: %s" % over)
        leave_layout_editor(j, "ESC - exit")

    with j.step("the window closed"):
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
