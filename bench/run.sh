#!/usr/bin/env bash
# Builds the benchmark harness (Release) and prints its figures. Usage: bench/run.sh [repeats]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_BUILD_BENCH=ON -DPython_EXECUTABLE="$ROOT/.venv/bin/python" >/dev/null
cmake --build "$ROOT/build/bench" --target orvane_bench >/dev/null
"$ROOT/build/bench/bench/orvane_bench" "$@"
