"""Korvane chips on their evaluation boards from Python, over one connection.

    import velbrook
    with velbrook.open("QM5360_EVB_v2_0", port="/dev/ttyACM0") as board:
        board.read("MRCONF0")
        board.set("MRCONF0.Direction", "Reverse")
"""

from ._velbrook import (  # noqa: F401
    AccessError,
    Board,
    Difference,
    Error,
    NoBoardError,
    Pin,
    Port,
    ReadBackError,
    RefusedError,
    Setting,
    Speed,
    Traffic,
    chips,
    open,
    ports,
)

__all__ = [
    "AccessError",
    "Board",
    "Difference",
    "Error",
    "NoBoardError",
    "Pin",
    "Port",
    "ReadBackError",
    "RefusedError",
    "Setting",
    "Speed",
    "Traffic",
    "chips",
    "open",
    "ports",
]
