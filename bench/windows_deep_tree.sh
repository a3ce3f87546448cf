#!/usr/bin/env bash
# Removal of a deep tree by the Windows remover under Wine (bench/deep_tree.sh
# is the POSIX suite's): for each LEVELS, a chain of that many directories
# with a read-only file and a link out at the bottom is made and removed;
# prints the time, the process's peak memory before and after the removal and
# whether the tree went and the link's target stayed. Memory must not grow
# with the depth. Wine turns each path into a Unix path, so a tree deeper
# than about 2000 one-letter levels cannot be made there at all, and each
# lookup walks the whole path: the time grows faster than the depth.
# Usage: bench/windows_deep_tree.sh [levels...]   (default: 100 200 400)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
[ $# -gt 0 ] || set -- 100 200 400
cmake --preset windows >/dev/null
cmake --build --preset windows --target windows_deep_tree_bench >/dev/null
export WINEPREFIX=$root/build/windows/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p || true  # one server for all runs; stopped below, this prefix's only
trap 'wineserver -k 2>/dev/null || true' EXIT
for levels in "$@"; do
  wine "$root/build/windows/bench/windows_deep_tree/windows_deep_tree_bench.exe" "$levels" </dev/null
done
