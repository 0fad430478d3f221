#!/usr/bin/python3
# Writes the accessibility tree of a running program, as a screen reader sees it over AT-SPI, one
# object a line:
#   DEPTH<TAB>ROLE<TAB>NAME<TAB>STATES<TAB>TEXT
# STATES are the object's state names joined by ","; TEXT is the start of the object's text (text
# objects only), with line breaks as "\n".
#   atspi_dump.py APP_NAME OUT_FILE [SECONDS [PID]]
# Waits up to SECONDS (default 60) for the program (the process PID when given: a window that has
# just ended may still be listed under the same name) to appear on the accessibility bus, and for
# its tree to hold a page tab (the window has opened its tabs).
import sys
import time

import pyatspi

MAX_CHILDREN = 400
MAX_TEXT = 200


def clean(s):
    return (s or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def find_app(name, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or (app.name or "").lower() != name.lower():
                continue
            if pid is None or app.get_process_id() == pid:
                return app
        except Exception:  # an application that left the bus while it was asked
            continue
    return None


def walk(acc, depth, out, seen):
    if acc is None:
        return
    key = (acc.path if hasattr(acc, "path") else id(acc))
    if key in seen:
        return
    seen.add(key)
    try:
        role = acc.getRoleName()
        name = acc.name or ""
        states = ",".join(sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()))
    except Exception as e:  # an object that went away while the tree was read
        out.append("%d\t(gone)\t%s\t\t" % (depth, clean(str(e))))
        return
    text = ""
    try:
        t = acc.queryText()
        text = t.getText(0, min(t.characterCount, MAX_TEXT))
    except NotImplementedError:
        pass
    except Exception:
        pass
    out.append("%d\t%s\t%s\t%s\t%s" % (depth, role, clean(name), states, clean(text)))
    try:
        count = acc.childCount
    except Exception:
        count = 0
    for i in range(min(count, MAX_CHILDREN)):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, seen)


def main():
    name, path = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    pid = int(sys.argv[4]) if len(sys.argv) > 4 else None
    deadline = time.time() + seconds
    lines = []
    while True:
        app = find_app(name, pid)
        lines = []
        if app is not None:
            walk(app, 0, lines, set())
            if any("\tpage tab\t" in l for l in lines):
                break
        if time.time() > deadline:
            break
        time.sleep(1)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    if not lines:
        sys.stderr.write("%s never appeared on the accessibility bus\n" % name)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
