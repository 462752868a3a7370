"""What the replay skins journeys share: the script's own skin server on
127.0.0.1, the skins window's question from the Replays page, "yes" with its
progress line, and the replay watched with the colour of a skin counted on
the car's body."""

import os

import journey
from http_server import HttpServer
from replay_steps import replay_playing

# The skin served in place of a missing one, chosen among cars whose body
# colour nothing else on the screen has: purple, else magenta.
STAND_INS = [("BPR", (90, 30, 130)), ("SBX", (200, 30, 140))]


def skin_server(paths, body):
    """The skin server (http_server.py): a GET of one of the paths
    (/<code>/512/<CODE>_<SKIN>.JPG) is answered with the bytes given once
    released (so the progress line shows while a skin is under way),
    anything else with 404; its `paths` are those given."""
    server = HttpServer({path: body for path in paths}, content_type="image/jpeg")
    for path in paths:
        server.hold(path)
    server.paths = list(paths)
    return server


def close_program(j):
    j.close_window()
    code = j.wait_exit(30)
    j.check(code == 0, "the program ended with code %d" % code)


def replay_skins_setting(j):
    """The "Replay Skins " value cfg.txt holds (the program has ended)."""
    config = journey.read_file_text(os.path.join(j.run_dir, "cfg.txt"))
    for line in config.split("\n"):
        if line.startswith("Replay Skins "):
            return line[len("Replay Skins "):].strip()
    return None


def count_near(picture, frame, rgb):
    """Pixels (every second one) in the middle of the window within reach of
    the colour's hue: the car's body under the scene's light."""
    width, height = frame.window
    r0, g0, b0 = rgb
    count = 0
    for r, g, b in picture.pixels(width // 8, height // 4, width * 7 // 8, height * 7 // 8, 2):
        # The same order of channels and roughly the same ratios, at any
        # brightness.
        total = r + g + b
        if total < 60:
            continue
        if abs(r / total - r0 / sum(rgb)) < 0.08 and abs(g / total - g0 / sum(rgb)) < 0.08 and \
                abs(b / total - b0 / sum(rgb)) < 0.08:
            count += 1
    return count


def watch_replay(j, label, playing=replay_playing):
    """A moment of the replay under way with its head-up display drawn (the
    world, built again after a switch between full screen and a window, is
    drawn with it), its picture and frame. `playing` tells a state of the
    replay's kind playing."""
    frame = j.wait_state(playing, 60, "the replay playing")
    tick = frame.state["tick"]
    frame = j.wait_state(lambda s: playing(s) and s["tick"] > tick + 150 and s["hud"] == 1, 30,
                         "the replay to go on")
    print("    the replay seen playing at race tick %d, the picture at %d" % (tick, frame.state["tick"]), flush=True)
    return j.screenshot(label), frame


def open_to_question(j, name, missing, label=None, kind=None):
    """From wherever the menus are: the main menu's Replays page, the kind's
    list ("SPR" or "MPR") when one is given, the replay's row and "play":
    the skins window asks about the missing skins, with its four answers.
    With a label, a screenshot of the question."""
    while j.frame().find("Replays", True) is None:
        j.key("Escape")
        j.wait_passes(2)
    j.click("Replays")
    if kind is not None:
        j.click(kind)
    j.click(name)
    # A click on the selected row plays it, as "play" does.
    frame = j.wait(lambda f: f.find("play", True) is not None or f.find("yes", True) is not None, 30,
                   "the \"play\" button or the skins question")
    if frame.find("yes", True) is None:
        j.click("play")
    frame = j.wait_item("always")
    one = len(missing) == 1
    question = ("One of the skins in the replay has not been found on your computer" if one else
                "Some of the skins in the replay have not been found on your computer")
    download = ("Would you like to download the missing skin?" if one else
                "Would you like to download the missing skins?")
    for text in ("Replay Skins Download", question, download, "Window while connecting :", "no", "never",
                 "yes", "always"):
        j.check(frame.find(text) is not None, "the skins window shows no %r: %s" % (text, frame.texts()))
    if label is not None:
        j.screenshot(label)
    return frame


def download_with_yes(j, server, missing, label):
    """"yes" on the question: the progress line of the first skin while the
    server holds its answer (a screenshot), one request; then the server
    answers."""
    j.click("yes")
    progress = "Downloading Skin : %s" % missing[0]
    frame = j.wait(lambda f: any(t.startswith(progress) for t in f.texts()), 30, "\"%s\"" % progress)
    line = next(t for t in frame.texts() if t.startswith(progress))
    j.check(line.endswith("(1/%d)" % len(missing)), "the progress line is %r" % line)
    server.wait_held(server.paths[0], 10)
    j.check(server.requests() == ["GET %s HTTP/1.1" % server.paths[0]],
            "the skin server was asked %s" % server.requests())
    j.screenshot(label)
    server.release()


def check_downloaded_colour(j, picture, frame, stand_in, before_count):
    """The replay's car wears the downloaded skin: its colour on the body,
    well above what the picture without it showed."""
    after_count = count_near(picture, frame, stand_in[1])
    print("    %s's body colour: %d pixels without the skin, %d with the downloaded skin" %
          (stand_in[0], before_count, after_count), flush=True)
    j.check(after_count >= 200 and after_count > 4 * before_count + 50,
            "the replay's car shows no body colour of the downloaded skin: %d pixels (without it %d)" %
            (after_count, before_count))
