#!/usr/bin/env python3
"""Refuses object files whose code calls the pure-virtual stub directly.

An optimising compiler that sees every class derived from an interface may turn a virtual
call into a direct call of the one implementation it knows. For an interface type of
internal linkage (declared in an unnamed namespace or inside a function) with no derived
class in sight, the only "implementation" is the pure-virtual stub, so a call on an object
that outside code made (a server's object, a Kitlet's interface) aborts with "pure virtual
method called". Such a call shows in the object file as a code relocation against
__cxa_pure_virtual; the vtables' own references to it are data relocations and are fine.

Usage: check_pure_calls.py BUILD_DIR    (the objects of every target built under it)
       check_pure_calls.py FILE.o...
"""

import os
import struct
import sys

STUB = b"__cxa_pure_virtual"
SHT_SYMTAB, SHT_RELA, SHT_REL = 2, 4, 9


def objects_under(root):
    # Only the targets' objects (CMakeFiles/<target>.dir/): what tests compile at run time
    # may still be being written, in their scratch folder (test-tmp/), which is not entered:
    # a test there builds whole projects of its own, CMakeFiles/ folders included.
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s != "test-tmp"]
        if f"{os.sep}CMakeFiles{os.sep}" not in folder + os.sep:
            continue
        for name in files:
            if name.endswith(".o"):
                yield os.path.join(folder, name)


def stub_calls(path):
    """The code relocation sections of one object file (64-bit little-endian ELF) that name
    the pure-virtual stub. The file is read directly: most objects do not name the stub at
    all, which their string table tells at once, and the relocations of the others are
    looked up by the stub's symbol index, without listing every relocation as text."""
    with open(path, "rb") as f:
        data = f.read()
    if STUB not in data:
        return []
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError(f"{path}: not a 64-bit little-endian ELF object")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]

    def name(table, offset):
        start = sections[table][4] + offset
        return data[start:data.index(b"\0", start)]

    found = []
    stub_index = {}
    for symtab, sec in enumerate(sections):
        if sec[1] != SHT_SYMTAB:
            continue
        offset, size, strtab, entsize = sec[4], sec[5], sec[6], sec[9]
        for i in range(size // entsize):
            if name(strtab, struct.unpack_from("<I", data, offset + i * entsize)[0]) == STUB:
                stub_index[symtab] = i
    for sec in sections:
        kind, offset, size, symtab, target, entsize = sec[1], sec[4], sec[5], sec[6], sec[7], sec[9]
        if kind not in (SHT_RELA, SHT_REL) or symtab not in stub_index:
            continue
        if not name(shstrndx, sections[target][0]).startswith(b".text"):
            continue
        wanted = stub_index[symtab]
        for i in range(size // entsize):
            info, = struct.unpack_from("<Q", data, offset + i * entsize + 8)
            if info >> 32 == wanted:
                found.append(name(shstrndx, sec[0]).decode())
                break
    return found


def main(args):
    if not args:
        print("usage: check_pure_calls.py BUILD_DIR | FILE.o...", file=sys.stderr)
        return 2
    paths = []
    for arg in args:
        paths.extend(sorted(objects_under(arg)) if os.path.isdir(arg) else [arg])
    bad = 0
    for path in paths:
        for section in stub_calls(path):
            print(f"{path}: {section} calls {STUB}: an interface of internal linkage was devirtualised "
                  "(declare interfaces of outside objects outside unnamed namespaces and functions)")
            bad += 1
    print(f"{len(paths)} object files, {bad} calls of the pure-virtual stub")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
