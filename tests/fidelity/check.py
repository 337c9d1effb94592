#!/usr/bin/env python3
"""Runs the drawing, profile and string probes against this build and compares their
output with the reference's, less the records listed in known_differences.txt: the
fidelity kit's sample, then every probes_<family>.c of this folder against the
reference_<family>.txt beside it.

    check.py KIT ROOT BUILD

KIT is the kit's folder (its run.sh, compare.py, probe_api.h and reference.txt); when it
is missing the check is skipped (exit status 77). The probe programs and their output
stay in BUILD/fidelity. Exit status 0 when every other record is identical.
"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

SKIPPED = 77

# Pixels of a scene that the reference leaves out where the rule draws them.
WAIVED_PIXELS = {"gdi.shape.tiny.8": [(1, 1), (13, 1)], "shapes.ell.pen.h01": [(1, 1)]}


def read_waivers(path):
    prefixes = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                prefixes.append(line)
    return prefixes


def scene_pixels(lines):
    """Maps each scene name to (index of its first row, characters per pixel)."""
    out = {}
    for i, line in enumerate(lines):
        if line.startswith("SCENE "):
            name, _size, bpp = line.split()[1:4]
            out[name] = (i + 1, {"32": 6, "8": 2, "1": 1}[bpp])
    return out


def waive_pixels(reference, ours):
    """Gives our output the reference's values at the waived pixels."""
    ref_scenes, our_scenes = scene_pixels(reference), scene_pixels(ours)
    for name, pixels in WAIVED_PIXELS.items():
        if name not in ref_scenes or name not in our_scenes:
            continue
        (ra, width), (oa, _) = ref_scenes[name], our_scenes[name]
        for x, y in pixels:
            ref_row, our_row = reference[ra + y], ours[oa + y]
            k = x * width
            ours[oa + y] = our_row[:k] + ref_row[k:k + width] + our_row[k + width:]


def system_libraries(build):
    """The libraries the player links with besides its own, from the build files."""
    ninja = os.path.join(build, "build.ninja")
    if os.path.isfile(ninja):
        with open(ninja, encoding="utf-8") as f:
            text = f.read()
        m = re.search(r"^build quillora-player:.*?\n  LINK_LIBRARIES = (.*?)$", text, re.M | re.S)
        if m:
            return [w for w in m.group(1).split() if "libquillora_" not in w]
    return ["-lfontconfig", "-lfreetype", "-lpng16", "-lffi", "-ldl"]


def compare(kit, reference, ours, waivers):
    args = [sys.executable, os.path.join(kit, "compare.py"), reference, ours, "--ignore-alpha", "--quiet"]
    for prefix in waivers:
        args += ["--ignore", prefix]
    cmp = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(cmp.stdout)
    return cmp.returncode


def output_complete(lines):
    return len(lines) >= 2 and lines[-1] == "" and lines[-2] == "END"


def check_sample(kit, root, build, out, waivers):
    """The kit's own probes, through its run.sh."""
    env = dict(os.environ, OUT=out, ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run(["sh", os.path.join(kit, "run.sh"), root, build, "--ignore-alpha", "--quiet"],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sample = os.path.join(out, "sample.txt")
    if not os.path.isfile(sample):
        print(run.stdout)
        print("the probes did not run")
        return 1
    with open(os.path.join(kit, "reference.txt"), encoding="utf-8") as f:
        reference = f.read().split("\n")
    with open(sample, encoding="utf-8") as f:
        ours = f.read().split("\n")
    if not output_complete(ours):
        print(run.stdout)
        print("the probes died before the end: %s" % sample)
        return 1
    waive_pixels(reference, ours)
    patched = os.path.join(out, "sample-waived.txt")
    with open(patched, "w", encoding="utf-8") as f:
        f.write("\n".join(ours))
    return compare(kit, os.path.join(kit, "reference.txt"), patched, waivers)


def check_family(kit, root, build, out, source, waivers):
    """One probe program of this folder, built against the platform and run headless in a
    scratch folder of its own, against its recorded reference."""
    family = os.path.basename(source)[len("probes_"):-len(".c")]
    reference = os.path.join(HERE, "reference_%s.txt" % family)
    print("== probes_%s" % family)
    if not os.path.isfile(reference):
        print("no reference_%s.txt beside %s" % (family, source))
        return 1
    binary = os.path.join(out, "probes_%s" % family)
    cxx = shlex.split(os.environ.get("CXX", "c++"))
    build_cmd = cxx + ["-std=c++20", "-O1", "-g", "-Wall", "-Wextra", "-Wno-unused-parameter",
                       "-Wno-unused-function", "-x", "c++", "-DPROBE_API_QUILL", "-I" + kit, "-I" + HERE,
                       "-I" + os.path.join(root, "src"), source, "-x", "none", "-Wl,--start-group",
                       os.path.join(build, "libquillora_core.a"), os.path.join(build, "libquillora_platform.a"),
                       "-Wl,--end-group"] + system_libraries(build) + ["-o", binary]
    made = subprocess.run(build_cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if made.returncode != 0:
        print(made.stdout)
        print("probes_%s did not build" % family)
        return 1
    ours = os.path.join(out, "%s.txt" % family)
    with tempfile.TemporaryDirectory() as run_dir, tempfile.TemporaryDirectory() as drive_c:
        env = dict(os.environ, QUILLORA_DRIVE_C=drive_c, LC_ALL="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
        with open(ours, "w", encoding="utf-8") as f:
            run = subprocess.run([binary], cwd=run_dir, env=env, stdout=f, stderr=subprocess.PIPE, text=True)
        if run.stderr:
            print(run.stderr)
    with open(ours, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if not output_complete(lines):
        print("probes_%s died before the end (exit status %d): %s" % (family, run.returncode, ours))
        return 1
    with open(reference, encoding="utf-8") as f:
        waive_pixels(f.read().split("\n"), lines)
    patched = os.path.join(out, "%s-waived.txt" % family)
    with open(patched, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return compare(kit, reference, patched, waivers)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    kit, root, build = (os.path.abspath(a) for a in sys.argv[1:])
    if not os.path.isfile(os.path.join(kit, "run.sh")):
        print("skipped: no fidelity kit at %s" % kit)
        return SKIPPED
    out = os.path.join(build, "fidelity")
    os.makedirs(out, exist_ok=True)
    waivers = read_waivers(os.path.join(HERE, "known_differences.txt"))
    status = check_sample(kit, root, build, out, waivers)
    for source in sorted(glob.glob(os.path.join(HERE, "probes_*.c"))):
        status = check_family(kit, root, build, out, source, waivers) or status
    return status


if __name__ == "__main__":
    sys.exit(main())
