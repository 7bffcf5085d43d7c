"""The module against velbrook-board on a pseudo-terminal, as a script reaches a board."""

import gc
import os
import pty
import signal
import subprocess
import sys
import threading
import time

import pytest

import velbrook
from conftest import CHIP, FAST

# What the QM5360 board is sent before the first access.
START_UP = ["A", "F 10 0", "B 3 1 0", "F 6 0", "F 9 0", "I 9", "F 4 1", "S 4"]


def test_exact_commands_and_values(program):
    with velbrook.open(CHIP, port=program.path, **FAST) as board:
        assert board.port == program.path
        assert board.read("MRACS") == 83
        board.write("MRCONF5", 0x12)
        assert board.read("MRCONF5") == 0x12
        board.set("MRCONF0.Direction", "Reverse")
        assert board.get("MRCONF0.Direction") == (1, "Reverse", "")
    # A read is two frames: the address, then the frame that clocks the value out.
    expected = START_UP + [
        "E 1 10 32 0", "E 1 10 32 0",  # MRACS read
        "E 1 10 133 18", "E 1 10 5 0", "E 1 10 5 0",  # MRCONF5 written, read back
        "E 1 10 5 0", "E 1 10 5 0",  # and read
        "E 1 10 0 0", "E 1 10 0 0",  # set: MRCONF0 read,
        "E 1 10 128 128", "E 1 10 0 0", "E 1 10 0 0",  # Direction (bit 7) written, read back
        "E 1 10 0 0", "E 1 10 0 0",  # get
    ]
    assert program.received(len(expected) + 1, within=0.5) == expected


def test_a_missing_port_is_named():
    with pytest.raises(velbrook.NoBoardError) as raised:
        velbrook.open(CHIP, port="/dev/velbrook-none", **FAST)
    assert str(raised.value) == (
        "no interface board answered. /dev/velbrook-none: no such port")
    assert velbrook.ports("/dev/velbrook-none", **FAST) == [
        velbrook.Port("/dev/velbrook-none", "no such port")]


def test_a_port_without_a_board_is_no_dummy_mode():
    # A pseudo-terminal nobody answers on.
    leader, follower = pty.openpty()
    try:
        path = os.ttyname(follower)
        with pytest.raises(velbrook.NoBoardError) as raised:
            velbrook.open(CHIP, port=path, settle_ms=20, timeout_ms=200)
        text = str(raised.value)
        assert text.startswith("no interface board answered. ")
        assert text.endswith(": no answer to the identification request"), text
        assert os.path.basename(path) in text
    finally:
        os.close(leader)
        os.close(follower)


def test_the_gil_is_released_while_a_silent_board_is_awaited(program):
    with velbrook.open(CHIP, port=program.path, settle_ms=20, timeout_ms=1000) as board:
        assert board.read("MRCONF0") == 0
        ticks = []
        stop = threading.Event()

        def count():
            while not stop.is_set():
                ticks.append(time.monotonic())
                time.sleep(0.01)

        os.kill(program.process.pid, signal.SIGSTOP)
        try:
            counter = threading.Thread(target=count)
            started = time.monotonic()
            counter.start()
            with pytest.raises(velbrook.AccessError) as raised:
                board.read("MRCONF1")
            waited = time.monotonic() - started
            stop.set()
            counter.join()
        finally:
            os.kill(program.process.pid, signal.SIGCONT)
        assert str(raised.value) == "MRCONF1: no reply came from the board"
        assert waited >= 0.9
        # The other thread ran all through the wait, not only after it.
        during = [t for t in ticks if t < started + waited - 0.1]
        assert len(during) >= 20, len(during)


def test_a_board_lost_between_calls_raises_no_board(program):
    board = velbrook.open(CHIP, port=program.path, **FAST)
    assert board.read("MRCONF0") == 0
    program.stop()
    with pytest.raises(velbrook.NoBoardError) as raised:
        board.read("MRCONF0")
    assert str(raised.value).endswith(
        f"the interface board on {program.path} is gone; open it again"), str(raised.value)
    with pytest.raises(velbrook.NoBoardError) as raised:
        board.read("MRCONF0")
    assert str(raised.value) == f"the interface board on {program.path} is gone; open it again"
    board.close()


def test_the_port_is_held_until_the_board_is_closed(program):
    first = velbrook.open(CHIP, port=program.path, **FAST)
    with pytest.raises(velbrook.NoBoardError) as raised:
        velbrook.open(CHIP, port=program.path, **FAST)
    assert str(raised.value) == (
        f"no interface board answered. {program.path}: in use by another window or program")
    del first
    gc.collect()
    with velbrook.open(CHIP, port=program.path, **FAST) as board:
        assert board.read("MRACS") == 83
    second = velbrook.open(CHIP, port=program.path, **FAST)
    second.close()
    second.close()
    with velbrook.open(CHIP, port=program.path, **FAST) as board:
        assert board.read("MRACS") == 83


def test_ctrl_c_during_an_exchange_comes_after_it_and_leaves_the_board_usable(program):
    with velbrook.open(CHIP, port=program.path, settle_ms=20, timeout_ms=1000) as board:
        os.kill(program.process.pid, signal.SIGSTOP)
        try:
            interrupt = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
            interrupt.start()
            with pytest.raises(KeyboardInterrupt):
                try:
                    board.read("MRCONF1")
                except velbrook.AccessError as error:
                    # The read ends with its time-out; the interrupt follows it.
                    assert str(error) == "MRCONF1: no reply came from the board"
                    time.sleep(1)
            interrupt.join()
        finally:
            os.kill(program.process.pid, signal.SIGCONT)
        time.sleep(0.3)
        assert board.read("MRACS") == 83


LOST = """
import os, signal, sys, time
import velbrook
board = velbrook.open("QM5360_EVB_v2_0", port=sys.argv[1], settle_ms=20, timeout_ms=300)
board.read_all()
os.kill(int(sys.argv[2]), signal.SIGTERM)
time.sleep(0.5)
for _ in range(2):
    try:
        board.read("MRCONF0")
    except velbrook.NoBoardError:
        pass
board.close()
print("done")
"""


def test_a_lost_board_puts_no_qt_messages_on_the_terminal(program):
    # Qt's own complaints about the failed port come from the module's link,
    # not from the program: they are held back as the module's messages are.
    done = subprocess.run([sys.executable, "-P", "-c", LOST, program.path,
                           str(program.process.pid)], capture_output=True, text=True, timeout=60)
    assert done.stdout == "done\n"
    assert done.stderr == ""
