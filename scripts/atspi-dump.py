#!/usr/bin/python3
# Prints the accessibility tree (role and name, one line each, indented by
# depth) of the running application whose AT-SPI name is given, as a screen
# reader sees it. Needs a session bus with the accessibility bus (e.g. under
# dbus-run-session) and Debian's python3-pyatspi.
#   scripts/atspi-dump.py APPLICATION [SECONDS]
import sys
import time

import pyatspi


def walk(node, depth, out, limit=4000):
    if node is None or len(out) >= limit:
        return
    try:
        out.append("%s%s: %s" % ("  " * depth, node.getRoleName(), node.name))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1, out, limit)
    except Exception as error:  # a window that went away meanwhile
        out.append("%s<gone: %s>" % ("  " * depth, error))


def main():
    name = sys.argv[1]
    wait = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    until = time.time() + wait
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                out = []
                walk(app, 0, out)
                print("\n".join(out))
                return 0
        if time.time() > until:
            print("no application named %s" % name, file=sys.stderr)
            return 1
        time.sleep(0.2)


sys.exit(main())
