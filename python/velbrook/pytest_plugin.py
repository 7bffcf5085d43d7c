"""pytest plugin: a `board` fixture on the evaluation board a test run names.

    python3 -P -m pytest -p velbrook.pytest_plugin --velbrook-chip QM5360_EVB_v2_0 \\
        --velbrook-port /dev/ttyACM0 tests/ --junitxml=report.xml

Options:
  --velbrook-chip NAME     the chip on the boards (velbrook.chips() names them)
  --velbrook-port PORT     a board's port, a serial path or tcp://HOST:PORT;
                           repeatable, one board per port
  --velbrook-demo          the in-process virtual board instead of a port
  --velbrook-settle-ms MS  the wait after a port opens (2000, the board resets)
  --velbrook-timeout-ms MS the wait for each reply line (1000)
  --velbrook-device-id ID  the chip's device address (QP6470), as open() takes it

Each test process opens its board once and closes it at the end of the run:
`board` is session-scoped. Without pytest-xdist that is the first port given
(no port: the first board a search of the serial ports verifies). With
pytest-xdist's `-n N` every worker takes a port of its own, worker gwK the
K-th; more workers than ports is a usage error, so two workers never share a
board. With several ports every test runs on every board (xdist's `--dist
each`), so each board of a rack passes or fails the whole test list; `--dist
load`, given on the command line, spreads the tests over the boards instead.

Every test that uses `board` carries the properties velbrook_chip and
velbrook_port, which --junitxml writes into the report, so a rack's report
says which board each test ran on.
"""

import difflib
import os
import shlex

import pytest

import velbrook

_PORT_KEY = "velbrook_port"
# What the board fixture opened: (chip, port), for the test reports.
_opened_key = pytest.StashKey()


def pytest_addoption(parser):
    group = parser.getgroup("velbrook", "velbrook: the board the tests run on")
    group.addoption("--velbrook-chip", metavar="NAME",
                    help="the chip on the evaluation boards, e.g. QM5360_EVB_v2_0")
    group.addoption("--velbrook-port", metavar="PORT", action="append", default=[],
                    help="a board's port: a serial port's path or tcp://HOST:PORT; repeatable, "
                         "one board per port (with -n N, worker gwK takes the K-th)")
    group.addoption("--velbrook-demo", action="store_true",
                    help="the in-process virtual board instead of a port")
    group.addoption("--velbrook-settle-ms", metavar="MS", type=int, default=2000,
                    help="the wait after a port opens, while the board resets (default 2000)")
    group.addoption("--velbrook-timeout-ms", metavar="MS", type=int, default=1000,
                    help="the wait for each reply line (default 1000)")
    group.addoption("--velbrook-device-id", metavar="ID",
                    help="the chip's device address (QP6470), e.g. 70 or \"Float (0x70)\"")


def _worker_count(config):
    """How many xdist workers this run starts (0: none)."""
    if not config.pluginmanager.hasplugin("xdist"):
        return 0
    if getattr(config.option, "dist", "no") == "no":
        return 0
    # An execution environment "3*popen" starts three.
    count = 0
    for spec in getattr(config.option, "tx", None) or []:
        times, star, _ = spec.partition("*")
        count += int(times) if star and times.isdigit() else 1
    return count


def _dist_chosen(config):
    """Whether the run names xdist's --dist itself (command line, addopts, PYTEST_ADDOPTS)."""
    words = list(config.invocation_params.args)
    words += config.getini("addopts")
    words += shlex.split(os.environ.get("PYTEST_ADDOPTS", ""))
    return any(word in ("--dist", "-d") or word.startswith("--dist=") for word in words)


def _is_worker(config):
    return hasattr(config, "workerinput")


def _check_usage(config):
    option = config.option
    chip = option.velbrook_chip
    ports = option.velbrook_port
    if chip is None:
        if ports or option.velbrook_demo:
            raise pytest.UsageError(
                "--velbrook-chip NAME is needed: the chip on the boards "
                "(velbrook.chips() names them)")
        return
    names = velbrook.chips()
    if chip.lower() not in (name.lower() for name in names):
        nearest = difflib.get_close_matches(chip, names, n=3, cutoff=0.0)
        raise pytest.UsageError(
            f'--velbrook-chip: unknown chip "{chip}" (nearest: {", ".join(nearest)})')
    if option.velbrook_demo and ports:
        raise pytest.UsageError(
            "--velbrook-demo and --velbrook-port exclude each other: the virtual board has no port")
    if option.velbrook_settle_ms < 0 or option.velbrook_timeout_ms <= 0:
        raise pytest.UsageError(
            "--velbrook-settle-ms takes 0 or more, --velbrook-timeout-ms more than 0")
    workers = _worker_count(config)
    if workers and not option.velbrook_demo and workers > len(ports):
        raise pytest.UsageError(
            f"{workers} workers but {len(ports)} --velbrook-port: each worker needs a board of "
            f"its own, so give a --velbrook-port per worker or run at most {len(ports)} "
            f"worker(s)" if ports else
            f"{workers} workers but no --velbrook-port: each worker needs a board of its own "
            f"(a search would let two workers reach for the same board)")
    if len(set(ports)) != len(ports):
        raise pytest.UsageError(
            "--velbrook-port names a port twice: one board per port")


class _Rack:
    """On the xdist controller: hands every worker a port of its own.

    Worker gwK takes the K-th port; a worker started again after a crash
    (xdist names it anew) takes the port its predecessor left.
    """

    def __init__(self, ports):
        self.ports = ports
        self.holders = {}  # port -> worker id

    def pytest_configure_node(self, node):
        worker = node.workerinput["workerid"]
        wanted = None
        if worker.startswith("gw") and worker[2:].isdigit():
            index = int(worker[2:])
            if index < len(self.ports) and self.ports[index] not in self.holders:
                wanted = self.ports[index]
        if wanted is None:
            free = [port for port in self.ports if port not in self.holders]
            wanted = free[0] if free else None
        if wanted is not None:
            self.holders[wanted] = worker
            node.workerinput[_PORT_KEY] = wanted

    def pytest_testnodedown(self, node, error):
        worker = getattr(node, "workerinput", {}).get("workerid")
        for port, holder in list(self.holders.items()):
            if holder == worker:
                del self.holders[port]


def pytest_configure(config):
    if not _is_worker(config):
        _check_usage(config)
        if _worker_count(config) and config.option.velbrook_port:
            # A rack: a production test of each board, not a share of the
            # tests on whichever board is free, unless the run says otherwise.
            if len(config.option.velbrook_port) > 1 and not _dist_chosen(config):
                config.option.dist = "each"
            config.pluginmanager.register(_Rack(list(config.option.velbrook_port)),
                                          "velbrook-rack")


def _target(config):
    """The port this process's board is on: None for a search, "demo" for the virtual board."""
    option = config.option
    if option.velbrook_demo:
        return "demo"
    if _is_worker(config):
        workerinput = config.workerinput
        if not option.velbrook_port:
            return None
        port = workerinput.get(_PORT_KEY)
        if port is None:
            raise LookupError(
                f"worker {workerinput['workerid']} has no board: "
                f"{workerinput.get('workercount', '?')} workers, "
                f"{len(option.velbrook_port)} --velbrook-port")
        return port
    return option.velbrook_port[0] if option.velbrook_port else None


def pytest_report_header(config):
    option = config.option
    if option.velbrook_chip is None:
        return None
    if option.velbrook_demo:
        where = "the virtual board"
    elif len(option.velbrook_port) > 1 and not _worker_count(config):
        count = len(option.velbrook_port)
        where = (f"{option.velbrook_port[0]} (the first of {count} ports; -n {count} "
                 f"tests them all)")
    elif option.velbrook_port:
        where = ", ".join(option.velbrook_port)
        if len(option.velbrook_port) > 1 and getattr(option, "dist", "") == "each":
            where += " (every test on every board)"
    else:
        where = "the first board a search finds"
    return f"velbrook: {option.velbrook_chip} on {where}"


@pytest.fixture(scope="session")
def board(request):
    """The chip's board, opened once for this test process and closed at its end."""
    config = request.config
    option = config.option
    if option.velbrook_chip is None:
        pytest.fail("the board fixture needs --velbrook-chip NAME (and --velbrook-port PORT "
                    "or --velbrook-demo)", pytrace=False)
    try:
        target = _target(config)
    except LookupError as error:
        pytest.fail(str(error), pytrace=False)
    opened = velbrook.open(
        option.velbrook_chip,
        port=None if target == "demo" else target,
        demo=target == "demo",
        settle_ms=option.velbrook_settle_ms,
        timeout_ms=option.velbrook_timeout_ms,
        device_id=option.velbrook_device_id)
    config.stash[_opened_key] = (opened.chip, "demo" if target == "demo" else opened.port)
    with opened:
        yield opened


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_setup(item):
    yield
    if "board" not in getattr(item, "fixturenames", ()):
        return
    config = item.config
    if config.option.velbrook_chip is None:
        return
    opened = config.stash.get(_opened_key, None)
    if opened is not None:
        chip, port = opened
    else:
        # The board did not open: the report still names the one meant.
        chip = config.option.velbrook_chip
        try:
            port = _target(config) or "search"
        except LookupError:
            port = "none"
    item.user_properties.append(("velbrook_chip", chip))
    item.user_properties.append(("velbrook_port", port))
