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
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402

PREFERRED_PORT = 29999
IS_INIT, IS_VER, IS_TINY = 1, 2, 3
TINY_CLOSE = 2
VERSION_FIELD = b"0.5Z28\0\0"


def port_free(port):
    """Both a TCP and a UDP socket can be bound to the port now (the TCP
    one, like the program's listener, over connections of an earlier run
    that are still closing)."""
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_STREAM), socket.socket(socket.AF_INET, socket.SOCK_DGRAM)]
    sockets[0].setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        for s in sockets:
            s.bind(("", port))
        return True
    except OSError:
        return False
    finally:
        for s in sockets:
            s.close()


def pick_port():
    if port_free(PREFERRED_PORT):
        return PREFERRED_PORT
    for _ in range(20):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("", 0))
            port = s.getsockname()[1]
        if port_free(port):
            return port
    raise journey.JourneyFailure("no free port")


def init_packet(name, req_i):
    """InSimInit: size 44, type 1, ReqI, 0, UDPPort, flags, spare, prefix,
    interval, admin password (16), name (16)."""
    return struct.pack("<BBBBHHBBH16s16s", 44, IS_INIT, req_i, 0, 0, 0, 0, 0, 0, b"", name.encode("latin-1"))


def tiny(req_i, subtype):
    return bytes([4, IS_TINY, req_i, subtype])


class Guest:
    """One InSim program: a TCP connection or a UDP socket on 127.0.0.1."""

    def __init__(self, j, port, name, udp=False):
        self.j = j
        self.name = name
        self.udp = udp
        self.port = port
        self.stream = b""
        if udp:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind(("127.0.0.1", 0))
        else:
            self.sock = socket.create_connection(("127.0.0.1", port), timeout=10 * journey.TIME_SCALE)

    def send(self, data):
        if self.udp:
            self.sock.sendto(data, ("127.0.0.1", self.port))
        else:
            self.sock.sendall(data)

    def receive(self, timeout):
        """The next packet, or None once the program closed the connection;
        fails after timeout seconds (scaled)."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while True:
            if not self.udp and self.stream and len(self.stream) >= self.stream[0] > 0:
                packet, self.stream = self.stream[:self.stream[0]], self.stream[self.stream[0]:]
                return packet
            left = deadline - time.monotonic()
            if left <= 0:
                raise journey.JourneyFailure("%s: nothing from the program in %d s" % (self.name, timeout))
            readable, _, _ = select.select([self.sock], [], [], left)
            if not readable:
                continue
            if self.udp:
                return self.sock.recv(512)
            data = self.sock.recv(4096)
            if not data:
                return None
            self.stream += data

    def introduce(self, req_i):
        """The init packet; its IS_VER answer with the same ReqI."""
        self.send(init_packet(self.name, req_i))
        while True:
            packet = self.receive(20)
            self.j.check(packet is not None, "%s: the program closed the connection" % self.name)
            if packet[1] == IS_VER:
                break
        self.j.check(len(packet) == 20 and packet[0] == 20 and packet[2] == req_i and packet[3] == 0,
                     "%s: IS_VER is %r" % (self.name, packet))
        self.j.check(packet[4:12] == VERSION_FIELD, "%s: IS_VER's version is %r" % (self.name, packet[4:12]))
        self.j.check(packet[18:20] == b"\x04\x00", "%s: IS_VER's InSim version is %r" % (self.name, packet[18:20]))

    def wait_closed(self, timeout):
        """Until the program closed the TCP connection (keep-alives may come first)."""
        while self.receive(timeout) is not None:
            pass

    def close(self):
        self.sock.close()


def open_message_entry(j):
    """T opens the message entry; within half a second of the last line sent
    (the chat limit) it does not, and T is pressed again."""
    for attempt in range(10):
        j.key("t")
        try:
            j.wait_item("Enter message", timeout=2, enabled=False)
            return
        except journey.JourneyFailure:
            if attempt == 9:
                raise


def command(j, text, shows):
    """Types a command into the message entry and waits for the message it
    shows."""
    open_message_entry(j)
    j.type(text)
    j.key("Return")
    j.wait(lambda f: shows in f.messages, 20, "the message %r" % shows)


def wait_message(j, text):
    j.wait(lambda f: text in f.messages, 20, "the message %r" % text)


with journey.Journey("insim") as j:
    j.skip_first_run()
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
            j.close_window()
            code = j.wait_exit(30)
            j.check(code == 0, "the program ended with code %d" % code)
            lines = journey.read_file_text(os.path.join(j.run_dir, "deb.log")).rstrip("\n").split("\n")
            j.check(lines and lines[-1].endswith(" EXIT"), "deb.log's last line is %r, not EXIT" % lines[-1:])
    finally:
        for guest in guests:
            guest.close()
