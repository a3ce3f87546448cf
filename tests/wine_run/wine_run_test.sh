#!/bin/bash
# The Wine emulator wrapper against a stand-in for Wine (fake_wine.sh): a run
# that fails having written nothing is run once more and recorded; any other
# run passes through once, its exit status, streams, input and arguments as
# they are. Usage: wine_run_test.sh WRAPPER (configured with the stand-in).
set -u
wrapper=$1
failures=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $case_name: $*"; failures=$((failures + 1)); }

# run_case NAME BEHAVIOUR EXPECTED_STATUS EXPECTED_CALLS EXPECTED_RESTARTS
# Runs the wrapper in a directory of its own (its record lies beside it).
run_case() {
  case_name=$1
  local dir="$work/$1"
  mkdir -p "$dir" && cp "$wrapper" "$dir/wine-run"
  export FAKE_WINE_CALLS="$dir/calls"
  : >"$FAKE_WINE_CALLS"
  "$dir/wine-run" "$2" >"$dir/stdout" 2>"$dir/stderr" </dev/null
  status=$?
  [ "$status" -eq "$3" ] || fail "expected exit status $3, got $status"
  calls=$(wc -l <"$FAKE_WINE_CALLS")
  [ "$calls" -eq "$4" ] || fail "expected $4 run(s) of Wine, got $calls"
  restarts=0
  [ -f "$dir/wine-run.restarts" ] && restarts=$(wc -l <"$dir/wine-run.restarts")
  [ "$restarts" -eq "$5" ] || fail "expected $5 recorded restart(s), got $restarts"
  leftovers=$(find "$dir" -name 'wine-run.??????' | wc -l)
  [ "$leftovers" -eq 0 ] || fail "expected no leftover capture directory, found $leftovers"
}

#        name                  behaviour             status calls restarts
run_case refused_once          refused-once          0      2     1
run_case refused_always        refused-always        7      2     1
run_case fails_loudly          fails-loudly          3      1     0
run_case says_on_stderr_only   says-on-stderr-only   4      1     0
run_case silent_success        silent-success        0      1     0

# The restarted run's own output, and the note of the restart on stderr.
dir="$work/refused_once"
case_name=refused_once
[ "$(cat "$dir/stdout")" = "ran" ] || fail "expected stdout 'ran', got '$(cat "$dir/stdout")'"
grep -qx "note" "$dir/stderr" || fail "expected the program's 'note' on stderr, got '$(cat "$dir/stderr")'"
grep -q "status 5 before the program wrote anything; running it once more" "$dir/stderr" ||
  fail "expected the restart said on stderr, got '$(cat "$dir/stderr")'"
grep -q "status 5, no output: refused-once" "$dir/wine-run.restarts" ||
  fail "expected the record to name the status and the command, got '$(cat "$dir/wine-run.restarts")'"

# Streams stay apart; input and arguments reach the program as given.
case_name=pass_through
mkdir -p "$work/pass" && cp "$wrapper" "$work/pass/wine-run"
export FAKE_WINE_CALLS="$work/pass/calls"
"$work/pass/wine-run" streams >"$work/pass/stdout" 2>"$work/pass/stderr"
[ "$(cat "$work/pass/stdout")" = "to stdout" ] || fail "expected stdout 'to stdout', got '$(cat "$work/pass/stdout")'"
[ "$(cat "$work/pass/stderr")" = "to stderr" ] || fail "expected stderr 'to stderr', got '$(cat "$work/pass/stderr")'"
got=$(printf 'line one\nline two\n' | "$work/pass/wine-run" echo-input)
[ "$got" = $'line one\nline two' ] || fail "expected the input passed through, got '$got'"
got=$("$work/pass/wine-run" echo-arguments "a b" "" '$HOME' '*')
[ "$got" = $'<a b>\n<>\n<$HOME>\n<*>' ] || fail "expected the arguments as given, got '$got'"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "wine-run: every check passed"
