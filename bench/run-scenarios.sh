#!/usr/bin/env bash
# Times the benchmark scenarios with a Release build. For each scenario: population-cell-steps
# per CPU second (cells x declared populations x iterations, over user + system CPU time; the
# median run and the fastest), the CPU cost of a population-cell-step in the steps alone and
# once the run is under way, the wall time, the peak memory, and, when the program takes
# --threads, the wall speed-up from 1 to 2 threads (runs in pairs) with the CPU time of the
# 2-thread run; then what a step of the model alone costs on 64,000 cells against 1,000 (see
# model_step), and the memory of the largest lattice per cell, apart from what its populations
# hold (see memory_per_cell). OpenMP threads wait actively between parallel stages; on a loaded
# machine that waiting takes CPU from the working thread, and the 2-thread CPU time, far above
# the 1-thread one, shows it.
# Usage: [BENCH_RUNS=N] [BENCH_MODEL_STEP=0] [BENCH_MEMORY=0] bench/run-scenarios.sh [scenario.txt ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build-release.sh"
binary="$root/build/release/microcosm"
scenarios=("$@")
if ((${#scenarios[@]} == 0)); then
    scenarios=("$root"/bench/scenarios/*.txt)
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "run-scenarios.sh needs /usr/bin/time (apt-get install time)" >&2
    exit 1
fi
threads_option=""
if "$binary" --help 2>/dev/null | grep -q -- '--threads'; then
    threads_option="--threads"
fi

# Cells x declared populations x iterations of a scenario script.
population_cell_steps() {
    awk '
        /^DIMENSION *=/ { split($0, parts, ":"); gsub(/ /, "", parts[2]); n = split(parts[2], s, "x");
                          cells = 1; for (i = 1; i <= n; ++i) cells *= s[i] }
        /^POPULATION *=/ { ++populations }
        /^S?_?ITERATE *=/ { split($0, parts, "="); iterations += parts[2] }
        END { printf "%.0f\n", cells * populations * iterations }' "$1"
}

# The cells of a scenario's lattice.
cells_of() {
    awk '/^DIMENSION *=/ { split($0, parts, ":"); gsub(/ /, "", parts[2]); n = split(parts[2], s, "x");
                           c = 1; for (i = 1; i <= n; ++i) c *= s[i]; print c }' "$1"
}

# A number field of a run's "run.json" ("-" when the program writes none).
manifest_number() {
    sed -nE "s/^ *\"$2\": *([0-9.eE+-]+),?\$/\1/p" "$1" 2> /dev/null | head -n 1 | grep . ||
        echo -
}

# Runs the scenario in a scratch folder; prints "wall cpu peak_kib setup_cpu", the last as the
# run reports it in "run.json".
timed_run() {
    local scenario="$1"
    shift
    local work
    work="$(mktemp -d)"
    (cd "$work" && /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
        "$binary" "$scenario" --seed 1 "$@" > /dev/null)
    local setup
    setup="$(manifest_number "$work/run.json" setup_cpu_seconds)"
    awk -v setup="$setup" '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, setup }' "$work/time.txt"
    rm -rf "$work"
}

# The median wall and CPU time and the largest peak of $runs runs (BENCH_RUNS, 3 by default):
# on a shared machine a single run can be off by a third, the 1->2 thread ratio more. Then the
# CPU time of the fastest run, and the median CPU time of the steps alone (the run's CPU time
# less its setup; "-" when a run does not tell its setup).
runs="${BENCH_RUNS:-3}"

# The median of the $runs numbers on standard input, one per line, and the least of them.
median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }
least() { sort -g | head -n 1; }

median_run() {
    local results=()
    for ((r = 0; r < runs; ++r)); do
        results+=("$(timed_run "$@")")
    done
    local wall cpu peak fastest steps
    wall="$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)"
    cpu="$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)"
    peak="$(printf '%s\n' "${results[@]}" | awk '{ print $3 }' | sort -g | tail -n 1)"
    fastest="$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | least)"
    if printf '%s\n' "${results[@]}" | awk '{ print $4 }' | grep -qx -- -; then
        steps=-
    else
        steps="$(printf '%s\n' "${results[@]}" | awk '{ printf "%.3f\n", $2 - $4 }' | median)"
    fi
    echo "$wall $cpu $peak $fastest $steps"
}

# The wall speed-up from 1 to 2 threads: the runs go in pairs, a 1-thread run and then a 2-thread
# one, so that other work that comes and goes on the machine falls on both sides of a ratio
# alike. Prints the median of the pairs' ratios, the ratio of the fastest 1-thread run to the
# fastest 2-thread one, and the median CPU time of the 2-thread runs.
speed_up() {
    local ratios=() one=() two=() cpus=()
    for ((r = 0; r < runs; ++r)); do
        local wall1 wall2 cpu2
        read -r wall1 _ < <(timed_run "$1" "$threads_option" 1)
        read -r wall2 cpu2 _ < <(timed_run "$1" "$threads_option" 2)
        ratios+=("$(awk -v a="$wall1" -v b="$wall2" \
            'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
        one+=("$wall1")
        two+=("$wall2")
        cpus+=("$cpu2")
    done
    local ratio fastest1 fastest2 cpu
    ratio="$(printf '%s\n' "${ratios[@]}" | median)"
    fastest1="$(printf '%s\n' "${one[@]}" | least)"
    fastest2="$(printf '%s\n' "${two[@]}" | least)"
    cpu="$(printf '%s\n' "${cpus[@]}" | median)"
    awk -v r="$ratio" -v a="$fastest1" -v b="$fastest2" -v c="$cpu" \
        'BEGIN { printf "%.2f %.2f %s\n", r, (b > 0 ? a / b : 0), c }'
}

# The script with one iteration: its first iteration command does one, the others none.
single_iteration() {
    awk '/^(S_)?ITERATE *=/ { sub(/=.*/, "= " (done++ ? 0 : 1)) } { print }' "$1"
}

for scenario in "${scenarios[@]}"; do
    scenario="$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")"
    steps="$(population_cell_steps "$scenario")"
    if [[ -n "$threads_option" ]]; then
        read -r wall cpu peak fastest steps_cpu < <(median_run "$scenario" "$threads_option" 1)
    else
        read -r wall cpu peak fastest steps_cpu < <(median_run "$scenario")
    fi
    # The conditions are in parentheses: a bare ">" in a printf statement redirects its output.
    rate="$(awk -v s="$steps" -v c="$cpu" 'BEGIN { printf "%.2f", (c > 0 ? s / c / 1e6 : 0) }')"
    line="$(basename "$scenario"): ${rate} M population-cell-steps per CPU second"
    line+=" (${steps} steps, ${cpu} s CPU, ${wall} s wall, ${peak} KiB peak"
    # Other work on the machine only ever slows a run down: where it comes and goes, the
    # fastest run tells more about the program than the median.
    line+="; fastest run $(awk -v s="$steps" -v c="$fastest" \
        'BEGIN { printf "%.2f", (c > 0 ? s / c / 1e6 : 0) }') M per CPU second)"
    # The steps alone, without reading the script, building the lattice and creating the files,
    # so that lattices of different sizes compare by what one population-cell-step costs: the
    # run tells its setup time in "run.json". A program that does not is timed again on the
    # same script with no iterations, and that time is taken off.
    setup_note="as the run reports it"
    reported="$steps_cpu"
    if [[ "$steps_cpu" == - ]]; then
        setup_only="$(mktemp --suffix=.txt)"
        sed -E 's/^(S_)?ITERATE *=.*/\1ITERATE = 0/' "$scenario" > "$setup_only"
        if [[ -n "$threads_option" ]]; then
            read -r _ cpu0 _ < <(median_run "$setup_only" "$threads_option" 1)
        else
            read -r _ cpu0 _ < <(median_run "$setup_only")
        fi
        rm -f "$setup_only"
        steps_cpu="$(awk -v c="$cpu" -v c0="$cpu0" 'BEGIN { printf "%.3f", c - c0 }')"
        setup_note="timed without iterations"
    fi
    setup_cpu="$(awk -v c="$cpu" -v s="$steps_cpu" 'BEGIN { printf "%.2f", c - s }')"
    line+=", $(awk -v s="$steps" -v c="$steps_cpu" \
        'BEGIN { printf "%.0f ns", (s > 0 ? c / s * 1e9 : 0) }') CPU per population-cell-step"
    line+=" in the steps alone (${setup_cpu} s CPU to set up, ${setup_note})"
    # What a step costs once the run is under way: a run has costs of its own besides its steps
    # (the first step matches the populations of neighbouring cells, the last write-out opens
    # every cell file that is not kept open), which a short run of a large lattice spreads over
    # too few steps. So the script is timed again with one iteration, and that run's steps are
    # taken off the others. (The steps of a longer run would not do: populations die out, and a
    # later step does less than an early one.) Only for a program that tells its setup time.
    if [[ "$reported" != - ]]; then
        single="$(mktemp --suffix=.txt)"
        single_iteration "$scenario" > "$single"
        if [[ -n "$threads_option" ]]; then
            read -r _ _ _ _ steps_cpu1 < <(median_run "$single" "$threads_option" 1)
        else
            read -r _ _ _ _ steps_cpu1 < <(median_run "$single")
        fi
        single_steps="$(population_cell_steps "$single")"
        rm -f "$single"
        marginal="$(awk -v s="$steps" -v s1="$single_steps" -v a="$steps_cpu" -v b="$steps_cpu1" \
            'BEGIN { printf "%.0f", (s > s1 ? (a - b) / (s - s1) * 1e9 : 0) }')"
        line+=", ${marginal} ns CPU per population-cell-step once under way"
    fi
    if [[ -n "$threads_option" ]]; then
        read -r paired fastest_ratio cpu2 < <(speed_up "$scenario")
        line+=", 1->2 threads wall speed-up ${paired}x (${cpu2} s CPU at 2 threads;"
        line+=" ${fastest_ratio}x between the fastest runs)"
    else
        line+=", 1->2 threads: the program has no --threads option"
    fi
    echo "$line"
done

# What a step of the model alone costs per population-cell-step on 64,000 cells against 1,000,
# over the same steps of the benchmark scenario's run and with nothing recorded (BM_ModelStep of
# bench/step_bench.cpp). The whole runs above do not tell it: their files cost per write-out,
# per record or once, and fall differently on lattices run for different numbers of steps. Each
# time in a process of its own, the two lattices in turn, so that other work on the machine
# weighs on both sides of each round's ratio.
model_step() {
    "$bench_binary" --benchmark_filter="^BM_ModelStep/$1/" --benchmark_format=csv 2> /dev/null |
        awk -F, '/^"BM_ModelStep/ { printf "%.1f\n", $NF * 1e9 }'
}
bench_binary="$root/build/release/bench/microcosm_step_bench"
small_costs=()
large_costs=()
ratios=()
model_step_failure=""
if [[ "${BENCH_MODEL_STEP:-1}" != 0 ]]; then
    if cmake --build "$root/build/release" --target microcosm_step_bench > /dev/null 2>&1; then
        # At least five rounds: the small lattice's steps take a few hundredths of a second.
        rounds=$((runs > 5 ? runs : 5))
        for ((r = 0; r < rounds; ++r)); do
            small="$(model_step 10/10/10)"
            large="$(model_step 40/40/40)"
            # A benchmark that stopped on an error prints no time: no ratio is made of it.
            if [[ -z "$small" || -z "$large" ]]; then
                model_step_failure="microcosm_step_bench gave no time (run it by hand to see why)"
                break
            fi
            small_costs+=("$small")
            large_costs+=("$large")
            ratios+=("$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
        done
    else
        model_step_failure="microcosm_step_bench could not be built (it needs Google Benchmark,"
        model_step_failure+=" libbenchmark-dev)"
    fi
fi
if [[ -n "$model_step_failure" ]]; then
    echo "a step of the model alone: not timed, $model_step_failure"
elif ((${#small_costs[@]} > 0)); then
    # Other work on the machine only slows a step down: the fastest of each tells most.
    small_fastest="$(printf '%s\n' "${small_costs[@]}" | sort -g | head -n 1)"
    large_fastest="$(printf '%s\n' "${large_costs[@]}" | sort -g | head -n 1)"
    echo "a step of the model alone (steps 2 to 25, nothing recorded), ns per" \
        "population-cell-step, the fastest of ${rounds} runs: 40x40x40 (64000 cells)" \
        "${large_fastest}, 10x10x10 (1000 cells) ${small_fastest}:" \
        "$(awk -v a="$large_fastest" -v b="$small_fastest" \
            'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')x; the median of the rounds' ratios" \
        "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")x" \
        "($(printf '%s\n' "${ratios[@]}" | sort -g | paste -sd ' ')x)"
fi

# What one more cell costs in memory, and what one more population of a cell: the peak of the
# scenario's lattice is compared with that of a lattice of half as many cells (the last extent
# halved), both with every declared population and with the first alone, one iteration each and
# no per-cell files. A cell without populations costs the cell with one, less one population.
memory_per_cell() {
    local scenario="$1"
    local work
    work="$(mktemp -d)"
    awk '/^DIMENSION *=/ { colon = index($0, ":"); sizes = substr($0, colon + 1); gsub(/ /, "", sizes);
                           n = split(sizes, s, "x"); s[n] = int(s[n] / 2); if (s[n] < 1) s[n] = 1;
                           line = substr($0, 1, colon) " " s[1];
                           for (i = 2; i <= n; ++i) line = line "x" s[i];
                           print line; next }
         { print }' "$scenario" > "$work/half.txt"
    local variant
    for variant in "$scenario" "$work/half.txt"; do
        local name
        name="$(basename "$variant" .txt)"
        sed -E 's/^(S_)?ITERATE *=.*/\1ITERATE = 1/' "$variant" > "$work/$name.all.txt"
        # The first declared population alone: later population blocks are left out.
        awk '/^POPULATION *=/ { ++seen } seen > 1 && /^POPULATION *=/ { skip = 1 }
             !skip { print } skip && /^end pop/ { skip = 0 }' "$work/$name.all.txt" \
            > "$work/$name.one.txt"
    done
    local full_cells half_cells populations
    full_cells="$(cells_of "$scenario")"
    half_cells="$(cells_of "$work/half.txt")"
    if ((half_cells >= full_cells)); then
        echo "$(basename "$scenario") memory: its last extent is 1, no smaller lattice to compare"
        rm -rf "$work"
        return
    fi
    populations="$(grep -c '^POPULATION *=' "$scenario")"
    local peaks=()
    local file
    for file in "$(basename "$scenario" .txt).all" half.all "$(basename "$scenario" .txt).one" \
        half.one; do
        peaks+=("$(median_run "$work/$file.txt" --no-cell-files | awk '{ print $3 }')")
    done
    rm -rf "$work"
    awk -v f="$full_cells" -v h="$half_cells" -v p="$populations" -v fa="${peaks[0]}" \
        -v ha="${peaks[1]}" -v fo="${peaks[2]}" -v ho="${peaks[3]}" -v name="$(basename "$scenario")" '
        BEGIN {
            all = (fa - ha) / (f - h); one = (fo - ho) / (f - h)
            population = p > 1 ? (all - one) / (p - 1) : 0
            printf "%s memory: %.2f KiB per cell with its %d populations, %.2f KiB per population, ", name, all, p, population
            printf "%.2f KiB per cell apart from its populations\n", one - population
        }'
}

if [[ "${BENCH_MEMORY:-1}" != 0 ]]; then
    largest=""
    largest_cells=0
    for scenario in "${scenarios[@]}"; do
        cells="$(cells_of "$scenario")"
        if ((${cells:-0} > largest_cells)); then
            largest="$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")"
            largest_cells="$cells"
        fi
    done
    if ((largest_cells >= 2)); then
        memory_per_cell "$largest"
    fi
fi
