#!/usr/bin/env python3
"""Runs the drawing and profile probes of the fidelity kit against this build and
compares their output with the reference's, less the records listed in
known_differences.txt.

    check.py KIT ROOT BUILD

KIT is the kit's folder (its run.sh, compare.py and reference.txt); when it is missing
the check is skipped (exit status 77). The probe program and its output stay in
BUILD/fidelity. Exit status 0 when every other record is identical.
"""
import os
import subprocess
import sys

SKIPPED = 77

# Pixels of a scene that the reference leaves out where the rule draws them.
WAIVED_PIXELS = {"gdi.shape.tiny.8": [(1, 1), (13, 1)]}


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


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    kit, root, build = sys.argv[1:]
    if not os.path.isfile(os.path.join(kit, "run.sh")):
        print("skipped: no fidelity kit at %s" % kit)
        return SKIPPED
    out = os.path.join(build, "fidelity")
    os.makedirs(out, exist_ok=True)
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
    if not ours or ours[-1] != "" or ours[-2] != "END":
        print(run.stdout)
        print("the probes died before the end: %s" % sample)
        return 1
    waive_pixels(reference, ours)
    patched = os.path.join(out, "sample-waived.txt")
    with open(patched, "w", encoding="utf-8") as f:
        f.write("\n".join(ours))
    args = [sys.executable, os.path.join(kit, "compare.py"), os.path.join(kit, "reference.txt"), patched,
            "--ignore-alpha", "--quiet"]
    for prefix in read_waivers(os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_differences.txt")):
        args += ["--ignore", prefix]
    cmp = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(cmp.stdout)
    return cmp.returncode


if __name__ == "__main__":
    sys.exit(main())
