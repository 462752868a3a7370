"""Journey: an InSim program of the script's own drives the windowed program.
The program starts with "/insim=<port>" and the program connects by TCP. Its
IS_MSL lines appear among the messages (sounds 1 and 4 asked for); its
IS_MST "/sp" opens the single-player page and "/ready" starts the race of
the start grid; IS_SCC with the second player's id makes that car the
viewed one (IS_STA byte 11 by TINY_SST, and the picture changes); IS_SFP
128 hides the HUD and shows it again; IS_CPP with flag 8 opens the free
view and IS_CPP without it leaves the free view (IS_STA flag 8 and the
picture). The window is closed: exit code 0, "EXIT" last in deb.log."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

from insim_guest import close_cleanly, Follower, packet, pick_port, tiny  # noqa: E402

IS_STA, IS_SFP, IS_SCC, IS_CPP, IS_MST, IS_RST, IS_NPL, IS_MSL = 5, 7, 8, 9, 13, 17, 21, 40
TINY_SST = 7
STATE_FREE_VIEW, STATE_HUD = 8, 128


def mst(text):
    return packet(68, IS_MST, 0, 0, text.encode("latin-1"))


def msl(text, sound):
    return packet(132, IS_MSL, 0, sound, text.encode("latin-1"))


def camera(flags):
    """IS_CPP at the origin: player and view unchanged, 60 degrees, at
    once."""
    body = struct.pack("<iiiHHHBBfHH", 0, 0, 0, 0, 0, 0, 255, 255, 60.0, 0, flags)
    return packet(32, IS_CPP, 0, 0, body)


def state(guest, req_i):
    """IS_STA by TINY_SST."""
    guest.send(tiny(req_i, TINY_SST))
    return guest.wait_packet(IS_STA, 20, req_i=req_i)


with journey.Journey("insim_race") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    port = pick_port()
    j.start(args=("/insim=%d" % port,))
    guest = None
    try:
        with j.step("an InSim program connects by TCP"):
            j.wait_item("Single player")
            guest = Follower(j, port, "Driver")
            guest.introduce(1)
            j.wait(lambda f: "InSim - TCP : Driver" in f.messages, 20, "the guest's line")

        with j.step("its IS_MSL lines are shown"):
            for text, sound in (("Hello from the pit wall", 1), ("Box this lap", 4)):
                guest.send(msl(text, sound))
                j.wait(lambda f: text in f.messages, 20, "the message %r" % text)
            j.screenshot("insim_lines")

        with j.step("/sp opens the single-player page"):
            guest.send(mst("/sp"))
            j.wait_item("add AI driver")

        with j.step("/ready starts the race"):
            # The grid's cars arrive over a few frames; a ready before that
            # is refused, and the program is asked again.
            for attempt in range(10):
                guest.send(mst("/ready"))
                try:
                    guest.wait_packet(IS_RST, 3)
                    break
                except journey.JourneyFailure:
                    if attempt == 9:
                        raise
            j.wait_state(lambda s: s["game"] == 2, 30, "the race")
            players = []
            for p in guest.seen:
                if p[1] == IS_NPL and p[2] == 0 and p[3] not in players:
                    players.append(p[3])
            j.check(len(players) >= 2, "IS_NPL named %d players" % len(players))
            j.wait(lambda f: f.state["tick"] > 100, 30, "a second of the race")
            first = j.screenshot("first_car")

        with j.step("IS_SCC views the second player's car"):
            guest.send(packet(8, IS_SCC, 0, 0, bytes([players[1], 255])))
            j.wait(lambda f: state(guest, 2)[11] == players[1], 20, "the second car viewed (IS_STA byte 11)")
            second = j.screenshot("second_car")
            j.check(first.region_stats() != second.region_stats(), "the picture did not change with the viewed car")

        with j.step("IS_SFP 128 hides the HUD and shows it again"):
            for on in (0, 1):
                guest.send(packet(8, IS_SFP, 0, 0, struct.pack("<HB", STATE_HUD, on)))
                j.wait_state(lambda s: s["hud"] == on, 20, "hud=%d" % on)
                sta = state(guest, 3 + on)
                j.check(bool(struct.unpack_from("<H", sta, 8)[0] & STATE_HUD) == bool(on),
                        "IS_STA's HUD flag is not %d" % on)
                j.screenshot("hud_%s" % ("shown" if on else "hidden"))

        with j.step("IS_CPP with flag 8 opens the free view, IS_CPP without it leaves it"):
            pictures = []
            for flags, req_i in ((STATE_FREE_VIEW, 5), (0, 6)):
                guest.send(camera(flags))
                shown = flags != 0
                j.wait(lambda f: bool(struct.unpack_from("<H", state(guest, req_i), 8)[0] & STATE_FREE_VIEW) == shown,
                       20, "IS_STA's free view flag %d" % shown)
                pictures.append(j.screenshot("free_view_%s" % ("open" if shown else "left")))
            j.check(pictures[0].region_stats() != pictures[1].region_stats(),
                    "the picture did not change when the free view was left")

        with j.step("close the window"):
            close_cleanly(j)
    finally:
        if guest is not None:
            guest.close()
