#!/usr/bin/env bash
# Runs the whole suite under umask 002, common where each user has a group
# of their own: what the fixtures and quib make at run time must not depend
# on the umask. The build's part, a quib.exe that its group cannot change
# (the copies the cases install keep its mode), is checked first: CI builds
# under its own umask, so the mode is what tells.
set -u
suite=$1
quib=$2
mode=$(stat -c %a "$quib") || exit 1
if [ $((8#$mode & 8#022)) -ne 0 ]; then
  echo "expected $quib writable by its owner only, found mode $mode" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
umask 002
TMPDIR=$scratch "$suite" -q
