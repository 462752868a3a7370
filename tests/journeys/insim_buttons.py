"""Journey: InSim buttons on the entry screen, placed by the InSim probe
(kzv_insim_probe, docs/insim_probe.md) as a local guest beside the program,
as a person would try them beside `make run`.

The probe places a dark title button, a light clickable button, a plain
text and a dark button that opens a text entry. They stand at their places
(0..200 across the window) with their faces: the title's face darker than
the light button's, the plain text without one. A click on the light button
shows in the probe's output as "btc"; the text-entry button opens the text
entry with its caption, and a typed word with Return shows as "btt"; Shift+B
clears the buttons ("bfn subtype=2") and, with none left, asks for them
("bfn subtype=3"). In a race started by the probe's "/sp" and "/ready" only
the always-on button stays over the view. The probe ends on "quit", the program when its window is
closed: exit code 0, "EXIT" last in deb.log.

Arguments: kzv, kzv_datagen (as every journey), then the probe (default:
the GCC tree's build/tests/kzv_insim_probe)."""

import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

from insim_guest import pick_port  # noqa: E402

DEFAULT_PROBE = os.path.join(journey.SOURCE_DIR, "build", "tests", "kzv_insim_probe")

# The buttons: (ClickID, style, left, top, width, height, text); style bits
# 0..2 the text colour (1 "Title Grey ", 2 "Text Unselected " (black),
# 3 "Text Selected " (white)), 8 clickable, 64 light face, 128 dark face.
TITLE = (0, 128 | 1, 20, 30, 80, 12, "Journey buttons")
LIGHT = (1, 64 | 8 | 2, 20, 50, 60, 12, "Click me")
PLAIN = (2, 3, 20, 68, 60, 8, "Just a text")
ENTRY = (3, 128 | 8 | 3, 20, 82, 60, 12, "Type here")
ENTRY_CAPTION = "Your word"
ALWAYS = (4, 128 | 3, 120, 10, 50, 10, "Always on")
ENTRY_LIMIT = 16


def button_spec(button, extra=""):
    click_id, style, left, top, width, height, text = button
    return "id=%d,l=%d,t=%d,w=%d,h=%d,style=%d%s,text=%s" % (click_id, left, top, width, height, style, extra, text)


class Probe:
    """The probe as a process of its own: its output lines read on a thread,
    its standard input a pipe for commands."""

    def __init__(self, path, port, buttons, log_path):
        args = [path, "--port=%d" % port, "--local", "--name=Journey"] + ["--button=" + b for b in buttons]
        self.log = open(log_path, "w")
        self.lines = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                        preexec_fn=journey._die_with_parent)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            self.log.write(line + "\n")
            self.log.flush()
            self.lines.put(line)

    def wait_line(self, prefix, timeout):
        """The next output line starting with `prefix` (lines before it are
        kept in `seen`); fails after timeout seconds (scaled)."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise journey.JourneyFailure("the probe printed no %r within %d s; it printed: %s" % (
                    prefix, timeout, self.seen))
            try:
                line = self.lines.get(timeout=min(left, 0.5))
            except queue.Empty:
                if self.process.poll() is not None and self.lines.empty():
                    raise journey.JourneyFailure("the probe ended (code %d) before %r; it printed: %s" % (
                        self.process.returncode, prefix, self.seen))
                continue
            self.seen.append(line)
            if line.startswith(prefix):
                return line

    def command(self, line):
        self.process.stdin.write((line + "\n").encode("latin-1"))
        self.process.stdin.flush()

    def quit(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(timeout=10 * journey.TIME_SCALE)
            except (OSError, subprocess.TimeoutExpired):
                pass
        journey.stop_process(self.process, 5 * journey.TIME_SCALE)
        self.log.close()


def fields(line):
    """The key=value words of a probe line."""
    return dict(word.split("=", 1) for word in line.split() if "=" in word)


def place(frame, button):
    """The button's rectangle in window pixels, from its 0..200 place."""
    _, _, left, top, width, height, _ = button
    w, h = frame.window
    return (left * w // 200, top * h // 200, (left + width) * w // 200, (top + height) * h // 200)


def luminance(colour):
    r, g, b = colour
    return 0.299 * r + 0.587 * g + 0.114 * b


def face(picture, box):
    """The mean luminance of the box without its outer pixels."""
    x0, y0, x1, y1 = box
    return luminance(picture.region_stats(x0 + 2, y0 + 2, x1 - 2, y1 - 2)[0])


probe_path = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else DEFAULT_PROBE

with journey.Journey("insim_buttons") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    port = pick_port()
    j.start(args=("/insim=%d" % port,))
    probe = None
    try:
        with j.step("the probe connects as a local guest and places four buttons"):
            j.wait_item("Single player")
            before = j.screenshot("before")
            probe = Probe(probe_path, port, [button_spec(TITLE), button_spec(LIGHT), button_spec(PLAIN),
                                             button_spec(ENTRY, ",typein=%d,caption=%s" % (ENTRY_LIMIT,
                                                                                             ENTRY_CAPTION))],
                          os.path.join(j.folder, "probe.txt"))
            probe.wait_line("version ", 30)
            frame = j.wait(lambda f: all(f.find(b[6]) for b in (TITLE, LIGHT, PLAIN, ENTRY)), 30,
                           "the four buttons")

        with j.step("each button at its place, the clickable ones react to the mouse"):
            for button, clickable in ((TITLE, False), (LIGHT, True), (PLAIN, False), (ENTRY, True)):
                item = frame.find(button[6])
                x0, y0, x1, y1 = place(frame, button)
                j.check(abs(item.x0 - x0) <= 2 and abs(item.y0 - y0) <= 2 and abs(item.x1 - x1) <= 2 and
                        abs(item.y1 - y1) <= 2, "%r at %r, placed at %r" % (button[6], item, (x0, y0, x1, y1)))
                j.check(item.enabled == clickable, "%r reacts to the mouse: %d" % (button[6], item.enabled))
            j.check(not frame.shows(ENTRY_CAPTION), "the caption is not on the button")

        with j.step("the faces: the title dark, the light button light, the plain text without a face"):
            shot = j.screenshot("buttons")
            title_face = face(shot, place(frame, TITLE))
            light_face = face(shot, place(frame, LIGHT))
            j.check(title_face < 40, "the title's face is dark: %.0f" % title_face)
            j.check(light_face > title_face + 40, "the light face %.0f is lighter than the dark one %.0f" % (
                light_face, title_face))
            j.check(light_face > face(before, place(frame, LIGHT)),
                    "the light face is lighter than the screen behind it")
            # Around the plain text's letters the screen is as it was.
            x0, y0, x1, y1 = place(frame, PLAIN)
            corner = (x0, y0, x0 + 6, y1)
            j.check(abs(face(shot, corner) - face(before, corner)) < 10, "the plain text has no face")

        with j.step("a click on the light button shows in the probe"):
            j.click(LIGHT[6])
            line = probe.wait_line("btc ", 20)
            words = fields(line)
            j.check(words.get("clickid") == "1" and words.get("flags") == "1" and words.get("ucid") == "0",
                    "the click: %s" % line)
            j.check(int(words["inst"]) & 8 == 8, "a local button's instance has bit 3: %s" % line)

        with j.step("the text-entry button opens the entry with its caption; a word and Return"):
            j.click(ENTRY[6])
            j.wait(lambda f: f.shows(ENTRY_CAPTION), 20, "the text entry with the caption %r" % ENTRY_CAPTION)
            j.screenshot("text_entry")
            j.type("hello")
            j.key("Return")
            line = probe.wait_line("btt ", 20)
            words = fields(line)
            j.check(words.get("clickid") == "3" and words.get("text") == '"hello"' and
                    words.get("typein") == str(ENTRY_LIMIT), "the typed text: %s" % line)
            j.wait(lambda f: not f.shows(ENTRY_CAPTION), 20, "the text entry closed")

        with j.step("Shift+B clears the buttons, then asks for them"):
            j.key("shift+b")
            line = probe.wait_line("bfn ", 20)
            j.check(fields(line).get("subtype") == "2", "the user cleared the buttons: %s" % line)
            j.wait(lambda f: not any(f.find(b[6]) for b in (TITLE, LIGHT, PLAIN, ENTRY)), 20, "no button left")
            j.screenshot("cleared")
            j.key("shift+b")
            line = probe.wait_line("bfn ", 20)
            j.check(fields(line).get("subtype") == "3", "the user asks for buttons: %s" % line)

        with j.step("a button from the probe's standard input"):
            probe.command("button " + button_spec(LIGHT))
            j.wait_item(LIGHT[6], 20)

        with j.step("in a race only the always-on button stays over the view"):
            probe.command("button " + button_spec(ALWAYS, ",inst=128"))
            j.wait(lambda f: f.find(ALWAYS[6]) and f.find(LIGHT[6]), 20, "the light and the always-on button")
            probe.command("say /sp")
            j.wait_item("add AI driver")
            # The grid's cars arrive over a few frames; a ready before that
            # is refused, and the program is asked again.
            for attempt in range(10):
                probe.command("say /ready")
                try:
                    j.wait_state(lambda s: s["game"] == 2, 3, "the race")
                    break
                except journey.JourneyFailure:
                    if attempt == 9:
                        raise
            frame = j.wait(lambda f: f.state["hud"] == 1 and f.find(ALWAYS[6]), 30, "the race's view")
            j.check(frame.find(LIGHT[6]) is None, "only the always-on button in the race: %s" % frame.describe())
            item = frame.find(ALWAYS[6])
            x0, y0, x1, y1 = place(frame, ALWAYS)
            j.check(abs(item.x0 - x0) <= 2 and abs(item.y0 - y0) <= 2, "%r at %r" % (ALWAYS[6], item))
            shot = j.screenshot("race")
            j.check(face(shot, place(frame, ALWAYS)) < 70, "the always-on button's dark face over the view")

        with j.step("the probe quits, the window is closed"):
            probe.quit()
            j.wait(lambda f: "InSimClose : Journey" in f.messages, 20, "the probe's close")
            j.wait(lambda f: f.find(ALWAYS[6]) is None, 20, "the probe's buttons gone with it")
            j.close_window()
            code = j.wait_exit(30)
            j.check(code == 0, "exit code %d" % code)
            log = journey.read_file_text(os.path.join(j.run_dir, "deb.log"))
            j.check(log.rstrip("\n").split("\n")[-1].endswith("EXIT"), "EXIT last in deb.log")
    finally:
        if probe is not None:
            probe.quit()
