"""Journey: an update offered by the master server, in separate processes
over 127.0.0.1: the program, the master's stand-in (kzv_master_stand_in,
offering two files and two mirrors) and this script's HTTP server (the
mirrors' folders /m1/ and /m2/, and the default update server at its root).

The two "update" files are data files made here, never executed, both
installed already with other bytes: data/misc/upd_journey.dat (byte 11
clear: the program moves it into place itself) and upd_notes.txt (byte 11
set: the restarter moves it, after the program has ended).

First run, the failure: Multiplayer, "Display list of hosts", the update
screen lists the files and the mirrors; "start download" asks for a mirror
(a box), OK; the first mirror clicked; the first file arrives, the second
is not found on the mirror nor on the default server: a text box says so, the downloads are still reported to the master,
no restarter starts and the installed files stay as they were; the box's OK
and closing the window end the program as usual (exit code 0, "EXIT" last
in deb.log).

Second run, the update: the same clicks; the list with its sizes (shot);
the first mirror clicked; the second file's answer held halfway, so the bar
and "File progress : 50%" show (shot); both files arrive; the master's
stand-in records one "URP" report per "SUT" it sent; the program ends with
exit code 0 without the credits ("EXIT" last in its deb.log); the restarter
waits for it, moves the byte-11 file, starts the program again (a normal
start: a deb.log begun anew, the main menu) and names its process id in
kzv_restart.log, by which this script ends it. Both installed files now hold
the served bytes.

This script is the subreaper of its descendants (prctl), so the restarter
and the program it starts, orphaned when their parents end, become its
children: it reaps them and ends any left over by their ids. The first
program's deb.log is read through a hard link made while it runs: the
restarted program removes deb.log and begins a new file, which cannot touch
the linked one, so "EXIT" is checked there without a race.

Arguments: kzv, kzv_datagen and kzv_master_stand_in (CTest passes them)."""

import ctypes
import os
import random
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from http_server import HttpServer  # noqa: E402

DEFAULT_STAND_IN = os.path.join(journey.SOURCE_DIR, "build", "tests", "kzv_master_stand_in")

# name, byte 11, size, description, installed bytes' size, installed mode
FILES = [
    ("data/misc/upd_journey.dat", 0, 300000, "Journey data, moved by the program", 1000, 0o644),
    ("upd_notes.txt", 1, 1200000, "Journey notes, moved by the restarter", 2000, 0o640),
]
# The list's texts: display name (cut at the last "."), size.
LISTED = [("data/misc/upd_journey", "293 KB"), ("upd_notes", "1.1 MB")]
TOTAL = "1.4 MB"
MIRRORS = [("m1", "www.m1.journey.invalid", "Iceland"), ("m2", "www.m2.journey.invalid", "Norway")]
TITLE = "A new update is available"


def crc_of_block(data):
    """core/checksum.h CrcOfBlock (at least four bytes): the first four
    bytes big-endian complemented, each further byte shifted in through the
    table of polynomial 0x04C11DB7, complemented at the end."""
    table = []
    for i in range(256):
        value = i << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else value << 1
            value &= 0xffffffff
        table.append(value)
    crc = ~int.from_bytes(data[:4], "big") & 0xffffffff
    for byte in data[4:]:
        crc = (((crc << 8) & 0xffffffff) | byte) ^ table[crc >> 24]
    return ~crc & 0xffffffff


# --- Processes this script is the subreaper of -------------------------------

def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise journey.JourneyFailure("prctl(PR_SET_CHILD_SUBREAPER) failed: %d" % ctypes.get_errno())


def adopted_children(executable, parent=None):
    """Ids of the children of this script (adopted ones too), or of another
    process, running that executable."""
    ids = []
    parent = os.getpid() if parent is None else parent
    target = os.path.realpath(executable)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != parent or fields[0] == "Z":
                continue
            if os.path.realpath("/proc/%s/exe" % entry) == target:
                ids.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return ids


class Adopted:
    """A child of this script it did not start itself (an orphan it adopted
    as the subreaper), with what journey.stop_process and the journey's
    waits use of a subprocess.Popen."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            try:
                done, status = os.waitpid(self.pid, os.WNOHANG)
            except ChildProcessError:
                raise journey.JourneyFailure("process %d is not a child of this script" % self.pid)
            if done == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("pid %d" % self.pid, timeout)
            time.sleep(0.02)
        return self.returncode

    def send_signal(self, sig):
        if self.poll() is None:
            os.kill(self.pid, sig)

    def kill(self):
        self.send_signal(signal.SIGKILL)


def restarter_path(j):
    return os.path.join(os.path.dirname(j.kzv), "kzv_restart")


def end_left_over(j):
    """Ends (by id) the program, then a restarter or a restarted program
    still running: an ended program's restarter is this script's child
    then, and the program it may start too."""
    if j.process is not None:
        journey.stop_process(j.process, 5)
    for _ in range(3):
        left = adopted_children(restarter_path(j)) + adopted_children(j.kzv)
        if not left:
            return
        for pid in left:
            journey.stop_process(Adopted(pid), 5)


# --- The master's stand-in ---------------------------------------------------

class StandIn:
    """kzv_master_stand_in with the offer's settings: its port from its first
    line of output, then its "packet ..." lines, read on a thread."""

    def __init__(self, path, settings, folder):
        self.lines = []
        self._lock = threading.Lock()
        self.errors = open(os.path.join(folder, "stand_in_errors.txt"), "wb")
        self.process = subprocess.Popen([path] + settings, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors, preexec_fn=journey._die_with_parent)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        first = self.wait_line(lambda line: True, 10, "the stand-in's port")
        self.port = int(first)

    def _read(self):
        for raw in self.process.stdout:
            with self._lock:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def wait_line(self, match, timeout, what):
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while True:
            with self._lock:
                for line in self.lines:
                    if match(line):
                        return line
            if self.process.poll() is not None:
                raise journey.JourneyFailure("the stand-in ended with %d while waiting for %s" %
                                             (self.process.returncode, what))
            if time.monotonic() > deadline:
                raise journey.JourneyFailure("waited %d s for %s from the stand-in" % (timeout, what))
            time.sleep(0.02)

    def packets(self):
        """(connection, kind, tag, bytes) of every packet it received."""
        packets = []
        with self._lock:
            lines = list(self.lines)
        for line in lines:
            fields = line.split(" ")
            if len(fields) == 6 and fields[0] == "packet":
                packets.append((int(fields[1]), int(fields[2]), fields[4], bytes.fromhex(fields[5])))
        return packets

    def report_links(self):
        """The report links (kind 6): {connection: [its "URP" records]}."""
        links = {}
        for connection, kind, tag, data in self.packets():
            if kind == 6:
                links.setdefault(connection, [])
                if tag == "URP":
                    links[connection].append(data)
        return links

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=5 * journey.TIME_SCALE)
        except subprocess.TimeoutExpired:
            journey.stop_process(self.process, 5)
        self._reader.join(5)
        self.errors.close()


def text_at(data, at, size):
    return data[at:at + size].split(b"\0", 1)[0].decode("latin-1")


# --- Steps ---------------------------------------------------------------------

def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def log_lines(path):
    return journey.read_file_text(path).rstrip("\n").split("\n")


def open_offer(j):
    """The main menu's Multiplayer, the menu's "Display list of hosts": the
    master's offer opens the update screen, which asks for the mirrors and
    lists them."""
    j.click("Multiplayer")
    j.click("Display list of hosts")
    return j.wait(lambda f: f.shows(TITLE) is not None and all(f.find(m[1], True) is not None for m in MIRRORS),
                  30, "the update screen with both mirrors")


def check_offer(j, frame):
    for text in ("Download mirror", "Country", "start download", "cancel", TOTAL) + tuple(
            m[2] for m in MIRRORS) + tuple(f[3] for f in FILES):
        j.check(frame.shows(text) is not None, "the update screen shows no %r" % text)
    for name, size in LISTED:
        row = frame.shows(name)
        j.check(row is not None and row.text == name, "the file list has no row %r: %s" %
                (name, [d.text for d in frame.drawn]))
        sizes = [d for d in frame.drawn if d.text == size and abs((d.y0 + d.y1) - (row.y0 + row.y1)) <= 4]
        j.check(sizes, "the row %r shows no size %r beside it" % (name, size))


def wait_exit_without_credits(j, timeout, restarters=None):
    """The program's exit code once it has ended by itself; no frame dumped
    meanwhile showed the credits. The ids of the restarters it started
    while it ran are added to `restarters`."""
    deadline = time.monotonic() + timeout * journey.TIME_SCALE
    while j.process.poll() is None:
        frame = j._read_frame()
        if frame is not None:
            j.check("credits" not in frame.pages(), "the credits show: %s" % frame.page)
        if restarters is not None:
            restarters.update(adopted_children(restarter_path(j), j.process.pid))
        if time.monotonic() > deadline:
            raise journey.JourneyFailure("the program did not end within %d s" % timeout)
        time.sleep(journey.POLL)
    return j.process.returncode


# A report's result byte: the downloader's result code for a failed
# attempt (13: not found), 0 for a file downloaded whole.
NOT_FOUND = 13
DONE = (0,)


def check_reports(j, stand_in, links_before, expected):
    """A new report link on the stand-in with one "URP" per attempt:
    expected [(address prefix, file name, result bytes allowed)]. The
    stand-in sends a "SUT" when the link opens and after each "URP" (its
    wanted count is far above these), so the program sent one report per
    "SUT" until its list ended."""
    def new_links():
        return {c: r for c, r in stand_in.report_links().items() if c not in links_before}
    deadline = time.monotonic() + 30 * journey.TIME_SCALE
    while sum(len(r) for r in new_links().values()) < len(expected) and time.monotonic() < deadline:
        time.sleep(0.05)
    links = new_links()
    j.check(len(links) == 1, "the stand-in saw %d new report links, not 1: %s" % (len(links), links))
    reports = list(links.values())[0]
    j.check(all(len(r) == 128 and r[:4] == b"URP\0" for r in reports), "a report is not a 128-byte \"URP\" record")
    got = [(text_at(r, 4, 80), text_at(r, 84, 40), r[124]) for r in reports]
    j.check(len(got) == len(expected) and all(g[:2] == e[:2] and g[2] in e[2] for g, e in zip(got, expected)),
            "the reports were %s, not %s" % (got, expected))
    print("    reports: %s" % got, flush=True)


def check_installed(j, expected, what):
    for (name, _, _, _, _, mode), data in zip(FILES, expected):
        path = os.path.join(j.run_dir, name)
        j.check(read_bytes(path) == data, "%s: %s does not hold the %s bytes" % (what, name, what))
        got = stat.S_IMODE(os.stat(path).st_mode)
        j.check(got == mode, "%s: %s has mode %04o, not %04o" % (what, name, got, mode))


def check_exit_log(j, path, what):
    lines = log_lines(path)
    j.check(lines and lines[-1].endswith(" EXIT"), "%s: deb.log's last line is %r, not EXIT" % (what, lines[-1:]))


with journey.Journey("update") as j:
    stand_in_path = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else DEFAULT_STAND_IN)
    become_subreaper()
    j.skip_first_run()
    run = j.run_dir
    rng = random.Random(102)
    served = [rng.randbytes(f[2]) for f in FILES]
    installed = [rng.randbytes(f[4]) for f in FILES]
    restart_log = os.path.join(run, "kzv_restart.log")
    server = HttpServer()
    stand_in = None
    try:
        with j.step("the installed files, the HTTP server and the master's stand-in"):
            for (name, _, _, _, _, mode), data in zip(FILES, installed):
                path = os.path.join(run, name)
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, mode)
            for (name, _, _, _, _, _), data in zip(FILES, served):
                server.serve("/m1/%s" % name, data)
            settings = ["--update-file=%s,%d,%08x,%d,%s" % (name, size, crc_of_block(data), restart, description)
                        for (name, restart, size, description, _, _), data in zip(FILES, served)]
            settings += ["--update-mirror=%s/%s/,%s,%s" % (server.address, folder, web, country)
                         for folder, web, country in MIRRORS]
            stand_in = StandIn(stand_in_path, settings, j.folder)
            env = {"KZV_MASTER_SERVER": "127.0.0.1:%d" % stand_in.port, "KZV_UPDATE_SERVER": server.address}
            prefix = "%s/m1/" % server.address
            print("    stand-in on port %d, HTTP server on %s" % (stand_in.port, server.address), flush=True)

        # --- The failure: the second file is found on neither server (the
        # default server has nothing at its root).
        server.fail("/m1/%s" % FILES[1][0])
        j.start(env=env)
        with j.step("Multiplayer, \"Display list of hosts\": the update screen"):
            check_offer(j, open_offer(j))

        with j.step("\"start download\" asks for a mirror"):
            j.click("start download")
            j.wait(lambda f: f.shows("Please select a download mirror near you") is not None and
                   f.find("OK", True) is not None, 20, "the box asking for a mirror")
            j.click("OK")
            j.wait(lambda f: f.find(MIRRORS[0][1], True) is not None, 20, "the mirrors again")
            j.check(server.requests() == [], "the HTTP server was asked %s" % server.requests())

        with j.step("the first mirror clicked; the second file is found neither there nor on the default server"):
            links_before = stand_in.report_links()
            j.click(MIRRORS[0][1])
            j.wait(lambda f: f.shows("Not found") is not None and f.find("OK", True) is not None, 60,
                   "a text box saying \"Not found\"")
            j.screenshot("failure_box")
            expected = ["GET /m1/%s HTTP/1.1" % FILES[0][0], "GET /m1/%s HTTP/1.1" % FILES[1][0],
                        "GET /%s HTTP/1.1" % FILES[1][0]]
            j.check(server.requests() == expected, "the HTTP server was asked %s" % server.requests())

        with j.step("the attempts reported to the master; no restarter; the installed files as they were"):
            check_reports(j, stand_in, links_before, [(prefix, FILES[0][0], DONE), (prefix, FILES[1][0], (NOT_FOUND,)),
                                                      ("%s/" % server.address, FILES[1][0], (NOT_FOUND,))])
            check_installed(j, installed, "installed")
            j.check(not os.path.exists(restart_log), "kzv_restart.log exists: a restarter started")
            j.check(not adopted_children(restarter_path(j), j.process.pid), "a restarter runs")

        with j.step("the box's OK, the window closed: the program ends as usual"):
            j.click("OK")
            j.wait(lambda f: f.find("OK", True) is None, 20, "the box to close")
            j.close_window()
            code = wait_exit_without_credits(j, 30)
            j.check(code == 0, "the program ended with code %d" % code)
            check_exit_log(j, os.path.join(run, "deb.log"), "after the failure")
            check_installed(j, installed, "installed")
            j.check(not os.path.exists(restart_log), "kzv_restart.log exists: a restarter started")
            j.check(not adopted_children(restarter_path(j)) and not adopted_children(j.kzv),
                    "a restarter or a program runs after the program ended")
            # The file that arrived stays staged for a later attempt.
            staged = os.path.join(run, "update", FILES[0][0])
            j.check(os.path.isfile(staged) and read_bytes(staged) == served[0],
                    "the first file is not staged in update/")

        # --- The update.
        server.fail("/m1/%s" % FILES[1][0], None)
        half = FILES[1][2] // 2
        server.hold("/m1/%s" % FILES[1][0], after=half)
        requests_before = len(server.requests())
        j.start(env=env)
        first_log = os.path.join(j.folder, "deb_first_program.log")
        if os.path.exists(first_log):
            os.remove(first_log)
        # deb.log's file as this program writes it, whatever replaces the
        # name later.
        os.link(os.path.join(run, "deb.log"), first_log)
        with j.step("Multiplayer, \"Display list of hosts\": the files and their sizes"):
            check_offer(j, open_offer(j))
            j.screenshot("update_offer")

        with j.step("the first mirror clicked: the first file arrives, the bar while the second comes"):
            links_before = stand_in.report_links()
            j.click(MIRRORS[0][1])
            # The first file's line, waited for as it comes: on a loaded
            # machine its time on the screen ran out before the frame that
            # showed the second file's progress.
            downloaded = "Downloaded : %s" % FILES[0][0]
            j.wait(lambda f: any(downloaded in m for m in f.messages) or f.shows(downloaded) is not None, 30,
                   "a \"%s\" line" % downloaded)
            server.wait_held("/m1/%s" % FILES[1][0], 30)
            frame = j.wait(lambda f: f.shows("File progress : 50%") is not None, 30, "\"File progress : 50%\"")
            for text in MIRRORS[0][1:]:
                j.check(frame.shows(text) is not None, "the chosen mirror's %r is not shown" % text)
            j.check(frame.find(MIRRORS[1][1]) is None, "the other mirror is still listed")
            j.screenshot("update_progress")
            server.release()

        with j.step("both files arrived and reported; the program ends without the credits"):
            restarters = set()
            code = wait_exit_without_credits(j, 60, restarters)
            j.check(code == 0, "the program ended with code %d" % code)
            check_exit_log(j, first_log, "the updated program")
            j.check(len(restarters) == 1, "the program started %d restarters, not 1" % len(restarters))
            j.check(server.requests()[requests_before:] == ["GET /m1/%s HTTP/1.1" % name for name, *_ in FILES],
                    "the HTTP server was asked %s" % server.requests()[requests_before:])
            check_reports(j, stand_in, links_before, [(prefix, FILES[0][0], DONE), (prefix, FILES[1][0], DONE)])
            # The program's last frame dump, put aside: the restarted
            # program writes its own under the same name.
            if os.path.exists(j.dump_path):
                os.replace(j.dump_path, j.dump_path + ".first")

        with j.step("the restarter moves the files and starts the program again"):
            deadline = time.monotonic() + 40 * journey.TIME_SCALE
            started = None
            while started is None:
                if os.path.exists(restart_log):
                    started = next((line for line in log_lines(restart_log) if " started process id " in line), None)
                if started is None:
                    j.check(time.monotonic() < deadline, "kzv_restart.log names no started program: %s" %
                            (log_lines(restart_log) if os.path.exists(restart_log) else "no log"))
                    time.sleep(0.05)
            pid = int(started.split(" started process id ", 1)[1].split(":", 1)[0])
            log = log_lines(restart_log)
            print("    kzv_restart.log:\n" + "\n".join("      " + line for line in log), flush=True)
            j.check(any(("moved update/%s to %s (replaced, mode %04o)" % (FILES[1][0], FILES[1][0], FILES[1][5]))
                        in line for line in log), "the restarter did not move %s" % FILES[1][0])
            j.check(not any(FILES[0][0] in line for line in log), "the restarter handled %s" % FILES[0][0])
            # Its parent ended first, so the restarter is this script's
            # child now: its exit code.
            code = Adopted(restarters.pop()).wait(10 * journey.TIME_SCALE)
            j.check(code == 0, "the restarter ended with code %d" % code)
            restarted = Adopted(pid)
            j.process = restarted
            j.check(os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(j.kzv),
                    "process %d is not %s" % (pid, j.kzv))
            check_installed(j, served, "served")
            for name, *_ in FILES:
                j.check(not os.path.exists(os.path.join(run, "update", name)), "update/%s is still staged" % name)

        with j.step("the restarted program starts as usual"):
            j.wait(lambda f: f.find("Single player", True) is not None, 60, "the restarted program's main menu")
            j.screenshot("restarted")
            lines = log_lines(os.path.join(run, "deb.log"))
            j.check(os.stat(os.path.join(run, "deb.log")).st_ino != os.stat(first_log).st_ino,
                    "deb.log was not begun anew")
            j.check(lines[0][16:].startswith("KZV : "), "deb.log begins with %r" % lines[0])
            j.check(not any(line.endswith(" EXIT") or "could not lock" in line for line in lines),
                    "the restarted program's deb.log: %s" % lines)

        with j.step("the restarted program ended by its id"):
            journey.stop_process(restarted, 10 * journey.TIME_SCALE)
            j.check(restarted.returncode is not None, "process %d still runs" % pid)
            j.process = None
    finally:
        end_left_over(j)
        if stand_in is not None:
            stand_in.stop()
        server.stop()
