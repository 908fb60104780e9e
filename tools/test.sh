#!/usr/bin/env bash
# Runs every test: the C++ unit tests (CTest), the Python tests (pytest), the lint and type checks
# of the Python package (ruff, mypy), the threaded engine tests under ThreadSanitizer, the bundled
# example, the C++ tests and one scene per geometry type under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of every fuzz target (ORVANE_FUZZ_SECONDS each,
# default 60).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/build.sh"
ctest --test-dir "$ROOT/build/skbuild" --output-on-failure --no-tests=error -j "$(nproc)"
"$ROOT/.venv/bin/python" -m pytest -q "$ROOT/tests" -p no:cacheprovider
(cd "$ROOT" && .venv/bin/ruff check --no-cache src/orvane_extras tests examples &&
    .venv/bin/mypy --no-incremental)
bash "$ROOT/tools/tsan.sh"
ORVANE_SKIP_BUILD=1 bash "$ROOT/tools/example.sh"
bash "$ROOT/tools/asan.sh"
bash "$ROOT/tools/fuzz.sh"
