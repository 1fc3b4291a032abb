#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer and runs the tests of the parallel cell
# phase. GCC's OpenMP runtime (libgomp) is not built for ThreadSanitizer, which then cannot see
# the synchronisation of its barriers and reports races that are none; so this build uses Clang
# with LLVM's OpenMP runtime and its Archer tool, which tells ThreadSanitizer about every
# OpenMP barrier, task and lock. One suppression remains, for the runtime's own use of
# pthread locks (scripts/tsan.supp says why).
#   tsan.sh            the parallel tests (in-process and through the program)
#   tsan.sh FILTER     the tests that match a GoogleTest filter
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh" test
build="$root/build/tsan"
archer="$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | sort -V | tail -n 1 || true)"
if ! command -v clang++ > /dev/null || [[ -z $archer ]]; then
    echo "tsan.sh needs clang++ and LLVM's OpenMP runtime with Archer: apt-get install clang libomp-dev" >&2
    exit 1
fi

options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMICROCOSM_TSAN=ON
    -DMICROCOSM_TESTS=ON -DMICROCOSM_BENCH=OFF)
if command -v ccache > /dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
fi
cmake -S "$root" -B "$build" "${options[@]}" > /dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target microcosm_tests microcosm

# Archer is loaded by the OpenMP runtime of every process, the program's runs included; a race
# fails the run (exit status 66), and with it the test that started it.
export OMP_TOOL_LIBRARIES="$archer"
export ARCHER_OPTIONS="verbose=1"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
filter="${1:-*ParallelCells*:*ThreadCount.TheOptionOverridesTheEnvironment:*ThreadCount*phage_outbreak*}"
"$build/microcosm_tests" --gtest_filter="$filter"
echo "ThreadSanitizer found no race."
