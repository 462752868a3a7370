"""Journey: a host started from the command line ("/host=Journey") that is
to be listed on the master server, with no master server within reach (the
shipped master's name lies under ".invalid" and is never looked up). The
program says why in a box, "Could not resolve address of master server",
whose help button opens the master's help text; its OK leads back to the
Start New Host screen, whose back leads to the menus and the main menu,
where Single player still works. The window is closed: exit code
0, "EXIT" last in deb.log."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

ItemHelp = 26
FAILURE = "Could not resolve address of master server"


def help_button(frame):
    for item in frame.items:
        if item.kind == ItemHelp and item.enabled:
            return item
    return None


with journey.Journey("master_server") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    j.start(args=("/host=Journey",))
    with j.step("the box says why the host is not listed"):
        frame = j.wait(lambda f: f.find(FAILURE) is not None and help_button(f) is not None, 30,
                       "the box %r with its help button" % FAILURE)
        j.screenshot("no_master")

    with j.step("its help button: the master's help text"):
        x, y = help_button(frame).centre()
        j.click_at(x, y)
        j.wait(lambda f: any("The master server lists the hosts" in t.text for t in f.drawn), 20,
               "the master's help text")
        j.screenshot("master_help")

    with j.step("OK: the Start New Host screen; back to the main menu, and Single player opens"):
        j.click("OK")
        j.wait(lambda f: f.shows("Start New Host"), 20, "the Start New Host screen")
        # Back through the pages above the main menu (the Start New Host
        # screen, and the multiplayer menu where it opened over one) by
        # their keys: the program that was made a window while it started
        # its host is full screen again, and on a bare X server (no window
        # manager) that window keeps the place it had as a window, its
        # bottom row off the screen.
        for _ in range(2):
            j.key("Escape")
            j.wait_passes(2)
            if j.frame().find("Single player", True) is not None:
                break
        j.click("Single player")
        j.wait(lambda f: f.page.endswith("setup"), 20, "the single-player page")

    j.close_window()
