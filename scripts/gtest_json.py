#!/usr/bin/env python3
"""Reads what a GoogleTest program writes with --gtest_output=json:FILE, for release.sh.

  gtest_json.py list FILE      the full name of each test that --gtest_list_tests listed, one a
                               line, in the program's order
  gtest_json.py outcome FILE   "passed", "skipped" or "FAILED" for a run of exactly one test;
                               FAILED also when the file is missing, unreadable, or holds no
                               test or another number of them, as after a crash
"""

import json
import sys


def tests(report):
    for suite in report.get("testsuites", []):
        for test in suite.get("testsuite", []):
            yield suite["name"] + "." + test["name"], test


def outcome(path):
    try:
        with open(path) as file:
            report = json.load(file)
    except (OSError, ValueError):
        return "FAILED"
    ran = list(tests(report))
    if len(ran) != 1:
        return "FAILED"
    test = ran[0][1]
    if test.get("failures"):
        return "FAILED"
    if test.get("result") == "SKIPPED":
        return "skipped"
    if test.get("result") == "COMPLETED" and test.get("status") == "RUN":
        return "passed"
    return "FAILED"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("list", "outcome"):
        sys.exit(__doc__)
    if sys.argv[1] == "list":
        with open(sys.argv[2]) as file:
            for name, _ in tests(json.load(file)):
                print(name)
    else:
        print(outcome(sys.argv[2]))


if __name__ == "__main__":
    main()
