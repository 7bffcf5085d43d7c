import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from xml.etree import ElementTree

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

    def settled(self, quiet=0.3, within=5.0):
        """The commands decoded so far, once no new one has come for quiet seconds."""
        deadline = time.monotonic() + within
        count, since = len(self.lines), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.02)
            if len(self.lines) != count:
                count, since = len(self.lines), time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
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


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


@pytest.fixture
def examples(tmp_path):
    """A copy of examples/ in a folder of the test's own, where pytest runs."""
    shutil.copytree(EXAMPLES, tmp_path / "examples",
                    ignore=shutil.ignore_patterns("__pycache__", ".pytest_cache"))
    return tmp_path


def run_pytest(folder, *arguments, timeout=120):
    """python3 -P -m pytest ARGUMENTS in folder, as a user types it."""
    return subprocess.run([sys.executable, "-P", "-m", "pytest", *arguments], cwd=folder,
                          capture_output=True, text=True, timeout=timeout)


def junit_cases(path):
    """The report's test cases: [{name, outcome, message, properties}], in report order."""
    cases = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        outcome, message = "passed", ""
        for kind in ("failure", "error", "skipped"):
            element = case.find(kind)
            if element is not None:
                outcome = {"failure": "failed", "error": "error", "skipped": "skipped"}[kind]
                message = element.get("message", "")
        properties = {p.get("name"): p.get("value") for p in case.iter("property")}
        cases.append(dict(name=case.get("name"), outcome=outcome, message=message,
                          properties=properties))
    return cases


def free_loopback_ports(count):
    """Ports of 127.0.0.1 nobody listens on now (the kernel's choice)."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def listens_on_loopback(port):
    # Asked of the kernel rather than by connecting: ser2net opens the serial
    # device for every connection, and the board would take it for a client.
    local = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == local and fields[3] == "0A":  # LISTEN
                return True
    return False


class Ser2Net:
    """One ser2net serving serial devices on loopback ports, one connection each."""

    def __init__(self, folder, devices):
        self.folder = folder
        self.devices = devices
        self.process = None
        self.ports = []

    def config(self):
        text = "%YAML 1.1\n---\n"
        for number, (device, port) in enumerate(zip(self.devices, self.ports)):
            text += (f"connection: &board{number}\n"
                     f"    accepter: tcp(nodelay),127.0.0.1,{port}\n"
                     f"    connector: serialdev,{device},38400n81,local\n"
                     f"    options:\n"
                     f"      kickolduser: false\n"
                     f"      chardelay: false\n")
        return text

    def start(self):
        if shutil.which("ser2net") is None:
            pytest.skip("no ser2net (scripts/setup installs it)")
        # A port the kernel gave may be taken before ser2net binds it: then again.
        for _ in range(3):
            self.ports = free_loopback_ports(len(self.devices))
            path = os.path.join(self.folder, "ser2net.yaml")
            with open(path, "w") as file:
                file.write(self.config())
            # ser2net is not ours: the sanitizers' runtime that the sanitized
            # build preloads into the interpreter stays out of it.
            env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
            self.process = subprocess.Popen(
                ["ser2net", "-n", "-u", "-P", os.path.join(self.folder, "ser2net.pid"),
                 "-c", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                env=env)
            deadline = time.monotonic() + 10
            while self.process.poll() is None and time.monotonic() < deadline:
                if all(listens_on_loopback(port) for port in self.ports):
                    return
                time.sleep(0.01)
            self.stop()
        raise AssertionError("ser2net does not listen: " + self.process.stdout.read())

    @property
    def addresses(self):
        return [f"tcp://127.0.0.1:{port}" for port in self.ports]

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
