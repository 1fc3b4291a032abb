#!/usr/bin/env bash
# Times the benchmark scenarios with a Release build: wall time and peak memory of each.
# Usage: bench/run-scenarios.sh [scenario.txt ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build-release.sh"
binary="$root/build/release/microcosm"
scenarios=("$@")
if ((${#scenarios[@]} == 0)); then
    scenarios=("$root"/bench/scenarios/*.txt)
fi
for scenario in "${scenarios[@]}"; do
    scenario="$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")"
    work="$(mktemp -d)"
    if [[ -x /usr/bin/time ]]; then
        (cd "$work" && /usr/bin/time -f "%e s wall, %U s user CPU, %M KiB peak" -o "$work/time.txt" \
            "$binary" "$scenario" --seed 1 > /dev/null)
        echo "$(basename "$scenario"): $(cat "$work/time.txt")"
    else
        start=$(date +%s.%N)
        (cd "$work" && "$binary" "$scenario" --seed 1 > /dev/null)
        echo "$(basename "$scenario"): $(echo "$(date +%s.%N) - $start" | bc) s wall (install 'time' for the peak memory)"
    fi
    rm -rf "$work"
done
