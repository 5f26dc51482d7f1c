"""The application's accessibility tree as a screen reader reads it: through
AT-SPI (pyatspi, Debian's python3-pyatspi) on the session bus of the
environment, which the calling test starts.

    a11y_tree.py tree APP_NAME WAIT_SECONDS
        Waits for the application, then for the page's content in its tree,
        and prints one JSON line: the named buttons, entries and headings,
        the polite live regions, and how long the content took to show.
        Exits 1, with what it found, when the page's content never came.

    a11y_tree.py tab APP_NAME COUNT
        Presses Tab COUNT times (xdotool, on the DISPLAY of the environment)
        and then Shift+Tab once, and prints one JSON line: after each press,
        the role and name of the object that has the keyboard focus, as the
        tree says ("none" when no object says it has it).
"""

import json
import subprocess
import sys
import time

import pyatspi


def find_app(name, deadline):
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def walk(node, found, depth=0):
    """Every object under node, depth first (an object that fails to answer
    is left out: it went while it was read)."""
    if node is None or depth > 60:
        return
    try:
        count = node.childCount
    except Exception:
        return
    found.append(node)
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, found, depth + 1)


def describe(node):
    try:
        return {"role": node.getRoleName(), "name": node.name}
    except Exception:
        return {"role": "gone", "name": ""}


def attributes(node):
    try:
        return dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
    except Exception:
        return {}


def page_content(app):
    """The objects of the app's own page: under its document, less the
    WebView's document inside it."""
    everything = []
    walk(app, everything)
    documents = [n for n in everything if describe(n)["role"] == "document web"]
    if not documents:
        return []
    content = []
    walk(documents[0], content)
    return content[1:]


def tree(name, wait):
    start = time.time()
    deadline = start + wait
    app = find_app(name, deadline)
    if app is None:
        print(json.dumps({"error": "the application is not in the tree"}))
        return 1
    while True:
        content = page_content(app)
        summary = {
            "buttons": sorted({describe(n)["name"] for n in content if describe(n)["role"] == "push button"}),
            "entries": sorted({describe(n)["name"] for n in content if describe(n)["role"] == "entry"}),
            "headings": sorted({describe(n)["name"] for n in content if describe(n)["role"] == "heading"}),
            "live": sum(1 for n in content if attributes(n).get("live") == "polite"),
        }
        if summary["headings"] and summary["entries"] or time.time() > deadline:
            break
        time.sleep(0.1)
    summary["ms"] = round((time.time() - start) * 1000)
    print(json.dumps(summary))
    return 0 if summary["headings"] else 1


def focused(app):
    """The innermost object that says it has the focus: its widget's
    ancestors (the view's scroll pane) say so too."""
    everything = []
    walk(app, everything)
    found = {"role": "none", "name": ""}
    for node in everything:
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                found = describe(node)
        except Exception:
            continue
    return found


def tab(name, count):
    app = find_app(name, time.time() + 30)
    if app is None:
        print(json.dumps({"error": "the application is not in the tree"}))
        return 1
    seen = []
    for key in ["Tab"] * count + ["shift+Tab"]:
        subprocess.run(["xdotool", "key", key], check=True)
        time.sleep(0.4)
        seen.append(focused(app))
    print(json.dumps(seen))
    return 0


if __name__ == "__main__":
    mode, app_name, number = sys.argv[1], sys.argv[2], float(sys.argv[3])
    sys.exit(tree(app_name, number) if mode == "tree" else tab(app_name, int(number)))
