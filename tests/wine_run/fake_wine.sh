#!/bin/bash
# Stands in for Wine: appends its arguments, one line per call, to
# $FAKE_WINE_CALLS and acts as its first argument says.
printf '%s\n' "$*" >>"$FAKE_WINE_CALLS"
calls=$(wc -l <"$FAKE_WINE_CALLS")
case "$1" in
  refused-once)  # Wine's rare refusal: the first run fails having written nothing
    [ "$calls" -eq 1 ] && exit 5
    echo "ran"; echo "note" >&2; exit 0 ;;
  refused-always) exit 7 ;;
  fails-loudly) echo "[  FAILED  ] a test"; exit 3 ;;
  says-on-stderr-only) echo "an error" >&2; exit 4 ;;
  silent-success) exit 0 ;;
  echo-input) cat; exit 0 ;;
  echo-arguments) shift; printf '<%s>\n' "$@"; exit 0 ;;
  streams) echo "to stdout"; echo "to stderr" >&2; exit 0 ;;
  *) echo "fake wine: unknown behaviour '$1'" >&2; exit 99 ;;
esac
