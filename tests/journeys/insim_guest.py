"""What the InSim journeys share: a free port for InSim (29999, as a person
would type it, unless another program holds it), a free port for a host
(each reserved for the script until it ends),
and the InSim programs of the scripts' own: sockets on 127.0.0.1 speaking
the packets byte by byte."""

import fcntl
import os
import select
import socket
import struct
import time

import journey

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


# A port found free and closed again before a program binds it can be taken
# meanwhile: the kernel hands out the ports of its ephemeral range to any
# socket bound to port 0 or connected (the test programs' own free ports,
# every outgoing connection of the machine), and two scripts may find the
# same port free at once. The scripts' ports therefore come from below that
# range, which the kernel never hands out by itself, each reserved by a lock
# on a file of its own (the test displays' way) that this script holds until
# it ends, so no other script takes it; the lock's descriptor is closed on
# exec, so a program started with the port does not keep it reserved.
RESERVED_COUNT = 8192
_reserved = {}


def _reservable_ports():
    """The ports below the kernel's ephemeral range (above it where too few
    lie below); 20000 to 28191 where the range leaves too few on either side."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(word) for word in f.read().split())
    except (OSError, ValueError):
        low, high = 32768, 60999
    if low - RESERVED_COUNT >= 1024:
        return range(low - RESERVED_COUNT, low)
    if high + RESERVED_COUNT <= 65535:
        return range(high + 1, high + 1 + RESERVED_COUNT)
    return range(20000, 20000 + RESERVED_COUNT)


def reserve_port(port):
    """True when this script now holds the port: no other script held it and
    a TCP and a UDP socket can be bound to it."""
    if port in _reserved:
        return False
    fd = os.open("/tmp/kzv-test-port-%d.lock" % port, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    if not port_free(port):
        os.close(fd)
        return False
    _reserved[port] = fd
    return True


def free_host_port():
    """A port free for TCP and UDP both, as a host takes both, that no other
    script or program is handed until this script ends (so also a port on
    which nothing listens). Searched from a place of the script's own (its
    process id), so that scripts started together seldom try the same ones."""
    ports = _reservable_ports()
    first = (os.getpid() * 7919) % len(ports)
    for n in range(len(ports)):
        port = ports[(first + n) % len(ports)]
        if reserve_port(port):
            return port
    raise journey.JourneyFailure("no free port to reserve")


def pick_port():
    """The InSim port: 29999, as a person would type it, unless another
    program or script holds it."""
    return PREFERRED_PORT if reserve_port(PREFERRED_PORT) else free_host_port()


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


def packet(size, kind, req_i, byte3=0, body=b""):
    """A packet of `size` bytes: size, type, ReqI, byte 3, then the body,
    zero-padded."""
    return (bytes([size, kind, req_i, byte3]) + body).ljust(size, b"\0")


class Follower(Guest):
    """A guest that keeps every packet it was sent, so a wait for one kind
    loses none of the others; a packet a wait returned is not returned
    again."""

    def __init__(self, j, port, name, udp=False):
        super().__init__(j, port, name, udp)
        self.seen = []
        self.taken = set()

    def wait_packet(self, kind, timeout, req_i=None, sub=None):
        """The first packet of the type (and ReqI, byte 3) not yet taken."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        at = 0
        while True:
            while at < len(self.seen):
                p = self.seen[at]
                if at not in self.taken and p[1] == kind and (req_i is None or p[2] == req_i) and \
                        (sub is None or p[3] == sub):
                    self.taken.add(at)
                    return p
                at += 1
            left = deadline - time.monotonic()
            if left <= 0:
                raise journey.JourneyFailure("%s: no packet of type %d in %d s" % (self.name, kind, timeout))
            p = self.receive(left / journey.TIME_SCALE)
            if p is None:
                raise journey.JourneyFailure("%s: the program closed the connection" % self.name)
            self.seen.append(p)

def close_cleanly(j):
    """The window closed: exit code 0 and "EXIT" last in deb.log."""
    j.close_window()
    code = j.wait_exit(30)
    j.check(code == 0, "the program ended with code %d" % code)
    lines = journey.read_file_text(os.path.join(j.run_dir, "deb.log")).rstrip("\n").split("\n")
    j.check(lines and lines[-1].endswith(" EXIT"), "deb.log's last line is %r, not EXIT" % lines[-1:])


def end_host(j):
    """From the host's lobby: "end host" and "yes", back on the multiplayer
    menu. A click in the first passes of a new lobby can be lost (its items
    are not there on every pass yet): it is asked again."""
    for attempt in range(5):
        j.click("end host")
        try:
            j.wait_item("yes", 3)
            break
        except journey.JourneyFailure:
            if attempt == 4:
                raise
    j.click("yes")
    j.wait_item("Start new host")
