#!/usr/bin/env bash
# A private one-node Slurm cluster on this machine, for the tests of the Slurm recipe.
#
#   scripts/start-slurm.sh DIR          writes DIR/slurm.conf, a munge key and DIR/slurm.env,
#                                       starts munged, slurmctld and slurmd as root and waits
#                                       until the node takes jobs
#   scripts/start-slurm.sh --stop DIR   stops the daemons started in DIR (by their pid files)
#
# After a start, `. DIR/slurm.env` points sbatch, squeue and the rest at this cluster. Nothing
# outside DIR is touched: the key, sockets, state, spool and logs all live there, the ports are
# free ones chosen at start, so that the cluster of a test never meets a real one.
#
# Exit status: 0 when the node is up, 77 when this machine cannot run one (not root, Slurm or
# munge not installed, a daemon that does not start, a node that stays down), with the reason
# on the error stream; anything started so far is stopped again.
set -uo pipefail

c_cannot=77

stop_daemons() {
  local dir="$1" pidfile pid
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munged.pid"; do
    [ -s "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    case "$pid" in '' | *[!0-9]*) continue ;; esac
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    rm -f "$pidfile"
  done
  return 0
}

if [ "${1:-}" = "--stop" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --stop DIR" >&2; exit 2; }
  stop_daemons "$2"
  exit 0
fi
[ $# -eq 1 ] || { echo "usage: $0 DIR | --stop DIR" >&2; exit 2; }
dir="$(mkdir -p "$1" && cd "$1" && pwd)" || { echo "start-slurm: cannot use $1" >&2; exit 2; }

cannot() {
  echo "start-slurm: no Slurm cluster on this machine: $*" >&2
  stop_daemons "$dir"
  exit "$c_cannot"
}

[ "$(id -u)" -eq 0 ] || cannot "the daemons must run as root (this is uid $(id -u))"
for cmd in munged slurmctld slurmd sbatch sinfo scontrol; do
  command -v "$cmd" >/dev/null 2>&1 \
    || cannot "$cmd is not installed (scripts/deps.sh --slurm installs slurm-wlm and munge)"
done

# Two free TCP ports on the loopback interface.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
ctld_port="$(free_port)" && slurmd_port="$(free_port)" || cannot "no free port found"
[ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$((slurmd_port + 1))

chmod 0700 "$dir"
mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 0700 "$dir/munge"
# munged checks that nobody but its owner may write the directories on its paths.
head -c 1024 /dev/urandom >"$dir/munge/munge.key" || cannot "cannot write a munge key"
chmod 0400 "$dir/munge/munge.key"
munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed" >"$dir/munged.out" 2>&1 \
  || cannot "munged did not start: $(tail -n 3 "$dir/munged.out" "$dir/munge/munged.log" 2>/dev/null | tr '\n' ' ')"

node="korvane-node"
cpus="$(nproc 2>/dev/null || echo 1)"
cat >"$dir/slurm.conf" <<EOF
ClusterName=korvane$$
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=korvane Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
# An empty cgroup.conf keeps slurmd from looking for the system's.
: >"$dir/cgroup.conf"
echo "export SLURM_CONF=$dir/slurm.conf" >"$dir/slurm.env"
export SLURM_CONF="$dir/slurm.conf"

slurmctld -i -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 \
  || cannot "slurmctld did not start: $(tail -n 3 "$dir/slurmctld.out" "$dir/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
slurmd -N "$node" -f "$SLURM_CONF" >"$dir/slurmd.out" 2>&1 \
  || cannot "slurmd did not start: $(tail -n 3 "$dir/slurmd.out" "$dir/slurmd.log" 2>/dev/null | tr '\n' ' ')"

# The node is ready when the controller reports it idle (or at work).
for _ in $(seq 60); do
  state="$(sinfo -h -n "$node" -o '%t' 2>/dev/null | head -n 1)"
  case "$state" in
    idle* | mix* | alloc*)
      echo "start-slurm: node $node up (controller on port $ctld_port); . $dir/slurm.env"
      exit 0
      ;;
  esac
  sleep 0.5
done
cannot "node $node did not come up (state '${state:-unknown}'): $(tail -n 3 "$dir/slurmd.log" 2>/dev/null | tr '\n' ' ')"
