#!/usr/bin/env bash
# Rewrites the expected result files of the golden-output tests, on purpose, after a
# deliberate model change. Review the resulting diff before committing it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build-release.sh"
binary="$root/build/release/microcosm"

for script in "$root"/examples/*.txt "$root"/tests/golden/scripts/*.txt; do
    [[ -e "$script" ]] || continue
    name="$(basename "$script" .txt)"
    options="$(grep -m1 '^// options:' "$script" | sed 's|^// options:||' || true)"
    options="${options:- --seed 1}"
    work="$(mktemp -d)"
    # Run under its own name, as the golden test does, so that log.txt names no checkout path.
    cp "$script" "$work/"
    (cd "$work" && eval "\"$binary\" \"$name.txt\" $options" > /dev/null 2> stderr.txt)
    target="$root/tests/golden/expected/$name"
    rm -rf "$target"
    mkdir -p "$target/statistics"
    for file in popSize.txt events.txt popCodes.txt log.txt dump.substr.txt; do
        [[ -e "$work/$file" ]] && cp "$work/$file" "$target/"
    done
    cp "$work"/statistics/*_popSize.txt "$target/statistics/" 2>/dev/null || true
    cp "$work"/statistics/*_dump.substr.txt "$target/statistics/" 2>/dev/null || true
    rm -rf "$work"
    echo "regenerated $name"
done
