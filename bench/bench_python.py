"""A script's job through the velbrook package against the QM5360's demo
board, which takes a 38400-baud line's wire time for every byte: one
velbrook.open, then 31 register reads, a field set and two field gets, the
same lines bench_cli gives velbrook-cli. Next to it the same job through one
"velbrook-cli run" and through 34 separate velbrook-cli calls.

    build/bench/bench_python [rounds]

Each round is a fresh interpreter, as a script starts: it imports velbrook,
opens the board (with the reset wait of 2000 ms, and with settle_ms=0 for
the open's own cost), lets the start-up set-up go off the wire, then runs the
job; then, warm, the job once more and each line on its own. The bytes on
the wire are counted from board.traffic() and from velbrook-cli's --trace;
10 bits a byte at 38400 baud is their wire time. The floors under the
Python figures, without Python, come from bench_session (the reads through
chips::Session, what the module wraps) and bench_exchange (one bare
exchange through the same link and paced board).
"""

import time

# When the interpreter reached this script, on the system's monotonic clock
# (the parent's too): its start is a script's, the imports below the bench's.
STARTED = time.clock_gettime(time.CLOCK_MONOTONIC)

import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402

CHIP = "QM5360_EVB_v2_0"
BYTE_MS = 10.0 / 38400.0 * 1e3
SETTLES = (2000, 0)
CLI = os.environ.get("VELBROOK_CLI", "velbrook-cli")
EXCHANGE = os.environ.get("VELBROOK_BENCH_EXCHANGE", "")
SESSION = os.environ.get("VELBROOK_BENCH_SESSION", "")
DEMO = ["--demo", "--settle", "0", "--chip", CHIP]


def wire_bytes(entries):
    return sum(len(e.bytes) for e in entries)


def call(board, line):
    command, *words = line.split()
    if command == "read":
        return board.read(words[0])
    if command == "set":
        return board.set(words[0], words[1])
    if command == "get":
        return board.get(words[0])
    raise ValueError(line)


def one_round(settle_ms, job):
    """In its own interpreter: the figures of one open and one job, as JSON."""
    start = time.perf_counter()
    import velbrook  # what a script pays for it is measured

    imported = time.perf_counter()
    board = velbrook.open(CHIP, demo=True, settle_ms=settle_ms)
    opened = time.perf_counter()
    entries = board.traffic()
    verified = next(i for i, e in enumerate(entries) if e.text.startswith("verified"))
    handshake = wire_bytes(entries[:verified])
    set_up = wire_bytes(entries[verified:])
    # The start-up set-up is still on its way when open returns; the job's
    # first exchange would wait behind it.
    pause = set_up * BYTE_MS / 1e3 + 0.02
    time.sleep(pause)
    before = len(board.traffic())
    began = time.perf_counter()
    for line in job:
        call(board, line)
    ended = time.perf_counter()
    entries = board.traffic()
    job_entries = entries[before:]
    direction = board.get("MRCONF0.Direction").text
    # The job once more on the same board, every call made before.
    before = len(board.traffic())
    again = time.perf_counter()
    for line in job:
        call(board, line)
    again = (time.perf_counter() - again) * 1e3
    again_bytes = wire_bytes(board.traffic()[before:])
    # Each line on its own: its bytes from one pass (the traffic looked at
    # between the lines), its time from another that does nothing else.
    wires = []
    for line in job:
        before = len(board.traffic())
        call(board, line)
        wires.append(wire_bytes(board.traffic()[before:]) * BYTE_MS)
    beyond = {}
    for line, wire in zip(job, wires):
        t = time.perf_counter()
        call(board, line)
        ms = (time.perf_counter() - t) * 1e3
        beyond.setdefault(line.split()[0], []).append((ms - wire) * 1e3)
    board.close()
    return {
        "import_ms": (imported - start) * 1e3,
        "open_ms": (opened - imported) * 1e3,
        "handshake_bytes": handshake,
        "set_up_bytes": set_up,
        "started_at": STARTED,
        "job_ms": (ended - began) * 1e3,
        "job_bytes": wire_bytes(job_entries),
        "job_exchanges": sum(e.direction == "out" for e in job_entries),
        "job_log_ms": job_entries[-1].ms - job_entries[0].ms,
        "again_ms": again,
        "again_bytes": again_bytes,
        "line_us": {kind: statistics.median(us) for kind, us in beyond.items()},
        "direction": direction,
    }


# "\r", "\n", "\\" and "\xNN" stand for one byte each in a --trace entry's bytes.
ESCAPE = re.compile(r"\\x..|\\.|.")
ENTRY = re.compile(r"^\s*(\d+) ms  (out|in |-- )  (.*)  \[(.*)\]$")


def cli(arguments):
    """velbrook-cli --trace ARGUMENTS: start to exit, the bytes after the
    handshake and the log's time from the first of them to the last."""
    began = time.perf_counter()
    done = subprocess.run(
        [CLI, *DEMO, "--trace", *arguments], capture_output=True, text=True, timeout=60
    )
    wall = (time.perf_counter() - began) * 1e3
    if done.returncode != 0:
        sys.exit("velbrook-cli %s failed: %s" % (" ".join(arguments), done.stderr.strip()))
    verified = False
    first = last = None
    count = 0
    for line in done.stderr.splitlines():
        m = ENTRY.match(line)
        if not m:
            continue
        if not verified:
            verified = m.group(3).startswith("verified")
            continue
        ms = int(m.group(1))
        first = ms if first is None else first
        last = ms
        count += len(ESCAPE.findall(m.group(4)))
    return {"wall_ms": wall, "bytes": count, "exchange_ms": (last or 0) - (first or 0)}


def floors():
    """Without Python: bench_session's 31 reads through chips::Session (the
    microseconds a read and an exchange take beyond their wire time) and
    bench_exchange's paced exchange of one command and its reply through the
    same link and board (beyond its wire time)."""
    if not (os.path.exists(SESSION) and os.path.exists(EXCHANGE)):
        return None
    out = subprocess.run([SESSION, "1"], capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"(\d+) reads .*: (\d+) exchanges, \d+ bytes, wire time ([\d.]+) ms, "
                  r"took ([\d.]+) ms", out)
    if not m:
        sys.exit("bench_session printed no reads: " + out)
    reads, exchanges, wire, took = int(m[1]), int(m[2]), float(m[3]), float(m[4])
    out = subprocess.run([EXCHANGE], capture_output=True, text=True, timeout=60).stdout
    one = re.search(r"wire time at 38400 baud:\s+([\d.]+) us", out)
    paced = re.search(r"paced exchange, measured:\s+([\d.]+) us", out)
    if not one or not paced:
        sys.exit("bench_exchange printed no paced exchange: " + out)
    return {"read_us": (took - wire) * 1e3 / reads, "exchange_us": (took - wire) * 1e3 / exchanges,
            "bare_us": float(paced[1]) - float(one[1])}


def spread(values, form="%.1f"):
    return "median " + form % statistics.median(values) + " (" + form % min(values) + " to " + \
        form % max(values) + ")"


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    rounds = max(3, int(sys.argv[1])) if len(sys.argv) > 1 else 7
    names = subprocess.run(
        [CLI, *DEMO, "names", "registers"], capture_output=True, text=True, check=True
    )
    job = ["read " + name for name in names.stdout.split()]
    job += ["set MRCONF0.Direction Reverse", "get MRCONF0.Direction", "get MRCONF2.DeadTime"]
    print("%s, %d rounds, %s" % (CHIP, rounds, load()))

    python = {settle: [] for settle in SETTLES}
    run = []
    separate = []
    floor = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "job.txt")
        with open(path, "w") as file:
            file.write("\n".join(job) + "\n")
        # The configurations take turns, so that the shared machine's load
        # falls on each alike.
        for _ in range(rounds):
            for settle in SETTLES:
                python[settle].append(python_round(settle, path))
            run.append(cli(["run", path]))
            separate.append([cli(line.split()) for line in job])
            floor.append(floors())

    rs = [r for settle in SETTLES for r in python[settle]]
    job_bytes = rs[0]["job_bytes"]
    exchanges = rs[0]["job_exchanges"]
    if any(r["job_bytes"] != job_bytes or r["job_exchanges"] != exchanges for r in rs):
        sys.exit("the job's bytes differ between rounds")
    wire = job_bytes * BYTE_MS
    print("the job, %d lines (%d reads, a set, two gets): %d bytes in %d exchanges, wire time "
          "%.1f ms" % (len(job), len(job) - 3, job_bytes, exchanges, wire))

    print("velbrook (Python), one open, then the job; medians (least to most) of %d rounds"
          % len(rs))
    times = [r["job_ms"] for r in rs]
    print("  exchanges %s ms = %s x the wire time (target <= 1.01)"
          % (spread(times), spread([t / wire for t in times], "%.4f")))
    print("    %s us an exchange beyond its wire time; on the log's clock %s ms"
          % (spread([(t - wire) * 1e3 / exchanges for t in times], "%.0f"),
             spread([r["job_log_ms"] for r in rs], "%d")))
    # (MRCONF0 now reads 0x80: a few bytes more than the first time.)
    print("    the job once more on the same board, every call made before: %s x its wire time"
          % spread([r["again_ms"] / (r["again_bytes"] * BYTE_MS) for r in rs], "%.4f"))
    print("    each line on its own, beyond its wire time: the reads %s us, the set %s us, "
          "the gets %s us"
          % tuple(spread([r["line_us"][k] for r in rs], "%.0f") for k in ("read", "set", "get")))
    if floor[0] is not None:
        print("    without Python: a read through chips::Session %s us beyond its wire time (%s us "
              "an exchange); bench_exchange's bare exchange %s us"
              % (spread([f["read_us"] for f in floor], "%.0f"),
                 spread([f["exchange_us"] for f in floor], "%.0f"),
                 spread([f["bare_us"] for f in floor], "%.0f")))
    for settle in SETTLES:
        opens = [r["open_ms"] for r in python[settle]]
        print("  open, settle_ms=%d: %s ms = the settle + %s ms (target <= 30)"
              % (settle, spread(opens), spread([o - settle for o in opens])))
    hand = rs[0]["handshake_bytes"]
    set_up = rs[0]["set_up_bytes"]
    print("    of it the handshake's %d bytes, %.1f ms of wire time; the start-up set-up's %d "
          "bytes, %.1f ms, go on after open returns" % (hand, hand * BYTE_MS, set_up,
                                                        set_up * BYTE_MS))
    fast = python[0]
    print("  the interpreter's start %s ms, import velbrook %s ms; a script's start to its "
          "job's last reply (settle_ms=0) %s ms"
          % (spread([r["start_ms"] for r in rs]), spread([r["import_ms"] for r in rs]),
             spread([r["script_ms"] for r in fast])))

    # velbrook-cli run: the same lines, the set-up counted with them.
    run_bytes = run[0]["bytes"]
    run_wire = run_bytes * BYTE_MS
    # One open: what a call takes beyond its wire time (the process's start,
    # the port, the handshake, the start-up, its exit), the median over the
    # separate calls.
    open_cli = statistics.median(c["wall_ms"] - c["bytes"] * BYTE_MS for calls in separate
                                 for c in calls)
    walls = [r["wall_ms"] for r in run]
    print("velbrook-cli run, the same lines: %d bytes after the handshake (the set-up's %d and "
          "the job's %d%s), wire time %.1f ms"
          % (run_bytes, set_up, run_bytes - set_up,
             "" if run_bytes - set_up == job_bytes else ", in Python %d" % job_bytes, run_wire))
    print("  start to exit %s ms = %s x the wire time plus one open of %.1f ms (target <= 1.02)"
          % (spread(walls), spread([(w - open_cli) / run_wire for w in walls], "%.3f"),
             open_cli))
    print("    exchanges on the log's clock %s ms = %s x the wire time"
          % (spread([r["exchange_ms"] for r in run], "%d"),
             spread([r["exchange_ms"] / run_wire for r in run], "%.3f")))

    totals = [sum(c["wall_ms"] for c in calls) for calls in separate]
    total = statistics.median(totals)
    whole = statistics.median(r["open_ms"] + r["job_ms"] for r in fast)
    print("%d separate velbrook-cli calls (--settle 0): %s ms, %.1f x velbrook-cli run, %.1f x "
          "the Python open (settle_ms=0) and job"
          % (len(job), spread(totals), total / statistics.median(walls), total / whole))
    print("  with the board's reset wait of 2000 ms at each call about %.1f s, against %.2f s "
          "for the Python open with its reset wait and the job"
          % ((total + len(job) * 2000) / 1e3,
             statistics.median(r["open_ms"] + r["job_ms"] for r in python[2000]) / 1e3))
    print(load())


def python_round(settle, path):
    began = time.clock_gettime(time.CLOCK_MONOTONIC)
    done = subprocess.run(
        [sys.executable, "-P", __file__, "--round", str(settle), path],
        capture_output=True, text=True, timeout=60,
    )
    if done.returncode != 0:
        sys.exit("the Python round failed: " + done.stderr.strip())
    figures = json.loads(done.stdout)
    if figures["direction"] != "Reverse":
        sys.exit("the set did not hold: " + figures["direction"])
    # A script's start to its job's last reply: the interpreter's start,
    # the import, the open and the job (not the bench's own imports, nor the
    # pause that lets the set-up go off the wire).
    figures["start_ms"] = (figures["started_at"] - began) * 1e3
    figures["script_ms"] = (
        figures["start_ms"] + figures["import_ms"] + figures["open_ms"] + figures["job_ms"]
    )
    return figures


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--round":
        with open(sys.argv[3]) as file:
            lines = file.read().split("\n")
        print(json.dumps(one_round(int(sys.argv[2]), [l for l in lines if l])))
    else:
        main()
