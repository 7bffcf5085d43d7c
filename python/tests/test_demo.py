"""The module against the in-process virtual board (demo=True)."""

import subprocess
import sys
import threading

import pytest

import velbrook
from conftest import CHIP, FAST


def test_chips_lists_the_library_chips():
    names = velbrook.chips()
    assert names[:2] == ["QM5360_EVB_v2_0", "QM5360_EVB_v1_0"]
    assert "QP6470" in names


def test_read_all_in_read_all_order_with_the_model_values(demo):
    values = demo.read_all()
    names = list(values)
    assert names[:3] == ["MRCONF0", "MRCONF1", "MRCONF2"]
    assert names[-2:] == ["MRDIAG0", "MRDIAG1"]
    assert len(names) == 31
    assert values["MRACS"] == 83 and values["MRACK"] == 96
    assert values["MRCONF0"] == 0
    assert demo.read("MRACS") == 83


def test_the_status_byte_of_the_last_frame(demo):
    assert demo.status is None
    demo.read("MRCONF0")
    assert demo.status == 0


def test_get_gives_the_setting_text_and_units(demo):
    assert demo.get("MRCONF2.DeadTime") == velbrook.Setting(value=0, text="3.2", units="us")
    assert demo.get("mrconf2.dead time") == (0, "3.2", "us")


@pytest.mark.parametrize(
    "field, value, expected",
    [
        ("MRCONF0.Direction", "Reverse", (1, "Reverse", "")),
        ("MRCONF0.Direction", "reverse", (1, "Reverse", "")),
        ("MRCONF0.Direction", 1, (1, "Reverse", "")),
        ("MRCONF2.DeadTime", 0, (0, "3.2", "us")),
    ],
)
def test_set_then_get(demo, field, value, expected):
    demo.set(field, value)
    assert tuple(demo.get(field)) == expected


def test_set_keeps_the_other_bits(demo):
    demo.write("MRCONF0", 0x00)
    demo.set("MRCONF0.Direction", "Reverse")
    reverse = demo.read("MRCONF0")
    demo.write("MRCONF0", 0xFF & ~reverse)
    demo.set("MRCONF0.Direction", "Reverse")
    assert demo.read("MRCONF0") == 0xFF


def test_write_reads_back(demo):
    demo.write("MRCONF5", 0x12)
    assert demo.read("MRCONF5") == 0x12


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda b: b.read("MRCONFX"), KeyError,
         'no register "MRCONFX" on QM5360_EVB_v2_0 (nearest: MRCONF0, MRCONF1, MRCONF2)'),
        (lambda b: b.get("MRCONF0.Dirx"), KeyError,
         'no field "Dirx" in MRCONF0 (nearest: MRCONF0.Direction, MRCONF0.LINMode, MRCONF0.LINSlope)'),
        (lambda b: b.set("MRCONF0.Direction", "Sideways"), ValueError,
         '"Sideways" is no setting of MRCONF0.Direction and no value its 1 bits hold '
         '(settings: "Forward", "Reverse")'),
        (lambda b: b.set("MRCONF0.Direction", 2), ValueError,
         '"2" is no setting of MRCONF0.Direction and no value its 1 bits hold '
         '(settings: "Forward", "Reverse")'),
        (lambda b: b.write("MRCONF0", 0x100), velbrook.RefusedError,
         "MRCONF0: 0x100 does not fit the 8-bit register; nothing was sent."),
        (lambda b: b.pin("NOPE"), KeyError, 'no pin "NOPE" on the QM5360_EVB_v2_0 board'),
    ],
)
def test_errors_name_what_is_wrong(demo, call, error, message):
    with pytest.raises(error) as raised:
        call(demo)
    text = raised.value.args[0]
    assert text.startswith(message), text


def test_a_refusal_sends_nothing(demo):
    before = len(demo.traffic())
    with pytest.raises(velbrook.RefusedError):
        demo.write("MRCONF0", 0x100)
    with pytest.raises(ValueError):
        demo.set("MRCONF0.Direction", "Sideways")
    assert len(demo.traffic()) == before


def test_error_classes():
    assert issubclass(velbrook.ReadBackError, velbrook.AccessError)
    for name in ("NoBoardError", "AccessError", "RefusedError"):
        assert issubclass(getattr(velbrook, name), velbrook.Error)


def test_listings(demo):
    assert demo.registers[:2] == ["MRCONF0", "MRCONF1"]
    assert demo.fields("MRCONF2") == ["MRCONF2.Softstart", "MRCONF2.FGopFreq", "MRCONF2.DeadTime"]
    assert demo.settings("MRCONF0.Direction") == ["Forward", "Reverse"]


def sent_since(board, mark):
    return [entry.bytes for entry in board.traffic()[mark:] if entry.direction == "out"]


def test_pins_pwm_and_tach(demo):
    demo.pin("EN").high()
    assert demo.pin("EN").read() == 1
    demo.pin("EN").low()
    assert demo.pin("EN").read() == 0
    assert demo.pin(demo.pin("EN").number).name == "EN"
    mark = len(demo.traffic())
    demo.pwm("PWM", 1000, 25)
    assert sent_since(demo, mark) == [b"F9\n0\n", b"I9\n", b"K9\n1000\n25\n1\n"]
    # The motor turns only with EN high.
    assert demo.tach() == velbrook.Speed(period_us=0, hz=0, rpm=0)
    demo.pin("EN").high()
    mark = len(demo.traffic())
    assert demo.tach() == velbrook.Speed(period_us=20000, hz=50, rpm=1500)
    assert sent_since(demo, mark) == [b"F4\n1\n", b"S4\n", b"T"]


def test_a_closed_board_sends_nothing():
    board = velbrook.open(CHIP, demo=True, **FAST)
    board.close()
    with pytest.raises(velbrook.Error, match="the board is closed"):
        board.read("MRCONF0")


def test_a_board_is_used_only_from_its_thread(demo):
    raised = []

    def other():
        try:
            demo.read("MRCONF0")
        except velbrook.Error as error:
            raised.append(error)

    thread = threading.Thread(target=other)
    thread.start()
    thread.join()
    assert [str(e) for e in raised] == [
        "this board was opened on another thread; a board is used only from the thread "
        "that opened it"
    ]
    assert demo.read("MRCONF0") == 0


def test_every_function_says_what_it_does():
    for function in (velbrook.open, velbrook.chips, velbrook.ports):
        assert len(function.__doc__) > 60
    for name in ("read", "write", "read_all", "get", "set", "fields", "settings", "pin", "pwm",
                 "tach", "traffic", "close"):
        assert len(getattr(velbrook.Board, name).__doc__) > 60, name


QUIET = """
import velbrook
with velbrook.open("QM5360_EVB_v2_0", demo=True, settle_ms=20, timeout_ms=300) as board:
    board.read_all()
try:
    velbrook.open("QM5360_EVB_v2_0", port="/dev/velbrook-none", settle_ms=20)
except velbrook.NoBoardError:
    pass
print("done")
"""


def test_no_qt_messages_on_the_terminal():
    done = subprocess.run([sys.executable, "-P", "-c", QUIET], capture_output=True, text=True,
                          timeout=60)
    assert done.stdout == "done\n"
    assert done.stderr == ""


def test_dump_diff_load(demo, tmp_path):
    golden = tmp_path / "golden.csv"
    demo.dump(str(golden))
    lines = golden.read_text().splitlines()
    assert lines[:3] == ["Address,Data", "0x00,0x0", "0x01,0x0"]
    assert len(lines) == 32
    assert demo.diff(str(golden)) == []
    demo.write("MRCONF0", 0x80)
    forward = velbrook.Setting(0, "Forward", "")
    reverse = velbrook.Setting(1, "Reverse", "")
    assert demo.diff(str(golden)) == [
        velbrook.Difference("MRCONF0", 0x80, 0,
                            [velbrook.Difference("MRCONF0.Direction", reverse, forward, [])])]
    demo.load(str(golden))
    assert demo.read("MRCONF0") == 0
    assert demo.diff(str(golden)) == []


def test_a_file_that_cannot_load_whole_writes_nothing(demo, tmp_path):
    spoiled = tmp_path / "spoiled.csv"
    spoiled.write_text("Address,Data\n0x00,0x80\n0x01,zz\n")
    mark = len(demo.traffic())
    with pytest.raises(velbrook.Error) as raised:
        demo.load(str(spoiled))
    assert str(raised.value).endswith("Nothing was written to the board."), str(raised.value)
    assert sent_since(demo, mark) == []
    assert demo.read("MRCONF0") == 0


def test_raw_gives_exactly_the_reply_lines(demo):
    # MRACS in two frames: the address, then the frame that clocks out its value.
    assert demo.raw("E 1 10 32 0") == ["0", "0"]
    assert demo.raw("E 1 10 32 0") == ["0", "53"]  # 0x53, the board answers in hexadecimal
    assert demo.raw("H 4") == ["0"]
    # A leading zero is no octal: "010" is pin 10, as velbrook-cli reads it.
    mark = len(demo.traffic())
    assert demo.raw("H 010") == ["0"]
    assert sent_since(demo, mark) == [b"H10\n"]


@pytest.mark.parametrize(
    "command, message",
    [
        ("Z 1", 'the interface board has no command "Z" (it takes A, F, G, H, I, J, K, L, M, Q, '
                'S, T, B, E, R, W); nothing was sent.'),
        ("E 1 10", '"E 1 10" does not fit the board\'s E command: with n = 1 it takes 4 fields '
                   '(n, chip select, first byte, n data bytes), not 2; nothing was sent.'),
        ("E 3 10 1 2", '"E 3 10 1 2" does not fit the board\'s E command: n is 1 or 2, not 3; '
                       'nothing was sent.'),
        ("H 4 x", '"x" is no field: a decimal number (hexadecimal with 0x) from 0 to '
                  '4294967295; nothing was sent.'),
        # The words velbrook-cli's raw takes, refused as it refuses them.
        ("e 1 10 19 0", 'a command starts with its capital letter, as in "E 1 10 19 0"'),
        ("H -4", '"-4" is no field: a decimal number (hexadecimal with 0x) from 0 to '
                 '4294967295; nothing was sent.'),
    ],
)
def test_raw_sends_nothing_the_board_would_misread(demo, command, message):
    mark = len(demo.traffic())
    with pytest.raises(ValueError) as raised:
        demo.raw(command)
    assert str(raised.value) == message
    assert sent_since(demo, mark) == []


@pytest.mark.parametrize("device_id", ["Float (0x70)", 0x70])
def test_the_qp6470_at_its_device_address(device_id):
    with velbrook.open("QP6470", demo=True, device_id=device_id, **FAST) as board:
        assert len(board.read_all()) == 23


def test_a_device_address_nobody_answers_at():
    with velbrook.open("QP6470", demo=True, device_id=0x12, **FAST) as board:
        with pytest.raises(velbrook.AccessError) as raised:
            board.read("Operation")
        assert str(raised.value) == "Operation: no reply came from the board"


def test_a_device_id_that_is_no_address_opens_nothing():
    with pytest.raises(ValueError) as raised:
        velbrook.open("QP6470", demo=True, device_id="zz", **FAST)
    assert str(raised.value) == ('Device ID "zz" gives no 7-bit address (0x00 to 0x7f), as in '
                                 '"Float (0x70)"; nothing was sent.')


def test_an_unknown_chip_names_the_nearest():
    with pytest.raises(KeyError) as raised:
        velbrook.open("QM5360_EVB_v2_1", demo=True, **FAST)
    assert raised.value.args[0].startswith(
        'unknown chip "QM5360_EVB_v2_1" (nearest: QM5360_EVB_v2_0'), raised.value
