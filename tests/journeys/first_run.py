"""Journey: the first run. In a fresh run folder (no cfg.txt, no player
file) a new user types a driver name, agrees, passes the garage, switches
keyboard steering on on the controls page, reads the tips and reaches the
main menu by clicking the buttons; cfg.txt then holds the name and the
keyboard steering, and the player file named after the driver is written."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

NAME = "Jo Tester"

with journey.Journey("first_run") as j:
    cfg = os.path.join(j.run_dir, "cfg.txt")
    player_file = os.path.join(j.run_dir, "data", "misc", NAME + ".ply")
    j.check(not os.path.exists(cfg), "the fresh run folder already has a cfg.txt")
    j.start()

    with j.step("the driver page: type a name and click OK"):
        frame = j.wait_item("Driver name :", enabled=False)
        label = frame.items.index(frame.find("Driver name :"))
        field = frame.items[label + 1]
        j.check(field.enabled and field.text == "", "no empty name field beside \"Driver name :\": %r" % field)
        j.click_at(*field.centre())
        j.wait_item("OK")
        j.type(NAME)
        j.wait_item(NAME, enabled=False)
        j.click("OK")
        frame = j.wait(lambda f: f.find("OK") is None and f.find(NAME) is not None, 20, "the name in the field")
        j.check(frame.items[frame.items.index(frame.find("Driver name :")) + 1].text == NAME,
                "the name field does not show the typed name")
        picture = j.screenshot("driver_named")
        j.check(picture.variance() > 50, "the driver page is a uniform picture")

    with j.step("next, then agree to the agreement"):
        j.click("next")
        j.wait_item("Agreement", enabled=False)
        j.click("agree")

    with j.step("the garage: next"):
        j.wait_page("garage")
        j.wait_item("Setups", enabled=False)
        j.screenshot("garage")
        j.click("next")

    with j.step("the controls page: keyboard steering on"):
        j.wait_item("Options - Controls", enabled=False)
        frame = j.wait_item("[mouse steer]")
        row = frame.items.index(frame.find("Keyboard steer :"))
        j.check(frame.items[row + 1].text == "[mouse steer]", "the keyboard steer row is not set to mouse steer")
        j.click("[mouse steer]")
        j.wait_item("[keyboard - no help]")
        j.screenshot("controls")
        j.click("next")

    with j.step("the tips: GO"):
        j.wait_item("5 Tips", enabled=False)
        j.click("GO")

    with j.step("the main menu"):
        j.wait_page("entry")
        frame = j.wait_item("Single player")
        for text in ("Training", "Multiplayer", "Hot lapping", "Replays", "Options"):
            j.check(frame.find(text, True) is not None, "the main menu has no %r button" % text)
        picture = j.screenshot("main_menu")
        j.check(picture.variance() > 50, "the main menu is a uniform picture")
        button = frame.find("Single player")
        _, button_variance, _ = picture.region_stats(button.x0, button.y0, button.x1, button.y1, 1)
        j.check(button_variance > 20, "the \"Single player\" button shows no text")

    with j.step("cfg.txt and the player file hold the choices"):
        lines = journey.read_file_text(cfg).split("\n")
        j.check("Ply Name " + NAME in lines, "cfg.txt has no \"Ply Name %s\"" % NAME)
        j.check("Steer KB 1" in lines, "cfg.txt does not keep keyboard steering (\"Steer KB 1\")")
        j.check(os.path.isfile(player_file), "no player file %s" % player_file)
        with open(player_file, "rb") as f:
            data = f.read()
        # The file is named after the driver; the name itself is kept in cfg.txt.
        j.check(data.startswith(b"KZVPLY") and len(data) == 1360,
                "the player file is not a complete KZVPLY file (%d bytes)" % len(data))
