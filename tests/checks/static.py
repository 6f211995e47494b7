#!/usr/bin/env python3
"""The fully static build (ULMOR_STATIC) makes a program that loads nothing: no loader, no shared
library, position-independent wherever the C library has the start code for it (rcrt1.o), with
its stack protector and read-only relocations. It unpacks the sample container as the build's
own tool does, and its tarball holds the expected tree for /usr/local, with a man page that names
the examples there, the same bytes at each packaging, every member in name order, owned by root,
at the source date.

Usage: static.py CMAKE CPACK SOURCE_DIR BUILD_DIR VERSION WERROR

BUILD_DIR is the native build, whose tool the static one is compared with.
"""

import gzip
import re
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

from reproducible import check_tar, fail, package_twice, report, require, run, source_date

# A tree to unpack under the prefix, /usr/local.
EXPECTED_MEMBERS = [
    ("bin", 0o755),
    ("bin/ulmor", 0o755),
    ("share", 0o755),
    ("share/doc", 0o755),
    ("share/doc/ulmor", 0o755),
    ("share/doc/ulmor/LGPL-2.1.txt", 0o644),
    ("share/doc/ulmor/LICENSE", 0o644),
    ("share/doc/ulmor/NOTICES.txt", 0o644),
    ("share/doc/ulmor/README.md", 0o644),
    ("share/doc/ulmor/examples", 0o755),
    ("share/doc/ulmor/examples/make_sample.py", 0o755),
    ("share/doc/ulmor/examples/sample.uq", 0o644),
    ("share/man", 0o755),
    ("share/man/man1", 0o755),
    ("share/man/man1/ulmor.1.gz", 0o644),
]


def output(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=True, **options).stdout


def check_program(program, compiler):
    headers = output(["readelf", "-lW", program])
    dynamic = output(["readelf", "-dW", program])
    if "INTERP" in headers:
        fail(f"{program} asks for a loader:\n{headers}")
    if "(NEEDED)" in dynamic:
        fail(f"{program} needs shared libraries:\n{dynamic}")
    start_code = output([compiler, "-print-file-name=rcrt1.o"]).strip()
    if Path(start_code).is_absolute() and Path(start_code).exists():
        if "DYN (" not in headers or "PIE" not in dynamic or "BIND_NOW" not in dynamic:
            fail(f"{program} is not a static-pie program bound at start, though the C library "
                 f"has {start_code}:\n{headers}\n{dynamic}")
    if "GNU_RELRO" not in headers:
        fail(f"{program} has no read-only relocations")
    if "__stack_chk_fail" not in output(["nm", program]):
        fail(f"{program} has no stack protector")


def run_tool(tool, container, work):
    """Stdout, exit status and the member files of a run on CONTAINER in a directory of its own."""
    where = Path(tempfile.mkdtemp(dir=work))
    result = subprocess.run([tool, container, "out"], cwd=where, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    members = {path.name: path.read_bytes() for path in sorted((where / "out").glob("*"))}
    return result.stdout, result.returncode, members


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.split("\n\n")[1])
    cmake, cpack, source, build, version, werror = sys.argv[1:7]
    source, build = Path(source), Path(build)
    for program in ("readelf", "nm", "dpkg"):
        require(program)
    arch = output(["dpkg", "--print-architecture"]).strip()
    with tempfile.TemporaryDirectory() as temporary:
        work = Path(temporary)
        static = work / "static"
        run([cmake, "-S", source, "-B", static, "-DULMOR_STATIC=ON", "-DBUILD_TESTING=OFF",
             f"-DULMOR_WERROR={werror}"])
        run([cmake, "--build", static, "--target", "ulmor"])
        cache = (static / "CMakeCache.txt").read_text()
        compiler = re.search(r"^CMAKE_CXX_COMPILER:[A-Z]+=(.+)$", cache, re.MULTILINE).group(1)
        check_program(static / "ulmor", compiler)

        sample = source / "examples" / "sample.uq"
        if run_tool(static / "ulmor", sample, work) != run_tool(build / "ulmor", sample, work):
            fail("the static program and the build's own unpack the sample differently")

        name, data = package_twice(cpack, static, "TGZ", ".tar.gz", work)
        if name != f"ulmor-{version}-{arch}-linux.tar.gz":
            fail(f"the tarball is named {name}")
        check_tar(name, data, source_date(static), True)
        top = name[:-len(".tar.gz")]
        with tarfile.open(work / "TGZ-first" / name) as archive:
            members = [(member.name, member.mode) for member in archive.getmembers()]
        expected = [(f"{top}/{path}", mode) for path, mode in EXPECTED_MEMBERS]
        if members != expected:
            fail(f"{name} holds {members}, expected {expected}")
        # The examples are where the man page says, once the tree is unpacked under the prefix.
        with tarfile.open(work / "TGZ-first" / name) as archive:
            page = gzip.decompress(archive.extractfile(f"{top}/share/man/man1/ulmor.1.gz").read())
        if b"/usr/local/share/doc/ulmor/examples/sample.uq" not in page:
            fail("the man page does not name /usr/local/share/doc/ulmor/examples/sample.uq")
    report("the static program loads nothing, works as the build's, and packs reproducibly")


if __name__ == "__main__":
    main()
