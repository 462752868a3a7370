"""Journey: a body colour edited in the garage shows on the car. From the
lobby's "Garage" the user makes personal colours from the car's skin ("New
colours"), drags the first body colour's red and blue to their lowest and its
green to its highest, and the turning car turns green at once; "OK" saves
the colours ("Saved colours"); the lobby's car is green, and so is the car
in the race. At the next start the lobby's car is green again."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

SKIN = "ZHA_DEFAULT"
# ItemColourComponent of ui/interface_items.h.
COLOUR_COMPONENT = 30
# The race's view from behind the car.
CHASE_VIEW = 0


def green_pixels(picture, box):
    """The pixels of the box, every second one, that are clearly green: the
    generated skins are white, red, blue and black, the backgrounds grey.
    The car's back, in its own shadow, is a dark green."""
    x0, y0, x1, y1 = box
    count = 0
    for r, g, b in picture.pixels(x0, y0, x1, y1, 2):
        if g > 30 and g > r * 1.6 and g > b * 1.6:
            count += 1
    return count


def car_box(frame, left, top, right, bottom):
    """A box of the window given in fractions of its size."""
    width, height = frame.window
    return int(width * left), int(height * top), int(width * right), int(height * bottom)


def components(frame):
    """The first body colour's red, green and blue tracks: the first three
    colour component items of the colours page."""
    return [i for i in frame.items if i.kind == COLOUR_COMPONENT][:3]


def drag(j, item, dx):
    """Presses on the item's centre, moves the pointer dx pixels and lets
    go, a pass apart."""
    x, y = item.centre()
    j.move_pointer(x, y)
    j.wait_passes(1)
    j.button(1, True)
    j.wait_passes(1)
    j.move_pointer(x + dx, y)
    j.wait_passes(2)
    j.button(1, False)
    j.wait_passes(1)


def lobby_car(j, label):
    """The lobby and its car's green pixels (the car stands in the page's
    lower left)."""
    frame = j.wait_item("add AI driver")
    frame = j.wait_passes(3)
    picture = j.screenshot(label)
    return green_pixels(picture, car_box(frame, 0.03, 0.42, 0.5, 0.78))


with journey.Journey("garage") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    j.start()

    with j.step("the lobby's car before the edit"):
        j.wait_page("entry")
        j.click("Single player")
        before = lobby_car(j, "lobby_before")
        j.check(before < 50, "the lobby's car is green before any edit (%d green pixels)" % before)

    with j.step("the garage: new colours from the car's skin"):
        j.click("Garage")
        j.wait_item("Setups", enabled=False)
        j.click("New colours")
        j.click(SKIN)
        frame = j.wait(lambda f: len(components(f)) == 3, 20, "the colours page's body colour")
        frame = j.wait_passes(12)
        picture = j.screenshot("garage_grey")
        table = car_box(frame, 0.15, 0.15, 0.85, 0.6)
        grey = green_pixels(picture, table)
        j.check(grey < 50, "the new grey colours show a green car (%d green pixels)" % grey)

    with j.step("the first body colour dragged to green: the turning car is green"):
        width = frame.window[0]
        red, green, blue = components(frame)
        drag(j, red, -width // 4)
        drag(j, blue, -width // 4)
        drag(j, green, width // 4)
        frame = j.wait_passes(12)
        picture = j.screenshot("garage_green")
        shown = green_pixels(picture, car_box(frame, 0.15, 0.15, 0.85, 0.6))
        j.check(shown > 2000, "the turn-table car is not green after the edit (%d green pixels)" % shown)

    with j.step("OK saves the colours"):
        j.click("OK")
        after = lobby_car(j, "lobby_after")
        colour_file = os.path.join(j.run_dir, "data", "colours", SKIN + ".col")
        j.check(os.path.isfile(colour_file), "no colour file %s" % colour_file)

    with j.step("the lobby's car is green"):
        j.check(after > 500, "the lobby's car is not green (%d green pixels)" % after)

    with j.step("the race: the car is green"):
        j.click("GO")
        frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1 and s.get("hud") == 1, 60,
                             "the race with its HUD")
        # The view from behind the car.
        while frame.state["view"] != CHASE_VIEW:
            view = frame.state["view"]
            j.key("v")
            frame = j.wait_state(lambda s: s["view"] != view and s["hud"] == 1, 20, "the view after view %d" % view)
        frame = j.wait_passes(3)
        picture = j.screenshot("race")
        # The car stands in the middle, clear of the grass beside the track.
        shown = green_pixels(picture, car_box(frame, 0.4, 0.43, 0.6, 0.6))
        j.check(shown > 500, "the car in the race is not green (%d green pixels)" % shown)

    with j.step("the next start: the lobby's car is green"):
        j.key("Escape")
        j.click("end race")
        j.wait_item("add AI driver")
        j.close_window()
        j.wait_exit(30)
        j.start()
        j.wait_page("entry")
        j.click("Single player")
        again = lobby_car(j, "lobby_next_start")
        j.check(again > 500, "at the next start the lobby's car is not green (%d green pixels)" % again)
