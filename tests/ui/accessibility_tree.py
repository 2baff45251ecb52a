# Prints the AT-SPI tree of every application named ds18b20-thermometer, one
# element a line: indentation, role, a colon and the name in quotes.
import sys

import pyatspi


def walk(node, depth, out):
    try:
        out.append("%s%s: '%s'" % ("  " * depth, node.getRoleName(), node.name))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1, out)
    except Exception as error:  # an element gone while it is read
        out.append("%s(gone: %s)" % ("  " * depth, error))


lines = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == "ds18b20-thermometer":
        walk(app, 0, lines)
sys.stdout.write("\n".join(lines) + "\n")
