#!/usr/bin/env bash
# The contract suite's wall time against its floor, the slowest contract
# case run alone (goal: at most 1.2x): bench/suite_parallelism.sh --contract.
# Usage: bench/contract_parallelism.sh [rounds]   (after scripts/suite has built it)
exec "$(dirname "${BASH_SOURCE[0]}")/suite_parallelism.sh" --contract "$@"
