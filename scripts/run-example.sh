#!/usr/bin/env bash
# Builds microcosm (Release) and runs one scenario script in a fresh output folder.
# Usage: scripts/run-example.sh [script] [microcosm options...]
# The program gets the options of the script's "// options:" line first, then the ones given
# here. An option given here replaces the script's own (microcosm refuses a second --seed),
# and a run parameter given here replaces the one of the script's line.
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
read -r -a line_options <<< "$options"

# The long name of an option that takes one value and may be given once, else nothing.
single_option() {
    case "${1%%=*}" in
        -s | --seed) echo --seed ;;
        -r | --run-parameter) echo --run-parameter ;;
        -o | --output) echo --output ;;
        --record-every) echo --record-every ;;
    esac
}
# Whether the word after this option is its value rather than a positional argument.
value_follows() {
    [[ "$1" != *=* ]] || return 1
    case "$1" in
        -s | --seed | -r | --run-parameter | -o | --output | --record-every | -d | --define | \
            --plugins) return 0 ;;
    esac
    return 1
}

declare -A given=()
user_positional=false
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    word="${args[i]}"
    if [[ "$word" == -?* ]]; then
        name="$(single_option "$word")"
        [[ -n "$name" ]] && given["$name"]=1
        value_follows "$word" && ((i += 1))
    else
        user_positional=true
    fi
done

script_options=()
for ((i = 0; i < ${#line_options[@]}; i++)); do
    word="${line_options[i]}"
    if [[ "$word" == -?* ]]; then
        name="$(single_option "$word")"
        if [[ -n "$name" && -n "${given[$name]:-}" ]]; then
            value_follows "$word" && ((i += 1))
            continue
        fi
        script_options+=("$word")
        if value_follows "$word" && ((i + 1 < ${#line_options[@]})); then
            ((i += 1))
            script_options+=("${line_options[i]}")
        fi
    elif [[ "$user_positional" == false ]]; then
        script_options+=("$word")
    fi
done

out="$root/out/$(basename "$script" .txt)-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
cd "$out"
# --report: the run's plots in report.html beside its result files.
shown=(--report "$script" "${script_options[@]}" "$@")
echo "microcosm ${shown[*]}"
"$root/build/release/microcosm" "${shown[@]}"
echo "Result files are in: $out"
echo "Open $out/report.html in a browser to see the run."
