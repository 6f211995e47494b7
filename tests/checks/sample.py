#!/usr/bin/env python3
"""The sample container of the quick start: examples/make_sample.py makes it byte for byte (in
the current directory, or at the path it is given; --help makes nothing), and ulmor unpacks it
into the script's texts, readable, with one progress line for each.

Usage: sample.py ULMOR SOURCE_DIR
"""

import importlib.util
import subprocess
import sys
import tempfile
from pathlib import Path


def load_maker(path):
    found = importlib.util.spec_from_file_location("make_sample", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    ulmor, source = sys.argv[1], Path(sys.argv[2])
    sample = source / "examples" / "sample.uq"
    maker = load_maker(source / "examples" / "make_sample.py")
    failures = []

    with tempfile.TemporaryDirectory() as work:
        # A copy of the script in a folder of its own, run from other folders, shows where it
        # writes: never beside itself, where an installed copy cannot write.
        tool = Path(work) / "tool"
        tool.mkdir()
        script = tool / "make_sample.py"
        script.write_bytes((source / "examples" / "make_sample.py").read_bytes())
        runs = {"explicit": ["sample.uq"], "default": [], "help": ["--help"]}
        results = {}
        for name, arguments in runs.items():
            folder = Path(work) / name
            folder.mkdir()
            run = subprocess.run([sys.executable, str(script)] + arguments, cwd=folder,
                                 stdout=subprocess.PIPE, check=False)
            made = sorted(p.name for p in folder.iterdir())
            results[name] = (run, made, folder / "sample.uq")
        for name in ["explicit", "default"]:
            run, made, remade = results[name]
            if run.returncode != 0 or made != ["sample.uq"]:
                failures.append(f"make_sample.py ({name}) ended with {run.returncode}, made {made}")
            elif remade.read_bytes() != sample.read_bytes():
                failures.append("examples/make_sample.py no longer makes examples/sample.uq; "
                                "rerun it in examples/")
        run, made, _ = results["help"]
        if run.returncode != 0 or not run.stdout.startswith(b"usage: make_sample.py") or made:
            failures.append(f"make_sample.py --help ended with {run.returncode}, made {made} and "
                            f"printed {run.stdout!r}")
        if sorted(p.name for p in tool.iterdir()) != ["make_sample.py"]:
            failures.append("make_sample.py wrote beside itself")

        out = Path(work) / "out"
        run = subprocess.run([ulmor, str(sample), str(out)], stdout=subprocess.PIPE, check=False)
        rows = sorted(row for row, _ in maker.MEMBERS)
        lines = b"".join(b"znalazlem %03d.bin\r\n" % row for row in rows)
        if run.returncode != 0 or run.stdout != lines:
            failures.append(f"ulmor ended with {run.returncode} and printed {run.stdout!r}")

        written = sorted(p.name for p in out.iterdir()) if out.is_dir() else []
        if written != [f"{row:03d}.bin" for row in rows]:
            failures.append(f"ulmor wrote {written}")
        for row, text in maker.MEMBERS:
            member = out / f"{row:03d}.bin"
            data = member.read_bytes() if member.is_file() else b""
            if data != maker.padded(text):
                failures.append(f"{member.name} is not the text of row {row}")
            # Readable: printable ASCII lines, padded to whole sectors as the texts say.
            if len(data) % 512 or not all(32 <= b < 127 or b == 10 for b in data):
                failures.append(f"{member.name} is not whole sectors of plain text")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
