#!/usr/bin/env python3
"""Runs the commands of the man page's EXAMPLES, as a reader would type them after the prompt,
and compares what they print with what the page shows. The page names the examples directory of
the prefix it was installed under; it must be PREFIX's, and the commands run with ROOT standing
for PREFIX (the same directory for an install, the unpacked tree for a package) and ROOT/bin
first on PATH. The address in the I/O failure report differs from build to build, as the page
says, so it is not compared.

Usage: man_examples.py MAN_PAGE[.gz] PREFIX ROOT
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# The escapes that the page's examples use, as a reader sees them.
ESCAPES = [("\\-", "-"), ("\\e", "\\"), ("\\(dq", '"'), ("\\&", "")]


def examples(page):
    """The EXAMPLES section's .EX blocks, each a list of lines as shown."""
    section = page.split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", section, re.S | re.M)
    shown = []
    for block in blocks:
        for escape, text in ESCAPES:
            block = block.replace(escape, text)
        shown.append(block.splitlines())
    return shown


def commands(blocks):
    """(command, lines it prints) for each line after a `$ ` prompt; Windows blocks are left
    out, since they need Windows."""
    found = []
    for lines in blocks:
        if lines[0].startswith("C:\\> "):
            continue
        if not lines[0].startswith("$ "):
            sys.exit(f"an example that is neither a shell nor a cmd session: {lines[0]!r}")
        for line in lines:
            if line.startswith("$ "):
                found.append((line[2:], []))
            else:
                found[-1][1].append(line)
    return found


def words(text):
    return re.sub(r"\bat [0-9A-F]{8}\.", "at ADDRESS.", text).split()


def main():
    page_path, prefix, root = sys.argv[1], sys.argv[2], sys.argv[3]
    data = Path(page_path).read_bytes()
    page = (gzip.decompress(data) if page_path.endswith(".gz") else data).decode("utf-8")
    failures = []

    examples_dir = f"{prefix}/share/doc/ulmor/examples"
    if f".BR {examples_dir} ." not in page:
        failures.append(f"the page does not name {examples_dir} as the examples' directory")
    runs = commands(examples(page))
    if not runs:
        failures.append("the page shows no command to run")

    env = dict(os.environ, PATH=f"{root}/bin:{os.environ['PATH']}", LC_ALL="C")
    with tempfile.TemporaryDirectory() as work:
        # One directory for all, as for a reader who types them in turn.
        for command, shown in runs:
            if re.search(r"(^|\s)/", command) and examples_dir not in command:
                failures.append(f"{command!r} names a path outside {examples_dir}")
            typed = command.replace(prefix + "/", root + "/") if root != prefix else command
            run = subprocess.run(["bash", "-c", typed], cwd=work, env=env, check=False,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            printed = run.stdout.decode("utf-8", "replace")
            if run.stderr or words(printed) != words("\n".join(shown)):
                failures.append(f"$ {command}\nprinted {printed!r} and {run.stderr!r} on standard "
                                f"error; the page shows {shown!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
