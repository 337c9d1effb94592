#!/usr/bin/env python3
"""Plants breaches of the layer order in a small repository and checks that check_layers.py
refuses each one, naming its file and line, and passes the same repository without them;
then does the same for the built objects, with objects compiled here."""

import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

CLEAN = {
    "src/platform/gdi/gdi_internal.h": "#pragma once\n",
    "src/platform/user/icon.cpp": '#include "platform/gdi/gdi_internal.h"\n#include <SDL2/SDL.h>\n'
                                  "extern char** environ;\n",
    "src/platform/win.h": "#pragma once\n#include <cstdint>\n",
    "src/base/mem.h": '#pragma once\n#include "platform/win.h"\nextern const int mem_page;\n',
    "src/expr/ev.cpp": '#include "base/mem.h"\n#include "ev.h"\n#include <vector>\n#include <quillora/ucd.h>\n'
                       'extern "C" {\n}\n',
    "src/media/mace.cpp": "#include <immintrin.h>\n",
    "src/engine/ex.cpp": '#include "expr/ev.h"\n#include <engine/ex.h>\n',
    "src/shell/main_w.cpp": '#include "engine/ex.h"\n#include "platform/platform.h"\n',
    "src/main.cpp": '#include "shell/shell.h"\n',
    "tools/builder/piece.cpp": '#include "builder/piece.h"\n#include "engine/ex.h"\n#include "platform/win.h"\n'
                               "#include <nlohmann/json.hpp>\n#include <png.h>\n",
    "drivers/common/decode.h": "#pragma once\n#include <quillora/xmo.h>\n",
    "drivers/movie/qmovie.c": '#include "decode.h"\n#include "../common/decode.h"\n#include <libavformat/avformat.h>\n',
    "samples/kitlets/kit.c": '#include "kit.h"\n#include <quillora/kitlet.h>\n',
    "sdk/quillora/xmo.h": "#pragma once\n#include <quillora/winapi.h>\n#include <stdint.h>\n",
    "tests/engine/ex_test.cpp": '#include "engine/ex_internal.h"\n#include "platform/user/wm.h"\n',
}

# Each planted file, the line it breaks on, and a word the report must hold.
BREACHES = [
    ("src/expr/sv.cpp", '#include "base/mem.h"\n#include "engine/exclock.h"\n', 2, "up the layer order"),
    ("src/expr/sv2.cpp", "#include <vector>\n#include <engine/exclock.h>\n", 2, "up the layer order"),
    ("src/platform/user/message.cpp", '#include "base/trace.h"\n', 1, "up the layer order"),
    ("src/base/clk.cpp", "#include <cstdio>\n#include <unistd.h>\n", 2, "host header"),
    ("src/present/pal.cpp", "#include <SDL2/SDL.h>\n", 1, "host header"),
    ("src/present/mov.cpp", "#include <libavformat/avformat.h>\n", 1, "host header"),
    ("src/engine/exw2.cpp", "#include <X11/Xlib.h>\n", 1, "host header"),
    ("src/base/json.cpp", "#include <string>\n#include <nlohmann/json.hpp>\n", 2, "host header"),
    ("src/engine/exw.cpp", '#include "platform/user/wm.h"\n', 1, "inside the platform"),
    ("src/engine/exfind.cpp", '#include "store/nd_internal.h"\n', 1, "private"),
    ("src/store/nd.cpp", '#include "tools/builder/world.h"\n', 1, "not in a folder"),
    ("src/store/rm.cpp", '#include "store/rm.h"\nextern int ex_step(int icon);\n', 2, "extern declaration"),
    ("src/base/fs.cpp", 'extern "C" int exk_run(void);\n', 1, "extern declaration"),
    ("tools/builder/world.cpp", '#include "platform/kernel/drives.h"\n', 1, "inside the platform"),
    ("tools/builder/styles.cpp", '#include "present/txt_internal.h"\n', 1, "private"),
    ("tools/builder/find.cpp", '#include "support/test_paths.h"\n', 1, "neither"),
    ("drivers/video/qvideo.c", '#include "base/mem.h"\n', 1, "header of the player"),
    ("drivers/video/qvideo2.c", "#include <engine/ex.h>\n", 1, "header of the player"),
    ("samples/kitlets/wipe.c", '#include "kit.h"\n#include "../../src/base/mem.h"\n', 2, "outside samples/"),
    ("sdk/quillora/kitlet.h", "#pragma once\n#include <SDL2/SDL.h>\n", 2, "the SDK includes"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(*args):
    r = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
    return r.returncode, r.stdout


# The objects: a base function that uses another base function and a platform one, an
# engine function that uses both, and the breach: a store function that calls the engine.
OBJECTS = {
    "quillora_platform.dir/src/platform/kernel/file.c": "int win_open(void) { return 1; }\n",
    "quillora_core.dir/src/base/fs.c": "int win_open(void);\nint fs_helper(void) { return 2; }\n"
                                       "int fs_open(void) { return win_open() + fs_helper(); }\n",
    "quillora_core.dir/src/engine/ex.c": "int fs_open(void);\nint ex_step(void) { return fs_open(); }\n",
}
BREACH_OBJECT = ("quillora_core.dir/src/store/rm.c", "int ex_step(void);\nint rm_load(void) { return ex_step(); }\n")


def compile_objects(build, sources):
    for rel, text in sources.items():
        source = os.path.join(build, "sources", rel)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "w") as f:
            f.write(text)
        target = os.path.join(build, "CMakeFiles", rel + ".o")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["cc", "-c", source, "-o", target], check=True)


def main():
    failures = []
    checks = 0
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, "clean")
        write_tree(clean, CLEAN)
        code, out = run(clean)
        checks += 1
        if code != 0:
            failures.append(f"the clean tree was refused:\n{out}")
        for rel, text, line, word in BREACHES:
            tree = os.path.join(tmp, rel.replace("/", "_"))
            write_tree(tree, {**CLEAN, rel: text})
            code, out = run(tree)
            checks += 1
            expected = f"{rel}:{line}:"
            if code != 1 or expected not in out or word not in out:
                failures.append(f"{rel}: expected exit 1 and '{expected} ... {word}', got {code}:\n{out}")

        if shutil.which("cc") and shutil.which("nm"):
            build = os.path.join(tmp, "build")
            compile_objects(build, OBJECTS)
            code, out = run("--objects", build)
            checks += 1
            if code != 0:
                failures.append(f"the clean objects were refused:\n{out}")
            compile_objects(build, dict([BREACH_OBJECT]))
            code, out = run("--objects", build)
            checks += 1
            if code != 1 or "src/store/rm.c: uses ex_step" not in out or "src/engine/ex.c" not in out:
                failures.append(f"the store object that calls the engine: expected exit 1 naming both, got {code}:\n{out}")
        else:
            failures.append("cc and nm are needed to check the objects")
    for f in failures:
        print(f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
