#!/usr/bin/env python3
"""Checks the editor's accessibility tree as a screen reader sees it (AT-SPI): the window, every
button and the paragraph-style list have a name and a description, and the picture buttons are
named for what they do. Waits for the editor to appear on the bus."""

import sys
import time

import pyatspi
from gi.repository import GLib

WANTED = {  # name -> role, for the controls that show a picture or are new
    "左揃え": pyatspi.ROLE_PUSH_BUTTON,
    "中央揃え": pyatspi.ROLE_PUSH_BUTTON,
    "右揃え": pyatspi.ROLE_PUSH_BUTTON,
    "戻る": pyatspi.ROLE_PUSH_BUTTON,
    "進む": pyatspi.ROLE_PUSH_BUTTON,
    "再読み込み": pyatspi.ROLE_PUSH_BUTTON,
    "ファイル": pyatspi.ROLE_PUSH_BUTTON,
}
# The paragraph style list: on Linux Qt gives a list box its current item as name; its description
# says what it is.
STYLES = {"本文", "見出し 1", "見出し 2", "見出し 3", "箇条書き", "番号付きリスト"}


def pump():
    """Delivers the bus's pending signals: the client's cache of the tree (which applications and
    windows exist) follows them only through its main loop."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def frames():
    """The editor's top-level windows (the engine may add an offscreen one of its own)."""
    pump()
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clearCache()
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != "folio":
            continue
        app.clearCache()
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is not None:
                window.clearCache()
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME:
                yield window


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    # The tree fills in as the window finishes starting: look until every wanted control is there.
    window, nodes, found = None, [], {}
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for frame in frames():
            frame_nodes = list(walk(frame))
            frame_found = {n.name: n.getRole() for n in frame_nodes if n.name in WANTED}
            if window is None or len(frame_found) > len(found):
                window, nodes, found = frame, frame_nodes, frame_found
        if len(found) == len(WANTED):
            break
        time.sleep(0.5)
    if window is None:
        print("FAIL: the editor's window never appeared on the accessibility bus")
        return 1
    problems = []
    if not window.name or not window.description:
        problems.append(f"window: name {window.name!r}, description {window.description!r}")
    for name, role in WANTED.items():
        if name not in found:
            problems.append(f"no control named {name!r}")
        elif found[name] != role:
            problems.append(f"{name!r} has the role {found[name]}, not {role}")
    buttons = 0
    for n in nodes:
        if n.getRole() not in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TOGGLE_BUTTON):
            continue
        buttons += 1
        if not n.name or not n.description:
            parent = n.parent
            problems.append(f"{n.getRoleName()} without a name or description: "
                            f"name {n.name!r}, description {n.description!r}, in {parent.getRoleName()} "
                            f"{parent.name!r}" if parent else "")
    combos = [n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX and n.name in STYLES]
    if not combos or "段落" not in combos[0].description:
        problems.append("no paragraph style list (a list showing a style, described as 段落の種類)")
    print(f"window {window.name!r} ({window.description!r}): {len(nodes)} objects, {buttons} buttons and lists")
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
