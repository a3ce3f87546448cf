#!/usr/bin/env bash
# Ends the suite in every way it can end and checks that each ending leaves
# no directory and no process behind, and ends with a status that says how:
# by the signal, or non-zero for an output that failed.
#   every_ending.sh SUITE [ENDING...]   (all endings when none is named)
set -u
suite=$1
shift
endings=("$@")
if [ ${#endings[@]} -eq 0 ]; then
  endings=(INT TERM HUP QUIT timeout head dev_full closed_stdout kill kill_group kill_program ulimit empty_tmpdir
    unusable_tmpdir non_utf8_tmpdir out_of_memory fifo_report)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED $ending: $*" >&2
  for stream in out err; do
    [ -s "$work/$stream" ] && sed "s/^/    $stream| /" "$work/$stream" | tail -n 15 >&2
  done
  failures=$((failures + 1))
}

# Processes that still have the scratch directory in their environment.
strays() { grep -l -a -x -z "TMPDIR=$scratch" /proc/[0-9]*/environ 2>/dev/null | grep -v "^/proc/$$/" || true; }

# Those processes as pid, parent, state and command, one a line.
suite_processes() {
  local entry
  for entry in $(strays); do
    entry=${entry#/proc/}
    ps -o pid=,ppid=,stat=,args= -p "${entry%/environ}"
  done
}

# Waits up to 10 s for the processes a killed run left to go.
strays_after_a_while() {
  local left
  for _ in $(seq 100); do
    left=$(strays)
    [ -z "$left" ] && return
    sleep 0.1
  done
  echo "$left"
}

expect_nothing_left() {
  local left
  # The watchdog removes a killed run's directories before it ends itself.
  left=$(strays_after_a_while)
  [ -z "$left" ] || fail "expected no process left, found: $left"
  left=$(find "$scratch" -mindepth 1 -maxdepth 3)
  [ -z "$left" ] || fail "expected no directory left in TMPDIR, found: $(echo $left)"
}

# Starts the whole suite in the background, repeated so that it is still
# running whenever the ending comes, and waits until its cases have made
# their directories.
start_suite() {
  TMPDIR=$scratch "$suite" --include-ignored --color never --repeat 50 "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 200); do
    [ -n "$(find "$scratch" -mindepth 1 -maxdepth 2 -name 'quib-*' 2>/dev/null)" ] && break
    sleep 0.05
  done
  sleep 0.3
}

expect_status() {
  [ "$1" -eq "$2" ] || fail "expected exit status $2 ($3), got $1"
}

expect_in() {
  grep -q -F -- "$2" "$work/$1" || fail "expected $1 to hold '$2'"
}

signal_number() { kill -l "$1"; }

# The one child of process $1, once it has exactly one (up to 10 s): the
# front's and the watchdog's are made by forks that may still be under way.
only_child_of() {
  local children
  for _ in $(seq 100); do
    children=$(ps -o pid= --ppid "$1" | tr -d ' ')
    if [ "$(printf '%s' "$children" | grep -c .)" -eq 1 ]; then
      echo "$children"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

for ending in "${endings[@]}"; do
  scratch="$work/tmp-$ending"
  mkdir -p "$scratch"
  : >"$work/out"
  : >"$work/err"
  case $ending in
    INT | TERM | HUP | QUIT)
      start_suite
      kill -s "$ending" "$pid"
      wait "$pid"
      expect_status $? $((128 + $(signal_number "$ending"))) "ended by SIG$ending"
      expect_in out "interrupted by SIG$ending"
      expect_nothing_left
      ;;
    timeout)
      # timeout sends SIGTERM to the suite and then to its group: one request.
      TMPDIR=$scratch timeout -s TERM 3 "$suite" --include-ignored --color never --repeat 50 >"$work/out" 2>"$work/err"
      expect_status $? 124 "timed out"
      expect_in out "interrupted by SIGTERM"
      expect_nothing_left
      ;;
    head)
      TMPDIR=$scratch "$suite" --include-ignored 2>"$work/err" | head -n 1 >/dev/null
      expect_status "${PIPESTATUS[0]}" 5 "a report that could not be written"
      expect_in err "error: cannot write the report to standard output: Broken pipe"
      expect_nothing_left
      ;;
    dev_full)
      TMPDIR=$scratch "$suite" --include-ignored >/dev/full 2>"$work/err"
      expect_status $? 5 "a report that could not be written"
      expect_in err "error: cannot write the report to standard output: No space left on device"
      expect_nothing_left
      ;;
    closed_stdout)
      TMPDIR=$scratch "$suite" --include-ignored >&- 2>"$work/err"
      expect_status $? 5 "a report that could not be written"
      expect_in err "error: cannot write the report to standard output: Bad file descriptor"
      expect_nothing_left
      ;;
    kill)
      # The pid the shell knows is the suite's front: killed outright, the
      # watchdog (in a session of its own) kills the suite and all it left
      # and removes its directories; the next run passes.
      start_suite
      kill -s KILL "$pid"
      wait "$pid"
      expect_status $? 137 "killed"
      expect_nothing_left
      TMPDIR=$scratch "$suite" --exact handoff_none_when_manifest_missing_passes_through >"$work/out" 2>"$work/err"
      expect_status $? 0 "the next run passes"
      expect_nothing_left
      ;;
    kill_group)
      # timeout sends SIGKILL to the suite and then to its whole group.
      TMPDIR=$scratch timeout -s KILL 3 "$suite" --include-ignored --color never --repeat 50 >"$work/out" 2>"$work/err"
      expect_status $? 137 "killed with its group"
      expect_nothing_left
      ;;
    kill_program)
      # The suite itself, the parent of every quib: front, watchdog, suite.
      start_suite
      if watchdog=$(only_child_of "$pid") && program=$(only_child_of "$watchdog"); then
        kill -s KILL "$program"
      else
        fail "expected the chain front ($pid) -> watchdog -> program, found: $(suite_processes)"
        kill -s TERM "$pid"
      fi
      wait "$pid"
      expect_status $? 137 "ended like the suite"
      expect_in err "was ended by SIGKILL; every process it left was killed"
      expect_nothing_left
      ;;
    ulimit)
      (ulimit -n 32 && TMPDIR=$scratch exec "$suite" --include-ignored >"$work/out" 2>"$work/err")
      if ! grep -q "^test result:" "$work/out"; then
        # The sanitizer runtimes end the process themselves when they run out
        # of descriptors: nothing survives that, and the next run sweeps it.
        grep -q -E "Sanitizer|runtime error" "$work/err" || fail "expected a report"
        TMPDIR=$scratch "$suite" --exact handoff_none_when_manifest_missing_passes_through >"$work/out" 2>"$work/err"
      fi
      expect_nothing_left
      ;;
    empty_tmpdir)
      # An empty TMPDIR means unset, as it does to mktemp.
      TMPDIR= "$suite" --include-ignored >"$work/out" 2>"$work/err"
      expect_status $? 0 "all passed"
      ;;
    unusable_tmpdir)
      TMPDIR=$scratch/missing "$suite" --include-ignored >"$work/out" 2>"$work/err"
      expect_status $? 2 "an unusable TMPDIR"
      [ "$(grep -c -F "TMPDIR ('$scratch/missing') is not usable" "$work/err")" -eq 1 ] ||
        fail "expected one error naming TMPDIR and its value"
      grep -q "^test " "$work/out" && fail "expected no case to run"
      expect_nothing_left
      ;;
    non_utf8_tmpdir)
      # Its paths could only be shown, written into manifests and compared
      # changed: refused up front like any other unusable TMPDIR.
      bad=$scratch/$'bad\xff'
      mkdir "$bad"
      TMPDIR=$bad "$suite" --include-ignored >"$work/out" 2>"$work/err"
      expect_status $? 2 "a TMPDIR that is not UTF-8"
      [ "$(grep -c -F "TMPDIR ('$scratch/bad\xff') is not usable: its path is not valid UTF-8" "$work/err")" -eq 1 ] ||
        fail "expected one error naming TMPDIR, its value escaped"
      grep -q "^test " "$work/out" && fail "expected no case to run"
      rmdir "$bad"
      expect_nothing_left
      ;;
    out_of_memory)
      # Too little memory for a thread: a message and a failed run, no abort.
      # A sanitizer's runtime maps its shadow memory before main and cannot
      # start under such a limit at all: nothing of ours to check there.
      if grep -q -a -E '__(asan|tsan)_init' "$suite"; then
        echo "ending out_of_memory: skipped (a sanitizer build cannot start under ulimit -v)"
        continue
      fi
      (ulimit -v 12288 && TMPDIR=$scratch exec "$suite" --include-ignored >"$work/out" 2>"$work/err")
      status=$?
      if ! grep -q "^test result:" "$work/out"; then
        [ "$status" -ne 0 ] && [ "$status" -lt 128 ] || fail "expected a failed run, not a crash ($status)"
        expect_in err "error: the test program cannot go on: "
      fi
      expect_nothing_left
      ;;
    fifo_report)
      mkfifo "$work/report.xml"
      TMPDIR=$scratch XML_OUTPUT_FILE=$work/report.xml timeout 10 "$suite" >"$work/out" 2>"$work/err"
      expect_status $? 2 "a usage error, not a hang"
      expect_in err "XML_OUTPUT_FILE '$work/report.xml' must be a regular file, it is a FIFO"
      rm -f "$work/report.xml"
      expect_nothing_left
      ;;
    *)
      echo "unknown ending '$ending'" >&2
      exit 2
      ;;
  esac
  echo "ending $ending: checked"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures endings left something behind or ended wrongly" >&2
  exit 1
fi
echo "every ending left no directory and no process behind"
