#!/usr/bin/env python3
"""ulmor.exe's PE header and resources, read from the file itself: no time stamp anywhere,
Windows 7 (6.1) as the oldest Windows for the loader and the console subsystem, ASLR with high
entropy and DEP, stripped, and resources of type RT_VERSION and RT_MANIFEST, id 1 each. The
manifest runs the program as the invoker, names Windows 7, 8, 8.1 and 10/11, and leaves the code
page and the path length limit alone.

Usage: pe_header.py EXE
"""

import struct
import sys
import xml.etree.ElementTree as ET

SUPPORTED_OS = ["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]  # Windows 10 and 11

status = 0


def fail(message):
    """Prints MESSAGE; the check fails when it ends."""
    global status
    print(message)
    status = 1


def file_offset(data, table, sections, rva):
    """Where the address RVA is in the file, by the section table at TABLE."""
    for i in range(sections):
        _, size, address, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if address <= rva < address + max(size, raw_size):
            return raw + rva - address
    sys.exit(f"no section holds address {rva:#x}")


def read_resources(data, offset, root):
    """The bytes of each resource by (type, id), from the resource tree at file offset ROOT;
    OFFSET gives the file offset of an address."""
    def directory(at):
        _, stamp, _, _, named, numbered = struct.unpack_from("<IIHHHH", data, root + at)
        if stamp != 0:
            fail(f"a resource directory has the time stamp {stamp}")
        entries = {}
        for i in range(named + numbered):
            key, value = struct.unpack_from("<II", data, root + at + 16 + 8 * i)
            entries[key] = value
        return entries

    resources = {}
    for kind, names in directory(0).items():
        for name, languages in directory(names & 0x7FFFFFFF).items():
            for leaf in directory(languages & 0x7FFFFFFF).values():
                rva, size = struct.unpack_from("<II", data, root + leaf)
                resources[(kind, name)] = data[offset(rva):offset(rva) + size]
    return resources


def check_manifest(manifest):
    try:
        assembly = ET.fromstring(manifest)
    except ET.ParseError as error:
        sys.exit(f"the manifest is not XML: {error}")
    levels = [e.get("level") for e in assembly.iter()
              if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        fail(f"requested execution levels {levels}, expected asInvoker")
    systems = [e.get("Id") for e in assembly.iter() if e.tag.endswith("}supportedOS")]
    if systems != SUPPORTED_OS:
        fail(f"supportedOS {systems}, expected {SUPPORTED_OS}")
    for element in assembly.iter():
        if element.tag.split("}")[-1] in ("activeCodePage", "longPathAware"):
            fail(f"the manifest sets {element.tag}")


def main():
    data = open(sys.argv[1], "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("ulmor.exe is not a PE file")
    _, sections, stamp, symbols, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data,
                                                                          pe + 4)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        sys.exit("ulmor.exe is not a 64-bit program")
    if stamp != 0:
        fail(f"the PE header has the time stamp {stamp}")
    if symbols != 0:
        fail("ulmor.exe is not stripped")
    versions = struct.unpack_from("<HH", data, optional + 40) + struct.unpack_from(
        "<HH", data, optional + 48)
    if versions != (6, 1, 6, 1):
        fail(f"minimum OS and subsystem versions {versions}, expected 6.1 and 6.1 (Windows 7)")
    subsystem, characteristics = struct.unpack_from("<HH", data, optional + 68)
    if subsystem != 3:
        fail(f"subsystem {subsystem}, expected 3 (console)")
    for bit, name in [(0x20, "HIGH_ENTROPY_VA"), (0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT")]:
        if not characteristics & bit:
            fail(f"DllCharacteristics lacks {name}")
    resource_rva, resource_size = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
    debug_rva = struct.unpack_from("<I", data, optional + 112 + 6 * 8)[0]
    if debug_rva != 0:
        fail("ulmor.exe has a debug directory, which holds a time stamp")

    if resource_rva == 0:
        sys.exit("ulmor.exe has no resources")

    def offset(rva):
        return file_offset(data, optional + optional_size, sections, rva)

    resources = read_resources(data, offset, offset(resource_rva))
    if sorted(resources) != [(16, 1), (24, 1)]:
        fail(f"resources (type, id) {sorted(resources)}, expected RT_VERSION 1 and RT_MANIFEST 1")
    check_manifest(resources.get((24, 1), b"<none/>"))
    sys.exit(status)


if __name__ == "__main__":
    main()
