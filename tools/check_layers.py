#!/usr/bin/env python3
"""Checks the direction of every include, declaration and link in the project's code.

The folders of src/ stand in one order, bottom to top:

    platform -> base -> store -> expr -> present -> media -> engine -> plugins -> shell

and src/main.cpp above them all. A file includes headers of its own folder and of the
folders below it; a lower module reaches a higher one only through a hook or a table that
the higher one fills at start-up, never by including it. Besides the order:

- a header named *_internal.h is private to the folder of src/ it lives in;
- outside src/platform, the platform is seen only through platform/win.h and
  platform/platform.h;
- only src/platform includes the host's headers: outside it, an angle-bracket include
  names a standard C++ header, a compiler's intrinsics or an SDK header (<quillora/...>);
- a source file of src/ outside the platform declares nothing `extern` of its own: what
  it uses of another module comes from that module's header, where the order sees it.

Both include forms are read: "engine/ex.h" and <engine/ex.h> are the same header.

The other folders of the repository:

- tools/ (the builder, the resource compiler, the test X server) uses the player's public
  headers of every layer and any host library, but neither a folder's *_internal.h nor the
  platform's inside (only platform/win.h and platform/platform.h), nor the tests' headers;
- drivers/, samples/ and demo/ are outside code: they see the player only through the SDK
  (<quillora/...>) and headers of their own folders, never a header of src/, tools/ or
  tests/;
- sdk/ includes only its own headers and the standard C headers;
- tests/, fuzz/ and bench/ hold the player's parts against what they should do, and may
  include any of them.

With --objects BUILD_DIR, the built objects of src/ (BUILD_DIR/CMakeFiles/*/src/...) are
read as well: no object of a lower layer may use a symbol that only a higher layer
defines, whatever its sources say.

Usage: check_layers.py [ROOT]                 (default: the repository beside tools/)
       check_layers.py --objects BUILD_DIR
Prints one line per breach, "path:line: what", and exits 1 when there is any.
"""

import os
import re
import subprocess
import sys

LAYERS = ["platform", "base", "store", "expr", "present", "media", "engine", "plugins", "shell"]
RANK = {name: i for i, name in enumerate(LAYERS)}
TOP = len(LAYERS)  # files directly in src/, such as main.cpp

PLATFORM_PUBLIC = {"platform/win.h", "platform/platform.h"}

# Angle-bracket headers that code outside the platform may include besides the standard
# C++ library: the compiler's own, and the SDK's.
COMPILER_HEADERS = re.compile(r"^([a-z0-9]*intrin\.h|cpuid\.h)$")
# The standard C headers, which sdk/ (C code for outside modules) may include.
C_HEADERS = {"assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "math.h",
             "setjmp.h", "signal.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h",
             "stdlib.h", "string.h", "time.h", "wchar.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A declaration with external linkage written into a source file: `extern int x;`,
# `extern "C" void f();`; a linkage block (`extern "C" {`) and `extern template` are not.
EXTERN = re.compile(r'^\s*extern\s+(?!template\b)(?!"C"\s*\{)(?!"C\+\+"\s*\{)')
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".hpp", ".cc")


def first_folder(name):
    parts = name.split("/")
    return parts[0] if len(parts) > 1 else ""


def rank_of(folder):
    return RANK.get(folder, TOP) if folder else TOP


def is_standard_cxx(name):
    return "/" not in name and "." not in name


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return list(f)


def includes(path):
    """(line number, form, name) of each include of a file."""
    for number, line in enumerate(read_lines(path), 1):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1), m.group(2)


def check_project_include(where, here, name, target):
    """The rules of the layer order for an include of src/ naming `target`'s folder."""
    if rank_of(target) > rank_of(here):
        return f'{where}: "{name}" goes up the layer order ({here or "src"} includes {target})'
    if name.endswith("_internal.h") and target != here:
        return f'{where}: "{name}" is private to src/{target}'
    if target == "platform" and here != "platform" and name not in PLATFORM_PUBLIC:
        return f'{where}: "{name}" is inside the platform; include platform/win.h'
    return None


def check_src_file(root, relpath):
    """relpath is relative to the repository, under src/."""
    breaches = []
    inner = relpath[len("src/"):]
    here = first_folder(inner)
    path = os.path.join(root, relpath)
    for number, kind, name in includes(path):
        where = f"{relpath}:{number}"
        target = first_folder(name)
        if target in RANK:
            breach = check_project_include(where, here, name, target)
        elif kind == "<":
            allowed = (here == "platform" or is_standard_cxx(name) or name.startswith("quillora/")
                       or COMPILER_HEADERS.match(name))
            breach = None if allowed else f"{where}: host header <{name}> outside src/platform"
        elif target:
            breach = f'{where}: "{name}" is not in a folder of the layer order'
        else:
            breach = None  # a header beside the file
        if breach:
            breaches.append(breach)
    if here != "platform" and relpath.endswith((".cpp", ".c", ".cc")):
        for number, line in enumerate(read_lines(path), 1):
            if EXTERN.match(line):
                breaches.append(f"{relpath}:{number}: an extern declaration in a source file; "
                                "include the header of the module that defines it")
    return breaches


def check_tools_file(root, relpath):
    breaches = []
    for number, kind, name in includes(os.path.join(root, relpath)):
        where = f"{relpath}:{number}"
        target = first_folder(name)
        if target in RANK:
            if name.endswith("_internal.h"):
                breaches.append(f'{where}: "{name}" is private to src/{target}')
            elif target == "platform" and name not in PLATFORM_PUBLIC:
                breaches.append(f'{where}: "{name}" is inside the platform; include platform/win.h')
        elif kind == '"' and target and not os.path.isdir(os.path.join(root, "tools", target)):
            breaches.append(f'{where}: "{name}" is neither a header of the player nor of tools/')
    return breaches


def check_outside_file(root, relpath):
    """Outside code (drivers/, samples/, demo/): the SDK and its own folders only."""
    breaches = []
    top = os.path.join(os.path.abspath(root), relpath.split("/")[0])
    folder = os.path.dirname(os.path.join(os.path.abspath(root), relpath))
    for number, kind, name in includes(os.path.join(root, relpath)):
        where = f"{relpath}:{number}"
        if first_folder(name) in RANK:
            breaches.append(f"{where}: {kind}{name} is a header of the player; outside code "
                            "sees it through the SDK (<quillora/...>)")
        elif kind == '"':
            resolved = os.path.normpath(os.path.join(folder, name))
            if not resolved.startswith(top + os.sep):
                breaches.append(f'{where}: "{name}" lies outside {relpath.split("/")[0]}/')
    return breaches


def check_sdk_file(root, relpath):
    breaches = []
    for number, kind, name in includes(os.path.join(root, relpath)):
        if not (name.startswith("quillora/") or name in C_HEADERS or (kind == '"' and "/" not in name)):
            breaches.append(f"{relpath}:{number}: the SDK includes {kind}{name}; only its own "
                            "headers and the standard C headers")
    return breaches


CHECKS = {"src": check_src_file, "tools": check_tools_file, "drivers": check_outside_file,
          "samples": check_outside_file, "demo": check_outside_file, "sdk": check_sdk_file}


def check_tree(root):
    breaches = []
    for top, check in CHECKS.items():
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    relpath = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    breaches.extend(check(root, relpath))
    return breaches


# --- the built objects -------------------------------------------------------------------

OBJECT_PATH = re.compile(r"/CMakeFiles/[^/]+\.dir/src/(.+)\.o$")
STRONG = set("TDBRGSCu")


def layer_objects(build_dir):
    """(layer folder, path under src/, object path) of each built object of src/."""
    found = []
    for folder, dirs, files in os.walk(os.path.join(build_dir, "CMakeFiles")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            m = OBJECT_PATH.search(path.replace(os.sep, "/"))
            if m:
                found.append((first_folder(m.group(1)), m.group(1), path))
    return found


def object_symbols(paths):
    """{object path: ([(defined symbol, type)], [used symbol])}, read by one run of nm."""
    symbols = {p: ([], []) for p in paths}
    out = subprocess.run(["nm", "-P", "-A", *paths], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if where not in symbols or len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            symbols[where][1].append(name)
        elif kind in STRONG:
            symbols[where][0].append(name)
    return symbols


def demangle(names):
    r = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    lines = r.stdout.splitlines() if r.returncode == 0 else []
    return lines if len(lines) == len(names) else list(names)


def check_objects(build_dir):
    objects = layer_objects(build_dir)
    if not objects:
        return [f"{build_dir}: no built object of src/ to check"]
    symbols = object_symbols([path for _, _, path in objects])
    definer = {}
    for layer, source, path in objects:
        for name in symbols[path][0]:
            definer.setdefault(name, (layer, source))
    found = []
    for layer, source, path in objects:
        for name in symbols[path][1]:
            owner = definer.get(name)
            if owner and rank_of(owner[0]) > rank_of(layer):
                found.append((source, name, owner))
    names = demangle([name for _, name, _ in found])
    return [f"src/{source}: uses {shown}, which src/{owner[1]} defines higher up the layer order "
            f"({layer_folder(source)} uses {owner[0] or 'src'})"
            for (source, _, owner), shown in zip(found, names)]


def layer_folder(source):
    return first_folder(source) or "src"


def main(argv):
    if len(argv) > 2 and argv[1] == "--objects":
        breaches = check_objects(argv[2])
        what = "object(s) of src/ use symbols of a higher layer"
        clean = "check_layers: no object of a lower layer uses a symbol of a higher one"
    else:
        root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        if not os.path.isdir(os.path.join(root, "src")):
            print(f"check_layers: no folder {root}/src", file=sys.stderr)
            return 2
        breaches = check_tree(root)
        what = "include(s) or declaration(s) break the layer order"
        clean = "check_layers: every include and declaration follows the layer order"
    for line in breaches:
        print(line)
    if breaches:
        print(f"check_layers: {len(breaches)} {what}", file=sys.stderr)
        return 1
    print(clean)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
