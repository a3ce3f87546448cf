#!/usr/bin/env bash
# What the fault matrix costs: wall time of one default suite run against the
# bundled quib and of the whole matrix (every variant's runs of both suites,
# several variants at once), measured side by side, and their ratio.
# Usage: bench/fault_matrix.sh   (after building the targets handoff_integration and fault_matrix)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/default
suite=$build/tests/handoff_integration/handoff_integration
matrix=$build/tests/fault_matrix/fault_matrix
for program in "$suite" "$matrix"; do
  [ -x "$program" ] || {
    echo "build first: cmake --build --preset default --target handoff_integration fault_matrix" >&2
    exit 1
  }
done

seconds_since() { awk -v start="$1" -v end="$(date +%s%N)" 'BEGIN { printf "%.2f", (end - start) / 1e9 }'; }

start=$(date +%s%N)
"$suite" -q >/dev/null
suite_s=$(seconds_since "$start")

report=$(mktemp)
trap 'rm -f "$report"' EXIT
start=$(date +%s%N)
matrix_status=0
"$matrix" --model-suite "$build/tests/fault_matrix/handoff_integration_model" \
  --missing-quib-suite "$build/tests/fault_matrix/handoff_integration_missing_quib" \
  --unexecutable-quib-suite "$build/tests/fault_matrix/handoff_integration_unexecutable_quib" \
  --contract-model-suite "$build/tests/fault_matrix/handoff_contract_model" \
  --contract-missing-quib-suite "$build/tests/fault_matrix/handoff_contract_missing_quib" \
  --contract-unexecutable-quib-suite "$build/tests/fault_matrix/handoff_contract_unexecutable_quib" >"$report" || matrix_status=$?
matrix_s=$(seconds_since "$start")

# The slowest variant bounds the matrix from below: it waits out a run limit.
slowest=$(awk '/^variant/ { table = 1; next } table && NF == 0 { table = 0 }
               table { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]$/) { if ($i > max) { max = $i; name = $1 } break } }
               END { printf "%s (%s s)", name, max }' "$report")
echo "one suite run (bundled quib):  ${suite_s} s"
echo "fault matrix (all variants):   ${matrix_s} s, slowest variant ${slowest}"
[ "$matrix_status" -eq 0 ] || echo "(the matrix reported problems, exit status $matrix_status: see ctest -R fault_matrix)"
awk -v s="$suite_s" -v m="$matrix_s" 'BEGIN { printf "matrix / suite: %.1fx\n", m / s }'
