#!/usr/bin/env bash
# Builds microcosm, its tests and its benchmarks once, with warnings as errors and under
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs the whole test suite once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh" test
jobs="$(nproc 2>/dev/null || echo 2)"
build="$root/build/test"

# One build serves both checks: a warning fails it and the suite runs sanitized, so the
# two-core budget pays for one compilation and one run instead of two of each.
options=(-DCMAKE_BUILD_TYPE=Debug -DMICROCOSM_WERROR=ON -DMICROCOSM_SANITIZE=ON
    -DMICROCOSM_TESTS=ON -DMICROCOSM_BENCH=ON)
# The sanitizers leave close to a million relative relocations in a position-independent test
# program, and applying them at the start of each of the suite's few hundred processes cost
# about a quarter of its run time.
options+=(-DCMAKE_EXE_LINKER_FLAGS=-no-pie)
if command -v ccache > /dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout let another clone of the repository (CI's, a second work
    # tree) reuse the objects compiled here. Depend mode takes the headers from the compiler's
    # dependency file instead of running the preprocessor a second time on every cache miss.
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
else
    # Cleared explicitly, or a launcher cached by an earlier configure would outlive ccache.
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
fi

cmake -S "$root" -B "$build" "${options[@]}" > /dev/null
cmake --build "$build" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "All tests passed."
