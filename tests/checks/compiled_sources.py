#!/usr/bin/env python3
"""The tree's sources that one build compiles and another, if named, does not.

Usage: compiled_sources.py SOURCE_DIR BUILD_DIR OTHER_BUILD_DIR|"" TREE_FILE...

Prints one absolute path a line, in name order: each TREE_FILE (relative to SOURCE_DIR) that
BUILD_DIR's compile_commands.json compiles and OTHER_BUILD_DIR's does not. A source a build
generates is no TREE_FILE, and so is left out.
"""

import json
import os
import sys


def compiled(build):
    with open(os.path.join(build, "compile_commands.json")) as commands:
        entries = json.load(commands)
    return {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries}


def main():
    source, build, other, tree = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    tree = {os.path.realpath(os.path.join(source, f)) for f in tree}
    for path in sorted((compiled(build) - (compiled(other) if other else set())) & tree):
        print(path)


if __name__ == "__main__":
    main()
