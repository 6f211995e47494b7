#!/usr/bin/env python3
"""tests/allowed_skips.txt is read alike everywhere, and none of its entries is ignored.

- Both readers of the list, the test programs' main (test_main.cpp) and the checks' runner
  (run_check.sh), give the same verdict on each list of CASES: they take it, or they refuse it
  and name each entry that is wrong, and no other. A test program reads a list given with
  --allowed_skips; the runner reads the one beside it, so a copy of it runs beside each list.
- The runner honours an entry that it takes: a check that it allows to skip skips, and one that
  it does not fails; one allowed in debian13 skips on Debian 13 alone.
- Every entry of the tree's list names a test of this native build (test_names.py), so that a
  test renamed or removed leaves no allowance behind. One of the Wine suite takes only the build
  any or debian13: that suite runs in no emulated or sanitized build.

Usage: skip_list.py CTEST BUILD_DIR WINE_PROGRAM TEST_PROGRAM SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from test_names import ctest_names, program_names

# A list, and the names of the entries that the readers must refuse: none when they must take it.
CASES = [
    ("Checks.Format  any  the reason", []),
    ("Checks.Format  debian13  the reason", []),
    ("ModuleName.ExecutableRemovedDuringTheRun  emulator  the reason", []),
    ("ModuleName.ExecutableRemovedDuringTheRun  debian13  the reason", []),
    ("OutOfMemory.EndsByAbortWithNothingOnStandardError  sanitizers  the reason", []),
    ("Checks.Format  emulator  the reason", ["Checks.Format"]),
    ("Checks.Format  sanitizers  the reason", ["Checks.Format"]),
    ("Checks.Format  native  the reason", ["Checks.Format"]),
    ("Checks.Format  debian12  the reason", ["Checks.Format"]),
    ("ModuleName.*  any  the reason", ["ModuleName.*"]),
    ("ModuleName.NameEndingLikeTheMark  emulator", ["ModuleName.NameEndingLikeTheMark"]),
    ("# a comment\n\n  # another\nChecks.Format  any  the reason\n"
     "Checks.Tidy  emulator  the reason\nChecks.Marks  any", ["Checks.Tidy", "Checks.Marks"]),
]
# How both readers name an entry that is wrong: "line N, NAME: what is wrong".
REFUSED = re.compile(r"line \d+, (\S+): ")


def entries(path):
    """The entries of a list, each as its fields: test, build, reason."""
    with open(path, encoding="utf-8") as file:
        fields = [line.split(None, 2) for line in file]
    return [entry for entry in fields if entry and not entry[0].startswith("#")]


def plant(work, text, runner):
    """A tree in `work` with the list `text` and a copy of the runner beside it; the list's path
    and the runner's."""
    tests = os.path.join(work, "tests")
    os.makedirs(os.path.join(tests, "checks"), exist_ok=True)
    listed = os.path.join(tests, "allowed_skips.txt")
    with open(listed, "w", encoding="utf-8") as file:
        file.write(text + "\n")
    copy = os.path.join(tests, "checks", "run_check.sh")
    shutil.copy(runner, copy)
    return listed, copy


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def read_alike(test_program, runner, work, tree_list):
    """What is wrong with how the readers read each list of CASES and the tree's own."""
    failures = []
    with open(tree_list, encoding="utf-8") as file:
        cases = CASES + [(file.read(), [])]
    for text, refused in cases:
        listed, copy = plant(work, text, runner)
        shown = text if len(text) < 200 else "the tree's list"
        readers = [("test_main.cpp", [test_program, "--allowed_skips=" + listed,
                                      "--gtest_filter=-*"]),
                   ("run_check.sh", ["bash", copy, "Checks.Planted", "true"])]
        for reader, command in readers:
            status, output = run(command)
            named = sorted(set(REFUSED.findall(output)))
            if (status != 0) != bool(refused) or named != sorted(refused):
                failures.append(f"{reader} on {shown!r}: status {status}, refuses {named}, "
                                f"where it should refuse {sorted(refused)}:\n{output}")
    return failures


def on_debian13():
    """Whether the machine is Debian 13, as /etc/os-release names it."""
    try:
        with open("/etc/os-release", encoding="utf-8") as file:
            lines = file.read().splitlines()
    except OSError:
        return False
    return "ID=debian" in lines and 'VERSION_ID="13"' in lines


def honoured(runner, work):
    """What is wrong with how the runner honours what it reads."""
    failures = []
    skip = ["bash", "-c", "exit 77"]
    for text, wanted in [("Checks.Planted  any  the reason", 77), ("Checks.Other  any  r", 1),
                         ("Checks.Planted  debian13  r", 77 if on_debian13() else 1)]:
        _, copy = plant(work, text, runner)
        status, output = run(["bash", copy, "Checks.Planted"] + skip)
        if status != wanted:
            failures.append(f"run_check.sh with {text!r}: a skip ends with status {status}, "
                            f"where it should end with {wanted}:\n{output}")
    return failures


def main():
    ctest, build, wine_program, test_program, source = sys.argv[1:6]
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_check.sh")
    tree_list = os.path.join(source, "tests", "allowed_skips.txt")
    with tempfile.TemporaryDirectory() as work:
        failures = read_alike(test_program, runner, work, tree_list) + honoured(runner, work)
    wine = set(program_names(wine_program))
    tests = set(ctest_names(ctest, build)) | wine
    for test, *rest in entries(tree_list):
        if test not in tests:
            failures.append(f"{tree_list} allows {test} to skip, which is no test of {build}")
        elif test in wine and rest[:1] not in (["any"], ["debian13"]):
            failures.append(f"{tree_list} allows {test}, of the Wine suite, to skip in an emulated "
                            f"or sanitized build, where that suite never runs")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 1} lists read by both readers; the {len(entries(tree_list))} entries of "
          f"the tree's list looked for among the {len(tests)} tests of {build}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
