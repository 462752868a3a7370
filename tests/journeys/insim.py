"""Journey: InSim started from the main menu's message entry. "/insim <port>"
typed there shows "InSim : port <port>"; an InSim program that connects by
TCP shows its name under "InSim - TCP :", and "/insim" then shows
"InSim : port <port> - 1 TCP". Three more programs by TCP and four by UDP
make it "- 4 UDP and 4 TCP"; one that sends TINY_CLOSE leaves ("InSimClose :")
and the count drops; "/insim 0" stops InSim ("InSim : not initialised") and
closes the TCP connections. The window is closed: exit code 0, "EXIT" last
in deb.log.

The port is 29999 (as a person would type it) unless another program holds
it, then a free one. The InSim programs are this script's sockets on
127.0.0.1, speaking the packets byte by byte: the 44-byte init, IS_TINY,
and the 20-byte IS_VER answer."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

from insim_guest import close_cleanly, TINY_CLOSE, Guest, pick_port, tiny  # noqa: E402


def command(j, text, shows):
    """Types a command into the message entry and waits for the message it
    shows."""
    j.open_message_entry()
    j.type(text)
    j.key("Return")
    j.wait(lambda f: shows in f.messages, 20, "the message %r" % shows)


def wait_message(j, text):
    j.wait(lambda f: text in f.messages, 20, "the message %r" % text)


with journey.Journey("insim") as j:
    j.skip_first_run(frame_time=journey.FRAME_TIME_MS)
    j.start()
    port = pick_port()
    guests = []
    try:
        with j.step("/insim %d typed in the message entry" % port):
            j.wait_item("Single player")
            command(j, "/insim %d" % port, "InSim : port %d" % port)
            j.screenshot("insim_started")

        with j.step("an InSim program connects by TCP"):
            first = Guest(j, port, "Journey")
            guests.append(first)
            first.introduce(7)
            wait_message(j, "InSim - TCP : Journey")

        with j.step("/insim shows the port and the TCP guest"):
            command(j, "/insim", "InSim : port %d - 1 TCP" % port)
            j.screenshot("one_tcp_guest")

        with j.step("three more by TCP and four by UDP"):
            for n in range(2, 5):
                guests.append(Guest(j, port, "Tcp%d" % n))
            for n in range(1, 5):
                guests.append(Guest(j, port, "Udp%d" % n, udp=True))
            for req_i, guest in enumerate(guests[1:], start=8):
                guest.introduce(req_i)
            wait_message(j, "InSim - UDP : Udp4")
            command(j, "/insim", "InSim : port %d - 4 UDP and 4 TCP" % port)
            j.screenshot("eight_guests")

        with j.step("TINY_CLOSE frees a slot"):
            leaving = guests[1]
            leaving.send(tiny(0, TINY_CLOSE))
            leaving.wait_closed(20)
            wait_message(j, "InSimClose : Tcp2")
            command(j, "/insim", "InSim : port %d - 4 UDP and 3 TCP" % port)

        with j.step("/insim 0 stops InSim"):
            command(j, "/insim 0", "InSim : not initialised")
            first.wait_closed(20)
            j.screenshot("insim_stopped")

        with j.step("close the window"):
            close_cleanly(j)
    finally:
        for guest in guests:
            guest.close()
