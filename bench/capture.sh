#!/usr/bin/env bash
# What capturing a child's output costs the runner: a child writes BYTES to
# each of stdout and stderr; the same bytes go once through a plain pipe to
# `cat >/dev/null` and once through process::run, side by side, for a number
# of paired rounds. Prints the median throughput ratio (run / pipe; 1.0 is as
# fast as the pipe) and the run's peak memory against the bytes it captured.
# Also times filling that many bytes of fresh memory once in small pages,
# with no pipe at all: on a virtual machine whose memory is backed lazily
# that alone costs far more than the pipe, which is why the runner asks for
# huge pages under large captures.
# Usage: bench/capture.sh [rounds] [bytes per stream]   (default 5, 256 MiB)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
driver=$root/build/default/bench/capture/capture_driver
rounds=${1:-5}
bytes=${2:-$((256 * 1024 * 1024))}
[ -x "$driver" ] || { echo "build first: cmake --build --preset default --target capture_driver" >&2; exit 1; }

ratios=() peaks=() floors=() captured=0
for round in $(seq "$rounds"); do
  start=$(date +%s%N)
  "$driver" write "$bytes" 2>&1 | cat >/dev/null
  end=$(date +%s%N)
  pipe_seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  report=$("$driver" capture "$bytes")
  run_seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$report")
  peak=$(sed -n 's/.*peak_rss=\([0-9]*\).*/\1/p' <<<"$report")
  captured=$(sed -n 's/.*captured=\([0-9]*\).*/\1/p' <<<"$report")
  floor_seconds=$("$driver" touch "$bytes" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
  ratio=$(awk -v p="$pipe_seconds" -v r="$run_seconds" 'BEGIN { printf "%.2f", p / r }')
  floor=$(awk -v p="$pipe_seconds" -v f="$floor_seconds" 'BEGIN { printf "%.2f", p / (p + f) }')
  echo "round $round: pipe ${pipe_seconds} s, run ${run_seconds} s, fresh memory alone ${floor_seconds} s;" \
    "ratio ${ratio} (pipe against pipe plus small-page fill: ${floor}), peak $((peak / 1048576)) MiB"
  ratios+=("$ratio") peaks+=("$peak") floors+=("$floor")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio=$(median "${ratios[@]}")
peak=$(median "${peaks[@]}")
echo "captured: $((captured / 1048576)) MiB per run ($((bytes / 1048576)) MiB on each stream)"
echo "throughput, run against pipe to cat (median of $rounds): ${ratio}x  (goal: at least 0.8x)"
echo "  for comparison, pipe against pipe plus filling that much fresh memory in small pages: $(median "${floors[@]}")x"
echo "  (the runner asks for huge pages under large captures, which is how it beats that)"
echo "peak memory of the run (median): $((peak / 1048576)) MiB = captured + $(((peak - captured) / 1048576)) MiB  (goal: at most captured + 32 MiB)"
