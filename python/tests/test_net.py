"""Boards served by ser2net on the loopback address: one, and a rack of three."""

import pytest

import velbrook
from conftest import CHIP, BoardProgram, Ser2Net, junit_cases, run_pytest
from test_plugin import EXAMPLE, OUTCOMES, PLUGIN
from test_pty import START_UP

# The virtual boards do not reset when ser2net opens them: short waits.
FAST = dict(settle_ms=50, timeout_ms=1000)
FAST_OPTIONS = ["--velbrook-settle-ms", "50", "--velbrook-timeout-ms", "1000"]


@pytest.fixture
def rack(tmp_path):
    """Three velbrook-board programs behind one ser2net, a connection each."""
    boards = [BoardProgram("--chip", "QM5360") for _ in range(3)]
    server = Ser2Net(str(tmp_path), [board.path for board in boards])
    try:
        server.start()
        yield boards, server
    finally:
        server.stop()
        for board in boards:
            board.stop()


def test_the_module_over_ser2net(tmp_path):
    program = BoardProgram("--chip", "QM5360")
    server = Ser2Net(str(tmp_path), [program.path])
    try:
        server.start()
        [address] = server.addresses
        with velbrook.open(CHIP, port=address, **FAST) as board:
            assert board.port == address
            assert board.read("MRACS") == 83
            board.write("MRCONF5", 0x12)
            board.set("MRCONF0.Direction", "Reverse")
            assert board.get("MRCONF0.Direction") == (1, "Reverse", "")
            board.pin("EN").high()
            assert board.pin("EN").read() == 1
        expected = START_UP + [
            "E 1 10 32 0", "E 1 10 32 0",  # MRACS
            "E 1 10 133 18", "E 1 10 5 0", "E 1 10 5 0",  # MRCONF5 written, read back
            "E 1 10 0 0", "E 1 10 0 0",  # set: MRCONF0 read,
            "E 1 10 128 128", "E 1 10 0 0", "E 1 10 0 0",  # Direction written, read back
            "E 1 10 0 0", "E 1 10 0 0",  # get
            "F 6 0", "G 6 1 1", "H 6",  # EN (pin 6) an output, high, then read
        ]
        assert program.received(len(expected) + 1, within=0.5) == expected
    finally:
        server.stop()
        program.stop()


def by_port(cases):
    ports = {}
    for case in cases:
        ports.setdefault(case["properties"]["velbrook_port"], []).append(case)
    return ports


def commands_since(boards, marks):
    return [board.settled()[mark:] for board, mark in zip(boards, marks)]


def test_a_rack_with_a_worker_on_each_board(rack, examples):
    boards, server = rack
    addresses = server.addresses
    ports = [option for address in addresses for option in ("--velbrook-port", address)]
    # Asked to, the tests spread over the boards.
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0", *ports,
                      *FAST_OPTIONS, "-p", "xdist", "-n", "3", "--dist", "load", EXAMPLE,
                      "--junitxml=report.xml")
    assert done.returncode == 0, done.stdout + done.stderr
    cases = junit_cases(examples / "report.xml")
    assert {case["name"]: case["outcome"] for case in cases} == OUTCOMES["QM5360_EVB_v2_0"]
    spread = by_port(cases)
    assert sorted(spread) == sorted(addresses)
    logs = [board.settled() for board in boards]
    for address, log in zip(addresses, logs):
        # One open for the worker, its start-up first and once.
        assert log[:len(START_UP)] == START_UP, log
        assert log.count("A") == 1, log
        # Each board got exactly the commands of the tests its worker ran:
        # the motor's tachometer only on the board the speed test names.
        names = {case["name"] for case in spread[address]}
        assert ("T" in log) == ("test_motor_speed_in_range" in names), (address, names, log)
        assert ("E 1 10 133 18" in log) == ("test_set_and_read_back[MRCONF5=18]" in names)

    # By default every test on every board: each board passes or fails the
    # whole list.
    marks = [len(board.lines) for board in boards]
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0", *ports,
                      *FAST_OPTIONS, "-p", "xdist", "-n", "3", EXAMPLE, "--junitxml=each.xml")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "(every test on every board)" in done.stdout, done.stdout
    each = by_port(junit_cases(examples / "each.xml"))
    assert sorted(each) == sorted(addresses)
    for address in addresses:
        assert {case["name"]: case["outcome"] for case in each[address]} == OUTCOMES[
            "QM5360_EVB_v2_0"]
    # The same exchanges on each board, its own start-up first.
    logs = commands_since(boards, marks)
    for log in logs:
        assert log[:len(START_UP)] == START_UP, log
        assert "T" in log and "E 1 10 133 18" in log
    assert logs[0] == logs[1] == logs[2]
