#!/usr/bin/env bash
# Under Wine: a broken quib's failure, kept by --keep-failed, leaves a
# repro.cmd beside its home that, run by hand with `wine cmd /c`, does what
# the suite saw (the Windows side of FailureRepro's repro.sh).
#   failure_repro_cmd.sh WINE_RUN WINEPREFIX MODEL_SUITE_EXE
set -u
wine_run=$1
export WINEPREFIX=$2 WINEDEBUG=-all
suite=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

outputs=$(winepath -w "$work" 2>/dev/null)
[ -n "$outputs" ] || { echo "FAILED: expected winepath to give the Windows path of $work" >&2; exit 1; }
QUIB_MODEL_FAULT=help_refused TEST_UNDECLARED_OUTPUTS_DIR=$outputs \
  timeout 300 "$wine_run" "$suite" --keep-failed --color never --exact trampoline_guard_breaks_infinite_loop \
  >"$work/report" 2>"$work/report.err"
status=$?
[ "$status" -eq 101 ] || fail "expected the suite to exit 101 (a case failed), got $status"
script=$(sed -n 's/^repro: \(.*\)\r\{0,1\}$/\1/p' "$work/report")
case $script in
  "$outputs"\\*-repro.cmd) ;;
  *)
    fail "expected a 'repro: $outputs\\...-repro.cmd' line in the report, got '$script'"
    sed 's/^/    report| /' "$work/report" >&2
    exit 1
    ;;
esac

QUIB_MODEL_FAULT=help_refused timeout 120 wine cmd /c "$script" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "expected the script to end as quib did, exit code 1, got $status"
[ ! -s "$work/out" ] || fail "expected no stdout, got: $(cat "$work/out")"
expected="quib: '--help' is not a command"
[ "$(cat "$work/err")" = "$expected" ] || fail "expected stderr '$expected', got '$(cat "$work/err")'"
if [ "$failures" -ne 0 ]; then
  sed 's/^/    repro.cmd| /' "$(winepath -u "$script" 2>/dev/null)" >&2
  exit 1
fi
echo "repro.cmd under wine cmd /c: exit code 1 and quib's own stderr, as the suite saw"
