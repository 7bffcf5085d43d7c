"""The installed velbrook package, imported from the folder it was installed
or unpacked into: python3 -P -s check_python.py SITE VERSION [EXAMPLES]."""

import importlib.metadata
import os
import subprocess
import sys
import sysconfig
import tempfile
import xml.etree.ElementTree

site, version = sys.argv[1:3]
examples = sys.argv[3] if len(sys.argv) > 3 else None
site = os.path.realpath(site)


def inside(path):
    return os.path.realpath(path).startswith(site + os.sep)


import velbrook  # noqa: E402

for module in (velbrook, velbrook._velbrook):
    assert inside(module.__file__), f"{module.__name__} came from {module.__file__}"
# The module's name carries this interpreter's suffix for it.
suffix = sysconfig.get_config_var("EXT_SUFFIX")
assert velbrook._velbrook.__file__.endswith("/_velbrook" + suffix), velbrook._velbrook.__file__

# The distribution's metadata beside it, and the pytest plugin's entry point
# when the package has the plugin.
distribution = importlib.metadata.distribution("velbrook")
assert inside(distribution.locate_file("velbrook")), distribution.locate_file("")
assert distribution.version == version, distribution.version
plugins = [e for e in distribution.entry_points if e.group == "pytest11"]
if os.path.exists(os.path.join(os.path.dirname(velbrook.__file__), "pytest_plugin.py")):
    assert [(e.name, e.value) for e in plugins] == [
        ("velbrook.pytest_plugin", "velbrook.pytest_plugin")
    ], plugins
else:
    assert plugins == [], plugins

# A short session on the in-process virtual board.
with velbrook.open("QM5360_EVB_v2_0", demo=True, settle_ms=0, timeout_ms=300) as board:
    assert board.read("MRACS") == 83
    assert board.get("MRCONF2.DeadTime") == velbrook.Setting(value=0, text="3.2", units="us")
print("velbrook", distribution.version, "from", os.path.dirname(velbrook.__file__))

# The installed production test, run as its user types it: pytest finds the
# plugin by the package's entry point (no -p), on the virtual board.
if examples is not None and plugins:
    environment = dict(os.environ)
    environment.pop("PYTEST_DISABLE_PLUGIN_AUTOLOAD", None)
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "report.xml")
        done = subprocess.run(
            [sys.executable, "-P", "-s", "-B", "-m", "pytest", "-p", "no:cacheprovider",
             "--velbrook-chip", "QM5360_EVB_v2_0", "--velbrook-demo",
             "--velbrook-settle-ms", "0", os.path.join(examples, "production_test.py"),
             "--rootdir", folder, f"--junitxml={report}"],
            cwd=folder, env=environment, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr
        assert "velbrook: QM5360_EVB_v2_0 on the virtual board" in done.stdout, done.stdout
        assert "6 passed, 3 skipped" in done.stdout, done.stdout
        suite = xml.etree.ElementTree.parse(report).getroot().find("testsuite")
        counts = {key: suite.get(key) for key in ("tests", "failures", "errors", "skipped")}
        assert counts == {"tests": "9", "failures": "0", "errors": "0", "skipped": "3"}, counts
        print("production test from", examples, "passed")
