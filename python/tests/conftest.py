import os
import subprocess
import threading
import time

import pytest

import velbrook

CHIP = "QM5360_EVB_v2_0"
# Short waits: the virtual boards do not reset when their port opens.
FAST = dict(settle_ms=20, timeout_ms=300)


class BoardProgram:
    """velbrook-board on a pseudo-terminal, its decoded commands collected."""

    def __init__(self, *arguments):
        tool = os.environ.get("VELBROOK_BOARD", "tools/velbrook-board/velbrook-board")
        self.process = subprocess.Popen(
            [tool, "--log", *arguments],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.path = self.process.stdout.readline().strip()
        assert self.path.startswith("/dev/"), self.path
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def received(self, count, within=5.0):
        """The commands the board decoded, once there are count of them."""
        deadline = time.monotonic() + within
        while len(self.lines) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        return list(self.lines)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self._reader.join(10)


@pytest.fixture
def program():
    board = BoardProgram("--chip", "QM5360")
    yield board
    board.stop()


@pytest.fixture
def demo():
    with velbrook.open(CHIP, demo=True, **FAST) as board:
        yield board
