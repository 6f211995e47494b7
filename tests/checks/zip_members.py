#!/usr/bin/env python3
"""The Windows ZIP holds the expected files, in one folder named as the ZIP is, and nothing else;
unpacks it for the checks that follow.

Usage: zip_members.py ZIP UNPACK_DIR EXPECTED

EXPECTED names the files, one a line, in name order, relative to that folder.
"""

import sys
import zipfile


def main():
    path, unpack_dir, expected_lines = sys.argv[1:]
    archive = zipfile.ZipFile(path)
    names = sorted(i.filename for i in archive.infolist() if not i.is_dir())
    top = path.rsplit("/", 1)[1][: -len(".zip")]
    expected = [f"{top}/{name}" for name in expected_lines.split("\n")]
    if names != expected:
        sys.exit(f"the ZIP holds {names}, expected {expected}")
    archive.extractall(unpack_dir)


if __name__ == "__main__":
    main()
