#!/usr/bin/env python3
"""Compiles, optimised, a call through an interface of internal linkage (in an unnamed
namespace, and declared in a function) and one through an interface of external linkage,
and checks that check_pure_calls.py refuses the first two, naming the file, and passes the
third."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_pure_calls.py")
CXX = os.environ.get("CXX", "c++").split()

BASE = "struct IBase { virtual int Ask() = 0; };\n"
SOURCES = {
    "unnamed": BASE + "namespace { struct IOther : IBase { virtual int Next() = 0; }; }\n"
               "int call(void* p) { return static_cast<IOther*>(p)->Next(); }\n",
    "local": BASE + "int call(void* p) { struct IOther : IBase { virtual int Next() = 0; };\n"
             "  return static_cast<IOther*>(p)->Next(); }\n",
    "external": BASE + "struct IOther : IBase { virtual int Next() = 0; };\n"
                "int call(void* p) { return static_cast<IOther*>(p)->Next(); }\n",
}


def check(*paths):
    return subprocess.run([sys.executable, CHECK, *paths], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        objects = {}
        target = os.path.join(root, "CMakeFiles", "probe.dir")
        os.makedirs(target)
        for name, text in SOURCES.items():
            source = os.path.join(root, name + ".cpp")
            with open(source, "w") as f:
                f.write(text)
            objects[name] = os.path.join(target, name + ".o")
            subprocess.run(CXX + ["-std=c++20", "-O2", "-c", source, "-o", objects[name]], check=True)
        for name in ("unnamed", "local"):
            r = check(objects[name])
            if r.returncode != 1 or objects[name] not in r.stdout:
                failures.append(f"{name}: not refused ({r.returncode}): {r.stdout}{r.stderr}")
        r = check(objects["external"])
        if r.returncode != 0:
            failures.append(f"external: refused ({r.returncode}): {r.stdout}{r.stderr}")
        r = check(root)
        if r.returncode != 1 or objects["external"] in r.stdout or "3 object files, 2 calls" not in r.stdout:
            failures.append(f"the folder: {r.returncode}: {r.stdout}{r.stderr}")
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
