#!/usr/bin/env bash
# Builds and installs orvane_extras into .venv (pip install .), together with the C++ unit tests,
# in the persistent build directory build/skbuild. Shows one line per stage and the compile's
# progress (a counter on a terminal, a line per tenth otherwise); the full log is in the build
# directory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { printf 'build: %s\n' "$*" >&2; }

bash "$ROOT/tools/setup.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
mkdir -p "$ROOT/build"
LOG="$ROOT/build/pip-install.log"
if [ -f "$ROOT/build/skbuild/build.ninja" ]; then
    say "compiling what changed and installing the package"
else
    say "compiling the engine and its tests from scratch: about 3 minutes on 16 cores, longer on fewer"
fi
started=$SECONDS
set +e
"$ROOT/.venv/bin/python" -m pip install -v --disable-pip-version-check --no-build-isolation \
    -Ccmake.define.ORVANE_BUILD_TESTS=ON "$ROOT" 2>&1 | tee "$LOG" |
    awk -v tty="$([ -t 2 ] && echo 1 || echo 0)" '
        # Ninja numbers its steps "[k/n]"; report them, and the stages around them.
        /^ *\[[0-9]+\/[0-9]+\] / {
            match($0, /[0-9]+\/[0-9]+/)
            split(substr($0, RSTART, RLENGTH), step, "/")
            k = step[1] + 0; n = step[2] + 0
            if (tty) {
                printf "\rbuild: compiling: step %d of %d", k, n > "/dev/stderr"
            } else if (int(10 * k / n) > shown) {
                shown = int(10 * k / n)
                printf "build: compiling: step %d of %d\n", k, n > "/dev/stderr"
            }
            steps = 1
            next
        }
        /Installing collected packages/ {
            if (tty && steps) printf "\n" > "/dev/stderr"
            print "build: installing the package" > "/dev/stderr"
        }
    '
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
    grep -v "^WARNING: Location 'file:" "$LOG" | tail -n 60 >&2
    say "pip install failed (full log: $LOG)"
    exit 1
fi
say "done in $((SECONDS - started)) s"
