"""Journey: a multiplayer replay whose car skin this computer no longer has.
The program is started to host from the command line ("/host=...", no
master server, a free port of 127.0.0.1); its driver's colours (cfg.txt's
"Colours Name ", a colours file of this script's) name the skin JOURNEY,
which data/skins holds for the moment (another car's purple skin under that
name). GO starts the online race; key 2 and OK keep the multiplayer replay.
The program is closed and the skin removed from data/skins and
data/skins_dds; the script's skin server on 127.0.0.1 holds it.

Three more starts open the replay from the main menu's Replays page, its MPR
list, by clicks, each time asked whether the missing skin is to be
downloaded, with "no", "never", "yes" and "always":
- "never": the replay plays without the skin, asking nothing of the server,
  and cfg.txt keeps "Replay Skins 0" (set back to 1 for the next start, as
  the options page would);
- "yes": the progress line while the server holds its answer, the window
  closes and the replay plays with the skin's colour on the car's body;
  "Replay Skins 1" stays (the skin is then removed again);
- "always": the skin is fetched at once and cfg.txt keeps "Replay Skins 2"."""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from insim_guest import end_host, free_host_port  # noqa: E402
from replay_steps import leave_replay, mpr_playing  # noqa: E402
from skin_steps import (STAND_INS, check_downloaded_colour, close_program, count_near,  # noqa: E402
                        download_with_yes, open_to_question, replay_skins_setting, skin_server, watch_replay)

# Typed after the name the save dialog gives (the track, the race and its
# players), which stays as the start of the replay's name.
SUFFIX = "_journey"
# The default car, "Zento Hatch", and the skin its driver wears.
CAR = "ZHA"
SKIN = "JOURNEY"
MISSING = ["%s_%s" % (CAR, SKIN)]
# The race runs this many ticks before key 2: the replay, from the race's
# start, then lasts long enough to be watched for 150 ticks after its skins
# window (about 210 from its start) with room to spare.
RECORD_TICKS = 400


def colours_file(skin):
    """A colours file (data/colours/<code>_<name>.col): its id and version,
    the 16-byte skin name, four body colours and four rim colours of four
    bytes (red, green, blue, flags)."""
    return (b"KZVCFG" + bytes([0, 251]) + skin.encode("latin-1").ljust(16, b"\0") +
            bytes([160, 160, 160, 0]) * 4 + bytes([80, 80, 80, 0]) * 4)


def skin_files(j):
    """The files of the skin in the skin folders."""
    found = []
    for folder in ("skins", "skins_dds", "skins_x"):
        path = os.path.join(j.run_dir, "data", folder)
        if os.path.isdir(path):
            found += [os.path.join(folder, name) for name in os.listdir(path) if name.upper().startswith(MISSING[0])]
    return found


def remove_skin(j):
    for name in skin_files(j):
        os.remove(os.path.join(j.run_dir, "data", name))
    j.check(not skin_files(j), "the skin's files are still there: %s" % skin_files(j))


def set_replay_skins(j, value):
    """cfg.txt's "Replay Skins " made `value` while the program is closed."""
    path = os.path.join(j.run_dir, "cfg.txt")
    config = journey.read_file_text(path)
    with open(path, "w", encoding="latin-1") as f:
        f.write(re.sub(r"(?m)^Replay Skins .*$", "Replay Skins %d" % value, config))


with journey.Journey("replay_skins_mp") as j:
    stand_in = STAND_INS[0]
    skins = os.path.join(j.run_dir, "data", "skins")
    with j.step("the driver's colours name the skin %s, which data/skins holds for now" % SKIN):
        j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
        with open(os.path.join(j.run_dir, "cfg.txt"), "a") as f:
            f.write("Colours Index -1\nColours Name %s\n" % SKIN)
        os.makedirs(os.path.join(j.run_dir, "data", "colours"), exist_ok=True)
        with open(os.path.join(j.run_dir, "data", "colours", "%s_%s.col" % (CAR, SKIN)), "wb") as f:
            f.write(colours_file(SKIN))
        with open(os.path.join(skins, stand_in[0] + "_DEFAULT.jpg"), "rb") as f:
            body = f.read()
        shutil.copyfile(os.path.join(skins, stand_in[0] + "_DEFAULT.jpg"), os.path.join(skins, MISSING[0] + ".jpg"))

    j.start(args=("/host=Journey Skins", "/usemaster=no", "/port=%d" % free_host_port()))

    with j.step("the host's lobby: GO starts the online race"):
        frame = j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("end host") is not None, 60,
                       "the host's lobby")
        j.check(any(t.startswith("Start grid (1/") for t in frame.texts()),
                "the host's driver is not on the grid: %s" % frame.texts())
        # GO makes the host's driver ready and, with no guest to wait for,
        # starts the race. A click in the first passes of the new host's
        # lobby can be lost: GO still there, it is clicked again.
        for attempt in range(5):
            j.click("GO")
            try:
                j.wait(lambda f: f.state.get("game") == 2 or f.find("GO", True) is None, 5, "GO to be taken")
                break
            except journey.JourneyFailure:
                if attempt == 4:
                    raise
        frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1, 60, "the race to start")

    with j.step("the race runs %d ticks" % RECORD_TICKS):
        first_tick = frame.state["tick"]
        j.wait_state(lambda s: s.get("game") == 2 and s["tick"] > first_tick + RECORD_TICKS, 60,
                     "%d ticks of the race" % RECORD_TICKS)
        j.screenshot("recording")

    with j.step("key 2: the multiplayer replay kept under its name and a typed ending"):
        j.key("2")
        frame = j.wait_item("OK")
        j.check(frame.find("Name of MPR replay to SAVE") is not None,
                "key 2 opened no \"Name of MPR replay to SAVE\": %s" % frame.texts())
        j.type(SUFFIX)
        frame = j.wait(lambda f: any(t.endswith(SUFFIX) for t in f.texts()), 10, "the typed ending in the dialog")
        name = next(t for t in frame.texts() if t.endswith(SUFFIX))
        j.screenshot("save_dialog")
        j.click("OK")
        saved = "Saved MP replay - " + name
        j.wait(lambda f: saved in f.messages, 20, "\"%s\"" % saved)
        path = os.path.join(j.run_dir, "data", "mpr", name + ".mpr")
        j.check(os.path.isfile(path), "no replay file at %s" % path)
        with open(path, "rb") as f:
            j.check((MISSING[0] + "\0").encode() in f.read(), "the replay does not name the skin %s" % MISSING[0])

    with j.step("the Esc menu's end race, end host and yes; the program closed"):
        # The window's close is taken on the main menu, with no session.
        j.key("Escape")
        j.click("end race")
        j.wait(lambda f: f.state.get("game") == 1 and f.find("end host") is not None, 30, "the host's lobby")
        end_host(j)
        close_program(j)

    with j.step("the skin removed from data/skins and data/skins_dds"):
        print("    the skin's files: %s" % skin_files(j), flush=True)
        remove_skin(j)

    server = skin_server(["/%s/512/%s.JPG" % (CAR, MISSING[0])], body)
    try:
        j.start(env={"KZV_SKIN_SERVER": server.address})

        with j.step("the Replays page, MPR, the replay: the question"):
            open_to_question(j, name, MISSING, "skins_question", kind="MPR")

        with j.step("\"never\": the replay plays without the skin"):
            j.click("never")
            before, frame = watch_replay(j, "without_skin", mpr_playing)
            j.check(frame.find("always") is None, "the skins window is still open")
            before_count = count_near(before, frame, stand_in[1])
            j.check(not server.requests(), "the skin server was asked %s" % server.requests())
            leave_replay(j)
            close_program(j)
            setting = replay_skins_setting(j)
            j.check(setting == "0", "after \"never\" cfg.txt has \"Replay Skins %s\", not 0" % setting)
            set_replay_skins(j, 1)

        j.start(env={"KZV_SKIN_SERVER": server.address})

        with j.step("the question again; \"yes\": the progress line while the skin is under way"):
            open_to_question(j, name, MISSING, kind="MPR")
            download_with_yes(j, server, MISSING, "skins_progress")

        with j.step("the window closes and the replay plays with the downloaded skin"):
            after, frame = watch_replay(j, "downloaded_skin", mpr_playing)
            j.check(frame.find("always") is None, "the skins window is still open")
            check_downloaded_colour(j, after, frame, stand_in, before_count)
            j.check(server.requests() == ["GET %s HTTP/1.1" % server.paths[0]],
                    "the skin server was asked %s" % server.requests())
            leave_replay(j)
            close_program(j)
            setting = replay_skins_setting(j)
            j.check(setting == "1", "after \"yes\" cfg.txt has \"Replay Skins %s\", not 1" % setting)
            print("    the downloaded skin's files: %s" % skin_files(j), flush=True)
            remove_skin(j)

        j.start(env={"KZV_SKIN_SERVER": server.address})

        with j.step("the question again; \"always\": the skin fetched at once"):
            open_to_question(j, name, MISSING, kind="MPR")
            asked = len(server.requests())
            j.click("always")
            j.wait_state(mpr_playing, 60, "the replay playing")
            j.check(server.requests()[asked:] == ["GET %s HTTP/1.1" % server.paths[0]],
                    "the skin server was asked %s" % server.requests()[asked:])
            leave_replay(j)
            close_program(j)
            setting = replay_skins_setting(j)
            j.check(setting == "2", "after \"always\" cfg.txt has \"Replay Skins %s\", not 2" % setting)
    finally:
        server.stop()
