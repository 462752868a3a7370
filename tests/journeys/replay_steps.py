"""What the replay journeys share: a race's replay kept with key 2 and the
save dialog's OK, opened from the main menu's Replays page, watched to its
end and left through the Esc menu."""

import os

from race_setup import reset_car

# Key 2 opens the save dialog once the session has run 500 ticks.
SAVE_AFTER_TICKS = 500


def replay_playing(state):
    return state.get("game") == 3 and state.get("replay") == 1


def mpr_playing(state):
    """A multiplayer replay plays in the race's own game state."""
    return state.get("game") == 2 and state.get("replay") == 2


def leave_replay(j):
    """Esc, then the Esc menu's "end race": the menus again."""
    j.key("Escape")
    j.click("end race")
    return j.wait_state(lambda s: s.get("game") == 1, 30, "the menus after the replay")


def escape_to(j, text):
    """Esc, as often as it takes, until a button showing `text` (of the main
    menu) is there."""
    while j.frame().find(text, True) is None:
        j.key("Escape")
        j.wait_passes(2)


def open_replay(j, name):
    """From wherever the menus are: the main menu's Replays page, the
    replay's row, "play"."""
    escape_to(j, "Replays")
    j.click("Replays")
    j.click(name)
    # A click on the selected row plays it, as "play" does.
    frame = j.wait(lambda f: replay_playing(f.state) or f.find("play", True) is not None, 30,
                   "the replay playing or the \"play\" button")
    if not replay_playing(frame.state):
        j.click("play")
    return j.wait_state(replay_playing, 60, "the replay %s playing" % name)


def leave_grid(j, shift_up="s"):
    """First gear (the shift_up key), then the accelerator from the green
    (before it, the start is false and takes the driver out). Returns the
    frame of the green.

    On a loaded machine (the sanitizer tree beside other tests) the red
    lamps can come and go between two frames the journey reads, and the
    idle check may stop the engine of a car left in gear meanwhile. Come
    late to the green, the driver does what a person would: Reset Car (the
    car in neutral, its engine at idle), and a second later first gear."""
    frame = j.wait(lambda f: f.pilot and 1 <= f.pilot["lights"] <= 4, 40, "a red lamp of the start lights")
    if frame.pilot["lights"] == 4:
        print("    the red lamps came and went between two frames read: Reset Car, then first gear", flush=True)
        reset_tick = reset_car(j, frame).state["tick"]
        # The gearbox takes no request in the first second after a reset.
        j.wait_state(lambda s: s["tick"] >= reset_tick + 110, 10, "a second after the reset")
        return j.hold_until(shift_up, lambda f: f.state["gear"] == 2, 10, "first gear after shift up")
    j.hold_until(shift_up, lambda f: f.state["gear"] == 2, 10, "first gear after shift up")
    return j.wait(lambda f: f.pilot and f.pilot["lights"] == 4, 40, "the green")


def drive_until_saveable(j):
    """Leaves the grid and holds the accelerator (the left mouse button at
    the window's centre) until the car is under way, then lets it roll on
    until key 2 can save. (Held to the save, the straight-ahead car met the
    first bend's wall between two frames a second apart on a loaded
    machine, and its engine stopped.)"""
    frame = leave_grid(j)
    first_tick = frame.state["tick"]
    width, height = frame.window
    j.move_pointer(width // 2, height // 2)
    j.button(1, True)
    try:
        j.wait_state(lambda s: s["speed"] > 8.0, 60, "the car under way")
    finally:
        j.button(1, False)
    j.wait_state(lambda s: s["tick"] > first_tick + SAVE_AFTER_TICKS, 60, "the race long enough to save")


def save_replay(j, name):
    """Key 2, the name typed, OK: the file and its message. Returns the race
    tick the replay ends at."""
    j.key("2")
    frame = j.wait_item("OK")
    j.check(frame.find("Name of SPR replay to SAVE") is not None,
            "key 2 opened no \"Name of SPR replay to SAVE\": %s" % frame.texts())
    saved_tick = frame.state["tick"]
    j.type(name)
    j.wait(lambda f: f.shows(name) is not None, 10, "the typed name in the dialog")
    j.screenshot("save_dialog")
    j.click("OK")
    saved = "Saved SP replay - " + name
    j.wait(lambda f: saved in f.messages, 20, "\"%s\"" % saved)
    path = os.path.join(j.run_dir, "data", "spr", name + ".spr")
    j.check(os.path.isfile(path) and os.path.getsize(path) > 0, "no replay file at %s" % path)
    return saved_tick


def watch_replay(j, name, end_tick, label, fast=True):
    """The replay opened from the Replays page, watched to its recorded end
    (at four times normal speed when fast) and left."""
    frame = open_replay(j, name)
    if fast:
        speed_up(j)
    play_to_end(j, frame, end_tick, label)
    leave_replay(j)


def speed_up(j, presses=2):
    """F3 doubles a playing replay's speed, once a press (two presses: four
    times normal speed), each told by a message line ("Time x 2.000"). The
    replay's ticks and its state checks are the same at any speed; fewer
    frames show them. Leaving the replay's session sets normal speed again."""
    speed = 1.0
    for _ in range(presses):
        speed *= 2
        shown = "%.3f" % speed
        j.key("F3")
        j.wait(lambda f: any(m.endswith(shown) for m in f.messages), 10, "the replay speed %s" % shown)


def play_to_end(j, frame, end_tick, label):
    """Watches the replay until its race tick reaches end_tick: the HUD is
    drawn, the car's speed changes, the screen shows the scene."""
    speeds = set()
    highest = [frame.state["tick"]]

    def watch(f):
        if replay_playing(f.state) and f.state["hud"] == 1:
            speeds.add(round(f.state["speed"], 1))
            highest[0] = max(highest[0], f.state["tick"])
        return highest[0] >= end_tick - 5

    frame = j.wait(watch, 60, "the replay's recorded end (tick %d)" % end_tick)
    picture = j.screenshot(label)
    width, height = frame.window
    _, variance, colours = picture.region_stats(width // 8, height // 5, width * 7 // 8, height * 4 // 5)
    j.check(variance > 150 and colours > 200, "the replay shows no scene: variance %.0f, %d colours" %
            (variance, colours))
    # A short race watched at four times speed on a busy machine shows few
    # frames: the speeds seen must differ, not be many.
    j.check(len(speeds) >= 3 and max(speeds) - min(speeds) >= 2.0,
            "the car's speed hardly changed in the replay: %s" % sorted(speeds))
