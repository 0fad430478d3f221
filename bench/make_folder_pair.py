#!/usr/bin/python3
"""Two folder trees for folder_page_bench: OUT/left and OUT/right, copies of the given folders,
the right one with scattered edits at every depth (same-size byte changes, grown files, removed
and added files, a removed and an added folder). Prints what it changed, one line each, to
OUT/edits.txt.

    make_folder_pair.py [--links] [--edits N] [--seed S] OUT SRC...
    make_folder_pair.py --generate FILES [--edits N] [--seed S] OUT

--generate makes the source itself: FILES small files (tens to hundreds of bytes, many of one
size) in 40 folders of 50 folders each, shared by both copies as hard links; for a tree of
hundreds of thousands of rows whose content check is quick.

--links makes both copies hard links of the sources (no disk space, for trees of hundreds of
thousands of entries); an edited file is unlinked and written anew, so the source never
changes. Without it the copies are real, so that `diff -rq` reads both sides as the page does
(it skips the contents of two names for the same file)."""

import argparse
import os
import random
import shutil
import subprocess
import sys


def copy_tree(src, dst, links):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    flags = "-al" if links else "-a"
    subprocess.run(["cp", flags, src, dst], check=True)


def rewrite(path, data):
    # Unlink first: with --links the file is shared with the source.
    os.unlink(path)
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--links", action="store_true")
    ap.add_argument("--edits", type=int, default=750)
    ap.add_argument("--seed", type=int, default=44)
    ap.add_argument("out")
    ap.add_argument("--generate", type=int, default=0)
    ap.add_argument("src", nargs="*")
    a = ap.parse_args()
    left = os.path.join(a.out, "left")
    right = os.path.join(a.out, "right")
    if os.path.exists(a.out):
        sys.exit(f"{a.out} exists")
    generated = None
    if a.generate:
        generated = os.path.join(a.out, "source", "tree")
        per_folder = max(1, a.generate // 2000)
        n = 0
        for i in range(40):
            for j in range(50):
                folder = os.path.join(generated, f"part{i:02d}", f"group{j:02d}")
                os.makedirs(folder)
                for k in range(per_folder):
                    if n == a.generate:
                        break
                    with open(os.path.join(folder, f"file{k:04d}.txt"), "w") as f:
                        f.write(f"{i} {j} {k}\n" + "x" * (k % 7) * 10)
                    n += 1
        a.src = [generated]
        a.links = True
    for src in a.src:
        name = os.path.basename(os.path.normpath(src))
        copy_tree(src, os.path.join(left, name), a.links)
        copy_tree(src, os.path.join(right, name), a.links)
    if generated:
        shutil.rmtree(os.path.join(a.out, "source"))
    files = []
    dirs = []
    for root, dnames, fnames in os.walk(right):
        dnames.sort()
        for d in dnames:
            p = os.path.join(root, d)
            if not os.path.islink(p):
                dirs.append(p)
        for f in sorted(fnames):
            p = os.path.join(root, f)
            if os.path.isfile(p) and not os.path.islink(p):
                files.append(p)
    rnd = random.Random(a.seed)
    picked = rnd.sample(files, min(a.edits, len(files)))
    log = []
    for i, p in enumerate(picked):
        rel = os.path.relpath(p, right)
        kind = i % 5
        with open(p, "rb") as f:
            data = f.read()
        if kind in (0, 1) and data:
            # Same size: one byte changed somewhere in the file.
            at = rnd.randrange(len(data))
            data = data[:at] + bytes([data[at] ^ 0x20 or 0x41]) + data[at + 1:]
            rewrite(p, data)
            log.append(f"same-size {rel}")
        elif kind == 2:
            rewrite(p, data + b"\nedited\n")
            log.append(f"grown {rel}")
        elif kind == 3:
            os.unlink(p)
            log.append(f"removed {rel}")
        else:
            with open(p + ".added", "wb") as f:
                f.write(b"added\n")
            log.append(f"added {rel}.added")
    if dirs:
        d = rnd.choice(dirs)
        if os.path.exists(d):
            shutil.rmtree(d)
            log.append(f"removed-folder {os.path.relpath(d, right)}")
        d = rnd.choice([x for x in dirs if os.path.exists(x)])
        os.makedirs(os.path.join(d, "added_folder", "inner"))
        with open(os.path.join(d, "added_folder", "inner", "new.txt"), "w") as f:
            f.write("new\n")
        log.append(f"added-folder {os.path.relpath(d, right)}/added_folder")
    with open(os.path.join(a.out, "edits.txt"), "w") as f:
        f.write("\n".join(log) + "\n")
    print(f"{len(files)} files, {len(dirs)} folders; {len(log)} changes in {a.out}/edits.txt")


if __name__ == "__main__":
    main()
