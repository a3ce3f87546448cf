#!/usr/bin/env bash
# What a sandbox costs: making and releasing a home with its manifest and an
# install directory with a copy of quib.exe through the fixtures, against
# `cp -r` plus `rm -r` of the same files from the shell. Prints the median
# ratio of paired runs (fixtures / shell); below 1 means the fixtures are faster.
# Usage: bench/sandbox.sh [pairs] [sandboxes per run]   (after building sandbox_bench and quib)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/default
driver=$build/bench/sandbox_bench
quib=$build/quib/quib.exe
pairs=${1:-5}
count=${2:-200}
[ -x "$driver" ] && [ -x "$quib" ] || {
  echo "build first: cmake --build --preset default --target sandbox_bench quib" >&2
  exit 1
}
[ "$pairs" -ge 5 ] || { echo "use at least 5 pairs, got $pairs" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sandbox-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The same files the fixtures write, laid out once for the shell to copy.
template=$scratch/template
mkdir -p "$template/home/.claude/plugins" "$template/install"
cp -p "$quib" "$template/install/quib.exe"
printf '{"version":2,"plugins":{"qmt@dorvix":[{"installPath":"%s","version":"test-bin-b","scope":"user"}]}}' \
  "$template/install" >"$template/home/.claude/plugins/installed_plugins.json"
printf '{"env":{"QUIB":"%s","LIVE":"%s live"},"hooks":{}}' "$quib" "$quib" >"$template/home/.claude/settings.json"
printf '{"ids":[],"last_used":""}' >"$template/home/.claude/LIVE_AGENT_IDS.json"

shell_run() {  # seconds for $count copies and removals of the template
  local start end
  start=$(date +%s%N)
  for i in $(seq "$count"); do
    cp -rp "$template" "$scratch/copy.$i"
    rm -r "$scratch/copy.$i"
  done
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

ratios=()
for pair in $(seq "$pairs"); do
  fixtures=$(TMPDIR=$scratch "$driver" "$quib" "$count")
  shell=$(shell_run)
  ratio=$(awk -v f="$fixtures" -v s="$shell" 'BEGIN { printf "%.3f", f / s }')
  ratios+=("$ratio")
  printf 'pair %d: fixtures %.3f s, cp + rm -r %.3f s, ratio %s\n' "$pair" "$fixtures" "$shell" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "$count sandboxes per run, $pairs pairs: median ratio fixtures / shell = $median (goal: at most 1.5)"
