#!/usr/bin/python3
"""Reads the suite's JUnit report with Debian's junitparser, as a CI would show it.

Usage: junit_readers_test.py MODEL_SUITE MODEL_QUIB

Runs the suite on the quib model with a fault that makes `quib --help` exit 1
and checks that a reader finds what a person needs in the places readers
show: the failure text with its context, both streams as system-out and
system-err, the quib under test as a property of the suite, and with
--repeat each repetition as a test of its own.
"""
import os
import subprocess
import sys
import tempfile

from junitparser import Error, Failure, JUnitXml

CASE = "trampoline_guard_breaks_infinite_loop"
STDERR_LINE = "quib: '--help' is not a command"


def run_suite(suite, arguments):
    environment = dict(os.environ, QUIB_MODEL_FAULT="help_refused")
    with tempfile.TemporaryDirectory() as directory:
        report = os.path.join(directory, "report.xml")
        environment["XML_OUTPUT_FILE"] = report
        finished = subprocess.run([suite, *arguments], env=environment, capture_output=True, timeout=120)
        if finished.returncode != 101:
            sys.exit(f"expected exit code 101 from the suite, got {finished.returncode}: {finished.stdout!r}")
        return JUnitXml.fromfile(report)


def only_suite(xml):
    suites = list(xml)
    if len(suites) != 1:
        sys.exit(f"expected one testsuite, got {len(suites)}")
    return suites[0]


def check(condition, what):
    if not condition:
        sys.exit("failed: " + what)


def main():
    suite_path, quib_path = sys.argv[1], sys.argv[2]

    suite = only_suite(run_suite(suite_path, ["--exact", CASE]))
    properties = {p.name: p.value for p in suite.properties()}
    check(properties.get("under_test") == quib_path, f"under_test property names {quib_path}: {properties}")
    check(int(properties.get("under_test.size", "0")) > 0, f"under_test.size given: {properties}")
    check("under_test.modified" in properties, f"under_test.modified given: {properties}")

    cases = list(suite)
    check([c.name for c in cases] == [CASE], f"one case {CASE}: {[c.name for c in cases]}")
    case = cases[0]
    failures = [r for r in case.result if isinstance(r, Failure)]
    check(len(failures) == 1, f"one failure: {case.result}")
    failure = failures[0]
    check(failure.message == "exit code: expected 0, got 1", f"the message attribute: {failure.message!r}")
    body = failure.text or ""
    for part in ["exit code: expected 0, got 1", "context: quib run: " + quib_path + " --help",
                 "environment set: HOME=", "QMT_TRAMPOLINE_GUARD=1", "ended: exit code 1", STDERR_LINE]:
        check(part in body, f"the failure's text holds {part!r}: {body!r}")
    check(STDERR_LINE in (case.system_err or ""), f"system-err holds the stream: {case.system_err!r}")
    check(quib_path + " --help" in (case.system_out or ""), f"system-out names the run: {case.system_out!r}")

    repeated = only_suite(run_suite(suite_path, ["--exact", CASE, "--repeat", "2", "--no-fail-fast"]))
    names = [c.name for c in repeated]
    check(names == [f"{CASE} (repetition 1 of 2)", f"{CASE} (repetition 2 of 2)"], f"repetitions apart: {names}")
    check(all(not c.is_passed and not any(isinstance(r, Error) for r in c.result) for c in repeated),
          "each repetition a failure")
    print("junit readers see the failure, its context, both streams and the quib under test")


if __name__ == "__main__":
    main()
