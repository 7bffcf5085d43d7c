"""Ctrl+C in the middle of a register sequence, against velbrook-board paced at 38400 baud."""

import os
import signal
import threading
import time

import pytest

import velbrook
from conftest import CHIP, BoardProgram

# MRACS read: the address frame, then the frame that clocks out its value.
MRACS_READ = ["E 1 10 32 0", "E 1 10 32 0"]


@pytest.fixture
def paced():
    board = BoardProgram("--chip", "QM5360", "--pace", "38400")
    yield board
    board.stop()


def commands_since(program, mark, ending, within=5.0):
    """The commands the board decoded after mark, once they end with `ending`."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        lines = program.lines[mark:]
        if lines[-len(ending):] == ending:
            return lines
        time.sleep(0.01)
    return program.lines[mark:]


def settled(program):
    """The count of commands decoded, once no more come."""
    count = -1
    while count != len(program.lines):
        count = len(program.lines)
        time.sleep(0.1)
    return count


@pytest.mark.parametrize("sequence, frames_per_register", [
    ("read_all", 2),  # each register: address frame, value frame
    ("load", 3),  # each register: write, then read back in two frames
    ("diff", 2),
])
def test_ctrl_c_stops_the_sequence_between_registers(paced, tmp_path, sequence,
                                                     frames_per_register):
    golden = str(tmp_path / "golden.csv")
    with velbrook.open(CHIP, port=paced.path, settle_ms=20, timeout_ms=1000) as board:
        board.dump(golden)
        call = (lambda: board.read_all()) if sequence == "read_all" else (
            lambda: getattr(board, sequence)(golden))
        # The whole sequence once, for its commands and its time.
        mark = settled(paced)
        started = time.monotonic()
        call()
        whole_time = time.monotonic() - started
        mark_after = settled(paced)
        whole = paced.lines[mark:mark_after]
        assert len(whole) >= 60 and len(whole) % frames_per_register == 0, len(whole)
        assert whole_time > 0.2, whole_time

        interrupt = threading.Timer(whole_time / 4, os.kill, (os.getpid(), signal.SIGINT))
        started = time.monotonic()
        interrupt.start()
        with pytest.raises(KeyboardInterrupt):
            call()
        stopped = time.monotonic() - started
        interrupt.join()
        # Raised at the next register, well before the sequence would have ended.
        assert stopped < whole_time * 0.6, (stopped, whole_time)
        # The board is left usable: the next read is answered.
        assert board.read("MRACS") == 83
    sent = commands_since(paced, mark_after, MRACS_READ)
    assert sent[-2:] == MRACS_READ
    cut = sent[:-2]
    # Whole register exchanges only, each command whole: the sequence's own
    # beginning, cut between two registers.
    assert 0 < len(cut) < len(whole), len(cut)
    assert len(cut) % frames_per_register == 0, cut
    assert cut == whole[:len(cut)]


def test_ctrl_c_while_the_board_settles_after_its_port_opened(paced):
    # The open waits 10 s for the board's reset; Ctrl+C is felt at once.
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        velbrook.open(CHIP, port=paced.path, settle_ms=10000, timeout_ms=1000)
    assert time.monotonic() - started < 2.0
    # Nothing was sent, and the port was let go: it opens again at once.
    assert paced.received(1, within=0.2) == []
    with velbrook.open(CHIP, port=paced.path, settle_ms=20, timeout_ms=1000) as board:
        assert board.read("MRACS") == 83
    # ports() stops the same way.
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        velbrook.ports(paced.path, settle_ms=10000)
    assert time.monotonic() - started < 2.0
