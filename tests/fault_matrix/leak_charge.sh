#!/usr/bin/env bash
# Whether a process a quib run leaves is charged to the case that started it
# when cases run side by side. The model quib's poll_leaves_setsid_sleep
# fault leaves `setsid sleep 300` behind in every poll: once the poll has
# ended, the sleep is an orphan in a session of its own, which nothing but
# where it was started from ties to a run. With --leaks fail, the cases that
# fail must be exactly those that fail with one case at a time, each naming
# as many sleeps, in every one of the runs.
# Usage: tests/fault_matrix/leak_charge.sh SUITE [RUNS] [THREADS]
#   SUITE: a suite built against the model (handoff_integration_model).
# Exit status: 0 every run charged right; 1 a run charged a wrong case;
# 2 bad use; 77 skipped: runs get no control group here (not root, or no
# cgroup v1 pids hierarchy mounted read-write), and without one the charge is
# exact only one case at a time.
set -euo pipefail
suite=${1:?usage: leak_charge.sh SUITE [RUNS] [THREADS]}
runs=${2:-10}
threads=${3:-16}
[ -x "$suite" ] || { echo "leak_charge.sh: no suite at $suite" >&2; exit 2; }
export QUIB_MODEL_FAULT=poll_leaves_setsid_sleep

# What the runner needs to give each run a group of its own.
pids_hierarchy_writable() {
  awk '{ for (i = 7; $i != "-"; i++); if ($(i + 1) == "cgroup" && ("," $(i + 3) ",") ~ /,pids,/ && $6 ~ /^rw(,|$)/) found = 1 }
       END { exit !found }' /proc/self/mountinfo
}
if [ "$(id -u)" != 0 ] || ! pids_hierarchy_writable; then
  echo "leak_charge.sh: skipped: runs get no control group here (not root, or no cgroup v1 pids hierarchy mounted read-write)" >&2
  exit 77
fi

# The cases that failed for what they left running, sorted, one per line with
# the number of processes named ("CASE xN"); any other failure is printed on
# stderr and ends the script.
charged() {
  # The suite fails (the leaks are failures): its status says nothing here.
  { "$suite" --format json --leaks fail "$@" || true; } | python3 -c '
import json, re, sys
charged = []
for line in sys.stdin:
    event = json.loads(line)
    if event.get("event") != "case" or event["outcome"] != "failed":
        continue
    message = event["message"] or ""
    if "left running:" in message:
        charged.append("%s x%d" % (event["name"], len(re.findall(r"\bpid [0-9]+ \(", message))))
    else:
        sys.exit("leak_charge.sh: %s failed for another reason: %s" % (event["name"], message))
print("\n".join(sorted(charged)))
'
}

expected=$(charged --test-threads 1)
if [ -z "$expected" ]; then
  echo "leak_charge.sh: with one case at a time no case was charged with the sleep; expected the cases that poll" >&2
  exit 1
fi
echo "charged with one case at a time: $(echo "$expected" | paste -sd' ')"
wrong=0
for run in $(seq "$runs"); do
  seen=$(charged --test-threads "$threads")
  if [ "$seen" = "$expected" ]; then
    echo "run $run of $runs at $threads threads: right"
  else
    wrong=$((wrong + 1))
    echo "run $run of $runs at $threads threads: WRONG"
    { diff <(echo "$expected") <(echo "$seen") || true; } | sed -n 's/^< /  not charged: /p; s/^> /  charged wrongly: /p'
  fi
done
echo "wrong case in $wrong of $runs runs at $threads threads"
[ "$wrong" -eq 0 ]
