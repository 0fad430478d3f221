#!/usr/bin/python3
"""The folder page's result on two folders against `diff -rq` on the same folders.

    folder_page_oracle.py BENCH LEFT RIGHT

BENCH is build/bench/folder_page_bench; its flattened tree (one row a line: depth, status, name,
left size, right size; "dir" for a folder, "-" for no entry) is read back into paths. A path
differs for the page when it is a file that is not "same", or an entry on one side only whose
parent is on both (a folder on both sides whose entries differ is no difference of its own); for diff
when it says "Files ... differ" or "Only in ...". Both lists must be equal. Paths diff cannot
read (links to nothing: "No such file or directory") are counted apart.
Prints the counts and every path the two disagree on; exits 1 when they do."""

import os
import subprocess
import sys


def page_paths(bench, left, right):
    out = subprocess.run([bench, left, right], capture_output=True, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    differ = set()
    stack = []  # (name, status, is folder) of the rows above
    rows = 0
    for line in out.splitlines():
        parts = line.split(" ")
        if len(parts) < 5 or not parts[0].isdigit():
            continue  # the summary line
        rows += 1
        depth, status, lsize, rsize = int(parts[0]), parts[1], parts[-2], parts[-1]
        name = " ".join(parts[2:-2])
        del stack[depth:]
        path = "/".join([s[0] for s in stack] + [name])
        folder = "dir" in (lsize, rsize)
        one_sided = "-" in (lsize, rsize) and not (lsize == "-" and rsize == "-")
        one_sided_above = any(s[1] for s in stack)
        if not one_sided_above and (one_sided or (not folder and status != "same")):
            differ.add(path)
        stack.append((name, one_sided))
    return differ, rows, out.splitlines()[-1]


def diff_paths(left, right):
    p = subprocess.run(["diff", "-rq", left, right], capture_output=True, text=True)
    differ = set()
    for line in p.stdout.splitlines():
        if line.startswith("Files ") and line.endswith(" differ"):
            a = line[len("Files "):-len(" differ")]
            a = a.split(" and " + right, 1)[0]
            differ.add(os.path.relpath(a, left))
        elif line.startswith("Only in "):
            where, name = line[len("Only in "):].split(": ", 1)
            base = left if where == left or where.startswith(left + "/") else right
            differ.add(os.path.relpath(os.path.join(where, name), base))
    # "diff: PATH: No such file or directory": a link to nothing, on both sides as a rule.
    unreadable = set()
    for l in p.stderr.splitlines():
        if l.startswith("diff: ") and l.endswith(": No such file or directory"):
            path = l[len("diff: "):-len(": No such file or directory")]
            base = left if path.startswith(left + "/") else right
            unreadable.add(os.path.relpath(path, base))
    return differ, unreadable


def main():
    bench, left, right = sys.argv[1:4]
    left, right = os.path.abspath(left), os.path.abspath(right)
    page, rows, summary = page_paths(bench, left, right)
    diff, unreadable = diff_paths(left, right)
    print(f"page: {rows} rows, {len(page)} differing paths ({summary})")
    print(f"diff -rq: {len(diff)} differing paths, {len(unreadable)} paths it could not read (links to nothing)")
    links = page & unreadable
    print(f"of those, shown as different by the page: {len(links)} (a pair without sizes is not the same)")
    only_page = sorted(page - diff - unreadable)
    only_diff = sorted(diff - page)
    for p in only_page:
        print("page only:", p)
    for p in only_diff:
        print("diff only:", p)
    print("agree" if not only_page and not only_diff else "DISAGREE")
    sys.exit(1 if only_page or only_diff else 0)


if __name__ == "__main__":
    main()
