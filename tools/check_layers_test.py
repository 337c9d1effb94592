#!/usr/bin/env python3
"""Plants breaches of the layer order in a small tree and checks that check_layers.py
refuses each one, naming its file and line, and passes the same tree without them."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

CLEAN = {
    "platform/gdi/gdi_internal.h": "#pragma once\n",
    "platform/user/icon.cpp": '#include "platform/gdi/gdi_internal.h"\n#include <SDL2/SDL.h>\n',
    "platform/win.h": "#pragma once\n#include <cstdint>\n",
    "base/mem.h": '#pragma once\n#include "platform/win.h"\n',
    "expr/ev.cpp": '#include "base/mem.h"\n#include "ev.h"\n#include <vector>\n',
    "engine/ex.cpp": '#include "expr/ev.h"\n#include "engine/ex.h"\n',
    "shell/main_w.cpp": '#include "engine/ex.h"\n#include "platform/platform.h"\n',
    "main.cpp": '#include "shell/shell.h"\n',
}

# Each planted file, the line it breaks on, and a word the report must hold.
BREACHES = [
    ("expr/sv.cpp", '#include "base/mem.h"\n#include "engine/exclock.h"\n', 2, "up the layer order"),
    ("platform/user/message.cpp", '#include "base/trace.h"\n', 1, "up the layer order"),
    ("base/clk.cpp", "#include <cstdio>\n#include <unistd.h>\n", 2, "host header"),
    ("present/pal.cpp", "#include <SDL2/SDL.h>\n", 1, "host header"),
    ("engine/exw.cpp", '#include "platform/user/wm.h"\n', 1, "inside the platform"),
    ("engine/exfind.cpp", '#include "store/nd_internal.h"\n', 1, "private"),
    ("store/nd.cpp", '#include "tools/builder/world.h"\n', 1, "not in a folder"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, "clean", "src")
        write_tree(clean, CLEAN)
        code, out = run(clean)
        if code != 0:
            failures.append(f"the clean tree was refused:\n{out}")
        for rel, text, line, word in BREACHES:
            tree = os.path.join(tmp, rel.replace("/", "_"), "src")
            write_tree(tree, {**CLEAN, rel: text})
            code, out = run(tree)
            expected = f"src/{rel}:{line}:"
            if code != 1 or expected not in out or word not in out:
                failures.append(f"{rel}: expected exit 1 and '{expected} ... {word}', got {code}:\n{out}")
    for f in failures:
        print(f)
    print(f"{len(BREACHES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
