#!/usr/bin/env bash
# What a run costs over starting the same trivial program bare: process::run
# of PROGRAM (default /bin/true) against posix_spawn + waitpid of it, in
# alternating batches on one thread. Prints microseconds per start and the
# ratio of the medians (goal: at most 1.3x).
# Usage: bench/run_cost.sh [batches] [runs per batch] [program]   (default 15 200 /bin/true)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target run_cost_driver >/dev/null
build/default/bench/run_cost/run_cost_driver "${3:-/bin/true}" "${1:-15}" "${2:-200}"
