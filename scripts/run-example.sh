#!/usr/bin/env bash
# Builds microcosm (Release) and runs one scenario script in a fresh output folder.
# Usage: scripts/run-example.sh [script] [microcosm options...]
# The program gets the options of the script's "// options:" line first, then the ones given
# here, so a --seed given here wins over the script's own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

script="$root/examples/chemostat_cross_feeding.txt"
if (($# > 0)) && [[ "$1" != -* ]]; then
    script="$1"
    shift
fi
if [[ ! -f "$script" ]]; then
    echo "run-example.sh: no such script: $script" >&2
    exit 2
fi
script="$(cd "$(dirname "$script")" && pwd)/$(basename "$script")"

"$root/scripts/build-release.sh"

# Read as regenerate-golden.sh and the golden tests read it, so that an example run here
# writes the same result files as the ones the tests expect.
options="$(grep -m1 '^// options:' "$script" | sed 's|^// options:||; s|\r$||' || true)"
options="${options:- --seed 1}"
read -r -a script_options <<< "$options"

out="$root/out/$(basename "$script" .txt)-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
cd "$out"
echo "microcosm $script ${script_options[*]} $*"
"$root/build/release/microcosm" "$script" "${script_options[@]}" "$@"
echo "Result files are in: $out"
