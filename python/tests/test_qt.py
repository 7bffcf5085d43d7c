"""The module inside a PyQt5 program: one application object, the program's own messages kept.

Each case runs in a fresh interpreter, since Qt makes its application object once per process.
"""

import importlib.util
import os
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(importlib.util.find_spec("PyQt5") is None,
                                reason="PyQt5 is not installed")

PROLOGUE = """
import velbrook
from PyQt5.QtCore import QCoreApplication, QTimer, qWarning
from PyQt5.QtWidgets import QApplication, QWidget
def demo(**options):
    return velbrook.open("QM5360_EVB_v2_0", demo=True, settle_ms=20, timeout_ms=300, **options)
"""


def run(script, tmp_path):
    """The script's stdout and stderr, after it ended well."""
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=str(runtime))
    env.pop("DISPLAY", None)
    done = subprocess.run([sys.executable, "-P", "-c", PROLOGUE + script], capture_output=True,
                          text=True, timeout=60, env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout, done.stderr


def test_the_programs_application_made_first_is_the_one_used(tmp_path):
    out, err = run("""
app = QApplication([])
with demo() as board:
    assert QCoreApplication.instance() is app
    assert board.read("MRACS") == 83
    board.write("MRCONF5", 0x12)
    assert board.read("MRCONF5") == 0x12
    window = QWidget()
    window.show()
assert QCoreApplication.instance() is app
# One Qt in the process: PyQt5 and the module on the same libQt5Core.
with open("/proc/self/maps") as maps:
    print(len({line.split()[-1] for line in maps if "libQt5Core" in line}))
print("ok")
""", tmp_path)
    assert out == "1\nok\n"
    assert err == ""


def test_a_board_read_in_a_slot_of_the_programs_event_loop(tmp_path):
    out, _ = run("""
app = QApplication([])
board = demo()
values = []
def tick():
    values.append(board.read("MRACS"))
    values.append(len(board.read_all()))
    if len(values) == 6:
        app.quit()
timer = QTimer()
timer.timeout.connect(tick)
timer.start(10)
QTimer.singleShot(20000, app.quit)  # a hung loop ends the script, and the test fails
app.exec_()
timer.stop()
board.close()
print(values)
""", tmp_path)
    assert out == "[83, 31, 83, 31, 83, 31]\n"


def test_a_programs_application_made_after_the_boards_were_closed(tmp_path):
    out, err = run("""
with demo() as board:
    assert board.read("MRACS") == 83
    # A script without an application gets the module's own.
    assert type(QCoreApplication.instance()) is QCoreApplication
# ... and only while a board is open, so that the program can make its own now.
assert QCoreApplication.instance() is None
app = QApplication([])
window = QWidget()
window.show()
with demo() as board:
    assert board.read("MRACS") == 83
    assert QCoreApplication.instance() is app
assert QCoreApplication.instance() is app
print("ok")
""", tmp_path)
    assert out == "ok\n"
    assert err == ""


def test_a_programs_application_made_while_a_board_is_open(tmp_path):
    # Qt allows one application object: the board says so at its next call,
    # closes, and the program's application stays whole to the end.
    out, _ = run("""
board = demo()
assert board.read("MRACS") == 83
app = QApplication([])
try:
    board.read("MRACS")
except velbrook.Error as error:
    print(error)
board.close()
assert QCoreApplication.instance() is app
window = QWidget()
window.show()
app.processEvents()
print("ok")
""", tmp_path)
    assert out == ("a QApplication was made while this board was open on velbrook's own "
                   "QCoreApplication, and Qt allows one application object: make the "
                   "QApplication before opening a board, or close the boards first\nok\n")


@pytest.mark.parametrize("trace", [False, True])
def test_the_programs_own_messages_still_reach_the_terminal(tmp_path, trace):
    _, err = run(f"""
with demo(trace={trace}) as board:
    board.read_all()
    qWarning("the program's own warning")
    board.read("MRACS")
""", tmp_path)
    # The board's own messages only with trace.
    board = '"Motor Driver" verified on "demo1"\n' if trace else ""
    assert err == board + "the program's own warning\n"
