#!/usr/bin/env bash
# Runs the whole suite with a private temporary directory and fails when any
# file or directory, or any process started from the suite, is left behind.
set -u
suite=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$suite" --include-ignored -q
status=$?
if [ "$status" -ne 0 ]; then
  echo "suite failed with exit status $status" >&2
  exit 1
fi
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
