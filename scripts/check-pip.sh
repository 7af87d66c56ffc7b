#!/usr/bin/env bash
# Installs the Python package with pip, as a Python user would, into a fresh virtual environment
# of Debian's python3 (offline: the build tools and libraries are the system's), and uses it there.
# Usage: scripts/check-pip.sh
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$(mktemp -d)
trap 'rm -rf "$venv"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
# On a terminal of its own (script's), as a user at one: the build shows its progress there though
# pip keeps the build's output to itself.
script --quiet --return --command "'$venv/bin/pip' install --no-build-isolation --no-index --quiet ." "$venv/pip.log" \
    > /dev/null 2>&1 < /dev/null \
    || { cat "$venv/pip.log" >&2; echo "check-pip: pip install failed" >&2; exit 1; }
grep -Eq "torvale: compiling the C\+\+ core, (step [0-9]+ of [0-9]+|[0-9]+ %)" "$venv/pip.log" \
    || { cat "$venv/pip.log" >&2; echo "check-pip: pip install showed no progress of the build" >&2; exit 1; }
(cd / && "$venv/bin/python" - <<'PY'
import importlib.metadata

import torvale

assert torvale.__file__.startswith(importlib.metadata.distribution("torvale").locate_file("").__str__())
assert importlib.metadata.version("torvale") == torvale.__version__, (importlib.metadata.version("torvale"), torvale.__version__)
frame = torvale.simulate(reactions=40, series=2, seed=1)
assert len(frame) == 80
result = torvale.fit(frame, seed=1, fix={"M": 10, "c1": 0.5, "c0": 0.5, "y0": 5})
assert result.success, result.estimates["status"].tolist()
print(f"check-pip: torvale {torvale.__version__} installs with pip and runs in a fresh virtual environment")
PY
)
