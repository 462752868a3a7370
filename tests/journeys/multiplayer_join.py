"""Journey: the guest's connect form from the main menu's "Multiplayer", and
a connect that fails. The form shows "Join host on :" with "local network"
and "internet", the host fields, back and connect; "local network", the
address 127.0.0.1 and a port where nothing listens typed into the fields,
then connect: "Connecting to host" (while the connect runs) and then the
box "ClientConnect : connect failed"; dismissed, the form is back, and back
returns to the main menu."""

import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402


def closed_port():
    """A port of 127.0.0.1 on which nothing listens now."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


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


def fill_field(j, label, text, old_length):
    frame = j.wait(lambda f: field_of(f, label) is not None, 30, "the field of %r" % label)
    x, y = field_of(frame, label).centre()
    j.click_at(x, y)
    j.wait(lambda f: len(f.pages()) >= 3, 30, "the text input over the form")
    # The entry opens with its cursor before the old text.
    j.key("End", *(["BackSpace"] * old_length))
    j.type(text)
    j.key("Return")
    j.wait(lambda f: (field_of(f, label) or journey.Item(0, 0, 0, 0, 0, 0, "")).text == text, 30,
           "%r in the field of %r" % (text, label))


with journey.Journey("multiplayer_join") as j:
    j.skip_first_run()
    j.start()

    with j.step("Multiplayer opens the connect form"):
        j.click("Multiplayer")
        frame = j.wait(lambda f: f.find("Join host on :") is not None, 30, "the connect form")
        for text in ("local network", "internet", "Host password :", "back", "connect"):
            j.check(frame.find(text) is not None, "the form has no %r" % text)
        j.check(j.wait_page("multi") is not None, "the page is not \"multi\"")
        picture = j.screenshot("form")
        j.check(picture.variance() > 50, "the form is a uniform picture")

    with j.step("local network, 127.0.0.1 and a closed port typed in"):
        j.click("local network")
        j.wait(lambda f: f.find("Host IP address :") is not None, 30, "the address field")
        fill_field(j, "Host IP address :", "127.0.0.1", 7)
        port = str(closed_port())
        fill_field(j, "Host port :", port, 5)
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

    with j.step("dismissed: the form again, back to the main menu"):
        j.key("Return")
        j.wait_item("connect")
        j.click("back")
        j.wait_item("Single player")
        j.wait_page("entry")
