#!/usr/bin/env bash
# Builds microcosm with warnings as errors, runs the whole test suite, then runs it again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
jobs="$(nproc 2>/dev/null || echo 2)"

build_and_test() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DMICROCOSM_WERROR=ON "$@" > /dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== tests (warnings as errors)"
build_and_test "$root/build/test" -DCMAKE_BUILD_TYPE=Debug
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DMICROCOSM_SANITIZE=ON -DMICROCOSM_BENCH=OFF
echo "All tests passed."
