"""The pytest plugin and examples/production_test.py, run as a user runs them."""

import pytest

from conftest import BoardProgram, junit_cases, run_pytest

PLUGIN = ["-p", "velbrook.pytest_plugin"]
FAST = ["--velbrook-settle-ms", "20", "--velbrook-timeout-ms", "300"]
EXAMPLE = "examples/production_test.py"

# Each test of the example and how it ends on the chip's board.
OUTCOMES = {
    "QM5360_EVB_v2_0": {
        "test_identify": "passed",
        "test_start_up_values_match_the_golden_file": "passed",
        "test_set_and_read_back[MRCONF0.Direction=Reverse]": "passed",
        "test_set_and_read_back[MRCONF2.DeadTime=1.6]": "passed",
        "test_set_and_read_back[MRCONF5=18]": "passed",
        "test_set_and_read_back[Vout_Slew_Rate.DVIDSlewRate=1.0mV/us]": "skipped",
        "test_set_and_read_back[TON_Delay.TONDelay=5ms]": "skipped",
        "test_vout_within_two_percent_of_the_set_value": "skipped",
        "test_motor_speed_in_range": "passed",
    },
    "QP6470": {
        "test_identify": "passed",
        "test_start_up_values_match_the_golden_file": "passed",
        "test_set_and_read_back[MRCONF0.Direction=Reverse]": "skipped",
        "test_set_and_read_back[MRCONF2.DeadTime=1.6]": "skipped",
        "test_set_and_read_back[MRCONF5=18]": "skipped",
        "test_set_and_read_back[Vout_Slew_Rate.DVIDSlewRate=1.0mV/us]": "passed",
        "test_set_and_read_back[TON_Delay.TONDelay=5ms]": "passed",
        "test_vout_within_two_percent_of_the_set_value": "passed",
        "test_motor_speed_in_range": "skipped",
    },
}


def outcomes(cases):
    return {case["name"]: case["outcome"] for case in cases}


@pytest.mark.parametrize("chip", ["QM5360_EVB_v2_0", "QP6470"])
def test_the_example_passes_on_the_virtual_board(examples, chip):
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", chip, "--velbrook-demo", *FAST,
                      EXAMPLE, "--junitxml=report.xml")
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"velbrook: {chip} on the virtual board" in done.stdout
    cases = junit_cases(examples / "report.xml")
    assert outcomes(cases) == OUTCOMES[chip]
    for case in cases:
        assert case["properties"]["velbrook_chip"] == chip
        assert case["properties"]["velbrook_port"] == "demo"
    by_name = {case["name"]: case for case in cases}
    identity = by_name["test_identify"]["properties"]["identity"]
    if chip == "QP6470":
        assert identity == "MFR_ID=0x4B MFR_MODEL=0x6470"
        # The virtual board's load pulls the output 5 to 20 mV below 1.2 V.
        vout = by_name["test_vout_within_two_percent_of_the_set_value"]["properties"]["vout"]
        assert vout.endswith(" V of 1.200 V"), vout
        assert 1.180 <= float(vout.split()[0]) <= 1.195, vout
    else:
        assert identity == "MRACS=0x53 MRACK=0x60"
        assert by_name["test_motor_speed_in_range"]["properties"]["rpm"] == "3000"


def test_a_board_that_differs_from_its_golden_file_fails_naming_the_register(examples):
    golden = examples / "examples" / "QM5360_EVB_v2_0_golden.csv"
    lines = golden.read_text().splitlines()
    assert lines[6] == "0x05,0x0"
    lines[6] = "0x05,0x12"  # MRCONF5
    golden.write_text("\n".join(lines) + "\n")
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0", "--velbrook-demo",
                      *FAST, EXAMPLE, "--junitxml=report.xml")
    assert done.returncode == 1, done.stdout + done.stderr
    cases = junit_cases(examples / "report.xml")
    expected = dict(OUTCOMES["QM5360_EVB_v2_0"])
    expected["test_start_up_values_match_the_golden_file"] = "failed"
    assert outcomes(cases) == expected
    failed = [case for case in cases if case["outcome"] == "failed"][0]
    assert ("registers that differ from QM5360_EVB_v2_0_golden.csv: MRCONF5 is 0x0, golden 0x12"
            in failed["message"]), failed["message"]
    assert failed["properties"]["velbrook_port"] == "demo"


def test_the_first_port_without_xdist(examples):
    first, second = BoardProgram("--chip", "QM5360"), BoardProgram("--chip", "QM5360")
    try:
        done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0",
                          "--velbrook-port", first.path, "--velbrook-port", second.path, *FAST,
                          EXAMPLE, "-k", "identify", "--junitxml=report.xml")
        assert done.returncode == 0, done.stdout + done.stderr
        assert (f"velbrook: QM5360_EVB_v2_0 on {first.path} (the first of 2 ports; -n 2 tests "
                f"them all)") in done.stdout
        [case] = junit_cases(examples / "report.xml")
        assert case["properties"] == {"velbrook_chip": "QM5360_EVB_v2_0",
                                      "velbrook_port": first.path,
                                      "identity": "MRACS=0x53 MRACK=0x60"}
        start_up = ["A", "F 10 0", "B 3 1 0", "F 6 0", "F 9 0", "I 9", "F 4 1", "S 4"]
        # One open, then MRACS and MRACK, two frames each.
        assert first.received(12, within=1) == start_up + [
            "E 1 10 32 0", "E 1 10 32 0", "E 1 10 48 0", "E 1 10 48 0"]
        assert second.received(1, within=0.2) == []
    finally:
        first.stop()
        second.stop()


def test_a_board_that_does_not_open_fails_every_test_naming_its_port(examples):
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QP6470", "--velbrook-port",
                      "/dev/velbrook-none", *FAST, EXAMPLE, "--junitxml=report.xml")
    assert done.returncode == 1, done.stdout + done.stderr
    cases = junit_cases(examples / "report.xml")
    assert {case["outcome"] for case in cases} == {"error"}
    for case in cases:
        assert case["properties"] == {"velbrook_chip": "QP6470",
                                      "velbrook_port": "/dev/velbrook-none"}
    assert "NoBoardError: no interface board answered. /dev/velbrook-none: no such port" in (
        done.stdout)


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["--velbrook-demo"],
         "--velbrook-chip NAME is needed: the chip on the boards (velbrook.chips() names them)"),
        (["--velbrook-chip", "QM5360_EVB_v2_1", "--velbrook-demo"],
         '--velbrook-chip: unknown chip "QM5360_EVB_v2_1" (nearest: QM5360_EVB_v2_0, '),
        (["--velbrook-chip", "QP6470", "--velbrook-demo", "--velbrook-port", "/dev/ttyACM0"],
         "--velbrook-demo and --velbrook-port exclude each other"),
        (["--velbrook-chip", "QP6470", "--velbrook-port", "/dev/ttyACM0", "--velbrook-port",
          "/dev/ttyACM0"], "--velbrook-port names a port twice: one board per port"),
        (["--velbrook-chip", "QP6470", "-p", "xdist", "-n", "2"],
         "2 workers but no --velbrook-port: each worker needs a board of its own"),
        (["--velbrook-chip", "QP6470", "-p", "xdist", "-n", "3", "--velbrook-port", "/dev/a",
          "--velbrook-port", "/dev/b"],
         "3 workers but 2 --velbrook-port: each worker needs a board of its own, so give a "
         "--velbrook-port per worker or run at most 2 worker(s)"),
    ],
    ids=["no chip", "unknown chip", "demo and a port", "a port twice", "workers without ports",
         "more workers than ports"],
)
def test_usage_errors(examples, arguments, message):
    done = run_pytest(examples, *PLUGIN, *arguments, EXAMPLE)
    assert done.returncode == 4, done.stdout + done.stderr
    assert f"ERROR: {message}" in done.stderr, done.stderr


def test_more_workers_than_boards_sends_nothing(examples):
    board = BoardProgram("--chip", "QM5360")
    try:
        done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0",
                          "--velbrook-port", board.path, "-p", "xdist", "-n", "2", EXAMPLE)
        assert done.returncode == 4, done.stdout + done.stderr
        assert "ERROR: 2 workers but 1 --velbrook-port" in done.stderr
        assert board.received(1, within=0.2) == []
    finally:
        board.stop()


def test_each_worker_its_own_virtual_board(examples):
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0", "--velbrook-demo",
                      *FAST, "-p", "xdist", "-n", "2", EXAMPLE, "--junitxml=report.xml")
    assert done.returncode == 0, done.stdout + done.stderr
    assert outcomes(junit_cases(examples / "report.xml")) == OUTCOMES["QM5360_EVB_v2_0"]


def test_the_device_id_reaches_the_chip(examples):
    # Nobody answers at 0x12: the QP6470 sits at 0x70.
    done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QP6470", "--velbrook-demo",
                      "--velbrook-device-id", "12", *FAST, EXAMPLE, "-k", "identify",
                      "--junitxml=report.xml")
    assert done.returncode == 1, done.stdout + done.stderr
    [case] = junit_cases(examples / "report.xml")
    assert case["outcome"] == "failed"
    assert "MFR_ID: no reply came from the board" in case["message"], case["message"]


CRASHING = '''
import os
import time

def test_0_crash(board):
    if not os.path.exists("crashed"):
        open("crashed", "w").close()
        os._exit(3)

# Slow enough that the worker started in its place gets some of them.
def test_1(board): time.sleep(0.2)
def test_2(board): time.sleep(0.2)
def test_3(board): time.sleep(0.2)
def test_4(board): time.sleep(0.2)
def test_5(board): time.sleep(0.2)
def test_6(board): time.sleep(0.2)
def test_7(board): time.sleep(0.2)
def test_8(board): time.sleep(0.2)
'''


def test_a_worker_started_again_after_a_crash_takes_the_port_left(tmp_path):
    (tmp_path / "test_crashing.py").write_text(CRASHING)
    boards = [BoardProgram("--chip", "QM5360"), BoardProgram("--chip", "QM5360")]
    try:
        ports = [option for board in boards for option in ("--velbrook-port", board.path)]
        done = run_pytest(tmp_path, *PLUGIN, "--velbrook-chip", "QM5360_EVB_v2_0", *ports,
                          *FAST, "-p", "xdist", "-n", "2", "--dist=load", "-p", "no:cacheprovider",
                          "test_crashing.py", "--junitxml=report.xml")
        assert "worker 'gw0' crashed while running" in done.stdout, done.stdout
        cases = {case["name"]: case for case in junit_cases(tmp_path / "report.xml")}
        assert cases.pop("test_0_crash")["outcome"] == "error"
        assert {name: case["outcome"] for name, case in cases.items()} == {
            f"test_{n}": "passed" for n in range(1, 9)}
        assert {case["properties"]["velbrook_port"] for case in cases.values()} <= {
            board.path for board in boards}
        # A board is opened by one worker at a time (a second would find the port
        # in use and its tests fail): the crashed worker's board once more.
        assert sorted(board.settled().count("A") for board in boards) in ([1, 1], [1, 2])
    finally:
        for board in boards:
            board.stop()
