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
import re
import subprocess
import sys

STUB = "__cxa_pure_virtual"
# A relocation section of code: .rela.text, .rela.text.unlikely, .rela.text._ZN...
CODE_SECTION = re.compile(r"^Relocation section '\.rela?\.text[^']*'")
ANY_SECTION = re.compile(r"^Relocation section '")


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
    """The code relocations of one object file that name the pure-virtual stub."""
    out = subprocess.run(["readelf", "-rW", path], capture_output=True, text=True, check=True).stdout
    found = []
    in_code = False
    for line in out.splitlines():
        if ANY_SECTION.match(line):
            in_code = bool(CODE_SECTION.match(line))
            section = line.split("'")[1]
        elif in_code and STUB in line:
            found.append(section)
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
