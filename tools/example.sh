#!/usr/bin/env bash
# Runs the bundled example: builds its input files, runs _gencoeffs and reports the output.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ "${ORVANE_SKIP_BUILD:-0}" = 1 ] || bash "$ROOT/tools/build.sh"
"$ROOT/.venv/bin/python" "$ROOT/examples/run_example.py" "$@"
