"""The installed velbrook package, imported from the folder it was installed
or unpacked into: python3 -P -s check_python.py SITE VERSION."""

import importlib.metadata
import os
import sys
import sysconfig

site, version = sys.argv[1:3]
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
