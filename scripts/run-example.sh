#!/usr/bin/env bash
# Builds microcosm (Release) and runs one bundled example scenario in a fresh output folder.
# Usage: scripts/run-example.sh [example script] [microcosm options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build-release.sh"

script="${1:-$root/examples/chemostat_cross_feeding.txt}"
shift || true
script="$(cd "$(dirname "$script")" && pwd)/$(basename "$script")"
out="$root/out/$(basename "$script" .txt)-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
cd "$out"
"$root/build/release/microcosm" "$script" "$@"
echo "Result files are in: $out"
