#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer, build/fuzz)
# and runs each for ORVANE_FUZZ_SECONDS (default 60) from its seed corpus, the targets side by
# side. Any finding (a sanitizer report, an input slower than 10 s, more than 2048 MB) fails the
# run; its input is left in build/fuzz/findings/<target>/ and the fuzzer's log is printed. Prints
# how many inputs each target executed.
#
#   ORVANE_FUZZ_SECONDS=600 bash tools/fuzz.sh        # a longer run
#   ORVANE_FUZZ_TARGETS=spec bash tools/fuzz.sh       # one target
#   ORVANE_FUZZ_HELD_BACK=1 bash tools/fuzz.sh        # also the seeds that reach known faults
#   ORVANE_FUZZ_LARGE_EXTENTS=0 bash tools/fuzz.sh    # HDF5 extents only as long as their data
# By default the HDF5 target also declares extents beyond the data it writes (sparse datasets of
# up to 2^33 values), which the readers must refuse before they allocate.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_TARGET="${ORVANE_FUZZ_SECONDS:-60}"
TARGETS="${ORVANE_FUZZ_TARGETS:-spec hdf5}"
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/fuzz"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_FUZZ=ON -DPython_EXECUTABLE="$ROOT/.venv/bin/python" "${LAUNCHER[@]}" >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$(nproc)" --target $(printf 'fuzz_%s ' $TARGETS) >/dev/null

export ORVANE_FUZZ_LARGE_EXTENTS="${ORVANE_FUZZ_LARGE_EXTENTS:-1}"
SEEDS="$ROOT/tests/fuzz/corpus"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The targets write the engine's input files for every input: in memory where the system has it.
SCRATCH="$BUILD/work/tmp"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then SCRATCH="/dev/shm/orvane-fuzz-$$"; fi
trap 'rm -rf "/dev/shm/orvane-fuzz-$$"' EXIT
declare -A PIDS
for target in $TARGETS; do
    work="$BUILD/work/$target"
    rm -rf "$work" "$BUILD/findings/$target"
    mkdir -p "$work/corpus" "$SCRATCH/$target" "$BUILD/findings/$target"
    options=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target/")
    case "$target" in
    spec) options+=(-dict="$ROOT/tests/fuzz/spec.dict" -max_len=16384) ;;
    hdf5) options+=(-max_len=8192) ;;
    esac
    seeds=("$SEEDS/$target")
    if [ "${ORVANE_FUZZ_HELD_BACK:-0}" = 1 ] && [ -d "$SEEDS/held_back/$target" ]; then
        seeds+=("$SEEDS/held_back/$target")
    fi
    # New inputs go to the work corpus; the seeds in the source tree stay as they are.
    (cd "$work" && TMPDIR="$SCRATCH/$target" exec "$BUILD/tests/fuzz/fuzz_$target" "${options[@]}" \
        "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1) &
    PIDS[$target]=$!
done

failed=0
for target in $TARGETS; do
    log="$BUILD/work/$target/log"
    if wait "${PIDS[$target]}"; then
        executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        echo "fuzz $target: ${executed:-?} inputs in ${SECONDS_PER_TARGET} s (${rate:-?}/s), no finding"
    else
        failed=1
        echo "fuzz $target: FINDING (inputs in $BUILD/findings/$target/)" >&2
        # The report is at the end; the engine's messages for the inputs before it are left out
        # (the internal-error message has no line end, so it is cut out of the lines it starts).
        sed 's/An internal error has occured\. Please contact Brevandt support\.//g' "$log" |
            grep -v -E '^(Error|\[json\.exception|$)' | tail -n 80 >&2
    fi
done
exit "$failed"
