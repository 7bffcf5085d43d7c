"""The module against the interface firmware itself, run on a simulated ATmega328P
(velbrook-board --firmware ELF), as a script reaches a real board."""

import os
import time

import pytest

import velbrook
from conftest import CHIP, BoardProgram, junit_cases, run_pytest
from test_plugin import EXAMPLE, OUTCOMES, PLUGIN

ELF = os.environ.get("VELBROOK_FIRMWARE_ELF", "")
pytestmark = pytest.mark.skipif(
    not os.path.isfile(ELF),
    reason="no firmware: VELBROOK_FIRMWARE_ELF names no file (avr-gcc and simavr build it)")

# The simulated board answers within a few milliseconds of its port opening.
FAST = dict(settle_ms=100, timeout_ms=1000)


@pytest.fixture
def firmware():
    board = BoardProgram("--firmware", ELF, "--chip", CHIP)
    yield board
    board.stop()


def test_registers_and_pins(firmware):
    with velbrook.open(CHIP, port=firmware.path, **FAST) as board:
        assert board.read("MRACS") == 0x53
        assert board.read("MRACK") == 0x60
        board.write("MRCONF5", 0x12)
        assert board.read("MRCONF5") == 0x12
        board.set("MRCONF0.Direction", "Reverse")
        assert board.get("MRCONF0.Direction") == (1, "Reverse", "")
        assert board.read("MRCONF0") == 0x80
        assert board.status == 0
        board.pin("EN").high()
        assert board.pin("EN").read() == 1
        # 50 % of 6000 RPM with two pole pairs: a 10 ms FG period, once the
        # motor has come up to speed.
        board.pwm("PWM", 1000, 50)
        deadline = time.monotonic() + 15
        speed = board.tach()
        while speed.hz != 100 and time.monotonic() < deadline:
            time.sleep(0.05)
            speed = board.tach()
        assert (speed.hz, speed.rpm) == (100, 3000)
        assert abs(speed.period_us - 10000) < 100
        board.pin("EN").low()
        assert board.pin("EN").read() == 0


def test_the_example_on_the_firmware(examples):
    program = BoardProgram("--firmware", ELF, "--chip", "QP6470")
    try:
        done = run_pytest(examples, *PLUGIN, "--velbrook-chip", "QP6470", "--velbrook-port",
                          program.path, "--velbrook-settle-ms", "100", EXAMPLE,
                          "--junitxml=report.xml")
        assert done.returncode == 0, done.stdout + done.stderr
        cases = junit_cases(examples / "report.xml")
        assert {case["name"]: case["outcome"] for case in cases} == OUTCOMES["QP6470"]
        assert {case["properties"]["velbrook_port"] for case in cases} == {program.path}
    finally:
        program.stop()
