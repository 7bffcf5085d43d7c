"""A production test of QM5360 and QP6470 evaluation boards.

    python3 -P -m pytest -p velbrook.pytest_plugin --velbrook-chip QM5360_EVB_v2_0 \\
        --velbrook-port /dev/ttyACM0 examples/production_test.py --junitxml=report.xml

Each test says what it checks; one that does not apply to the chip on the
board skips. Every test leaves the board as it found it, so the tests hold in
any order and spread over the boards of a rack (pytest-xdist's -n).

The golden files next to this one, <chip>_golden.csv, are the start-up
values of a good board, saved with board.dump("<chip>_golden.csv").
"""

import pathlib
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent

# The chip's own number in its identification registers.
IDENTITY = {
    "QM5360": {"MRACS": 0x53, "MRACK": 0x60},
    "QP6470": {"MFR_ID": 0x4B, "MFR_MODEL": 0x6470},
}

# Fields set to a setting and read back, per chip family.
FIELDS = [
    ("QM5360", "MRCONF0.Direction", "Reverse"),
    ("QM5360", "MRCONF2.DeadTime", "1.6"),
    ("QM5360", "MRCONF5", 0x12),
    ("QP6470", "Vout_Slew_Rate.DVIDSlewRate", "1.0mV/us"),
    ("QP6470", "TON_Delay.TONDelay", "5ms"),
]

VOUT_SET = "1.2V"
TURN_ON_DELAY = "15ms"  # after the ON command, before the output comes up
VOUT_TOLERANCE = 0.02  # of the set value
RPM_DUTY = 50  # percent, at 1 kHz
RPM_RANGE = (2700, 3300)  # a good motor turns at 3000 RPM at half duty
SETTLED_WITHIN = 5.0  # seconds of polling for the output or the motor to settle


def family(board):
    return board.chip.split("_")[0]


def needs(board, chip_family):
    if family(board) != chip_family:
        pytest.skip(f"for the {chip_family}; the board carries the {board.chip}")


def restored(board, register):
    """A context that writes the register's value back when the test ends."""

    class Restore:
        def __enter__(self):
            self.value = board.read(register)
            return self.value

        def __exit__(self, *exception):
            board.write(register, self.value)

    return Restore()


def note(request, name, value):
    """A property of the test in the JUnit report (--junitxml), beside the board's."""
    request.node.user_properties.append((name, value))


def volts(setting):
    return float(setting.text.rstrip("V"))


def test_identify(board, request):
    identity = IDENTITY.get(family(board))
    if identity is None:
        pytest.skip(f"no identification registers known for the {board.chip}")
    found = {name: board.read(name) for name in identity}
    note(request, "identity", " ".join(f"{name}=0x{value:X}" for name, value in found.items()))
    assert found == identity, f"{board.chip} on {board.port} does not identify as one"


def test_start_up_values_match_the_golden_file(board):
    golden = HERE / f"{board.chip}_golden.csv"
    if not golden.exists():
        pytest.skip(f"no golden file {golden.name}")
    differences = board.diff(str(golden))
    assert differences == [], "registers that differ from " + golden.name + ": " + "; ".join(
        f"{d.name} is 0x{d.board:X}, golden 0x{d.file:X}" for d in differences)


@pytest.mark.parametrize("chip_family, name, value", FIELDS,
                         ids=[f"{name}={value}" for _, name, value in FIELDS])
def test_set_and_read_back(board, chip_family, name, value):
    needs(board, chip_family)
    register = name.split(".")[0]
    with restored(board, register):
        if "." in name:
            board.set(name, value)  # reads it back: ReadBackError when it differs
            assert board.get(name).text == value
        else:
            board.write(name, value)
            assert board.read(name) == value


def test_vout_within_two_percent_of_the_set_value(board, request):
    needs(board, "QP6470")
    with restored(board, "Vout_Command"), restored(board, "TON_Delay"), \
            restored(board, "Operation"):
        board.set("Vout_Command.SetVout", VOUT_SET)
        board.set("TON_Delay.TONDelay", TURN_ON_DELAY)
        target = volts(board.get("Vout_Command.SetVout"))
        board.set("Operation.ONOFF", "ON")
        # The output comes up after its turn-on delay: poll until it is there.
        deadline = time.monotonic() + SETTLED_WITHIN
        while True:
            vout = volts(board.get("Read_VOUT.ReadVOUT"))
            if abs(vout - target) <= VOUT_TOLERANCE * target or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        note(request, "vout", f"{vout:.3f} V of {target:.3f} V")
        assert abs(vout - target) <= VOUT_TOLERANCE * target, (
            f"Vout {vout:.3f} V is not within 2 % of {target:.3f} V")


def test_motor_speed_in_range(board, request):
    needs(board, "QM5360")
    board.pin("EN").high()
    try:
        board.pwm("PWM", 1000, RPM_DUTY)
        # The motor takes a moment to come up to speed.
        deadline = time.monotonic() + SETTLED_WITHIN
        while True:
            rpm = board.tach().rpm
            if RPM_RANGE[0] <= rpm <= RPM_RANGE[1] or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        note(request, "rpm", rpm)
        assert RPM_RANGE[0] <= rpm <= RPM_RANGE[1], (
            f"{rpm} RPM at {RPM_DUTY} % duty, not within {RPM_RANGE[0]} to {RPM_RANGE[1]}")
    finally:
        board.pwm("PWM", 1000, 0)
        board.pin("EN").low()
