#!/usr/bin/env bash
# Builds and installs orvane_extras into .venv (pip install .), together with the C++ unit tests,
# in the persistent build directory build/skbuild.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
mkdir -p "$ROOT/build"
LOG="$ROOT/build/pip-install.log"
if ! "$ROOT/.venv/bin/python" -m pip install --disable-pip-version-check --no-build-isolation \
    -Ccmake.define.ORVANE_BUILD_TESTS=ON "$ROOT" >"$LOG" 2>&1; then
    grep -v "^WARNING: Location 'file:" "$LOG" >&2
    echo "build: pip install failed (log: $LOG)" >&2
    exit 1
fi
