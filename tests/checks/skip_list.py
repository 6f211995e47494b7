#!/usr/bin/env python3
"""tests/allowed_skips.txt is read alike everywhere, and none of its entries is ignored.

- Both readers of the list, the test programs' main (test_main.cpp) and the checks' runner
  (run_check.sh), give the same verdict on each list of CASES: they take it, or they refuse it
  and name the entry that is wrong. A test program reads a list given with --allowed_skips; the
  runner reads the one beside it, so a copy of it runs beside each list.
- Every entry of the tree's list names a test of this native build (test_names.py), so that a
  test renamed or removed leaves no allowance behind that nothing would use.

Usage: skip_list.py CTEST BUILD_DIR WINE_PROGRAM TEST_PROGRAM SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

from test_names import build_names

# A list, a line each, and the name of the entry that the readers must refuse, or None when they
# must take it.
CASES = [
    ("Checks.Format  any  the reason", None),
    ("ModuleName.ExecutableRemovedDuringTheRun  emulator  the reason", None),
    ("OutOfMemory.EndsByAbortWithNothingOnStandardError  sanitizers  the reason", None),
    ("Checks.Format  emulator  the reason", "Checks.Format"),
    ("Checks.Format  sanitizers  the reason", "Checks.Format"),
    ("Checks.Format  native  the reason", "Checks.Format"),
    ("ModuleName.*  any  the reason", "ModuleName.*"),
    ("ModuleName.NameEndingLikeTheMark  emulator", "ModuleName.NameEndingLikeTheMark"),
    ("# a comment\n\nChecks.Format  any  the reason\nChecks.Tidy  emulator  the reason",
     "Checks.Tidy"),
]


def entries(path):
    """The test names of the list's entries."""
    with open(path, encoding="utf-8") as file:
        return [line.split()[0] for line in file if line.strip() and not line.startswith("#")]


def verdicts(text, test_program, runner, work):
    """What each reader makes of the list `text`: (reader, exit status, its output)."""
    tests = os.path.join(work, "tests")
    os.makedirs(os.path.join(tests, "checks"), exist_ok=True)
    listed = os.path.join(tests, "allowed_skips.txt")
    with open(listed, "w", encoding="utf-8") as file:
        file.write(text + "\n")
    copy = os.path.join(tests, "checks", "run_check.sh")
    shutil.copy(runner, copy)
    runs = [("test_main.cpp", [test_program, "--allowed_skips=" + listed, "--gtest_filter=-*"]),
            ("run_check.sh", ["bash", copy, "Checks.Planted", "true"])]
    for reader, command in runs:
        done = subprocess.run(command, capture_output=True, text=True)
        yield reader, done.returncode, done.stdout + done.stderr


def main():
    ctest, build, wine_program, test_program, source = sys.argv[1:6]
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_check.sh")
    tree_list = os.path.join(source, "tests", "allowed_skips.txt")
    failures = []
    with open(tree_list, encoding="utf-8") as file:
        cases = CASES + [(file.read(), None)]
    with tempfile.TemporaryDirectory() as work:
        for text, refused in cases:
            shown = text if len(text) < 100 else "the tree's list"
            for reader, status, output in verdicts(text, test_program, runner, work):
                if refused is None and status != 0:
                    failures.append(f"{reader} refuses {shown!r}:\n{output}")
                elif refused is not None and (status == 0 or refused not in output):
                    failures.append(f"{reader} does not refuse {shown!r}, naming {refused} "
                                    f"(status {status}):\n{output}")
    tests = build_names(ctest, build, wine_program)
    for name in entries(tree_list):
        if name not in tests:
            failures.append(f"{tree_list} allows {name} to skip, which is no test of {build}")
    for failure in failures:
        print(failure)
    print(f"{len(cases)} lists read by both readers; the {len(entries(tree_list))} entries of "
          f"the tree's list looked for among the {len(tests)} tests of {build}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
