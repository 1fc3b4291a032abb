#!/bin/sh
# How each trophic strategy's growth responds to its substrates, measured with the model's own
# code: for every strategy and concentration a one-cell scenario is written and `microcosm
# --check` steps it (the growth check: the net change per step once the uptake record has
# settled). Prints the table of docs/model.md ("Growth by strategy") and, with python3-matplotlib,
# draws docs/strategy_response.png.
# Usage: docs/strategy_response.sh [path/to/microcosm]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/release/microcosm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One cell of volume 1e-3 (VOLUME, one cell), 1e6 individuals, no death, no flow; each
# individual may take up to 1e10 molecules (CCONS), more than it is offered below c = 3.
scenario() {  # strategy genes ns ss
    printf 'declare\nDIMENSION = 1D: 1\nVOLUME = 1e-3\nNONSPECIFIC = 1\nSPECIFIC = 1\n'
    printf 'SUBSTRATES_NS = %s\nSUBSTRATES_SS = %s\n' "$3" "$4"
    printf 'POPULATION = 1\nPOP_NAME = probe\nSIZE = 1e6\nK_DEATH = 0\n'
    printf 'CCONS_NSP = 1e10\nCCONS_SP = 1e10\nINCREASER = %s\n%bend pop\nend declare\n' "$1" "$2"
    printf 'ITERATE = 1\n'
}
N='GENE_N = 1; allele_values: 50; allele_concentrations: 1\n'
S='GENE_S = 1; allele_values: 50; allele_concentrations: 1\n'

rate() {  # strategy genes ns ss -> the settled rate in % per step
    scenario "$1" "$2" "$3" "$4" > "$work/probe.txt"
    "$program" --check "$work/probe.txt" 2> /dev/null |
        sed -n 's/^  P1 probe: \([-+0-9.e]*\) % per step.*/\1/p'
}

concentrations="0 0.01 0.03 0.1 0.3 1 3 10"
{
    printf 'c'
    for label in "LIEBIG N" "INHIBITORY N" "SYMBIOTIC N+S(1)" "SEMI_INHIBITORY N+S(1)" \
        "INHIBITORY N(1)+S"; do
        printf '\t%s' "$label"
    done
    printf '\n'
    for c in $concentrations; do
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$c" \
            "$(rate LIEBIG "$N" "$c" 0)" \
            "$(rate INHIBITORY "$N" "$c" 0)" \
            "$(rate SYMBIOTIC "$N$S" "$c" 1)" \
            "$(rate SEMI_INHIBITORY "$N$S" "$c" 1)" \
            "$(rate INHIBITORY "$N$S" 1 "$c")"
    done
} > "$work/response.tsv"

# The table, in the form docs/model.md shows it.
awk -F'\t' 'NR == 1 { printf "| c |"; for (i = 2; i <= NF; ++i) printf " %s |", $i; printf "\n|"
                      for (i = 1; i <= NF; ++i) printf "---|"; printf "\n"; next }
            { printf "| %s |", $1; for (i = 2; i <= NF; ++i) printf " %s |", $i; printf "\n" }' \
    "$work/response.tsv"

if /usr/bin/python3 -c 'import matplotlib' 2> /dev/null; then
    /usr/bin/python3 - "$work/response.tsv" "$here/docs/strategy_response.png" <<'PY'
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
header, data = rows[0], rows[1:]
x = [float(r[0]) for r in data]
fig, ax = plt.subplots(figsize=(6.4, 4.0))
for column in range(1, len(header)):
    points = [(xi, float(r[column])) for xi, r in zip(x, data) if xi > 0 and r[column]]
    ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=header[column])
ax.set_xscale("log")
ax.set_yscale("symlog", linthresh=0.01)
ax.set_xlabel("concentration of the varied substrate")
ax.set_ylabel("net change per step (%)")
ax.set_title("One cell, 1e6 individuals, alleles 50, no death, no flow")
ax.axhline(0.0, color="grey", linewidth=0.5)
ax.legend(fontsize=8)
fig.tight_layout()
fig.savefig(sys.argv[2], dpi=100)
PY
    echo "drew docs/strategy_response.png" >&2
fi
