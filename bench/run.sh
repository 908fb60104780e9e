#!/usr/bin/env bash
# Builds the benchmark harness (Release) and prints its figures; fails when an output differs from
# the accepted checksums in bench/checksums.txt. Usage: bench/run.sh [harness options], for example
#   bench/run.sh --repeats 5 --sizes 64,96 --scene sphere
#   bench/run.sh --update-checksums        (after a change that is meant to alter the outputs)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_BUILD_BENCH=ON -DPython_EXECUTABLE="$ROOT/.venv/bin/python" >/dev/null
cmake --build "$ROOT/build/bench" --target orvane_bench >/dev/null
"$ROOT/build/bench/bench/orvane_bench" --checksums "$ROOT/bench/checksums.txt" "$@"
