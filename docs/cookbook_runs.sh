#!/bin/sh
# Runs every recipe of docs/cookbook.md with its deciding parameters moved, one run per line,
# and prints the numbers the cookbook's tables show: the lattice totals (totals.csv) at a few
# iterations. Usage: docs/cookbook_runs.sh [path/to/microcosm]   (Release build: a few seconds)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/release/microcosm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME SCRIPT 'sed expression' 'iterations' [program options]
run() {
    name=$1 script=$2 change=$3 rows=$4
    shift 4
    sed "$change" "$here/examples/$script" > "$work/run.txt"
    rm -rf "$work/out"
    "$program" "$work/run.txt" -q --seed 1 --no-cell-files -o "$work/out" "$@" > /dev/null 2>&1
    check=$("$program" --check "$work/run.txt" 2>&1 | grep -c "warning: growth" || true)
    printf '%-34s' "$name"
    awk -F, -v rows="$rows" 'BEGIN { n = split(rows, r, " "); for (i = 1; i <= n; ++i) want[r[i]] = 1 }
        NR == 1 { header = $0; next }
        ($1 in want) { printf "  it %s:", $1; for (i = 2; i <= NF; ++i) printf " %.3g", $i }
        END { printf "\n" }' "$work/out/totals.csv"
    [ "$check" = 0 ] || echo "    (--check: growth warning)"
}

echo "1. producer_consumer_2d_flow.txt (producer, consumer, N1, S1)"
run "as written" producer_consumer_2d_flow.txt "" "50 300"
run "producer allele 30" producer_consumer_2d_flow.txt "/producer/,/end pop/ s/allele_values: 60/allele_values: 30/" "50 300"
run "producer allele 100" producer_consumer_2d_flow.txt "/producer/,/end pop/ s/allele_values: 60/allele_values: 100/" "50 300"
run "FLOW 0.005" producer_consumer_2d_flow.txt "s/^FLOW = (0.02, 0)/FLOW = (0.005, 0)/" "50 300"
run "FLOW 0.05" producer_consumer_2d_flow.txt "s/^FLOW = (0.02, 0)/FLOW = (0.05, 0)/" "50 300"
run "CCONS_SP 5e8" producer_consumer_2d_flow.txt "s/^CCONS_SP = 5e7/CCONS_SP = 5e8/" "50 300"

echo "2. chemostat_washout.txt (fast, slow, N1, S1)"
run "as written" chemostat_washout.txt "" "50 150 400"
run "FLOW 0.005" chemostat_washout.txt "s/^FLOW = 0.02/FLOW = 0.005/" "50 150 400"
run "FLOW 0.05" chemostat_washout.txt "s/^FLOW = 0.02/FLOW = 0.05/" "50 150 400"
run "slow allele 58" chemostat_washout.txt "s/allele_values: 40/allele_values: 58/" "50 150 400"
run "slow starts at 1e7" chemostat_washout.txt "/POP_NAME = slow/,/end pop/ s/^SIZE = 1e6/SIZE = 1e7/" "50 150 400"

echo "3. phage_immune_minority.txt (susceptible, immune, phage, infected, N1, S1)"
run "as written" phage_immune_minority.txt "" "50 150 320"
run "immune starts at 1.6e6" phage_immune_minority.txt "s/^SIZE = 8e6/SIZE = 1.6e6/" "50 150 320"
run "phage at iteration 5" phage_immune_minority.txt "s/^ITERATE = 20/ITERATE = 5/" "50 150 305"
run "phage at the inflow cell (1,1)" phage_immune_minority.txt "s/LOCATION: (2,2)/LOCATION: (1,1)/" "50 150 320"

# corners NAME 'sed expression' RUN_PARAMETER: the last row of the four corner cells of the 5 x 5
# lattice, each as the share of sugarEater, aminoEater and generalist in that cell.
corners() {
    name=$1 change=$2 parameter=$3
    sed "$change" "$here/examples/gradient_drift_2d.txt" > "$work/run.txt"
    rm -rf "$work/out"
    "$program" "$work/run.txt" $parameter -q --seed 1 -o "$work/out" > /dev/null 2>&1
    printf '%-34s' "$name"
    for cell in 1.1.1 5.1.1 1.5.1 5.5.1; do
        tail -n 1 "$work/out/statistics/${cell}_popSize.txt" | awk -v cell="$cell" '{
            total = $1 + $2 + $3
            if (total > 0) printf "  %s: %.2f %.2f %.2f", cell, $1 / total, $2 / total, $3 / total
            else printf "  %s: empty", cell }'
    done
    printf "\n"
}

echo "4. gradient_drift_2d.txt (shares of sugarEater, aminoEater, generalist in the corner cells after 200 iterations)"
corners "run parameter 0.1 (as written)" "" 0.1
corners "run parameter 0" "" 0
corners "run parameter 0.3" "" 0.3
corners "gradients twice as steep" "s/GRAD: (0.5, 0)/GRAD: (1, 0)/; s/GRAD: (0, 0.5)/GRAD: (0, 1)/" 0.1

echo "5. allele_spread.txt (resident, donor, new genotype, N1, N2, S1)"
run "as written (P_SIZE 3e7)" allele_spread.txt "" "50 150 320"
run "P_SIZE 3e6" allele_spread.txt "s/P_SIZE: 3e7/P_SIZE: 3e6/" "50 150 320"
run "DIFFUSION_RATE 0" allele_spread.txt "s/^DIFFUSION_RATE = 0.05/DIFFUSION_RATE = 0/" "50 150 320"
