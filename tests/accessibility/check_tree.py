#!/usr/bin/env python3
"""Checks the editor's accessibility tree as a screen reader sees it (AT-SPI): the window, every
button and the paragraph-style list have a name and a description, and the picture buttons are
named for what they do. Waits for the editor to appear on the bus."""

import sys
import time

import pyatspi

WANTED = {  # name -> role, for the controls that show a picture or are new
    "左揃え": pyatspi.ROLE_PUSH_BUTTON,
    "中央揃え": pyatspi.ROLE_PUSH_BUTTON,
    "右揃え": pyatspi.ROLE_PUSH_BUTTON,
    "戻る": pyatspi.ROLE_PUSH_BUTTON,
    "進む": pyatspi.ROLE_PUSH_BUTTON,
    "再読み込み": pyatspi.ROLE_PUSH_BUTTON,
    "ファイル": pyatspi.ROLE_PUSH_BUTTON,
    "段落の種類": pyatspi.ROLE_COMBO_BOX,
}


def find_app(timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "folio":
                for j in range(app.childCount):
                    window = app.getChildAtIndex(j)
                    if window is not None and window.getRole() == pyatspi.ROLE_FRAME:
                        return app, window
        time.sleep(0.5)
    return None, None


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    app, window = find_app(120)
    if window is None:
        print("FAIL: the editor's window never appeared on the accessibility bus")
        return 1
    problems = []
    if not window.name or not window.description:
        problems.append(f"window: name {window.name!r}, description {window.description!r}")
    found = {}
    # The tree fills in as the window finishes starting: look until every wanted control is there.
    deadline = time.monotonic() + 60
    while True:
        nodes = list(walk(window))
        found = {n.name: n.getRole() for n in nodes if n.name in WANTED}
        if len(found) == len(WANTED) or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    for name, role in WANTED.items():
        if name not in found:
            problems.append(f"no control named {name!r}")
        elif found[name] != role:
            problems.append(f"{name!r} is a {found[name]}, not {role}")
    buttons = 0
    for n in nodes:
        if n.getRole() not in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TOGGLE_BUTTON):
            continue
        buttons += 1
        if not n.name or not n.description:
            problems.append(f"{n.getRoleName()} without a name or description: "
                            f"name {n.name!r}, description {n.description!r}")
    print(f"window {window.name!r} ({window.description!r}): {len(nodes)} objects, {buttons} buttons and lists")
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
