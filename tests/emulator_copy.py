#!/usr/bin/env python3
"""Makes the copy of the emulator that the end-to-end suite starts the tool under, for a build of
another machine: relocated already, when the emulator is a static position-independent program
of this machine (x86-64), as Debian's qemu-user-static is.

Such a program relocates its own pointers at every start: qemu-user's are some 94,000, and
writing them copies about 450 pages of its image, half of the page faults of a start and about a
third of what a short run of the tool costs under it. The suite starts the tool some 2,100 times
for each architecture. Without address-space randomisation (personality ADDR_NO_RANDOMIZE, as
`setarch -R` runs a program), the system maps the program at the same address at every start,
for a given size of it and given limits; the copy holds each pointer as the program would set it
there, and its table of relocations to apply no longer lists them. The suite then starts it
without randomisation (ULMOR_TEST_FIXED_ADDRESSES), so that it runs where it was relocated for.

The address is learnt, not computed: the copy, still the emulator's own bytes, is started under
ptrace, which stops it before its first instruction, and its mapping is read back. Before the copy
is kept, it must print what the emulator prints for -version. When any step cannot be made, the
copy is the emulator as it is, which runs as well at a fixed address; the script says why.

Usage: emulator_copy.py EMULATOR COPY
"""

import ctypes
import os
import signal
import struct
import subprocess
import sys

PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
DT_NULL, DT_RELA, DT_RELASZ, DT_RELAENT, DT_RELACOUNT = 0, 7, 8, 9, 0x6FFFFFF9
R_X86_64_RELATIVE = 8
ADDR_NO_RANDOMIZE = 0x0040000
PTRACE_TRACEME = 0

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
    position-independent program lists first (DT_RELACOUNT), as (file offset, constant); and the
    file offsets of the dynamic entries that say where its relocations are."""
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
    if dynamic is None:
        raise Unrelocatable("no dynamic section: nothing to relocate")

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
    return relocations, entries


def load_address(program):
    """Where the system maps `program` when the suite starts it: the lowest address of its
    mapping, read while ptrace holds it before its first instruction."""
    identity = os.stat(program)
    pid = os.fork()
    if pid == 0:
        try:
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) == -1:
                os._exit(126)
            fixed_addresses()
            os.execv(program, [program])
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    if not os.WIFSTOPPED(status):
        raise Unrelocatable(f"ptrace could not hold it (wait status {status:#x})")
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


def relocate(copy, image):
    """Writes the relocated copy in place of the plain one at `copy`."""
    relocations, entries = relative_relocations(image)
    base = load_address(copy)
    relocated = bytearray(image)
    for offset, addend in relocations:
        struct.pack_into("<Q", relocated, offset, (base + addend) % 2**64)
    # The relocations applied leave the table; those left, if any, the program still applies.
    applied = 24 * len(relocations)
    rela_at, rela = entries[DT_RELA]
    size_at, size = entries[DT_RELASZ]
    struct.pack_into("<Q", relocated, rela_at + 8, rela + applied)
    struct.pack_into("<Q", relocated, size_at + 8, size - applied)
    struct.pack_into("<Q", relocated, entries[DT_RELACOUNT][0] + 8, 0)
    write(copy, relocated)
    return base, len(relocations)


def write(path, image):
    part = path + ".part"
    with open(part, "wb") as out:
        out.write(image)
    os.chmod(part, 0o755)
    os.replace(part, path)


def main():
    emulator, copy = sys.argv[1:]
    with open(emulator, "rb") as source:
        image = source.read()
    os.makedirs(os.path.dirname(os.path.abspath(copy)), exist_ok=True)
    write(copy, image)
    try:
        base, count = relocate(copy, image)
        expected = version(emulator)
        if version(copy) != expected:
            raise Unrelocatable(f"relocated for {base:#x}, it does not run as the emulator does")
        print(f"{copy}: {emulator} with its {count} relative relocations applied for {base:#x}")
    except (Unrelocatable, OSError) as why:
        write(copy, image)
        print(f"{copy}: {emulator} as it is, not relocated: {why}")


if __name__ == "__main__":
    main()
