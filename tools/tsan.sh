#!/usr/bin/env bash
# Builds the C++ tests with ThreadSanitizer (clang with the LLVM OpenMP runtime, whose race-
# detection tool knows the OpenMP synchronisation) and runs the multi-threaded engine tests and
# the driver's, whose writer is a thread of its own.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/tools/setup.sh"
BUILD="$ROOT/build/tsan"
CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_BUILD_TESTS=ON -DORVANE_TSAN=ON -DPython_EXECUTABLE="$ROOT/.venv/bin/python" >/dev/null
cmake --build "$BUILD" --target orvane_tests >/dev/null
ARCHER=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | sort -V | tail -1)
FILTER='EngineScene.*:PeriodicScene.*:LoopOrder.*:Rasterize*:Solids/GeometryContract.*:DriverScheme.*:RunWriter.*:ProbeCache*'
# A filter that matches nothing must not pass silently.
MATCHED=$("$BUILD/tests/orvane_tests" --gtest_list_tests --gtest_filter="$FILTER" | grep -c '^  ' || true)
if [ "$MATCHED" -eq 0 ]; then
    echo "tsan: no tests match $FILTER" >&2
    exit 1
fi
OMP_TOOL_LIBRARIES="$ARCHER" TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
    "$BUILD/tests/orvane_tests" --gtest_brief=1 --gtest_filter="$FILTER"
