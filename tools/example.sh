#!/usr/bin/env bash
# Runs the bundled example: builds and installs the package (unless ORVANE_SKIP_BUILD=1), then
# `orvane-gencoeffs example` writes the ring resonator's inputs into examples/out (or the
# directory given), computes its coefficients and prints the paths of its pictures.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ "${ORVANE_SKIP_BUILD:-0}" = 1 ] || bash "$ROOT/tools/build.sh"
"$ROOT/.venv/bin/orvane-gencoeffs" example "${1:-$ROOT/examples/out}"
