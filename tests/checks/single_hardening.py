#!/usr/bin/env python3
"""Each kind of hardening that the caller chose is on every compile line once, as the caller
wrote it: the build adds none of its own where the caller's flags already say it.

Usage: single_hardening.py COMPILE_COMMANDS_JSON
"""

import json
import re
import sys

KINDS = ("_FORTIFY_SOURCE", "stack-protector", "stack-clash-protection", "cf-protection")


def main():
    with open(sys.argv[1]) as commands:
        entries = json.load(commands)
    for entry in entries:
        for kind in KINDS:
            found = re.findall(r"\S*" + kind + r"\S*", entry["command"])
            if len(found) > 1:
                sys.exit(f"{entry['file']} is compiled with {' '.join(found)}")


if __name__ == "__main__":
    main()
