#!/usr/bin/python3
# Reads an application's accessible tree as a screen reader does (AT-SPI through pyatspi) and
# prints one line per object: its depth in spaces, its role, a tab, its name.
# Usage: read_accessible_tree.py PID   (exit 1 when no application of that process is found)
import sys

import pyatspi


def walk(node, depth, out):
    out.append("%s%s\t%s" % (" " * depth, node.getRoleName(), node.name or ""))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            out = []
            walk(app, 0, out)
            print("\n".join(out))
            return 0
    print("no application of process %d among %d" % (pid, desktop.childCount), file=sys.stderr)
    return 1


sys.exit(main())
