#!/usr/bin/env bash
# Builds the C++ tests and the extension module with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, build/asan), runs every CTest test under them (the unit tests and the replay of the fuzz
# seeds and regression inputs), then runs one small scene per geometry type through the sanitized
# extension in child interpreters. Any sanitizer report fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/asan"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_BUILD_TESTS=ON -DORVANE_ASAN=ON -DPython_EXECUTABLE="$ROOT/.venv/bin/python" \
    "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

# Every report stops the program with a non-zero status; leaks are reports too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/fuzz/lsan.supp:print_suppressions=0"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$(nproc)" >"$BUILD/ctest.log" || {
    grep -v "^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed" "$BUILD/ctest.log" >&2
    exit 1
}
grep -E "tests passed|tests failed" "$BUILD/ctest.log"

# The interpreter is not instrumented: the runtime must be loaded before it, with the C++ library
# whose exceptions it intercepts, and the interpreter's own allocations are not checked for leaks.
EXTENSION=$(ls "$BUILD"/_isolated_extension*.so)
PRELOAD="$(clang -print-file-name=libclang_rt.asan-x86_64.so) $(g++ -print-file-name=libstdc++.so)"
ASAN_OPTIONS="halt_on_error=1:detect_leaks=0" \
    "$ROOT/.venv/bin/python" "$ROOT/tests/fuzz/sanitized_scenes.py" "$EXTENSION" --preload "$PRELOAD"
