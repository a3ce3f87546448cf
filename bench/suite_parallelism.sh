#!/usr/bin/env bash
# How much running cases on worker threads saves: times the whole suite with
# the default workers and with one, over a few rounds, and prints the ratio.
# Usage: bench/suite_parallelism.sh [rounds]   (after scripts/suite has built it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
suite=$root/build/default/tests/handoff_integration/handoff_integration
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
echo "suite, default workers: ${parallel} s (best of $rounds)"
echo "suite, one worker:      ${serial} s (best of $rounds)"
awk -v p="$parallel" -v s="$serial" 'BEGIN { printf "speed-up: %.1fx\n", s / p }'
