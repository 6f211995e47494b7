#!/usr/bin/env python3
"""doc/test-map.md names only tests that exist: every test name in it, written in backquotes, is
one of this native build (test_names.py: what `ctest -N` lists, and the Wine suite's program's
own list), or a part of such names (a table's name, or a row's), so a renamed or removed test
cannot stay on the map unnoticed. A test name is a word in CamelCase, with its parts joined by "."
and "/" as ctest shows them (`ModuleName.NameEndingLikeTheMark`, `FailedOperation`,
`CloseMember`), or a check's name (`Checks.Marks`).

Usage: test_map.py CTEST BUILD_DIR WINE_PROGRAM MAP
"""
import os
import re
import sys

from test_names import build_names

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
    ctest, build, wine_program, page = sys.argv[1:5]
    tests = build_names(ctest, build, wine_program)
    if not tests:
        print(f"no test in {build}")
        return 1
    with open(page, encoding="utf-8") as file:
        text = file.read()
    names = sorted({token for token in re.findall(r"`([^`\n]+)`", text) if NAME.fullmatch(token)})
    missing = [name for name in names if not named(name, tests)]
    print(f"{os.path.basename(page)} names {len(names)} tests; this build has {len(tests)}")
    for name in missing:
        print(f"named but not a test of this build: {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
