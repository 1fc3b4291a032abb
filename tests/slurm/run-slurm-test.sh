#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine (Debian's slurm-wlm and munge, a minimal
# slurm.conf, every file in a scratch folder, its own ports and munge socket), submits a small
# sweep as one job array, waits, and collects; then requeues a running task, as a preemption
# does, and checks that it runs to its end. Installs the packages it misses when run as root.
#
#   tests/slurm/run-slurm-test.sh [path/to/microcosm]
#
# Exit status 0 when every check passed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program="$(readlink -f "${1:-$root/build/dev/microcosm}")"
if [[ ! -x "$program" ]]; then
    echo "no microcosm program at $program: build it or name it" >&2
    exit 2
fi

missing=()
for p in slurm-wlm munge; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "needs the Debian packages ${missing[*]}: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work="$(mktemp -d /tmp/microcosm-slurm-XXXXXX)"
pids=()
cleanup() {
    # Only the daemons this script started, by their own process ids.
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    for log in "$work"/slurmctld.log "$work"/slurmd.log; do
        echo "--- last lines of $log" >&2
        tail -20 "$log" >&2 || true
    done
    exit 1
}

# A port pair nobody listens on, so that a cluster already on this machine is left alone.
port=$((20000 + RANDOM % 20000))
node="$(hostname -s)"
cpus="$(nproc)"
mkdir -p "$work/state" "$work/spool" "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
/usr/sbin/munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/seed" 2>&1
for _ in $(seq 50); do
    [[ -s "$work/munge/munged.pid" ]] && break
    sleep 0.1
done
pids+=("$(cat "$work/munge/munged.pid")")

cat > "$work/slurm.conf" <<CONF
ClusterName=microcosm-test
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=5
MinJobAge=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
/usr/sbin/slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start"
for _ in $(seq 50); do
    [[ -s "$work/slurmctld.pid" ]] && break
    sleep 0.1
done
pids+=("$(cat "$work/slurmctld.pid")")
/usr/sbin/slurmd -f "$SLURM_CONF" -N "$node" || fail "slurmd did not start"
for _ in $(seq 50); do
    [[ -s "$work/slurmd.pid" ]] && break
    sleep 0.1
done
pids+=("$(cat "$work/slurmd.pid")")
for _ in $(seq 60); do
    state="$(sinfo -h -n "$node" -o %t 2> /dev/null || true)"
    [[ "$state" == idle* ]] && break
    sleep 1
done
[[ "$state" == idle* ]] || fail "the node did not come up (state \"$state\")"
echo "one-node cluster up: node $node, $cpus CPUs, port $port"

# Waits until no task of the sweep is queued or running, at most $2 seconds.
wait_for_sweep() {
    local sweep="$1" limit="$2" waited=0
    echo "waiting for $sweep (at ${SECONDS} s)"
    while ((waited < limit)); do
        if ! "$program" sweep status "$sweep" | grep -qE "	(queued|running)$"; then
            echo "ended after ${waited} s"
            return 0
        fi
        sleep 2
        waited=$((waited + 2))
    done
    "$program" sweep status "$sweep"
    fail "the tasks of $sweep did not end within $limit s"
}

cd "$work"
cat > small.txt <<'SCRIPT'
One population on one substrate in a 3 x 2 lattice
declare
DIMENSION = 2D: 3x2
VOLUME = 100
NONSPECIFIC = 1
SPECIFIC = 1
SUBSTRATES_NS = 5
SUBSTRATES_SS = 0.5
INFLOW_NS = 5
FLOW = (0.1, 0.05)
DIFR = 0.01
POPULATION = 1
SIZE = 100000
INCREASER = LIEBIG
K_DEATH = 0.0000001
GENE_N = 1; allele_values: 0.5; allele_concentrations: 1
end pop
end declare
ITERATE = 20
SCRIPT
cat > array.json <<'SWEEP'
{
    "script": "small.txt",
    "parameters": {"DIFR": [0.01, 0.02]},
    "replicates": 3,
    "options": ["--no-cell-files"],
    "slurm": {"time": "00:05:00"}
}
SWEEP
"$program" sweep run array.json --slurm || fail "the array was not submitted"
wait_for_sweep array.json 300
"$program" sweep status array.json | tail -1 | grep -q "6 run(s): 6 done" ||
    fail "not every task completed: $("$program" sweep status array.json)"
"$program" sweep collect array.json || fail "collect"
rows=$(($(wc -l < array/collected.csv) - 1))
[[ $rows -eq 18 ]] || fail "collected.csv has $rows rows, not 6 runs x 3 quantities"
"$program" sweep run array.json --slurm | grep -q "no run to submit" ||
    fail "a repeated submission did not skip the finished runs"
echo "array of 6 runs: submitted, completed and collected"

# Preemption: a running task is put back into the queue and must run to its end. With
# checkpoints (when the program has --checkpoint-every) it goes on from its checkpoint.
checkpoint=""
if "$program" --help | grep -q -- "--checkpoint-every"; then
    checkpoint='"checkpoint_every": 200,'
fi
sed 's/^ITERATE = 20$/ITERATE = 10000/; s/^DIMENSION = .*/DIMENSION = 2D: 6x6/' small.txt > long.txt
cat > requeue.json <<SWEEP
{
    "script": "long.txt",
    $checkpoint
    "options": ["--no-cell-files"],
    "slurm": {"time": "00:10:00"}
}
SWEEP
"$program" sweep run requeue.json --slurm || fail "the requeue array was not submitted"
job="$(tail -1 requeue/slurm/jobs.txt)"
for _ in $(seq 120); do
    [[ -e requeue/runs/0001/started.txt ]] && break
    sleep 0.5
done
[[ -e requeue/runs/0001/started.txt ]] || fail "the long task did not start"
sleep 2
scontrol requeue "${job}_1" || fail "scontrol requeue"
echo "requeued task ${job}_1 while it ran"
# A requeued job waits about two minutes before it may start again; the test need not.
for _ in $(seq 60); do
    [[ "$(squeue -h -j "${job}_1" -o %T 2> /dev/null)" == PENDING ]] && break
    sleep 0.5
done
# slurmd refuses a launch whose credential was issued in the same second as the requeue
# revoked the old one ("Job credential revoked"), so the task is let go no sooner.
sleep 2
scontrol update JobId="${job}_1" StartTime=now || true
wait_for_sweep requeue.json 600
"$program" sweep status requeue.json | tail -1 | grep -q "1 run(s): 1 done" ||
    fail "the requeued task did not complete: $("$program" sweep status requeue.json)"
log="$(ls requeue/slurm/logs/*.txt | head -1)"
if [[ -n "$checkpoint" ]]; then
    grep -q "resumes from its checkpoint" "$log" || fail "the requeued task did not resume"
    echo "requeued task resumed from its checkpoint and completed"
else
    echo "requeued task ran again and completed (the program has no checkpoints yet)"
fi
echo "Slurm test passed."
