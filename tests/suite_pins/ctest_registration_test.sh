#!/usr/bin/env bash
# ctest in a built tree lists no placeholder for an unbuilt program, and each
# label selects what it says: "quib" the tests that drive quib.exe, "suite"
# the suite's cases.
set -euo pipefail
ctest=$1
build=$2
listing=$("$ctest" --test-dir "$build" -N)
if grep -q '_NOT_BUILT' <<<"$listing"; then
  echo "expected no placeholder for an unbuilt program, found:" >&2
  grep '_NOT_BUILT' <<<"$listing" >&2
  exit 1
fi
count() { "$ctest" --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p'; }
for label in quib suite unit; do
  if [ "$(count -L "^$label\$")" -eq 0 ]; then
    echo "expected tests under the label '$label', found none" >&2
    exit 1
  fi
done
if [ "$(count -L '^suite$' -R '^handoff_integration\.')" -lt 16 ]; then
  echo "expected the suite's cases under the label 'suite'" >&2
  exit 1
fi
echo "ctest lists every test built, and each label selects tests"
