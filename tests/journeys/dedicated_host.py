"""An invisible dedicated host for the journeys: a copy of the default data
set in a run folder of its own, its game and InSim ports on 127.0.0.1, its
log read by the journey, and ended by its id when the with-block ends."""

import os
import re
import shutil
import subprocess
import time

import journey


class DedicatedHost:
    LOG = "host.log"

    def __init__(self, j, port, insim_port, name="Test", config="Welcome Z 0\nWelcome Z 1\n", arguments=(),
                 wait_for=None):
        """`config` is the host's cfg.txt, `arguments` more start parameters,
        and `wait_for` a log line the with-block waits for before it begins
        (none: it begins at once)."""
        self.j = j
        self.port = port
        self.insim_port = insim_port
        self.name = name
        self.config = config
        self.arguments = tuple(arguments)
        self.wait_for = wait_for
        self.folder = os.path.join(j.folder, "host")
        self.process = None

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.copytree(journey.default_data_set(self.j.datagen), self.folder)
        with open(os.path.join(self.folder, "cfg.txt"), "w") as f:
            f.write(self.config)
        environment = dict(os.environ, SDL_AUDIODRIVER="dummy")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "KZV_JOURNEY_DUMP"):
            environment.pop(name, None)
        with open(os.path.join(self.folder, "stdout.txt"), "ab") as output:
            self.process = subprocess.Popen(
                [self.j.kzv, "/host=" + self.name, "/dedicated=invisible", "/usemaster=no", "/port=%d" % self.port,
                 "/insim=%d" % self.insim_port, "/log=" + self.LOG] + list(self.arguments), cwd=self.folder,
                env=environment, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                preexec_fn=journey._die_with_parent)
        if self.wait_for is not None:
            try:
                self.wait_log(self.wait_for, 60)
            except BaseException:
                self.end()
                raise
        return self

    def __exit__(self, kind, value, trace):
        self.end()
        return False

    def log(self):
        try:
            return journey.read_file_text(os.path.join(self.folder, self.LOG))
        except OSError:
            return ""

    def logged_lines(self, text):
        """The log's lines that hold `text`, without their time stamps and
        code-page marks (the log drops colour codes only: "^L" stays)."""
        return [re.sub(r"\^[LETBJCGHSK]", "", line[16:]) for line in self.log().split("\n") if text in line]

    def wait_log(self, text, timeout):
        """Waits (bounded) until the host's log holds `text`."""
        deadline = time.monotonic() + timeout * journey.TIME_SCALE
        while text not in self.log():
            if self.process.poll() is not None:
                raise journey.JourneyFailure("the host ended with code %d; its log:\n%s" % (
                    self.process.returncode, self.log()[-2000:]))
            if time.monotonic() > deadline:
                raise journey.JourneyFailure("the host did not log %r in %d s; its log:\n%s" % (
                    text, timeout, self.log()[-2000:]))
            time.sleep(journey.POLL)

    def kill(self):
        """SIGKILL by its id, and waited for."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10 * journey.TIME_SCALE)

    def end(self):
        if self.process is None or self.process.poll() is not None:
            return
        journey.stop_process(self.process, 5 * journey.TIME_SCALE)
