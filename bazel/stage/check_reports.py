#!/usr/bin/env python3
"""Checks the JUnit reports (test.xml) of the suite's Bazel shards.

  check_reports.py once TESTLOGS LIST_FILE SHARDS
      every case the suite lists ran in exactly one shard, and none failed
  check_reports.py failure TESTLOGS LIST_FILE SHARDS CASE MESSAGE
      CASE failed with MESSAGE in its message, in the shard that holds it
      (the suite gives case I to shard I mod SHARDS), and nothing else failed
  check_reports.py kept ZIP
      outputs.zip holds a kept directory and its repro.sh
"""
import sys
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path


def shard_cases(testlogs, shards):
    """[{case name: [failure messages]}] per shard, from each shard's test.xml."""
    found = []
    for index in range(shards):
        report = Path(testlogs) / f"shard_{index + 1}_of_{shards}" / "test.xml"
        if not report.is_file():
            sys.exit(f"check_reports: expected {report}, found no such file")
        cases = {}
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            name = case.get("name")
            if name in cases:
                sys.exit(f"check_reports: {report} lists {name} twice")
            cases[name] = [(f.get("message") or "") + "\n" + (f.text or "") for f in case.iter("failure")]
        found.append(cases)
    return found


def listed(list_file):
    return [line.strip() for line in Path(list_file).read_text().splitlines() if line.strip()]


def check_once(testlogs, list_file, shards):
    names = listed(list_file)
    found = shard_cases(testlogs, int(shards))
    for name in names:
        holders = [i + 1 for i, cases in enumerate(found) if name in cases]
        if len(holders) != 1:
            sys.exit(f"check_reports: expected {name} in exactly one shard, found it in shards {holders}")
    extra = sorted(set().union(*found) - set(names))
    if extra:
        sys.exit(f"check_reports: the shards ran cases the suite does not list: {extra}")
    failed = [(name, i + 1) for i, cases in enumerate(found) for name, failures in cases.items() if failures]
    if failed:
        sys.exit(f"check_reports: expected no failure, found failures of {failed}")
    print(f"check_reports: {len(names)} cases, each in exactly one of {shards} shards, none failed")


def check_failure(testlogs, list_file, shards, case, message):
    shards = int(shards)
    names = listed(list_file)
    if case not in names:
        sys.exit(f"check_reports: expected {case} among the suite's cases, it is not listed")
    expected_shard = names.index(case) % shards + 1
    found = shard_cases(testlogs, shards)
    for index, cases in enumerate(found):
        for name, failures in cases.items():
            if failures and (name != case or index + 1 != expected_shard):
                sys.exit(f"check_reports: expected only {case} to fail, in shard {expected_shard}; "
                         f"found {name} failed in shard {index + 1}: {failures[0][:300]!r}")
    failures = found[expected_shard - 1].get(case)
    if not failures:
        sys.exit(f"check_reports: expected {case} to fail in shard {expected_shard} of {shards}; "
                 f"its test.xml shows {'no failure' if failures == [] else 'no such case'}")
    if not any(message in text for text in failures):
        sys.exit(f"check_reports: expected {case}'s failure to say {message!r}, it says {failures[0][:500]!r}")
    print(f"check_reports: {case} failed in shard {expected_shard} of {shards} with its own message, "
          "nothing else failed")
    return expected_shard


def check_kept(zip_path):
    names = zipfile.ZipFile(zip_path).namelist()
    scripts = [n for n in names if n.endswith("-repro.sh")]
    kept = [n for n in names if scripts and any(n.startswith(s[: -len("-repro.sh")] + "/") for s in scripts)]
    if not scripts or not kept:
        sys.exit(f"check_reports: expected a kept directory and its repro.sh in {zip_path}, found {names[:20]}")
    print(f"check_reports: {zip_path} holds {scripts[0]} and {len(kept)} entries of its kept directory")


if __name__ == "__main__":
    commands = {"once": (check_once, 3), "failure": (check_failure, 5), "kept": (check_kept, 1)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) - 2 != commands[sys.argv[1]][1]:
        sys.exit(__doc__)
    function, _ = commands[sys.argv[1]]
    function(*sys.argv[2:])
