#!/usr/bin/env bash
# Memory and descriptors of removal: the suite against a quib that leaves a
# chain of LEVELS (default 30000) directories in each home it runs in. Prints
# the suite's peak memory, its exit status (the cases fail: this quib does
# nothing else) and what is left in the temporary directory afterwards, also
# with `ulimit -n 128`. Goal: peak under 100 MiB, nothing left.
# Usage: bench/deep_tree.sh [levels]   (needs GNU time and python3)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
levels=${1:-30000}
[ -x /usr/bin/time ] || { echo "bench/deep_tree.sh needs GNU time (/usr/bin/time)" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target handoff_integration_deep_tree >/dev/null
suite=$root/build/default/bench/handoff_integration_deep_tree
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # label, shell prefix
  local label=$1 prefix=$2 status=0
  mkdir -m 700 "$work/tmp"
  bash -c "$prefix"' exec "$@"' _ env TMPDIR="$work/tmp" QUIB_TREE_LEVELS="$levels" \
    /usr/bin/time -f '%M %e' -o "$work/time" "$suite" --format terse >/dev/null 2>"$work/stderr" || status=$?
  read -r peak_kib seconds < <(tail -n 1 "$work/time")
  local left
  left=$(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)
  awk -v l="$label" -v k="$peak_kib" -v s="$seconds" -v st="$status" -v n="$levels" -v left="$left" \
    'BEGIN { printf "%-22s %d levels: peak %7.1f MiB; %s s; exit %d; %d left in TMPDIR\n", l, n, k / 1024, s, st, left }'
  grep -m 3 "could not be removed\|cannot" "$work/stderr" | cut -c 1-200 || true
  rm -rf "$work/tmp"
}

measure "default:" ""
measure "ulimit -n 128:" "ulimit -n 128;"
