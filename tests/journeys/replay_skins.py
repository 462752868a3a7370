"""Journey: a replay whose car skin this computer does not have. A short
race (the driver and one computer driver) is kept with key 2 and watched;
the program is closed and the replay's cars are made to wear a skin that is
in neither data/skins nor data/skins_dds; the program starts again with its
skin server on 127.0.0.1 (this script's own, holding another car's colours
under the skin's name). From the main menu's Replays page the replay's
"play" asks whether the missing skin is to be downloaded, with "no",
"never", "yes" and "always"; "yes" shows the progress line while the server
holds its answer, the skin arrives, the window closes and the replay plays
with the downloaded skin: its colour on the car's body. "Replay Skins "
stays as it was."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from http_server import HttpServer  # noqa: E402
from race_setup import set_up_race  # noqa: E402
from replay_steps import drive_until_saveable, leave_replay, replay_playing, save_replay  # noqa: E402

NAME = "journey_skins"
# The skin served in place of the missing one, chosen among cars whose body
# colour nothing else on the screen has: purple, else magenta.
STAND_INS = [("BPR", (90, 30, 130)), ("SBX", (200, 30, 140))]


def close_program(j):
    j.close_window()
    code = j.wait_exit(30)
    j.check(code == 0, "the program ended with code %d" % code)


def count_near(picture, frame, rgb):
    """Pixels (every second one) in the middle of the window within reach of
    the colour's hue: the car's body under the scene's light."""
    width, height = frame.window
    r0, g0, b0 = rgb
    count = 0
    for y in range(height // 4, height * 7 // 8, 2):
        for x in range(width // 8, width * 7 // 8, 2):
            r, g, b = picture.pixel(x, y)
            # The same order of channels and roughly the same ratios, at any
            # brightness.
            total = r + g + b
            if total < 60:
                continue
            if abs(r / total - r0 / sum(rgb)) < 0.08 and abs(g / total - g0 / sum(rgb)) < 0.08 and \
                    abs(b / total - b0 / sum(rgb)) < 0.08:
                count += 1
    return count


def watch_replay(j, label):
    """A moment of the replay under way, its picture and frame."""
    frame = j.wait_state(replay_playing, 60, "the replay playing")
    tick = frame.state["tick"]
    frame = j.wait_state(lambda s: replay_playing(s) and s["tick"] > tick + 150, 30, "the replay to go on")
    return j.screenshot(label), frame


with journey.Journey("replay_skins") as j:
    j.skip_first_run()
    j.start()
    set_up_race(j, 1)

    with j.step("the race: first gear, the accelerator from the green"):
        drive_until_saveable(j)

    with j.step("key 2, a name typed and OK clicked"):
        save_replay(j, NAME)

    with j.step("the replay with the car's own skin"):
        before, before_frame = watch_replay(j, "own_skin")
        leave_replay(j)
        close_program(j)

    skins = os.path.join(j.run_dir, "data", "skins")
    with j.step("the replay's cars made to wear a skin this computer lacks"):
        # The program needs every car's default skin to start, so the
        # replay is changed instead of the skin folders: every field of the
        # file naming the cars' skin (the session's skin list, the player
        # and colour records) names "JOURNEY", a skin in neither data/skins
        # nor data/skins_dds.
        path = os.path.join(j.run_dir, "data", "spr", NAME + ".spr")
        with open(path, "rb") as f:
            replay = f.read()
        listed = [m.decode() for m in re.findall(rb"([A-Z]{3})_DEFAULT\x00", replay)]
        cars = sorted(set(code for code in listed if code != "HEL"))
        j.check(cars, "the replay's skin list names no car's default skin")
        j.check(replay.count(b"JOURNEY") == 0, "the replay holds \"JOURNEY\" already")
        with open(path, "wb") as f:
            f.write(re.sub(rb"(?<!HEL_)DEFAULT\x00", b"JOURNEY\x00", replay))
        for code in cars:
            for folder, extension in (("skins", "jpg"), ("skins_dds", "dds")):
                j.check(not os.path.exists(os.path.join(j.run_dir, "data", folder, "%s_JOURNEY.%s" % (code, extension))),
                        "%s_JOURNEY is in data/%s" % (code, folder))
        missing = ["%s_JOURNEY" % code for code in cars]
        stand_in = next((s for s in STAND_INS if s[0] not in cars), None)
        j.check(stand_in is not None, "no stand-in colour apart from the replay's cars %s" % cars)
        with open(os.path.join(skins, stand_in[0] + "_DEFAULT.jpg"), "rb") as f:
            body = f.read()
        # The skin server: each missing skin's path (/<code>/512/<CODE>_<SKIN>.JPG)
        # answered with the stand-in's bytes once released, so the progress
        # line shows while a skin is under way; anything else 404.
        paths = ["/%s/512/%s_JOURNEY.JPG" % (code, code) for code in cars]
        server = HttpServer({path: body for path in paths}, content_type="image/jpeg")
        for path in paths:
            server.hold(path)
        print("    %s missing; the server holds %s's skin under their names" % (missing, stand_in[0]), flush=True)
        before_count = count_near(before, before_frame, stand_in[1])

    try:
        j.start(env={"KZV_SKIN_SERVER": "127.0.0.1:%d" % server.port})

        with j.step("the Replays page: the replay's play asks about the missing skin"):
            while j.frame().find("Replays", True) is None:
                j.key("Escape")
                j.wait_passes(2)
            j.click("Replays")
            j.click(NAME)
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
            j.screenshot("skins_question")

        with j.step("\"yes\": the progress line while the skin is under way"):
            j.click("yes")
            progress = "Downloading Skin : %s" % missing[0]
            frame = j.wait(lambda f: any(t.startswith(progress) for t in f.texts()), 30, "\"%s\"" % progress)
            line = next(t for t in frame.texts() if t.startswith(progress))
            j.check(line.endswith("(1/%d)" % len(missing)), "the progress line is %r" % line)
            server.wait_held(paths[0], 10)
            j.check(server.requests() == ["GET %s HTTP/1.1" % paths[0]],
                    "the skin server was asked %s" % server.requests())
            j.screenshot("skins_progress")
            server.release()

        with j.step("the window closes and the replay plays with the downloaded skin"):
            after, frame = watch_replay(j, "downloaded_skin")
            j.check(frame.find("always") is None, "the skins window is still open")
            after_count = count_near(after, frame, stand_in[1])
            print("    %s's body colour: %d pixels before, %d with the downloaded skin" %
                  (stand_in[0], before_count, after_count), flush=True)
            j.check(after_count >= 200 and after_count > 4 * before_count + 50,
                    "the replay's car shows no body colour of the downloaded skin: %d pixels (before %d)" %
                    (after_count, before_count))
            j.check(server.requests() == ["GET %s HTTP/1.1" % path for path in paths],
                    "the skin server was asked %s" % server.requests())
            leave_replay(j)

        with j.step("the setting is as it was: the window asks again next time"):
            close_program(j)
            config = journey.read_file_text(os.path.join(j.run_dir, "cfg.txt"))
            j.check("Replay Skins 1" in config, "cfg.txt has no \"Replay Skins 1\"")
    finally:
        server.stop()
