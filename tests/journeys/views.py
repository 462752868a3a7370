"""Journey: the views of a race. Before the green, in the chase view, F shows
the force display (the car's body goes, its wheels, driver and force arrows
stay) and F again the car as it was; V goes through every view and back to
the first, and each view shows the scene (the middle of the screen is no
uniform picture); the cockpit view's dashboard is lit (not black, not flat);
in the cockpit view Shift+M goes through the four mirror modes, each named in
the notice it shows. Last the free view (Shift+U) follows the car ("Follow
car :" on) and the race is restarted (Shift+R): the following is off."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

VIEW_COUNT = 5
CHASE_VIEW = 0
COCKPIT_VIEW = 3
# The chase view's car body, below the horizon in the middle of the screen:
# the force display changes its picture by a mean luminance of about 50 (the
# road where the body was), and so does the car drawn again.
FORCE_CHANGE_FLOOR = 12
MIRROR_MODES = {"off", "real", "virtual", "all"}
# The cockpit view's dashboard region: a lit one measures a mean of about 60
# and a spread of about 55, an unlit one a mean of about 10.
DASH_MEAN_FLOOR = 35
DASH_SPREAD_FLOOR = 20


def scene_shown(j, frame, label):
    """The screen's middle (the HUD's corners left out) is a picture of the
    scene: many colours and a spread of brightness."""
    picture = j.screenshot(label)
    width, height = frame.window
    _, variance, colours = picture.region_stats(width // 8, height // 5, width * 7 // 8, height * 4 // 5)
    j.check(variance > 150 and colours > 200,
            "%s is close to a uniform screen: brightness variance %.0f, %d colours" % (label, variance, colours))


def dashboard_readable(j, frame, label):
    """The dashboard below the cockpit view's horizon (the clocks, the face
    around them and the wheel's top) is lit: its mean brightness and its
    spread are those of a grey face with clocks, not of a black one."""
    picture = j.screenshot(label)
    width, height = frame.window
    colour, variance, _ = picture.region_stats(width * 15 // 100, height * 62 // 100, width * 65 // 100,
                                               height * 85 // 100)
    mean = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2]
    j.check(mean >= DASH_MEAN_FLOOR and variance >= DASH_SPREAD_FLOOR ** 2,
            "%s: the dashboard is dark or flat: mean brightness %.1f, spread %.1f" % (label, mean, variance ** 0.5))


def chase_car_box(frame):
    """Where the chase view shows the car's body (window pixels)."""
    width, height = frame.window
    return width * 40 // 100, height * 42 // 100, width * 60 // 100, height * 61 // 100


def press_f(j, before, box, label, failure):
    """F, then the picture (shot as `label`), which differs from `before`
    in the box by a mean luminance of at least FORCE_CHANGE_FLOOR."""
    j.key("f")
    j.wait_passes(3)
    after = j.screenshot(label)
    change = after.difference(before, *box)
    j.check(change >= FORCE_CHANGE_FLOOR, "%s: mean luminance change %.1f" % (failure, change))
    return after


def to_view(j, frame, wanted):
    """V until the view is `wanted`; the frame a few passes later."""
    while frame.state["view"] != wanted:
        view = frame.state["view"]
        j.key("v")
        frame = j.wait_state(lambda s: s["view"] != view and s["hud"] == 1, 20, "the view after view %d" % view)
    return j.wait_passes(3)


def follow_item(frame):
    """The free view's "Follow car :" choice ("off (<driver>)" or "on
    (<driver>)"), or None."""
    for item in reversed(frame.items):
        if item.enabled and (item.text.startswith("off (") or item.text.startswith("on (")):
            return item
    return None


def mirror_notice(frame):
    """The mirror mode named by the newest notice, or None."""
    for text in [frame.hud] + list(reversed(frame.messages)):
        if text.startswith("mirror : "):
            return text[len("mirror : "):]
    return None


with journey.Journey("views") as j:
    j.skip_first_run()
    j.start(env={"KZV_START_RACE": "1"})

    with j.step("the race shows with its HUD"):
        frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1 and s.get("hud") == 1, 60,
                             "the race with its HUD")
        frame = j.wait_passes(3)

    with j.step("F in the chase view: the force display, F again: the car"):
        frame = to_view(j, frame, CHASE_VIEW)
        box = chase_car_box(frame)
        plain = j.screenshot("chase_car")
        forces = press_f(j, plain, box, "force_display", "F left the chased car as it was")
        # The car's body back: this picture is no longer the force display's.
        # (Not compared with the first one: on a slow machine the green may
        # have come, and the computer drivers pass through the box.)
        press_f(j, forces, box, "chase_car_again", "F again did not end the force display")

    with j.step("V through every view"):
        first = frame.state["view"]
        seen = []
        while True:
            view = frame.state["view"]
            j.check(view not in seen, "V came back to view %d before view %d (views so far %s)" % (view, first, seen))
            seen.append(view)
            scene_shown(j, frame, "view_%d" % view)
            j.key("v")
            frame = j.wait_state(lambda s: s["view"] != view and s["hud"] == 1, 20, "the view after view %d" % view)
            frame = j.wait_passes(3)
            if frame.state["view"] == first:
                break
        j.check(sorted(seen) == list(range(VIEW_COUNT)), "V went through views %s, not all %d" % (seen, VIEW_COUNT))

    with j.step("to the cockpit view"):
        frame = to_view(j, frame, COCKPIT_VIEW)
        dashboard_readable(j, frame, "cockpit_dash")

    with j.step("Shift+M through the mirror modes"):
        modes = []
        for press in range(len(MIRROR_MODES)):
            before = j.frame()
            count = len([m for m in before.messages if m.startswith("mirror : ")])
            old_hud = before.hud
            j.key("shift+m")
            frame = j.wait(lambda f: (f.hud.startswith("mirror : ") and (f.hud != old_hud or press == 0)) or
                           len([m for m in f.messages if m.startswith("mirror : ")]) > count, 10,
                           "the notice of the mirror mode")
            mode = mirror_notice(frame)
            j.check(mode in MIRROR_MODES, "Shift+M named no mirror mode: %r" % mode)
            j.check(mode not in modes, "Shift+M named %r twice in %s" % (mode, modes + [mode]))
            modes.append(mode)
            scene_shown(j, frame, "mirror_%s" % mode)

    with j.step("the free view following a car: a restart switches the following off"):
        j.key("shift+u")
        frame = j.wait(lambda f: f.find("Follow car :") is not None and follow_item(f) is not None, 30,
                       "the free view's \"Follow car :\" row")
        j.check(follow_item(frame).text.startswith("off ("), "the free view opened following a car: %r" %
                follow_item(frame).text)
        j.click_at(*follow_item(frame).centre())
        frame = j.wait(lambda f: follow_item(f) is not None and follow_item(f).text.startswith("on ("), 10,
                       "\"Follow car :\" on")
        j.screenshot("free_view_following")
        tick = frame.state["tick"]
        j.key("shift+r")
        frame = j.wait_state(lambda s: s["tick"] < tick, 30, "the race restarted (its tick below %d)" % tick)
        frame = j.wait_passes(2)
        item = follow_item(frame)
        j.check(item is not None and item.text.startswith("off ("),
                "\"Follow car :\" after the restart: %r" % (item.text if item else None))
        j.screenshot("free_view_after_restart")
