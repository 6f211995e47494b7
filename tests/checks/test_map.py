#!/usr/bin/env python3
"""doc/test-map.md names only tests that exist: every test name in it, written in backquotes, is
one that `ctest -N` lists in this build, or a part of such names (a table's name, or a row's), so
a renamed or removed test cannot stay on the map unnoticed. A test name is a word in CamelCase,
with its parts joined by "." and "/" as ctest shows them (`ModuleName.NameEndingLikeTheMark`,
`FailedOperation`, `CloseMember`), or a check's name (`Checks.Marks`). Names of the Wine suite
need a build that registers it; without one they are left unchecked, and the check is skipped,
which run_check.sh judges.

Usage: test_map.py CTEST BUILD_DIR MAP
"""
import os
import re
import subprocess
import sys

SKIPPED = 77
NAME = re.compile(r"(Checks\.[A-Za-z]+|[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*([./][A-Za-z0-9_]+)*)")


def parts(name):
    return re.split(r"[./]", name)


def named(wanted, tests):
    """True when the parts of `wanted` stand together, in order, in the parts of a test's name."""
    want = parts(wanted)
    for test in tests:
        have = parts(test)
        for start in range(len(have) - len(want) + 1):
            if have[start:start + len(want)] == want:
                return True
    return False


def main():
    ctest, build, page = sys.argv[1:4]
    listing = subprocess.run([ctest, "--test-dir", build, "-N"], capture_output=True, text=True,
                             check=True).stdout
    tests = re.findall(r"^\s*Test\s+#\d+: (\S+)$", listing, re.M)
    if not tests:
        print(f"ctest -N lists no tests in {build}")
        return 1
    with open(page, encoding="utf-8") as file:
        text = file.read()
    names = sorted({token for token in re.findall(r"`([^`\n]+)`", text) if NAME.fullmatch(token)})
    wine = any(test.startswith("Wine") for test in tests)
    missing, unchecked = [], []
    for name in names:
        if named(name, tests):
            continue
        (unchecked if name.startswith("Wine") and not wine else missing).append(name)
    print(f"{os.path.basename(page)} names {len(names)} tests; ctest -N lists {len(tests)}")
    for name in missing:
        print(f"named but not in ctest -N: {name}")
    if missing:
        return 1
    if unchecked:
        print("this build has no Wine suite, so these are unchecked: " + ", ".join(unchecked))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
