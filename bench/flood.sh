#!/usr/bin/env bash
# Memory under flood: the suite against a quib that writes MiB (default 64)
# to each stream. Prints the peak memory of a one-worker run against one
# run's capture (goal: at most 3x), and for the default workers the peak, the
# exit status, the failed-case count and the report size (goal: it finishes,
# every affected case fails with its message, the report stays under 16 MiB).
# With "zero" for MiB, quib copies /dev/zero to both streams without end:
# every case then stops at the output cap (goal: peak at most 2 GiB).
# Usage: bench/flood.sh [MiB|zero]   (needs GNU time: apt-get install time)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mib=${1:-64}
[ -x /usr/bin/time ] || { echo "bench/flood.sh needs GNU time (/usr/bin/time)" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default --target handoff_integration_flood >/dev/null
suite=build/default/bench/handoff_integration_flood
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # label, harness options...
  local label=$1
  shift
  local status=0
  QUIB_FLOOD_MIB=$mib /usr/bin/time -f '%M %e' -o "$work/time" "$suite" --format json "$@" >"$work/report" 2>/dev/null ||
    status=$?
  read -r peak_kib seconds < <(tail -n 1 "$work/time")
  local failed report_bytes
  failed=$(grep -o "\"outcome\":\"failed\"" "$work/report" | wc -l)
  report_bytes=$(wc -c <"$work/report")
  awk -v l="$label" -v k="$peak_kib" -v s="$seconds" -v st="$status" -v f="$failed" -v r="$report_bytes" -v m="$mib" \
    'BEGIN { capture = 2 * (m == "zero" ? 64 : m); printf "%-16s peak %7.1f MiB = %.2fx one run'"'"'s capture (%d MiB); %s s; exit %d; %d failed; report %.2f MiB\n",
             l, k / 1024, k / 1024 / capture, capture, s, st, f, r / 1048576 }'
}

measure "one worker:" --test-threads 1
measure "default workers:"
