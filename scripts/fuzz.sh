#!/usr/bin/env bash
# Builds the script fuzzer with Clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs it for the given number of seconds (default 60) on one job.
# Findings are written to build/fuzz/findings; the growing corpus stays in build/fuzz/corpus.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$root/build/fuzz"
if ! command -v clang++ > /dev/null; then
    echo "fuzz.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-dev)" >&2
    exit 2
fi
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICROCOSM_FUZZ=ON \
    -DMICROCOSM_TESTS=OFF -DMICROCOSM_BENCH=OFF > /dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target microcosm_script_fuzzer
mkdir -p "$build/corpus" "$build/findings"
cp -n "$root"/examples/*.txt "$root"/tests/golden/scripts/*.txt "$build/corpus/" 2> /dev/null || true
cd "$build/findings"
exec "$build/tests/fuzz/microcosm_script_fuzzer" "$build/corpus" \
    -dict="$root/tests/fuzz/script.dict" -max_total_time="$seconds" -max_len=8192 \
    -timeout=10 -rss_limit_mb=2048 -jobs=1 -print_final_stats=1
