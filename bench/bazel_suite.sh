#!/usr/bin/env bash
# A warm `bazel test` of the suite (everything built, --nocache_test_results,
# 3 shards, Bazel's sandbox) against the suite's own run (the same binary
# started directly, all cases in one process). Goal: at most 2x.
#   bench/bazel_suite.sh [OUTPUT_USER_ROOT] [rounds]
# Uses the output root of scripts/bazel-stage (build/bazel/root) by default.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
output_root=${1:-$root/build/bazel/root}
rounds=${2:-5}
flags=(--jobs=2 --local_cpu_resources=2 --disk_cache="$root/build/bazel/disk-cache" --color=no --curses=no)
suite=//tests/handoff_integration:handoff_integration
bazel --output_user_root="$output_root" build "${flags[@]}" "$suite" >/dev/null 2>&1
binary=$(bazel --output_user_root="$output_root" info "${flags[@]}" bazel-bin 2>/dev/null)/tests/handoff_integration/handoff_integration

seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
own=() under_bazel=()
for _ in $(seq "$rounds"); do
  start=$(date +%s%N)
  "$binary" -q >/dev/null
  own+=($(($(date +%s%N) - start)))
  start=$(date +%s%N)
  bazel --output_user_root="$output_root" test "${flags[@]}" --nocache_test_results "$suite" >/dev/null 2>&1
  under_bazel+=($(($(date +%s%N) - start)))
done
own_ns=$(printf '%s\n' "${own[@]}" | median)
bazel_ns=$(printf '%s\n' "${under_bazel[@]}" | median)
echo "suite's own run:                 $(seconds "$own_ns") s (median of $rounds)"
echo "warm bazel test of the suite:    $(seconds "$bazel_ns") s (median of $rounds)"
awk -v b="$bazel_ns" -v o="$own_ns" 'BEGIN { printf "bazel test / own run: %.2fx (goal: at most 2x)\n", b / o }'
