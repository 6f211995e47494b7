#!/usr/bin/env python3
"""The texts of the Windows ZIP: CR LF throughout, and lines that fit an 80-column console;
LICENSE.txt is the tree's LICENSE; README.txt is written for Windows users, with this version and
every message the tool can print (the report names the module ulmor.exe there); NOTICES.txt gives
the notices that the runtime's licences ask for, and names every runtime piece that the link map
shows in the program: each library and each object file that is not the build's own.

Usage: zip_texts.py UNPACKED SOURCE_DIR VERSION LINK_MAP BUILD_DIR

UNPACKED is the ZIP's top folder, unpacked; LINK_MAP is ulmor.exe's link map, from BUILD_DIR.
"""

import os
import re
import sys

# The notices that the licences of the runtime linked into ulmor.exe ask for.
RUNTIME_NOTICES = ["Copyright (c) 2009-2016 the mingw-w64 project", "Zope Public License",
                   "Copyright (C) 1997-2001 Lucent Technologies",
                   "GCC Runtime Library Exception"]

status = 0


def fail(message):
    """Prints MESSAGE; the check fails when it ends."""
    global status
    print(message)
    status = 1


def read_texts(unpacked):
    """Each text of the ZIP, with LF line ends, once its line ends and widths are checked."""
    texts = {}
    for name in ["LICENSE.txt", "NOTICES.txt", "README.txt"]:
        data = open(f"{unpacked}/{name}", "rb").read()
        if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n") \
                or data.count(b"\r") != data.count(b"\r\n"):
            fail(f"{name}: not every line ends with CR LF")
        try:
            texts[name] = data.decode("ascii").replace("\r\n", "\n")
        except UnicodeDecodeError:
            fail(f"{name}: not plain ASCII text")
            texts[name] = ""
        for number, line in enumerate(texts[name].split("\n"), 1):
            if len(line) > 79:
                fail(f"{name}:{number}: {len(line)} characters, more than 79: {line}")
    return texts


def check_readme(readme, source, version):
    if not readme.startswith(f"ulmor {version} "):
        fail(f"README.txt does not start with ulmor {version}")
    if "`" in readme or "|---" in readme:
        fail("README.txt holds Markdown")
    section = open(f"{source}/README.md", encoding="utf-8").read().split("## Messages", 1)[1]
    section = section.split("\n## ", 1)[0]
    messages = set(re.findall(r"`([^`]+)`", section))
    if len(messages) < 10:
        fail(f"README.md's Messages section names only {sorted(messages)}")
    for message in sorted(messages):
        message = message.replace("in module ulmor ", "in module ulmor.exe ")
        if message not in readme:
            fail(f"README.txt lacks the message {message!r}")


def runtime_pieces(link_map, build):
    """The base names of the libraries and object files from outside BUILD that the link took."""
    # The map lists each archive member that the link took, and LOADs each object file it was
    # given.
    text = open(link_map, encoding="utf-8", errors="replace").read()
    taken = text.split("Archive member included to satisfy reference by file (symbol)", 1)[1]
    taken = taken.split("\nDiscarded input sections", 1)[0]
    paths = set(re.findall(r"^(\S+\.a)\(", taken, re.M))
    paths |= set(re.findall(r"^LOAD (\S+\.o)$", text, re.M))
    outside = [p for p in paths if os.path.isabs(p)
               and not os.path.realpath(p).startswith(os.path.realpath(build) + os.sep)]
    return sorted({os.path.basename(p) for p in outside})


def check_notices(notices, link_map, build):
    for needed in RUNTIME_NOTICES:
        if needed not in notices:
            fail(f"NOTICES.txt lacks {needed!r}")
    pieces = runtime_pieces(link_map, build)
    if "libstdc++.a" not in pieces or "crt2.o" not in pieces:
        fail(f"the link map shows no C++ runtime or start-up code: {pieces}")
    for piece in pieces:
        if not re.search(r"(?<![\w.+-])" + re.escape(piece) + r"(?![\w+-])", notices):
            fail(f"NOTICES.txt does not name {piece}, which is linked into ulmor.exe")


def main():
    unpacked, source, version, link_map, build = sys.argv[1:]
    texts = read_texts(unpacked)
    if texts["LICENSE.txt"] != open(f"{source}/LICENSE", encoding="ascii").read():
        fail("LICENSE.txt is not LICENSE")
    check_readme(texts["README.txt"], source, version)
    check_notices(texts["NOTICES.txt"], link_map, build)
    sys.exit(status)


if __name__ == "__main__":
    main()
