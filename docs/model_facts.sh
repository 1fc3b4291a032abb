#!/bin/sh
# Four rules of the model that textbook theory does not lead one to expect, each measured with
# the microcosm program on a tiny scenario (docs/model.md, "What the model is, next to textbook
# theory"). Usage: docs/model_facts.sh [path/to/microcosm]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/release/microcosm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A population that never grows: its only substrate is absent and it never dies.
inert() {  # size-or-distribution lines
    printf 'POPULATION = 1\nPOP_NAME = tracer\n%bK_DEATH = 0\nINCREASER = INHIBITORY\n' "$1"
    printf 'GENE_N = 1; allele_values: 50; allele_concentrations: 1\nend pop\n'
}
run() {  # script -> results in $work/out
    rm -rf "$work/out"
    "$program" "$1" -q --seed 1 -o "$work/out" > /dev/null 2>&1
}

echo "1. The upwind flow step spreads a pulse: variance f(1-f) cell^2 per step"
{
    printf 'declare\nDIMENSION = 1D: 80\nVOLUME = 80\nNONSPECIFIC = 1\nSPECIFIC = 1\n'
    printf 'SUBSTRATES_NS = 0\nSUBSTRATES_SS = 0\nINFLOW_NS = 0\nFLOW = 0.2\n'
    inert 'SIZE = 1e12\nDISTRIBUTION = user_defined: (*)=0; (5)=1e12\n'
    printf 'end declare\nITERATE = 100\n'
} > "$work/pulse.txt"
run "$work/pulse.txt"
for x in $(seq 1 80); do
    printf '%s ' "$x"
    sed -n '101p' "$work/out/statistics/$x.1.1_popSize.txt"
done | awk '{ n += $2; s += $1 * $2; q += $1 * $1 * $2 }
    END { m = s / n; printf "   after 100 steps of f = 0.2: mean moved %.2f cells (f*100 = 20), variance %.2f cell^2 (f(1-f)*100 = 16)\n", m - 5, q / n - m * m }'

echo "2. Dilution is one factor per step: wash-out at ln(1-f) per step, not -f"
{
    printf 'declare\nDIMENSION = 1D: 1\nVOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 1\n'
    printf 'SUBSTRATES_NS = 0\nSUBSTRATES_SS = 0\nINFLOW_NS = 0\nFLOW = 0.2\n'
    inert 'SIZE = 1e12\n'
    printf 'end declare\nITERATE = 10\n'
} > "$work/dilution.txt"
run "$work/dilution.txt"
awk 'NR == 1 { first = $1 } NR == 11 { printf "   f = 0.2: ln(N10/N0)/10 = %.4f per step (ln 0.8 = -0.2231; -f = -0.2)\n", log($1 / first) / 10 }' \
    "$work/out/popSize.txt"

echo "3. The uptake record is scaled by 0.001 from the second growth on: the first step jumps"
{
    printf 'declare\nDIMENSION = 1D: 1\nVOLUME = 1e-3\nNONSPECIFIC = 1\nSPECIFIC = 1\n'
    printf 'SUBSTRATES_NS = 1\nSUBSTRATES_SS = 0\nPOPULATION = 1\nPOP_NAME = grower\nSIZE = 1e6\n'
    printf 'K_DEATH = 0\nCCONS_NSP = 1e8\nINCREASER = INHIBITORY\n'
    printf 'GENE_N = 1; allele_values: 50; allele_concentrations: 1\nend pop\nend declare\nITERATE = 4\n'
} > "$work/jump.txt"
run "$work/jump.txt"
awk 'NR > 1 { printf "   step %d: size x %.4g\n", NR - 1, $1 / last } { last = $1 }' "$work/out/popSize.txt"

echo "4. Growth depends on a population's share of its cell"
two() {  # substrate-of-B size-of-B allele-of-B flow
    printf 'declare\nDIMENSION = 1D: 1\nVOLUME = 1e-3\nNONSPECIFIC = 2\nSPECIFIC = 1\n'
    printf 'SUBSTRATES_NS = 1, 1\nSUBSTRATES_SS = 0\nINFLOW_NS = 1, 1\nFLOW = %s\n' "$4"
    printf 'POPULATION = 1\nPOP_NAME = A\nSIZE = 1e7\nK_DEATH = 1e-10\nINCREASER = INHIBITORY\n'
    printf 'GENE_N = 1; allele_values: 50; allele_concentrations: 1\nend pop\n'
    printf 'POPULATION = 2\nPOP_NAME = B\nSIZE = %s\nK_DEATH = 1e-10\nINCREASER = INHIBITORY\n' "$2"
    printf 'GENE_N = %s; allele_values: %s; allele_concentrations: 1\n' "$1" "$3"
    printf 'GENE_P = 1; allele_values: 1; allele_concentrations: 1\nCPROD = 0\nend pop\n'
    printf 'end declare\nITERATE = 300\n'
}
two 2 1e7 50 0 > "$work/share.txt"
echo "   A on N1 and B on N2, 1e7 each, no flow (--check):"
"$program" --check "$work/share.txt" 2> /dev/null | grep '^  P' | sed 's/ (1 starting.*first step [^)]*)//; s/^/   /'
two 1 1e5 60 0.02 > "$work/rare.txt"
echo "   A (allele 50, 1e7) and a rare B (allele 60, 1e5) on N1 in a chemostat, FLOW 0.02:"
"$program" --check "$work/rare.txt" 2> /dev/null | grep '^  P' | sed 's/ (1 starting.*first step [^)]*)//; s/^/   /'
run "$work/rare.txt"
awk 'NR == 301 { printf "   after 300 steps: A %.3g, B %.3g\n", $1, $2 }' "$work/out/popSize.txt"
