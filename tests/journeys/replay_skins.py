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
from race_setup import set_up_race  # noqa: E402
from replay_steps import drive_until_saveable, leave_replay, save_replay  # noqa: E402
from skin_steps import (STAND_INS, check_downloaded_colour, close_program, count_near,  # noqa: E402
                        download_with_yes, open_to_question, replay_skins_setting, skin_server, watch_replay)

NAME = "journey_skins"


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
        server = skin_server(["/%s/512/%s_JOURNEY.JPG" % (code, code) for code in cars], body)
        print("    %s missing; the server holds %s's skin under their names" % (missing, stand_in[0]), flush=True)
        before_count = count_near(before, before_frame, stand_in[1])

    try:
        j.start(env={"KZV_SKIN_SERVER": server.address})

        with j.step("the Replays page: the replay's play asks about the missing skin"):
            open_to_question(j, NAME, missing, "skins_question")

        with j.step("\"yes\": the progress line while the skin is under way"):
            download_with_yes(j, server, missing, "skins_progress")

        with j.step("the window closes and the replay plays with the downloaded skin"):
            after, frame = watch_replay(j, "downloaded_skin")
            j.check(frame.find("always") is None, "the skins window is still open")
            check_downloaded_colour(j, after, frame, stand_in, before_count)
            j.check(server.requests() == ["GET %s HTTP/1.1" % path for path in server.paths],
                    "the skin server was asked %s" % server.requests())
            leave_replay(j)

        with j.step("the setting is as it was: the window asks again next time"):
            close_program(j)
            setting = replay_skins_setting(j)
            j.check(setting == "1", "cfg.txt has \"Replay Skins %s\", not 1" % setting)
    finally:
        server.stop()
