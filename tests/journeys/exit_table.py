"""Journey: the program ends when asked, from every state it can be in.

Each row is a state of the program and a way to ask it to end: the window's
close message (as a window manager's close button sends), "/exit" typed in
the message entry or sent by an InSim program (IS_MST), the terminate or
interrupt signal. Every row ends with exit code 0, "EXIT" the last line of
deb.log and cfg.txt written after the request, within 10 s of it, by the
pages' own steps (the main loop's 5 s bound on a plain exit, which logs
"Exit : pages did not close in time", is not what ended it); the time each
took is printed and kept in exit_times.txt in the journey's folder.

One program start serves one exit, so the rows are ordered for what a start
leaves behind: the offline race keeps a replay (key 2) that the replay row
then plays. An online host removes its guests when asked to end, a guest
says goodbye to its host: both before the program ends.

The program runs in a 640 x 480 window (SMALL_WINDOW) but on the entry
screen of a first run, which has no cfg.txt: a row asks for an end and
reads the frame dump, not the picture, and the software driver draws a
quarter of the full screen's pixels for each frame of the menus.

The sanitizer tree runs every row too, with every wait four times as long,
the 10 s limit too.

The error box of a failed start ("Info parameter before start parameter"
for an info parameter before a start parameter) ends on the terminate signal
as its OK does: the start failed, nothing is saved, the exit code is the
failed start's (100), and the box is gone from the screen with the
program."""

import contextlib
import ctypes
import ctypes.util
import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from dedicated_host import DedicatedHost  # noqa: E402
from insim_guest import Follower, free_host_port, packet  # noqa: E402
from race_setup import start_race  # noqa: E402
from replay_steps import drive_until_saveable, open_replay, replay_playing, save_replay  # noqa: E402

IS_MST = 13
BOUND = 10.0
REPLAY = "exit_table"
FAILED_START_CODE = 100
SMALL_WINDOW = (640, 480)


class Table:
    """The rows measured so far."""

    def __init__(self, j):
        self.j = j
        self.rows = []

    def request(self, how, insim=None):
        """Asks the program to end; returns the request's time."""
        j = self.j
        if how == "typed /exit":
            j.open_message_entry()
            j.type("/exit")
        asked = time.monotonic()
        self.asked_wall = time.time()
        if how == "close":
            j.close_window()
        elif how == "SIGTERM":
            j.process.send_signal(signal.SIGTERM)
        elif how == "SIGINT":
            j.process.send_signal(signal.SIGINT)
        elif how == "InSim /exit":
            insim.send(packet(68, IS_MST, 0, 0, b"/exit"))
        elif how == "typed /exit":
            j.key("Return", ends=True)
        else:
            raise journey.JourneyFailure("no exit path %r" % how)
        return asked

    def ends(self, state, how, asked, process=None, run_dir=None, log="deb.log", code=0):
        """The program's end after the request: its code, "EXIT" last in its
        log and cfg.txt written since the request; the row's time kept."""
        j = self.j
        process = process or j.process
        run_dir = run_dir or j.run_dir
        try:
            result = process.wait(timeout=BOUND * journey.TIME_SCALE)
        except subprocess.TimeoutExpired:
            raise journey.JourneyFailure("%s, %s: the program did not end within %d s" % (state, how, BOUND))
        took = time.monotonic() - asked
        j.check(result == code, "%s, %s: the program ended with code %d" % (state, how, result))
        if code == 0:
            lines = journey.read_file_text(os.path.join(run_dir, log)).rstrip("\n").split("\n")
            j.check(lines[-1].endswith(" EXIT"), "%s, %s: the log's last line is %r" % (state, how, lines[-1]))
            # The orderly steps ended it, not the main loop's bound on a
            # page that kept it waiting.
            j.check(not any(line.endswith(" Exit : pages did not close in time") for line in lines),
                    "%s, %s: a page kept the program from closing until the bound" % (state, how))
            written = os.stat(os.path.join(run_dir, "cfg.txt")).st_mtime
            j.check(written >= self.asked_wall - 1, "%s, %s: cfg.txt was not written" % (state, how))
        self.rows.append((state, how, took))
        print("    row: %-36s %-12s ended in %.2f s" % (state, how, took), flush=True)

    def write(self):
        with open(os.path.join(self.j.folder, "exit_times.txt"), "w") as out:
            for state, how, took in self.rows:
                out.write("%s\t%s\t%.2f\n" % (state, how, took))


def insim_start(j, args=(), env=None):
    """The program started with an InSim port, and an InSim program of the
    script's own connected to it."""
    port = free_host_port()
    j.start(env=env, args=tuple(args) + ("/insim=%d" % port,))
    insim = Follower(j, port, "Exit")
    insim.introduce(1)
    return insim


def row(table, state, how, reach, args=(), env=None, first_run=False):
    """One program start: the state reached, the request, the end."""
    j = table.j
    with j.step("%s: %s" % (state, how)):
        if first_run:
            try:
                os.remove(os.path.join(j.run_dir, "cfg.txt"))
            except OSError:
                pass
        else:
            # Each row waits for a state and then for the program's end, not
            # for frames: at ten frames a second the rows end about as soon
            # and the drawing leaves the other tests their processor time.
            j.skip_first_run(frame_time=journey.FRAME_TIME_MS, window=SMALL_WINDOW)
        insim = insim_start(j, args, env) if how == "InSim /exit" else None
        if insim is None:
            j.start(env=env, args=args)
        try:
            reach(j)
            asked = table.request(how, insim)
            table.ends(state, how, asked)
        finally:
            if insim is not None:
                insim.close()


# --- The states ------------------------------------------------------------------

def first_run_page(j):
    j.wait_item("Driver name :", enabled=False)


def main_menu(j):
    j.wait_item("Single player")


def options(j):
    main_menu(j)
    j.click("Options")
    j.wait(lambda f: "options" in f.pages(), 30, "the options page")


def offline_lobby(j):
    """The single-player lobby with the driver on the grid: a layout of one
    start position chosen by an earlier row empties the grid, and "join
    race" puts the driver back."""
    main_menu(j)
    j.click("Single player")
    frame = j.wait(lambda f: f.find("GO", True) is not None or f.find("join race", True) is not None, 30,
                   "the lobby's GO or join race")
    if frame.find("GO", True) is None:
        j.click("join race")
        j.wait_item("GO")


def garage(j):
    offline_lobby(j)
    j.click("Garage")
    j.wait_page("garage")


def layout_chosen(j):
    """Single player, Track, the shipped layout clicked: the exit asked for
    while it loads."""
    offline_lobby(j)
    j.click("Track")
    j.click("KE1_autocross")


def offline_race(j):
    offline_lobby(j)
    start_race(j)
    j.wait_state(lambda s: s.get("hud") == 1, 30, "the race on the screen")


def offline_race_kept(j):
    """The offline race, its replay kept with key 2 for the replay row."""
    offline_race(j)
    drive_until_saveable(j)
    save_replay(j, REPLAY)


def replay(j):
    main_menu(j)
    open_replay(j, REPLAY)
    j.wait_state(lambda s: replay_playing(s) and s.get("hud") == 1, 30, "the replay on the screen")


def lesson(j):
    main_menu(j)
    j.click("Training")
    j.wait_page("training", 30)
    j.click("Slalom sprint")
    j.wait_page("lesson", 30)
    j.click("GO")
    j.wait_state(lambda s: s.get("game") == 2 and s.get("hud") == 1, 60, "the lesson's drive")


def layout_editor(j):
    offline_race(j)
    j.key("shift+u")
    j.wait(lambda f: f.find("Hide Keys :") is not None, 30, "the layout editor")


def host_lobby(j):
    j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("end host") is not None, 60,
           "the host's lobby")


def asked_again(j, action, done, what, attempts):
    """The action, then up to 5 s for done(frame); again while it is not
    done, up to `attempts` times."""
    for attempt in range(attempts):
        action()
        try:
            return j.wait(done, 5, what)
        except journey.JourneyFailure:
            if attempt == attempts - 1:
                raise


def host_race(j):
    host_lobby(j)
    # A click in the first passes of the new host's lobby can be lost.
    asked_again(j, lambda: j.click("GO"), lambda f: f.state.get("game") == 2 or f.find("GO", True) is None,
                "GO to be taken", 5)
    j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1 and s.get("hud") == 1, 60,
                 "the online race on the screen")


def host_args():
    return ("/host=Exit Table", "/usemaster=no", "/port=%d" % free_host_port())


# --- The network rows ------------------------------------------------------------------

class Silent:
    """A TCP listener (and a UDP socket on the same port) on 127.0.0.1 that
    takes connections and never answers: a host that does not answer."""

    def __enter__(self):
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.bind(("127.0.0.1", 0))
        self.port = self.tcp.getsockname()[1]
        self.tcp.listen(4)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", self.port))
        return self

    def __exit__(self, *exc):
        self.tcp.close()
        self.udp.close()
        return False


def exit_table_host(j):
    """An invisible dedicated host with an InSim port, its track loaded."""
    return DedicatedHost(j, free_host_port(), free_host_port(), name="Exit", wait_for="Track loaded")


@contextlib.contextmanager
def joining(j, port):
    """The windowed program started in the with-block joins 127.0.0.1:<port>
    from its autoexec script."""
    folder = os.path.join(j.run_dir, "data", "script")
    os.makedirs(folder, exist_ok=True)
    script = os.path.join(folder, "autoexec.kzv")
    with open(script, "w") as f:
        f.write("mp 127.0.0.1 %d\n" % port)
    try:
        yield
    finally:
        os.remove(script)


def guest_lobby(j):
    j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("leave", True) is not None and
           f.shows("Connections (2)") is not None, 60, "the host's lobby as a guest")


def command(j, line):
    j.open_message_entry()
    j.type(line)
    j.key("Return")


def guest_race(j):
    guest_lobby(j)
    command(j, "/join")
    j.wait(lambda f: any(t.startswith("Start grid (1/") for t in f.texts()), 20, "the driver on the host's grid")
    # The host refuses a ready while the car is on its way: asked again.
    asked_again(j, lambda: command(j, "/ready"), lambda f: f.state.get("game") == 2, "the race", 10)
    j.wait_state(lambda s: s.get("game") == 2 and s.get("car") == 1 and s.get("hud") == 1, 60,
                 "the online race as a guest")


def guest_rows(table, paths, reach, state):
    j = table.j
    for how in paths:
        with exit_table_host(j) as host:
            with joining(j, host.port):
                row(table, state, how, reach)
            with j.step("%s, %s: the host saw the guest leave" % (state, how)):
                host.wait_log("disconnected", 10)


def dedicated_rows(table, paths):
    """A guest (the windowed program) races on an invisible dedicated host;
    the host is asked to end."""
    j = table.j
    for how in paths:
        with exit_table_host(j) as host, j.step("invisible dedicated host in a race: %s" % how):
            j.skip_first_run(frame_time=journey.FRAME_TIME_MS, window=SMALL_WINDOW)
            with joining(j, host.port):
                j.start()
                guest_race(j)
            insim = None
            if how == "InSim /exit":
                insim = Follower(j, host.insim_port, "Exit")
                insim.introduce(1)
            table.asked_wall = time.time()
            asked = time.monotonic()
            if insim is not None:
                insim.send(packet(68, IS_MST, 0, 0, b"/exit"))
            else:
                host.process.send_signal(signal.SIGTERM if how == "SIGTERM" else signal.SIGINT)
            table.ends("invisible dedicated host in a race", how, asked, host.process, host.folder, host.LOG)
            if insim is not None:
                insim.close()
            j.wait(lambda f: f.state.get("game") == 1, 30, "the guest back in the menus")
            j.close_window()
            j.check(j.wait_exit(30) == 0, "the guest did not end cleanly")


def console_rows(table, paths):
    """A dedicated host with its console in a terminal (a pseudo-terminal
    of the script's, the host's controlling terminal): "/exit" typed,
    Ctrl+C and the terminate signal each end it, with the terminal's modes
    as they were before it started and its own screen left."""
    j = table.j
    folder = os.path.join(j.folder, "console")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(journey.default_data_set(j.datagen), folder)
    environment = dict(os.environ, SDL_AUDIODRIVER="dummy", TERM="xterm")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "KZV_JOURNEY_DUMP"):
        environment.pop(name, None)
    # The sanitizer tree's leak check lists the suppressions it used on the
    # terminal after the program has ended (when a library's leak at exit
    # matched one): not the program's output. A leak it does not suppress
    # still fails the row by the exit code.
    environment["LSAN_OPTIONS"] = ":".join(o for o in (os.environ.get("LSAN_OPTIONS"), "print_suppressions=0") if o)

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    for how in paths:
        with j.step("dedicated host in a terminal: %s" % how):
            with open(os.path.join(folder, "cfg.txt"), "w") as f:
                f.write("Welcome Z 0\nWelcome Z 1\n")
            master, slave = pty.openpty()
            before = termios.tcgetattr(slave)
            output = [b""]

            def read(seconds):
                readable, _, _ = select.select([master], [], [], seconds)
                if readable:
                    try:
                        output[0] += os.read(master, 65536)
                    except OSError:
                        pass

            process = subprocess.Popen([j.kzv, "/host=Exit Console", "/dedicated=nogfx", "/usemaster=no",
                                        "/port=%d" % free_host_port()], cwd=folder, env=environment, stdin=slave,
                                       stdout=slave, stderr=slave, preexec_fn=controlling_terminal)
            try:
                deadline = time.monotonic() + 60 * journey.TIME_SCALE
                # The console is up once the terminal is raw and it shows
                # the host's name.
                while termios.tcgetattr(slave)[3] == before[3] or b"Exit Console" not in output[0]:
                    j.check(process.poll() is None, "the console host ended with %s" % process.returncode)
                    j.check(time.monotonic() < deadline, "the console did not come up: %r" % output[0][-200:])
                    read(journey.POLL)
                table.asked_wall = time.time()
                asked = time.monotonic()
                if how == "typed /exit":
                    os.write(master, b"/exit\r")
                elif how == "Ctrl+C":
                    os.write(master, b"\x03")
                else:
                    process.send_signal(signal.SIGTERM)
                while process.poll() is None and time.monotonic() < asked + BOUND * journey.TIME_SCALE:
                    read(journey.POLL)
                table.ends("dedicated host in a terminal", how, asked, process, folder)
                read(0)
                j.check(termios.tcgetattr(slave) == before, "the terminal's modes were not put back")
                j.check(output[0].rstrip().endswith(b"\x1b[?1049l"), "the console's screen was not left: %r" %
                        output[0][-60:])
            finally:
                if process.poll() is None:
                    journey.stop_process(process, 5 * journey.TIME_SCALE)
                os.close(master)
                os.close(slave)


def top_window_count(display_name):
    """How many windows the X root window has (through Xlib): the display
    is the journey's alone, and the program has no window of its own before
    the box of a failed start."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                ctypes.POINTER(ctypes.c_uint)]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise journey.JourneyFailure("cannot open the X display %s" % display_name)
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not xlib.XQueryTree(display, xlib.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            return 0
        if children:
            xlib.XFree(children)
        return count.value
    finally:
        xlib.XCloseDisplay(display)


def error_box_row(table):
    """An info parameter before a start parameter: the error box at start-up,
    then the terminate signal."""
    j = table.j
    with j.step("an error box at start-up: SIGTERM"):
        j.skip_first_run()
        environment = dict(os.environ, DISPLAY=j.display.name, SDL_AUDIODRIVER="dummy", LIBGL_ALWAYS_SOFTWARE="1")
        environment.pop("KZV_JOURNEY_DUMP", None)
        with open(os.path.join(j.folder, "stdout.txt"), "ab") as output:
            j.process = subprocess.Popen([j.kzv, "/laps=50"], cwd=j.run_dir, env=environment,
                                         stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                         preexec_fn=journey._die_with_parent)
        text = "Info parameter before start parameter"
        deadline = time.monotonic() + 30 * journey.TIME_SCALE
        log = os.path.join(j.run_dir, "deb.log")
        while True:
            logged = os.path.exists(log) and text in journey.read_file_text(log)
            if logged and top_window_count(j.display.name) > 0:
                break
            j.check(j.process.poll() is None, "the program ended (%s) without showing its error box" %
                    j.process.returncode)
            j.check(time.monotonic() < deadline, "no error box in 30 s (its text logged: %s)" % logged)
            time.sleep(journey.POLL)
        j.screenshot("error_box")
        table.asked_wall = time.time()
        asked = time.monotonic()
        j.process.send_signal(signal.SIGTERM)
        table.ends("error box at start-up", "SIGTERM", asked, code=FAILED_START_CODE)
        # The program has ended: its box has gone from the screen with it.
        deadline = time.monotonic() + 10 * journey.TIME_SCALE
        while top_window_count(j.display.name) > 0:
            j.check(time.monotonic() < deadline, "the error box is still on the screen 10 s after the program ended")
            time.sleep(journey.POLL)


with journey.Journey("exit_table") as j:
    table = Table(j)
    row(table, "host in its online race (windowed)", "close", host_race, args=host_args())
    row(table, "layout chosen on the Track screen", "SIGTERM", layout_chosen)
    row(table, "offline race", "typed /exit", offline_race)
    row(table, "host in its online race (windowed)", "InSim /exit", host_race, args=host_args())
    row(table, "host in its online race (windowed)", "SIGTERM", host_race, args=host_args())
    row(table, "host in its online race (windowed)", "typed /exit", host_race, args=host_args())
    row(table, "layout chosen on the Track screen", "close", layout_chosen)
    row(table, "layout chosen on the Track screen", "InSim /exit", layout_chosen)
    row(table, "offline race", "SIGTERM", offline_race_kept)
    row(table, "offline race", "close", offline_race)
    row(table, "offline race", "InSim /exit", offline_race)
    row(table, "replay playing", "close", replay)
    row(table, "replay playing", "SIGINT", replay)
    row(table, "entry screen (first run)", "close", first_run_page, first_run=True)
    row(table, "entry screen (first run)", "SIGTERM", first_run_page, first_run=True)
    row(table, "main menu", "typed /exit", main_menu)
    row(table, "main menu", "InSim /exit", main_menu)
    row(table, "options", "close", options)
    row(table, "options", "SIGTERM", options)
    row(table, "garage", "close", garage)
    row(table, "garage", "InSim /exit", garage)
    row(table, "offline lobby", "typed /exit", offline_lobby)
    row(table, "offline lobby", "SIGINT", offline_lobby)
    row(table, "lesson running", "close", lesson)
    row(table, "lesson running", "InSim /exit", lesson)
    row(table, "layout editor open", "close", layout_editor)
    row(table, "layout editor open", "SIGTERM", layout_editor)
    row(table, "host lobby", "close", host_lobby, args=host_args())
    row(table, "host lobby", "InSim /exit", host_lobby, args=host_args())
    with Silent() as silent:
        def connecting(j):
            # The host's silence ends the attempt after 8 s of the
            # program's time; on a loaded machine that can pass before
            # a frame of it is read. Then the user's way: OK, and
            # "connect" again on the form.
            for _ in range(3):
                frame = j.wait(lambda f: f.shows("Connecting") is not None
                               or f.find("Did not receive track info") is not None, 30, "the connect screen")
                if frame.shows("Connecting") is not None:
                    return
                j.click("OK")
                j.click("connect")
            raise journey.JourneyFailure("the connect screen passed before a frame of it was read, three times")
        for how in ("close", "SIGTERM"):
            with joining(j, silent.port):
                row(table, "connecting to a host that does not answer", how, connecting)
    guest_rows(table, ("close", "SIGTERM"), guest_lobby, "guest lobby")
    guest_rows(table, ("close", "InSim /exit"), guest_race, "guest in an online race")
    dedicated_rows(table, ("SIGTERM", "InSim /exit", "SIGINT"))
    console_rows(table, ("typed /exit", "Ctrl+C", "SIGTERM"))
    error_box_row(table)
    table.write()
