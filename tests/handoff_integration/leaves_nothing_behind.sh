#!/usr/bin/env bash
# Runs the whole suite with a private temporary directory and fails when any
# file or directory, or any process started from the suite, is left behind.
# A case that fails is the case's own ctest test's to report: here it counts
# only when the harness itself could not run (any status but 0 and 101).
set -u
suite=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$suite" --include-ignored -q
status=$?
case $status in
  0) ;;
  101) echo "note: cases failed (their own tests report them); checking what they left" ;;
  *)
    echo "the suite did not run to its end: exit status $status" >&2
    exit 1
    ;;
esac
left=$(find "$scratch" -mindepth 1 -maxdepth 1)
if [ -n "$left" ]; then
  echo "expected an empty temporary directory after the suite, found:" >&2
  echo "$left" >&2
  exit 1
fi
# A quib still running from the suite would have the scratch directory in its environment.
stray=$(grep -l -a "TMPDIR=$scratch" /proc/[0-9]*/environ 2>/dev/null | grep -v "^/proc/$$/" || true)
if [ -n "$stray" ]; then
  echo "expected no process left from the suite, found: $stray" >&2
  exit 1
fi
echo "suite left no files and no processes behind"
