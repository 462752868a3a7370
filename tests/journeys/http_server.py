"""The journeys' HTTP server on 127.0.0.1 (a free port): answers a GET of a
path it was given with that path's bytes, a path made to fail with its
status, anything else with 404, one request per connection, as the
program's downloader asks. It records the request lines, can hold a path's
answer (before its head, or after part of its body) until released, so a
journey sees the program while a transfer is under way, and bounds every
wait. Only the standard library.

    server = HttpServer({"/a/x.dat": b"..."})
    server.hold("/a/x.dat", after=1000)   # head and 1000 bytes, then wait
    ... server.wait_held("/a/x.dat", 10) ... server.release()
    server.stop()
"""

import socket
import threading
import time

import journey

# How long a held answer waits for its release before the connection is
# closed without the rest (seconds, scaled as every journey wait).
HOLD_LIMIT = 60


class HttpServer:
    def __init__(self, files=None, content_type="application/octet-stream"):
        self.files = dict(files or {})
        self.content_type = content_type
        self._lock = threading.Lock()
        self._requests = []
        self._failing = {}
        self._holds = {}
        self._released = threading.Event()
        self._stopping = threading.Event()
        self._threads = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.address = "127.0.0.1:%d" % self.port
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    # -- what it serves

    def serve(self, path, body):
        with self._lock:
            self.files[path] = body

    def fail(self, path, status="404 Not Found"):
        """The path is answered with that status (and no body) even when it
        has bytes; status None serves it again."""
        with self._lock:
            if status is None:
                self._failing.pop(path, None)
            else:
                self._failing[path] = status

    def hold(self, path, after=None):
        """The path's answers wait for release(): before anything is sent
        (after None) or after the head and that many bytes of the body."""
        with self._lock:
            self._holds[path] = [after, threading.Event()]

    def release(self):
        """Every held answer, and every later one, goes on."""
        self._released.set()

    def wait_held(self, path, timeout):
        """Waits (bounded) until an answer of the path reached its hold."""
        with self._lock:
            reached = self._holds[path][1]
        if not reached.wait(timeout * journey.TIME_SCALE):
            raise journey.JourneyFailure("no request of %s reached its hold in %d s (requests %s)" %
                                         (path, timeout, self.requests()))

    # -- what it was asked

    def requests(self):
        """The request lines so far ("GET /a/x.dat HTTP/1.1")."""
        with self._lock:
            return list(self._requests)

    def wait_requests(self, count, timeout):
        """Waits (bounded) for at least `count` requests; returns them."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while len(self.requests()) < count:
            if time.monotonic() > deadline:
                raise journey.JourneyFailure("the HTTP server had %s, not %d requests, after %d s" %
                                             (self.requests(), count, timeout))
            time.sleep(0.02)
        return self.requests()

    def stop(self):
        self._stopping.set()
        self._released.set()
        self.listener.close()
        self._thread.join(5)
        for thread in list(self._threads):
            thread.join(5)

    # -- the server's threads

    def _run(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            thread = threading.Thread(target=self._serve_connection, args=(connection,), daemon=True)
            self._threads = [t for t in self._threads if t.is_alive()] + [thread]
            thread.start()

    def _serve_connection(self, connection):
        with connection:
            connection.settimeout(10 * journey.TIME_SCALE)
            request = b""
            try:
                while b"\r\n\r\n" not in request and len(request) < 8192:
                    chunk = connection.recv(1024)
                    if not chunk:
                        return
                    request += chunk
            except OSError:
                return
            line = request.split(b"\r\n", 1)[0].decode("latin-1")
            words = line.split(" ")
            path = words[1] if len(words) == 3 and words[0] == "GET" else None
            with self._lock:
                self._requests.append(line)
                body = self.files.get(path)
                status = self._failing.get(path)
                hold = self._holds.get(path)
            if status is not None or body is None:
                answer = "HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n" % (status or "404 Not Found")
                self._send(connection, answer.encode("latin-1"))
                return
            head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Type: %s\r\n\r\n" %
                    (len(body), self.content_type)).encode("latin-1")
            answer = head + body
            if hold is not None:
                after, reached = hold
                first = 0 if after is None else len(head) + min(after, len(body))
                if not self._send(connection, answer[:first]):
                    return
                reached.set()
                if not self._released.wait(HOLD_LIMIT * journey.TIME_SCALE) or self._stopping.is_set():
                    return
                answer = answer[first:]
            self._send(connection, answer)

    @staticmethod
    def _send(connection, data):
        try:
            connection.sendall(data)
            return True
        except OSError:
            return False
