#!/usr/bin/env bash
# ctest in a built tree lists no placeholder for an unbuilt program, and each
# label selects what it says: "bundled_quib" the bundled quib's own tests,
# "suite" the seventeen cases, "contract" the contract cases.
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
for label in bundled_quib suite contract unit; do
  if [ "$(count -L "^$label\$")" -eq 0 ]; then
    echo "expected tests under the label '$label', found none" >&2
    exit 1
  fi
done
# One test per case the suite's registry lists (the ignored one disabled).
listed=$("$build/tests/handoff_integration/handoff_integration" --list --format json | grep -c '"event":"listed"')
registered=$(count -L '^suite$' -R '^handoff_integration\.')
if [ "$registered" -ne "$listed" ]; then
  echo "expected each of the suite's $listed cases under the label 'suite', found $registered" >&2
  exit 1
fi
contract_listed=$("$build/tests/handoff_contract/handoff_contract" --list --format json | grep -c '"event":"listed"')
contract_registered=$(count -L '^contract$' -R '^handoff_contract\.')
if [ "$contract_registered" -ne "$contract_listed" ]; then
  echo "expected each of the contract suite's $contract_listed cases under the label 'contract', found $contract_registered" >&2
  exit 1
fi
echo "ctest lists every test built, and each label selects tests"
