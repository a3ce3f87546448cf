#!/usr/bin/env bash
# What a team's first `scripts/suite` costs: a fresh clone of this commit,
# configured, built and run as the README's first command does, without the
# compiler cache, timed end to end (wall and CPU seconds of the build and the
# run). Goal: at most 4 minutes on 2 idle cores, once the packages are there.
# Usage: bench/fresh_suite.sh [COMMIT]   (default: HEAD)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=$(git -C "$root" rev-parse "${1:-HEAD}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone --quiet --no-checkout "$root" "$scratch/clone"
git -C "$scratch/clone" checkout --quiet "$commit"

# No compiler cache: a team's first build compiles everything.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER
cd "$scratch/clone"
start=$(date +%s%N)
status=0
/usr/bin/time -f '%e s wall, %U s user, %S s system' -o "$scratch/time" scripts/suite -q >"$scratch/out" 2>"$scratch/err" ||
  status=$?
wall=$(awk -v start="$start" -v end="$(date +%s%N)" 'BEGIN { printf "%.1f", (end - start) / 1e9 }')
tail -n 3 "$scratch/out"
[ "$status" -eq 0 ] || { echo "scripts/suite ended with status $status:" >&2; tail -n 20 "$scratch/err" >&2; }
echo "fresh clone of ${commit:0:7}: scripts/suite took ${wall}s ($(cat "$scratch/time"))"
echo "ctest there lists $(ctest --test-dir build/suite -N | sed -n 's/^Total Tests: //p') tests"
echo "goal: at most 240 s on 2 idle cores"
exit "$status"
