"""Journey: names changed where a person changes them, each by editing the
old name from its end, as in any text field: BackSpaces take its last
letters, the typed letters follow. In one program start:
- a layout saved from the layout editor ("Save layout", the track's code
  fixed in front), then from "Load layout" its row, "Rename", three
  BackSpaces and "_lay2": the file and the list row renamed; the editor
  shows the new name, and with a cone placed its "Save changes" writes the
  renamed file (the old name is not written anew); the race restarted
  (the placed cone ended its replay);
- a replay kept with key 2, then on the Replays page its row, "Rename" (the
  old name in the entry), three BackSpaces and "_renamed": the file and the
  row renamed (not the typed name stuck in front of the old one);
- the driver's name on the Driver options page: six BackSpaces and
  "Renamed", the row shows the new name;
- a set-up made in the garage ("New setup"), then "Rename": three BackSpaces
  and "_renamed": the file renamed.
Last, the window closed: the new driver name is in cfg.txt."""

import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from race_setup import leave_layout_editor, place_cone  # noqa: E402
from replay_steps import SAVE_AFTER_TICKS, leave_replay, replay_playing, save_replay  # noqa: E402


def back_and_type(j, count, text):
    """count BackSpaces, then the text typed."""
    for _ in range(count):
        j.key("BackSpace")
    j.type(text)


def files(j, folder, pattern):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(j.run_dir, "data", folder, pattern)))


def entry_shows(j, text, what):
    """The dialog's entry line shows exactly the text."""
    return j.wait(lambda f: f.shows(text) is not None, 10, what)


def rename(j, title, old, backspaces, typed, new):
    """"Rename": the dialog titled `title` with the old name in its entry;
    BackSpaces and the typed end give the new name there."""
    j.click("Rename")
    frame = entry_shows(j, old, "the old name in the entry")
    j.check(frame.find(title) is not None, "no dialog \"%s\": %s" % (title, frame.texts()))
    back_and_type(j, backspaces, typed)
    entry_shows(j, new, "the edited name")


with journey.Journey("renames") as j:
    j.skip_first_run()
    j.start(env={"KZV_START_RACE": "1"})
    j.wait_state(lambda s: s.get("game") == 2 and s.get("hud") == 1, 60, "the race on the screen")

    with j.step("the layout editor: a layout saved"):
        j.key("shift+u")
        j.wait(lambda f: f.find("Hide Keys :") is not None, 30, "the layout editor")
        j.click("Save layout")
        frame = j.wait_item("OK")
        j.check(frame.find("Enter name of layout to SAVE") is not None, "no layout save dialog: %s" % frame.texts())
        j.type("firstlay")
        j.click("OK")
        j.wait(lambda f: files(j, "layout", "*_firstlay.lyt") and f.find("OK") is None, 20, "the saved layout")
        code = files(j, "layout", "*_firstlay.lyt")[0][:-len("_firstlay.lyt")]

    with j.step("Load layout: the row, Rename, BackSpaces and the new end"):
        j.click("Load layout")
        j.click(code + "_firstlay")
        rename(j, "Enter new name for file", code + "_firstlay", 3, "_lay2", code + "_first_lay2")
        j.screenshot("layout_rename")
        j.click("OK")
        j.wait(lambda f: f.find(code + "_first_lay2", True) is not None and f.find(code + "_firstlay") is None, 10,
               "the renamed row")
        layouts = files(j, "layout", code + "_first*.lyt")
        j.check(layouts == [code + "_first_lay2.lyt"], "the layout files are %s" % layouts)
        j.click("cancel")
        j.wait(lambda f: f.find("Load layout") is not None and f.find("cancel") is None, 10, "the editor again")

    with j.step("the editor follows the rename: its name row, and \"Save changes\" writes the renamed file"):
        j.wait(lambda f: f.find(code + "_first_lay2") is not None, 10, "the renamed layout's name in the editor")
        place_cone(j)
        j.click("Save changes")
        frame = entry_shows(j, code + "_first_lay2", "the renamed layout's name in the save dialog")
        j.check(frame.find("Enter name of layout to SAVE") is not None, "no layout save dialog: %s" % frame.texts())
        j.click("OK")
        j.wait(lambda f: f.find("Save changes") is None and f.find("OK") is None, 20, "the layout saved")
        layouts = files(j, "layout", code + "_first*.lyt")
        j.check(layouts == [code + "_first_lay2.lyt"], "the layout files after saving the changes are %s" % layouts)
        saved = os.path.getsize(os.path.join(j.run_dir, "data", "layout", layouts[0]))
        j.check(saved == 12 + 8, "the renamed layout holds %d bytes, not the header and the cone" % saved)
        leave_layout_editor(j, "Hide Keys :")
        # A placed object ends the race's replay: the race restarted records
        # anew.
        # The race may still be short of the save's ticks when Restart is
        # clicked: the restart shows as the race's tick going back.
        before = j.frame().state["tick"]
        j.key("Escape")
        j.click("Restart")
        j.wait_state(lambda s: s.get("game") == 2 and s["tick"] < before, 60, "the restarted race")

    with j.step("key 2: a replay kept"):
        j.wait_state(lambda s: s["tick"] > SAVE_AFTER_TICKS + 50, 60, "the race to run long enough")
        save_replay(j, "restartrep")
        j.wait_state(replay_playing, 30, "the replay playing")
        leave_replay(j)

    with j.step("the Replays page: the row, Rename, BackSpaces and the new end"):
        while j.frame().find("Replays", True) is None:
            j.key("Escape")
            j.wait_passes(2)
        j.click("Replays")
        # The newest replay's row may stand selected already, and a click on
        # a selected row plays it: it is clicked only when not selected.
        frame = j.wait_item("restartrep")
        if frame.find("Rename", True) is None:
            j.click("restartrep")
        rename(j, "Enter new name for replay", "restartrep", 3, "_renamed", "restart_renamed")
        j.screenshot("replay_rename")
        j.click("OK")
        j.wait(lambda f: f.find("restart_renamed") is not None and f.find("restartrep") is None, 10,
               "the renamed row")
        j.check(files(j, "spr", "*.spr") == ["restart_renamed.spr"], "the replay files are %s" % files(j, "spr", "*.spr"))
        j.key("Escape")
        j.wait_page("entry")

    with j.step("the Driver options: the name edited from its end"):
        j.click("Options")
        j.click("Driver")
        j.click("Jo Tester")
        frame = j.wait(lambda f: f.find("Enter new name for driver : Jo Tester") is not None, 10, "the name dialog")
        back_and_type(j, 6, "Renamed")
        entry_shows(j, "Jo Renamed", "the edited name")
        j.click("OK")
        j.wait(lambda f: f.find("Jo Renamed") is not None and f.find("Jo Tester") is None, 10, "the new name's row")
        j.screenshot("driver_rename")
        j.click("OK")
        j.wait_page("entry")

    with j.step("the garage: a new set-up, renamed from its end"):
        j.click("Single player")
        j.wait_item("add AI driver")
        j.click("Garage")
        j.click("New setup")
        j.wait(lambda f: f.find("Enter name of new setup") is not None, 10, "the new set-up dialog")
        j.type("firstset")
        j.click("OK")
        j.wait(lambda f: files(j, "setups", "*firstset*") and f.find("OK") is not None
               and f.find("Enter name of new setup") is None, 20, "the set-up file")
        before = files(j, "setups", "*firstset*")
        j.check(len(before) == 1, "the new set-up files are %s" % before)
        rename(j, "Enter new name for setup", "firstset", 3, "_renamed", "first_renamed")
        j.screenshot("setup_rename")
        j.click("OK")
        j.wait(lambda f: files(j, "setups", "*first_renamed*") and f.find("Enter new name for setup") is None, 20,
               "the renamed set-up file")
        after = files(j, "setups", "*")
        j.check(after == [before[0].replace("firstset", "first_renamed")], "the set-up files are %s" % after)

    with j.step("the window closed: the new driver name kept"):
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
        with open(os.path.join(j.run_dir, "cfg.txt"), encoding="latin-1") as f:
            lines = f.read().splitlines()
        j.check("Ply Name Jo Renamed" in lines, "cfg.txt has no \"Ply Name Jo Renamed\"")
