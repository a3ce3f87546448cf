#!/usr/bin/env bash
# How close the default suite run is to its floor: the wall time of the
# slowest case run alone (no number of workers can beat it). Times the whole
# suite with the default workers and with one, and each case alone, over a
# few rounds (best of each), and prints default/floor (goal: at most 1.1x)
# and the speed-up over one worker. With --contract, the same for the
# contract suite (goal: at most 1.2x).
# Usage: bench/suite_parallelism.sh [--contract] [rounds]   (after scripts/suite has built it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
suite=$root/build/suite/tests/handoff_integration/handoff_integration
name=suite goal=1.1
if [ "${1:-}" = "--contract" ]; then
  suite=$root/build/suite/tests/handoff_contract/handoff_contract
  name="contract suite" goal=1.2
  shift
fi
rounds=${1:-3}
[ -x "$suite" ] || { echo "build first: scripts/suite" >&2; exit 1; }

best() {  # best wall time in seconds over the rounds, for the given harness options
  local best_ns=""
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s%N)
    "$suite" -q "$@" >/dev/null
    end=$(date +%s%N)
    local took=$((end - start))
    if [ -z "$best_ns" ] || [ "$took" -lt "$best_ns" ]; then best_ns=$took; fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

parallel=$(best)
serial=$(best --test-threads 1)
floor=0 slowest=""
while IFS= read -r case_name; do
  took=$(best --exact "$case_name")
  if awk -v t="$took" -v f="$floor" 'BEGIN { exit !(t > f) }'; then floor=$took slowest=$case_name; fi
done < <("$suite" --list | sed -n 's/: test$//p')

echo "$name, default workers: ${parallel} s (best of $rounds)"
echo "$name, one worker:      ${serial} s (best of $rounds)"
echo "floor, slowest case alone: ${floor} s ($slowest)"
awk -v p="$parallel" -v s="$serial" -v f="$floor" -v g="$goal" \
  'BEGIN { printf "default run / floor: %.2fx (goal: at most %sx); speed-up over one worker: %.1fx\n", p / f, g, s / p }'
