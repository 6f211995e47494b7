#!/usr/bin/env python3
"""Makes the copy of the emulator's program that the end-to-end suite starts the tool under, for a
build of another machine: relocated already, when the emulator is a static position-independent
program of this machine (x86-64), as Debian's qemu-user-static is.

Such a program relocates its own pointers at every start: qemu-user's are some 90,000, and
writing them copies about 450 pages of its image, half of the page faults of a start and a fifth
to a third of what a short run of the tool costs under it. The suite starts the tool some 2,100
times for each architecture. Without address-space randomisation (personality ADDR_NO_RANDOMIZE,
as `setarch -R` runs a program), the system maps a program at the same address at every start,
for a given file (its size, and the file system it is on) and given limits (a stack limit past
128 MiB, or none, moves it); the copy holds each pointer as the program would set it there, and
its table of relocations to apply no longer lists them. The suite starts it so
(ULMOR_TEST_RELOCATED_EMULATOR in tests/e2e/harness.h), in the run of ctest that made it.

The address is learnt, not computed: the copy, still the emulator's own bytes where it will lie,
is started under ptrace, which stops it before its first instruction, and its mapping is read
back. Before the copy is kept, it must print what the emulator prints for -version. When any step
cannot be made, there is no copy, and the suite starts the emulator itself; the script says why.

Usage: emulator_copy.py EMULATOR COPY
"""

import ctypes
import os
import signal
import struct
import subprocess
import sys
import tempfile

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
DT_NULL, DT_RELA, DT_RELASZ, DT_RELAENT, DT_RELACOUNT = 0, 7, 8, 9, 0x6FFFFFF9
R_X86_64_RELATIVE = 8
ADDR_NO_RANDOMIZE = 0x0040000
PTRACE_TRACEME = 0
PAGE = 4096

libc = ctypes.CDLL(None, use_errno=True)
libc.personality.argtypes = [ctypes.c_ulong]
libc.personality.restype = ctypes.c_int
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


class Unrelocatable(Exception):
    pass


def fixed_addresses():
    """In a child about to execute a program: no address-space randomisation, as the suite
    starts the emulator."""
    persona = libc.personality(0xFFFFFFFF)
    if persona == -1 or libc.personality(persona | ADDR_NO_RANDOMIZE) == -1:
        os._exit(126)


def relative_relocations(image):
    """The image's relocations that add the load address to a constant, which a static
    position-independent program lists first (DT_RELACOUNT), as (file offset, constant); its
    dynamic entries, by tag, as (file offset, value); and the page of its first segment, which
    lies at the load address."""
    if image[:4] != b"\x7fELF" or image[4:6] != b"\x02\x01":
        raise Unrelocatable("not a 64-bit little-endian ELF program")
    e_type, e_machine = struct.unpack_from("<HH", image, 16)
    if e_type != 3 or e_machine != 62:
        raise Unrelocatable("not a position-independent x86-64 program")
    phoff, = struct.unpack_from("<Q", image, 32)
    phentsize, phnum = struct.unpack_from("<HH", image, 54)
    loads, dynamic = [], None
    for index in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from(
            "<IIQQQQQQ", image, phoff + index * phentsize)
        if p_type == PT_INTERP:
            raise Unrelocatable("linked dynamically: its loader relocates it")
        if p_type == PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    if dynamic is None or not loads:
        raise Unrelocatable("no dynamic section or nothing to load: nothing to relocate")

    def file_offset(address, size):
        for vaddr, offset, filesz in loads:
            if vaddr <= address and address + size <= vaddr + filesz:
                return offset + address - vaddr
        raise Unrelocatable(f"address {address:#x} is not in the file")

    entries = {}
    for at in range(dynamic[0], dynamic[0] + dynamic[1], 16):
        tag, value = struct.unpack_from("<qQ", image, at)
        if tag == DT_NULL:
            break
        entries[tag] = (at, value)
    if DT_RELA not in entries or DT_RELACOUNT not in entries:
        raise Unrelocatable("no count of relative relocations")
    if entries.get(DT_RELAENT, (0, 24))[1] != 24:
        raise Unrelocatable("relocation entries of an unknown size")
    table = file_offset(entries[DT_RELA][1], entries[DT_RELASZ][1])
    count = entries[DT_RELACOUNT][1]
    relocations = []
    for at in range(table, table + 24 * count, 24):
        r_offset, r_info, r_addend = struct.unpack_from("<QQq", image, at)
        if r_info & 0xFFFFFFFF != R_X86_64_RELATIVE:
            raise Unrelocatable("a counted relocation is not a relative one")
        relocations.append((file_offset(r_offset, 8), r_addend))
    first = min(vaddr for vaddr, _, _ in loads) & ~(PAGE - 1)
    return relocations, entries, first


def mapped_at(program):
    """Where the system maps `program` when the suite starts it: the lowest address of its
    mapping, read while ptrace holds it before its first instruction."""
    identity = os.stat(program)
    pid = os.fork()
    if pid == 0:
        try:
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) == -1:
                os._exit(125)
            fixed_addresses()
            os.execv(program, [program])
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    if not os.WIFSTOPPED(status):
        refused = {125: "ptrace is refused here",
                   126: "address-space randomisation cannot be turned off here"}
        raise Unrelocatable(refused.get(os.waitstatus_to_exitcode(status),
                                        f"it did not stop at its start (wait status {status:#x})"))
    try:
        lowest = None
        with open(f"/proc/{pid}/maps") as maps:
            for line in maps:
                fields = line.split()
                device = [int(part, 16) for part in fields[3].split(":")]
                if (int(fields[4]) == identity.st_ino and
                        os.makedev(*device) == identity.st_dev):
                    start = int(fields[0].split("-")[0], 16)
                    lowest = start if lowest is None else min(lowest, start)
        if lowest is None:
            raise Unrelocatable("no mapping of it in its process")
        return lowest
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def version(program):
    run = subprocess.run([program, "-version"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, preexec_fn=fixed_addresses)
    return run.returncode, run.stdout


def relocated(image, path):
    """The image relocated for where the system maps it from `path`, which holds it as it is,
    with the number of relocations applied and the load address."""
    relocations, entries, first = relative_relocations(image)
    base = mapped_at(path) - first
    result = bytearray(image)
    for offset, addend in relocations:
        struct.pack_into("<Q", result, offset, (base + addend) % 2**64)
    # The relocations applied leave the table; those left, if any, the program still applies.
    applied = 24 * len(relocations)
    rela_at, rela = entries[DT_RELA]
    size_at, size = entries[DT_RELASZ]
    struct.pack_into("<Q", result, rela_at + 8, rela + applied)
    struct.pack_into("<Q", result, size_at + 8, size - applied)
    struct.pack_into("<Q", result, entries[DT_RELACOUNT][0] + 8, 0)
    return result, len(relocations), base


def write(path, image):
    with open(path, "wb") as out:
        out.write(image)
    os.chmod(path, 0o755)


def main():
    emulator, copy = sys.argv[1:]
    directory = os.path.dirname(os.path.abspath(copy))
    os.makedirs(directory, exist_ok=True)
    # A copy of an earlier run, perhaps of another emulator or made under other limits, is never
    # left for this one.
    if os.path.lexists(copy):
        os.remove(copy)
    # Made beside where it will lie, on the same file system, under a name of this run's own.
    handle, part = tempfile.mkstemp(prefix=os.path.basename(copy) + ".", dir=directory)
    os.close(handle)
    try:
        with open(emulator, "rb") as source:
            image = source.read()
        write(part, image)
        result, count, base = relocated(image, part)
        write(part, result)
        expected = version(emulator)
        if expected[0] != 0 or version(part) != expected:
            raise Unrelocatable(f"relocated for {base:#x}, it does not run as the emulator does")
        os.replace(part, copy)
        print(f"{copy}: {emulator} with its {count} relative relocations applied for {base:#x}")
    except Exception as why:  # whatever stops it, the suite runs the emulator itself
        said = str(why) if isinstance(why, Unrelocatable) else repr(why)
        print(f"no relocated copy of {emulator}; the suite starts it as it is: {said}")
    finally:
        if os.path.lexists(part):
            os.remove(part)


if __name__ == "__main__":
    main()
