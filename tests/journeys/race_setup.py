"""A race set up and driven through the window, for the journeys that need
one: the race page's grid and length (set_up_race) and a driver that steers
with the mouse pointer and works the pedals with the mouse buttons, as mouse
steering does (MouseDriver)."""

import time

import journey


def grid_rows(frame):
    """The start grid's rows: (remove button, kind text, name) by row."""
    rows = []
    for n, item in enumerate(frame.items):
        if item.text in ("local", "ai (L)") and n > 0 and frame.items[n - 1].text == "-" and n + 1 < len(frame.items):
            rows.append((frame.items[n - 1], item.text, frame.items[n + 1].text))
    return rows


def grid_count(frame):
    for text in frame.texts():
        if text.startswith("Start grid ("):
            return int(text[len("Start grid ("):].split("/")[0])
    return -1


def row_button(frame, label_start, button):
    """The `button` ("<" or ">") on the row whose centre text starts with
    label_start, and that text."""
    for item in frame.items:
        if item.text.startswith(label_start):
            cy = (item.y0 + item.y1) // 2
            for other in frame.items:
                if other.text == button and other.enabled and other.y0 <= cy <= other.y1:
                    return other, item.text
    return None, None


def set_up_race(j, ai_count):
    """From the main menu: Single player, the Club configuration, the start
    grid's computer drivers replaced by ai_count new ones, a 1-lap race, GO.
    Returns the first frame of the race."""
    with j.step("the main menu: Single player"):
        j.wait_page("entry")
        j.click("Single player")
        j.wait_item("add AI driver")

    with j.step("Track: the Club configuration"):
        j.click("Track")
        j.wait_item("Configuration", enabled=False)
        j.click("Club")
        j.click("OK")
        frame = j.wait_item("add AI driver")
        j.check(frame.find("Club", False) is not None, "the race page does not name the Club configuration")

    with j.step("the grid: its computer drivers out, %d new ones in" % ai_count):
        frame = j.frame()
        while any(kind == "ai (L)" for _, kind, _ in grid_rows(frame)):
            before = grid_count(frame)
            remove = [button for button, kind, _ in grid_rows(frame) if kind == "ai (L)"][-1]
            j.click_at(*remove.centre())
            frame = j.wait(lambda f: grid_count(f) == before - 1 and len(grid_rows(f)) == before - 1, 20,
                           "one driver fewer on the grid")
        for n in range(ai_count):
            before = grid_count(frame)
            j.click("add AI driver")
            frame = j.wait(lambda f: grid_count(f) == before + 1 and len(grid_rows(f)) == before + 1, 20,
                           "one more driver on the grid")
        rows = grid_rows(frame)
        j.check([kind for _, kind, _ in rows] == ["local"] + ["ai (L)"] * ai_count,
                "the grid is not the driver and %d computer drivers: %s" % (ai_count, rows))

    with j.step("one lap"):
        while True:
            button, text = row_button(frame, "race ", "<")
            j.check(button is not None, "no race length row with a \"<\" button")
            if text == "race 1 lap":
                break
            j.click_at(*button.centre())
            frame = j.wait(lambda f: row_button(f, "race ", "<")[1] != text, 10, "the race length to change")
        j.screenshot("race_page")

    with j.step("GO"):
        return start_race(j)


def start_race(j):
    """Clicks GO until the race starts: while the configuration loads the
    page says so, and a person clicks again."""
    deadline = time.monotonic() + 60 * journey.TIME_SCALE
    while True:
        j.click("GO")
        try:
            return j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1, 10, "the race to start")
        except journey.JourneyFailure:
            if time.monotonic() > deadline:
                raise


# The mouse steers (the default control type): the pointer's distance from
# the window's centre line, as a fraction of half the width, is the steering
# before the response curve ("Mouse Non Linear " 0.8 by default).
MOUSE_CURVE = 0.8
# The sanitizer tree's program draws a race several times slower, and the
# mouse driver steers by what each frame shows: in a quarter of the screen
# its frames come two to three times as often (full screen on a loaded
# machine they came a second or two apart, and the car met the wall
# between two looks). skip_first_run's window for journeys that drive.
DRIVING_WINDOW = (640, 512) if journey.TIME_SCALE > 1 else None


def mouse_for_steer(steer):
    """The pointer fraction whose response is `steer` (-1..1)."""
    lo, hi = -1.0, 1.0
    for _ in range(30):
        mid = (lo + hi) / 2
        if MOUSE_CURVE * mid ** 3 + (1 - MOUSE_CURVE) * mid < steer:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def reset_car(j, frame, key="space"):
    """The Reset Car key held until the program took it: the car's gear,
    its angle to the road or its place across it (the steering aim toward
    the centre line) changed, or a refusal ("Can't reset ...") shows; or,
    for a car that stands in neutral where the reset puts it (on its grid
    place, come late to the green), race ticks ran in a pass that began
    with the key down. The key acts as it goes down, so a longer hold does
    no more. Returns that frame."""
    gear = frame.state.get("gear")
    before = [frame.pilot.get(word, 0.0) for word in ("heading", "aim")]
    pressed = j.frame()

    def taken(f):
        after = [f.pilot.get(word, 0.0) for word in ("heading", "aim")]
        read = f.passes >= pressed.passes + 3 and f.state.get("tick", 0) > pressed.state.get("tick", 0)
        return (read or f.state.get("gear") != gear or any(abs(a - b) > 0.02 for a, b in zip(after, before)) or
                any(d.text.startswith("Can't reset") for d in f.drawn))

    return j.hold_until(key, taken, 10, "the car reset")


class MouseDriver:
    """Drives the car as a person with mouse steering does: the pointer's
    place across the window steers, the left button accelerates and the
    right one brakes. Where to steer and how fast to go come from the frame
    dump's pilot words (a look at the road ahead), once a frame: a journey
    it drives keeps the program's frame rate, or a limit no slower than the
    frames the program drew full screen (held to ten frames a second it ran
    wide at the Club hairpin and needed a reset, at twenty the race
    journey's car took 17 s to reach 20 m/s; the race journey draws at
    40 ms a frame in a quarter of the screen, more looks than full screen
    gave)."""

    # A car slower than walking pace for this many ticks of race time with
    # the accelerator in use is stuck (against a wall or another car), when
    # the program has also drawn this many frames meanwhile: on a loaded
    # machine (the sanitizer tree beside other tests) a frame can take a
    # second or more, and the controls are read once a frame.
    STUCK_TICKS = 400
    STUCK_PASSES = 20
    # The driver holds the car to a speed at which it covers at most this
    # far between two looks at the road (the race time between the frames
    # it acted on, the longest of the last LOOKS_KEPT, kept from one
    # drive() to the next): what it steers by is a frame old when the
    # program reads the pointer, and on a loaded machine a frame can take a
    # second of race time, and the next one a tenth of that (five quick
    # frames let the car reach 18 m/s, and the slow one after them put it
    # into a wall).
    LOOK_METRES = 8.0
    LOOKS_KEPT = 30
    LOOK_FLOOR = 6.0

    def __init__(self, j, shift_up="s", reset_key="space", shift_down="x"):
        self.j = j
        self.shift_down = shift_down
        self.held = {1: False, 3: False}
        self.trim = 0.0
        self.pointer = None
        self.shift_up = shift_up
        self.reset_key = reset_key
        self.moving_tick = None
        self.moving_pass = None
        self.reset_tick = None       # race tick when the last reset's first gear was in
        self.fastest_before_reset = 0.0
        self.first_tick = None       # race tick of the first frame drive() acted on
        self.limit = None            # the speed drive() last held the car to
        self.look_tick = None
        self.look_gaps = []

    def button(self, number, down):
        if self.held[number] != down:
            self.j.button(number, down)
            self.held[number] = down

    def release(self):
        for number in (1, 3):
            if self.j.process.poll() is None:
                self.button(number, False)

    def steer_to(self, frame, fraction):
        width, height = frame.window
        x = int(width / 2 + max(-0.98, min(0.98, fraction)) * width / 2)
        if x != self.pointer:
            self.j.move_pointer(x, height // 2)
            self.pointer = x

    def straighten_wheels(self, frame):
        """Before the start: the pointer in the middle, the wheels straight
        along the grid place as a person holds them. Left where the last
        click was, it turned them half a lock, and with a second between two
        looks on a loaded machine the car left the grid into the wall."""
        self.steer_to(frame, 0.0)

    def unstick(self, frame):
        """A car stuck against a wall or another car is put back on the road
        with the Reset Car key, as a person would, and first gear taken again
        (the reset leaves it in neutral, its engine at idle). True when it
        was reset."""
        tick = frame.state.get("tick", 0)
        if self.reset_tick is None:
            self.fastest_before_reset = max(self.fastest_before_reset, frame.state.get("speed", 0.0))
        if frame.state.get("speed", 0.0) > 1.0 or self.moving_tick is None or tick < self.moving_tick:
            self.moving_tick = tick
            self.moving_pass = frame.passes
            return False
        if tick - self.moving_tick < self.STUCK_TICKS or frame.passes - self.moving_pass < self.STUCK_PASSES:
            return False
        print("    stuck at race tick %d (%d frames) after %.1f m/s at most: %s (Reset Car)"
              % (tick, frame.passes - self.moving_pass, self.fastest_before_reset, self.reset_key), flush=True)
        self.j.screenshot("stuck")
        self.button(1, False)
        self.button(3, False)
        # The wheels straight and the trim gone, as a person lets go of the
        # wheel: the trim grew against the wall, and the reset car, driven
        # off with it, met the wall again before the next look.
        self.trim = 0.0
        self.steer_to(frame, 0.0)
        reset_car(self.j, frame, self.reset_key)
        frame = self.j.wait_passes(2)
        if frame.state.get("gear") != 1:
            # The reset was refused (another car beside this one, or one
            # coming up behind): back away from what holds the car, as a
            # person would, and drive on from there.
            refusal = [d.text for d in frame.drawn if d.text.startswith("Can't reset")]
            print("    the reset was refused%s: backing away" % (" (%s)" % refusal[0] if refusal else ""), flush=True)
            frame = self.back_away(frame)
        else:
            # The gearbox takes no request in the first second after a reset.
            reset_tick = frame.state.get("tick", tick)
            frame = self.j.wait_state(lambda s: s["tick"] >= reset_tick + 110, 10, "a second after the reset")
            frame = self.shift_to(frame, 2)
        self.moving_tick = frame.state.get("tick", tick)
        self.moving_pass = frame.passes
        self.reset_tick = self.moving_tick
        return True

    def start_engine(self, frame):
        """A stopped engine (the HUD's "ENGINE STOPPED" and its line naming
        the ignition's key: the idle check stops an engine left without
        input, and a car into a wall between two slow frames stalls) is
        started with that key, the pedals let go, as a person would. True
        when it was stopped."""
        hint = [d.text for d in frame.drawn if d.text.startswith("Press ") and d.text.endswith(" to start the engine")]
        if not hint:
            return False
        key = hint[0][len("Press "):].split(" ")[0].lower()
        print("    the engine stopped at race tick %d: %s (ignition)" % (frame.state.get("tick", 0), key), flush=True)
        self.button(1, False)
        self.button(3, False)
        self.j.hold_until(key, lambda f: not any(d.text == hint[0] for d in f.drawn), 10, "the engine started")
        return True

    def shift_to(self, frame, gear):
        """Shift up or down a gear at a time until the gearbox is in `gear`
        (0 reverse, 1 neutral, 2 first); returns the last frame read. A
        stopped engine is started first, as the HUD asks: a car stuck
        against another stalled, its reset was refused, and with the engine
        stopped no shift down out of neutral showed in 10 s."""
        for _ in range(6):
            now = frame.state.get("gear")
            if now == gear:
                break
            if self.start_engine(frame):
                frame = self.j.wait_passes(2)
                continue
            # The gearbox takes the gear a little after the key.
            frame = self.j.hold_until(self.shift_up if now < gear else self.shift_down,
                                      lambda f: f.state.get("gear") != now, 10, "a gear change from %d" % now)
        return frame

    def back_away(self, frame):
        """Reverse for a second and a half of race time with the wheels
        straight, brake to a stop, then first gear again."""
        self.steer_to(frame, 0.0)
        frame = self.shift_to(frame, 0)
        tick = frame.state.get("tick", 0)
        self.button(1, True)
        try:
            frame = self.j.wait_state(lambda s: s["tick"] >= tick + 150, 20, "the car to back away")
        finally:
            self.button(1, False)
        self.button(3, True)
        try:
            frame = self.j.wait_state(lambda s: s["speed"] < 0.5, 20, "the car to stop after backing away")
        finally:
            self.button(3, False)
        return self.shift_to(frame, 2)

    def step(self, frame, top_speed=None):
        """One look at the frame and the controls set for it."""
        pilot = frame.pilot
        speed = frame.state.get("speed", 0.0)
        if not pilot:
            self.steer_to(frame, 0.0)
            self.button(3, False)
            self.button(1, True)
            return
        aim, steer, target = pilot["aim"], pilot["steer"], pilot["target"]
        if top_speed is not None:
            target = min(target, top_speed)
        # What the pointer gives is scaled down with speed and smoothed: a
        # slow trim makes up the difference.
        self.trim = max(-0.5, min(0.5, self.trim + 0.02 * (aim - steer)))
        self.steer_to(frame, mouse_for_steer(max(-1.0, min(1.0, aim + self.trim))))
        self.button(1, speed < target - 0.3)
        self.button(3, speed > target + 1.5)

    def look_speed(self, frame):
        """The speed at which the car covers LOOK_METRES between two looks,
        from the race ticks between the last frames acted on (None before
        two looks)."""
        tick = frame.state.get("tick")
        if tick is None:
            return None
        if self.look_tick is not None and tick > self.look_tick:
            self.look_gaps = (self.look_gaps + [tick - self.look_tick])[-self.LOOKS_KEPT:]
        self.look_tick = tick
        if not self.look_gaps:
            return None
        # Never below LOOK_FLOOR: with looks 1.3 s apart or more no speed
        # keeps the car on the road by steering alone, and a lap slower
        # than that is no lap.
        return max(self.LOOK_FLOOR, self.LOOK_METRES * 100.0 / max(self.look_gaps))

    def drive(self, until, timeout, what, top_speed=None, look_limit=False):
        """Drives until until(frame) holds; returns that frame. The speed is
        held to top_speed, and with look_limit to what the driver can steer
        at the rate its looks at the road come (look_speed); the speed it
        was last held to is kept in `limit` (None: the pilot's alone)."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        last = -1
        self.look_tick = None
        self.moving_tick = None
        self.moving_pass = None
        self.reset_tick = None
        self.fastest_before_reset = 0.0
        self.first_tick = None
        self.limit = None
        try:
            while True:
                frame = self.j.frame()
                if frame.passes != last:
                    last = frame.passes
                    if self.first_tick is None:
                        self.first_tick = frame.state.get("tick")
                    if until(frame):
                        return frame
                    limit = self.look_speed(frame) if look_limit else None
                    if top_speed is not None:
                        limit = top_speed if limit is None else min(limit, top_speed)
                    self.limit = limit
                    if self.start_engine(frame) or self.unstick(frame):
                        # The ignition's or the reset's wait is no gap
                        # between two looks.
                        self.look_tick = None
                    else:
                        self.step(frame, limit)
                self.j._check_running()
                if time.monotonic() > deadline:
                    raise journey.JourneyFailure("drove %d s without %s; last frame: %s" % (
                        timeout, what, frame.describe()))
                time.sleep(journey.POLL)
        except BaseException:
            self.release()
            raise


def drawn(frame, text):
    return any(d.text == text for d in frame.drawn)


def drawn_texts(frame):
    return [d.text for d in frame.drawn]


PLACE_ENDINGS = ("st", "nd", "rd", "th")


def centre_place(frame):
    """A place ("6th") drawn across the middle of the screen's upper half, as
    the HUD's caption is, or None."""
    width, height = frame.window
    for d in frame.drawn:
        if (d.x0 < width // 2 < d.x1 and height // 8 < d.y0 and d.y1 < height // 2 and d.text[:1].isdigit() and
                d.text[-2:] in PLACE_ENDINGS):
            return d.text
    return None


def place_cone(j):
    """In the layout editor: "Place objects :" turned on, "cone" chosen and
    O held with the pointer low in the middle of the view (the road before
    the car): "objects : 1". Returns the window's width and height."""
    frame = j.frame()
    label = frame.find("Place objects :")
    toggle = [i for i in frame.items if i is not label and i.y0 == label.y0 and i.x0 >= label.x1 - 1]
    j.check(toggle, "no toggle beside \"Place objects :\"")
    j.click_at(*toggle[0].centre())
    j.click("cone")
    width, height = frame.window
    j.point_at(width // 2, height * 29 // 40)
    # The editor reads O as held on a frame.
    j.hold_until("o", lambda f: f.find("objects : 1") is not None, 30, "an item \"objects : 1\"")
    return width, height


def leave_layout_editor(j, marker):
    """Esc in the layout editor (whose page shows `marker`), "yes" when it
    asks about an unsaved layout: the race view again."""
    j.key("Escape")
    frame = j.wait(lambda f: f.find(marker) is None or f.find("yes") is not None, 10, "the editor to close or ask")
    if frame.find("yes") is not None:
        j.click("yes")
    j.wait(lambda f: f.find(marker) is None, 10, "the race view")
