#!/usr/bin/env python3
"""Checks the direction of every include in the player's sources.

The folders of src/ stand in one order, bottom to top:

    platform -> base -> store -> expr -> present -> media -> engine -> plugins -> shell

and src/main.cpp above them all. A file includes headers of its own folder and of the
folders below it; a lower module reaches a higher one only through a hook or a table that
the higher one fills at start-up, never by including it. Besides the order:

- a header named *_internal.h is private to the folder of src/ it lives in;
- outside src/platform, the platform is seen only through platform/win.h and
  platform/platform.h;
- only src/platform includes the host's headers (SDL, FreeType, fontconfig, libpng, zlib,
  libffi, cairo, CUPS, dlfcn and the POSIX headers).

Usage: check_layers.py [SRC_DIR]   (default: the src/ folder beside tools/)
Prints one line per breach, "file:line: what", and exits 1 when there is any.
"""

import os
import re
import sys

LAYERS = ["platform", "base", "store", "expr", "present", "media", "engine", "plugins", "shell"]
RANK = {name: i for i, name in enumerate(LAYERS)}
TOP = len(LAYERS)  # files directly in src/, such as main.cpp

PLATFORM_PUBLIC = {"platform/win.h", "platform/platform.h"}

# Headers of the host system and of the libraries that only the platform may use.
HOST_PREFIXES = ("SDL", "SDL2/", "ft2build.h", "freetype/", "freetype2/", "fontconfig/", "png.h",
                 "pngconf.h", "zlib.h", "zconf.h", "ffi.h", "ffitarget.h", "cairo", "cups/", "dlfcn.h", "sys/", "arpa/",
                 "netinet/", "net/")
POSIX_HEADERS = {"unistd.h", "fcntl.h", "dirent.h", "pthread.h", "poll.h", "termios.h", "pwd.h",
                 "grp.h", "glob.h", "fnmatch.h", "libgen.h", "sched.h", "semaphore.h", "spawn.h",
                 "strings.h", "utime.h", "wordexp.h", "iconv.h", "langinfo.h", "netdb.h", "syslog.h",
                 "aio.h", "mqueue.h", "regex.h", "nl_types.h", "ftw.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relpath):
    """The layer folder of a path relative to src/ ('' for files directly in src/)."""
    parts = relpath.split("/")
    return parts[0] if len(parts) > 1 else ""


def rank_of(folder):
    return RANK.get(folder, TOP) if folder else TOP


def is_host_header(name):
    return name in POSIX_HEADERS or name.startswith(HOST_PREFIXES)


def check_file(src_dir, relpath):
    breaches = []
    here = folder_of(relpath)
    with open(os.path.join(src_dir, relpath), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"src/{relpath}:{number}"
            if kind == "<":
                if here != "platform" and is_host_header(name):
                    breaches.append(f"{where}: host header <{name}> outside src/platform")
                continue
            target = folder_of(name)
            if not target:
                continue  # a header beside the file
            if target not in RANK:
                breaches.append(f'{where}: "{name}" is not in a folder of the layer order')
                continue
            if rank_of(target) > rank_of(here):
                breaches.append(f'{where}: "{name}" goes up the layer order ({here or "src"} includes {target})')
            elif name.endswith("_internal.h") and target != here:
                breaches.append(f'{where}: "{name}" is private to src/{target}')
            elif target == "platform" and here != "platform" and name not in PLATFORM_PUBLIC:
                breaches.append(f'{where}: "{name}" is inside the platform; include platform/win.h')
    return breaches


def check_tree(src_dir):
    breaches = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".h", ".c", ".hpp", ".cc")):
                relpath = os.path.relpath(os.path.join(root, name), src_dir).replace(os.sep, "/")
                breaches.extend(check_file(src_dir, relpath))
    return breaches


def main(argv):
    src_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if not os.path.isdir(src_dir):
        print(f"check_layers: no folder {src_dir}", file=sys.stderr)
        return 2
    breaches = check_tree(src_dir)
    for line in breaches:
        print(line)
    if breaches:
        print(f"check_layers: {len(breaches)} include(s) break the layer order", file=sys.stderr)
        return 1
    print("check_layers: every include follows the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
