"""Journey: the multiplayer menu from the main menu's "Multiplayer", the
guest's connect form from its "Join specific host", a connect that fails, a
join of a host on this computer and the loss of that host; then a host of
this program's own started from the menu's "Start new host".

The menu (page "multi", title "Multiplayer") shows its four buttons
("Display list of hosts", "Join specific host", "Start new host", "Find user
online") and its option rows; "Window while connecting :" is "[yes]": the
full-screen program becomes a window while the connect form is open and
fills the screen again from its top left corner back on the menu. The form shows "Join host on :" with "local network" and "internet", the
host fields, back and connect; "local network", the address 127.0.0.1 and a
port where nothing listens typed into the fields, then connect: "Connecting
to host" (while the connect runs) and then the box "ClientConnect : connect
failed"; dismissed, the form is back, and back returns to the main menu.

A dedicated host (the same program, "/host=Test /dedicated=invisible", in a
run folder of its own) listens on another free port of 127.0.0.1. The form
again, that port typed in, connect: the guest joins and shows the host's
lobby.

In the lobby the user presses T, types a chat line and Return: the host
logs the line under the guest's name (a dedicated host's /log file holds its
message lines) and the guest shows it once, under its own name. The host
talks back through its InSim port (/insim= on its command line; the script
is the InSim program): a chat line (IS_MST), which the guest shows once
under the host's name as the host logged it, and a message to the guest's
connection alone (IS_MTC, the guest found by its name in the IS_NCN
answers to TINY_NCN), which the guest shows as it was sent. The host's chat
travels on the same link after the guest's own line reached the host, so a
copy of the guest's line sent back by the host would show before it.

The lobby shows the connections' lag bars at its top right, the own row
light green and the host's light blue. "/join" and "/ready" start a race;
N shows the connections list at the bottom right; the race runs past the
host's first sync check; "/leave" leaves the host, which logs the guest
disconnected, without a lost connection on the guest. The form again and a
second join bring the lobby back.

The host's process is then killed (its link closes at once; a host that
falls silent is found by the guest's silence limit after 2000 frames, which
the net tests cover); the guest shows "Lost connection to host" in its
lobby; Esc takes the user back to the multiplayer menu (the lobby of a lost
host is left without a question), Esc again to the main menu, and Single
player there
opens the lobby of this program alone (the skill level, the user's own
grid). The host is killed by its id whatever happens.

Last, "Multiplayer" and "Start new host" (the host's track is still loaded)
show the host settings with the upload bandwidth estimate; "local", a host
name and a free port typed in and the forward button open the lobby as
host, titled with that name, the host's own connection "direct". Its
track becomes the Club configuration (the dedicated host's autocross
layout, which has one start position, stays with Grand Prix). A second
program joins this host (headless, from its autoexec script, told what to
type through its InSim port): the lobby lists two connections; the guest's
"/join" puts its driver on the grid beside the host's own ("Start grid
(2/…)"); GO and the guest's "/ready" start the race, which runs five
seconds with both cars and nobody out of sync. The Esc menu's "end race"
brings the lobby back. The guest, which has no user name (it joins on the
local network), is dropped with the "kick" of its connection row and "yes":
it is told "Kit Guest was kicked" (and no lost connection), and the host
says so. Started again, it joins again and is dropped with "ban" and one
day: it is told it was banned and "12 hour ban imposed on IP address";
started a third time, its join is refused ("Host refused connection" in
the host's log). "end host" and "yes" end the host.

The user name typed on the menu at the start ("Registered user name :")
is the one the guest joins the dedicated host with, and once the program
is ended (its window closed) and started again the menu shows it still."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

from dedicated_host import DedicatedHost  # noqa: E402
from insim_guest import Follower, end_host, free_host_port, packet, tiny  # noqa: E402

DRIVER = "Jo Tester"
GUEST_DRIVER = "Kit Guest"
GUEST_CHAT = "hello from the guest"
HOST_CHAT = "hello from the host"
HOST_NOTE = "a word for the guest alone"
HOST_NAME = "Journey Host"
# The registered user name typed on the multiplayer menu, kept for the next
# start.
USER_NAME = "jotester"
# The host settings' forward button.
FORWARD = "GO"
IS_MSO, IS_MST, IS_MTC, IS_NCN = 11, 13, 14, 18
TINY_NCN = 13


class GuestProgram:
    """A second program that joins this one's host: headless (graphics on
    the recording device, a switch for tests only), in a run folder of its
    own (a copy of the default data set), joined by "mp 127.0.0.1 <port>"
    in its data\\script\\autoexec.kzv, told what to type through its InSim
    port, and ended by its id when the with-block ends."""

    def __init__(self, j, host_port):
        self.j = j
        self.host_port = host_port
        self.insim_port = free_host_port()
        self.folder = os.path.join(j.folder, "guest")
        self.process = None
        self.insim = None

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.copytree(journey.default_data_set(self.j.datagen), self.folder)
        with open(os.path.join(self.folder, "cfg.txt"), "w") as f:
            f.write("Welcome Z 0\nPly Name %s\n" % GUEST_DRIVER)
        os.makedirs(os.path.join(self.folder, "data", "script"), exist_ok=True)
        with open(os.path.join(self.folder, "data", "script", "autoexec.kzv"), "w") as f:
            f.write("mp 127.0.0.1 %d\n" % self.host_port)
        environment = dict(os.environ, SDL_AUDIODRIVER="dummy", KZV_TEST_RECORDING_DEVICE="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "KZV_JOURNEY_DUMP"):
            environment.pop(name, None)
        with open(os.path.join(self.folder, "stdout.txt"), "ab") as output:
            self.process = subprocess.Popen(
                [self.j.kzv, "/insim=%d" % self.insim_port], cwd=self.folder, env=environment,
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                preexec_fn=journey._die_with_parent)
        return self

    def __exit__(self, kind, value, trace):
        if self.insim is not None:
            self.insim.close()
        if self.process is not None:
            journey.stop_process(self.process, 5 * journey.TIME_SCALE)
        return False

    def log(self):
        try:
            return journey.read_file_text(os.path.join(self.folder, "deb.log"))
        except OSError:
            return ""

    def command(self, line):
        """A line typed into the guest, sent by its InSim program (IS_MST)."""
        self.follow()
        self.insim.send(packet(68, IS_MST, 0, 0, line.encode("latin-1")))

    def follow(self):
        """Connects the guest's InSim program once (bounded)."""
        if self.insim is None:
            deadline = time.monotonic() + 30 * journey.TIME_SCALE
            while True:
                if self.process.poll() is not None:
                    raise journey.JourneyFailure("the guest program ended with code %d; its log:\n%s" % (
                        self.process.returncode, self.log()[-2000:]))
                try:
                    self.insim = Follower(self.j, self.insim_port, "Journey")
                    self.insim.introduce(3)
                    break
                except (OSError, journey.JourneyFailure):
                    self.insim = None
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(journey.POLL)

    def wait_told(self, text, timeout):
        """Waits (bounded) until a message line of the guest holds `text`;
        the guest's lines."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while True:
            lines = self.messages()
            if any(text in line for line in lines):
                return lines
            if time.monotonic() > deadline:
                raise journey.JourneyFailure("the guest was not told %r; it was told %s" % (text, lines))
            time.sleep(journey.POLL)

    def messages(self):
        """The message lines the guest's InSim program was sent so far
        (IS_MSO)."""
        if self.insim is None:
            return []
        while True:
            try:
                p = self.insim.receive(0.05)
            except journey.JourneyFailure:
                break
            if p is None:
                break
            self.insim.seen.append(p)
        # A name's code-page mark ("^L") is kept in the lines; left out here.
        return [re.sub(r"\^[LETBJCGHSK]", "", p[8:].split(b"\0")[0].decode("latin-1"))
                for p in self.insim.seen if p[1] == IS_MSO]


def field_of(frame, label):
    """The text field in the row of a label: the enabled item right of it
    whose rows overlap."""
    item = frame.find(label)
    if item is None:
        return None
    for other in frame.items:
        if other.enabled and other.x0 >= item.x1 - 2 and other.y0 < item.y1 and other.y1 > item.y0:
            return other
    return None


def fill_field(j, label, text):
    frame = j.wait(lambda f: field_of(f, label) is not None, 30, "the field of %r" % label)
    field = field_of(frame, label)
    if field.text == text:
        return
    old_length = len(field.text)
    j.click_at(*field.centre())
    j.wait(lambda f: len(f.pages()) >= 3, 30, "the text input over the form")
    # The entry opens with its cursor before the old text.
    j.key("End", *(["BackSpace"] * old_length))
    j.type(text)
    j.key("Return")
    j.wait(lambda f: (field_of(f, label) or journey.Item(0, 0, 0, 0, 0, 0, "")).text == text, 30,
           "%r in the field of %r" % (text, label))


def row_button(frame, name, text):
    """The button `text` in the connections list's row of `name`: the enabled
    item of that text whose rows overlap the name's."""
    for row in frame.items:
        if row.text != name:
            continue
        for item in frame.items:
            if item.enabled and item.text == text and item.y0 < row.y1 and item.y1 > row.y0 and item.x0 >= row.x1:
                return item
    return None


def drop_guest(j, text):
    """Clicks `text` ("kick" or "ban") in the guest's row of the host's lobby."""
    frame = j.wait(lambda f: row_button(f, GUEST_DRIVER, text) is not None, 30,
                   "%r in the row of %r" % (text, GUEST_DRIVER))
    j.click_at(*row_button(frame, GUEST_DRIVER, text).centre())


MENU_BUTTONS = ("Display list of hosts", "Join specific host", "Start new host", "Find user online")


def open_menu(j):
    """The main menu's "Multiplayer": the multiplayer menu with its four
    buttons."""
    j.click("Multiplayer")
    frame = j.wait(lambda f: all(f.find(b, True) is not None for b in MENU_BUTTONS), 30,
                   "the multiplayer menu's buttons %s" % (MENU_BUTTONS,))
    j.check(frame.pages()[-1] == "multi", "the multiplayer menu's page is not \"multi\": %s" % frame.page)
    return frame


def open_form(j):
    """The connect form from the multiplayer menu's "Join specific host",
    through "Multiplayer" when the menu is not open."""
    if j.frame().find("Join specific host", True) is None:
        open_menu(j)
    j.click("Join specific host")
    frame = j.wait(lambda f: f.find("Join host on :") is not None, 30, "the connect form")
    j.check(j.wait_page("multi") is not None, "the page is not \"multi\"")
    return frame


class ChatWatch:
    """Every frame a wait looked at: the most lines that held a text in one
    frame, and every form of those lines seen."""

    def __init__(self, text):
        self.text = text
        self.most = 0
        self.forms = set()

    def look(self, frame):
        lines = [m for m in frame.messages if self.text in m]
        self.most = max(self.most, len(lines))
        self.forms.update(lines)
        return lines


# The lag rows at the top right of an online lobby: 0.005 of the half
# height each, from the top, one a connection; a bar ends at the right edge.
LAG_ROW = 0.005
LAG_GREEN = (160, 255, 160)
LAG_BLUE = (160, 160, 255)


def lag_rows(picture, geometry, rows):
    """What the lag bars show in the rightmost 3 % of the window (its place
    and size on the screen), for the first `rows` rows: the band of the
    first two rows and the band of the rest, each as the set of what its
    pixel rows show: 'g' light green (the own connection), 'b' light blue
    (the others). The rows are a pixel or two high: each band takes a pixel
    more at its foot for the rounding of the row edges."""
    left, top, width, height = geometry
    row = LAG_ROW / 2 * height

    def near(p, colour):
        return all(abs(a - b) <= 24 for a, b in zip(p, colour))

    def shown(y):
        green = blue = 0
        for x in range(int(0.97 * width), width):
            p = picture.pixel(left + x, top + y)
            green += near(p, LAG_GREEN)
            blue += near(p, LAG_BLUE)
        return "g" if green > blue else "b" if blue else ""

    two = int(2 * row) + 2
    first = set("".join(shown(y) for y in range(0, two)))
    rest = set("".join(shown(y) for y in range(two, int(rows * row) + 3)))
    return first, rest


def command(j, line):
    """A "/" command typed into the message entry."""
    j.open_message_entry()
    j.type(line)
    j.key("Return")


def guest_ucid(insim, name, timeout):
    """The connection id of the guest of that name, from the IS_NCN answers
    to TINY_NCN."""
    insim.send(tiny(5, TINY_NCN))
    while True:
        ncn = insim.wait_packet(IS_NCN, timeout, req_i=5)
        if len(ncn) >= 52 and ncn[28:52].split(b"\0")[0].decode("latin-1") == name:
            return ncn[3]


with journey.Journey("multiplayer_join") as j, DedicatedHost(
        j, free_host_port(), free_host_port(), config="Welcome Z 0\nMap Name Kestrel Water\nWelcome Z 1\n",
        arguments=("/ndebug=yes",)) as host:
    # The host loads its track while the first steps run.
    j.skip_first_run(DRIVER)
    j.start()

    with j.step("Multiplayer opens the multiplayer menu"):
        frame = open_menu(j)
        for text in ("Multiplayer", "Registered user name :", "Window while connecting :", "Car skins download :",
                     "Helmet skins download :", "back"):
            j.check(frame.find(text) is not None or frame.shows(text) is not None, "the menu has no %r" % text)
        picture = j.screenshot("multiplayer_menu")
        j.check(picture.variance() > 50, "the menu is a uniform picture")
        screen = (0, 0, picture.width, picture.height)
        j.check(j.window_geometry() == screen,
                "the program is not full screen: %s on a screen of %s" % (j.window_geometry(), screen))
        j.check(frame.find("[yes]") is not None, "\"Window while connecting :\" is not \"[yes]\"")

    with j.step("the registered user name typed on the menu"):
        fill_field(j, "Registered user name :", USER_NAME)

    with j.step("Join specific host opens the connect form, in a window"):
        frame = open_form(j)
        for text in ("local network", "internet", "Host password :", "back", "connect"):
            j.check(frame.find(text) is not None, "the form has no %r" % text)
        picture = j.screenshot("form")
        j.check(picture.variance() > 50, "the form is a uniform picture")
        j.check(j.window_geometry() != screen, "the program stayed full screen while connecting")

    with j.step("local network, 127.0.0.1 and a closed port typed in"):
        j.click("local network")
        j.wait(lambda f: f.find("Host IP address :") is not None, 30, "the address field")
        fill_field(j, "Host IP address :", "127.0.0.1")
        fill_field(j, "Host port :", str(free_host_port()))
        j.screenshot("form_filled")

    with j.step("connect: Connecting to host, then the failure"):
        seen = []

        def connect_failed(frame):
            if frame.shows("Connecting to host"):
                seen.append(frame.passes)
            return frame.shows("ClientConnect : connect failed") is not None

        j.click("connect")
        j.wait(connect_failed, 30, "\"ClientConnect : connect failed\"")
        print("\"Connecting to host\" seen in passes %s" % seen)
        j.screenshot("connect_failed")

    with j.step("dismissed: the form again, back to the multiplayer menu (full screen again) and the main menu"):
        j.key("Return")
        j.wait_item("connect")
        j.click("back")
        j.wait_item("Join specific host")
        # Without a window manager, too, the window fills the screen again
        # from its top left corner.
        deadline = time.monotonic() + 10 * journey.TIME_SCALE
        while j.window_geometry() != screen and time.monotonic() < deadline:
            j.wait_passes(1)
        j.check(j.window_geometry() == screen,
                "back on the menu the program is at %s, not full screen %s" % (j.window_geometry(), screen))
        # A few passes drawn at the new size: the page fills the screen.
        j.wait_passes(3)
        picture = j.screenshot("multiplayer_menu_again")
        corner = picture.region_stats(screen[2] * 9 // 10, screen[3] * 9 // 10, screen[2], screen[3])[0]
        j.check(sum(corner) > 60, "the bottom right corner of the screen is dark %s: the page does not fill it"
                % (corner,))
        j.click("back")
        j.wait_item("Single player")
        j.wait_page("entry")

    with j.step("the dedicated host on port %d has loaded its track" % host.port):
        host.wait_log("Track loaded", 60)

    with j.step("the form again, the host's port typed in, connect"):
        open_form(j)
        j.wait(lambda f: f.find("Host IP address :") is not None, 30, "the address field (local network kept)")
        fill_field(j, "Host IP address :", "127.0.0.1")
        fill_field(j, "Host port :", str(host.port))
        j.click("connect")

    with j.step("joined: the host's lobby"):
        frame = j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("join race") is not None, 60,
                       "the host's lobby (page setup) with its items")
        j.check(frame.shows("Ready...") is not None, "no \"Ready...\" with the lobby")
        # The guest's lobby lists both connections and leaves by "leave".
        frame = j.wait(lambda f: f.find("Connections (2)", False) is not None, 20, "\"Connections (2)\" in the lobby")
        j.check(frame.find("leave") is not None, "the guest's lobby has no \"leave\" button")
        j.check(frame.find("Single Player") is None, "the online lobby is titled \"Single Player\"")
        j.check(frame.shows("car error") is None, "the guest's lobby says \"car error\"")
        picture = j.screenshot("joined")
        j.check(picture.variance() > 50, "the lobby is a uniform picture")
        # The host knows the guest by the user name typed on the menu.
        host.wait_log("connected (%s)" % USER_NAME, 20)

    guest_line = ChatWatch(GUEST_CHAT)
    own_line = "%s : %s" % (DRIVER, GUEST_CHAT)

    with j.step("T, a chat line typed, Return: the host logs it under the guest's name"):
        j.open_message_entry()
        j.type(GUEST_CHAT)
        j.key("Return")
        j.wait(lambda f: guest_line.look(f) and own_line in f.messages, 20, "the own line %r" % own_line)
        host.wait_log(GUEST_CHAT, 20)
        logged = host.logged_lines(GUEST_CHAT)
        j.check(logged == [own_line], "the host logged %r, not once %r" % (logged, own_line))
        frame = j.wait(lambda f: guest_line.look(f) is not None and f.shows(own_line) is not None, 20,
                       "the own line drawn")
        j.check(frame.pages()[-1] == "setup", "the chat left the lobby: page %s" % frame.page)
        j.screenshot("chat_sent")

    insim = Follower(j, host.insim_port, "Journey")
    try:
        with j.step("the host's InSim program says hello: the guest shows it under the host's name"):
            insim.introduce(1)
            insim.send(packet(68, IS_MST, 0, 0, HOST_CHAT.encode("latin-1")))
            host.wait_log(HOST_CHAT, 20)
            logged = host.logged_lines(HOST_CHAT)
            j.check(len(logged) == 1 and logged[0].endswith(" : " + HOST_CHAT),
                    "the host logged %r for its own chat" % logged)
            host_line = logged[0]
            j.check(host_line != "%s : %s" % (DRIVER, HOST_CHAT), "the host's chat is under the guest's name")
            host_watch = ChatWatch(HOST_CHAT)
            j.wait(lambda f: guest_line.look(f) is not None and host_watch.look(f) and host_line in f.messages, 20,
                   "the host's line %r" % host_line)
            # The host's line came after the guest's reached the host, on the
            # same link: a copy of the guest's line would be here already.
            j.check(guest_line.most == 1 and guest_line.forms == {own_line},
                    "the guest's own line showed as %r, at most %d at once" % (sorted(guest_line.forms),
                                                                                guest_line.most))
            j.check(host_watch.forms == {host_line}, "the host's line showed as %r" % sorted(host_watch.forms))
            j.screenshot("host_chat")

        with j.step("the host's InSim program writes to the guest's connection alone"):
            ucid = guest_ucid(insim, DRIVER, 20)
            j.check(ucid != 0, "the guest %r has the host's connection id" % DRIVER)
            insim.send(packet(72, IS_MTC, 0, 0, bytes([ucid, 0, 0, 0]) + HOST_NOTE.encode("latin-1")))
            note = ChatWatch(HOST_NOTE)
            j.wait(lambda f: note.look(f) and HOST_NOTE in f.messages, 20, "the host's note %r" % HOST_NOTE)
            j.check(note.forms == {HOST_NOTE}, "the host's note showed as %r" % sorted(note.forms))
            j.screenshot("host_note")
    finally:
        insim.close()

    with j.step("the lobby's lag bars at the top right: the own row green, the host's blue"):
        # A bar is as long as its connection's lag in frames: a row can be
        # empty for a moment when the lag is nil.
        first = rest = set()
        for attempt in range(8):
            picture = j.screenshot("lag_bars")
            # Joined from the menu, the program is still a window.
            first, rest = lag_rows(picture, j.window_geometry(), 4)
            if first == {"g", "b"}:
                break
            j.wait_passes(10)
        print("    lag bars (g green, b blue): %s in the first two rows, %s below" % (sorted(first), sorted(rest)),
              flush=True)
        j.check(first == {"g", "b"}, "the two connections' lag rows are not one green, one blue: %s" % sorted(first))
        j.check(not rest, "lag rows below the two connections: %s" % sorted(rest))

    with j.step("/join and /ready: the guest's race starts"):
        command(j, "/join")
        # The host's autocross layout has one start position: the lobby
        # counts that one, not the track's grid of twelve.
        j.wait(lambda f: f.find("Start grid (1/1)", False) is not None or f.shows("joined") is not None, 20,
               "the driver on the host's grid")
        # The host refuses a ready while the car is on its way: asked again.
        for attempt in range(10):
            command(j, "/ready")
            try:
                j.wait_state(lambda s: s.get("game") == 2, 5, "the race")
                break
            except journey.JourneyFailure:
                if attempt == 9:
                    raise

    with j.step("N: the connections list at the bottom right"):
        race_start = j.frame().state.get("tick", 0)
        for attempt in range(3):
            j.key("n")
            try:
                frame = j.wait(lambda f: f.find("Connections (2)", False) is not None, 5, "\"Connections (2)\"")
                break
            except journey.JourneyFailure:
                if attempt == 2:
                    raise
        header = frame.find("Connections (2)", False)
        width, height = frame.window
        j.check(header.x0 > width // 2 and header.y0 > height // 2,
                "the connections list is not at the bottom right: %r" % header)
        row = frame.find(DRIVER, False)
        j.check(row is not None and row.y0 > header.y0, "the list has no row for %r below its header" % DRIVER)
        j.screenshot("connection_list")

    with j.step("the race runs past the host's first sync check"):
        # The host asks for the state checksum 200 frames after a change and
        # every 1200 then: five seconds in, the guest has answered once.
        frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("tick", 0) > race_start + 500, 30,
                             "five seconds of the race")
        j.check(not any("OOS" in m for m in frame.messages), "the guest was found out of sync: %s" % frame.messages)
        j.check("OOS" not in host.log(), "the host found its guest out of sync")

    with j.step("/leave: the guest leaves the host, which says so"):
        command(j, "/leave")
        host.wait_log("disconnected", 20)
        frame = j.wait(lambda f: f.state.get("game") != 2, 20, "the race to end on the guest")
        frame = j.wait_passes(20)
        j.check(frame.shows("Lost connection to host") is None, "the guest that left reports a lost connection")
        j.screenshot("left")

    with j.step("the form again, the host's port, connect: the lobby again"):
        while j.frame().find("Multiplayer", True) is None:
            j.key("Escape")
            j.wait_passes(5)
        open_form(j)
        j.wait(lambda f: f.find("Host IP address :") is not None, 30, "the address field")
        fill_field(j, "Host IP address :", "127.0.0.1")
        fill_field(j, "Host port :", str(host.port))
        j.click("connect")
        j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("join race") is not None, 60,
               "the host's lobby again")

    with j.step("the host's process ends: Lost connection to host"):
        host.kill()
        ended = time.monotonic()
        frame = j.wait(lambda f: f.shows("Lost connection to host") is not None, 40,
                       "\"Lost connection to host\"")
        print("\"Lost connection to host\" %.1f s after the host ended" % (time.monotonic() - ended))
        j.check(frame.pages()[-1] == "setup", "the lobby closed with the lost host: page %s" % frame.page)
        j.screenshot("lost_host")

    with j.step("Esc: the multiplayer menu the lobby was opened from; Esc again: the main menu"):
        # The lobby of a lost host is left without a question.
        j.key("Escape")
        j.wait_item("Join specific host")
        j.key("Escape")
        j.wait_page("entry")
        j.wait_item("Single player")
        j.wait_passes(10)
        j.screenshot("main_menu")

    with j.step("Single player after the lost host: this program alone"):
        j.click("Single player")
        # The lobby of this program alone: the skill level of its computer
        # drivers shows only offline.
        frame = j.wait(lambda f: f.find("add AI driver") is not None and f.find("Skill level") is not None, 30,
                       "the single-player lobby, offline")
        j.check(frame.find("Single Player") is not None, "the lobby's title is not \"Single Player\"")
        j.screenshot("single_player")
        j.key("Escape")
        j.wait_page("entry")

    with j.step("Multiplayer, Start new host: the host settings with the bandwidth estimate"):
        open_menu(j)
        # The host's track is still loaded: the settings open at once.
        j.click("Start new host")
        frame = j.wait(lambda f: f.find("Start New Host") is not None and f.find("Host name :") is not None, 30,
                       "the host settings")
        frame = j.wait(lambda f: f.shows("Required upload") is not None, 20, "the bandwidth estimate")
        j.check(frame.shows("Number of cars to upload") is not None, "the estimate has no number of cars")
        j.screenshot("host_settings")

    with j.step("local, the host name and a free port typed in, forward: the lobby as host"):
        j.click("local")
        fill_field(j, "Host name :", HOST_NAME)
        hosted_port = free_host_port()
        fill_field(j, "Port :", str(hosted_port))
        frame = j.wait(lambda f: f.find("OK") is not None or f.shows("OK") is not None, 20,
                       "the estimate's \"OK\" for a local host")
        j.click(FORWARD)
        frame = j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find(HOST_NAME) is not None, 30,
                       "the lobby titled %r" % HOST_NAME)
        for text in ("direct", "end host"):
            j.check(frame.find(text) is not None, "the host's lobby has no %r" % text)
        # The autocross layout takes one car, the host's own driver: the
        # grid's header says it is full, as a guest's join would be refused.
        # On a loaded machine the lobby can show the track's own grid for a
        # few passes before the layout's count reaches it (seen once under
        # load: "Start grid (1/12)" in the first frame with a header).
        seen = []

        def layout_grid(f):
            grid = [t for t in f.texts() if t.startswith("Start grid (")]
            if grid and grid not in seen:
                seen.append(grid)
            return grid == ["Start grid (1/1)"]

        try:
            frame = j.wait(layout_grid, 20, "the grid's header")
        except journey.JourneyFailure:
            j.check(False, "the grid of the autocross is %s" % (seen[-1] if seen else "not shown"))
        if len(seen) > 1:
            print("    the grid's header before the layout's: %s" % seen[:-1], flush=True)
        j.screenshot("hosting")

    with j.step("Track: the Club configuration (the autocross layout, one start position, stays with Grand Prix)"):
        # The layout came with the dedicated host's track and is still
        # loaded: a second driver would find no start position there.
        j.click("Track")
        frame = j.wait_item("Configuration", enabled=False)
        # The loaded layout is the one chosen in the list, not "none
        # selected" (the list's empty layout is made on this first look).
        frame = j.wait_item("KE1_autocross")
        j.check(frame.find("Layout : none selected") is None and frame.find("Delete") is not None,
                "the Track page does not show the loaded layout chosen: %s" % frame.texts())
        j.screenshot("track_layout")
        j.click("Club")
        j.click("OK")
        j.wait(lambda f: f.pages() and f.pages()[-1] == "setup" and f.find("Club", False) is not None, 60,
               "the host's lobby on the Club configuration")

    with GuestProgram(j, hosted_port) as guest:
        with j.step("a second program joins this host: two connections in its lobby"):
            j.wait(lambda f: f.find("Connections (2)") is not None and f.find(GUEST_DRIVER) is not None,
                   60, "\"Connections (2)\" with the guest's row")

        with j.step("the guest joins the race (/join through its InSim port): two drivers on the grid"):
            # This host's own driver took its place when the host started.
            j.check(any(t.startswith("Start grid (1/") for t in j.frame().texts()),
                    "the host's own driver is not on the grid: %s" % j.frame().texts())
            for attempt in range(10):
                guest.command("/join")
                try:
                    j.wait(lambda f: any(t.startswith("Start grid (2/") for t in f.texts()), 5, "\"Start grid (2/…)\"")
                    break
                except journey.JourneyFailure:
                    if attempt == 9:
                        raise journey.JourneyFailure("the guest's driver is not on the grid; the guest was told %s"
                                                     % guest.messages())
            j.screenshot("two_on_the_grid")

        with j.step("GO on the host, /ready on the guest: the host and its guest race"):
            # GO makes the host's driver ready; the race starts once the
            # guest's is too.
            j.click(FORWARD)
            j.wait_item("cancel")
            for attempt in range(10):
                guest.command("/ready")
                try:
                    frame = j.wait_state(lambda s: s.get("game") == 2, 5, "the race on the host")
                    break
                except journey.JourneyFailure:
                    if attempt == 9:
                        raise journey.JourneyFailure("no race after the guest's ready; the guest was told %s"
                                                     % guest.messages())
            start = frame.state.get("tick", 0)
            frame = j.wait_state(lambda s: s.get("game") == 2 and s.get("tick", 0) > start + 500, 60,
                                 "five seconds of the race")
            j.check(frame.state.get("car") == 1, "the host's own car is not in the race")
            j.check(not any("OOS" in m for m in frame.messages), "a program was found out of sync: %s" % frame.messages)
            guest_log = guest.log()
            for text in ("OOS", "Lost connection to host", "Initial synchronisation failed"):
                j.check(text not in guest_log, "the guest's log says %r" % text)
            j.screenshot("racing_with_a_guest")

        with j.step("Esc menu: end race, back to the lobby"):
            j.key("Escape")
            j.wait_item("end race")
            j.click("end race")
            j.wait(lambda f: f.state.get("game") == 1 and f.find("end host") is not None, 30,
                   "the host's lobby after the race")

        with j.step("kick in the guest's row, yes: the guest is told it was kicked and leaves"):
            # A guest on the local network has no user name: only the
            # buttons can drop it.
            drop_guest(j, "kick")
            j.wait_item("yes")
            j.click("yes")
            told = guest.wait_told("was kicked", 30)
            j.check(any(("%s was kicked" % GUEST_DRIVER) in line for line in told),
                    "the guest was not told it was kicked: %s" % told)
            j.wait(lambda f: f.find("Connections (1)", False) is not None and
                   any("%s was kicked" % GUEST_DRIVER in m for m in f.messages), 30,
                   "\"Connections (1)\" and \"%s was kicked\" on the host" % GUEST_DRIVER)
            j.check(not any("Lost connection to host" in line for line in guest.messages()),
                    "the kicked guest reports a lost connection: %s" % guest.messages())
            j.screenshot("guest_kicked")

    with GuestProgram(j, hosted_port) as guest:
        with j.step("the kicked guest joins again; ban in its row, 1 day: it is told why and leaves"):
            j.wait(lambda f: f.find("Connections (2)") is not None and f.find(GUEST_DRIVER) is not None,
                   60, "\"Connections (2)\" with the guest's row again")
            guest.follow()
            drop_guest(j, "ban")
            j.wait(lambda f: len(f.pages()) >= 4 or f.shows("How long") is not None, 30, "the ban's question")
            j.type("1")
            j.key("Return")
            told = guest.wait_told("12 hour ban imposed on IP address", 30)
            j.check(any(("%s was banned" % GUEST_DRIVER) in line for line in told),
                    "the guest was not told it was banned: %s" % told)
            j.wait(lambda f: f.find("Connections (1)", False) is not None, 30, "\"Connections (1)\" on the host")
            j.screenshot("guest_banned")

    with GuestProgram(j, hosted_port) as guest:
        with j.step("the banned guest's join is refused"):
            # This program is the host: its log says whom it turned away.
            host_log = os.path.join(j.run_dir, "deb.log")
            refused = "Can't add guest - Host refused connection"
            deadline = time.monotonic() + 60 * journey.TIME_SCALE
            while refused not in journey.read_file_text(host_log):
                if time.monotonic() > deadline:
                    raise journey.JourneyFailure("the banned guest was not refused; the guest's log:\n%s"
                                                 % guest.log()[-2000:])
                time.sleep(journey.POLL)
            j.check(j.frame().find("Connections (1)", False) is not None, "the banned guest joined")

    with j.step("end host, yes: the multiplayer menu"):
        end_host(j)

    with j.step("the program ended and started again: the user name is kept"):
        j.close_window()
        j.check(j.wait_exit(30) == 0, "the program did not end cleanly")
        j.start()
        frame = open_menu(j)
        field = field_of(frame, "Registered user name :")
        j.check(field is not None and field.text == USER_NAME,
                "the menu's user name is %r after a restart, not %r" % (field and field.text, USER_NAME))
        j.screenshot("user_name_kept")
