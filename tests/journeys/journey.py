"""The journey tests' driver: runs the built program in a fresh run folder on
an X display and uses it as a person does, through X input events (the XTest
extension, sent over the script's own X connection: x_client.py) on its real
window, reading back what the program shows.

Where the buttons are comes from the program's test-only frame dump
(KZV_JOURNEY_DUMP, docs/journeys.md): after each main-loop pass it writes the
page chain, a few state words and every interface item with its text and its
rectangle in window pixels. A journey finds a button by its text and clicks
its centre, and waits for pages, items and states in the dump; every wait is
bounded. Pictures are taken of the X root window (over the script's X
connection) and judged by measurable properties.

A journey script:

    import journey
    with journey.Journey("first_run") as j:
        j.start()
        with j.step("agree to the licence"):
            j.wait_item("agree")
            j.click("agree")
        ...

On a failure the step, the last screenshot and deb.log's tail are printed and
the script exits with 1. Every process the journey started is ended, by its
id, whatever happens (the with-block, SIGTERM and SIGINT).

Only the standard library: run with /usr/bin/python3.
"""

import contextlib
import ctypes
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import x_client


# Defaults for the paths CTest passes; a journey run by hand from the source
# tree finds the GCC tree's programs.
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The tree's data set is named and written by tools/data_set.py.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import data_set  # noqa: E402
DEFAULT_KZV = os.path.join(SOURCE_DIR, "build", "app", "kzv")
DEFAULT_DATAGEN = os.path.join(SOURCE_DIR, "build", "tools", "kzv_datagen")

# How often the dump is read while waiting (seconds), where the script has
# no word from the kernel when a new one is in place; the journeys' other
# waits (a log line, a file, another program) poll this often too.
POLL = 0.03
# With that word, a wait still looks this often (seconds) whether the
# program is running and whether a condition that reads more than the dump
# holds.
FRAME_WAIT_CAP = 0.25
# The sanitizer tree is several times slower: every bound is multiplied by
# KZV_JOURNEY_TIME_SCALE (set by CTest there).
TIME_SCALE = float(os.environ.get("KZV_JOURNEY_TIME_SCALE", "1"))
# The frame limit ("Min Frame Time ", ms, cfg.txt) a journey may ask for in
# skip_first_run: ten frames a second, the slowest the setting allows, for a
# journey that reads the frame dump, the screen or the log while race time
# or another program's events pass, as each frame the software driver draws
# costs processor time the other tests need. A key such a journey holds is
# held until the program took it (hold_until), so the hold does not grow
# with the frame time. Not for a journey whose steps are clicks and keys a
# few frames apart (it waits for frames, not time, and only takes longer),
# or one the mouse driver steers for long (it looks at the road once a
# frame): they keep the program's default, or (the race journey) a limit
# no slower than the frames it drew full screen, in a smaller window.
# docs/ci_time.md has the measurements.
FRAME_TIME_MS = 100
# A typed character's key: pressed, then released half of this later
# (seconds).
TYPE_DELAY = 0.03


class JourneyFailure(Exception):
    pass


# --- The frame dump ---------------------------------------------------------

class Item:
    """One interface item of a frame: kind, enabled (it reacts to the mouse),
    its rectangle in window pixels and the text it shows (colour codes
    removed; tick boxes "1" ticked, "0" not)."""

    def __init__(self, kind, enabled, x0, y0, x1, y1, text):
        self.kind = kind
        self.enabled = enabled
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.text = text

    def centre(self):
        return (self.x0 + self.x1) // 2, (self.y0 + self.y1) // 2

    def __repr__(self):
        return "Item(%d, %d, (%d,%d)-(%d,%d), %r)" % (self.kind, self.enabled, self.x0, self.y0, self.x1, self.y1,
                                                   self.text)


class Frame:
    """The dump of one pass: items (the interface items), drawn (every text
    drawn in the pass, kind -1), messages, hud (the HUD's notice) and state."""

    def __init__(self, text):
        self.passes = -1
        self.page = ""
        self.state = {}
        self.window = (0, 0)
        self.items = []
        self.drawn = []
        self.messages = []
        self.hud = ""
        # The start lamps' panels as drawn in the pass: (x0, y0, x1, y1) in
        # window pixels, or None.
        self.lamps = None
        # The driven car's pilot words (app/journey_race_words.h), empty
        # while it has none.
        self.pilot = {}
        for line in text.split("\n"):
            word, _, rest = line.partition(" ")
            if word == "pass":
                self.passes = int(rest)
            elif word == "page":
                self.page = rest
            elif word == "state":
                for pair in rest.split():
                    key, _, value = pair.partition("=")
                    self.state[key] = float(value) if "." in value else int(value)
            elif word == "window":
                w, h = rest.split()
                self.window = (int(w), int(h))
            elif word == "item":
                fields = rest.split(" ", 6)
                if len(fields) == 6:
                    fields.append("")
                numbers = [int(f) for f in fields[:6]]
                self.items.append(Item(*numbers, fields[6]))
            elif word == "text":
                fields = rest.split(" ", 4)
                if len(fields) == 5:
                    self.drawn.append(Item(-1, 0, *[int(f) for f in fields[:4]], fields[4]))
            elif word == "message":
                self.messages.append(rest)
            elif word == "hud":
                self.hud = rest
            elif word == "lamps":
                self.lamps = tuple(int(f) for f in rest.split())
            elif word == "pilot":
                for pair in rest.split():
                    key, _, value = pair.partition("=")
                    self.pilot[key] = float(value) if "." in value else int(value)

    def pages(self):
        """The page chain, top-level page first."""
        return self.page.split("/") if self.page else []

    def find(self, text, enabled=None):
        """The topmost item showing exactly `text` (later items lie on top),
        or None; `enabled` True/False asks for an item that does / does not
        react to the mouse."""
        for item in reversed(self.items):
            if item.text == text and (enabled is None or item.enabled == enabled):
                return item
        return None

    def texts(self):
        return [item.text for item in self.items if item.text]

    def shows(self, text):
        """The first text drawn in the pass (items, HUD, messages: everything
        drawn as text) that holds `text`, as an Item of kind -1; or None."""
        for drawn in self.drawn:
            if text in drawn.text:
                return drawn
        return None

    def describe(self):
        lines = ["pass %d, page %s, state %s" % (self.passes, self.page, self.state)]
        lines += ["  %r" % item for item in self.items]
        lines += ["  text %r at (%d,%d)-(%d,%d)" % (d.text, d.x0, d.y0, d.x1, d.y1) for d in self.drawn]
        lines += ["  message %r" % m for m in self.messages]
        if self.hud:
            lines.append("  hud %r" % self.hud)
        return "\n".join(lines)


# --- Screenshots --------------------------------------------------------------

class Picture:
    """An RGB picture: width, height and rows of bytes (3 a pixel)."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def pixels(self, x0=0, y0=0, x1=None, y1=None, step=2):
        """The (r, g, b) of every `step`-th pixel of the rectangle (clipped to
        the picture), row by row: sliced out of the rows, not read a pixel
        at a time."""
        x1 = min(self.width, self.width if x1 is None else x1)
        y1 = min(self.height, self.height if y1 is None else y1)
        x0, y0 = max(0, x0), max(0, y0)
        if x0 >= x1:
            return
        rgb = self.rgb
        for y in range(y0, y1, step):
            start = (y * self.width + x0) * 3
            end = (y * self.width + x1) * 3
            yield from zip(rgb[start:end:3 * step], rgb[start + 1:end:3 * step], rgb[start + 2:end:3 * step])

    def region_stats(self, x0=0, y0=0, x1=None, y1=None, step=2):
        """Mean colour (r, g, b), the luminance variance and the count of
        distinct colours of the rectangle, every `step`-th pixel."""
        n = 0
        sums = [0, 0, 0]
        lum = 0.0
        lum2 = 0.0
        colours = set()
        for colour in self.pixels(x0, y0, x1, y1, step):
            r, g, b = colour
            sums[0] += r
            sums[1] += g
            sums[2] += b
            v = 0.299 * r + 0.587 * g + 0.114 * b
            lum += v
            lum2 += v * v
            if len(colours) < 4096:
                colours.add(colour)
            n += 1
        if n == 0:
            return (0, 0, 0), 0.0, 0
        mean = lum / n
        return tuple(s / n for s in sums), lum2 / n - mean * mean, len(colours)

    def variance(self, *box):
        return self.region_stats(*box)[1]

    def difference(self, other, x0=0, y0=0, x1=None, y1=None, step=2):
        """The mean absolute difference of luminance (0..255) between this
        picture and another of the same size over the rectangle, every
        `step`-th pixel."""
        n = 0
        total = 0.0
        for (r, g, b), (r2, g2, b2) in zip(self.pixels(x0, y0, x1, y1, step), other.pixels(x0, y0, x1, y1, step)):
            total += abs(0.299 * r + 0.587 * g + 0.114 * b - (0.299 * r2 + 0.587 * g2 + 0.114 * b2))
            n += 1
        return total / n if n else 0.0

    def save_png(self, path):
        """The whole picture as a PNG file. A record for people to look at:
        zlib's fastest level: on a race shot a third of level 6's time
        (38 against 105 ms) for a file two fifths larger (760 against
        530 kB)."""
        stride = self.width * 3
        rows = memoryview(self.rgb)
        raw = bytearray((stride + 1) * self.height)  # each row after its filter byte 0
        for y in range(self.height):
            start = y * (stride + 1) + 1
            raw[start:start + stride] = rows[y * stride:(y + 1) * stride]

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def picture_of(pixels):
    """A TrueColor ZPixmap (24 or 32 bits a pixel) as a Picture:
    x_client.ScreenPixels, or anything with its fields."""
    width, height, line = pixels.width, pixels.height, pixels.bytes_per_line
    bits_per_pixel, (red_mask, green_mask, blue_mask) = pixels.bits_per_pixel, pixels.masks
    if bits_per_pixel not in (24, 32):
        raise JourneyFailure("unexpected screen picture: %d bits a pixel" % bits_per_pixel)
    data = pixels.data
    pixel_bytes = bits_per_pixel // 8
    rgb = bytearray(width * height * 3)
    if pixel_bytes == 4 and pixels.byte_order == 0 and (red_mask, green_mask, blue_mask) == (0xff0000, 0xff00, 0xff):
        # The usual case: B G R X bytes, sliced a whole picture at a time
        # (the rows put end to end first where they have padding).
        if line != width * 4:
            data = b"".join(data[y * line:y * line + width * 4] for y in range(height))
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return Picture(width, height, rgb)

    def shift_of(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift_of(red_mask), shift_of(green_mask), shift_of(blue_mask)
    order = "little" if pixels.byte_order == 0 else "big"
    for y in range(height):
        for x in range(width):
            i = y * line + x * pixel_bytes
            v = int.from_bytes(data[i:i + pixel_bytes], order)
            o = (y * width + x) * 3
            rgb[o] = (v & red_mask) >> rs
            rgb[o + 1] = (v & green_mask) >> gs
            rgb[o + 2] = (v & blue_mask) >> bs
    return Picture(width, height, rgb)


# --- Run folder and display -----------------------------------------------

def journey_parent(kzv):
    """Where a journey's folder goes: KZV_JOURNEY_DIR, else the current
    folder; a run by hand from the source tree writes below the program's
    build tree instead (<build>/journeys), so that the source tree stays as
    it was committed."""
    given = os.environ.get("KZV_JOURNEY_DIR")
    if given:
        return os.path.abspath(given)
    here = os.path.realpath(os.getcwd())
    build = os.path.realpath(os.path.dirname(os.path.dirname(kzv)))
    source = os.path.realpath(SOURCE_DIR)

    def within(path, folder):
        return path == folder or path.startswith(folder + os.sep)

    if within(here, source) and not within(here, build):
        return os.path.join(build, "journeys")
    return here


def default_data_set(datagen):
    """The generator's data set for this build of it, written once beside it
    (the same folder the test programs copy theirs from) and copied into
    each run folder."""
    try:
        return data_set.default_data_set(datagen, timeout=300 * TIME_SCALE)
    except RuntimeError as error:
        raise JourneyFailure(str(error))


def _lock_name(display):
    safe = "".join(c if c.isalnum() else "_" for c in display)
    return "/tmp/kzv-test-display-%s.lock" % safe


class Display:
    """An X display taken for the journey alone: one of KZV_TEST_DISPLAYS
    (tools/with_display.sh) locked as the test programs lock them, else
    DISPLAY, else a private Xvfb started here."""

    def __init__(self):
        self.name = None
        self.lock = None
        self.server = None

    def take(self, timeout):
        pool = os.environ.get("KZV_TEST_DISPLAYS", "").split()
        if not pool and os.environ.get("DISPLAY"):
            pool = [os.environ["DISPLAY"]]
        if not pool:
            self._start_server()
            return
        deadline = time.monotonic() + timeout
        while True:
            for display in pool:
                fd = os.open(_lock_name(display), os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError:
                    os.close(fd)
                    continue
                self.name = display
                self.lock = fd
                return
            if time.monotonic() > deadline:
                raise JourneyFailure("no X display of %s came free in %d s" % (pool, timeout))
            time.sleep(0.05)

    def _start_server(self):
        for n in range(201, 300):
            if os.path.exists("/tmp/.X%d-lock" % n):
                continue
            self.server = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           preexec_fn=_die_with_parent)
            self.name = ":%d" % n
            for _ in range(100):
                if os.path.exists("/tmp/.X11-unix/X%d" % n):
                    return
                if self.server.poll() is not None:
                    break
                time.sleep(0.05)
            stop_process(self.server, 2)
            self.server = None
        raise JourneyFailure("could not start an Xvfb server")

    def release(self):
        if self.server is not None:
            stop_process(self.server, 2)
            self.server = None
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None


def _thread_waits(pid):
    """Each thread of a process: its name, state and the kernel function it
    waits in (a start that drew no first frame: where it stands)."""
    lines = []
    try:
        tasks = sorted(os.listdir("/proc/%d/task" % pid), key=int)
    except OSError:
        return "  (the process is gone)"
    for task in tasks:
        folder = "/proc/%d/task/%s" % (pid, task)
        try:
            with open(folder + "/stat") as f:
                stat = f.read()
            with open(folder + "/wchan") as f:
                wchan = f.read().strip()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2:].split(" ")[0]
        lines.append("  %s %s %s %s" % (task, name, state, wchan))
    return "\n".join(lines)


def _die_with_parent():
    """In a started child: it gets SIGKILL when the journey's process dies,
    even by SIGKILL (a CTest time-out), so no program is left running."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


def stop_process(process, grace):
    """Ends one process we started, by its id: SIGTERM, then SIGKILL."""
    if process.poll() is not None:
        return
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)
    except ProcessLookupError:
        pass


class DumpWatch:
    """Word from the kernel (inotify) each time a file is renamed into the
    frame dump's folder, as the program puts each new dump in place: a wait
    sleeps until the next frame instead of reading the dump on a clock.
    Without inotify it falls back to sleeping POLL seconds."""

    _IN_NONBLOCK_CLOEXEC = 0o4000 | 0o2000000
    _IN_MOVED_TO = 0x80

    def __init__(self, folder):
        self.fd = -1
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            fd = libc.inotify_init1(self._IN_NONBLOCK_CLOEXEC)
            if fd < 0:
                return
            if libc.inotify_add_watch(fd, os.fsencode(folder), self._IN_MOVED_TO) < 0:
                os.close(fd)
                return
            self.fd = fd
        except (AttributeError, OSError):
            self.fd = -1

    def sleep(self, seconds):
        """Until a file was renamed into the folder since the last call, or
        `seconds` (at most FRAME_WAIT_CAP) passed."""
        if self.fd < 0:
            time.sleep(min(seconds, POLL))
            return
        if select.select([self.fd], [], [], max(0.0, min(seconds, FRAME_WAIT_CAP)))[0]:
            try:
                while os.read(self.fd, 4096):
                    pass
            except BlockingIOError:
                pass

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


# --- The journey ------------------------------------------------------------

class Journey:
    """One journey: a run folder, a display, the program and its window."""

    def __init__(self, name, kzv=None, datagen=None):
        """The programs: the arguments, else the journey script's command
        line (kzv, then kzv_datagen; CTest passes both), else the GCC tree's."""
        self.name = name
        argv = sys.argv[1:]
        self.kzv = os.path.abspath(kzv or (argv[0] if len(argv) > 0 else DEFAULT_KZV))
        self.datagen = os.path.abspath(datagen or (argv[1] if len(argv) > 1 else DEFAULT_DATAGEN))
        self.folder = os.path.join(journey_parent(self.kzv), "journey_" + name)
        self.run_dir = os.path.join(self.folder, "run")
        self.dump_path = os.path.join(self.folder, "frame.txt")
        self.shot_dir = os.path.join(self.folder, "shots")
        self.display = Display()
        # The journey's own connection to the display, opened once it is
        # taken (x_client.XClient).
        self.x = None
        self.process = None
        self.window = None
        # The pass dumped when each key was last let go (see key_down).
        self.released = {}
        self.current_step = "setting up"
        self.last_shot = None
        self.shot_count = 0
        self.started = time.monotonic()
        self._old_handlers = {}
        self._dump_watch = None
        # The last dump read and its Frame: a dump read again unchanged is
        # not parsed again.
        self._last_dump = (None, None)

    # -- set-up and clean-up

    def __enter__(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            self._old_handlers[sig] = signal.signal(sig, self._on_signal)
        try:
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.shot_dir)
            data_set = default_data_set(self.datagen)
            shutil.copytree(data_set, self.run_dir)  # copy2 keeps the file times the program compares
            self.display.take(120 * TIME_SCALE)
            self.x = x_client.XClient(self.display.name)
            self._dump_watch = DumpWatch(self.folder)
        except BaseException:
            self.cleanup()
            raise
        return self

    def __exit__(self, kind, value, trace):
        failed = kind is not None
        if failed and kind not in (SystemExit, KeyboardInterrupt):
            self.report(value)
        self.cleanup()
        if failed and kind not in (SystemExit, KeyboardInterrupt):
            sys.exit(1)
        if not failed:
            print("journey %s passed in %.1f s" % (self.name, time.monotonic() - self.started))
        self.append_times()
        return False

    def append_times(self):
        """With KZV_TEST_TIMES=<file>, appends "journey_<name> <wall> <cpu>"
        (seconds; the processor time of this script and of the programs it
        waited for), as the test programs do (tests/test_main.cpp)."""
        path = os.environ.get("KZV_TEST_TIMES")
        if not path:
            return
        own = resource.getrusage(resource.RUSAGE_SELF)
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime
        line = "journey_%s %.2f %.2f\n" % (self.name, time.monotonic() - self.started, cpu)
        with open(path, "a") as out:
            out.write(line)

    def _on_signal(self, sig, frame):
        self.cleanup()
        sys.exit(128 + sig)

    def cleanup(self):
        if self.process is not None:
            stop_process(self.process, 5 * TIME_SCALE)
        if self.x is not None:
            self.x.close()
            self.x = None
        if self._dump_watch is not None:
            self._dump_watch.close()
            self._dump_watch = None
        self.display.release()
        for sig, handler in self._old_handlers.items():
            signal.signal(sig, handler)
        self._old_handlers = {}

    def report(self, error):
        print("JOURNEY %s FAILED at step: %s" % (self.name, self.current_step))
        print("  %s" % error)
        frame = self._read_frame()
        if frame is not None:
            print("last frame dump:\n" + frame.describe())
        try:
            self.screenshot("failure")
        except Exception as e:  # the report goes on without the picture
            print("  (no screenshot: %s)" % e)
        print("last screenshot: %s" % self.last_shot)
        print("run folder: %s" % self.run_dir)
        print("deb.log tail:")
        print(self.log_tail(30))

    def log_tail(self, lines):
        try:
            with open(os.path.join(self.run_dir, "deb.log"), "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            return "  (no deb.log)"
        return "\n".join("  " + line for line in text.rstrip("\n").split("\n")[-lines:])

    @contextlib.contextmanager
    def step(self, name):
        """A named step: a failure inside it is reported with its name."""
        self.current_step = name
        print("[%6.1f s] %s" % (time.monotonic() - self.started, name), flush=True)
        yield

    def skip_first_run(self, driver="Jo Tester", frame_time=None, window=None):
        """Writes a cfg.txt that names a driver and has seen the first-run
        pages, so the program starts on the main menu, its frames held to
        frame_time ms (None: the program's default), in a window of
        window = (width, height) pixels at the screen's top left (None: full
        screen). The rest of the file is filled with defaults and written
        back at the exit, so later starts keep it."""
        with open(os.path.join(self.run_dir, "cfg.txt"), "w") as f:
            f.write("Welcome Z 0\nPly Name %s\n" % driver)
            if frame_time is not None:
                f.write("Min Frame Time %d\n" % frame_time)
            if window is not None:
                f.write("Start Windowed 1\nWindow 0 0 %d %d\n" % window)

    # -- the program

    def start(self, env=None, args=()):
        """Starts the program in the run folder with the frame dump on and
        waits for its window and first frame."""
        with self.step("start the program"):
            environment = dict(os.environ)
            environment.update({
                "DISPLAY": self.display.name,
                "KZV_JOURNEY_DUMP": self.dump_path,
                "LIBGL_ALWAYS_SOFTWARE": "1",
                "SDL_AUDIODRIVER": "dummy",
                "LP_NUM_THREADS": "0",
            })
            environment.pop("KZV_START_RACE", None)
            environment.update(env or {})
            try:
                os.remove(self.dump_path)
            except OSError:
                pass
            self.window = None
            self.released = {}
            with open(os.path.join(self.folder, "stdout.txt"), "ab") as output:
                self.process = subprocess.Popen([self.kzv] + list(args), cwd=self.run_dir, env=environment,
                                                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                                preexec_fn=_die_with_parent)
            try:
                self.wait(lambda f: f.passes > 0, 60, "the first frame")
            except JourneyFailure:
                print("the program's threads, where each waits:\n%s" % _thread_waits(self.process.pid), flush=True)
                raise
            self.window = self._find_window(30)
            self.focus()

    def _xdotool(self, *args, check=True):
        """xdotool, for what the script's own X connection does not do
        (a key or character with no key of its own on the keyboard map)."""
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display.name),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30 * TIME_SCALE)
        if check and result.returncode != 0:
            raise JourneyFailure("xdotool %s: %s" % (" ".join(map(str, args)), result.stderr.decode().strip()))
        return result.stdout.decode()

    def _find_window(self, timeout):
        deadline = time.monotonic() + timeout * TIME_SCALE
        while time.monotonic() < deadline:
            self._check_running()
            window = self.x.find_window(self.process.pid)
            if window is not None:
                return window
            time.sleep(0.1)
        raise JourneyFailure("the program's window did not show in %d s" % timeout)

    def focus(self):
        """Gives the window the keyboard focus (a bare X server has no window
        manager that would)."""
        self.x.focus(self.window, 30 * TIME_SCALE)

    def _keep_focus(self):
        """Key events go to the window with the focus: taken back when the
        window lost it."""
        if self.x.focused() != self.window:
            self.focus()

    def _check_running(self):
        if self.process is not None and self.process.poll() is not None:
            raise JourneyFailure("the program ended with code %d" % self.process.returncode)

    def wait_exit(self, timeout):
        """The program's exit code once it ends by itself within timeout."""
        try:
            code = self.process.wait(timeout=timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            raise JourneyFailure("the program did not end within %d s" % timeout)
        return code

    # -- reading what it shows

    def _read_frame(self):
        try:
            with open(self.dump_path, "rb") as f:
                dump = f.read()
        except OSError:
            return None
        if dump != self._last_dump[0]:
            self._last_dump = (dump, Frame(dump.decode("latin-1")))
        return self._last_dump[1]

    def frame(self):
        """The latest frame dump."""
        frame = self._read_frame()
        if frame is None:
            raise JourneyFailure("no frame dump at %s" % self.dump_path)
        return frame

    def wait(self, condition, timeout, what):
        """Waits until condition(frame) holds for a frame dumped after the
        call; returns that frame. Fails after timeout seconds (scaled) or
        when the program ends. Sleeps until the program puts its next dump
        in place (DumpWatch)."""
        first = self._read_frame()
        after = first.passes if first is not None else -1
        deadline = time.monotonic() + timeout * TIME_SCALE
        frame = None
        while True:
            frame = self._read_frame()
            if frame is not None and frame.passes > after and condition(frame):
                return frame
            self._check_running()
            now = time.monotonic()
            if now > deadline:
                raise JourneyFailure("waited %d s for %s; last frame: %s" % (
                    timeout, what, frame.describe() if frame is not None else "none"))
            self._dump_watch.sleep(deadline - now)

    def wait_passes(self, count=2, timeout=20):
        """Waits for `count` more passes of the main loop."""
        start = self.frame().passes
        return self.wait(lambda f: f.passes >= start + count, timeout, "%d passes" % count)

    def wait_page(self, name, timeout=30):
        """Waits until the page chain's last page is `name` (or the whole
        chain is, when name holds a "/")."""
        if "/" in name:
            return self.wait(lambda f: f.page == name, timeout, "page %s" % name)
        return self.wait(lambda f: f.pages() and f.pages()[-1] == name, timeout, "page %s" % name)

    def wait_item(self, text, timeout=30, enabled=True):
        """Waits for an item showing `text`; returns the frame."""
        return self.wait(lambda f: f.find(text, enabled) is not None, timeout, "an item %r" % text)

    def wait_state(self, condition, timeout, what):
        return self.wait(lambda f: condition(f.state), timeout, what)

    # -- input

    def move_pointer(self, x, y):
        """Moves the pointer to window pixel (x, y)."""
        self.x.move_pointer(self.window, x, y)

    def button(self, number, down):
        """Presses (down) or releases a pointer button."""
        self.x.button(number, down)

    def point_at(self, x, y):
        """Moves the pointer to window pixel (x, y) and lets a pass see it."""
        self._check_running()
        self.move_pointer(x, y)
        self.wait_passes(1)

    def click_at(self, x, y, button=1, ends=False):
        """A press and a release at window pixel (x, y), each on its own
        pass, as a person's click is. ends: the click may end the program,
        so no pass is waited for after the release."""
        self.point_at(x, y)
        self.button(button, True)
        self.wait_passes(1)
        self.button(button, False)
        if not ends:
            self.wait_passes(1)

    def click(self, text, timeout=30, button=1, ends=False):
        """Clicks the centre of the topmost enabled item showing `text`."""
        frame = self.wait_item(text, timeout)
        item = frame.find(text, True)
        x, y = item.centre()
        self.click_at(x, y, button, ends)
        return item

    def key(self, *keys, ends=False):
        """Presses and releases each key (keysym names joined by "+", as
        xdotool takes them: Return, Escape, v, shift+m ...) in turn, a pass
        apart; the modifiers and buttons held meanwhile are released around
        each (xdotool's --clearmodifiers). ends: the last key may end the
        program."""
        self._check_running()
        self._keep_focus()
        for n, k in enumerate(keys):
            codes = self.x.keycodes(k)
            if codes is None:
                self._xdotool("key", "--clearmodifiers", k)
            else:
                self.x.press_clear(codes)
            if not (ends and n == len(keys) - 1):
                self.wait_passes(1)

    def key_down(self, key):
        """Presses a key and leaves it down. A key let go since a pass last
        began is pressed again only once a pass has read it up: the program
        reads whether a key is down once a pass, so a release and a press
        between two of its reads are no release at all, and the gearbox,
        which takes a shift as its key goes down, takes no second shift
        (a shift down to neutral and on into reverse stopped in neutral)."""
        self._check_running()
        self._keep_focus()
        released = self.released.pop(key, None)
        if released is not None and self.frame().passes < released + 2:
            self.wait(lambda f: f.passes >= released + 2, 20, "a pass that read %s let go" % key)
        codes = self.x.keycodes(key)
        if codes is None:
            self._xdotool("keydown", key)
        else:
            self.x.keys(codes, True)

    def key_up(self, key):
        codes = self.x.keycodes(key)
        if codes is None:
            self._xdotool("keyup", key)
        else:
            self.x.keys(codes, False)
        # The pass under way may have read the keys before the release: the
        # second pass after the last one dumped reads it (key_down).
        frame = self._read_frame()
        if frame is not None:
            self.released[key] = frame.passes

    @contextlib.contextmanager
    def holding(self, key):
        """Holds a key down for the with-block."""
        self.key_down(key)
        try:
            yield
        finally:
            if self.process is not None and self.process.poll() is None:
                self.key_up(key)

    def hold_until(self, key, condition, timeout, what):
        """Holds a key down until condition(frame) holds for a frame dumped
        after the press (the program took the key: the gear changed, the
        object is placed), then lets it go; returns that frame. A person
        holds a key until they see it worked, and so the hold does not grow
        with the frame time. Fails after timeout seconds (scaled)."""
        with self.holding(key):
            # The pass under way when the key went down may have read the
            # keys before it: the frame must come two passes later.
            first = self.frame().passes + 2
            return self.wait(lambda f: f.passes >= first and condition(f), timeout, what)

    def type(self, text):
        """Types the text as key presses, 30 ms a character (Shift held
        for the characters that need it)."""
        self._check_running()
        self._keep_focus()
        codes = [self.x.character_codes(c) for c in text]
        if any(c is None for c in codes):
            self._xdotool("type", "--delay", 30, text)
        else:
            for character in codes:
                self.x.keys(character, True, TYPE_DELAY / 2)
                self.x.keys(character, False, TYPE_DELAY / 2)
        self.wait_passes(1)

    def open_message_entry(self):
        """T opens the message entry; within half a second of the last line
        sent (the chat limit) it does not, and T is pressed again."""
        for attempt in range(10):
            self.key("t")
            try:
                self.wait_item("Enter message", timeout=2, enabled=False)
                return
            except JourneyFailure:
                if attempt == 9:
                    raise

    def close_window(self):
        """Asks the window to close, as a window manager's close button does:
        a WM_DELETE_WINDOW message (a bare X server has no window manager, and
        xdotool's windowclose destroys the window instead of asking)."""
        self.x.delete_window(self.window)

    def window_geometry(self):
        """The program window's place and size on the screen: (x, y, width,
        height)."""
        return self.x.geometry(self.window)

    # -- pictures

    def screenshot(self, label):
        """The X root window now, saved as PNG in the journey's shots folder;
        returns the Picture."""
        try:
            picture = picture_of(self.x.screen_pixels())
        except x_client.XError as error:
            raise JourneyFailure(str(error))
        self.shot_count += 1
        path = os.path.join(self.shot_dir, "%02d_%s.png" % (self.shot_count, label))
        picture.save_png(path)
        self.last_shot = path
        return picture

    # -- checks

    def check(self, condition, message):
        if not condition:
            raise JourneyFailure(message)


def read_file_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")
